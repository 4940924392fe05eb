// PropertySet key callbacks that destroy sets: the set whose pass runs them,
// the parent that holds the key they were called for, a sibling or parent
// a change is on its way to. The passes must stop touching what is gone and
// leave everything else, a new set in the freed place included, as it was.
#include <functional>
#include <string>
#include <vector>

#include "meta/propertysetfixture.h"

using propset_test::NameOf;
using propset_test::PropertySetTest;
using propset_test::Way;
using Log = std::vector<std::string>;

namespace {

// Makes the set run its callbacks the way the case says once `change` has
// changed its keys; answers the calls CallAllCallbacks reported (-1 for the
// other ways).
int32_t RunCallbacks(Way way, PropertySet* set, const std::function<void()>& change, void* target) {
    change();
    if (way == Way::kAllCallbacks) return set->CallAllCallbacks(nullptr);
    if (way == Way::kForTarget) return set->CallAllCallbacks(target);
    PropertySet::FlushPendingCallbacks();
    return -1;
}

TEST_F(PropertySetTest, ACallbackThatDestroysItsOwnSetEndsThatPassOnly) {
    struct Case {
        Way way;
        bool inherited;  // the key comes from a parent, which the callback also clears
    };
    const Case cases[] = {
        {Way::kFlush, false},     {Way::kFlush, true},         {Way::kImmediate, false},
        {Way::kImmediate, true},  {Way::kAllCallbacks, false}, {Way::kAllCallbacks, true},
        {Way::kForTarget, false}, {Way::kForTarget, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.way)) + (c.inherited ? ", inherited key" : ", own key"));
        int target = 0;
        PropertySet parent, other;
        auto* doomed = new PropertySet;
        if (c.way == Way::kImmediate) doomed->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        if (c.inherited) {
            parent.SetKeyValue<int32_t>("a", 0);
            doomed->AddParent(parent.GetHandleToSelf());
        }
        Watch(
            *doomed, "a", "a1",
            [&] {
                // The parent's key waits for the callbacks of the pass, which
                // end with the set.
                if (c.inherited) {
                    EXPECT_TRUE(parent.RemoveKey("a"));
                }
                delete doomed;
                doomed = nullptr;
            },
            &target);
        Watch(*doomed, "a", "a2", {}, &target);
        Watch(*doomed, "b", "b1", {}, &target);
        Watch(other, "k", "other");

        const int32_t called = RunCallbacks(
            c.way, doomed,
            [&] {
                other.SetKeyValue<int32_t>("k", 2);
                // Pending after "a", where the set is still there to be changed.
                if (c.way != Way::kImmediate) doomed->SetKeyValue<int32_t>("b", 1);
                if (c.inherited)
                    parent.SetKeyValue<int32_t>("a", 1);
                else
                    doomed->SetKeyValue<int32_t>("a", 1);
            },
            &target);
        EXPECT_EQ(doomed, nullptr);
        if (c.way == Way::kAllCallbacks || c.way == Way::kForTarget) {
            EXPECT_EQ(called, 1);
        }
        PropertySet::FlushPendingCallbacks();
        const Log expected = c.way == Way::kFlush ? Log{"other=2", "a1=1"} : Log{"a1=1", "other=2"};
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
        EXPECT_EQ(other.mRuntimeFlags, 0u);
        if (c.inherited) {
            EXPECT_FALSE(parent.ExistKey("a", false));
        }
        // The parent lost its child link with the set.
        EXPECT_EQ(parent.GetNumChildren(), 0);
    }
}

TEST_F(PropertySetTest, DestroyingTheParentThatHoldsTheKeyEndsTheCallsWithItsValue) {
    for (Way way : {Way::kFlush, Way::kImmediate, Way::kAllCallbacks, Way::kForTarget}) {
        SCOPED_TRACE(NameOf(way));
        int target = 0;
        auto* parent = new PropertySet;
        parent->SetKeyValue<int32_t>("a", 0);
        PropertySet set;
        if (way == Way::kImmediate) set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        set.AddParent(parent->GetHandleToSelf());
        Watch(
            set, "a", "a1",
            [&] {
                delete parent;
                parent = nullptr;
            },
            &target);
        // Would be handed the value the parent took with it.
        Watch(set, "a", "a2", {}, &target);
        Watch(set, "b", "b1", {}, &target);
        PropertySet::FlushPendingCallbacks();
        Calls();

        RunCallbacks(
            way, &set,
            [&] {
                if (way != Way::kImmediate) set.SetKeyValue<int32_t>("b", 1);
                parent->SetKeyValue<int32_t>("a", 1);
            },
            &target);
        EXPECT_EQ(parent, nullptr);
        PropertySet::FlushPendingCallbacks();
        const Log expected = way == Way::kImmediate ? Log{"a1=1"} : Log{"a1=1", "b1=1"};
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(set.GetNumParents(), 0);
        EXPECT_FALSE(set.ExistKey("a"));
        EXPECT_EQ(set.mRuntimeFlags, 0u);

        // The set's own passes go on as before.
        set.SetKeyValue<int32_t>("b", 2);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Calls(), (Log{"b1=2"}));
    }
}

