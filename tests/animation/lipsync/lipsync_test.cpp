// LipSync: the module file, the player's attachment to agents inheriting
// it, table selection, phoneme states and their envelope, key priorities
// and the enable switch, driven through the agent's properties.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/lipsynctest.h"

namespace lipsync_test {

using lipsynctest::Key;


class LipSyncs : public LipSyncTest {
protected:
    void SetUp() override {
        LipSyncTest::SetUp();
        mpLipSync = LipSync::FindForAgent(mpTalker);
        ASSERT_NE(mpLipSync, nullptr);
    }

    void SetTable(const char* file) {
        TalkerProps().SetKeyValue(LipSyncKeys::kPhonemeTable, Table(file));
        PropertySet::FlushPendingCallbacks();
    }
    void SendKey(const PhonemeKey& key, Symbol property = LipSyncKeys::kPhoneme) {
        TalkerProps().SetKeyValue(property, key);
        PropertySet::FlushPendingCallbacks();
    }
    LipSync::PhonemeState* Newest() const {
        LipSync::TableEntry* entry = mpLipSync->GetCurrentTable();
        return entry ? entry->mActiveStates.GetTail() : nullptr;
    }
    int32_t ActiveCount() const {
        LipSync::TableEntry* entry = mpLipSync->GetCurrentTable();
        return entry ? entry->mActiveStates.GetCount() : -1;
    }

    LipSync* mpLipSync = nullptr;
};

TEST_F(LipSyncs, TheModuleFileHoldsItsSixKeysWithTheirDefaults) {
    Handle<PropertySet> file = scripttest::NamedSet(LipSyncKeys::kModuleFile);
    PropertySet* module = file.GetObject();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LipSyncKeys::kPhoneme, Symbol(uint64_t(0x5838DDBED0B5F83Dull)));
    EXPECT_EQ(LipSyncKeys::kMumbleMouthAnimation, Symbol(uint64_t(0xB31C6C94C292B41Aull)));
    for (Symbol key : {LipSyncKeys::kPhoneme, LipSyncKeys::kPhoneme2}) {
        const PhonemeKey* value = module->GetKeyValue<PhonemeKey>(key, false);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, PhonemeKey());
    }
    const Handle<PhonemeTable>* table =
        module->GetKeyValue<Handle<PhonemeTable>>(LipSyncKeys::kPhonemeTable, false);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->IsEmpty());
    const bool* enabled = module->GetKeyValue<bool>(LipSyncKeys::kLipSyncEnabled, false);
    ASSERT_NE(enabled, nullptr);
    EXPECT_TRUE(*enabled);
    for (Symbol key : {LipSyncKeys::kMumbleMouthAnimation, LipSyncKeys::kTalkAnimation}) {
        const AnimOrChore* shape = module->GetKeyValue<AnimOrChore>(key, false);
        ASSERT_NE(shape, nullptr);
        EXPECT_TRUE(shape->IsEmpty());
    }
    // Only the agent inheriting the file gets the players.
    EXPECT_NE(LipSync2::FindForAgent(mpTalker), nullptr);
    EXPECT_EQ(LipSync::FindForAgent(mpHero), nullptr);
    EXPECT_EQ(LipSync2::FindForAgent(mpHero), nullptr);
}

TEST_F(LipSyncs, AKeyRisesAndFallsAlongItsEnvelopeThenIdles) {
    SetTable(lipsynctest::kTable);
    LipSync::TableEntry* entry = mpLipSync->GetCurrentTable();
    ASSERT_NE(entry, nullptr);
    // One idle state per available phoneme, made up front.
    EXPECT_EQ(entry->mIdleStates.size(), 4u);
    SendKey(Key("AA", 0.1f, 0.0f, 0.1f, 1.0f));
    LipSync::PhonemeState* state = Newest();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(entry->mIdleStates.size(), 3u);  // the idle AA state was taken
    EXPECT_TRUE(state->mpController->IsPlaying());
    const float kExpected[] = {0.0f, 0.5f, 1.0f, 0.5f};
    for (int32_t frame = 0; frame < 3; ++frame) {
        mpLipSync->UpdateBy(0.05f);
        EXPECT_NEAR(state->mpController->GetContribution(), kExpected[frame], 1e-5f) << frame;
    }
    // The fourth frame ends it: contribution 0, priority 11000, idle again.
    mpLipSync->UpdateBy(0.05f);
    EXPECT_EQ(ActiveCount(), 0);
    EXPECT_EQ(state->mpController->GetContribution(), 0.0f);
    EXPECT_EQ(state->mpController->GetPriority(), LipSync::kIdlePriority);
    EXPECT_EQ(state->mElapsed, 0.0f);
    EXPECT_EQ(entry->mIdleStates.count(Symbol("AA")), 1u);
}

