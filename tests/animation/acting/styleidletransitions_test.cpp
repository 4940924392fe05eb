// Style idle transitions: the "trans" file, the transition value's pieces,
// the rewrite of a chore's transition keys from its style idle track, the
// transition key handing starts and ends to the style idle manager, and the
// manager's books of the instances registered for a slot.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "animation/actingtest.h"
#include "animation/styleidletest.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/acting/styleidletransitions.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "support/fuzzseeds.h"

namespace styleidletransitions_test {

using namespace styleidletest;
namespace TK = StyleIdleTransitionKeys;
using Inst = StyleIdleTransitionsResInst;

// Name of the agent resource that carries the "Style Idle" track in the chore test. The agents
// themselves are added there under styleidletest::kAgent.
inline const char* const kAgentTrack = "merchant";

// Builds the string from the byte range, not from a C string, so zero bytes inside a file take
// part in the comparisons.
std::string Text(const actingtest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// mpValue is borrowed. Track copies the text into a String when it adds the key, so literals are
// enough.
struct Key {
    float mTime;
    const char* mpValue;
};

// Adds the keys in the order given; the tests list them by ascending time.
KeyframedValue<String> Track(std::initializer_list<Key> keys) {
    KeyframedValue<String> track;
    for (const Key& k : keys)
        track.AddKey(k.mTime, String(k.mpValue), 0);
    return track;
}

// Drops the key times, so a test that cares when a key falls has to check mTime itself, as the
// rewrite test does for the first key.
std::vector<std::string> Values(const KeyframedValue<String>& track) {
    std::vector<std::string> out;
    for (const auto& sample : track.mSamples)
        out.push_back(sample.mValue.c_str());
    return out;
}

}  // namespace styleidletransitions_test

namespace sit = styleidletransitions_test;

// Adds nothing to ActingTest. Its tests write objects and read them back, and need no agent or
// style idle manager.
class StyleIdleTransitionFiles : public ActingTest {};

TEST_F(StyleIdleTransitionFiles, TheFileStoresTheGuideNameAloneAndReadsBackByteForByte) {
    StyleIdleTransitionsRes res;
    res.mGuideName = "Style Guide";
    // Set before writing so that the empty value after reading proves the member was left out of
    // the file, not merely that nobody had filled it in.
    res.mOwningAgent = "merchant";
    MetaClassDescription* type = GetMetaClassDescription<StyleIdleTransitionsRes>();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mExtension, "trans");
    // The owning agent heads the member list, flagged never stored.
    const MetaMemberDescription* owner = type->mFirstMember;
    ASSERT_NE(owner, nullptr);
    EXPECT_STREQ(owner->mName, "mOwningAgent");
    EXPECT_EQ(owner->mFlags & 0x1u, 0x1u);
    ASSERT_NE(owner->mNextMember, nullptr);
    EXPECT_STREQ(owner->mNextMember->mName, "mGuideName");
    EXPECT_EQ(owner->mNextMember->mNextMember, nullptr);
    const actingtest::Bytes file = actingtest::Written(&res, type);
    StyleIdleTransitionsRes read;
    ASSERT_EQ(actingtest::Read(&read, type, file), eMetaOp_Succeed);
    EXPECT_EQ(read.mGuideName, String("Style Guide"));
    EXPECT_TRUE(read.mOwningAgent.empty()) << "the owning agent is never stored";
    // The first object had an owning agent and the read one has none, yet both must give the same
    // bytes.
    EXPECT_EQ(sit::Text(actingtest::Written(&read, type)), sit::Text(file));
    // The same bytes also serve as a fuzzing seed, so a change to the stored form has to be
    // carried into the seed files as well.
    ExpectCommittedSeed("animation/fuzztrans", "guide.trans", sit::Text(file));
    StyleIdleTransitionsRes second;
    second.mGuideName = "Style Guide2";
    ExpectCommittedSeed("animation/fuzztrans", "body.trans", sit::Text(actingtest::Written(&second, type)));

    // Three bytes off the end leave the start of the file intact, so the refusal has to come from
    // running out of data.
    actingtest::Bytes cut(file.begin(), file.end() - 3);
    StyleIdleTransitionsRes truncated;
    EXPECT_NE(actingtest::Read(&truncated, type, cut), eMetaOp_Succeed) << "a truncated file is refused";
}

