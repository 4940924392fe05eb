// Audio layer: the fixed memory pool, and the small containers built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace audio::detail {

// 16-byte aligned blocks from the pool; null when it is exhausted (the failure hook is told).
void* PoolAlloc(size_t bytes);
void PoolFree(void* block);
char* PoolStrDup(const char* text);

// Called with the size of every allocation the pool could not serve.
using PoolFailureHook = void (*)(size_t bytes, void* context);
void AddPoolFailureHook(PoolFailureHook hook, void* context);
void RemovePoolFailureHook(PoolFailureHook hook, void* context);

template <class T, class... Args>
T* PoolNew(Args&&... args) {
    void* p = PoolAlloc(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void PoolDelete(T* object) {
    if (!object) return;
    object->~T();
    PoolFree(object);
}

// A growable array of plain values in pool memory. Growth reports failure instead of throwing.
template <class T>
class PoolVec {
    static_assert(std::is_trivially_copyable_v<T>, "PoolVec holds plain values");

public:
    PoolVec() = default;
    PoolVec(const PoolVec&) = delete;
    PoolVec& operator=(const PoolVec&) = delete;
    ~PoolVec() { PoolFree(data_); }

    bool reserve(size_t capacity) {
        if (capacity <= capacity_) return true;
        T* grown = static_cast<T*>(PoolAlloc(capacity * sizeof(T)));
        if (!grown) return false;
        if (size_) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
        PoolFree(data_);
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    bool push(const T& value) {
        if (size_ == capacity_ && !reserve(capacity_ ? capacity_ * 2 : 8)) return false;
        data_[size_++] = value;
        return true;
    }
    bool insert(size_t index, const T& value) {
        if (index > size_) index = size_;
        if (size_ == capacity_ && !reserve(capacity_ ? capacity_ * 2 : 8)) return false;
        std::memmove(static_cast<void*>(data_ + index + 1), data_ + index, (size_ - index) * sizeof(T));
        data_[index] = value;
        ++size_;
        return true;
    }
    void erase(size_t index) {
        if (index >= size_) return;
        std::memmove(static_cast<void*>(data_ + index), data_ + index + 1, (size_ - index - 1) * sizeof(T));
        --size_;
    }
    // Removes the first element equal to value; true when one was found.
    bool remove(const T& value) {
        for (size_t i = 0; i < size_; ++i) {
            if (data_[i] == value) {
                erase(i);
                return true;
            }
        }
        return false;
    }
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Objects addressed by 64-bit ids: the low 32 bits index a slot, the high 32 bits are the slot's
// generation, so an id of a removed object never finds its successor.
template <class T>
class HandleTable {
public:
    uint64_t add(T* object) {
        uint32_t index;
        if (freeHead_ != kNone) {
            index = freeHead_;
            freeHead_ = slots_[index].nextFree;
        } else {
            if (!slots_.push(Slot{nullptr, 0, kNone})) return 0;
            index = static_cast<uint32_t>(slots_.size() - 1);
        }
        Slot& s = slots_[index];
        s.object = object;
        s.generation = s.generation + 1 == 0 ? 1 : s.generation + 1;
        s.nextFree = kNone;
        return (uint64_t(s.generation) << 32) | index;
    }
    T* get(uint64_t id) const {
        const uint32_t index = uint32_t(id);
        if (index >= slots_.size()) return nullptr;
        const Slot& s = slots_[index];
        return s.object && s.generation == uint32_t(id >> 32) ? s.object : nullptr;
    }
    void remove(uint64_t id) {
        const uint32_t index = uint32_t(id);
        if (!get(id)) return;
        slots_[index].object = nullptr;
        slots_[index].nextFree = freeHead_;
        freeHead_ = index;
    }
    // Visits every live object; the visitor may not add or remove.
    template <class F>
    void forEach(F&& f) const {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].object) f(slots_[i].object);
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Slot {
        T* object;
        uint32_t generation;
        uint32_t nextFree;
    };
    PoolVec<Slot> slots_;
    uint32_t freeHead_ = kNone;
};

}  // namespace audio::detail
