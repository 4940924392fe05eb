// The save and load script functions: SaveGame writes the name's file part
// as a bundle into the user folder and answers its name (nil when it
// cannot), the pre-save and post-save bracket runs the save-finished text
// once at its outermost end, SaveGameToBundle fills a loaded bundle only,
// LoadGame records the load and holds back a few frames, NewGame and
// ResetGame record the sets a new game keeps, IsSaving follows the bundle
// saves under way, the runtime sets are handed out and cleared, and the
// other platforms' save screens give their fixed answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/save/luasave.h"
#include "save/savetest.h"

namespace luasave_test {

// The frames still held back brought to 0, as frames without a renderer
// skip them.
void DrainSkippedFrames() {
    while (GameEngine::GetSkipRenderCount() > 0)
        GameEngine::RenderFrame();
}

}  // namespace luasave_test

class SaveScripts : public SaveTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them; the
        // shell binds IsSaving.
        GameEngine::RegisterScriptFunctions();
        ::LuaSave::BindScriptFunctions();
        SaveTest::SetUp();
        ScriptManager::SetCurrentScriptName(String("room_boot.lua"));
    }
    void TearDown() override {
        luasave_test::DrainSkippedFrames();
        SaveTest::TearDown();
    }
};

TEST_F(SaveScripts, SaveGameWritesTheFilePartAsABundleAndAnswersItsName) {
    const struct {
        const char* call;
        const char* answer;
        const char* file;  // written into the user folder, or null
    } kCases[] = {
        {"SaveGame('saves/game1.save')", "game1.bundle", "game1.bundle"},
        {"SaveGame('a\\\\b!slot')", "slot.bundle", "slot.bundle"},
        {"SaveGame('plain')", "plain.bundle", "plain.bundle"},
        {"SaveGame('')", "nil", nullptr},
        {"SaveGame('saves/')", "nil", nullptr},
        {"SaveGame()", "nil", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        const size_t before = std::distance(std::filesystem::directory_iterator(userFolder.Folder().c_str()),
                                            std::filesystem::directory_iterator());
        EXPECT_EQ(Run(std::string("return ") + c.call), std::vector<std::string>{c.answer});
        const size_t after = std::distance(std::filesystem::directory_iterator(userFolder.Folder().c_str()),
                                           std::filesystem::directory_iterator());
        if (c.file) {
            ASSERT_TRUE(UserFileExists(c.file));
            std::unique_ptr<ResourceBundle> stored = ReadBundle(UserFile(c.file));
            ASSERT_NE(stored, nullptr);
            SaveGame record;
            ASSERT_TRUE(ReadEntry(*stored, SaveGame::kEntryName, record));
            EXPECT_EQ(record.mLuaDoFile, "room_boot.lua");
        } else {
            EXPECT_EQ(after, before) << "nothing written";
        }
    }
    EXPECT_EQ(Run("return IsSaving()"), std::vector<std::string>{"false"}) << "the write was waited for";
}

TEST_F(SaveScripts, SaveGameAnswersNilWhereTheUserFolderCannotBeWritten) {
    std::filesystem::remove_all(userFolder.Folder().c_str());
    EXPECT_EQ(Run("return SaveGame('game1')"), std::vector<std::string>{"nil"});
    EXPECT_FALSE(std::filesystem::exists(userFolder.Folder().c_str()));
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0);
}

TEST_F(SaveScripts, TheSaveFinishedTextRunsOnceAtTheOutermostPostSave) {
    Run("SetSaveFinishedCallback('Finished = (Finished or 0) + 1')");
    EXPECT_EQ(SaveGameManager::GetSaveFinishedCallback(), "Finished = (Finished or 0) + 1");
    const struct {
        const char* call;
        const char* finished;  // the global after the call
    } kSteps[] = {
        {"SaveLoadPreSave()", "nil"},     {"SaveLoadPreSave()", "nil"},
        {"SaveGame('bracketed')", "nil"}, {"SaveLoadPostSave()", "nil"},
        {"SaveLoadPostSave()", "1"},      {"SaveGame('alone')", "1"},
        {"SaveLoadPostSave()", "1"},      {"SaveLoadPreSave() SaveLoadPostSave()", "2"},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.call);
        EXPECT_TRUE(Run(step.call).empty());
        EXPECT_EQ(Global("Finished"), step.finished);
    }
    EXPECT_TRUE(UserFileExists("bracketed.bundle"));
    EXPECT_TRUE(UserFileExists("alone.bundle"));
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0) << "an unmatched post-save stays at 0";

    // No argument stores the empty text: the next bracket runs nothing.
    Run("SetSaveFinishedCallback() SaveLoadPreSave() SaveLoadPostSave()");
    EXPECT_EQ(Global("Finished"), "2");
    EXPECT_TRUE(SaveGameManager::GetSaveFinishedCallback().empty());
}

