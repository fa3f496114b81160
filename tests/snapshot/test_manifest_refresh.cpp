// A sha256sum manifest shown in the window against a live folder, through the real refresh:
// the live side shows no more than a manifest can list.

#include "engine/CompareFlags.h"
#include "engine/ContentHash.h"
#include "engine/Sha256.h"
#include "snapshot/SnapshotHooks.h"
#include "support/TempTree.h"
#include "workers/RefreshWorker.h"
#include "workers/WorkersTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kestrin::test::TempTree;
using Paths = std::vector<std::string>;

std::string ManifestLine(const std::string& content, const std::string& path) {
    return engine::ContentHashText(engine::Sha256::Of(content)) + "  " + path + "\n";
}

// The relative paths of a list's rows, "" for a blank, with "!" after a one-sided row.
Paths RowPaths(const std::vector<engine::Row>& rows, int root) {
    Paths paths;
    for (const engine::Row& row : rows) {
        paths.push_back(row.entry.isBlank()
                            ? std::string()
                            : row.entry.relativePath(static_cast<std::size_t>(root)) +
                                  ((row.entry.flags & engine::CmpUnique) != 0 ? "!" : ""));
    }
    return paths;
}

// The manifest sits in the tree it lists, beside folders that hold no file; the live side is
// the tree itself, on either side of the window.
TEST(ManifestRefresh, LiveSideLeavesOutTheManifestAndFoldersWithoutFiles) {
    TempTree tree;
    tree.File("a.txt", "alpha");
    tree.File("sub/b.txt", "beta");
    tree.File("extra.txt", "not listed");
    tree.Dir("empty");
    tree.Dir("sub/nothing/deeper");
    const std::string manifest = tree.File("SHA256SUMS", ManifestLine("alpha", "./a.txt") +
                                                             ManifestLine("beta", "sub/b.txt"));
    for (const Side manifestSide : {Side::Left, Side::Right}) {
        SCOPED_TRACE(manifestSide == Side::Left ? "manifest left" : "manifest right");
        const Side liveSide = manifestSide == Side::Left ? Side::Right : Side::Left;
        workertest::Harness h;
        h.app.IncludeSubdirs = 1;
        h.app.Hooks.loadSnapshot = snapshot::LoadSideSnapshot;
        h.app.SideOf(liveSide).Dir = tree.Root() + "/";
        SideFields manifestFields = h.app.SideOf(manifestSide);
        manifestFields.Dir = "/elsewhere/";
        manifestFields.DirBeforeSnapshot = "/elsewhere/";
        manifestFields.SnapshotFile = manifest;

        workers::StartRefreshWorker(h.app, workers::MakeScanRequest(h.app, Side::Both));
        ASSERT_TRUE(workertest::PumpUntil([&] { return h.frame.listsFilled == 1; }));
        ASSERT_TRUE(workers::WaitForWorkers(5000));

        const Paths live = RowPaths(liveSide == Side::Left ? h.LeftRows() : h.RightRows(),
                                    h.app.SideOf(liveSide).RootLength);
        const Paths listed = RowPaths(manifestSide == Side::Left ? h.LeftRows() : h.RightRows(),
                                      h.app.SideOf(manifestSide).RootLength);
        EXPECT_EQ(live, (Paths{"a.txt", "extra.txt!", "sub", "sub/b.txt"}));
        EXPECT_EQ(listed, (Paths{"a.txt", "", "sub", "sub/b.txt"}));
    }
}

} // namespace
