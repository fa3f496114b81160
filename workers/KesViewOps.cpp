/*
 * Runs one list operation (marking, saving a snapshot, copy, move, delete) on worker threads while
 * the frame shows itself busy. Start announces the busy state and launches OperationDispatcher,
 * which picks the sides, starts a SideOperation for each chosen one and waits until both have
 * signalled. A SideOperation steps through phases such as marking, confirmation, folder pass and
 * file pass, and hands the rows of a file action to ItemTasks, whose threads call the
 * performAction hook. The two sides share the cancel event, the tally and PendingOperation,
 * through which a single answer to the confirmation holds for both. Every pass waits for its own
 * tasks before the next begins, and the dispatcher sends the busy end last.
 */
#include "workers/KesViewOps.h"

#include "engine/CompareFlags.h"
#include "engine/KesDiskOps.h"
#include "engine/Marking.h"
#include "engine/ProgressSink.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/TextFormat.h"
#include "platform/Thread.h"
#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"
#include "state/AppState.h"
#include "state/ContextItem.h"
#include "state/UserMessages.h"
#include "workers/AppContext.h"
#include "workers/PlanRun.h"
#include "workers/RefreshWorker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace workers {

using namespace engine;
using namespace state;

namespace {

constexpr std::string_view kModule = "KesViewOps";
constexpr int kLineThreadStart = 388;

// ---- small helpers ----

using platform::Format;

void SetLine(AppState& app, ProgressLine line, std::string text) {
    // The pointer is loaded once, so the null test and the call see the same dialog even if
    // another thread changes the member in between.
    if (ProgressSink* progress = app.ProgressDialog.load(); progress != nullptr) {
        progress->SetText(line, std::move(text));
    }
}

bool Cancelled(AppState& app) {
    // Without a cancel event an operation counts as not cancelled.
    return app.CancelEvent && app.CancelEvent->IsSignaled();
}

void ReportThreadFailure(AppState& app) {
    ReportEvent(SeverityError, static_cast<std::int32_t>(platform::LastError()), app.MainWnd,
                "A worker thread could not be started", kModule, kLineThreadStart);
}

// Runs `body` on a counted worker thread, or here when no thread can be started.
void RunOnWorker(AppState& app, const char* name, std::function<void()> body) {
    // The body is held through a shared pointer because the thread's callable takes its own copy
    // of that pointer: when the start fails, the body is still here to be run in place.
    auto shared = std::make_shared<std::function<void()>>(std::move(body));
    if (!StartWorkerThread(name, [shared] { (*shared)(); })) {
        ReportThreadFailure(app);
        (*shared)();
    }
}

// Declared ahead because ItemTasks::Run calls it, while its definition needs the helpers further
// down.
void ItemActionTask(std::unique_ptr<ItemTask> task, const std::function<bool(ItemTask&)>& perform,
                    ActionTally* tally);

// The item tasks of one pass: at most `capacity` at a time (a task holds its slot from the
// hand-out until it has ended), each run by one of as many threads that live for the pass and
// take the rows in the order they are handed out. A thread of its own per row cost more than
// the copy of a small file.
class ItemTasks {
public:
    // The hook is copied into the shared state, so the threads of the pass do not depend on the
    // caller's function object.
    ItemTasks(AppState& app, int capacity, const std::function<bool(ItemTask&)>& perform,
              std::shared_ptr<ActionTally> tally)
        : app_(app), shared_(std::make_shared<Shared>(capacity, perform, std::move(tally))) {}
    // A copy would share the same state, and its destructor would close the pass under the
    // original.
    ItemTasks(const ItemTasks&) = delete;
    ItemTasks& operator=(const ItemTasks&) = delete;
    // Leaving the scope early must still wait, since running tasks use the application and the
    // list through plain pointers.
    ~ItemTasks() { WaitAllEnded(); }

    // Until a slot is free; the slot is the next handed-out task's.
    void Acquire() {
        // Blocking here is what limits the pass: the dispatching loop cannot move on to another
        // row until Run gives a slot back.
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait(lock, [this] { return shared_->free > 0; });
        --shared_->free;
    }

    // Runs the task on an idle thread of the pass, or on a new one while there are fewer
    // threads than tasks holding a slot; here when none can be started.
    void Hand(std::unique_ptr<ItemTask> task) {
        Shared& shared = *shared_;
        bool start = false;
        {
            std::lock_guard lock(shared.mutex);
            shared.queue.push_back(std::move(task));
            // The slots in use already include this task's. With capacity 5, the first Acquire
            // leaves free at 4, so 0 < 1 starts a thread. If that task is still running at the
            // second, free is 3 and 1 < 2 starts another. If it has ended, free is 4 again, 1 < 1
            // is false, and the idle thread is woken instead.
            start = shared.threads < shared.capacity - shared.free;
            if (start) {
                // Counted under the lock before the thread exists, so that WaitAllEnded cannot see
                // zero while one is being started. RunHereWithoutThreads takes the count back when
                // the start fails.
                ++shared.threads;
            } else {
                shared.work.notify_one();
            }
        }
        // The thread holds its own reference to the shared state, because it still unlocks the
        // mutex after reporting that it has left, when the ItemTasks object may already be going
        // away.
        if (start && !StartWorkerThread("ItemActionTask", [state = shared_] { Serve(*state); })) {
            ReportThreadFailure(app_);
            RunHereWithoutThreads();
        }
    }

