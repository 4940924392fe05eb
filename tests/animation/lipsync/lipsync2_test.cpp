// LipSync2: the project settings and their bindings, the style guide's
// transition keys, table changes in and out of transitions, lines on
// several controllers, and the generated phoneme chores: their resources,
// ranks and weight curves, the "Default" curve, the cache and its reuse,
// the sync curves and the table fades.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/lipsynctest.h"
#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "support/ownstepwork.h"
#include "support/unloadeverything.h"

namespace lipsync2_test {

using lipsynctest::Key;
using Data = LipSync2::PhonemeAnimationData;

// One sample of a float curve as a plain time and value pair, so a test can write the curve it
// expects as literals.
struct CurveKey {
    float mTime;
    float mValue;
};

// Copies the samples out of a curve held by its base class. The cast is unchecked, so the caller
// must pass a float curve; a null pointer gives an empty list, which ExpectKeys then reports as a
// wrong size.
std::vector<CurveKey> KeysOf(const AnimationValueInterfaceBase* value) {
    std::vector<CurveKey> out;
    const auto* curve = static_cast<const KeyframedValue<float>*>(value);
    if (!curve) return out;
    for (const auto& s : curve->mSamples)
        out.push_back({s.mTime, s.mValue});
    return out;
}

// Compares a whole curve, order and count included. The size check returns from this helper before
// the loop can index past the end of a shorter curve, but the calling test goes on; the index
// printed with a failure tells which key differs.
void ExpectKeys(const std::vector<CurveKey>& actual, std::initializer_list<CurveKey> expected) {
    ASSERT_EQ(actual.size(), expected.size());
    size_t i = 0;
    for (const CurveKey& e : expected) {
        EXPECT_NEAR(actual[i].mTime, e.mTime, 1e-5f) << i;
        EXPECT_NEAR(actual[i].mValue, e.mValue, 1e-5f) << i;
        ++i;
    }
}

// IdleSets gets no fixture to read from, so the set it hands out is passed through this global.
// The object behind the handle belongs to the fixture's mpIdleSets, so a test that fills the
// handle clears it again before it ends.
Handle<PropertySet> gIdleSets;
Handle<PropertySet> IdleSets(const String&) { return gIdleSets; }


// Fixture around one talker with a LipSync2 player. Its helpers build the chain a spoken line
// needs: a phoneme table on the agent, a scene chore with a track for the talker, a line
// controller, then PlayLipSync, whose result is read back from the player or from the object
// cache.
class LipSync2s : public LipSyncTest {
protected:
    // The base runs first because the talker and the storing helpers come from it. The two extra
    // tables are told apart from "mouth.ptable" by name: "other.ptable" maps AA to mm.anm and has
    // a "Default" animation, "third.ptable" maps AA alone. If the player is not found, the fatal
    // check keeps the test body from running.
    void SetUp() override {
        LipSyncTest::SetUp();
        mpPlayer = LipSync2::FindForAgent(mpTalker);
        ASSERT_NE(mpPlayer, nullptr);
        PhonemeTable other;
        other.SetAnimation(Symbol("AA"), Handle<Animation>(Symbol("mm.anm")));
        other.SetAnimation(Symbol("Default"), Handle<Animation>(Symbol("rest.anm")));
        StoreTable(other, "other.ptable");
        PhonemeTable third;
        third.SetAnimation(Symbol("AA"), Handle<Animation>(Symbol("aa.anm")));
        StoreTable(third, "third.ptable");
    }
    // Undoes the fixture's own additions before the base tears down the talker and the engine
    // parts under it. The shutdown step runs only if UseNewStyleIdles ran its initialize step.
    void TearDown() override {
        mpPlayer = nullptr;
        if (mbPreferences) ownstepwork::Run(ePhase_Shutdown, "31");
        // A test that stopped early leaves no style-idle double behind.
        LipSync2::SetStyleIdleLookup(nullptr);
        LipSyncTest::TearDown();
    }

    // Changes the table the way the game does, through the agent's property. The player learns of
    // it from a key callback that waits in a queue, so without the flush a test would still see
    // the old table.
    void SetTable(const char* file) {
        TalkerProps().SetKeyValue(LipSyncKeys::kPhonemeTable, Table(file));
        PropertySet::FlushPendingCallbacks();
    }
    // The preferences object is set up by an engine step that must run before the key can be set.
    // It runs once per test however often the switch is changed, and the flag tells TearDown to
    // run the matching shutdown.
    void UseNewStyleIdles(bool on) {
        if (!mbPreferences) ownstepwork::Run(ePhase_Initialize, "21");
        mbPreferences = true;
        GameEngine::GetPreferencesObject()->SetKeyValue(Symbol(ActingPreferences::kUseNewStyleIdles), on);
    }

