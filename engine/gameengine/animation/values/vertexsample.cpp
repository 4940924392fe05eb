// Vertex sample data: the arrays, their arithmetic and stored form, and the
// copy-on-write samples.
#include "gameengine/animation/values/vertexsample.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

// Keeps arrays of vertex samples in reference-counted blocks, does float arithmetic on them and
// shares them copy-on-write. A sample calls MakeUnique before it changes its array, which copies
// the array only when others hold it too. Buffers are obtained through AllocBytes, which may
// switch an array from scratch memory to the heap, and are released through the allocator the
// array then names. The key arithmetic at the end joins these steps: it starts from one key's
// sample, makes it unique, then blends or normalises it.
QV_DEFINE_SIZE_CLASS_ALLOCATION(K7VertexSampleDataBase)

// ---------------------------------------------------------------------------
// K7HeapAllocator

namespace {
// Constant initialisation makes both adapters usable from static constructors in other files.
// Their addresses also matter: AllocBytes recognises the scratch adapter by its pointer.
constinit K7HeapAllocator gHeapAllocator;
constinit K7FastTempAllocator gFastTempAllocator;
}  // namespace

// A negative size would become a huge size_t, so it is refused before the cast.
void* K7HeapAllocator::Alloc(int32_t size) { return size < 0 ? nullptr : Memory::Alloc(size_t(size), 16); }
void K7HeapAllocator::Free(void* memory) { Memory::Free(memory); }
K7HeapAllocator* K7HeapAllocator::GetDefault() { return &gHeapAllocator; }

// Alignment to 4 is enough for floats, and the SSE2 loop in Lerp uses unaligned loads and stores.
void* K7FastTempAllocator::Alloc(int32_t size) {
    return size < 0 ? nullptr : ThreadScratch::Alloc(size_t(size), 4);
}
K7FastTempAllocator* K7FastTempAllocator::GetDefault() { return &gFastTempAllocator; }

// ---------------------------------------------------------------------------
// K7VertexSampleDataBase

namespace {

// 12 bytes a sample make 3 floats.
constexpr int32_t kFloatsPerSample = K7VertexSampleDataBase::kSampleSize / int32_t(sizeof(float));

// An array without an allocator counts as a heap one, for allocating and freeing alike.
IK7Allocator* AllocatorOf(const K7VertexSampleDataBase& data) {
    return data.mpAllocator ? data.mpAllocator : K7HeapAllocator::GetDefault();
}

// Buffers are counted in int32 bytes; a larger one is refused. When the
// scratch adapter cannot serve (no scratch buffer on the thread, too little
// left, or the buffer lent out), the heap does, and the array's allocator
// follows so that the block goes back where it came from.
void* AllocBytes(K7VertexSampleDataBase& data, size_t bytes) {
    // With 12-byte samples the limit is 178956970 of them.
    if (bytes > size_t(INT32_MAX)) return nullptr;
    IK7Allocator* allocator = AllocatorOf(data);
    void* block = allocator->Alloc(int32_t(bytes));
    if (!block && allocator == K7FastTempAllocator::GetDefault()) {
        block = K7HeapAllocator::GetDefault()->Alloc(int32_t(bytes));
        // This replaces the allocator that any earlier buffer came from, so a caller that still
        // holds one must note its allocator before calling, as Resize does.
        if (block) data.mpAllocator = K7HeapAllocator::GetDefault();
    }
    return block;
}

}  // namespace

// The allocator comes from the argument and not from other, so scratch samples can be copied into
// a heap array.
K7VertexSampleDataBase::K7VertexSampleDataBase(const K7VertexSampleDataBase& other, IK7Allocator* allocator)
    : mpAllocator(allocator ? allocator : K7HeapAllocator::GetDefault()),
      mNumVerts(other.mNumVerts),
      mVertSize(other.mVertSize) {
    const size_t bytes = size_t(other.mNumVerts) * size_t(other.mVertSize);
    if (bytes == 0 || !other.mpData) {
        // A source without a buffer is copied as empty, whatever count it carries, so the copy
        // never claims samples it lacks.
        mNumVerts = other.mpData ? other.mNumVerts : 0;
        return;
    }
    mpData = static_cast<uint8_t*>(AllocBytes(*this, bytes));
    if (!mpData) {
        EngineLog("animation", "vertex samples: no room to copy %d samples", other.mNumVerts);
        // A constructor returns no result, so a failed copy shows up as an array of zero samples.
        mNumVerts = 0;
        return;
    }
    std::memcpy(mpData, other.mpData, bytes);
}

