// End to end: the demo market's merchant speaks GRETA's line of the legacy
// demo dialog ("Fresh bread today.", record 3 of demo_english.langdb) with
// lip sync, headless. The market is opened from the demo's sources: the
// merchant inherits module_lipsync.prop and names merchant.ptable as its
// phoneme table. The line is spoken through the language-record path: a
// "lang" record carrying the legacy record's speaker, text and lip-sync
// animation (3.anm, with its "Phoneme" track) goes into a line chore whose
// speaker the demo's agent map (_agents.amap) maps to the merchant. With
// "Use Lip Sync 2" on and the merchant's walker talk loop emptied, LipSync2
// plays the line as the generated chore of the line and the table, and a
// replay takes it from the object cache; with the talk loop in place, or
// with "Use Lip Sync 2" off, the line's animation plays on the merchant and
// its "Phoneme" track drives LipSync's phoneme controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog/dialogenginetest.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/lipsync2.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "scene/demoanimationframe.h"
#include "scene/scenetest.h"
#include "scene/walkerdemo.h"
#include "support/demodata.h"

namespace demolipsyncline_test {

constexpr float kStep = 0.05f;
float Step() { return kStep; }

constexpr int32_t kLegacyLine = 3;
const char* const kSpeaker = "GRETA";
const char* const kTable = "merchant.ptable";
const char* const kLineChore = "greta_bread.chore";
// The line animation's keys (tests/demo/demolipsync_test.cpp writes it).
constexpr float kAATarget = 1.0f;
constexpr float kMMTarget = 0.8f;
constexpr float kLineLength = 1.5f;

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
    EXPECT_EQ(Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    stream.Close();
}

float Peak(const KeyframedValue<float>& curve) {
    float peak = 0.0f;
    for (int32_t i = 0; i < curve.mSamples.GetSize(); ++i)
        peak = std::max(peak, curve.mSamples[i].mValue);
    return peak;
}

}  // namespace demolipsyncline_test

namespace dll = demolipsyncline_test;

#ifdef QV_QVMETA_CONVERT

