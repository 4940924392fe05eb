// PropertySet: key lookups through parent chains, shadowing, parents added,
// moved, removed and refused, embedded sets, copies, equivalence and CRC.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/core/text/symbol.h"
#include "meta/propertysetfixture.h"
#include "support/goldennames.h"

using propset_test::IntOf;
using propset_test::PropertySetTest;

namespace {

// S inherits from P and then Q; P inherits from G. Values are the owner's
// number, so a lookup shows which set answered.
class PropertySetChain : public PropertySetTest {
protected:
    void SetUp() override {
        PropertySetTest::SetUp();
        g.SetKeyValue<int32_t>("a", 3);
        g.SetKeyValue<int32_t>("b", 3);
        g.SetKeyValue<int32_t>("c", 3);
        g.SetKeyValue<int32_t>("x", 3);
        p.SetKeyValue<int32_t>("b", 2);
        p.SetKeyValue<int32_t>("p", 2);
        q.SetKeyValue<int32_t>("a", 4);
        q.SetKeyValue<int32_t>("c", 4);
        q.SetKeyValue<int32_t>("d", 4);
        s.SetKeyValue<int32_t>("c", 1);
        // Order matters here: a parent goes to the end of the list, so S asks P, and through it G,
        // before it asks Q.
        ASSERT_TRUE(p.AddParent(g.GetHandleToSelf()));
        ASSERT_TRUE(s.AddParent(p.GetHandleToSelf()));
        ASSERT_TRUE(s.AddParent(q.GetHandleToSelf()));
    }

    // Members are destroyed in reverse order, so s goes first and the sets it inherits from
    // outlive it.
    PropertySet g, p, q, s;
};

TEST_F(PropertySetChain, LookupsTakeTheLocalKeyThenEachParentAndItsAncestorsInListOrder) {
    struct Case {
        const char* key;
        int32_t value;  // -1: absent
        PropertySet* owner;
    };
    const Case cases[] = {
        {"c", 1, &s},  // local shadows both parents
        {"b", 2, &p},  // the first parent shadows its own parent
        {"p", 2, &p},
        {"a", 3, &g},  // the first parent's ancestors come before the second parent
        {"d", 4, &q},  // only the second parent has it
        {"nowhere", -1, nullptr},
    };
    // Each key is asked for in five ways, which must agree on the owner, the value, the presence
    // and the type. For a key found nowhere the owner and type are null and IntOf gives -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* info = nullptr;
        s.GetKeyInfo(c.key, &info, &owner, PropertySet::eKey_SearchParents);
        EXPECT_EQ(owner, c.owner);
        EXPECT_EQ(IntOf(s, c.key), c.value);
        EXPECT_EQ(s.ExistKey(c.key, true), c.value != -1);
        EXPECT_EQ(s.GetKeyOwner(c.key, true).GetObject(), c.owner);
        EXPECT_EQ(s.GetKeyType(c.key), c.value == -1 ? nullptr : GetMetaClassDescription<int32_t>());
    }
    // Presence without the parent search sees local keys only. Being local does not make a key
    // "not inherited": c is in S and also in its parents, so IsKeyNotInherited is false, while a
    // key found nowhere gives true.
    EXPECT_FALSE(s.ExistKey("b", false));
    EXPECT_TRUE(s.ExistKeyInParents("c"));
    EXPECT_FALSE(s.IsKeyNotInherited("c"));
    EXPECT_TRUE(s.IsKeyNotInherited("nowhere"));
}

