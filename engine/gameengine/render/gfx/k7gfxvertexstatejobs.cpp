// K7GFXVertexState on the GPU: its use in a frame with the retry of failed
// buffer creations, the render-thread creation job, and the stored form read
// and written through the meta-type system (a read starts the buffers' load
// jobs).
#include <algorithm>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// Makes one buffer from its CPU copy on the render thread: 0 done, 2 failed.
class BufferUploadJob final : public Job {
public:
    // The job holds its own reference to the buffer, so the buffer outlives the retry that queued
    // it even if its state lets it go meanwhile.
    explicit BufferUploadJob(K7GFXBuffer* buffer)
        : Job(eJobQueue_Default, JobPriority::Now(), eJobFlag_RenderThread), mpBuffer(buffer) {}
    Job* Run(JobWorker*) override {
        // A null buffer reports failure and makes no creation call.
        SetResult(mpBuffer && mpBuffer->CreateFromCpuCopy() ? eJobResult_Ok : eJobResult_Failed);
        return nullptr;
    }

private:
    Ptr<K7GFXBuffer> mpBuffer;
};

// A creation still pending, or one that failed: the frame calls the retry once the jobs are done.
void RegisterRetries(K7GFXVertexState* state, RenderFrame* frame) {
    if (!frame) return;
    // A clone shares its source's buffers, while the job creating them may be tracked by the
    // source's job owner. Every state down the base chain is therefore asked, not just the one
    // being used.
    for (K7GFXVertexState* s = state; s; s = s->mpBase.get()) {
        K7GFXResourceJobOwner& owner = s->GetJobOwner();
        if (!owner.MayNeedAttention()) continue;
        // The result is read only once nothing is pending. The callback gets `s`, not `state`, so
        // a retry works on the state in the chain whose job owner needs it.
        if (owner.IsPending() || owner.GetResult() != 0)
            frame->AddJobCallback(&owner, &K7GFXVertexState::RetryBufferCreation, s);
    }
}

}  // namespace

// The leading `::` picks the two-argument function above; without it the name would find this
// member, which takes only the frame.
void K7GFXVertexState::RegisterRetries(RenderFrame* frame) { ::RegisterRetries(this, frame); }

bool K7GFXVertexState::LaunchCreateJob(RenderFrame* frame) {
    auto* job = new K7MeshVertexStateCreateJob(this);
    // The owner must have the job before UseInFrame below, whose creation check then finds it and
    // can register the retry callback. A null frame skips that check, but the job is still queued.
    // The returned true says only that a job was launched, not that the buffers exist.
    mJobOwner.SetCreationJob(JobHandleBase::Adopt(job));
    JobScheduler::Enqueue(job);
    UseInFrame(frame);
    return true;
}

// Goes over the index slots, then the vertex slots, restarts what is missing and gives the state
// one combined job for everything restarted. The owner argument is ignored; the state comes in
// through `user`.
bool K7GFXVertexState::RetryBufferCreation(JobOwnerBase*, void* user) {
    auto* state = static_cast<K7GFXVertexState*>(user);
    if (!state) return false;
    // One entry for each slot a state can have. Each call of the lambda adds at most one handle
    // and the loops below are clamped, so `started` cannot run past the end.
    JobHandleBase handles[kMaxIndexBuffers + kGFXPlatformMaxVertexBuffers];
    int32_t started = 0;
    auto retry = [&](K7GFXBuffer* b) {
        if (!b) return;
        // A loaded buffer whose job failed reads its source again; a buffer built on the CPU that the
        // state's creation job could not make is made from its CPU copy.
        JobHandleBase h;
        // The source stream has precedence: a failed buffer that has both a source and a CPU copy
        // is read again. One that failed without a source, or whose own job succeeded, goes on to
        // the second test, where an existing platform buffer or a missing CPU copy leaves it
        // alone.
        if (b->GetJobOwner().Wait() != 0 && b->GetSourceStream()) {
            h = b->StartCreateJob();
        } else if (b->GetCPUCopy() && !b->GetPlatformBuffer()) {
            auto* job = new BufferUploadJob(b);
            h = JobHandleBase::Adopt(job);
            // The buffer's own owner gets the new job too, so that a later Wait on the buffer
            // answers for this attempt and not for the earlier one.
            b->GetResourceJobOwner().SetCreationJob(h);
            JobScheduler::Enqueue(job);
        }
        // The handle stays empty for a buffer that needed nothing, and such handles must not be
        // counted as started work.
        if (!h.IsEmpty()) handles[started++] = h;
    };
    // The counts are public fields, so they are clamped here to keep the index inside the slot
    // arrays.
    for (uint32_t i = 0; i < std::min(state->mIndexBufferCount, kMaxIndexBuffers); ++i)
        retry(state->mpIndexBuffers[i].get());
    for (uint32_t i = 0; i < std::min(state->mVertexBufferCount, kGFXPlatformMaxVertexBuffers); ++i)
        retry(state->mpVertexBuffers[i].get());
    // With nothing restarted the state's owner keeps its earlier job and result.
    if (started == 0) return false;
    state->mJobOwner.SetCreationJob(JobHandleBase::Combine(handles, started));
    return true;
}