class DemoLipSyncLine : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        demoanimationframe::Install(&dll::Step);
        // The periodic players step by the engine's frame time.
        GameEngine::SetFixedTimeStep(dll::kStep);
        DialogEngine::Install();
        // A line in a test has no voice to play.
        LinePlaybackHooks hooks = LinePlayback::GetHooks();
        hooks.mpPlaySound = nullptr;
        hooks.mpPlayVoiceEvent = nullptr;
        LinePlayback::SetHooks(hooks);
        LipSync2::GetSettings() = LipSync2Settings();
        // The state again, with the functions the installations bound.
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);

        // The lip-sync data beside the market, which the module registry
        // finds as the market is staged.
        const std::string folderName(folder.Folder().c_str());
        for (const char* name : {LipSyncKeys::kModuleFile, dll::kTable})
            ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(name) + ".json"), folderName + name),
                      0)
                << name;
        for (const char* animation : {"merchant_aa.anm", "merchant_mm.anm", "merchant_rest.anm", "3.anm"})
            walkerdemo::CopyInto(folderName, demodata::DemoFile(std::string("../animations/") + animation),
                                 animation);
        walkerdemo::StageMarket(folderName, false);
        mLiveBefore = PlaybackController::GetLiveCount();
        ASSERT_NE(OpenNow("demo_market.scene"), nullptr);
        mpMerchant = scenetest::Find("merchant");
        ASSERT_NE(mpMerchant, nullptr);
        Frame();

        // The legacy line, spoken as a language record of a per-language database.
        LanguageDatabase english;
        dll::ReadDemo("demo_english.langdb", english);
        const LanguageResource* legacy = english.FindResource(dll::kLegacyLine);
        ASSERT_NE(legacy, nullptr);
        mDatabase.miUniqueID = 1;
        mDatabase.mProjectID = 1;
        mId = LanguageDB::MakeResourceID(1, 1, 1);
        LanguageRes& record = mDatabase.mLanguageResources[mId];
        record.mID = mId;
        record.mResName = Symbol("greta_bread.lang");
        LanguageResLocal local;
        local.mPrefix = legacy->GetPrefix();
        local.mText = legacy->GetText();
        record.mLocalData.PushBack(local);
        record.mhAnimation = const_cast<LanguageResource*>(legacy)->GetAnimationHandle();
        record.mLengthOverride = dll::kLineLength;
        record.mFlags.Set(LanguageRes::eIsSilent);
        mDatabase.AddToMRUList();
        mLineAnimation = record.mhAnimation;
        ASSERT_EQ(mLineAnimation.GetObjectName(), Symbol("3.anm")) << "named after the legacy record";
        ASSERT_NE(mLineAnimation.GetObject(), nullptr);

        AgentMap agents;
        dll::ReadDemo(ActorMapping::kAgentMapFile, agents);
        mRemap[String(dll::kSpeaker)] = agents.ActorToAgent(String(dll::kSpeaker));
        ASSERT_EQ(mRemap[String(dll::kSpeaker)], String("merchant")) << "the agent map names the merchant";

        DCArray<LanguageResProxy> lines;
        lines.PushBack(LanguageResProxy(mId));
        Chore* chore = DlgConversation::BuildLineChore(lines, String(dll::kLineChore));
        ASSERT_NE(chore, nullptr);
        ASSERT_EQ(chore->GetNumAgents(), 1);
        EXPECT_EQ(chore->GetAgent(0)->GetAgentName(), String(dll::kSpeaker)) << "the speaker's prefix";
        ObjCacheMgr::AddCachedObject(mChore, ResourceAddress(String(dll::kLineChore)), chore,
                                     GetMetaClassDescription<Chore>());
        chore->SetSelfHandleInfo(mChore);
        mTable = Handle<PhonemeTable>(ResourceAddress(Symbol(dll::kTable)),
                                      GetMetaClassDescription<PhonemeTable>());
    }

    void TearDown() override {
        StopLine();
        mChore = Handle<Chore>();
        mTable = Handle<PhonemeTable>();
        mLineAnimation = Handle<Animation>();
        mDatabase.RemoveFromMRUList();
        mDatabase.mLanguageResources.clear();
        mpMerchant = nullptr;
        Scene::RemoveAllScenes();
        dialogenginetest::UndoInstall();
        LipSync2::GetSettings() = LipSync2Settings();
        SceneTest::TearDown();
        demoanimationframe::Uninstall();
        GameEngine::SetFixedTimeStep(0.0f);
    }

    void Frame() {
        GameEngine::UpdateFrameTime(0.0f);
        SceneFrame(dll::kStep);
        demoanimationframe::Frame(dll::kStep);
    }

    // The line chore on the market, the speaker mapped to the merchant.
    void PlayLine() {
        StopLine();
        mpLine = Ptr<PlaybackController>(new PlaybackController());
        ASSERT_NE(mChore.GetObject()->CreateInstance(mpMerchant->GetScene(), 0, &mRemap, mpLine.get(), false),
                  nullptr);
        mpLine->Play();
    }
    void StopLine() {
        if (!mpLine) return;
        mpLine->DoStop();
        mpLine = nullptr;
        Frame();
    }

    // The generated chore of the line and the merchant's table in the object cache.
    Chore* CachedPhonemeChore() {
        Handle<Chore> found;
        ObjCacheMgr::FindCachedObject(
            found, ResourceAddress(Symbol(LipSync2::PhonemeAnimationData::ChoreName(mLineAnimation, mTable)),
                                   eResourceAddress_Cache));
        return found.GetObject();
    }

    PropertySet& MerchantProps() { return *mpMerchant->mhAgentProps.GetObject(); }

    Agent* mpMerchant = nullptr;
    LanguageDB mDatabase;
    uint32_t mId = 0;
    Map<String, String> mRemap;
    Handle<Chore> mChore;
    Handle<PhonemeTable> mTable;
    Handle<Animation> mLineAnimation;
    Ptr<PlaybackController> mpLine;
    int32_t mLiveBefore = 0;
};

