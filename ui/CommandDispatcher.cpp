#include "ui/CommandDispatcher.h"

#include "state/AppState.h"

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
    return false;
}

std::optional<bool> CommandDispatcher::IsChecked(int id) const {
    const res::CommandRow* row = res::FindCommand(id);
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
    case 7000:
        return Operation{1, clearAllOn == 0 ? Left : clearAllOn == 1 ? Right : BothSides};
    case 7001:
        return Operation{1, Left};
    case 7002:
        return Operation{1, Right};
    case 7003:
        return Operation{1, BothSides};
    case 7007:
        return Operation{0, markAllOn == 0 ? Left : Right};
    case 7008:
        return Operation{0, Left};
    case 7009:
        return Operation{0, Right};
    case 7010:
        return Operation{1, Unchanged};
    case 7013:
        return Operation{12, Unchanged};
    case 7018:
    case 7019:
    case 7020:
    case 7021:
        return Operation{command + 4, BothSides};
    case 7026:
    case 7027:
    case 7028:
    case 7029:
        return Operation{command + 4, BothSides};
    default:
        break;
    }
    if (command >= 7000 && command <= 7034) {
        return Operation{command, Unchanged};
    }
    return std::nullopt;
}

bool IsMarkingOperation(int code) {
    switch (code) {
    case 0:
    case 1:
    case 10:
    case 11:
    case 12:
    case 7014:
    case 7022:
    case 7030:
        return true;
    default:
        return false;
    }
}
