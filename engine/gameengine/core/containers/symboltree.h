// SymbolTree: an intrusive red-black tree of records ordered by the 64-bit
// value of a Symbol, for records that are found far more often than added.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/compacttreetraits.h"

// The hook a record carries (all zero while the record is in no tree).
using SymbolTreeHook = CompactTreeHook;

// Owns nothing: the holder frees its records. A tree points into itself, so
// it is neither copied nor moved. Not locked.
class SymbolTree {
public:
    // The key of the record that carries a hook.
    using KeyOf = uint64_t (*)(const SymbolTreeHook* hook);

    SymbolTree();
    SymbolTree(const SymbolTree&) = delete;
    SymbolTree& operator=(const SymbolTree&) = delete;

    // An exact compare per level; kept inline for the lookups of key reads.
    template <class KeyFunction>
    SymbolTreeHook* Find(uint64_t key, KeyFunction keyOf) const {
        SymbolTreeHook* node = Root();
        while (node) {
            const uint64_t k = keyOf(node);
            if (key < k)
                node = node->mpLeft;
            else if (k < key)
                node = node->mpRight;
            else
                return node;
        }
        return nullptr;
    }

    // Links the record unless one of the same key is there; answers the
    // record that holds the key afterwards (the given one when it was linked).
    SymbolTreeHook* Insert(SymbolTreeHook* hook, uint64_t key, KeyOf keyOf);

    // Where a record of a key the tree lacks goes; valid until the tree changes.
    struct InsertPoint {
        SymbolTreeHook* mpParent = nullptr;
        bool mbLeft = false;
    };
    // The record of the key, or null with `point` set: finding and making a
    // key then take one walk, not two.
    SymbolTreeHook* FindOrLocate(uint64_t key, KeyOf keyOf, InsertPoint* point);
    // Links a record of the key FindOrLocate did not find, at its point.
    void InsertAt(SymbolTreeHook* hook, const InsertPoint& point);
    // Links `count` records into the tree, which must be empty, given by
    // hookAt(0) .. hookAt(count - 1) in strictly ascending key order: a
    // balanced tree built in one pass, without a compare or a rotation.
    template <class HookAt>
    void LinkSorted(int32_t count, HookAt hookAt) {
        if (count <= 0) return;
        // The nodes on the deepest level of an incomplete last level are red,
        // all others black: every path then meets the same number of blacks.
        const int redDepth = 31 - __builtin_clz(uint32_t(count));
        SymbolTreeHook* root = LinkRange(0, count, 0, redDepth, &mHeader, hookAt);
        LinkHeader(root, hookAt(0), hookAt(count - 1), count);
    }
    // Unlinks a record of this tree.
    void Erase(SymbolTreeHook* hook);
    // Forgets every record at once (their hooks are zeroed as well).
    void Reset();
    // Unlinks every record, leaves first, and hands each to `dispose` once
    // its hook is zeroed: one walk that never climbs, for tearing a tree down.
    template <class Dispose>
    void Clear(Dispose dispose) {
        SymbolTreeHook* node = Root();
        while (node) {
            if (node->mpLeft) {
                // The right subtree comes next but one: fetch it meanwhile.
                if (node->mpRight) __builtin_prefetch(node->mpRight);
                node = node->mpLeft;
            } else if (node->mpRight) {
                node = node->mpRight;
            } else {
                auto* parent = reinterpret_cast<SymbolTreeHook*>(node->mParentAndColor & ~uintptr_t(1));
                *node = SymbolTreeHook{};
                if (parent != &mHeader) {
                    if (parent->mpLeft == node)
                        parent->mpLeft = nullptr;
                    else
                        parent->mpRight = nullptr;
                }
                dispose(node);
                node = parent == &mHeader ? nullptr : parent;
            }
        }
        ResetHeader();
    }

    // In ascending key order; null past the last record.
    SymbolTreeHook* First() const;
    SymbolTreeHook* Next(const SymbolTreeHook* hook) const;

    int32_t Size() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }

private:
    template <class HookAt>
    static SymbolTreeHook* LinkRange(int32_t begin, int32_t end, int depth, int redDepth,
                                     SymbolTreeHook* parent, HookAt& hookAt) {
        if (begin >= end) return nullptr;
        const int32_t mid = begin + (end - begin) / 2;
        SymbolTreeHook* node = hookAt(mid);
        node->mParentAndColor =
            reinterpret_cast<uintptr_t>(parent) | (depth == redDepth && depth > 0 ? 0u : 1u);
        node->mpLeft = LinkRange(begin, mid, depth + 1, redDepth, node, hookAt);
        node->mpRight = LinkRange(mid + 1, end, depth + 1, redDepth, node, hookAt);
        return node;
    }
    void LinkHeader(SymbolTreeHook* root, SymbolTreeHook* first, SymbolTreeHook* last, int32_t count);
    void ResetHeader();
    SymbolTreeHook* Root() const {
        return reinterpret_cast<SymbolTreeHook*>(mHeader.mParentAndColor & ~uintptr_t(1));
    }

    SymbolTreeHook mHeader;
    int32_t mCount = 0;
};
