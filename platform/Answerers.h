#pragma once
// Who answers a question put to the user (a message box, a file dialog): a responder that a
// test installs answers everything; otherwise the presenter that the user interface installs,
// but only where there is a screen to show it on, so that a scripted run never waits.
// Any thread may use a registry.

#include <functional>
#include <mutex>
#include <utility>

namespace platform {

// False without a Qt GUI application or on the offscreen platform: nobody could answer a
// real dialog there.
bool HasScreen();

template <typename Answerer> class AnswererRegistry {
public:
    void SetResponder(Answerer responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }

    void SetPresenter(Answerer presenter) {
        std::lock_guard lock(mutex_);
        presenter_ = std::move(presenter);
    }

    // The responder, else the presenter when there is a screen; empty when nobody answers.
    // A copy, so that the answer is asked for without the lock held.
    Answerer Choose() const {
        std::lock_guard lock(mutex_);
        if (responder_) {
            return responder_;
        }
        return presenter_ && HasScreen() ? presenter_ : Answerer();
    }

    bool HasResponder() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(responder_);
    }

    // True when Choose would find someone.
    bool CanAnswer() const {
        std::lock_guard lock(mutex_);
        return responder_ || (presenter_ && HasScreen());
    }

private:
    mutable std::mutex mutex_;
    Answerer responder_;
    Answerer presenter_;
};

} // namespace platform