    // A scene chore whose track for the talker has one block from `start`;
    // its agent instance carries the line's sync curves. The line
    // controller (the lip-sync controller too) has the line's length.
    struct Line {
        // Serves as both the line's and the lip-sync controller, and is the key under which the
        // player files the line's data.
        PC* mpController = nullptr;
        // Controller of the scene chore itself, separate from the line's; tests move its time
        // forward to make the chore count as started.
        PC* mpChoreController = nullptr;
        // Tells PlayLipSync which agent instance and which block resource the line is spoken from;
        // the start of the sync curves follows from that block.
        ChoreResourceContext mContext;
    };
    // Builds, stores and plays a scene chore and starts a line controller to go with it. For start
    // 0.5 and length 0.4 the track gets one block from 0.5 to 0.9, and the controller a length of
    // 0.4, which PlayLipSync may lengthen later.
    Line PlayScene(const char* choreName, float start, float length) {
        Chore scene;
        scene.mName = choreName;
        ChoreResource* track = choreplaytest::AgentTrack(scene, "talker", "talker", 4.0f);
        ChoreResource::Block block;
        block.mStartTime = start;
        block.mEndTime = start + length;
        track->mBlocks.PushBack(block);
        // From here on the loaded chore is used, as the local one ends with this function while
        // the instance and the context go on pointing into the chore being played.
        Chore* loaded = StoreAndLoad(scene, choreName);
        Line line;
        ChoreInst* instance = Play(loaded, &line.mpChoreController);
        // A fatal gtest check cannot be used in a function that returns a value, so a failed play
        // is reported here and the agent instance below is left null.
        EXPECT_NE(instance, nullptr);
        line.mContext.mpAgentInst = instance ? instance->FindAgentInstForAgent(mpTalker) : nullptr;
        line.mContext.mpResource = loaded->GetResource(0);
        line.mpController = Controller();
        line.mpController->SetLength(length);
        line.mpController->Play();
        line.mContext.mpController = line.mpController;
        return line;
    }
    // Plays the line and looks up the entry the player made for it. The result is null when no
    // entry exists for the controller, so callers check it before use.
    Data* Speak(const Handle<Animation>& animation, Line& line) {
        mpPlayer->PlayLipSync(animation, line.mpController, line.mpController, &line.mContext);
        return mpPlayer->FindAnimationData(line.mpController);
    }
    // The table "mouth.ptable", then a line of one AA key spoken on a scene
    // chore's track from time 0.
    Data* SpeakOneKey(Line* line) {
        SetTable(lipsynctest::kTable);
        Handle<Animation> animation =
            StoreLine("line.anm", 1.0f, {{0.0f, Key("AA", 0.1f, 0.0f, 0.1f, 1.0f)}});
        *line = PlayScene("scene.chore", 0.0f, 1.0f);
        return Speak(animation, *line);
    }
    // The style-idle sets the actor mapping gives stand in as one set
    // holding `calm` under "calm", the talker's current style idle.
    void StandInCalm(const PropertySet& calm) {
        mpIdleSets = std::make_unique<PropertySet>();
        mpIdleSets->SetKeyValue(Symbol("calm"), calm);
        HandleBase handle;
        const Symbol name("talker_idles.prop");
        HandleObjectTable::AddCacheObject(handle, mpIdleSets.get(), GetMetaClassDescription<PropertySet>(), false,
                                          &name);
        gIdleSets = Handle<PropertySet>(handle);
        LipSync2::SetStyleIdleLookup(&IdleSets);
        TalkerProps().SetKeyValue(Symbol(LipSync2Keys::kStyleIdle), String("calm"));
        // Attaching to the same agent again is what makes the player ask the look-up for its sets,
        // so it has to come after the look-up and the style-idle key are in place.
        mpPlayer->SetAgent(mpTalker);
    }
    // Finds a generated chore by the name made from its animation and table. It only searches the
    // cache and never builds, so a null result means that playing the line left no chore there.
    // The handle is kept in mGenerated while the test uses the raw pointer.
    Chore* Generated(const Handle<Animation>& animation, const char* table = lipsynctest::kTable) {
        Handle<Chore> cached;
        ObjCacheMgr::FindCachedObject(
            cached,
            ResourceAddress(Symbol(Data::ChoreName(animation, Table(table))), eResourceAddress_Cache));
        mGenerated.push_back(cached);
        return cached.GetObject();
    }
    // The weight curve of one resource, as the base type that KeysOf casts back. The index must be
    // valid, so tests check the number of resources first.
    static const AnimationValueInterfaceBase* Weight(Chore* chore, int32_t index) {
        return chore->GetResource(index)->FindControlValue(LipSync2Keys::kWeightCurve, 0);
    }

