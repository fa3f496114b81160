#pragma once
// Coalesced messages: a request that many worker updates may make, of which the window
// needs only the latest (repaint the running totals). A request is posted only when the
// same message to the same window is not already queued; once the window has handled it
// (or the window is gone and the message dropped), the next request posts again.
//
// A window that receives such a message should only schedule its work (QWidget::update for
// a repaint): the request becomes postable again just after the handler returns, so a
// change made while the handler runs is seen by the paint that follows it. The handler must
// not keep a copy of the message's payload, which is what marks the request as queued.
//
// Error contract: false with the last error InvalidHandle when the window does not exist;
// true when the message was posted or one is already queued. Any thread may call these.

#include "platform/Window.h"

namespace platform {

// Not a system message here: the message that asks a window to invalidate itself.
constexpr unsigned WM_PAINT = 0x000F;

[[nodiscard]] bool PostMessageCoalesced(WindowHandle window, unsigned id);

// Asks the window to repaint itself; many requests before it does become one.
[[nodiscard]] inline bool InvalidateWindow(WindowHandle window) {
    return PostMessageCoalesced(window, WM_PAINT);
}

} // namespace platform