    // Until every task handed out has ended and the pass's threads have left.
    void WaitAllEnded() {
        Shared& shared = *shared_;
        std::unique_lock lock(shared.mutex);
        // Closing does not drop queued tasks: Serve leaves when the queue is empty, so zero
        // threads means the work is finished. A second call, as the destructor makes after an
        // explicit one, finds zero and returns at once. No task may be handed out after this.
        shared.closing = true;
        shared.work.notify_all();
        shared.changed.wait(lock, [&shared] { return shared.threads == 0; });
    }

private:
    struct Shared {
        Shared(int capacity, const std::function<bool(ItemTask&)>& perform,
               std::shared_ptr<ActionTally> tally)
            : perform(perform), tally(std::move(tally)), capacity(capacity), free(capacity) {}
        std::mutex mutex;
        std::condition_variable work;    // a task waits, or the pass is closing
        std::condition_variable changed; // a slot is free, or a thread has left
        std::deque<std::unique_ptr<ItemTask>> queue;
        const std::function<bool(ItemTask&)> perform;
        const std::shared_ptr<ActionTally> tally;
        const int capacity;
        int free;
        // Threads running or being started; guarded by the mutex, like the queue, `free` and
        // `closing`.
        int threads = 0;
        bool closing = false;
    };

    static void Run(Shared& shared, std::unique_ptr<ItemTask> task) {
        // The action runs without the lock; holding it would make the tasks of the pass run one
        // after another.
        ItemActionTask(std::move(task), shared.perform, shared.tally.get());
        std::lock_guard lock(shared.mutex);
        ++shared.free;
        // Acquire and WaitAllEnded wait on the same condition variable for different things, so
        // waking a single waiter could pick the wrong one.
        shared.changed.notify_all();
    }

    static void Serve(Shared& shared) {
        for (;;) {
            std::unique_ptr<ItemTask> task;
            {
                std::unique_lock lock(shared.mutex);
                shared.work.wait(lock,
                                 [&shared] { return !shared.queue.empty() || shared.closing; });
                // The wait ends with an empty queue just when the pass is closing, so this is the
                // thread's exit. The count falls under the same lock that WaitAllEnded tests it
                // with, so the wake-up cannot be lost.
                if (shared.queue.empty()) {
                    --shared.threads;
                    shared.changed.notify_all();
                    return;
                }
                task = std::move(shared.queue.front());
                shared.queue.pop_front();
            }
            Run(shared, std::move(task));
        }
    }

    // The thread that was to run the last task was not started: when no thread of the pass
    // is left to take it, the side worker runs it.
    void RunHereWithoutThreads() {
        Shared& shared = *shared_;
        std::unique_ptr<ItemTask> task;
        {
            std::lock_guard lock(shared.mutex);
            --shared.threads;
            // Hand did not wake anybody, as it expected the new thread to take the task. A
            // remaining thread is therefore woken here; an empty queue means that one of them has
            // already taken it.
            if (shared.threads > 0 || shared.queue.empty()) {
                shared.work.notify_one();
                return;
            }
            task = std::move(shared.queue.front());
            shared.queue.pop_front();
        }
        // The calling thread's slot was taken by Acquire as usual, and Run gives it back, so the
        // count of free slots stays right on this path too.
        Run(shared, std::move(task));
    }

    AppState& app_;
    std::shared_ptr<Shared> shared_;
};

ListControl* ListOf(AppState& app, Side side) {
    return side == Side::Left ? app.LeftList : app.RightList;
}

ListControl* OtherListOf(AppState& app, Side side) {
    return side == Side::Left ? app.RightList : app.LeftList;
}

// Row states follow the action when the disk is changed directly. While a command file is
// generated the rows keep their marks and states.
bool ShowsActivity(const AppState& app) {
    return app.GenerateCmdFile == 0 && app.ShowActivity != 0;
}

// ---- item tasks ----

void ItemActionTask(std::unique_ptr<ItemTask> task, const std::function<bool(ItemTask&)>& perform,
                    ActionTally* tally) {
    AppState& app = *task->app;
    // A task that was handed out before a cancel but begins after it performs nothing and is not
    // counted as processed.
    if (!Cancelled(app)) {
        const FileEntry& entry = task->row.entry;
        if (tally != nullptr) {
            // A negative root length would turn into a huge offset when converted to an unsigned
            // size, so it is taken as zero.
            const int rootLength = app.SideOf(task->side).RootLength;
            tally->SetCurrent(
                entry.relativePath(static_cast<std::size_t>(std::max(rootLength, 0))));
            tally->Show(app.ProgressDialog.load(), false);
        }
        // Without a performAction hook the row is treated as not done, and so counts as failed in
        // the tally.
        const bool done = perform && perform(*task);
        if (ShowsActivity(app) && task->list != nullptr) {
            // A row passed over is not shown as done; its mark goes all the same.
            task->list->SetRowStates(
                {{task->rowIndex, done ? ROWSTATE_DONE : 0u, ROWSTATE_DONE | rowstate::Selected}});
        }
        // The value of this task's own increment is kept for the interval test below, instead of
        // reading the counter again after other tasks may have raised it.
        const long processed = ++app.ProcessedCount;
        if (tally != nullptr) {
            // The two conditions differ: an action given up at a prompt can show its row as done
            // and still has `failed` set, while a row that was passed over returns false.
            tally->AddDone(entry.isDirectory(), entry.size, task->failed || !done);
            tally->Show(app.ProgressDialog.load(), false);
        } else if (app.ShowProgressInterval > 0 && processed % app.ShowProgressInterval == 0) {
            // Without a tally the count is shown at intervals: with an interval of 100, at 100,
            // 200 and so on. The interval is tested for being above zero first, as the remainder
            // by zero is undefined.
            SetLine(app, ProgressLine::Second, Format(CKesDiskOps::kProcessedFormat, processed));
        }
    }
    // The task is destroyed before returning, so its slot is given back by Run when nothing of it
    // is left. `entry` refers into the task and must not be used after this.
    task.reset();
}

// Hands one row to an item task once a slot is free.
void DispatchRow(std::unique_ptr<ItemTask> task, ItemTasks& tasks) {
    AppState& app = *task->app;
    // The slot comes first, so a row is not shown as busy while it is still waiting for its turn.
    tasks.Acquire();
    if (ShowsActivity(app) && task->list != nullptr) {
        // This has to come before Hand: once a thread has the task, it may set the final state at
        // any moment, and a later busy state would overwrite it.
        task->list->SetRowStates(
            {{task->rowIndex, ROWSTATE_BUSY, ROWSTATE_BUSY | rowstate::Selected}});
        task->list->EnsureVisible(task->rowIndex);
    }
    tasks.Hand(std::move(task));
}

// ---- the side worker ----

class SideOperation {
public:
    // Keeps a reference to the request, which must therefore outlive this object;
    // SideOperationWorker sees to that.
    explicit SideOperation(ActionRequest& request)
        : request_(request), app_(*request.app), side_(request.side), list_(ListOf(app_, side_)),
          hooks_(app_.Hooks.operation), tally_(request.tally) {
        // Copy and move start with the pass of directories, whether or not IncludeSubdirs
        // makes a second pass of files follow it.
        filePass_ = !op::DirectoriesFirst(request.code);
    }

