/*
 * Turns the words after --compare into a CompareRequest and supplies the usage text. One table of
 * rules drives the work: ParseCompareCommandLine declares the rules to Qt's parser, then
 * ApplyOptions walks the same table and lets the rule of an option that was given write into the
 * request. Values go through small functions that store a converted value or refuse it with a
 * reason in the shared error string, and the first refusal ends the parse. Options that answer
 * alone are applied before the others and the operands are checked last, so that order decides
 * which mistake is reported.
 */
#include "batch/CompareCommandLine.h"

#include "engine/TimeShift.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <array>
#include <utility>

namespace compare {
namespace {

// The value is a plain int so that LookUp, Choices and ChoiceFrom serve the tables of both enums.
// The caller casts it back, so a table must hold values of one enum only.
struct Named {
    const char* name;
    int value;
};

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

constexpr std::array kFormatNames = {
    Named{"text", static_cast<int>(ReportFormat::Text)},
    Named{"csv", static_cast<int>(ReportFormat::Csv)},
    Named{"json", static_cast<int>(ReportFormat::Json)},
    Named{"html", static_cast<int>(ReportFormat::Html)},
};

// Compares whole names, letter case included, so `CSV` or `js` finds nothing. `value` is written
// on a match alone; after false it still holds what the caller put there.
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
    // The two bytes C3 A9, an accented letter in UTF-8, become the two characters U+00C3 and
    // U+00A9, and Bytes turns them back into the same two bytes.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The inverse of Text, exact for characters up to U+00FF. A character above that has no Latin-1
// byte and would be lost, so text decoded as UTF-8 must not come through here unless it is ASCII.
std::string Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}

// The value that `text` names among `names`; false with a reason that lists them all.
template <std::size_t N>
bool ChoiceFrom(const std::array<Named, N>& names, const char* option, const QString& text,
                int& value, std::string& error) {
    if (LookUp(names, Bytes(text), value)) {
        return true;
    }
    // For --format=xml the finished reason reads: invalid --format value 'xml' (one of: text, csv,
    // json, html). `option` is therefore the bare name, without its dashes.
    error = "invalid --";
    error += option;
    error += " value '" + Bytes(text) + "' (one of: " + Choices(names) + ")";
    return false;
}

// Converts into a local first, so a refused value leaves request.show as it was. The cast back
// relies on kShowNames holding nothing but ShowMode values.
bool ShowFrom(CompareRequest& request, const QString& value, std::string& error) {
    int show = 0;
    if (!ChoiceFrom(kShowNames, "show", value, show, error)) {
        return false;
    }
    request.show = static_cast<ShowMode>(show);
    return true;
}

bool FormatFrom(CompareRequest& request, const QString& value, std::string& error) {
    int format = 0;
    if (!ChoiceFrom(kFormatNames, "format", value, format, error)) {
        return false;
    }
    request.format = static_cast<ReportFormat>(format);
    return true;
}

// The member to fill is a template argument, not a parameter, so that an instance has the
// signature the rule table needs and one body serves --include and --exclude. An empty value is
// accepted too: `--include=` replaces the default *.* with an empty string.
template <std::string CompareRequest::*masks>
bool MasksFrom(CompareRequest& request, const QString& value, std::string&) {
    request.*masks = Bytes(value);
    return true;
}

bool OutputFrom(CompareRequest& request, const QString& value, std::string& error) {
    request.output = Bytes(value);
    // An empty name has to be refused because an empty `output` in the request means standard
    // output: `--output=` would otherwise send the report there without a word.
    if (request.output.empty()) {
        error = "the output file name is empty";
        return false;
    }
    return true;
}

bool PlanFrom(CompareRequest& request, const QString& value, std::string& error) {
    const std::string name = Bytes(value);
    if (name == "mirror" || name == "update" || name == "newer") {
        // The name is known to be one of the three by now, so the last branch can stand for
        // `newer` without a test. A fourth plan needs the condition above, this chain and the
        // message below changed together.
        request.plan = name == "mirror"   ? engine::PlanKind::Mirror
                       : name == "update" ? engine::PlanKind::Update
                                          : engine::PlanKind::NewerWins;
        return true;
    }
    error = "invalid --plan value '" + name + "' (one of: mirror, update, newer)";
    return false;
}

// Sets the side alone and does not ask for --plan: `--to=left` by itself is accepted and leaves
// planToRight false with no plan set.
bool PlanSideFrom(CompareRequest& request, const QString& value, std::string& error) {
    const std::string side = Bytes(value);
    if (side != "right" && side != "left") {
        error = "invalid --to value '" + side + "' (one of: right, left)";
        return false;
    }
    request.planToRight = side == "right";
    return true;
}

// Kept in the stored form, so that the run reads it as it reads the stored setting.
bool TimeShiftFrom(CompareRequest& request, const QString& value, std::string& error) {
    engine::TimeShiftHours hours = 0;
    std::string reason;
    // `hours` and `reason` are locals, so a refused value leaves the override unset, and the
    // reason can be put behind the option's name.
    if (!engine::ParseTimeShiftHours(Bytes(value), hours, reason)) {
        error = "invalid --time-shift value: " + reason;
        return false;
    }
    request.checks.timeShift = engine::TimeShiftText(hours);
    return true;
}

// One option: its names, the name of its value (none for a flag) and what it does to the
// request, either as a flag or with its value, which it may refuse with a reason.
struct OptionRule {
    // The first name is required: ApplyOptions looks the option up by it. A rule with one name,
    // such as {"version"}, leaves the second null through aggregate initialisation, and OptionOf
    // skips it.
    const char* names[2]; // the second may be null
    // Must be set exactly when `valued` is: it is what makes Qt's parser take a value for the
    // option, and ApplyOptions hands that value on.
    const char* valueName;
    // One of `flag` and `valued` is set in a rule and the other is null; ApplyOptions tests `flag`
    // and otherwise calls `valued` without a test. Both are plain function pointers, so a lambda
    // in the table cannot capture anything.
    void (*flag)(CompareRequest& request);
    bool (*valued)(CompareRequest& request, const QString& value, std::string& error);
    bool answersAlone; // --help, --version: the other options and the operands do not count
};

// Applied in this order, so that a later option overrides an earlier one (--no-progress wins
// over --progress) and the first bad value is the one reported.
const OptionRule kOptionRules[] = {
    {{"h", "help"}, nullptr, [](CompareRequest& r) { r.help = true; }, nullptr, true},
    {{"version"}, nullptr, [](CompareRequest& r) { r.version = true; }, nullptr, true},
    {{"r", "recursive"}, nullptr, [](CompareRequest& r) { r.recursive = true; }, nullptr, false},
    {{"include"}, "MASKS", nullptr, MasksFrom<&CompareRequest::includeMasks>, false},
    {{"exclude"}, "MASKS", nullptr, MasksFrom<&CompareRequest::excludeMasks>, false},
    {{"bytes"}, nullptr, [](CompareRequest& r) { r.checks.bytes = true; }, nullptr, false},
    {{"ignore-times"},
     nullptr,
     [](CompareRequest& r) { r.checks.ignoreTimes = true; },
     nullptr,
     false},
    {{"ignore-sizes"},
     nullptr,
     [](CompareRequest& r) { r.checks.ignoreSizes = true; },
     nullptr,
     false},
    {{"ignore-attributes"},
     nullptr,
     [](CompareRequest& r) { r.checks.ignoreAttributes = true; },
     nullptr,
     false},
    {{"fat-2s"}, nullptr, [](CompareRequest& r) { r.checks.fat2s = true; }, nullptr, false},
    {{"no-settings"},
     nullptr,
     [](CompareRequest& r) { r.checks.noSettings = true; },
     nullptr,
     false},
    {{"ignore-name-spelling"},
     nullptr,
     [](CompareRequest& r) { r.checks.ignoreNameSpelling = true; },
     nullptr,
     false},
    {{"show"}, "VIEW", nullptr, ShowFrom, false},
    {{"format"}, "FORMAT", nullptr, FormatFrom, false},
    {{"o", "output"}, "FILE", nullptr, OutputFrom, false},
    {{"progress"}, nullptr, [](CompareRequest& r) { r.progress = true; }, nullptr, false},
    {{"no-progress"}, nullptr, [](CompareRequest& r) { r.progress = false; }, nullptr, false},
    {{"q", "quiet"}, nullptr, [](CompareRequest& r) { r.quiet = true; }, nullptr, false},
    {{"verbose"}, nullptr, [](CompareRequest& r) { r.verbose = true; }, nullptr, false},
    {{"plan"}, "PLAN", nullptr, PlanFrom, false},
    {{"to"}, "SIDE", nullptr, PlanSideFrom, false},
    {{"no-trash"}, nullptr, [](CompareRequest& r) { r.noTrash = true; }, nullptr, false},
    {{"moves"}, nullptr, [](CompareRequest& r) { r.moves = true; }, nullptr, false},
    {{"no-cache"}, nullptr, [](CompareRequest& r) { r.noCache = true; }, nullptr, false},
    {{"time-shift"}, "HOURS", nullptr, TimeShiftFrom, false},
    {{"bytes-win"}, nullptr, [](CompareRequest& r) { r.checks.bytesWin = true; }, nullptr, false},
    {{"perms"}, nullptr, [](CompareRequest& r) { r.checks.permissions = true; }, nullptr, false},
};

QCommandLineOption OptionOf(const OptionRule& rule) {
    QStringList names;
    for (const char* name : rule.names) {
        if (name != nullptr) {
            names << QString::fromUtf8(name);
        }
    }
    // The constructor with a value name makes an option that takes a value, the other one a flag.
    // The description is left empty, since the help comes from CompareUsageText and not from Qt.
    return rule.valueName != nullptr
               ? QCommandLineOption(names, QString(), QString::fromUtf8(rule.valueName))
               : QCommandLineOption(names);
}

// Applies the options of the rules that `answersAlone` selects; false at the first refused
// value.
bool ApplyOptions(const QCommandLineParser& parser, bool answersAlone, CompareRequest& request,
                  std::string& error) {
    for (const OptionRule& rule : kOptionRules) {
        // Qt treats the names of one option as aliases, so asking for the first also finds the
        // second: `--recursive` is seen by asking for `r`.
        const QString name = QString::fromUtf8(rule.names[0]);
        if (rule.answersAlone != answersAlone || !parser.isSet(name)) {
            continue;
        }
        // For an option repeated with different values, parser.value gives the last one:
        // `--show=all --show=unique` ends as Unique, and the earlier value is not looked at.
        if (rule.flag != nullptr) {
            rule.flag(request);
        } else if (!rule.valued(request, parser.value(name), error)) {
            // What earlier rules wrote stays in the request, so after false it may be partly
            // filled.
            return false;
        }
    }
    return true;
}

bool OperandsFrom(const QStringList& operands, CompareRequest& request, std::string& error) {
    if (operands.size() < 2) {
        error = operands.isEmpty() ? "missing operands LEFT and RIGHT"
                                   : "missing operand RIGHT after '" + Bytes(operands[0]) + "'";
        return false;
    }
    // The first surplus word is the one named: for `a b c d` that is c. An unquoted name with a
    // space in it can end up here as well.
    if (operands.size() > 2) {
        error = "extra operand '" + Bytes(operands[2]) + "'";
        return false;
    }
    request.left = Bytes(operands[0]);
    request.right = Bytes(operands[1]);
    // Standard input can be read through once, so it cannot feed both sides. The test matches the
    // bare dash alone; `./-` is an ordinary path to it.
    if (request.left == "-" && request.right == "-") {
        error = "only one side can be read from standard input ('-')";
        return false;
    }
    return true;
}

} // namespace

