// Type names: the compile-time spellings, the one cleaning rule, legacy
// names, and the golden table of clean names and their Symbols.
#include <gtest/gtest.h>

#include <cstring>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/base/metatypename.h"

// Stand-ins with the shapes of the engine's containers and templates, so the
// composed names can be checked before those exist.
namespace names_test {
template <class T>
struct less {};
// The defaulted comparator is part of the type, so Map<Symbol, float> has three arguments and its
// name must spell all three.
template <class K, class V, class C = less<K>>
class Map {};
template <class T, class C = less<T>>
class Set {};
template <class T>
class DCArray {};
template <class T, int N>
class SArray {};
template <class T>
class TRange {};
template <class T>
class KeyframedValue {};
class PtrBase {};
template <class T>
class Ptr {};
}  // namespace names_test

// The literal carries the keyword and leaves out the namespace, so names_test never shows in a
// composed name. These specializations sit outside names_test, beside the primary template, and
// must be declared before the first use of a name that needs them.
template <class K, class V, class C>
struct MetaTypeName<names_test::Map<K, V, C>> : MetaTemplateTypeName<"class Map", K, V, C> {};
template <class T, class C>
struct MetaTypeName<names_test::Set<T, C>> : MetaTemplateTypeName<"class Set", T, C> {};
template <class T>
struct MetaTypeName<names_test::less<T>> : MetaTemplateTypeName<"struct std::less", T> {};
template <class T>
struct MetaTypeName<names_test::DCArray<T>> : MetaTemplateTypeName<"class DCArray", T> {};
// MetaValueArg wraps the number in a type so that it can stand in the same argument list as T. It
// is written in decimal with its sign, as in "class SArray<int,-12>".
template <class T, int N>
struct MetaTypeName<names_test::SArray<T, N>> : MetaTemplateTypeName<"class SArray", T, MetaValueArg<N>> {};
template <class T>
struct MetaTypeName<names_test::TRange<T>> : MetaTemplateTypeName<"class TRange", T> {};
template <class T>
struct MetaTypeName<names_test::KeyframedValue<T>> : MetaTemplateTypeName<"class KeyframedValue", T> {};
// Not a template, so the whole name is a fixed literal with nothing to compose.
QV_META_TYPE_NAME(names_test::PtrBase, "class PtrBase");
template <class T>
struct MetaTypeName<names_test::Ptr<T>> : MetaTemplateTypeName<"class Ptr", T> {};

namespace names_test {
// Declared on its own rather than inside KeyframedValue; its nested spelling comes entirely from
// the MetaTypeName specialization for it.
struct Sample {};
}  // namespace names_test

// Joins the outer type's name and "Sample" with "::". The keyword appears once, at the front:
// "class KeyframedValue<float>::Sample". It must come before DCArray<Sample> is first named,
// because an explicit specialization after first use is ill-formed.
template <>
struct MetaTypeName<names_test::Sample>
    : MetaNestedTypeName<"class", names_test::KeyframedValue<float>, "Sample"> {};

