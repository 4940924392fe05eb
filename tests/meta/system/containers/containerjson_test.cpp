// The JSON forms of the engine containers, with their golden documents: each
// container of 0 to 3 small elements written through a versioned JSON
// stream, read back, and written again to the same text.
#include <gtest/gtest.h>

#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/sarray.h"
#include "gameengine/meta/system/containers/set.h"
#include "support/goldenjson.h"

using golden::Document;
using golden::Wide;

namespace {

struct JsonHolder {
    DCArray<int32_t> mList;
    Map<String, int32_t> mTable;
    Set<int32_t> mSet;
    Map<int32_t, String> mNames;
};

}  // namespace

QV_META_TYPE_NAME(JsonHolder, "struct JsonHolder");

template <>
struct MetaType<JsonHolder> {
    template <class M>
    static int64_t At(M JsonHolder::*member) {
        const JsonHolder probe;
        return reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[4];
        using H = JsonHolder;
        d->mTypeFunctions = &MetaTypeFunctionsOf<H>::kTable;
        d->AddMember(&s[0], "mList", At(&H::mList), 0, GetMetaClassDescription<DCArray<int32_t>>());
        d->AddMember(&s[1], "mTable", At(&H::mTable), 0, GetMetaClassDescription<Map<String, int32_t>>());
        d->AddMember(&s[2], "mSet", At(&H::mSet), 0, GetMetaClassDescription<Set<int32_t>>());
        d->AddMember(&s[3], "mNames", At(&H::mNames), 0, GetMetaClassDescription<Map<int32_t, String>>());
    }
};

