// Blocking values over agents of a scene: the placement composed in front
// of the wrapped track at the chore's time, the attachment keys of the
// nodes an agent hangs under, blocking tracks that are off, the stop of the
// creating controller and a value deleted before it, copies, the flags and
// the description.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/posetest.h"
#include "gameengine/animation/chore/blockingvalue.h"
#include "gameengine/meta/hosted/node.h"
#include "scene/scenetest.h"

namespace blockingvalue_test {

using PC = PlaybackController;
using posetest::LogScope;
using posetest::Near;
using posetest::TurnZ;

constexpr float kPi = 3.14159265f;

// Counts the Fixed tracks destroyed, to show that a wrapped track goes once and by whose hand.
// Placements on a test's stack count too when they go, so the number is read while they are still
// alive.
int gDestroyed = 0;

// A Transform track answering one transform in its value half, or in its
// additive half when additive; it records the time it was asked for.
class Fixed final : public MixerHierarchyNode {
public:
    explicit Fixed(const Transform& t, bool additive = false, uint32_t flags = 0) : mValue(t) {
        mName = Symbol("agent transform");
        // The additive flag is kept with the others, and ComputeValue reads it on each call to
        // pick the half it writes. Changing the flag later therefore changes the half.
        mFlags = flags | (additive ? eAnimValue_Additive : 0u);
    }
    ~Fixed() override { ++gDestroyed; }
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<Transform>(); }
    void ComputeValue(void* out, PlaybackController* c, float time, const float*) override {
        // The cast is unchecked: a caller must pass a result record for the type that
        // GetValueClass names.
        auto* r = static_cast<AnimatedValueResult<Transform>*>(out);
        (mFlags & eAnimValue_Additive ? r->mAdditiveValue : r->mValue) = mValue;
        r->mContribution = r->mRotationContribution = 1.0f;
        mpAskedController = c;
        mAskedTime = time;
    }
    bool IsEmpty() const override { return mbEmpty; }
    Transform mValue;
    bool mbEmpty = false;
    PlaybackController* mpAskedController = nullptr;
    // No test asks at -1, so a track that was never asked can be told from one asked at time 0.
    float mAskedTime = -1.0f;
};

// A track of attachment keys.
class Key final : public AnimationValueInterfaceBase {
public:
    explicit Key(uint64_t key) : mKey(key) {}
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<uint64_t>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float*) override {
        // Writes the key alone and leaves the contributions as the caller set them.
        static_cast<AnimatedValueResult<uint64_t>*>(out)->mValue = mKey;
    }
    uint64_t mKey;
};

const Transform kWalk(Quaternion(), Vector3(1, 0, 0));
// Half a turn about z and up by 5: the walk's (1, 0, 0) lands at (-1, 0, 5).
const Transform kPlace(TurnZ(kPi), Vector3(0, 0, 5));

// The controllers form a pair: mpChore runs the chore, and its child mpTrack is the creating
// controller that a value is given. A value reaches the chore's controller as the parent of its
// creating one, so this link has to be in place before a value is made.
class BlockingValues : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gDestroyed = 0;
        StoreScene("block.scene", {"hero", "table"});
        ASSERT_NE(AddNow("block.scene"), nullptr);
        mpHero = scenetest::Find("hero");
        mpTable = scenetest::Find("table");
        ASSERT_NE(mpHero, nullptr);
        ASSERT_NE(mpTable, nullptr);
        mpChore = new PC();
        mpChore->SetLength(10.0f);
        mpTrack = new PC();
        mpTrack->SetLength(10.0f);
        mpTrack->SetParent(mpChore);
        mpChore->Play();
        // Time 3 differs from the 0.5 that Evaluate passes, so the time a placement records tells
        // whose clock it ran on.
        mpChore->SetTime(3.0f);
    }
    void TearDown() override {
        // The fixture's references go first. The controllers can then be deleted as unreferenced,
        // and a live count above 0 means that something else still holds one.
        mpChore = nullptr;
        mpTrack = nullptr;
        SceneTest::TearDown();
        PC::KillAll();
        PC::DeleteUnreferenced();
        EXPECT_EQ(PC::GetLiveCount(), 0);
    }

    // A value over a walk track (owned by it) blocked by kPlace.
    BlockingValue* Make(Fixed* placement, AnimationValueInterfaceBase* key = nullptr,
                        const char* agent = "hero", PC* creator = nullptr) {
        // Only the walk is flagged as owned by its holder, so the value deletes it. The placement
        // and the key remain the caller's and must outlive the value.
        auto* walk = new Fixed(kWalk, false, eAnimValue_OwnedByHolder);
        auto* value = new BlockingValue();
        // Without a creator the fixture's track controller is used. Initialize takes the reference
        // out of this pointer, which is null afterwards.
        Ptr<PC> controller(creator ? creator : mpTrack.get());
        value->Initialize(String(agent), walk, placement, key, &controller);
        EXPECT_EQ(controller, nullptr);
        return value;
    }
    static AnimatedValueResult<Transform> Evaluate(BlockingValue* v) {
        AnimatedValueResult<Transform> r;
        const float one = 1.0f;
        // No controller and time 0.5 are passed on purpose: the placement must use neither.
        v->ComputeValue(&r, nullptr, 0.5f, &one);
        return r;
    }
    static bool Placed(const AnimatedValueResult<Transform>& r) {
        // A tolerance is needed because kPi is rounded, so the half turn does not land on exactly
        // -1.
        return std::fabs(r.mValue.mTrans.x + 1.0f) < 1e-5f && std::fabs(r.mValue.mTrans.z - 5.0f) < 1e-5f &&
               Near(r.mValue.mRot, kPlace.mRot);
    }
    static bool Unplaced(const AnimatedValueResult<Transform>& r) { return r.mValue == kWalk; }

    Agent* mpHero = nullptr;
    Agent* mpTable = nullptr;
    Ptr<PC> mpChore, mpTrack;
};

