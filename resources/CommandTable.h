#pragma once
// The program's command table: every command of the main menu, the toolbar and the key table,
// with its menu place and text, its keys, its status prompt and tool tip, and the rules that
// enable and check it; the toolbar's button order; the fixed texts of the string table.
// Plain data: nothing here fails, and any thread may read it.

#include <span>
#include <string_view>

namespace res {

// When a command may run. A command that the window has no handler for is disabled whatever
// its rule says.
enum class EnableRule {
    Always,
    Idle,               // disabled while an operation runs (BusyCount != 0)
    IdleWithDateChecks, // idle, and only while date/time checks are on
    Never,              // always disabled
};

// What a command's check or radio mark shows.
enum class CheckRule {
    None,
    IncludeNetworkDrives,
    IncludeSubdirs,
    ExcludeLeftUnique,
    ExcludeRightUnique,
    GenerateCmdFile,
    FilterMode, // a radio mark on the command whose number is the current view
    ToolbarVisible,
    StatusBarVisible,
};

struct CommandRow {
    int id;
    // The popups from the menu bar down to the item, separated by '/', with their mnemonics;
    // empty when the command has no menu item.
    std::string_view menuPath;
    // The item's text with its '&' mnemonic (a tab starts the key hint).
    std::string_view text;
    bool separatorBefore;
    // Key sequences in Qt's portable text, separated by ';', in the key table's order.
    std::string_view keys;
    // Status prompt, then after "\n" the tool tip; empty when the command has none.
    std::string_view prompt;
    EnableRule enable;
    CheckRule check;
};

// The popups of the menu bar, left to right.
std::span<const std::string_view> MenuBarPopups();

// Every command, menu items in their menu order.
std::span<const CommandRow> Commands();
// The row of `id`, or nullptr.
const CommandRow* FindCommand(int id);

// The toolbar's buttons in their order; 0 stands for a separator.
std::span<const int> ToolbarButtons();

// The parts of a prompt: the status text before the line break, the tool tip after it.
std::string_view StatusPromptOf(const CommandRow& row);
std::string_view ToolTipOf(const CommandRow& row);

// The command number of the separator before the Run items of the Actions menu.
constexpr int kRunSeparatorId = 5001;
constexpr int kRunProgram1 = 4094;
constexpr int kRunProgram2 = 4095;

// The commands outside the operation table (resources/OperationCodes.h holds those) and the
// views (FilterMode's values).
namespace cmd {
constexpr int LoadSnapshot = 2008;
constexpr int SaveSnapshot = 2010;
constexpr int IncludeNetworkDrives = 2050;
constexpr int LeftAlternate = 2052;
constexpr int RightAlternate = 2054;
constexpr int Sort = 2080;
constexpr int ExcludeLeftUnique = 2122;
constexpr int ExcludeRightUnique = 2123;
constexpr int Settings = 2202;
constexpr int IncludeSubdirs = 2220;
constexpr int GenerateCmdFile = 2222;
// Kestrin's own additions, numbered apart from the commands of the menu resource.
constexpr int ColorLegend = 2310;
constexpr int RenameIt = 4080;
constexpr int CompareUsing1 = 4090;
constexpr int CompareUsing2 = 4091;
constexpr int RunProgram1 = kRunProgram1;
constexpr int RunProgram2 = kRunProgram2;
constexpr int NextView = 6022;
constexpr int Swap = 8034;
constexpr int Stats = 8036;
constexpr int Refresh = 8038;
constexpr int EditCopy = 57634;
constexpr int EditCut = 57635;
constexpr int EditPaste = 57637;
constexpr int EditUndo = 57643;
constexpr int Split = 57653;
constexpr int About = 57664;
constexpr int Exit = 57665;
constexpr int HelpIndex = 57666;
constexpr int HelpTopics = 57667;
constexpr int ContextHelp = 57669;
constexpr int Help = 57670;
constexpr int DefaultHelp = 57671;
constexpr int NextPane = 57680;
constexpr int PreviousPane = 57681;
constexpr int ToggleToolbar = 59392;
constexpr int ToggleStatusBar = 59393;
} // namespace cmd

// The string table: the progress texts 16000 to 16014 and the status-pane names 6030 and
// 6032; empty for a number it does not hold.
std::string_view String(int id);

namespace str {
constexpr int DeselectingAll = 16000;
constexpr int DeletingFiles = 16001;
constexpr int ProcessingDirectories = 16002;
constexpr int CopyingFiles = 16003;
constexpr int FillingLists = 16004;
constexpr int FreeingMemory = 16005;
constexpr int LoadingSnapshot = 16006;
constexpr int SelectingAll = 16007;
constexpr int SelectingNewer = 16008;
constexpr int SelectingUnique = 16009;
constexpr int InvertingSelection = 16010;
constexpr int MovingFiles = 16011;
constexpr int SavingSnapshot = 16012;
constexpr int ProcessingDrives = 16013;
constexpr int Canceling = 16014;
constexpr int LeftPane = 6030;
constexpr int RightPane = 6032;
} // namespace str

} // namespace res
