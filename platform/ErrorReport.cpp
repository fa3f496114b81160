#include "platform/ErrorReport.h"

#include "platform/Beep.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

std::atomic<bool> gFirstErrorPending{true};

// Written before any worker starts and only read afterwards, so it needs no lock.
std::function<void(const EventReport&)>& ReportSink() {
    static std::function<void(const EventReport&)> sink;
    return sink;
}

constexpr int kExitAfterSecondError = 999;
constexpr const char* kPromptCaption = "Kestrin";

std::string_view BaseName(std::string_view module) {
    const auto slash = module.find_last_of("/\\");
    return slash == std::string_view::npos ? module : module.substr(slash + 1);
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A second Error ends the process at once. The output files are flushed so that what the run
// wrote survives, and _exit skips the static destructors, which other threads may still need.
[[noreturn]] void EndAfterSecondError() {
    std::fflush(nullptr);
    _exit(kExitAfterSecondError);
}

// The log holds only the latest Error: created anew, written, closed at once. A log that cannot
// be created is skipped silently.
void WriteErrorLog(const std::string& text) {
    const int fd = ::open(kErrorLogName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

unsigned IconOf(int severity) {
    switch (severity & 0xFFFF) {
    case SeverityError:
        return platform::mb::IconStop;
    case SeverityWarning:
        return platform::mb::IconExclamation;
    case SeverityNotice:
        return platform::mb::IconInformation;
    default:
        return 0;
    }
}

} // namespace

void CutAtCharacterBoundary(std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return;
    }
    std::size_t cut = limit;
    while (cut > 0 && IsContinuationByte(text[cut])) {
        --cut;
    }
    text.resize(cut);
}

std::string ReportHeader(int severity, std::int32_t code, std::string_view module, int line) {
    char marker = 0;
    const char* word = nullptr;
    switch (severity & 0xFFFF) {
    case SeverityError:
        marker = '*';
        word = "Error";
        break;
    case SeverityWarning:
        marker = '!';
        word = "Warning";
        break;
    default:
        return {};
    }
    // The code is a 32-bit value in both forms, so a negative code shows eight hex digits;
    // the line is shown as a signed 16-bit number.
    const std::string base(BaseName(module).substr(0, 20));
    char header[128];
    std::snprintf(header, sizeof header, "%c%s %ld(0x%lx) in %s at line %d-", marker, word,
                  static_cast<long>(code),
                  static_cast<unsigned long>(static_cast<std::uint32_t>(code)), base.c_str(),
                  static_cast<int>(static_cast<std::int16_t>(line)));
    return header;
}

void SetReportSink(std::function<void(const EventReport&)> sink) {
    ReportSink() = std::move(sink);
}

void ReportEvent(int severity, std::int32_t code, platform::WindowHandle window,
                 std::string_view message, std::string_view module, int line) {
    if (const auto& sink = ReportSink(); sink) {
        sink(EventReport{severity, code, message, module, line});
        return;
    }
    const int kind = severity & 0xFFFF;
    std::string text = ReportHeader(severity, code, module, line);
    if (kind == SeverityError || kind == SeverityWarning) {
        platform::MessageBeep(platform::BeepKind::Exclamation);
    }
    if (kind == SeverityError) {
        platform::MessageBeep(platform::BeepKind::Stop);
        if (!gFirstErrorPending.exchange(false)) {
            EndAfterSecondError();
        }
        WriteErrorLog(text + std::string(message));
    }
    if (kind == SeverityNotice) {
        platform::MessageBeep(platform::BeepKind::Default);
    }
    if (!window) {
        return;
    }
    text += message;
    CutAtCharacterBoundary(text, kReportTextLimit);
    // A window that is gone has no one left to show the report to.
    (void)platform::PostMessage(window, UWM_DISPLAY_EVENT, 0, kind, std::move(text));
}

std::string SystemErrorText(platform::ErrorCode code, const std::string* subject) {
    std::string text;
    if (subject) {
        text = *subject;
        CutAtCharacterBoundary(text, kPromptTextLimit - 3);
        text += " - ";
    }
    const std::string system = platform::SystemMessageText(code);
    if (!system.empty() && text.size() + system.size() <= kPromptTextLimit) {
        text += system;
    }
    return text;
}

int SystemErrorPrompt(platform::ErrorCode code, const std::string* subject, unsigned buttons) {
    const std::string text = SystemErrorText(code, subject);
    const std::string trace = "szMsg=" + text + "=";
    std::fwrite(trace.data(), 1, trace.size(), stdout);
    std::fflush(stdout);
    platform::MessageBeep(platform::BeepKind::Information);
    return platform::MessageBox(text, kPromptCaption, buttons | platform::mb::Topmost);
}

void ShowDisplayEvent(const platform::Message& message, std::string_view exeName,
                      platform::WindowHandle frame) {
    const int severity = static_cast<int>(message.lParam & 0xFFFF);
    const auto* text = std::any_cast<std::string>(&message.payload);
    const std::string caption = std::string(exeName) + " Display Event";
    platform::MessageBox(text ? *text : std::string(), caption,
                         IconOf(severity) | platform::mb::Topmost, frame);
    if (severity == SeverityError) {
        // A frame that is gone is closed already.
        (void)platform::PostMessage(frame, platform::WM_CLOSE);
    }
}

void ResetFirstErrorForTest() {
    gFirstErrorPending = true;
}
