// The handle mixers: the highest gathered layer's handle, the layer and flag
// cases, the own-contribution preference, no heap memory while mixing, the
// mixer operation of the handle types, the mixers' descriptions and the
// list of types that have a mixer of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "animation/discretetest.h"
#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/app/tunables/overlaystandins.h"
#include "gameengine/dialog/engine/dlganimatedvalues.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/sound/engine/soundanimatedvalues.h"
#include "gameengine/sound/resources/voicedata.h"

namespace handlemixer_test {

using namespace discretetest;
using PC = PlaybackController;
using SetHandle = Handle<PropertySet>;
using Mixer = AnimationMixer<SetHandle>;
using Result = AnimatedValueResult<SetHandle>;

// A constant handle value: reports the weight it is given times a factor,
// or (additive) the handle as its additive part with contribution 0.
class HandleValue final : public AnimatedValueInterface<SetHandle> {
public:
    // The tests never delete a value themselves; the flag marks it as belonging to whoever holds
    // it, here the mixer it is added to.
    HandleValue(SetHandle value, float factor, bool additive) : mValue(value), mFactor(factor) {
        mFlags = eAnimValue_OwnedByHolder | (additive ? eAnimValue_Additive : 0u);
    }
    // The mixer passes the entry's weight through c and reads the answer back from out. An
    // additive value leaves mValue alone and reports contribution 0, so it cannot count as a
    // source of the handle however strong its controller is.
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* r = static_cast<Result*>(out);
        ++mCalls;
        if (mFlags & eAnimValue_Additive) {
            r->mAdditiveValue = mValue;
            r->mContribution = 0.0f;
        } else {
            r->mValue = mValue;
            // The factor lets a test keep the controller strong while the report is weak: weight 1
            // with factor 1e-6 reports 1e-6.
            r->mContribution = *c * mFactor;
        }
    }
    SetHandle mValue;
    float mFactor;
    // Tells an entry the mixer never evaluated (0) from one it evaluated and then passed over (1).
    int mCalls = 0;
};

// A constant handle value that reports a fixed contribution whatever weight
// it is given.
class FixedHandleValue final : public AnimatedValueInterface<SetHandle> {
public:
    FixedHandleValue(SetHandle value, float contribution) : mValue(value), mContribution(contribution) {
        mFlags = eAnimValue_OwnedByHolder;
    }
    // The weight is left unread, so the report stays finite even when the controller's
    // contribution is infinite.
    void ComputeValue(void* out, PlaybackController*, float, const float*) override {
        auto* r = static_cast<Result*>(out);
        r->mValue = mValue;
        r->mContribution = mContribution;
    }
    SetHandle mValue;
    float mContribution;
};

// Gives each test the handle table, installed mixers and a set of controllers. Values are handed
// to a mixer with Add, and Mix then runs that mixer over a result with known contents.
class HandleMixerTest : public HandleTableTest {
protected:
    // The handle table comes first, since the named sets are looked up through it. Unreferenced
    // controllers are dropped so that none from an earlier test is still around.
    void SetUp() override {
        HandleTableTest::SetUp();
        AnimationMixers::Install();
        PC::DeleteUnreferenced();
    }
    void TearDown() override {
        // The preference is a global that one test changes. Restoring it here rather than in that
        // test also covers an early return from a failed ASSERT.
        gMixerUseOwnContribution.RestoreDefault();
        mControllers.Clear();
        HandleTableTest::TearDown();
    }
    PC* Playing(float contribution, int32_t priority) { return mControllers.Playing(contribution, priority); }
    // Hands a new value to the mixer and returns a raw pointer for looking at its call count. The
    // pointer is borrowed: the mixer holds the value, so it should be used only while the mixer
    // lives.
    HandleValue* Add(AnimationMixerBase& mixer, PC* c, const char* set, float factor = 1.0f,
                     bool additive = false) {
        auto* v = new HandleValue(NamedSet(set), factor, additive);
        AnimationValueInterfaceBase* handed = v;
        // The value goes in by the address of a pointer, which the mixer sets to null on taking it
        // over. That is why a second pointer, handed, is used and v keeps the address.
        mixer.AddValue(c, &handed, HandleBase(), nullptr, 0);
        EXPECT_EQ(handed, nullptr);
        return v;
    }
    // The output over a result that starts as {old.prop, old-add.prop, 0.5, 0.25}.
    static Result Mix(AnimationMixerBase& mixer, float incoming = 1.0f) {
        // Each field starts with a recognisable value, so a test can tell a field the mixer left
        // alone from one it wrote. A mix of 0.25 afterwards, for example, means the additive mix
        // was not touched.
        Result r;
        r.mValue = NamedSet("old.prop");
        r.mAdditiveValue = NamedSet("old-add.prop");
        r.mContribution = 0.5f;
        r.mAdditiveMix = 0.25f;
        mixer.ComputeValue(&r, nullptr, 0.0f, &incoming);
        return r;
    }
    // An empty handle maps to the empty symbol, so its object name is never asked for and a
    // cleared handle simply compares unequal to any named set.
    static Symbol NameOf(const HandleBase& h) { return h.IsEmpty() ? Symbol() : h.GetObjectName(); }
    posetest::Controllers mControllers;
};

