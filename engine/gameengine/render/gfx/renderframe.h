// RenderFrame: the per-frame record of CPU-to-GPU work (constant-buffer
// updates, buffer and texture uploads, texture fills, buffer copies, stream
// requests, job waits and callbacks) that producers append while a frame is
// built and the render thread applies before the frame's views run; and the
// frame-heap helpers RenderJobGroup and FrameCallbackList.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobcounter.h"
#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/renderframestats.h"

class JobOwnerBase;
class K7GFXBuffer;
class K7GFXVertexState;
class K7Texture;
class LinearHeap;
class RenderTargetTable;
class RenderFrameViews;
class RenderView;
struct K7GFXBufferPoolNode;

// The pooled objects a frame took (K7GFXBufferPool); owned by the frame slot.
struct K7GFXBufferPoolContext {
    K7GFXBufferPoolNode* mpHead = nullptr;
};

class RenderFrame {
public:
    using PoolContext = K7GFXBufferPoolContext;

    // What processing reports missing when it gives a frame up: bytes of
    // system memory and of device memory.
    struct Shortfall {
        int32_t mPrimary = 0;
        int32_t mSecondary = 0;
    };

    // Layout kinds of texture data: 0 2D, 2 volume, 3 array.
    struct TextureData {
        void* mpData = nullptr;
        int32_t mLayout = 0;
        int32_t mFormat = 0;
        uint32_t mWidthInBlocks = 0;
        uint32_t mHeightInBlocks = 0;
        uint32_t mDepth = 1;
        uint32_t mLayers = 1;
        uint32_t mRowPitch = 0;
        uint32_t mSlicePitch = 0;
    };

    // Words of a frame upload chunk: a GPU buffer, where its space lies, and
    // the CPU address to write it.
    struct UploadSpace {
        K7EffectParameterBuffer* mpBuffer = nullptr;
        void* mpData = nullptr;
        uint32_t mOffset = 0;  // words
    };

    // True when the callback is to run again at the next processing.
    using JobCallbackFunction = bool (*)(JobOwnerBase* owner, void* user);
    // 1 done, 2 call again at the next processing, anything else fails the frame.
    using RenderThreadCallbackFunction = int32_t (*)(uint32_t frameIndex, void* user);

    struct Record {
        Record* mpPrev = nullptr;
        Record* mpNext = nullptr;
    };
    struct RecordList {
        int32_t mCount = 0;
        Record* mpHead = nullptr;
        Record* mpTail = nullptr;
        void Append(Record* r);
        void Prepend(Record* r);
        void Remove(Record* r);
    };
    struct JobCallback : Record {
        JobOwnerBase* mpOwner = nullptr;
        JobCallbackFunction mpFunction = nullptr;
        void* mpUser = nullptr;
    };
    struct RenderThreadCallback : Record {
        RenderThreadCallbackFunction mpFunction = nullptr;
        void* mpUser = nullptr;
    };

    enum ListIndex : int32_t {
        eList_ConstantUpdates = 0,
        eList_BufferUploads,
        eList_StreamRequests,
        eList_TextureUploads,
        eList_TextureFills,
        eList_JobDependencies,
        eList_JobCallbacks,
        eList_KeptJobCallbacks,
        eList_RenderThreadCallbacks,
        eList_BufferCopies,
        eListCount,
    };

    enum : uint32_t { kUploadChunkMinWords = 8192, kUploadStepWords = 64 };
    enum Mode : int32_t { eMode_Attempt = 0, eMode_Final = 1 };

    // Placed on the frame heap by the frame slot; the heap must live as long.
    RenderFrame(LinearHeap* heap, PoolContext* pool, uint32_t frameNumber, uint32_t completedGpuFrame);
    // Records never applied give back their async blocks and job references.
    ~RenderFrame();
    RenderFrame(const RenderFrame&) = delete;
    RenderFrame& operator=(const RenderFrame&) = delete;

    // ---- Recording (the thread building the frame) ----

    // Size 0: the whole parameter buffer of `kind`; kind -1 counts in the totals only.
    void* AllocateResourceUpdate(K7EffectParameterBuffer* buffer, uint32_t offset, uint32_t size,
                                 int32_t kind);
    // Count 0: the buffer's count. Null when no memory could be had.
    void* MapBufferForUpload(K7GFXVertexState* state, K7GFXBuffer* buffer, uint32_t count);
    void* UpdateBufferData(K7GFXBuffer* buffer, uint32_t count);
    // The buffer's own CPU copy is uploaded when processed.
    void ScheduleBufferUpload(K7GFXBuffer* buffer);
    // Rounded up to 64 words; false when no chunk can be had.
    bool AllocateUploadSpace(uint32_t words, UploadSpace* out);
    // The caller's bytes (not copied) go to the texture's mip; a second call for the texture replaces the
    // first.
    // Specified with no engine user named.
    void UpdateTextureRegion(const void* data, uint32_t size, K7Texture* texture, uint32_t width,
                             uint32_t height, int32_t format, int32_t mip, uint8_t flag);
    // Fill the record and return its bytes to write; null when none could be had.
    void* AllocateTextureUpload(TextureData* data, K7Texture* texture, uint32_t width, uint32_t height,
                                int32_t format, int32_t mip, uint8_t flag);
    void* AllocateTextureVolumeUpload(TextureData* data, K7Texture* texture, uint32_t width, uint32_t height,
                                      uint32_t depth, int32_t format, int32_t mip, uint8_t flag);
    void* AllocateTextureArrayUpload(TextureData* data, K7Texture* texture, uint32_t width, uint32_t height,
                                     uint32_t layers, int32_t format, int32_t mip, uint8_t flag);
    void AddTextureFill(K7Texture* texture, const float start[4], const float end[4], int32_t steps);
    // Runs when the frame's views are executed.
    void AddBufferCopy(K7GFXBuffer* destination, K7GFXBuffer* source);
    // `writesFrame`: the jobs write into this frame's memory, so a frame
    // dropped before it ran waits for them before that memory goes.
    void AddJobDependency(const JobHandleBase& handle, bool wait, bool writesFrame = false);
    JobCallback* AddJobCallback(JobOwnerBase* owner, JobCallbackFunction function, void* user);
    RenderThreadCallback* AddRenderThreadCallback(RenderThreadCallbackFunction function, void* user);
    // False, recording nothing, for a resident or empty texture.
    bool RequestTextureStream(K7Texture* texture, int32_t kind, float priority);
    void CancelTextureStream(K7Texture* texture);

