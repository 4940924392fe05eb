// Typed reads of property keys: the type rule (one type, or both flagged
// 0x200), the search modes, values held behind a pointer, and the free
// functions bound to keys, which hear only values of their own type.
#include <optional>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "meta/propertysetfixture.h"

namespace typedpropertyreads_test {

// Two script-enum-like types: one layout, both flagged 0x200.
struct Shade {
    // Shade and Tone differ only in name, so a read across the two types finds its integer at the
    // same place.
    int32_t mVal = 0;
};
struct Tone {
    int32_t mVal = 0;
};

}  // namespace typedpropertyreads_test

QV_META_TYPE_NAME(typedpropertyreads_test::Shade, "struct TypedReadShade");
QV_META_TYPE_NAME(typedpropertyreads_test::Tone, "struct TypedReadTone");

template <>
struct MetaType<typedpropertyreads_test::Shade> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<typedpropertyreads_test::Shade>::kTable;
        // The flag has to be on both the stored and the requested type. An int32 has the same
        // layout but lacks the flag, and is refused.
        d->AddFlags(MetaFlag_ScriptEnum);
    }
};
template <>
struct MetaType<typedpropertyreads_test::Tone> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<typedpropertyreads_test::Tone>::kTable;
        d->AddFlags(MetaFlag_ScriptEnum);
    }
};

namespace typedpropertyreads_test {
namespace {

using propset_test::HandleTableScope;
using propset_test::PropertySetTest;

class TypedPropertyReads : public PropertySetTest {
protected:
    void SetUp() override {
        PropertySetTest::SetUp();
        // The sets already exist as members, still without keys. The table has to be running
        // before the parent's handle is taken below.
        mTable.emplace();
        parent.SetKeyValue<int32_t>("Inherited", 5);
        parent.SetKeyValue<String>("Title", String("from the parent"));
        // From here the child can find "Inherited" and "Title", but only in searches that include
        // parents.
        ASSERT_TRUE(child.AddParent(parent.GetHandleToSelf()));
        child.SetKeyValue<int32_t>("Count", 3);
        child.SetKeyValue<float>("Speed", 1.5f);
        child.SetKeyValue<bool>("Enabled", true);
        child.SetKeyValue<String>("Name", String("child"));
        child.SetKeyValue<Shade>("Shade", Shade{4});
    }
    void TearDown() override {
        // Unlinks the sets while the table still exists, and ahead of the base class, which
        // flushes the queued sets and then expects none to be left.
        child.ClearParents(0);
        PropertySetTest::TearDown();
    }

