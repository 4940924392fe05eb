// The bodies of the AnimationMixer<T> template and the arithmetic they
// share; included only by the files that instantiate the mixers of their
// own value types (animationmixertyped.cpp for the plain types; the value
// types of the folders above: sound event names, phoneme keys, AnimOrChore,
// the vertex samples).
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/mixerscratch.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/animated/computedvalue.h"

namespace mixer_typed_detail {


using mixer_detail::EntryWeight;
using mixer_detail::MixerScratch;
using mixer_detail::SkipEntry;

constexpr float kJoin = 1e-5f;
constexpr float kFull = 0.99999f;
constexpr float kMinTotal = 1e-6f;
// The name under which agents' own transform values are published.
constexpr uint64_t kAgentTransformName = 0xE469742866DA9111ull;

// ---------------------------------------------------------------------------
// Per-type arithmetic. Kinds: linear (per float component), integer
// (truncated terms), step (the last record of a layer; a higher layer
// replaces from half the weight on) and rotation.

enum class MixKind { eLinear, eInteger, eStep, eRotation };

// Types whose layer combine keeps the lowest layer's value: the layers
// above only add to the returned contribution (the lip-sync keys say so
// where they instantiate their mixer).
template <class T>
inline constexpr bool kKeepsLowestLayer = false;

template <class T>
struct MixTraits {
    static constexpr MixKind kKind = MixKind::eStep;
    static constexpr bool kSummed = false;
    static T Neutral() { return T(); }
};
template <>
struct MixTraits<float> {
    static constexpr MixKind kKind = MixKind::eLinear;
    static constexpr bool kSummed = true;
    static float Neutral() { return 0.0f; }
};
template <>
struct MixTraits<int32_t> {
    static constexpr MixKind kKind = MixKind::eInteger;
    static constexpr bool kSummed = false;
    static int32_t Neutral() { return 0; }
};
template <>
struct MixTraits<Vector2> : MixTraits<float> {
    static constexpr bool kSummed = false;
    static Vector2 Neutral() { return Vector2(); }
};
template <>
struct MixTraits<Vector3> : MixTraits<float> {
    static Vector3 Neutral() { return Vector3(); }
};
template <>
struct MixTraits<Vector4> : MixTraits<float> {
    static constexpr bool kSummed = false;
    static Vector4 Neutral() { return Vector4(); }
};
template <>
struct MixTraits<Color> : MixTraits<float> {
    static constexpr bool kSummed = false;
    static Color Neutral() { return Color{0.0f, 0.0f, 0.0f, 1.0f}; }
};
template <>
struct MixTraits<Polar> : MixTraits<float> {
    static constexpr bool kSummed = false;
    static Polar Neutral() { return Polar{1.0f, 0.0f, 0.0f}; }
};
template <>
struct MixTraits<Quaternion> {
    static constexpr MixKind kKind = MixKind::eRotation;
    static constexpr bool kSummed = true;
    static Quaternion Neutral() { return Quaternion::Identity; }
};

// Linear types as their float components.
template <class T>
constexpr int32_t kComponents = int32_t(sizeof(T) / sizeof(float));

template <class T>
float* Components(T& v) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(float) == 0);
    return reinterpret_cast<float*>(&v);
}
template <class T>
const float* Components(const T& v) {
    return reinterpret_cast<const float*>(&v);
}

template <class T>
T LinearAdd(const T& a, const T& b, float s) {  // a + b * s
    T out = a;
    float* o = Components(out);
    const float* bb = Components(b);
    for (int32_t i = 0; i < kComponents<T>; ++i)
        o[i] += bb[i] * s;
    return out;
}

template <class T>
T LinearToward(const T& a, const T& b, float t) {  // a + (b - a) * t
    T out = a;
    float* o = Components(out);
    const float* bb = Components(b);
    for (int32_t i = 0; i < kComponents<T>; ++i)
        o[i] += (bb[i] - o[i]) * t;
    return out;
}

template <class T>
using Record = AnimatedValueResult<T>;

template <class T>
void PrepareRecord(Record<T>& r) {
    r.mValue = T();
    r.mAdditiveValue = MixTraits<T>::Neutral();
    r.mContribution = 0.0f;
    r.mAdditiveMix = 1.0f;
}

