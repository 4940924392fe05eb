// The platform's script rows in a running engine: per-user values, the two
// prompts answered through the window layer's synthetic input, pages
// opened, the graphics tier's quality, the disconnect-message flag, launched
// processes waited for in a script thread, the external user space, and
// every row this platform answers with a fixed value.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/apptest.h"
#include "gameengine/app/graphics/graphicstier.h"
#include "gameengine/app/scriptapi/luaplatform.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/platform/platformprocess.h"
#include "gameengine/app/prompts/promptwindowsdl.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/window/window.h"
#include "support/glsession.h"

#include <lua.h>

namespace luaplatformrows_test {
namespace {

using Values = std::vector<std::string>;

// Runs the chunk and lists its results as text. Since a number and its text look alike afterwards,
// tests that care ask the script for type() too.
Values Lua(const std::string& text) {
    Values out;
    for (const String& value : ScriptManager::RunString(String(text.c_str()), false))
        out.emplace_back(value.c_str());
    return out;
}

// The drawing back end's windows, with what the prompt set on them.
class RecordingWindow final : public PromptWindow {
public:
    // Takes ownership of the real window but only borrows the two records, which belong to the
    // back end and must outlive this window.
    RecordingWindow(std::unique_ptr<PromptWindow> real, std::map<int32_t, std::string>* texts,
                    std::set<int32_t>* removed)
        : mReal(std::move(real)), mpTexts(texts), mpRemoved(removed) {}
    // Keeps the last text set for each control and passes it on, so the real window still shows
    // what the prompt asked for.
    void SetText(int32_t id, const String& text) override {
        (*mpTexts)[id] = text.c_str();
        mReal->SetText(id, text);
    }
    void RemoveControl(int32_t id) override {
        mpRemoved->insert(id);
        mReal->RemoveControl(id);
    }
    // Everything from here on goes straight to the real window. Typed text therefore never appears
    // in the record; it comes back through ReadField and the script's results.
    void Focus(int32_t id) override { mReal->Focus(id); }
    bool ReadField(int32_t id, std::u16string* text) override { return mReal->ReadField(id, text); }
    void Beep() override { mReal->Beep(); }
    int32_t HandleKey(const window::Message& key) override { return mReal->HandleKey(key); }
    void HandleText(const char* text) override { mReal->HandleText(text); }
    bool OwnsMessage(const window::Message& m) const override { return mReal->OwnsMessage(m); }
    int32_t HandlePointer(const window::Message& m) override { return mReal->HandlePointer(m); }

private:
    std::unique_ptr<PromptWindow> mReal;
    // Owned by the RecordingBackEnd that created this window, as is the set below.
    std::map<int32_t, std::string>* mpTexts;
    std::set<int32_t>* mpRemoved;
};

class RecordingBackEnd final : public PromptBackEnd {
public:
    // The records are emptied first, so they describe only the newest prompt. If the real back end
    // makes no window, null is passed on and nothing is wrapped or counted.
    std::unique_ptr<PromptWindow> Create(const PromptLayout& layout) override {
        mTexts.clear();
        mRemoved.clear();
        std::unique_ptr<PromptWindow> real = mReal.Create(layout);
        if (!real) return nullptr;
        ++mOpened;
        glsession::PinLoadedModules();
        return std::make_unique<RecordingWindow>(std::move(real), &mTexts, &mRemoved);
    }
    PromptBackEnd_SDL mReal;
    // Filled by the window and read by the tests with []. A control that was never given a text
    // therefore reads as empty.
    std::map<int32_t, std::string> mTexts;
    std::set<int32_t> mRemoved;
    int32_t mOpened = 0;
};

class PlatformRows : public apptest::EngineCycleTest {
protected:
    // The engine is started by the base class first; only then is the recording back end put in
    // place of the normal one.
    void SetUp() override {
        apptest::EngineCycleTest::SetUp();
        backEnd.mReal.SetBackgroundImage(std::string());
        ScriptPrompts::SetBackEnd(&backEnd);
    }
    // The prompts shut down before their back end is taken away, since an open window still writes
    // into its records. The back end is a member and dies with the fixture, so the static pointer
    // must not keep it. Resetting the spawn function ends any replacement a test installed.
    void TearDown() override {
        ScriptPrompts::Shutdown();
        ScriptPrompts::SetBackEnd(nullptr);
        Platform_PC::SetSpawnFunction(nullptr);
        apptest::EngineCycleTest::TearDown();
    }
    // One frame is a clock step, an engine loop and a message pump. Keys and text posted
    // beforehand have been handled by the time Frames(1) returns.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            apptest::Advance(0.016);
            GameEngine::Loop();
            Application_PC::PumpMessages();
        }
    }
    // Frames until the script expression is true (the children run on the
    // real clock); false when it never is.
    bool FramesUntil(const std::string& expression) {
        // Sleeps at least 4000 * 5 ms = 20 seconds of real time before giving up. Each pass also
        // runs a frame, because a waiting script thread is resumed by the engine, not by the child
        // process.
        for (int32_t i = 0; i < 4000; ++i) {
            // Only the boolean true matches. An expression that gives nil or a number would wait
            // until the limit, so callers write a comparison such as "code ~= nil".
            if (Lua("return " + expression) == Values{"true"}) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Frames(1);
        }
        return false;
    }
    window::Window* Window() { return GameEngine::GetGameWindow()->GetWindow(); }
    // Posts the press and then the release. Nothing happens until the messages are pumped, so a
    // Frames call has to follow.
    void Key(int32_t key) {
        window::PostKey(Window(), key, true, false, false);
        window::PostKey(Window(), key, false, false, false);
    }

