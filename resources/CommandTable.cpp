#include "resources/CommandTable.h"

#include <algorithm>
#include <array>

namespace res {
namespace {

using enum EnableRule;
using enum CheckRule;

constexpr std::string_view kFile = "&File";
constexpr std::string_view kDirectories = "&Directories";
constexpr std::string_view kAlternate = "&Directories/&Alternate Directory";
constexpr std::string_view kViews = "&Views";
constexpr std::string_view kExcludeUnique = "&Views/E&xclude Unique";
constexpr std::string_view kMarkAll = "&Actions/&Mark all";
constexpr std::string_view kClearAll = "&Actions/&Clear all";
constexpr std::string_view kMarkNewer = "&Actions/Mark all &Newer";
constexpr std::string_view kMarkUnique = "&Actions/Mark all &Unique";
constexpr std::string_view kOptions = "&Options";
constexpr std::string_view kHelp = "&Help";

constexpr std::array<std::string_view, 6> kMenuBar = {"&File",    "&Directories", "&Views",
                                                      "&Actions", "&Options",     "&Help"};

// Menu items first, in their menu order; then the commands reached by the toolbar, the keys
// or the lists' context menu only. The key table binds F6 to Next Pane before it binds it to
// Delete selected, and the first binding wins, so Delete selected has no key.
constexpr CommandRow kCommands[] = {
    {2008, kFile, "&Load a Snapshot...", false, "Ctrl+L",
     "Load a snapshot from a file\nLoad snapshot", Idle, None},
    {2010, kFile, "S&ave a Snapshot...", false, "Ctrl+S",
     "Save a snapshot of a dir to a file\nSave snapshot", Idle, None},
    {57665, kFile, "E&xit", false, "", "Quit the application; prompts to save documents\nExit",
     Always, None},

    {2050, kDirectories, "Include Net&work Drives\tCtrl-W", false, "Ctrl+W",
     "Include network connected drives\nInclude network drives", Idle, IncludeNetworkDrives},
    {2220, kDirectories, "&Include  Subdirectories\tCtrl-I", false, "Ctrl+I;Ctrl+Shift+I",
     "Include subdirectories with files\nInclude Subdirs", Idle, IncludeSubdirs},
    {2052, kAlternate, "&Left...", false, "", "Set the Left Alternate directory\nLeft Alternate",
     Never, None},
    {2054, kAlternate, "&Right...", false, "", "Set the Right Alternate directory\nRight Alternate",
     Never, None},
    {8034, kDirectories, "S&wap", false, "F8", "", Never, None},
    {8038, kDirectories, "&Refresh", false, "F12", "Refresh the directories\nRefresh", Idle, None},
    {2080, kDirectories, "S&ort...", false, "", "Change the Sort order\nSort", Idle, None},
    {8036, kDirectories, "S&tats...", false, "F10", "Show the Statistics dialog\nStatistics",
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
    {2122, kExcludeUnique, "&Left", false, "", "Exclude Unique files on Left\nExclude Left Unique",
     Idle, ExcludeLeftUnique},
    {2123, kExcludeUnique, "&Right", false, "",
     "Exclude Unique files on Right\nExclude Right Unique", Idle, ExcludeRightUnique},
    {59392, kViews, "&Toolbar", false, "", "Show or hide the toolbar\nToggle ToolBar", Always,
     ToolbarVisible},
    {59393, kViews, "&Status Bar", false, "", "Show or hide the status bar\nToggle StatusBar",
     Always, StatusBarVisible},
    {57653, kViews, "S&plit", false, "", "Split the active window into panes\nSplit", Always, None},

    {7008, kMarkAll, "&Left", false, "", "", Idle, None},
    {7009, kMarkAll, "&Right", false, "", "", Idle, None},
    {7001, kClearAll, "&Left", false, "", "", Idle, None},
    {7002, kClearAll, "&Right", false, "", "", Idle, None},
    {7003, kClearAll, "&Both", false, "", "", Idle, None},
    {7018, kMarkNewer, "Mark Newer &Only", false, "", "", Idle, None},
    {7019, kMarkNewer, "Newer and &Copy", true, "", "", Idle, None},
    {7020, kMarkNewer, "Newer and &Delete", false, "", "", Idle, None},
    {7021, kMarkNewer, "Newer and &Move", false, "", "", Idle, None},
    {7026, kMarkUnique, "Mark Unique &Only", false, "", "", Idle, None},
    {7027, kMarkUnique, "Unique and &Copy", true, "", "", Idle, None},
    {7028, kMarkUnique, "Unique and &Delete", false, "", "", Idle, None},
    {7029, kMarkUnique, "Unique and &Move", false, "", "", Idle, None},

    {2202, kOptions, "&Settings...", false, "", "Show Settings notebook\nSettings", Idle, None},
    {2222, kOptions, "Generate a .CMD file...", true, "",
     "Generate a '.CMD' file\nGenerate .CMD file", Idle, GenerateCmdFile},

    {57667, kHelp, "&Help Topics", false, "", "List Help topics\nHelp Topics", Always, None},
    {57664, kHelp, "&About...", true, "",
     "Display program information, version number and copyright\nAbout", Always, None},

    {7000, "", "", false, "F3", "Clear all selections\nClear all selections", Idle, None},
    {7007, "", "", false, "F2", "Mark all\nMark all", Idle, None},
    {7004, "", "", false, "F4", "Copy all selected files\nCopy selected files", Idle, None},
    {7006, "", "", false, "F5", "Move all selected files\nMove selected files", Idle, None},
    {7005, "", "", false, "", "Delete all selected files\nDelete selected files", Idle, None},
    {6022, "", "", false, "F7;Ctrl+Alt+F;Ctrl+Alt+Shift+F", "", Idle, None},
    {57669, "", "", false, "Shift+F1",
     "Display help for clicked on buttons, menus and windows\nHelp", Always, None},
    {57670, "", "", false, "F1", "Display help for current task or command\nHelp", Always, None},
    {57666, "", "", false, "F11", "Opens Help\nHelp Topics", Always, None},
    {57671, "", "", false, "", "", Always, None},
    {57680, "", "", false, "F6", "Switch to the next window pane\nNext Pane", Always, None},
    {57681, "", "", false, "Shift+F6", "Switch back to the previous window pane\nPrevious Pane",
     Always, None},
    // The standard edit keys are bound, but nothing handles their commands.
    {57634, "", "", false, "Ctrl+C;Ctrl+Ins", "", Always, None},
    {57637, "", "", false, "Ctrl+V;Shift+Ins", "", Always, None},
    {57635, "", "", false, "Ctrl+X;Shift+Del", "", Always, None},
    {57643, "", "", false, "Ctrl+Z;Alt+Backspace", "", Always, None},

    // The file lists' context menu.
    {7010, "", "", false, "", "", Idle, None},
    {7011, "", "", false, "", "", Idle, None},
    {7012, "", "", false, "", "", Idle, None},
    {7013, "", "", false, "", "", Idle, None},
    {7014, "", "", false, "", "", Idle, None},
    {7015, "", "", false, "", "", Idle, None},
    {7016, "", "", false, "", "", Idle, None},
    {7017, "", "", false, "", "", Idle, None},
    {7022, "", "", false, "", "", Idle, None},
    {7023, "", "", false, "", "", Idle, None},
    {7024, "", "", false, "", "", Idle, None},
    {7025, "", "", false, "", "", Idle, None},
    {7030, "", "", false, "", "", Idle, None},
    {7031, "", "", false, "", "", Idle, None},
    {7032, "", "", false, "", "", Idle, None},
    {7033, "", "", false, "", "", Idle, None},
    {7034, "", "", false, "", "", Idle, None},
    {4080, "", "", false, "", "", Idle, None},
    {4090, "", "", false, "", "", Idle, None},
    {4091, "", "", false, "", "", Idle, None},
    {kRunProgram1, "", "", false, "", "", Idle, None},
    {kRunProgram2, "", "", false, "", "", Idle, None},
};

constexpr int kToolbar[] = {2008, 2010, 0,    7000, 7007, 0,    7004, 7006, 7005, 0,     8036,
                            8038, 0,    6016, 6017, 6018, 6019, 6020, 6021, 0,    57669, 57664};

struct StringRow {
    int id;
    std::string_view text;
};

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

std::span<const std::string_view> MenuBarPopups() {
    return kMenuBar;
}

std::span<const CommandRow> Commands() {
    return kCommands;
}

const CommandRow* FindCommand(int id) {
    const auto* row = std::ranges::find(kCommands, id, &CommandRow::id);
    return row == std::end(kCommands) ? nullptr : row;
}

std::span<const int> ToolbarButtons() {
    return kToolbar;
}

std::string_view StatusPromptOf(const CommandRow& row) {
    return row.prompt.substr(0, row.prompt.find('\n'));
}

std::string_view ToolTipOf(const CommandRow& row) {
    const auto lineBreak = row.prompt.find('\n');
    return lineBreak == std::string_view::npos ? std::string_view{}
                                               : row.prompt.substr(lineBreak + 1);
}

std::string_view String(int id) {
    const auto* row = std::ranges::find(kStrings, id, &StringRow::id);
    return row == std::end(kStrings) ? std::string_view{} : row->text;
}

} // namespace res
