#include "platform/FaultPlan.h"

#include <array>
#include <atomic>

namespace platform {
namespace {

constexpr std::size_t kOperationCount = static_cast<std::size_t>(FaultOp::Chmod) + 1;

struct Slot {
    // Calls still to go before the failure; 0 when disarmed.
    std::atomic<int> remaining{0};
    std::atomic<int> err{0};
};

std::array<Slot, kOperationCount> gSlots;
std::atomic<int> gArmedCount{0};

Slot& SlotOf(FaultOp op) {
    return gSlots[static_cast<std::size_t>(op)];
}

} // namespace

void ArmFault(FaultOp op, int nthCall, int err) {
    Slot& slot = SlotOf(op);
    slot.err.store(err);
    const int before = slot.remaining.exchange(nthCall > 0 ? nthCall : 0);
    gArmedCount.fetch_add((nthCall > 0 ? 1 : 0) - (before > 0 ? 1 : 0));
}

void ClearFaults() {
    for (Slot& slot : gSlots) {
        if (slot.remaining.exchange(0) > 0) {
            gArmedCount.fetch_sub(1);
        }
    }
}

int ConsultFault(FaultOp op) {
    if (gArmedCount.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    Slot& slot = SlotOf(op);
    int remaining = slot.remaining.load();
    while (remaining > 0) {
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

} // namespace platform
