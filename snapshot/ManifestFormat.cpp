#include "snapshot/ManifestFormat.h"

#include "engine/RelativePath.h"

namespace snapshot {
namespace {

constexpr std::size_t kHex = engine::ContentHash::kHexDigits;

// The name of an escaped line with its escapes read; false for an escape sha256sum never
// writes or a backslash at the end.
bool Unescape(std::string_view name, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        if (++i == name.size()) {
            return false;
        }
        switch (name[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// One line: the hash, the separator (two spaces, or a space and "*"), the name. `escaped`
// tells a line that began with "\".
bool SplitLine(std::string_view line, engine::ContentHash& hash, std::string_view& name,
               bool& escaped) {
    escaped = !line.empty() && line.front() == '\\';
    if (escaped) {
        line.remove_prefix(1);
    }
    if (line.size() < kHex + 2 || !engine::ParseContentHash(line.substr(0, kHex), hash) ||
        line[kHex] != ' ' || (line[kHex + 1] != ' ' && line[kHex + 1] != '*')) {
        return false;
    }
    name = line.substr(kHex + 2);
    return true;
}

// The path below the root: a leading "./" dropped, then names alone.
bool RelativeName(std::string_view name, std::string_view& path) {
    if (name.starts_with("./")) {
        name.remove_prefix(2);
    }
    path = name;
    return engine::IsInsideRelativePath(path);
}

} // namespace

bool LooksLikeManifest(std::string_view firstLine) {
    if (firstLine.ends_with('\r')) {
        firstLine.remove_suffix(1);
    }
    engine::ContentHash hash;
    std::string_view name;
    bool escaped = false;
    return SplitLine(firstLine, hash, name, escaped);
}

ManifestResult ReadManifest(std::string_view bytes, const ManifestHandler& handler) {
    ManifestResult result;
    std::string unescaped;
    engine::ContentHash hash;
    for (std::size_t number = 1; !bytes.empty(); ++number) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        std::string_view name;
        bool escaped = false;
        std::string_view path;
        if (!SplitLine(line, hash, name, escaped) || (escaped && !Unescape(name, unescaped)) ||
            !RelativeName(escaped ? std::string_view(unescaped) : name, path)) {
            result.ok = false;
            result.badLine = number;
            return result;
        }
        if (!handler(ManifestEntry{path, &hash})) {
            result.stopped = true;
            return result;
        }
    }
    return result;
}

std::string ManifestFailureText(const ManifestResult& result) {
    return "line " + std::to_string(result.badLine) + " is not a sha256sum line";
}

} // namespace snapshot