    RecordingBackEnd backEnd;
};

TEST_F(PlatformRows, PerUserValuesAreTextAndOtherKindsWriteNothing) {
    // The number 3 goes in and the text "3" comes out. The short name reads what the long name
    // wrote, so both work on the same values.
    EXPECT_EQ(
        Lua("return PlatformGlobalData_Set('Tale', 'n', 3), pgdg('Tale', 'n'), type(pgdg('Tale', 'n'))"),
        (Values{"true", "3", "string"}));
    // A boolean is refused with false. Reading it afterwards gives empty text, the same as for the
    // key 'None' that was never written.
    EXPECT_EQ(Lua("return pgds('Tale', 'b', true), PlatformGlobalData_Get('Tale', 'b'), "
                  "pgds('Tale', 's', 'text'), pgdg('Tale', 's'), pgdg('None', 'x')"),
              (Values{"false", "", "true", "text", ""}));
    String stored;
    ASSERT_TRUE(QVPlatform::Get()->RegistryGetString("Tale", "n", stored));
    EXPECT_EQ(stored, String("3"));
    // The script cannot tell a refused value from a stored empty one, so the registry itself is
    // asked whether b exists.
    EXPECT_FALSE(QVPlatform::Get()->RegistryGetString("Tale", "b", stored));
}

