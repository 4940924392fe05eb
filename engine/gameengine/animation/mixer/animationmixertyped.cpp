// AnimationMixer<T>: the mixers of the plain value types, the handle and
// Transform mixers' evaluation. The template's bodies and the per-type
// arithmetic are animationmixertypedimpl.h; the maker the meta operations
// ask for mixers is the area's (engine/animationmixers.h).
#include "gameengine/animation/mixer/animationmixertyped.h"

#include "gameengine/animation/mixer/animationmixertypedimpl.h"
#include "gameengine/animation/mixer/mixerscratch.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"

// Mixes the active entries of handle and Transform mixers into one result record and instantiates
// the mixers of the plain value types. Entries are walked from the highest priority down and
// gathered into layers; a pass object collects the finished layers and the additive part, and the
// mixing function then combines them. Handles take the value of the top layer, while Transforms
// blend the layers from the lowest up with separate weights for translation and rotation. When
// nothing is active or the scratch memory fails, the contribution is set to zero and the value is
// left untouched.
GlobalPrefsObject<bool> gMixerUseOwnContribution(0, Symbol("Mixer Use Own Contribution"), true);
// Off by default; TransformPass::Evaluate reads it and mirrors only entries whose controller has
// eMirrored.
GlobalPrefsObject<bool> gMixerMirrorTransforms(0, Symbol("Mixer Mirror Transforms"), false);

namespace mixer_typed_detail {

// The handle mixers' pass: the generic one, with a pass product that is not
// a number ending the walk after a full additive layer as one below 1e-5 does.
struct HandlePass : GenericPass<HandleBase> {};
// Must stay ahead of MixHandles, whose WalkLayers calls use HandlePass: a specialization has to be
// declared before its first use.
template <>
inline constexpr bool kNaNPassStops<HandlePass> = true;

// Handles: the layers are gathered as for every type (the last kept record
// of a layer, its strongest contribution), but the output is the handle of
// the highest layer gathered, never a blend of layers.
void MixHandles(AnimationMixer<HandleBase>* mixer, const LinkedList<AnimationMixerValueInfo, 0>& active,
                int32_t minAdditive, Record<HandleBase>* result, const float* contribution) {
    // Sized by the active count, the upper bound both for the records of one layer and for the
    // number of layers.
    MixerScratch<Record<HandleBase>, false> scratch(active.GetCount());
    if (!scratch.IsValid()) {
        result->mContribution = 0.0f;
        return;
    }
    Record<HandleBase>* layer = scratch.Layer();
    HandlePass pass;
    pass.mDone = scratch.Finished();
    const float e = contribution ? *contribution : 1.0f;
    const LayerWalk w = IsLayeredOnly(active, minAdditive)
                            ? WalkLayers<true>(mixer, active, minAdditive, e, layer, pass)
                            : WalkLayers<false>(mixer, active, minAdditive, e, layer, pass);
    // A walk that reaches the end of the list leaves its last layer open, so it is closed here
    // before the count is read.
    if (w.mbRanToEnd && w.mCount > 0) pass.FinishLayer(layer, w.mCount);
    const Record<HandleBase>* done = pass.mDone;
    const int32_t n = pass.mFinished;
    if (n > 0) {
        // Layers are stored from the highest priority down, so done[0] is the top one even if a
        // lower layer weighs more. With eMixer_SumLayers, layers of 0.3 and 0.9 report 1.2; the
        // sum is not capped at 1.
        result->mValue = done[0].mValue;
        if (mixer->mFlags & AnimationMixerBase::eMixer_SumLayers) {
            float sum = done[n - 1].mContribution;
            for (int32_t i = n - 2; i >= 0; --i)
                sum += done[i].mContribution;
            result->mContribution = sum;
        } else {
            result->mContribution = pass.mHighest;
        }
    } else {
        result->mContribution = 0.0f;
    }
    result->mAdditiveValue = HandleBase();
    result->mAdditiveMix = w.mLayerFactor * w.mPass;
}

// ---------------------------------------------------------------------------
// Transform: translation and rotation weigh apart.

void MirrorTransform(Transform& t) {
    // Reflects across the plane x = 0: a translation of (1, 2, 3) becomes (-1, 2, 3). Applying it
    // twice restores the input.
    t.mRot.y = -t.mRot.y;
    t.mRot.z = -t.mRot.z;
    t.mTrans.x = -t.mTrans.x;
}

// Weights are normalized within the layer, but its contribution is the largest single one: 0.6 and
// 0.2 weigh 0.75 and 0.25, and the layer reports 0.6. The floor on the totals avoids a division by
// zero.
void BlendTransformLayer(Record<Transform>* records, int32_t k, float totalT, float totalR,
                         Record<Transform>& out) {
    const float st = std::max(totalT, kMinTotal), sr = std::max(totalR, kMinTotal);
    Quaternion rot(0.0f, 0.0f, 0.0f, 0.0f);
    Vector3 trans;
    float maxT = 0.0f, maxR = 0.0f;
    for (int32_t i = 0; i < k; ++i) {
        const Record<Transform>& r = records[i];
        const Quaternion q = r.mValue.mRot * (r.mRotationContribution / sr);
        // q and -q are the same rotation, so a term pointing away from the sum is subtracted to
        // keep the two from cancelling. The sum is not normalized here.
        rot = Dot(rot, q) >= 0.0f ? rot + q : rot - q;
        trans += r.mValue.mTrans * (r.mContribution / st);
        maxT = std::max(maxT, r.mContribution);
        maxR = std::max(maxR, r.mRotationContribution);
    }
    out.mValue = Transform(rot, trans);
    out.mAdditiveValue = Transform();
    out.mContribution = maxT;
    out.mRotationContribution = maxR;
    out.mAdditiveMix = 1.0f;
}

float ZeroTiny(float c) { return std::fabs(c) <= kMinTotal ? 0.0f : c; }

// The Transform pass: a walking controller's root track gives its motion
// (the derivative), mirrored controllers may mirror their transforms, and
// additive layers compose translation then rotation.
struct TransformPass {
    Record<Transform>* mDone = nullptr;
    int32_t mFinished = 0;
    // The totals belong to the open layer and are cleared by ResetLayer; the highest values last
    // for the whole walk.
    float mHighestT = 0.0f, mHighestR = 0.0f, mTotalT = 0.0f, mTotalR = 0.0f;
    Transform mAdditive;

