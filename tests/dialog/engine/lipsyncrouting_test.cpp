// Voiced lines reach the lip-sync players once the dialog area has
// started: with "Use Lip Sync 2" on, the speaker's LipSync2 builds and
// plays the line's phoneme chore; with it off, the line's animation plays
// on the speaker (its "Phoneme" track driving LipSync) with the module's
// talk animation; the lip-sync controller settings are the lines' tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "animation/lipsynctest.h"
#include "dialog/dialogenginetest.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/sound/system/soundplay.h"

namespace lipsyncrouting_test {

using lipsynctest::Key;

// Plays one voiced line on the talker by hand-building what a chore would supply: an agent, a line
// track with one block, a parent controller and the context joining them. PlayLine hands that
// context to the language resource's meta operation, and the tests then look at which lip-sync
// player or animation manager received the line. The context and the database list refer to
// fixture members, so TearDown has to take things apart in order.
class LipSyncRouting : public LipSyncTest {
protected:
    void SetUp() override {
        LipSyncTest::SetUp();
        DialogEngine::Install();
        // Changing a copy of the installed hooks keeps the others working; only the two that would
        // start sound or a voice event are cleared.
        LinePlaybackHooks hooks = LinePlayback::GetHooks();
        hooks.mpPlaySound = nullptr;
        hooks.mpPlayVoiceEvent = nullptr;
        LinePlayback::SetHooks(hooks);
        mDatabase.miUniqueID = 1;
        mDatabase.mProjectID = 1;
        // The same id serves as map key, as the record's mID and as the id PlayLine sends, so the
        // three have to agree for the lookup to find this record.
        mId = LanguageDB::MakeResourceID(1, 1, 1);
        LanguageRes& record = mDatabase.mLanguageResources[mId];
        record.mID = mId;
        record.mResName = Symbol("line.lang");
        record.mhAnimation = StoreLine("line.anm", 1.0f, {{0.0f, Key("AA", 0.1f, 0.0f, 0.1f, 1.0f)}});
        record.mFlags.Set(LanguageRes::eIsSilent);
        mDatabase.AddToMRUList();
        // The chore's track for the talker and its line track of one block.
        mChore.mName = "talk.chore";
        ChoreAgent* agent = mChore.GetAgent(mChore.FindOrAddAgent("talker"));
        mChore.AddResource(Symbol("talker"), nullptr, Chore::eAdd_AgentResource, HandleBase());
        ChoreResource* track =
            mChore.GetResource(mChore.AddResource(Symbol("line.lang"), nullptr, 0, HandleBase()));
        ChoreResource::Block block;
        block.mEndTime = 1.0f;
        track->mBlocks.PushBack(block);
        // Indices 0 and 1 follow the order of the two AddResource calls above: the talker's own
        // resource, then the line track. Adding another resource before them would shift both.
        agent->AddResourceIndex(0);
        agent->AddResourceIndex(1);
        mAgentInst.mpChoreAgent = agent;
        mAgentInst.mpAgent = mpTalker;
        mContext.mpAgentInst = &mAgentInst;
        mContext.mpResource = track;
        mLine = Ptr<PlaybackController>(new PlaybackController());
        mLine->SetLength(1.0f);
        // The context gets a bare pointer, so mLine has to keep its reference for as long as the
        // context is used.
        mContext.mpController = mLine.get();
        TalkerProps().SetKeyValue(LipSyncKeys::kPhonemeTable, Table());
        // Delivers the pending property callbacks now, so the phoneme table set above has reached
        // its listeners before a test plays anything.
        PropertySet::FlushPendingCallbacks();
    }
    void TearDown() override {
        // Stopping comes first, while the talker, the chore and the hooks still exist for whatever
        // the line started. The check covers a SetUp that ended before the controller was made.
        if (mLine) mLine->DoStop();
        mLine = nullptr;
        // The database is a member of this fixture, so the list of databases must let go of it
        // before it is destroyed.
        mDatabase.RemoveFromMRUList();
        // The handles go before the resource locations do.
        mDatabase.mLanguageResources.clear();
        mChore.Clear();
        dialogenginetest::UndoInstall();
        LipSyncTest::TearDown();
    }