TEST_F(DemoLipSyncLine, TheMerchantInheritsTheModuleAndItsTable) {
    LipSync* first = LipSync::FindForAgent(mpMerchant);
    LipSync2* second = LipSync2::FindForAgent(mpMerchant);
    ASSERT_NE(first, nullptr) << "both players attach to an agent inheriting the module";
    ASSERT_NE(second, nullptr);
    ASSERT_NE(mTable.GetObject(), nullptr);
    EXPECT_EQ(second->GetPhonemeTable(), mTable);
    ASSERT_NE(first->GetCurrentTable(), nullptr);
    EXPECT_EQ(first->GetCurrentTable()->mhTable, mTable);
    EXPECT_EQ(LipSync::FindForAgent(scenetest::Find("stall")), nullptr) << "the stall inherits no lip sync";
    WalkAnimator* walker = WalkAnimator::FindForAgent(mpMerchant);
    ASSERT_NE(walker, nullptr);
    EXPECT_TRUE(walker->HasTalkAnimation()) << "the walker's talk loop";
}

TEST_F(DemoLipSyncLine, WithLipSync2OnAndNoTalkLoopTheLinePlaysThroughItsGeneratedChore) {
    LipSync2::GetSettings().mbUseLipSync2 = true;
    MerchantProps().SetKeyValue(WalkAnimatorKeys::kTalk, AnimOrChore());
    PropertySet::FlushPendingCallbacks();
    ASSERT_FALSE(WalkAnimator::FindForAgent(mpMerchant)->HasTalkAnimation());
    ASSERT_EQ(CachedPhonemeChore(), nullptr);

    PlayLine();
    Frame();
    LipSync2* player = LipSync2::FindForAgent(mpMerchant);
    ASSERT_EQ(player->GetAnimationDataCount(), 1) << "the line went to the second player";
    const LipSync2::PhonemeAnimationData* data =
        player->FindAnimationData(player->GetLipSyncControllers()[0]);
    ASSERT_NE(data, nullptr);
    PlaybackController* table = data->FindTableController(mTable);
    ASSERT_NE(table, nullptr) << "the merchant's table plays";
    EXPECT_EQ(table->GetContribution(), 1.0f) << "the first table at once";
    ChoreInst* instance = ChoreInst::FindForController(table);
    ASSERT_NE(instance, nullptr);
    Chore* generated = CachedPhonemeChore();
    ASSERT_NE(generated, nullptr) << "cached under the line's and the table's names";
    EXPECT_EQ(instance->GetChore(), generated);
    // AA, MM and the table's Default mouth, AA's weight rising to its key's target.
    ASSERT_EQ(generated->GetNumResources(), 3);
    const ChoreResource* aa = generated->GetResource(0);
    EXPECT_EQ(aa->mResName, Symbol("merchant_aa.anm"));
    const auto* weight =
        dynamic_cast<const KeyframedValue<float>*>(aa->FindControlValue(LipSync2Keys::kWeightCurve, 0));
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->mSamples.GetSize(), 3) << "rise and fall, no hold";
    EXPECT_FLOAT_EQ(dll::Peak(*weight), dll::kAATarget);
    EXPECT_EQ(generated->GetResource(1)->mResName, Symbol("merchant_mm.anm"));
    EXPECT_EQ(generated->GetResource(2)->mResName, Symbol("merchant_rest.anm"));
    // Nothing played the line's animation on the merchant.
    AnimationManager* manager = AnimationManager::GetForAgent(mpMerchant, false);
    EXPECT_TRUE(!manager || !manager->FindController(mLineAnimation.GetObjectName()));
    for (int32_t frame = 0; frame < 40 && !mpLine->TestFlags(PlaybackController::eFinished); ++frame)
        Frame();
    EXPECT_TRUE(mpLine->TestFlags(PlaybackController::eFinished)) << "the chore ends with its line";

    // Played again, the line takes the cached chore: nothing is built.
    PlayLine();
    Frame();
    ASSERT_EQ(player->GetAnimationDataCount(), 1);
    data = player->FindAnimationData(player->GetLipSyncControllers()[0]);
    ASSERT_NE(data, nullptr);
    table = data->FindTableController(mTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(CachedPhonemeChore(), generated);
    EXPECT_EQ(ChoreInst::FindForController(table)->GetChore(), generated);
    EXPECT_EQ(generated->GetNumResources(), 3);
}

