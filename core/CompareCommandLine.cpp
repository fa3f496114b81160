/*
 * Turns the arguments of a windowless comparison into a CompareRequest, or into one error text.
 * Arguments go through Text into Qt's parser and come back through Bytes, so file names keep their
 * bytes. The words that --show and --format accept sit in two tables, which serve both the lookup
 * and the error message. Options are settled before operands, so of several mistakes the caller
 * hears only of the first one met in that order. The usage text is written by hand and has to
 * follow the options registered with the parser.
 */
#include "core/CompareCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <array>
#include <utility>

namespace compare {
namespace {

// The value is held as an int so that LookUp and Choices can serve two unrelated enumerations; the
// parser casts the number back to the enumeration whose table it came from.
struct Named {
    const char* name;
    int value;
};

// The array's size is deduced, so one new entry is enough for LookUp and the error message to know
// a new view. CompareUsageText spells the views out separately and must be extended by hand.
constexpr std::array kShowNames = {
    Named{"different", static_cast<int>(ShowMode::Different)},
    Named{"modified", static_cast<int>(ShowMode::Modified)},
    Named{"unique", static_cast<int>(ShowMode::Unique)},
    Named{"left-only", static_cast<int>(ShowMode::LeftOnly)},
    Named{"right-only", static_cast<int>(ShowMode::RightOnly)},
    Named{"identical", static_cast<int>(ShowMode::Identical)},
    Named{"similar", static_cast<int>(ShowMode::Similar)},
    Named{"all", static_cast<int>(ShowMode::All)},
};

// The value found here is cast straight to ReportFormat, so an entry must take its number from
// that enumeration; one taken from ShowMode would compile just as well.
constexpr std::array kFormatNames = {
    Named{"text", static_cast<int>(ReportFormat::Text)},
    Named{"csv", static_cast<int>(ReportFormat::Csv)},
    Named{"json", static_cast<int>(ReportFormat::Json)},
    Named{"html", static_cast<int>(ReportFormat::Html)},
};

// The match is exact and case counts: "json" is found, "JSON" and "js" are not. On a miss `value`
// keeps what it held, so the caller must test the answer before using it.
template <std::size_t N>
bool LookUp(const std::array<Named, N>& names, const std::string& text, int& value) {
    for (const Named& named : names) {
        if (text == named.name) {
            value = named.value;
            return true;
        }
    }
    return false;
}

template <std::size_t N> std::string Choices(const std::array<Named, N>& names) {
    std::string text;
    for (const Named& named : names) {
        // The separator goes before each name but the first, which is recognised by the text still
        // being empty; the format table gives "text, csv, json, html".
        text += text.empty() ? "" : ", ";
        text += named.name;
    }
    return text;
}

// Arguments are bytes; Qt's parser wants text. Latin-1 maps each byte to one character and
// back, so a name that is not UTF-8 (or begins with a byte-order mark) reaches the side as it
// was given; local 8-bit, which is UTF-8 here, would replace or drop such bytes. The option
// names are ASCII, alike in both; Qt's messages are ASCII around the arguments they quote,
// which so come back as they were given too.
QString Text(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The inverse of Text: the UTF-8 bytes C3 A9 became two characters there and are the same two
// bytes again here. It holds only for characters up to 255, so text decoded in another way could
// lose characters.
std::string Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}

QCommandLineOption Flag(const QStringList& names, const char* description) {
    return QCommandLineOption(names, QString::fromUtf8(description));
}

// The value name must not be empty: Qt takes an option without one for a flag, and the argument
// after it would then count as an operand.
QCommandLineOption Valued(const QStringList& names, const char* description,
                          const char* valueName) {
    return QCommandLineOption(names, QString::fromUtf8(description), QString::fromUtf8(valueName));
}

} // namespace

bool ParseCompareCommandLine(const std::vector<std::string>& arguments, CompareRequest& request,
                             std::string& error) {
    // Starting from the defaults means that a reused request carries nothing over and that an
    // option not given keeps its default. After a false answer the request may be partly filled.
    request = CompareRequest{};
    QCommandLineParser parser;
    // Short options may be clustered: -rq means -r -q. An option with a value takes the rest of
    // its cluster, so -rofile sets recursion and names the output "file".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options may follow the operands, as in "a b -r", until an argument "--" ends them. Qt counts
    // a lone "-" as an operand, which the standard input test at the end relies on.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // The descriptions are empty because Qt uses them only in its own help text, which is not
    // requested here; CompareUsageText describes the options instead.
    const QCommandLineOption recursive = Flag({"r", "recursive"}, "");
    const QCommandLineOption bytes = Flag({"bytes"}, "");
    const QCommandLineOption include = Valued({"include"}, "", "MASKS");
    const QCommandLineOption exclude = Valued({"exclude"}, "", "MASKS");
    const QCommandLineOption ignoreTimes = Flag({"ignore-times"}, "");
    const QCommandLineOption ignoreSizes = Flag({"ignore-sizes"}, "");
    const QCommandLineOption ignoreAttributes = Flag({"ignore-attributes"}, "");
    const QCommandLineOption fat2s = Flag({"fat-2s"}, "");
    const QCommandLineOption noSettings = Flag({"no-settings"}, "");
    const QCommandLineOption show = Valued({"show"}, "", "VIEW");
    const QCommandLineOption format = Valued({"format"}, "", "FORMAT");
    const QCommandLineOption output = Valued({"o", "output"}, "", "FILE");
    const QCommandLineOption progress = Flag({"progress"}, "");
    const QCommandLineOption noProgress = Flag({"no-progress"}, "");
    const QCommandLineOption quiet = Flag({"q", "quiet"}, "");
    const QCommandLineOption verbose = Flag({"verbose"}, "");
    const QCommandLineOption help = Flag({"h", "help"}, "");
    const QCommandLineOption version = Flag({"version"}, "");
    parser.addOptions({recursive, bytes, include, exclude, ignoreTimes, ignoreSizes,
                       ignoreAttributes, fat2s, noSettings, show, format, output, progress,
                       noProgress, quiet, verbose, help, version});

    // Qt skips the first item as the program's name. Without this one, the arguments "a b" would
    // leave only "b" and be refused for a missing RIGHT.
    QStringList list{QStringLiteral("kestrin")};
    for (const std::string& argument : arguments) {
        list << Text(argument);
    }
    // Unlike process, parse neither prints nor ends the program; an unknown option or a missing
    // value comes back as false, and the caller decides what to do with the text.
    if (!parser.parse(list)) {
        error = Bytes(parser.errorText());
        return false;
    }
    request.help = parser.isSet(help);
    request.version = parser.isSet(version);
    // Answered before the values and operands are looked at, so "--help" alone does not fail for
    // want of LEFT and RIGHT. An unknown option beside it has already failed in the parse.
    if (request.help || request.version) {
        return true;
    }
    request.recursive = parser.isSet(recursive);
    // No default is registered with Qt, so value answers an empty text for an option not given,
    // and without this test that would replace the default mask. Of a repeated option value
    // answers the last: "--include=*.c --include=*.h" takes *.h alone.
    if (parser.isSet(include)) {
        request.includeMasks = Bytes(parser.value(include));
    }
    if (parser.isSet(exclude)) {
        request.excludeMasks = Bytes(parser.value(exclude));
    }
    // Filled by position, so the order must follow the members of the checks type. All six are
    // bools, and two swapped ones would compile without a warning.
    request.checks = {parser.isSet(bytes),       parser.isSet(ignoreTimes),
                      parser.isSet(ignoreSizes), parser.isSet(ignoreAttributes),
                      parser.isSet(fat2s),       parser.isSet(noSettings)};
    int value = 0;
    if (parser.isSet(show)) {
        if (!LookUp(kShowNames, Bytes(parser.value(show)), value)) {
            error = "invalid --show value '" + Bytes(parser.value(show)) +
                    "' (one of: " + Choices(kShowNames) + ")";
            return false;
        }
        request.show = static_cast<ShowMode>(value);
    }
    if (parser.isSet(format)) {
        if (!LookUp(kFormatNames, Bytes(parser.value(format)), value)) {
            error = "invalid --format value '" + Bytes(parser.value(format)) +
                    "' (one of: " + Choices(kFormatNames) + ")";
            return false;
        }
        request.format = static_cast<ReportFormat>(value);
    }
    if (parser.isSet(output)) {
        request.output = Bytes(parser.value(output));
        // "--output=" counts as set but has an empty value; it is refused here rather than passed
        // on as a file name.
        if (request.output.empty()) {
            error = "the output file name is empty";
            return false;
        }
    }
    if (parser.isSet(progress)) {
        request.progress = true;
    }
    // Tested after --progress, so --no-progress wins when both are given, whichever comes first.
    // With neither, the default in CompareRequest stays.
    if (parser.isSet(noProgress)) {
        request.progress = false;
    }
    request.quiet = parser.isSet(quiet);
    request.verbose = parser.isSet(verbose);

    const QStringList operands = parser.positionalArguments();
    // With one operand the message quotes it, so the user can see which argument was taken for
    // LEFT.
    if (operands.size() < 2) {
        error = operands.isEmpty() ? "missing operands LEFT and RIGHT"
                                   : "missing operand RIGHT after '" + Bytes(operands[0]) + "'";
        return false;
    }
    // Names the third operand, the first one too many: for "a b c d" the message quotes "c".
    if (operands.size() > 2) {
        error = "extra operand '" + Bytes(operands[2]) + "'";
        return false;
    }
    request.left = Bytes(operands[0]);
    request.right = Bytes(operands[1]);
    // Standard input can be read through only once, so a second side would find nothing left of
    // it.
    if (request.left == "-" && request.right == "-") {
        error = "only one side can be read from standard input ('-')";
        return false;
    }
    return true;
}

// The program name goes into the first line only; the rest is one literal that the compiler joins.
// An option added to the parser is not shown to the user until it is also written here.
std::string CompareUsageText(const std::string& programName) {
    const std::string p = programName;
    return "Usage: " + p + " --compare [OPTIONS] LEFT RIGHT\n" +
           "Compares two trees without a window and reports how they differ.\n"
           "LEFT and RIGHT are each a directory, a snapshot file (.kst, or any file the\n"
           "snapshot reader accepts, such as Treecast's), or - for a snapshot read from\n"
           "standard input (one side at most). Every status is from LEFT's point of view.\n"
           "\n"
           "What is compared:\n"
           "  -r, --recursive        include subdirectories\n"
           "      --bytes            compare the contents of files of equal size byte by byte\n"
           "      --include MASKS    take only files whose names match (default *.*)\n"
           "      --exclude MASKS    leave out files, and folders given as name/\n"
           "      --ignore-times     do not compare dates and times\n"
           "      --ignore-sizes     do not compare sizes\n"
           "      --ignore-attributes  do not compare attributes\n"
           "      --fat-2s           ignore time differences under two seconds against FAT\n"
           "      --no-settings      use the default checks, not the stored settings\n"
           "  The checks otherwise are the stored \"Check differences in\" settings; the\n"
           "  date/time type, the sort order and the linked-folder setting are stored ones\n"
           "  too. Masks, recursion and the view come from these options only.\n"
           "\n"
           "What is reported:\n"
           "      --show=VIEW        different (default), modified, unique, left-only,\n"
           "                         right-only, identical, similar or all\n"
           "      --format=FORMAT    text (default), csv, json (JSON Lines) or html\n"
           "  -o, --output FILE      write the report to FILE (replaced only when complete)\n"
           "                         instead of standard output\n"
           "      --progress         show progress on standard error (default when it is a\n"
           "                         terminal); --no-progress turns it off\n"
           "  -q, --quiet            report nothing: the exit code only\n"
           "      --verbose          write the byte comparison's block lines to standard error\n"
           "  -h, --help             show this text\n"
           "      --version          show the version\n"
           "\n"
           "Masks are Kestrin's own, not diff -x or rsync --exclude patterns: a list\n"
           "separated by commas, matched against each name alone; *.txt matches a.txt but\n"
           "not a.b.txt (a star stops at the first dot), *.* matches every name, and a\n"
           "folder is excluded by name/ (for example --exclude='*.bak,.git/').\n"
           "\n"
           "Text lines are \"STATUS PATH\", paths escaped as ls -b shows them; a status is\n"
           "newer, older, larger, smaller, attrs, bytes (several joined by commas),\n"
           "left-only, right-only, identical or error. Folders end in /.\n"
           "\n"
           "Exit status: 0 if the trees have no differences (nothing in the Different view),\n"
           "1 if they have some, whatever --show reports, 2 on trouble: a side missing or\n"
           "unreadable, a snapshot refused, a folder that cannot be listed, a file that\n"
           "cannot be read under --bytes (its status is error), the output not writable, an\n"
           "unknown option, or an interruption (SIGINT, SIGTERM; no output file is left).\n";
}

} // namespace compare