TEST_F(PlatformRows, ThePasswordBoxAnswersThroughSyntheticInput) {
    // Showing the box only requests it: the window opens with the next frame. Until the box is
    // answered, the result function gives three nils.
    Lua("ShowPasswordBox('ada')");
    EXPECT_EQ(Lua("return IsPasswordBoxFinished(), GetPasswordBoxResults()"),
              (Values{"false", "nil", "nil", "nil"}))
        << "pending";
    Frames(1);
    ASSERT_TRUE(ScriptPrompts::IsOpen());
    // With a single argument the labels and the button take default texts, and the argument fills
    // the user name field.
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdUserLabel], "Email:");
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdPasswordLabel], "Password:");
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdOk], "OK");
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdUserName], "ada");
    EXPECT_EQ(backEnd.mRemoved,
              (std::set<int32_t>{ScriptPrompts::kIdConfirm, ScriptPrompts::kIdConfirmLabel}))
        << "no confirmation";
    // Typing continues after the text already in the field, so "ada" and "@x" give "ada@x". Tab
    // moves on to the password field before "pw" is typed.
    window::PostText(Window(), "@x");
    Key(window::eKey_Tab);
    window::PostText(Window(), "pw");
    Frames(1);
    EXPECT_EQ(Lua("return IsPasswordBoxFinished()"), Values{"false"});
    Key(window::eKey_Return);
    Frames(1);
    // The results are name, password and confirmation. The confirmation control was removed, so
    // its place holds empty text, not nil.
    EXPECT_EQ(Lua("return IsPasswordBoxFinished(), GetPasswordBoxResults()"),
              (Values{"true", "ada@x", "pw", ""}));

    // With all eight arguments the confirmation pair stays, labelled by the last one, and the
    // removal record is empty.
    Lua("ShowPasswordBox('t', 'm', true, 'Go', 'Back', 'A', 'B', 'C')");
    Frames(1);
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdConfirmLabel], "C");
    EXPECT_TRUE(backEnd.mRemoved.empty());
    // Escape also finishes the box, so a script has to check the results for nil: being finished
    // does not mean that there is an answer.
    Key(window::eKey_Escape);
    Frames(1);
    EXPECT_EQ(Lua("return IsPasswordBoxFinished(), GetPasswordBoxResults()"),
              (Values{"true", "nil", "nil", "nil"}))
        << "cancelled";
}

TEST_F(PlatformRows, TheTextBoxAnswersThroughSyntheticInput) {
    // The first argument is already in the field, so typing "am" after "Ad" returns "Adam". The
    // last argument replaces the OK text, while Cancel keeps its default.
    Lua("ShowGenericTextBox('Ad', 'Your name?', true, 4, false, 9, 'Yes')");
    EXPECT_EQ(Lua("return IsGenericTextBoxFinished(), GetGenericTextBoxResults()"), (Values{"false", "nil"}));
    Frames(1);
    ASSERT_TRUE(ScriptPrompts::IsOpen());
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdTextMessage], "Your name?");
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdOk], "Yes");
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdCancel], "Cancel");
    window::PostText(Window(), "am");
    Key(window::eKey_Return);
    Frames(1);
    EXPECT_EQ(Lua("return IsGenericTextBoxFinished(), GetGenericTextBoxResults()"), (Values{"true", "Adam"}));
    // A call without arguments still opens a box. Its nil after Escape also shows that "Adam" from
    // the previous box is not kept.
    Lua("ShowGenericTextBox()");
    Frames(1);
    Key(window::eKey_Escape);
    Frames(1);
    EXPECT_EQ(Lua("return IsGenericTextBoxFinished(), GetGenericTextBoxResults()"), (Values{"true", "nil"}));
}

TEST_F(PlatformRows, TheMessageGoesThroughTheReadingDirectionHook) {
    // The hook edits the text in place. The angle brackets mark whatever passes through it: the
    // message b becomes "<b>" and the other text stays "a".
    ScriptPrompts::SetReadingDirectionHook([](String& text) { text = String("<") + text + String(">"); });
    Lua("ShowGenericTextBox('a', 'b')");
    Frames(1);
    // The hook is static state, so it is taken out before the checks and cannot change the
    // messages of later tests.
    ScriptPrompts::SetReadingDirectionHook(nullptr);
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdTextMessage], "<b>");
    EXPECT_EQ(backEnd.mTexts[ScriptPrompts::kIdText], "a") << "the title stays as it is";
}

// Global because the spawn lambda captures nothing and so cannot reach a local of the test.
std::vector<std::vector<std::string>> gOpened;