// A bracket a script left open when the engine went down counts no more
// once the save games start again; the next bracket ends with the
// indicator down.
TEST_F(SaveScripts, AnOpenBracketDoesNotOutliveTheSaveGamesStartUp) {
    Run("SaveLoadPreSave() SaveLoadPreSave()");
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 2);
    EXPECT_TRUE(SaveLoadManager::IsSaveIndicatorShown());
    SaveGameManager::Shutdown();
    SaveGameManager::Initialize();
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0);
    Run("SaveLoadPreSave()");
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 1);
    Run("SaveLoadPostSave()");
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0);
    EXPECT_FALSE(SaveLoadManager::IsSaveIndicatorShown());
}

TEST_F(SaveScripts, SaveGameToBundleFillsALoadedBundleOnly) {
    ASSERT_EQ(Run1("return SaveGame('slot')"), "slot.bundle");
    const containertest::Bytes onDisk = UserFile("slot.bundle");
    EXPECT_EQ(Run("return SaveGameToBundle('missing'), SaveGameToBundle(), SaveGameToBundle('slot.prop')"),
              (std::vector<std::string>{"false", "false", "false"}));
    ScriptManager::SetCurrentScriptName(String("later_boot.lua"));
    EXPECT_EQ(Run("return SaveGameToBundle('slot')"), std::vector<std::string>{"true"});
    ResourceBundle* bundle = Bundle("slot.bundle").GetObject();
    ASSERT_NE(bundle, nullptr);
    Handle<SaveGame> record(bundle->GetResource(Symbol(SaveGame::kEntryName)));
    ASSERT_NE(record.GetObject(), nullptr);
    EXPECT_EQ(record.GetObject()->mLuaDoFile, "later_boot.lua");
    EXPECT_EQ(UserFile("slot.bundle"), onDisk) << "the file is not written";
}

TEST_F(SaveScripts, LoadGameRecordsTheLoadAndHoldsBackAtLeastThreeFrames) {
    ASSERT_EQ(Run1("return SaveGame('slot')"), "slot.bundle");
    const struct {
        int32_t before;
        const char* call;
        int32_t after;
        bool recorded;
    } kCases[] = {
        {0, "LoadGame('slot')", 3, true},       {10, "LoadGame('slot.bundle')", 10, true},
        {3, "LoadGame('slot')", 3, true},       {2, "LoadGame('slot')", 3, true},
        {0, "LoadGame('missing')", 0, false},   {0, "LoadGame()", 0, false},
        {0, "LoadGame('slot.prop')", 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        luasave_test::DrainSkippedFrames();
        GameEngine::RaiseSkipRenderCount(c.before);
        EXPECT_TRUE(Run(c.call).empty());
        EXPECT_EQ(GameEngine::GetSkipRenderCount(), c.after);
        EXPECT_EQ(SaveGameManager::HasPendingRequest(), c.recorded);
        // A new game with no script drops what was recorded.
        SaveGameManager::NewGame(String(), List<Symbol>());
    }
}

TEST_F(SaveScripts, NewGameKeepsTheEnabledSaveGameSetsAndResetGameTheNamedOnes) {
    MakeSet("Chapter 2", true);
    MakeSet("Chapter 1", true);
    MakeSet("Chapter 3", false);
    MakeSet("Extras", true, false);
    using Names = std::vector<Symbol>;
    const auto pending = [] {
        const List<Symbol>& sets = SaveGameManager::GetPendingSetNames();
        return Names(sets.begin(), sets.end());
    };
    // In the order of the set map.
    std::map<Symbol, int> order{{Symbol("Chapter 1"), 0}, {Symbol("Chapter 2"), 0}};
    Names saveGameSets;
    for (const auto& entry : order)
        saveGameSets.push_back(entry.first);

    const struct {
        const char* call;
        const char* script;
        Names sets;
    } kCases[] = {
        {"NewGame('start.lua')", "start.lua", saveGameSets},
        {"ResetGame('reset.lua', {'Chapter 3', StringToSymbol('Extras'), 7, 'Chapter 1'})", "reset.lua",
         Names{Symbol("Chapter 3"), Symbol("Extras"), Symbol(), Symbol("Chapter 1")}},
        {"ResetGame('reset.lua')", "reset.lua", Names{}},
        {"ResetGame('reset.lua', 'Chapter 1')", "reset.lua", Names{}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(Run(c.call).empty());
        EXPECT_TRUE(SaveGameManager::HasPendingRequest());
        EXPECT_EQ(SaveGameManager::GetPendingScript(), c.script);
        EXPECT_EQ(pending(), c.sets);
    }
    // Only recorded: the sets are as they were until the frame's step.
    EXPECT_TRUE(IsOn("Chapter 2"));
    EXPECT_FALSE(IsOn("Chapter 3"));
}

TEST_F(SaveScripts, IsSavingFollowsTheBundleSavesUnderWay) {
    ASSERT_EQ(Run1("return SaveGame('slot')"), "slot.bundle");
    EXPECT_EQ(Run1("return IsSaving()"), "false");
    ResourceBundle* bundle = Bundle("slot.bundle").GetObject();
    ASSERT_NE(bundle, nullptr);
    // A save of the bundle whose copy is a job the main queue finishes.
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("slot.bundle")), user);
    ASSERT_EQ(Meta::PerformOperation(bundle, GetMetaClassDescription<ResourceBundle>(), nullptr,
                                     MetaOperation_Save, &request),
              eMetaOp_Succeed);
    EXPECT_EQ(ResourceBundle::IsSaving(), Run1("return IsSaving()") == "true");
    EXPECT_EQ(Run1("return IsSaving()"), "true");
    bundle->WaitForPendingJob();
    EXPECT_EQ(Run1("return IsSaving()"), "false");
}