    void Evaluate(AnimationMixerValueInfo* entry, PlaybackController* c, Record<Transform>& r, float& weight,
                  bool additivePhase) {
        // Cleared before the evaluation, so a value that does not write it adds no rotation
        // weight.
        r.mRotationContribution = 0.0f;
        AnimationValueInterfaceBase* value = entry->mpValue;
        if (!additivePhase && c->TestFlags(PlaybackController::eWalkController) &&
            value->mName == Symbol(kAgentTransformName))
            value->ComputeDerivative(&r, c, c->GetTime(), &weight);
        else
            value->ComputeValue(&r, c, c->GetTime(), &weight);
        if (!additivePhase && gMixerMirrorTransforms.Get() && c->TestFlags(PlaybackController::eMirrored)) {
            MirrorTransform(r.mValue);
            MirrorTransform(r.mAdditiveValue);
        }
    }
    void AddAdditive(const Record<Transform>& r, float pass) {
        // The step is turned by the rotation gathered so far, so it must come before this entry's
        // own rotation is multiplied in. A pass of 0.5 adds half the translation.
        mAdditive.mTrans += (r.mAdditiveValue.mTrans * pass) * mAdditive.mRot;
        Quaternion step;
        Quaternion::LerpShortestPath(step, Quaternion::Identity, r.mAdditiveValue.mRot, pass);
        mAdditive.mRot = mAdditive.mRot * step;
    }
    bool Admit(const Record<Transform>& r, bool additivePhase) {
        // In the additive phase one weight above kJoin is enough to keep the record; outside it
        // every record is admitted.
        if (additivePhase && r.mContribution <= kJoin && r.mRotationContribution <= kJoin) return false;
        mTotalT += r.mContribution;
        mTotalR += r.mRotationContribution;
        return true;
    }
    bool FinishLayer(Record<Transform>* layer, int32_t k) {
        BlendTransformLayer(layer, k, mTotalT, mTotalR, mDone[mFinished]);
        mHighestT = std::max(mHighestT, mDone[mFinished].mContribution);
        mHighestR = std::max(mHighestR, mDone[mFinished].mRotationContribution);
        ++mFinished;
        // True needs both weights above kFull, possibly from different layers: one full in
        // translation alone still leaves rotation to lower layers.
        return mHighestT > kFull && mHighestR > kFull;
    }
    void ResetLayer() { mTotalT = mTotalR = 0.0f; }
};

void MixTransforms(AnimationMixer<Transform>* mixer, const LinkedList<AnimationMixerValueInfo, 0>& active,
                   int32_t minAdditive, Record<Transform>* result, const float* contribution) {
    MixerScratch<Record<Transform>> scratch(active.GetCount());
    if (!scratch.IsValid()) {
        result->mContribution = result->mRotationContribution = 0.0f;
        return;
    }
    Record<Transform>* layer = scratch.Layer();
    TransformPass tp;
    tp.mDone = scratch.Finished();
    const LayerWalk w =
        WalkLayers<false>(mixer, active, minAdditive, contribution ? *contribution : 1.0f, layer, tp);
    if (w.mbRanToEnd && w.mCount > 0) tp.FinishLayer(layer, w.mCount);
    Record<Transform>* done = tp.mDone;
    const int32_t n = tp.mFinished;
    const float highestT = tp.mHighestT, highestR = tp.mHighestR;
    // With no finished layer both are zero, yet the additive part is still handed out below.
    float ct = highestT, cr = highestR;
    if (n > 0) {
        Transform value = done[n - 1].mValue;
        if (n == 1) value.mRot.Normalize();
        const bool sum = (mixer->mFlags & AnimationMixerBase::eMixer_SumLayers) != 0;
        float rt = done[n - 1].mContribution, rr = done[n - 1].mRotationContribution;
        float bestT = std::max(rt, kMinTotal), bestR = std::max(rr, kMinTotal);
        // Blends upward from the lowest layer. For two layers of 0.5, summing gives a step of 0.5
        // / 1.0 and a contribution of 1.0; otherwise the step is 0.5 / 0.5, so the upper layer
        // replaces the lower and the contribution stays 0.5.
        for (int32_t i = n - 2; i >= 0; --i) {
            const float lt = done[i].mContribution, lr = done[i].mRotationContribution;
            float tt, tr;
            if (sum) {
                rt += lt;
                rr += lr;
                tt = lt / std::max(rt, kMinTotal);
                tr = lr / std::max(rr, kMinTotal);
            } else {
                tt = lt / std::max(highestT, kMinTotal);
                tr = lr / std::max(highestR, kMinTotal);
                bestT = std::max(bestT, lt);
                bestR = std::max(bestR, lr);
            }
            value.mTrans += (done[i].mValue.mTrans - value.mTrans) * tt;
            Quaternion::LerpShortestPath(value.mRot, value.mRot, done[i].mValue.mRot, tr);
        }
        result->mValue = value;
        ct = sum ? rt : bestT;
        cr = sum ? rr : bestR;
    }
    // The best values start at no less than kMinTotal, so a zero weight may arrive here as
    // kMinTotal; ZeroTiny turns it back into an exact zero.
    result->mContribution = ZeroTiny(ct);
    result->mRotationContribution = ZeroTiny(cr);
    result->mAdditiveValue = tp.mAdditive;
    result->mAdditiveMix = w.mLayerFactor * w.mPass;
}

}  // namespace mixer_typed_detail