TEST_F(LipSyncs, TheEnvelopeFollowsItsThreeSegments) {
    const struct {
        float mTarget, mFadeIn, mHold, mFadeOut, mElapsed, mExpected;
    } kCases[] = {
        {1.0f, 0.1f, 0.0f, 0.1f, 0.05f, 0.5f},  // mid fade-in
        {1.0f, 0.1f, 0.0f, 0.1f, 0.1f, 1.0f},   // fade-out starts at the target
        {1.0f, 0.1f, 0.0f, 0.1f, 0.15f, 0.5f},  // mid fade-out
        {0.8f, 0.1f, 0.2f, 0.1f, 0.2f, 0.9f},   // mid hold: 1.125 x target
        {0.8f, 0.1f, 0.2f, 0.1f, 0.1f, 0.8f},   // hold starts at the target
        {0.5f, 0.0f, 0.0f, 0.2f, 0.0f, 0.5f},   // no fade-in: straight to the fade-out
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mElapsed);
        EXPECT_NEAR(LipSync::Envelope(c.mTarget, c.mFadeIn, c.mHold, c.mFadeOut, c.mElapsed), c.mExpected,
                    1e-5f);
    }
    // All times 0: no contribution is ever raised; idle at the next update.
    SetTable(lipsynctest::kTable);
    SendKey(Key("MM", 0.0f, 0.0f, 0.0f, 1.0f));
    LipSync::PhonemeState* state = Newest();
    ASSERT_NE(state, nullptr);
    mpLipSync->UpdateBy(0.05f);
    EXPECT_EQ(ActiveCount(), 0);
    EXPECT_EQ(state->mpController->GetContribution(), 0.0f);
    // Through frames: target 0.8 reaches 0.9 at the middle of its hold.
    SendKey(Key("AA", 0.1f, 0.2f, 0.1f, 0.8f));
    state = Newest();
    ASSERT_NE(state, nullptr);
    float peak = 0.0f;
    for (int32_t frame = 0; frame < 12; ++frame) {
        mpLipSync->UpdateBy(0.025f);
        peak = std::max(peak, state->mpController->GetContribution());
    }
    EXPECT_NEAR(peak, 0.9f, 1e-5f);
}

TEST_F(LipSyncs, NewerKeysMixAboveOlderOnesUntilAllHaveEnded) {
    SetTable(lipsynctest::kTable);
    SendKey(Key("AA", 0.1f, 0.0f, 0.1f, 1.0f));
    LipSync::PhonemeState* first = Newest();
    SendKey(Key("MM", 0.1f, 0.0f, 0.1f, 1.0f), LipSyncKeys::kPhoneme2);
    LipSync::PhonemeState* second = Newest();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->mpController->GetPriority(), 11100);
    EXPECT_EQ(second->mpController->GetPriority(), 11200);
    EXPECT_EQ(mpLipSync->GetNextPriority(), 11300);
    // The same phoneme again while its state runs gets a second state.
    SendKey(Key("AA", 0.1f, 0.0f, 0.3f, 1.0f));
    EXPECT_EQ(ActiveCount(), 3);
    EXPECT_NE(Newest(), first);
    mpLipSync->UpdateBy(0.25f);
    EXPECT_EQ(ActiveCount(), 1);
    EXPECT_EQ(mpLipSync->GetNextPriority(), 11400);
    mpLipSync->UpdateBy(0.25f);
    EXPECT_EQ(ActiveCount(), 0);
    EXPECT_EQ(mpLipSync->GetNextPriority(), 11100);
    SendKey(Key("MM", 0.1f, 0.0f, 0.1f, 1.0f));
    EXPECT_EQ(Newest(), second);  // the idle state is reused
    EXPECT_EQ(second->mpController->GetPriority(), 11100);
}

