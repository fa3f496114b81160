#include "core/AppState.h"
#include "core/UserMessages.h"
#include "engine/KesMiscOps.h"
#include "engine/RefreshWorker.h"

#include <memory>

std::unique_ptr<engine::ScanRequest> CKesMiscOps::MakeScanRequest(AppState& app, Side side) const {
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