K7VertexSampleDataBase::~K7VertexSampleDataBase() {
    if (mpData) AllocatorOf(*this)->Free(mpData);
    mpData = nullptr;
}

void K7VertexSampleDataBase::SetSample(int32_t i, const void* source) {
    if (i < 0 || i >= mNumVerts || !mpData || !source) return;
    std::memcpy(mpData + size_t(i) * size_t(mVertSize), source, size_t(mVertSize));
}

bool K7VertexSampleDataBase::Resize(int32_t n) {
    if (n < 0) return false;
    // The same count keeps buffer and contents as they are; nothing is zeroed.
    if (n == mNumVerts) return true;
    uint8_t* data = nullptr;
    // The old buffer goes back to the allocator it came from, even when the
    // new one had to come from the heap.
    IK7Allocator* const previous = AllocatorOf(*this);
    const size_t bytes = size_t(n) * size_t(mVertSize);
    if (bytes > 0) {
        data = static_cast<uint8_t*>(AllocBytes(*this, bytes));
        if (!data) {
            EngineLog("animation", "vertex samples: no room for %d samples", n);
            // The old buffer, count and allocator are all still in place here, since AllocBytes
            // changes the allocator only when it succeeds.
            return false;
        }
        // Samples gained by growing start at zero, which the arithmetic relies on: going from 2 to
        // 5 keeps the first two and leaves three zero samples to add to or blend from.
        std::memset(data, 0, bytes);
        const int32_t kept = n < mNumVerts ? n : mNumVerts;
        if (mpData && kept > 0) std::memcpy(data, mpData, size_t(kept) * size_t(mVertSize));
    }
    if (mpData) previous->Free(mpData);
    mpData = data;
    mNumVerts = n;
    return true;
}

int32_t K7VertexSampleDataBase::ModifyRefCount(int32_t delta) {
    // fetch_add gives the count before the change, hence the added delta. Acquire-release order
    // lets the thread that deletes see the writes other holders made before letting go.
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count == 0) delete this;
    // Returns the local copy, as the object may be gone by now. A caller that gets 0 must not use
    // its pointer again.
    return count;
}

bool K7VertexSampleDataBase::operator==(const K7VertexSampleDataBase& o) const {
    if (mNumVerts != o.mNumVerts || mVertSize != o.mVertSize) return false;
    const size_t bytes = size_t(mNumVerts) * size_t(mVertSize);
    if (bytes == 0 || mpData == o.mpData) return true;
    // Compares bytes, not float values: 0.0 and -0.0 differ, while NaNs with the same bits are
    // equal.
    return mpData && o.mpData && std::memcmp(mpData, o.mpData, bytes) == 0;
}

bool K7VertexSampleDataBase::Prepared(const K7VertexSampleDataBase& other, const char* what) {
    // An empty other is no error: the operation just leaves this array unchanged, so a blend
    // towards nothing has no effect.
    if (other.mNumVerts <= 0 || !other.mpData) return false;
    if (mVertSize != kSampleSize || other.mVertSize != kSampleSize) {
        EngineLog("animation", "vertex samples: %s of %d-byte samples into %d-byte ones refused", what,
                  other.mVertSize, mVertSize);
        return false;
    }
    // Grows but never shrinks. With 10 samples here and 4 in other, the loops change the first 4
    // and leave the rest alone.
    return mNumVerts >= other.mNumVerts || Resize(other.mNumVerts);
}

// The loops run over the floats of other's samples: the same result as a
// loop of four samples at a time with the rest one by one.
void K7VertexSampleDataBase::AddScaled(const K7VertexSampleDataBase& other, float w) {
    if (!Prepared(other, "a scaled add")) return;
    // Taken only after Prepared, which may have moved the buffer by resizing it.
    float* __restrict out = GetSample(0);
    const float* __restrict in = other.GetSample(0);
    const int32_t n = other.mNumVerts * kFloatsPerSample;
    for (int32_t i = 0; i < n; ++i)
        out[i] += w * in[i];
}