TEST(StyleIdleTransitionsRes, TransitionValuesSplitAtTheirFirstThreeColons) {
    struct Case {
        const char* mpValue;
        std::vector<std::string> mPieces;
    };
    // Each piece ends before a colon, and whatever remains after the last split keeps the colon in
    // front of it. So "a:b:c:d:e" gives a, b, c and then ":d:e", and an action reads ":Start
    // Transition" with its colon whether one or two names stand before it. Empty names are kept as
    // empty pieces, and text without a colon comes back whole.
    const Case cases[] = {
        {"Calm:Tense:Start Transition", {"Calm", "Tense", ":Start Transition"}},
        {"::End Transition", {"", "", ":End Transition"}},
        {":Start Transition", {"", ":Start Transition"}},
        {"no colon", {"no colon"}},
        {"a:b:c:d:e", {"a", "b", "c", ":d:e"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces;
        for (const String& piece : StyleIdleTransitionsResInst::SplitTransitionString(String(c.mpValue)))
            pieces.push_back(piece.c_str());
        EXPECT_EQ(pieces, c.mPieces) << c.mpValue;
    }
}

TEST(StyleIdleTransitionsRes, TheTransitionKeysAreRewrittenFromTheStyleIdleTrack) {
    struct Case {
        const char* mpWhat;
        std::initializer_list<sit::Key> mKeys;
        std::vector<std::string> mExpected;
    };
    // All cases run against Calm at 0 and Tense at 2. A start key at 1 followed by a key at 3
    // spans the change at 2, so it becomes Calm:Tense. With the next key at 1.5 no change falls
    // between them, so the pair is the previous idle, here none, and the current one: ":Calm". At
    // 2.5 the same rule gives Calm:Tense. An end key takes over the pair of the key before it,
    // which is why an end right after the reset turns into "::End Transition".
    const Case cases[] = {
        {"a first key at 1.5 gains the reset at 0",
         {{1.5f, ":End Transition"}},
         {"::End Transition", "::End Transition"}},
        {"a first key at 0 becomes the reset", {{0.0f, "anything"}}, {"::End Transition"}},
        {"current to next, and the end after it",
         {{0.0f, ":End Transition"}, {1.0f, ":Start Transition"}, {3.0f, ":End Transition"}},
         {"::End Transition", "Calm:Tense:Start Transition", "Calm:Tense:End Transition"}},
        {"previous to current after the second idle",
         {{0.0f, ""}, {2.5f, ":Start Transition"}, {3.0f, ":End Transition"}},
         {"::End Transition", "Calm:Tense:Start Transition", "Calm:Tense:End Transition"}},
        {"the next key before the second idle",
         {{0.0f, ""}, {1.0f, ":Start Transition"}, {1.5f, ":End Transition"}},
         {"::End Transition", ":Calm:Start Transition", ":Calm:End Transition"}},
        {"the last start key stays as authored",
         {{0.0f, ""}, {1.0f, "x:Start Transition"}},
         {"::End Transition", "x:Start Transition"}},
        {"complete triples are kept",
         {{0.0f, ""}, {1.0f, "Tense:Calm:Start Transition"}, {3.0f, "Tense:Calm:End Transition"}},
         {"::End Transition", "Tense:Calm:Start Transition", "Tense:Calm:End Transition"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // The rewrite works in place, so each case gets fresh tracks.
        KeyframedValue<String> idles = sit::Track({{0.0f, "Calm"}, {2.0f, "Tense"}});
        KeyframedValue<String> track = sit::Track(c.mKeys);
        // Declared after both tracks because it keeps plain pointers to them; it is therefore
        // destroyed first.
        StyleIdleTransitionsResInst inst;
        inst.mpStyleIdleTrack = &idles;
        inst.RegenerateTransitionKeys(&track);
        EXPECT_EQ(inst.mpTransitionTrack, &track);
        EXPECT_EQ(sit::Values(track), c.mExpected);
        // Covers both ways of getting the reset: a key inserted at 0 and an existing key at 0 that
        // is overwritten.
        EXPECT_EQ(track.mSamples[0].mTime, 0.0f);
    }
    // With a style idle track this first key at 1.5 would gain a reset at 0. Without one the track
    // must keep its single key untouched.
    KeyframedValue<String> track = sit::Track({{1.5f, ":Start Transition"}});
    StyleIdleTransitionsResInst alone;
    alone.RegenerateTransitionKeys(&track);
    EXPECT_EQ(sit::Values(track), std::vector<std::string>{":Start Transition"}) << "no style idle track";
}

// Puts one instance in charge of the first guide's slot, with a controller at full contribution.
// The tests then call OnTransitionChanged directly, standing in for the property callback that a
// playing chore would trigger.
class StyleIdleTransitions : public StyleIdleTest {
protected:
    void SetUp() override {
        StyleIdleTest::SetUp();
        ASSERT_NE(mpStyle, nullptr);
        AgentProps()->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
        mRes.mGuideName = "Style Guide";
        mpChoreController = Ptr<PC>(new PC());
        // At contribution 0 the instance ignores new transition values, so the tests need a
        // contributing controller from the start.
        mpChoreController->SetContribution(1.0f);
        mInst.mpRes = &mRes;
        mInst.mpController = mpChoreController;
        // Comes last because the slot follows from the guide name: GetSlot needs mpRes set and
        // mGuideName filled in.
        Manager().AttachTransitions(mInst.GetSlot(), &mInst);
    }
    void TearDown() override {
        // The manager holds a plain pointer to mInst, so the instance leaves its books before the
        // base class tears the scene down and before the member is destroyed.
        mInst.Detach();
        mpChoreController = nullptr;
        StyleIdleTest::TearDown();
    }

    // Declared before mInst, which points to it, so it is destroyed after it.
    StyleIdleTransitionsRes mRes;
    StyleIdleTransitionsResInst mInst;
    Ptr<PC> mpChoreController;
};

TEST_F(StyleIdleTransitions, AStartTripleStartsOneTransitionAndTheResetHandsTheOutgoingIdleOver) {
    EXPECT_EQ(mInst.GetStyleIdleManager(), &Manager());
    EXPECT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[0]), &mInst);
    ASSERT_TRUE(Play(1, "calm"));
    // Longer than the default base transition time of 0.5, so calm has settled as the one idle in
    // the slot before the transition begins.
    AdvanceFor(0.6f);
    PC* calm = Current(1);

    // The triple reads outgoing idle, incoming idle, action. Tense becomes the current idle at
    // once, while calm moves to the fading list.
    mInst.OnTransitionChanged(String("calm:tense:Start Transition"));
    EXPECT_TRUE(mInst.mbTransitionActive);
    EXPECT_TRUE(Manager().IsTransitionControlled(String("Style Guide")));
    ASSERT_NE(Current(1), nullptr);
    EXPECT_EQ(Current(1)->GetName(), Symbol("tense_loop.anm"));
    // One above the -600 that an idle has once its transition is over, as the chore test checks at
    // its end.
    EXPECT_EQ(Current(1)->GetPriority(), -599);
    PC* tense = Current(1);
    // A restart would put a new controller in the slot and add the first tense to the fading list,
    // so both the pointer and the list size are checked.
    mInst.OnTransitionChanged(String("calm:tense:Start Transition"));
    EXPECT_EQ(Current(1), tense) << "the same value twice starts one transition";
    EXPECT_EQ(Fading(1).size(), 1u);
    EXPECT_EQ(Fading(1)[0], calm);
    EXPECT_EQ(mInst.GetTransitionSource(), String("calm"));
    EXPECT_FALSE(mpStyle->ApplyIdle(1, String("guide"), String("third"), false))
        << "the instance is in charge of the slot";

    // mInst was given no drivers here, so there is no outgoing controller to return to and the
    // slot ends up empty. In the chore test, the transition's own end key leaves the incoming idle
    // as the current one.
    mInst.OnTransitionChanged(String(StyleIdleTransitionKeys::kResetValue));
    EXPECT_FALSE(mInst.mbTransitionActive);
    EXPECT_EQ(Current(1), nullptr) << "the current idle was killed; no driver had an outgoing one";
    EXPECT_TRUE(Fading(1).empty());
}

// The idles of a transition are those of the actor the chore agent stands
// for when the chore names one, else those of the agent itself.
TEST_F(StyleIdleTransitions, ATransitionPlaysTheIdlesOfTheActorTheChoreAgentStandsFor) {
    // The stranger maps "tense" to another animation, so the name of the animation played tells
    // whose idles were looked up.
    StoreIdles("stranger-IDLES.prop", {{"tense", "third_loop.anm", 0.5f}});
    AgentMap map = actormappingtest::MapOf({{styleidletest::kAgent, "Merchant", {}, {}, {styleidletest::kIdles}},
                                            {"stranger", "Stranger", {}, {}, {"stranger-IDLES.prop"}}});
    StoreMap("_two.amap", map);
    NameAgentMap("_two.amap");
    // An empty actor name means that the chore agent stands for nobody else, and the agent's own
    // idles are used.
    const struct {
        const char* mpActor;
        const char* mpPlayed;
    } rows[] = {{"", "tense_loop.anm"}, {"stranger", "third_loop.anm"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpActor);
        ChoreAgent choreAgent;
        choreAgent.mAgentName = styleidletest::kAgent;
        choreAgent.mAABinding.mActorName = row.mpActor;
        ChoreAgentInst agentInst;
        agentInst.Bind(&choreAgent, mpAgent);
        mInst.mpChoreAgentInst = &agentInst;
        // The reset at the end of a row empties the slot, so calm has to be played again for each
        // row.
        ASSERT_TRUE(Play(1, "calm"));
        AdvanceFor(0.6f);
        mInst.OnTransitionChanged(String("calm:tense:Start Transition"));
        EXPECT_TRUE(mInst.mbTransitionActive);
        ASSERT_NE(Current(1), nullptr);
        EXPECT_EQ(Current(1)->GetName(), Symbol(row.mpPlayed));
        // Besides ending the transition, the reset replaces the remembered value. Without it the
        // second row would send the same triple twice running, and a repeated value starts
        // nothing.
        mInst.OnTransitionChanged(String(StyleIdleTransitionKeys::kResetValue));
        // agentInst lives for one pass of the loop, so the pointer is cleared before it dangles.
        mInst.mpChoreAgentInst = nullptr;
    }
}

TEST_F(StyleIdleTransitions, ValuesThatTriggerNothing) {
    ASSERT_TRUE(Play(1, "calm"));
    AdvanceFor(0.6f);
    PC* calm = Current(1);

    mInst.OnTransitionChanged(String(StyleIdleTransitionKeys::kResetValue));
    EXPECT_EQ(Current(1), calm) << "the reset as the first value only ends transition control";
    EXPECT_EQ(mInst.mTransition, String(StyleIdleTransitionKeys::kResetValue));

    // Text that names no action is still remembered as the latest value, but the idle stays as it
    // is.
    mInst.OnTransitionChanged(String("no colon"));
    EXPECT_EQ(mInst.mTransition, String("no colon")) << "stored";
    EXPECT_EQ(Current(1), calm);

    // The previous value has to stay in mTransition. If the ignored triple were remembered, it
    // could pass for a repeat once the contribution rises again, and the transition would not
    // start.
    mpChoreController->SetContribution(0.0f);
    mInst.OnTransitionChanged(String("calm:tense:Start Transition"));
    EXPECT_EQ(mInst.mTransition, String("no colon")) << "ignored and not remembered at contribution 0";
    EXPECT_EQ(Current(1), calm);
}

TEST_F(StyleIdleTransitions, TheManagerKeepsOneInstanceInChargeAndTheOthersStandingBy) {
    StyleIdleTransitionsRes res;
    res.mGuideName = "Style Guide";
    StyleIdleTransitionsResInst second(&res);
    // The instance attached last takes charge, and the one it displaces moves to the standby list.
    Manager().AttachTransitions(second.GetSlot(), &second);
    EXPECT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[0]), &second);
    EXPECT_EQ(Manager().GetStandbyTransitions(StyleIdleKeys::kGuide[0]), std::vector<StyleIdleTransitionsResInst*>{&mInst});

    // An active instance that stands down writes where its transition ended.
    AgentProps()->SetKeyValue<String>(Symbol(res.MakeKeyName(StyleIdleTransitionKeys::kTransition)), String());
    // The state is set by hand, without OnTransitionChanged, so no idle plays and the test looks
    // at the bookkeeping alone.
    second.mbTransitionActive = true;
    second.mTransition = "calm:tense:Start Transition";
    // Standing down keeps the first name of the triple and swaps the action: "calm:tense:Start
    // Transition" is written back as "calm:End Transition". The key was emptied beforehand, so the
    // text can only come from this call. The instance then joins the standby list, which makes two
    // entries.
    Manager().DeactivateTransitions(StyleIdleKeys::kGuide[0]);
    const String* stored = AgentProps()->GetKeyValue<String>(Symbol(res.MakeKeyName(StyleIdleTransitionKeys::kTransition)));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, String("calm:End Transition"));
    EXPECT_EQ(Manager().GetStandbyTransitions(StyleIdleKeys::kGuide[0]).size(), 2u);

    second.Detach();
    EXPECT_EQ(Manager().GetStandbyTransitions(StyleIdleKeys::kGuide[0]), std::vector<StyleIdleTransitionsResInst*>{&mInst})
        << "removal closes the gap";
    EXPECT_EQ(second.GetStyleIdleManager(), nullptr);
}