// A controller contribution of 0 leaves the mixer with nothing active. Only the contribution is
// then written, as 0; both handles and the additive mix keep what they had.
TEST_F(HandleMixerTest, NoActiveEntryLeavesTheOutput) {
    Mixer mixer;
    Add(mixer, Playing(0.0f, 10), "a.prop");
    const Result r = Mix(mixer);
    EXPECT_EQ(NameOf(r.mValue), Symbol("old.prop"));
    EXPECT_EQ(NameOf(r.mAdditiveValue), Symbol("old-add.prop"));
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_EQ(r.mAdditiveMix, 0.25f);
}

TEST_F(HandleMixerTest, EntriesWithoutContributionKeepTheValue) {
    // A controller with additive mix 0.5 makes its layer an upper one:
    // G = 1 + 1 x (0.5 x 1 - 1) = 0.5, and the output's mix is P x U.
    Mixer mixer;
    // Both controllers are at full weight; it is the values' factors that make the reports
    // negligible. The entries are therefore active, unlike in the test above, and the two cases
    // end differently.
    PC* c = Playing(1.0f, 10);
    c->SetAdditiveMix(0.5f);
    Add(mixer, c, "a.prop", 1e-6f);
    Add(mixer, Playing(1.0f, 5), "b.prop", 1e-5f);
    const Result r = Mix(mixer);
    EXPECT_EQ(NameOf(r.mValue), Symbol("old.prop"));
    EXPECT_EQ(r.mContribution, 0.0f);
    // With active entries the additive handle is cleared and the mix is replaced even though no
    // handle was chosen. The 0.5 is not scaled by the starting 0.25, which would have given 0.125.
    EXPECT_TRUE(r.mAdditiveValue.IsEmpty());
    EXPECT_FLOAT_EQ(r.mAdditiveMix, 0.5f);
}

// One layer case: the entries (set, priority, controller contribution,
// additive) in the order added, the mixer's flags, what comes out.
struct Entry {
    const char* mSet;
    int32_t mPriority;
    float mContribution;
    bool mbAdditive = false;
};
struct LayerCase {
    const char* mWhat;
    std::vector<Entry> mEntries;
    // Added to the mixer's own flags with a bitwise or; 0 leaves the defaults, where layers are
    // not summed.
    uint32_t mFlags;
    const char* mHandle;
    float mContribution;
    float mAdditiveMix;
};