// The reference held in `mpState` keeps the state and its buffers alive until the job is
// destroyed.
K7MeshVertexStateCreateJob::K7MeshVertexStateCreateJob(K7GFXVertexState* state)
    : Job(eJobQueue_Default, JobPriority::Now(), eJobFlag_RenderThread), mpState(state) {}

K7MeshVertexStateCreateJob::~K7MeshVertexStateCreateJob() = default;

Job* K7MeshVertexStateCreateJob::Run(JobWorker*) {
    K7GFXVertexState* s = mpState.get();
    bool failed = false;
    if (s) {
        // `|=` does not short-circuit, so a failed buffer does not stop the ones after it from
        // being created, and a retry has only the missing ones left to make. Empty slots are
        // skipped and do not count as failures.
        for (uint32_t i = 0; i < std::min(s->mVertexBufferCount, kGFXPlatformMaxVertexBuffers); ++i)
            if (K7GFXBuffer* b = s->mpVertexBuffers[i].get()) failed |= !b->CreateFromCpuCopy();
        for (uint32_t i = 0; i < std::min(s->mIndexBufferCount, K7GFXVertexState::kMaxIndexBuffers); ++i)
            if (K7GFXBuffer* b = s->mpIndexBuffers[i].get()) failed |= !b->CreateFromCpuCopy();
    }
    SetResult(failed ? eJobResult_Failed : eJobResult_Ok);
    return nullptr;
}

// ---- The stored form ----

namespace {

// Inclusive: code 42 is accepted, 43 is refused.
constexpr uint32_t kMaxFormat = 42;

// Whether what a read gave can be drawn from: counts in their limits, attributes inside their buffers.
bool CheckCounts(const K7GFXVertexState& s) {
    // These counts bound every later loop over the fixed arrays, so a read checks them before
    // using them. For example, 5 index buffers are refused because the state has 4 slots.
    if (s.mAttributeCount > kGFXPlatformMaxAttributes || s.mVertexBufferCount > kGFXPlatformMaxVertexBuffers ||
        s.mIndexBufferCount > K7GFXVertexState::kMaxIndexBuffers) {
        RenderLog("a stored vertex state's counts %u attributes, %u vertex and %u index buffers pass the limits",
                  s.mAttributeCount, s.mVertexBufferCount, s.mIndexBufferCount);
        return false;
    }
    return true;
}

// A read calls this twice: first without strides, before any buffer object is made, then with
// them, once the buffers' descriptions have been read.
bool CheckAttributes(const K7GFXVertexState& s, bool withStrides) {
    for (uint32_t i = 0; i < s.mAttributeCount; ++i) {
        const GFXPlatformAttributeParams& a = s.mAttributes[i];
        // The casts turn negative values into huge ones, so one comparison covers both ends: a
        // buffer index of -1 becomes 4294967295 and is refused. The format must pass here before
        // its byte size is looked up below.
        if (uint32_t(a.mBufferIndex) >= s.mVertexBufferCount || uint32_t(a.mFormat) > kMaxFormat ||
            a.mAttribute < -1 || a.mAttribute > 6) {
            RenderLog("a stored vertex attribute (kind %d, format %d, buffer %d) is not valid", a.mAttribute,
                      a.mFormat, a.mBufferIndex);
            return false;
        }
        if (!withStrides) continue;
        const K7GFXBuffer* b = s.mpVertexBuffers[a.mBufferIndex].get();
        // The sum is made in 64 bits so it cannot wrap. An offset of -4 with a 4-byte format gives
        // 4294967296 and is refused, where 32 bits would give 0 and pass. In a stride of 16, a
        // 4-byte attribute fits at offset 12 (end 16) but not at 16 (end 20).
        const uint64_t end = uint64_t(uint32_t(a.mBufferOffset)) +
                             GFXPlatform::GetFormatByteSize(a.mFormat).mByteSize;
        if (!b || end > b->mStride) {
            RenderLog("a stored vertex attribute at offset %d passes its buffer's stride of %u", a.mBufferOffset,
                      b ? b->mStride : 0u);
            return false;
        }
    }
    return true;
}

// Zeroes the counts so that loops bounded by them touch nothing in the rejected state. Buffers
// already in the slots are not released here; the caller clears them.
int32_t FailRead(K7GFXVertexState* s) {
    s->mAttributeCount = 0;
    s->mVertexBufferCount = 0;
    s->mIndexBufferCount = 0;
    return eMetaOp_Fail;
}

}  // namespace

