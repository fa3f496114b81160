#include "platform/Repaint.h"

#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

using PendingKey = std::pair<std::uint32_t, unsigned>;

struct PendingTable {
    std::mutex mutex;
    std::set<PendingKey> queued;
};

PendingTable& Pending() {
    static PendingTable table;
    return table;
}

// Travels as the message's payload, which the window layer frees after the handler has run
// or when the message is dropped: either way the request may be made again.
class PendingToken {
public:
    explicit PendingToken(PendingKey key) : key_(key) {}
    PendingToken(const PendingToken&) = delete;
    PendingToken& operator=(const PendingToken&) = delete;
    ~PendingToken() {
        PendingTable& table = Pending();
        std::lock_guard lock(table.mutex);
        table.queued.erase(key_);
    }

private:
    PendingKey key_;
};

} // namespace

bool PostMessageCoalesced(WindowHandle window, unsigned id) {
    const PendingKey key{window.id, id};
    {
        PendingTable& table = Pending();
        std::lock_guard lock(table.mutex);
        if (!table.queued.insert(key).second) {
            return true;
        }
    }
    // Posted outside the lock: a failed post frees the token at once, which takes the lock.
    return PostMessage(window, id, 0, 0, std::make_shared<PendingToken>(key));
}

} // namespace platform
