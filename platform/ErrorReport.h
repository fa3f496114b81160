#pragma once
// The two shared ways of telling the user about a failure. Both may be called from the
// user-interface thread and from worker threads.
//
// ReportEvent reports a failure the program does not expect in normal use: it beeps, writes
// the error log for an Error, and posts the text to the main window, which shows it (see
// ShowDisplayEvent) and, for an Error, then closes. A second Error in one process ends it at
// once with exit code 999 (the shell sees 231: POSIX keeps the low eight bits).
//
// SystemErrorPrompt asks the user what to do about a failed system call the caller can still
// change: it shows the subject and the system's own words for the code with the caller's
// buttons, and returns the pressed button. It blocks the calling thread until answered.

#include "platform/Types.h"
#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The message that carries a report to the main window: payload std::string, severity in the
// low 16 bits of lParam. Its number is fixed with the program's other messages
// (state/UserMessages.h); it is defined here because every floor reports.
constexpr unsigned UWM_DISPLAY_EVENT = platform::WM_USER + 9999; // 11023

enum Severity : int {
    SeverityError = 1,
    SeverityWarning = 2,
    SeverityNotice = 4,
    SeverityPlain = 8,
};

constexpr const char* kErrorLogName = "VODIRIZI.ERR";
constexpr std::size_t kReportTextLimit = 520;
constexpr std::size_t kPromptTextLimit = 519;

// `module` names the reporting source module ("KesDiskOps"), as a literal; `line` is the
// line the report is known by.
void ReportEvent(int severity, std::int32_t code, platform::WindowHandle window,
                 std::string_view message, std::string_view module, int line);

// What a report sink is given.
struct EventReport {
    int severity = 0;
    std::int32_t code = 0;
    std::string_view message;
    std::string_view module;
    int line = 0;
};

// A run without a window (the batch compare) takes every report itself: while a sink is
// installed, ReportEvent hands it the report instead of beeping, writing the error log,
// posting to a window or ending the process at a second Error. Install it before any worker
// starts; an empty function restores the usual handling. The sink may be called from any
// thread at once.
void SetReportSink(std::function<void(const EventReport&)> sink);

// The header of a report: "*Error 5(0x5) in KesDiskOps at line 183-" for an Error, with "!"
// and "Warning" for a Warning, empty for the other severities.
std::string ReportHeader(int severity, std::int32_t code, std::string_view module, int line);

// The text of a prompt: subject, " - ", then the system's text for the code if it fits.
std::string SystemErrorText(platform::ErrorCode code, const std::string* subject);

int SystemErrorPrompt(platform::ErrorCode code, const std::string* subject, unsigned buttons);

// The main window's handling of UWM_DISPLAY_EVENT: the box titled `exeName` + " Display
// Event" with the icon of the severity; after an Error, a close request to `frame`.
void ShowDisplayEvent(const platform::Message& message, std::string_view exeName,
                      platform::WindowHandle frame);

// Cuts a text to at most `limit` bytes without splitting a UTF-8 character.
void CutAtCharacterBoundary(std::string& text, std::size_t limit);

// Tests only: makes the next Error count as the first of the process again.
void ResetFirstErrorForTest();
