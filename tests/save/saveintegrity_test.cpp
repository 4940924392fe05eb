// What a save file's damage does to a load: a save the engine wrote and a
// single byte of it changed never loads (its seal catches the change, and
// the game goes on with a line that says the save does not load); an empty
// bundle file is no save rather than a damaged one; and the hidden files
// saves killed before their end left in the user folder are removed at
// start-up and before the next save, sparing those of running processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/save/luasave.h"
#include "save/savetest.h"
#include "support/logcapture.h"

namespace saveintegrity_test {

// The pid of a process that has ended (and been reaped).
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string ScratchName(pid_t pid, int n) {
    return ".qvnew-" + std::to_string(pid) + "-" + std::to_string(n);
}

}  // namespace saveintegrity_test

using namespace saveintegrity_test;

class SaveIntegrity : public SaveRoomTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        GameEngine::RegisterScriptFunctions();
        ::LuaSave::BindScriptFunctions();
        SaveRoomTest::SetUp();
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

// The file a save into a new name starts from, or what a save cut off before
// its first write leaves: loading it reports that it holds no save, not
// damage, and the game goes on; through the script function nothing is
// requested.
TEST_F(SaveIntegrity, AnEmptyBundleFileIsNoSave) {
    WriteUserFile("empty.bundle", {});
    {
        testsupport::LogCapture log;
        SaveGameManager::LoadGame(Bundle("empty.bundle"));
        EXPECT_FALSE(SaveGameManager::Update());
        ExpectGameGoesOn();
        EXPECT_TRUE(log.Has("holds no save (its file is empty)"));
        EXPECT_FALSE(log.Has("does not load"));
        EXPECT_FALSE(log.Has("damaged"));
        EXPECT_EQ(log.mLines.size(), 1u);
    }
    testsupport::LogCapture log;
    EXPECT_TRUE(Run("LoadGame('empty')").empty());
    EXPECT_FALSE(SaveGameManager::HasPendingRequest());
    EXPECT_TRUE(log.Has("holds no save (its file is empty)"));
    EXPECT_EQ(log.mLines.size(), 1u);
    EXPECT_TRUE(UserFileExists("empty.bundle")) << "the empty file stays";
}

// Hidden files of killed saves: those of a process that has ended go at
// start-up and before the next save; those of running processes (this one,
// its parent) stay, as does anything else.
TEST_F(SaveIntegrity, WhatKilledSavesLeftIsRemovedAtStartUpAndBeforeTheNextSave) {
    const std::string mine = ScratchName(::getpid(), 1);
    const std::string parents = ScratchName(::getppid(), 2);
    const std::string other = ".qvnew-x-1";
    for (const std::string& name : {mine, parents, other})
        WriteUserFile(name, containertest::Bytes(64, 1));
    const auto kept = [&] {
        for (const std::string& name : {mine, parents, other})
            EXPECT_TRUE(UserFileExists(name.c_str())) << name;
    };

    const std::string killedBeforeStart = ScratchName(EndedProcess(), 3);
    WriteUserFile(killedBeforeStart, containertest::Bytes(4096, 2));
    SaveGameManager::Shutdown();
    SaveGameManager::Initialize();
    EXPECT_FALSE(UserFileExists(killedBeforeStart.c_str()));
    kept();

    const std::string killedMeanwhile = ScratchName(EndedProcess(), 4);
    WriteUserFile(killedMeanwhile, containertest::Bytes(4096, 3));
    ASSERT_TRUE(Save("next"));
    EXPECT_FALSE(UserFileExists(killedMeanwhile.c_str()));
    kept();
}
