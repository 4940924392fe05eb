// Animation mixers: sorting by priority and re-sorting on controller
// changes, the layered blend of the typed mixers, additive passes, paused
// roots, and values of another type.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"

namespace animationmixer_test {

using PC = PlaybackController;

// A constant of type T with a fixed reported contribution factor.
template <class T>
class Constant final : public AnimatedValueInterface<T> {
public:
    // The value is flagged as owned by its holder, so a test creates it with new, hands it to a
    // mixer and never deletes it.
    Constant(T value, bool additive = false) : mValue(value) {
        this->mFlags = eAnimValue_OwnedByHolder | (additive ? eAnimValue_Additive : 0u);
    }
    // An additive constant fills the additive value and reports a contribution of 0, so it adds on
    // top without claiming weight in the blend. Any other constant passes the incoming
    // contribution straight through. The result is cast unchecked from void*, so the caller must
    // supply an AnimatedValueResult of the same T.
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* r = static_cast<AnimatedValueResult<T>*>(out);
        ++mCalls;
        if (this->mFlags & eAnimValue_Additive) {
            r->mAdditiveValue = mValue;
            r->mContribution = 0.0f;
        } else {
            r->mValue = mValue;
            r->mContribution = *c;
            // Transform results carry a second weight for rotation. The branch is resolved at
            // compile time, so other result types need no such field.
            if constexpr (std::is_same_v<T, Transform>) r->mRotationContribution = *c;
        }
    }
    T mValue;
    // Counts evaluations, so a test can prove that an entry was skipped rather than computed and
    // then weighted away.
    int mCalls = 0;
};

// Fixture for tests that build their mixers as locals while the controllers live in the fixture.
class Mixers : public ::testing::Test {
protected:
    // Engine types are registered before the mixers are installed, and controllers nobody
    // references any more are deleted so that each test starts without leftovers.
    void SetUp() override {
        Meta::RegisterEngineTypes();
        AnimationMixers::Install();
        PC::DeleteUnreferenced();
    }
    // Runs after the test body, when its local mixers are already destroyed, so the mixers go
    // before the controllers they listen to.
    void TearDown() override { mControllers.Clear(); }
    PC* Playing(float contribution, int32_t priority = 0) {
        return mControllers.Playing(contribution, priority);
    }
    // Hands a new constant to the mixer. The returned pointer is borrowed: it is good for reading
    // mCalls or mValue while the mixer still holds the entry.
    template <class T>
    Constant<T>* Add(AnimationMixerBase& mixer, PC* c, T value, bool additive = false) {
        auto* v = new Constant<T>(value, additive);
        AnimationValueInterfaceBase* handed = v;
        mixer.AddValue(c, &handed, HandleBase(), nullptr, 0);
        // AddValue takes the pointer by address and nulls it, which marks the change of owner.
        EXPECT_EQ(handed, nullptr);
        return v;
    }
    // Evaluates the mixer the way a holder would, with no controller, at time 0. Most callers do
    // not sort first, so they also depend on ComputeValue bringing newly added entries in by
    // itself.
    template <class T>
    AnimatedValueResult<T> Mix(AnimationMixer<T>& mixer, float incoming = 1.0f) {
        AnimatedValueResult<T> r;
        mixer.ComputeValue(&r, nullptr, 0.0f, &incoming);
        return r;
    }
    posetest::Controllers mControllers;
};

TEST_F(Mixers, EntriesSortByPriorityAndWaitForTheNextRead) {
    AnimationMixer<float> mixer;
    PC* low = Playing(1.0f, 0);
    PC* high = Playing(1.0f, 5);
    Add(mixer, low, 1.0f);
    Add(mixer, high, 2.0f);
    // Adding places an entry in the inactive list and raises the refresh flag; the active list is
    // filled by the next sort.
    EXPECT_EQ(mixer.GetActiveValues().GetCount(), 0);  // not sorted in yet
    EXPECT_TRUE(mixer.mFlags & eAnimValue_NeedsRefresh);
    mixer.SortValues();
    ASSERT_EQ(mixer.GetActiveValues().GetCount(), 2);
    // The higher priority comes first although it was added second.
    EXPECT_EQ(mixer.GetActiveValues().GetHead()->mpController.get(), high);
    // Neither entry is additive, so the lowest additive priority stays at its "none" value.
    EXPECT_EQ(mixer.GetMinAdditivePriority(), AnimationMixerBase::kNoAdditivePriority);
    // Each entry registers the mixer once as a listener on its controller, which is how later
    // changes to the controller reach the mixer.
    EXPECT_EQ(low->GetContributionListenerCount(), 1);
}

