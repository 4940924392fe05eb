// Ptr<T>: the one-word owning pointer whose copy and destruction call the
// target type's reference hook.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

// The hook is a free function PtrModifyRefCount(T*, int delta) declared beside
// each counted type; delta is +1 or -1. Assignment takes the new reference
// before it releases the old one; clearing stores null before it releases, so
// a destructor run by the release never sees the pointer still set.
template <class T>
class Ptr {
public:
    constexpr Ptr() noexcept = default;
    constexpr Ptr(std::nullptr_t) noexcept {}
    Ptr(T* p) : mp(p) {
        if (p) PtrModifyRefCount(p, 1);
    }
    Ptr(const Ptr& other) : Ptr(other.mp) {}
    template <class U>
    Ptr(const Ptr<U>& other) : Ptr(other.get()) {}
    Ptr(Ptr&& other) noexcept : mp(other.mp) { other.mp = nullptr; }
    template <class U>
    Ptr(Ptr<U>&& other) noexcept : mp(other.Detach()) {}
    ~Ptr() { Clear(); }

    Ptr& operator=(const Ptr& other) {
        Assign(other.mp);
        return *this;
    }
    template <class U>
    Ptr& operator=(const Ptr<U>& other) {
        Assign(other.get());
        return *this;
    }
    Ptr& operator=(T* p) {
        Assign(p);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        Clear();
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            T* old = mp;
            mp = other.mp;
            other.mp = nullptr;
            if (old) PtrModifyRefCount(old, -1);
        }
        return *this;
    }

    void Clear() {
        T* old = mp;
        mp = nullptr;
        if (old) PtrModifyRefCount(old, -1);
    }
    // Gives the reference up without releasing it.
    T* Detach() noexcept {
        T* p = mp;
        mp = nullptr;
        return p;
    }

    T* get() const noexcept { return mp; }
    T* operator->() const noexcept { return mp; }
    T& operator*() const noexcept { return *mp; }
    explicit operator bool() const noexcept { return mp != nullptr; }
    bool operator==(const Ptr& other) const noexcept { return mp == other.mp; }
    bool operator==(const T* p) const noexcept { return mp == p; }
    bool operator==(std::nullptr_t) const noexcept { return mp == nullptr; }
    // By address, so that ordered sets of pointers hold each target once.
    bool operator<(const Ptr& other) const noexcept { return std::less<T*>()(mp, other.mp); }

private:
    void Assign(T* p) {
        if (p) PtrModifyRefCount(p, 1);
        T* old = mp;
        mp = p;
        if (old) PtrModifyRefCount(old, -1);
    }

    T* mp = nullptr;
};
