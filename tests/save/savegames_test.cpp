// Saving: a save fills a bundle in the user folder inside the call and
// writes it (a missing location writes nothing); its "default.save" holds
// the running game's script, placements, runtime-set names and save-game
// sets, and each runtime set is an entry of its own; saving again into the
// bundle just loaded rewrites the record and only the sets that changed;
// the write bracket shows the indicator once around a bracketed save.
#include <gtest/gtest.h>

#include "gameengine/save/saveevents.h"
#include "save/savetest.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace savegames_test {

using savetest::gHeard;
using savetest::HeardWith;

Set<Symbol> Names(std::initializer_list<const char*> names) {
    Set<Symbol> out;
    for (const char* name : names)
        out.insert(Symbol(name));
    return out;
}

Set<Symbol> EntryNames(ResourceBundle& bundle) {
    Set<Symbol> out;
    bundle.GetResourceNames(out, nullptr);
    return out;
}

}  // namespace savegames_test

using namespace savegames_test;

class SaveGames : public SaveTest {
protected:
    // "room.scene" open with "hero" moved from where the scene puts it.
    void OpenRoom() {
        std::unique_ptr<Scene> room = MakeScene("room.scene", {"hero", "chair"});
        room->FindAgentInfo(Symbol("hero"))
            ->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey), savetest::Placed({1, 0, 0}));
        StoreScene(*room);
        room.reset();
        ASSERT_NE(OpenNow("room.scene"), nullptr);
        scenetest::Find("hero")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4, 0, 2)));
    }
};

TEST_F(SaveGames, ASaveWritesItsBundleInTheUserFolderAndAMissingLocationWritesNothing) {
    OpenRoom();
    ScriptManager::SetCurrentScriptName(String("room_boot.lua"));
    // The name's file part, with the extension "bundle".
    ASSERT_TRUE(Save("slots/first.sav"));
    ASSERT_TRUE(UserFileExists("first.bundle"));
    std::unique_ptr<ResourceBundle> stored = ReadBundle(UserFile("first.bundle"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(EntryNames(*stored).count(Symbol(SaveGame::kEntryName)), 1u);
    SaveGame record;
    ASSERT_TRUE(ReadEntry(*stored, SaveGame::kEntryName, record));
    EXPECT_EQ(record.mLuaDoFile, "room_boot.lua");
    ASSERT_EQ(record.mAgentInfo.GetSize(), 1);
    EXPECT_EQ(record.mAgentInfo[0].mAgentName, Symbol("hero"));
    EXPECT_EQ(record.mAgentInfo[0].mSceneName, Symbol("room.scene"));
    EXPECT_EQ(record.mAgentInfo[0].mPosition, Vector3(4, 0, 2));
    // The duration is logged on every save, at severity 10.
    EXPECT_EQ(HeardWith("Save Duration"), std::vector<std::string>{"Save Duration number 10"});

    const std::vector<std::string> before = [&] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(userFolder.Folder().c_str()))
            files.push_back(entry.path().filename().string());
        return files;
    }();
    gHeard.clear();
    EXPECT_FALSE(SaveGameManager::SaveGame(ResourceAddressString("/no/such/folder/second.bundle")));
    EXPECT_FALSE(UserFileExists("second.bundle"));
    std::vector<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder.Folder().c_str()))
        after.push_back(entry.path().filename().string());
    EXPECT_EQ(after, before);
    EXPECT_EQ(HeardWith("Save Duration"), std::vector<std::string>{"Save Duration number 10"});
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0);

    ResourceAddressString address;
    String file;
    EXPECT_FALSE(SaveGameManager::GetUserSaveAddress(String("slots/"), address, file));
}

