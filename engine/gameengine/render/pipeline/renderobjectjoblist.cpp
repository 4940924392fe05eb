// The frame's job lists: chunked handles on the frame heap, combined and
// waited for once per phase.
#include "gameengine/render/pipeline/renderobjectjoblist.h"

#include <utility>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"

bool MeshDrawList::AppendJob(LinearHeap* heap, const JobHandleBase& job) {
    if (!mpLast || mpLast->mCount >= kChunkHandles) {
        // A chunk holds handles, so the heap registers it and destroys it on
        // rewind; Release empties the handles first, so each reference is
        // dropped once.
        Chunk* chunk = heap ? heap->New<Chunk>() : nullptr;
        if (!chunk) return false;
        if (mpLast)
            mpLast->mpNext = chunk;
        else
            mpFirst = chunk;
        mpLast = chunk;
    }
    mpLast->mHandles[mpLast->mCount++] = job;
    ++mCount;
    return true;
}

void MeshDrawList::Release() {
    for (Chunk* c = mpFirst; c; c = c->mpNext) {
        for (int32_t i = 0; i < c->mCount; ++i)
            c->mHandles[i].Clear();
        c->mCount = 0;
    }
    mpFirst = mpLast = nullptr;
    mCount = 0;
}

void RenderObjectJobList::Add(const JobHandleBase& handle) {
    if (handle.IsEmpty()) return;
    if (!mChunks.AppendJob(mpHeap, handle)) mSpare.push_back(handle);
}

void RenderObjectJobList::LaunchAndWait() {
    if (GetCount() == 0) return;
    // One handle per chunk, then one over the chunks' and the spare ones.
    std::vector<JobHandleBase> parts;
    parts.reserve(size_t(mChunks.mCount / MeshDrawList::kChunkHandles + 1) + mSpare.size());
    for (const MeshDrawList::Chunk* c = mChunks.mpFirst; c; c = c->mpNext)
        parts.push_back(JobHandleBase::Combine(c->mHandles, c->mCount));
    for (JobHandleBase& h : mSpare)
        parts.push_back(std::move(h));
    const JobHandleBase all = JobHandleBase::Combine(parts.data(), int32_t(parts.size()));
    if (JobScheduler::IsInitialized()) JobScheduler::Wait(all);
    Release();
}

void RenderObjectJobList::Release() {
    mChunks.Release();
    mSpare.clear();
}
