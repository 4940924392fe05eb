// End to end: the demo's legacy dialog (demo/scenes/demo_legacy.dlg.json)
// and its english database (demo_english.langdb.json), read as the engine
// reads object streams, play headless under the manager: the run's begin and
// new-choice callbacks, the chosen item's exchange chore at priority 9900
// whose line is tagged with the run, the linked branch whose exit trigger 2
// ends the run and releases the script waiting on it, the market branch's
// background chore whose state the run keeps while the branch plays and lets
// go with its controller reference when the run ends, the solo item shown as
// timed text with one subtitle for its line, and the runtime state set
// written and read back as a save carries it, keeping every item's exchange
// position.
#include <gtest/gtest.h>

#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "dialog/legacyruntimetest.h"
#include "support/demodata.h"

namespace {

using legacyruntimetest::Take;
using LegacyEvents = std::vector<std::string>;

int32_t gSubtitlesShown = 0;
void CountSubtitle(int32_t) { ++gSubtitlesShown; }

class LegacyRuntimeEndToEnd : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        // A line's track reads the chore engine's play request, as the
        // dialog area's start-up sets it.
        LinePlaybackHooks hooks = LinePlayback::GetHooks();
        hooks.mpReadRequest = &LinePlayback::ReadChoreRequest;
        hooks.mpAttachTimeControl = &LinePlayback::AttachChoreTimeControl;
        hooks.mpAttachContributionControl = &LinePlayback::AttachChoreContributionControl;
        LinePlayback::SetHooks(hooks);
    }
    void TearDown() override {
        LinePlayback::SetHooks(LinePlaybackHooks());
        Subtitle::GetCreateCallback().Clear();
        lines = Handle<LanguageDB>();
        LegacyRuntimeTest::TearDown();
    }

    // The demo's object-stream text read into the object.
    template <class T>
    void ReadDemo(const char* name, T& object) {
        const std::string text = demodata::ReadText(demodata::DemoFile(std::string(name) + ".json"));
        ASSERT_FALSE(text.empty()) << name;
        MetaStream_JSON stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(containertest::MemoryOf(containertest::Bytes(text.begin(), text.end())),
                                  MetaStream::eMode_Read, &compress));
        MetaClassDescription* type = GetMetaClassDescription<T>();
        EXPECT_EQ(Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream), eMetaOp_Succeed);
        EXPECT_EQ(Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream),
                  eMetaOp_Succeed);
        stream.Close();
    }

    // A per-language database with the greeting's spoken line, and a chore
    // speaking it on its speaker.
    Handle<Chore> GreetingChore() {
        const uint32_t id = LanguageDB::MakeResourceID(1, 1, 1);
        {
            LanguageDB database;
            database.miUniqueID = 1;
            database.miNextUniqueID = 2;
            database.mProjectID = 1;
            LanguageRes& line = database.mLanguageResources[id];
            line.mID = id;
            line.mResName = Symbol("greeting_1.lang");
            LanguageResLocal local;
            local.mPrefix = String("HERO");
            local.mText = String("Good morning.");
            line.mLocalData.PushBack(local);
            WriteFile("demo_lines.landb",
                      scenetest::FileOfObject(&database, GetMetaClassDescription<LanguageDB>(), false));
        }
        lines = Handle<LanguageDB>(String("demo_lines.landb"));
        EXPECT_NE(lines.GetObject(), nullptr);
        DCArray<LanguageResProxy> spoken;
        spoken.PushBack(LanguageResProxy(id));
        Chore* chore = DlgConversation::BuildLineChore(spoken, String("greeting.chore"));
        EXPECT_NE(chore, nullptr);
        if (!chore) return Handle<Chore>();
        Handle<Chore> handle;
        ObjCacheMgr::AddCachedObject(handle, ResourceAddress(String("greeting.chore")), chore,
                                     GetMetaClassDescription<Chore>());
        chore->SetSelfHandleInfo(handle);
        return handle;
    }

    // The run id tagged on the controller or one below it; -1 for none.
    static int32_t TaggedRun(PlaybackController* controller) {
        if (!controller) return -1;
        if (auto* tag = controller->GetObjData<DialogInstanceRecords::InstanceID>(Symbol("dialog_instance"), false))
            return tag->mID;
        for (PlaybackController* child = controller->GetFirstChild(); child; child = child->GetNextSibling())
            if (const int32_t id = TaggedRun(child); id != -1) return id;
        return -1;
    }

    std::string Top(int32_t id) {
        DialogInstance* run = Find(id);
        DialogBranchInstance* branch = run ? run->GetActiveBranchInstance() : nullptr;
        return branch ? Str(branch->mpElement->mName) : "(none)";
    }
    // Frames until the test holds, at most five seconds of them.
    template <class Done>
    bool FramesUntil(Done done) {
        for (int32_t frame = 0; frame < 150; ++frame) {
            if (done()) return true;
            RunFrame();
        }
        return done();
    }

    std::map<int32_t, int32_t> Positions() {
        std::map<int32_t, int32_t> out;
        for (const auto& [id, item] : resource->mResItems)
            out[id] = DialogItemInstance(item.get(), String(), -1, 0).GetCurrentExchangeIndex();
        return out;
    }

    Handle<LanguageDB> lines;
};

