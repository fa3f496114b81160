#pragma once
// Window handles and messages.
//
// A window handle names an object that lives on the user-interface thread and handles
// messages. PostMessage queues (message, wParam, lParam, payload) to it and returns at once;
// SendMessage from another thread blocks until the user-interface thread has handled the
// message, and from the user-interface thread calls the handler at once. Both fail (false,
// or a result of 0) when the handle names no window, also one that has been destroyed:
// a stale handle is never a dangling pointer. Any thread may call any function here.

#include <any>
#include <cstdint>
#include <functional>

class QObject;

namespace platform {

struct WindowHandle {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(WindowHandle, WindowHandle) = default;
};

struct Message {
    unsigned id = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // Data that travels with the message and is freed with it, delivered or not
    // (a report text, say), in place of a pointer in wParam that the receiver frees.
    std::any payload;
};

using MessageHandler = std::function<std::intptr_t(const Message&)>;

constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_USER = 0x0400;

// Registers `owner` as a window. Messages are handled on owner's thread; the handle becomes
// invalid when owner is destroyed or UnregisterWindow is called.
[[nodiscard]] WindowHandle RegisterWindow(QObject* owner, MessageHandler handler);
void UnregisterWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// The object registered as `window` (to parent a dialog on it), or nullptr for a stale
// handle. Only the owner's thread may use the object.
QObject* WindowObject(WindowHandle window);

[[nodiscard]] bool PostMessage(WindowHandle window, unsigned id, std::uintptr_t wParam = 0,
                               std::intptr_t lParam = 0, std::any payload = {});
std::intptr_t SendMessage(WindowHandle window, unsigned id, std::uintptr_t wParam = 0,
                          std::intptr_t lParam = 0, std::any payload = {});

} // namespace platform