TEST_F(StyleIdleTransitions, OneUpdateHandsEverySlotToItsStrongerStandbyInstance) {
    // Slot 1: mInst in charge, `rival1` standing by; slot 2 likewise.
    StyleIdleTransitionsResInst rival1(&mRes);
    // Attaching the rival first and mInst again afterwards leaves mInst in charge, because the
    // latest one attached wins. Slot 2 gets the same order below.
    Manager().AttachTransitions(rival1.GetSlot(), &rival1);
    Manager().AttachTransitions(mInst.GetSlot(), &mInst);
    StyleIdleTransitionsRes body;
    body.mGuideName = "Style Guide2";
    StyleIdleTransitionsResInst rival2(&body);
    StyleIdleTransitionsResInst inCharge2(&body);
    Manager().AttachTransitions(rival2.GetSlot(), &rival2);
    Manager().AttachTransitions(inCharge2.GetSlot(), &inCharge2);
    ASSERT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[0]), &mInst);
    ASSERT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[1]), &inCharge2);

    struct Role {
        StyleIdleTransitionsResInst* mpInst;
        float mContribution;
    };
    // Filled in the order of the roles: 0 is mInst, 1 rival1, 2 inCharge2 and 3 rival2. The tie
    // check below relies on these indices.
    std::vector<Ptr<PC>> controllers;
    for (const Role& r : {Role{&mInst, 0.2f}, Role{&rival1, 0.9f}, Role{&inCharge2, 0.2f}, Role{&rival2, 0.9f}}) {
        controllers.emplace_back(new PC());
        controllers.back()->SetContribution(r.mContribution);
        r.mpInst->mpController = controllers.back();
    }
    // A single call has to serve both slots; an update that stopped after its first switch would
    // leave inCharge2 in place.
    Manager().Update();
    EXPECT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[0]), &rival1);
    EXPECT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[1]), &rival2) << "the second slot switches in the same frame";

    // A standby that is no stronger than the one in charge takes nothing.
    controllers[0]->SetContribution(0.9f);
    // rival1 is in charge by now and mInst stands by, both at 0.9. A tie changes nothing, which
    // keeps equal instances from swapping places on every update.
    controllers[1]->SetContribution(0.9f);
    Manager().Update();
    EXPECT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[0]), &rival1);
    // The manager keeps plain pointers to these stack objects, so they are taken off its books
    // before they go out of scope.
    rival1.Detach();
    rival2.Detach();
    inCharge2.Detach();
    mInst.mpController = mpChoreController;
}