// A full additive layer whose pass product is not a number (0 x -inf, after
// an infinite weight) hides the layers below it, as one whose product is
// below 1e-5 does: with the layers summed, the lowest one adds nothing.
TEST_F(HandleMixerTest, AFullAdditiveLayerWhosePassIsNotANumberHidesTheLayersBelow) {
    Mixer mixer;
    mixer.mFlags |= AnimationMixerBase::eMixer_SumLayers;
    PC* first = Playing(0.5f, 10);
    first->SetAdditiveMix(-1.0f);  // G = 1 + 0.5 x (-1 - 1) = 0: the pass product becomes 0
    Add(mixer, first, "a.prop");
    PC* second = Playing(std::numeric_limits<float>::infinity(), 8);
    second->SetAdditiveMix(0.5f);  // G = 1 + inf x (0.5 - 1) = -inf: the product 0 x -inf
    // A fixed report of 1.0 keeps the sum finite under the infinite weight: 0.5 from a.prop plus
    // 1.0 gives the 1.5 checked below.
    AnimationValueInterfaceBase* handed = new FixedHandleValue(NamedSet("b.prop"), 1.0f);
    mixer.AddValue(second, &handed, HandleBase(), nullptr, 0);
    HandleValue* below = Add(mixer, Playing(0.4f, 5), "c.prop");
    const Result r = Mix(mixer);
    EXPECT_EQ(NameOf(r.mValue), Symbol("a.prop"));
    EXPECT_FLOAT_EQ(r.mContribution, 1.5f);
    // The call count shows that the walk ended before this layer, not merely that its 0.4 was left
    // out of the sum.
    EXPECT_EQ(below->mCalls, 0);
    // NaN compares unequal to everything, itself included, so this needs isnan rather than a float
    // comparison.
    EXPECT_TRUE(std::isnan(r.mAdditiveMix));
}

// The handle comes from the highest layer with a real contribution, while the contribution is
// worked out over the layers walked. With 0.3 above 1.0 the handle is high.prop in both modes, but
// the contribution is the larger one, 1.0, without the sum flag and 0.3 + 1.0 = 1.3 with it. The
// sum is not capped at 1.
TEST_F(HandleMixerTest, TheHighestGatheredLayerGivesTheHandle) {
    const uint32_t sum = AnimationMixerBase::eMixer_SumLayers;
    const LayerCase cases[] = {
        {"a stronger layer below",
         {{"high.prop", 10, 0.3f}, {"low.prop", 5, 1.0f}},
         0,
         "high.prop",
         1.0f,
         1.0f},
        {"summed", {{"high.prop", 10, 0.3f}, {"low.prop", 5, 1.0f}}, sum, "high.prop", 1.3f, 1.0f},
        {"a full layer stops the walk",
         {{"high.prop", 10, 1.0f}, {"low.prop", 5, 0.5f}},
         sum,
         "high.prop",
         1.0f,
         1.0f},
        {"three layers summed",
         {{"a.prop", 10, 0.25f}, {"b.prop", 7, 0.25f}, {"c.prop", 5, 0.5f}},
         sum,
         "a.prop",
         1.0f,
         1.0f},
        {"an additive handle never decides",
         {{"add.prop", 10, 1.0f, true}, {"low.prop", 5, 0.4f}},
         0,
         "low.prop",
         0.4f,
         1.0f},
        {"only an additive handle", {{"add.prop", 10, 1.0f, true}}, 0, "old.prop", 0.0f, 1.0f},
    };
    for (const LayerCase& k : cases) {
        Mixer mixer;
        // The flags are set before anything is added or mixed, so the whole case runs under them.
        mixer.mFlags |= k.mFlags;
        std::vector<HandleValue*> values;
        for (const Entry& e : k.mEntries)
            values.push_back(Add(mixer, Playing(e.mContribution, e.mPriority), e.mSet, 1.0f, e.mbAdditive));
        const Result r = Mix(mixer);
        EXPECT_EQ(NameOf(r.mValue), Symbol(k.mHandle)) << k.mWhat;
        EXPECT_FLOAT_EQ(r.mContribution, k.mContribution) << k.mWhat;
        EXPECT_FLOAT_EQ(r.mAdditiveMix, k.mAdditiveMix) << k.mWhat;
        // Holds for the additive cases too: add.prop is written to an entry's own result but does
        // not reach the output, and the starting old-add.prop is cleared.
        EXPECT_TRUE(r.mAdditiveValue.IsEmpty()) << k.mWhat;
        // The case is picked out by its label, so changing that text in the table would silently
        // drop this check. The upper layer is already at 1.0, so the entry below must not be
        // evaluated at all.
        if (std::string(k.mWhat) == "a full layer stops the walk") {
            EXPECT_EQ(values[1]->mCalls, 0);
        }
    }
}