    // Sends a temporary record that carries nothing but the id; the animation and flags have to
    // come from the database record with that id. Returns the operation's result, which tests
    // compare with eMetaOp_Succeed.
    int32_t PlayLine() {
        LanguageRes line;
        line.mID = mId;
        return Meta::PerformOperation(&line, GetMetaClassDescription<LanguageRes>(), nullptr,
                                      MetaOperation_AddToPlaybackController, &mContext);
    }

    LanguageDB mDatabase;
    uint32_t mId = 0;
    Chore mChore;
    ChoreAgentInst mAgentInst;
    ChoreResourceContext mContext;
    Ptr<PlaybackController> mLine;
};

TEST_F(LipSyncRouting, WithLipSync2OnTheLineBecomesAGeneratedChore) {
    // Has to be set before PlayLine, as the route is chosen when the line is played.
    LipSync2::GetSettings().mbUseLipSync2 = true;
    ASSERT_EQ(PlayLine(), eMetaOp_Succeed);
    LipSync2* player = LipSync2::FindForAgent(mpTalker);
    ASSERT_NE(player, nullptr);
    // The generated chore is reached step by step: the line's controller gives the animation data,
    // the phoneme table gives a controller within it, and that controller gives the chore
    // instance.
    LipSync2::PhonemeAnimationData* data = player->FindAnimationData(mLine.get());
    ASSERT_NE(data, nullptr);
    PlaybackController* table = data->FindTableController(Table());
    ASSERT_NE(table, nullptr);
    ChoreInst* instance = ChoreInst::FindForController(table);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetChore()->mName,
              LipSync2::PhonemeAnimationData::ChoreName(Handle<Animation>(Symbol("line.anm")), Table()));
    // Nothing played the line's animation directly.
    AnimationManager* manager = AnimationManager::GetForAgent(mpTalker, false);
    // A null manager passes as well, since a talker without one has no controller for the
    // animation.
    EXPECT_TRUE(!manager || !manager->FindController(Symbol("line.anm")));
}

TEST_F(LipSyncRouting, WithLipSync2OffTheLineAnimationAndTheTalkAnimationPlayOnTheSpeaker) {
    AnimOrChore talk;
    talk.SetAnimation(Handle<Animation>(Symbol("mm.anm")));
    TalkerProps().SetKeyValue(LipSyncKeys::kTalkAnimation, talk);
    ASSERT_EQ(PlayLine(), eMetaOp_Succeed);
    // The LipSync2 player exists even with the setting off, so the proof that it was bypassed is
    // its empty animation data, not a missing player. The test never sets the switch and relies on
    // it starting off.
    EXPECT_EQ(LipSync2::FindForAgent(mpTalker)->GetAnimationDataCount(), 0);
    AnimationManager* manager = AnimationManager::GetForAgent(mpTalker, false);
    ASSERT_NE(manager, nullptr);
    PlaybackController* line = manager->FindController(Symbol("line.anm"));
    ASSERT_NE(line, nullptr);
    // Being a child of the line's controller is what lets the DoStop below finish the animation
    // too.
    EXPECT_EQ(line->GetParent(), mLine.get());
    EXPECT_NE(manager->FindController(Symbol("mm.anm")), nullptr);
    // Stopping the line stops what it started.
    mLine->DoStop();
    EXPECT_TRUE(line->TestFlags(PlaybackController::eFinished));
}

