// The developer-tool and tracking functions: the tool-communication answers
// and the placeholders, the take-sheet line step over comma- and
// tab-separated sheets, the conversion driven by its settings, and the
// tracking plug-in loaded from the test program's own folder only.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialog/democonversation.h"
#include "gameengine/dialog/scriptapi/luadevtools.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "platform/os/file.h"
#include "scene/scenetest.h"

namespace luadevtools_test {

PropertySet* gDevToolPrefs = nullptr;

String NoText(uint32_t, void*) { return String(); }

// The language text of the one known line, "?" for any other id.
String FakeText(uint32_t id, void*) { return id == democonversation::kSpokenLine ? String("Welcome") : String("?"); }

class DevTools : public SceneTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        LuaDevTools::BindScriptFunctions();
        SceneTest::SetUp();
        gDevToolPrefs = &prefs;
        EnginePreferences::SetSource([] { return gDevToolPrefs; });
    }
    void TearDown() override {
        EnginePreferences::SetSource(nullptr);
        gDevToolPrefs = nullptr;
        SceneTest::TearDown();
    }
    static std::string Convert(const std::vector<std::string>& lines, bool comma, std::string* remap) {
        LuaDevTools::TakeSheetState state;
        std::string data;
        for (const std::string& line : lines)
            LuaDevTools::ConvertTakeSheetLine(line, comma, state, data, *remap, &FakeText, nullptr);
        return data;
    }

    PropertySet prefs;
    restest::TempFolder sheets;
};

TEST_F(DevTools, TheToolFunctionsReportNoConnectionAndThePlaceholdersHandBackTheirArguments) {
    EXPECT_EQ(Run("return GameComm_Send('hello', 3)"), std::vector<std::string>{"false"});
    EXPECT_EQ(Run("return ToolComm_Connect()"), std::vector<std::string>{"false"});
    EXPECT_EQ(Run("return VexFunc(1, 'a', true)"), (std::vector<std::string>{"1", "a", "true"}));
    EXPECT_EQ(Run("return VexFunc3('b', nil, 2)"), (std::vector<std::string>{"b", "nil", "2"}));
    EXPECT_EQ(Run("return select('#', VexFunc())"), std::vector<std::string>{"0"});
    EXPECT_EQ(Run("return VexFunc2('kept')"), std::vector<std::string>{"kept"}) << "no settings: every job skipped";
}

