// Bodies of the CompressedKeys<T> template and its description; included
// only by the file that instantiates them (the generated file of the
// animation area's compressed.table).
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "gameengine/animation/values/compressedkeys.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalueimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

class LocationInfo;

namespace compressed_detail {

// A heap array of n values as ReadKeys and copies make it.
template <class T>
T* NewValueArray(int32_t n) {
    return static_cast<T*>(Memory::AllocFromHeap(eHeap_All, sizeof(T) * size_t(n), 32));
}

}  // namespace compressed_detail

template <class T>
CompressedKeys<T>::CompressedKeys(const CompressedKeys& source) : AnimationValueInterfaceBase(source) {
    const int32_t count = source.mNumKeys;
    const int32_t words = (count + 15) / 16;
    mNumKeys = source.mNumKeys;
    mpValues = source.mpValues;
    mpTimes = source.mpTimes;
    mpModes = source.mpModes;
    bool ok = true;
    if ((source.mOwnedArrays & eOwnValues) && source.mpValues) {
        mpValues = compressed_detail::NewValueArray<T>(count);
        if (mpValues) {
            for (int32_t i = 0; i < count; ++i)
                new (&mpValues[i]) T(source.mpValues[i]);
            mOwnedArrays |= eOwnValues;
        }
        ok = mpValues != nullptr;
    }
    if ((source.mOwnedArrays & eOwnTimes) && source.mpTimes) {
        mpTimes = static_cast<float*>(Memory::Alloc(sizeof(float) * size_t(count), 16));
        if (mpTimes) {
            std::memcpy(mpTimes, source.mpTimes, sizeof(float) * size_t(count));
            mOwnedArrays |= eOwnTimes;
        }
        ok = ok && mpTimes != nullptr;
    }
    if ((source.mOwnedArrays & eOwnModes) && source.mpModes) {
        mpModes = static_cast<uint32_t*>(Memory::Alloc(sizeof(uint32_t) * size_t(words), 16));
        if (mpModes) {
            std::memcpy(mpModes, source.mpModes, sizeof(uint32_t) * size_t(words));
            mOwnedArrays |= eOwnModes;
        }
        ok = ok && mpModes != nullptr;
    }
    // Without room for a copy the copy has no keys.
    if (!ok) FreeKeys();
}

template <class T>
CompressedKeys<T>::~CompressedKeys() {
    FreeKeys();
}

template <class T>
MetaClassDescription* CompressedKeys<T>::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedKeys<T>>();
}

template <class T>
void CompressedKeys<T>::FreeKeys() {
    // Only owned arrays hold values of types that need destroying: the key
    // buffer holds plain values alone.
    if (mOwnedArrays & eOwnValues) {
        if constexpr (!std::is_trivially_destructible_v<T>)
            if (mpValues)
                for (int32_t i = 0; i < mNumKeys; ++i)
                    mpValues[i].~T();
        Memory::Free(mpValues);
    }
    if (mOwnedArrays & eOwnTimes) Memory::Free(mpTimes);
    if (mOwnedArrays & eOwnModes) Memory::Free(mpModes);
    mpValues = nullptr;
    mpTimes = nullptr;
    mpModes = nullptr;
    mNumKeys = 0;
    mOwnedArrays = 0;
}

template <class T>
bool CompressedKeys<T>::SetKeys(const T* values, const float* times, const uint8_t* modes, int32_t count) {
    FreeKeys();
    if (count <= 0) return true;
    if (count > UINT16_MAX || !values || !times || !modes) return false;
    const int32_t words = (count + 15) / 16;
    T* v = compressed_detail::NewValueArray<T>(count);
    auto* t = static_cast<float*>(Memory::Alloc(sizeof(float) * size_t(count), 16));
    auto* m = static_cast<uint32_t*>(Memory::Alloc(sizeof(uint32_t) * size_t(words), 16));
    if (!v || !t || !m) {
        Memory::Free(v);
        Memory::Free(t);
        Memory::Free(m);
        return false;
    }
    std::memset(m, 0, sizeof(uint32_t) * size_t(words));
    for (int32_t i = 0; i < count; ++i) {
        new (&v[i]) T(values[i]);
        t[i] = times[i];
        m[i >> 4] |= (uint32_t(modes[i]) & 3u) << ((i & 15) * 2);
    }
    mpValues = v;
    mpTimes = t;
    mpModes = m;
    mNumKeys = uint16_t(count);
    mOwnedArrays = eOwnValues | eOwnTimes | eOwnModes;
    return true;
}