TEST_F(PlatformRows, PagesOpenOnlyForSafeSchemesAndTheAchievementUIHasTwoNames) {
    gOpened.clear();
    // Stands in for starting a process: it records the call, starts nothing and reports success.
    // The argument list ends with a null pointer, and its first entry is skipped because the
    // program is recorded separately.
    Platform_PC::SetSpawnFunction([](const char* program, const char* const* argv) {
        std::vector<std::string> call{program};
        for (const char* const* a = argv + 1; *a; ++a)
            call.emplace_back(*a);
        gOpened.push_back(call);
        return true;
    });
    testing::internal::CaptureStderr();
    Lua("PlatformOpenURL('file:///bin/sh') PlatformOpenURL('https://example.com/a b') "
        "PlatformOpenURL('/bin/sh')");
    const std::string log = testing::internal::GetCapturedStderr();
    // Of the three requests only the https page is started; the file address and the bare path
    // never reach the spawn function. The space in the page's address stays inside one argument,
    // so nothing splits it.
    EXPECT_EQ(gOpened, (std::vector<std::vector<std::string>>{{"xdg-open", "https://example.com/a b"}}));
    EXPECT_NE(log.find("refused a page"), std::string::npos) << log;

    lua_State* L = ScriptManager::GetState();
    lua_getglobal(L, "PlatformOpenAchivementUI");
    lua_getglobal(L, "PlatformOpenAchievementUI");
    // Two undefined names would both give null and compare as equal, so one of them has to be a
    // real function before the comparison means anything.
    EXPECT_NE(lua_tocfunction(L, -1), nullptr);
    EXPECT_EQ(lua_tocfunction(L, -1), lua_tocfunction(L, -2));
    // Takes both functions off the shared stack of the main state again.
    lua_settop(L, 0);
}

TEST_F(PlatformRows, MachineRowsAndTheGraphicsQuality) {
    PlatformInfoRecord info;
    // The device name depends on the machine, so the expected text comes from the platform itself.
    QVPlatform::Get()->GetSystemInfo(info);
    EXPECT_EQ(Lua("return PlatformGetDeviceType(), PlatformGetDeviceModel(), PlatformGetDeviceName()"),
              (Values{"PC", "PC", info.deviceName.c_str()}));
    EXPECT_FALSE(info.deviceName.empty()) << "the host name";
    EXPECT_EQ(Lua("return PlatformGetBuildVersion()"), Values{QVPlatform::Get()->GetBuildVersion().c_str()});
    EXPECT_EQ(Lua("return type(IsRunningFromPack()), type(PlatformSupportsHLSVideo())"),
              (Values{"boolean", "boolean"}));

    EXPECT_EQ(Lua("return PlatformGetShowNetworkDisconnectMessage()"), Values{"false"}) << "false at start";
    // The number 1 is accepted as true and comes back as a boolean. The flag outlives the chunk,
    // so it is set back to false afterwards.
    EXPECT_EQ(
        Lua("PlatformSetShowNetworkDisconnectMessage(1) return PlatformGetShowNetworkDisconnectMessage()"),
        Values{"true"});
    Lua("PlatformSetShowNetworkDisconnectMessage(false)");

    // The device class is static state; it is saved here and put back after the loop for later
    // tests.
    const int32_t saved = GraphicsTier::GetDeviceClass();
    // The cases sit at the edges of the steps: 59 gives 4 and 58 gives 3, 46 gives 2 and 45 gives
    // 1, 39 gives 1 and 38 gives 0. Two answers break the order: 57 gives 2 although 53 and 58
    // give 3, and zero or a negative class gives 2, not the lowest quality.
    const struct {
        int32_t deviceClass;
        int32_t quality;
    } kCases[] = {{64, 4}, {59, 4}, {58, 3}, {53, 3}, {57, 2}, {46, 2}, {52, 2},
                  {45, 1}, {39, 1}, {38, 0}, {1, 0},  {0, 2},  {-3, 2}};
    for (const auto& c : kCases) {
        EXPECT_EQ(GetGpuQualityOfDeviceClass(c.deviceClass), c.quality) << c.deviceClass;
        GraphicsTier::SetDeviceClass(c.deviceClass);
        EXPECT_EQ(Lua("return PlatformGetGPUQuality()"), Values{std::to_string(c.quality)}) << c.deviceClass;
    }
    GraphicsTier::SetDeviceClass(saved);
}

