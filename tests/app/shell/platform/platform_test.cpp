// The platform object: the table of platform kinds, its construction and
// destruction steps, registry values kept in their file, fatal errors, and
// web pages opened only for http and https.
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "app/apptest.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/platform/registryvalues.h"
#include "platform/os/system.h"

namespace platform_test {
namespace {

// Drives the platform object from outside and compares its answers with literal values. The
// neutral base platform comes first, then creation and shutdown through the global pointer, then
// the PC platform with its user folders redirected. Message boxes, process exit and program start
// are replaced by lambdas without captures, so what they record lands in file-level variables,
// which a test resets before it uses them. Such hooks are process-wide and are set back to null
// before the results are checked.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PlatformTable, NamesAndValuesGoBothWays) {
    const PlatformTableEntry* table = GetPlatformTable();
    // A row's position doubles as its kind's value, which lets the value index the table directly.
    // Each row is looked up both ways, by index and by name.
    for (int32_t i = 0; i < kPlatformTypeCount; ++i) {
        EXPECT_EQ(table[i].mValue, i);
        EXPECT_STREQ(GetPlatformNameByIndex(i), table[i].mpName);
        EXPECT_EQ(GetPlatformIndexByName(String(table[i].mpName)), i);
    }
    // The loop would pass for any table that is numbered consistently, even after a row was
    // inserted in the middle. These literals pin the numbers themselves, such as 2 for PC and 12
    // for xbone.
    EXPECT_STREQ(GetPlatformNameByIndex(2), "PC");
    EXPECT_EQ(QVPlatform::GetPlatformType(), 2);
    EXPECT_STREQ(GetPlatformNameByIndex(16), "Unknown");
    EXPECT_STREQ(GetPlatformNameByIndex(-1), "Unknown");
    // The two lookups answer a miss differently. An unknown name gives index 0, which is also the
    // value of the table's first row, so the index alone doesn't tell a miss from that row.
    EXPECT_EQ(GetPlatformIndexByName(String("Amiga")), 0);
    EXPECT_EQ(GetPlatformIndexByName(String("pc")), 2) << "names compare as symbols, without case";
    EXPECT_EQ(GetPlatformIndexByName(String("xbone")), 12);
}

// The tests-only kind: set, kept within the table, and reset to PC.
TEST(PlatformTable, ATestCanRunAsAnotherKindAndGoBackToPC) {
    // Each pair holds the kind that is set and the kind read back. 8 and 0 are kept, so the lowest
    // kind isn't taken for "not set", while 16 and -5 lie outside the table and read back as 2.
    for (const auto& [set, expected] : std::vector<std::pair<int32_t, int32_t>>{{8, 8}, {0, 0}, {16, 2}, {-5, 2}}) {
        QVPlatform::SetPlatformTypeForTests(set);
        EXPECT_EQ(QVPlatform::GetPlatformType(), expected) << set;
    }
    // The kind is set through a static function and outlives this test, so PC is put back for the
    // tests that run later.
    QVPlatform::SetPlatformTypeForTests(-1);
    EXPECT_EQ(QVPlatform::GetPlatformType(), 2);
}

// Every operation of the neutral platform answers its default; the storage
// and chunk operations that others derive from answer what those give.
TEST(NeutralPlatform, EveryOperationAnswersItsDefault) {
    QVPlatform platform;
    PlatformInfoRecord info;
    // 3 differs from a zero default, so an overwrite by GetSystemInfo would show.
    info.workerCount = 3;
    platform.GetSystemInfo(info);
    EXPECT_EQ(info.processorCount, 0);
    EXPECT_EQ(info.workerCount, 3) << "left as the caller set it";
    EXPECT_TRUE(info.deviceName.empty());

    // The calls run in row order while the array is being initialized, and the loop below only
    // compares. A wrong row is reported by its name and doesn't stop the rest, because EXPECT goes
    // on after a failure.
    const struct {
        const char* name;
        bool value;
        bool expected;
    } flags[] = {
        {"IsConnectedToInternet", platform.IsConnectedToInternet(), false},
        {"IsUpdateRequired", platform.IsUpdateRequired(), false},
        {"IsUserSpaceAvailable", platform.IsUserSpaceAvailable(), true},
        {"IsUserSignedIn", platform.IsUserSignedIn(), true},
        {"IsAgeRestricted", platform.IsAgeRestricted(), false},
        {"IsSystemPaused", platform.IsSystemPaused(), false},
        {"VerifyAccess", platform.VerifyAccess(), true},
        {"IsRunningFromPack", platform.IsRunningFromPack(), true},
        {"IsDebuggerPresent", platform.IsDebuggerPresent(), false},
        {"HasJoystick", platform.HasJoystick(), true},
        {"SupportsInputEvent", platform.SupportsInputEvent(512), true},
        {"IsVKeyPressed", platform.IsVKeyPressed(65), false},
        {"RegistrySetInt", platform.RegistrySetInt("Game", "Volume", 1), false},
        {"RegistrySetString", platform.RegistrySetString("Game", "Volume", "1"), false},
        {"UnlockAchievement", platform.UnlockAchievement("first"), false},
        {"SetStatInt", platform.SetStatInt("kills", 1), false},
        {"SetStatFloat", platform.SetStatFloat("time", 1.0f), false},
        {"OnDiskCacheTrimmed", platform.OnDiskCacheTrimmed(), false},
        {"IsDiscBootGame", platform.IsDiscBootGame(), false},
        {"SupportsSessionLog", platform.SupportsSessionLog(), true},
    };
    for (const auto& row : flags)
        EXPECT_EQ(row.value, row.expected) << row.name;

    // Only the platform name and the user's language have a fixed text here; the other rows expect
    // an empty one.
    const struct {
        const char* name;
        String value;
        const char* expected;
    } texts[] = {
        {"GetMachineID", platform.GetMachineID(), ""},
        {"GetPlatformName", platform.GetPlatformName(), "PC"},
        {"GetRegion", platform.GetRegion(), ""},
        {"GetUserID", platform.GetUserID(), ""},
        {"GetBuildVersion", platform.GetBuildVersion(), ""},
        {"GetOsString", platform.GetOsString(), ""},
        {"GetCpuString", platform.GetCpuString(), ""},
        {"GetGpuString", platform.GetGpuString(), ""},
        {"GetNotificationID", platform.GetNotificationID(), ""},
        {"GetLocale", platform.GetLocale(), ""},
        {"GetTimeZone", platform.GetTimeZone(), ""},
        {"GetUserSystemLanguage", platform.GetUserSystemLanguage(), "english"},
        {"GetSaveGameFolder", platform.GetSaveGameFolder("default"), ""},
        {"GetSaveGameFolderForSync", platform.GetSaveGameFolderForSync("default"), ""},
    };
    for (const auto& row : texts)
        EXPECT_EQ(row.value, String(row.expected)) << row.name;

    EXPECT_EQ(platform.GetSystemLanguage(), 0);
    EXPECT_EQ(platform.GetVibrationNumAxes(), 0);
    EXPECT_EQ(platform.GetHardwareVersion(), 0);
    EXPECT_EQ(platform.ChunkCheckETA(1), 0);
    EXPECT_EQ(platform.ChunkGetNumber(), 0);
    EXPECT_EQ(platform.GetFreeDiskSpace(), 0u);
    // A progress of 1.0 together with an ETA of 0 reads as already installed, so code that waits
    // for a chunk can go on at once.
    EXPECT_EQ(platform.ChunkCheckProgress(4), 1.0f);
    EXPECT_EQ(platform.GetChunkProgress(4), 1.0f);

    // The out values start with values that aren't defaults. If a call answered false but still
    // wrote 0 or an empty text, the checks below would notice.
    int32_t count = 7;
    float seconds = 2.5f;
    uint64_t space = 9;
    String out("kept");
    EXPECT_FALSE(platform.GetStatInt("kills", count));
    EXPECT_FALSE(platform.GetStatFloat("time", seconds));
    EXPECT_FALSE(platform.GetDiskCacheFreeSpace(space));
    EXPECT_FALSE(platform.RegistryGetString("Game", "Volume", out));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(seconds, 2.5f);
    EXPECT_EQ(space, 9u) << "the out value is untouched";
    EXPECT_EQ(out, String("kept"));

    // The pointer starts at real storage, so the null found afterwards is the work of the call:
    // RequestSignIn takes the pointer by reference and clears it.
    void* request = &count;
    platform.RequestSignIn(true, request);
    EXPECT_EQ(request, nullptr);
    // Here the state is null from the start, so this covers only that the call takes null for both
    // arguments and doesn't fill the pointer in.
    lua_State* caller = nullptr;
    platform.GetAchievements(caller, nullptr);
    EXPECT_EQ(caller, nullptr);

    // The neutral platform has no locations and answers with empty pointers, so a caller must test
    // the result before using it.
    EXPECT_FALSE(platform.GetUserDataDirectory());
    EXPECT_FALSE(platform.GetUserDataDirectoryForSync());
    EXPECT_FALSE(platform.GetCloudDataDirectory());
    EXPECT_FALSE(platform.CreateUserDataLocation(Symbol("<User>/"), "default"));
    EXPECT_FALSE(platform.CreateTempLocation(Symbol("<Temp>/"), "default"));
    EXPECT_FALSE(platform.CreateDiskCacheLocation(Symbol("<DiskCache>/"), "default"));
}

// The storage operations for synchronization answer what the platform's own
// storage operations answer unless a platform says otherwise.
TEST(NeutralPlatform, TheSyncStorageFollowsTheUserStorage) {
    // Only the two basic operations are overridden. The operations called below must reach them
    // through virtual calls: "cloud" turns into saves/cloud/, and chunk 1 gives 1 / 4 = 0.25.
    struct Storage : QVPlatform {
        String GetSaveGameFolder(const String& storage) override { return "saves/" + storage + "/"; }
        float GetChunkProgress(int32_t chunk) override { return float(chunk) / 4.0f; }
    } platform;
    EXPECT_EQ(platform.GetSaveGameFolderForSync("default"), String("saves/default/"));
    EXPECT_EQ(platform.GetCloudDataFolder("cloud"), String("saves/cloud/"));
    EXPECT_EQ(platform.ChunkCheckProgress(1), 0.25f);
}

TEST(GlobalPlatform, ASecondCreateKeepsTheFirstAndShutdownClearsIt) {
    apptest::ScopedUserFolders folders;
    // The pointer found here is put aside and set again at the end, so Shutdown destroys only the
    // object made by this test.
    QVPlatform* const before = QVPlatform::Get();
    QVPlatform::Set(nullptr);
    QVPlatform::Create();
    QVPlatform* const first = QVPlatform::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<Platform_PC*>(first), nullptr);
    // If this call replaced the object, pointers to the first one held elsewhere would no longer
    // match the global one.
    QVPlatform::Create();
    EXPECT_EQ(QVPlatform::Get(), first);
    QVPlatform::Shutdown();
    EXPECT_EQ(QVPlatform::Get(), nullptr);
    QVPlatform::Shutdown();
    EXPECT_EQ(QVPlatform::Get(), nullptr) << "a second shutdown finds nothing to destroy";
    QVPlatform::Set(before);
}

