#pragma once
// The cancel confirmation. The application owns one; it carries procedures, and the data it
// needs reaches it as the caller's aggregate.
//
// Error contract: ConfirmCancel cannot fail; a question that cannot be shown is answered by
// the message-box service with its default button. Threads: any thread, the user-interface
// thread (the progress dialog's Cancel button) and every worker (error prompts) alike.

#include "engine/ScanContext.h"

#include <memory>
#include <string>

class CKesMiscOps {
public:
    CKesMiscOps() = default;
    CKesMiscOps(const CKesMiscOps&) = delete;
    CKesMiscOps& operator=(const CKesMiscOps&) = delete;

    static constexpr const char* kCancelQuestion =
        "Do you really want to cancel the operation in progress?";
    static constexpr const char* kCaption = "Kestrin";
    static constexpr const char* kCancelingText = "Canceling...";

    // True when the running work is to stop. Answers true at once when the cancel event is
    // already set; otherwise, with confirmEsc on, asks the question (Yes/No) with the
    // progress dialog hidden, and answers false unless Yes. Confirmed, it sets
    // cancelRequested, shows "Canceling..." as the progress dialog's first line and sets the
    // cancel event.
    static bool ConfirmCancel(const engine::OperationContext& context);
};