    // Declared first, so the sets go before the table.
    std::optional<HandleTableScope> mTable;
    // Members are destroyed in reverse order: child, then parent, then the table.
    PropertySet parent;
    PropertySet child;
};

TEST_F(TypedPropertyReads, AReadSucceedsOnlyForItsTypeAndLeavesTheOutputOtherwise) {
    struct Case {
        const char* key;
        // A plain number, so that a value outside the named modes, such as 4, can be passed too.
        int32_t mode;
        // Which of the four typed reads must succeed. No row has more than one, because a key
        // holds a value of one type.
        bool asInt, asFloat, asBool, asString;
    };
    const Case cases[] = {
        {"Count", 0, true, false, false, false},
        {"Speed", 0, false, true, false, false},
        {"Enabled", 1, false, false, true, false},
        {"Name", 1, false, false, false, true},
        {"Inherited", 1, true, false, false, false},
        {"Inherited", 0, false, false, false, false},  // parents only with mode 1
        {"Inherited", 4, false, false, false, false},  // any other mode: this set alone
        {"Title", 1, false, false, false, true},
        {"Missing", 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " mode " << c.mode);
        // The starting values differ from what the keys hold, so a failed read that wrote anything
        // would be noticed. For "Inherited" with mode 1, i becomes 5 from the parent, while f
        // stays -7.5, b false and s "untouched".
        int32_t i = -77;
        float f = -7.5f;
        bool b = false;
        String s("untouched");
        EXPECT_EQ(child.GetKeyValue<int32_t>(c.key, i, c.mode), c.asInt);
        EXPECT_EQ(child.GetKeyValue<float>(c.key, f, c.mode), c.asFloat);
        EXPECT_EQ(child.GetKeyValue<bool>(c.key, b, c.mode), c.asBool);
        EXPECT_EQ(child.GetKeyValue<String>(c.key, s, c.mode), c.asString);
        if (!c.asInt) {
            EXPECT_EQ(i, -77);
        }
        if (!c.asFloat) {
            EXPECT_EQ(f, -7.5f);
        }
        if (!c.asBool) {
            EXPECT_FALSE(b);
        }
        if (!c.asString) {
            EXPECT_EQ(s, String("untouched"));
        }
    }
    int32_t count = 0;
    float speed = 0;
    String title;
    // The same reads by named mode, this time checking the values that arrive and not just the
    // result.
    EXPECT_TRUE(child.GetKeyValue<int32_t>("Count", count, PropertySet::eSearch_Local));
    EXPECT_TRUE(child.GetKeyValue<float>("Speed", speed, PropertySet::eSearch_Local));
    EXPECT_TRUE(child.GetKeyValue<String>("Title", title, PropertySet::eSearch_Parents));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(speed, 1.5f);
    EXPECT_EQ(title, String("from the parent"));
    EXPECT_FALSE(child.ExistKey("Missing")) << "a failed read creates nothing";

    // Reading a String into the stored String itself leaves it whole.
    String* stored = child.GetKeyValue<String>("Name");
    ASSERT_NE(stored, nullptr);
    // Source and destination are the same object here, so the read must not clear the output
    // before copying into it.
    EXPECT_TRUE(child.GetKeyValue<String>("Name", *stored, PropertySet::eSearch_Local));
    EXPECT_EQ(*stored, String("child"));
}

TEST_F(TypedPropertyReads, TypesFlaggedTwoHundredHexReadAsEachOther) {
    Tone tone{-1};
    // The key was stored as a Shade holding 4. Both types carry the flag, so the 4 arrives in a
    // Tone in place of the -1.
    EXPECT_TRUE(child.GetKeyValue<Tone>("Shade", tone, PropertySet::eSearch_Local));
    EXPECT_EQ(tone.mVal, 4);
    PropertySet::KeyInfo* info = child.FindLocalKey("Shade");
    ASSERT_NE(info, nullptr);
    // The pointer form on the key follows the same type rule as the copying read, and answers null
    // where that one returns false.
    EXPECT_NE(info->GetValue<Shade>(), nullptr);
    EXPECT_NE(info->GetValue<Tone>(), nullptr);
    EXPECT_EQ(info->GetValue<int32_t>(), nullptr) << "int32 does not carry the flag";

    int32_t plain = -1;
    EXPECT_FALSE(child.GetKeyValue<int32_t>("Shade", plain, PropertySet::eSearch_Local));
    // The refusal works the other way round as well: "Count" holds an unflagged int32, so tone
    // keeps the 4 from the earlier read and does not become 3.
    EXPECT_FALSE(child.GetKeyValue<Tone>("Count", tone, PropertySet::eSearch_Local));
    EXPECT_EQ(plain, -1);
    EXPECT_EQ(tone.mVal, 4);

    EXPECT_TRUE(Meta::IsReadableAs(GetMetaClassDescription<Shade>(), GetMetaClassDescription<Tone>()));
    // A missing type on either side is not readable, which covers a key that has no value yet.
    EXPECT_FALSE(Meta::IsReadableAs(nullptr, GetMetaClassDescription<Tone>()));
    EXPECT_FALSE(Meta::IsReadableAs(GetMetaClassDescription<Shade>(), nullptr));
}

TEST_F(TypedPropertyReads, AValueOverFortyBytesIsReadThroughItsPointer) {
    Matrix4 m;
    MatrixTranslation(m, Vector3(1, 2, 3));
    child.SetKeyValue<Matrix4>("Placement", m);
    PropertySet::KeyInfo* info = child.FindLocalKey("Placement");
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->mValue.IsHeld()) << "64 bytes sit in a block of their own";
    Matrix4* held = info->GetValue<Matrix4>();
    ASSERT_NE(held, nullptr);
    // The storage contains only the address of the block. A read that returned the storage itself
    // would take that address for matrix elements.
    EXPECT_NE(static_cast<void*>(held), static_cast<void*>(info->mValue.mStorage));
    Matrix4 out;
    // Searching with parents still finds a key that the set holds itself.
    EXPECT_TRUE(child.GetKeyValue<Matrix4>("Placement", out, PropertySet::eSearch_Parents));
    EXPECT_EQ(out, m);
    EXPECT_EQ(info->GetValue<bool>(), nullptr);
    PropertySet::KeyInfo empty;
    EXPECT_EQ(empty.GetValue<bool>(), nullptr) << "a key without a value reads as nothing";
}

// A text map (the network code's credential fields) held only by the parent:
// found through the parents, not locally, and copied over the output whole.
using TextMap = Map<String, String>;
using CountMap = Map<String, int32_t>;

TEST_F(TypedPropertyReads, ATextMapOfAParentIsFoundOnlyThroughTheParents) {
    TextMap fields;
    fields[String("user")] = String("ada");
    fields[String("token")] = String("t-1");
    parent.SetKeyValue<TextMap>("Fields", fields);
    TextMap out;
    // An entry the stored map lacks tells replacing from merging: a merge would leave three
    // entries, a replacement leaves two.
    out[String("stale")] = String("x");
    EXPECT_FALSE(child.GetKeyValue<TextMap>("Fields", out, PropertySet::eSearch_Local));
    EXPECT_EQ(out.size(), 1u) << "a failed read leaves the output";
    ASSERT_TRUE(child.GetKeyValue<TextMap>("Fields", out, PropertySet::eSearch_Parents));
    // Checked before the lookups below, since indexing with a missing key adds an entry and would
    // change the size.
    EXPECT_EQ(out.size(), 2u) << "the stored map replaces the output's entries";
    EXPECT_EQ(out[String("user")], String("ada"));
    EXPECT_EQ(out[String("token")], String("t-1"));
    // The key types agree and only the mapped types differ, which is enough to make it another
    // type.
    CountMap wrong;
    EXPECT_FALSE(child.GetKeyValue<CountMap>("Fields", wrong, PropertySet::eSearch_Parents));
}

// The bound functions are plain function pointers with no object to carry state, so they record
// what they hear in globals.
Vector2 gSize;
int gSizeCalls = 0;
bool gWindowed = false;
int gWindowedCalls = 0;
void SizeChanged(Vector2 size) {
    gSize = size;
    ++gSizeCalls;
}
void WindowedChanged(bool windowed) {
    gWindowed = windowed;
    ++gWindowedCalls;
}

TEST_F(TypedPropertyReads, FreeFunctionsBoundToKeysHearTheirChanges) {
    // The globals outlive a test run, so the counts are cleared before anything is bound.
    gSizeCalls = gWindowedCalls = 0;
    PropertySet prefs;
    // Neither key has been given a value yet; a callback can be bound ahead of the first change.
    ASSERT_TRUE(prefs.AddKeyFunctionCallback("Window Size", &SizeChanged, false));
    ASSERT_TRUE(prefs.AddKeyFunctionCallback("Windowed", &WindowedChanged, false));
    EXPECT_EQ(prefs.GetNumKeyCallbacks("Window Size"), 1);
    EXPECT_EQ(prefs.GetNumKeyCallbacks("Windowed"), 1);
    prefs.SetKeyValue<Vector2>("Window Size", Vector2(1280, 720));
    prefs.SetKeyValue<bool>("Windowed", true);
    // Delivers the queued changes, so the counts are read only after it.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(gSizeCalls, 1);
    EXPECT_EQ(gSize, Vector2(1280, 720));
    EXPECT_EQ(gWindowedCalls, 1);
    EXPECT_TRUE(gWindowed);
    // A value of another type (a hand-edited file) never reaches them.
    prefs.SetKeyValue<int32_t>("Windowed", 2);
    prefs.SetKeyValue<String>("Window Size", String("large"));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(gWindowedCalls, 1);
    EXPECT_EQ(gSizeCalls, 1);
    EXPECT_EQ(gSize, Vector2(1280, 720));
    // The mismatch did not remove the binding: once the key holds a bool again the function hears
    // it, bringing the count from 1 to 2.
    prefs.SetKeyValue<bool>("Windowed", false);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(gWindowedCalls, 2);
    EXPECT_FALSE(gWindowed);

    // A typed null pointer, because a bare nullptr would not say which parameter type the function
    // takes.
    void (*none)(bool) = nullptr;
    EXPECT_FALSE(prefs.AddKeyFunctionCallback("Windowed", none, false));
    // The refused binding adds nothing and leaves the earlier one in place.
    EXPECT_EQ(prefs.GetNumKeyCallbacks("Windowed"), 1);
}

}  // namespace
}  // namespace typedpropertyreads_test
