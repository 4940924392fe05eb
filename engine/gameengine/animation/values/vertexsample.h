// Vertex sample data: the flat per-vertex arrays (three floats a vertex) of
// vertex animation, shared by reference count and copied before any write,
// and the sample value types K7VertexBufferSample<D, K7HeapAllocator> of
// positions and normals that keyframed, compressed and mixed vertex values
// carry.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

// Where a sample array's buffer comes from and goes back to. Each adapter
// has one constant-initialized instance, usable before start-up and never
// destroyed; arrays point at one of them.
class IK7Allocator {
public:
    constexpr IK7Allocator() = default;
    // Null when the memory cannot be had (a negative size among the cases).
    virtual void* Alloc(int32_t size) = 0;
    virtual void Free(void* memory) = 0;

protected:
    ~IK7Allocator() = default;
};

// The engine heap (alignment 16); Free of null does nothing. Persistent
// sample data, such as the keys of vertex values.
class K7HeapAllocator final : public IK7Allocator {
public:
    constexpr K7HeapAllocator() = default;
    void* Alloc(int32_t size) override;
    void Free(void* memory) override;
    static K7HeapAllocator* GetDefault();
};

// The calling thread's scratch buffer (alignment 4): null without a buffer,
// while it is lent out whole or when too little is left. Free does nothing:
// the memory comes back when the thread rewinds its scratch mark past it.
// For arrays that live only while a mixer blends.
class K7FastTempAllocator final : public IK7Allocator {
public:
    constexpr K7FastTempAllocator() = default;
    void* Alloc(int32_t size) override;
    void Free(void*) override {}
    // The vertex mixers' group averages take their buffers from it; where
    // it cannot serve, an array falls back to the heap adapter and points at
    // that instead.
    static K7FastTempAllocator* GetDefault();
};

// mNumVerts samples of mVertSize bytes (12: x, y, z) in one buffer. From the
// 32-byte size-class pool; the last Ptr released frees the buffer through
// the array's allocator and the object.
class K7VertexSampleDataBase {
public:
    QV_POOLED_ALLOCATION();
    static constexpr int32_t kSampleSize = 12;

    K7VertexSampleDataBase() = default;
    // Same counts as `other`, reference count 0, the bytes copied into a new
    // buffer from `allocator`.
    K7VertexSampleDataBase(const K7VertexSampleDataBase& other, IK7Allocator* allocator);
    K7VertexSampleDataBase& operator=(const K7VertexSampleDataBase&) = delete;
    ~K7VertexSampleDataBase();

    float* GetSample(int32_t i) { return reinterpret_cast<float*>(mpData + size_t(i) * size_t(mVertSize)); }
    const float* GetSample(int32_t i) const {
        return reinterpret_cast<const float*>(mpData + size_t(i) * size_t(mVertSize));
    }
    // Copies mVertSize bytes into sample i.
    // Specified with no engine user named.
    void SetSample(int32_t i, const void* source);
    // n samples: the first min(n, old) kept, new ones zero; false (nothing
    // changed) when no buffer can be had.
    bool Resize(int32_t n);
    // Atomic; the last reference deletes the array.
    int32_t ModifyRefCount(int32_t delta);

    // Specified with no engine user named.
    bool operator==(const K7VertexSampleDataBase& o) const;
    // Specified with no engine user named.
    bool operator!=(const K7VertexSampleDataBase& o) const { return !(*this == o); }

    // Sample by sample from 0 over other's samples, growing this array to
    // other's count first when it is shorter; an empty other changes nothing.
    // sample += w x other
    void AddScaled(const K7VertexSampleDataBase& other, float w);
    // sample += (other - sample) x t
    void Lerp(const K7VertexSampleDataBase& other, float t);
    // Specified with no engine user named.
    // sample += other
    void Add(const K7VertexSampleDataBase& other);
    // Specified with no engine user named.
    void Subtract(const K7VertexSampleDataBase& other);
    // Every sample to unit length; one with a squared length below 1e-20 stays.
    void Normalize();

    // The stored form: mNumVerts and mVertSize, then the raw samples.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    IK7Allocator* mpAllocator = K7HeapAllocator::GetDefault();
    std::atomic<int32_t> mRefCount{0};
    int32_t mNumVerts = 0;
    int32_t mVertSize = kSampleSize;
    uint8_t* mpData = nullptr;

private:
    bool Prepared(const K7VertexSampleDataBase& other, const char* what);
};

