/*
 * Holds a countdown for each operation, a list of failures tied to an operation and a path, and a
 * one-shot callback for copies. gArmedCount covers the first two: while it is 0, both consult
 * functions return without touching a slot or a lock, so a change to a slot or to the list must
 * keep it exact. ClearFaults empties all three stores.
 */
#include "platform/FaultPlan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Unshare has to stay the last enumerator, as the size of gSlots follows from it.
constexpr std::size_t kOperationCount = static_cast<std::size_t>(FaultOp::Unshare) + 1;

struct Slot {
    // Calls still to go before the failure; 0 when disarmed.
    std::atomic<int> remaining{0};
    std::atomic<int> err{0};
};

struct PathPlan {
    FaultOp op;
    std::string path;
    int err;
};

std::array<Slot, kOperationCount> gSlots;
// Armed slots, plus one while any plan on a path is armed.
std::atomic<int> gArmedCount{0};
std::mutex gPathPlansLock;
std::vector<PathPlan> gPathPlans;
std::atomic<bool> gLinkInArmed{false};
std::mutex gLinkInLock;
std::function<void(const std::string&)> gBeforeLinkIn;

Slot& SlotOf(FaultOp op) {
    return gSlots[static_cast<std::size_t>(op)];
}

} // namespace

void ArmFault(FaultOp op, int nthCall, int err) {
    Slot& slot = SlotOf(op);
    // Stored before the countdown, so that a thread counting down the new plan finds its errno
    // already there.
    slot.err.store(err);
    const int before = slot.remaining.exchange(nthCall > 0 ? nthCall : 0);
    // Re-arming a slot from 2 to 5 adds 1 - 1 = 0; an nthCall of 0 on an armed slot adds 0 - 1 =
    // -1.
    gArmedCount.fetch_add((nthCall > 0 ? 1 : 0) - (before > 0 ? 1 : 0));
}

void ArmFaultOnPath(FaultOp op, std::string path, int err) {
    const std::lock_guard lock(gPathPlansLock);
    const auto same = std::find_if(gPathPlans.begin(), gPathPlans.end(), [&](const PathPlan& plan) {
        return plan.op == op && plan.path == path;
    });
    if (same != gPathPlans.end()) {
        same->err = err;
        return;
    }
    if (gPathPlans.empty()) {
        gArmedCount.fetch_add(1);
    }
    gPathPlans.push_back({op, std::move(path), err});
}

void ArmBeforeLinkIn(std::function<void(const std::string& target)> callback) {
    const std::lock_guard lock(gLinkInLock);
    gBeforeLinkIn = std::move(callback);
    gLinkInArmed.store(static_cast<bool>(gBeforeLinkIn));
}

void RunBeforeLinkIn(const std::string& target) {
    if (!gLinkInArmed.load(std::memory_order_relaxed)) {
        return;
    }
    std::function<void(const std::string&)> callback;
    {
        const std::lock_guard lock(gLinkInLock);
        // Taken out under the lock, so that of two copies arriving together only one gets the
        // callback.
        callback = std::exchange(gBeforeLinkIn, nullptr);
        gLinkInArmed.store(false);
    }
    // Outside the lock: the callback may well copy a file itself.
    if (callback) {
        callback(target);
    }
}

void ClearFaults() {
    {
        const std::lock_guard lock(gLinkInLock);
        gBeforeLinkIn = nullptr;
        gLinkInArmed.store(false);
    }
    for (Slot& slot : gSlots) {
        if (slot.remaining.exchange(0) > 0) {
            gArmedCount.fetch_sub(1);
        }
    }
    const std::lock_guard lock(gPathPlansLock);
    if (!gPathPlans.empty()) {
        gPathPlans.clear();
        gArmedCount.fetch_sub(1);
    }
}

int ConsultFault(FaultOp op) {
    if (gArmedCount.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    Slot& slot = SlotOf(op);
    int remaining = slot.remaining.load();
    while (remaining > 0) {
        // From 3, two calls leave 2 and 1 and return 0; the third leaves 0 and returns the errno.
        // A failed exchange reloads remaining, so that threads calling together each use up a
        // count of their own.
        if (slot.remaining.compare_exchange_weak(remaining, remaining - 1)) {
            if (remaining != 1) {
                return 0;
            }
            gArmedCount.fetch_sub(1);
            return slot.err.load();
        }
    }
    return 0;
}

int ConsultPathFault(FaultOp op, std::string_view path) {
    if (gArmedCount.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    const std::lock_guard lock(gPathPlansLock);
    for (const PathPlan& plan : gPathPlans) {
        if (plan.op == op && plan.path == path) {
            return plan.err;
        }
    }
    return 0;
}

} // namespace platform