TEST_F(DevTools, TheLineStepWritesExchangeAndRemappingRows) {
    const std::string line = std::to_string(democonversation::kSpokenLine);
    struct Case {
        const char* mpWhat;
        bool mbComma;
        std::vector<std::string> mLines;
        std::string mData;
        std::string mRemap;
    };
    const Case cases[] = {
        {"comma: take column 0, exchange column 1",
         true,
         {",EX_01,Guide,Boy", "T1,," + line + ",", "T2,,42," + line},
         "Exchange\tEX_01_1\tLine ID\tGuide\t" + line + "\tWelcome\n" + "Exchange\tEX_01_2\tLine ID\tGuide\t42\t?\n" +
             "Exchange\tEX_01_2\tLine ID\tBoy\t" + line + "\tWelcome\n",
         "AudioFile\tT1\tEX_01_1\nAudioFile\tT2\tEX_01_2\n"},
        {"tab: exchange column 0, take column 1",
         false,
         {"EX_02\t\tGuide", "\tT9\t" + line, "\t\t" + line},
         "Exchange\tEX_02_1\tLine ID\tGuide\t" + line + "\tWelcome\n" + "Exchange\tEX_02_1\tLine ID\tGuide\t" + line +
             "\tWelcome\n",
         "AudioFile\tT9\tEX_02_1\n"},
        // A new exchange starts the takes again; a line before any take
        // writes no data.
        {"a new exchange",
         true,
         {",EX_0,", ",," + line, "T0,EX_A,", ",," + line, ",EX_B,", "T1,," + line},
         "Exchange\tEX_A_1\tLine ID\t\t" + line + "\tWelcome\n" + "Exchange\tEX_B_1\tLine ID\t\t" + line +
             "\tWelcome\n",
         "AudioFile\tT0\tEX_A_1\nAudioFile\tT1\tEX_B_1\n"},
        // More fields than the exchange header: the header's field reads
        // as empty.
        {"a line wider than its header", false, {"EX_C\tT1", "\t\t7\t8"},
         "Exchange\tEX_C_1\tLine ID\t\t7\t?\nExchange\tEX_C_1\tLine ID\t\t8\t?\n", "AudioFile\tT1\tEX_C_1\n"},
        {"two fields only", true, {"T1,EX_D", "T2,"}, "", "AudioFile\tT1\tEX_D_1\nAudioFile\tT2\tEX_D_2\n"},
        {"empty fields after the first", true, {"T1,EX_E", "x,,,"}, "", "AudioFile\tT1\tEX_E_1\nAudioFile\tx\tEX_E_2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        std::string remap;
        EXPECT_EQ(Convert(c.mLines, c.mbComma, &remap), c.mData);
        EXPECT_EQ(remap, c.mRemap);
    }
    LuaDevTools::TakeSheetState state;
    std::string data;
    std::string remap;
    LuaDevTools::ConvertTakeSheetLine("T1,EX,12", true, state, data, remap, &NoText, nullptr);
    EXPECT_EQ(data, "Exchange\tEX_1\tLine ID\t12\t12\t\n") << "no such line: an empty text";
}

TEST_F(DevTools, TheConversionRunsTheConfiguredJobsAndSkipsTheOthers) {
    LanguageDB lines;
    democonversation::AddSpokenLine(lines);
    const std::string id = std::to_string(democonversation::kSpokenLine);
    sheets.Write("b.csv", ",EX_B,Guide\r\nT1,," + id + "\r\n");
    sheets.Write("f.txt", "EX_F\t\tGuide\n\tT4\t" + id + "\n" + "\t\t" + std::string(5000, '9') + "\n");
    PropertySet settings;
    const auto set = [&](char letter, const char* kind, const std::string& path) {
        settings.SetKeyValue(Symbol(String::Format("Take Sheet %c %s", letter, kind)), String(path.c_str()));
    };
    for (char letter : {'B', 'F', 'G'}) {
        const std::string stem = sheets.File(std::string(1, char(letter + 32)));
        set(letter, "Input", letter == 'B' ? stem + ".csv" : stem + ".txt");
        set(letter, "Dialog Data", stem + ".dlgdata");
        set(letter, "Remapping", stem + ".remap");
    }
    StoreSet("takesheets.prop", settings);
    prefs.SetKeyValue(Symbol(LuaDevTools::kTakeSheetSettingsKey), String("takesheets.prop"));

    EXPECT_EQ(Run("return VexFunc2()").size(), 0u);
    EXPECT_EQ(sheets.Read("b.dlgdata"), "Exchange\tEX_B_1\tLine ID\tGuide\t" + id + "\tWelcome to the market\n");
    EXPECT_EQ(sheets.Read("b.remap"), "AudioFile\tT1\tEX_B_1\n");
    // The 5,000 digits are cut at 4,095 (and name no line).
    EXPECT_EQ(sheets.Read("f.dlgdata"), "Exchange\tEX_F_1\tLine ID\tGuide\t" + id + "\tWelcome to the market\n" +
                                            "Exchange\tEX_F_1\tLine ID\tGuide\t" + std::string(4093, '9') + "\t\n");
    EXPECT_EQ(sheets.Read("f.remap"), "AudioFile\tT4\tEX_F_1\n");
    EXPECT_FALSE(sheets.Exists("g.dlgdata")) << "a job whose input does not open is skipped";
    EXPECT_FALSE(sheets.Exists("c.dlgdata"));
}

#if defined(QV_TEST_TRACKING_PLUGIN) && defined(QV_TEST_TRACKING_SEARCH_ONLY)
TEST_F(DevTools, TrackingLoadsThePluginFromTheProgramsFolderOnly) {
    const std::string log = sheets.File("tracking.log");
    setenv("QV_TEST_TRACKING_LOG", log.c_str(), 1);
    const auto calls = [&] {
        std::string text;
        bool exists = false;
        os::ReadWholeFile(log.c_str(), &text, &exists, 1 << 20);
        return text;
    };

    // No plug-in of the default name beside the program: nothing happens.
    Run("MorrowSendTracking('launch', 'x', true)");
    EXPECT_EQ(calls(), "");
    // One the loader would find along its search path is not loaded.
    // (Under the address sanitizer dlopen searches the sanitizer runtime's
    // path rather than the program's, so the copy may not be found there.)
    if (void* probe = dlopen(QV_TEST_TRACKING_SEARCH_ONLY, RTLD_NOW | RTLD_LOCAL)) dlclose(probe);
    prefs.SetKeyValue(Symbol(LuaDevTools::kTrackingPluginKey), String(QV_TEST_TRACKING_SEARCH_ONLY));
    Run("MorrowSendTracking('launch')");
    EXPECT_EQ(calls(), "");
    for (const char* refused : {"../dialog/" QV_TEST_TRACKING_PLUGIN, "/tmp/" QV_TEST_TRACKING_PLUGIN, ""}) {
        prefs.SetKeyValue(Symbol(LuaDevTools::kTrackingPluginKey), String(refused));
        EXPECT_EQ(LuaDevTools::GetTrackingPluginPath(), "") << refused;
    }

    prefs.SetKeyValue(Symbol(LuaDevTools::kTrackingPluginKey), String(QV_TEST_TRACKING_PLUGIN));
    const std::string path = LuaDevTools::GetTrackingPluginPath();
    ASSERT_NE(path, "");
    EXPECT_EQ(path.front(), '/');
    // Unloaded again after the call.
    EXPECT_EQ(Run("return select('#', MorrowSendTracking('start', '', true))"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    // Without the flag it stays loaded; the value is read with two or three
    // arguments only.
    Run("MorrowSendTracking('level', '7') MorrowSendTracking('level', 8, false) "
        "MorrowSendTracking('quit', 'v', false, 1)");
    void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded) dlclose(loaded);
    EXPECT_EQ(calls(), "start|2.5.0.3|true|2.5.0.3\n"
                       "level|7|true|2.5.0.3\n"
                       "level|8|true|2.5.0.3\n"
                       "quit|2.5.0.3|true|2.5.0.3\n");
    unsetenv("QV_TEST_TRACKING_LOG");
}
#endif

}  // namespace luadevtools_test
