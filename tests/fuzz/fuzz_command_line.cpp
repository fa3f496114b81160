// Feeds arbitrary arguments (the input split at NUL bytes) to the window program's option
// scanner and to the whole command line. The scanner must hand out exactly what a plain
// reading of its rules gives, taken as a list of events; the command line must end with each
// side's directory absolute, folded and ending in "/", whatever the operands were.

#include "core/CommandLine.h"
#include "state/AppState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One result of the scanner: an option letter with its argument, an operand, or an error
// with the text from the offending letter on.
struct Event {
    int code;
    std::string text;
    bool operator==(const Event&) const = default;
};

bool StartsOption(const std::string& argument) {
    return !argument.empty() && argument[0] == '-';
}

// The scanner's rules read one argument at a time: an operand is handed out; an option
// argument gives its letters in turn; "-" ends the options and the rest of its argument; an
// illegal letter is reported and the cluster goes on; a letter that takes an argument takes
// the rest of its cluster, or else the next argument unless that starts an option.
std::vector<Event> Expected(const std::vector<std::string>& arguments) {
    std::vector<Event> events;
    bool ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (ended || !StartsOption(argument)) {
            events.push_back({kNoMoreOptions, argument});
            continue;
        }
        for (std::size_t pos = 1; pos < argument.size(); ++pos) {
            const char letter = argument[pos];
            if (letter == '-') {
                ended = true;
                break;
            }
            const char* found = letter == ':' ? nullptr : std::strchr(kOptionLetters, letter);
            if (found == nullptr) {
                events.push_back({kOptionError, argument.substr(pos)});
                continue;
            }
            if (found[1] != ':') {
                events.push_back({letter, ""});
                continue;
            }
            if (pos + 1 < argument.size()) {
                events.push_back({letter, argument.substr(pos + 1)});
            } else if (i + 1 < arguments.size() && !StartsOption(arguments[i + 1])) {
                events.push_back({letter, arguments[++i]});
            } else {
                events.push_back({kOptionError, argument.substr(pos)});
            }
            break;
        }
    }
    return events;
}

std::vector<Event> Scanned(const std::vector<std::string>& arguments) {
    OptionScanner scanner(arguments);
    scanner.ReportOptionErrors = 0;
    std::vector<Event> events;
    for (std::size_t calls = 0;; ++calls) {
        const int code = scanner.NextOption();
        if (code == kNoMoreOptions && scanner.OptionArgument == nullptr) {
            return events;
        }
        // Every call hands out something new: it never runs on past the input.
        if (calls > events.size() || events.size() > 2 * 4096) {
            __builtin_trap();
        }
        events.push_back({code, scanner.OptionArgument ? scanner.OptionArgument : ""});
    }
}

// Absolute, ending in "/", with no empty, "." or ".." component: a directory the side can
// open as it is. A text that began with "//" is the operand's own and is not checked.
bool IsSideDirectory(const std::string& dir) {
    if (dir.empty() || dir.front() != '/' || dir.back() != '/') {
        return false;
    }
    if (dir.starts_with("//")) {
        return true;
    }
    std::size_t start = 1;
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', start)) {
        const std::string_view part = std::string_view(dir).substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

void CheckDirectory(const std::string& operand) {
    for (const char* current : {"/", "/base/dir"}) {
        const std::string dir = DirectoryFromOperand(operand, current);
        if (!IsSideDirectory(dir)) {
            __builtin_trap();
        }
        // Made once, a directory stays as it is.
        if (!dir.starts_with("//") && DirectoryFromOperand(dir, "/elsewhere") != dir) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments{"kestrin"};
    for (std::size_t start = 0; start <= bytes.size();) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        arguments.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (Scanned(arguments) != Expected(arguments)) {
        __builtin_trap();
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        CheckDirectory(arguments[i]);
    }

    AppState app;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ProcessCommandLine(app, static_cast<int>(arguments.size()), argv.data(), {});
    if ((!app.LeftDir.empty() && !IsSideDirectory(app.LeftDir)) ||
        (!app.RightDir.empty() && !IsSideDirectory(app.RightDir))) {
        __builtin_trap();
    }
    return 0;
}
