// K7GFXBufferPool: the buckets, the frame contexts and the fence ring.
#include "gameengine/render/gfx/k7gfxbufferpool.h"

#include <atomic>
#include <cstring>

#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/base/renderlog.h"

// One pooled object: a buffer (with its upload companion), an upload chunk or a dynamic texture.
struct K7GFXBufferPoolNode {
    // Tells which union member holds the key and which object pointers are set, so it has to be
    // checked before the key is read.
    enum : uint32_t { eKind_Buffer = 0, eKind_Chunk = 1, eKind_Texture = 2 };
    K7GFXBufferPoolNode* mpNext = nullptr;
    uint32_t mKind = eKind_Buffer;
    // The full hash, kept so that a node finds its bucket again on return and most mismatches are
    // rejected without comparing keys.
    uint32_t mHash = 0;
    union {
        K7GFXBufferKey mBufferKey;
        uint32_t mChunkWords;
        K7GFXTextureKey mTextureKey;
    };
    // The node owns one reference to its buffer, its companion and its chunk. The texture is owned
    // outright and destroyed with the node.
    K7GFXBuffer* mpBuffer = nullptr;
    K7GFXBuffer* mpCompanion = nullptr;
    K7EffectParameterBuffer* mpChunk = nullptr;
    K7Texture* mpTexture = nullptr;

    // A union needs one member initialised; the acquire functions then assign the key that fits
    // the kind.
    K7GFXBufferPoolNode() : mTextureKey() {}
    // Whether the GPU may still read it after its frame: CPU-written objects wait for the fence.
    bool WaitsForFence() const {
        // Chunks and textures wait in every case. A buffer waits only if its access includes CPU
        // writes, including when the writes go through a companion.
        return mKind != eKind_Buffer || (mBufferKey.mAccess & K7GFXBufferKey::eAccess_CPUWrite);
    }
    uint64_t Bytes() const;
    void ReleaseObjects();
};

