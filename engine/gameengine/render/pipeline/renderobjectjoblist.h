// The job lists of a frame's render objects: MeshDrawList, the frame-heap
// list of job handles in chunks, and RenderObjectJobList, the list one phase
// of the frame builder collects from its objects and waits for as one batch.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/jobs/jobhandle.h"

class LinearHeap;

// A frame-heap list of job handles in chunks of 32, each chunk taken when
// the one before is full; every handle holds a reference. The heap destroys
// its chunks (and whatever handles they still hold) when it rewinds, so a
// list lives no longer than the heap context it took its chunks from.
struct MeshDrawList {
    static constexpr int32_t kChunkHandles = 32;
    struct Chunk {
        JobHandleBase mHandles[kChunkHandles];
        int32_t mCount = 0;
        Chunk* mpNext = nullptr;
    };
    Chunk* mpFirst = nullptr;
    Chunk* mpLast = nullptr;
    int32_t mCount = 0;

    // False when the heap gives no chunk.
    bool AppendJob(LinearHeap* heap, const JobHandleBase& job);
    // Drops every handle's reference now and forgets the chunks; their memory
    // stays the heap's until it rewinds, which then finds only empty handles.
    void Release();
};

// What render objects hand the frame builder for one phase: job handles
// launched as one batch and waited for while the main thread waits. The
// handles go into a MeshDrawList on the frame heap; without a heap, or when
// the heap gives no chunk, they are kept aside, so every added job is still
// waited for.
class RenderObjectJobList {
public:
    explicit RenderObjectJobList(LinearHeap* frameHeap = nullptr) : mpHeap(frameHeap) {}
    // Drops the references still held; waits for nothing.
    ~RenderObjectJobList() { Release(); }
    RenderObjectJobList(const RenderObjectJobList&) = delete;
    RenderObjectJobList& operator=(const RenderObjectJobList&) = delete;

    // Empty handles are skipped.
    void Add(const JobHandleBase& handle);
    int32_t GetCount() const { return mChunks.mCount + int32_t(mSpare.size()); }
    // Waits for every job (when the job scheduler runs); the list is empty
    // afterwards and its handles released.
    void LaunchAndWait();

    // Test double's entry: the engine never asks; tests read the chunks.
    const MeshDrawList& GetChunks() const { return mChunks; }
    // The handles the heap had no chunk for.
    // Test double's entry: the engine never asks; tests count the spare handles.
    int32_t GetSpareCount() const { return int32_t(mSpare.size()); }

private:
    void Release();

    LinearHeap* mpHeap;
    MeshDrawList mChunks;
    std::vector<JobHandleBase> mSpare;
};