    // ---- Render thread ----

    // 0 done, 1 not ready (try again), -1 failed with `error` filled (the
    // records not yet applied stay for another attempt).
    int32_t Process(Shortfall* error, RenderTargetTable* targets, RenderFrameStats* stats, int32_t mode,
                    uint32_t unusedFrame, uint32_t platformFrame, int32_t retryCount);
    void RunBufferCopies(uint32_t frameIndex);
    // The main thread, for a returned frame: kept callbacks go back to run again.
    void RunJobCallbacks();

    LinearHeap* GetHeap() const { return mpHeap; }
    uint32_t GetFrameNumber() const { return mFrameNumber; }
    PoolContext* GetPoolContext() const { return mpPool; }
    // Test double's entry: the engine never asks; tests count a frame's records.
    int32_t GetCount(int32_t list) const { return list >= 0 && list < eListCount ? mLists[list].mCount : 0; }
    // Test double's entry: the engine never asks; tests measure the frame's constants.
    uint32_t GetConstantBytes() const { return mConstantBytes[0]; }
    // Test double's entry: the engine never asks; tests measure a block kind's bytes.
    uint32_t GetKindBytes(int32_t kind) const { return kind >= 0 && kind < 30 ? mKindBytes[kind] : 0; }

private:
    struct Data {
        void* mpData = nullptr;
        bool mbAsync = false;
    };
    Data AllocateData(uint64_t bytes);
    static void FreeData(void* data, bool async);
    void* AppendBufferUpload(K7GFXVertexState* state, K7GFXBuffer* buffer, uint32_t count);
    void* AppendTextureUpload(TextureData* data, K7Texture* texture, uint32_t width, uint32_t height,
                              uint32_t depth, uint32_t layers, int32_t layout, int32_t format, int32_t mip,
                              uint8_t flag);
    template <class T>
    T* NewRecord(int32_t list);
    // A record and its data block: together on the frame heap when the block is small.
    template <class T>
    T* NewRecordWithData(int32_t list, uint64_t bytes, Data* data);
    int32_t ProcessStreamRequests(int32_t mode, bool* failed);
    bool ApplyTextureUpload(struct TextureUploadRecord* r, RenderFrameStats* stats);

    LinearHeap* mpHeap;
    uint32_t mFrameNumber;
    uint32_t mCompletedGpuFrame;
    PoolContext* mpPool;
    RecordList mLists[eListCount];
    struct {
        K7EffectParameterBuffer* mpBuffer = nullptr;
        uint8_t* mpBase = nullptr;
        uint32_t mCapacity = 0;
        uint32_t mUsed = 0;
    } mChunk;
    ParameterBufferUploadList mUploadList;
    uint32_t mLargeThreshold;
    uint32_t mConstantBytes[3] = {};
    uint32_t mKindBytes[30] = {};
};

// Worker jobs add work that must be done before a frame is handed over.
class RenderJobGroup {
public:
    using Callback = void (*)(void* user);
    explicit RenderJobGroup(LinearHeap* heap) : mpHeap(heap) {}
    RenderJobGroup(const RenderJobGroup&) = delete;
    RenderJobGroup& operator=(const RenderJobGroup&) = delete;
    // Waits for the units still outstanding before the counter goes: a job
    // finishing later would signal a released event slot.
    ~RenderJobGroup() { mCounter.WaitAndRelease(); }
    void AddPending() { mCounter.Increment(); }
    void AddCompletionCallback(Callback function, void* user);
    // One unit less, then waits for the rest, releases the counter and runs
    // the callbacks in order.
    void Finish();
    JobCounter& GetCounter() { return mCounter; }

private:
    struct Entry : RenderFrame::Record {
        Callback mpFunction = nullptr;
        void* mpUser = nullptr;
    };
    LinearHeap* mpHeap;
    RenderFrame::RecordList mCallbacks;
    JobCounter mCounter;
};

// Callbacks around a view's or a pass's execution, on the frame heap.
struct FrameCallbackList {
    using Function = void (*)(RenderView* view, uint32_t frameIndex, void* user);
    struct Entry : RenderFrame::Record {
        Function mpFunction = nullptr;
        void* mpUser = nullptr;
        int32_t mKeep = 0;
    };
    RenderFrame::RecordList mList;

    void Add(LinearHeap* heap, Function function, void* user, int32_t keep);
    // Calls each in order; those not kept go after their call.
    void Run(RenderView* view, uint32_t frameIndex);
};