TEST_F(BlockingValues, TheChoresPlacementComposesInFrontOfTheWrappedTrack) {
    Fixed placement(kPlace, true);
    // Declared after the placement and so destroyed before it; the value never outlives the track
    // it points to.
    std::unique_ptr<BlockingValue> v(Make(&placement));
    const AnimatedValueResult<Transform> r = Evaluate(v.get());
    EXPECT_TRUE(Placed(r));
    // The additive half and the contributions are the wrapped track's.
    EXPECT_EQ(r.mAdditiveValue, Transform());
    EXPECT_EQ(r.mContribution, 1.0f);
    // The placement runs on the chore's clock.
    EXPECT_EQ(placement.mpAskedController, mpChore.get());
    EXPECT_EQ(placement.mAskedTime, 3.0f);
    EXPECT_EQ(v->GetChoreController(), mpChore.get());
    EXPECT_EQ(v->GetAgent(), mpHero);
    EXPECT_EQ(v->mName, Symbol("agent transform"));
    EXPECT_EQ(v->GetValueClass(), GetMetaClassDescription<Transform>());
    EXPECT_EQ(v->GetStartTime(), 10000.0f);
    // Clone gives nothing. A copy is made through the description instead, as a later test does.
    EXPECT_EQ(v->Clone(), nullptr);
}

TEST_F(BlockingValues, BlockingTracksThatAreOffLeaveTheWrappedResult) {
    Fixed plain(kPlace, false);  // lands in the value half: the identity is composed
    Fixed disabled(kPlace, true, eAnimValue_Disabled);
    Fixed empty(kPlace, true);
    empty.mbEmpty = true;
    // Each of the three turns the placement off in its own way: by writing to the half that is not
    // read, by its flag, and by saying it is empty.
    for (Fixed* placement : {&plain, &disabled, &empty}) {
        std::unique_ptr<BlockingValue> v(Make(placement));
        EXPECT_TRUE(Unplaced(Evaluate(v.get())));
    }
    // A creating controller without a parent gives no chore time: no placement.
    Fixed additive(kPlace, true);
    Ptr<PC> root(new PC());
    std::unique_ptr<BlockingValue> v(Make(&additive, nullptr, "hero", root.get()));
    EXPECT_EQ(v->GetChoreController(), nullptr);
    EXPECT_TRUE(Unplaced(Evaluate(v.get())));
}

