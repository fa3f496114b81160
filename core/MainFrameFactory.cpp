/*
 * Keeps one factory for the whole process, built on first use; registering again replaces it, and
 * creating a frame without one answers false.
 */
#include "core/MainFrameFactory.h"

#include <utility>

namespace {
MainFrameFactory& Factory() {
    static MainFrameFactory factory;
    return factory;
}
} // namespace

void RegisterMainFrameFactory(MainFrameFactory factory) {
    Factory() = std::move(factory);
}

bool HasMainFrameFactory() {
    return static_cast<bool>(Factory());
}

bool CreateMainFrame(CKestrinApp& app) {
    return HasMainFrameFactory() && Factory()(app);
}