bool ParseCompareCommandLine(const std::vector<std::string>& arguments, CompareRequest& request,
                             std::string& error) {
    // Starts from the defaults, so that nothing of an earlier parse remains when the caller passes
    // the same request again.
    request = CompareRequest{};
    QCommandLineParser parser;
    // `-rq` is read as -r and -q; the other mode would look for one long option named rq.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options are recognised after the operands too, so `LEFT RIGHT --format csv` works; otherwise
    // the last two words would count as operands and be refused as extra.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionRule& rule : kOptionRules) {
        parser.addOption(OptionOf(rule));
    }
    // Qt's parser takes the first entry for the program's name and skips it. `arguments` begins
    // after --compare, so without this entry its first word would be lost.
    QStringList list{QStringLiteral("kestrin")};
    for (const std::string& argument : arguments) {
        list << Text(argument);
    }
    // parse() reports a failure through its result, whereas process() would print the message and
    // end the program itself. An unknown option or a missing value stops here, even beside --help.
    if (!parser.parse(list)) {
        error = Bytes(parser.errorText());
        return false;
    }
    // The pass for --help and --version comes first, so that a bad value elsewhere or a missing
    // operand does not stand in their way: `--help --show=x` still succeeds.
    if (!ApplyOptions(parser, true, request, error)) {
        return false;
    }
    // The other options are then not applied and the sides stay empty, so a caller must look at
    // these two before it uses the rest of the request.
    if (request.help || request.version) {
        return true;
    }
    // The && makes a refused value win over an operand error: `--show=x` with no operands reports
    // the value.
    return ApplyOptions(parser, false, request, error) &&
           OperandsFrom(parser.positionalArguments(), request, error);
}

