/*
 * Parses filter texts, matches names against them and passes dialog requests to the answerer the
 * registry chooses. ParseFileFilter cuts a text into entries and SplitPatterns cuts up their
 * patterns, which MatchesFileFilter then tries in turn. ShowFileDialog draws nothing itself; with
 * no answerer it returns a default answer, whose accepted is false.
 */
#include "platform/FileDialog.h"

#include "platform/Answerers.h"

#include <cctype>

namespace platform {
namespace {

AnswererRegistry<FileDialogAnswerer>& TheAnswerers() {
    static AnswererRegistry<FileDialogAnswerer> answerers;
    return answerers;
}

std::vector<std::string> SplitPatterns(std::string_view text) {
    std::vector<std::string> patterns;
    while (!text.empty()) {
        const std::size_t semicolon = text.find(';');
        std::string_view pattern = text.substr(0, semicolon);
        while (!pattern.empty() && pattern.front() == ' ') {
            pattern.remove_prefix(1);
        }
        while (!pattern.empty() && pattern.back() == ' ') {
            pattern.remove_suffix(1);
        }
        if (!pattern.empty()) {
            patterns.emplace_back(pattern);
        }
        text =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    }
    return patterns;
}

// Remembers only the latest star: on a mismatch that star takes one more character and matching
// resumes behind it. For "*.txt" and "a.b.txt" the star first takes "a", fails at "b" against "t",
// then grows to "a.b", after which the rest fits.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    // The cast keeps negative char values out of tolower, which is not defined for them.
    const auto fold = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may be left: "a*" matches "a", "a?" does not.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

std::vector<FileFilter> ParseFileFilter(std::string_view filter) {
    std::vector<FileFilter> filters;
    while (!filter.empty()) {
        const std::size_t labelEnd = filter.find('|');
        // An empty label is the list's closing "|": after its first entry, "A|*.txt||" leaves just
        // "|", found at 0.
        if (labelEnd == 0 || labelEnd == std::string_view::npos) {
            break;
        }
        const std::size_t patternsEnd = filter.find('|', labelEnd + 1);
        const std::string_view patterns = filter.substr(
            labelEnd + 1, patternsEnd == std::string_view::npos ? std::string_view::npos
                                                                : patternsEnd - labelEnd - 1);
        FileFilter entry{std::string(filter.substr(0, labelEnd)), SplitPatterns(patterns)};
        if (!entry.patterns.empty()) {
            filters.push_back(std::move(entry));
        }
        if (patternsEnd == std::string_view::npos) {
            break;
        }
        filter.remove_prefix(patternsEnd + 1);
    }
    return filters;
}

bool MatchesFileFilter(const FileFilter& filter, std::string_view name) {
    for (const std::string& pattern : filter.patterns) {
        // "*.*" is tested apart because WildcardMatch would demand a dot in the name.
        if (pattern == "*.*" || WildcardMatch(pattern, name)) {
            return true;
        }
    }
    return false;
}

FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) {
    const FileDialogAnswerer answerer = TheAnswerers().Choose();
    if (!answerer) {
        return {};
    }
    return answerer(request);
}

bool IsFileDialogUnattended() {
    return !TheAnswerers().CanAnswer();
}

void SetFileDialogResponder(FileDialogAnswerer responder) {
    TheAnswerers().SetResponder(std::move(responder));
}

void SetFileDialogPresenter(FileDialogAnswerer presenter) {
    TheAnswerers().SetPresenter(std::move(presenter));
}

} // namespace platform
