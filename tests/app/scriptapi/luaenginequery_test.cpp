// The engine query script functions: registry values and their conversion,
// whole text files, the install path found on PATH, the sync folder, the
// build and platform answers and the executable's size, the game name,
// build labels, sub-projects, regions and the usage preference, and the
// memory figures, reclaiming and the object cache's parameters.
#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/shared/buildlabels.h"
#include "gameengine/core/diag/rendermemory.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"

namespace luaenginequery_test {
namespace {

using Values = std::vector<std::string>;

// Each value the script returns becomes one string, in order, so a text without a return gives an
// empty list. The tests therefore see a boolean as "true" and a number as "1.5".
Values Lua(const std::string& text) {
    Values out;
    for (const String& value : ScriptManager::RunString(text.c_str(), false))
        out.emplace_back(value.c_str());
    return out;
}

// Asks for exactly one result. Any other count comes back as a text such as "<0 results>", so a
// comparison fails with the count in its message, and a function returning nothing is told apart
// from one returning an empty string.
std::string One(const std::string& expression) {
    const Values out = Lua("return " + expression);
    return out.size() == 1 ? out[0] : "<" + std::to_string(out.size()) + " results>";
}

// Counts the entries of the process's descriptor folder. The figure includes ".", ".." and the
// descriptor opendir itself holds, so it has meaning only as a difference between two calls, where
// these cancel out. It is 0 when the folder can't be opened.
int32_t OpenDescriptors() {
    int32_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// Device figures the test sets, and the byte counts the cache asked it to free.
class FakeDevice : public RenderMemoryProvider {
public:
    RenderMemoryFigures GetMemoryStats() override { return figures; }
    uint64_t ReleasePooledMemory(uint64_t bytes) override {
        // Keeps the byte counts in call order, one entry per call, so a test can check both the
        // amount and that no call was made.
        asked.push_back(bytes);
        return 0;
    }
    void FinishPendingDeletions() override {}

    // Filled as {size, allocated}: with {2000000000, 1000000000} the script reads GetVramSize as
    // 2e9 and GetVramAllocated as 1e9.
    RenderMemoryFigures figures;
    std::vector<uint64_t> asked;
};

// Puts back the process-wide state these tests change: the executable path, the render memory
// provider and the object cache's settings. A test that changes one of them needs no clean-up of
// its own, even when an ASSERT ends it early.
class EngineQueryFunctions : public apptest::EngineCycleTest {
protected:
    // Runs after the test body, when a FakeDevice local to it is already destroyed. The provider
    // is therefore put back before the base class's TearDown, which could otherwise run with a
    // pointer to the dead device.
    void TearDown() override {
        if (!savedExecutable.empty()) GameEngine::SetExecutablePath(savedExecutable.c_str());
        RenderMemory::SetProvider(savedDevice);
        // GetSettings gives a reference, so this assignment resets the shared settings themselves.
        // The cache parameter test reads the initial values "before any call" and would depend on
        // test order without it.
        ObjCacheMgr::GetSettings() = ObjCacheMgr::Settings();
        EngineCycleTest::TearDown();
    }
    void UseExecutable(const std::string& path) {
        // Saves the path on the first call; a second call in the same test must not replace it
        // with the test's own path. A null path is kept as an empty string, which TearDown takes
        // as nothing to put back.
        if (savedExecutable.empty()) {
            const char* current = GameEngine::GetExecutablePath();
            savedExecutable = current ? current : "";
        }
        GameEngine::SetExecutablePath(path.c_str());
    }
    void UseDevice(FakeDevice* device) { RenderMemory::SetProvider(device); }

    std::string savedExecutable;
    // Read while the fixture is constructed, before SetUp and the test body, so it holds the
    // provider from before any UseDevice call.
    RenderMemoryProvider* savedDevice = RenderMemory::GetProvider();
};

// Values are stored as text and typed again on reading. Exactly "true" and "false" become
// booleans, so "True" stays a string; a missing or empty value reads as the number 0; a text such
// as "1.2.3" gives the number it starts with, 1.2.
TEST_F(EngineQueryFunctions, RegistryTextsReadBackAsBooleansNumbersAndStrings) {
    struct Case {
        const char* stored;  // null: no value
        const char* type;
        const char* value;
    };
    const Case cases[] = {
        {"1.5", "number", "1.5"},   {"42", "number", "42"},       {"-3", "number", "-3"},
        {"1.2.3", "number", "1.2"}, {"a1", "string", "a1"},       {nullptr, "number", "0"},
        {"true", "boolean", "true"}, {"false", "boolean", "false"}, {"True", "string", "True"},
        // The C conversion stops at the first character that ends a number.
        {"1-2", "number", "1"},     {"", "number", "0"},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        // A name of its own for each case, value0, value1 and so on, so the case without a stored
        // text reads a value that no earlier case wrote.
        const std::string name = "value" + std::to_string(index++);
        // The four backslashes are two after the C++ compiler and one after Lua, so the key is
        // Demo\Options.
        if (c.stored) Lua("RegistrySetValue('Demo\\\\Options', '" + name + "', '" + c.stored + "')");
        EXPECT_EQ(Lua("local v = RegistryGetValue('Demo\\\\Options', '" + name + "') return type(v), tostring(v)"),
                  (Values{c.type, c.value}))
            << (c.stored ? c.stored : "no value");
    }
    Lua("RegistrySetValue('Demo', 'flag', true) RegistrySetValue('Demo', 'off', false)"
        " RegistrySetValue('Demo', 'rate', 2.5)");
    EXPECT_EQ(Lua("return RegistryGetValue('Demo', 'flag'), RegistryGetValue('Demo', 'off'),"
                  " RegistryGetValue('Demo', 'rate')"),
              (Values{"true", "false", "2.5"}));
    String stored;
    // Reads past the script function to show the stored form: the boolean true was written as the
    // text "true", and the type seen by scripts comes from the conversion on reading.
    ASSERT_TRUE(QVPlatform::Get()->RegistryGetString(String("Demo"), String("flag"), stored));
    EXPECT_STREQ(stored.c_str(), "true");

    // A value over the stand-in's limit is refused: the old one stays.
    Lua("RegistrySetValue('Demo', 'rate', string.rep('x', 300))");
    EXPECT_EQ(One("RegistryGetValue('Demo', 'rate')"), "2.5");
    Lua("RegistrySetValue('Demo', 'rate', {})");
    EXPECT_EQ(One("RegistryGetValue('Demo', 'rate')"), "2.5") << "a table is not written";
    // The answer is false even though values under 'Demo' have just been written and read back.
    EXPECT_EQ(One("RegistryKeyExists('Demo')"), "false");
}

TEST_F(EngineQueryFunctions, TextFilesComeWholeWithTheirLineEndsOnlyWhenAsked) {
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_NE(user, nullptr);
    const std::string text = "first line\r\nsecond line\r\n";
    {
        // The block ends the test's hold on the stream and its cursor before the script opens the
        // same file for reading.
        Ptr<DataStream> stream =
            ResourceConcreteLocation::OpenResource(user.get(), String("querynotes.txt"), kResourceStreamWrite);
        ASSERT_NE(stream, nullptr);
        DataStreamCursor cursor(stream, 0, nullptr);
        ASSERT_TRUE(cursor.Write(text.data(), uint32_t(text.size()), nullptr, true));
        ASSERT_TRUE(stream->Commit());
    }
    // Without the second argument just the line end closing the text is dropped; the "\r\n"
    // between the two lines stays.
    EXPECT_EQ(One("GetTextFileContents('querynotes.txt')"), "first line\r\nsecond line");
    EXPECT_EQ(One("GetTextFileContents('querynotes.txt', true)"), text);
    EXPECT_EQ(One("GetTextFileContents('querynotes.txt', false)"), "first line\r\nsecond line");
    // A missing file and a missing name both give one empty string, not nil and not an empty
    // result list.
    EXPECT_EQ(One("GetTextFileContents('missing-notes.txt')"), "");
    EXPECT_EQ(One("GetTextFileContents()"), "");
    user->DeleteResource(Symbol("querynotes.txt"));
}

TEST_F(EngineQueryFunctions, TheInstallPathIsTheFolderOnPathAndTheSyncFolderEndsInSyncFs) {
    const std::string bin = folders.Path("bin");
    std::filesystem::create_directories(bin);
    for (const char* name : {"viewer", "bare"}) {
        // The programs are also written to the current folder, which the last check needs: there
        // "bare" has to be found through an empty PATH entry.
        for (const std::string& folder : {bin, std::string(".")}) {
            const std::string path = folder + "/" + name;
            std::ofstream(path) << "#!/bin/sh\n";
            // The execute permission is what makes these two count as programs. "plain", written
            // without it, lies in the same folder and is answered with nil.
            chmod(path.c_str(), 0755);
        }
    }
    std::ofstream(bin + "/plain") << "not executable\n";
    // The first folder doesn't exist, so the search has to go on past it to reach bin.
    folders.Set("PATH", folders.Path("nothing-here") + ":" + bin);
    struct Case {
        const char* call;
        std::string result;
    };
    const Case cases[] = {
        {"GetInstallPath('viewer')", bin + "/"},
        {"GetInstallPath('viewer.exe')", bin + "/"},
        {"GetInstallPath('plain')", "nil"},
        {"GetInstallPath('absent')", "nil"},
        {"GetInstallPath('')", "nil"},
        {"GetInstallPath()", "nil"},
    };
    // The folder comes back with a closing slash, and a ".exe" ending is dropped for the search:
    // 'viewer.exe' finds the file "viewer".
    for (const Case& c : cases)
        EXPECT_EQ(One(c.call), c.result) << c.call;
    // An empty entry is the current folder: what it finds has no folder part.
    folders.Set("PATH", ":" + folders.Path("nothing-here"));
    EXPECT_EQ(One("GetInstallPath('bare')"), "nil");

    const std::string sync = One("GetSynchFSLocation()");
    // Guards the next line: with fewer than 7 characters, the length of "SyncFs/", size() - 7
    // would wrap around and substr would throw.
    ASSERT_GE(sync.size(), 7u);
    EXPECT_EQ(sync.substr(sync.size() - 7), "SyncFs/");
    EXPECT_EQ(sync.front(), '/');
    const char* executable = GameEngine::GetExecutablePath();
    EXPECT_EQ(One("GetExecutable()"), executable ? executable : "");
}

// Scripts see a shipping PC build whatever the host: IsEngineLinux answers false although these
// tests read /proc. Exactly one platform function may answer true.
TEST_F(EngineQueryFunctions, TheBuildAndPlatformAnswers) {
    int32_t trueCount = 0;
    for (const char* platform : {"Android", "AndroidTV", "IPhone", "Linux", "Mac", "NX", "PC", "PS3", "PS4",
                                 "Vita", "Wii", "WiiU", "Win10", "XBOne", "Xbox360"}) {
        const std::string answer = One(std::string("IsEngine") + platform + "()");
        EXPECT_TRUE(answer == "true" || answer == "false") << platform;
        if (answer == "true") {
            ++trueCount;
            EXPECT_STREQ(platform, "PC");
        }
    }
    EXPECT_EQ(trueCount, 1);
    struct Row {
        const char* call;
        Values results;
    };
    const Row rows[] = {
        {"IsRunningFromCommandLine()", {"false"}},
        {"IsRunningFromMaya()", {"false"}},
        {"IsSafeMode()", {"false"}},
        {"IsShipping()", {"true"}},
        {"IsToolBuild()", {"false"}},
        {"IsToolBuildRaw()", {"false"}},
        {"ResetSourceSafe('a', 2)", {"a", "2"}},
        {"SetSourceSafeNoToAll(true)", {"true"}},
        {"ToolModeSet(1)", {}},
    };
    // An empty list in a row means no result at all, as for ToolModeSet; the two SourceSafe
    // functions hand their arguments back.
    for (const Row& row : rows)
        EXPECT_EQ(Lua(std::string("return ") + row.call), row.results) << row.call;
}

TEST_F(EngineQueryFunctions, ToolModeIsTheExecutablesSizeAndKeepsNoFileOpen) {
    const std::string path = folders.Path("work") + "/demo-executable";
    std::ofstream(path, std::ios::binary) << std::string(12345, 'x');
    UseExecutable(path);
    EXPECT_EQ(One("ToolModeGet()"), "12345");
    // Taken after a first ToolModeGet, so a descriptor opened once and kept is already counted.
    // One left open per call would raise the count by 300.
    const int32_t open = OpenDescriptors();
    for (int32_t i = 0; i < 300; ++i)
        Lua("ToolModeGet()");
    EXPECT_EQ(OpenDescriptors(), open);
    UseExecutable(folders.Path("work") + "/no-such-executable");
    EXPECT_EQ(One("ToolModeGet()"), "0");
}

TEST_F(EngineQueryFunctions, TheGameNameAndTheBuildLabels) {
    Lua("GameSetName('The Quorvane Demo')");
    EXPECT_EQ(One("GameGetName()"), "The Quorvane Demo");
    // 300 two-byte characters: the name keeps the 255 that fit 511 bytes.
    Lua("GameSetName(string.rep('\\195\\169', 300))");
    EXPECT_EQ(One("#GameGetName()"), "510");
    // The last two bytes are one whole character, so the cut fell between characters: 255 times 2
    // is 510, and the 511th byte stays unused. The one-byte text below fills all 511.
    EXPECT_EQ(One("GameGetName():sub(-2)"), "\xC3\xA9");
    Lua("GameSetName(string.rep('q', 600))");
    EXPECT_EQ(One("#GameGetName()"), "511");

    // Labels may be registered before the test starts, so the checks count from here.
    const int32_t before = GameEngine::GetBuildVersionInfoCount();
    Lua("GameEngine_AddBuildVersionInfo('query label') GameEngine_AddBuildVersionInfo('query label')"
        " GameEngine_AddBuildVersionInfo('episode_number not specified / episode_number not specified')"
        " GameEngine_AddBuildVersionInfo('')");
    // Four calls add two labels: the repeated one and the empty one are left out, and the text
    // about the episode number is stored as "101* / 101*".
    ASSERT_EQ(GameEngine::GetBuildVersionInfoCount(), before + 2);
    EXPECT_STREQ(GameEngine::GetBuildVersionInfo(before), "query label");
    EXPECT_STREQ(GameEngine::GetBuildVersionInfo(before + 1), "101* / 101*");
    // Lua counts from 1, so t[#t] is the label at index before + 1 in C++.
    EXPECT_EQ(Lua("local t = GameEngine_GetBuildVersionInfo() return #t, t[#t - 1], t[#t]"),
              (Values{std::to_string(before + 2), "query label", "101* / 101*"}));
    // They are the engine's one build-label list, ended by a null entry.
    int registered = 0;
    const char* const* labels = ::GetBuildVersionInfo(&registered);
    ASSERT_EQ(registered, before + 2);
    EXPECT_STREQ(labels[before], "query label");
    EXPECT_STREQ(labels[before + 1], "101* / 101*");
    EXPECT_EQ(labels[registered], nullptr);

    // 1,024 characters in all, 64 labels at most.
    Lua("GameEngine_AddBuildVersionInfo(string.rep('y', 1100))");
    // The long label is refused whole, not shortened to fit.
    EXPECT_EQ(GameEngine::GetBuildVersionInfoCount(), before + 2) << "over the characters' limit";
    Lua("for i = 1, 80 do GameEngine_AddBuildVersionInfo('limit ' .. i) end");
    EXPECT_EQ(GameEngine::GetBuildVersionInfoCount(), 64);
    size_t bytes = 0;
    // Adds one byte per label for its terminating null, so the total is what the texts take up
    // when stored one after another.
    for (int32_t i = 0; i < 64; ++i)
        bytes += std::strlen(GameEngine::GetBuildVersionInfo(i)) + 1;
    EXPECT_LE(bytes, 1024u);
    Lua("GameEngine_AddBuildVersionInfo(string.rep('y', 2000))");
    EXPECT_EQ(GameEngine::GetBuildVersionInfoCount(), 64);
    EXPECT_EQ(One("#GameEngine_GetBuildVersionInfo()"), "64");

    EXPECT_TRUE(Lua("GameSetPermitsManualSaves(false) SetSubProject('x')").empty());
    EXPECT_EQ(One("GetDateTimeWii()"), "");
}

TEST_F(EngineQueryFunctions, SubProjectsRegionsPreferencesAndUsage) {
    (new ResourcePatchSet())->SetName(Symbol("queryepisode"));
    struct Case {
        const char* path;
        const char* exists;
    };
    // A leading "content/" is optional, whatever follows the name's slash is ignored, and
    // backslashes work as slashes: "queryepisode/file.lua" is looked up as "queryepisode".
    const Case cases[] = {
        {"content/queryepisode/", "true"}, {"queryepisode", "true"}, {"queryepisode/file.lua", "true"},
        {"content\\\\queryepisode\\\\", "true"}, {"content/other/", "false"}, {"", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(One(std::string("GetSubProjectExists('") + c.path + "')"), c.exists) << c.path;

    struct Region {
        const char* locale;
        const char* geo;
        const char* nation;
    };
    const Region regions[] = {
        {"en_US.UTF-8", "23581", "244"}, {"fr_FR.UTF-8", "42483", "84"}, {"C", "-1", "-1"},
    };
    // Both variables would take precedence over LANG, which the loop sets, so they have to be gone
    // first.
    folders.Unset("LC_ALL");
    folders.Unset("LC_MESSAGES");
    for (const Region& r : regions) {
        folders.Set("LANG", r.locale);
        EXPECT_EQ(Lua("return RegionGetGeo(), RegionGetLocale()"), (Values{r.geo, r.nation})) << r.locale;
    }
    // LANG is still "C" from the loop's last row, which alone would give -1, so 94 can come only
    // from LC_ALL.
    folders.Set("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(One("RegionGetLocale()"), "94") << "LC_ALL comes first";

    EXPECT_EQ(One("type(GetPreferences())"), "table");
    apptest::Advance(0.25);
    GameEngine::UpdateFrameTime(0.0f);
    EXPECT_EQ(Lua("return UpdateUsagePrefs('kept', 2)"), (Values{"kept", "2"}));
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    const float* usage = prefs->GetKeyValue<float>(Symbol("Usage Session Execution Time"));
    ASSERT_NE(usage, nullptr);
    // Compared exactly, since the stored float is the engine's total time itself and the frame
    // time isn't updated between the script call and this check.
    EXPECT_EQ(*usage, GameEngine::GetTotalTime());
}

TEST_F(EngineQueryFunctions, MemoryFiguresFollowTheDeviceAndReclaimingAsksInSixtyFourBits) {
    UseDevice(nullptr);
    EXPECT_EQ(Lua("return GetVramAllocated(), GetVramSize()"), (Values{"0", "0"})) << "no device";
    // The budget in MiB passes through a float on its way to the script, so the expected value is
    // narrowed the same way; a plain double could differ in its last digits.
    EXPECT_EQ(std::stod(One("GetHeapSizeMB()")), double(float(double(Memory::GetBudget()) / 1048576.0)));

    FakeDevice device;
    UseDevice(&device);
    device.figures = {2000000000ull, 1000000000ull};
    const double dedicated = std::stod(One("GetHeapAllocated()"));
    EXPECT_EQ(Lua("return GetVramAllocated() == 1e9, GetVramSize() == 2e9"), (Values{"true", "true"}));
    // A device size of 0 stands for memory shared with the system: both Vram functions then answer
    // 0 and the allocated bytes move into the heap figure.
    device.figures = {0, 1000000000ull};
    const double shared = std::stod(One("GetHeapAllocated()"));
    // The margin of 1e6 leaves room for the real heap changing between the two readings.
    EXPECT_NEAR(shared - dedicated, 1e9, 1e6) << "shared memory: the device's bytes count as heap";
    EXPECT_EQ(Lua("return GetVramAllocated(), GetVramSize()"), (Values{"0", "0"}));

    // Without device memory the heap reclaim also asks the device's pools.
    Lua("MemoryReclaimHeap(4096)");
    ASSERT_EQ(device.asked.size(), 1u);
    // 4096 << 20 is 4294967296, exactly 2 to the 32nd, which 32-bit arithmetic would wrap to 0.
    EXPECT_EQ(device.asked[0], 4096ull << 20) << "4 GiB, past 32-bit arithmetic";
    device.asked.clear();
    // Negative amounts have to be stopped before the conversion to unsigned bytes, where -5 would
    // become an enormous request.
    Lua("MemoryReclaimHeap(0) MemoryReclaimHeap(-5) MemoryReclaimVram(0) MemoryReclaimVram(-1)");
    EXPECT_TRUE(device.asked.empty()) << "nothing to release";
    Lua("MemoryReclaimVram(3000)");
    ASSERT_EQ(device.asked.size(), 1u);
    // 3000 << 20 is 3145728000, above the largest signed 32-bit value, 2147483647.
    EXPECT_EQ(device.asked[0], 3000ull << 20);
    EXPECT_TRUE(Lua("ReclaimOld() ReclaimOld(10, false)").empty());
}

TEST_F(EngineQueryFunctions, TheCacheParametersTakeTheirDefaultsForZeros) {
    // A reference to the live settings, so each check below sees what the script call before it
    // changed.
    const ObjCacheMgr::Settings& s = ObjCacheMgr::GetSettings();
    EXPECT_EQ(std::vector<float>({s.mHeapLowFraction, s.mDeviceLowFraction, s.mHeapHighFraction,
                                  s.mDeviceHighFraction}),
              std::vector<float>({0.05f, 0.05f, 0.2f, 0.3f}))
        << "before any call";
    struct Case {
        const char* call;
        std::vector<float> values;
    };
    // A zero or left-out argument takes the function's own default, not the value set before:
    // after (0.5, 0.25, 0.6, 0.7), the call (0.5) brings the second back to 0.1. These defaults
    // differ from the initial settings, where both low fractions are 0.05.
    const Case reclaim[] = {
        {"MemorySetReclaimParams(0, 0, 0, 0)", {0.1f, 0.1f, 0.2f, 0.3f}},
        {"MemorySetReclaimParams()", {0.1f, 0.1f, 0.2f, 0.3f}},
        {"MemorySetReclaimParams(0.5, 0.25, 0.6, 0.7)", {0.5f, 0.25f, 0.6f, 0.7f}},
        {"MemorySetReclaimParams(0.5)", {0.5f, 0.1f, 0.2f, 0.3f}},
    };
    for (const Case& c : reclaim) {
        Lua(c.call);
        EXPECT_EQ(std::vector<float>({s.mHeapLowFraction, s.mDeviceLowFraction, s.mHeapHighFraction,
                                      s.mDeviceHighFraction}),
                  c.values)
            << c.call;
    }
    // Zero alone selects the default; negative values are stored as given, as -1 and -3 show.
    const Case incremental[] = {
        {"MemorySetIncrementalParams(0, 0, 0, 0, 0, 0)", {0.001f, 128, 128, 0.12f, 0.12f, 0.16f}},
        {"MemorySetIncrementalParams()", {0.001f, 128, 128, 0.12f, 0.12f, 0.16f}},
        {"MemorySetIncrementalParams(-1, 5, -3, 0.3)", {-1.0f, 5, -3, 0.3f, 0.12f, 0.16f}},
        {"MemorySetIncrementalParams(0.01, 64, 32, 0.2, 0.25, 0.5)", {0.01f, 64, 32, 0.2f, 0.25f, 0.5f}},
    };
    for (const Case& c : incremental) {
        Lua(c.call);
        // The two counts are turned into floats so that one list can hold all six values; numbers
        // this small convert exactly.
        EXPECT_EQ(std::vector<float>({s.mHeadUnloadSeconds, float(s.mQueueTrimCount), float(s.mScanBudget),
                                      s.mUnused[0], s.mUnused[1], s.mUnused[2]}),
                  c.values)
            << c.call;
    }
}

// The "return" before each call matters: a function that handed back even a nil would give one
// result and fail the check for an empty list.
TEST_F(EngineQueryFunctions, TheDebugConsoleAndAnalyticsFunctionsDoNothing) {
    for (const char* call :
         {"Analytics_RecordEvent('start', 1)", "ConsoleSetChannel('ai', true)", "ConsoleSetVerbosity(3)",
          "CriticalError('text')", "DbgSetAssertLevel(2)", "DbgSetFakeSlowIOFactors(1, 2)", "DbgStat('a', true)",
          "DbgTracePropChanges(true)", "SetBlockedAssetLogging(true, false)",
          "SetOverlayVerbosity('menu', true)"})
        EXPECT_TRUE(Lua(std::string("return ") + call).empty()) << call;
}

}  // namespace
}  // namespace luaenginequery_test