    void Run() {
        int c = request_.code;
        // The flag records whether the snapshot was really begun; with it false the later phases
        // write no rows and do not call endSnapshot.
        snapshotOpen_ =
            c == op::SaveSnapshot && hooks_.beginSnapshot && hooks_.beginSnapshot(app_, side_);
        for (;;) {
            // Worked out before ShowPhase, which reduces a combined code to its marking and so
            // loses the action that is to follow.
            int next = op::ActionAfterMarking(c);
            if (op::IsFileAction(c)) {
                // Reached again for the second pass and by the other side, but the question is
                // shown once: later calls get the settled answer back.
                c = request_.viewOps->Confirm(app_, c);
                if (c == op::Declined) {
                    // A declined action ends by clearing the marks, including those that a
                    // combined code has just set.
                    next = op::ClearAll;
                }
            }
            c = ShowPhase(c);
            if (!RunPhase(c)) {
                break; // cancelled: no further phase
            }
            // With IncludeSubdirs the same action runs a second pass, of the other kind of row.
            if (app_.IncludeSubdirs != 0 && op::ActsOnMarkedRows(c) &&
                ((op::DirectoriesFirst(c) && !filePass_) || (op::FilesFirst(c) && filePass_))) {
                // A delete starts with filePass_ true, runs the files, flips to false and repeats
                // the same code for the folders; then the condition no longer holds and the phase
                // chain goes on. Copy and move go from false to true. Without IncludeSubdirs
                // nothing flips, so a copy or move keeps filePass_ false.
                filePass_ = !filePass_;
                next = c;
            }
            if (next == op::None) {
                break;
            }
            c = next;
            UpdateTitle();
        }
        UpdateTitle();
        // Reached after a cancel as well, because the loop is left by break: a snapshot that was
        // begun is also ended.
        if (snapshotOpen_ && hooks_.endSnapshot) {
            hooks_.endSnapshot(app_, side_);
        }
    }

private:
    // Sets the phase's first line; a combined code becomes the marking it starts with.
    int ShowPhase(int c) {
        // Zero means that the phase has no text of its own, and the line keeps what it shows.
        int text = 0;
        if (c == op::MarkAll) {
            text = res::str::SelectingAll;
        } else if (c == op::ClearAll) {
            text = res::str::DeselectingAll;
        } else if (c == op::Invert) {
            text = res::str::InvertingSelection;
        } else if (op::IsCombinedCode(c)) {
            // From here on the phase is the marking alone; Run has already stored the file action
            // as the next phase.
            c = op::FirstActionOf(c);
            text = c == op::MarkAll     ? res::str::SelectingAll
                   : c == op::MarkNewer ? res::str::SelectingNewer
                                        : res::str::SelectingUnique;
        } else if (op::FileActionOf(c) == op::FileAction::Copy) {
            text = res::str::CopyingFiles;
        } else if (op::FileActionOf(c) == op::FileAction::Delete) {
            text = res::str::DeletingFiles;
        } else if (op::FileActionOf(c) == op::FileAction::Move) {
            text = res::str::MovingFiles;
        }
        if (op::IsFileAction(c) && app_.IncludeSubdirs != 0 && !filePass_) {
            text = res::str::ProcessingDirectories;
        }
        if (text != 0) {
            SetLine(app_, ProgressLine::First, std::string(res::String(text)));
        }
        return c;
    }

    // False when the cancel event ended the phase.
    bool RunPhase(int c) {
        // Runs before the Declined test below without counting anything for it, as a declined code
        // is no file action.
        CountWork(c);
        if (op::ActsOnContextItem(c)) {
            RunContextItem(c);
            return !Cancelled(app_);
        }
        if (c == op::Declined) {
            // True lets Run go on to the phase that clears the marks; false would end the whole
            // chain here.
            return true;
        }
        return RowLoop(c);
    }

    bool IsContextSide() const {
        // A context-item action is started on both sides, and this test lets one of them act: the
        // side whose list window is the operation's target.
        return app_.ContextItem != nullptr && app_.SideOf(side_).ListWnd == app_.TargetListWnd;
    }

