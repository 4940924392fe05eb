// SymbolTree: linking and unlinking over Boost.Intrusive's red-black
// algorithms, which work on our own three-word hooks.
#include "gameengine/core/containers/symboltree.h"

#include <boost/intrusive/rbtree_algorithms.hpp>

#include "gameengine/core/containers/compacttreetraits.h"

namespace {

using HookTraits = CompactTreeTraits<>;

using Algorithms = boost::intrusive::rbtree_algorithms<HookTraits>;

// Compares a bare key with linked nodes, so the walk needs no record built for the key. Each
// overload asks whether its left side sorts first; when neither does, the keys are equal and
// insert_unique_check reports a duplicate.
struct KeyCompare {
    SymbolTree::KeyOf keyOf;
    bool operator()(uint64_t key, const SymbolTreeHook* node) const { return key < keyOf(node); }
    bool operator()(const SymbolTreeHook* node, uint64_t key) const { return keyOf(node) < key; }
};

}  // namespace

SymbolTree::SymbolTree() { Algorithms::init_header(&mHeader); }

SymbolTreeHook* SymbolTree::Insert(SymbolTreeHook* hook, uint64_t key, KeyOf keyOf) {
    Algorithms::insert_commit_data commit;
    const std::pair<SymbolTreeHook*, bool> check =
        Algorithms::insert_unique_check(&mHeader, key, KeyCompare{keyOf}, commit);
    // The check only walks and changes no link. On a duplicate `first` is the record already
    // there, so `hook` stays unlinked and mCount unchanged.
    if (!check.second) return check.first;
    Algorithms::insert_unique_commit(&mHeader, hook, commit);
    ++mCount;
    return hook;
}

SymbolTreeHook* SymbolTree::FindOrLocate(uint64_t key, KeyOf keyOf, InsertPoint* point) {
    Algorithms::insert_commit_data commit;
    const std::pair<SymbolTreeHook*, bool> check =
        Algorithms::insert_unique_check(&mHeader, key, KeyCompare{keyOf}, commit);
    if (!check.second) return check.first;
    // The parent and side are what insert_unique_commit needs to link a new leaf, so InsertAt can
    // rebuild `commit` from them.
    point->mpParent = commit.node;
    point->mbLeft = commit.link_left;
    return nullptr;
}

// No key is compared here: a stale point, or one found for another key, would link the record out
// of order.
void SymbolTree::InsertAt(SymbolTreeHook* hook, const InsertPoint& point) {
    Algorithms::insert_commit_data commit;
    commit.node = point.mpParent;
    commit.link_left = point.mbLeft;
    Algorithms::insert_unique_commit(&mHeader, hook, commit);
    ++mCount;
}

void SymbolTree::Erase(SymbolTreeHook* hook) {
    // The erase reads the hook's links to its neighbours, so the hook is zeroed only afterwards.
    Algorithms::erase(&mHeader, hook);
    *hook = SymbolTreeHook{};
    --mCount;
}

void SymbolTree::Reset() {
    Clear([](SymbolTreeHook*) {});
}

void SymbolTree::LinkHeader(SymbolTreeHook* root, SymbolTreeHook* first, SymbolTreeHook* last,
                            int32_t count) {
    HookTraits::set_parent(&mHeader, root);
    HookTraits::set_left(&mHeader, first);
    HookTraits::set_right(&mHeader, last);
    mCount = count;
}

void SymbolTree::ResetHeader() {
    Algorithms::init_header(&mHeader);
    mCount = 0;
}

// An empty header's left link points at the header itself, which is no record, hence the test of
// mCount.
SymbolTreeHook* SymbolTree::First() const { return mCount ? Algorithms::begin_node(&mHeader) : nullptr; }

SymbolTreeHook* SymbolTree::Next(const SymbolTreeHook* hook) const {
    // The step after the last record arrives at the header, which serves as the end mark.
    SymbolTreeHook* next = Algorithms::next_node(const_cast<SymbolTreeHook*>(hook));
    return next == &mHeader ? nullptr : next;
}