    LipSync2* mpPlayer = nullptr;
    bool mbPreferences = false;
    // Owns the set that StandInCalm registers by raw pointer. As a fixture member it outlives the
    // test body, including the clean-up there that detaches the player from it.
    std::unique_ptr<PropertySet> mpIdleSets;
    std::vector<Handle<Chore>> mGenerated;
};

// Checks the written settings file against a table of expected keys, then that binding a set
// delivers nothing by itself, that later changes do arrive, and that binding again does not double
// the callbacks.
TEST_F(LipSync2s, TheSettingsFileHoldsNineteenKeysAndBindingFiresNothing) {
    LipSync2::CreateSettingsProps(location.get());
    Handle<PropertySet> file = scripttest::NamedSet(LipSync2Keys::kSettingsFile);
    PropertySet* set = file.GetObject();
    ASSERT_NE(set, nullptr);
    using namespace LipSync2Keys;
    const struct {
        Symbol mKey;
        float mValue;  // bools as 0 / 1
        bool mBool;
    } kKeys[] = {
        {kUseLipSync2, 1, true},
        {kOwnController, 0, true},
        {kIgnoredTime, 0, false},
        {kExtraTime, 0, false},
        {kReservedTime, -1, false},
        {kTableFadeTime, 0.25f, false},
        {kIgnoredValue, 0, false},
        {kDefaultFadeInStartWeight, 0, false},
        {kDefaultFadeInEndWeight, 1, false},
        {kDefaultFadeInTime, 0.25f, false},
        {kDefaultFadeOutStartWeight, 1, false},
        {kDefaultFadeOutEndWeight, 0, false},
        {kDefaultFadeOutTime, 0.25f, false},
        {kBlendJumpLimit, 0.5f, false},
        {kReservedFlag, 0, true},
        {kOverrideDefaultFadeIn, 0, true},
        {kDefaultFadeInOverrideTime, 0, false},
        {kReservedFlag2, 0, true},
        {kReservedValue, 0, false},
    };
    std::set<uint64_t> keys;
    set->GetKeys(keys, false);
    // The count catches a key too many; the loop below catches one that is absent, has another
    // type or holds another value. Together they pin the exact content.
    EXPECT_EQ(keys.size(), 19u);
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.mKey.GetCRC());
        if (k.mBool) {
            const bool* value = set->GetKeyValue<bool>(k.mKey, false);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, k.mValue != 0.0f);
        } else {
            const float* value = set->GetKeyValue<float>(k.mKey, false);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, k.mValue);
        }
    }
    // The start values hold until the set first delivers its values.
    LipSync2::BindSettingsTo(*set);
    // The file holds true for this key, so reading false shows that binding alone has not copied
    // anything.
    EXPECT_FALSE(LipSync2::GetUseLipSync2());
    EXPECT_EQ(LipSync2::GetReservedTime(), -1.0f);
    // The start value and the file's value are both -1, so delivery could not be seen on this key;
    // changing it to -2 first makes it visible below.
    set->SetKeyValue(kReservedTime, -2.0f);
    set->CallAllCallbacks(nullptr);
    EXPECT_TRUE(LipSync2::GetUseLipSync2());
    EXPECT_EQ(LipSync2::GetReservedTime(), -2.0f);
    EXPECT_EQ(LipSync2::GetSettings().mTableFadeTime, 0.25f);
    // The ignored time stores nothing; the extra time does.
    set->SetKeyValue(kIgnoredTime, 5.0f);
    set->SetKeyValue(kExtraTime, 0.3f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(LipSync2::GetIgnoredTime(), 0.0f);
    EXPECT_EQ(LipSync2::GetExtraTime(), 0.3f);
    // Binding twice leaves one callback a key.
    LipSync2::BindSettingsTo(*set);
    EXPECT_EQ(set->GetNumKeyCallbacks(kExtraTime), 1);
    // The settings are reached through static functions and do not belong to this set, so the
    // callbacks come off before the test lets go of it.
    set->ClearAllCallbacks();
}

