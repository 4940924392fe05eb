// LinkedList and ListNode: the intrusive doubly linked list whose objects
// carry the links, one hook per list, so linking never allocates.
#pragma once

#include <cstdint>

// Hook N of an object: both links point at whole objects, null while the
// object is in no list N. A class takes one hook per list it joins.
template <class T, int N = 0>
class ListNode {
public:
    T* mpPrev = nullptr;
    T* mpNext = nullptr;
};

// {count, head, tail}; owns nothing and never frees a node. Membership is
// checked only through the ends and the node's own links, so a node is
// removed only from the list that holds it and added only while unlinked.
template <class T, int N = 0>
class LinkedList {
public:
    using Hook = ListNode<T, N>;

    static Hook* HookOf(T* node) { return static_cast<Hook*>(node); }
    static T* Next(T* node) { return HookOf(node)->mpNext; }
    static T* Prev(T* node) { return HookOf(node)->mpPrev; }

    void AddHead(T* node) {
        Hook* hook = HookOf(node);
        hook->mpPrev = nullptr;
        hook->mpNext = mpHead;
        if (mpHead) HookOf(mpHead)->mpPrev = node;
        mpHead = node;
        if (!mpTail) mpTail = node;
        ++mCount;
    }

    void AddTail(T* node) {
        Hook* hook = HookOf(node);
        hook->mpPrev = mpTail;
        hook->mpNext = nullptr;
        if (mpTail) HookOf(mpTail)->mpNext = node;
        mpTail = node;
        if (!mpHead) mpHead = node;
        ++mCount;
    }

    // Links the node in front of `before` (at the tail when it is null).
    void InsertBefore(T* before, T* node) {
        if (!before) return AddTail(node);
        if (before == mpHead) return AddHead(node);
        Hook* hook = HookOf(node);
        T* prev = HookOf(before)->mpPrev;
        hook->mpPrev = prev;
        hook->mpNext = before;
        HookOf(prev)->mpNext = node;
        HookOf(before)->mpPrev = node;
        ++mCount;
    }

    // False, and nothing changed, for a node that is not linked.
    bool Remove(T* node) {
        Hook* hook = HookOf(node);
        if (node == mpHead) {
            mpHead = hook->mpNext;
            if (mpHead)
                HookOf(mpHead)->mpPrev = nullptr;
            else
                mpTail = nullptr;
        } else if (node == mpTail) {
            mpTail = hook->mpPrev;
            if (mpTail)
                HookOf(mpTail)->mpNext = nullptr;
            else
                mpHead = nullptr;
        } else if (hook->mpNext && hook->mpPrev) {
            HookOf(hook->mpNext)->mpPrev = hook->mpPrev;
            HookOf(hook->mpPrev)->mpNext = hook->mpNext;
        } else {
            return false;
        }
        hook->mpPrev = hook->mpNext = nullptr;
        --mCount;
        return true;
    }

    // Moves every node of `other`, in order, behind the tail; `other` is left
    // empty.
    void AppendAll(LinkedList& other) {
        if (&other == this || !other.mpHead) return;
        if (mpTail) {
            HookOf(mpTail)->mpNext = other.mpHead;
            HookOf(other.mpHead)->mpPrev = mpTail;
        } else {
            mpHead = other.mpHead;
        }
        mpTail = other.mpTail;
        mCount += other.mCount;
        other.mpHead = other.mpTail = nullptr;
        other.mCount = 0;
    }

    // Unlinks every node, head first (the tunables' lists at shutdown).
    void Clear() {
        while (mCount > 0 && mpHead)
            Remove(mpHead);
    }

    int32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }

    int32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;
};