TEST(GlobalPlatform, TheNetworkDisconnectMessageFlagIsStoredForScripts) {
    const bool before = QVPlatform::GetShowNetworkDisconnectMessage();
    // The starting value is unknown, so both values are written. A setter that did nothing would
    // pass one of the two checks but not both. The flag is static, which is why the old value is
    // restored.
    QVPlatform::SetShowNetworkDisconnectMessage(true);
    EXPECT_TRUE(QVPlatform::GetShowNetworkDisconnectMessage());
    QVPlatform::SetShowNetworkDisconnectMessage(false);
    EXPECT_FALSE(QVPlatform::GetShowNetworkDisconnectMessage());
    QVPlatform::SetShowNetworkDisconnectMessage(before);
}

// Entries are appended as the slots run, so the vector shows their order as well as the fact that
// they ran.
std::vector<std::string> gSteps;

TEST(PlatformSteps, ConstructionAndDestructionRunTheirStepsAndSlots) {
    gSteps.clear();
    apptest::StepTrace trace;
    // The slots have to be filled before the platform is built, because its constructor is what
    // runs them.
    ASSERT_TRUE(EngineSteps::SetSlot(ePhase_PlatformCreate, "4", [] { gSteps.push_back("raw mouse"); }));
    ASSERT_TRUE(EngineSteps::SetSlot(ePhase_PlatformCreate, "5", [] { gSteps.push_back("controllers"); }));
    // Steps with work of their own refuse a function, so SetSlot answers false and nobody can take
    // such a step over by accident.
    for (const char* built : {"2", "3", "6"})
        EXPECT_FALSE(EngineSteps::SetSlot(ePhase_PlatformCreate, built, [] {})) << built << " is built here";
    for (const char* built : {"1", "2", "3"})
        EXPECT_FALSE(EngineSteps::SetSlot(ePhase_PlatformDestroy, built, [] {})) << built << " is built here";
    { Platform_PC platform; }
    // The platform's block has ended by now, so both phases are complete. The trace also lists
    // steps without a slot: creation shows 1 to 6 although only 4 and 5 were filled, and
    // destruction shows 1 to 4.
    EXPECT_EQ(trace.Of(ePhase_PlatformCreate), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(trace.Of(ePhase_PlatformDestroy), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(gSteps, (std::vector<std::string>{"raw mouse", "controllers"}));
    // Slots stay set beyond the test. Left in place, they would run and append to gSteps for each
    // Platform_PC built later.
    EngineSteps::ClearSlots();
}

// The member order matters. The folders are declared first, so they are redirected before the
// platform's constructor runs and stay so until its destructor has finished.
class PlatformServices : public ::testing::Test {
protected:
    apptest::ScopedUserFolders folders;
    Platform_PC platform;
};

TEST_F(PlatformServices, RegistryValuesRoundTripThroughOneJsonFile) {
    // The number goes in as an integer and comes out as text, because values are kept as strings.
    // A negative one shows that the sign survives.
    EXPECT_TRUE(platform.RegistrySetInt("Game", "Volume", -5));
    String value;
    EXPECT_TRUE(platform.RegistryGetString("Game", "Volume", value));
    EXPECT_EQ(value, String("-5"));
    // There are two kinds of miss: a known key without this value name, and a key that was never
    // written.
    EXPECT_FALSE(platform.RegistryGetString("Game", "Missing", value));
    EXPECT_FALSE(platform.RegistryGetString("Other", "Volume", value));

    const std::string path = folders.Path("config") + "/Quorvane/registry.json";
    EXPECT_EQ(RegistryValues::GetPath(), path);
    RegistryValues::Values stored;
    const std::string text = ReadAll(path);
    // The file is read back through the parser instead of being compared as text, so spacing and
    // order in the JSON may change without breaking this test.
    ASSERT_TRUE(RegistryValues::Parse(text.data(), text.size(), &stored, nullptr)) << text;
    // The short key "Game" is stored under a longer one with a fixed prefix and a closing
    // backslash. With a changed prefix, values already saved would no longer be found.
    EXPECT_EQ(stored["Software\\Quorvane Games\\Game\\"]["Volume"], "-5");
}

TEST_F(PlatformServices, ALongValueOrOneThatIsNotUtf8IsRefusedAndNothingWritten) {
    ASSERT_TRUE(platform.RegistrySetString("Game", "Name", "first"));
    const std::string path = RegistryValues::GetPath();
    const std::string before = ReadAll(path);
    // 259 UTF-16 units fit; one more does not; a character outside the
    // basic plane counts two.
    EXPECT_TRUE(platform.RegistrySetString("Game", "Long", String(std::string(259, 'x').c_str())));
    // Taken after the accepted write of 259 units. The refusals that follow must leave the file
    // equal to this text byte for byte.
    const std::string fitting = ReadAll(path);
    EXPECT_FALSE(platform.RegistrySetString("Game", "Long", String(std::string(260, 'x').c_str())));
    // 258 units plus two for the last character make 260, one too many, although the text has only
    // 259 characters. Counting characters would let it through.
    EXPECT_FALSE(platform.RegistrySetString("Game", "Long",
                                            String((std::string(258, 'x') + "\xF0\x9F\x8E\xAE").c_str())));
    EXPECT_FALSE(platform.RegistrySetString("Game", "Bad", String("\xC3\x28")));
    EXPECT_EQ(ReadAll(path), fitting);
    // Supports the check above: it proves that an accepted write does change the file, so an
    // unchanged file really means that nothing was written.
    EXPECT_NE(before, fitting);
}

TEST_F(PlatformServices, AnUnreadableFileIsKeptAsideWhenAValueIsWritten) {
    const std::string path = RegistryValues::GetPath();
    // An output stream doesn't create folders and would fail without a word, so the parent folder
    // is made first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the platform reads it.
    std::ofstream(path) << "{ not json";
    String value;
    // Reading only reports a miss. The later write is what puts the old text aside under
    // ".corrupt" and starts a new file, so what the user had isn't lost.
    EXPECT_FALSE(platform.RegistryGetString("Game", "Volume", value));
    EXPECT_TRUE(platform.RegistrySetInt("Game", "Volume", 3));
    EXPECT_EQ(ReadAll(path + ".corrupt"), "{ not json");
    EXPECT_TRUE(platform.RegistryGetString("Game", "Volume", value));
    EXPECT_EQ(value, String("3"));
}

std::vector<std::string> gBoxes;
// -1 means that the exit function hasn't been called; the test expects 1.
int gExitCode = -1;

TEST_F(PlatformServices, AFatalErrorShowsItsTwoBoxesAndEndsTheProcessWithOne) {
    gBoxes.clear();
    gExitCode = -1;
    // Both texts are copied into a string at once, because the pointers need not stay valid after
    // the call.
    os::SetMessageBoxHandler([](const char* title, const char* text, os::MessageBoxIcon) {
        gBoxes.push_back(std::string(title) + ": " + text);
    });
    // Unlike a real exit this replacement returns, so ShowFatalError comes back and the test can
    // look at the code.
    Platform_PC::SetExitFunction([](int code) { gExitCode = code; });
    platform.ShowFatalError(7);
    os::SetMessageBoxHandler(nullptr);
    Platform_PC::SetExitFunction(nullptr);
    EXPECT_EQ(gBoxes, (std::vector<std::string>{"Error: Unknown error has occured: 7",
                                                "Error: Unfortunately, this error cannot be recovered."}));
    EXPECT_EQ(gExitCode, 1);
}

std::vector<std::vector<std::string>> gSpawned;
// What the replaced spawn function returns; false plays a program that couldn't be started.
bool gSpawnWorks = true;

TEST_F(PlatformServices, OnlyWebMailAndStorefrontPagesReachXdgOpenAsOneArgument) {
    gSpawned.clear();
    gSpawnWorks = true;
    // The argument list ends with a null pointer, and its entry 0 is the program name again. That
    // is why each recorded call begins with the same name twice.
    Platform_PC::SetSpawnFunction([](const char* program, const char* const* argv) {
        std::vector<std::string> call{program};
        for (const char* const* a = argv; *a; ++a)
            call.emplace_back(*a);
        gSpawned.push_back(call);
        return gSpawnWorks;
    });
    // The blank and the semicolon must arrive inside one argument; a shell command line would
    // split the text there.
    platform.OpenURL("https://example.com/a b;rm -rf ~");
    // The scheme is matched without regard to case, but the page is handed on as written and not
    // put into lower case.
    platform.OpenURL("HTTP://example.com/");
    platform.OpenURL("mailto:ada@example.com");
    platform.OpenURL("steam://store/1");
    // Capturing starts only now, so the text holds just the messages of the next four calls: a
    // page without a scheme, a file, a script and a bare path.
    testing::internal::CaptureStderr();
    platform.OpenURL("example.com");
    platform.OpenURL("file:///etc/passwd");
    platform.OpenURL("javascript:alert(1)");
    platform.OpenURL("/usr/bin/xterm");
    const std::string refused = testing::internal::GetCapturedStderr();
    // From here on the spawn reports failure. The call is still recorded first, which gives the
    // fifth row below.
    gSpawnWorks = false;
    testing::internal::CaptureStderr();
    platform.OpenURL("https://example.com/down");
    const std::string failed = testing::internal::GetCapturedStderr();
    Platform_PC::SetSpawnFunction(nullptr);

    // Four accepted pages and the one whose program failed to start. A refused page leaves no row,
    // because it is turned away before the spawn function.
    const std::vector<std::vector<std::string>> expected = {
        {"xdg-open", "xdg-open", "https://example.com/a b;rm -rf ~"},
        {"xdg-open", "xdg-open", "HTTP://example.com/"},
        {"xdg-open", "xdg-open", "mailto:ada@example.com"},
        {"xdg-open", "xdg-open", "steam://store/1"},
        {"xdg-open", "xdg-open", "https://example.com/down"},
    };
    EXPECT_EQ(gSpawned, expected);
    EXPECT_NE(refused.find("file:///etc/passwd"), std::string::npos) << refused;
    EXPECT_NE(refused.find("javascript:alert(1)"), std::string::npos) << refused;
    EXPECT_NE(refused.find("refused a page that is not http, https, mailto or a storefront's: example.com"),
              std::string::npos)
        << refused;
    EXPECT_NE(failed.find("xdg-open could not be started"), std::string::npos) << failed;
}

TEST_F(PlatformServices, SystemInformationAndTheBuildVersion) {
    PlatformInfoRecord info;
    platform.GetSystemInfo(info);
    // The count depends on the machine, so only its lower bound can be checked.
    EXPECT_GE(info.processorCount, 1);
    EXPECT_EQ(info.deviceType, String("PC"));
    // Compared with the engine's own answer instead of a literal, so a new version number doesn't
    // break the test.
    EXPECT_EQ(platform.GetBuildVersion(), GameEngine::GetExecutableFileVersion());
    EXPECT_EQ(platform.GetPlatformName(), String("PC"));
}

}  // namespace
}  // namespace platform_test