// Two entries share priority 10, so the order of the active list decides. The expected winner is
// read from the sorted list instead of being assumed from the order of adding.
TEST_F(HandleMixerTest, WithinALayerTheLastKeptEntryWins) {
    for (bool strongFirst : {false, true}) {
        Mixer mixer;
        if (strongFirst) {
            Add(mixer, Playing(0.8f, 10), "strong.prop");
            Add(mixer, Playing(0.3f, 10), "weak.prop");
        } else {
            Add(mixer, Playing(0.3f, 10), "weak.prop");
            Add(mixer, Playing(0.8f, 10), "strong.prop");
        }
        // The active list is looked at directly below, so the entries have to be sorted into it
        // first.
        mixer.SortValues();
        const auto& active = mixer.GetActiveValues();
        ASSERT_EQ(active.GetCount(), 2);
        // With exactly two entries, asserted above, the one after the head is the last.
        const AnimationMixerValueInfo* last = LinkedList<AnimationMixerValueInfo, 0>::Next(active.GetHead());
        const Symbol lastName = static_cast<HandleValue*>(last->mpValue)->mValue.GetObjectName();
        const Result r = Mix(mixer);
        EXPECT_EQ(NameOf(r.mValue), lastName) << strongFirst;
        // The contribution is the larger of the two whichever handle wins, so the handle and the
        // contribution may come from different entries.
        EXPECT_FLOAT_EQ(r.mContribution, 0.8f) << strongFirst;
    }
    // Both orders of the active list were met.
    Mixer a, b;
    Add(a, Playing(0.3f, 10), "weak.prop");
    Add(a, Playing(0.8f, 10), "strong.prop");
    Add(b, Playing(0.8f, 10), "strong.prop");
    Add(b, Playing(0.3f, 10), "weak.prop");
    // Adding the same two entries in opposite orders gives different winners. Without this, a rule
    // such as "the strongest entry wins" could also satisfy the loop above if both runs had sorted
    // alike.
    EXPECT_NE(NameOf(Mix(a).mValue), NameOf(Mix(b).mValue));
}

TEST_F(HandleMixerTest, PausedRootsAreSkippedWhenAsked) {
    for (bool skip : {false, true}) {
        Mixer mixer;
        if (skip) mixer.mFlags |= AnimationMixerBase::eMixer_SkipPausedRoots;
        PC* paused = Playing(1.0f, 10);
        // At contribution 1 and additive mix 0 the factor is G = 1 + 1 x (0 - 1) = 0, so nothing
        // passes to the layer beneath when this entry takes part.
        paused->SetAdditiveMix(0.0f);
        paused->Pause();
        HandleValue* skipped = Add(mixer, paused, "paused.prop");
        Add(mixer, Playing(1.0f, 5), "playing.prop");
        const Result r = Mix(mixer);
        // Unskipped, the paused entry's mix 0 closes everything beneath it.
        EXPECT_EQ(NameOf(r.mValue), Symbol(skip ? "playing.prop" : "paused.prop")) << skip;
        EXPECT_FLOAT_EQ(r.mContribution, 1.0f) << skip;
        EXPECT_FLOAT_EQ(r.mAdditiveMix, skip ? 1.0f : 0.0f) << skip;
        // Zero calls means the paused entry is left out before evaluation, so its additive mix
        // does not close the layer below either.
        EXPECT_EQ(skipped->mCalls, skip ? 0 : 1) << skip;
    }
}

