// The path-blocking behaviour on agents of a visible scene: the route's
// position with the agent turned towards the focus of its path keys (none,
// one, two alike, two apart, a focus that is not there), the damping of the
// key in effect under a fixed frame clock, an agent that is not there, and
// the time of the bound chore instance's controller until the instance ends.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/hosted/node.h"
#include "scene/scenetest.h"

namespace pathblocking_test {

using PathKey = CompressedPathBlockingValue::CompressedPathInfoKey;

// Returned by FrameTime for both readings of the mover clock. At one second the damping weight
// reaches its cap, so an agent turns the whole way in a single evaluation, which the tests of
// facing rely on. The damping test sets smaller steps, and SetUp restores 1.
float gFrameTime = 1.0f;
float FrameTime() { return gFrameTime; }

// A turn about the y axis. A quaternion holds the sine and cosine of half the angle, hence the
// division by 360 and not 180: Yaw(90) is about (0, 0.707, 0, 0.707) and faces +x.
Quaternion Yaw(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
}

Vector3 ForwardOf(const Quaternion& q) { return Vector3::Forward * q; }

float AngleBetween(const Vector3& a, const Vector3& b) {
    Vector3 x = a, y = b;
    x.Normalize();
    y.Normalize();
    // Clamped because rounding can push the dot of two parallel vectors past 1, where acos gives
    // NaN.
    return std::acos(std::clamp(Dot(x, y), -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

// A route from (0, 0, 0) at 0 to (10, 0, 0) at 10, facing +x.
void AddRoute(CompressedPathBlockingValue& value) {
    // The x position equals the time along the whole route, so a test reads the time used straight
    // from the result.
    for (int32_t i = 0; i < 2; ++i) {
        KeyframedValue<Transform>::Sample s;
        s.mTime = 10.0f * float(i);
        s.mTangentMode = eTangentKnot;
        s.mbInterpolateToNextKey = true;
        s.mValue = Transform(Yaw(90.0f), Vector3(10.0f * float(i), 0.0f, 0.0f));
        value.mSamples.PushBack(s);
    }
    value.RecomputeKeys();
}

// A null focus gives an empty symbol, that is, a key without a focus agent. The key goes to the
// end of the samples, and the tests add theirs in rising time.
void AddKey(CompressedPathBlockingValue& value, float time, const char* focus, float damping = 12.5f) {
    KeyframedValue<PathKey>::Sample s;
    s.mTime = time;
    s.mTangentMode = eTangentKnot;
    s.mbInterpolateToNextKey = true;
    s.mValue.mFocusAgentName = focus ? Symbol(focus) : Symbol();
    s.mValue.mfDampingFactor = damping;
    value.mCompressedPathInfoKeys.mSamples.PushBack(s);
    value.mCompressedPathInfoKeys.RecomputeKeys();
}

}  // namespace pathblocking_test

namespace pbt = pathblocking_test;

// Holds one value with a route and no path keys, for the agent "walker". The scene has no agent
// called "nobody", which the tests use as a focus or an owner that cannot be found.
class PathBlocking : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Undone piece by piece in TearDown, which clears the evaluator and the chore services
        // again.
        CompressedPathBlockingValue::InstallWalkingBehaviour();
        pbt::gFrameTime = 1.0f;
        MoverClock::Source clock;
        clock.mpDelta = &pbt::FrameTime;
        clock.mpFrameTime = &pbt::FrameTime;
        MoverClock::Set(clock);
        auto scene = std::make_unique<Scene>();
        scene->mName = "blocking.scene";
        scene->AddAgentInfo(String("blocking.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* name : {"walker", "north", "north2", "east"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        ASSERT_NE(AddNow("blocking.scene"), nullptr);
        // Seen from the route's start: north at -z far away, north2 a hair
        // to its side, east along +x... and beyond the route's end.
        Place("north", {0.0f, 0.0f, -50.0f});
        Place("north2", {0.06f, 0.0f, -50.0f});
        Place("east", {100.0f, 0.0f, 0.0f});
        mValue.mAgentName = Symbol("walker");
        pbt::AddRoute(mValue);
    }
    void TearDown() override {
        SceneTest::TearDown();
        CompressedPathBlockingValue::SetEvaluator(nullptr);
        ChoreInst::SetServices(ChoreInst::Services());
        MoverClock::Set(MoverClock::Source());
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }
    static void Place(const char* agent, const Vector3& at) {
        scenetest::Find(agent)->GetNode()->SetLocalTransform(Transform(Quaternion(), at));
    }
    // Starts from a pose that the route does not contain, so a result left unwritten can be told
    // from a computed one. The contribution is passed by address, as ComputeValue expects.
    AnimatedValueResult<Transform> At(float time, float contribution = 1.0f) {
        AnimatedValueResult<Transform> r;
        r.mValue = Transform(Quaternion(0.5f, 0.5f, 0.5f, 0.5f), Vector3(-7.0f, -7.0f, -7.0f));
        mValue.ComputeValue(&r, nullptr, time, &contribution);
        return r;
    }

    CompressedPathBlockingValue mValue;
};

TEST_F(PathBlocking, TheAgentFacesTheFocusOfTheKeyInEffectOrAlongTheRoute) {
    struct Case {
        const char* what;
        std::vector<std::pair<float, const char*>> keys;
        float time;
        Vector3 facing;  // the direction the agent should face
    };
    // The expected direction runs from the route's position to the focus. At time 1 the agent is
    // at (1, 0, 0) and north at (0, 0, -50), which gives (-1, 0, -50). A single key holds before
    // its own time as well as after it.
    const Case cases[] = {
        {"no info keys: along the route", {}, 2.0f, {1, 0, 0}},
        {"one key, before it", {{5.0f, "north"}}, 1.0f, {-1, 0, -50}},
        {"one key, after it", {{5.0f, "north"}}, 8.0f, {-8, 0, -50}},
        {"a focus not in the scene: along the route", {{0.0f, "nobody"}}, 3.0f, {1, 0, 0}},
        {"no focus agent: along the route", {{0.0f, nullptr}}, 3.0f, {1, 0, 0}},
        {"after the last key", {{0.0f, "east"}, {4.0f, "north"}}, 6.0f, {-6, 0, -50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mValue.mCompressedPathInfoKeys.mSamples.Clear();
        for (const auto& [time, focus] : c.keys)
            pbt::AddKey(mValue, time, focus);
        // A contribution other than 1, so that the checks below show it was handed through to both
        // results and not filled in with a full weight.
        const AnimatedValueResult<Transform> r = At(c.time, 0.75f);
        EXPECT_NEAR(r.mValue.mTrans.x, c.time, 1e-4f) << "the route's position";
        EXPECT_NEAR(r.mValue.mTrans.z, 0.0f, 1e-4f);
        EXPECT_LT(pbt::AngleBetween(pbt::ForwardOf(r.mValue.mRot), c.facing), 0.05f);
        EXPECT_EQ(r.mContribution, 0.75f);
        EXPECT_EQ(r.mRotationContribution, 0.75f);
    }
}

TEST_F(PathBlocking, TwoKeysAlikeGiveTheEarlierAndTwoApartAreInterpolated) {
    pbt::AddKey(mValue, 0.0f, "north");
    pbt::AddKey(mValue, 2.0f, "north2");
    const Vector3 p(1.0f, 0.0f, 0.0f);
    const Quaternion a =
        mValue.FocusRotationForKey(mValue.mCompressedPathInfoKeys.mSamples[0].mValue, p, Vector3(1, 0, 0));
    const Quaternion b =
        mValue.FocusRotationForKey(mValue.mCompressedPathInfoKeys.mSamples[1].mValue, p, Vector3(1, 0, 0));
    // The largest difference in one component. The foci are 0.06 apart at a distance of 50, about
    // 0.0012 radians, and a quaternion holds half angles, so this comes to about 0.0006.
    const float apart =
        std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)});
    ASSERT_LT(apart, 0.001f);
    ASSERT_GT(apart, 1e-4f) << "the fixture's two foci differ a little";
    float damping = 0.0f;
    // Half way between the keys. An interpolated rotation would be about 0.0003 from the first
    // one, far more than the tolerance of 1e-6 below, so these checks can tell the two outcomes
    // apart.
    const Quaternion mid = mValue.FocusRotationAt(1.0f, p, Vector3(1, 0, 0), &damping);
    EXPECT_NEAR(mid.x, a.x, 1e-6f);
    EXPECT_NEAR(mid.y, a.y, 1e-6f);
    EXPECT_NEAR(mid.z, a.z, 1e-6f);
    EXPECT_NEAR(mid.w, a.w, 1e-6f);

    // Foci a right angle apart: half way, half way round.
    mValue.mCompressedPathInfoKeys.mSamples.Clear();
    pbt::AddKey(mValue, 0.0f, "north", 3.0f);
    pbt::AddKey(mValue, 2.0f, "east", 7.0f);
    const Vector3 origin;
    // From the origin, north lies along -z and east along +x, so the middle of the turn is 45
    // degrees from both. The rotation is interpolated but the damping is not: it stays at 3 until
    // the next key.
    const Quaternion half = mValue.FocusRotationAt(1.0f, origin, Vector3(1, 0, 0), &damping);
    EXPECT_EQ(damping, 3.0f) << "the damping of the key before";
    EXPECT_NEAR(pbt::AngleBetween(pbt::ForwardOf(half), {0, 0, -1}), 45.0f, 0.5f);
    EXPECT_NEAR(pbt::AngleBetween(pbt::ForwardOf(half), {1, 0, 0}), 45.0f, 0.5f);
    // Past the last key, whose damping now applies.
    mValue.FocusRotationAt(2.5f, origin, Vector3(1, 0, 0), &damping);
    EXPECT_EQ(damping, 7.0f);
}

TEST_F(PathBlocking, TheTurnFollowsTheDampingOfTheKeyAtTheFrameRate) {
    // From the node's own rotation (no mover): facing +z, turning to face east (+x).
    pbt::AddKey(mValue, 0.0f, "east", 12.5f);
    struct Case {
        float frameTime;
        float degrees;  // turned of the 90 towards the focus
    };
    // The weight is damping times frame time, at most 1. For 12.5 and 1/30 it is 0.417, or 37.5 of
    // the 90 degrees; for a full second it would be 12.5 and is cut to 1, so the agent does not
    // turn past its focus.
    const Case cases[] = {
        {1.0f / 30.0f, 90.0f * 12.5f / 30.0f},  // a weight of about 0.417
        {1.0f, 90.0f},                          // capped at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameTime);
        pbt::gFrameTime = c.frameTime;
        const AnimatedValueResult<Transform> r = At(0.0f);
        EXPECT_NEAR(pbt::AngleBetween(pbt::ForwardOf(r.mValue.mRot), {0, 0, 1}), c.degrees, 0.05f);
        EXPECT_NEAR(Dot(r.mValue.mRot, r.mValue.mRot), 1.0f, 1e-5f) << "normalised";
    }
}

TEST_F(PathBlocking, NothingIsWrittenWithoutTheAgentOrTheRoute) {
    pbt::AddKey(mValue, 0.0f, "north");
    // A name that no agent has and an empty name must both leave the result as it was, position
    // and rotation alike.
    for (const char* agent : {"nobody", ""}) {
        SCOPED_TRACE(agent);
        mValue.mAgentName = Symbol(agent);
        const AnimatedValueResult<Transform> r = At(1.0f);
        EXPECT_EQ(r.mValue.mTrans, Vector3(-7.0f, -7.0f, -7.0f));
        EXPECT_EQ(r.mValue.mRot, Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
    }
    CompressedPathBlockingValue empty;
    empty.mAgentName = Symbol("walker");
    AnimatedValueResult<Transform> r;
    r.mValue.mTrans = Vector3(3, 3, 3);
    const float one = 1.0f;
    empty.ComputeValue(&r, nullptr, 1.0f, &one);
    EXPECT_EQ(r.mValue.mTrans, Vector3(3, 3, 3)) << "no route keys";
}

TEST_F(PathBlocking, TheChoreInstancesControllerTimeHoldsUntilTheInstanceEnds) {
    // The chore code reaches the binding through this service, which the behaviour's installation
    // in SetUp fills in. It is checked before use because it is called as a function pointer.
    const auto bind = ChoreInst::GetServices().mpSetPathBlockingController;
    ASSERT_NE(bind, nullptr);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.0f);
    controller->Play();
    // Differs from the time of 1 passed in below. As x equals time on this route, a result of 6
    // can only have come from the controller.
    controller->SetTime(6.0f);
    auto* instance = new ChoreInst();
    instance->SetController(controller.get());
    EXPECT_TRUE(bind(&mValue, instance, controller.get()));
    EXPECT_EQ(mValue.GetBoundController(), controller.get());
    EXPECT_NEAR(At(1.0f).mValue.mTrans.x, 6.0f, 1e-4f) << "the chore's time, not the caller's";
    // A value of another class is not bound.
    KeyframedValue<Transform> plain;
    // The plain value has the same base type of track but is not a path-blocking value, so the
    // service reports false instead of binding it.
    EXPECT_FALSE(bind(&plain, instance, controller.get()));

    // The chore ends: the value lets its controller go and follows its caller.
    controller->DoStop();
    // Stopping the controller ends the instance, whose end callback clears the binding. The value
    // must not hold on to the controller after that, and the time passed by the caller counts
    // again.
    EXPECT_EQ(mValue.GetBoundController(), nullptr);
    EXPECT_NEAR(At(1.0f).mValue.mTrans.x, 1.0f, 1e-4f);
    delete instance;

    // A value gone before its instance ends leaves nothing behind on it.
    Ptr<PlaybackController> second(new PlaybackController());
    second->Play();
    auto* other = new ChoreInst();
    other->SetController(second.get());
    {
        // The inner scope destroys the value while its instance is still alive. Its end callback
        // has to go with it, or the instance would later call into a destroyed object.
        CompressedPathBlockingValue shortLived;
        shortLived.BindController(other);
        EXPECT_EQ(other->GetEndCallbacks().Count(), 1u);
        // Bound again, the first binding goes.
        shortLived.BindController(other);
        EXPECT_EQ(other->GetEndCallbacks().Count(), 1u);
    }
    EXPECT_EQ(other->GetEndCallbacks().Count(), 0u);
    delete other;
}
