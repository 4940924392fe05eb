// Locations as values: blending in world space kept against the first
// location's node, the local-space switch, agent-name matching, keyframed
// locations (linear and spline segments) and their derivatives, their mixer
// and computed value.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/values/locationinfo.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "scene/scenetest.h"
#include "support/goldennames.h"

namespace locationinfo_test {

// One location key with its time, value and mode. The reciprocal gap is left alone, so a track
// built from these needs RecomputeKeys before it is evaluated.
KeyframedValue<LocationInfo>::Sample Key(float time, const LocationInfo& at, int32_t mode) {
    KeyframedValue<LocationInfo>::Sample s;
    s.mTime = time;
    s.mValue = at;
    s.mTangentMode = mode;
    return s;
}

// Fixture with a loaded scene of two agents: A at the origin without rotation, B at (4, 0, 0)
// turned by 1 about z. With A there, a transform local to A equals its world transform, which
// keeps the expected numbers simple.
class LocationInfos : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        auto scene = MakeScene("where.scene", {"A", "B"});
        // Writes an agent's start location with no agent and no node, so the transform is taken as
        // a world position.
        const auto place = [&](const char* name, const Transform& at) {
            scene->FindAgentInfo(Symbol(name))
                ->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey),
                                               LocationInfo(String(), Symbol(), at));
        };
        place("A", Transform(Quaternion(), Vector3(0, 0, 0)));
        place("B", Transform(posetest::TurnZ(1.0f), Vector3(4, 0, 0)));
        // The start locations have to be in the scene before it is stored, because AddNow then
        // brings it in by name.
        StoreScene(*scene);
        ASSERT_NE(AddNow("where.scene"), nullptr);
    }
    void TearDown() override {
        // The switch is static and would carry over into the next test. Resetting it here also
        // covers a test that stopped at a fatal assertion.
        LocationInfo::SetInterpolateInLocalSpace(false);
        SceneTest::TearDown();
    }
    // A location attached to the agent itself, with no node named; the position is relative to
    // that agent.
    static LocationInfo On(const char* agent, Vector3 at, Quaternion rot = Quaternion()) {
        return LocationInfo(String(agent), Symbol(), Transform(rot, at));
    }
};

TEST_F(LocationInfos, WorldSpaceBlendIsStoredRelativeToTheFirstAttachment) {
    EXPECT_FALSE(LocationInfo::InterpolateInLocalSpace());
    LocationInfo a = On("A", Vector3(0, 1, 0));
    const LocationInfo b = On("B", Vector3(0, 0, 0));
    // Lerp changes its own object: both ends are taken to world space, mixed there, and the result
    // is stored relative to this location's agent, whose name stays. The rotation goes halfway
    // from no turn to B's turn of 1, hence 0.5.
    a.Lerp(b, 0.5f);
    EXPECT_EQ(a.mAttachmentAgent, String("A"));
    // World: A's point (0, 1, 0) and B's origin (4, 0, 0) meet halfway; A sits at the origin.
    EXPECT_TRUE(scenetest::Near(a.mInitialLocalTransform.mTrans, Vector3(2, 0.5f, 0)));
    EXPECT_TRUE(posetest::Near(a.mInitialLocalTransform.mRot, posetest::TurnZ(0.5f)));
    // Without an attachment the blend is the world transform itself.
    LocationInfo world(String(), Symbol(), Transform(Quaternion(), Vector3(2, 0, 0)));
    EXPECT_EQ(world.GetAttachmentNode(nullptr, true), nullptr);
    EXPECT_EQ(world.GetWorldTransform(nullptr), world.mInitialLocalTransform);
    // A quarter of the way from x = 2 to B's x = 4 is 2 + 0.25 * 2 = 2.5.
    world.Blend(b, 0.25f);
    EXPECT_TRUE(scenetest::Near(world.mInitialLocalTransform.mTrans, Vector3(2.5f, 0, 0)));
}

TEST_F(LocationInfos, LocalSpaceSwitchesOrBlendsTheLocalTransforms) {
    LocationInfo::SetInterpolateInLocalSpace(true);
    const LocationInfo a = On("A", Vector3(0, 1, 0));
    const LocationInfo b = On("B", Vector3(8, 0, 0));
    LocationInfo kept = a;
    // Transforms relative to different agents have no common frame, so in local space the location
    // switches whole: below one half it stays as it was, and from exactly 0.5 on it takes over the
    // other's agent and transform.
    kept.Lerp(b, 0.49f);
    EXPECT_EQ(kept.mAttachmentAgent, String("A"));
    EXPECT_EQ(kept.mInitialLocalTransform, a.mInitialLocalTransform);
    LocationInfo copied = a;
    copied.Lerp(b, 0.5f);
    EXPECT_EQ(copied.mAttachmentAgent, String("B"));
    EXPECT_EQ(copied.mInitialLocalTransform, b.mInitialLocalTransform);
    // The same attachment interpolates locally.
    LocationInfo same = a;
    // With one agent on both sides the local positions can be mixed: 1 + 0.25 * (3 - 1) = 1.5.
    same.Lerp(On("A", Vector3(0, 3, 0)), 0.25f);
    EXPECT_TRUE(scenetest::Near(same.mInitialLocalTransform.mTrans, Vector3(0, 1.5f, 0)));
}

