/*
 * Puts a question to whoever can answer it and returns the id of a button. One process-wide
 * Answerers object holds the registry of answerers, the closer for open boxes and the flag that
 * the program is ending. MessageBox takes an answerer from the registry, but a set flag overrides
 * it, and without an answerer the default button is returned and the question logged to standard
 * error. EndMessageBoxes sets the flag first and then runs the closer.
 */
#include "platform/MessageBox.h"

#include "platform/Answerers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

struct Answerers {
    AnswererRegistry<MessageBoxAnswerer> registry;
    std::mutex closerMutex;
    std::function<void()> closer;
    std::atomic<bool> ended{false};
};

Answerers& TheAnswerers() {
    static Answerers answerers;
    return answerers;
}

std::string_view ButtonWord(int button) {
    switch (button) {
    case id::Ok:
        return "OK";
    case id::Cancel:
        return "Cancel";
    case id::Abort:
        return "Abort";
    case id::Retry:
        return "Retry";
    case id::Ignore:
        return "Ignore";
    case id::Yes:
        return "Yes";
    case id::No:
        return "No";
    }
    return "?";
}

// Keeps the question on one line of the output file.
std::string EscapeLineBreaks(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

int AnswerUnattended(const MessageBoxRequest& request, int answer) {
    // Built whole and written in one call, so that lines from several threads do not mix.
    std::string line = "Kestrin: " + EscapeLineBreaks(request.caption) + ": " +
                       EscapeLineBreaks(request.text) + " [answered " +
                       std::string(ButtonWord(answer)) + "]\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return answer;
}

} // namespace

std::vector<int> MessageBoxButtons(unsigned style) {
    switch (style & mb::ButtonMask) {
    case mb::OkCancel:
        return {id::Ok, id::Cancel};
    case mb::AbortRetryIgnore:
        return {id::Abort, id::Retry, id::Ignore};
    case mb::YesNoCancel:
        return {id::Yes, id::No, id::Cancel};
    case mb::YesNo:
        return {id::Yes, id::No};
    case mb::RetryCancel:
        return {id::Retry, id::Cancel};
    // Ok and unknown sets both land here, so the list is never empty, which DefaultButton relies
    // on for its fallback.
    default:
        return {id::Ok};
    }
}

int DefaultButton(unsigned style) {
    const std::vector<int> buttons = MessageBoxButtons(style);
    // The default button's bits shift down to a zero-based index: YesNo with DefaultButton2 gives
    // 0x100 >> 8 = 1, so No. DefaultButton3 on the same set gives 2, past its two buttons, and
    // falls back to Yes.
    const std::size_t index = (style & mb::DefaultButtonMask) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(const std::string& text, const std::string& caption, unsigned style,
               WindowHandle owner) {
    const MessageBoxRequest request{text, caption, style, owner};
    const MessageBoxAnswerer answerer = TheAnswerers().registry.Choose();
    // Read after the choice, so that an end arriving meanwhile still counts, and a responder is
    // overridden too.
    if (TheAnswerers().ended) {
        return AnswerUnattended(request, StoppingButton(style));
    }
    return answerer ? answerer(request) : AnswerUnattended(request, DefaultButton(style));
}

int StoppingButton(unsigned style) {
    const std::vector<int> buttons = MessageBoxButtons(style);
    // The order matters only as a preference: YesNoCancel gives Cancel, AbortRetryIgnore has no
    // Cancel and gives Abort, and YesNo has neither and gives its default button.
    for (int wanted : {id::Cancel, id::Abort}) {
        if (std::find(buttons.begin(), buttons.end(), wanted) != buttons.end()) {
            return wanted;
        }
    }
    return DefaultButton(style);
}

void EndMessageBoxes() {
    std::function<void()> closer;
    {
        Answerers& answerers = TheAnswerers();
        std::lock_guard lock(answerers.closerMutex);
        answerers.ended = true;
        closer = answerers.closer;
    }
    // Called on a copy after the lock is released, so that the closer may itself reach
    // SetMessageBoxCloser without a deadlock. The flag is set already, so a box asked for while
    // the others close is answered at once.
    if (closer) {
        closer();
    }
}

void ResumeMessageBoxesForTest() {
    TheAnswerers().ended = false;
}

bool MessageBoxesEnded() {
    return TheAnswerers().ended;
}

void SetMessageBoxCloser(std::function<void()> closeOpenBoxes) {
    Answerers& answerers = TheAnswerers();
    std::lock_guard lock(answerers.closerMutex);
    answerers.closer = std::move(closeOpenBoxes);
}

bool IsUnattended() {
    return !TheAnswerers().registry.HasResponder() && !HasScreen();
}

void SetMessageBoxResponder(MessageBoxAnswerer responder) {
    TheAnswerers().registry.SetResponder(std::move(responder));
}

void SetMessageBoxPresenter(MessageBoxAnswerer presenter) {
    TheAnswerers().registry.SetPresenter(std::move(presenter));
}

} // namespace platform
