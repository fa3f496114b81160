// Start-up: the program's name, its version text and where its two output files go.

#include "core/Startup.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(Startup, ExeNameIsTheFilesOwnNameWithoutItsExtension) {
    EXPECT_EQ(ExeNameOf("/usr/bin/kestrin"), "kestrin");
    EXPECT_EQ(ExeNameOf("/home/u/.local/bin/kestrin"), "kestrin");
    EXPECT_EQ(ExeNameOf("/tools/KESTRIN.EXE"), "KESTRIN");
    // A dot at the start of a name begins no extension, so the whole name stays.
    EXPECT_EQ(ExeNameOf("/tools/.hidden"), ".hidden");
}

TEST(Startup, VersionTextComesFromTheVersionResource) {
    // On Linux this link leads to the running test program, so the expected text is its own
    // version resource.
    EXPECT_EQ(VersionTextOf("/proc/self/exe"), "Version 1.0.2.6 (release)");
    EXPECT_EQ(VersionTextOf("/no/such/program"), "");
}

TEST(Startup, OutputFilesGoBesideTheProgramOrToTheStateFolder) {
    QTemporaryDir folder;
    const std::string writable = folder.path().toStdString();
    // The program file itself is never created; only its folder exists.
    const OutputFiles beside = OutputFilesFor(writable + "/kestrin");
    EXPECT_EQ(beside.output, writable + "/kestrin.out");
    EXPECT_EQ(beside.errors, writable + "/kestrin.err");

    // XDG_STATE_HOME has to be set before this test runs, because a std::string cannot be built
    // from the null that getenv returns otherwise.
    const std::string state = std::getenv("XDG_STATE_HOME");
    for (const char* program : {"/usr/bin/kestrin", "/opt/kestrin/bin/kestrin"}) {
        const OutputFiles files = OutputFilesFor(program);
        EXPECT_EQ(files.output, state + "/kestrin/kestrin.out") << program;
        EXPECT_EQ(files.errors, state + "/kestrin/kestrin.err") << program;
    }
}

} // namespace
