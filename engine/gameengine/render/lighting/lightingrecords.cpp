// The light manager's and the shadow and post-effect code's per-frame records.
#include "gameengine/render/lighting/lightingrecords.h"

#include <utility>

namespace {

// Tallies live ShadowGridResult objects across threads; relaxed order suffices because the number
// guards no other data.
std::atomic<int32_t> gLiveGridResults{0};

}  // namespace

ShadowGridResult::ShadowGridResult() { gLiveGridResults.fetch_add(1, std::memory_order_relaxed); }

ShadowGridResult::~ShadowGridResult() { gLiveGridResults.fetch_sub(1, std::memory_order_relaxed); }

int32_t ShadowGridResult::GetLiveCount() { return gLiveGridResults.load(std::memory_order_relaxed); }

// Moves the handle out instead of copying it, so the caller takes over the hold's reference.
JobHandleBase ShadowJobHold::Hand() { return std::move(mJob); }

void ShadowJobHold::Abandon() {
    if (mJob.IsEmpty()) return;
    // Cancel needs the handle, so it must precede Clear.
    JobTrigger<void*>::Cancel(mJob);
    mJob.Clear();
}