TEST_F(StyleIdleTransitions, TheDescribedInstanceListsItsStateBeforeItsValueAndACopyHoldsTheController) {
    MetaClassDescription* type = GetMetaClassDescription<sit::Inst>();
    ASSERT_NE(type, nullptr);
    // These are the names the description gives, which differ from the C++ fields the tests use,
    // such as mpRes or mbTransitionActive. The comparison covers order and type names too, so
    // moving a member fails as surely as renaming one.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"mpIdleTransRes", "Ptr<PtrBase>"},
        {"mpManager", "Ptr<PtrBase>"},
        {"mfIncomingContribution", "float"},
        {"mfOutgoingContribution", "float"},
        {"mTransitioning", "bool"},
        {"mTransitionValue", "String"},
        {"mpIdleTransProperties", "Ptr<PtrBase>"},
        {"mpIncomingSyncValue", "ChoreAgentInst::SyncValue * __ptr64"},
        {"mpOutgoingSyncValue", "ChoreAgentInst::SyncValue * __ptr64"},
        {"mpAgentInst", "ChoreAgentInst * __ptr64"},
    };
    std::vector<std::pair<std::string, std::string>> members;
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember) {
        EXPECT_EQ(m->mFlags, 0u) << m->mName;
        members.emplace_back(m->mName, m->mMemberType->GetCleanTypeName().c_str());
    }
    EXPECT_EQ(members, expected);
    // With neither members nor type functions, the descriptions of these pointer types give no way
    // to walk into, copy or destroy what they point to.
    for (MetaClassDescription* pointer :
         {GetMetaClassDescription<SyncValue*>(), GetMetaClassDescription<ChoreAgentInst*>()}) {
        EXPECT_EQ(pointer->mFirstMember, nullptr);
        EXPECT_EQ(pointer->mTypeFunctions, nullptr);
    }
    ASSERT_NE(type->mTypeFunctions->CopyConstruct, nullptr);

    // The source with its keys' callbacks, a driver and the manager's link.
    mInst.SetPropertySet(AgentProps());
    mInst.BindProperties();
    mInst.SetIncomingDriver(new SyncValue());
    SyncValue* driver = mInst.mpIncomingDriver;
    mInst.mTransition = "calm:tense:Start Transition";
    // The description lists a single String, so this second text shows that the copy takes over
    // fields the description does not mention.
    mInst.mSpareText = "kept";
    // The fixture and mInst already hold references, so the test compares with this count instead
    // of a fixed number.
    const int32_t references = mpChoreController->GetRefCount();
    // CopyConstruct builds the copy in raw memory, so the buffer needs the size and alignment of
    // the type, and Destroy has to end the object's life by hand.
    alignas(sit::Inst) unsigned char storage[sizeof(sit::Inst)];
    type->mTypeFunctions->CopyConstruct(storage, &mInst);
    auto* copy = reinterpret_cast<sit::Inst*>(storage);
    EXPECT_EQ(mpChoreController->GetRefCount(), references + 1) << "one more reference to the controller";
    EXPECT_EQ(copy->mpController, mpChoreController);
    EXPECT_EQ(copy->mpRes, &mRes);
    EXPECT_EQ(copy->mpIncomingDriver, driver);
    EXPECT_EQ(copy->mTransition, mInst.mTransition);
    EXPECT_EQ(copy->mSpareText, String("kept"));
    EXPECT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[0]), &mInst) << "the copy is registered nowhere";
    // Changed values reach the callbacks when the pending ones are flushed. mInst picks up 0.25,
    // while the copy stays at its initial 0, which shows that copying does not bind the keys
    // again.
    AgentProps()->SetKeyValue<float>(Symbol(mRes.MakeKeyName(sit::TK::kIncomingContribution)), 0.25f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(mInst.mIncomingContribution, 0.25f);
    EXPECT_FLOAT_EQ(copy->mIncomingContribution, 0.0f) << "the copy has none of the source's callbacks";

    // The copy shares the driver pointer and the resource with its source. Destroying it must give
    // back its controller reference and nothing else: the driver, the place in the manager and the
    // callbacks still belong to mInst.
    type->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(mpChoreController->GetRefCount(), references);
    EXPECT_EQ(mInst.mpIncomingDriver, driver) << "the source keeps its driver";
    EXPECT_EQ(mInst.GetStyleIdleManager(), &Manager());
    EXPECT_EQ(Manager().GetTransitions(StyleIdleKeys::kGuide[0]), &mInst);
    AgentProps()->SetKeyValue<float>(Symbol(mRes.MakeKeyName(sit::TK::kOutgoingContribution)), 0.5f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(mInst.mOutgoingContribution, 0.5f) << "and its callbacks";

    // A copy outlives its source: the controller lives while the copy holds it.
    PC* alone = new PC();
    auto* source = new sit::Inst(&mRes);
    source->mpController = Ptr<PC>(alone);
    source->SetOutgoingDriver(new SyncValue());
    auto* survivor = new sit::Inst(*source);
    delete source;
    // The temporary Ptr and the source have let go by now, so the remaining reference is the
    // survivor's.
    EXPECT_EQ(alone->GetRefCount(), 1);
    EXPECT_EQ(survivor->mpController.get(), alone);
    delete survivor;
}

TEST(StyleIdleTransitionsRes, TheInstanceIsFoundOnItsControllerAndAskingAddsNothing) {
    Ptr<PlaybackController> controller(new PlaybackController());
    // The last argument says whether to create the data when there is none. Asking with false must
    // give null and leave the count at 0.
    EXPECT_EQ(controller->GetObjData<sit::Inst>(Symbol(), false), nullptr);
    EXPECT_EQ(controller->GetObjDataCount(), 0);
    sit::Inst* made = controller->GetObjData<sit::Inst>(Symbol(), true);
    ASSERT_NE(made, nullptr);
    // A value other than zero tells a properly constructed instance from memory that was merely
    // cleared.
    EXPECT_FLOAT_EQ(made->mOutgoingContribution, 1.0f) << "made through the description's New";
    EXPECT_EQ(controller->GetObjData<sit::Inst>(Symbol(), true), made);
    EXPECT_EQ(controller->GetObjDataCount(), 1);
    // The controller goes with its object data once nothing holds it.
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

TEST_F(StyleIdleTransitionFiles, AStoredInstanceHoldsItsValuesAndNoneOfItsPointers) {
    StyleIdleTransitionsRes res;
    res.mGuideName = "Style Guide";
    // Built with a resource so that the null mpRes after reading proves the pointer was not
    // stored.
    sit::Inst inst(&res);
    inst.mIncomingContribution = 0.25f;
    inst.mbTransitionActive = true;
    inst.mTransition = "calm:tense:Start Transition";
    MetaClassDescription* type = GetMetaClassDescription<sit::Inst>();
    const actingtest::Bytes file = actingtest::Written(&inst, type);
    sit::Inst read;
    ASSERT_EQ(actingtest::Read(&read, type, file), eMetaOp_Succeed);
    EXPECT_EQ(read.mpRes, nullptr);
    EXPECT_FLOAT_EQ(read.mIncomingContribution, 0.25f);
    EXPECT_FLOAT_EQ(read.mOutgoingContribution, 1.0f);
    EXPECT_TRUE(read.mbTransitionActive);
    EXPECT_EQ(read.mTransition, inst.mTransition);
    // The source had a resource pointer and the read instance has none, so equal bytes also show
    // that the pointer leaves no trace in the file.
    EXPECT_EQ(sit::Text(actingtest::Written(&read, type)), sit::Text(file));
    ExpectCommittedSeed("animation/fuzzlipsync", "transitions.styleidleinst", sit::Text(file));
}

// The length comes from the preferences and not from mRes, falling back to 0.5 when the key is not
// set.
TEST_F(StyleIdleTransitions, TheLengthIsTheBaseTransitionTimePreference) {
    float length = 0.0f;
    EXPECT_EQ(StyleIdleTransitionsRes::MetaOperation_GetLength(&mRes, nullptr, nullptr, &length), eMetaOp_Succeed);
    EXPECT_FLOAT_EQ(length, 0.5f);
    LoadPreferences()->SetKeyValue<float>(Symbol(StyleIdleTransitionKeys::kBaseTransitionTime), 0.8f);
    StyleIdleTransitionsRes::MetaOperation_GetLength(&mRes, nullptr, nullptr, &length);
    EXPECT_FLOAT_EQ(length, 0.8f);
    // Takes the override out again so that 0.8 does not stay behind in the preferences.
    LoadPreferences()->RemoveKey(Symbol(StyleIdleTransitionKeys::kBaseTransitionTime));
}

namespace styleidletransitions_test {

// Makes a named track for a chore's control animation. The name is the property key that the
// values are written to when the chore plays. The result is a bare heap pointer, which the test
// hands to Animation::AddValue and does not delete itself.
template <class T>
KeyframedValue<T>* Keys(const String& name, std::initializer_list<std::pair<float, T>> keys) {
    auto* value = new KeyframedValue<T>;
    value->mName = Symbol(name);
    value->SetType(5);
    for (const auto& [time, v] : keys)
        value->AddKey(time, v, 0);
    return value;
}

}  // namespace styleidletransitions_test

// Runs a real chore from file to playback, so the instance is made by the chore and its values
// arrive through the agent's properties instead of direct calls.
class StyleIdleTransitionChores : public StyleIdleTest {
protected:
    void TearDown() override {
        // Lets go of the chore before the base class tears down what it was loaded with.
        mChore = Handle<Chore>();
        StyleIdleTest::TearDown();
    }
    // The controllers' clock, the chores' drivers, the agents' animation.
    static void ChoreFrame(float seconds) {
        // The order matters: time moves first, then the agents' animation writes the track values
        // for that time into the properties, and the flush delivers them. A transition key that
        // has just been passed thus reaches the instance within the same frame.
        Advance(seconds);
        ChoreInst::UpdateAllSyncValues();
        AnimationEngine::UpdateAgents();
        PropertySet::FlushPendingCallbacks();
    }
    Handle<Chore> mChore;
};

TEST_F(StyleIdleTransitionChores, AChoresTransTrackDrivesTheIdlesContributionsAndTheTransition) {
    StyleIdleTransitionsRes res;
    res.mGuideName = "Style Guide";
    // The chore refers to this file by name, so it has to exist before the chore is instantiated.
    WriteFile("merchant.trans", scenetest::FileOfObject(&res, GetMetaClassDescription<StyleIdleTransitionsRes>()));
    // This object serves only to produce moods.chore. What plays below is the chore loaded back
    // from that file.
    Chore chore;
    chore.mName = "moods";
    chore.mLength = 2.0f;
    {
        const int32_t own = chore.AddResource(Symbol(sit::kAgentTrack), nullptr, Chore::eAdd_AgentResource, HandleBase());
        chore.GetAgent(chore.FindOrAddAgent(styleidletest::kAgent))->AddResourceIndex(own);
        Animation& controls = chore.GetResource(own)->mControlAnimation;
        // The change to tense at 1.0 lies between the start key at 0.5 and the end key at 1.6,
        // which is what lets the rewrite fill in calm:tense.
        AnimationValueInterfaceBase* idles =
            sit::Keys<String>(String("Style Idle"), {{0.0f, String("calm")}, {1.0f, String("tense")}});
        controls.AddValue(&idles);
    }
    const int32_t track = chore.AddResource(Symbol("merchant.trans"),
                                            GetMetaClassDescription<StyleIdleTransitionsRes>(), 0, HandleBase());
    ASSERT_GE(track, 0);
    chore.GetAgent(chore.FindOrAddAgent(styleidletest::kAgent))->AddResourceIndex(track);
    {
        Animation& controls = chore.GetResource(track)->mControlAnimation;
        // The two ramps mirror each other from 0.5 to 1.5 and add up to 1 throughout. They finish
        // before the end key at 1.6, so the transition closes with tense fully in.
        AnimationValueInterfaceBase* incoming = sit::Keys<float>(res.MakeKeyName(String("Incoming Contribution")),
                                                                 {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.5f, 1.0f}});
        AnimationValueInterfaceBase* outgoing = sit::Keys<float>(res.MakeKeyName(String("Outgoing Contribution")),
                                                                 {{0.0f, 1.0f}, {0.5f, 1.0f}, {1.5f, 0.0f}});
        // Authored without idle names and without a key at 0. The rewrite has to supply both,
        // which is why three values are expected further down.
        AnimationValueInterfaceBase* transition = sit::Keys<String>(
            res.MakeKeyName(String("Transition")),
            {{0.5f, String(":Start Transition")}, {1.6f, String(":End Transition")}});
        controls.AddValue(&incoming);
        controls.AddValue(&outgoing);
        controls.AddValue(&transition);
    }
    WriteFile("moods.chore", scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>()));
    mChore = Handle<Chore>(ResourceAddress(Symbol("moods.chore")), GetMetaClassDescription<Chore>());
    Chore* loaded = mChore.GetObject();
    ASSERT_NE(loaded, nullptr);

    AgentProps()->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
    // A live idle has to be in the slot already, since the transition takes it as the outgoing
    // one.
    ASSERT_TRUE(Play(1, "calm"));
    AdvanceFor(0.6f);
    // Holds a reference so that calm can still be asked for its contribution after it has left the
    // slot.
    const Ptr<PC> calm(Current(1));
    ASSERT_NE(calm, nullptr);

    const Ptr<PC> controller(new PC());
    ASSERT_NE(loaded->CreateInstance(mpScene, 0, nullptr, controller.get(), false), nullptr);
    // The chore made the instance, so the test reaches it through the manager's slot.
    StyleIdleTransitionsResInst* inst = Manager().GetTransitions(StyleIdleKeys::kGuide[0]);
    ASSERT_NE(inst, nullptr) << "the track's instance is in charge of the slot";
    ASSERT_NE(inst->mpStyleIdleTrack, nullptr);
    ASSERT_NE(inst->mpTransitionTrack, nullptr);
    EXPECT_EQ(sit::Values(*inst->mpTransitionTrack),
              (std::vector<std::string>{"::End Transition", "calm:tense:Start Transition",
                                        "calm:tense:End Transition"}));
    // The .trans file does not store the owning agent, so this name must have been written when
    // the chore instance was created.
    const String* owner = inst->mpProps->GetKeyValue<String>(Symbol(res.MakeKeyName(String("Owning Agent"))));
    EXPECT_EQ(inst->mpProps.get(), mpAgent->mhRuntimeProps.GetObject()) << "where the chore's values land";
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(*owner, String(styleidletest::kAgent));

    controller->Play();
    // At most 20 frames of 0.05, one second in all. The start key at 0.5 falls well inside that,
    // and the limit keeps a missed start from looping forever.
    for (int i = 0; i < 20 && !inst->mbTransitionActive; ++i)
        ChoreFrame(0.05f);
    ASSERT_TRUE(inst->mbTransitionActive) << "the start key started the transition";
    PC* tense = Current(1);
    ASSERT_NE(tense, nullptr);
    EXPECT_EQ(tense->GetName(), Symbol("tense_loop.anm"));
    EXPECT_EQ(tense->GetPriority(), -599);
    // The incoming driver must hold the new idle and the outgoing one the old; swapped, the ramps
    // would fade the wrong way.
    EXPECT_EQ(inst->mpIncomingDriver ? inst->mpIncomingDriver->mpController.get() : nullptr, tense);
    EXPECT_EQ(inst->mpOutgoingDriver ? inst->mpOutgoingDriver->mpController.get() : nullptr, calm.get());
    while (controller->GetTime() < 1.0f)
        ChoreFrame(0.05f);
    // The ramp rises by 1 per second from 0.5, so at time 1.0 tense should be near 0.5 and calm
    // near 0.5 as well. One frame moves the ramp by 0.05, and the tolerance of 0.06 allows for
    // that much lag.
    EXPECT_NEAR(tense->GetContribution(), (controller->GetTime() - 0.5f), 0.06f) << "the chore drives it in";
    EXPECT_NEAR(calm->GetContribution(), 1.0f - (controller->GetTime() - 0.5f), 0.06f) << "and the old one out";

    // Runs past the end key at 1.6.
    while (controller->GetTime() < 1.7f)
        ChoreFrame(0.05f);
    EXPECT_FALSE(inst->mbTransitionActive) << "the end key ended it";
    // Ending by the chore's own end key keeps tense in the slot, back at the ordinary idle
    // priority and at full contribution, with nothing left fading.
    EXPECT_EQ(Current(1), tense);
    EXPECT_EQ(tense->GetPriority(), -600);
    EXPECT_FLOAT_EQ(tense->GetContribution(), 1.0f);
    EXPECT_TRUE(Fading(1).empty());
}
