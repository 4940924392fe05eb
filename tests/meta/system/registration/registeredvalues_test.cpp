// What the registered bit sets, fixed-size arrays and String-keyed maps do
// with their values: bit sets of every stored width convert between widths
// and store their words alone, a fixed array stores no count, and a map
// keyed by String orders its keys by bytes, edits by position and reads into
// what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/sarray.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace registeredvalues_test {

using golden::Bytes;
using golden::Join;
using golden::U32;

Bytes StoredText(const char* text) {
    Bytes out = U32(uint32_t(std::strlen(text)));
    out.insert(out.end(), text, text + std::strlen(text));
    return out;
}

Bytes StoredFloat(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
}

class RegisteredValues : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    static MetaClassDescription* Find(const char* name) {
        return MetaClassDescription::FindByTypeSymbol(Symbol(name));
    }
};

// Converting keeps the words both widths have and clears the rest.
template <int From, int To>
std::vector<uint32_t> Converted(std::initializer_list<uint32_t> words) {
    BitSetBase<From> source;
    int32_t i = 0;
    for (uint32_t w : words)
        source[i++] = w;
    BitSetBase<To> target;
    for (int32_t w = 0; w < To; ++w)
        target[w] = 0xEEEEEEEEu;
    ConvertFromRequest request{&source, GetMetaClassDescription<BitSetBase<From>>()};
    EXPECT_EQ(Perform(target, MetaOperation_ConvertFrom, &request), eMetaOp_Succeed);
    return std::vector<uint32_t>(target.mWords, target.mWords + To);
}

