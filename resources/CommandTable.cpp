/*
 * Holds the fixed tables behind the menus, the toolbar, the keys and the progress texts, and looks
 * rows up in them by number. Command numbers tie the tables together: a number from ToolbarButtons
 * goes to FindCommand, and the row found there goes to StatusPromptOf and ToolTipOf, which cut its
 * one prompt string in two. The tables are constants built at compile time from string literals,
 * so every span, row pointer and text handed out stays valid for the whole run, and no call has to
 * come before another. Lookups scan from the top, so the first row with a number is the one found.
 */
#include "resources/CommandTable.h"

#include "resources/OperationCodes.h"

#include <algorithm>
#include <array>

namespace res {
namespace {

using enum EnableRule;
using enum CheckRule;

// Menu paths, one '/' between levels. The part before the first '/' must repeat an entry of
// kMenuBar character for character, '&' included, because the path names its top popup by that
// text alone; when one is changed, change the other.
constexpr std::string_view kFile = "&File";
constexpr std::string_view kDirectories = "&Directories";
// A submenu has no row of its own: it exists only through the rows that carry its path. Its place
// follows from where those rows stand in kCommands, here after Include Subdirectories and before
// Swap.
constexpr std::string_view kAlternate = "&Directories/&Alternate Directory";
constexpr std::string_view kViews = "&Views";
constexpr std::string_view kExcludeUnique = "&Views/E&xclude Unique";
// "&Actions" has no constant of its own, unlike the other five popups, because no command sits
// directly in it: each of its items is one level further down, in one of these five submenus.
constexpr std::string_view kMarkAll = "&Actions/&Mark all";
constexpr std::string_view kClearAll = "&Actions/&Clear all";
constexpr std::string_view kMarkNewer = "&Actions/Mark all &Newer";
constexpr std::string_view kMarkUnique = "&Actions/Mark all &Unique";
constexpr std::string_view kPlan = "&Actions/&Plan";
constexpr std::string_view kOptions = "&Options";
constexpr std::string_view kHelp = "&Help";

// The size is written out, so a seventh popup needs the 6 raised as well. Removing a popup without
// lowering it would still compile and leave an empty name at the end, which MenuBarPopups would
// hand out like the others.
constexpr std::array<std::string_view, 6> kMenuBar = {"&File",    "&Directories", "&Views",
                                                      "&Actions", "&Options",     "&Help"};

// Menu items first, in their menu order; then the commands reached by the toolbar, the keys
// or the lists' context menu only. The key table binds F6 to Next Pane before it binds it to
// Delete selected, and the first binding wins, so Delete selected has no key.
constexpr CommandRow kCommands[] = {
    {cmd::LoadSnapshot, kFile, "&Load a Snapshot...", false, "Ctrl+L",
     "Load a snapshot from a file\nLoad snapshot", Idle, None},
    {cmd::SaveSnapshot, kFile, "S&ave a Snapshot...", false, "Ctrl+S",
     "Save a snapshot of a dir to a file\nSave snapshot", Idle, None},
    {cmd::Exit, kFile, "E&xit", false, "", "Quit the application; prompts to save documents\nExit",
     Always, None},

    {cmd::IncludeNetworkDrives, kDirectories, "Include Net&work Drives\tCtrl-W", false, "Ctrl+W",
     "Include network connected drives\nInclude network drives", Idle, IncludeNetworkDrives},
    {cmd::IncludeSubdirs, kDirectories, "&Include  Subdirectories\tCtrl-I", false,
     "Ctrl+I;Ctrl+Shift+I", "Include subdirectories with files\nInclude Subdirs", Idle,
     IncludeSubdirs},
    {cmd::LeftAlternate, kAlternate, "&Left...", false, "",
     "Set the Left Alternate directory\nLeft Alternate", Idle, None},
    {cmd::RightAlternate, kAlternate, "&Right...", false, "",
     "Set the Right Alternate directory\nRight Alternate", Idle, None},
    {cmd::Swap, kDirectories, "S&wap", false, "F8", "", Never, None},
    {cmd::Refresh, kDirectories, "&Refresh", false, "F12", "Refresh the directories\nRefresh", Idle,
     None},
    {cmd::Sort, kDirectories, "S&ort...", false, "", "Change the Sort order\nSort", Idle, None},
    {cmd::Stats, kDirectories, "S&tats...", false, "F10", "Show the Statistics dialog\nStatistics",
     Always, None},

    {6016, kViews, "Al&l", false, "Ctrl+Alt+L;Ctrl+Alt+Shift+L", "Show All files\nView All", Idle,
     FilterMode},
    {6017, kViews, "Simil&ar", false, "Ctrl+Alt+A;Ctrl+Alt+Shift+A",
     "Show Similar files\nView Similar", Idle, FilterMode},
    {6018, kViews, "Ide&ntical", false, "Ctrl+Alt+N;Ctrl+Alt+Shift+N",
     "Show Identical files\nView Identical", Idle, FilterMode},
    {6019, kViews, "&Unique", false, "Ctrl+Alt+U;Ctrl+Alt+Shift+U",
     "Show Unique files\nView Unique", Idle, FilterMode},
    {6020, kViews, "&Modified", false, "Ctrl+Alt+M;Ctrl+Alt+Shift+M",
     "Show Modified files\nView Modified", IdleWithDateChecks, FilterMode},
    {6021, kViews, "&Different", false, "Ctrl+Alt+D;Ctrl+Alt+Shift+D",
     "Show Different files\nView Different", Idle, FilterMode},
    {cmd::ExcludeLeftUnique, kExcludeUnique, "&Left", false, "",
     "Exclude Unique files on Left\nExclude Left Unique", Idle, ExcludeLeftUnique},
    {cmd::ExcludeRightUnique, kExcludeUnique, "&Right", false, "",
     "Exclude Unique files on Right\nExclude Right Unique", Idle, ExcludeRightUnique},
    {cmd::ToggleToolbar, kViews, "&Toolbar", false, "", "Show or hide the toolbar\nToggle ToolBar",
     Always, ToolbarVisible},
    {cmd::ToggleStatusBar, kViews, "&Status Bar", false, "",
     "Show or hide the status bar\nToggle StatusBar", Always, StatusBarVisible},
    {cmd::Split, kViews, "S&plit", false, "", "Split the active window into panes\nSplit", Always,
     None},

    {op::MarkLeft, kMarkAll, "&Left", false, "", "", Idle, None},
    {op::MarkRight, kMarkAll, "&Right", false, "", "", Idle, None},
    {op::ClearLeft, kClearAll, "&Left", false, "", "", Idle, None},
    {op::ClearRight, kClearAll, "&Right", false, "", "", Idle, None},
    {op::ClearBoth, kClearAll, "&Both", false, "", "", Idle, None},
    {op::NewerOnlyBoth, kMarkNewer, "Mark Newer &Only", false, "", "", Idle, None},
    {op::NewerAndCopyBoth, kMarkNewer, "Newer and &Copy", true, "", "", Idle, None},
    {op::NewerAndDeleteBoth, kMarkNewer, "Newer and &Delete", false, "", "", Idle, None},
    {op::NewerAndMoveBoth, kMarkNewer, "Newer and &Move", false, "", "", Idle, None},
    {op::UniqueOnlyBoth, kMarkUnique, "Mark Unique &Only", false, "", "", Idle, None},
    {op::UniqueAndCopyBoth, kMarkUnique, "Unique and &Copy", true, "", "", Idle, None},
    {op::UniqueAndDeleteBoth, kMarkUnique, "Unique and &Delete", false, "", "", Idle, None},
    {op::UniqueAndMoveBoth, kMarkUnique, "Unique and &Move", false, "", "", Idle, None},
    {op::PlanMirrorToRight, kPlan, "&Mirror Left to Right", false, "Ctrl+Shift+M",
     "Mark what makes the Right a copy of the Left: copies and deletes\nMirror Left to Right", Idle,
     None},
    {op::PlanMirrorToLeft, kPlan, "Mirror &Right to Left", false, "",
     "Mark what makes the Left a copy of the Right: copies and deletes\nMirror Right to Left", Idle,
     None},
    {op::PlanUpdateToRight, kPlan, "&Update Left to Right", true, "Ctrl+Shift+U",
     "Mark the new and newer files of the Left to be copied\nUpdate Left to Right", Idle, None},
    {op::PlanUpdateToLeft, kPlan, "Update Right &to Left", false, "",
     "Mark the new and newer files of the Right to be copied\nUpdate Right to Left", Idle, None},
    {op::PlanNewerWins, kPlan, "&Newer wins (both ways)", true, "Ctrl+Shift+W",
     "Mark the newer file of each pair and every unique file to be copied across\nNewer wins", Idle,
     None},
    {op::RunPlan, kPlan, "&Run", true, "Ctrl+Shift+R",
     "Carry out what is marked, as the last plan reads it\nRun plan", Idle, None},

    {cmd::Settings, kOptions, "&Settings...", false, "", "Show Settings notebook\nSettings", Idle,
     None},
    {cmd::GenerateCmdFile, kOptions, "Generate a .CMD file...", true, "",
     "Generate a '.CMD' file\nGenerate .CMD file", Idle, GenerateCmdFile},

    {cmd::HelpTopics, kHelp, "&Help Topics", false, "", "List Help topics\nHelp Topics", Always,
     None},
    {cmd::ColorLegend, kHelp, "Colour &Legend...", false, "",
     "Show what the colours of the file lists mean\nColour legend", Always, None},
    {cmd::About, kHelp, "&About...", true, "",
     "Display program information, version number and copyright\nAbout", Always, None},

    {op::ClearChosenSide, "", "", false, "F3", "Clear all selections\nClear all selections", Idle,
     None},
    {op::MarkChosenSide, "", "", false, "F2", "Mark all\nMark all", Idle, None},
    {op::CopyMarked, "", "", false, "F4", "Copy all selected files\nCopy selected files", Idle,
     None},
    {op::MoveMarked, "", "", false, "F5", "Move all selected files\nMove selected files", Idle,
     None},
    {op::DeleteMarked, "", "", false, "", "Delete all selected files\nDelete selected files", Idle,
     None},
    {cmd::NextView, "", "", false, "F7;Ctrl+Alt+F;Ctrl+Alt+Shift+F", "", Idle, None},
    {cmd::ContextHelp, "", "", false, "Shift+F1",
     "Display help for clicked on buttons, menus and windows\nHelp", Always, None},
    {cmd::Help, "", "", false, "F1", "Display help for current task or command\nHelp", Always,
     None},
    {cmd::HelpIndex, "", "", false, "F11", "Opens Help\nHelp Topics", Always, None},
    {cmd::DefaultHelp, "", "", false, "", "", Always, None},
    {cmd::NextPane, "", "", false, "F6", "Switch to the next window pane\nNext Pane", Always, None},
    {cmd::PreviousPane, "", "", false, "Shift+F6",
     "Switch back to the previous window pane\nPrevious Pane", Always, None},
    // The standard edit keys are bound, but nothing handles their commands.
    {cmd::EditCopy, "", "", false, "Ctrl+C;Ctrl+Ins", "", Always, None},
    {cmd::EditPaste, "", "", false, "Ctrl+V;Shift+Ins", "", Always, None},
    {cmd::EditCut, "", "", false, "Ctrl+X;Shift+Del", "", Always, None},
    {cmd::EditUndo, "", "", false, "Ctrl+Z;Alt+Backspace", "", Always, None},

    // The file lists' context menu.
    {op::ClearMenuSide, "", "", false, "", "", Idle, None},
    {op::CopyItem, "", "", false, "", "", Idle, None},
    {op::DeleteItem, "", "", false, "", "", Idle, None},
    {op::InvertMenuSide, "", "", false, "", "", Idle, None},
    {op::AllOnly, "", "", false, "", "", Idle, None},
    {op::AllAndCopy, "", "", false, "", "", Idle, None},
    {op::AllAndDelete, "", "", false, "", "", Idle, None},
    {op::AllAndMove, "", "", false, "", "", Idle, None},
    {op::NewerOnly, "", "", false, "", "", Idle, None},
    {op::NewerAndCopy, "", "", false, "", "", Idle, None},
    {op::NewerAndDelete, "", "", false, "", "", Idle, None},
    {op::NewerAndMove, "", "", false, "", "", Idle, None},
    {op::UniqueOnly, "", "", false, "", "", Idle, None},
    {op::UniqueAndCopy, "", "", false, "", "", Idle, None},
    {op::UniqueAndDelete, "", "", false, "", "", Idle, None},
    {op::UniqueAndMove, "", "", false, "", "", Idle, None},
    {op::MoveItem, "", "", false, "", "", Idle, None},
    {cmd::RenameIt, "", "", false, "", "", Idle, None},
    {cmd::CompareUsing1, "", "", false, "", "", Idle, None},
    {cmd::CompareUsing2, "", "", false, "", "", Idle, None},
    {kRunProgram1, "", "", false, "", "", Idle, None},
    {kRunProgram2, "", "", false, "", "", Idle, None},
};

// A 0 is a separator and has no row in kCommands to look up. Every other number needs a row there,
// which supplies its prompt and tool tip, and one in kToolbarNames in resources/Images.cpp, which
// supplies its picture. Without the latter, ToolbarIcon returns an empty icon, and
// ToolbarIconNames leaves the button out, so that it no longer counts in the choice between the
// theme's icons and our own.
constexpr int kToolbar[] = {cmd::LoadSnapshot,
                            cmd::SaveSnapshot,
                            0,
                            op::ClearChosenSide,
                            op::MarkChosenSide,
                            0,
                            op::CopyMarked,
                            op::MoveMarked,
                            op::DeleteMarked,
                            0,
                            cmd::Stats,
                            cmd::Refresh,
                            0,
                            6016,
                            6017,
                            6018,
                            6019,
                            6020,
                            6021,
                            0,
                            cmd::ContextHelp,
                            cmd::About};

// The text is a view that String passes on to its callers, so it must point at something that
// lives as long as the program, as the literals below do.
struct StringRow {
    int id;
    std::string_view text;
};

// Not sorted by number: the pane names 6030 and 6032 come after 16014. String scans the rows one
// by one and so does not mind, but a binary search would need them reordered first.
constexpr StringRow kStrings[] = {
    {str::DeselectingAll, "De-selecting all container entries"},
    {str::DeletingFiles, "Deleting files"},
    {str::ProcessingDirectories, "Processing directories"},
    {str::CopyingFiles, "Copying files"},
    {str::FillingLists, "Filling lists"},
    {str::FreeingMemory, "Freeing memory"},
    {str::LoadingSnapshot, "Loading a snapshot"},
    {str::SelectingAll, "Selecting all entries"},
    {str::SelectingNewer, "Selecting newer entries"},
    {str::SelectingUnique, "Selecting unique entries"},
    {str::InvertingSelection, "Inverting selection markings"},
    {str::MovingFiles, "Moving files"},
    {str::SavingSnapshot, "Saving a snapshot"},
    {str::ProcessingDrives, "Processing drives"},
    {str::Canceling, "Canceling..."},
    {str::LeftPane, "Left"},
    {str::RightPane, "Right"},
};

} // namespace

// The span refers to the table itself and copies nothing; its length comes from the array's
// declared size.
std::span<const std::string_view> MenuBarPopups() {
    return kMenuBar;
}

// Includes the rows without a menu item, whose menuPath is empty, so code that builds menus from
// this must pass over those. The order of the rows carries meaning, for menu places and for which
// command gets a key bound twice.
std::span<const CommandRow> Commands() {
    return kCommands;
}

// Compares the id field of each row in turn. A miss gives the position just past the last row,
// which must not be read, hence the change to nullptr that callers have to test for. If two rows
// shared a number, only the first could be reached here, though Commands would still list both.
const CommandRow* FindCommand(int id) {
    const auto* row = std::ranges::find(kCommands, id, &CommandRow::id);
    return row == std::end(kCommands) ? nullptr : row;
}

// Separators are part of the span, so its size is larger than the number of buttons.
std::span<const int> ToolbarButtons() {
    return kToolbar;
}

// For "Refresh the directories\nRefresh" the break is at 23, and the first 23 characters are
// returned. Without a break, find gives npos and substr then takes the whole prompt, so an empty
// prompt gives an empty text. The result is a view into the row's literal and is not
// null-terminated at its end: read through data() as a C string, it would run on into the tool
// tip.
std::string_view StatusPromptOf(const CommandRow& row) {
    return row.prompt.substr(0, row.prompt.find('\n'));
}

// With the break at 23, as in "Refresh the directories\nRefresh", the tool tip starts at 24 and is
// "Refresh". The test for npos is needed because npos + 1 wraps round to 0, and substr(0) would
// return the whole status text as the tool tip.
std::string_view ToolTipOf(const CommandRow& row) {
    const auto lineBreak = row.prompt.find('\n');
    return lineBreak == std::string_view::npos ? std::string_view{}
                                               : row.prompt.substr(lineBreak + 1);
}

// String(16003) gives "Copying files". An unknown number gives a default view, whose data() is a
// null pointer, so callers should go by its size or empty() and not pass data() on as a C string.
std::string_view String(int id) {
    const auto* row = std::ranges::find(kStrings, id, &StringRow::id);
    return row == std::end(kStrings) ? std::string_view{} : row->text;
}

} // namespace res