// Checks which contribution is used for a stopped controller: its own, which counts as 0, or the
// 0.6 last published for it.
TEST_F(HandleMixerTest, TheOwnContributionPreference) {
    for (bool own : {true, false}) {
        // Set before the mixer gets its entries; TearDown puts the default back.
        gMixerUseOwnContribution.mValue = own;
        Mixer mixer;
        // Not playing, but with a published contribution.
        PC* idle = Playing(1.0f, 10);
        idle->Stop();
        idle->PublishActiveContribution(0.6f);
        // Publishing a contribution must not make the controller active again, or both runs would
        // test a playing controller.
        ASSERT_FALSE(idle->TestFlags(PC::eActive));
        HandleValue* v = Add(mixer, idle, "idle.prop");
        Add(mixer, Playing(1.0f, 5), "playing.prop");
        const Result r = Mix(mixer);
        EXPECT_EQ(NameOf(r.mValue), Symbol(own ? "playing.prop" : "idle.prop")) << own;
        // The layer at priority 5 brings 1.0 in both runs, so the contribution cannot tell them
        // apart; the handle's name does.
        EXPECT_FLOAT_EQ(r.mContribution, 1.0f) << own;
        EXPECT_EQ(v->mCalls, 1) << own;  // evaluated with weight 0 when own
    }
}

// The incoming contribution multiplies the weight handed to each entry. At 0 all reports are 0 and
// the old handle stays; at 0.5 both entries report 0.5 and, without summing, the output is 0.5.
// One mixer serves both calls, as a mix does not use up its entries.
TEST_F(HandleMixerTest, IncomingContributionScalesEveryEntry) {
    Mixer mixer;
    Add(mixer, Playing(1.0f, 10), "a.prop");
    Add(mixer, Playing(1.0f, 5), "b.prop");
    const Result none = Mix(mixer, 0.0f);
    EXPECT_EQ(NameOf(none.mValue), Symbol("old.prop"));
    EXPECT_EQ(none.mContribution, 0.0f);
    const Result half = Mix(mixer, 0.5f);
    EXPECT_EQ(NameOf(half.mValue), Symbol("a.prop"));
    EXPECT_FLOAT_EQ(half.mContribution, 0.5f);
}

TEST_F(HandleMixerTest, AnUpperLayerEntryScalesTheAdditiveMix) {
    Mixer mixer;
    PC* c = Playing(0.5f, 10);
    c->SetAdditiveMix(0.0f);
    Add(mixer, c, "a.prop");
    mixer.SortValues();
    // The priority is worked out while sorting, so it is asked for only after SortValues. The
    // single entry with an additive mix other than 1 sets it to its own priority.
    EXPECT_EQ(mixer.GetMinAdditivePriority(), 10);
    const Result r = Mix(mixer);
    EXPECT_EQ(NameOf(r.mValue), Symbol("a.prop"));
    EXPECT_FLOAT_EQ(r.mContribution, 0.5f);
    // G = 1 + 0.5 x (0 - 1) = 0.5, which replaces the starting 0.25.
    EXPECT_FLOAT_EQ(r.mAdditiveMix, 0.5f);
}

TEST_F(HandleMixerTest, MixingTakesNoHeapMemory) {
    // The priorities run over 0, 1 and 2, so 3 entries make one per layer and 40 make layers of 13
    // or 14. Both a tiny and a crowded mixer must do without allocations.
    for (int32_t n : {3, 40}) {
        Mixer mixer;
        for (int32_t i = 0; i < n; ++i)
            Add(mixer, Playing(0.5f, i % 3), i % 2 ? "a.prop" : "b.prop", 0.5f);
        Mix(mixer);  // sorted, and the thread's scratch made, outside the count
        // The count is kept per thread, so allocations made elsewhere in the process do not
        // disturb the comparison.
        const uint64_t before = Memory::GetThreadAllocationCount();
        const Result r = Mix(mixer);
        EXPECT_EQ(Memory::GetThreadAllocationCount(), before) << n;
        EXPECT_FALSE(r.mValue.IsEmpty()) << n;
    }
}