TEST_F(RegisteredValues, BitSetsConvertBetweenEveryStoredWidth) {
    EXPECT_EQ((Converted<2, 6>({7, 8})), (std::vector<uint32_t>{7, 8, 0, 0, 0, 0}));
    EXPECT_EQ((Converted<9, 4>({1, 2, 3, 4, 5, 6, 7, 8, 9})), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ((Converted<5, 5>({1, 2, 3, 4, 5})), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ((Converted<4, 9>({1, 2, 3, 4})), (std::vector<uint32_t>{1, 2, 3, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ((Converted<8, 7>({1, 2, 3, 4, 5, 6, 7, 8})), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));

    // Anything that is not a bit set goes to the default conversion.
    const float number = 2.0f;
    ConvertFromRequest fromFloat{&number, GetMetaClassDescription<float>()};
    BitSetBase<5> bits;
    bits[0] = 3;
    BitSetBase<5> byDefault = bits;
    EXPECT_EQ(Perform(bits, MetaOperation_ConvertFrom, &fromFloat),
              Meta::DefaultConvertFrom(&byDefault, GetMetaClassDescription<BitSetBase<5>>(), nullptr, &fromFloat));
    EXPECT_EQ(std::memcmp(bits.mWords, byDefault.mWords, sizeof bits.mWords), 0);
}

TEST_F(RegisteredValues, ABitSetAndAFixedArrayStoreTheirValuesAlone) {
    BitSetBase<7> bits;
    for (int32_t w = 0; w < 7; ++w)
        bits[w] = uint32_t(w + 1);
    golden::Writer writer;
    EXPECT_EQ(Perform(bits, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), Join({U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7)}));
    EXPECT_EQ(writer.Written().size(), 28u);

    SArray<uint32_t, 3> three;
    three[0] = 10;
    three[1] = 20;
    three[2] = 30;
    golden::Writer fixed;
    EXPECT_EQ(Perform(three, MetaOperation_Serialize, &fixed.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(fixed.Written(), Join({U32(10), U32(20), U32(30)}));
    golden::Reader reader(fixed.Written());
    SArray<uint32_t, 3> back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back[2], 30u);
    EXPECT_EQ(reader.Left(), 0u);
}

// An empty footstep map is its count alone; a two-entry map's checksum is
// its keys' and values' alone, with nothing added between entries.
TEST_F(RegisteredValues, FootstepMapsStoreAndChecksumTheirEntriesAlone) {
    testsupport::DescribedObject map(Find("Map<SoundFootsteps::EnumMaterial,int,less<SoundFootsteps::EnumMaterial> >"));
    ASSERT_NE(map.Get(), nullptr);
    golden::Writer empty;
    EXPECT_EQ(map.Perform(MetaOperation_Serialize, &empty.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(empty.Written(), U32(0));

    ContainerInterface* entries = map.Container();
    MetaClassDescription* key = entries->GetKeyClassDescription();
    ASSERT_NE(key, nullptr);
    std::vector<char> first(key->mSize, 0), second(key->mSize, 0);
    first[0] = 1;
    second[0] = 2;
    const int32_t five = 5, six = 6;
    entries->SetElement(0, first.data(), &five, GetMetaClassDescription<int32_t>());
    entries->SetElement(0, second.data(), &six, GetMetaClassDescription<int32_t>());
    ASSERT_EQ(entries->GetNumElements(), 2);
    ObjectCrcState whole, parts;
    EXPECT_EQ(map.Perform(MetaOperation_ObjectCrc, &whole), eMetaOp_Succeed);
    for (int32_t i = 0; i < 2; ++i) {
        Meta::PerformOperation(entries->GetKey(i), key, nullptr, MetaOperation_ObjectCrc, &parts);
        Meta::PerformOperation(entries->GetElement(i), entries->GetValueClassDescription(), nullptr,
                               MetaOperation_ObjectCrc, &parts);
    }
    EXPECT_EQ(whole.mCrc, parts.mCrc);
}

// Keys by bytes ("Z" before "a", case apart); a position walks the keys in
// that order from the first, so a negative one sets the first entry; one at
// or past the end, or a negative one for removal, changes nothing.
TEST_F(RegisteredValues, AStringKeyedMapEditsByKeyOrByPositionInByteOrder) {
    testsupport::DescribedObject made(Find("Map<String,float,less<String> >"));
    ASSERT_NE(made.Get(), nullptr);
    ContainerInterface* map = made.Container();
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    const float one = 1.0f;
    map->SetElement(0, nullptr, &one, floatType);
    EXPECT_EQ(map->GetNumElements(), 0) << "no key on an empty map";
    for (const char* name : {"name", "a", "Z", "Name"}) {
        const String key(name);
        map->SetElement(0, &key, nullptr, nullptr);
    }
    ASSERT_EQ(map->GetNumElements(), 4);
    std::vector<std::string> order;
    for (int32_t i = 0; i < 4; ++i)
        order.push_back(static_cast<const String*>(map->GetKey(i))->c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"Name", "Z", "a", "name"}));

    struct Case {
        int32_t index;
        const char* changed;  // the key whose value becomes the given one, or null
    };
    const Case sets[] = {{0, "Name"}, {1, "Z"},     {2, "a"},       {3, "name"},
                         {4, nullptr}, {9, nullptr}, {-1, "Name"}, {-7, "Name"}};
    for (const Case& c : sets) {
        SCOPED_TRACE(c.index);
        for (int32_t i = 0; i < 4; ++i)
            *static_cast<float*>(map->GetElement(i)) = 0.0f;
        const float value = 7.0f;
        map->SetElement(c.index, nullptr, &value, floatType);
        for (int32_t i = 0; i < 4; ++i) {
            const bool hit = c.changed && *static_cast<const String*>(map->GetKey(i)) == String(c.changed);
            EXPECT_EQ(*static_cast<float*>(map->GetElement(i)), hit ? 7.0f : 0.0f) << i;
        }
    }
    for (int32_t index : {-1, 4, 10}) {
        map->RemoveElement(index);
        EXPECT_EQ(map->GetNumElements(), 4) << index;
    }
    map->RemoveElement(1);
    ASSERT_EQ(map->GetNumElements(), 3);
    EXPECT_EQ(*static_cast<const String*>(map->GetKey(1)), String("a"));
}

// The walk from the first entry is the rule of the String-keyed maps of
// float, bool, vectors, handles and the like; the String-to-int map keeps
// the common rule: a negative position is outside
// the entries and changes nothing.
TEST_F(RegisteredValues, AKeylessSetWithANegativePositionFollowsTheMapsOwnRule) {
    struct Case {
        const char* type;
        bool firstSet;
    };
    const Case cases[] = {{"Map<String,bool,less<String> >", true},
                          {"Map<String,float,less<String> >", true},
                          {"Map<String,int,less<String> >", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::DescribedObject made(Find(c.type));
        ASSERT_NE(made.Get(), nullptr);
        ContainerInterface* map = made.Container();
        MetaClassDescription* valueType = map->GetValueClassDescription();
        for (const char* name : {"b", "a"}) {
            const String key(name);
            map->SetElement(0, &key, nullptr, valueType);
        }
        // A word whose low byte is 1 is a non-zero bool, float and int alike.
        alignas(8) unsigned char source[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        map->SetElement(-1, nullptr, source, valueType);
        const auto* first = static_cast<const unsigned char*>(map->GetElement(0));
        const auto* second = static_cast<const unsigned char*>(map->GetElement(1));
        EXPECT_EQ(*static_cast<const String*>(map->GetKey(0)), String("a"));
        EXPECT_EQ(first[0] != 0, c.firstSet);
        EXPECT_EQ(second[0], 0);
    }
}

// A read adds to what the map holds: entries the stream does not name stay,
// a key named twice keeps the later value, and a count of 0 or less reads
// nothing and succeeds.
TEST_F(RegisteredValues, AStringKeyedMapReadsIntoTheEntriesItHolds) {
    testsupport::DescribedObject made(Find("Map<String,float,less<String> >"));
    ASSERT_NE(made.Get(), nullptr);
    ContainerInterface* map = made.Container();
    const String kept("kept");
    const float nine = 9.0f;
    map->SetElement(0, &kept, &nine, GetMetaClassDescription<float>());

    golden::Reader twice(Join({U32(2), StoredText("b"), StoredFloat(1.0f), StoredText("b"), StoredFloat(2.0f)}));
    EXPECT_EQ(made.Perform(MetaOperation_Serialize, &twice.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(map->GetNumElements(), 2);
    EXPECT_EQ(*static_cast<const String*>(map->GetKey(0)), String("b"));
    EXPECT_EQ(*static_cast<float*>(map->GetElement(0)), 2.0f);
    EXPECT_EQ(*static_cast<float*>(map->GetElement(1)), 9.0f);

    for (int32_t count : {0, -2}) {
        SCOPED_TRACE(count);
        golden::Reader none(U32(uint32_t(count)));
        EXPECT_EQ(made.Perform(MetaOperation_Serialize, &none.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(map->GetNumElements(), 2);
    }

    golden::Writer writer;
    EXPECT_EQ(made.Perform(MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(),
              Join({U32(2), StoredText("b"), StoredFloat(2.0f), StoredText("kept"), StoredFloat(9.0f)}));
}

}  // namespace registeredvalues_test
