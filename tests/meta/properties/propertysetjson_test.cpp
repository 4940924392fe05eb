// PropertySet::ReadJSON: the mapping of JSON values to keys, embedded sets
// for objects and arrays, and the documents it refuses.
#include <cstring>
#include <memory>
#include <string>

#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "meta/propertysetfixture.h"

using propset_test::IntOf;
using propset_test::PropertySetTest;

namespace {

bool Read(PropertySet& set, const std::string& text) {
    return PropertySet::ReadJSONText(&set, text.data(), text.size());
}

TEST_F(PropertySetTest, JsonObjectsAndArraysBecomeEmbeddedSets) {
    PropertySet set;
    // An array becomes a set keyed by position, so b holds "0" = true and "1" = "x". A null comes
    // out as int32 0, which is why d is read back with IntOf below.
    ASSERT_TRUE(Read(set, R"({"a": 1, "b": [true, "x"], "c": {"d": null}, "e": 2.5, "f": 123456})"));
    EXPECT_EQ(IntOf(set, "a"), 1);
    PropertySet* b = set.GetKeyPropertySetValue("b", false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetKeyCount(), 2);
    ASSERT_NE(b->GetKeyValue<bool>("0"), nullptr);
    EXPECT_TRUE(*b->GetKeyValue<bool>("0"));
    ASSERT_NE(b->GetKeyValue<String>("1"), nullptr);
    EXPECT_EQ(*b->GetKeyValue<String>("1"), "x");
    PropertySet* c = set.GetKeyPropertySetValue("c", false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(IntOf(*c, "d"), 0);
    ASSERT_NE(set.GetKeyValue<double>("e"), nullptr);
    EXPECT_EQ(*set.GetKeyValue<double>("e"), 2.5);
    EXPECT_EQ(IntOf(set, "f"), 123456);
}

TEST_F(PropertySetTest, JsonDocumentsAndWhatTheyGive) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        int32_t keys;  // local keys of the target afterwards
    };
    // A failed read is not rolled back: the oversized integer leaves "before" in place, and the
    // array cut short still counts as key "b" beside "a", while a key without its value is not
    // made. 4294967297 is 2^32 + 1 and would wrap to 1 if cut to 32 bits; -2147483649 is one below
    // the smallest int32.
    const Case cases[] = {
        {"top-level array", "[10, 20]", true, 2},
        {"letter case folds", R"({"Name": 1, "name": 2})", true, 1},
        {"comments", "/* lead */ {\"a\": 1, // line\n \"b\": 2}", true, 2},
        {"empty keys share one key", R"({"": 1, "": 2})", true, 1},
        {"nested arrays", "[[1, 2], [3]]", true, 2},
        {"a top-level scalar is left out", "42", true, 0},
        {"an integer past 32 bits", R"({"before": 1, "big": 4294967297, "after": 2})", false, 1},
        {"below 32 bits", R"({"small": -2147483649})", false, 0},
        {"a real past double", R"({"huge": 1e999})", false, 0},
        {"a document cut short", R"({"a": 1, "b": [1, 2)", false, 2},
        {"a document cut short after a key", R"({"a": 1, "b")", false, 1},
        {"malformed", R"({"a" 1})", false, 0},
        {"empty text", "", false, 0},
        {"invalid UTF-8 is not checked", "{\"k\": \"\xff\xfe\"}", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropertySet set;
        EXPECT_EQ(Read(set, c.text), c.ok);
        EXPECT_EQ(set.GetKeyCount(), c.keys);
    }
}

// `depth` arrays ([[[1]]]) or objects ({"k":{"k":1}}) inside each other,
// closed or cut off before the first close.
std::string NestedJson(int depth, bool objects, bool closed) {
    std::string text;
    // Only an inner object needs a key in front of it: depth 2 gives {"k": {"k": 1 for objects and
    // [[1 for arrays, before the closes.
    for (int i = 0; i < depth; ++i)
        text += objects ? (i ? "\"k\": {" : "{") : "[";
    text += objects ? "\"k\": 1" : "1";
    if (closed) text.append(size_t(depth), objects ? '}' : ']');
    return text;
}

// The embedded sets below the target, following the key of each level.
int EmbeddedDepth(PropertySet& set, const char* key) {
    int depth = 0;
    // The walk ends at the innermost level, where the key holds the number 1 and no set. For
    // [[[1]]] the target is the outer array, two embedded sets follow, and the result is 2.
    for (PropertySet* level = set.GetKeyPropertySetValue(key, false); level;
         level = level->GetKeyPropertySetValue(key, false))
        ++depth;
    return depth;
}

// The reader takes objects and arrays nested up to 512 deep; deeper ones
// stop the read with the levels read so far, and the target, however deep
// its keys, goes away cleanly.
TEST_F(PropertySetTest, DeeplyNestedJsonIsRefusedCleanly) {
    struct Case {
        int depth;
        bool objects;
        bool closed;
        bool ok;
    };
    // 512 and 513 stand on either side of the limit. At 100000 levels, code that recursed once per
    // level could run out of stack, in reading or in destroying. An accepted 512 gives 512 - 1 =
    // 511 embedded sets, and so does a refused text, since its first 512 levels stay.
    const Case cases[] = {
        {512, false, true, true},      {512, true, true, true},      {513, false, true, false},
        {513, true, true, false},      {100000, false, true, false}, {100000, true, true, false},
        {100000, false, false, false}, {100000, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.depth << (c.objects ? " objects" : " arrays") << (c.closed ? "" : ", cut off"));
        auto set = std::make_unique<PropertySet>();
        EXPECT_EQ(Read(*set, NestedJson(c.depth, c.objects, c.closed)), c.ok);
        // The top level fills the target; each level below is an embedded set.
        EXPECT_EQ(EmbeddedDepth(*set, c.objects ? "k" : "0"), (c.ok ? c.depth : 512) - 1);
        // The deep set is destroyed here, while the case's trace is in scope, and the flush then
        // runs with the set already gone.
        set.reset();
        PropertySet::FlushPendingCallbacks();
    }
}

TEST_F(PropertySetTest, JsonValuesHaveTheTypesOfTheMapping) {
    PropertySet set;
    ASSERT_TRUE(Read(set, R"({"i": -7, "r": 1.0, "t": false, "n": null, "s": "a\u0000b", "": 5})"));
    EXPECT_EQ(set.GetKeyType("i"), GetMetaClassDescription<int32_t>());
    // The decimal point decides the type: 1.0 is a double although its value is whole.
    EXPECT_EQ(set.GetKeyType("r"), GetMetaClassDescription<double>());
    EXPECT_EQ(set.GetKeyType("t"), GetMetaClassDescription<bool>());
    EXPECT_EQ(set.GetKeyType("n"), GetMetaClassDescription<int32_t>());
    ASSERT_NE(set.GetKeyValue<String>("s"), nullptr);
    EXPECT_EQ(set.GetKeyValue<String>("s")->size(), 3u);
    // A key with no characters is stored under this fixed name, so two empty keys in one object
    // meet in a single key.
    EXPECT_EQ(IntOf(set, "Zero length JSON Key String"), 5);
}

TEST_F(PropertySetTest, ReadJsonTakesTheWholeStream) {
    std::string text = R"({"a": [1, {"b": 2}]})";
    PropertySet set;
    ASSERT_TRUE(PropertySet::ReadJSON(
        &set, DataStreamFactory::CreateMemoryBufferStream(Symbol("doc.json"), text.data(), text.size())));
    PropertySet* a = set.GetKeyPropertySetValue("a", false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(IntOf(*a, "0"), 1);
    PropertySet* inner = a->GetKeyPropertySetValue("1", false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(IntOf(*inner, "b"), 2);

    PropertySet empty;
    std::string none;
    EXPECT_FALSE(PropertySet::ReadJSON(
        &empty, DataStreamFactory::CreateMemoryBufferStream(Symbol("none.json"), none.data(), 0)));
    EXPECT_FALSE(PropertySet::ReadJSON(&empty, Ptr<DataStream>()));
}

// What a set holds, in key order: each key's value and type, embedded sets
// opened, and each set's change marks.
std::string Dump(PropertySet& set) {
    // Only these three bits go into the text, so sets that differ in other runtime flags still
    // compare equal.
    constexpr uint32_t kMarks =
        PropertySet::eRuntime_KeyAdded | PropertySet::eRuntime_KeyChanged | PropertySet::eRuntime_Modified;
    std::string out = "(" + std::to_string(set.mRuntimeFlags & kMarks);
    for (PropertySet::KeyInfo* k = set.FirstKey(); k; k = set.NextKey(k)) {
        out += " " + std::to_string(k->mKeyName.GetCRC()) + "=";
        // A letter marks the kind of number, so int 1 (i1) and double 1.0 (d1.000000) stay
        // distinct. A type without a branch here shows just its name, not its value.
        MetaClassDescription* type = k->GetType();
        if (!type)
            out += "none";
        else if (auto* i = k->mValue.Get<int32_t>())
            out += "i" + std::to_string(*i);
        else if (auto* d = k->mValue.Get<double>())
            out += "d" + std::to_string(*d);
        else if (auto* b = k->mValue.Get<bool>())
            out += *b ? "true" : "false";
        else if (auto* t = k->mValue.Get<String>())
            out += "s" + std::string(t->c_str(), t->size());
        else if (auto* e = k->mValue.Get<PropertySet>())
            out += Dump(*e);
        else
            out += type->mTypeName;
    }
    return out + ")";
}

// A set with callbacks takes every value through the ordinary store, one
// without gets its keys made first and linked when its object ends: both
// end up the same, repeated keys, a cut-off document and the runtime flag
// included.
TEST_F(PropertySetTest, JsonReadIntoASetWithCallbacksGivesTheSameKeys) {
    std::string many = "{";
    // 7919 mod 300 is 119, which shares no factor with 300, so the expression takes each value
    // from 0 to 299 once, out of order: k0, k119, k238, k57 and so on.
    for (int i = 0; i < 300; ++i)
        many += (i ? ", \"k" : "\"k") + std::to_string(i * 7919 % 300) + "\": " + std::to_string(i);
    // k5 already holds 295, since 295 * 7919 % 300 is 5; the repeat turns that number into an
    // embedded set.
    many += ", \"k5\": {\"again\": [1]}}";
    // Repeated keys get the same value, a new value, another type, or a set in place of a number
    // and the reverse. Two texts fail part way, one of them inside nested sets.
    const std::string cases[] = {
        R"({"a": 1, "b": [true, "x", null, 2.5], "c": {"d": {"e": []}}, "f": {}})",
        R"({"a": 1, "a": 2, "b": 3, "a": 4})",
        R"({"a": 1, "a": 1, "t": "x", "t": "x", "r": 1.5, "r": 1.5})",
        R"({"a": 1, "a": 1.0, "b": "1", "b": 1, "c": true, "c": 1})",
        R"({"a": {"x": 1}, "a": 2, "b": 3, "b": {"y": [4]}, "c": {"z": 1}, "c": {"w": 2}})",
        R"({"Name": 1, "name": 2, "": 3, "": 4})",
        R"([[1, 2], [3, [4, 5, [6]]], {"k": [7]}])",
        R"({"a": 1, "b": [1, {"c": 2, "d": [3)",
        R"({"a": 1, "big": 4294967297, "after": 2})",
        many,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        for (const bool runtime : {false, true}) {
            PropertySet quiet;
            PropertySet watched;
            if (runtime) {
                quiet.mPropertyFlags.Set(PropertySet::eRuntime);
                watched.mPropertyFlags.Set(PropertySet::eRuntime);
            }
            // No text holds this key, so the callback must stay silent; it is there just to make
            // this a set with callbacks.
            Watch(watched, "unrelated", "unrelated");
            // Only agreement is required, as the cut-off text and the oversized integer fail for
            // both sets.
            EXPECT_EQ(Read(quiet, text), Read(watched, text));
            EXPECT_EQ(Dump(quiet), Dump(watched));
            // Two empty sets would also dump the same, so this makes sure that something was
            // stored.
            EXPECT_GT(quiet.GetKeyCount(), 0);
        }
    }
    EXPECT_TRUE(Calls().empty());
}

// The set read keeps working as a set: keys are found, added and removed
// in their order.
TEST_F(PropertySetTest, KeysReadFromJsonTakeLaterChanges) {
    std::string text = "{";
    for (int i = 0; i < 100; ++i)
        text += (i ? ", \"n" : "\"n") + std::to_string(i) + "\": " + std::to_string(i);
    text += "}";
    PropertySet set;
    ASSERT_TRUE(Read(set, text));
    ASSERT_EQ(set.GetKeyCount(), 100);
    for (int i = 0; i < 100; i += 2)
        ASSERT_TRUE(set.RemoveKey(Symbol(("n" + std::to_string(i)).c_str())));
    for (int i = 100; i < 150; ++i)
        set.SetKeyValue<int32_t>(Symbol(("n" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(set.GetKeyCount(), 100);
    // Order is by key CRC, not by place in the document. The strict comparison also catches a key
    // linked twice.
    uint64_t last = 0;
    for (PropertySet::KeyInfo* k = set.FirstKey(); k; k = set.NextKey(k)) {
        EXPECT_LT(last, k->mKeyName.GetCRC());
        last = k->mKeyName.GetCRC();
    }
    for (int i = 0; i < 150; ++i) {
        const Symbol key(("n" + std::to_string(i)).c_str());
        // For example n4 was removed, n5 came from the text and n100 was added afterwards.
        EXPECT_EQ(set.ExistKey(key, false), i % 2 == 1 || i >= 100) << i;
        if (set.ExistKey(key, false)) {
            EXPECT_EQ(IntOf(set, key), i);
        }
    }
}

TEST_F(PropertySetTest, KeysReadFromJsonNotifyTheirCallbacks) {
    PropertySet set;
    Watch(set, "a", "a");
    ASSERT_TRUE(Read(set, R"({"a": 3})"));
    // The set is not flagged for immediate callbacks, so the read leaves the call pending and the
    // flush runs it.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a=3"}));
}

}  // namespace
