#pragma once
// One way to run a command by its number, whichever way the user asked for it (menu, toolbar,
// key, context menu) or a test did. A command runs only when it has a handler and its rule in
// the command table allows it now; a command without a handler is disabled.
//
// Also here: the operation table, which turns the commands of its range (op::FirstCommand to
// op::LastCommand) into the operation code and the target list that the operation worker is
// started with.
//
// User-interface thread only; nothing here fails (Execute answers whether the command ran).

#include "resources/CommandTable.h"

#include <functional>
#include <optional>
#include <unordered_map>

struct AppState;

class CommandDispatcher {
public:
    using Handler = std::function<void()>;
    // Whether a check rule's mark is on now (the frame answers for its bars).
    using CheckQuery = std::function<bool(int id, res::CheckRule rule)>;

    CommandDispatcher(const AppState& app, CheckQuery checkQuery);

    void SetHandler(int id, Handler handler);
    bool HasHandler(int id) const;

    // The table's rule, with the busy count and the date/time check read now.
    bool IsEnabled(int id) const;
    // Empty for a command without a check or radio mark.
    std::optional<bool> IsChecked(int id) const;

    // Runs the command if it is enabled; answers whether it ran.
    bool Execute(int id);
    // Runs the handler whatever the rule says: for the frame's own messages (a refresh asked
    // for by a worker arrives while the busy count is still up).
    bool Run(int id);

private:
    const AppState& app_;
    CheckQuery checkQuery_;
    std::unordered_map<int, Handler> handlers_;
};

// The list an operation works on, as the operation table names it.
enum class OperationTarget { Left, Right, BothSides, Unchanged };

struct Operation {
    int code = 0;
    OperationTarget target = OperationTarget::Unchanged;
};

// The operation of a command of the operation table; empty for any other number.
std::optional<Operation> OperationOf(int command, int clearAllOn, int markAllOn);