TEST_F(HandleMixerTest, TheMixerOperation) {
    MetaClassDescription* handleType = GetMetaClassDescription<SetHandle>();
    CreateAnimMixerRequest flagged;
    flagged.mFlag = 1;
    // A deliberately meaningless non-null address, never followed. Finding null afterwards proves
    // that the operation cleared the field itself.
    flagged.mpMixer = reinterpret_cast<AnimationMixerBase*>(&flagged);
    EXPECT_EQ(Meta::PerformOperation(nullptr, handleType, nullptr, MetaOperation_CreateAnimMixer, &flagged),
              eMetaOp_Succeed);
    EXPECT_EQ(flagged.mpMixer, nullptr);

    CreateAnimMixerRequest made;
    ASSERT_EQ(Meta::PerformOperation(nullptr, handleType, nullptr, MetaOperation_CreateAnimMixer, &made),
              eMetaOp_Succeed);
    ASSERT_NE(made.mpMixer, nullptr);
    EXPECT_EQ(made.mpMixer->GetValueClass(), handleType);
    EXPECT_EQ(made.mpMixer->GetOwnDescription(), GetMetaClassDescription<Mixer>());
    EXPECT_EQ(made.mpMixer->mFlags, 0u);
    EXPECT_EQ(made.mpMixer->GetMinAdditivePriority(), AnimationMixerBase::kNoAdditivePriority);
    EXPECT_EQ(made.mpMixer->Clone(), nullptr);
    // Without entries the start, 10000, lies after the end, 0, so the time range is empty.
    EXPECT_EQ(made.mpMixer->GetStartTime(), 10000.0f);
    EXPECT_EQ(made.mpMixer->GetEndTime(), 0.0f);
    EXPECT_EQ(made.mpMixer->GetKeys(nullptr, nullptr, nullptr), 0);
    // The request does not free the mixer it returns; the caller has to.
    delete made.mpMixer;

    // The handler is called directly with no request, and must report failure instead of writing a
    // mixer through the null pointer.
    EXPECT_EQ(handleType->FindOperation(MetaOperation_CreateAnimMixer)(nullptr, handleType, nullptr, nullptr),
              eMetaOp_Fail);
}

TEST_F(HandleMixerTest, TheMixerDescription) {
    MetaClassDescription* d = GetMetaClassDescription<Mixer>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->mTypeName), "class AnimationMixer<class Handle<class PropertySet> >");
    // The typed mixer adds no data to its base, which lets mixers of different handle types share
    // one pool of equal elements.
    EXPECT_EQ(d->mSize, sizeof(AnimationMixerBase));
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_EQ(std::string(d->mFirstMember->mName), "Baseclass_AnimationValueInterfaceBase");
    // With the base at offset 0, a pointer to the mixer is also a valid pointer to its base
    // interface.
    EXPECT_EQ(d->mFirstMember->mOffset, 0);
    EXPECT_EQ(d->mFirstMember->mFlags & 0x10, 0x10u);
    EXPECT_EQ(d->mFirstMember->mMemberType, GetMetaClassDescription<AnimationValueInterfaceBase>());
    EXPECT_EQ(d->mFirstOperation.load(), nullptr);

    // New from the pool, copies with the settings and no entries.
    auto* made = static_cast<Mixer*>(d->New());
    ASSERT_NE(made, nullptr);
    made->mName = Symbol("mixed");
    made->mFlags |= AnimationMixerBase::eMixer_SumLayers;
    Add(*made, Playing(1.0f, 4), "a.prop");
    // Sorting moves the entry to the active list and settles the additive priority, so the copy
    // below is taken from a mixer that is really in use.
    made->SortValues();
    // Raw stack memory with the mixer's alignment: the description constructs into it, and it must
    // be ended with Destroy, never Delete, because it did not come from the pool.
    alignas(Mixer) unsigned char storage[sizeof(Mixer)];
    d->CopyConstruct(storage, made);
    auto* copy = reinterpret_cast<Mixer*>(storage);
    EXPECT_EQ(copy->mName, Symbol("mixed"));
    EXPECT_TRUE(copy->mFlags & AnimationMixerBase::eMixer_SumLayers);
    EXPECT_EQ(copy->GetMinAdditivePriority(), made->GetMinAdditivePriority());
    EXPECT_TRUE(copy->GetActiveValues().IsEmpty());
    EXPECT_TRUE(copy->GetInactiveValues().IsEmpty());
    EXPECT_EQ(copy->GetValueClass(), GetMetaClassDescription<SetHandle>());
    d->Destroy(copy);
    // Destroying the copy leaves the original's entry in place, since the copy never held it.
    EXPECT_EQ(made->GetActiveValues().GetCount(), 1);

    // Cast to the mixer itself.
    AnimationValueInterfaceBase* asValue = made;
    void* concrete = asValue;
    MetaClassDescription* type = GetMetaClassDescription<AnimationValueInterfaceBase>();
    // Both arguments are in and out: the pointer and the type start as the base interface and are
    // rewritten to the concrete mixer and its description.
    d->CastToConcreteObject(&concrete, &type);
    EXPECT_EQ(concrete, static_cast<void*>(made));
    EXPECT_EQ(type, d);
    // Unlike Destroy, this also gives back the memory that New took.
    d->Delete(made);

    // Construct in place.
    d->Construct(storage);
    EXPECT_EQ(reinterpret_cast<Mixer*>(storage)->GetValueClass(), GetMetaClassDescription<SetHandle>());
    d->Destroy(storage);
}