// One path serves both directions, so the order of the steps is the stored layout and reading and
// writing cannot drift apart.
int32_t K7GFXVertexState::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                                  MetaMemberDescription* member, void* userData) {
    auto* s = static_cast<K7GFXVertexState*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!s || !stream) return eMetaOp_Fail;
    // This function is itself installed as the type's serialize operation, so the default one is
    // fetched directly to handle the registered members, the four counts.
    MetaOperation serialize = Meta::GetDefaultOperation(::MetaOperation_Serialize);
    if (!serialize) return eMetaOp_Fail;
    const bool reading = stream->IsRead();
    // A write can check its counts before anything goes out; a read has them only after the
    // default operation, hence the second check below.
    if (!reading && !CheckCounts(*s)) return eMetaOp_Fail;
    int32_t result = serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed) return result;
    if (reading && !CheckCounts(*s)) return FailRead(s);

    MetaClassDescription* attributeType = GetMetaClassDescription<GFXPlatformAttributeParams>();
    for (uint32_t i = 0; i < s->mAttributeCount; ++i) {
        result = Meta::PerformOperation(&s->mAttributes[i], attributeType, nullptr, ::MetaOperation_Serialize,
                                        userData);
        if (result != eMetaOp_Succeed) return result;
    }
    // Checked before any buffer is allocated; the offsets have to wait until the strides are
    // known.
    if (reading && !CheckAttributes(*s, false)) return FailRead(s);

    MetaClassDescription* bufferType = GetMetaClassDescription<K7GFXBuffer>();
    // Shared by the index and vertex slots. The `int32_t` casts give all returns one type, which
    // the lambda's deduced return type requires.
    auto buffers = [&](Ptr<K7GFXBuffer>* slots, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // A read replaces whatever the slot held with a fresh buffer, which the slot then
            // references.
            if (reading) slots[i] = new K7GFXBuffer;
            if (!slots[i]) {
                RenderLog("a vertex state to be stored lacks buffer %u", i);
                return int32_t(eMetaOp_OutOfMemory);
            }
            const int32_t r = Meta::PerformOperation(slots[i].get(), bufferType, nullptr,
                                                     ::MetaOperation_Serialize, userData);
            if (r != eMetaOp_Succeed) return r;
        }
        return int32_t(eMetaOp_Succeed);
    };
    // Index buffers come before vertex buffers in the stream; swapping the two calls would misread
    // existing data.
    result = buffers(s->mpIndexBuffers, s->mIndexBufferCount);
    if (result == eMetaOp_Succeed) result = buffers(s->mpVertexBuffers, s->mVertexBufferCount);
    if (result != eMetaOp_Succeed || !reading) return result;
    if (!CheckAttributes(*s, true)) {
        // All slots are cleared, not just those below the counts, so no buffer from the rejected
        // read stays referenced.
        for (Ptr<K7GFXBuffer>& b : s->mpIndexBuffers)
            b.Clear();
        for (Ptr<K7GFXBuffer>& b : s->mpVertexBuffers)
            b.Clear();
        return FailRead(s);
    }
    // Layouts are built from the attributes and buffers, so this waits until both have been read
    // and checked.
    s->RebuildVertexLayouts();

    JobHandleBase handles[kMaxIndexBuffers + kGFXPlatformMaxVertexBuffers];
    int32_t started = 0;
    // Loads start only after the whole description has passed, so a rejected state launches none.
    // No null test is needed: the read above filled every slot below the counts.
    auto load = [&](K7GFXBuffer* b) {
        JobHandleBase h = b->LoadDataAndCreate(stream);
        if (!h.IsEmpty()) handles[started++] = h;
    };
    for (uint32_t i = 0; i < s->mIndexBufferCount; ++i)
        load(s->mpIndexBuffers[i].get());
    for (uint32_t i = 0; i < s->mVertexBufferCount; ++i)
        load(s->mpVertexBuffers[i].get());
    // The combined handle makes the state count as creating while its buffers load, which is what
    // the frame check looks at. Success below means the description was read, not that the loads
    // have finished.
    if (started > 0) s->mJobOwner.SetCreationJob(JobHandleBase::Combine(handles, started));
    return eMetaOp_Succeed;
}