static_assert(sizeof(K7VertexSampleDataBase) == 32);

inline void PtrModifyRefCount(K7VertexSampleDataBase* data, int delta) { data->ModifyRefCount(delta); }

// Tags of the two sample kinds.
class K7PositionSampleData {};
class K7NormalSampleData {};

template <class D, class A = K7HeapAllocator>
class K7VertexBufferSample {
public:
    static constexpr bool kNormals = std::is_same_v<D, K7NormalSampleData>;

    // The array, made empty (12-byte samples, none) when there is none.
    K7VertexSampleDataBase* EnsureData();
    // The array, private to this sample: a shared one is copied first.
    K7VertexSampleDataBase* MakeUnique();
    // This sample's array made private and sized to the source's count, with
    // the source's samples copied in; false (logged) when no memory can be had.
    // The vertex-key decoders give their results and second key copies so.
    bool CopySamples(const K7VertexBufferSample& source);
    int32_t GetNumVerts() const { return mpData ? mpData->mNumVerts : 0; }

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Ptr<K7VertexSampleDataBase> mpData;
};

using K7PositionSample = K7VertexBufferSample<K7PositionSampleData, K7HeapAllocator>;
using K7NormalSample = K7VertexBufferSample<K7NormalSampleData, K7HeapAllocator>;

// The four slots of a segment that holds one sample wherever it is
// evaluated: each slot takes its own reference on the sample's array and
// releases what it held.
template <class T>
void ConstantSegment(T* out, const T& sample) {
    for (int32_t i = 0; i < 4; ++i)
        out[i] = sample;
}

// The key arithmetic of vertex samples for keyframed and compressed values.
// Linear is the blend of two samples: the result shares lo's array, or hi's
// when u is above 0.999999 and lo has none; otherwise hi is given an empty
// array when it has none and the result a private copy of lo's (an empty one
// when lo has none) moved toward hi's by u and grown to hi's count. lo never
// changes, and the result is not renormalised. Extrapolated (2 from - to) is
// that blend of `to` toward `from` at 2. A curve is the constant segment of
// its first control sample, made private (normals then normalised), whatever
// u; so is the slope of a curve, while that of a straight segment is its
// earlier key.
template <class D, class A>
struct KeyframedArithmetic<K7VertexBufferSample<D, A>> {
    using S = K7VertexBufferSample<D, A>;
    static constexpr bool kDefined = true;
    static constexpr bool kCurveFromFirst = true;
    static S Linear(const S& lo, const S& hi, float u);
    static S Extrapolated(const S& from, const S& to) { return Linear(to, from, 2.0f); }
    static S Curve(const S& p0, const S& p1, const S& p2, const S& p3, float u);
    static S LinearSlope(const S& lo, const S&, float) { return lo; }
    static S CurveSlope(const S& p0, const S& p1, const S& p2, const S& p3, float u) {
        return Curve(p0, p1, p2, p3, u);
    }
};

QV_META_TYPE_NAME(K7HeapAllocator, "class K7HeapAllocator");
QV_META_TYPE_NAME(K7PositionSampleData, "class K7PositionSampleData");
QV_META_TYPE_NAME(K7NormalSampleData, "class K7NormalSampleData");
QV_META_TYPE_NAME(K7VertexSampleDataBase, "class K7VertexSampleDataBase");
template <class D, class A>
struct MetaTypeName<K7VertexBufferSample<D, A>> : MetaTemplateTypeName<"class K7VertexBufferSample", D, A> {};

QV_META_DECLARE_TYPE(K7VertexSampleDataBase);
QV_META_DECLARE_TYPE(K7PositionSample);
QV_META_DECLARE_TYPE(K7NormalSample);

// The description of the array, which lives by its reference count alone:
// it makes nothing, and Delete and Destroy leave the array as it is.
struct K7VertexSampleDataTypeFunctions {
    static void Delete(void*) {}
    static void Destroy(void*) {}
    static constexpr MetaTypeFunctions kTable{nullptr, &Delete, nullptr, nullptr, &Destroy, nullptr};
};

extern template class K7VertexBufferSample<K7PositionSampleData, K7HeapAllocator>;
extern template class K7VertexBufferSample<K7NormalSampleData, K7HeapAllocator>;
extern template struct KeyframedArithmetic<K7PositionSample>;
extern template struct KeyframedArithmetic<K7NormalSample>;