template <class T>
void BlendLayer(Record<T>* records, int32_t k, float total, Record<T>& out) {
    using Traits = MixTraits<T>;
    const float s = std::max(total, kMinTotal);
    float maxC = 0.0f;
    if constexpr (Traits::kKind == MixKind::eLinear) {
        // The largest weight comes in the same pass as the sum.
        T value{};
        if constexpr (std::is_same_v<T, Color> || std::is_same_v<T, Polar>) value = T{};
        std::fill(Components(value), Components(value) + kComponents<T>, 0.0f);
        for (int32_t i = 0; i < k; ++i) {
            const float c = records[i].mContribution;
            maxC = std::max(maxC, c);
            value = LinearAdd(value, records[i].mValue, c / s);
        }
        out.mValue = value;
    } else {
        for (int32_t i = 0; i < k; ++i)
            maxC = std::max(maxC, records[i].mContribution);
        if constexpr (Traits::kKind == MixKind::eInteger) {
            int32_t value = 0;
            for (int32_t i = 0; i < k; ++i)
                value += int32_t(records[i].mContribution / s * float(records[i].mValue));
            out.mValue = value;
        } else if constexpr (Traits::kKind == MixKind::eRotation) {
            Quaternion sum(0.0f, 0.0f, 0.0f, 0.0f);
            for (int32_t i = 0; i < k; ++i) {
                const Quaternion q = records[i].mValue * (records[i].mContribution / s);
                sum = Dot(sum, q) >= 0.0f ? sum + q : sum - q;
            }
            out.mValue = sum;
        } else {
            out.mValue = records[k - 1].mValue;
            // A location's layer is the last record's attachment with its
            // local transform weighed, every component, by its share.
            if constexpr (std::is_same_v<T, LocationInfo>) {
                const float share = records[k - 1].mContribution / s;
                Transform& local = out.mValue.mInitialLocalTransform;
                local.mRot = Quaternion(local.mRot.x * share, local.mRot.y * share, local.mRot.z * share,
                                        local.mRot.w * share);
                local.mTrans = local.mTrans * share;
            }
        }
    }
    out.mAdditiveValue = Traits::Neutral();
    out.mContribution = maxC;
    out.mAdditiveMix = 1.0f;
}

// Layers 0..n-1, 0 highest; answers the combined contribution.
template <class T>
float CombineLayers(Record<T>* layers, int32_t n, float highest, bool sum, T& value) {
    using Traits = MixTraits<T>;
    value = layers[n - 1].mValue;
    float running = layers[n - 1].mContribution;
    for (int32_t i = n - 2; i >= 0; --i) {
        const float c = layers[i].mContribution;
        float t;
        if (sum) {
            running += c;
            t = c / std::max(running, kMinTotal);
        } else {
            t = c / std::max(highest, kMinTotal);
        }
        if constexpr (Traits::kKind == MixKind::eLinear) {
            value = LinearToward(value, layers[i].mValue, t);
        } else if constexpr (Traits::kKind == MixKind::eInteger) {
            value += int32_t(float(layers[i].mValue - value) * t);
        } else if constexpr (Traits::kKind == MixKind::eRotation) {
            Quaternion::SlerpShortestPath(value, value, layers[i].mValue, t);
        } else if constexpr (kKeepsLowestLayer<T>) {
            (void)t;
        } else if constexpr (std::is_same_v<T, LocationInfo>) {
            // Locations blend through their own step (world or local space).
            value.Lerp(layers[i].mValue, t);
        } else {
            if (t >= 0.5f) value = layers[i].mValue;
        }
    }
    if constexpr (Traits::kKind == MixKind::eRotation) value.Normalize();
    return sum ? running : highest;
}

template <class T>
void AddAdditive(T& sum, const T& additive, float pass) {
    using Traits = MixTraits<T>;
    if constexpr (!Traits::kSummed) {
        (void)sum, (void)additive, (void)pass;
    } else if constexpr (Traits::kKind == MixKind::eRotation) {
        Quaternion a = additive;
        if (pass < kFull) Quaternion::SlerpShortestPath(a, Quaternion::Identity, additive, pass);
        sum = sum * a;
    } else {
        sum = LinearAdd(sum, additive, pass);
    }
}

// Entries are sorted highest priority first, so a head below the additive
// priorities means no additive layer is met.
inline bool IsLayeredOnly(const LinkedList<AnimationMixerValueInfo, 0>& active, int32_t minAdditive) {
    return active.GetHead()->mpController->GetPriority() < minAdditive;
}