template <class T>
int32_t CompressedKeys<T>::Serialize(AnimationValueSerializeContext* context, uint16_t) {
    if (!context || !context->mpStream) return eMetaOp_Fail;
    if (context->mpStream->IsRead()) {
        const int32_t read = ReadKeys(*context);
        return read >= 0 ? eMetaOp_Succeed : read == kReadOutOfMemory ? eMetaOp_OutOfMemory : eMetaOp_Fail;
    }
    if (context->mpStream->IsWrite()) return WriteKeys(context);
    return eMetaOp_Fail;
}

namespace compressed_detail {

// One key value as the key block stores it: through its type's serialize
// operation (or the member-wise default), a bool as one unsigned byte (0 or
// 1), not as the stream's character form of booleans.
template <class T>
int32_t SerializeKeyValue(T& value, MetaStream* stream) {
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t byte = value ? 1 : 0;
        const int32_t result = Meta::PerformOperation(&byte, GetMetaClassDescription<uint8_t>(), nullptr,
                                                      MetaOperation_Serialize, stream);
        if (result == eMetaOp_Succeed && stream->IsRead()) value = byte != 0;
        return result;
    } else {
        return Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                      stream);
    }
}

}  // namespace compressed_detail

template <class T>
int32_t CompressedKeys<T>::ReadKeys(KeyBufferReadContext& context) {
    FreeKeys();
    MetaStream* stream = context.mpStream;
    if (!stream) return kReadFailed;
    const char* const name = GetMetaTypeName<CompressedKeys<T>>();
    uint16_t count = 0;
    if (!stream->serialize_uint16(count)) {
        EngineLog("animation", "%s %s: its key count is missing", name, mName.AsDebugString());
        return kReadFailed;
    }
    if (count == 0) {
        // No keys: the time and mode arrays stand at the buffer's place and
        // take none of it.
        mpTimes = reinterpret_cast<float*>(context.Allocate(0));
        mpModes = reinterpret_cast<uint32_t*>(context.Allocate(0));
        return 0;
    }
    const int32_t modeBytes = (int32_t(count) + 3) / 4;
    // Every key stores at least its time.
    if (uint64_t(count) * sizeof(float) + uint64_t(modeBytes) > stream->GetRemaining()) {
        EngineLog("animation", "%s %s: %d keys stored, more than the file holds", name, mName.AsDebugString(),
                  int(count));
        return kReadFailed;
    }
    constexpr bool kInBuffer = compressed_detail::kValuesInKeyBuffer<T>;
    T* values = kInBuffer ? reinterpret_cast<T*>(context.Allocate(int32_t(sizeof(T)) * count))
                          : compressed_detail::NewValueArray<T>(count);
    if (!values) return kReadOutOfMemory;
    auto* times = reinterpret_cast<float*>(context.Allocate(int32_t(sizeof(float)) * count));
    // Whole words of modes: the bytes past the stored ones are cleared below.
    auto* modes = times ? context.Allocate((modeBytes + 3) & ~3) : nullptr;
    if (!times || !modes) {
        if (!kInBuffer) Memory::Free(values);
        return kReadOutOfMemory;
    }
    for (int32_t i = 0; i < count; ++i)
        new (&values[i]) T(compressed_detail::InitialValue<T>());
    mpValues = values;
    mpTimes = times;
    mpModes = reinterpret_cast<uint32_t*>(modes);
    mNumKeys = count;
    mOwnedArrays = kInBuffer ? 0 : eOwnValues;
    for (int32_t i = 0; i < count; ++i) {
        if (compressed_detail::SerializeKeyValue(values[i], stream) != eMetaOp_Succeed) {
            // The key keeps its initial value; the next key reads on from
            // where this one stopped.
            EngineLog("animation", "%s %s: key %d's value could not be read; it keeps its initial value",
                      name, mName.AsDebugString(), i);
            values[i].~T();
            new (&values[i]) T(compressed_detail::InitialValue<T>());
        }
        if (!stream->serialize_float(times[i])) {
            EngineLog("animation", "%s %s: key %d's time is cut short", name, mName.AsDebugString(), i);
            return kReadFailed;
        }
    }
    // The buffer gives whole words; the bytes past the stored ones read as 0.
    std::memset(modes, 0, size_t((modeBytes + 3) & ~3));
    if (!stream->serialize_bytes(modes, uint32_t(modeBytes))) {
        EngineLog("animation", "%s %s: its key modes are cut short", name, mName.AsDebugString());
        return kReadFailed;
    }
    return modeBytes;
}