namespace {

std::atomic<K7GFXBufferPool*> gPool{nullptr};

// The FNV-1a step: xor a byte, then multiply by the FNV prime, wrapping at 32 bits. The running
// hash is a parameter so that calls can be chained over several fields.
uint32_t Fnv1a(uint32_t hash, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

// A key with stride 0 and a format of 16-byte elements becomes the same key as one that states
// stride 16. Otherwise equal buffers would be pooled apart, and the first kind would be created
// with no stride.
K7GFXBufferKey Normalised(const K7GFXBufferKey& key) {
    K7GFXBufferKey k = key;
    if (k.mStride == 0 && k.mFormat != 0) k.mStride = GetGFXPlatformFormatInfo(k.mFormat).mByteSize;
    return k;
}

// Needed after a hash match, because different keys can share a hash.
bool SameKey(const K7GFXBufferKey& a, const K7GFXBufferKey& b) {
    return a.mFormat == b.mFormat && a.mAccess == b.mAccess && a.mUsage == b.mUsage && a.mCount == b.mCount &&
           a.mStride == b.mStride;
}

bool SameKey(const K7GFXTextureKey& a, const K7GFXTextureKey& b) {
    return a.mLayout == b.mLayout && a.mFormat == b.mFormat && a.mSamplerState == b.mSamplerState &&
           a.mWidth == b.mWidth && a.mHeight == b.mHeight && a.mDepth == b.mDepth;
}

}  // namespace

using Node = K7GFXBufferPoolNode;

uint64_t Node::Bytes() const {
    switch (mKind) {
        case eKind_Buffer:
            return (mpBuffer ? mpBuffer->GetMemorySize() : 0) +
                   (mpCompanion ? mpCompanion->GetMemorySize() : 0);
        case eKind_Chunk:
            return uint64_t(mChunkWords) * 4;
        default:
            return mpTexture ? mpTexture->mMemory.mSize : 0;
    }
}

// Drops the node's ownership but not the node itself, which callers delete afterwards. A buffer or
// chunk that someone else still references outlives this call. The pointers are cleared so that a
// repeated call releases nothing twice.
void Node::ReleaseObjects() {
    if (mpBuffer) mpBuffer->ModifyRefCount(-1);
    if (mpCompanion) mpCompanion->ModifyRefCount(-1);
    if (mpChunk) mpChunk->ModifyRefCount(-1);
    if (mpTexture) K7RenderResource::Destroy(mpTexture);
    mpBuffer = mpCompanion = nullptr;
    mpChunk = nullptr;
    mpTexture = nullptr;
}

// Normalises for itself, so a caller's raw key and its normalised form hash alike. The fields are
// fed in one by one in a fixed order.
uint32_t K7GFXBufferPool::HashKey(const K7GFXBufferKey& key) {
    const K7GFXBufferKey k = Normalised(key);
    uint32_t h = 0x117697CDu;
    h = Fnv1a(h, &k.mFormat, 4);
    h = Fnv1a(h, &k.mAccess, 4);
    h = Fnv1a(h, &k.mUsage, 4);
    h = Fnv1a(h, &k.mCount, 4);
    return Fnv1a(h, &k.mStride, 4);
}

uint32_t K7GFXBufferPool::HashChunk(uint32_t words) { return Fnv1a(0x1076963Au, &words, 4); }

uint32_t K7GFXBufferPool::HashTexture(const K7GFXTextureKey& key) {
    return Fnv1a(0x0F7694A7u, &key, sizeof key);
}

void K7GFXBufferPool::Create() {
    if (gPool.load(std::memory_order_acquire)) return;
    // The release store pairs with the acquire load in Get: a thread that sees the pointer also
    // sees the constructed pool.
    gPool.store(new K7GFXBufferPool, std::memory_order_release);
}

void K7GFXBufferPool::Destroy() {
    K7GFXBufferPool* p = Get();
    if (!p) return;
    // What still waits in a batch goes with the free objects: once the pool
    // is unregistered the batches' destructors hand nothing back.
    {
        // The lock is held only for this block, because FreeAll takes it itself and the pool that
        // contains it is deleted below.
        os::ScopedLock lock(p->mLock);
        p->EmptyBatchesLocked();
    }
    p->FreeAll();
    gPool.store(nullptr, std::memory_order_release);
    delete p;
}

K7GFXBufferPool* K7GFXBufferPool::Get() { return gPool.load(std::memory_order_acquire); }

K7GFXBufferPool::~K7GFXBufferPool() {
    // Destroy emptied the pool; the batches then go, last to first, with nothing to hand back.
    FreeAll();
}

// The caller holds mLock. Frame numbers are not compared with any completed frame, so the GPU must
// be done with the waiting nodes by now.
void K7GFXBufferPool::EmptyBatchesLocked() {
    for (ReleaseBatch& b : mSlots) {
        while (Node* n = b.mpFirst) {
            b.mpFirst = n->mpNext;
            PushFreeLocked(n);
        }
        b.mpLast = nullptr;
        b.mFrame = 0;
    }
    mWrite = mRead = mClosed = 0;
}

void K7GFXBufferPool::FreeAll() {
    // The nodes are first moved from the buckets to this private list under the lock, after which
    // no other thread can reach them and they can be destroyed without it.
    Node* all = nullptr;
    {
        os::ScopedLock lock(mLock);
        for (Node*& head : mpBuckets) {
            while (Node* n = head) {
                head = n->mpNext;
                n->mpNext = all;
                all = n;
            }
        }
    }
    // Releasing may run destructors: outside the lock.
    while (Node* n = all) {
        all = n->mpNext;
        n->ReleaseObjects();
        delete n;
    }
}

// The caller holds mLock. Nodes go in at the front, so the one returned last is the first that
// TakeFree meets. The bucket formula has to match the one in TakeFree.
void K7GFXBufferPool::PushFreeLocked(Node* node) {
    Node*& head = mpBuckets[node->mHash % kBucketCount];
    node->mpNext = head;
    head = node;
}

void K7GFXBufferPool::PushFenced(ReleaseBatch& slot, Node* node) {
    node->mpNext = slot.mpFirst;
    slot.mpFirst = node;
    // Nodes are added at the front, so the first one added stays the tail and mpLast is set just
    // once per batch.
    if (!slot.mpLast) slot.mpLast = node;
}

// Key must point to the type that belongs to the kind: a buffer key, a word count or a texture
// key. The node found is unlinked and then belongs to the caller; null means one has to be
// created.
Node* K7GFXBufferPool::TakeFree(uint32_t kind, uint32_t hash, const void* key, uint32_t keyBytes) {
    (void)keyBytes;
    os::ScopedLock lock(mLock);
    // Points at the link that leads to the current node, either the bucket head or the previous
    // node's mpNext, so both are unlinked the same way.
    Node** link = &mpBuckets[hash % kBucketCount];
    for (Node* n = *link; n; link = &n->mpNext, n = n->mpNext) {
        // The kind has to match before the key is compared, since the union holds a different type
        // for each kind.
        if (n->mKind != kind || n->mHash != hash) continue;
        const bool same =
            kind == Node::eKind_Buffer  ? SameKey(n->mBufferKey, *static_cast<const K7GFXBufferKey*>(key))
            : kind == Node::eKind_Chunk ? n->mChunkWords == *static_cast<const uint32_t*>(key)
                                        : SameKey(n->mTextureKey, *static_cast<const K7GFXTextureKey*>(key));
        if (!same) continue;
        *link = n->mpNext;
        n->mpNext = nullptr;
        return n;
    }
    return nullptr;
}

// Takes a matching free node or makes one, hands it to the frame's context and sets up the write.
// The result's pointers are borrowed: no reference is added for the caller, and the node can be
// reused once CloseFrame and, for CPU-written buffers, RetireFences have passed it on.
bool K7GFXBufferPool::Acquire(RenderFrame* frame, BufferResult* result, const K7GFXBufferKey& in) {
    K7GFXBufferPool* pool = Get();
    if (!pool || !frame || !result) return false;
    // Done before hashing so that the hash, the key comparison and the stride given to a new
    // buffer all agree.
    const K7GFXBufferKey key = Normalised(in);
    const uint32_t hash = HashKey(key);
    Node* n = pool->TakeFree(Node::eKind_Buffer, hash, &key, sizeof key);
    const bool created = n == nullptr;
    if (created) {
        n = new Node;
        n->mKind = Node::eKind_Buffer;
        n->mHash = hash;
        n->mBufferKey = key;
        // Device buffers are made by their first upload or CPU write: with
        // neither, the buffer never has one and whatever writes or reads it
        // on the GPU goes nowhere. Said once per pooled buffer, when it is made.
        if ((key.mAccess & (K7GFXBufferKey::eAccess_CPUWrite | K7GFXBufferKey::eAccess_Upload)) == 0)
            RenderLog("buffer pool: a buffer taken with no access mode (format %d, usage 0x%x, %u elements) "
                      "never gets a device buffer",
                      key.mFormat, key.mUsage, key.mCount);
        const bool cpuWritten = key.mAccess & K7GFXBufferKey::eAccess_CPUWrite;
        // Equality, not a bit test: a buffer with CPU writes as its sole access is written
        // directly, while any combination gets default access and receives its data by a copy.
        const int32_t access = key.mAccess == K7GFXBufferKey::eAccess_CPUWrite
                                   ? eGFXPlatformAccess_DynamicDiscard
                                   : eGFXPlatformAccess_Default;
        n->mpBuffer = K7GFXBuffer::Create(key.mUsage, key.mCount, key.mFormat, access);
        n->mpBuffer->mStride = key.mStride;
        n->mpBuffer->ModifyRefCount(1);
        if (cpuWritten && key.mAccess != K7GFXBufferKey::eAccess_CPUWrite && key.mStride) {
            // Rounds the size up to 16 bytes, then down to whole elements. Three elements of 4
            // bytes are 12 bytes, rounded to 16, giving 4 elements; five of 12 bytes are 60,
            // rounded to 64, giving 5. The result is never below the requested count.
            const uint64_t bytes = (uint64_t(key.mCount) * key.mStride + 15) / 16 * 16;
            n->mpCompanion =
                K7GFXBuffer::Create(0, uint32_t(bytes / key.mStride), key.mFormat, eGFXPlatformAccess_Upload);
            n->mpCompanion->mStride = key.mStride;
            n->mpCompanion->ModifyRefCount(1);
        }
    }
    RenderFrame::PoolContext* context = frame->GetPoolContext();
    if (context) {
        // Nodes are linked through mpNext alone, so a node can be in one list at a time: a bucket,
        // a frame context or a release batch.
        n->mpNext = context->mpHead;
        context->mpHead = n;
    }
    result->mpBuffer = n->mpBuffer;
    result->mpWrite = nullptr;
    // A new buffer is scheduled for upload once; a reused one went through that when it was made
    // and is only marked as used in this frame.
    if (key.mAccess & K7GFXBufferKey::eAccess_Upload) {
        if (created)
            frame->ScheduleBufferUpload(n->mpBuffer);
        else
            K7GFXResource::MarkUsedInFrame(n->mpBuffer, frame->GetFrameNumber());
    }
    if (key.mAccess & K7GFXBufferKey::eAccess_CPUWrite) {
        if (n->mpCompanion) {
            // The caller writes into the companion, and the frame is given a copy from it to the
            // main buffer.
            result->mpWrite = frame->UpdateBufferData(n->mpCompanion, 0);
            frame->AddBufferCopy(n->mpBuffer, n->mpCompanion);
        } else {
            result->mpWrite = frame->UpdateBufferData(n->mpBuffer, 0);
        }
    }
    // A node no frame holds goes back at once: its objects stay pooled.
    if (!context) pool->ReturnNodes(n);
    return true;
}

// Chunks match on the exact word count: a free chunk of 1000 words does not serve a request for
// 900. True means a chunk was obtained; mpWrite holds whatever the frame's allocation returned.
bool K7GFXBufferPool::AcquireUploadChunk(RenderFrame* frame, UploadChunk* result, uint32_t words) {
    K7GFXBufferPool* pool = Get();
    if (!pool || !frame || !result || words == 0) return false;
    const uint32_t hash = HashChunk(words);
    Node* n = pool->TakeFree(Node::eKind_Chunk, hash, &words, 4);
    if (!n) {
        n = new Node;
        n->mKind = Node::eKind_Chunk;
        n->mHash = hash;
        n->mChunkWords = words;
        n->mpChunk = new K7EffectParameterBuffer;
        n->mpChunk->Configure(words, K7EffectParameterBuffer::eUsage_Dynamic);
        n->mpChunk->mMemoryUsage = eRenderMemory_StreamingUniform;
        n->mpChunk->ModifyRefCount(1);
    }
    RenderFrame::PoolContext* context = frame->GetPoolContext();
    if (context) {
        n->mpNext = context->mpHead;
        context->mpHead = n;
    }
    result->mpChunk = n->mpChunk;
    result->mWords = words;
    // The size is passed in bytes, four for each word.
    result->mpWrite = frame->AllocateResourceUpdate(n->mpChunk, 0, words * 4, -1);
    if (!context) pool->ReturnNodes(n);
    return true;
}

bool K7GFXBufferPool::AcquireDynamicTexture(RenderFrame* frame, TextureResult* result,
                                            const K7GFXTextureKey& key, const char* name) {
    K7GFXBufferPool* pool = Get();
    if (!pool || !frame || !result) return false;
    // Layout 0 takes the plain upload below and layout 2 the volume upload with a depth. Others
    // are refused before a node is taken.
    if (key.mLayout != 0 && key.mLayout != 2) return false;
    const uint32_t hash = HashTexture(key);
    Node* n = pool->TakeFree(Node::eKind_Texture, hash, &key, sizeof key);
    if (!n) {
        n = new Node;
        n->mKind = Node::eKind_Texture;
        n->mHash = hash;
        n->mTextureKey = key;
        n->mpTexture = new K7Texture;
        // The name applies only when the texture is created. It is not part of the key, so a
        // reused texture keeps its first name.
        n->mpTexture->SetName(String(name ? name : "DynamicTexture"));
        n->mpTexture->mSamplerState.mData = key.mSamplerState;
        n->mpTexture->mResourceUsage = eResourceUsage_Dynamic;
    }
    RenderFrame::PoolContext* context = frame->GetPoolContext();
    if (context) {
        n->mpNext = context->mpHead;
        context->mpHead = n;
    }
    result->mpTexture = n->mpTexture;
    void* data = key.mLayout == 0
                     ? frame->AllocateTextureUpload(&result->mData, n->mpTexture, key.mWidth, key.mHeight,
                                                    key.mFormat, 0, 1)
                     : frame->AllocateTextureVolumeUpload(&result->mData, n->mpTexture, key.mWidth,
                                                          key.mHeight, key.mDepth, key.mFormat, 0, 1);
    if (!context) pool->ReturnNodes(n);
    // The texture is already set in the result when the upload allocation fails, so callers go by
    // the return value.
    return data != nullptr;
}

void K7GFXBufferPool::ReturnNodes(Node* list) {
    os::ScopedLock lock(mLock);
    while (Node* n = list) {
        // The next node is read first because PushFreeLocked overwrites mpNext.
        list = n->mpNext;
        PushFreeLocked(n);
    }
}

// Called with the frame's nodes once its GPU frame number is known. Nodes that need no fence
// become free at once, and the others join the batch for that frame.
void K7GFXBufferPool::CloseFrame(RenderFrame::PoolContext* context, uint32_t gpuFrame) {
    K7GFXBufferPool* pool = Get();
    if (!pool || !context) return;
    Node* list = context->mpHead;
    context->mpHead = nullptr;
    if (!list) return;
    os::ScopedLock lock(pool->mLock);
    // Frame number 0 means there is no fence to wait for, so all nodes go straight back to the
    // buckets.
    if (gpuFrame == 0) {
        while (Node* n = list) {
            list = n->mpNext;
            pool->PushFreeLocked(n);
        }
        return;
    }
    ReleaseBatch* slot = &pool->mSlots[pool->mWrite];
    // A slot with frame 0 is unused and is simply taken. If the write slot holds frame 7 and frame
    // 8 arrives, slot 7 is closed and writing moves on; more nodes for frame 7 join the same slot.
    if (slot->mFrame != 0 && slot->mFrame < gpuFrame) {
        // With every other slot closed the ring is full: the frame joins the write slot.
        if (pool->mClosed + 1 < kFenceSlots) {
            ++pool->mClosed;
            pool->mWrite = (pool->mWrite + 1) % kFenceSlots;
            slot = &pool->mSlots[pool->mWrite];
        }
    }
    // The frame number is only raised. Where two frames share a slot, the older nodes wait for the
    // newer frame, which delays their reuse but does not free any too early.
    if (slot->mFrame < gpuFrame) slot->mFrame = gpuFrame;
    while (Node* n = list) {
        list = n->mpNext;
        if (n->WaitsForFence())
            pool->PushFenced(*slot, n);
        else
            pool->PushFreeLocked(n);
    }
}

void K7GFXBufferPool::RetireFences(uint32_t completedGpuFrame) {
    K7GFXBufferPool* pool = Get();
    if (!pool) return;
    os::ScopedLock lock(pool->mLock);
    // Slots close in frame order, so the loop stops at the first one still pending: with 7 and 8
    // closed and 7 completed, one slot is retired. The write slot is not looked at, and its nodes
    // wait until a later frame closes it.
    while (pool->mClosed > 0 && pool->mSlots[pool->mRead].mFrame <= completedGpuFrame) {
        ReleaseBatch& s = pool->mSlots[pool->mRead];
        while (Node* n = s.mpFirst) {
            s.mpFirst = n->mpNext;
            pool->PushFreeLocked(n);
        }
        s.mpLast = nullptr;
        // Marks the slot as unused for CloseFrame when the ring comes round to it again.
        s.mFrame = 0;
        pool->mRead = (pool->mRead + 1) % kFenceSlots;
        --pool->mClosed;
    }
}

// Skips the fences altogether, so it suits only nodes the GPU will not read any more. The context
// is left empty and can be filled again.
void K7GFXBufferPool::ReturnToPool(RenderFrame::PoolContext* context) {
    K7GFXBufferPool* pool = Get();
    if (!pool || !context) return;
    Node* list = context->mpHead;
    context->mpHead = nullptr;
    pool->ReturnNodes(list);
}

// The caller must have detached the list from its context, because the nodes are relinked into the
// buckets.
void K7GFXBufferPool::ReturnToPool(Node* list) {
    K7GFXBufferPool* pool = Get();
    if (!pool || !list) return;
    pool->ReturnNodes(list);
}

// Takes whole nodes until the sum reaches the request, so it can overshoot: asked for 1000 bytes
// with nodes of 600 each, it releases two and returns 1200. Nodes in frame contexts or waiting for
// a fence are not touched.
uint64_t K7GFXBufferPool::ReleaseFreeMemory(uint64_t bytes) {
    K7GFXBufferPool* pool = Get();
    if (!pool) return 0;
    Node* taken = nullptr;
    uint64_t freed = 0;
    {
        os::ScopedLock lock(pool->mLock);
        for (Node*& head : pool->mpBuckets) {
            while (head && freed < bytes) {
                Node* n = head;
                head = n->mpNext;
                // Measured before the release, which clears the pointers that Bytes reads.
                freed += n->Bytes();
                n->mpNext = taken;
                taken = n;
            }
            if (freed >= bytes) break;
        }
    }
    // Releasing may run destructors: outside the lock.
    while (Node* n = taken) {
        taken = n->mpNext;
        n->ReleaseObjects();
        delete n;
    }
    return freed;
}

// Walks each bucket under the lock, so the cost grows with the number of free nodes.
uint32_t K7GFXBufferPool::GetFreeCount() {
    os::ScopedLock lock(mLock);
    uint32_t n = 0;
    for (Node* head : mpBuckets)
        for (Node* it = head; it; it = it->mpNext)
            ++n;
    return n;
}

// Leaves out the current write slot, which can hold waiting nodes while this returns 0.
uint32_t K7GFXBufferPool::GetClosedSlotCount() {
    os::ScopedLock lock(mLock);
    return mClosed;
}

// Covers all slots, including the write slot that is not closed yet.
uint32_t K7GFXBufferPool::GetFencedCount() {
    os::ScopedLock lock(mLock);
    uint32_t n = 0;
    for (const ReleaseBatch& s : mSlots)
        for (Node* it = s.mpFirst; it; it = it->mpNext)
            ++n;
    return n;
}
