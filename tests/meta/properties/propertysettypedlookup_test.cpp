// Typed key lookups: a set's own key wins, even with a value of another type
// (null, and the parents are not asked); otherwise, when asked, the parents
// in list order, each loaded when needed, the first holding a value of the
// type. A lookup without the parents never reaches (or loads) one.
#include <gtest/gtest.h>

#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/properties/propertyset.h"
#include "meta/propertysetfixture.h"

namespace propertysettypedlookup_test {

using propset_test::PropertySetFileTest;

class TypedLookup : public PropertySetFileTest {};

const Symbol kKey("Look Key");

TEST_F(TypedLookup, AnOwnKeyWinsAndParentsAnswerInListOrder) {
    // Two stored parents: the first holds the key as an int32, the second as a String.
    PropertySet first, second;
    first.SetKeyValue<int32_t>(kKey, 3);
    second.SetKeyValue<String>(kKey, String("second"));
    Store("lookfirst.prop", first);
    Store("looksecond.prop", second);
    struct Case {
        const char* what;
        int32_t local;  // 0 none, 1 an int32 key, 2 a String key
        bool parents;   // the set inherits both
        bool search;
        const char* expected;  // null: no String
    };
    const Case cases[] = {
        {"a local int32 with a String parent", 1, true, true, nullptr},
        {"a local String", 2, true, true, "local"},
        {"no local key, parents searched: the first parent's int32 passes", 0, true, true, "second"},
        {"no local key, parents not searched", 0, true, false, nullptr},
        {"no local key and no parents", 0, false, true, nullptr},
    };
    for (const Case& c : cases) {
        PropertySet set;
        if (c.parents) {
            ASSERT_TRUE(set.AddParent(Named("lookfirst.prop"))) << c.what;
            ASSERT_TRUE(set.AddParent(Named("looksecond.prop"))) << c.what;
        }
        if (c.local == 1) set.SetKeyValue<int32_t>(kKey, 7);
        if (c.local == 2) set.SetKeyValue<String>(kKey, String("local"));
        const String* found = set.GetKeyValuePtr<String>(kKey, c.search);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.what;
        } else {
            EXPECT_NE(found, nullptr) << c.what;
            if (found) {
                EXPECT_EQ(*found, String(c.expected)) << c.what;
            }
        }
        // The int32 lookup of the same set: the first parent's value when
        // nothing local stands in the way.
        const int32_t* number = set.GetKeyValuePtr<int32_t>(kKey, c.search);
        if (c.local == 1)
            EXPECT_TRUE(number && *number == 7) << c.what;
        else if (c.local == 0 && c.parents && c.search)
            EXPECT_TRUE(number && *number == 3) << c.what;
        else
            EXPECT_EQ(number, nullptr) << c.what;
    }
}

TEST_F(TypedLookup, TheMapAndSetLookupsKeepToTheirTypes) {
    PropertySet set;
    Map<String, int32_t> counts;
    counts[String("a")] = 1;
    set.SetKeyValue(Symbol("Counts"), counts);
    set.SetKeyValue<String>(Symbol("Name"), String("n"));
    const Map<String, int32_t>* map = set.GetKeyValuePtr<Map<String, int32_t> >(Symbol("Counts"), true);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 1u);
    using SetsBySymbol = Map<Symbol, PropertySet>;
    using CountsByName = Map<String, int32_t>;
    EXPECT_EQ(set.GetKeyValuePtr<SetsBySymbol>(Symbol("Counts"), true), nullptr);
    EXPECT_EQ(set.GetKeyValuePtr<CountsByName>(Symbol("Name"), true), nullptr);
    EXPECT_EQ(set.GetKeyValuePtr<String>(Symbol("Absent"), true), nullptr);
}

TEST_F(TypedLookup, ALookupWithoutParentsNeverReachesOne) {
    PropertySet parent;
    parent.SetKeyValue<String>(kKey, String("inherited"));
    Store("lookparent.prop", parent);
    PropertySet child;
    const Handle<PropertySet> hParent = Named("lookparent.prop");
    ASSERT_TRUE(child.AddParent(hParent));
    HandleObjectInfo* info = hParent.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    // A parent reached by a lookup is stamped with the current frame.
    const int32_t savedFrame = gCurrentFrame.load();
    gCurrentFrame.store(4242);
    info->mLastUsedFrame.store(-1);
    EXPECT_EQ(child.GetKeyValuePtr<String>(kKey, false), nullptr);
    EXPECT_EQ(info->mLastUsedFrame.load(), -1) << "the lookup without parents reached one";
    const String* found = child.GetKeyValuePtr<String>(kKey, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, String("inherited"));
    EXPECT_EQ(info->mLastUsedFrame.load(), 4242);
    gCurrentFrame.store(savedFrame);
}

}  // namespace propertysettypedlookup_test
