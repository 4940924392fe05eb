// Tests of the engine's crash-dump set-up: pruning, dump kind, the callback
// and a crash after Install.
#include "gameengine/core/diag/crashhandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <csignal>
#include <cstring>

#include "gameengine/buildinfo.h"
#include "platform/crash/dumptest.h"
#include "platform/os/system.h"

namespace {

using dumptest::DumpName;
using dumptest::TempFolder;

// Creation times are kept to the kernel's clock tick; a pause keeps the
// files' order unambiguous.
void WriteDumpsInOrder(const TempFolder& folder, int count) {
    for (int i = 0; i < count; ++i) {
        // The first file needs no pause, so five files cost four pauses of 20 ms.
        if (i) usleep(20000);
        folder.Write(DumpName(i), dumptest::MinimalDump());
    }
}

// The writer is registered as a bare function, so FakeStorefront leaves what it was given in these
// globals. The callback test zeroes both before it starts.
std::atomic<uint32_t> gStorefrontCode{0};
std::atomic<uint32_t> gStorefrontBuild{0};
void FakeStorefront(uint32_t code, const void*, uint32_t build) {
    gStorefrontCode = code;
    gStorefrontBuild = build;
}

// Runs in the crashing child process, where a changed global would be lost with the process, so it
// reports through stderr, which the death test matches. It uses write because stdio is not safe
// inside a signal handler.
void SayStorefront(uint32_t code, const void*, uint32_t) {
    const char* text = code == SIGSEGV ? "storefront got SIGSEGV\n" : "storefront got another code\n";
    if (write(2, text, std::strlen(text)) < 0) return;
}

// Being volatile, the address is loaded at run time, so the compiler cannot reason about a store
// to a known bad constant. It lies in the first page, which Linux normally leaves unmapped, and
// the store therefore raises SIGSEGV.
volatile uintptr_t gFaultAddress = 0x40;

}  // namespace

TEST(CrashHandler, PruningKeepsTheThreeNewestOfOurDumps) {
    TempFolder folder;
    WriteDumpsInOrder(folder, 5);
    folder.Write("notes.dmp", dumptest::MinimalDump());  // another tool's name
    folder.Write(DumpName(50), "MDMP");                  // our name, another tool's content
    // A directory with a dump's name must be neither counted nor removed.
    ASSERT_EQ(mkdir(folder.File(DumpName(60)).c_str(), 0700), 0);

    // Five real dumps less the three kept gives 2 deletions. The three decoys were made last; had
    // they taken the three kept places, all five real dumps would have gone.
    EXPECT_EQ(CrashHandler::DeleteOldDumps(folder.Path().c_str()), 2);
    EXPECT_FALSE(folder.Exists(DumpName(0)));
    EXPECT_FALSE(folder.Exists(DumpName(1)));
    for (int kept : {2, 3, 4})
        EXPECT_TRUE(folder.Exists(DumpName(kept))) << kept;
    EXPECT_TRUE(folder.Exists("notes.dmp"));
    EXPECT_TRUE(folder.Exists(DumpName(50)));
    EXPECT_TRUE(folder.Exists(DumpName(60)));
    // Three kept dumps and the three decoys, the directory included.
    EXPECT_EQ(folder.Dumps().size(), 6u);
}

// Three dumps is the boundary case where nothing is surplus. A folder that does not exist gives 0
// as well, not an error value.
TEST(CrashHandler, PruningLeavesFewDumpsAndMissingFoldersAlone) {
    TempFolder folder;
    WriteDumpsInOrder(folder, 3);
    EXPECT_EQ(CrashHandler::DeleteOldDumps(folder.Path().c_str()), 0);
    EXPECT_EQ(folder.Dumps().size(), 3u);
    EXPECT_EQ(CrashHandler::DeleteOldDumps((folder.Path() + "/missing").c_str()), 0);
}

