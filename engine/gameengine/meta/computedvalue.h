// ComputedValueDerived<T>: the holder of one computed animated value of type
// T and its blend factor, as the meta operations create it.
#pragma once

#include <cstddef>
#include <new>

#include "gameengine/core/memory.h"
#include "gameengine/core/objectpool.h"
#include "gameengine/meta/metatype.h"

class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    // A holder built in a caller's buffer is only destroyed; one from the
    // pools is deleted.
    virtual ~ComputedValueBase();

    virtual void* GetValue() = 0;
    virtual const void* GetValue() const = 0;
    virtual float GetWeight() const = 0;
    virtual MetaClassDescription* GetValueClassDescription() const = 0;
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

template <class T>
class ComputedValueDerived final : public ComputedValueBase,
                                   public ComputedValuePoolAllocation<ComputedValueDerived<T>> {
public:
    T mValue{};
    float mBlendFactor = 1.0f;

    void* GetValue() override { return &mValue; }
    const void* GetValue() const override { return &mValue; }
    float GetWeight() const override { return mBlendFactor; }
    MetaClassDescription* GetValueClassDescription() const override { return GetMetaClassDescription<T>(); }
};