template <class T>
int32_t CompressedKeys<T>::WriteKeys(AnimationValueSerializeContext* context) {
    MetaStream* stream = context->mpStream;
    uint16_t count = mNumKeys;
    stream->serialize_uint16(count);
    if (count == 0) return eMetaOp_Succeed;
    for (int32_t i = 0; i < count; ++i) {
        if (compressed_detail::SerializeKeyValue(mpValues[i], stream) != eMetaOp_Succeed) return eMetaOp_Fail;
        stream->serialize_float(mpTimes[i]);
    }
    const int32_t modeBytes = (int32_t(count) + 3) / 4;
    stream->serialize_bytes(mpModes, uint32_t(modeBytes));
    // What the reader takes of the key buffer: the values of the plain
    // types (the others go to the heap), the times and whole words of modes.
    if constexpr (compressed_detail::kValuesInKeyBuffer<T>) context->CountWritten(int32_t(sizeof(T)) * count);
    context->CountWritten(int32_t(sizeof(float)) * count);
    context->CountWritten(modeBytes);
    return eMetaOp_Succeed;
}

template <class T>
int32_t CompressedKeys<T>::GetKeys(float* times, int32_t* modes, void* values) const {
    for (int32_t i = 0; i < mNumKeys; ++i) {
        if (times) times[i] = mpTimes[i];
        if (modes) modes[i] = int32_t(GetMode(i)) + 1;
        if (!values) continue;
        // Values that own something are copy-constructed into the caller's storage.
        if constexpr (std::is_trivially_copyable_v<T>)
            static_cast<T*>(values)[i] = mpValues[i];
        else
            new (&static_cast<T*>(values)[i]) T(mpValues[i]);
    }
    return mNumKeys;
}

namespace compressed_detail {

// Where a compact track's arithmetic differs from a keyframed one's: texts
// switch at the middle of lines and curves alike, a location's curve is the
// default location, and the mirrored control value of a 64-bit track is
// taken in float as its lines are.
template <class T>
T Linear(const T& lo, const T& hi, float u) {
    if constexpr (std::is_same_v<T, String>)
        return SwitchingKeyArithmetic<String>::Linear(lo, hi, u);
    else
        return keyframed_detail::Linear(lo, hi, u);
}
template <class T>
T Extrapolated(const T& from, const T& to) {
    if constexpr (std::is_same_v<T, uint64_t>)
        return to + keyframed_detail::WrapU64(float(from - to) * 2.0f);
    else
        return keyframed_detail::Extrapolated(from, to);
}
template <class T>
T Curve(const T& p0, const T& p1, const T& p2, const T& p3, float u) {
    if constexpr (std::is_same_v<T, String>)
        return SwitchingKeyArithmetic<String>::Curve(p0, p1, p2, p3, u);
    else if constexpr (std::is_same_v<T, LocationInfo>)
        return T();
    else
        return keyframed_detail::Curve(p0, p1, p2, p3, u);
}

}  // namespace compressed_detail

template <class T>
void CompressedKeys<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    // Compact tracks scale a rotation also for a contribution that is not a number.
    using keyframed_detail::Store;
    using namespace compressed_detail;
    auto* result = static_cast<AnimatedValueResult<T>*>(out);
    const bool additive = TestFlag16();
    const float c = contribution ? *contribution : 1.0f;
    const int32_t count = mNumKeys;
    if (count == 0) return keyframed_detail::StoreNothing(result, additive);
    const T* values = mpValues;
    const float* times = mpTimes;
    if (count == 1 || !(time >= times[0])) return Store(result, additive, values[0], c, true);
    if (time >= times[count - 1]) return Store(result, additive, values[count - 1], c, true);
    int32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (time >= times[mid])
            lo = mid;
        else
            hi = mid;
    }
    const float gap = times[hi] - times[lo];
    const float u = (time - times[lo]) * (gap > 1e-4f ? 1.0f / gap : 0.0f);
    const uint32_t m0 = GetMode(lo), m1 = GetMode(hi);
    if (m0 == eCompressedKey_Linear && m1 == eCompressedKey_Linear)
        return Store(result, additive, Linear(values[lo], values[hi], u), c, true);
    if (m0 == eCompressedKey_Stepped) return Store(result, additive, values[lo], c, true);
    const T p0 = m0 == eCompressedKey_Flat     ? values[hi]
                 : m0 == eCompressedKey_Smooth ? values[lo > 0 ? lo - 1 : lo]
                                               : Extrapolated(values[lo], values[hi]);
    if constexpr (keyframed_detail::CurveFromFirst<T>)
        return Store(result, additive, Curve(p0, values[lo], values[hi], p0, u), c, true);
    const T p3 = m1 == eCompressedKey_Flat     ? values[lo]
                 : m1 == eCompressedKey_Smooth ? values[hi + 1 < count ? hi + 1 : hi]
                                               : Extrapolated(values[hi], values[lo]);
    Store(result, additive, Curve(p0, values[lo], values[hi], p3, u), c, true);
}

template <class T>
void MetaType<CompressedKeys<T>>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sBase;
    d->mTypeFunctions = &CompressedValueTypeFunctions<CompressedKeys<T>>::kTable;
    d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                    GetMetaClassDescription<AnimationValueInterfaceBase>());
}
