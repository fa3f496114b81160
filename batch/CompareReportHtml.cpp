/*
 * Builds one HTML page from the whole comparison. Row only stores a copy of each pair and notes
 * its class; End then writes the head, summary and legend, the rows and the script, so it must be
 * called once, after the last row. Nesting follows the stack folders_, which mirrors the <details>
 * elements still open: each row first closes the folds it lies outside, then opens any missing
 * parents. Text gathers in page_ and goes to the stream in pieces of about 1 MiB.
 */
#include "batch/CompareReport.h"
#include "core/OutcomeColors.h"
#include "engine/CompareFlags.h"
#include "platform/FileTime.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

namespace compare {
namespace {

// The page: a summary table, the legend, then the two sides' columns as the window aligns
// them, one grid row per pair, each folder a <details> holding its contents. It reads without
// its script; the script only adds buttons that hide a class of rows.
constexpr const char* kStyle = R"(
body{font:13px/1.35 system-ui,sans-serif;margin:1em;color:#000;background:#fff}
table.sum{border-collapse:collapse;margin-bottom:1em}
table.sum td,table.sum th{border:1px solid #bbb;padding:2px 8px;text-align:left}
table.sum td.n{text-align:right}
.r{display:grid;grid-template-columns:minmax(12em,1fr) 8em 11em minmax(12em,1fr) 8em 11em}
.r>i{font-style:normal;padding:0 4px;overflow:hidden;white-space:pre;text-overflow:ellipsis}
.r>i.s{text-align:right}
.r>i:nth-child(4){border-left:1px solid #888}
.h{font-weight:bold;border-bottom:1px solid #888}
summary{list-style:none;cursor:pointer}
summary::-webkit-details-marker{display:none}
summary>.r>i:first-child::before{content:"\25B8  "}
details[open]>summary>.r>i:first-child::before{content:"\25BE  "}
.legend span{display:inline-block;padding:0 6px;margin-right:6px;border:1px solid #bbb}
#filters{margin:0 0 1em}
#filters button{border:1px solid #888;border-radius:3px;padding:2px 10px;font:inherit}
#filters button[aria-pressed=true]{background:#d8e4f4;border-color:#345}
#filters button[aria-pressed=false]{background:#fff;color:#555;text-decoration:line-through}
body.no-identical .k0,body.no-modified .k1,body.no-left-only .k2,body.no-right-only .k3,
body.no-error .k4{display:none}
@media print{#filters{display:none}.r{break-inside:avoid}}
)";

// The filter bar is hidden in the markup and shown from here, so a reader without scripts sees no
// dead buttons. A click toggles a class on the body: data-c "identical" sets no-identical, for
// which the style sheet hides .k0. The names must therefore agree in kClassNames and kStyle.
constexpr const char* kScript = R"(<script>
var f=document.getElementById('filters');f.hidden=false;
f.addEventListener('click',function(e){var c=e.target.getAttribute('data-c');
if(c){var hidden=document.body.classList.toggle('no-'+c);
e.target.setAttribute('aria-pressed',hidden?'false':'true');}});
</script>
)";

// The class of a row, for the filter buttons: k0 identical, k1 modified, k2 left-only,
// k3 right-only, k4 error.
constexpr const char* kClassNames[] = {"identical",  "modified", "left-only",
                                       "right-only", "error",    "moved"};
// The result is used three ways: as an index into kClassNames, as an index into held_, and as the
// number after "k" in a row's CSS class. 5 is a move. The tests run in the order StatusText uses,
// so a row's class fits its word in the other formats.
int ClassOf(const ReportRow& row) {
    if (row.error) {
        return 4;
    }
    if (IsMoveRow(row)) {
        return 5;
    }
    if ((row.flags & engine::CmpUnique) != 0) {
        return row.right.entry == nullptr || row.right.entry->isBlank() ? 2 : 3;
    }
    return engine::CountedFlags(row.flags) == 0 ? 0 : 1;
}

// The low byte is red and is printed first, as CSS wants it: 0x7F0000 gives "#00007f", a dark
// blue. The seven characters and the terminator fill the buffer exactly.
std::string Hex(platform::ColorRef color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF,
                  (color >> 16) & 0xFF);
    return text;
}

std::string Css(const OutcomeColor& color) {
    return "color:" + Hex(color.text) + ";background:" + Hex(color.background);
}

// The apostrophe passes unchanged, so the result belongs in element text or in a double-quoted
// attribute, not in a single-quoted one.
void AppendHtml(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

// Whole seconds in UTC, as the column heading says. A blank entry must not come here; AppendCells
// returns before that.
std::string DateText(const engine::FileEntry& entry) {
    const std::time_t seconds = platform::TimespecFromFileTime(entry.time).tv_sec;
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return std::string(text, length);
}

// The name, size and date cells of one side; the difference classes of the window's columns:
// n spelled otherwise, a attributes (name), L larger, S smaller, B bytes (size), N newer,
// O older (date), M moved (the names, each side's own). A folder that holds differences has a
// star after its slash. A manifest's entries leave the size and date cells empty.
void AppendCells(std::string& out, const engine::FileEntry* entry, std::uint32_t flags,
                 std::string_view name, int depth, bool noSizeOrTime) {
    if (entry == nullptr || entry->isBlank()) {
        // The grid places cells by count, six to a row, so a missing side still needs its three
        // cells or the right side would slide to the left.
        out += "<i class=x></i><i class=x></i><i class=x></i>";
        return;
    }
    using namespace engine;
    out += "<i";
    // A cell gets one class, and the first match wins: moved hides a spelling difference, which
    // hides an attribute difference.
    if ((flags & CmpMoved) != 0) {
        out += " class=M";
    } else if (IsSpelledOtherwise(flags)) {
        out += " class=n";
    } else if ((flags & CmpAttrs) != 0) {
        out += " class=a";
    }
    // One em for each open fold, given to both sides' names so that they stay level.
    if (depth > 0) {
        out += " style=\"padding-left:" + std::to_string(depth) + "em\"";
    }
    out += '>';
    AppendHtml(out, EscapeUnprintable(name));
    if (entry->isDirectory()) {
        out += (flags & CmpInside) != 0 ? "/*" : "/";
    }
    out += "</i><i class=\"s";
    // Larger or smaller already implies different contents, so the bytes colour appears only when
    // neither size bit is set.
    if ((flags & CmpLarger) != 0) {
        out += " L";
    } else if ((flags & CmpSmaller) != 0) {
        out += " S";
    } else if ((flags & CmpBytes) != 0) {
        out += " B";
    }
    out += "\">";
    // A directory's size cell stays empty here, though its date is shown.
    if (!entry->isDirectory() && !noSizeOrTime) {
        out += std::to_string(entry->size);
    }
    out += "</i><i";
    if ((flags & CmpNewer) != 0) {
        out += " class=N";
    } else if ((flags & CmpOlder) != 0) {
        out += " class=O";
    }
    out += '>';
    if (!noSizeOrTime) {
        out += DateText(*entry);
    }
    out += "</i>";
}

// Owns copies of the entries, because the pointers in a ReportRow are used only during Row while
// the page is written in End. wholeSeconds is not kept, since DateText prints no fraction anyway.
struct KeptRow {
    engine::FileEntry left;
    engine::FileEntry right;
    std::size_t leftRoot = 0;
    std::size_t rightRoot = 0;
    std::uint32_t flags = 0;
    bool error = false;
    bool leftNoSizeOrTime = false;
    bool rightNoSizeOrTime = false;
};

// "a/b/c.txt" gives "a/b", and "c.txt" gives an empty view, meaning the root. The view points into
// `path` and must not outlive it.
std::string_view ParentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The slash test keeps "src2/x" from counting as inside "src". A folder is not within itself,
// which is why WriteRow tests equality separately; an empty folder, the root, holds every path.
bool IsWithin(std::string_view path, std::string_view folder) {
    return folder.empty() ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

class HtmlWriter : public ReportWriter {
public:
    HtmlWriter(std::FILE* out, ReportHeading heading, OutcomeColors colors)
        : out_(out), heading_(std::move(heading)), colors_(colors) {}

    void Row(const ReportRow& row) override {
        KeptRow kept;
        // A null side leaves the default entry in place, so later code can take its address
        // without a null check.
        if (row.left.entry != nullptr) {
            kept.left = *row.left.entry;
        }
        if (row.right.entry != nullptr) {
            kept.right = *row.right.entry;
        }
        kept.leftRoot = row.left.rootLength;
        kept.rightRoot = row.right.rootLength;
        kept.flags = row.flags;
        kept.error = row.error;
        kept.leftNoSizeOrTime = row.left.noSizeOrTime;
        kept.rightNoSizeOrTime = row.right.noSizeOrTime;
        // Noted now because the filter buttons are written before the rows are gone through again.
        held_[static_cast<std::size_t>(ClassOf(row))] = true;
        rows_.push_back(std::move(kept));
    }

    void End(const ReportSummary& summary) override {
        // Must be set before any fold is written. Exactly 10000 rows still start open, 10001 start
        // folded.
        open_ = summary.rows <= kHtmlFoldAbove ? " open" : "";
        WriteHead(summary);
        for (const KeptRow& row : rows_) {
            WriteRow(row);
        }
        // Folds that the last row left open are closed before the div that holds the rows.
        while (!folders_.empty()) {
            CloseFolder();
        }
        page_ += "</div>\n";
        page_ += kScript;
        page_ += "</body></html>\n";
        Flush(true);
        std::fflush(out_);
    }

private:
    void WriteHead(const ReportSummary& s) {
        // The doctype matters for the colours: in quirks mode browsers match class names without
        // regard to case, and then n and N or s and S would be one class.
        page_ += "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8>\n<title>Kestrin: ";
        AppendHtml(page_, EscapeUnprintable(heading_.leftName));
        page_ += " \xE2\x80\x94 ";
        AppendHtml(page_, EscapeUnprintable(heading_.rightName));
        page_ += "</title>\n<style>";
        page_ += kStyle;
        // The missing side is filled as the window fills it on the page's white.
        page_ += ".x{background:" + Hex(outcome::MissingFill(0xFFFFFF, 0)) + "}";
        // These letters are the classes that AppendCells and the legend use; renaming one means
        // changing all three places.
        page_ += ".n{" + Css(colors_.name) + "}.a{" + Css(colors_.attrs) + "}.L{" +
                 Css(colors_.larger) + "}.S{" + Css(colors_.smaller) + "}.B{" + Css(colors_.bytes) +
                 "}.N{" + Css(colors_.newer) + "}.O{" + Css(colors_.older) + "}.M{" +
                 Css(colors_.moved) + "}\n";
        page_ += "</style></head><body>\n<h1>Kestrin comparison</h1>\n<table class=sum>\n";
        SummaryText("Left", heading_.leftName);
        SummaryText("Right", heading_.rightName);
        const struct {
            const char* name;
            std::uint64_t value;
        } counts[] = {{"identical", s.identical}, {"modified", s.modified},
                      {"newer", s.newer},         {"older", s.older},
                      {"larger", s.larger},       {"smaller", s.smaller},
                      {"attrs", s.attrs},         {"bytes", s.bytes},
                      {"left-only", s.leftOnly},  {"right-only", s.rightOnly},
                      {"moved", s.moved},         {"error", s.errors},
                      {"rows reported", s.rows},  {"bytes compared", s.bytesCompared}};
        for (const auto& count : counts) {
            page_ += "<tr><th>";
            page_ += count.name;
            page_ += "</th><td class=n>" + std::to_string(count.value) + "</td></tr>\n";
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
        page_ += "<tr><th>seconds</th><td class=n>";
        page_ += seconds;
        page_ += "</td></tr>\n</table>\n<p class=legend>";
        const struct {
            const char* css;
            const char* word;
        } legend[] = {{"N", "Newer"}, {"O", "Older"}, {"L", "Larger"}, {"S", "Smaller"},
                      {"a", "Attrs"}, {"B", "Bytes"}, {"M", "Moved"},  {"n", "Name"}};
        for (const auto& item : legend) {
            page_ += "<span class=";
            page_ += item.css;
            page_ += '>';
            page_ += item.word;
            page_ += "</span>";
        }
        page_ += "<span class=x>missing</span><span>/* holds differences</span></p>\n"
                 "<div id=filters hidden>";
        // A button for each class the report holds; pressed while its rows are shown.
        for (std::size_t c = 0; c < std::size(kClassNames); ++c) {
            // A class without rows gets no button, so a comparison that found no moves shows none
            // for them.
            if (!held_[c]) {
                continue;
            }
            page_ += "<button type=button aria-pressed=true data-c=";
            page_ += kClassNames[c];
            page_ += '>';
            page_ += kClassNames[c];
            page_ += "</button> ";
        }
        page_ += "</div>\n<div class=rows>\n<div class=\"r h\"><i>Left</i><i "
                 "class=s>Size</i><i>Date/time (UTC)</i><i>Right</i><i class=s>Size</i><i>Date/"
                 "time (UTC)</i></div>\n";
    }

    // Control and invalid bytes are made visible first, then the markup characters are replaced.
    // `name` goes in as it is, so it must be plain text without markup.
    void SummaryText(const char* name, const std::string& value) {
        page_ += "<tr><th>";
        page_ += name;
        page_ += "</th><td>";
        AppendHtml(page_, EscapeUnprintable(value));
        page_ += "</td></tr>\n";
    }

    void WriteRow(const KeptRow& row) {
        const bool leftPresent = !row.left.isBlank();
        const engine::FileEntry& present = leftPresent ? row.left : row.right;
        // `parent` and `name` below are views into this string, so it has to live until the row is
        // written.
        const std::string path = present.relativePath(leftPresent ? row.leftRoot : row.rightRoot);
        const std::string_view parent = ParentOf(path);
        // Leaves on the stack only the row's parent or folders above it. With "a" and "a/b" open,
        // a row "a/c/f.txt" closes "a/b" and keeps "a"; OpenMissingFolders then opens "a/c".
        while (!folders_.empty() &&
               !(folders_.back() == parent || IsWithin(parent, folders_.back()))) {
            CloseFolder();
        }
        OpenMissingFolders(parent);
        // Taken only after the folds are settled, so it is the number of folders above this row: 2
        // for "a/c/f.txt".
        const int depth = static_cast<int>(folders_.size());
        // The extra one skips the slash: with parent "a/b" the name in "a/b/f" starts at 4. A row
        // in the root has no slash to skip.
        const std::string_view name =
            std::string_view(path).substr(parent.empty() ? 0 : parent.size() + 1);
        const bool folder = present.isDirectory();
        if (folder) {
            page_ += "<details";
            page_ += open_;
            page_ += "><summary>";
        }
        page_ += "<div class=\"r k" + std::to_string(ClassOfKept(row)) + "\">";
        // Each side in its own spelling, which may differ in case or normalisation; a move's
        // right file has a path of its own, shown whole.
        const std::string moved = (row.flags & engine::CmpMoved) != 0 && !row.right.isBlank()
                                      ? row.right.relativePath(row.rightRoot)
                                      : std::string();
        AppendCells(page_, &row.left, row.flags, leftPresent ? row.left.name() : name, depth,
                    row.leftNoSizeOrTime);
        // The flags describe the left entry, so they are mirrored for the right cells: where the
        // left is newer, the right is marked older.
        AppendCells(page_, &row.right, engine::MirrorFlags(row.flags),
                    !moved.empty()        ? std::string_view(moved)
                    : row.right.isBlank() ? name
                                          : row.right.name(),
                    depth, row.rightNoSizeOrTime);
        page_ += "</div>";
        if (folder) {
            page_ += "</summary>";
            // Pushed after the folder's own row, so that row has its parent's depth and only what
            // follows is indented. The <details> stays open until CloseFolder ends it.
            folders_.emplace_back(path);
        }
        page_ += '\n';
        Flush(false);
    }

    // Points a temporary ReportRow at the kept entries, so ClassOf decides both here and in Row
    // and the two cannot drift apart.
    static int ClassOfKept(const KeptRow& row) {
        ReportRow view;
        view.left.entry = &row.left;
        view.right.entry = &row.right;
        view.flags = row.flags;
        view.error = row.error;
        return ClassOf(view);
    }

    // A folder whose own row is not shown (an identical folder in the Different view) still
    // gets its fold, so that its rows stay inside it.
    void OpenMissingFolders(std::string_view parent) {
        // Comparing lengths is enough because WriteRow has already closed each fold that is
        // neither `parent` nor above it. With "a" open and parent "a/b/c", the first pass opens
        // "a/b", the second "a/b/c", and then the lengths are equal.
        while (parent.size() > (folders_.empty() ? 0 : folders_.back().size())) {
            const std::size_t from = folders_.empty() ? 0 : folders_.back().size() + 1;
            const std::size_t slash = parent.find('/', from);
            const std::string_view folder =
                slash == std::string_view::npos ? parent : parent.substr(0, slash);
            const int depth = static_cast<int>(folders_.size());
            page_ += "<details";
            page_ += open_;
            // This row has no k class, so the filters do not hide it, and its five cells after the
            // name are empty because no entry was reported for the folder.
            page_ += "><summary><div class=r><i";
            if (depth > 0) {
                page_ += " style=\"padding-left:" + std::to_string(depth) + "em\"";
            }
            page_ += '>';
            // Only the last part of the path is shown; the folds around it already show the rest.
            AppendHtml(page_, EscapeUnprintable(folder.substr(from)));
            page_ += "/</i><i></i><i></i><i></i><i></i><i></i></div></summary>\n";
            folders_.emplace_back(folder);
        }
    }

    // The closing tag and the pop belong together; if they part, the nesting of the page no longer
    // matches the stack. The stack must not be empty, which both calling loops check.
    void CloseFolder() {
        page_ += "</details>\n";
        folders_.pop_back();
    }

    // Writes once 1 MiB has gathered, so a long page does not have to fit in memory as text.
    // `always` is for the end, when the remainder is smaller than that.
    void Flush(bool always) {
        if (always || page_.size() >= (1u << 20)) {
            std::fwrite(page_.data(), 1, page_.size(), out_);
            page_.clear();
        }
    }

    std::FILE* out_;
    ReportHeading heading_;
    OutcomeColors colors_;
    std::vector<KeptRow> rows_;
    // One mark for each entry of kClassNames, so adding a name there enlarges this too.
    std::array<bool, std::size(kClassNames)> held_{};
    std::vector<std::string> folders_; // relative paths of the open folds, outermost first
    // Pasted right after "<details", hence the leading space; an empty string leaves the fold
    // closed.
    const char* open_ = " open";
    std::string page_;
};

} // namespace

std::unique_ptr<ReportWriter> MakeHtmlWriter(std::FILE* out, const ReportHeading& heading,
                                             const OutcomeColors& colors) {
    // The heading and colours are copied into the writer, so the caller's objects need not last
    // until End; the stream must.
    return std::make_unique<HtmlWriter>(out, heading, colors);
}

} // namespace compare
