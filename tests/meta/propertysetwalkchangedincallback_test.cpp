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

}  // namespace