    // What the action will do on this side, counted once, when it starts (after the
    // confirmation, and after the marking of a combined code).
    void CountWork(int c) {
        // A delete with IncludeSubdirs comes here for its file pass and again for its folder pass.
        // The first visit adds both kinds of row, so a second count would double the total.
        if (tally_ == nullptr || counted_ || !op::IsFileAction(c)) {
            return;
        }
        counted_ = true;
        tally_->Begin();
        if (op::ActsOnContextItem(c)) {
            if (IsContextSide()) {
                const ContextItemRecord& item = *app_.ContextItem;
                tally_->AddToDo((item.attributes & platform::attr::Directory) != 0, item.size);
            }
            return;
        }
        if (list_ == nullptr) {
            return;
        }
        for (const Row& row : list_->Rows()) {
            // The marks have to be read before the passes start, since showing activity removes
            // them row by row.
            if ((row.state & rowstate::Selected) != 0 && !row.entry.isBlank()) {
                tally_->AddToDo(row.entry.isDirectory(), row.entry.size);
            }
        }
    }

    void RunContextItem(int c) {
        const ContextItemRecord* item = app_.ContextItem.get();
        if (!IsContextSide()) {
            return;
        }
        auto task = MakeTask(c, static_cast<std::size_t>(std::max(item->rowIndex, 0)),
                             Row{FileEntry(item->path, FileEntry::NameOffsetOf(item->path),
                                           item->size, item->attributes, 0),
                                 item->rowState});
        // The entry is built without its flags, so they are copied from the record separately.
        task->row.entry.flags = item->flags;
        if (!item->partnerPath.empty()) {
            // The partner carries its path alone: size, attributes and time are zero here and tell
            // nothing about the file on the disk.
            task->partner =
                FileEntry(item->partnerPath, FileEntry::NameOffsetOf(item->partnerPath), 0, 0, 0);
        }
        ItemTasks tasks(app_, 1, hooks_.performAction, tally_);
        DispatchRow(std::move(task), tasks);
        // The totals are final once the task has ended, so the last display comes after this wait.
        tasks.WaitAllEnded();
        ShowTally();
    }

    void ShowTally() {
        if (tally_ != nullptr) {
            tally_->Show(app_.ProgressDialog.load(), true);
        }
    }

    // Rows that the delete has done before its passes (a folder trashed whole with its rows).
    void DoBeforeDeletePasses(const std::vector<Row>& rows) {
        // Sized to this pass's rows. The folder pass of the same delete reads a new copy of the
        // list and uses these indexes again, so the list must keep its row order between the two
        // passes.
        doneBefore_.assign(rows.size(), false);
        if (!hooks_.beforeDeletePasses) {
            return;
        }
        const std::vector<std::size_t> done = hooks_.beforeDeletePasses(app_, side_, rows);
        std::vector<StateChange> changes;
        for (std::size_t index : done) {
            // An index outside the list or one reported twice is ignored, so that a row is not
            // counted twice.
            if (index >= rows.size() || doneBefore_[index]) {
                continue;
            }
            doneBefore_[index] = true;
            // These rows were part of the total in CountWork and get no item task later, so they
            // are counted here in the task's place.
            ++app_.ProcessedCount;
            if (tally_ != nullptr) {
                tally_->AddDone(rows[index].entry.isDirectory(), rows[index].entry.size, false);
            }
            // Collected and applied in one call, instead of one list update per row.
            changes.push_back({index, ROWSTATE_DONE, ROWSTATE_DONE | rowstate::Selected});
        }
        if (ShowsActivity(app_) && !changes.empty()) {
            list_->SetRowStates(std::move(changes));
        }
        ShowTally();
    }

    bool DoneBefore(std::size_t index) const {
        // The vector is empty for copies, moves and a delete in one pass; the range test makes the
        // answer false for them.
        return index < doneBefore_.size() && doneBefore_[index];
    }

    std::unique_ptr<ItemTask> MakeTask(int c, std::size_t index, Row row) {
        auto task = std::make_unique<ItemTask>();
        task->app = &app_;
        task->mainWindow = request_.mainWindow;
        task->viewOps = request_.viewOps;
        task->code = c;
        task->side = side_;
        task->list = list_;
        task->rowIndex = index;
        // The task gets its own copy of the row and stays independent of the vector that the pass
        // walks through. The partner stays blank unless the caller sets it.
        task->row = std::move(row);
        return task;
    }

    // One pass over the side's list. False when cancelled.
    bool RowLoop(int c) {
        if (list_ == nullptr) {
            return !Cancelled(app_);
        }
        if (op::IsMarkingCode(c)) {
            return RunMarkingPass(c, *list_, OtherListOf(app_, side_), app_.CancelEvent.get());
        }
        // Tested before the whole list is copied below, so that saving reads its rows in windows
        // instead.
        if (c == op::SaveSnapshot) {
            return WriteSnapshot(*list_);
        }
        // The pass walks through a copy, so the state changes its tasks make in the list do not
        // disturb the loop.
        const std::vector<Row> rows = list_->Rows();
        if (!op::ActsOnMarkedRows(c)) {
            return !Cancelled(app_);
        }
        return FileActionPass(c, rows);
    }

