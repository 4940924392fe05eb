// A set's key redirect: keys made or removed through the set are made or
// removed in the set the redirect names, followed through chains; lookups
// that make nothing ignore it; the redirect holds a lock on its target.
#include <gtest/gtest.h>

#include "gameengine/meta/properties/propertyset.h"
#include "meta/propertysetfixture.h"

namespace propertysetredirect_test {

using propset_test::HandleTableScope;
using propset_test::IntOf;
using propset_test::PropertySetTest;

// Points sets at one another with SetRedirect, writes, creates, looks up or removes keys through
// the first set, and then asks each set on its own what it holds. The table test covers the single
// operations over chains of up to two hops; the others cover creating and non-creating lookups,
// lock counts, loops, clearing and change callbacks. Sets are locals of each test while a redirect
// locks its target, so, outside the lock test, redirects are cleared before the sets are
// destroyed. Callbacks are queued, so the log is read after a flush.
class PropertySetRedirect : public PropertySetTest {
protected:
    HandleTableScope mTable;
    const Symbol kOwn{"redirect: own key"};
    const Symbol kNew{"redirect: new key"};
    const Symbol kMiddle{"redirect: middle key"};
};

TEST_F(PropertySetRedirect, KeysMadeAndRemovedGoToTheEndOfTheChain) {
    enum Op { kSet, kCreate, kAddIfMissing, kLocal, kRemove };
    struct Case {
        const char* what;
        int32_t hops;  // 0: no redirect; 1: front -> end; 2: front -> middle -> end
        Op op;
        Symbol key;
        // Where the key is afterwards (local keys of each set).
        bool inFront, inMiddle, inEnd;
    };
    const Symbol own = kOwn, fresh = kNew, middle = kMiddle;
    // In the row for a key of a set on the chain, front lacks kMiddle and mid holds it with 2, so
    // the walk stops at mid: 7 replaces the 2 there and end stays empty.
    const Case cases[] = {
        {"no redirect: a new key is made here", 0, kSet, fresh, true, false, false},
        {"a new key goes to the target", 1, kSet, fresh, false, false, true},
        {"CreateKey goes to the target", 1, kCreate, fresh, false, false, true},
        {"AddKeyIfMissing goes to the target", 1, kAddIfMissing, fresh, false, false, true},
        {"a key of the set itself is set in place", 1, kSet, own, true, false, false},
        {"a chain ends at its last set", 2, kSet, fresh, false, false, true},
        {"a key of a set on the chain is set there", 2, kSet, middle, false, true, false},
        {"making a key local goes to the target", 1, kLocal, fresh, false, false, true},
        {"removing takes the target's key, not the set's own", 1, kRemove, own, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropertySet front, mid, end, parent;
        front.SetKeyValue<int32_t>(kOwn, 1);
        if (c.hops == 2) mid.SetKeyValue<int32_t>(kMiddle, 2);
        // front and end both hold kOwn in this case, so the key that is left shows which set the
        // removal reached.
        if (c.op == kRemove) end.SetKeyValue<int32_t>(kOwn, 3);
        // parent holds kNew in each case but is linked only for kLocal, where end needs an
        // inherited key that can be made local.
        parent.SetKeyValue<int32_t>(kNew, 4);
        if (c.op == kLocal) end.AddParent(parent.GetHandleToSelf());
        if (c.hops == 1) front.SetRedirect(end.GetHandleToSelf());
        if (c.hops == 2) {
            front.SetRedirect(mid.GetHandleToSelf());
            mid.SetRedirect(end.GetHandleToSelf());
        }
        switch (c.op) {
            case kSet:
                // 7 differs from the starting values 1 to 4, so reading it back proves that the
                // write arrived.
                EXPECT_TRUE(front.SetKeyValue<int32_t>(c.key, 7));
                break;
            case kCreate:
                EXPECT_NE(front.CreateKey(c.key, GetMetaClassDescription<int32_t>()), nullptr);
                break;
            case kAddIfMissing:
                front.AddKeyIfMissing(c.key, GetMetaClassDescription<int32_t>());
                break;
            case kLocal: {
                PropertySet::KeyInfo* local = front.GetLocalKeyInfo(c.key);
                ASSERT_NE(local, nullptr);
                EXPECT_EQ(end.FindLocalKey(c.key), local);
                break;
            }
            case kRemove:
                EXPECT_TRUE(front.RemoveKey(c.key));
                // The first call took end's key. The second finds none there and must not fall
                // back to front's own kOwn, which the row expects to survive.
                EXPECT_FALSE(front.RemoveKey(c.key));
                break;
        }
        // false limits the lookup to the set's own keys; otherwise end would report the key it
        // inherits from parent even if none had been made local.
        EXPECT_EQ(front.ExistKey(c.key, false), c.inFront);
        EXPECT_EQ(mid.ExistKey(c.key, false), c.inMiddle);
        EXPECT_EQ(end.ExistKey(c.key, false), c.inEnd);
        if (c.op == kSet) {
            PropertySet& holder = c.inFront ? front : c.inMiddle ? mid : end;
            EXPECT_EQ(IntOf(holder, c.key), 7);
        }
        // Locals are destroyed in reverse order, end before mid and front, so the redirects are
        // dropped while their targets still exist.
        front.SetRedirect(Handle<PropertySet>());
        mid.SetRedirect(Handle<PropertySet>());
    }
}

TEST_F(PropertySetRedirect, LookupsThatMakeNothingIgnoreIt) {
    PropertySet front, end;
    end.SetKeyValue<int32_t>(kNew, 5);
    front.SetRedirect(end.GetHandleToSelf());
    EXPECT_FALSE(front.ExistKey(kNew, false));
    // A redirect is not a parent: searching the parents as well still misses the 5 held by end.
    EXPECT_FALSE(front.ExistKey(kNew, true));
    EXPECT_EQ(front.GetKeyValuePtr(kNew, true), nullptr);
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    front.GetKeyInfo(kNew, &info, &owner, PropertySet::eKey_SearchParents);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(owner, nullptr);
    // With creation the lookup finds the target's key and makes none here.
    front.GetKeyInfo(kNew, &info, &owner, PropertySet::eKey_Create);
    EXPECT_EQ(owner, &end);
    EXPECT_EQ(info, end.FindLocalKey(kNew));
    EXPECT_EQ(front.GetKeyCount(), 0);
    front.SetRedirect(Handle<PropertySet>());
}

TEST_F(PropertySetRedirect, ARedirectHoldsOneLockOnItsTarget) {
    PropertySet first, second;
    Handle<PropertySet> toFirst = first.GetHandleToSelf();
    Handle<PropertySet> toSecond = second.GetHandleToSelf();
    // Baselines are taken with both handles already made, so the checks count just the locks the
    // redirect adds.
    const int32_t firstLocks = toFirst.GetObjectInfo()->GetLockCount();
    const int32_t secondLocks = toSecond.GetObjectInfo()->GetLockCount();
    {
        PropertySet front;
        front.SetRedirect(toFirst);
        EXPECT_EQ(front.GetRedirect(), toFirst);
        EXPECT_EQ(toFirst.GetObjectInfo()->GetLockCount(), firstLocks + 1);
        // The same target again takes no second lock.
        front.SetRedirect(toFirst);
        EXPECT_EQ(toFirst.GetObjectInfo()->GetLockCount(), firstLocks + 1);
        // Another target: the lock moves.
        front.SetRedirect(toSecond);
        EXPECT_EQ(toFirst.GetObjectInfo()->GetLockCount(), firstLocks);
        EXPECT_EQ(toSecond.GetObjectInfo()->GetLockCount(), secondLocks + 1);
    }
    // The destroyed set released its lock.
    EXPECT_EQ(toSecond.GetObjectInfo()->GetLockCount(), secondLocks);
    PropertySet front;
    front.SetRedirect(toFirst);
    front.SetRedirect(Handle<PropertySet>());
    EXPECT_EQ(front.GetRedirect().GetObjectInfo(), nullptr);
    EXPECT_EQ(toFirst.GetObjectInfo()->GetLockCount(), firstLocks);
    // Without a redirect the set is its own target.
    EXPECT_EQ(front.GetRedirectTarget(), &front);
}

TEST_F(PropertySetRedirect, AChainThatComesBackOnItselfRedirectsNothing) {
    PropertySet a, b, c;
    a.SetRedirect(b.GetHandleToSelf());
    b.SetRedirect(a.GetHandleToSelf());
    // c leads into the loop.
    c.SetRedirect(a.GetHandleToSelf());
    for (PropertySet* set : {&a, &b, &c}) {
        EXPECT_EQ(set->GetRedirectTarget(), set);
        // With the loop ignored, each set makes, finds and removes the key in itself. The removal
        // also leaves no kNew behind for the next set's turn.
        EXPECT_TRUE(set->SetKeyValue<int32_t>(kNew, 3));
        EXPECT_TRUE(set->ExistKey(kNew, false));
        EXPECT_TRUE(set->RemoveKey(kNew));
        EXPECT_FALSE(set->ExistKey(kNew, false));
        EXPECT_EQ(set->GetLocalKeyInfo(kNew), nullptr);
    }
    // a and b lock each other, so the loop is opened by hand before they are destroyed.
    a.SetRedirect(Handle<PropertySet>());
    b.SetRedirect(Handle<PropertySet>());
    c.SetRedirect(Handle<PropertySet>());
}

TEST_F(PropertySetRedirect, ClearingKeysClearsTheChainButNotItsCallbacks) {
    PropertySet front, end;
    front.SetKeyValue<int32_t>(kOwn, 1);
    end.SetKeyValue<int32_t>(kNew, 2);
    Watch(end, kNew, "end");
    front.SetRedirect(end.GetHandleToSelf());
    front.ClearKeys(true);
    EXPECT_EQ(front.GetKeyCount(), 0);
    EXPECT_EQ(end.GetKeyCount(), 0);
    PropertySet::FlushPendingCallbacks();
    // Empties the log of what clearing queued, so that the last check sees just the later write.
    Calls();
    // The target's callbacks are still there.
    front.SetRedirect(Handle<PropertySet>());
    end.SetKeyValue<int32_t>(kNew, 6);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls(), std::vector<std::string>{"end=6"});
}

TEST_F(PropertySetRedirect, AKeyMadeInTheTargetIsHeardByTheSetThatInheritsIt) {
    // front inherits from middle, which inherits from the target; the
    // target's own parent gives the key its first value.
    PropertySet front, middle, target, base;
    base.SetKeyValue<int32_t>(kNew, 1);
    ASSERT_TRUE(target.AddParent(base.GetHandleToSelf()));
    ASSERT_TRUE(middle.AddParent(target.GetHandleToSelf()));
    ASSERT_TRUE(front.AddParent(middle.GetHandleToSelf()));
    front.SetRedirect(target.GetHandleToSelf());
    Watch(front, kNew, "front");
    PropertySet::FlushPendingCallbacks();
    Calls();
    // The write makes kNew in target, where it hides the 1 from base, and the change then travels
    // down through middle to front's callback. One call with 8 is expected, none with the first
    // value.
    EXPECT_TRUE(front.SetKeyValue<int32_t>(kNew, 8));
    EXPECT_TRUE(target.ExistKey(kNew, false));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls(), std::vector<std::string>{"front=8"});
    front.SetRedirect(Handle<PropertySet>());
}

}  // namespace propertysetredirect_test