// Every fixed row: the values it returns ("n v1 v2 ..."), arguments ignored.
TEST_F(PlatformRows, TheFixedRows) {
    // The first number counts the results, so "0" is no value and "1 nil" is one nil. "1 " with
    // its trailing space is one empty text; trimming that space would break the row.
    const struct {
        const char* name;
        const char* results;
    } kRows[] = {
        {"IsPasswordBoxSupported", "1 true"},
        {"PlatformPlayerSessionStart", "0"},
        {"PlatformPlayerSessionEnd", "0"},
        {"PlatformPlayerSessionPause", "0"},
        {"PlatformPlayerSessionResume", "0"},
        {"PlatformReportProgress", "0"},
        {"PlatformReportEpisodesCompleted", "0"},
        {"PlatformReportIncrementChoiceMade", "0"},
        {"PlatformReportIncrementTimesDied", "0"},
        {"PlatformOpenAccountPickerUI", "0"},
        {"PlatformOpenHelpUI", "0"},
        {"PlatformOpenStore", "0"},
        {"PlatformRequestSignIn", "0"},
        {"PlatformGetStatsByRank", "1 nil"},
        {"PlatformGetStatsByXUID", "1 nil"},
        {"PlatformGetStatsByXUIDList", "1 nil"},
        {"PlatformUpdateStats", "1 false"},
        {"PlatformFlushStats", "1 false"},
        {"ShowGamerCardUI", "0"},
        {"PlatformGetFriends", "0"},
        {"IsChromeOS", "1 false"},
        {"PlatformIsUserSpaceAvailable", "1 true"},
        {"PlatformIsAgeRestricted", "1 false"},
        {"PlatformIsUserSignedIn", "1 true"},
        {"PlatformIsTitleUpdateRequired", "1 false"},
        {"PlatformIsSystemUpdateRequired", "1 false"},
        {"PlatformIsDiscBootGame", "1 false"},
        {"PlatformGetUserName", "1 "},
        {"PlatformGetTextureFormat", "1 unknown"},
        {"PlatformGetIOSDeviceType", "1 unknown"},
        {"PlatformGetFreeDiskSpace", "1 0"},
        {"DbgPlatformForceGPUQuality", "0"},
        {"PlatformIsDocked", "1 true"},
        {"PlatformHasGooglePlayGames", "1 false"},
        {"PlatformChunkPrioritize", "0"},
        {"PlatformChunkCheckProgress", "1 1"},
        {"PlatformChunkCheckETA", "1 0"},
        {"PlatformChunkSetSpeed", "0"},
        {"PlatformChunkGetNumber", "1 0"},
        {"PlatformUpdateActivityIndicator", "0"},
        {"PlatformShowActivityIndicator", "0"},
        {"PlatformHideActivityIndicator", "0"},
        {"PlatformEnableExternalScreenCutoff", "0"},
        {"PlatformSetExternalScreenCutoff", "0"},
        {"PlatformRegisterNotification", "0"},
        {"PlatformUpdateNotification", "1 false"},
        {"PlatformShowKeyboard", "0"},
        {"PlatformHideKeyboard", "0"},
        {"PlatformCanOpenURL", "1 false"},
        {"PlatformGetLaunchURL", "1 "},
        {"PlatformRatingSetStrings", "0"},
        {"PlatformRatingSetParameters", "0"},
        {"PlatformRatingEventNotify", "0"},
        {"PlatformXBOneEnableKinect", "0"},
        {"PlatformSonyShowStoreIcon", "0"},
        {"PlatformStartVideoRecording", "0"},
        {"PlatformVideoRecordingReady", "1 false"},
        {"PlatformSetDockedStateCallback", "0"},
    };
    // Stays defined as a global for the calls below. tostring is needed because table.concat
    // refuses booleans and nil, and the extra parentheses around select cut its results to the
    // single value at i.
    Lua("function ShowResults(...) local out = {tostring(select('#', ...))} "
        "for i = 1, select('#', ...) do out[#out + 1] = tostring((select(i, ...))) end "
        "return table.concat(out, ' ') end");
    for (const auto& row : kRows)
        EXPECT_EQ(Lua(std::string("return ShowResults(") + row.name + "('x', 2, true))"), Values{row.results})
            << row.name;
}