void K7VertexSampleDataBase::Lerp(const K7VertexSampleDataBase& other, float t) {
    // A blend with itself changes nothing, and the __restrict pointers below must not refer to the
    // same floats.
    if (&other == this || !Prepared(other, "a blend")) return;
    float* __restrict out = GetSample(0);
    const float* __restrict in = other.GetSample(0);
    const int32_t n = other.mNumVerts * kFloatsPerSample;
    int32_t i = 0;
#if defined(__SSE2__)
    // Four floats a step with SSE2 (the same operations, so the same
    // results); the rest one by one.
    const __m128 factor = _mm_set1_ps(t);
    // 5 samples are 15 floats: three steps handle 12 and the loop after this one the last 3.
    // Without SSE2 that loop does them all.
    for (; i + 4 <= n; i += 4) {
        const __m128 o = _mm_loadu_ps(out + i);
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(in + i), o);
        _mm_storeu_ps(out + i, _mm_add_ps(o, _mm_mul_ps(d, factor)));
    }
#endif
    for (; i < n; ++i)
        out[i] += (in[i] - out[i]) * t;
}

// 1 x a sample is the sample itself: the scaled add serves.
void K7VertexSampleDataBase::Add(const K7VertexSampleDataBase& other) { AddScaled(other, 1.0f); }

// Samples this array lacks are first added as zeros, so they end up as the negated samples of
// other.
void K7VertexSampleDataBase::Subtract(const K7VertexSampleDataBase& other) {
    if (!Prepared(other, "a subtraction")) return;
    float* out = GetSample(0);
    const float* in = other.GetSample(0);
    const int32_t n = other.mNumVerts * kFloatsPerSample;
    for (int32_t i = 0; i < n; ++i)
        out[i] -= in[i];
}