// The switch follows the engine preference known only by its Symbol: the
// tunable bound to a preference set turns it on and off with the key.
TEST_F(LocationInfos, TheLocalSpacePreferenceTurnsTheSwitch) {
    const Symbol key(0xAC5E09FFE3931E76ull);
    // Walks the global list of tunables for the one with this key; if there is none the pointer
    // stays null and the assertion below ends the test.
    GlobalPrefsObjectBase* tunable = nullptr;
    for (GlobalPrefsObjectBase* t = GlobalPrefsObjectBase::GetLists().mGlobal.GetHead(); t;
         t = LinkedList<GlobalPrefsObjectBase, 0>::Next(t))
        if (t->GetKey() == key) tunable = t;
    ASSERT_NE(tunable, nullptr);
    PropertySet prefs;
    tunable->Bind(&prefs);
    // Binding to a set that lacks the key leaves the switch off.
    EXPECT_FALSE(LocationInfo::InterpolateInLocalSpace());
    // Goes on, off and on again to see both changes, and ends with the switch on, which the spline
    // check after the loop needs.
    for (const bool on : {true, false, true}) {
        prefs.SetKeyValue(key, on);
        // A changed key reaches the tunable through a pending callback, so the flush must come
        // before the switch is read.
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(LocationInfo::InterpolateInLocalSpace(), on);
    }
    // A spline segment reads the switch: the default location in local space.
    const LocationInfo spline = LocationInfoValues::EvaluateLocationSpline(
        On("A", Vector3(0, 0, 0)), On("A", Vector3(1, 0, 0)), On("A", Vector3(2, 0, 0)), On("A", Vector3(3, 0, 0)),
        0.5f);
    // The four control locations are attached to A, so an empty agent name can only come from the
    // default location.
    EXPECT_TRUE(spline.mAttachmentAgent.empty());
    // Turns the switch off while the tunable is still listening; once the callbacks are removed a
    // change of the key would no longer reach it.
    prefs.SetKeyValue(key, false);
    PropertySet::FlushPendingCallbacks();
    // The set is local to this test, so the tunable's callbacks are taken off before the set goes
    // out of scope.
    prefs.RemoveAllCallbacks(tunable);
}

TEST(LocationInfoNames, TheAttachmentAgentCarriesMemberFlag0x1000) {
    MetaClassDescription* d = GetMetaClassDescription<LocationInfo>();
    EXPECT_EQ(golden::MemberNames(d),
              (std::vector<std::string>{"mAttachmentAgent", "mAttachmentNode", "mInitialLocalTransform"}));
    // The flags are listed in member order, so 0x1000 belongs to mAttachmentAgent and the other
    // two members have none.
    EXPECT_EQ(golden::MemberFlags(d), (std::vector<uint32_t>{0x1000, 0, 0}));
}