TEST_F(Mixers, OnlyThresholdCrossingsReSort) {
    AnimationMixer<float> mixer;
    PC* c = Playing(1.0f);
    Add(mixer, c, 1.0f);
    mixer.SortValues();
    // The threshold lies at 1e-5. Going from 1.0 to 0.5 stays above it and leaves the order valid,
    // while 0.00002 to 0.000005 and back crosses it, so the entry must change lists.
    const struct {
        float mFrom, mTo;
        bool mDirty;
    } cases[] = {{1.0f, 0.5f, false}, {0.00002f, 0.000005f, true}, {0.000005f, 0.00002f, true}};
    for (const auto& k : cases) {
        c->SetContribution(k.mFrom);
        // Sorting here clears the refresh flag raised by the first change, so the check below sees
        // the effect of the second change alone.
        mixer.SortValues();
        c->SetContribution(k.mTo);
        EXPECT_EQ((mixer.mFlags & eAnimValue_NeedsRefresh) != 0, k.mDirty) << k.mFrom << " -> " << k.mTo;
    }
    mixer.SortValues();
    // Priority and additive mix mark the mixer on a plain change, with no threshold crossing; the
    // sort between the two clears the flag again.
    c->SetPriority(3);
    EXPECT_TRUE(mixer.mFlags & eAnimValue_NeedsRefresh);
    mixer.SortValues();
    c->SetAdditiveMix(0.5f);
    EXPECT_TRUE(mixer.mFlags & eAnimValue_NeedsRefresh);
    c->SetContribution(0.0f);
    // With its single entry at contribution 0 the mixer has nothing active left, and sorting marks
    // it disabled.
    mixer.SortValues();
    EXPECT_TRUE(mixer.mFlags & eAnimValue_Disabled);
}

// Entries of one priority form one layer. Here 0.25 x 0 + 0.75 x 4 = 3, and the layer reports its
// largest contribution, 0.75, not the sum of 1.0.
TEST_F(Mixers, EqualPriorityBlendsByContribution) {
    AnimationMixer<float> mixer;
    Add(mixer, Playing(0.25f), 0.0f);
    Add(mixer, Playing(0.75f), 4.0f);
    const AnimatedValueResult<float> r = Mix(mixer);
    EXPECT_FLOAT_EQ(r.mValue, 3.0f);
    EXPECT_FLOAT_EQ(r.mContribution, 0.75f);
    AnimationMixer<int32_t> ints;
    Add(ints, Playing(0.5f), 1);
    Add(ints, Playing(0.5f), 2);
    EXPECT_EQ(Mix(ints).mValue, 1);  // 0 + 1: each weighted term truncated
}

TEST_F(Mixers, NormalAndSumModeOverTwoLayers) {
    // Both runs use the same entries. The layers weigh 0.5 x 2 = 1 and 0.5 x 4 = 2. Normally the
    // upper layer scales the lower one by 1 - 0.5, giving 1 + 1 = 2 with contribution 0.5; in sum
    // mode they simply add up to 3 with contribution 1.
    for (bool sum : {false, true}) {
        AnimationMixer<float> mixer;
        // The mode is read from the mixer's own flags, so it is set before the first evaluation.
        if (sum) mixer.mFlags |= AnimationMixerBase::eMixer_SumLayers;
        Add(mixer, Playing(0.5f, 2), 2.0f);
        Add(mixer, Playing(0.5f, 1), 4.0f);
        const AnimatedValueResult<float> r = Mix(mixer);
        EXPECT_FLOAT_EQ(r.mValue, sum ? 3.0f : 2.0f) << sum;
        EXPECT_FLOAT_EQ(r.mContribution, sum ? 1.0f : 0.5f) << sum;
    }
    // Upper layer at 0.3 over a full lower layer: 0.3 x 10 + 0.7 x 0 = 3.
    AnimationMixer<float> over;
    Add(over, Playing(0.3f, 2), 10.0f);
    Add(over, Playing(1.0f, 1), 0.0f);
    EXPECT_FLOAT_EQ(Mix(over).mValue, 3.0f);
}

