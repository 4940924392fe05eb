// ComputedValueDerived<T>: the type-erased holder of one evaluated animated
// value, which code knowing the type only by its description asks how
// strongly the result applies and lets blend the result into a target.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/description/metatype.h"

class ComputedValueBase {
public:
    // Flags of Release.
    static constexpr uint32_t kRelease_Free = 1;           // the holder came from a pool
    static constexpr uint32_t kRelease_CallersMemory = 4;  // with kRelease_Free: the memory is the caller's

    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    // A holder built in a caller's buffer is only destroyed; one from the
    // pools is deleted.
    virtual ~ComputedValueBase();

    // The held AnimatedValueResult<T>; the value is its first field.
    virtual void* GetResult() = 0;
    virtual void* GetValue() = 0;
    virtual const void* GetValue() const = 0;
    // How strongly the result applies: 0 or 1 by whether the contribution is
    // non-zero (a NaN counts as zero); for Transform the larger of its two.
    virtual float GetWeight() const = 0;
    // Moves the target (a T) toward the held value by weight x contribution.
    virtual void BlendInto(void* target, float weight) const = 0;
    virtual MetaClassDescription* GetValueClassDescription() const = 0;

    // Destroys the held value; returns pool memory with kRelease_Free alone.
    void Release(uint32_t flags) {
        if ((flags & kRelease_Free) && !(flags & kRelease_CallersMemory))
            delete this;
        else
            this->~ComputedValueBase();
    }
};

// Holders come from the size-class pool of their size ("ComputedValueDerived");
// a holder class takes its allocation from here.
template <class Holder>
struct ComputedValuePoolAllocation {
    static void* operator new(size_t size) noexcept {
        ObjectPool* pool = Pool();
        return pool ? pool->Alloc(size, "ComputedValueDerived") : Memory::Alloc(size, 16);
    }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    // Specified with no engine user named.
    static void operator delete(void* block) noexcept {
        if (!block) return;
        if (ObjectPool* pool = Pool())
            pool->Free(block);
        else
            Memory::Free(block);
    }

private:
    static ObjectPool* Pool() {
        static ObjectPool* const pool = ObjectPool::FindForSize(int(sizeof(Holder)));
        return pool;
    }
};

// Value types of the areas above meta that blend a held value into a
// target their own way specialise this (next to the type) with kDefined and
// a static Blend(target, held value, weight x contribution).
template <class T>
struct ComputedValueBlend {};

namespace computed_detail {

template <class T>
concept HasOwnBlend = ComputedValueBlend<T>::kDefined;

template <class T>
constexpr bool kFloatComponents =
    std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4> ||
    std::is_same_v<T, Color> || std::is_same_v<T, Polar>;

// The neutral additive value of a type.
template <class T>
T Neutral() {
    if constexpr (std::is_same_v<T, Color>)
        return Color{0.0f, 0.0f, 0.0f, 1.0f};
    else if constexpr (std::is_same_v<T, Polar>)
        return Polar{1.0f, 0.0f, 0.0f};
    else
        return T();
}

template <class T>
void BlendInto(T& target, const AnimatedValueResult<T>& held, float w) {
    const float x = w * held.mContribution;
    if constexpr (HasOwnBlend<T>) {
        ComputedValueBlend<T>::Blend(target, held.mValue, x);
    } else if constexpr (std::is_same_v<T, float>) {
        target += (held.mValue - target) * x;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        target += int32_t(x * float(held.mValue - target));
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        Quaternion::SlerpShortestPath(target, target, held.mValue, x);
    } else if constexpr (std::is_base_of_v<HandleBase, T>) {
        // Handles cannot blend: the held one replaces the target whatever the weight.
        (void)x;
        target = held.mValue;
    } else if constexpr (kFloatComponents<T>) {
        auto* t = reinterpret_cast<float*>(&target);
        const auto* v = reinterpret_cast<const float*>(&held.mValue);
        for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i)
            t[i] += (v[i] - t[i]) * x;
    } else {
        // Texts, script enums and the other values that cannot blend.
        if (x >= 0.5f && &target != &held.mValue) target = held.mValue;
    }
}

inline void BlendInto(Transform& target, const AnimatedValueResult<Transform>& held, float w) {
    target.mTrans += (held.mValue.mTrans - target.mTrans) * (w * held.mContribution);
    Quaternion::SlerpShortestPath(target.mRot, target.mRot, held.mValue.mRot, w * held.mRotationContribution);
}

}  // namespace computed_detail

template <class T>
class ComputedValueDerived final : public ComputedValueBase,
                                   public ComputedValuePoolAllocation<ComputedValueDerived<T>> {
public:
    ComputedValueDerived() { mResult.mAdditiveValue = computed_detail::Neutral<T>(); }

    void* GetResult() override { return &mResult; }
    void* GetValue() override { return &mResult.mValue; }
    // Specified with no engine user named.
    const void* GetValue() const override { return &mResult.mValue; }
    float GetWeight() const override {
        if constexpr (std::is_same_v<T, Transform>) {
            return mResult.mContribution > mResult.mRotationContribution ? mResult.mContribution
                                                                         : mResult.mRotationContribution;
        } else {
            return mResult.mContribution != 0.0f && !std::isnan(mResult.mContribution) ? 1.0f : 0.0f;
        }
    }
    void BlendInto(void* target, float weight) const override {
        if (target) computed_detail::BlendInto(*static_cast<T*>(target), mResult, weight);
    }
    // Test double's entry: tests read which value type the holder that
    // operation 48 made holds.
    MetaClassDescription* GetValueClassDescription() const override { return GetMetaClassDescription<T>(); }

    AnimatedValueResult<T> mResult;
};

// Operation 48 on T's description: the holder in the caller's buffer when it
// fits, else from the pool of its size; null when the pool gives nothing.
template <class T>
int32_t CreateComputedValueOf(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    using Holder = ComputedValueDerived<T>;
    auto* request = static_cast<CreateComputedValueRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    const bool inBuffer = request->mpBuffer && request->mBufferSize >= int32_t(sizeof(Holder));
    void* block = inBuffer ? request->mpBuffer : Holder::operator new(sizeof(Holder));
    Holder* holder = nullptr;
    if (block) {
        if constexpr (std::is_same_v<T, Transform>) std::memset(block, 0, sizeof(Holder));
        holder = new (block) Holder();
        if (request->mpInitialValue) holder->mResult.mValue = *static_cast<const T*>(request->mpInitialValue);
    }
    request->mpValue = holder;
    return eMetaOp_Succeed;
}