TEST(LocationInfoNames, MatchesTheAgentAndItsEyes) {
    const LocationInfo guard(String("Guard"), Symbol(), Transform());
    struct Case {
        // The rows show how loose the match is: text before the agent's name is accepted, as in
        // OldGuard, but text after it is not, as in GuardHead, with Eyes as the exception. An
        // empty name does not match.
        const char* name;
        bool match;
    } cases[] = {{"Guard", true}, {"GuardEyes", true}, {"GuardHead", false}, {"OldGuard", true}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(guard.MatchesAgentName(String(c.name)), c.match) << c.name;
    // Naming a node stops the match even though the agent is the same, and a location with no
    // agent does not match Guard either.
    EXPECT_FALSE(
        LocationInfo(String("Guard"), Symbol("head"), Transform()).MatchesAgentName(String("Guard")));
    EXPECT_FALSE(LocationInfo().MatchesAgentName(String("Guard")));
}

TEST_F(LocationInfos, KeyframedLocationsBlendAndCurve) {
    KeyframedValue<LocationInfo> value;
    // The first segment runs from knot to knot and is linear. The second ends in a smooth key,
    // which is enough to make it a spline.
    value.mSamples.PushBack(Key(0.0f, On("A", Vector3(0, 0, 0)), eTangentKnot));
    value.mSamples.PushBack(Key(1.0f, On("A", Vector3(2, 0, 0)), eTangentKnot));
    value.mSamples.PushBack(Key(2.0f, On("A", Vector3(4, 0, 0)), eTangentSmooth));
    value.RecomputeKeys();
    const float one = 1.0f;
    AnimatedValueResult<LocationInfo> r;
    value.ComputeValue(&r, nullptr, 0.5f, &one);
    EXPECT_EQ(r.mValue.mAttachmentAgent, String("A"));
    EXPECT_TRUE(scenetest::Near(r.mValue.mInitialLocalTransform.mTrans, Vector3(1, 0, 0)));
    EXPECT_EQ(r.mContribution, 1.0f);
    // A spline segment: through 0, 2, 4 and (the last key standing in after it) 4.
    value.ComputeValue(&r, nullptr, 1.5f, &one);
    // With controls 0, 2, 4, 4 at the middle of the segment, the Catmull-Rom sum is (4 + 2 + 0.5 -
    // 0.25) / 2 = 3.125. A straight line would give 3.
    EXPECT_TRUE(scenetest::Near(r.mValue.mInitialLocalTransform.mTrans, Vector3(3.125f, 0, 0)));
    // In local space a spline segment gives the default location, as stored chores expect.
    LocationInfo::SetInterpolateInLocalSpace(true);
    value.ComputeValue(&r, nullptr, 1.5f, &one);
    EXPECT_TRUE(r.mValue.mAttachmentAgent.empty());
    EXPECT_EQ(r.mValue.mInitialLocalTransform, Transform());
}

// The derivative: a linear (knot to knot) segment's is unattached with
// rotation (0, 0, 0, 1/gap); a curve's is the transform spline's derivative
// kept against the first key's attachment; a stepped segment, a single key
// and times outside the keys give the default location at contribution 0.
TEST_F(LocationInfos, KeyframedLocationDerivatives) {
    // Builds a ready track from a list of keys. The list may be empty, which the first case uses.
    const auto track = [&](std::initializer_list<KeyframedValue<LocationInfo>::Sample> keys) {
        KeyframedValue<LocationInfo> value;
        for (const auto& k : keys)
            value.mSamples.PushBack(k);
        value.RecomputeKeys();
        return value;
    };
    const LocationInfo a0 = On("A", Vector3(0, 0, 0));
    const LocationInfo a2 = On("A", Vector3(2, 0, 0));
    const LocationInfo a4 = On("A", Vector3(4, 0, 0));
    // A time equal to the last key still belongs to the last segment and has a derivative; past it
    // the result falls back to the default. For the linear rows the gap is 2 s, so the last
    // rotation component is 1/2 = 0.5, while the position stays zero although the keys move.
    const struct {
        const char* mWhat;
        KeyframedValue<LocationInfo> mTrack;
        float mTime;
        float mContribution;
        Quaternion mRot;
        Vector3 mTrans;
        const char* mAgent;
    } kCases[] = {
        {"no keys", track({}), 0.5f, 0.0f, Quaternion(), Vector3(), ""},
        {"one key", track({Key(0.0f, a2, eTangentKnot)}), 0.0f, 0.0f, Quaternion(), Vector3(), ""},
        {"knot to knot", track({Key(0.0f, a0, eTangentKnot), Key(2.0f, a2, eTangentKnot)}), 1.0f, 1.0f,
         Quaternion(0, 0, 0, 0.5f), Vector3(), ""},
        {"at the last key", track({Key(0.0f, a0, eTangentKnot), Key(2.0f, a2, eTangentKnot)}), 2.0f, 1.0f,
         Quaternion(0, 0, 0, 0.5f), Vector3(), ""},
        {"after the last key", track({Key(0.0f, a0, eTangentKnot), Key(2.0f, a2, eTangentKnot)}), 2.5f, 0.0f,
         Quaternion(), Vector3(), ""},
        {"stepped", track({Key(0.0f, a0, eTangentStepped), Key(2.0f, a2, eTangentKnot)}), 1.0f, 0.0f,
         Quaternion(), Vector3(), ""},
        // Through 0, 2, 4 and 4 again: (3as + 2b)s + c with a = -1, b = 1, c = 2 at s = 0.5.
        {"curve",
         track({Key(0.0f, a0, eTangentKnot), Key(1.0f, a2, eTangentKnot), Key(2.0f, a4, eTangentSmooth)}),
         1.5f, 1.0f, Quaternion(), Vector3(2.25f, 0, 0), "A"},
    };
    const float one = 1.0f;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        // The table is const, so each case is evaluated on a copy of its own.
        KeyframedValue<LocationInfo> value = c.mTrack;
        AnimatedValueResult<LocationInfo> r;
        // A marker no case expects, so a contribution of 0 has to have been written by the call.
        r.mContribution = -1.0f;
        value.ComputeDerivative(&r, nullptr, c.mTime, &one);
        EXPECT_EQ(r.mContribution, c.mContribution);
        EXPECT_EQ(r.mValue.mAttachmentAgent, String(c.mAgent));
        EXPECT_TRUE(scenetest::Near(r.mValue.mInitialLocalTransform.mTrans, c.mTrans));
        // For the curve the agent and the position are checked, but not the rotation.
        if (std::string(c.mWhat) != "curve") {
            EXPECT_EQ(r.mValue.mInitialLocalTransform.mRot, c.mRot);
        }
    }

    // An additive track stores the slope unscaled at contribution 0; in
    // local space a curve's derivative is the default location.
    KeyframedValue<LocationInfo> additive = track({Key(0.0f, a0, eTangentKnot), Key(4.0f, a4, eTangentKnot)});
    additive.mFlags |= 0x10000;
    AnimatedValueResult<LocationInfo> r;
    const float half = 0.5f;
    // The gap is 4 s, giving 1/4 = 0.25. Had the weight of 0.5 been applied, the stored number
    // would be 0.125.
    additive.ComputeDerivative(&r, nullptr, 1.0f, &half);
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_EQ(r.mAdditiveValue.mInitialLocalTransform.mRot, Quaternion(0, 0, 0, 0.25f));
    LocationInfo::SetInterpolateInLocalSpace(true);
    // Picks the "curve" row by position; it must stay the seventh entry of the table, or this
    // check runs on another track.
    KeyframedValue<LocationInfo> curve = kCases[6].mTrack;
    curve.ComputeDerivative(&r, nullptr, 1.5f, &one);
    EXPECT_TRUE(r.mValue.mAttachmentAgent.empty());
    EXPECT_EQ(r.mValue.mInitialLocalTransform, Transform());
}

