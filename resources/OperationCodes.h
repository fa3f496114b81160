#pragma once
// The operation codes with their fixed numbers, and the questions the program asks of them.
// The commands 7000 to 7034 are the operation table's: most of them are codes themselves, the
// others stand for a code with a target list (the frame turns them into it). Every other file
// names a code here instead of writing its number, so that a reader sees which operation a
// test or a branch is about. Plain constants; any thread may use them.

namespace op {

// No code: no next phase, no marking before an action.
constexpr int None = -1;

// The markings of one side's list, the snapshot save, and what a declined confirmation runs.
constexpr int MarkAll = 0;
constexpr int ClearAll = 1;
constexpr int SaveSnapshot = 9;
constexpr int MarkNewer = 10;
constexpr int MarkUnique = 11;
constexpr int Invert = 12;
constexpr int Declined = 17; // touches no file: it clears the marks instead

// The file actions on the marked rows, and on the one row the context menu was opened on.
constexpr int CopyMarked = 7004;
constexpr int DeleteMarked = 7005;
constexpr int MoveMarked = 7006;
constexpr int CopyItem = 7011;
constexpr int DeleteItem = 7012;
constexpr int MoveItem = 7034;

// The combined codes: a marking, then (except for the "only" codes) an action on the marked rows.
constexpr int AllOnly = 7014;
constexpr int AllAndCopy = 7015;
constexpr int AllAndDelete = 7016;
constexpr int AllAndMove = 7017;
constexpr int NewerOnly = 7022;
constexpr int NewerAndCopy = 7023;
constexpr int NewerAndDelete = 7024;
constexpr int NewerAndMove = 7025;
constexpr int UniqueOnly = 7030;
constexpr int UniqueAndCopy = 7031;
constexpr int UniqueAndDelete = 7032;
constexpr int UniqueAndMove = 7033;

// The commands of the operation table that are not codes: each stands for a code and a target.
constexpr int ClearChosenSide = 7000; // the side ClearAllOn chooses
constexpr int ClearLeft = 7001;
constexpr int ClearRight = 7002;
constexpr int ClearBoth = 7003;
constexpr int MarkChosenSide = 7007; // the side MarkAllOn chooses
constexpr int MarkLeft = 7008;
constexpr int MarkRight = 7009;
constexpr int ClearMenuSide = 7010; // the list whose context menu was used
constexpr int InvertMenuSide = 7013;
constexpr int NewerOnlyBoth = 7018;
constexpr int NewerAndCopyBoth = 7019;
constexpr int NewerAndDeleteBoth = 7020;
constexpr int NewerAndMoveBoth = 7021;
constexpr int UniqueOnlyBoth = 7026;
constexpr int UniqueAndCopyBoth = 7027;
constexpr int UniqueAndDeleteBoth = 7028;
constexpr int UniqueAndMoveBoth = 7029;

// The range of the operation table.
constexpr int FirstCommand = 7000;
constexpr int LastCommand = 7034;

// Not codes: the two directory kinds that a file action performs on a directory row, beside
// the action codes that it performs on a file row.
constexpr int MakeDirectory = 14;
constexpr int RemoveDirectory = 15;

constexpr bool IsOperationCommand(int command) {
    return command >= FirstCommand && command <= LastCommand;
}

constexpr bool IsMarkingCode(int code) {
    return code == MarkAll || code == ClearAll || code == MarkNewer || code == MarkUnique ||
           code == Invert;
}

constexpr bool IsCombinedCode(int code) {
    return (code >= AllOnly && code <= AllAndMove) || (code >= NewerOnly && code <= NewerAndMove) ||
           (code >= UniqueOnly && code <= UniqueAndMove);
}

// The marking a combined code starts with; None for any other code.
constexpr int FirstActionOf(int code) {
    if (code >= AllOnly && code <= AllAndMove) {
        return MarkAll;
    }
    if (code >= NewerOnly && code <= NewerAndMove) {
        return MarkNewer;
    }
    if (code >= UniqueOnly && code <= UniqueAndMove) {
        return MarkUnique;
    }
    return None;
}

// The action on the marked rows that a combined code runs after its marking; None for the
// "only" codes and any other code.
constexpr int ActionAfterMarking(int code) {
    switch (code) {
    case AllAndCopy:
    case NewerAndCopy:
    case UniqueAndCopy:
        return CopyMarked;
    case AllAndDelete:
    case NewerAndDelete:
    case UniqueAndDelete:
        return DeleteMarked;
    case AllAndMove:
    case NewerAndMove:
    case UniqueAndMove:
        return MoveMarked;
    default:
        return None;
    }
}

// The combined codes that mark and do nothing else.
constexpr bool IsMarkOnly(int code) {
    return code == AllOnly || code == NewerOnly || code == UniqueOnly;
}

// The codes that only mark or clear: a marking, or a combined code that stops after it.
constexpr bool OnlyMarks(int code) {
    return IsMarkingCode(code) || IsMarkOnly(code);
}

constexpr bool ActsOnMarkedRows(int code) {
    return code == CopyMarked || code == DeleteMarked || code == MoveMarked;
}

constexpr bool ActsOnContextItem(int code) {
    return code == CopyItem || code == DeleteItem || code == MoveItem;
}

// The codes whose phase is a file action itself (and is confirmed before it runs).
constexpr bool IsFileAction(int code) {
    return ActsOnMarkedRows(code) || ActsOnContextItem(code);
}

// The sync plans, outside the operation table: each clears both lists and marks them by its
// rule (engine/SyncPlan.h); RunPlan then carries out the marks of the last plan.
constexpr int PlanMirrorToRight = 7040;
constexpr int PlanMirrorToLeft = 7041;
constexpr int PlanUpdateToRight = 7042;
constexpr int PlanUpdateToLeft = 7043;
constexpr int PlanNewerWins = 7044;
constexpr int RunPlan = 7045;

constexpr bool IsPlanCode(int code) {
    return code >= PlanMirrorToRight && code <= PlanNewerWins;
}

// The codes that change files, by themselves or after their marking.
constexpr bool ChangesFiles(int code) {
    return IsFileAction(code) || ActionAfterMarking(code) != None || code == RunPlan;
}

enum class FileAction { None, Copy, Delete, Move };

// What a file action code does to its row; None for any other code.
constexpr FileAction FileActionOf(int code) {
    switch (code) {
    case CopyMarked:
    case CopyItem:
        return FileAction::Copy;
    case DeleteMarked:
    case DeleteItem:
        return FileAction::Delete;
    case MoveMarked:
    case MoveItem:
        return FileAction::Move;
    default:
        return FileAction::None;
    }
}

// Copying or moving marked rows handles the directories before the files, so that a folder
// exists before what goes into it: true for the code itself or the action after its marking.
constexpr bool DirectoriesFirst(int code) {
    const int action = ActsOnMarkedRows(code) ? code : ActionAfterMarking(code);
    return action == CopyMarked || action == MoveMarked;
}

// Deleting marked rows handles the files first, then the directories from the last row up, so
// that a folder is empty before it goes.
constexpr bool FilesFirst(int code) {
    return code == DeleteMarked;
}

} // namespace op
