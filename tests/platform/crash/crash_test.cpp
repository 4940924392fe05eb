// Crash layer: dump names and headers, the dump reader, and dumps written by
// forked children that crash.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/crash/crash.h"
#include "platform/crash/dumptest.h"

namespace {

using dumptest::Crashed;
using dumptest::TempFolder;

// Writes straight to file descriptor 2 with no stdio buffer, because it also runs in the signal
// handler, where stdio may be caught holding its lock. Death tests match their pattern against the
// child's stderr, so these texts are what the tests compare.
void Say(const char* text) {
    // A failed write has nowhere to be reported; the death test then misses the text and fails.
    if (write(2, text, std::strlen(text)) < 0) return;
}

// Runs in the signal handler: plain writes only.
bool ReportToStderr(const crash::DumpReport& report, void*) {
    // The death tests below look for these exact words, so a change here needs the same change in
    // their patterns.
    Say(report.succeeded ? "dump written ok\n" : "dump failed\n");
    return true;
}

// Called inside EXPECT_EXIT statements, so the handler is installed in the forked child and the
// test process keeps its own signal handling.
void Install(const std::string& folder, crash::DumpKind kind = crash::DumpKind::Small) {
    crash::HandlerOptions options;
    options.folder = folder.c_str();
    options.kind = kind;
    options.callback = ReportToStderr;
    options.buildId = "0123456789abcdef0123456789abcdef01234567";
    // The child carries on after a failed install; this line then shows up in the death test's
    // output and explains the mismatch.
    if (!crash::InstallHandler(options)) Say("install failed\n");
}

// Read at run time, so the compiler sees neither the bad address nor the
// endless recursion.
volatile uintptr_t gFaultAddress = 0x40;
// No test sets it, so Recurse ends by running out of stack.
volatile bool gStopRecursion = false;

// Address 0x40 lies in the lowest page, which Linux normally leaves unmapped, so the store raises
// SIGSEGV and the dump can be checked for that very address. Not being inlined, it has a frame of
// its own for the unwinder to leave.
[[gnu::noinline]] void Fault() { *reinterpret_cast<volatile int*>(gFaultAddress) = 1; }

// Each level keeps at least 512 volatile bytes, so an 8 MiB stack is used up within 16384 levels.
// Adding pad[0] after the inner call stops it from being a tail call, which a compiler could turn
// into a loop that uses no stack.
[[gnu::noinline]] int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    if (gStopRecursion) return depth;
    return Recurse(depth + 1) + pad[0];
}