// Once a layer reaches full contribution, the ordinary values below it cannot show, so the mixer
// does not even compute them.
TEST_F(Mixers, AFullLayerHidesTheRest) {
    AnimationMixer<float> mixer;
    Add(mixer, Playing(1.0f, 2), 7.0f);
    Constant<float>* hidden = Add(mixer, Playing(1.0f, 1), 1.0f);
    const AnimatedValueResult<float> r = Mix(mixer);
    EXPECT_FLOAT_EQ(r.mValue, 7.0f);
    EXPECT_FLOAT_EQ(r.mAdditiveMix, 1.0f);
    EXPECT_EQ(hidden->mCalls, 0);
}

// Types that cannot be interpolated switch instead: the upper value wins from 0.5 inclusive. At
// 0.49 the lower layer's value stays, even though the upper one has the higher priority.
TEST_F(Mixers, SwitchTypesReplaceFromHalfTheHighestContribution) {
    for (float c : {0.49f, 0.5f}) {
        AnimationMixer<Symbol> symbols;
        Add(symbols, Playing(c, 2), Symbol("high"));
        Add(symbols, Playing(1.0f, 1), Symbol("low"));
        EXPECT_EQ(Mix(symbols).mValue, Symbol(c >= 0.5f ? "high" : "low")) << c;
        AnimationMixer<bool> bools;
        Add(bools, Playing(c, 2), true);
        Add(bools, Playing(1.0f, 1), false);
        EXPECT_EQ(Mix(bools).mValue, c >= 0.5f) << c;
        AnimationMixer<String> strings;
        Add(strings, Playing(c, 2), String("high"));
        Add(strings, Playing(1.0f, 1), String("low"));
        EXPECT_EQ(Mix(strings).mValue, String(c >= 0.5f ? "high" : "low")) << c;
    }
}

// Lip-sync keys: the lowest layer's key stays whatever the layers above
// weigh; they only raise the returned contribution.
TEST_F(Mixers, PhonemeKeysKeepTheLowestLayersKey) {
    // 0.7 and 0.9 would be enough for a switching type to take the upper value, yet the key stays
    // "low". The contribution is the larger of the two, for example 0.7 against 0.6, and 0.6 when
    // the upper layer has 0.3.
    for (float high : {0.3f, 0.7f, 0.9f}) {
        AnimationMixer<PhonemeKey> mixer;
        Add(mixer, Playing(high, 2), PhonemeKey(Symbol("high"), 0.1f, 0.2f, 0.3f, 1.0f));
        Add(mixer, Playing(0.6f, 1), PhonemeKey(Symbol("low"), 0.4f, 0.5f, 0.6f, 0.5f));
        const AnimatedValueResult<PhonemeKey> r = Mix(mixer);
        EXPECT_EQ(r.mValue.mPhoneme, Symbol("low")) << high;
        EXPECT_FLOAT_EQ(r.mValue.mFadeInTime, 0.4f) << high;
        EXPECT_FLOAT_EQ(r.mContribution, std::max(high, 0.6f)) << high;
    }
}

