// CompactTreeHook and CompactTreeTraits: the engine's three-word tree hook
// and the node traits under which Boost.Intrusive's red-black algorithms
// work on it.
#pragma once

#include <cstdint>

// The link of a record in an intrusive red-black tree: the parent pointer
// carries the node colour in its lowest bit. All null when unlinked.
struct CompactTreeHook {
    uintptr_t mParentAndColor = 0;
    CompactTreeHook* mpLeft = nullptr;
    CompactTreeHook* mpRight = nullptr;
};

// Node is CompactTreeHook or a hook of the same three fields.
template <class Node = CompactTreeHook>
struct CompactTreeTraits {
    using node = Node;
    using node_ptr = Node*;
    using const_node_ptr = const Node*;
    using color = uintptr_t;

    static node_ptr get_parent(const_node_ptr n) {
        return reinterpret_cast<node_ptr>(n->mParentAndColor & ~uintptr_t(1));
    }
    static void set_parent(node_ptr n, node_ptr p) {
        n->mParentAndColor = reinterpret_cast<uintptr_t>(p) | (n->mParentAndColor & 1);
    }
    static node_ptr get_left(const_node_ptr n) { return n->mpLeft; }
    static void set_left(node_ptr n, node_ptr l) { n->mpLeft = l; }
    static node_ptr get_right(const_node_ptr n) { return n->mpRight; }
    static void set_right(node_ptr n, node_ptr r) { n->mpRight = r; }
    static color get_color(const_node_ptr n) { return n->mParentAndColor & 1; }
    static void set_color(node_ptr n, color c) {
        n->mParentAndColor = (n->mParentAndColor & ~uintptr_t(1)) | c;
    }
    static color black() { return 1; }
    static color red() { return 0; }
};