// The tests sit with the stand-ins, so Map, Set and DCArray name those rather
// than the engine's.
namespace names_test {

// CleanTypeName edits its argument in place; this wrapper works on a copy and returns it, so the
// tests can clean a literal within an expression.
String Clean(const char* raw) {
    String name(raw);
    Meta::CleanTypeName(name);
    return name;
}

TEST(MetaTypeName, ComposedNamesAreSpelledAsTheFilesSpellThem) {
    // The rows fix the exact spacing. Nothing follows a comma, and a space separates two closing
    // brackets, as in "less<class Symbol> >", but not a bracket after a number, as in "float>,3>".
    // A pointer adds " * __ptr64", and const follows the type it qualifies. int64_t and long long
    // must both give "__int64", even where the compiler treats them as distinct types.
    const struct {
        const char* actual;
        const char* expected;
    } cases[] = {
        {GetMetaTypeName<Map<Symbol, float>>(),
         "class Map<class Symbol,float,struct std::less<class Symbol> >"},
        {GetMetaTypeName<DCArray<Sample>>(), "class DCArray<class KeyframedValue<float>::Sample>"},
        {GetMetaTypeName<SArray<TRange<float>, 3>>(), "class SArray<class TRange<float>,3>"},
        {GetMetaTypeName<SArray<unsigned char, 32>>(), "class SArray<unsigned char,32>"},
        {GetMetaTypeName<SArray<int, -12>>(), "class SArray<int,-12>"},
        {GetMetaTypeName<Set<uint64_t>>(), "class Set<unsigned __int64,struct std::less<unsigned __int64> >"},
        {GetMetaTypeName<Set<String>>(), "class Set<class String,struct std::less<class String> >"},
        {GetMetaTypeName<DCArray<DCArray<String>>>(), "class DCArray<class DCArray<class String> >"},
        {GetMetaTypeName<Ptr<PtrBase>>(), "class Ptr<class PtrBase>"},
        {GetMetaTypeName<Symbol*>(), "class Symbol * __ptr64"},
        {GetMetaTypeName<const Symbol*>(), "class Symbol const * __ptr64"},
        {GetMetaTypeName<DCArray<int*>>(), "class DCArray<int * __ptr64>"},
        {GetMetaTypeName<int64_t>(), "__int64"},
        {GetMetaTypeName<long long>(), "__int64"},
        {GetMetaTypeName<uint64_t>(), "unsigned __int64"},
        {GetMetaTypeName<MetaLong32>(), "long"},
        {GetMetaTypeName<MetaULong32>(), "unsigned long"},
        {GetMetaTypeName<int8_t>(), "signed char"},
        {GetMetaTypeName<Vector3>(), "struct Vector3"},
        {GetMetaTypeName<ContainerInterface>(), "class ContainerInterface"},
    };
    // Compares the characters; whether the pointer itself is kept is checked by the last test.
    for (const auto& c : cases)
        EXPECT_STREQ(c.actual, c.expected);
}

TEST(MetaTypeName, CleaningRemovesKeywordsAndTheStdNamespaceOnly) {
    // A keyword is removed together with the space after it, wherever it occurs, even at the end
    // of a longer word: taking "class " out of "subclass Foo" leaves "subFoo". Other spaces stay,
    // so "> >" keeps its gap and "unsigned __int64" is unchanged.
    const struct {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"class Map<class Symbol,float,struct std::less<class Symbol> >", "Map<Symbol,float,less<Symbol> >"},
        {"class DCArray<class KeyframedValue<float>::Sample>", "DCArray<KeyframedValue<float>::Sample>"},
        {"class SArray<class TRange<float>,3>", "SArray<TRange<float>,3>"},
        {"unsigned __int64", "unsigned __int64"},
        {"class Symbol * __ptr64", "Symbol * __ptr64"},
        {"enum Color", "Color"},
        {"struct std::pair<int,int>", "pair<int,int>"},
        {"subclass Foo", "subFoo"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Clean(c.raw), c.clean) << c.raw;
    // The Symbol folds case, so the lower-case text names the same type.
    EXPECT_EQ(Symbol(Clean("class Map<class Symbol,float,struct std::less<class Symbol> >")),
              Symbol("map<symbol,float,less<symbol> >"));
}

TEST(MetaTypeName, LegacyNamesChangeTheirFirstOccurrenceOnly) {
    // Each old word is replaced once, where it first occurs. In the Map row the second D3DTexture
    // therefore stays, while the row with three different old words has all three changed. The
    // vertex buffer row shows a replacement that adds a template argument, and a name with no old
    // word comes back as it was.
    EXPECT_EQ(Meta::UpgradeLegacyTypeName("Handle<D3DTexture>"), "Handle<K7Texture>");
    EXPECT_EQ(Meta::UpgradeLegacyTypeName("Map<D3DTexture,D3DTexture>"), "Map<K7Texture,D3DTexture>");
    EXPECT_EQ(Meta::UpgradeLegacyTypeName("DCArray<K7VertexBufferSample<K7NormalSampleData> >"),
              "DCArray<K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator> >");
    EXPECT_EQ(Meta::UpgradeLegacyTypeName("D3DVertexBuffer D3DIndexBuffer D3DPixelShader"),
              "K7VertexBuffer K7IndexBuffer K7PixelShader");
    EXPECT_EQ(Meta::UpgradeLegacyTypeName("Chore"), "Chore");
}

// Stored files name types by these Symbols: the values are the CRC-64 of the
// clean names computed independently of the engine.
struct Golden {
    MetaClassDescription* description;
    const char* cleanName;
    uint64_t symbol;
};

TEST(MetaTypeName, GoldenCleanNamesAndSymbols) {
    // The lookups by Symbol below search the registered descriptions, so registration has to come
    // first.
    Meta::RegisterEngineTypes();
    // The sized integers and the built-in types have separate descriptions: int32_t is "int32",
    // while MetaBuiltin<int> is "int" with a different Symbol. A description's name can also
    // differ from the composed spelling: int8_t is "int8" here but "signed char" from
    // GetMetaTypeName.
    const Golden table[] = {
        {GetMetaClassDescription<int8_t>(), "int8", 0xAFB5DB7305E23480ull},
        {GetMetaClassDescription<uint8_t>(), "uint8", 0x3A195525E24AFC93ull},
        {GetMetaClassDescription<int16_t>(), "int16", 0x29653DC4D2D86302ull},
        {GetMetaClassDescription<uint16_t>(), "uint16", 0x1EEF71B2306B5B6Cull},
        {GetMetaClassDescription<int32_t>(), "int32", 0x7CACEEBCD26D075Cull},
        {GetMetaClassDescription<uint32_t>(), "uint32", 0x4B26A2CA30DE3F32ull},
        {GetMetaClassDescription<int64_t>(), "int64", 0x268E0B3FC19A48AEull},
        {GetMetaClassDescription<uint64_t>(), "uint64", 0x11044749232970C0ull},
        {GetMetaClassDescription<float>(), "float", 0xBAE4CBD77F139A91ull},
        {GetMetaClassDescription<double>(), "double", 0x5DC78F79FC4B8DF7ull},
        {GetMetaClassDescription<bool>(), "bool", 0x9004C5587575D6C0ull},
        {GetMetaClassDescription<MetaBuiltin<char>>(), "char", 0xF07C552824816DD1ull},
        {GetMetaClassDescription<MetaBuiltin<unsigned char>>(), "unsigned char", 0xFCC1BA3FFDF756CBull},
        {GetMetaClassDescription<MetaBuiltin<short>>(), "short", 0xA8F90B07ADEFAB41ull},
        {GetMetaClassDescription<MetaBuiltin<unsigned short>>(), "unsigned short", 0xCE43B611C9138420ull},
        {GetMetaClassDescription<MetaBuiltin<int>>(), "int", 0x99D7C52EA7F0F97Dull},
        {GetMetaClassDescription<MetaBuiltin<unsigned int>>(), "unsigned int", 0x7BBE1C144DCCC675ull},
        {GetMetaClassDescription<MetaBuiltin<MetaLong32>>(), "long", 0x101E4BF52A9999ACull},
        {GetMetaClassDescription<MetaBuiltin<MetaULong32>>(), "unsigned long", 0x1CA3A4E2F3EFA2B6ull},
        {GetMetaClassDescription<MetaBuiltin<long long>>(), "__int64", 0xB03A4E300519F2C1ull},
        {GetMetaClassDescription<MetaBuiltin<unsigned long long>>(), "unsigned __int64",
         0xB605A1B0D87CD030ull},
        {GetMetaClassDescription<String>(), "String", 0xCD9C6E605F5AF4B4ull},
        {GetMetaClassDescription<DebugString>(), "DebugString", 0x6A096DD746A73FF0ull},
        {GetMetaClassDescription<Symbol>(), "Symbol", 0x004F023463D89FB0ull},
        {GetMetaClassDescription<Vector2>(), "Vector2", 0x7BBCA244E61F1A07ull},
        {GetMetaClassDescription<Vector3>(), "Vector3", 0x394C43AF4FF52C94ull},
        {GetMetaClassDescription<Vector4>(), "Vector4", 0xB76E07D6BB899BFEull},
        {GetMetaClassDescription<Quaternion>(), "Quaternion", 0x62C9E560C8DCEC67ull},
        {GetMetaClassDescription<Transform>(), "Transform", 0x634167EE598932B9ull},
        {GetMetaClassDescription<Color>(), "Color", 0xC16762F7763D62ABull},
        {GetMetaClassDescription<ColorHDR>(), "ColorHDR", 0xBB86B36D253B1EC8ull},
        {GetMetaClassDescription<ContainerInterface>(), "ContainerInterface", 0x4F6D302E7708C977ull},
    };
    // Three links are checked for each type: its clean name, the Symbol stored in its description,
    // and the registry's way back from that Symbol to the very same description.
    for (const Golden& g : table) {
        EXPECT_EQ(g.description->GetCleanTypeName(), g.cleanName);
        EXPECT_EQ(g.description->mTypeSymbol.GetCRC(), g.symbol) << g.cleanName;
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(g.symbol), g.description) << g.cleanName;
    }