// A location's layer is its last record's attachment with the local
// transform weighed, component by component, by that record's share.
TEST_F(Mixers, LocationLayersWeighTheLastRecordsTransform) {
    AnimationMixer<LocationInfo> mixer;
    Add(mixer, Playing(0.5f), LocationInfo(String("a"), Symbol("na"), Transform(Quaternion(), Vector3(2, 0, 0))));
    Add(mixer, Playing(0.5f), LocationInfo(String("b"), Symbol("nb"), Transform(Quaternion(), Vector3(0, 4, 0))));
    const AnimatedValueResult<LocationInfo> r = Mix(mixer);
    // The order of two entries with equal priority is not fixed here, so the test finds out which
    // record came last and checks the rest against that one.
    const bool a = r.mValue.mAttachmentAgent == String("a");
    ASSERT_TRUE(a || r.mValue.mAttachmentAgent == String("b"));
    EXPECT_EQ(r.mValue.mAttachmentNode, Symbol(a ? "na" : "nb"));
    const Transform& t = r.mValue.mInitialLocalTransform;
    // The share of 0.5 scales the chosen record alone: (2, 0, 0) becomes (1, 0, 0), or (0, 4, 0)
    // becomes (0, 2, 0). Nothing of the other record's translation is mixed in.
    EXPECT_EQ(t.mTrans, a ? Vector3(1, 0, 0) : Vector3(0, 2, 0));
    // The identity rotation is scaled like the translation, w from 1 to 0.5, and is not normalized
    // afterwards.
    EXPECT_FLOAT_EQ(t.mRot.w, 0.5f);
    EXPECT_FLOAT_EQ(t.mRot.x, 0.0f);
    EXPECT_FLOAT_EQ(r.mContribution, 0.5f);
}

TEST_F(Mixers, AdditiveValuesPassUnlessAFullLayerClosesThem) {
    // The top layer is full, so what gets through from below depends on its controller's additive
    // mix: 1 lets the additive 2.0 pass whole, 0 blocks it. The ordinary value is 5.0 either way.
    for (float additiveMix : {1.0f, 0.0f}) {
        AnimationMixer<float> mixer;
        PC* top = Playing(1.0f, 2);
        top->SetAdditiveMix(additiveMix);
        Add(mixer, top, 5.0f);
        Add(mixer, Playing(1.0f, 1), 2.0f, true);
        const AnimatedValueResult<float> r = Mix(mixer);
        EXPECT_FLOAT_EQ(r.mValue, 5.0f);
        EXPECT_FLOAT_EQ(r.mAdditiveValue, additiveMix == 1.0f ? 2.0f : 0.0f) << additiveMix;
    }
    // Below the lowest additive priority nothing adds.
    AnimationMixer<float> mixer;
    Add(mixer, Playing(1.0f, 2), 3.0f, true);
    Add(mixer, Playing(0.5f, 1), 1.0f);
    Add(mixer, Playing(1.0f, 0), 9.0f, true);
    mixer.SortValues();
    // The additive entries sit at priorities 2 and 0, so the lowest is 0. The mixer has to visit
    // layers down to that priority before it may stop.
    EXPECT_EQ(mixer.GetMinAdditivePriority(), 0);
}

TEST_F(Mixers, PausedRootsAreSkippedWhenAsked) {
    AnimationMixer<float> mixer;
    mixer.mFlags |= AnimationMixerBase::eMixer_SkipPausedRoots;
    PC* paused = Playing(1.0f, 1);
    paused->Pause();
    Constant<float>* skipped = Add(mixer, paused, 8.0f);
    Add(mixer, Playing(1.0f, 0), 2.0f);
    EXPECT_FLOAT_EQ(Mix(mixer).mValue, 2.0f);
    EXPECT_EQ(skipped->mCalls, 0);
}

// The mixer accepts the foreign value but must not call it: results travel through a void*, so a
// Transform constant would write a Transform result over the smaller float result. The lower entry
// then decides the value as if the foreign one were absent.
TEST_F(Mixers, ValuesOfAnotherTypeAreNeverEvaluated) {
    AnimationMixer<float> mixer;
    Constant<Transform>* wrong = new Constant<Transform>(Transform());
    AnimationValueInterfaceBase* handed = wrong;
    mixer.AddValue(Playing(1.0f, 1), &handed, HandleBase(), nullptr, 0);
    Add(mixer, Playing(1.0f, 0), 6.0f);
    EXPECT_FLOAT_EQ(Mix(mixer).mValue, 6.0f);
    EXPECT_EQ(wrong->mCalls, 0);
}

TEST_F(Mixers, NoActiveEntryLeavesTheValue) {
    AnimationMixer<float> mixer;
    Add(mixer, Playing(0.0f), 3.0f);
    // The result is prepared by hand rather than through Mix, because the test needs a value in it
    // beforehand to show that it survives.
    AnimatedValueResult<float> r;
    r.mValue = 11.0f;
    const float one = 1.0f;
    mixer.ComputeValue(&r, nullptr, 0.0f, &one);
    EXPECT_EQ(r.mValue, 11.0f);
    EXPECT_EQ(r.mContribution, 0.0f);
}

