// Weak pointers: WeakPointerID (the observed base), its shared
// WeakPointerSlot, and WeakPtr<T>.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/base/objectpool.h"

// The record a target and its weak pointers share. The state word counts
// two per weak user plus one while the target lives, so whichever side
// drops the last share frees the record, exactly once.
struct WeakPointerSlot {
    std::atomic<void*> mpObject{nullptr};
    std::atomic<int32_t> mState{1};

    QV_POOLED_ALLOCATION();

    void AddWeakUser() { mState.fetch_add(2, std::memory_order_relaxed); }
    void ReleaseWeakUser();
};

// Base of objects weak pointers may observe. The slot is made on first use.
class WeakPointerID {
public:
    WeakPointerID() = default;
    WeakPointerID(const WeakPointerID&) : WeakPointerID() {}
    WeakPointerID& operator=(const WeakPointerID&) { return *this; }

    // Null only when the slot pool cannot give a record.
    WeakPointerSlot* GetSlot();

protected:
    // Weak pointers read null from here on.
    ~WeakPointerID();

private:
    std::atomic<WeakPointerSlot*> mpSlot{nullptr};
};

template <class T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(T* object) { Set(object); }
    WeakPtr(const WeakPtr& other) : mpSlot(other.mpSlot) {
        if (mpSlot) mpSlot->AddWeakUser();
    }
    WeakPtr& operator=(const WeakPtr& other) {
        if (other.mpSlot) other.mpSlot->AddWeakUser();
        Reset();
        mpSlot = other.mpSlot;
        return *this;
    }
    WeakPtr& operator=(T* object) {
        Set(object);
        return *this;
    }
    ~WeakPtr() { Reset(); }

    // Null once the object is destroyed.
    T* Get() const {
        return mpSlot ? static_cast<T*>(
                            static_cast<WeakPointerID*>(mpSlot->mpObject.load(std::memory_order_acquire)))
                      : nullptr;
    }
    void Reset() {
        WeakPointerSlot* slot = mpSlot;
        mpSlot = nullptr;
        if (slot) slot->ReleaseWeakUser();
    }

private:
    void Set(T* object) {
        WeakPointerSlot* slot = object ? static_cast<WeakPointerID*>(object)->GetSlot() : nullptr;
        if (slot) slot->AddWeakUser();
        Reset();
        mpSlot = slot;
    }

    WeakPointerSlot* mpSlot = nullptr;
};