TEST_F(PropertySetTest, ANewSetInTheDestroyedSetsPlaceIsLeftToItsOwnPasses) {
    PropertySet queuedBefore;
    Watch(queuedBefore, "k", "before");
    auto* doomed = new PropertySet;
    PropertySet* reborn = nullptr;
    Watch(*doomed, "a", "a1", [&] {
        delete doomed;
        // The pools hand the freed places out again first.
        reborn = new PropertySet;
        Watch(*reborn, "a", "reborn");
        Watch(*reborn, "b", "reborn b");
        reborn->SetKeyValue<int32_t>("a", 2);
    });
    Watch(*doomed, "b", "b1");
    doomed->SetKeyValue<int32_t>("a", 1);
    doomed->SetKeyValue<int32_t>("b", 1);
    queuedBefore.SetKeyValue<int32_t>("k", 1);
    PropertySet::FlushPendingCallbacks();
    ASSERT_NE(reborn, nullptr);
    // The new set waits its turn behind the sets queued before it.
    EXPECT_EQ(Calls(), (Log{"a1=1", "before=1", "reborn=2"}));
    EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
    EXPECT_EQ(reborn->mRuntimeFlags, 0u);

    // No pass is counted as running on it: an immediate change calls at
    // once, and a record emptied during that pass goes when the pass ends.
    reborn->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    Watch(*reborn, "a", "drop b", [&] { reborn->RemoveAllCallbacks(nullptr, "b"); });
    reborn->SetKeyValue<int32_t>("a", 3);
    EXPECT_EQ(Calls(), (Log{"reborn=3", "drop b=3"}));
    EXPECT_FALSE(reborn->HasKeyCallback("b"));
    reborn->SetKeyValue<int32_t>("b", 1);
    EXPECT_TRUE(Calls().empty());
    delete reborn;
}

// A grandparent's change goes down to a parent and its two children; the
// first child's callback destroys one of them. What is gone is not reached
// again, neither by the change on its way down nor by the parent's pass.
TEST_F(PropertySetTest, AChangeOnItsWayDownSkipsTheSetsAnEarlierChildDestroyed) {
    enum Victim { kGrandparent, kParent, kSecondChild };
    struct Case {
        const char* what;
        Victim victim;
        bool immediateParent;  // else the children are immediate
        Log calls;
    };
    const Case cases[] = {
        {"the second child", kSecondChild, false, {"c1=1", "p=1"}},
        {"the parent", kParent, false, {"c1=1"}},
        {"the grandparent", kGrandparent, false, {"c1=1"}},
        {"the second child", kSecondChild, true, {"p=1", "c1=1"}},
        {"the parent", kParent, true, {"p=1", "c1=1"}},
        {"the grandparent", kGrandparent, true, {"p=1", "c1=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) +
                     (c.immediateParent ? ", immediate parent" : ", immediate children"));
        auto* grandparent = new PropertySet;
        auto* parent = new PropertySet;
        auto* child1 = new PropertySet;
        auto* child2 = new PropertySet;
        grandparent->SetKeyValue<int32_t>("a", 0);
        parent->AddParent(grandparent->GetHandleToSelf());
        child1->AddParent(parent->GetHandleToSelf());
        child2->AddParent(parent->GetHandleToSelf());
        (c.immediateParent ? parent : child1)->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        if (!c.immediateParent) child2->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        PropertySet** victim = c.victim == kGrandparent ? &grandparent
                               : c.victim == kParent    ? &parent
                                                        : &child2;
        Watch(*parent, "a", "p");
        Watch(*child1, "a", "c1", [&] {
            delete *victim;
            *victim = nullptr;
        });
        Watch(*child2, "a", "c2");
        for (PropertySet* s : {grandparent, parent, child1, child2})
            s->mRuntimeFlags = 0;

        grandparent->SetKeyValue<int32_t>("a", 1);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
        // Nothing is left owed.
        const uint32_t owed = PropertySet::eRuntime_Pending | PropertySet::eRuntime_Queued;
        for (PropertySet* s : {grandparent, parent, child1, child2}) {
            if (s) {
                EXPECT_EQ(s->mRuntimeFlags & owed, 0u);
            }
        }
        delete child2;
        delete child1;
        delete parent;
        delete grandparent;
    }
}

}  // namespace