TEST_F(LipSyncRouting, ALinePlayedDirectlyDrivesTheFirstPlayerThroughThePhonemeProperty) {
    LanguageRes& record = mDatabase.mLanguageResources[mId];
    // Replaces the fixture's animation before anything plays. The 0.8 of the first key is the
    // contribution expected further down, and the second key at 0.5 s gives the clock something to
    // reach.
    record.mhAnimation =
        StoreLine("keyed.anm", 1.0f,
                  {{0.0f, Key("AA", 0.1f, 0.0f, 0.1f, 0.8f)}, {0.5f, Key("MM", 0.1f, 0.0f, 0.1f, 1.0f)}},
                  eAnimValue_TransientProperty);
    LipSync* player = LipSync::FindForAgent(mpTalker);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->GetCurrentTable(), nullptr);
    // This test follows the line's clock from key to key, so the parent controller has to be
    // running.
    mLine->Play();
    ASSERT_EQ(PlayLine(), eMetaOp_Succeed);
    Frame(0.05f);
    EXPECT_EQ(player->GetCurrentKey().mPhoneme, Symbol("AA"));
    LipSync::PhonemeState* aa = player->GetCurrentTable()->mActiveStates.GetTail();
    ASSERT_NE(aa, nullptr);
    EXPECT_EQ(aa->mTargetContribution, 0.8f);
    float peak = 0.0f;
    for (int32_t frame = 0; frame < 4; ++frame) {
        player->UpdateBy(0.05f);
        // Keeps the highest contribution over four updates of 0.05 s, 0.2 s in all, so the check
        // does not depend on which update reaches the top.
        peak = std::max(peak, aa->mpController->GetContribution());
    }
    EXPECT_NEAR(peak, 0.8f, 1e-5f);
    // The line's clock reaches the second key: MM on top of the first.
    for (int32_t frame = 0; frame < 12 && player->GetCurrentKey().mPhoneme != Symbol("MM"); ++frame)
        Frame(0.05f);
    // From 0.05 s, twelve frames of 0.05 s can reach 0.65 s, past the key at 0.5 s. The loop also
    // ends when its count runs out, so this check is what proves MM arrived.
    EXPECT_EQ(player->GetCurrentKey().mPhoneme, Symbol("MM"));
    LipSync::PhonemeState* mm = player->GetCurrentTable()->mActiveStates.GetTail();
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(mm->mPhoneme, Symbol("MM"));
}

TEST_F(LipSyncRouting, TheOwnControllerSettingsAreTheLinesTails) {
    EXPECT_FALSE(DialogServices::IsLipSyncTailOn());
    EXPECT_EQ(DialogServices::GetLipSyncTail(), 0.0f);
    // The settings change after the hooks were installed, so the answers below show that they are
    // read at each call and not copied at install.
    LipSync2::GetSettings().mbOwnController = true;
    LipSync2::GetSettings().mExtraTime = 0.3f;
    EXPECT_TRUE(DialogServices::IsLipSyncTailOn());
    EXPECT_FLOAT_EQ(DialogServices::GetLipSyncTail(), 0.3f);
    const LinePlaybackHooks& hooks = LinePlayback::GetHooks();
    ASSERT_NE(hooks.mpIsLipSyncModuleOn, nullptr);
    EXPECT_FALSE(hooks.mpIsLipSyncModuleOn());
    ASSERT_NE(hooks.mpHasLipSyncModule, nullptr);
    // Whether an agent has the module is a separate question from whether the module is on: the
    // talker has it while the check above still answers false.
    EXPECT_TRUE(hooks.mpHasLipSyncModule(mpTalker));
    EXPECT_FALSE(hooks.mpHasLipSyncModule(mpHero));
}

// The event a line's chore track plays learns the line's voice data and id
// (the alias when the line has one) through the reader the dialog area
// registers with the sound system; a handle of anything else holds no line.
TEST_F(LipSyncRouting, ALinesEventLearnsTheLinesVoiceDataAndId) {
    const SoundVoiceLine::Reader read = SoundVoiceLine::GetReader();
    ASSERT_NE(read, nullptr);
    struct Case {
        const char* what;
        uint32_t id, alias;
        int32_t expected;
    };
    // An alias of 0 means none, so the first case reports 12; in the second, alias 30 replaces id
    // 12.
    const Case cases[] = {{"its id", 12, 0, 12}, {"its alias", 12, 30, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The line outlives its handle; the temporary record owns no object.
        auto owned = std::make_unique<LanguageRes>();
        LanguageRes* line = owned.get();
        line->mID = c.id;
        line->mIDAlias = c.alias;
        line->mhVoiceData.SetObjectAddress(ResourceAddress(Symbol("hello.wav")), GetMetaClassDescription<SoundData>());
        HandleBase handle;
        HandleObjectTable::CreateInfo(handle, Symbol("hello.langres"), line, GetMetaClassDescription<LanguageRes>(),
                                      true);
        // Makes sure the handle leads to this very line, so a failure below points to the reader.
        ASSERT_EQ(handle.GetObject(), line);
        SoundVoiceLine::Facts facts;
        ASSERT_TRUE(read(handle, &facts));
        EXPECT_EQ(facts.mVoiceDataName, Symbol("hello.wav"));
        EXPECT_EQ(facts.mLineId, c.expected);
    }
    SoundVoiceLine::Facts facts;
    EXPECT_FALSE(read(HandleBase(), &facts));
    EXPECT_EQ(facts.mLineId, 0);
}

}  // namespace lipsyncrouting_test