namespace {

class ContainerJsonTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Writes the container, compares with the golden document, reads the document
// into an empty container and checks that it writes the same text again.
template <class C>
void ExpectDocument(C& container, const String& expected, const char* what) {
    EXPECT_EQ(golden::WrittenJson(container), expected) << what;
    C back{};
    EXPECT_EQ(golden::ReadJson(expected, back), eMetaOp_Succeed) << what;
    EXPECT_EQ(golden::WrittenJson(back), expected) << what;
}

template <class T>
DCArray<T> MakeArray(std::initializer_list<T> items) {
    DCArray<T> a;
    for (const T& t : items)
        a.PushBack(t);
    return a;
}

// The count goes in the enclosing object's values; the elements in an
// array object "DCArray", each element an object of one value.
TEST_F(ContainerJsonTest, DCArray) {
    struct Case {
        DCArray<int32_t> array;
        const char* values;
        const char* members;
    };
    Case cases[] = {
        {MakeArray<int32_t>({}), "0", "<DCArray>:[]"},
        {MakeArray<int32_t>({7}), "1", "<DCArray>:[7]"},
        {MakeArray<int32_t>({1, -2, 3}), "3", "<DCArray>:[1,-2,3]"},
    };
    for (Case& c : cases)
        ExpectDocument(c.array, Document(c.values, c.members), c.members);

    DCArray<String> texts = MakeArray<String>({"ab", "", "xyz"});
    ExpectDocument(texts, Document("3", R"(<DCArray>:["ab","","xyz"])"), "texts");
    DCArray<bool> flags = MakeArray<bool>({true, false});
    ExpectDocument(flags, Document("2", "<DCArray>:[true,false]"), "bools");
    DCArray<float> reals = MakeArray<float>({0.5f, 0.1f, -3.0f});
    ExpectDocument(reals, Document("3", "<DCArray>:[0.5,0.1,-3.0]"), "floats");
    DCArray<Symbol> names = MakeArray<Symbol>({Symbol(uint64_t(5))});
    ExpectDocument(names, Document("1", R"(<DCArray>:["AAAAAAAAAAU="])"), "symbols");
}

// Maps write no object of their own: per entry the key among the values,
// then the value in an object named by a String or Symbol key, or in an
// anonymous object for other keys.
TEST_F(ContainerJsonTest, Map) {
    Map<String, int32_t> texts;
    ExpectDocument(texts, Document("0", nullptr), "empty");
    texts["a"] = 1;
    ExpectDocument(texts, Document(R"(1,"a")", "<a>:1"), "one");
    texts["b"] = 2;
    texts["c"] = 3;
    ExpectDocument(texts, Document(R"(3,"a","b","c")", "<a>:1,<b>:2,<c>:3"), "three");

    Map<int32_t, String> numbers;
    numbers[5] = "five";
    ExpectDocument(numbers, Document("1,5", R"(<1>:"five")"), "integer key");
    numbers[6] = "six";
    numbers[7] = "seven";
    ExpectDocument(numbers, Document("3,5,6,7", R"(<1>:"five",<2>:"six",<3>:"seven")"), "integer keys");

    Map<Symbol, int32_t> symbols;
    symbols[Symbol("door")] = 4;
    symbols[Symbol("key")] = 8;
    const String values =
        "2,\"" + Wide(Symbol("door").GetCRC()) + "\",\"" + Wide(Symbol("key").GetCRC()) + "\"";
    // Keys are in Symbol order.
    const bool doorFirst = Symbol("door") < Symbol("key");
    ExpectDocument(symbols, Document(values.c_str(), doorFirst ? "<door>:4,<key>:8" : "<key>:8,<door>:4"),
                   "symbol keys");
}

// A set writes the array object "Set", also when it is empty.
TEST_F(ContainerJsonTest, Set) {
    Set<int32_t> numbers;
    ExpectDocument(numbers, Document("0", "<Set>:[]"), "empty");
    numbers.insert(4);
    ExpectDocument(numbers, Document("1", "<Set>:[4]"), "one");
    numbers.insert(-1);
    numbers.insert(9);
    ExpectDocument(numbers, Document("3", "<Set>:[-1,4,9]"), "three");

    Set<String> texts;
    texts.insert("b");
    texts.insert("a");
    ExpectDocument(texts, Document("2", R"(<Set>:["a","b"])"), "texts");
}

TEST_F(ContainerJsonTest, List) {
    List<String> texts;
    ExpectDocument(texts, Document("0", "<List>:[]"), "empty");
    texts.push_back("x");
    ExpectDocument(texts, Document("1", R"(<List>:["x"])"), "one");
    texts.push_back("y");
    texts.push_back("");
    ExpectDocument(texts, Document("3", R"(<List>:["x","y",""])"), "three");
}

// Deques and DArrays put the count and their elements straight into the
// enclosing object.
TEST_F(ContainerJsonTest, DequeAndDArray) {
    Deque<int32_t> deque;
    ExpectDocument(deque, Document("0", nullptr), "empty deque");
    deque.push_back(9);
    ExpectDocument(deque, Document("1,9", nullptr), "one");
    deque.push_back(8);
    deque.push_back(-7);
    ExpectDocument(deque, Document("3,9,8,-7", nullptr), "three");

    DArray<int32_t> array;
    ExpectDocument(array, Document("0", nullptr), "empty DArray");
    array.Add(4);
    ExpectDocument(array, Document("1,4", nullptr), "one");
    array.Add(5);
    array.Add(6);
    ExpectDocument(array, Document("3,4,5,6", nullptr), "three");
}

// SArray has no count: its N elements in an array object "SArray"; a bit set
// is its words, uint32 values written as signed ones.
TEST_F(ContainerJsonTest, SArrayAndBitSet) {
    SArray<int32_t, 3> fixed;
    ExpectDocument(fixed, Document(nullptr, "<SArray>:[0,0,0]"), "zeros");
    fixed[0] = 1;
    fixed[1] = -2;
    fixed[2] = 3;
    ExpectDocument(fixed, Document(nullptr, "<SArray>:[1,-2,3]"), "values");

    BitSetBase<2> bits;
    ExpectDocument(bits, Document("0,0", nullptr), "clear");
    bits[0] = 1;
    bits[1] = 0xFFFFFFFFu;
    ExpectDocument(bits, Document("1,-1", nullptr), "set");
}

// As members, each container's values and objects sit in the member's
// object; a member of one value (an empty map's count) is that value alone.
TEST_F(ContainerJsonTest, ContainersAsMembers) {
    JsonHolder holder;
    holder.mList.PushBack(1);
    holder.mList.PushBack(2);
    holder.mSet.insert(3);
    holder.mNames[4] = "four";
    ExpectDocument(
        holder,
        Document(nullptr,
                 R"(<mList>:{"Stream Data":[2],<DCArray>:[1,2]},<mTable>:0,)"
                 R"(<mSet>:{"Stream Data":[1],<Set>:[3]},<mNames>:{"Stream Data":[1,4],<1>:"four"})",
                 {GetMetaClassDescription<JsonHolder>()}),
        "members");
}

}  // namespace
