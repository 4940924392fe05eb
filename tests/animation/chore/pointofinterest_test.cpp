// Look-at blocking values: where a point-of-interest key lies (no agent, an
// unknown agent, an agent without skeleton, a named node, no node: midway between the eyes), the
// location track between keys, the registered evaluator,
// both values' results with and without their agent, and the creators of
// the values from a chore resource's and an animation's tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/skeletonscenetest.h"
#include "gameengine/animation/values/locationinfo.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/chore/pointofinterestblocking.h"
#include "gameengine/animation/chore/pointofinterestvalue.h"
#include "gameengine/scene/world/agents/agent.h"

namespace pointofinterest_test {

using Location = KeyframedValue<LocationInfo>;

// File name under which SetUp stores the hero's class; the scene's agent info refers to the class
// by this name, so the set has to be stored before the scene is added.
constexpr const char* kHeadClass = "class_head.prop";

// Fixture with two agents that differ in one respect: hero at (10, 0, 0) has a skeleton with two
// eye joints, and crate at (3, 0, 0) has none. The distinct x positions let an expected point show
// which agent it was taken from.
class PointsOfInterest : public SkeletonSceneTest {
protected:
    void SetUp() override {
        SkeletonSceneTest::SetUp();
        // The eyes sit at (0.5, 2, 0) and (-0.5, 2, 1) of the agent.
        Skeleton head;
        // The root lies at the origin without rotation, so each eye's local position is also its
        // position relative to the agent.
        head.mEntries.PushBack(posetest::Joint("root", -1, {0, 0, 0}));
        head.mEntries.PushBack(posetest::Joint("eye_L", 0, {0.5f, 2, 0}));
        head.mEntries.PushBack(posetest::Joint("eye_R", 0, {-0.5f, 2, 1}));
        WriteFile("head.skl", scenetest::FileOfObject(&head, GetMetaClassDescription<Skeleton>()));
        PropertySet headClass;
        // The skeleton module as parent together with the skeleton key is what gives an agent of
        // this class its SkeletonInstance; crate's plain class leads to none.
        headClass.AddParent(scripttest::NamedSet(SkeletonInstance::kModuleFile));
        headClass.SetKeyValue(Symbol(SkeletonInstance::kSkeletonKey), Handle<Skeleton>(Symbol("head.skl")));
        StoreSet(kHeadClass, headClass);
        auto scene = std::make_unique<Scene>();
        scene->mName = "poi.scene";
        scene->AddAgentInfo(String("poi.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(kHeadClass));
        scene->AddAgentInfo(String("crate"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        ASSERT_NE(AddNow("poi.scene"), nullptr);
        hero = scenetest::Find("hero");
        crate = scenetest::Find("crate");
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(crate, nullptr);
        // These two checks secure the premise of the key cases: without them a hero lacking its
        // skeleton would show up only as wrong positions later on.
        ASSERT_NE(SkeletonInstance::FindForAgent(hero), nullptr);
        ASSERT_EQ(SkeletonInstance::FindForAgent(crate), nullptr);
        // The agents are placed once the scene is open, and without rotation, so in the tests that
        // leave them alone an offset simply adds to the position.
        hero->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(10, 0, 0)));
        crate->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(3, 0, 0)));
    }
    void TearDown() override {
        // The evaluator is static and outlives a test. Null brings the built-in evaluation back,
        // which the tests after the one that registers its own rely on.
        PointOfInterestBlockingValue::SetLocationEvaluator(nullptr);
        SkeletonSceneTest::TearDown();
    }
    Agent* hero = nullptr;
    Agent* crate = nullptr;
};

// An empty node name becomes a default Symbol, the form that stands for no node, and an empty
// agent name stands for no attachment. The offset is the translation of a transform without
// rotation.
LocationInfo Key(const char* agent, const char* node, Vector3 offset) {
    return LocationInfo(String(agent), *node ? Symbol(node) : Symbol(), Transform(Quaternion(), offset));
}

void ExpectNear(const Vector3& got, const Vector3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// Appends one key and recomputes the track's derived key data at once, so the track can be
// evaluated after any call. The key goes to the end whatever its time, so callers add keys in
// rising time order.
template <class T>
void AddKey(KeyframedValue<T>& track, float time, const T& value, int32_t mode = eTangentKnot) {
    typename KeyframedValue<T>::Sample s;
    s.mTime = time;
    s.mValue = value;
    s.mTangentMode = mode;
    track.mSamples.PushBack(s);
    track.RecomputeKeys();
}

TEST_F(PointsOfInterest, KeysResolveToWorldPositions) {
    // For the eyes case, the midpoint of (0.5, 2, 0) and (-0.5, 2, 1) is (0, 2, 0.5); hero's (10,
    // 0, 0) and the offset (0, 1, 0) make it (10, 3, 0.5). A named node that the skeleton lacks
    // falls back to the agent's position, not to the eyes.
    const struct {
        const char* mWhat;
        LocationInfo mKey;
        Vector3 mExpected;
    } cases[] = {
        {"no attachment agent: the offset", Key("", "", {1, 2, 3}), {1, 2, 3}},
        {"an unknown agent: the offset alone", Key("nobody", "eye_L", {1, 2, 3}), {1, 2, 3}},
        {"no skeleton: the agent's position", Key("crate", "eye_L", {1, 0, 0}), {4, 0, 0}},
        {"no skeleton, no node: the agent's position", Key("crate", "", {0, 1, 0}), {3, 1, 0}},
        {"a named node", Key("hero", "eye_L", {0, 0, 1}), {10.5f, 2, 1}},
        {"no node: midway between the eyes", Key("hero", "", {0, 1, 0}), {10, 3, 0.5f}},
        {"a node the skeleton lacks: the agent's position", Key("hero", "tail", {0, 0, 2}), {10, 0, 2}},
    };
    for (const auto& k : cases)
        ExpectNear(PointOfInterestBlockingValue::ResolveKey(k.mKey), k.mExpected, k.mWhat);
}

TEST_F(PointsOfInterest, TheLocationTrackMovesBetweenResolvedKeys) {
    Location track;
    // A value that none of the keys resolves to, so a result of (7, 7, 7) can only come from the
    // fallback.
    const Vector3 fallback(7, 7, 7);
    ExpectNear(PointOfInterestBlockingValue::EvaluateBuiltIn(&track, 1.0f, fallback), fallback, "no keys");
    ExpectNear(PointOfInterestBlockingValue::EvaluateBuiltIn(nullptr, 1.0f, fallback), fallback, "no track");
    AddKey(track, 0.0f, Key("", "", {0, 0, 0}));
    AddKey(track, 1.0f, Key("crate", "", {-1, 0, 0}), eTangentStepped);  // at (2, 0, 0)
    AddKey(track, 2.0f, Key("", "", {4, 0, 0}));
    // The tangent mode of the earlier key shapes a segment. Time 0.5 is halfway from (0, 0, 0) to
    // (2, 0, 0), hence x = 1; time 1.5 stays at x = 2 because the key at 1.0 is stepped, although
    // the next key lies at x = 4. Outside the keys the nearest one holds.
    const struct {
        float mTime;
        Vector3 mExpected;
        const char* mWhat;
    } cases[] = {
        {-1.0f, {0, 0, 0}, "before the first key"},
        {0.5f, {1, 0, 0}, "a knot before a step: linear"},
        {1.5f, {2, 0, 0}, "after a step: held"},
        {3.0f, {4, 0, 0}, "after the last key"},
    };
    for (const auto& k : cases)
        ExpectNear(PointOfInterestBlockingValue::EvaluateBuiltIn(&track, k.mTime, fallback), k.mExpected,
                   k.mWhat);
    // Flat keys at both ends: the cubic eases between the two positions.
    Location flat;
    AddKey(flat, 0.0f, Key("", "", {0, 0, 0}), eTangentFlat);
    AddKey(flat, 1.0f, Key("", "", {0, 0, 10}), eTangentFlat);
    // With flat tangents the weight is 3t² - 2t³: at t = 0.25 that is 0.1875 - 0.03125 = 0.15625,
    // and times 10 it gives 1.5625, where a linear track would give 2.5.
    ExpectNear(PointOfInterestBlockingValue::EvaluateBuiltIn(&flat, 0.25f, fallback), {0, 0, 1.5625f},
               "eased");
    // A registered evaluator takes over.
    PointOfInterestBlockingValue::SetLocationEvaluator(
        [](const Location*, float t, const Vector3&) { return Vector3(t, 0, 0); });
    // The offset and scale tracks may be null here because EvaluateLocation needs only the
    // location track.
    PointOfInterestBlockingValue value(String("hero"), &track, nullptr, nullptr);
    ExpectNear(value.EvaluateLocation(fallback, 0.25f), {0.25f, 0, 0}, "registered");
}

TEST_F(PointsOfInterest, TheLookAtValueGivesTheTargetPoint) {
    Location location;
    KeyframedValue<Vector3> offset;
    KeyframedValue<float> scale;
    AddKey(offset, 0.0f, Vector3(1, 0, 0));
    AddKey(scale, 0.0f, 2.0f);
    // The offset term is (1, 0, 0) x 2 = (2, 0, 0) in every case. It is added to the key's (0, 5,
    // 0), to the result's own (7, 0, 0) when there are no keys, or to the origin when the agent is
    // not found, even though that case has a key.
    const struct {
        const char* mWhat;
        const char* mAgent;
        bool mKeyed;
        Vector3 mTranslation;
    } cases[] = {
        {"the key's point plus offset x scale", "hero", true, {2, 5, 0}},
        {"no keys: the result's own translation", "hero", false, {9, 0, 0}},
        {"no agent: the origin", "nobody", true, {2, 0, 0}},
    };
    for (const auto& k : cases) {
        // The track is shared by the cases, so it is emptied first; otherwise the key of the first
        // case would still be there in the one without keys.
        location.mSamples.ClearElements();
        if (k.mKeyed) AddKey(location, 0.0f, Key("", "", {0, 5, 0}));
        LookAtBlockingValue value(String(k.mAgent), &location, &offset, &scale);
        EXPECT_EQ(value.GetValueClass(), GetMetaClassDescription<Transform>());
        AnimatedValueResult<Transform> r;
        // The result starts with recognisable contents: the translation serves as the fallback
        // point, and the rotation of length 2 must come back with length 1.
        r.mValue.mTrans = Vector3(7, 0, 0);
        r.mValue.mRot = Quaternion(0, 0, 0, 2);
        const float c = 0.6f;
        // The contribution passed in is expected unchanged in both the translation and the
        // rotation contribution.
        value.ComputeValue(&r, nullptr, 0.0f, &c);
        ExpectNear(r.mValue.mTrans, k.mTranslation, k.mWhat);
        EXPECT_FLOAT_EQ(r.mValue.mRot.w, 1.0f) << k.mWhat;  // normalised
        EXPECT_FLOAT_EQ(r.mContribution, c) << k.mWhat;
        EXPECT_FLOAT_EQ(r.mRotationContribution, c) << k.mWhat;
    }
}

// The offset and scale tracks are evaluated with the child contribution
// record, whose contribution is 0: a plain track gives its value whole, an
// additive one is scaled away.
TEST_F(PointsOfInterest, AdditiveChildTracksAddNothing) {
    Location location;
    AddKey(location, 0.0f, Key("", "", {0, 5, 0}));
    KeyframedValue<Vector3> offset;
    KeyframedValue<float> scale;
    AddKey(offset, 0.0f, Vector3(1, 0, 0));
    AddKey(scale, 0.0f, 2.0f);
    // Builds a new value on each call over the same tracks, held by reference, so a change to a
    // track's flags shows in the next call.
    const auto translation = [&] {
        LookAtBlockingValue value(String("hero"), &location, &offset, &scale);
        AnimatedValueResult<Transform> r;
        const float c = 1.0f;
        value.ComputeValue(&r, nullptr, 0.0f, &c);
        return r.mValue.mTrans;
    };
    ExpectNear(translation(), {2, 5, 0}, "plain tracks: offset x scale");
    offset.mFlags |= eAnimValue_Additive;
    ExpectNear(translation(), {0, 5, 0}, "an additive offset adds nothing");
    // The offset is made plain again first, so that the next result depends on the additive scale
    // alone: (1, 0, 0) x 0 leaves the key's (0, 5, 0).
    offset.mFlags &= ~eAnimValue_Additive;
    scale.mFlags |= eAnimValue_Additive;
    ExpectNear(translation(), {0, 5, 0}, "an additive scale weighs nothing");
}

TEST_F(PointsOfInterest, TheTurningValueFacesThePoint) {
    Location location;
    KeyframedValue<Vector3> offset;
    KeyframedValue<float> scale;
    AddKey(offset, 0.0f, Vector3(0, 0, 0));
    AddKey(scale, 0.0f, 1.0f);
    const float c = 0.8f;
    const auto facing = [&](const char* agent) {
        PointOfInterestBlockingValue value(String(agent), &location, &offset, &scale);
        AnimatedValueResult<Transform> r;
        // 0.3 differs from both 0 and the contribution of 0.8, so the checks can tell a
        // contribution that was written from one left untouched.
        r.mContribution = 0.3f;
        r.mRotationContribution = 0.3f;
        value.ComputeValue(&r, nullptr, 0.0f, &c);
        return r;
    };
    // A point to the agent's right (+X from (10, 0, 0)).
    AddKey(location, 0.0f, Key("", "", {15, 0, 0}));
    // The direction from (10, 0, 0) to (15, 0, 0) is +X, so the resulting rotation must carry the
    // forward axis +Z onto +X.
    AnimatedValueResult<Transform> r = facing("hero");
    ExpectNear(Vector3(0, 0, 1) * r.mValue.mRot, {1, 0, 0}, "turned to the point");
    // This value only turns the agent: its translation contribution becomes 0, so the agent is not
    // moved, while the rotation takes the full contribution.
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_FLOAT_EQ(r.mRotationContribution, c);
    // Without keys it faces along its own forward direction plus the offset.
    location.mSamples.ClearElements();
    hero->GetNode()->SetLocalTransform(Transform(Quaternion(Vector3(1, 0, 0)), Vector3(10, 0, 0)));
    ExpectNear(Vector3(0, 0, 1) * facing("hero").mValue.mRot, {1, 0, 0}, "its forward");
    // With a scale of 1 the direction is the forward (1, 0, 0) plus (-1, 0, 1), which is (0, 0,
    // 1).
    offset.mSamples[0].mValue = Vector3(-1, 0, 1);
    ExpectNear(Vector3(0, 0, 1) * facing("hero").mValue.mRot, {0, 0, 1}, "forward plus the offset");
    // Without its agent the result is left as it was.
    r = facing("nobody");
    EXPECT_EQ(r.mContribution, 0.3f);
    EXPECT_EQ(r.mRotationContribution, 0.3f);
    EXPECT_FLOAT_EQ(r.mValue.mRot.w, 1.0f);
}

TEST_F(PointsOfInterest, TheCreatorsMakeTheValueTheTrackAsksFor) {
    using PB = PointOfInterestBlocking;
    // Names a new track and hands it to the animation; the tests keep no pointer to it and never
    // delete it.
    const auto track = [](Animation& animation, Symbol name, AnimationValueInterfaceBase* value) {
        value->mName = name;
        animation.AddValue(&value);
    };
    // The turning value needs the resource name to be the agent's own name followed by the suffix.
    // All cases ask for hero, so crate's name with the same suffix yields the look-at value.
    const struct {
        const char* mWhat;
        const char* mResourceName;
        bool mTurning;
    } cases[] = {
        {"named after its agent: the turning value", "hero POI Blocking", true},
        {"the suffix alone on another agent's name", "crate POI Blocking", false},
        {"any other name: the look-at target value", "gaze.poiblocking", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ChoreResource resource;
        resource.mResName = Symbol(c.mResourceName);
        track(resource.mControlAnimation, PB::kResourceLocation, new Location());
        // The caller owns the created value, but the value points at tracks inside the resource,
        // so the resource is declared first and destroyed last.
        std::unique_ptr<PointOfInterestBlockingValue> value(ChoreResource::CreatePOIBlockingValue(&resource, String("hero")));
        ASSERT_NE(value, nullptr);
        // The look-at value derives from the turning one, so a failed cast to it identifies the
        // turning value.
        EXPECT_EQ(dynamic_cast<LookAtBlockingValue*>(value.get()) == nullptr, c.mTurning);
        EXPECT_EQ(value->mName, Symbol(0xE469742866DA9111ull));
        // Both bits of the mask must be set; other flags are left open.
        EXPECT_EQ(value->mFlags & 0x84000u, 0x84000u);
        EXPECT_EQ(value->GetType(), 4);
        EXPECT_EQ(std::string(value->mAgentName.c_str()), "hero");
        EXPECT_NE(value->mpLocation, nullptr);
        EXPECT_EQ(value->mpOffset, nullptr);
        // Missing offset and scale tracks: offset 0, scale 1. The empty
        // location track faces the agent's forward.
        if (c.mTurning) {
            hero->GetNode()->SetLocalTransform(Transform(Quaternion(Vector3(1, 0, 0)), Vector3(10, 0, 0)));
            AnimatedValueResult<Transform> r;
            const float full = 1.0f;
            value->ComputeValue(&r, nullptr, 0.0f, &full);
            ExpectNear(Vector3(0, 0, 1) * r.mValue.mRot, {1, 0, 0}, "its forward");
        }
    }

    // An animation: only with the look-at location track, through what the
    // chore instances call.
    const auto make = &PointOfInterestBlocking::MakeLookAtBlocking;
    ASSERT_NE(make, nullptr);
    // An offset track alone is not enough: without the location track the creator returns null.
    Animation without;
    track(without, PB::kAnimationOffset, new KeyframedValue<Vector3>());
    EXPECT_EQ(Animation::CreateLookAtBlockingValue(String("hero"), &without), nullptr);
    Animation with;
    track(with, PB::kAnimationLocation, new Location());
    track(with, PB::kAnimationScale, new KeyframedValue<float>());
    std::unique_ptr<LookAtBlockingValue> made(Animation::CreateLookAtBlockingValue(String("hero"), &with));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mName, Symbol(0xE469742866DA9111ull));
    EXPECT_EQ(made->GetType(), 4);
    EXPECT_EQ(made->mFlags & 0x84000u, 0x84000u);
    // The value refers to the animation's own tracks rather than to copies, so the animation must
    // outlive it; the order of declaration here ensures that.
    EXPECT_EQ(made->mpLocation, with.FindValue(PB::kAnimationLocation));
    EXPECT_EQ(made->mpScale, with.FindValue(PB::kAnimationScale));
    EXPECT_EQ(made->mpOffset, nullptr);
    EXPECT_EQ(make(nullptr, &with, nullptr), nullptr) << "no agent instance";
    // The services are static, so default ones are put back to keep the state of this test from
    // reaching later ones.
    ChoreInst::SetServices(ChoreInst::Services());
}

}  // namespace pointofinterest_test