    // The rows are read a window at a time rather than copied all at once: a million-row
    // list would otherwise be copied whole for a pass that reads each row once. A window is
    // large enough for the writer to share its formatting out among threads. The next window
    // is copied while this one is written: the copy waits for the user-interface thread, and
    // the writing need not wait with it.
    bool WriteSnapshot(ListControl& list) {
        constexpr std::size_t kWindow = 32768;
        std::vector<Row> rows = list.RowsFrom(0, kWindow);
        for (std::size_t first = 0;; first += kWindow) {
            // A window that is not full ends the list. 70,000 rows come as 32,768, 32,768 and
            // 4,464, and the third is the last. With exactly 32,768 rows the next window is empty,
            // and that one ends the loop.
            const bool last = rows.size() < kWindow;
            std::vector<Row> next;
            // The function captures the local `next` by reference, so the fetch must have ended
            // before this round of the loop is left.
            const auto fetchNext = [&list, &next, first] {
                next = list.RowsFrom(first + kWindow, kWindow);
            };
            const platform::ThreadHandle fetch =
                last ? platform::ThreadHandle() : platform::StartThread("kes-save-rows", fetchNext);
            const bool written = WriteSnapshotWindow(rows);
            // The wait comes before the result of the write is tested: returning at once after a
            // cancel would destroy `next` while the fetch thread still fills it.
            if (fetch) {
                (void)fetch.Wait();
            } else if (!last) {
                // No thread could be started, so the next window is read here, after the writing
                // instead of beside it.
                fetchNext();
            }
            if (!written) {
                return false;
            }
            if (last) {
                return true;
            }
            rows = std::move(next);
        }
    }

    bool WriteSnapshotWindow(const std::vector<Row>& rows) {
        // The hook for whole windows is preferred, and a cancel is then noticed once per window;
        // the row-by-row way below tests after each row.
        if (snapshotOpen_ && hooks_.writeSnapshotRows) {
            hooks_.writeSnapshotRows(app_, side_, rows);
            return !Cancelled(app_);
        }
        for (const Row& row : rows) {
            if (snapshotOpen_ && hooks_.writeSnapshotRow) {
                hooks_.writeSnapshotRow(app_, side_, row);
            }
            if (Cancelled(app_)) {
                return false;
            }
        }
        return true;
    }

    // Directories are removed bottom-up, so a delete's directory pass runs from the last row.
    bool FileActionPass(int c, const std::vector<Row>& rows) {
        const PassInfo pass{c, filePass_, app_.IncludeSubdirs != 0};
        // Asked once, in the first pass of a delete that has two; the folder pass then skips the
        // same rows through doneBefore_.
        if (op::FilesFirst(c) && filePass_ && pass.includeSubdirs) {
            DoBeforeDeletePasses(rows);
        }
        // Folder rows get a single slot, so one has ended before the next begins. The order of the
        // rows then holds on the disk: a parent can be made before its child, and a child removed
        // before its parent. Files do not depend on each other, and five may run at once.
        ItemTasks tasks(app_, filePass_ ? 5 : 1, hooks_.performAction, tally_);
        const bool backwards = op::FilesFirst(c) && !filePass_;
        // A copy or move goes onto the partner, which may be spelled otherwise.
        ListControl* other = OtherListOf(app_, side_);
        // A delete has no use for partners, so the copy of the other list is spared.
        const std::vector<Row> partners =
            op::FileActionOf(c) != op::FileAction::Delete && other != nullptr ? other->Rows()
                                                                              : std::vector<Row>();
        bool completed = true;
        for (std::size_t step = 0; step < rows.size(); ++step) {
            // With five rows going backwards, step 0 gives index 4 and step 4 gives index 0.
            const std::size_t index = backwards ? rows.size() - 1 - step : step;
            if (!DoneBefore(index) && hooks_.takesRow && hooks_.takesRow(rows[index], pass)) {
                auto task = MakeTask(c, index, rows[index]);
                // The other list may be shorter; a row without an opposite keeps a blank partner.
                if (index < partners.size()) {
                    task->partner = partners[index].entry;
                }
                DispatchRow(std::move(task), tasks);
            }
            // Stops handing out rows. Tasks already running are not interrupted here, and the wait
            // below still collects them.
            if (Cancelled(app_)) {
                completed = false;
                break;
            }
        }
        // The next pass relies on this: files are copied into folders made before, and folders are
        // removed after their files are gone.
        tasks.WaitAllEnded();
        ShowTally();
        return completed;
    }

    // A closed frame has no title to update.
    void UpdateTitle() { (void)platform::PostMessage(request_.mainWindow, UWM_UPDATE_TITLE); }

