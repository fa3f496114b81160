#pragma once
// The message-box service.
//
// MessageBox shows a question and returns the pressed button. Who answers:
//  1. a responder installed with SetMessageBoxResponder (tests: answers and records each
//     question, so that nothing in a test waits for a person);
//  2. otherwise the presenter installed by the user interface (Qt dialogs, shown on the
//     user-interface thread; a call from a worker thread blocks until the user answers);
//  3. otherwise, or when there is no screen (the offscreen platform), the box's default
//     button is answered at once and the question is written to standard error, so that a
//     run from a script never hangs.
//  0. before all of them, once the program is ending (EndMessageBoxes): the box's stopping
//     button at once, written to standard error like an unattended answer.
// Any thread may call MessageBox.

#include "platform/Window.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Style bits: one button set, one icon, one default button, plus Topmost.
namespace mb {
constexpr unsigned Ok = 0x0;
constexpr unsigned OkCancel = 0x1;
constexpr unsigned AbortRetryIgnore = 0x2;
constexpr unsigned YesNoCancel = 0x3;
constexpr unsigned YesNo = 0x4;
constexpr unsigned RetryCancel = 0x5;
constexpr unsigned ButtonMask = 0xF;

constexpr unsigned IconStop = 0x10;
constexpr unsigned IconQuestion = 0x20;
constexpr unsigned IconExclamation = 0x30;
constexpr unsigned IconInformation = 0x40;
constexpr unsigned IconMask = 0xF0;

constexpr unsigned DefaultButton1 = 0x000;
constexpr unsigned DefaultButton2 = 0x100;
constexpr unsigned DefaultButton3 = 0x200;
constexpr unsigned DefaultButtonMask = 0xF00;

constexpr unsigned Topmost = 0x40000;
} // namespace mb

// The pressed button.
namespace id {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace id

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned style = 0;
    WindowHandle owner;
};

using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;

int MessageBox(const std::string& text, const std::string& caption, unsigned style,
               WindowHandle owner = {});

// The button that `style` makes the default (1 for MB_OK, Retry for RetryCancel with
// DefaultButton1, ...).
int DefaultButton(unsigned style);

// The buttons of the style's button set, left to right (Abort, Retry, Ignore for
// AbortRetryIgnore). An unknown set is treated as Ok.
std::vector<int> MessageBoxButtons(unsigned style);

// True when no one can answer a box: no screen and no responder (a run from a script).
bool IsUnattended();

// The answer that stops what asks: Cancel where the set has it, else Abort, else the default
// button (which is the safe one: "No" to a replace question, "Yes" to the cancel question).
int StoppingButton(unsigned style);

// The program is ending: every box still shown is answered with its stopping button (through
// the closer the user interface installed), and every later box gets it at once. For good:
// there is no way back. User-interface thread.
void EndMessageBoxes();
bool MessageBoxesEnded();
// Tests only: boxes are answered as before EndMessageBoxes.
void ResumeMessageBoxesForTest();
// The user interface: answers each box it shows now with StoppingButton of its style.
void SetMessageBoxCloser(std::function<void()> closeOpenBoxes);

// Tests: answers every box until reset with an empty function.
void SetMessageBoxResponder(MessageBoxAnswerer responder);
// The user interface: shows real boxes. Installed once at start-up.
void SetMessageBoxPresenter(MessageBoxAnswerer presenter);

} // namespace platform
