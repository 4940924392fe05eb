// Removing a key from a set and from every ancestor it reaches: the stored
// parents are loaded when needed, an ancestor reached along two paths is
// cleared once, other keys stay, and an absent key changes nothing.
#include <gtest/gtest.h>

#include "gameengine/meta/properties/propertyset.h"
#include "meta/propertysetfixture.h"

namespace propertysetremovekey_test {

using propset_test::IntOf;
using propset_test::PropertySetFileTest;

class RemoveKeyEverywhere : public PropertySetFileTest {
protected:
    // grand <- left, right <- the child (a diamond), each holding the key.
    void StoreDiamond() {
        PropertySet grand, left, right;
        grand.SetKeyValue<int32_t>(kKey, 1);
        grand.SetKeyValue<int32_t>(kOther, 9);
        left.SetKeyValue<int32_t>(kKey, 2);
        right.SetKeyValue<int32_t>(kKey, 3);
        Store("rkgrand.prop", grand);
        ASSERT_TRUE(left.AddParent(Named("rkgrand.prop")));
        ASSERT_TRUE(right.AddParent(Named("rkgrand.prop")));
        Store("rkleft.prop", left);
        Store("rkright.prop", right);
    }
    const Symbol kKey{"Removed Key"};
    const Symbol kOther{"Kept Key"};
};

TEST_F(RemoveKeyEverywhere, TheKeyLeavesTheSetAndEveryAncestor) {
    struct Case {
        const char* what;
        bool parents;
        bool localKey;
        Symbol removed;
    };
    const Case cases[] = {
        {"a set with two parents sharing a grandparent", true, true, kKey},
        {"only the ancestors hold the key", true, false, kKey},
        {"a set without parents", false, true, kKey},
        {"a key nobody holds", true, true, Symbol("Nowhere")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the stored sets, none of them loaded.
        mTable.reset();
        mTable.emplace(true);
        StoreDiamond();
        PropertySet child;
        if (c.localKey) child.SetKeyValue<int32_t>(kKey, 4);
        if (c.parents) {
            ASSERT_TRUE(child.AddParent(Named("rkleft.prop")));
            ASSERT_TRUE(child.AddParent(Named("rkright.prop")));
        }
        PropertySet::RemoveKeyFromSetAndParents(&child, c.removed);
        const bool gone = c.removed == kKey;
        EXPECT_EQ(child.ExistKey(kKey, false), c.localKey && !gone);
        if (c.parents) {
            EXPECT_EQ(IntOf(*Named("rkleft.prop").GetObject(), kKey), gone ? -1 : 2);
            EXPECT_EQ(IntOf(*Named("rkright.prop").GetObject(), kKey), gone ? -1 : 3);
            PropertySet& grand = *Named("rkgrand.prop").GetObject();
            EXPECT_EQ(IntOf(grand, kKey), gone ? -1 : 1);
            EXPECT_EQ(IntOf(grand, kOther), 9) << "other keys stay";
            // Nothing inherits the key any more.
            EXPECT_EQ(child.GetKeyValuePtr<int32_t>(kKey, true) == nullptr, gone);
        }
    }
    PropertySet::RemoveKeyFromSetAndParents(nullptr, kKey);  // no set: nothing happens
}

}  // namespace propertysetremovekey_test