TEST_F(PropertySetChain, HoldingEveryKeyOfAnotherSetCountsInheritedKeys) {
    // Only the presence of the keys is compared, not their values: c is 0 here and 1 in S, and
    // still counts as held. P reaches c and x through G but has no way to d, so it fails.
    PropertySet wanted;
    wanted.SetKeyValue<int32_t>("c", 0);  // local
    wanted.SetKeyValue<int32_t>("x", 0);  // from a grandparent
    wanted.SetKeyValue<int32_t>("d", 0);  // from the second parent
    EXPECT_TRUE(s.HasAllKeysOf(wanted));
    EXPECT_FALSE(p.HasAllKeysOf(wanted));
    // Only the other set's own keys are asked for.
    PropertySet inheriting;
    ASSERT_TRUE(inheriting.AddParent(q.GetHandleToSelf()));
    EXPECT_TRUE(g.HasAllKeysOf(inheriting));
    wanted.SetKeyValue<int32_t>("nowhere", 0);
    EXPECT_FALSE(s.HasAllKeysOf(wanted));
}

TEST_F(PropertySetChain, ALocalKeyWithoutAValueHidesTheInheritedValue) {
    PropertySet::KeyInfo* info = nullptr;
    // Create mode adds the key to S itself with no value, although x is inherited. A lookup then
    // stops at that empty local key and returns null instead of going on to G.
    s.GetKeyInfo("x", &info, nullptr, PropertySet::eKey_Create);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(s.GetKeyValuePtr("x", true), nullptr);
    EXPECT_NE(p.GetKeyValuePtr("x", true), nullptr);
}

TEST_F(PropertySetChain, KeyCountsCountEachLevelOnceAndKeysCollapse) {
    EXPECT_EQ(s.GetNumKeys(false), 1);
    // S 1, P 2, G 4, Q 3: a key defined at several levels counts per level.
    EXPECT_EQ(s.GetNumKeys(true), 10);
    std::set<uint64_t> keys;
    s.GetKeys(keys, true);
    // The six distinct names are a, b, c, d, p and x. Both overloads collapse the ten entries
    // counted above into these.
    EXPECT_EQ(keys.size(), 6u);
    Set<Symbol> symbols;
    s.GetKeys(symbols, true);
    EXPECT_EQ(symbols.size(), 6u);
}

// This answers a different question from GetKeyOwner. For b the owner is P, whose value is read,
// but the defining set is G, the furthest ancestor on that path; for c it is G as well, although S
// holds c locally.
TEST_F(PropertySetChain, TheDefiningSetIsTheRootOfTheFirstPathThatHasTheKey) {
    // P's parent defines b too; only p is P's own.
    EXPECT_EQ(s.GetKeyPropertySet("a").GetObject(), &g);
    EXPECT_EQ(s.GetKeyPropertySet("b").GetObject(), &g);
    EXPECT_EQ(s.GetKeyPropertySet("p").GetObject(), &p);
    EXPECT_EQ(s.GetKeyPropertySet("c").GetObject(), &g);
    EXPECT_EQ(s.GetKeyPropertySet("d").GetObject(), &q);
    EXPECT_EQ(s.GetKeyPropertySet("nowhere").GetObject(), nullptr);
}

TEST_F(PropertySetChain, MovingAParentToTheFrontMakesItWin) {
    // A set that is not in the parent list cannot be moved: the call returns false and the order
    // stays, so a still comes from G through P.
    EXPECT_FALSE(s.MoveParentToFront(s.GetHandleToSelf()));
    EXPECT_EQ(IntOf(s, "a"), 3);
    EXPECT_TRUE(s.MoveParentToFront(q.GetHandleToSelf()));
    // With Q in front its a, 4, hides G's 3. Q has no b, so that lookup still goes on to P and
    // finds 2.
    EXPECT_EQ(IntOf(s, "a"), 4);
    EXPECT_EQ(IntOf(s, "b"), 2);
}