// A Transform result reports two contributions, and a single full entry sets both to 1. In the
// layered case translation blends like a float: 0.5 x 4 + 0.5 x 0 = 2.
TEST_F(Mixers, TransformsWeighTranslationAndRotationApart) {
    AnimationMixer<Transform> mixer;
    Add(mixer, Playing(1.0f), Transform(Quaternion(), Vector3(2, 0, 0)));
    const AnimatedValueResult<Transform> r = Mix(mixer);
    EXPECT_FLOAT_EQ(r.mValue.mTrans.x, 2.0f);
    EXPECT_FLOAT_EQ(r.mContribution, 1.0f);
    EXPECT_FLOAT_EQ(r.mRotationContribution, 1.0f);
    AnimationMixer<Transform> layered;
    Add(layered, Playing(0.5f, 2), Transform(Quaternion(), Vector3(4, 0, 0)));
    Add(layered, Playing(1.0f, 1), Transform(Quaternion(), Vector3(0, 0, 0)));
    EXPECT_FLOAT_EQ(Mix(layered).mValue.mTrans.x, 2.0f);
}

// A controller gives its own entries the empty handle; the entries its
// child controllers feed keep theirs.
TEST_F(Mixers, ClearingListenerHandlesEmptiesOnlyTheControllersOwnEntries) {
    AnimationMixer<float> mixer;
    PC* parent = Playing(1.0f);
    PC* child = Playing(1.0f);
    child->SetParent(Ptr<PC>(parent));
    // Parent and child feed the same mixer, each through an entry of its own, so clearing by mixer
    // instead of by controller would show up as a lost handle.
    Add(mixer, parent, 1.0f);
    Add(mixer, child, 2.0f);
    const Handle<PropertySet> map(ResourceAddress(Symbol("clearlistenerhandles.prop")),
                                  GetMetaClassDescription<PropertySet>());
    // No sort has run yet, so both entries are still in the inactive list, where this and the
    // following loops look for them.
    for (AnimationMixerValueInfo* e = mixer.GetInactiveValues().GetHead(); e;
         e = LinkedList<AnimationMixerValueInfo, 0>::Next(e))
        e->SetHandle(map);
    // Confirms that both entries hold the handle first; otherwise an empty handle found later
    // would prove nothing.
    for (AnimationMixerValueInfo* e = mixer.GetInactiveValues().GetHead(); e;
         e = LinkedList<AnimationMixerValueInfo, 0>::Next(e))
        ASSERT_TRUE(e->mhTransitionMap == map);
    parent->ClearListenerHandles();
    int32_t cleared = 0, kept = 0;
    for (AnimationMixerValueInfo* e = mixer.GetInactiveValues().GetHead(); e;
         e = LinkedList<AnimationMixerValueInfo, 0>::Next(e)) {
        if (e->mpController.get() == parent) {
            EXPECT_TRUE(e->mhTransitionMap == HandleBase());
            ++cleared;
        } else {
            EXPECT_TRUE(e->mhTransitionMap == map);
            ++kept;
        }
    }
    // The counts guard against a loop that passes because it met no entry of one kind.
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(kept, 1);
    child->ClearListenerHandles();
    // Undoes the link made above, so the fixture clears two independent controllers.
    child->DetachFromParent(parent);
}

TEST_F(Mixers, RemovingAControllerDropsItsEntries) {
    AnimationMixer<float> mixer;
    PC* c = Playing(1.0f);
    Add(mixer, c, 1.0f);
    mixer.SortValues();
    // Removal reports whether an entry was found, hence true the first time and false the second.
    // It also takes the mixer off the controller's listeners.
    EXPECT_TRUE(mixer.RemoveController(c));
    EXPECT_EQ(c->GetContributionListenerCount(), 0);
    EXPECT_FALSE(mixer.RemoveController(c));
    // A mixer that goes first leaves the controller without a stale listener.
    {
        AnimationMixer<float> gone;
        Add(gone, c, 2.0f);
    }
    EXPECT_EQ(c->GetContributionListenerCount(), 0);
    // A contribution change notifies the listeners, so a registration left behind by the destroyed
    // mixer would be called here.
    c->SetContribution(0.5f);
}