namespace {

void* NewState() { return new K7GFXVertexState; }
// A state made by NewState has no reference yet: one taken and dropped hands it to the deferred release.
void DeleteState(void* object) {
    if (!object) return;
    auto* s = static_cast<K7GFXVertexState*>(object);
    s->ModifyRefCount(1);
    s->ModifyRefCount(-1);
}

}  // namespace

void MetaType<GFXPlatformAttributeParams>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description is given the addresses of these entries, which must outlive
    // this call.
    static MetaMemberDescription sMembers[5];
    d->mTypeFunctions = &MetaTypeFunctionsOf<GFXPlatformAttributeParams>::kTable;
    const GFXPlatformAttributeParams probe;
    MetaClassDescription* int32Type = GetMetaClassDescription<int32_t>();
    MetaClassDescription* uint32Type = GetMetaClassDescription<uint32_t>();
    // Registered as signed, since -1 is a valid kind: it marks an unused slot.
    d->AddMember(&sMembers[0], "mAttribute", Meta::MemberOffset(probe, &probe.mAttribute), 0, int32Type);
    d->AddMember(&sMembers[1], "mFormat", Meta::MemberOffset(probe, &probe.mFormat), 0, uint32Type);
    d->AddMember(&sMembers[2], "mAttributeIndex", Meta::MemberOffset(probe, &probe.mAttributeIndex), 0,
                 uint32Type);
    d->AddMember(&sMembers[3], "mBufferIndex", Meta::MemberOffset(probe, &probe.mBufferIndex), 0, uint32Type);
    d->AddMember(&sMembers[4], "mBufferOffset", Meta::MemberOffset(probe, &probe.mBufferOffset), 0, uint32Type);
}

void MetaType<K7GFXVertexState>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &K7GFXVertexState::MetaOperation_Serialize},
    };
    // States are shared through references, never copied or placed.
    static constexpr MetaTypeFunctions kFunctions{&NewState, &DeleteState, nullptr, nullptr, nullptr, nullptr};
    // Only the counts are registered. The attribute and buffer arrays are stored by
    // MetaOperation_Serialize, while the base, the layouts and the platform state are not stored.
    static MetaMemberDescription sMembers[4];
    d->mTypeFunctions = &kFunctions;
    d->InstallOperations(sOperations);
    // The offsets are measured on a real object. As states are reference-counted, this one is made
    // on the heap and released through the holder, not declared as a local.
    Ptr<K7GFXVertexState> holder(new K7GFXVertexState);
    const K7GFXVertexState& probe = *holder;
    MetaClassDescription* uint32Type = GetMetaClassDescription<uint32_t>();
    d->AddMember(&sMembers[0], "mVertexCountPerInstance", Meta::MemberOffset(probe, &probe.mVertexCountPerInstance),
                 0, uint32Type);
    d->AddMember(&sMembers[1], "mIndexBufferCount", Meta::MemberOffset(probe, &probe.mIndexBufferCount), 0,
                 uint32Type);
    d->AddMember(&sMembers[2], "mVertexBufferCount", Meta::MemberOffset(probe, &probe.mVertexBufferCount), 0,
                 uint32Type);
    d->AddMember(&sMembers[3], "mAttributeCount", Meta::MemberOffset(probe, &probe.mAttributeCount), 0,
                 uint32Type);
}