// Where the walk over the layers ended.
struct LayerWalk {
    float mPass = 1.0f;         // the product of the finished additive layers' factors
    float mLayerFactor = 1.0f;  // the open additive layer's weakest mix
    bool mbAdditivePhase = false;
    bool mbRanToEnd = true;
    int32_t mCount = 0;  // the records of the open layer
};

// The walk over the active entries, highest priority first, that the
// generic and the Transform passes share: each priority is one layer; while
// the priorities are additive, each layer's weakest additive mix scales the
// pass and the additive values add in at it; the walk stops after the first
// layer that reaches full contribution unless it is an additive one still
// passing. The pass supplies Evaluate(entry, controller, record, weight,
// additivePhase), AddAdditive(record, pass), Admit(record, additivePhase)
// (counts the record into its layer), FinishLayer(records, count) (blends
// the layer; true when it is full) and ResetLayer().
//
// kLayered is the walk of a mixer that cannot meet an additive layer (its
// highest priority is below the additive ones): the same steps with the
// additive ones compiled out.
//
// kNaNPassStops<Pass>: the walk also stops after a full additive layer when
// the pass product is not a number (the handle mixers' rule).
template <class Pass>
inline constexpr bool kNaNPassStops = false;

template <bool kLayered, class T, class Pass>
LayerWalk WalkLayers(const AnimationMixerBase* mixer, const LinkedList<AnimationMixerValueInfo, 0>& active,
                     int32_t minAdditive, float e, Record<T>* layer, Pass& pass) {
    LayerWalk w;
    AnimationMixerValueInfo* entry = active.GetHead();
    int32_t priority = entry->mpController->GetPriority();
    w.mbAdditivePhase = !kLayered && priority >= minAdditive;
    for (; entry; entry = LinkedList<AnimationMixerValueInfo, 0>::Next(entry)) {
        PlaybackController* c = entry->mpController.get();
        if (c->GetPriority() != priority) {
            if (w.mbAdditivePhase) {
                w.mPass *= w.mLayerFactor;
                w.mLayerFactor = 1.0f;
            }
            if (w.mCount > 0 && pass.FinishLayer(layer, w.mCount) &&
                (!w.mbAdditivePhase || w.mPass < kJoin || (kNaNPassStops<Pass> && std::isnan(w.mPass)))) {
                w.mbRanToEnd = false;
                break;
            }
            w.mCount = 0;
            pass.ResetLayer();
            priority = c->GetPriority();
            if (w.mbAdditivePhase && priority < minAdditive) w.mbAdditivePhase = false;
        }
        float weight = EntryWeight(entry, e);
        if (!entry->mbAccepted || SkipEntry(mixer, entry)) continue;
        Record<T>& r = layer[w.mCount];
        PrepareRecord(r);
        pass.Evaluate(entry, c, r, weight, w.mbAdditivePhase);
        if (w.mbAdditivePhase) {
            w.mLayerFactor =
                std::min(w.mLayerFactor, (c->GetAdditiveMix() * r.mAdditiveMix - 1.0f) * weight + 1.0f);
            if (w.mPass > kJoin) pass.AddAdditive(r, w.mPass);
        }
        if (pass.Admit(r, w.mbAdditivePhase)) ++w.mCount;
    }
    if (!(w.mbRanToEnd && w.mbAdditivePhase)) w.mLayerFactor = 1.0f;
    return w;
}

// The generic pass (every type but Transform).
template <class T>
struct GenericPass {
    Record<T>* mDone = nullptr;
    int32_t mFinished = 0;
    float mHighest = 0.0f, mTotal = 0.0f;
    T mAdditive = MixTraits<T>::Neutral();

    void Evaluate(AnimationMixerValueInfo* entry, PlaybackController* c, Record<T>& r, float& weight, bool) {
        entry->mpValue->ComputeValue(&r, c, c->GetTime(), &weight);
    }
    void AddAdditive(const Record<T>& r, float pass) { mixer_typed_detail::AddAdditive(mAdditive, r.mAdditiveValue, pass); }
    bool Admit(const Record<T>& r, bool) {
        if (r.mContribution <= kJoin) return false;
        mTotal += r.mContribution;
        return true;
    }
    bool FinishLayer(Record<T>* layer, int32_t k) {
        BlendLayer(layer, k, mTotal, mDone[mFinished]);
        const float lc = mDone[mFinished].mContribution;
        mHighest = std::max(mHighest, lc);
        ++mFinished;
        return lc > kFull;
    }
    void ResetLayer() { mTotal = 0.0f; }
};