TEST_F(Mixers, TheMakerAnswersEveryAnimatableType) {
    MetaClassDescription* types[] = {GetMetaClassDescription<float>(),
                                     GetMetaClassDescription<Transform>(),
                                     GetMetaClassDescription<SoundEventName<1>>(),
                                     GetMetaClassDescription<Handle<PropertySet>>(),
                                     GetMetaClassDescription<AnimOrChore>(),
                                     GetMetaClassDescription<PhonemeKey>(),
                                     GetMetaClassDescription<K7PositionSample>(),
                                     GetMetaClassDescription<K7NormalSample>()};
    for (MetaClassDescription* d : types) {
        // A fresh request for each type, so a mixer pointer from the previous round cannot pass
        // for a new one.
        CreateAnimMixerRequest r;
        ASSERT_EQ(Meta::PerformOperation(nullptr, d, nullptr, MetaOperation_CreateAnimMixer, &r),
                  eMetaOp_Succeed);
        ASSERT_NE(r.mpMixer, nullptr) << d->mTypeName;
        EXPECT_EQ(r.mpMixer->GetValueClass(), d);
        // A mixer is itself an animated value; AsMixer leads from the general interface back to
        // the same object.
        EXPECT_EQ(r.mpMixer->AsMixer(), r.mpMixer);
        // The requester owns the mixer it receives and has to delete it.
        delete r.mpMixer;
    }
    // The area's step types get computed values too.
    for (MetaClassDescription* d :
         {GetMetaClassDescription<AnimOrChore>(), GetMetaClassDescription<PhonemeKey>()}) {
        CreateComputedValueRequest r;
        ASSERT_EQ(Meta::PerformOperation(nullptr, d, nullptr, MetaOperation_CreateComputedValue, &r),
                  eMetaOp_Succeed);
        ASSERT_NE(r.mpValue, nullptr) << d->mTypeName;
        EXPECT_EQ(r.mpValue->GetValueClassDescription(), d);
        // A new computed value holds no contribution yet, so it weighs 0.
        EXPECT_EQ(r.mpValue->GetWeight(), 0.0f);
        // Computed values are given back through Release with the free mode, not through delete.
        r.mpValue->Release(ComputedValueBase::kRelease_Free);
    }
}

// Script enumerations mix as values that cannot blend: within a priority the
// last entry in the mixer's order wins with the layer's largest
// contribution; a higher layer takes over from half the contribution on;
// values of 1e-5 or less take no part, nor (when asked) paused roots.
TEST_F(Mixers, ScriptEnumsSwitchByLayer) {
    const auto value = [](const char* text) { return ScriptEnum{String(text)}; };
    {
        AnimationMixer<ScriptEnum> mixer;
        Add(mixer, Playing(0.3f, 1), value("first"));
        Add(mixer, Playing(0.6f, 1), value("second"));
        mixer.SortValues();
        const AnimationMixerValueInfo* last = mixer.GetActiveValues().GetTail();
        ASSERT_NE(last, nullptr);
        // The order within a priority is left open, so the expected text is read from the tail of
        // the sorted list. The cast holds because this mixer was given nothing but ScriptEnum
        // constants.
        const String expected = static_cast<Constant<ScriptEnum>*>(last->mpValue)->mValue.mCurValue;
        const AnimatedValueResult<ScriptEnum> r = Mix(mixer);
        EXPECT_EQ(r.mValue.mCurValue, expected);
        // The larger of 0.3 and 0.6 is returned whichever entry supplied the value.
        EXPECT_FLOAT_EQ(r.mContribution, 0.6f);
        EXPECT_TRUE(r.mAdditiveValue.mCurValue.empty());
    }
    // 0.4999 and 0.5 enclose the switching point: just below it "Closed" stays, exactly on it
    // "Open" takes over.
    for (float c : {0.4f, 0.4999f, 0.5f}) {
        AnimationMixer<ScriptEnum> mixer;
        Add(mixer, Playing(c, 2), value("Open"));
        Add(mixer, Playing(1.0f, 1), value("Closed"));
        EXPECT_EQ(Mix(mixer).mValue.mCurValue, String(c >= 0.5f ? "Open" : "Closed")) << c;
    }
    {
        AnimationMixer<ScriptEnum> mixer;
        // A contribution of exactly 1e-5 does not count as active, so "faint" is left out despite
        // its higher priority. The remaining layer supplies its value at 0.2, since the half rule
        // applies to replacing a lower layer, not to the lowest one.
        Add(mixer, Playing(1e-5f, 2), value("faint"));
        Add(mixer, Playing(0.2f, 1), value("kept"));
        const AnimatedValueResult<ScriptEnum> r = Mix(mixer);
        EXPECT_EQ(r.mValue.mCurValue, String("kept"));
        EXPECT_FLOAT_EQ(r.mContribution, 0.2f);
    }
    {
        AnimationMixer<ScriptEnum> mixer;
        mixer.mFlags |= AnimationMixerBase::eMixer_SkipPausedRoots;
        PC* paused = Playing(1.0f, 2);
        paused->Pause();
        Constant<ScriptEnum>* skipped = Add(mixer, paused, value("paused"));
        Add(mixer, Playing(1.0f, 1), value("playing"));
        EXPECT_EQ(Mix(mixer).mValue.mCurValue, String("playing"));
        EXPECT_EQ(skipped->mCalls, 0);
    }
}