    ActionRequest& request_;
    AppState& app_;
    Side side_;
    ListControl* list_;
    OperationHooks hooks_;
    std::shared_ptr<ActionTally> tally_;
    bool counted_ = false;
    std::vector<bool> doneBefore_; // by row index, for the passes of one delete
    bool filePass_ = true;
    bool snapshotOpen_ = false;
};

// The verb for the question, or null when no question is to be asked: the confirmation for this
// action is switched off, or the code is no file action.
const char* VerbOf(const AppState& app, int code) {
    switch (op::FileActionOf(code)) {
    case op::FileAction::Copy:
        return app.ConfirmCopy != 0 ? "copy" : nullptr;
    case op::FileAction::Delete:
        return app.ConfirmDelete != 0 ? "delete" : nullptr;
    case op::FileAction::Move:
        return app.ConfirmMove != 0 ? "move" : nullptr;
    case op::FileAction::None:
        break;
    }
    return nullptr;
}

MarkCounters CountersOf(ListControl* list) {
    return list != nullptr ? list->Counters() : MarkCounters{};
}

// ---- what the question says the action does ----

std::string Counted(long count, const char* one, const char* many) {
    return platform::FormatNumber(count) + " " + (count == 1 ? one : many);
}

// With 3 files replacing and 1 newer partner, the line reads "Left to Right: 3 files replace their
// partner; 1 of them is newer than the file that replaces it." A single replacement has its own
// wording, as "1 of them" would not fit.
std::string ReplacementLine(const char* direction, const SideEffect& effect) {
    std::string line = std::string(direction) + ": ";
    if (effect.replacing == 0) {
        return line + "nothing is replaced.";
    }
    line += effect.replacing == 1
                ? "1 file replaces its partner"
                : platform::FormatNumber(effect.replacing) + " files replace their partner";
    if (effect.replacingNewer > 0) {
        if (effect.replacing == 1) {
            line += "; the partner is newer than the file that replaces it";
        } else if (effect.replacingNewer == 1) {
            line += "; 1 of them is newer than the file that replaces it";
        } else {
            line += "; " + platform::FormatNumber(effect.replacingNewer) +
                    " of them are newer than the files that replace them";
        }
    }
    return line + ".";
}

std::string DeletionPart(const char* side, const SideEffect& effect) {
    std::string part = std::string("on the ") + side + ", ";
    // No files and two folders give "on the Left, 2 folders", three files and one folder give "on
    // the Left, 3 files and 1 folder". With neither, "0 files" keeps the phrase complete.
    if (effect.files > 0 || effect.folders == 0) {
        part += Counted(effect.files, "file", "files");
        if (effect.folders > 0) {
            part += " and ";
        }
    }
    if (effect.folders > 0) {
        part += Counted(effect.folders, "folder", "folders");
    }
    return part;
}

// Whether the partner of a file that replaces it is the newer one, by the comparison's own
// rule for times (its two-second tolerance included), whether or not times are compared now.
bool PartnerIsNewer(const AppState& app, const FileEntry& source, const FileEntry& partner,
                    Side sourceSide) {
    // A changed copy of the current options: times are switched on and the other checks off, so
    // the answer rests on the times alone.
    CompareOptions options = MakeCompareOptions(app);
    options.checkDateTimes = true;
    options.checkFileAttributes = false;
    options.checkFileSizes = false;
    options.checkByteByByte = false;
    const bool sourceLeft = sourceSide == Side::Left;
    const std::uint32_t flags =
        app.DiskOps
            ->CompareMetadata(sourceLeft ? source : partner, sourceLeft ? partner : source, options)
            .flags;
    // The flags describe the left entry against the right one. For a source on the left, the
    // partner is newer when the left is older; for a source on the right, the partner is the left
    // entry and must itself be newer.
    return (flags & (sourceLeft ? CmpOlder : CmpNewer)) != 0;
}

void AddEffect(const AppState& app, SideEffect& effect, Side side, const FileEntry& entry,
               const FileEntry* partner) {
    // A folder is counted but does not replace anything, whatever stands opposite it.
    if (entry.isDirectory()) {
        ++effect.folders;
        return;
    }
    ++effect.files;
    // A blank or missing partner means a new file on the other side, and a folder there is not
    // counted as a file being replaced.
    if (partner != nullptr && !partner->isBlank() && !partner->isDirectory()) {
        ++effect.replacing;
        if (PartnerIsNewer(app, entry, *partner, side)) {
            ++effect.replacingNewer;
        }
    }
}

void AddMarkedRowEffects(AppState& app, SideEffect (&effects)[2]) {
    // Partners are found by row index across the two lists, so without both of them no effects are
    // counted.
    if (app.LeftList == nullptr || app.RightList == nullptr) {
        return;
    }
    const std::vector<Row> rows[2] = {app.LeftList->Rows(), app.RightList->Rows()};
    for (Side side : {Side::Left, Side::Right}) {
        const int own = static_cast<int>(side);
        const std::vector<Row>& other = rows[1 - own];
        for (std::size_t i = 0; i < rows[own].size(); ++i) {
            const Row& row = rows[own][i];
            if ((row.state & rowstate::Selected) != 0 && !row.entry.isBlank()) {
                // Rows beyond the end of the other list have no partner.
                AddEffect(app, effects[own], side, row.entry,
                          i < other.size() ? &other[i].entry : nullptr);
            }
        }
    }
}

void AddContextItemEffect(AppState& app, SideEffect (&effects)[2]) {
    const ContextItemRecord* item = app.ContextItem.get();
    if (item == nullptr || item->path.empty()) {
        return;
    }
    const Side side = item->list == app.RightListWnd ? Side::Right : Side::Left;
    const FileEntry entry(item->path, FileEntry::NameOffsetOf(item->path), item->size,
                          item->attributes, 0);
    // Starts as the record's data; the list row replaces it below when it is still the same item,
    // because PartnerIsNewer needs a time.
    FileEntry source = entry;
    std::vector<Row> partner;
    if (ListControl* other = OtherListOf(app, side); other != nullptr && item->rowIndex >= 0) {
        partner = other->RowsFrom(static_cast<std::size_t>(item->rowIndex), 1);
        // The record keeps no time: the row's own entry has it.
        const std::vector<Row> own =
            ListOf(app, side) != nullptr
                ? ListOf(app, side)->RowsFrom(static_cast<std::size_t>(item->rowIndex), 1)
                : std::vector<Row>{};
        // The row at that index may hold another item by now. The path decides, and on a mismatch
        // the entry from the record is used, with its time of zero.
        if (!own.empty() && own.front().entry.path() == item->path) {
            source = own.front().entry;
        }
    }
    AddEffect(app, effects[static_cast<int>(side)], side, source,
              partner.empty() ? nullptr : &partner.front().entry);
}

} // namespace

SideChoice ChooseSides(const AppState& app, int code, platform::WindowHandle target) {
    // The target is tested first, so that an empty handle does not match a list window that is
    // itself empty.
    const SideChoice bySide{target && target == app.LeftListWnd,
                            target && target == app.RightListWnd};
    // A combined code is judged by the marking it starts with.
    const int marking = op::FirstActionOf(code);
    if (code == op::ClearAll || marking == op::MarkNewer || marking == op::MarkUnique) {
        // These markings cover both sides when no list is named. The next group needs a target and
        // gives neither side without one: marking all with the right list as target takes the
        // right side, and with no target takes none.
        return target ? bySide : SideChoice{true, true};
    }
    if (code == op::MarkAll || code == op::SaveSnapshot || code == op::Invert ||
        marking == op::MarkAll) {
        return bySide;
    }
    if (code == op::Declined) {
        return {};
    }
    // File actions start on both sides whatever the target; each side then takes its own marked
    // rows, or its context item.
    return {true, true};
}