template <class T>
void MixValues(AnimationMixer<T>* mixer, const LinkedList<AnimationMixerValueInfo, 0>& active,
               int32_t minAdditive, Record<T>* result, const float* contribution) {
    MixerScratch<Record<T>> scratch(active.GetCount());
    if (!scratch.IsValid()) {
        result->mContribution = 0.0f;
        return;
    }
    Record<T>* layer = scratch.Layer();
    GenericPass<T> pass;
    pass.mDone = scratch.Finished();
    const float e = contribution ? *contribution : 1.0f;
    const LayerWalk w = IsLayeredOnly(active, minAdditive)
                            ? WalkLayers<true>(mixer, active, minAdditive, e, layer, pass)
                            : WalkLayers<false>(mixer, active, minAdditive, e, layer, pass);
    if (w.mbRanToEnd && w.mCount > 0 && pass.mTotal > 0.0f) pass.FinishLayer(layer, w.mCount);
    float highest = pass.mHighest;
    if (pass.mFinished > 0 && highest > 0.0f)
        highest = CombineLayers(pass.mDone, pass.mFinished, highest,
                                (mixer->mFlags & AnimationMixerBase::eMixer_SumLayers) != 0, result->mValue);
    result->mContribution = highest;
    result->mAdditiveValue = pass.mAdditive;
    result->mAdditiveMix = w.mLayerFactor * w.mPass;
}

// The Transform mixer's evaluation (animationmixertyped.cpp).
void MixTransforms(AnimationMixer<Transform>* mixer, const LinkedList<AnimationMixerValueInfo, 0>& active,
                   int32_t minAdditive, Record<Transform>* result, const float* contribution);

}  // namespace mixer_typed_detail

template <class T>
bool AnimationMixer<T>::Accepts(const AnimationValueInterfaceBase* value) const {
    MetaClassDescription* own = GetValueClass();
    MetaClassDescription* other = value->GetValueClass();
    if (other == own) return true;
    // Script enums share one record whatever their enumeration.
    if constexpr (std::is_same_v<T, ScriptEnum>) return other && other->HasFlags(MetaFlag_ScriptEnum);
    return false;
}

template <class T>
MixerHierarchyNode* AnimationMixer<T>::AddValue(PlaybackController* controller,
                                                AnimationValueInterfaceBase** value,
                                                const HandleBase& transitionMap, const float* weight,
                                                int32_t flag) {
    const bool accepted = value && *value && Accepts(*value);
    if (value && *value && !accepted) {
        static bool sLogged = false;
        if (!sLogged) {
            sLogged = true;
            MetaClassDescription* type = (*value)->GetValueClass();
            EngineLog("animation", "mixer of %s given a value of %s; it is not evaluated",
                      GetValueClass() ? GetValueClass()->GetCleanTypeName().c_str() : "?",
                      type ? type->GetCleanTypeName().c_str() : "?");
        }
    }
    AnimationValueInterfaceBase* added = value ? *value : nullptr;
    MixerHierarchyNode* node = AnimationMixerBase::AddValue(controller, value, transitionMap, weight, flag);
    // The new entry is the inactive list's head.
    AnimationMixerValueInfo* entry = mInactiveValues.GetHead();
    if (added && entry && entry->mpValue == added) entry->mbAccepted = accepted;
    return node;
}

template <class T>
void AnimationMixer<T>::ComputeValue(void* result, PlaybackController*, float, const float* contribution) {
    if (mFlags & eAnimValue_NeedsRefresh) SortValues();
    auto* out = static_cast<mixer_typed_detail::Record<T>*>(result);
    if (mActiveValues.IsEmpty()) {
        out->mContribution = 0.0f;
        if constexpr (std::is_same_v<T, Transform>) out->mRotationContribution = 0.0f;
        return;
    }
    if constexpr (std::is_same_v<T, Transform>)
        mixer_typed_detail::MixTransforms(this, mActiveValues, mMinAdditivePriority, out, contribution);
    else
        mixer_typed_detail::MixValues<T>(this, mActiveValues, mMinAdditivePriority, out, contribution);
}

template <class T>
MetaClassDescription* AnimationMixer<T>::GetOwnDescription() const {
    return GetMetaClassDescription<AnimationMixer<T>>();
}