// Its description: no class flags of its own, New from the mixer pool, a
// copy without the source's entries (each mixer releases its own).
TEST_F(Mixers, TheScriptEnumMixerDescription) {
    MetaClassDescription* d = GetMetaClassDescription<AnimationMixer<ScriptEnum>>();
    EXPECT_FALSE(d->HasFlags(MetaFlag_NotSerialized));
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
    // The mixer class registers no operations of its own; the request that makes one belongs to
    // the value type, as the end of this test shows.
    EXPECT_EQ(d->mFirstOperation.load(), nullptr);
    auto* made = static_cast<AnimationMixer<ScriptEnum>*>(d->New());
    ASSERT_NE(made, nullptr);
    made->mName = Symbol("mood");
    Add(*made, Playing(1.0f), ScriptEnum{String("calm")});
    // Raw storage of the right size and alignment, because CopyConstruct builds in place. The copy
    // must therefore end with Destroy, while the object from New goes back through Delete.
    alignas(AnimationMixer<ScriptEnum>) unsigned char place[sizeof(AnimationMixer<ScriptEnum>)];
    d->mTypeFunctions->CopyConstruct(place, made);
    auto* copy = reinterpret_cast<AnimationMixer<ScriptEnum>*>(place);
    EXPECT_EQ(copy->mName, Symbol("mood"));
    // The copy takes over the name but neither entry list. With shared entries, destroying the
    // copy would release values the source still holds.
    EXPECT_TRUE(copy->GetActiveValues().IsEmpty());
    EXPECT_TRUE(copy->GetInactiveValues().IsEmpty());
    d->mTypeFunctions->Destroy(place);
    // The source still has its entry after the copy is gone.
    EXPECT_EQ(made->GetInactiveValues().GetCount(), 1);
    d->Delete(made);
    // The value type's mixer operation makes one.
    CreateAnimMixerRequest request;
    ASSERT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<ScriptEnum>(), nullptr,
                                     MetaOperation_CreateAnimMixer, &request),
              eMetaOp_Succeed);
    ASSERT_NE(request.mpMixer, nullptr);
    EXPECT_EQ(request.mpMixer->GetOwnDescription(), d);
    delete request.mpMixer;
}