// A start value names the old and the new idle. An end value counts only if it names one of the
// two or leaves the name blank, so "Sad" leaves the transition running; an empty value ends it as
// well. The second half sends the same text through the agent's properties instead of calling the
// player directly.
TEST_F(LipSync2s, TransitionValuesStartAndEndTransitions) {
    const char* kStart = "Calm:Tense:Start Transition";
    const struct {
        const char* mName;
        std::vector<const char*> mValues;
        bool mInTransition;
    } kCases[] = {
        {"start", {kStart}, true},
        {"end from Calm", {kStart, "Calm:End Transition"}, false},
        {"end from Tense", {kStart, "Tense:End Transition"}, false},
        {"end from another idle", {kStart, "Sad:End Transition"}, true},
        {"reset value", {kStart, "::End Transition"}, false},
        {"start then empty", {kStart, ""}, false},
        {"empty without a start", {"Calm:End Transition", ""}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        // All cases share one player, so each begins by clearing the last value and any transition
        // a previous case left open.
        mpPlayer->OnTransition(String());
        mpPlayer->EndTransition();
        for (const char* value : c.mValues)
            mpPlayer->OnTransition(String(value));
        EXPECT_EQ(mpPlayer->IsInTransition(), c.mInTransition);
    }
    // Through the agent's key; the binding wrote its start values (where the
    // agent set's new keys go: the set its redirect names).
    mpPlayer->OnTransition(String());
    mpPlayer->EndTransition();
    PropertySet* written = TalkerProps().GetRedirectTarget();
    const String* transition = written->GetKeyValue<String>(Symbol(LipSync2Keys::kTransition), false);
    const float* incoming = written->GetKeyValue<float>(Symbol(LipSync2Keys::kIncomingContribution), false);
    ASSERT_NE(transition, nullptr);
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(*transition, String());
    EXPECT_EQ(*incoming, 0.0f);
    // Both keys are set before a single flush, so the two callbacks are delivered together and
    // neither may disturb the other's result.
    TalkerProps().SetKeyValue(Symbol(LipSync2Keys::kTransition), String(kStart));
    TalkerProps().SetKeyValue(Symbol(LipSync2Keys::kIncomingContribution), 0.25f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(mpPlayer->IsInTransition());
    EXPECT_EQ(mpPlayer->GetIncomingContribution(), 0.25f);
}

// Each contribution key of the agent stores its float into its own value.
TEST_F(LipSync2s, BothContributionKeysStoreTheirValues) {
    struct Case {
        const char* key;
        float value;
        bool incoming;  // else the outgoing value
    };
    const Case cases[] = {
        {LipSync2Keys::kIncomingContribution, 0.25f, true},
        {LipSync2Keys::kOutgoingContribution, 0.75f, false},
        {LipSync2Keys::kIncomingContribution, 1.0f, true},
        {LipSync2Keys::kOutgoingContribution, 0.0f, false},
    };
    for (const Case& c : cases) {
        // Takes the current pair as the expectation and replaces only the value under test, so a
        // key that also wrote the other value would fail. In the third row incoming goes from 0.25
        // to 1 while outgoing must stay at the 0.75 of the row before.
        float incoming = mpPlayer->GetIncomingContribution(), outgoing = mpPlayer->GetOutgoingContribution();
        (c.incoming ? incoming : outgoing) = c.value;
        TalkerProps().SetKeyValue(Symbol(c.key), c.value);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(mpPlayer->GetIncomingContribution(), incoming) << c.key << " " << c.value;
        EXPECT_EQ(mpPlayer->GetOutgoingContribution(), outgoing) << c.key << " " << c.value;
    }
}

// With no earlier table to fade from, the table's controller starts at full contribution as a
// child of the line's controller.
TEST_F(LipSync2s, TheFirstTableComesInAtOnceAndTheSameOrAnUnloadableTableChangesNothing) {
    Line line;
    Data* data = SpeakOneKey(&line);
    ASSERT_NE(data, nullptr);
    PC* table = data->FindTableController(Table());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetContribution(), 1.0f);
    EXPECT_EQ(table->GetParent(), line.mpController);
    EXPECT_EQ(table->GetPriority(), LipSync2::kTablePriority);
    ASSERT_NE(ChoreInst::FindForController(table), nullptr);
    // Sets the same table again, then one that cannot be loaded. The pointer comparison at the end
    // matters: a rebuilt controller for the same table would still give a count of one.
    SetTable(lipsynctest::kTable);
    mpPlayer->OnPhonemeTable(Table("missing.ptable"));
    EXPECT_EQ(mpPlayer->GetPhonemeTable(), Table());
    EXPECT_EQ(data->GetTableControllers().size(), 1u);
    EXPECT_EQ(data->FindTableController(Table()), table);
}

// Covers both ways of changing tables outside a transition. The immediate switch removes the old
// table's controller from the data; the fade keeps both controllers and moves their contributions
// in opposite directions.
TEST_F(LipSync2s, OutsideATransitionTheTableSwitchesAtOnceOrFadesWithoutNewStyleIdles) {
    Line line;
    Data* data = SpeakOneKey(&line);
    ASSERT_NE(data, nullptr);
    // New style idles (the default): immediate, the old table dropped.
    SetTable("other.ptable");
    EXPECT_EQ(data->FindTableController(Table()), nullptr);
    PC* other = data->FindTableController(Table("other.ptable"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetContribution(), 1.0f);
    // Without them: the fade time, once the chore has started.
    UseNewStyleIdles(false);
    // At time 0 the chore does not count as started and the change below would not fade.
    line.mpChoreController->SetTime(0.1f);
    SetTable("third.ptable");
    PC* third = data->FindTableController(Table("third.ptable"));
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(data->FindTableController(Table("other.ptable")), other);
    // Half of the 0.25 s fade: the old table is at 1 - 0.125 / 0.25 = 0.5 and the new one at 0.125
    // / 0.25 = 0.5. The second step of the same size completes it.
    mpPlayer->UpdateBy(0.125f);
    EXPECT_NEAR(other->GetContribution(), 0.5f, 1e-4f);
    EXPECT_NEAR(third->GetContribution(), 0.5f, 1e-4f);
    mpPlayer->UpdateBy(0.125f);
    EXPECT_EQ(other->GetContribution(), 0.0f);
    EXPECT_EQ(third->GetContribution(), 1.0f);
    EXPECT_EQ(third->GetPriority(), LipSync2::kTablePriority);
}

// A table fades from the contribution the mixers weigh it by: with the
// engine switch off that is the published one, 0 under a line whose lip sync
// is off, so the dropped table is silent at once.
TEST_F(LipSync2s, ATableFadesFromItsMixingContribution) {
    Line line;
    Data* data = SpeakOneKey(&line);
    ASSERT_NE(data, nullptr);
    UseNewStyleIdles(false);
    line.mpChoreController->SetTime(0.1f);
    PC* first = data->FindTableController(Table());
    ASSERT_NE(first, nullptr);
    gMixerUseOwnContribution.mValue = false;
    // Silences the line's controller while the table's own contribution stays 1, which drives the
    // two values apart: 1 for its own, 0 for the one used in mixing.
    mpPlayer->OnEnabled(false);
    EXPECT_EQ(first->GetContribution(), 1.0f);
    EXPECT_EQ(first->GetMixContribution(), 0.0f);
    SetTable("other.ptable");
    // No time has passed since the change, so 0 can only come from the fade's starting weight.
    // Starting from its own contribution, the table would still be at 1 here.
    EXPECT_EQ(first->GetContribution(), 0.0f) << "no fade from the weight it does not mix with";
    // The switch is global and would carry over into later tests. Only non-fatal checks follow the
    // line that changes it, so a failed check cannot skip this one.
    gMixerUseOwnContribution.RestoreDefault();
}

// Walks one transition through two table changes. Each new table plays one priority above the one
// before it and takes the incoming contribution, the table before it takes the outgoing one, and
// whatever was previous at the second change is faded out.
TEST_F(LipSync2s, TwoTableChangesInOneTransitionDropTheFirstPreviousTable) {
    Line line;
    Data* data = SpeakOneKey(&line);
    ASSERT_NE(data, nullptr);
    mpPlayer->OnTransition(String("Calm:Tense:Start Transition"));
    // The contributions are set before the table changes, because the new table starts at the
    // incoming value and the old one drops to the outgoing value during the change itself.
    mpPlayer->OnIncomingContribution(0.25f);
    mpPlayer->OnOutgoingContribution(0.75f);
    SetTable("other.ptable");
    EXPECT_TRUE(mpPlayer->TableChangedInTransition());
    EXPECT_EQ(mpPlayer->GetPreviousTable(), Table());
    PC* first = data->FindTableController(Table());
    PC* second = data->FindTableController(Table("other.ptable"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetContribution(), 0.75f);
    EXPECT_EQ(second->GetContribution(), 0.25f);
    EXPECT_EQ(second->GetPriority(), first->GetPriority() + 1);
    // Blending follows the contributions; a jump beyond the limit is refused.
    mpPlayer->OnIncomingContribution(0.5f);
    mpPlayer->OnOutgoingContribution(0.5f);
    // A step of no time still applies the contributions, so the blending is tested apart from any
    // fade. Here both move by 0.25, well within the limit of 0.5.
    mpPlayer->UpdateBy(0.0f);
    EXPECT_EQ(second->GetContribution(), 0.5f);
    EXPECT_EQ(first->GetContribution(), 0.5f);
    mpPlayer->OnOutgoingContribution(0.0f);  // a jump of 0.5: the limit itself
    mpPlayer->UpdateBy(0.0f);
    EXPECT_EQ(first->GetContribution(), 0.0f);
    // The controller stands at 0, so 0.75 is a jump beyond 0.5 and it keeps its 0. The step
    // before, from 0.5 to 0, was exactly the limit and was taken.
    mpPlayer->OnOutgoingContribution(0.75f);  // a jump of 0.75
    mpPlayer->UpdateBy(0.0f);
    EXPECT_EQ(first->GetContribution(), 0.0f);
    // The second change: the first previous table fades out first.
    first->SetContribution(0.5f);
    SetTable("third.ptable");
    EXPECT_TRUE(first->TestFlags(PlaybackController::eFading));
    EXPECT_EQ(mpPlayer->GetPreviousTable(), Table("other.ptable"));
    PC* third = data->FindTableController(Table("third.ptable"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetPriority(), second->GetPriority() + 1);
    // The end settles the tables and forgets the previous one.
    mpPlayer->OnTransition(String("Calm:End Transition"));
    EXPECT_FALSE(mpPlayer->IsInTransition());
    EXPECT_EQ(second->GetContribution(), 0.0f);
    EXPECT_EQ(third->GetContribution(), 1.0f);
    EXPECT_EQ(third->GetPriority(), LipSync2::kTablePriority);
    EXPECT_TRUE(mpPlayer->GetPreviousTable().IsEmpty());
}

// Uses 0.5 s as the idle's transition time so that the result differs from the 0.25 s table fade:
// after 0.25 s the dropped table must be at 0.5, where the shorter fade would already have ended.
TEST_F(LipSync2s, ADroppedTableFadesOverTheCurrentStyleIdlesTransitionTime) {
    // The style-idle sets the actor mapping gives: "calm" takes 0.5 s.
    PropertySet calm;
    calm.SetKeyValue(LipSync2Keys::kIdleTransitionTime, 0.5f);
    StandInCalm(calm);
    EXPECT_EQ(mpPlayer->GetStyleIdleProps(), gIdleSets);

    Line line;
    Data* data = SpeakOneKey(&line);
    ASSERT_NE(data, nullptr);
    mpPlayer->OnTransition(String("calm:tense:Start Transition"));
    // Keeps the first table at full weight as the previous one, so its fade runs from 1 and the
    // halfway value is a plain 0.5.
    mpPlayer->OnOutgoingContribution(1.0f);
    SetTable("other.ptable");
    SetTable("third.ptable");  // drops the first table: it fades out over 0.5 s
    PC* first = data->FindTableController(Table());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->TestFlags(PlaybackController::eFading));
    mpPlayer->UpdateBy(0.25f);
    EXPECT_NEAR(first->GetContribution(), 0.5f, 1e-4f);
    mpPlayer->UpdateBy(0.25f);
    EXPECT_EQ(first->GetContribution(), 0.0f);
    // The look-up goes first, then the player is attached again so that it asks anew and no longer
    // uses the fixture's set, and only then is the global handle cleared.
    LipSync2::SetStyleIdleLookup(nullptr);
    mpPlayer->SetAgent(mpTalker);
    gIdleSets.Clear();
}

// The transition maps the mixer entries of a controller and its children
// (the chore's tracks) carry.
std::vector<HandleBase> MapsUnder(PlaybackController* controller) {
    std::vector<HandleBase> maps;
    for (AnimationMixerValueInfo* e = controller->GetContributionListeners().GetHead(); e;
         e = LinkedList<AnimationMixerValueInfo, 1>::Next(e))
        maps.push_back(e->mhTransitionMap);
    for (PlaybackController* child = controller->GetFirstChild(); child; child = child->GetNextSibling()) {
        const std::vector<HandleBase> below = MapsUnder(child);
        maps.insert(maps.end(), below.begin(), below.end());
    }
    return maps;
}

// With the new style idles a table played in a style transition mixes by the
// current idle's transition map; an immediate switch, a settled transition
// and a finished fade clear it again.
TEST_F(LipSync2s, TableControllersTakeTheIdlesTransitionMapUntilTheTablesSettle) {
    UseNewStyleIdles(true);
    auto map = std::make_unique<TransitionMap>();
    HandleBase mapHandle;
    const Symbol mapName("calm.tmap");
    HandleObjectTable::AddCacheObject(mapHandle, map.get(), GetMetaClassDescription<TransitionMap>(), false,
                                      &mapName);
    PropertySet calm;
    calm.SetKeyValue(StyleIdleKeys::kIdleTransitionMap, Handle<TransitionMap>(mapHandle));
    StandInCalm(calm);

    Line line;
    Data* data = SpeakOneKey(&line);
    ASSERT_NE(data, nullptr);
    const Ptr<PC> first(data->FindTableController(Table()));
    ASSERT_NE(first.get(), nullptr);
    // The first table comes in at once: its map is cleared with the switch.
    for (const HandleBase& m : MapsUnder(first.get())) EXPECT_TRUE(m.IsEmpty());

    mpPlayer->OnTransition(String("calm:tense:Start Transition"));
    SetTable("other.ptable");
    const Ptr<PC> other(data->FindTableController(Table("other.ptable")));
    ASSERT_NE(other.get(), nullptr);
    const std::vector<HandleBase> crossfaded = MapsUnder(other.get());
    // A loop over no entries would pass without checking anything, so the test first makes sure
    // that the new table has some.
    ASSERT_FALSE(crossfaded.empty());
    for (const HandleBase& m : crossfaded) EXPECT_EQ(m, mapHandle);
    EXPECT_GT(mapHandle.GetObjectInfo()->GetLockCount(), 0) << "the entries hold the map";

    mpPlayer->OnTransition(String("calm:End Transition"));
    EXPECT_FALSE(mpPlayer->IsInTransition());
    for (const HandleBase& m : MapsUnder(other.get())) EXPECT_TRUE(m.IsEmpty());
    // Both mapHandle and the handle stored in `calm` still exist here, so a count of 0 shows that
    // such handles take no lock and that the locks seen above belonged to the mixer entries.
    EXPECT_EQ(mapHandle.GetObjectInfo()->GetLockCount(), 0);

    // A table fade that completes clears the map as well.
    other->SetTransitionMap(mapHandle);
    data->OnFadeDone(other.get());
    for (const HandleBase& m : MapsUnder(other.get())) EXPECT_TRUE(m.IsEmpty());

    LipSync2::SetStyleIdleLookup(nullptr);
    mpPlayer->SetAgent(mpTalker);
    gIdleSets.Clear();
    // The table's record is fetched while the handle still names it, and the handle is cleared
    // before the removal so that it does not count as a user. The record has to go before `map` is
    // destroyed at the end of the test.
    HandleObjectInfo* info = mapHandle.GetObjectInfo();
    mapHandle.Clear();
    HandleObjectTable::RemoveIfUnused(info);
}

// The running engine's look-up: with no double set, the speaker's player
// takes the agent map's style idles (ActorMapping::GetStyleIdle) as it attaches.
TEST_F(LipSync2s, TheActorMappingGivesTheSpeakerTheAgentMapsStyleIdleSets) {
    // Read before the mapping is installed and written back at the end, so this step slot leaves
    // the test as it came in.
    const EngineStepFunction shutdown = EngineSteps::GetSlot(ePhase_Shutdown, "18");
    ActorMapping::Install();
    ASSERT_EQ(LipSync2::GetStyleIdleLookup(), nullptr) << "the engine sets no double";
    AgentMap map;
    // The body's sets are added first on purpose of the check below: taking simply the first entry
    // for "talker" would give them instead of the plain ones.
    map.AddStyleIdle(String("talker-BODY_idles.prop"), String("talker"));
    map.AddStyleIdle(String("talker_idles.prop"), String("talker"));
    WriteFile("talk.amap", scenetest::FileOfObject(&map, GetMetaClassDescription<AgentMap>()));
    PropertySet calm;
    calm.SetKeyValue(LipSync2Keys::kIdleTransitionTime, 0.5f);
    PropertySet idles;
    idles.SetKeyValue(Symbol("calm"), calm);
    StoreSet("talker_idles.prop", idles);
    UseNewStyleIdles(true);
    const struct {
        const char* mpMap;
        const char* mpSets;  // "" for none
    } cases[] = {
        {"talk.amap", "talker_idles.prop"},  // the plain sets, not the body's
        {"missing.amap", ""},
        {nullptr, ""},
    };
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpMap ? c.mpMap : "no agent map");
        if (c.mpMap)
            prefs->SetKeyValue<String>(Symbol(ActorMapping::kAgentMapKey), String(c.mpMap));
        else
            prefs->RemoveKey(Symbol(ActorMapping::kAgentMapKey));
        // The sets are chosen while attaching, so each case changes the preference first and then
        // attaches the player again.
        mpPlayer->SetAgent(mpTalker);
        const Handle<PropertySet>& sets = mpPlayer->GetStyleIdleProps();
        // An agent map that cannot be loaded and a preference that is not set give the same
        // result, a handle with no name. The last case also leaves the preference key removed, so
        // nothing of it remains for later tests.
        EXPECT_EQ(sets.GetObjectName(), *c.mpSets ? Symbol(c.mpSets) : Symbol());
        if (!*c.mpSets) continue;
        PropertySet* loaded = sets.GetObject();
        ASSERT_NE(loaded, nullptr);
        PropertySet* idle = loaded->GetKeyValue<PropertySet>(Symbol("calm"));
        ASSERT_NE(idle, nullptr);
        const float* time = idle->GetKeyValue<float>(LipSync2Keys::kIdleTransitionTime);
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(*time, 0.5f);
    }
    LipSync2::SetStyleIdleLookup(nullptr);
    EngineSteps::SetSlot(ePhase_Shutdown, "18", shutdown);
    mpPlayer->SetAgent(mpTalker);
    testsupport::UnloadEverything();
}

// Both lines use the same animation and table and so the same generated chore, yet the player
// keeps an entry per controller. Stopping one line must remove its entry only.
TEST_F(LipSync2s, LinesOnTwoControllersKeepTwoEntriesUntilTheirControllerStops) {
    SetTable(lipsynctest::kTable);
    Handle<Animation> animation = StoreLine("line.anm", 1.0f, {{0.0f, Key("AA", 0.1f, 0.0f, 0.1f, 1.0f)}});
    Line first = PlayScene("first.chore", 0.0f, 1.0f);
    Line second = PlayScene("second.chore", 0.0f, 1.0f);
    ASSERT_NE(Speak(animation, first), nullptr);
    ASSERT_NE(Speak(animation, second), nullptr);
    EXPECT_EQ(mpPlayer->GetAnimationDataCount(), 2);
    first.mpController->DoStop();
    EXPECT_EQ(mpPlayer->GetAnimationDataCount(), 1);
    EXPECT_EQ(mpPlayer->FindAnimationData(first.mpController), nullptr);
    EXPECT_NE(mpPlayer->FindAnimationData(second.mpController), nullptr);
    // Disabled: the lip-sync controllers are silenced.
    mpPlayer->OnEnabled(false);
    EXPECT_EQ(second.mpController->GetContribution(), 0.0f);
    // A player that goes first takes its callbacks off the lines' controllers.
    ASSERT_TRUE(mpTalker->GetNode()->RemoveObjData<LipSync2>(Symbol()));
    mpPlayer = nullptr;
    EXPECT_EQ(LipSync2::FindForAgent(mpTalker), nullptr);
    second.mpController->DoStop();
}

// MM starts at 0.5, later than AA at 0, so it gets rank 1 and plays over it. The "Default"
// resource comes last in the list and stays at rank 0.
TEST_F(LipSync2s, AKeyRaisesTheRankOnlyWhenLaterThanEveryEarlierKey) {
    SetTable(lipsynctest::kTable);
    Handle<Animation> animation =
        StoreLine("line.anm", 1.0f,
                  {{0.0f, Key("AA", 0.1f, 0.0f, 0.1f, 1.0f)}, {0.5f, Key("MM", 0.1f, 0.2f, 0.1f, 1.0f)}});
    Line line = PlayScene("scene.chore", 0.0f, 1.0f);
    ASSERT_NE(Speak(animation, line), nullptr);
    Chore* chore = Generated(animation);
    ASSERT_NE(chore, nullptr);
    ASSERT_EQ(chore->GetNumResources(), 3);
    EXPECT_EQ(chore->GetResource(0)->mResName, Symbol("aa.anm"));
    EXPECT_EQ(chore->GetResource(0)->mPriority, 0);
    EXPECT_EQ(chore->GetResource(1)->mResName, Symbol("mm.anm"));
    EXPECT_EQ(chore->GetResource(1)->mPriority, 1);
    EXPECT_EQ(chore->GetResource(2)->mResName, Symbol("rest.anm"));
    EXPECT_EQ(chore->GetResource(2)->mPriority, 0);
    // Hold 0: rise and fall; hold 0.2: four keys.
    ExpectKeys(KeysOf(Weight(chore, 0)), {{0.0f, 0.0f}, {0.1f, 1.0f}, {0.2f, 0.0f}});
    // Start 0.5, then a rise of 0.1, a hold of 0.2 and a fall of 0.1 give the times 0.5, 0.6, 0.8
    // and 0.9.
    ExpectKeys(KeysOf(Weight(chore, 1)), {{0.5f, 0.0f}, {0.6f, 1.0f}, {0.8f, 1.0f}, {0.9f, 0.0f}});
    // The "Default" curve from the first key's peak to the last key's.
    ExpectKeys(KeysOf(Weight(chore, 2)), {{0.1f, 0.0f}, {0.35f, 1.0f}, {0.6f, 1.0f}, {0.85f, 0.0f}});
    // The last curve ends at 0.9, within the line, so the chore keeps the line's length of 1 s.
    EXPECT_FLOAT_EQ(chore->mLength, 1.0f);
    // One chore agent "default" holds every resource.
    ASSERT_EQ(chore->GetNumAgents(), 1);
    EXPECT_EQ(chore->GetAgent(0)->GetAgentName(), String("default"));
    EXPECT_EQ(chore->GetAgent(0)->GetNumResources(), 3);
}

TEST_F(LipSync2s, WeightsAreCappedAndUnknownOrDefaultPhonemesStillGiveResources) {
    PhonemeTable loud;
    loud.mContributionScaler = 2.0f;
    loud.SetAnimation(Symbol("AA"), Handle<Animation>(Symbol("aa.anm")));
    loud.SetChore(Symbol("EE"), Handle<Chore>(Symbol("ee.chore")));
    StoreTable(loud, "loud.ptable");
    SetTable("loud.ptable");
    Handle<Animation> animation = StoreLine("line.anm", 2.0f,
                                            {{0.0f, Key("AA", 0.1f, 0.0f, 0.1f, 0.8f)},
                                             {0.5f, Key("ZZ", 0.1f, 0.0f, 0.1f, 1.0f)},
                                             {1.0f, Key("EE", 0.2f, 0.0f, 0.2f, 0.25f)}});
    Line line = PlayScene("scene.chore", 0.0f, 2.0f);
    ASSERT_NE(Speak(animation, line), nullptr);
    Chore* chore = Generated(animation, "loud.ptable");
    ASSERT_NE(chore, nullptr);
    // One resource each for AA, ZZ and EE in key order, plus one for "Default", although this
    // table maps no animation to it.
    ASSERT_EQ(chore->GetNumResources(), 4);
    EXPECT_FLOAT_EQ(KeysOf(Weight(chore, 0))[1].mValue, 1.0f);  // 2 x 1 x 0.8, capped
    // EE stays below the cap: the table's scaler 2 times the key's 0.25 gives 0.5.
    EXPECT_FLOAT_EQ(KeysOf(Weight(chore, 2))[1].mValue, 0.5f);
    // The unknown phoneme joined the table with nothing to play.
    const PhonemeTable::PhonemeEntry* zz = Table("loud.ptable")->FindEntry(Symbol("ZZ"));
    ASSERT_NE(zz, nullptr);
    EXPECT_TRUE(zz->mAnimation.IsEmpty());
    // The chore phoneme brings its chore's agents.
    EXPECT_GE(chore->FindAgent(Symbol("talker")), 0);
    EXPECT_GE(chore->FindAgent(Symbol("default")), 0);

    // A track of "Default" keys alone: only the "Default" resource, K = J = 0.
    Handle<Animation> quiet = StoreLine("quiet.anm", 1.0f, {{0.3f, Key("Default", 0.1f, 0.0f, 0.1f, 1.0f)}});
    Line other = PlayScene("other.chore", 0.0f, 1.0f);
    ASSERT_NE(Speak(quiet, other), nullptr);
    Chore* rest = Generated(quiet, "loud.ptable");
    ASSERT_NE(rest, nullptr);
    // The table is the same but the animation is not, and the chore's name depends on both, so a
    // second chore is built.
    EXPECT_NE(rest, chore);
    ASSERT_EQ(rest->GetNumResources(), 1);
    // Two keys share each time, so the curve steps up at 0 and down at 0.25 instead of ramping.
    // The "Default" key's own time of 0.3 plays no part in it.
    ExpectKeys(KeysOf(Weight(rest, 0)), {{0.0f, 0.0f}, {0.0f, 1.0f}, {0.25f, 1.0f}, {0.25f, 0.0f}});
}

// Uses a key longer than its line: 0.2 + 0.2 + 0.4 = 0.8 s against 0.4 s. The chore, the
// controller and the sync curves must all take the longer time, on the first play and also when
// the chore comes from the cache.
TEST_F(LipSync2s, TheGeneratedChoreIsCachedByNameAndReusedWithSyncCurvesFromItsLength) {
    SetTable(lipsynctest::kTable);
    Handle<Animation> animation = StoreLine("line.anm", 0.4f, {{0.0f, Key("AA", 0.2f, 0.2f, 0.4f, 1.0f)}});
    Line line = PlayScene("scene.chore", 0.5f, 0.4f);
    Data* data = Speak(animation, line);
    ASSERT_NE(data, nullptr);
    const String name = Data::ChoreName(animation, Table());
    // The name is the two CRCs of the animation's and the table's names, written in decimal one
    // after the other, so it can be worked out without loading either.
    EXPECT_EQ(name, String((std::to_string(Symbol("line.anm").GetCRC()) +
                            std::to_string(Symbol(lipsynctest::kTable).GetCRC()) + ".chore")
                               .c_str()));
    Chore* chore = Generated(animation);
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->mName, name);
    EXPECT_FLOAT_EQ(chore->mLength, 0.8f);  // the weight curve outlasts the line
    EXPECT_FLOAT_EQ(line.mpController->GetLength(), 0.8f);
    EXPECT_FLOAT_EQ(data->GetStartTime(), 0.5f);
    // The curve runs from 0 to 1 over the chore's length, beginning at the block's start: 0.5 to
    // 0.5 + 0.8 = 1.3.
    ExpectKeys(KeysOf(&data->GetTimeCurve()), {{0.5f, 0.0f}, {1.3f, 1.0f}});
    ExpectKeys(KeysOf(&data->GetActiveCurve()),
               {{0.5f, 0.0f}, {0.500001f, 1.0f}, {1.299999f, 1.0f}, {1.3f, 0.0f}});
    // The scene chore's agent instance drives the lip-sync controller.
    ChoreAgentInst* agentInst = line.mContext.mpAgentInst;
    ASSERT_NE(agentInst, nullptr);
    // New sync values are appended, so the tail of each list is the one this line has just added.
    EXPECT_EQ(agentInst->mTimeSyncs.GetTail()->mpController.get(), line.mpController);
    EXPECT_EQ(agentInst->mContributionSyncs.GetTail()->mpController.get(), line.mpController);
    // Played again on another line: the same chore, nothing built.
    Line again = PlayScene("again.chore", 0.25f, 0.4f);
    Data* second = Speak(animation, again);
    ASSERT_NE(second, nullptr);
    // The same pointer shows that the chore was reused, and the unchanged two resources, AA and
    // "Default", show that playing again did not add to it.
    EXPECT_EQ(Generated(animation), chore);
    EXPECT_EQ(chore->GetNumResources(), 2);
    EXPECT_FLOAT_EQ(again.mpController->GetLength(), 0.8f);
    // Only the chore is shared; the curves are made for each line. This block starts at 0.25, so
    // they end at 0.25 + 0.8 = 1.05.
    ExpectKeys(KeysOf(&second->GetTimeCurve()), {{0.25f, 0.0f}, {1.05f, 1.0f}});
    // Stopping the line takes the sync values off the agent instance.
    const int32_t before = again.mContext.mpAgentInst->mTimeSyncs.GetCount();
    again.mpController->DoStop();
    EXPECT_EQ(again.mContext.mpAgentInst->mTimeSyncs.GetCount(), before - 1);
}

}  // namespace lipsync2_test