std::string ConfirmationDetail(op::FileAction action, const SideEffect (&effects)[2],
                               bool toTheTrash) {
    const char* const names[2] = {"Left", "Right"};
    const char* const directions[2] = {"Left to Right", "Right to Left"};
    std::string detail;
    for (int side = 0; side < 2; ++side) {
        const SideEffect& effect = effects[side];
        // A side with nothing to do is left out, so a one-sided copy gets one line and a one-sided
        // delete no separator.
        if (effect.files + effect.folders == 0) {
            continue;
        }
        const bool deletion = action == op::FileAction::Delete;
        if (!detail.empty()) {
            detail += deletion ? "; " : "\n";
        }
        detail += deletion ? DeletionPart(names[side], effect)
                           : ReplacementLine(directions[side], effect);
    }
    // Added once at the end for both sides together. With an empty detail the suffix is left to
    // the caller, which puts it behind the question itself.
    if (action == op::FileAction::Delete && !detail.empty() && toTheTrash) {
        detail += CKesViewOps::kToTheTrashSuffix;
    }
    return detail;
}

std::string ConfirmationText(const char* verb, long files, bool includeSubdirs, long directories) {
    std::string text = Format(CKesViewOps::kAboutToFormat, verb, files);
    if (includeSubdirs) {
        text += Format(CKesViewOps::kAndDirectoriesFormat, directories);
    }
    return text;
}

void RunSides(const ActionRequest& request, int code, SideChoice sides) {
    AppState& app = *request.app;
    // Shared with the side threads, which may still be inside Set when the waits return.
    const std::shared_ptr<platform::Event> events[2] = {std::make_shared<platform::Event>(false),
                                                        std::make_shared<platform::Event>(false)};
    for (Side side : {Side::Left, Side::Right}) {
        const std::shared_ptr<platform::Event>& done = events[static_cast<int>(side)];
        if (!(side == Side::Left ? sides.left : sides.right)) {
            // Setting the event of a side that does not run lets both waits below return without a
            // special case.
            done->Set();
            continue;
        }
        auto half = std::make_unique<ActionRequest>(request);
        // The code may differ from the one in the request, as it is passed in separately.
        half->code = code;
        half->list = app.SideOf(side).ListWnd;
        half->side = side;
        // A plain pointer; the thread's function holds a shared reference to the same event, which
        // keeps it alive until the worker has returned from Set.
        half->done = done.get();
        // The owning pointer is wrapped because std::function needs a callable that can be copied,
        // which a captured unique_ptr would prevent.
        auto shared = std::make_shared<std::unique_ptr<ActionRequest>>(std::move(half));
        // When no thread can be started, the side runs here to its end, so the left side may be
        // finished before the right one starts.
        RunOnWorker(app, side == Side::Left ? "SideOperationLeft" : "SideOperationRight",
                    [shared, done] { SideOperationWorker(std::move(*shared)); });
    }
    events[0]->Wait();
    events[1]->Wait();
}

void CountMarkedRowEffects(AppState& app, SideEffect (&effects)[2]) {
    // Adds to what `effects` already holds, so the caller passes counts that start at zero.
    AddMarkedRowEffects(app, effects);
}

void OperationDispatcher(std::unique_ptr<ActionRequest> request) {
    AppState& app = *request->app;
    if (app.ProgressDialog.load() != nullptr) {
        app.ProcessedCount = 0;
        SetLine(app, ProgressLine::Second, std::string());
        SetLine(app, ProgressLine::Current, std::string());
    }
    const int code = request->code;
    if (op::ChangesFiles(code)) {
        // Raised before any item task of this operation can run, so that the file action hooks can
        // tell its tasks from those of the operation before.
        std::atomic_ref(app.OperationsCounter).fetch_add(1);
        // Other codes keep a null tally, which the side workers and PostSummary test for. Both
        // halves of the request share this one object.
        request->tally = std::make_shared<ActionTally>();
    }
    if (op::IsPlanCode(code)) {
        MarkByPlan(*request);
    } else if (code == op::RunPlan) {
        RunPlan(*request);
    } else {
        RunSides(*request, code, ChooseSides(app, code, request->list));
    }

    if (op::ChangesFiles(code)) {
        // Both sides have ended by now, so the hook can close what their tasks shared.
        if (const auto& ended = app.Hooks.operation.operationEnded; ended) {
            ended(app, code);
        }
        PostSummary(app, *request);
    }
    bool refreshPosted = false;
    // Writing a command file leaves the disk listing as it was, so no refresh is asked for then.
    if (op::ChangesFiles(code) && app.GenerateCmdFile == 0 && app.DisableAutoRefresh == 0) {
        refreshPosted = platform::PostMessage(request->mainWindow, UWM_REFRESH);
    }
    if (!refreshPosted && Cancelled(app)) {
        // The cancelled state ends here. The busy count is the frame's: for the one operation
        // that runs it is 1 already, so the busy end below closes the progress dialog.
        app.CancelEvent->Reset();
    }
    // Copied because the busy end needs the window after the request has been released.
    const platform::WindowHandle mainWindow = request->mainWindow;
    // The request holds a plain pointer to the context item, so it goes before the item itself is
    // released below.
    request.reset();
    app.TargetListWnd = {};
    app.ContextItem.reset();
    // A stop (the program closing after a scripted save) ends the pause at once: nobody is
    // left to see the progress dialog close.
    if (app.CancelEvent && !app.CancelEvent->IsSignaled()) {
        // A pause that a cancel can cut short. If the event is set already, this wait would return
        // at once, which is why the other branch sleeps instead.
        app.CancelEvent->Wait(kOperationEndPauseMs);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kOperationEndPauseMs));
    }
    platform::SendMessage(mainWindow, UWM_BUSY, 1);
}

