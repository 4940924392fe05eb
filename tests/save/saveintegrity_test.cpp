// What a save file's damage does to a load: a save the engine wrote and a
// single byte of it changed never loads (its seal catches the change, and
// the game goes on with a line that says the save does not load).
#include <gtest/gtest.h>

#include <fstream>

#include "gameengine/app/gameengine.h"
#include "gameengine/save/luasave.h"
#include "save/savetest.h"
#include "support/logcapture.h"

using savetest::HeardWith;

class SaveIntegrity : public SaveTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        GameEngine::RegisterScriptFunctions();
        ::LuaSave::BindScriptFunctions();
        SaveTest::SetUp();
        WriteScript("room_boot.lua", "Booted = loaded and 'loaded' or 'fresh'");
        std::unique_ptr<Scene> room = MakeScene("room.scene", {"hero", "chair"});
        StoreScene(*room);
        room.reset();
        ScriptManager::SetBootScript(String("room_boot.lua"), false);
        Frame();
        ASSERT_EQ(Global("Booted"), "fresh");
        ASSERT_NE(OpenNow("room.scene"), nullptr);
        Run("Marker = 1");
    }
    std::string UserPath(const std::string& name) const {
        return std::string(userFolder.Folder().c_str()) + name;
    }
    void WriteUserFile(const std::string& name, const containertest::Bytes& bytes) {
        std::ofstream out(UserPath(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        ResourceDirectory::RefreshAll();
    }
    // A save as a game makes one: a moved agent, a save-game set, runtime
    // sets with numbers, flags and text.
    containertest::Bytes RealSave() {
        scenetest::Find("hero")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4, 0, 2)));
        MakeSet("Chapter 1", true);
        Handle<PropertySet> logic = SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"));
        logic->SetKeyValue(Symbol("door open"), true);
        logic->SetKeyValue(Symbol("coins"), int32_t(37));
        logic->SetKeyValue(Symbol("last line"), String("The lantern has gone out; the road north is dark."));
        // A journal of a chapter's worth of entries.
        for (int32_t chapter = 1; chapter <= 6; ++chapter) {
            Handle<PropertySet> journal =
                SaveLoadManager::GetRuntimeProperties(Symbol("journal" + std::to_string(chapter) + ".prop"));
            for (int32_t entry = 0; entry < 8; ++entry)
                journal->SetKeyValue(Symbol("entry " + std::to_string(entry)),
                                     String("Chapter " + std::to_string(chapter) +
                                            ": met the guard at the gate and paid the toll, " +
                                            std::to_string(entry) + " coins."));
        }
        ScriptManager::SetCurrentScriptName(String("room_boot.lua"));
        EXPECT_TRUE(Save("real"));
        return UserFile("real.bundle");
    }
    // The request was dropped and the running game is untouched.
    void ExpectGameGoesOn() {
        EXPECT_FALSE(SaveGameManager::HasPendingRequest());
        EXPECT_TRUE(HeardWith("teardown").empty());
        EXPECT_NE(Scene::FindSceneBySymbol(Symbol("room.scene")), nullptr);
        EXPECT_EQ(Global("Marker"), "1");
        EXPECT_TRUE(ScriptManager::GetBootScript().empty());
    }
};

// 200 single-byte changes spread over a real save: not one of them loads,
// each leaves a line saying the save does not load, and the game goes on.
// The save itself, unchanged, loads.
TEST_F(SaveIntegrity, NoSingleByteChangeOfARealSaveLoads) {
    const containertest::Bytes whole = RealSave();
    ASSERT_GT(whole.size(), 4000u);
    int32_t loaded = 0;
    for (int32_t i = 0; i < 200; ++i) {
        containertest::Bytes changed = whole;
        const size_t at = size_t(i) * whole.size() / 200 + size_t(i % 7);
        changed[at] = uint8_t(changed[at] ^ uint8_t(1 + (i * 37) % 255));
        const std::string file = "flip" + std::to_string(i) + ".bundle";
        SCOPED_TRACE(file + " at byte " + std::to_string(at));
        WriteUserFile(file, changed);
        savetest::gHeard.clear();
        testsupport::LogCapture log;
        SaveGameManager::LoadGame(Bundle(file.c_str()));
        if (SaveGameManager::Update()) {
            ++loaded;
            ScriptManager::Update();
            ASSERT_NE(OpenNow("room.scene"), nullptr);
            Run("Marker = 1");
            continue;
        }
        EXPECT_TRUE(log.Has("does not load")) << "no line tells why";
        ExpectGameGoesOn();
    }
    EXPECT_EQ(loaded, 0) << "changed saves that loaded";

    WriteUserFile("copy.bundle", whole);
    SaveGameManager::LoadGame(Bundle("copy.bundle"));
    EXPECT_TRUE(SaveGameManager::Update());
    ScriptManager::Update();
    EXPECT_EQ(Global("Booted"), "loaded");
}