TEST_F(SaveScripts, RuntimeSetsAreHandedOutByNameAndCleared) {
    EXPECT_EQ(Run1("local set = SaveLoadGetRuntimeProperties('fresh.prop') return type(set)"), "table");
    Handle<PropertySet> fresh = SaveLoadManager::GetRuntimeProperties(Symbol("fresh.prop"));
    ASSERT_NE(fresh.GetObject(), nullptr);
    EXPECT_EQ(fresh->GetNumKeys(false), 0);
    // The handle pushed is the set's: a key set through it is there.
    fresh->SetKeyValue(Symbol("door"), false);
    Run("PropertySet(SaveLoadGetRuntimeProperties('fresh.prop'), 'door', true)");
    ASSERT_NE(fresh->GetKeyValue<bool>(Symbol("door")), nullptr);
    EXPECT_TRUE(*fresh->GetKeyValue<bool>(Symbol("door")));
    // By its Symbol: the same set.
    Run("PropertySet(SaveLoadGetRuntimeProperties(StringToSymbol('fresh.prop')), 'door', false)");
    EXPECT_FALSE(*fresh->GetKeyValue<bool>(Symbol("door")));

    EXPECT_TRUE(Run("SaveLoadClearRuntimeProperties()").empty());
    fresh = SaveLoadManager::GetRuntimeProperties(Symbol("fresh.prop"));
    ASSERT_NE(fresh.GetObject(), nullptr);
    EXPECT_EQ(fresh->GetKeyValue<bool>(Symbol("door")), nullptr);
}

// A clear deletes the runtime sets nobody holds; a held one stays the same
// object, empty, its don't-save flag gone and still persistent until a
// clear with release.
TEST_F(SaveScripts, AClearDeletesLooseRuntimeSetsAndEmptiesHeldOnes) {
    Handle<PropertySet> held = SaveLoadManager::GetRuntimeProperties(Symbol("held.prop"));
    ASSERT_NE(held.GetObject(), nullptr);
    PropertySet* object = held.GetObject();
    held->SetKeyValue(Symbol("door"), true);
    held->mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);
    {
        Handle<PropertySet> loose = SaveLoadManager::GetRuntimeProperties(Symbol("loose.prop"));
        ASSERT_NE(loose.GetObject(), nullptr);
        loose->SetKeyValue(Symbol("door"), true);
    }
    SaveLoadManager::ClearRuntimeProperties(false);

    EXPECT_EQ(held.GetObject(), object);
    EXPECT_EQ(held->GetNumKeys(false), 0);
    EXPECT_FALSE(held->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames));
    ASSERT_NE(held.GetObjectInfo(), nullptr);
    EXPECT_TRUE(held.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    HandleBase gone;
    ObjCacheMgr::FindCachedObject(gone, SaveLoadManager::GetRuntimeAddress(Symbol("loose.prop")));
    EXPECT_TRUE(gone.IsEmpty() || !gone.GetObjectInfo()->GetLoadedObject());

    SaveLoadManager::ClearRuntimeProperties(true);
    EXPECT_EQ(held.GetObject(), object);
    EXPECT_FALSE(held.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
}

TEST_F(SaveScripts, OtherPlatformsSaveScreensGiveFixedAnswers) {
    const struct {
        const char* call;
        std::vector<std::string> answer;
    } kRows[] = {
        {"CacheSaveGameImage('slot', 1)", {}},
        {"DbgListSaveData()", {}},
        {"SaveLoadRemoveUserFiles('slot')", {}},
        {"SaveLoadSetSaveDisplayName('slot', 'Chapter 1')", {}},
        {"GetSaveGameImage('slot')", {"nil"}},
        {"SaveGameIncremental('slot', true)", {""}},
        {"SaveLoadGetSystemWriteOpUnderwayMessage()", {""}},
        {"SaveLoadHasAvailableSpace(1000000)", {"true"}},
        {"SaveLoadCreateBanner('x')", {"false"}},
        {"SetSaveIndicatorColors(1, 2)", {"false"}},
        {"SetupSaveIndicatorDisplay(1)", {"false"}},
        {"SetupSaveIndicatorFlipBook('book')", {"false"}},
        {"SetupSaveIndicatorSpinner('spin')", {"false"}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Run(std::string("return ") + row.call), row.answer);
    }
    EXPECT_FALSE(UserFileExists("slot.bundle")) << "SaveGameIncremental saves nothing";
}
