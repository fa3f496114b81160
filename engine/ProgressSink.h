#pragma once
// What a worker may do with the progress dialog without touching a widget: set one of its
// text lines (the phase, a count, and, for a copy, move or delete, the item at work), hide it
// around a question and show it again. The dialog implements this by
// handing each request to the user-interface thread; any thread may call it.

#include <string>

namespace engine {

enum class ProgressLine { First = 0, Second = 1, Current = 2 };
constexpr int kProgressLines = 3;

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetText(ProgressLine line, std::string text) = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
};

} // namespace engine