TEST_F(PlatformRows, ALaunchedProcessResumesItsThreadWithTheExitCode) {
    // The result goes into a global because the thread's function has no other way to hand it to a
    // later chunk.
    Lua("ThreadStart(function() missing = PlatformLaunchProcess('quorvane-no-such-program --x') end)");
    EXPECT_EQ(Lua("return missing"), Values{"false"}) << "at once, without waiting";
    // A function called on the main state has no script thread to wait in.
    Lua("function NoThread() nothread = PlatformLaunchProcess('true') end");
    // Calls the function on the main state, which cannot be suspended the way a script thread can,
    // so the launch answers false instead of waiting.
    ScriptManager::CallGlobal("NoThread");
    lua_settop(ScriptManager::GetState(), 0);
    EXPECT_EQ(Lua("return nothread"), Values{"false"}) << "no script thread to wait in";

    // The thread is suspended inside the launch, so ThreadStart comes back with code still nil.
    // The frames that follow resume it with the exit code 3. The quoted part of the command line
    // reaches sh as one argument.
    Lua("code = nil ThreadStart(function() code = PlatformLaunchProcess('sh -c \"exit 3\"') end)");
    EXPECT_EQ(Lua("return code"), Values{"nil"}) << "waiting";
    ASSERT_TRUE(FramesUntil("code ~= nil"));
    EXPECT_EQ(Lua("return code, type(code)"), (Values{"3", "number"}));

    // $$ is the shell's own process id, so the shell kills itself. A process ended by a signal has
    // no exit code, and the script gets 1.
    Lua("ThreadStart(function() signalled = PlatformLaunchProcess('sh -c \"kill -9 $$\"') end)");
    ASSERT_TRUE(FramesUntil("signalled ~= nil"));
    EXPECT_EQ(Lua("return signalled"), Values{"1"}) << "no exit code to read";
}

