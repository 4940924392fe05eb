// What every typed mixer's evaluation shares: MixerScratch, the entry and
// layer records of one evaluation, 2 x N of them: on the stack up to
// N = 16, then from the thread's scratch buffer, then (logged) from the
// heap, so a large entry count never overruns the stack and the common path
// allocates nothing; an entry's weight; the paused-root skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"

namespace mixer_detail {

inline constexpr int32_t kStackRecords = 16;

// With kHeap false a mixer whose records the scratch cannot hold gets none.
// Records of plain values are left as they are (every pass writes a record
// whole before it reads it); the others are constructed and destroyed here.
template <class R, bool kHeap = true>
class MixerScratch {
    static constexpr bool kPlain = std::is_trivially_destructible_v<R>;

public:
    explicit MixerScratch(int32_t n) : mCount(2 * n) {
        if (n <= kStackRecords) {
            mpRecords = reinterpret_cast<R*>(mStack);
        } else {
            mpScope = new (mScopeStorage) ScratchScope();
            const size_t alignment = alignof(R) < 16 ? 16 : alignof(R);
            mpRecords = static_cast<R*>(mpScope->Alloc(sizeof(R) * size_t(mCount), alignment));
            if (!mpRecords && !kHeap) {
                EngineLog("animation", "mixer of %d entries: scratch memory exhausted, nothing mixed", n);
                mCount = 0;
            } else if (!mpRecords) {
                EngineLog("animation", "mixer of %d entries: scratch memory exhausted, using the heap", n);
                mpRecords = static_cast<R*>(Memory::Alloc(sizeof(R) * size_t(mCount), 16));
                mbHeap = true;
                if (!mpRecords) mCount = 0;
            }
        }
        if constexpr (!kPlain)
            for (int32_t i = 0; i < mCount; ++i)
                new (&mpRecords[i]) R();
    }
    ~MixerScratch() {
        if constexpr (!kPlain)
            for (int32_t i = 0; i < mCount; ++i)
                mpRecords[i].~R();
        if (mbHeap) Memory::Free(mpRecords);
        if (mpScope) mpScope->~ScratchScope();
    }
    MixerScratch(const MixerScratch&) = delete;
    MixerScratch& operator=(const MixerScratch&) = delete;

    bool IsValid() const { return mCount > 0; }
    R* Layer() const { return mpRecords; }
    R* Finished() const { return mpRecords + mCount / 2; }

private:
    alignas(R) unsigned char mStack[sizeof(R) * 2 * kStackRecords];
    // Made only past the stack records: taking the scratch marks costs.
    alignas(ScratchScope) unsigned char mScopeStorage[sizeof(ScratchScope)];
    ScratchScope* mpScope = nullptr;
    R* mpRecords = nullptr;
    int32_t mCount;
    bool mbHeap = false;
};

// The controller's contribution (by the engine switch: its own while active,
// or its published active one); an entry's weight is that x the entry's
// weight x the incoming one.
inline float ActiveContributionOf(const PlaybackController* c) {
    if (gMixerUseOwnContribution.Get())
        return c->TestFlags(PlaybackController::eActive) ? c->GetContribution() : 0.0f;
    return c->GetActiveContribution();
}

inline float EntryWeight(const AnimationMixerValueInfo* entry, float incoming) {
    return ActiveContributionOf(entry->mpController.get()) * *entry->mpWeight * incoming;
}

// With mixer flag 0x40000, entries whose root controller is paused.
inline bool SkipEntry(const AnimationMixerBase* mixer, const AnimationMixerValueInfo* entry) {
    return (mixer->mFlags & AnimationMixerBase::eMixer_SkipPausedRoots) &&
           entry->mpController->IsRootPaused();
}

}  // namespace mixer_detail