// The first character decides: "10" and "1yes" ask for a full dump, while " 1" does not because
// the leading space is not skipped. Empty and unset both mean a small dump.
TEST(CrashHandler, DumpKindFromTheEnvironment) {
    const struct {
        const char* value;
        crash::DumpKind kind;
    } cases[] = {
        {"1", crash::DumpKind::Full},   {"10", crash::DumpKind::Full},     {"1yes", crash::DumpKind::Full},
        {"0", crash::DumpKind::Small},  {"true", crash::DumpKind::Small},  {"", crash::DumpKind::Small},
        {" 1", crash::DumpKind::Small}, {nullptr, crash::DumpKind::Small},
    };
    const char* saved = os::GetEnv("QUORVANE_ENABLE_FULLDUMP");
    // The value is copied before the loop changes the variable, since the returned pointer may not
    // outlive such a change.
    const std::string savedValue = saved ? saved : "";
    for (const auto& c : cases) {
        if (c.value)
            os::SetEnv("QUORVANE_ENABLE_FULLDUMP", c.value);
        else
            os::UnsetEnv("QUORVANE_ENABLE_FULLDUMP");
        EXPECT_EQ(CrashHandler::DumpKindFromEnvironment(), c.kind) << (c.value ? c.value : "(unset)");
    }
    // The environment belongs to the whole process, so the variable goes back to what it was, with
    // unset kept apart from empty.
    if (saved)
        os::SetEnv("QUORVANE_ENABLE_FULLDUMP", savedValue.c_str());
    else
        os::UnsetEnv("QUORVANE_ENABLE_FULLDUMP");
}

TEST(CrashHandler, CallbackHandsTheCrashToARegisteredStorefront) {
    gStorefrontCode = 0;
    gStorefrontBuild = 0;
    crash::DumpReport report{".", "id", "./id.dmp", SIGSEGV, 1, nullptr, nullptr, true};
    EXPECT_TRUE(CrashHandler::OnMinidumpWritten(".", "id", nullptr, &report, false, true));
    EXPECT_EQ(gStorefrontCode.load(), 0u);  // none registered

    CrashHandler::SetStorefrontDumpWriter(FakeStorefront);
    // A dump that failed still reaches the writer, and the callback still returns true.
    report.succeeded = false;
    EXPECT_TRUE(CrashHandler::OnMinidumpWritten(".", "id", nullptr, &report, false, false));
    EXPECT_EQ(gStorefrontCode.load(), uint32_t(SIGSEGV));
    EXPECT_EQ(gStorefrontBuild.load(), BuildInfo::GetBuildNumber());
    // The registration is static and would outlast this test.
    CrashHandler::SetStorefrontDumpWriter(nullptr);
}

TEST(CrashHandler, InstallPrunesThenACrashLeavesADump) {
    TempFolder folder;
    WriteDumpsInOrder(folder, 4);
    // The statement runs in a child process, so the changed directory, the installed handler and
    // the crash stay out of the test process. The child ends by _exit or a signal, so its copy of
    // the folder object is not destroyed, and the files it leaves can be examined below. The
    // second Install must return false, or the child exits with 3 and the match fails.
    EXPECT_EXIT(
        {
            if (chdir(folder.Path().c_str()) != 0) _exit(2);
            CrashHandler::SetStorefrontDumpWriter(SayStorefront);
            if (!CrashHandler::Install() || CrashHandler::Install()) _exit(3);
            *reinterpret_cast<volatile int*>(gFaultAddress) = 1;
        },
        dumptest::Crashed(SIGSEGV), "storefront got SIGSEGV");

    // The oldest was pruned at install; the crash added one.
    std::vector<std::string> dumps = folder.Dumps();
    // Four written, one pruned, one added: 4 - 1 + 1 = 4.
    EXPECT_EQ(dumps.size(), 4u);
    EXPECT_FALSE(folder.Exists(DumpName(0)));
    // The new dump's name is not known beforehand, so it is found by taking away the three names
    // that are.
    dumps.erase(std::remove_if(dumps.begin(), dumps.end(),
                               [](const std::string& n) {
                                   return n == DumpName(1) || n == DumpName(2) || n == DumpName(3);
                               }),
                dumps.end());
    // An assertion that ends the test, because dumps[0] is read next.
    ASSERT_EQ(dumps.size(), 1u);
    crash::DumpContents dump;
    ASSERT_TRUE(crash::ReadDump(folder.File(dumps[0]).c_str(), dump));
    EXPECT_EQ(dump.buildId, BuildInfo::GetBuildId());
    EXPECT_EQ(dump.signal, SIGSEGV);
    EXPECT_TRUE(dump.complete);
}
