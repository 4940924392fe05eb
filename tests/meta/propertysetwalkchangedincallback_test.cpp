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

}  // namespace