void K7VertexSampleDataBase::Normalize() {
    if (!mpData || mVertSize != kSampleSize) return;
    for (int32_t i = 0; i < mNumVerts; ++i) {
        float* v = GetSample(i);
        const float lsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // Leaves near-zero vectors as they are; dividing by a zero length would fill them with
        // NaN.
        if (lsq < 1e-20f) continue;
        const float len = std::sqrt(lsq);
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

int32_t K7VertexSampleDataBase::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<K7VertexSampleDataBase*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // Must come first: on a read it fills in the counts from which the size of the sample bytes is
    // worked out.
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    if (stream->IsWrite()) {
        const int64_t bytes = self->mpData ? int64_t(self->mNumVerts) * int64_t(self->mVertSize) : 0;
        if (bytes > 0 && !stream->serialize_bytes(self->mpData, uint32_t(bytes))) return eMetaOp_Fail;
        return eMetaOp_Succeed;
    }
    if (!stream->IsRead()) return eMetaOp_Fail;
    // The old buffer goes before the new counts are checked, and the pointer is cleared so that a
    // refused read leaves no dangling one.
    if (self->mpData) AllocatorOf(*self)->Free(self->mpData);
    self->mpData = nullptr;
    // The stored counts size the read: only 12-byte samples, and no more
    // bytes than the stream holds.
    const int64_t bytes = int64_t(self->mNumVerts) * int64_t(self->mVertSize);
    if (self->mNumVerts < 0 || (self->mNumVerts > 0 && self->mVertSize != kSampleSize) || bytes > INT32_MAX ||
        uint64_t(bytes) > stream->GetRemaining()) {
        EngineLog("animation", "vertex samples: %d samples of %d bytes stored, refused (%llu bytes left)",
                  self->mNumVerts, self->mVertSize, static_cast<unsigned long long>(stream->GetRemaining()));
        // Back to a valid empty array, so the refused counts cannot be used with a null buffer.
        self->mNumVerts = 0;
        self->mVertSize = kSampleSize;
        return eMetaOp_Fail;
    }
    if (bytes == 0) return eMetaOp_Succeed;
    self->mpData = static_cast<uint8_t*>(AllocBytes(*self, size_t(bytes)));
    if (!self->mpData) {
        self->mNumVerts = 0;
        return eMetaOp_OutOfMemory;
    }
    if (!stream->serialize_bytes(self->mpData, uint32_t(bytes))) {
        EngineLog("animation", "vertex samples: the samples are cut short");
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// K7VertexBufferSample

template <class D, class A>
K7VertexSampleDataBase* K7VertexBufferSample<D, A>::EnsureData() {
    if (!mpData) mpData = new K7VertexSampleDataBase();
    return mpData.get();
}

template <class D, class A>
K7VertexSampleDataBase* K7VertexBufferSample<D, A>::MakeUnique() {
    if (!mpData) return EnsureData();
    // A count of 1 means this sample is the only holder and may write in place. Otherwise it moves
    // to a heap copy and the other holders keep the old contents.
    if (mpData->mRefCount.load(std::memory_order_acquire) > 1) {
        K7VertexSampleDataBase* copy = new K7VertexSampleDataBase(*mpData, K7HeapAllocator::GetDefault());
        if (copy) mpData = copy;
    }
    return mpData.get();
}

template <class D, class A>
bool K7VertexBufferSample<D, A>::CopySamples(const K7VertexBufferSample& source) {
    K7VertexSampleDataBase* data = MakeUnique();
    const int32_t count = source.GetNumVerts();
    if (!data) return false;
    if (count > 0 && source.mpData->mVertSize != data->mVertSize) {
        EngineLog("animation", "vertex samples: %d-byte samples cannot be copied into %d-byte ones",
                  source.mpData->mVertSize, data->mVertSize);
        return false;
    }
    // Sets the count exactly, dropping surplus samples too, unlike the arithmetic, which only
    // grows an array.
    if (!data->Resize(count)) return false;
    if (count > 0 && data->mpData && source.mpData->mpData)
        std::memcpy(data->mpData, source.mpData->mpData, size_t(count) * size_t(data->mVertSize));
    return true;
}

template <class D, class A>
int32_t K7VertexBufferSample<D, A>::MetaOperation_Serialize(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData) {
    auto* self = static_cast<K7VertexBufferSample*>(object);
    if (!self || !userData) return eMetaOp_Fail;
    // Made unique first, so that reading new samples from a stream does not change those of other
    // holders.
    K7VertexSampleDataBase* data = self->MakeUnique();
    if (!data) return eMetaOp_OutOfMemory;
    // Every failure of the inner operation, running out of memory included, comes back as
    // eMetaOp_Fail.
    return Meta::PerformOperation(data, GetMetaClassDescription<K7VertexSampleDataBase>(), nullptr,
                                  ::MetaOperation_Serialize, userData) == eMetaOp_Succeed
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

template class K7VertexBufferSample<K7PositionSampleData, K7HeapAllocator>;
template class K7VertexBufferSample<K7NormalSampleData, K7HeapAllocator>;

// ---------------------------------------------------------------------------
// Key arithmetic

template <class D, class A>
auto KeyframedArithmetic<K7VertexBufferSample<D, A>>::Linear(const S& lo, const S& hi, float u) -> S {
    // Near the end of the segment an empty earlier key has nothing to add, so the later sample is
    // returned as it is, without a blend.
    if (u > 0.999999f && !lo.mpData) return hi;
    // The later key is given empty data when it has none, so a later blend
    // from it copies instead of sharing. The keys are the value's own samples
    // (never const objects); only a key without data is written.
    if (!hi.mpData) const_cast<S&>(hi).EnsureData();
    // MakeUnique keeps the blend out of the key's own array. If lo has no data, out starts empty
    // and Lerp grows it with zeros, so a later x of 4 at u = 0.5 gives 2.
    S out = lo;
    K7VertexSampleDataBase* data = out.MakeUnique();
    if (data && hi.mpData) data->Lerp(*hi.mpData, u);
    return out;
}

template <class D, class A>
auto KeyframedArithmetic<K7VertexBufferSample<D, A>>::Curve(const S& p0, const S&, const S&, const S&, float)
    -> S {
    S segment[4];
    ConstantSegment(segment, p0);
    // Only the first entry is used and the curve parameter is ignored, so the result is the same
    // along the whole segment.
    S out = segment[0];
    // Normalising works in place, so it needs an array of its own, or it would rewrite the control
    // key.
    K7VertexSampleDataBase* data = out.MakeUnique();
    if constexpr (S::kNormals)
        if (data) data->Normalize();
    return out;
}

template struct KeyframedArithmetic<K7PositionSample>;
template struct KeyframedArithmetic<K7NormalSample>;