// The computed values of texts and script enums share one blend: the target
// takes the value from a weighted contribution of 0.5 on; a handle's always.
TEST_F(Mixers, ComputedStepValuesReplaceFromHalfTheWeightedContribution) {
    // The product decides, not either factor: 1 x 0.5 and 0.5 x 1 both reach 0.5 and replace the
    // target, while 1 x 0.4999 and 0.25 x 1 fall short.
    const struct {
        float mWeight, mContribution;
        bool mReplaced;
    } kCases[] = {{1.0f, 0.5f, true}, {0.5f, 1.0f, true}, {1.0f, 0.4999f, false}, {0.25f, 1.0f, false}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << k.mWeight << " x " << k.mContribution);
        ComputedValueDerived<ScriptEnum> held;
        held.mResult.mValue.mCurValue = String("held");
        held.mResult.mContribution = k.mContribution;
        ScriptEnum target{String("target")};
        held.BlendInto(&target, k.mWeight);
        EXPECT_EQ(target.mCurValue, String(k.mReplaced ? "held" : "target"));
        ComputedValueDerived<String> text;
        text.mResult.mValue = String("held");
        text.mResult.mContribution = k.mContribution;
        String textTarget("target");
        text.BlendInto(&textTarget, k.mWeight);
        EXPECT_EQ(textTarget, String(k.mReplaced ? "held" : "target"));
    }
    ComputedValueDerived<ScriptEnum> self;
    self.mResult.mValue.mCurValue = String("same");
    self.mResult.mContribution = 1.0f;
    // Source and target are the same object here, so the replacement must cope with assigning a
    // value to itself without losing the text.
    self.BlendInto(&self.mResult.mValue, 1.0f);
    EXPECT_EQ(self.mResult.mValue.mCurValue, String("same"));
    EXPECT_EQ(self.GetWeight(), 1.0f);
}

// A computed location moves its target by the location's own mixing step
// (here two unattached locations: their transforms blend by weight x
// contribution); a computed lip-sync key never changes its target.
TEST_F(Mixers, ComputedLocationsBlendAndPhonemeKeysLeaveTheirTarget) {
    // With weight 0.25 and contribution 1 the target moves a quarter of the way from 0 to 4, which
    // gives x = 1. Neither location names an agent or a node, so no attachment comes into it.
    ComputedValueDerived<LocationInfo> location;
    location.mResult.mValue = LocationInfo(String(), Symbol(), Transform(Quaternion(), Vector3(4, 0, 0)));
    location.mResult.mContribution = 1.0f;
    LocationInfo target{String(), Symbol(), Transform(Quaternion(), Vector3())};
    location.BlendInto(&target, 0.25f);
    EXPECT_NEAR(target.mInitialLocalTransform.mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(target.mInitialLocalTransform.mTrans.y, 0.0f, 1e-5f);

    ComputedValueDerived<PhonemeKey> key;
    key.mResult.mValue = PhonemeKey(Symbol("held"), 1.0f, 1.0f, 1.0f, 1.0f);
    key.mResult.mContribution = 1.0f;
    PhonemeKey current(Symbol("current"), 0.1f, 0.2f, 0.3f, 0.4f);
    // Even full weight and full contribution leave the current key untouched, unlike texts and
    // script enums, which would be replaced at this weight.
    key.BlendInto(&current, 1.0f);
    EXPECT_EQ(current.mPhoneme, Symbol("current"));
    EXPECT_FLOAT_EQ(current.mHoldTime, 0.2f);
    // The weight is still reported from the held contribution, although blending has no effect.
    EXPECT_EQ(key.GetWeight(), 1.0f);
}

// The description's mixer request: the type's own operation, or none for a
// type that makes no mixer and without a type.
TEST_F(Mixers, CreateAnimMixerAsksTheTypesMixerOperation) {
    AnimationMixerBase* made = MetaClassDescription::CreateAnimMixer(GetMetaClassDescription<float>());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetValueClass(), GetMetaClassDescription<float>());
    delete made;
    // First shows that the class has no such operation, so the null result below comes from the
    // missing operation.
    EXPECT_EQ(GetMetaClassDescription<PlaybackController>()->FindOperation(MetaOperation_CreateAnimMixer),
              nullptr);
    EXPECT_EQ(MetaClassDescription::CreateAnimMixer(GetMetaClassDescription<PlaybackController>()), nullptr);
    // A null description is a valid argument and gives no mixer.
    EXPECT_EQ(MetaClassDescription::CreateAnimMixer(nullptr), nullptr);
}

}  // namespace animationmixer_test