// Written by hand and not derived from kOptionRules or the name tables, so a new option, view,
// format or plan has to be added here as well, and a changed default corrected. The program's name
// goes into the first line alone; the rest is fixed text.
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
           "      --moves            find files moved or renamed: a left-only and a\n"
           "                         right-only file of the same content (a snapshot\n"
           "                         side only with content hashes) are one row,\n"
           "                         moved LEFT -> RIGHT\n"
           "      --no-cache         read every live file hashed against a snapshot or a\n"
           "                         manifest, without the cache of hashes\n"
           "      --no-settings      use the default checks, not the stored settings\n"
           "      --ignore-name-spelling  count names spelled differently (letter case,\n"
           "                         Unicode NFC/NFD) as equal; right_path still shows it\n"
           "      --time-shift=HOURS times that many whole hours apart are equal, for\n"
           "                         example 1h or 1h,2h (within the FAT tolerance)\n"
           "      --bytes-win        with --bytes, equal contents make a pair identical\n"
           "                         whatever its times\n"
           "      --perms            compare permission bits (mode & 07777) as attributes;\n"
           "                         a pair with a snapshot side has none to compare\n"
           "  The checks otherwise are the stored \"Check differences in\" settings, the\n"
           "  clock shifts, equal bytes over dates and permissions among them; the\n"
           "  date/time type, the sort order, the linked-folder setting and\n"
           "  IgnoreNameSpelling are stored ones too. Masks, recursion and the view come\n"
           "  from these options only.\n"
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
           "      --plan=PLAN        write the sync plan mirror, update or newer as a command\n"
           "                         file (to standard output or -o FILE) instead of the\n"
           "                         report; nothing is changed. Exit status 0 when the plan\n"
           "                         is empty, 1 when it holds lines\n"
           "      --to=SIDE          the plan's target: right (default) or left\n"
           "      --no-trash         the plan's deletes are for good, nothing kept in the trash\n"
           "  -h, --help             show this text\n"
           "      --version          show the version\n"
           "\n"
           "Masks are Kestrin's own, not diff -x or rsync --exclude patterns: a list\n"
           "separated by commas, matched against each name alone; *.txt matches a.txt but\n"
           "not a.b.txt (a star stops at the first dot), *.* matches every name, and a\n"
           "folder is excluded by name/ (for example --exclude='*.bak,.git/').\n"
           "\n"
           "Text lines are \"STATUS PATH\", paths escaped as ls -b shows them; a status is\n"
           "newer, older, larger, smaller, attrs, bytes, name (several joined by commas),\n"
           "left-only, right-only, moved, identical, inside or error. Folders end in /.\n"
           "name: the two names differ only in letter case or Unicode normalisation (NFC,\n"
           "NFD), which counts as a difference; CSV and JSON then give right_path.\n"
           "inside: a folder, itself identical, that holds differences below it (with -r;\n"
           "no exit status).\n"
           "\n"
           "Exit status: 0 if the trees have no differences (nothing in the Different view),\n"
           "1 if they have some, whatever --show reports, 2 on trouble: a side missing or\n"
           "unreadable, a snapshot refused, a folder that cannot be listed (it and the\n"
           "other side's entries below it have the status error), a file that cannot be\n"
           "read under --bytes (its status is error), the output not writable or one of\n"
           "the operands, an unknown option, or an interruption (SIGINT, SIGTERM, SIGHUP;\n"
           "no output file is left).\n";
}

} // namespace compare