TEST_F(BlockingValues, AttachmentKeysNameTheNodeTheAgentHangsUnder) {
    Node* hero = mpHero->GetNode();
    Node* table = mpTable->GetNode();
    // With an identity transform the table's node adds no offset. In the second row the hero does
    // hang under it, yet the key is 0, because nothing in the chain moves it.
    table->SetLocalTransform(Transform());
    Ptr<Node> offset(new Node());
    offset->mName = Symbol("offset");
    offset->SetLocalTransform(Transform(Quaternion(), Vector3(0, 2, 0)));
    Ptr<Node> bare(new Node());
    bare->mName = Symbol("socket");
    bare->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, 1)));
    // The key for a node that an agent owns is the node's name with the agent's name appended. The
    // bare node below has no agent, so its key is its own name's CRC.
    Symbol tableKey = table->mName;
    tableKey.Concat("table");

    struct Case {
        const char* what;
        Node* parent;       // what hero hangs under (null: nothing)
        Node* grandparent;  // what that hangs under
        uint64_t expected;
    };
    // The third row differs from the second only in the offset above the table. That offset makes
    // the chain count, but the key still names the table, the direct parent, and not the offset
    // node.
    const Case cases[] = {
        {"attached to nothing", nullptr, nullptr, 0},
        {"an identity chain up to the root", table, nullptr, 0},
        {"under an offset higher up: the direct parent's key", table, offset.get(), tableKey.GetCRC()},
        {"a node no agent owns: its name alone", bare.get(), nullptr, Symbol("socket").GetCRC()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both nodes are detached at the start of each row, since the row before may have left
        // them attached. The table comes first, so the chain above it is settled before the hero
        // joins it.
        table->Detach(false, true);
        if (c.grandparent) table->AttachToParent(c.grandparent, false, true);
        hero->Detach(false, true);
        if (c.parent) hero->AttachToParent(c.parent, false, true);
        EXPECT_EQ(BlockingValue::AttachmentKeyOf(hero->GetParent()), c.expected);
        Fixed placement(kPlace, true);
        // The second key is one more than the expected one and so sure to differ; where 0 is
        // expected it is 1. The first must let the placement through and the second must hold it
        // back.
        Key matching(c.expected), other(c.expected + 1);
        std::unique_ptr<BlockingValue> on(Make(&placement, &matching));
        std::unique_ptr<BlockingValue> off(Make(&placement, &other));
        EXPECT_TRUE(Placed(Evaluate(on.get())));
        EXPECT_TRUE(Unplaced(Evaluate(off.get())));
        // Without the agent there is no test.
        std::unique_ptr<BlockingValue> nobody(Make(&placement, &other, "nobody"));
        EXPECT_TRUE(Placed(Evaluate(nobody.get())));
    }
    // The offset and bare nodes belong to this test, so the agents' nodes let go of them before
    // they are released.
    hero->Detach(false, true);
    table->Detach(false, true);
}

