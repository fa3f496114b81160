#include "state/AppState.h"
#include "state/UserMessages.h"
#include "workers/RefreshWorker.h"

#include <memory>

namespace workers {

using namespace engine;

std::unique_ptr<ScanRequest> MakeScanRequest(AppState& app, Side side) {
    platform::SendMessage(app.MainWnd, UWM_BUSY, 0);
    auto request = std::make_unique<workers::ScanRequest>();
    // The lists show the sets' entries until the next fill clears them: a side that is
    // scanned again fills a new set, and its old one waits for that fill. While any entries
    // are shown, the fill must also wait for the lists to let go before it changes those it
    // keeps, so a retired set (empty or not) tells it to.
    const bool shown = (app.LeftEntries && !app.LeftEntries->empty()) ||
                       (app.RightEntries && !app.RightEntries->empty());
    for (Side half : {Side::Left, Side::Right}) {
        SideFields fields = app.SideOf(half);
        if (!fields.Entries) {
            fields.Entries = std::make_unique<engine::EntrySet>();
        }
        workers::ScanHalf& target = request->halves[static_cast<int>(half)];
        target.enabled = side == Side::Both || side == half;
        if (shown && target.enabled && !fields.Dir.empty()) {
            app.RetiredEntries.push_back(std::move(fields.Entries));
            fields.Entries = std::make_unique<engine::EntrySet>();
        }
        target.mainWindow = app.MainWnd;
        target.counters = &fields.Counters;
        target.directory = fields.Dir;
        target.entries = fields.Entries.get();
    }
    return request;
}

} // namespace workers