// The record as stored in the bundle file: its four members, in order, and
// the runtime set entries it names beside it; read back from the file and
// written again, the record's bytes are the same.
TEST_F(SaveGames, TheBundleHoldsTheRecordAndEachRuntimeSetAndReadsBackByteForByte) {
    OpenRoom();
    ScriptManager::SetCurrentScriptName(String("room_boot.lua"));
    MakeSet("Chapter 1", true);
    Handle<PropertySet> logic = SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"));
    logic->SetKeyValue(Symbol("door open"), true);
    ASSERT_TRUE(Save("golden"));

    std::unique_ptr<ResourceBundle> stored = ReadBundle(UserFile("golden.bundle"));
    ASSERT_NE(stored, nullptr);
    SaveGame record;
    ASSERT_TRUE(ReadEntry(*stored, SaveGame::kEntryName, record));
    EXPECT_EQ(record.mEnabledDynamicSets, Names({"Chapter 1"}));
    EXPECT_EQ(record.mRuntimePropNames.count(Symbol("logic.prop")), 1u);
    for (const Symbol& name : record.mRuntimePropNames)
        EXPECT_EQ(EntryNames(*stored).count(name), 1u) << name.AsDebugString();
    EXPECT_EQ(EntryNames(*stored).size(), record.mRuntimePropNames.size() + 1);
    PropertySet logicBack;
    ASSERT_TRUE(ReadEntry(*stored, "logic.prop", logicBack));
    const bool* open = logicBack.GetKeyValue<bool>(Symbol("door open"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(*open);

    // The record's body is its four members and nothing else.
    golden::Writer members;
    for (auto write :
         {+[](SaveGame&s, MetaStream&w) { return Perform(s.mLuaDoFile, MetaOperation_Serialize, &w); },
          +[](SaveGame&s, MetaStream&w) { return Perform(s.mAgentInfo, MetaOperation_Serialize, &w); },
          +[](SaveGame&s, MetaStream&w) { return Perform(s.mRuntimePropNames, MetaOperation_Serialize, &w); },
          +[](SaveGame&s, MetaStream&w) {
              return Perform(s.mEnabledDynamicSets, MetaOperation_Serialize, &w);
          }}) {
        members.Stream().BeginBlock();
        ASSERT_EQ(write(record, members.Stream()), eMetaOp_Succeed);
        members.Stream().EndBlock();
    }
    golden::Writer whole;
    ASSERT_EQ(Perform(record, MetaOperation_Serialize, &whole.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(whole.Written(), members.Written());
    // The stored entry is the nested stream of exactly that record.
    EXPECT_EQ(EntryBytes(*stored, SaveGame::kEntryName),
              golden::ObjectFile(&record, GetMetaClassDescription<SaveGame>()));
}

// Only enabled sets flagged as belonging to saved games are recorded, never
// the writeback cache.
TEST_F(SaveGames, OnlyEnabledSaveGameSetsAreRecordedAndNeverTheWritebackCache) {
    MakeSet("Chapter 1", true);
    MakeSet("Chapter 2", false);
    MakeSet("Constant", true, false);
    MakeSet(SaveGameManager::kWritebackCacheSet, true);
    ASSERT_TRUE(Save("sets"));
    std::unique_ptr<ResourceBundle> stored = ReadBundle(UserFile("sets.bundle"));
    ASSERT_NE(stored, nullptr);
    SaveGame record;
    ASSERT_TRUE(ReadEntry(*stored, SaveGame::kEntryName, record));
    EXPECT_EQ(record.mEnabledDynamicSets, Names({"Chapter 1"}));
}

// After a load, saving into the same bundle writes the record again and the
// sets changed since, and leaves every other set's stored bytes as they were.
TEST_F(SaveGames, SavingIntoTheLoadedBundleRewritesTheRecordAndOnlyTheChangedSets) {
    ScriptManager::SetCurrentScriptName(String("first.lua"));
    Handle<PropertySet> kept = SaveLoadManager::GetRuntimeProperties(Symbol("kept.prop"));
    kept->SetKeyValue(Symbol("count"), int32_t(1));
    Handle<PropertySet> changed = SaveLoadManager::GetRuntimeProperties(Symbol("changed.prop"));
    changed->SetKeyValue(Symbol("count"), int32_t(1));
    ASSERT_TRUE(Save("slot"));
    WriteScript("first.lua", "Booted = true");
    SaveGameManager::LoadGame(Bundle("slot.bundle"));
    Frame();
    ASSERT_EQ(Global("Booted"), "true");
    std::unique_ptr<ResourceBundle> first = ReadBundle(UserFile("slot.bundle"));
    ASSERT_NE(first, nullptr);

    changed = SaveLoadManager::GetRuntimeProperties(Symbol("changed.prop"));
    changed->SetKeyValue(Symbol("count"), int32_t(2));
    ScriptManager::SetCurrentScriptName(String("second.lua"));
    ASSERT_TRUE(Save("slot"));
    std::unique_ptr<ResourceBundle> second = ReadBundle(UserFile("slot.bundle"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(EntryNames(*second), EntryNames(*first));
    EXPECT_EQ(EntryBytes(*second, "kept.prop"), EntryBytes(*first, "kept.prop"));
    EXPECT_NE(EntryBytes(*second, "changed.prop"), EntryBytes(*first, "changed.prop"));
    SaveGame record;
    ASSERT_TRUE(ReadEntry(*second, SaveGame::kEntryName, record));
    EXPECT_EQ(record.mLuaDoFile, "second.lua");
    PropertySet back;
    ASSERT_TRUE(ReadEntry(*second, "changed.prop", back));
    ASSERT_NE(back.GetKeyValue<int32_t>(Symbol("count")), nullptr);
    EXPECT_EQ(*back.GetKeyValue<int32_t>(Symbol("count")), 2);
}

// The indicator: up at the bracket's first call, down at its last, the
// save-finished text run once there; a save alone shows nothing.
TEST_F(SaveGames, TheBracketShowsTheIndicatorOnceAroundASaveAndASaveAloneShowsNothing) {
    SaveGameManager::SetSaveFinishedCallback(String("SaveFinished = (SaveFinished or 0) + 1"));
    ASSERT_TRUE(Save("plain"));
    EXPECT_TRUE(HeardWith("indicator").empty());
    EXPECT_EQ(Global("SaveFinished"), "nil");

    SaveGameManager::BeginWrite(true);
    EXPECT_EQ(HeardWith("indicator"), std::vector<std::string>{"indicator 1"});
    ASSERT_TRUE(Save("bracketed"));
    EXPECT_EQ(HeardWith("indicator"), std::vector<std::string>{"indicator 1"});
    EXPECT_EQ(Global("SaveFinished"), "nil");
    SaveGameManager::EndWrite();
    EXPECT_EQ(HeardWith("indicator"), (std::vector<std::string>{"indicator 1", "indicator 2"}));
    EXPECT_EQ(Global("SaveFinished"), "1");
    EXPECT_FALSE(SaveLoadManager::IsSaveIndicatorShown());
}