TEST_F(BlockingValues, TheCreatingControllersStopReleasesEverything) {
    Fixed placement(kPlace, true);
    // The hero hangs under nothing here, and 0 is the key for that.
    Key key(0);
    std::unique_ptr<BlockingValue> v(Make(&placement, &key));
    // Counted after the value was made, so its own callback is included and the stop must leave
    // one fewer.
    const uint32_t callbacks = mpTrack->GetStopCallbacks().Count();
    EXPECT_EQ(v->GetController(), mpTrack.get());
    mpTrack->Kill();
    EXPECT_EQ(gDestroyed, 1);  // the wrapped track, owned by its holder
    EXPECT_EQ(v->GetWrappedValue(), nullptr);
    EXPECT_EQ(v->GetChoreController(), nullptr);
    EXPECT_EQ(v->GetController(), nullptr);
    EXPECT_EQ(v->GetAgent(), nullptr);
    EXPECT_EQ(mpTrack->GetStopCallbacks().Count(), callbacks - 1);
    // The record is left exactly as it was.
    AnimatedValueResult<Transform> r;
    // Neither value is one the walk would give, its transform being kWalk and its contribution 1,
    // so a write by the stopped value would show.
    r.mValue = kPlace;
    r.mContribution = 0.25f;
    const float one = 1.0f;
    v->ComputeValue(&r, nullptr, 0.5f, &one);
    EXPECT_EQ(r.mValue, kPlace);
    EXPECT_EQ(r.mContribution, 0.25f);
    // The walk went at the stop; deleting the value afterwards must not delete it again.
    v.reset();
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(BlockingValues, AValueDeletedFirstLeavesNothingOnItsController) {
    Fixed placement(kPlace, true);
    // Counted before the value is made this time: making it adds one callback, and deleting it
    // must bring the count back here.
    const uint32_t callbacks = mpTrack->GetStopCallbacks().Count();
    BlockingValue* v = Make(&placement);
    EXPECT_EQ(mpTrack->GetStopCallbacks().Count(), callbacks + 1);
    delete v;
    // The walk went with its value. The placement is still on the stack and not part of the count.
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(mpTrack->GetStopCallbacks().Count(), callbacks);
    // The controller stops after the value is gone. A callback left behind would now be called for
    // a deleted value.
    mpTrack->Kill();
}

TEST_F(BlockingValues, ACopyNeverOwnsTheWrappedTrack) {
    Fixed placement(kPlace, true);
    auto* original = Make(&placement);
    MetaClassDescription* d = GetMetaClassDescription<BlockingValue>();
    auto* copy = static_cast<BlockingValue*>(d->New());
    ASSERT_NE(copy, nullptr);
    // Destroy ends the object that New built but keeps its memory, and the copy is then
    // constructed in that same place. Delete later ends the copy and frees the memory.
    d->Destroy(copy);
    d->CopyConstruct(copy, original);
    EXPECT_FALSE(copy->OwnsWrappedValue());
    EXPECT_TRUE(original->OwnsWrappedValue());
    EXPECT_EQ(copy->GetWrappedValue(), original->GetWrappedValue());
    EXPECT_EQ(copy->GetChoreController(), mpChore.get());
    EXPECT_TRUE(Placed(Evaluate(copy)));
    // Both let go when the creating controller stops; the track goes once.
    mpTrack->Kill();
    EXPECT_EQ(copy->GetWrappedValue(), nullptr);
    EXPECT_EQ(gDestroyed, 1);
    // The walk is already gone, so deleting the copy and then the original leaves the count at 1.
    d->Delete(copy);
    delete original;
    EXPECT_EQ(gDestroyed, 1);

    // The description: made empty, its one member the value interface.
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(d->mFirstMember->mFlags & 0x10u, 0x10u);
    EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
    auto* empty = static_cast<BlockingValue*>(d->New());
    EXPECT_EQ(empty->mFlags, 0u);
    EXPECT_EQ(empty->GetWrappedValue(), nullptr);
    EXPECT_EQ(empty->mpParentMixer, nullptr);
    d->Delete(empty);
}

TEST_F(BlockingValues, FlagsComeFromTheTracksAndTheWrappedTrackHangsUnderIt) {
    // The type sits in the top byte of the flags, so GetType reads this back as 4.
    constexpr uint32_t kType4 = 4u << 24;
    auto* walk =
        new Fixed(kWalk, true,
                  eAnimValue_OwnedByHolder | eAnimValue_NeedsRefresh | eAnimValue_RuntimeProperty | kType4);
    Fixed placement(kPlace, true, eAnimValue_TransientProperty | eAnimValue_Style);
    BlockingValue v;
    v.mFlags = eAnimValue_RuntimeProperty | eAnimValue_Attachment;
    Ptr<PC> controller(mpTrack);
    v.Initialize(String("hero"), walk, &placement, nullptr, &controller);
    // Type 4 and Additive come from the walk, Attachment was on the value before, and
    // TransientProperty comes from the placement. The walk's ownership, refresh and runtime flags
    // are not taken over, nor is the placement's Style, and the value's own RuntimeProperty is
    // dropped although the walk has it too.
    EXPECT_EQ(v.mFlags, kType4 | eAnimValue_Additive | eAnimValue_Attachment | eAnimValue_TransientProperty);
    EXPECT_EQ(v.GetType(), 4);
    EXPECT_EQ(walk->mpParentMixer, &v);
    // A change of the wrapped track marks the value, which refreshes from it.
    walk->SetAdditive(false);
    // The mark appears on the value although only the walk was touched. Update then has to clear
    // the mark and take over that the walk is no longer additive.
    EXPECT_TRUE(v.mFlags & eAnimValue_NeedsRefresh);
    v.Update();
    EXPECT_FALSE(v.mFlags & (eAnimValue_NeedsRefresh | eAnimValue_Additive));
}

TEST_F(BlockingValues, TracksOfTheWrongTypeAreLeftOut) {
    LogScope log;
    // A track of keys answers a uint64_t, so it is the wrong type for a placement. The result is a
    // value without a wrapped track, not just one without a placement.
    Key notATransform(0);
    auto* walk = new Fixed(kWalk, false, eAnimValue_OwnedByHolder);
    BlockingValue v;
    Ptr<PC> controller(mpTrack);
    v.Initialize(String("hero"), walk, &notATransform, nullptr, &controller);
    EXPECT_EQ(v.GetWrappedValue(), nullptr);
    EXPECT_FALSE(log.mLines.lines.empty());
    AnimatedValueResult<Transform> r;
    // The record starts with a transform the walk would not give, so that an untouched record can
    // be told from a computed one.
    r.mValue = kPlace;
    const float one = 1.0f;
    v.ComputeValue(&r, nullptr, 0.0f, &one);
    EXPECT_EQ(r.mValue, kPlace);
    // The value did not take the walk over, in spite of its ownership flag, so the test still owns
    // it and deletes it.
    delete walk;
}

}  // namespace blockingvalue_test