void PostSummary(AppState& app, const ActionRequest& request) {
    if (request.tally == nullptr || !request.tally->HasWork()) {
        return; // declined, or nothing was marked
    }
    const int code = request.code;
    // A code that marks first and then acts is reported by its action: for one that marks the
    // newer files and copies them, the summary speaks of the copy.
    const int action = op::ActsOnMarkedRows(code) || op::ActsOnContextItem(code)
                           ? code
                           : op::ActionAfterMarking(code);
    const ActionTally& tally = *request.tally;
    // A closed frame has no status bar.
    (void)platform::PostMessage(request.mainWindow, UWM_STATUS_TEXT, 0, 0,
                                SummaryText(op::FileActionOf(action), tally.Succeeded(),
                                            tally.Failed(), tally.Seconds(), Cancelled(app),
                                            app.GenerateCmdFile != 0));
}

void SideOperationWorker(std::unique_ptr<ActionRequest> request) {
    // The temporary object is destroyed at the end of this statement, before the request that it
    // refers to.
    SideOperation(*request).Run();
    // Read out before the request is released. The event is set last, so that this half of the
    // request is gone by the time RunSides goes on.
    platform::Event* done = request->done;
    request.reset();
    done->Set();
}

} // namespace workers

int CKesViewOps::Confirm(AppState& app, int code) {
    using namespace engine;
    using namespace workers;
    const char* verb = VerbOf(app, code);
    if (verb == nullptr) {
        // With no question to ask, the code is returned as it is and PendingOperation stays
        // untouched.
        return code;
    }
    // Held while the box is open: the other side waits here and then finds the answer settled,
    // instead of asking a second time.
    platform::MutexLock lock(ConfirmMutex);
    if (PendingOperation == kUnsettled) {
        // Accepted unless the answer below says otherwise, so an OK needs no further step.
        PendingOperation = code;
        std::string question;
        SideEffect effects[2];
        if (op::ActsOnContextItem(code)) {
            const std::string path = app.ContextItem ? app.ContextItem->path : std::string();
            question = Format(kAboutToItemFormat, verb, path.c_str());
            AddContextItemEffect(app, effects);
        } else {
            const MarkCounters left = CountersOf(app.LeftList);
            const MarkCounters right = CountersOf(app.RightList);
            // The first count is widened before the addition, so that the sum is formed as a long.
            question = ConfirmationText(verb, static_cast<long>(left.files) + right.files,
                                        app.IncludeSubdirs != 0,
                                        static_cast<long>(left.directories) + right.directories);
            AddMarkedRowEffects(app, effects);
        }
        const bool deletes = op::FileActionOf(code) == op::FileAction::Delete;
        const std::string detail =
            ConfirmationDetail(op::FileActionOf(code), effects, app.DeleteToTrash != 0);
        if (!detail.empty()) {
            // A detail that names deletions already carries the trash suffix; the branch below
            // adds it when there was nothing to count.
            question += "\n" + detail;
        } else if (deletes && app.DeleteToTrash != 0) {
            question += kToTheTrashSuffix;
        }
        ProgressSink* progress = app.ProgressDialog.load();
        if (progress != nullptr) {
            // Hidden while the question is open. The pointer read above is used for showing it
            // again, so both calls go to the same dialog.
            progress->Hide();
        }
        const int answer = platform::MessageBox(
            question, app.ExeName + kConfirmCaptionSuffix,
            platform::mb::OkCancel |
                (deletes ? platform::mb::IconExclamation : platform::mb::IconInformation) |
                platform::mb::Topmost,
            app.MainWnd);
        if (progress != nullptr) {
            progress->Show();
        }
        // Any answer but OK declines, for both sides and for the passes still to come.
        if (answer != platform::id::Ok) {
            PendingOperation = op::Declined;
        }
    }
    return PendingOperation;
}

platform::ThreadHandle CKesViewOps::Start(AppState& app, int code, platform::WindowHandle target) {
    using namespace engine;
    using namespace workers;
    // Sent, not posted, so the frame has handled the busy start before the dispatcher runs. Each
    // such start needs the matching busy end, from the dispatcher or from the failure branch
    // below.
    platform::SendMessage(app.MainWnd, UWM_BUSY, 0);
    // The operation works with this copy of the setting, which is taken afresh at every start.
    app.IgnoreAttributesNow = app.IgnoreFileAttributes;
    {
        platform::MutexLock lock(ConfirmMutex);
        // Forgets the answer of the previous operation; without this the next file action would
        // take it over without asking.
        PendingOperation = kUnsettled;
    }
    auto request = std::make_unique<ActionRequest>();
    request->app = &app;
    request->mainWindow = app.MainWnd;
    request->viewOps = this;
    request->code = code;
    request->list = target;
    request->contextItem = app.ContextItem.get();
    auto shared = std::make_shared<std::unique_ptr<ActionRequest>>(std::move(request));
    platform::ThreadHandle thread = StartWorkerThread(
        "OperationDispatcher", [shared] { OperationDispatcher(std::move(*shared)); });
    if (!thread) {
        // Not run here instead: the user-interface thread would wait for its own lists.
        ReportThreadFailure(app);
        // The dispatcher would have sent the busy end; as it does not run, it is sent here, and
        // the caller gets an empty handle.
        platform::SendMessage(app.MainWnd, UWM_BUSY, 1);
    }
    return thread;
}