// readlink adds no terminator, so the string is built from the returned length. Failure gives an
// empty string, which then differs from the module path it is compared with.
std::string ExecutablePath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Reads the one dump a crashed child left in the folder.
bool ReadOnlyDump(const TempFolder& folder, crash::DumpContents& dump) {
    const std::vector<std::string> dumps = folder.Dumps();
    // ADD_FAILURE records the failure but does not leave the function, hence the explicit return.
    // Callers wrap the call in ASSERT_TRUE so that they do not go on to check an unfilled dump.
    if (dumps.size() != 1) {
        ADD_FAILURE() << dumps.size() << " dumps in " << folder.Path();
        return false;
    }
    EXPECT_TRUE(crash::IsEngineDumpName(dumps[0].c_str())) << dumps[0];
    struct stat st;
    EXPECT_EQ(stat(folder.File(dumps[0]).c_str(), &st), 0);
    // The mask drops the file type bits. Mode 0600 keeps the dump, which may hold process memory,
    // readable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string error;
    const bool ok = crash::ReadDump(folder.File(dumps[0]).c_str(), dump, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Keeps the order of the dump, so comparing with a list checks the order of the registers as well
// as their names.
std::vector<std::string> RegisterNames(const crash::DumpThread& thread) {
    std::vector<std::string> names;
    for (const auto& r : thread.registers)
        names.push_back(r.first);
    return names;
}

}  // namespace

TEST(CrashDumpFiles, Names) {
    // The accepted form is 8-4-4-4-12 hex digits in either case, then ".dmp". The sixth row has
    // the right length but its first dash comes one place late, and the seventh ends in "g", so
    // neither a length check nor a dash count would be enough.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.dmp", true},
        {"0A1B2C3D-4E5F-4A6B-8C7D-0123456789AB.dmp", true},
        {"notes.dmp", false},
        {"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab", false},
        {"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.txt", false},
        {"0a1b2c3d4-e5f-4a6b-8c7d-0123456789ab.dmp", false},
        {"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ag.dmp", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crash::IsEngineDumpName(c.name), c.ours) << c.name;
    // Null is answered with false, like any other name that does not fit.
    EXPECT_FALSE(crash::IsEngineDumpName(nullptr));
}

TEST(CrashDumpFiles, Header) {
    TempFolder folder;
    folder.Write("ours.dmp", dumptest::MinimalDump());
    folder.Write("minidump.dmp", "MDMP\x93\xa7");
    // "QVDUMP 12" starts with "QVDUMP 1", so a bare prefix comparison would accept it. The header
    // counts as a match only as a whole line, which is also why the file without a newline is
    // refused.
    folder.Write("newer.dmp", "QVDUMP 12\n");
    folder.Write("unterminated.dmp", "QVDUMP 1");
    EXPECT_TRUE(crash::IsEngineDumpFile(folder.File("ours.dmp").c_str()));
    EXPECT_FALSE(crash::IsEngineDumpFile(folder.File("minidump.dmp").c_str()));
    EXPECT_FALSE(crash::IsEngineDumpFile(folder.File("newer.dmp").c_str()));
    EXPECT_FALSE(crash::IsEngineDumpFile(folder.File("unterminated.dmp").c_str()));
    EXPECT_FALSE(crash::IsEngineDumpFile(folder.File("missing.dmp").c_str()));
}

TEST(CrashDumpReader, ReadsEveryPart) {
    TempFolder folder;
    // The frame lines name module 0 before the module line appears, so an index can't be checked
    // while its line is read. The unknown key near the end must be skipped without an error, and
    // the blank in the path must not cut it short.
    folder.Write("a.dmp",
                 "QVDUMP 1\nkind full\nbuild abc\ncomment Game - Autobuild - abc\ntime 1700000000\npid 42\n"
                 "signal 11 SIGSEGV\ncode 1\n"
                 "address 0x40\nthread 42 crashed main\nregister pc 0x1010\nregister sp 0x7ff0\n"
                 "frame 0x1010 0 0x10\nframe 0x9999 - -\nthread 43 other worker\nframe 0x1020 0 0x20\n"
                 "thread 44 unavailable io\nmodule 0x1000 0x2000 0x0 /opt/my game/bin\n"
                 "mapping 0x1000 0x2000 r-xp 0x0 /opt/my game/bin\nmemory 0x7ff0 00112233\n"
                 "future-key anything\nend\n");
    crash::DumpContents dump;
    std::string error;
    ASSERT_TRUE(crash::ReadDump(folder.File("a.dmp").c_str(), dump, &error)) << error;
    EXPECT_EQ(dump.kind, crash::DumpKind::Full);
    EXPECT_EQ(dump.buildId, "abc");
    EXPECT_EQ(dump.comment, "Game - Autobuild - abc");
    EXPECT_EQ(dump.time, 1700000000);
    EXPECT_EQ(dump.pid, 42);
    EXPECT_EQ(dump.signal, 11);
    EXPECT_EQ(dump.signalName, "SIGSEGV");
    EXPECT_EQ(dump.code, 1);
    EXPECT_EQ(dump.address, 0x40u);
    // ASSERT, because the lines below index the threads; the same holds for the frame and module
    // counts.
    ASSERT_EQ(dump.threads.size(), 3u);
    EXPECT_EQ(dump.threads[0].state, "crashed");
    EXPECT_EQ(RegisterNames(dump.threads[0]), (std::vector<std::string>{"pc", "sp"}));
    ASSERT_EQ(dump.threads[0].frames.size(), 2u);
    EXPECT_EQ(dump.threads[0].frames[0].module, 0);
    // The offset is the pc less the module's start: 0x1010 - 0x1000 = 0x10.
    EXPECT_EQ(dump.threads[0].frames[0].offset, 0x10u);
    // "- -" stands for a frame outside the listed modules and is read as index -1.
    EXPECT_EQ(dump.threads[0].frames[1].module, -1);
    EXPECT_EQ(dump.threads[1].name, "worker");
    EXPECT_EQ(dump.threads[2].state, "unavailable");
    ASSERT_EQ(dump.modules.size(), 1u);
    EXPECT_EQ(dump.modules[0].path, "/opt/my game/bin");
    EXPECT_EQ(dump.mappingCount, 1u);
    // Eight hex digits make four bytes.
    EXPECT_EQ(dump.memoryBytes, 4u);
    EXPECT_TRUE(dump.complete);
}

TEST(CrashDumpReader, RefusesMalformedDumps) {
    const std::string head = "QVDUMP 1\n";
    // Each reason is a part of the expected error text. Some rows turn on one detail: "64" lacks
    // the 0x prefix, frame 0x10 names module 3 where one is listed, module 0x200 ends before it
    // starts, and "abc" has an odd number of digits.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"MDMP\n", "not a dump of this engine"},
        {"", "not a dump of this engine"},
        {head + "kind huge\n", "unknown dump kind"},
        {head + "time soon\n", "bad number"},
        {head + "address 64\n", "bad address"},
        {head + "frame 0x10 - -\n", "before any thread"},
        {head + "thread 1 sleeping main\n", "unknown thread state"},
        {head + "thread 1 crashed main\nframe 0x10 3 0x0\nmodule 0x0 0x100 0x0 /bin/x\nend\n", "module"},
        {head + "module 0x200 0x100 0x0 /bin/x\n", "bad module"},
        {head + "memory 0x10 abc\n", "bad memory line"},
        {head + "kind small\nend\n", "no thread"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        folder.Write("bad.dmp", c.text);
        crash::DumpContents dump;
        std::string error;
        // The reader also logs its error to stderr. Capturing it keeps the test output quiet and
        // lets the log be compared with the returned text.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(crash::ReadDump(folder.File("bad.dmp").c_str(), dump, &error)) << c.text;
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
        EXPECT_NE(logged.find(error), std::string::npos) << logged;
    }
    crash::DumpContents dump;
    testing::internal::CaptureStderr();
    // Without an error string to fill, stderr is the one place where the reason appears.
    EXPECT_FALSE(crash::ReadDump(folder.File("missing.dmp").c_str(), dump));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

TEST(CrashDumpReader, ReadsADumpCutShort) {
    TempFolder folder;
    // "frame 0x2" has no newline and might be the start of a longer address, so it can't be used.
    // The whole lines before it still count, and the missing "end" shows in complete rather than
    // as a failed read.
    folder.Write("cut.dmp", "QVDUMP 1\nkind small\nthread 7 crashed main\nframe 0x10 - -\nframe 0x2");
    crash::DumpContents dump;
    ASSERT_TRUE(crash::ReadDump(folder.File("cut.dmp").c_str(), dump));
    EXPECT_FALSE(dump.complete);
    ASSERT_EQ(dump.threads.size(), 1u);
    EXPECT_EQ(dump.threads[0].frames.size(), 1u);  // the cut line is dropped
}

TEST(CrashDump, InstallsOnce) {
    TempFolder folder;
    // _exit ends the child without running the exit handlers it inherited from the test process.
    EXPECT_EXIT(
        {
            Install(folder.Path());
            Say(!crash::InstallHandler({}) ? "once\n" : "twice\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "once");
}

TEST(CrashDump, FaultWritesASmallDump) {
    TempFolder folder;
    // The folder is made before the fork, so both processes know its path, and the child dies
    // without running the destructor that would delete it. This needs the "fast" death test style:
    // "threadsafe" would run the test body again in a new process, with a folder of its own.
    EXPECT_EXIT(
        {
            Install(folder.Path());
            Fault();
        },
        Crashed(SIGSEGV), "dump written ok");
    crash::DumpContents dump;
    ASSERT_TRUE(ReadOnlyDump(folder, dump));
    EXPECT_EQ(dump.kind, crash::DumpKind::Small);
    EXPECT_EQ(dump.buildId, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(dump.signal, SIGSEGV);
    EXPECT_EQ(dump.signalName, "SIGSEGV");
    EXPECT_EQ(dump.address, 0x40u);
    EXPECT_GT(dump.code, 0);  // a fault, not a sent signal
    // The dump describes the forked child, not the process that reads it.
    EXPECT_NE(dump.pid, getpid());
    EXPECT_TRUE(dump.complete);

    ASSERT_FALSE(dump.threads.empty());
    // The crashed thread comes first in the dump, and other tests index threads[0] on the same
    // rule.
    const crash::DumpThread& crashed = dump.threads[0];
    EXPECT_EQ(crashed.state, "crashed");
    // The small dump keeps no memory and no register beyond pc, sp and fp.
    EXPECT_EQ(RegisterNames(crashed), (std::vector<std::string>{"pc", "sp", "fp"}));
    EXPECT_EQ(dump.memoryBytes, 0u);
    EXPECT_EQ(dump.mappingCount, 0u);

    // The first frame is the faulting instruction, in this test program, and
    // the unwinder walked on from it to its callers.
    ASSERT_GE(crashed.frames.size(), 3u);
    // registers[0] is pc, as the name list above checks.
    EXPECT_EQ(crashed.frames[0].pc, crashed.registers[0].second);
    // Must stop here on -1, which the cast to size_t below would turn into a huge index.
    ASSERT_GE(crashed.frames[0].module, 0);
    EXPECT_EQ(dump.modules[size_t(crashed.frames[0].module)].path, ExecutablePath());
}

TEST(CrashDump, TheCommentSetLastIsInTheDumpOnOneLine) {
    crash::SetDumpComment("a\tb");
    EXPECT_EQ(crash::GetDumpComment(), "a b");
    // At most kMaxDumpCommentBytes - 1 characters are kept, and the rest is cut off without an
    // error.
    crash::SetDumpComment(std::string(2000, 'c').c_str());
    EXPECT_EQ(crash::GetDumpComment(), std::string(crash::kMaxDumpCommentBytes - 1, 'c'));
    // Null clears the comment just as an empty string does.
    crash::SetDumpComment(nullptr);
    EXPECT_EQ(crash::GetDumpComment(), "");

    TempFolder folder;
    // Written as it stands, the line break would put "end" on a line of its own, which is the
    // dump's closing key. With both breaks turned into blanks the comment stays one line and the
    // reader reaches the real end.
    EXPECT_EXIT(
        {
            Install(folder.Path());
            crash::SetDumpComment("first");
            crash::SetDumpComment("Quorvane - Autobuild - 0123\nend\r");
            Fault();
        },
        Crashed(SIGSEGV), "dump written ok");
    crash::DumpContents dump;
    ASSERT_TRUE(ReadOnlyDump(folder, dump));
    EXPECT_EQ(dump.comment, "Quorvane - Autobuild - 0123 end ") << "line breaks become blanks";
    EXPECT_TRUE(dump.complete);

    TempFolder none;
    EXPECT_EXIT(
        {
            Install(none.Path());
            crash::SetDumpComment("gone");
            crash::SetDumpComment("");
            Fault();
        },
        Crashed(SIGSEGV), "dump written ok");
    // Reads into the same object as before, so this also shows that the first dump's comment does
    // not linger in it.
    ASSERT_TRUE(ReadOnlyDump(none, dump));
    EXPECT_EQ(dump.comment, "") << "an empty comment removes it";
}

TEST(CrashDump, AbortWritesADump) {
    TempFolder folder;
    // The child must still die of SIGABRT after the dump is written, so the handler may not
    // swallow the signal.
    EXPECT_EXIT(
        {
            Install(folder.Path());
            std::abort();
        },
        Crashed(SIGABRT), "dump written ok");
    crash::DumpContents dump;
    ASSERT_TRUE(ReadOnlyDump(folder, dump));
    EXPECT_EQ(dump.signal, SIGABRT);
    EXPECT_EQ(dump.signalName, "SIGABRT");
    EXPECT_EQ(dump.address, 0u);  // sent, not a fault
    EXPECT_FALSE(dump.threads[0].frames.empty());
}

TEST(CrashDump, FullDumpAddsMemoryAndEnablesACoreFile) {
    TempFolder folder;
    // The child checks the core limit right after the install, then sets it to 0 before it faults.
    // The "(.|\n)*" in the pattern allows other lines of output between the two messages.
    EXPECT_EXIT(
        {
            Install(folder.Path(), crash::DumpKind::Full);
            rlimit limit;
            getrlimit(RLIMIT_CORE, &limit);
            Say(limit.rlim_cur == limit.rlim_max ? "core enabled\n" : "core not enabled\n");
            // No core file in the test folder, all the same.
            limit.rlim_cur = 0;
            setrlimit(RLIMIT_CORE, &limit);
            Fault();
        },
        Crashed(SIGSEGV), "core enabled\n(.|\n)*dump written ok");
    crash::DumpContents dump;
    ASSERT_TRUE(ReadOnlyDump(folder, dump));
    EXPECT_EQ(dump.kind, crash::DumpKind::Full);
    EXPECT_GT(dump.memoryBytes, 0u);
    // Stack and heap are mappings too but belong to no module, so a full list of mappings is
    // longer than the module list.
    EXPECT_GT(dump.mappingCount, dump.modules.size());
    EXPECT_GT(dump.threads[0].registers.size(), 3u);
}

TEST(CrashDump, StackOverflowIsReportedFromTheAlternateStack) {
    TempFolder folder;
    // With the stack used up, a handler on the same stack could not start and the kernel would end
    // the child by SIGSEGV without a dump. The exit status would look the same, so it is the text
    // "dump written ok" that proves the alternate stack works.
    EXPECT_EXIT(
        {
            Install(folder.Path());
            Recurse(0);
        },
        Crashed(SIGSEGV), "dump written ok");
    crash::DumpContents dump;
    ASSERT_TRUE(ReadOnlyDump(folder, dump));
    EXPECT_EQ(dump.signal, SIGSEGV);
    EXPECT_TRUE(dump.complete);
}

TEST(CrashDump, UnwritableFolderIsReportedToTheCallback) {
    // The child still dies of the original signal; a dump that can't be written changes what the
    // callback is told, not how the process ends.
    EXPECT_EXIT(
        {
            Install("/nonexistent-folder-for-dumps");
            Fault();
        },
        Crashed(SIGSEGV), "dump failed");
}

TEST(CrashDumpThreads, OtherThreadsAreTraced) {
    TempFolder folder;
    EXPECT_EXIT(
        {
            Install(folder.Path());
            std::atomic<bool> started{false};
            std::thread waiter([&started] {
                // Named before started is set, so the name is in place when the main thread
                // faults. Linux allows 15 characters, and this has 9.
                pthread_setname_np(pthread_self(), "qv-waiter");
                started = true;
                // Never returns, so the thread is still there to be traced. It needs no join, as
                // the fault ends the process before waiter is destroyed.
                for (;;)
                    pause();
            });
            while (!started)
                usleep(1000);
            Fault();
        },
        Crashed(SIGSEGV), "dump written ok");
    crash::DumpContents dump;
    ASSERT_TRUE(ReadOnlyDump(folder, dump));
    bool found = false;
    for (const crash::DumpThread& t : dump.threads) {
        // Searched by name, so the test does not depend on where the thread stands in the list.
        if (t.name != "qv-waiter") continue;
        found = true;
        EXPECT_EQ(t.state, "other");
        EXPECT_FALSE(t.frames.empty());
    }
    EXPECT_TRUE(found);
}