TEST_F(LipSyncs, AnEqualKeyStartsNothingAndAnUnknownPhonemeOnlyUpdatesTheKey) {
    SetTable(lipsynctest::kTable);
    const PhonemeKey aa = Key("AA", 0.1f, 0.0f, 0.1f, 1.0f);
    SendKey(aa);
    SendKey(aa);
    EXPECT_EQ(ActiveCount(), 1);
    const PhonemeKey unknown = Key("SH", 0.1f, 0.0f, 0.1f, 1.0f);
    SendKey(unknown);
    EXPECT_EQ(ActiveCount(), 1);
    EXPECT_EQ(mpLipSync->GetCurrentKey(), unknown);
    EXPECT_EQ(mpLipSync->GetNextPriority(), 11200);
}

TEST_F(LipSyncs, TablesAreKeptWhileTheirStatesRunAndReusedWithoutApplying) {
    PhonemeTable other;
    other.SetAnimation(Symbol("AA"), Handle<Animation>(Symbol("mm.anm")));
    StoreTable(other, "other.ptable");
    SetTable(lipsynctest::kTable);
    LipSync::TableEntry* a = mpLipSync->GetCurrentTable();
    ASSERT_NE(a, nullptr);
    SendKey(Key("AA", 0.1f, 0.0f, 0.1f, 1.0f));
    SetTable("other.ptable");
    LipSync::TableEntry* b = mpLipSync->GetCurrentTable();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Back to A before any update: A's entry again, applied once only.
    AnimationManager* manager = AnimationManager::GetForAgent(mpTalker, false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->FindController(Symbol(lipsynctest::kTable)), a->mpController.get());
    SetTable(lipsynctest::kTable);
    EXPECT_EQ(mpLipSync->GetCurrentTable(), a);
    EXPECT_EQ(mpLipSync->GetTables().size(), 2u);
    mpLipSync->UpdateBy(0.05f);
    EXPECT_EQ(mpLipSync->GetTables().size(), 1u);  // B: neither current nor active
    // A table's A -> B with A's state running: A stays until it ends.
    SetTable("other.ptable");
    mpLipSync->UpdateBy(0.05f);
    EXPECT_EQ(mpLipSync->GetTables().size(), 2u);
    mpLipSync->UpdateBy(0.2f);
    ASSERT_EQ(mpLipSync->GetTables().size(), 1u);
    EXPECT_EQ(mpLipSync->GetTables().begin()->first, Symbol("other.ptable"));
    // An empty or unloadable table leaves no current table; keys change only the key.
    SetTable("missing.ptable");
    EXPECT_EQ(mpLipSync->GetCurrentTable(), nullptr);
    SendKey(Key("AA", 0.2f, 0.0f, 0.1f, 1.0f));
    EXPECT_EQ(mpLipSync->GetCurrentKey().mFadeInTime, 0.2f);
}

TEST_F(LipSyncs, DisablingSilencesTheTableControllersOnce) {
    SetTable(lipsynctest::kTable);
    LipSync::TableEntry* entry = mpLipSync->GetCurrentTable();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mpController->GetContribution(), 1.0f);
    EXPECT_EQ(entry->mpController->GetPriority(), LipSync::kIdlePriority);
    EXPECT_TRUE(entry->mpController->TestFlags(PlaybackController::eLooping));
    SendKey(Key("AA", 0.1f, 0.0f, 0.1f, 1.0f));
    TalkerProps().SetKeyValue(LipSyncKeys::kLipSyncEnabled, false);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(entry->mpController->GetContribution(), 0.0f);
    EXPECT_EQ(ActiveCount(), 1);  // states run on
    entry->mpController->SetContribution(0.3f);
    mpLipSync->OnEnabled(false);
    EXPECT_EQ(entry->mpController->GetContribution(), 0.3f);
    mpLipSync->OnEnabled(true);
    EXPECT_EQ(entry->mpController->GetContribution(), 1.0f);
}

}  // namespace lipsync_test
