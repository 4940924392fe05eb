// PropertySet operations that walk keys, children or embedded sets while the
// changes they make run key callbacks: a callback that removes the key being
// walked or made, or destroys the set, its parent or the copy's source, must
// leave the walk with nothing freed to touch. Under the address sanitizer
// freed key records and sets are poisoned.
#include <functional>
#include <string>
#include <vector>

#include "meta/propertysetfixture.h"

using propset_test::IntOf;
using propset_test::PropertySetTest;
using Log = std::vector<std::string>;

namespace {

// A parent's change goes down to two immediate children; the first child's
// callback removes the parent's key, which notifies the second child of the
// removal. The change on its way down does not reach the second child again
// with the freed key.
TEST_F(PropertySetTest, AChangeOnItsWayDownStopsAtAKeyAnEarlierChildRemoved) {
    PropertySet parent, child1, child2;
    parent.SetKeyValue<int32_t>("a", 0);
    for (PropertySet* c : {&child1, &child2}) {
        c->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        c->AddParent(parent.GetHandleToSelf());
    }
    Watch(child1, "a", "c1", [&] { EXPECT_TRUE(parent.RemoveKey("a")); });
    Watch(child2, "a", "c2");

    parent.SetKeyValue<int32_t>("a", 1);
    EXPECT_EQ(Calls(), (Log{"c1=1", "c2=1"}));
    EXPECT_FALSE(parent.ExistKey("a"));
    EXPECT_FALSE(child2.ExistKey("a"));

    // The children still follow the parent.
    parent.SetKeyValue<int32_t>("a", 2);
    EXPECT_EQ(Calls(), (Log{"c1=2", "c2=2"}));
}

// A key is made, and its first value stored, while callbacks run: of a child
// whose queued pass the new key's notification starts, or of the set itself
// once the value is stored. A callback that removes the key or destroys the
// set leaves the maker with nothing: it answers no key.
TEST_F(PropertySetTest, AKeyRemovedOrItsSetDestroyedWhileTheKeyIsMadeIsNotHandedBack) {
    enum class Maker { kSetKeyValue, kCreateKey, kLocalCopy, kLocalEmbeddedCopy };
    enum class When { kWhileAdded, kOnItsValue };
    struct Case {
        const char* name;
        Maker maker;
        When when;
        bool destroy;  // else the key is removed
    };
    const Case cases[] = {
        {"set, removed while added", Maker::kSetKeyValue, When::kWhileAdded, false},
        {"set, set destroyed while added", Maker::kSetKeyValue, When::kWhileAdded, true},
        {"create, removed while added", Maker::kCreateKey, When::kWhileAdded, false},
        {"create, removed on its value", Maker::kCreateKey, When::kOnItsValue, false},
        {"create, set destroyed on its value", Maker::kCreateKey, When::kOnItsValue, true},
        {"local copy, removed on its value", Maker::kLocalCopy, When::kOnItsValue, false},
        {"local copy, set destroyed on its value", Maker::kLocalCopy, When::kOnItsValue, true},
        {"local embedded copy, removed on its value", Maker::kLocalEmbeddedCopy, When::kOnItsValue, false},
        {"local embedded copy, set destroyed on its value", Maker::kLocalEmbeddedCopy, When::kOnItsValue,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet parent;
        if (c.maker == Maker::kLocalEmbeddedCopy) {
            PropertySet inner;
            inner.SetKeyValue<int32_t>("i", 1);
            parent.SetKeyValue("n", inner);
        } else {
            parent.SetKeyValue<int32_t>("n", 7);
        }
        auto* set = new PropertySet;
        set->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        if (c.maker == Maker::kLocalCopy || c.maker == Maker::kLocalEmbeddedCopy)
            set->AddParent(parent.GetHandleToSelf());
        PropertySet child;
        child.AddParent(set->GetHandleToSelf());
        const std::function<void()> act = [&] {
            if (c.destroy) {
                delete set;
                set = nullptr;
            } else {
                set->RemoveKey("n");
            }
        };
        if (c.when == When::kWhileAdded) {
            // The set's pass for the new key runs its children's owed calls.
            Watch(*set, "n", "n");
            Watch(child, "x", "x", act);
            child.SetKeyValue<int32_t>("x", 1);
        } else {
            Watch(*set, "n", "n", act);
        }
        Calls();

        bool madeNothing = false;
        switch (c.maker) {
            case Maker::kSetKeyValue:
                madeNothing = !set->SetKeyValue<int32_t>("n", 5);
                break;
            case Maker::kCreateKey:
                madeNothing = set->CreateKey("n", GetMetaClassDescription<int32_t>()) == nullptr;
                break;
            case Maker::kLocalCopy:
            case Maker::kLocalEmbeddedCopy:
                madeNothing = set->GetLocalKeyInfo("n") == nullptr;
                break;
        }
        EXPECT_TRUE(madeNothing);
        const Log log = Calls();
        if (c.when == When::kWhileAdded) {
            EXPECT_EQ(log, (Log{"x=1"}));
        } else {
            // A removed local copy lets the inherited value show again: its
            // callbacks are called for that change too.
            const bool inheritedAgain = !c.destroy && c.maker != Maker::kCreateKey;
            EXPECT_EQ(log.size(), inheritedAgain ? 2u : 1u);
            for (const std::string& call : log)
                EXPECT_EQ(call.substr(0, 1), "n");
        }
        EXPECT_EQ(set == nullptr, c.destroy);
        EXPECT_EQ(child.GetNumParents(), c.destroy ? 0 : 1);
        if (set) {
            EXPECT_FALSE(set->ExistKey("n", false));
            delete set;
        }
        PropertySet::FlushPendingCallbacks();
    }
}

// Adding a parent into the embedded sets walks the set's keys; the notified
// keys of the first embedded set run a callback that removes the key being
// walked, destroys the set, or destroys the parent.
TEST_F(PropertySetTest, AddingAParentIntoEmbeddedSetsStopsAtWhatACallbackRemoved) {
    enum class Action { kRemoveWalkedKey, kDestroySet, kDestroyParent };
    struct Case {
        const char* name;
        Action action;
    };
    const Case cases[] = {
        {"removes the walked key", Action::kRemoveWalkedKey},
        {"destroys the set", Action::kDestroySet},
        {"destroys the parent", Action::kDestroyParent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* parent = new PropertySet;
        auto* set = new PropertySet;
        for (const char* key : {"e1", "e2"}) {
            PropertySet inner;
            inner.SetKeyValue<int32_t>("d", key[1] - '0');
            parent->SetKeyValue(key, inner);
            set->SetKeyValue(key, PropertySet());
        }
        const Symbol first = set->FirstKey()->mKeyName;
        const Symbol second = set->NextKey(set->FirstKey())->mKeyName;
        PropertySet* walked = set->GetKeyPropertySetValue(first, false);
        walked->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        Watch(*walked, "d", "d", [&] {
            switch (c.action) {
                case Action::kRemoveWalkedKey:
                    EXPECT_TRUE(set->RemoveKey(first));
                    break;
                case Action::kDestroySet:
                    delete set;
                    set = nullptr;
                    break;
                case Action::kDestroyParent:
                    delete parent;
                    parent = nullptr;
                    break;
            }
        });

        EXPECT_TRUE(set->AddParent(parent->GetHandleToSelf(), true, true, false, true));
        EXPECT_EQ(Calls().size(), 1u);
        switch (c.action) {
            case Action::kRemoveWalkedKey: {
                EXPECT_FALSE(set->ExistKey(first, false));
                // The walk went on to the next embedded set.
                PropertySet* next = set->GetKeyPropertySetValue(second, false);
                ASSERT_NE(next, nullptr);
                EXPECT_EQ(IntOf(*next, "d"), IntOf(*parent->GetKeyPropertySetValue(second, false), "d"));
                EXPECT_EQ(set->GetNumParents(), 1);
                break;
            }
            case Action::kDestroySet:
                EXPECT_EQ(set, nullptr);
                EXPECT_EQ(parent->GetNumChildren(), 0);
                break;
            case Action::kDestroyParent: {
                EXPECT_EQ(parent, nullptr);
                EXPECT_EQ(set->GetNumParents(), 0);
                PropertySet* next = set->GetKeyPropertySetValue(second, false);
                ASSERT_NE(next, nullptr);
                EXPECT_EQ(next->GetNumParents(), 0);
                break;
            }
        }
        delete set;
        delete parent;
        PropertySet::FlushPendingCallbacks();
    }
}

// Removing the redundant keys removes them one by one; the removal's
// callback destroys the set, which ends the walk.
TEST_F(PropertySetTest, RemovingRedundantKeysStopsAtASetACallbackDestroyed) {
    PropertySet parent;
    parent.SetKeyValue<int32_t>("a", 1);
    parent.SetKeyValue<int32_t>("b", 2);
    auto* set = new PropertySet;
    set->AddParent(parent.GetHandleToSelf());
    set->SetKeyValue<int32_t>("a", 1);
    set->SetKeyValue<int32_t>("b", 2);
    set->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    const auto destroy = [&] {
        delete set;
        set = nullptr;
    };
    Watch(*set, "a", "a", destroy);
    Watch(*set, "b", "b", destroy);
    PropertySet::FlushPendingCallbacks();
    Calls();

    EXPECT_EQ(set->RemoveRedundantKeys(), 1);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(parent.GetNumChildren(), 0);
}

// A copy sets the source's keys one by one; the target's immediate callback
// removes the source's key being copied, or destroys the source or the target.
TEST_F(PropertySetTest, ACopyStopsAtWhatTheTargetsCallbackRemoved) {
    enum class Action { kRemoveSourceKey, kDestroySource, kDestroyTarget };
    struct Case {
        const char* name;
        Action action;
        int32_t keysCopied;
    };
    const Case cases[] = {
        {"removes the source's key", Action::kRemoveSourceKey, 2},
        {"destroys the source", Action::kDestroySource, 1},
        {"destroys the target", Action::kDestroyTarget, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet grandparent;
        auto* source = new PropertySet;
        source->SetKeyValue<int32_t>("a", 1);
        source->SetKeyValue<int32_t>("b", 2);
        source->AddParent(grandparent.GetHandleToSelf());
        const Symbol first = source->FirstKey()->mKeyName;
        auto* target = new PropertySet;
        target->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        Watch(*target, first, "first", [&] {
            switch (c.action) {
                case Action::kRemoveSourceKey:
                    EXPECT_TRUE(source->RemoveKey(first));
                    break;
                case Action::kDestroySource:
                    delete source;
                    source = nullptr;
                    break;
                case Action::kDestroyTarget:
                    delete target;
                    target = nullptr;
                    break;
            }
        });

        target->CopyFrom(*source, false, true, nullptr, true, false);
        EXPECT_EQ(Calls().size(), 1u);
        if (c.keysCopied < 0) {
            EXPECT_EQ(target, nullptr);
        } else {
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->GetKeyCount(), c.keysCopied);
            // The parents are copied only while the source is there.
            EXPECT_EQ(target->GetNumParents(), source ? 1 : 0);
        }
        EXPECT_EQ(grandparent.GetNumChildren(), (source ? 1 : 0) + (target && source ? 1 : 0));
        delete target;
        delete source;
        PropertySet::FlushPendingCallbacks();
    }
}

}  // namespace