TEST_F(PropertySetChain, RemovingAParentInModeOneDropsTheLocalCopiesOfWhatItDefines) {
    // Local copies: p is P's own key, a and b are defined by P's parent G.
    s.SetKeyValue<int32_t>("p", 20);
    s.SetKeyValue<int32_t>("b", 20);
    s.SetKeyValue<int32_t>("a", 30);
    // Mode 1 drops a local key only if the removed parent is its defining set. That holds for p
    // alone; b is also stored in P, but G defines it, so the local b stays, as does a.
    s.RemoveParent(p.GetHandleToSelf(), 1);
    EXPECT_FALSE(s.ExistKey("p", false));
    EXPECT_TRUE(s.ExistKey("a", false));
    EXPECT_TRUE(s.ExistKey("b", false));
    EXPECT_EQ(s.GetNumParents(), 1);
    // The link has two ends, the child's parent list and the parent's child count, and both must
    // be cleared. The other parent, Q, is still searched.
    EXPECT_EQ(p.GetNumChildren(), 0);
    EXPECT_EQ(IntOf(s, "d"), 4);
}

TEST_F(PropertySetChain, LoopsAreRefusedAndLeaveBothSetsAsTheyWere) {
    struct Case {
        const char* what;
        PropertySet* child;
        PropertySet* parent;
    };
    const Case cases[] = {
        {"itself", &s, &s},
        {"a direct parent", &s, &p},
        {"a parent's parent", &s, &g},
        // The mended case: G would inherit from its own descendant.
        {"a descendant", &g, &s},
        {"a child", &p, &s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both counts are taken before the attempt, so a refusal that had already linked one side
        // would show up.
        const int32_t parents = c.child->GetNumParents();
        const int32_t children = c.parent->GetNumChildren();
        EXPECT_FALSE(c.child->AddParent(c.parent->GetHandleToSelf()));
        EXPECT_EQ(c.child->GetNumParents(), parents);
        EXPECT_EQ(c.parent->GetNumChildren(), children);
    }
    // Looking for a key that exists nowhere walks all the ancestors, so it would not end if one of
    // the refused links had left a loop. An empty handle, in contrast, is accepted as a success.
    EXPECT_EQ(IntOf(g, "nowhere"), -1);
    EXPECT_TRUE(g.AddParent(Handle<PropertySet>()));
}

TEST_F(PropertySetChain, AParentThatDiesLeavesItsChildren) {
    {
        // The scope ends this set while it is still Q's parent. Its destruction must take it out
        // of Q's list, or the lookups afterwards would follow a dangling parent.
        PropertySet brief;
        brief.SetKeyValue<int32_t>("e", 5);
        ASSERT_TRUE(q.AddParent(brief.GetHandleToSelf(), false, true, true));
        EXPECT_EQ(IntOf(s, "e"), 5);
    }
    EXPECT_EQ(q.GetNumParents(), 0);
    EXPECT_EQ(IntOf(s, "e"), -1);
    EXPECT_EQ(IntOf(s, "d"), 4);
}

TEST_F(PropertySetChain, RedundantLocalKeysGoWhenAParentHoldsAnEqualValue) {
    s.SetKeyValue<int32_t>("b", 2);  // equal to P's
    s.SetKeyValue<int32_t>("d", 5);  // differs from Q's
    s.RemoveKey("c");
    // The value is compared with the one S would inherit. For c that is G's 3, reached through P,
    // and not Q's 4, so c is redundant. With b that makes two removals; d stays, since 5 is not
    // Q's 4.
    s.SetKeyValue<int32_t>("c", 3);  // equal to the first parent chain's (G)
    EXPECT_EQ(s.RemoveRedundantKeys(), 2);
    EXPECT_FALSE(s.ExistKey("b", false));
    EXPECT_FALSE(s.ExistKey("c", false));
    EXPECT_TRUE(s.ExistKey("d", false));
}

TEST_F(PropertySetTest, SettingWithoutOverwriteKeepsAnyValueFoundAndCreateKeyMakesADefault) {
    PropertySet parent, set;
    parent.SetKeyValue<int32_t>("inherited", 7);
    set.AddParent(parent.GetHandleToSelf());
    // Without overwrite a value found in a parent is enough to leave everything alone, and the
    // call still returns true. The return value therefore does not say that a local key was
    // written; with overwrite the value goes into the set itself and the parent keeps 7.
    EXPECT_TRUE(set.SetKeyValue<int32_t>("inherited", 9, false));
    EXPECT_FALSE(set.ExistKey("inherited", false));
    EXPECT_TRUE(set.SetKeyValue<int32_t>("inherited", 9, true));
    EXPECT_EQ(IntOf(set, "inherited"), 9);
    EXPECT_EQ(IntOf(parent, "inherited"), 7);

    // CreateKey returns a pointer to the stored value, which is default-made, here 0.0.
    auto* made = static_cast<float*>(set.CreateKey("made", GetMetaClassDescription<float>()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*made, 0.0f);
    // The key exists as an integer, so asking for a String neither replaces the value nor changes
    // its type.
    set.AddKeyIfMissing("inherited", GetMetaClassDescription<String>());
    EXPECT_EQ(set.GetKeyType("inherited"), GetMetaClassDescription<int32_t>());
    EXPECT_TRUE(set.RemoveKey("made"));
    EXPECT_FALSE(set.RemoveKey("made"));
}

TEST_F(PropertySetTest, MakingAKeyLocalCopiesTheInheritedValue) {
    PropertySet parent, set;
    parent.SetKeyValue<String>("name", String("parent"));
    set.AddParent(parent.GetHandleToSelf());
    // This getter has a side effect: a key that is only inherited is copied into the set, so
    // changes through the returned record do not reach the parent. A key found nowhere gives null.
    PropertySet::KeyInfo* local = set.GetLocalKeyInfo("name");
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(set.ExistKey("name", false));
    *local->mValue.Get<String>() = "child";
    EXPECT_EQ(*parent.GetKeyValue<String>("name"), "parent");
    EXPECT_EQ(set.GetLocalKeyInfo("absent"), nullptr);
}

// ---- embedded sets -----------------------------------------------------

TEST_F(PropertySetTest, EmbeddedSetsAreStoredAsCopiesAndFoundThroughParents) {
    PropertySet inner;
    inner.SetKeyValue<int32_t>("depth", 1);
    PropertySet parent, set;
    parent.SetKeyValue("inner", inner);
    parent.SetKeyValue<int32_t>("plain", 2);
    // Changed after it was stored, to show that the parent holds its own copy, whose depth is
    // still 1.
    inner.SetKeyValue<int32_t>("depth", 99);
    set.AddParent(parent.GetHandleToSelf());

    PropertySet* stored = set.GetKeyPropertySetValue("inner", true);
    ASSERT_NE(stored, nullptr);
    // An inherited lookup returns the parent's stored set itself, not a copy, so writing through
    // it would change the parent.
    EXPECT_EQ(stored, parent.GetKeyPropertySetValue("inner", false));
    EXPECT_EQ(IntOf(*stored, "depth"), 1);
    EXPECT_EQ(set.GetKeyPropertySetValue("inner", false), nullptr);
    // A key that holds some other type gives null, just like a missing one.
    EXPECT_EQ(set.GetKeyPropertySetValue("plain", true), nullptr);
}

TEST_F(PropertySetTest, MakingAnInheritedEmbeddedSetLocalGivesASetThatInheritsFromIt) {
    PropertySet inner;
    inner.SetKeyValue<int32_t>("shared", 1);
    PropertySet parent, set;
    parent.SetKeyValue("inner", inner);
    set.AddParent(parent.GetHandleToSelf());
    PropertySet* inherited = parent.GetKeyPropertySetValue("inner", false);

    // Plain values are copied when made local, but an embedded set is not: the new local set
    // starts with no keys and has the inherited one as its parent. Later changes there remain
    // visible, as other shows below.
    ASSERT_NE(set.GetLocalKeyInfo("inner"), nullptr);
    PropertySet* local = set.GetKeyPropertySetValue("inner", false);
    ASSERT_NE(local, nullptr);
    EXPECT_NE(local, inherited);
    EXPECT_EQ(local->GetKeyCount(), 0);
    EXPECT_EQ(IntOf(*local, "shared"), 1);
    local->SetKeyValue<int32_t>("shared", 2);
    EXPECT_EQ(IntOf(*inherited, "shared"), 1);
    inherited->SetKeyValue<int32_t>("other", 3);
    EXPECT_EQ(IntOf(*local, "other"), 3);

    // Removing the inherited set leaves the local one without that parent.
    parent.RemoveKey("inner");
    // The local set loses the link when its parent is destroyed with the removed key. What it only
    // inherited is gone, while shared, which it had overridden, keeps the value 2.
    EXPECT_EQ(IntOf(*local, "other"), -1);
    EXPECT_EQ(IntOf(*local, "shared"), 2);
}

TEST_F(PropertySetTest, AddingAParentIntoEmbeddedSetsLinksTheirCounterparts) {
    PropertySet innerParent;
    innerParent.SetKeyValue<int32_t>("deep", 5);
    PropertySet parent, set, inner;
    parent.SetKeyValue("inner", innerParent);
    set.SetKeyValue("inner", inner);
    // The last argument carries the link into embedded sets: the set's own inner gains the
    // parent's inner as its parent and so reads deep as 5. RemoveParent needs its matching
    // argument to undo this.
    ASSERT_TRUE(set.AddParent(parent.GetHandleToSelf(), false, true, false, true));
    EXPECT_EQ(IntOf(*set.GetKeyPropertySetValue("inner", false), "deep"), 5);
    set.RemoveParent(parent.GetHandleToSelf(), 0, true);
    EXPECT_EQ(IntOf(*set.GetKeyPropertySetValue("inner", false), "deep"), -1);
}

// ---- copies, equivalence, CRC -----------------------------------------

TEST_F(PropertySetTest, ACopyHasTheKeysAndParentsButNoCallbacks) {
    PropertySet parent, set;
    parent.SetKeyValue<int32_t>("p", 1);
    set.SetKeyValue<int32_t>("a", 2);
    set.SetKeyValue<String>("s", String("text"));
    PropertySet inner;
    inner.SetKeyValue<int32_t>("i", 3);
    set.SetKeyValue("inner", inner);
    set.AddParent(parent.GetHandleToSelf());
    set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks | PropertySet::eRuntime);
    Watch(set, "a", "cb");

    PropertySet copy(set);
    // The three keys are a, s and inner; p is reached through the parent and not copied in.
    EXPECT_EQ(copy.GetKeyCount(), 3);
    EXPECT_EQ(IntOf(copy, "a"), 2);
    EXPECT_EQ(IntOf(copy, "p"), 1);
    EXPECT_EQ(IntOf(*copy.GetKeyPropertySetValue("inner", false), "i"), 3);
    EXPECT_NE(copy.GetKeyPropertySetValue("inner", false), set.GetKeyPropertySetValue("inner", false));
    EXPECT_FALSE(copy.HasKeyCallback("a"));
    EXPECT_TRUE(copy.mPropertyFlags.Test(PropertySet::eImmediateCallbacks));
    // The flags are not copied as a whole: the immediate-callback flag goes along, but eRuntime
    // stays behind. Equivalence below still holds, so it does not depend on that flag.
    EXPECT_FALSE(copy.mPropertyFlags.Test(PropertySet::eRuntime));
    // Copying registers the copy with the parent too, which now counts two children.
    EXPECT_EQ(parent.GetNumChildren(), 2);
    EXPECT_TRUE(copy.IsEquivalentTo(set));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PropertySetTest, EquivalenceComparesParentsInOrderAndLocalValues) {
    PropertySet p1, p2;
    const auto make = [&](PropertySet& s, PropertySet& first, PropertySet& second, int32_t value) {
        s.SetKeyValue<int32_t>("k", value);
        s.SetKeyValue<float>("f", 0.5f);
        s.AddParent(first.GetHandleToSelf());
        s.AddParent(second.GetHandleToSelf());
    };
    PropertySet a, same, reordered, other;
    make(a, p1, p2, 1);
    make(same, p1, p2, 1);
    make(reordered, p2, p1, 1);
    make(other, p1, p2, 2);
    const auto equal = [](PropertySet& x, PropertySet& y) {
        // The operation writes its answer into the request. That starts as false, so an operation
        // that gave no answer would count as unequal.
        EquivalenceRequest request{false, &y};
        Meta::PerformOperation(&x, GetMetaClassDescription<PropertySet>(), nullptr, MetaOperation_Equivalence,
                               &request);
        return request.mbEqual;
    };
    EXPECT_TRUE(equal(a, same));
    // Both parents are empty sets, so every lookup gives the same result in either order; the
    // parent list alone makes these two differ.
    EXPECT_FALSE(equal(a, reordered));
    EXPECT_FALSE(equal(a, other));

    // The CRC is the default one over the members: the version, the flags,
    // then the values in key order; parents do not enter it.
    const auto crc = [](PropertySet& x) {
        ObjectCrcState state;
        EXPECT_EQ(Meta::PerformOperation(&x, GetMetaClassDescription<PropertySet>(), nullptr,
                                         MetaOperation_ObjectCrc, &state),
                  eMetaOp_Succeed);
        return state.mCrc;
    };
    // These two sets have the same CRC but are not equivalent, so an equal CRC must not be taken
    // as proof of equivalence.
    EXPECT_EQ(crc(a), crc(reordered));
    EXPECT_NE(crc(a), crc(other));
    PropertySet empty;
    empty.mPropVersion = 2;
    empty.mPropertyFlags.mFlags = 0x100;
    const uint32_t members[] = {2, 0x100};
    EXPECT_EQ(crc(empty), ComputeCRC32(0, members, sizeof(members)));
    PropertySet one;
    one.SetKeyValue<int32_t>("k", 7);
    // Version 0, flags 0, then the value 7. The key's name adds nothing to the CRC.
    const uint32_t withValue[] = {0, 0, 7};
    EXPECT_EQ(crc(one), ComputeCRC32(0, withValue, sizeof(withValue)));
}

// The description installs the set's ten operations, in this order, and no
// others: the object CRC is the default walk over the members.
TEST_F(PropertySetTest, TheDescriptionInstallsTheSetsTenOperations) {
    MetaClassDescription* d = GetMetaClassDescription<PropertySet>();
    EXPECT_EQ(golden::OperationIds(d), (std::vector<int32_t>{74, 75, 72, 73, 25, 68, 70, 71, 54, 9}));
    EXPECT_STREQ(d->mExtension, "prop");
}

// The key record's description: its members in order (the flags word not
// stored), its one CRC operation, and type functions that make an empty
// record and a copy that takes nothing from its source.
TEST_F(PropertySetTest, TheKeyRecordsDescriptionMakesEmptyRecords) {
    MetaClassDescription* d = GetMetaClassDescription<PropertySet::KeyInfo>();
    std::vector<std::pair<std::string, uint32_t>> members;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        members.emplace_back(m->mName, m->mFlags);
    EXPECT_EQ(members, (std::vector<std::pair<std::string, uint32_t>>{
                           {"mKeyName", 0u}, {"mFlags", MetaFlag_NotSerialized}, {"mValue", 0u}}));
    EXPECT_NE(d->FindOperation(MetaOperation_ObjectCrc), nullptr);

    PropertySet set;
    set.SetKeyValue<int32_t>("k", 5);
    PropertySet::KeyInfo* held = set.GetLocalKeyInfo(Symbol("k"));
    ASSERT_NE(held, nullptr);
    auto* made = static_cast<PropertySet::KeyInfo*>(d->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mKeyName.IsEmpty());
    EXPECT_EQ(made->GetType(), nullptr);
    // Destroy ends the record but keeps its memory, which CopyConstruct then reuses; only Delete
    // at the end frees it. Calling Delete first would leave nothing to build into.
    d->Destroy(made);
    d->CopyConstruct(made, held);
    EXPECT_TRUE(made->mKeyName.IsEmpty());
    EXPECT_EQ(made->GetType(), nullptr);
    d->Delete(made);
    EXPECT_EQ(*set.GetKeyValue<int32_t>("k", false), 5);
}

// A chain of embedded sets `depth` deep under the key "child", each level
// also holding a String; the innermost set.
PropertySet* BuildEmbeddedChain(PropertySet& root, int depth) {
    PropertySet* level = &root;
    for (int i = 0; i < depth && level; ++i) {
        level->SetKeyValue<String>("name", String("a text long enough for the pool"));
        // Passing a null value with a description stores a default-made set. The next line steps
        // into that stored set, so the pointer returned at the end belongs to the chain and is
        // valid only as long as the root keeps its child key.
        level->SetKeyValue("child", nullptr, GetMetaClassDescription<PropertySet>(), true);
        level = level->GetKeyPropertySetValue("child", false);
    }
    return level;
}

// Sets nested far deeper than any stack could follow go away in every way a
// set loses its keys: destroyed, cleared, the key removed or given another
// value.
TEST_F(PropertySetTest, EmbeddedSetsOfAnyDepthAreTornDownWithoutRecursion) {
    constexpr int kDepth = 100000;
    // Before the set is destroyed (nothing: the destruction itself).
    const std::function<void(PropertySet&)> endings[] = {
        nullptr,
        [](PropertySet& set) { set.Clear(0); },
        [](PropertySet& set) { EXPECT_TRUE(set.RemoveKey("child")); },
        [](PropertySet& set) { set.SetKeyValue<int32_t>("child", 7); },
    };
    // The set lives on the heap so that the test chooses the moment it dies. With the null ending,
    // reset tears down the whole chain; with the others the chain has already gone, and reset
    // destroys only what is left.
    for (const auto& end : endings) {
        auto set = std::make_unique<PropertySet>();
        PropertySet* innermost = BuildEmbeddedChain(*set, kDepth);
        ASSERT_NE(innermost, nullptr);
        innermost->SetKeyValue<int32_t>("leaf", 1);
        if (end) {
            end(*set);
            // One check fits all three endings: the key is either gone or holds an integer, and
            // both give null. The pointer to the innermost set must not be used from here on.
            EXPECT_EQ(set->GetKeyPropertySetValue("child", false), nullptr);
        }
        set.reset();
        PropertySet::FlushPendingCallbacks();
        // Checked after the flush, so no queued change may be left over from the sets that were
        // destroyed.
        EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
    }
}

TEST_F(PropertySetTest, NamesOfAnonymousAndEmbeddedSets) {
    PropertySet set;
    // The address differs from run to run, so only the 25 characters up to and including 0x are
    // compared.
    EXPECT_EQ(set.GetDebugName().substr(0, 25), String("<anonymous at address: 0x"));
    HandleObjectInfo info(ResourceAddress(Symbol(uint64_t(1)), eResourceAddress_None), nullptr, nullptr,
                          false);
    // The name joins the owner's name and the key with a hyphen: symbols 1 and 2 give 1-2. Without
    // an owner's record the result is an empty string.
    EXPECT_EQ(PropertySet::MakeEmbeddedName(&info, Symbol(uint64_t(2))), String("1-2 Embedded Properties"));
    EXPECT_EQ(PropertySet::MakeEmbeddedName(nullptr, Symbol(uint64_t(2))), String());
}

}  // namespace
