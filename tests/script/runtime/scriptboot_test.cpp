// End to end: a boot script stored by qvscript-build in a folder location
// runs in a fresh state at the next update, its two threads sleep and wait
// for frames in order, a compiled module loads beside it, and a file with a
// syntax error gives its rich error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/scripttest.h"

#ifdef QV_QVSCRIPT_BUILD

namespace {

class ScriptBootTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The tool reads the test key from the configured cipher file.
        sources.Write("cipher.conf", scripttest::ToolCipherConfig());
    }
    // Runs the tool on a source written to the sources folder; true on success.
    bool Store(const std::string& name, const std::string& source, bool compile = false) {
        sources.Write(name, source);
        const std::string command = "QUORVANE_LEGACY_CIPHER='" + sources.File("cipher.conf") + "' '" +
                                    QV_QVSCRIPT_BUILD + "' " + (compile ? "--compile '" : "'") +
                                    sources.File(name) + "' '" + folder.File(name) + "'";
        const bool ok = std::system(command.c_str()) == 0;
        ResourceDirectory::RefreshAll();
        return ok;
    }
    restest::TempFolder sources;
};

TEST_F(ScriptBootTest, BootScriptRunsItsThreadsOverFrames) {
    ASSERT_TRUE(Store("helper.lua", "return {greeting = 'compiled helper'}", true));
    ASSERT_TRUE(
        Store("_boot.lua",
              "order = {}\n"
              "local function note(s) order[#order + 1] = s end\n"
              "helper = require('helper.lua')\n"
              "ThreadStart(function() note('a1') Sleep(0.25) note('a2') WaitForNextFrame() note('a3') end)\n"
              "ThreadStart(function() note('b1') WaitForNextFrame() note('b2') Sleep(0.1) note('b3') end)\n"
              "note('boot')\n"));
    ASSERT_TRUE(Store("broken.lua", "local a = 1\n\nlocal b = = 2\n"));
    const std::string stored = folder.Read("_boot.lua");
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(stored.substr(0, 4), "\x1bLEo");
    EXPECT_EQ(folder.Read("helper.lua").substr(0, 4), "\x1bLEn");

    Run("leftover = true");
    static int uploads;
    uploads = 0;
    ScriptHooks::SetUploadLogs([](bool wait) {
        uploads += wait ? 100 : 1;
        return true;
    });
    ScriptManager::SetBootScript(String("_boot.lua"), true);
    const char* expected[] = {"a1 b1 boot", "a1 b1 boot b2", "a1 b1 boot b2 a2 b3", "a1 b1 boot b2 a2 b3 a3"};
    for (const char* trace : expected) {
        Frame(0.1f);
        L = ScriptManager::GetState();
        EXPECT_EQ(Run1("return table.concat(order, ' ')"), trace);
    }
    EXPECT_EQ(Run("return leftover, loaded, helper.greeting, GetNumExecutingThreads()"),
              (std::vector<std::string>{"nil", "true", "compiled helper", "0"}));
    EXPECT_STREQ(ScriptManager::GetLastSetupScript().c_str(), "_boot.lua");
    // The logs were asked to upload once, without waiting, before the boot.
    EXPECT_EQ(uploads, 1);
    ScriptHooks::SetUploadLogs(nullptr);
    EXPECT_TRUE(ScriptManager::GetBootScript().empty());

    EXPECT_EQ(Run("local f, e = loadfile('broken.lua') return f, tostring(e), e.line, e.message"),
              (std::vector<std::string>{"nil", "@broken.lua:3: unexpected symbol near '='", "3",
                                        "unexpected symbol near '='"}));
}

TEST_F(ScriptBootTest, ToolRefusesWithoutACipherAndForBadSource) {
    sources.Write("ok.lua", "return 1");
    const std::string noCipher = "QUORVANE_LEGACY_CIPHER='" + sources.File("none.conf") + "' '" +
                                 QV_QVSCRIPT_BUILD + "' '" + sources.File("ok.lua") + "' '" +
                                 sources.File("out.lua") + "' 2>/dev/null";
    EXPECT_NE(std::system(noCipher.c_str()), 0);
    EXPECT_FALSE(sources.Exists("out.lua"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Store("bad.lua", "x = = 1", true));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(folder.Exists("bad.lua"));
}

}  // namespace

#endif