using namespace mixer_typed_detail;

template <>
bool AnimationMixer<HandleBase>::Accepts(const AnimationValueInterfaceBase* value) const {
    // Accepts a value of any handle type by its class flag, not just HandleBase itself; a value
    // without a class is refused.
    MetaClassDescription* other = value->GetValueClass();
    return other && other->HasFlags(MetaFlag_Handle);
}

template <>
void AnimationMixer<HandleBase>::ComputeValue(void* result, PlaybackController*, float,
                                              const float* contribution) {
    // A pending sort must run before the list and the additive priority are read, as both come
    // from it. The controller and time arguments are unused.
    if (mFlags & eAnimValue_NeedsRefresh) SortValues();
    auto* out = static_cast<Record<HandleBase>*>(result);
    if (mActiveValues.IsEmpty()) {
        out->mContribution = 0.0f;
        return;
    }
    MixHandles(this, mActiveValues, mMinAdditivePriority, out, contribution);
}

template class AnimationMixer<float>;
template class AnimationMixer<int32_t>;
template class AnimationMixer<bool>;
template class AnimationMixer<Vector2>;
template class AnimationMixer<Vector3>;
template class AnimationMixer<Vector4>;
template class AnimationMixer<Color>;
template class AnimationMixer<Polar>;
template class AnimationMixer<Quaternion>;
template class AnimationMixer<Transform>;
template class AnimationMixer<Symbol>;
template class AnimationMixer<String>;
template class AnimationMixer<ScriptEnum>;
// Has to follow the Accepts and ComputeValue specializations above, which must be declared before
// the class is instantiated.
template class AnimationMixer<HandleBase>;
template class AnimationMixer<LocationInfo>;
