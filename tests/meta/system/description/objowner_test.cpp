// An owner's attached objects: entries of one type and name answer the
// first, an entry holding nothing reads as absent and a created object is a
// new entry at the end, removal deletes the first entry's object.
#include "gameengine/meta/system/description/objowner.h"

#include <gtest/gtest.h>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

namespace objowner_test {

String* MakeText(const char* text) {
    auto* made = static_cast<String*>(GetMetaClassDescription<String>()->New());
    *made = text;
    return made;
}

TEST(ObjOwnerEntries, TheFirstOfATypeAndNameAnswersAndAnEmptyEntryReadsAsAbsent) {
    ObjOwner owner;
    const Symbol name("label");
    String* first = MakeText("first");
    String* second = MakeText("second");
    EXPECT_EQ(owner.AddObjData(first, name), first);
    EXPECT_EQ(owner.AddObjData(second, name), second);
    EXPECT_EQ(owner.GetObjDataCount(), 2);  // no check for a match
    EXPECT_EQ(owner.GetObjData<String>(name, false), first);
    EXPECT_EQ(owner.GetObjData<String>(Symbol("other"), false), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);  // nothing made without the create flag

    // An entry holding no object stops the search, and creating appends a
    // new entry behind it.
    ObjOwner holder;
    ASSERT_TRUE(holder.AddObjDataEntry(nullptr, GetMetaClassDescription<String>(), name));
    String* later = MakeText("later");
    holder.AddObjData(later, name);
    EXPECT_EQ(holder.GetObjData<String>(name, false), nullptr);
    String* created = holder.GetObjData<String>(name, true);
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created, later);
    EXPECT_TRUE(created->empty());
    EXPECT_EQ(holder.GetObjDataCount(), 3);
    EXPECT_EQ(holder.GetFirstObjData()->mpObject, nullptr);

    // Removal takes the first entry and deletes its object; a name not
    // attached changes nothing.
    EXPECT_TRUE(owner.RemoveObjData<String>(name));
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    EXPECT_EQ(owner.GetObjData<String>(name, false), second);
    EXPECT_FALSE(owner.RemoveObjData<String>(Symbol("other")));
    EXPECT_EQ(owner.GetObjDataCount(), 1);
}

TEST(ObjOwnerEntries, GetOrCreateAnswersTheAttachedObjectElseAppendsANewOne) {
    ObjOwner owner;
    const Symbol name;
    String* made = owner.GetOrCreateObjData<String>(name);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    // Asked again: the same object, nothing made.
    EXPECT_EQ(owner.GetOrCreateObjData<String>(name), made);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    // Another name: a new entry at the newest end.
    String* other = owner.GetOrCreateObjData<String>(Symbol("other"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, made);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    EXPECT_EQ(owner.GetFirstObjData()->mpObject, made);
}

}  // namespace objowner_test
