/*
 * Decides whether a command may run now, runs its handler, and translates command numbers into
 * operations. Execute goes through IsEnabled, which joins the command table's rule, the registered
 * handlers and the live application state; Run skips that test and needs just a handler.
 * OperationOf stands apart from the class and depends on its arguments alone.
 */
#include "ui/CommandDispatcher.h"

#include "resources/OperationCodes.h"
#include "state/AppState.h"

// The state is held by reference and read at each query, so it must outlive the dispatcher.
CommandDispatcher::CommandDispatcher(const AppState& app, CheckQuery checkQuery)
    : app_(app), checkQuery_(std::move(checkQuery)) {}

void CommandDispatcher::SetHandler(int id, Handler handler) {
    handlers_[id] = std::move(handler);
}

bool CommandDispatcher::HasHandler(int id) const {
    return handlers_.contains(id);
}

bool CommandDispatcher::IsEnabled(int id) const {
    const res::CommandRow* row = res::FindCommand(id);
    if (row == nullptr || !HasHandler(id)) {
        return false;
    }
    switch (row->enable) {
    case res::EnableRule::Always:
        return true;
    case res::EnableRule::Idle:
        return app_.BusyCount == 0;
    case res::EnableRule::IdleWithDateChecks:
        return app_.BusyCount == 0 && app_.CheckDateTimes != 0;
    case res::EnableRule::Never:
        return false;
    }
    // Reached only if the row holds a value outside the listed rules; such a command counts as
    // disabled.
    return false;
}

std::optional<bool> CommandDispatcher::IsChecked(int id) const {
    const res::CommandRow* row = res::FindCommand(id);
    // An empty answer means the command has no mark at all, which differs from false, a mark that
    // is off.
    if (row == nullptr || row->check == res::CheckRule::None) {
        return std::nullopt;
    }
    return checkQuery_(id, row->check);
}

bool CommandDispatcher::Execute(int id) {
    return IsEnabled(id) && Run(id);
}

bool CommandDispatcher::Run(int id) {
    const auto handler = handlers_.find(id);
    if (handler == handlers_.end()) {
        return false;
    }
    // A copy: the handler may replace handlers while it runs.
    const Handler run = handler->second;
    run();
    return true;
}

std::optional<Operation> OperationOf(int command, int clearAllOn, int markAllOn) {
    using enum OperationTarget;
    switch (command) {
    case op::ClearChosenSide:
        // 0 picks the left list, 1 the right, and any other value both.
        return Operation{op::ClearAll, clearAllOn == 0   ? Left
                                       : clearAllOn == 1 ? Right
                                                         : BothSides};
    case op::ClearLeft:
        return Operation{op::ClearAll, Left};
    case op::ClearRight:
        return Operation{op::ClearAll, Right};
    case op::ClearBoth:
        return Operation{op::ClearAll, BothSides};
    case op::MarkChosenSide:
        // Unlike clearing, marking has no choice for both sides: every value but 0 means the right
        // list.
        return Operation{op::MarkAll, markAllOn == 0 ? Left : Right};
    case op::MarkLeft:
        return Operation{op::MarkAll, Left};
    case op::MarkRight:
        return Operation{op::MarkAll, Right};
    case op::ClearMenuSide:
        return Operation{op::ClearAll, Unchanged};
    case op::InvertMenuSide:
        return Operation{op::Invert, Unchanged};
    case op::NewerOnlyBoth:
        return Operation{op::NewerOnly, BothSides};
    case op::NewerAndCopyBoth:
        return Operation{op::NewerAndCopy, BothSides};
    case op::NewerAndDeleteBoth:
        return Operation{op::NewerAndDelete, BothSides};
    case op::NewerAndMoveBoth:
        return Operation{op::NewerAndMove, BothSides};
    case op::UniqueOnlyBoth:
        return Operation{op::UniqueOnly, BothSides};
    case op::UniqueAndCopyBoth:
        return Operation{op::UniqueAndCopy, BothSides};
    case op::UniqueAndDeleteBoth:
        return Operation{op::UniqueAndDelete, BothSides};
    case op::UniqueAndMoveBoth:
        return Operation{op::UniqueAndMove, BothSides};
    default:
        break;
    }
    // The rest of the table's commands are codes themselves.
    if (op::IsOperationCommand(command)) {
        // The switch comes first because the commands it names need a different code or target;
        // here the number passes through as the code, with no side chosen.
        return Operation{command, Unchanged};
    }
    return std::nullopt;
}
