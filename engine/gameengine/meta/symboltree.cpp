// SymbolTree: linking and unlinking over Boost.Intrusive's red-black
// algorithms, which work on our own three-word hooks.
#include "gameengine/meta/symboltree.h"

#include <boost/intrusive/rbtree_algorithms.hpp>

namespace {

// The colour lives in bit 0 of the parent word.
struct HookTraits {
    using node = SymbolTreeHook;
    using node_ptr = SymbolTreeHook*;
    using const_node_ptr = const SymbolTreeHook*;
    using color = uintptr_t;

    // Hooks hold pointers and are aligned to them, so bit 0 of a hook's address is 0 and free for
    // the colour. A red node with its parent at 0x1000 stores 0x1001, and the mask gives 0x1000
    // back.
    static node_ptr get_parent(const_node_ptr n) {
        return reinterpret_cast<node_ptr>(n->mParentColor & ~uintptr_t(1));
    }
    // Keeps the node's own colour bit, since relinking a node must not recolour it.
    static void set_parent(node_ptr n, node_ptr p) {
        n->mParentColor = reinterpret_cast<uintptr_t>(p) | (n->mParentColor & 1);
    }
    static node_ptr get_left(const_node_ptr n) { return n->mpLeft; }
    static void set_left(node_ptr n, node_ptr l) { n->mpLeft = l; }
    static node_ptr get_right(const_node_ptr n) { return n->mpRight; }
    static void set_right(node_ptr n, node_ptr r) { n->mpRight = r; }
    static color get_color(const_node_ptr n) { return n->mParentColor & 1; }
    static void set_color(node_ptr n, color c) { n->mParentColor = (n->mParentColor & ~uintptr_t(1)) | c; }
    static color black() { return 0; }
    static color red() { return 1; }
};

using Algorithms = boost::intrusive::rbtree_algorithms<HookTraits>;

// The unique check compares in both directions, the key against a node and a node against the key,
// so both overloads are needed.
struct KeyCompare {
    SymbolTree::KeyOf keyOf;
    bool operator()(uint64_t key, const SymbolTreeHook* node) const { return key < keyOf(node); }
    bool operator()(const SymbolTreeHook* node, uint64_t key) const { return keyOf(node) < key; }
};

}  // namespace

SymbolTree::SymbolTree() { Algorithms::init_header(&mHeader); }

// The key must be what keyOf gives for this hook, or later searches go astray. For a key already
// present, the hook in the tree is returned and the new one stays unlinked, so callers compare the
// result with their own hook.
SymbolTreeHook* SymbolTree::Insert(SymbolTreeHook* hook, uint64_t key, KeyOf keyOf) {
    Algorithms::insert_commit_data commit;
    const std::pair<SymbolTreeHook*, bool> check =
        Algorithms::insert_unique_check(&mHeader, key, KeyCompare{keyOf}, commit);
    if (!check.second) return check.first;
    // The commit links at the place the check found, so the tree must not change between the two
    // calls.
    Algorithms::insert_unique_commit(&mHeader, hook, commit);
    ++mCount;
    return hook;
}

// The hook must be linked in this tree: its links are followed to rebalance, and the count drops
// without a test.
void SymbolTree::Erase(SymbolTreeHook* hook) {
    Algorithms::erase(&mHeader, hook);
    *hook = SymbolTreeHook{};
    --mCount;
}

void SymbolTree::Reset() {
    Clear([](SymbolTreeHook*) {});
}

// Forgets the nodes without visiting them, so their hooks keep their old links.
void SymbolTree::ResetHeader() {
    Algorithms::init_header(&mHeader);
    mCount = 0;
}

// In an empty tree begin_node gives the header, which is no element, hence the test of the count.
SymbolTreeHook* SymbolTree::First() const { return mCount ? Algorithms::begin_node(&mHeader) : nullptr; }

SymbolTreeHook* SymbolTree::Next(const SymbolTreeHook* hook) const {
    SymbolTreeHook* next = Algorithms::next_node(const_cast<SymbolTreeHook*>(hook));
    // The successor of the last element is the header; null ends the caller's loop instead.
    return next == &mHeader ? nullptr : next;
}