TEST_F(LocationInfos, MixerAndComputedValueAreMade) {
    MetaClassDescription* type = GetMetaClassDescription<LocationInfo>();
    CreateAnimMixerRequest mixer;
    // The mixer is made for the type, so no object is passed and the result is in the request.
    ASSERT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &mixer),
              eMetaOp_Succeed);
    ASSERT_NE(mixer.mpMixer, nullptr);
    EXPECT_EQ(mixer.mpMixer->GetValueClass(), type);
    // Two layers: the higher at half weight blends the locations in world space.
    posetest::Controllers controllers;
    // Adds one layer: a single-key track, which gives its location at whatever time the controller
    // has, played at the given weight and priority. The flag leaves the track to the mixer's
    // entry, so the test does not delete it.
    const auto add = [&](float contribution, int32_t priority, const LocationInfo& at) {
        auto* v = new KeyframedValue<LocationInfo>();
        v->mFlags |= eAnimValue_OwnedByHolder;
        KeyframedValue<LocationInfo>::Sample s;
        s.mValue = at;
        v->mSamples.PushBack(s);
        v->RecomputeKeys();
        AnimationValueInterfaceBase* handed = v;
        mixer.mpMixer->AddValue(controllers.Playing(contribution, priority), &handed, HandleBase(), nullptr,
                                0);
    };
    // The higher layer is added first, and the priorities passed in decide how the two stack.
    add(0.5f, 2, On("B", Vector3()));
    add(1.0f, 1, On("A", Vector3()));
    AnimatedValueResult<LocationInfo> r;
    const float one = 1.0f;
    mixer.mpMixer->ComputeValue(&r, nullptr, 0.0f, &one);
    // B's origin at x = 4 with weight 0.5 over A's at x = 0 gives x = 2. The result is stored
    // against A, the agent of the lower layer, so the higher one is blended onto it and not the
    // other way round.
    EXPECT_EQ(r.mValue.mAttachmentAgent, String("A"));
    EXPECT_TRUE(scenetest::Near(r.mValue.mInitialLocalTransform.mTrans, Vector3(2, 0, 0)));
    // The mixer belongs to the test and is deleted while the controllers its entries were added
    // with still exist.
    delete mixer.mpMixer;
    CreateComputedValueRequest computed;
    ASSERT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateComputedValue, &computed),
              eMetaOp_Succeed);
    EXPECT_NE(computed.mpValue, nullptr);
    // As with the mixer, the request hands the new object over and the test has to delete it.
    delete computed.mpValue;
}

}  // namespace locationinfo_test