TEST_F(LegacyRuntimeEndToEnd, TheDemoDialogPlaysHeadless) {
    {
        LanguageDatabase english;
        ReadDemo("demo_english.langdb", english);
        WriteFile("demo_english.langdb",
                  scenetest::FileOfObject(&english, GetMetaClassDescription<LanguageDatabase>(), false));
    }
    LanguageDatabase::SetCurrent(String("demo_english.langdb"));
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    resource = Cached("demo_legacy.dlg");
    ReadDemo("demo_legacy.dlg", *resource);
    handle = Handle<DialogResource>(String("demo_legacy.dlg"));

    DialogDialog* talk = resource->FindDialogByName(String("demo talk"));
    ASSERT_NE(talk, nullptr);
    DialogItem* greeting = talk->GetStartBranch()->FindItem(String("greeting"));
    ASSERT_NE(greeting, nullptr);
    DialogExchange* hello = greeting->GetExchange(0);
    ASSERT_NE(hello, nullptr);
    // A second exchange, so the position the save keeps is not the first.
    greeting->CopyExchange(hello)->mUID = 9001;
    hello->mhChore = GreetingChore();
    DialogItem* haggle = talk->FindBranchByName(String("market"))->FindItem(String("haggle"));
    ASSERT_NE(haggle, nullptr);
    haggle->mExitTrigger = 2;
    // The market branch plays a background chore while it runs.
    const Symbol music("market_music.chore");
    talk->FindBranchByName(String("market"))->mhBackgroundChore = CachedChore("market_music.chore", 30.0f);

    StoreScene("stage.scene", {"HERO", "GRETA"});
    ASSERT_NE(AddNow("stage.scene"), nullptr);
    Subtitle::GetCreateCallback().Add(MakeFunctionDelegate(&CountSubtitle));

    const int32_t id = DialogManager::Get().Run(handle, String("Demo Talk"), String());
    ASSERT_NE(id, -1);
    ScriptManager::RunString(String::Format("ended = false\nDialogWait(%d)\nended = true", id), false);
    RunFrame();
    const std::string run = std::to_string(id);
    EXPECT_EQ(Take(), (LegacyEvents{"dlg begin " + run, "branch begin " + run, "choices " + run}));
    ASSERT_GE(Find(id)->GetNumChoices(), 1);
    EXPECT_EQ(Str(Find(id)->GetChoiceName(0)), "greeting");

    Find(id)->SelectChoice(0);
    PlaybackController* chore = Find(id)->GetCurrentItemInstance()->mpController.get();
    ASSERT_NE(chore, nullptr) << "the exchange plays its chore";
    EXPECT_EQ(chore->GetPriority(), DialogItemInstance::kExchangeChorePriority);
    EXPECT_EQ(TaggedRun(chore), id) << "its line carries the run";
    EXPECT_EQ(DialogManager::Get().mChoreInstanceDialogID, -1);

    ASSERT_TRUE(FramesUntil([&] { return Top(id) == "market"; })) << "the exchange's link";
    EXPECT_EQ(Global("ended"), "false");
    // The run's chore state: the branch's priority on its stack and one
    // reference to the chore's controller.
    ASSERT_TRUE(Find(id)->HasBGChore(music)) << "the branch's background chore";
    const DialogInstance::BGChoreState& market = Find(id)->mBGChores.at(music);
    EXPECT_EQ(market.mPriorityStack.GetSize(), 1);
    Ptr<PlaybackController> musicController = market.mChorePBC;
    ASSERT_TRUE(musicController);
    EXPECT_TRUE(musicController->TestFlags(PlaybackController::eActive));
    const int32_t whileHeld = musicController->GetRefCount();
    Find(id)->SelectChoice(0);
    ASSERT_TRUE(FramesUntil([&] { return Find(id) == nullptr; })) << "exit trigger 2 ends the run";
    // The state left with the run, and with it the run's reference: the
    // stopped controller is held by this test alone.
    EXPECT_TRUE(FramesUntil([&] { return musicController->GetRefCount() == 1; }))
        << "held " << whileHeld << ", now " << musicController->GetRefCount();
    EXPECT_FALSE(musicController->TestFlags(PlaybackController::eActive));
    musicController = nullptr;
    EXPECT_EQ(Global("ended"), "true") << "the waiting script went on";
    EXPECT_EQ(Global("demo_bought"), "true") << "the item's exit script ran";

    gSubtitlesShown = 0;
    const int32_t bark = Run("guard bark");
    ASSERT_NE(bark, -1);
    RunFrame();
    ASSERT_NE(DialogUI::Get().FindElementForDialog(bark), nullptr) << "no chore: timed text";
    ASSERT_TRUE(FramesUntil([&] { return Find(bark) == nullptr; }));
    EXPECT_EQ(gSubtitlesShown, 1) << "one subtitle for its one line";

    // What a save carries of the runtime set, read back after a load's teardown.
    const std::map<int32_t, int32_t> before = Positions();
    EXPECT_EQ(before.at(resource->GetItemID(greeting)), 1);
    PropertySet* state = DialogManager::GetRuntimeState();
    ASSERT_NE(state, nullptr);
    const containertest::Bytes saved = legacydlgtest::Stored(*state);
    LegacyDialogRuntime::OnGameLoad();
    state->Clear(0);
    EXPECT_EQ(Positions().at(resource->GetItemID(greeting)), 0) << "cleared";
    state->Clear(0);
    ASSERT_TRUE(legacydlgtest::ReadInto(*state, saved));
    EXPECT_EQ(Positions(), before);
}

}  // namespace