// The handle types with a mixer of their own. The list only grows: a type
// joins when its resource class lands.
const char* const kMixedTypes[] = {
    "Animation",
    "AnimOrChore",
    "AudioData",
    "Chore",
    "Dlg",
    "InputMapper",
    "K7Texture",
    "LanguageDatabase",
    "LanguageResource",
    "LocomotionDB",
    "ParticleSprite",
    "PhysicsData",
    "PhysicsObject",
    "PreloadPackage::RuntimeDataDialog",
    "PreloadPackage::RuntimeDataScene",
    "PropertySet",
    "ResourceBundle",
    "ResourceGroupInfo",
    "Rule",
    "Rules",
    "Scene",
    "Skeleton",
    "SoundAmbience::AmbienceDefinition",
    "SoundData",
    "SoundEventBankDummy",
    "SoundEventData",
    "SoundEventSnapshotData",
    "SoundReverbDefinition",
    "TransitionMap",
    "VoiceData",
    "WalkBoxes",
};

// The handle tracks described by name (the same rule: the list only grows).
const char* const kHandleTracks[] = {
    "KeyframedValue<Handle<Chore> >",
    "KeyframedValue<Handle<Dlg> >",
    "KeyframedValue<Handle<PropertySet> >",
    "KeyframedValue<Handle<Scene> >",
    "KeyframedValue<Handle<SoundAmbience::AmbienceDefinition> >",
    "KeyframedValue<Handle<SoundData> >",
    "KeyframedValue<Handle<SoundEventData> >",
    "KeyframedValue<Handle<SoundEventSnapshotData> >",
    "KeyframedValue<Handle<SoundReverbDefinition> >",
};

// The clean name drops the "class" keywords: "class Handle<class PropertySet>" becomes
// "Handle<PropertySet>". The text is copied into a string, so it does not depend on the lifetime
// of what GetCleanTypeName returns.
std::string CleanName(MetaClassDescription* d) { return d->GetCleanTypeName().c_str(); }

// The mixer classes of overlay, texture, transition-map, voice and walk-box handles
// take one element of the mixers' pool each.
TEST_F(HandleMixerTest, TheHandleMixersOfTheseTypesComeFromTheMixersPool) {
    SoundAnimatedValues::Install();
    // Holds the functions themselves, not their results, so the loop can create each mixer both
    // ways, through the description and through the class's own New.
    const struct {
        const char* mName;
        MetaClassDescription* (*mpMixer)();
        AnimationMixerBase* (*mpNew)();
    } kMixers[] = {
        {"AnimationMixer<Handle<K7OverlayData> >",
         &GetMetaClassDescription<AnimationMixer<Handle<K7OverlayData>>>,
         &AnimationMixer<Handle<K7OverlayData>>::New},
        {"AnimationMixer<Handle<K7Texture> >", &GetMetaClassDescription<AnimationMixer<Handle<K7Texture>>>,
         &AnimationMixer<Handle<K7Texture>>::New},
        {"AnimationMixer<Handle<TransitionMap> >",
         &GetMetaClassDescription<AnimationMixer<Handle<TransitionMap>>>,
         &AnimationMixer<Handle<TransitionMap>>::New},
        {"AnimationMixer<Handle<VoiceData> >", &GetMetaClassDescription<AnimationMixer<Handle<VoiceData>>>,
         &AnimationMixer<Handle<VoiceData>>::New},
        {"AnimationMixer<Handle<WalkBoxes> >", &GetMetaClassDescription<AnimationMixer<Handle<WalkBoxes>>>,
         &AnimationMixer<Handle<WalkBoxes>>::New},
    };
    ObjectPool* pool = AnimationMixerBase::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    for (const auto& m : kMixers) {
        SCOPED_TRACE(m.mName);
        MetaClassDescription* d = m.mpMixer();
        EXPECT_EQ(CleanName(d), m.mName);
        // Measured afresh for each type, so the checks count only this round's mixers and do not
        // rely on the pool being empty.
        const int64_t used = pool->GetUsedBytes();
        void* described = d->New();
        ASSERT_NE(described, nullptr);
        EXPECT_EQ(pool->GetUsedBytes(), used + pool->GetElementSize());
        AnimationMixerBase* made = m.mpNew();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(pool->GetUsedBytes(), used + 2 * pool->GetElementSize());
        EXPECT_EQ(made->GetOwnDescription(), d);
        // The description returned a plain void pointer, so only the description can delete it
        // properly. The typed pointer can use delete, and both elements must return to the pool.
        d->Delete(described);
        delete made;
        EXPECT_EQ(pool->GetUsedBytes(), used);
    }
}

