// The vertex-sample mixers' evaluation: grouping by priority, averaging,
// layering and the additive sum.
#include "gameengine/animation/skeleton/vertexmixer.h"

#include "gameengine/animation/mixer/animationmixertypedimpl.h"

#include <algorithm>
#include <cstring>

#include "gameengine/animation/mixer/mixerscratch.h"

namespace {

using mixer_detail::EntryWeight;
using mixer_detail::MixerScratch;
using mixer_detail::SkipEntry;

constexpr float kKeep = 1e-5f;          // an entry result above this joins its group
constexpr float kCovering = 0.99999f;   // a group above this covers what lies below
constexpr float kDominant = 0.999999f;  // a weight above this shares instead of copying
constexpr float kMinSum = 1e-6f;

template <class S>
using Record = AnimatedValueResult<S>;

template <class S>
void Release(Record<S>& r) {
    r.mValue.mpData = nullptr;
    r.mAdditiveValue.mpData = nullptr;
}

// n zero samples as the value, no additive part, no contribution, additive mix 1.
template <class S>
void PrepareFresh(Record<S>& r, int32_t n) {
    K7VertexSampleDataBase* fresh = new K7VertexSampleDataBase();
    if (fresh && n > 0) fresh->Resize(n);
    r.mValue.mpData = fresh;
    r.mAdditiveValue.mpData = nullptr;
    r.mContribution = 0.0f;
    r.mAdditiveMix = 1.0f;
}

// An array of the mix's own: its buffer from the thread scratch (the heap
// when that cannot serve), a copy of `from` when given. Only arrays that no
// value, caller or outer mixer ever sees are made so, and only while no
// scratch mark above the mix's own is open, so that nothing rewinds the
// scratch below them while the mix reads them.
inline K7VertexSampleDataBase* NewScratchArray(const K7VertexSampleDataBase* from) {
    if (from) return new K7VertexSampleDataBase(*from, K7FastTempAllocator::GetDefault());
    K7VertexSampleDataBase* made = new K7VertexSampleDataBase();
    if (made) made->mpAllocator = K7FastTempAllocator::GetDefault();
    return made;
}

// The group average's array made private to it, on the scratch.
template <class S>
K7VertexSampleDataBase* PrivateGroupArray(S& group) {
    if (group.mpData && group.mpData->mRefCount.load(std::memory_order_acquire) <= 1) return group.mpData.get();
    if (K7VertexSampleDataBase* made = NewScratchArray(group.mpData.get())) group.mpData = made;
    return group.mpData.get();
}

// The k kept entry results of one group into `out`; answers the group's
// contribution (its strongest entry's). The average, read only by this mix's
// layering, takes its buffer from the scratch.
template <class S>
float AverageGroup(Record<S>* kept, int32_t k, float sum, Record<S>& out) {
    const float s = std::max(sum, kMinSum);
    S group;
    float contribution = 0.0f;
    for (int32_t i = 0; i < k; ++i) {
        const Record<S>& r = kept[i];
        const float t = r.mContribution / s;
        if (t > kDominant && !group.mpData) {
            group.mpData = r.mValue.mpData;
        } else if (r.mValue.mpData) {
            if (K7VertexSampleDataBase* g = PrivateGroupArray(group)) g->AddScaled(*r.mValue.mpData, t);
        } else if (!group.mpData) {
            group.mpData = NewScratchArray(nullptr);
        }
        contribution = std::max(contribution, r.mContribution);
    }
    out.mValue.mpData = group.mpData;
    out.mAdditiveValue.mpData = nullptr;
    out.mContribution = contribution;
    out.mAdditiveMix = 1.0f;
    return contribution;
}

// The g group results (0 the highest priority) into `value`: the lowest as
// the base, copied, each higher one lerped over it. Answers the running sum
// with flag 0x800000, else the largest group contribution.
template <class S>
float LayerGroups(Record<S>* groups, int32_t g, float highest, bool sum, S& value) {
    const float m = std::max(highest, kMinSum);
    Record<S>& base = groups[g - 1];
    // The result's own array is overwritten whole: a shared one is replaced,
    // not copied, and so is one on the scratch, since the result leaves the
    // mix (to the caller or an outer mixer) and stays on the heap.
    if (!value.mpData || value.mpData->mRefCount.load(std::memory_order_acquire) > 1 ||
        value.mpData->mpAllocator == K7FastTempAllocator::GetDefault())
        value.mpData = new K7VertexSampleDataBase();
    K7VertexSampleDataBase* out = value.mpData.get();
    const K7VertexSampleDataBase* from = base.mValue.mpData.get();
    const int32_t n = from && from->mpData ? from->mNumVerts : 0;
    if (out) {
        if (from && out->mVertSize != from->mVertSize) {
            out->Resize(0);
            out->mVertSize = from->mVertSize;
        }
        if (out->Resize(n) && n > 0)
            std::memcpy(out->mpData, from->mpData, size_t(n) * size_t(out->mVertSize));
    }
    float running = base.mContribution;
    float largest = base.mContribution;
    Release(base);
    for (int32_t i = g - 2; i >= 0; --i) {
        const float c = groups[i].mContribution;
        float t;
        if (sum) {
            running += c;
            t = c / std::max(running, kMinSum);
        } else {
            t = c / m;
            largest = std::max(largest, c);
        }
        if (groups[i].mValue.mpData)
            if (K7VertexSampleDataBase* v = value.MakeUnique()) v->Lerp(*groups[i].mValue.mpData, t);
        Release(groups[i]);
    }
    if constexpr (S::kNormals)
        if (value.mpData) value.mpData->Normalize();
    return sum ? running : largest;
}

template <class S>
void MixVertexSamples(AnimationMixerBase* mixer, const LinkedList<AnimationMixerValueInfo, 0>& active,
                      int32_t lowestMixing, Record<S>* result, const float* contribution) {
    using List = LinkedList<AnimationMixerValueInfo, 0>;
    // The group averages come from the scratch above this mark and go back
    // when the mix ends; a nested mix takes its own mark above them and
    // rewinds only to that. The entry records, handed to the values (which
    // may resize them under marks of their own), stay on the heap.
    const ScratchScope mixMark;
    MixerScratch<Record<S>> scratch(active.GetCount());
    if (!scratch.IsValid()) {
        result->mContribution = 0.0f;
        return;
    }
    Record<S>* entries = scratch.Layer();
    Record<S>* groups = scratch.Finished();
    const float incoming = contribution ? *contribution : 1.0f;
    const int32_t samples = result->mValue.EnsureData() ? result->mValue.GetNumVerts() : 0;
    const bool sumLayers = (mixer->mFlags & AnimationMixerBase::eMixer_SumLayers) != 0;

    float visibility = 1.0f;       // l: what the finished mixing groups leave visible
    float groupVisibility = 1.0f;  // v: the open mixing group's weakest additive mix
    S additive;                    // A
    int32_t g = 0;
    float highest = 0.0f;  // Cmax
    int32_t k = 0;
    float sum = 0.0f;
    AnimationMixerValueInfo* entry = active.GetHead();
    int32_t priority = entry->mpController->GetPriority();
    bool mixing = priority >= lowestMixing;
    bool stopped = false;

    // Closes the open group; true when it covers everything below.
    const auto closeGroup = [&]() {
        bool covering = false;
        if (k > 0) {
            const float c = AverageGroup(entries, k, sum, groups[g]);
            ++g;
            highest = std::max(highest, c);
            covering = c > kCovering;
        }
        for (int32_t i = 0; i < k; ++i)
            Release(entries[i]);
        k = 0;
        sum = 0.0f;
        return covering;
    };

    for (; entry; entry = List::Next(entry)) {
        PlaybackController* c = entry->mpController.get();
        if (c->GetPriority() != priority) {
            if (mixing) {
                visibility *= groupVisibility;
                groupVisibility = 1.0f;
                if (closeGroup() && visibility < kKeep) {
                    stopped = true;
                    break;
                }
            } else if (closeGroup()) {
                stopped = true;
                break;
            }
            priority = c->GetPriority();
            if (priority < lowestMixing) mixing = false;
        }
        float weight = EntryWeight(entry, incoming);
        if (!entry->mbAccepted || SkipEntry(mixer, entry)) continue;
        Record<S>& r = entries[k];
        PrepareFresh(r, samples);
        entry->mpValue->ComputeValue(&r, c, c->GetTime(), &weight);
        const bool kept = r.mContribution > kKeep;
        if (kept) sum += r.mContribution;
        if (mixing) {
            const float m = (c->GetAdditiveMix() * r.mAdditiveMix - 1.0f) * weight + 1.0f;
            groupVisibility = std::min(groupVisibility, m);
            // Every entry seen while something shows through joins the sum;
            // one without an additive part adds nothing to it.
            if (visibility > kKeep) {
                if (visibility > kDominant && !additive.mpData)
                    additive.mpData = r.mAdditiveValue.mpData;
                else if (K7VertexSampleDataBase* a = additive.MakeUnique(); a && r.mAdditiveValue.mpData)
                    a->AddScaled(*r.mAdditiveValue.mpData, visibility);
            }
        }
        if (kept)
            ++k;
        else
            Release(r);
    }
    if (!stopped && k > 0 && sum > 0.0f) closeGroup();
    for (int32_t i = 0; i < k; ++i)
        Release(entries[i]);
    if (stopped || !mixing) groupVisibility = 1.0f;

    float combined = highest;
    if (g > 0 && highest > 0.0f) combined = LayerGroups(groups, g, highest, sumLayers, result->mValue);
    for (int32_t i = 0; i < g; ++i)
        Release(groups[i]);
    result->mContribution = combined;
    result->mAdditiveMix = visibility * groupVisibility;
    result->mAdditiveValue.mpData = additive.mpData;
}

template <class S>
void ComputeVertexMix(AnimationMixer<S>* mixer, void* result, const float* contribution) {
    if (mixer->mFlags & eAnimValue_NeedsRefresh) mixer->SortValues();
    auto* out = static_cast<Record<S>*>(result);
    const LinkedList<AnimationMixerValueInfo, 0>& active = mixer->GetActiveValues();
    if (active.IsEmpty()) {
        out->mContribution = 0.0f;
        return;
    }
    MixVertexSamples<S>(mixer, active, mixer->GetMinAdditivePriority(), out, contribution);
}

}  // namespace

template <>
void AnimationMixer<K7PositionSample>::ComputeValue(void* result, PlaybackController*, float,
                                                    const float* contribution) {
    ComputeVertexMix(this, result, contribution);
}

template <>
void AnimationMixer<K7NormalSample>::ComputeValue(void* result, PlaybackController*, float,
                                                  const float* contribution) {
    ComputeVertexMix(this, result, contribution);
}

// The mixers of the vertex samples (their evaluation above).
template class AnimationMixer<K7PositionSample>;
template class AnimationMixer<K7NormalSample>;