TEST_F(PlatformRows, TheChildGetsNoEngineDescriptorAndAKilledThreadDropsTheCode) {
    restest::TempFolder folder;
    const std::string listing = folder.File("fds.txt");
    // Opened without the close-on-exec flag, so a child would normally inherit it.
    const int held = open(folder.File("held").c_str(), O_WRONLY | O_CREAT, 0600);  // inheritable
    ASSERT_GE(held, 0);
    // F_DUPFD gives the lowest free number from 100 up and leaves close-on-exec off. A number that
    // high cannot be confused with one that the shell or ls opens for itself.
    const int high = fcntl(held, F_DUPFD, 100);  // inheritable too
    ASSERT_GE(high, 100);
    // The listing is written by the child, so it shows the descriptors that really arrived there.
    // Both descriptors stay open until the child is done.
    Lua("ThreadStart(function() listed = PlatformLaunchProcess('sh -c \"ls /proc/self/fd > " + listing +
        "\"') end)");
    ASSERT_TRUE(FramesUntil("listed ~= nil"));
    close(high);
    close(held);
    EXPECT_EQ(Lua("return listed"), Values{"0"});
    std::ifstream in(listing);
    std::set<std::string> fds;
    for (std::string line; std::getline(in, line);)
        fds.insert(line);
    // The standard three and the folder ls reads.
    EXPECT_EQ(fds.count(std::to_string(high)), 0u);
    for (const std::string& fd : fds)
        EXPECT_LE(std::stoi(fd), 3) << fd;

    // The child sleeps for 0.1 seconds so that the thread is still waiting when it is killed; the
    // wait count of 1 confirms it.
    Lua("resumed = false t = ThreadStart(function() PlatformLaunchProcess('sh -c \"sleep 0.1; exit 4\"') "
        "resumed = true end)");
    EXPECT_EQ(PlatformProcess::GetWaitCount(), 1);
    Lua("ThreadKill(t)");
    // This loop runs no frames, so the wait must end without the engine's help once the child has
    // exited.
    for (int32_t i = 0; i < 4000 && PlatformProcess::GetWaitCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(PlatformProcess::GetWaitCount(), 0);
    // These frames give the engine the chance to resume the thread; resumed staying false shows
    // that the exit code woke nothing.
    Frames(3);
    EXPECT_EQ(Lua("return resumed"), Values{"false"}) << "the code was dropped";
}

TEST_F(PlatformRows, ExternalUserSpaceMountsFoldersThatHoldFiles) {
    // The games folder is looked up below HOME, so pointing HOME at the test's own root keeps the
    // real user folder out of it.
    folders.Set("HOME", folders.Root());
    const std::string games = folders.Root() + "/Documents/Quorvane Games/";
    for (const char* name : {"first", "second"}) {
        std::filesystem::create_directories(games + name);
        std::ofstream(games + name + "/" + name + ".txt") << "x";
    }
    std::filesystem::create_directories(games + "empty");
    // This folder holds a file, so when '../outside' is refused the reason is its place and not a
    // lack of content.
    std::filesystem::create_directories(folders.Root() + "/Documents/outside");
    std::ofstream(folders.Root() + "/Documents/outside/file") << "x";

    // Counts only calls that report success, so a callback with false would leave the number
    // unchanged.
    Lua("calls = 0 function Counted(ok) if ok then calls = calls + 1 end end");
    EXPECT_EQ(Lua("return PlatformMountExternalUserSpace('<Ext>/', {directory_name = ''}, Counted), calls"),
              (Values{"false", "0"}));
    EXPECT_EQ(Lua("return PlatformMountExternalUserSpace('<Ext>/', {{directory_name = '../outside'}, "
                  "{directory_name = 'empty'}, {directory_name = 'missing'}}, Counted), calls"),
              (Values{"false", "0"}))
        << "outside the games folder, empty, absent";
    // The callback may also be given by its global name. Lua evaluates the list from left to
    // right, so calls is read after the mount: the 2 shows one callback for each folder, all run
    // before the function returned.
    EXPECT_EQ(Lua("return PlatformMountExternalUserSpace('<Ext>/', {{directory_name = 'first'}, "
                  "{directory_name = 'second'}}, 'Counted'), calls"),
              (Values{"true", "2"}));
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol("<Ext>/"));
    ASSERT_TRUE(location);
    EXPECT_TRUE(location->HasResource(Symbol("first.txt"))) << "one location, over the first folder";
    // Although two folders were reported as mounted, the name leads only to the first of them.
    EXPECT_FALSE(location->HasResource(Symbol("second.txt")));
    // A single table with directory_name works like a list of one, and without a callback the
    // count stays at 2.
    EXPECT_EQ(Lua("return PlatformMountExternalUserSpace('<Ext2>/', {directory_name = 'second'}), calls"),
              (Values{"true", "2"}))
        << "one name, no callback";

    // The name check by itself: either kind of slash and ".." are refused, while a plain name with
    // a space passes.
    EXPECT_FALSE(IsExternalUserSpaceName("a/b"));
    EXPECT_FALSE(IsExternalUserSpaceName("a\\b"));
    EXPECT_FALSE(IsExternalUserSpaceName("/abs"));
    EXPECT_FALSE(IsExternalUserSpaceName(".."));
    EXPECT_TRUE(IsExternalUserSpaceName("Tale 2"));
}

TEST_F(PlatformRows, AnExternalUserResourceCallsBackBeforeItReturns) {
    // seen starts as 'no' and is read right after the call, so a callback that came in a later
    // frame would be too late to change it.
    EXPECT_EQ(Lua("local seen = 'no' local r = PlatformRequestExternalUserResource('<x>', 'name', "
                  "function(ok) seen = tostring(ok) end) return seen, r"),
              (Values{"true", "true"}));
}

}  // namespace
}  // namespace luaplatformrows_test
