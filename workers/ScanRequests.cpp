#include "state/AppState.h"
#include "state/UserMessages.h"
#include "workers/RefreshWorker.h"

#include <memory>

namespace engine {

std::unique_ptr<ScanRequest> MakeScanRequest(AppState& app, Side side) {
    platform::SendMessage(app.MainWnd, UWM_BUSY, 0);
    auto request = std::make_unique<engine::ScanRequest>();
    for (Side half : {Side::Left, Side::Right}) {
        SideFields fields = app.SideOf(half);
        if (!fields.Entries) {
            fields.Entries = std::make_unique<engine::EntrySet>();
        }
        engine::ScanHalf& target = request->halves[static_cast<int>(half)];
        target.enabled = side == Side::Both || side == half;
        target.mainWindow = app.MainWnd;
        target.counters = &fields.Counters;
        target.directory = fields.Dir;
        target.entries = fields.Entries.get();
    }
    return request;
}

} // namespace engine