    const struct {
        const char* raw;
        uint64_t symbol;
    } composed[] = {
        {GetMetaTypeName<Map<Symbol, float>>(), 0x79C1F9499B9A18CBull},
        {GetMetaTypeName<DCArray<Sample>>(), 0xCBF0AB8D9CB98AEFull},
        {GetMetaTypeName<SArray<TRange<float>, 3>>(), 0x673D28039395A91Aull},
        {GetMetaTypeName<Set<uint64_t>>(), 0x59AF8B366702FE8Eull},
        {GetMetaTypeName<Set<String>>(), 0x41D5DC06FEB2BBF3ull},
        {GetMetaTypeName<Ptr<PtrBase>>(), 0x9C7EB5CBCB3A7C7Eull},
        {GetMetaTypeName<Symbol*>(), 0x9A631E9E353490AEull},
    };
    // Apart from letter case, every character counts in the CRC, including the space in "> >" and
    // the "__ptr64" of a pointer. A change to the composing or cleaning rules therefore shows up
    // here as a different number.
    for (const auto& c : composed)
        EXPECT_EQ(Symbol(Clean(c.raw)).GetCRC(), c.symbol) << c.raw;
}

TEST(MetaTypeName, DescriptionsKeepTheRawNamePointer) {
    MetaClassDescription* d = GetMetaClassDescription<Vector3>();
    // Compares the two pointers, not the text: the description must hold the very pointer
    // GetMetaTypeName returns, not a copy of the name.
    EXPECT_EQ(d->mTypeName, GetMetaTypeName<Vector3>());
    EXPECT_STREQ(GetMetaClassDescription<String>()->mTypeName, "class String");
    EXPECT_STREQ(GetMetaClassDescription<int32_t>()->mTypeName, "int32");
}

}  // namespace names_test