TEST_F(HandleMixerTest, TheRegisteredHandleTypes) {
    // The rows come from separate installers, so these have to run before the table is walked.
    SoundAnimatedValues::Install();
    DlgAnimatedValues::Install();
    ParticleSprite::InstallMixers();
    SoundAnimatedValues::Install();  // a table installed again changes nothing
    std::vector<std::string> registered;
    for (int32_t i = 0; i < HandleMixers::GetRowCount(); ++i) {
        const HandleMixerRow* row = HandleMixers::GetRow(i);
        MetaClassDescription* handleType = row->mpHandleType();
        std::string name = CleanName(handleType);
        // The prefix is asserted first because the cut below relies on it.
        ASSERT_EQ(name.rfind("Handle<", 0), 0u) << name;
        // Removes the 7 characters of "Handle<" and the closing bracket: "Handle<PropertySet>" has
        // 19, so 11 are kept from position 7, giving "PropertySet".
        registered.push_back(name.substr(7, name.size() - 8));
        // Looking a type up must lead back to this very row, which also rules out two rows for one
        // type: the lookup could return only one of them.
        EXPECT_EQ(HandleMixers::Find(handleType), row);

        // Operation 7 makes the typed mixer, which mixes that type.
        CreateAnimMixerRequest r;
        ASSERT_EQ(Meta::PerformOperation(nullptr, handleType, nullptr, MetaOperation_CreateAnimMixer, &r),
                  eMetaOp_Succeed)
            << name;
        ASSERT_NE(r.mpMixer, nullptr) << name;
        EXPECT_EQ(r.mpMixer->GetValueClass(), handleType) << name;
        EXPECT_EQ(CleanName(r.mpMixer->GetOwnDescription()), "AnimationMixer<" + name + " >") << name;
        // Deleted before the maker is tried, as each way yields a separate mixer owned by the
        // caller.
        delete r.mpMixer;
        // And so does the maker.
        AnimationMixerBase* made = AnimationMixers::Make(handleType);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(CleanName(made->GetOwnDescription()), "AnimationMixer<" + name + " >") << name;
        delete made;
    }
    EXPECT_EQ(int32_t(registered.size()), HandleMixers::GetRowCount());
    // Tests that each listed type is present, not that the lists are equal, so a newly registered
    // type does not break the test.
    for (const char* type : kMixedTypes)
        EXPECT_NE(std::find(registered.begin(), registered.end(), type), registered.end()) << type;

    for (const char* track : kHandleTracks) {
        // The tracks are found by name alone, so a description has to be registered already for
        // the lookup to succeed; creating and deleting an object then shows that the description
        // is usable.
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(track));
        ASSERT_NE(d, nullptr) << track;
        void* object = d->New();
        ASSERT_NE(object, nullptr) << track;
        d->Delete(object);
    }
}

}  // namespace handlemixer_test
