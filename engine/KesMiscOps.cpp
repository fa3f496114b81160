/*
 * Turns a request to cancel into one shared decision, kept in the caller's context, where the
 * scan's walkers poll the event.
 */
#include "engine/KesMiscOps.h"

#include "engine/ProgressSink.h"
#include "platform/MessageBox.h"

namespace {

bool UserConfirmsCancel(const engine::OperationContext& context) {
    if (context.progress != nullptr) {
        context.progress->Hide();
    }
    const int answer =
        platform::MessageBox(CKesMiscOps::kCancelQuestion, CKesMiscOps::kCaption,
                             platform::mb::YesNo | platform::mb::IconQuestion, context.mainWindow);
    // Back on screen whatever the answer, since a Yes goes on to write its first line.
    if (context.progress != nullptr) {
        context.progress->Show();
    }
    return answer == platform::id::Yes;
}

} // namespace

bool CKesMiscOps::ConfirmCancel(const engine::OperationContext& context) {
    if (context.cancelEvent.IsSignaled()) {
        return true;
    }
    // With confirmEsc at 0 the call itself counts as consent.
    if (context.confirmEsc != 0 && !UserConfirmsCancel(context)) {
        return false;
    }
    context.cancelRequested = 1;
    if (context.progress != nullptr) {
        context.progress->SetText(engine::ProgressLine::First, kCancelingText);
    }
    // Set last, after cancelRequested is 1, because this is what stops the walkers.
    context.cancelEvent.Set();
    return true;
}