TEST_F(DemoLipSyncLine, WithTheTalkLoopOrLipSync2OffTheLineAnimationDrivesTheFirstPlayer) {
    const struct {
        const char* mCase;
        bool mbLipSync2;
        bool mbTalkLoop;
    } kCases[] = {{"talk loop in place", true, true}, {"Use Lip Sync 2 off", false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mCase);
        LipSync2::GetSettings().mbUseLipSync2 = c.mbLipSync2;
        if (!c.mbTalkLoop) MerchantProps().SetKeyValue(WalkAnimatorKeys::kTalk, AnimOrChore());
        PropertySet::FlushPendingCallbacks();
        ASSERT_EQ(WalkAnimator::FindForAgent(mpMerchant)->HasTalkAnimation(), c.mbTalkLoop);

        PlayLine();
        LipSync* player = LipSync::FindForAgent(mpMerchant);
        ASSERT_NE(player, nullptr);
        float aaPeak = 0.0f, mmPeak = 0.0f;
        bool aaSeen = false, mmSeen = false;
        std::vector<Symbol> keys;
        for (int32_t frame = 0; frame < 40 && !mpLine->TestFlags(PlaybackController::eFinished); ++frame) {
            Frame();
            const Symbol key = player->GetCurrentKey().mPhoneme;
            if (key != PhonemeKey().mPhoneme && (keys.empty() || keys.back() != key)) keys.push_back(key);
            LipSync::TableEntry* entry = player->GetCurrentTable();
            ASSERT_NE(entry, nullptr);
            for (LipSync::PhonemeState* state = entry->mActiveStates.GetHead(); state;
                 state = decltype(entry->mActiveStates)::Next(state)) {
                const float contribution = state->mpController->GetContribution();
                if (state->mPhoneme == Symbol("AA")) {
                    aaSeen = true;
                    aaPeak = std::max(aaPeak, contribution);
                } else if (state->mPhoneme == Symbol("MM")) {
                    mmSeen = true;
                    mmPeak = std::max(mmPeak, contribution);
                }
            }
        }
        EXPECT_TRUE(mpLine->TestFlags(PlaybackController::eFinished));
        EXPECT_EQ(LipSync2::FindForAgent(mpMerchant)->GetAnimationDataCount(), 0) << "no generated chore";
        EXPECT_EQ(CachedPhonemeChore(), nullptr);
        ASSERT_TRUE(aaSeen) << "the AA key started a phoneme state";
        ASSERT_TRUE(mmSeen) << "then the MM key";
        // Along the envelope: AA (no hold) rises to its target, MM's hold
        // rises above its target towards 1.125 times it.
        EXPECT_GT(aaPeak, 0.5f * dll::kAATarget);
        EXPECT_LE(aaPeak, dll::kAATarget + 1e-5f);
        EXPECT_GT(mmPeak, dll::kMMTarget - 1e-5f);
        EXPECT_LE(mmPeak, 1.125f * dll::kMMTarget + 1e-5f);
        EXPECT_EQ(keys, (std::vector<Symbol>{Symbol("AA"), Symbol("MM")})) << "the keys the track set";
        StopLine();
        MerchantProps().RemoveKey(WalkAnimatorKeys::kTalk);
    }
}

#endif

#ifdef QV_QVMETA_CONVERT

TEST_F(DemoLipSyncLine, ThePlayerIsTheMerchantsObjectDataAndClosingTheMarketLetsEveryControllerGo) {
    LipSync2::GetSettings().mbUseLipSync2 = true;
    MerchantProps().SetKeyValue(WalkAnimatorKeys::kTalk, AnimOrChore());
    PropertySet::FlushPendingCallbacks();
    PlayLine();
    Frame();
    LipSync2* player = LipSync2::FindForAgent(mpMerchant);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(mpMerchant->GetNode()->GetObjData<LipSync2>(Symbol(), false), player) << "unnamed object data";
    ASSERT_EQ(player->GetAnimationDataCount(), 1);
    PlaybackController* lipSync = player->GetLipSyncControllers()[0];
    const LipSync2::PhonemeAnimationData* data = player->FindAnimationData(lipSync);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetTableControllers().size(), 1u);
    EXPECT_EQ(data->GetTableControllers().begin()->first, mTable)
        << "the record holds the table's controller";
    EXPECT_EQ(data->GetLipSyncController(), lipSync);
    EXPECT_GT(PlaybackController::GetLiveCount(), mLiveBefore);

    // The line stopped and the market closed, no controller is left.
    StopLine();
    mpMerchant = nullptr;
    Scene::RemoveAllScenes();
    Frame();
    PlaybackController::DeleteUnreferenced();
    EXPECT_EQ(PlaybackController::GetLiveCount(), mLiveBefore);
}

#endif
