// Resource addresses: the parse table, the text forms, children and
// sub-locations, location addresses and interning.
#include "gameengine/core/handles/resourceaddress.h"

#include <gtest/gtest.h>

#include "gameengine/core/handles/resourcelookup.h"

namespace {

// An expected address: kind, name text and the expected parent (or null).
struct Expect {
    // Raw kind number, as GetKind returns it. The parse rows pair the numbers with schemes: 1
    // locator, 2 file, 3 http, 4 logical, 5 qvcache, 6 qvarch, 7 bundle, 8 winexe, 9 ps3save, 10
    // memory. A text that fails to parse gives 0 with an empty name.
    int32_t kind;
    const char* name;
    const Expect* parent;
};

// Builds the chain from the outermost parent inwards, because an address needs its parent's
// interned pointer. For kArchive it interns "///P/", then "x.qvarch2" under that, then the
// nameless kind 6 under that. The result can be compared with GetParent by pointer, since equal
// addresses share one interned element.
const ResourceAddress* Interned(const Expect* e) {
    if (!e) return nullptr;
    return ResourceAddress::Intern(ResourceAddress(e->kind, Symbol(e->name), Interned(e->parent)));
}

// ToString is expected to write a name as its hash in decimal, not as text, so the expected
// strings are joined from these numbers.
String Dec(const char* name) { return String((unsigned long long)Symbol(name).GetCRC()); }

// Parents shared by several rows.
const Expect kFolderA{2, "///a/", nullptr};
// The same "<User>/" text has two forms. Without a scheme it is a file folder with "//" put in
// front, and after "logical:" it is kind 4 and keeps the name bare.
const Expect kFolderUser{2, "//<User>/", nullptr};
const Expect kLogicalUser{4, "<User>/", nullptr};
const Expect kFolderGameData{2, "///Game/Data/", nullptr};
const Expect kFolderP{2, "///P/", nullptr};
// An archive takes two levels: the file that holds it, and below that a kind 6 location with an
// empty name, which is the parent of the entries.
const Expect kArchiveFile{2, "x.qvarch2", &kFolderP};
const Expect kArchive{6, "", &kArchiveFile};
const Expect kBundleFile{2, "b.bundle", &kFolderP};
const Expect kBundle{7, "", &kBundleFile};
// With no path in the text, the file part of "qvarch:x.qvarch2" falls back to a locator name
// without a parent, not to a file in a folder.
const Expect kLocatorArchiveFile{1, "x.qvarch2", nullptr};
// Unlike an archive's file, the executable itself has kind 8 and keeps its name, and it is the
// direct parent of what follows the '!'.
const Expect kExe{8, "game.exe", nullptr};
// The part before a double slash lands where a host name would stand: "a//b/c.txt" gives "//a/b/",
// while "/a/b.prop" has no host and gives "///a/".
const Expect kFolderAB{2, "//a/b/", nullptr};
// Parent in the "x!a/b" row: the slash counts even though it stands after the '!', so "x" becomes
// a file at the root, while "x!a:b" leaves it a locator name.
const Expect kFolderRoot{2, "///", nullptr};
const Expect kDriveFolder{2, "///C:/Game/Data/", nullptr};
const Expect kHostFolder{2, "//host/share:/x/", nullptr};

struct AddressParseCase {
    const char* text;
    // Kind for a text without a known scheme. "abc:def" keeps its whole text as the name and gets
    // this kind, and so does "LOCATOR:a", because schemes match by case. With default 0 the name
    // is still kept, so kind 0 alone does not mean that parsing failed.
    int32_t defaultKind;
    Expect expect;
    // What Parse leaves unread after a '!'. In an archive text the first '!' leads to the entry,
    // so only a second one leaves a remainder: "...x.qvarch2!a.scene!b" gives "b", while
    // "locator:a.scene!tail" already gives "tail" at the first.
    const char* remainder;
};

// Drive paths in the grammar map to absolute POSIX paths ("C:/Game/Data/"
// becomes "/Game/Data/"); the drive rule itself is kept and checked too.
const AddressParseCase kParseCases[] = {
    {"", 1, {0, "", nullptr}, ""},
    {"prefs.prop", 1, {1, "prefs.prop", nullptr}, ""},
    {"prefs.prop", 0, {0, "prefs.prop", nullptr}, ""},
    {"a\\b.prop", 1, {1, "a\\b.prop", nullptr}, ""},
    {"\\a\\b.prop", 1, {2, "b.prop", &kFolderA}, ""},
    {"/a/b.prop", 1, {2, "b.prop", &kFolderA}, ""},
    {"<User>/prefs.prop", 1, {2, "prefs.prop", &kFolderUser}, ""},
    {"logical:<User>/prefs.prop", 1, {4, "prefs.prop", &kLogicalUser}, ""},
    {"logical:<User>/", 1, {4, "<User>/", nullptr}, ""},
    {"logical:///<User>/a.prop", 1, {4, "a.prop", &kLogicalUser}, ""},
    {"logical:<User>//a.prop", 1, {0, "", nullptr}, ""},
    {"logical:<User>", 1, {0, "", nullptr}, ""},
    {"logical:///", 1, {0, "", nullptr}, ""},
    {"/Game/Data/", 1, {2, "///Game/Data/", nullptr}, ""},
    {"/Game/Data/a.scene", 1, {2, "a.scene", &kFolderGameData}, ""},
    {"file:///Game/Data/a.scene", 1, {2, "a.scene", &kFolderGameData}, ""},
    {"file:x.scene", 1, {0, "", nullptr}, ""},
    {"a//b/c.txt", 1, {2, "c.txt", &kFolderAB}, ""},
    {"/", 1, {2, "///", nullptr}, ""},
    {"x!a/b", 1, {2, "x", &kFolderRoot}, "a/b"},
    {"qvarch:file:///P/x.qvarch2", 1, {6, "", &kArchiveFile}, ""},
    {"qvarch:file:///P/x.qvarch2!a.scene", 1, {6, "a.scene", &kArchive}, ""},
    {"qvarch:file:///P/x.qvarch2!a.scene!b", 1, {6, "a.scene", &kArchive}, "b"},
    {"qvarch:file:///P/x.qvarch2!!b", 1, {6, "", &kArchive}, ""},
    {"qvarch:x.qvarch2", 1, {6, "", &kLocatorArchiveFile}, ""},
    {"qvarch:dir/na?me", 1, {0, "", nullptr}, ""},
    {"bundle:file:///P/b.bundle!r.prop", 1, {7, "r.prop", &kBundle}, ""},
    {"winexe:game.exe", 1, {8, "game.exe", nullptr}, ""},
    {"winexe:game.exe!icon!rest", 1, {8, "icon", &kExe}, "rest"},
    {"locator:", 1, {0, "", nullptr}, ""},
    {":abc", 1, {0, "", nullptr}, ""},
    {"locator:/", 1, {0, "", nullptr}, ""},
    {"locator://a.scene", 1, {1, "a.scene", nullptr}, ""},
    {"locator:a*b", 1, {0, "", nullptr}, ""},
    {"locator:a.scene!tail", 1, {1, "a.scene", nullptr}, "tail"},
    {"memory:obj", 1, {10, "obj", nullptr}, ""},
    {"qvcache:entry", 1, {5, "entry", nullptr}, ""},
    {"ps3save:slot0", 1, {9, "slot0", nullptr}, ""},
    {"http://a/x", 1, {3, "//a/x", nullptr}, ""},
    {"http:/x", 1, {0, "", nullptr}, ""},
    {"abc:def", 1, {1, "abc:def", nullptr}, ""},
    {"abc:def", 0, {0, "abc:def", nullptr}, ""},
    {"x!a:b", 1, {1, "x", nullptr}, "a:b"},
    {"file!a:b", 1, {1, "file", nullptr}, "a:b"},
    {"dir/na?me", 1, {0, "", nullptr}, ""},
    {"LOCATOR:a", 1, {1, "LOCATOR:a", nullptr}, ""},
    // The drive rule of the grammar.
    {"C:/Game/Data/", 1, {2, "///C:/Game/Data/", nullptr}, ""},
    {"C:/Game/Data/a.scene", 1, {2, "a.scene", &kDriveFolder}, ""},
    {"file:///C:/Game/Data/a.scene", 1, {2, "a.scene", &kDriveFolder}, ""},
    {"C:/Game//a.scene", 1, {0, "", nullptr}, ""},
    {"//host/share:/x/y.txt", 1, {2, "y.txt", &kHostFolder}, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AddressParseCase. Without it a failing row would be reported as raw bytes.
void PrintTo(const AddressParseCase& c, std::ostream* os) { *os << '"' << c.text << "\" default " << c.defaultKind; }

class AddressParse : public ::testing::TestWithParam<AddressParseCase> {};

TEST_P(AddressParse, GivesKindNameParentAndRemainder) {
    const AddressParseCase& c = GetParam();
    ResourceAddressString parsed;
    // Parse fills the object and returns the unread rest. It reports bad input through kind 0 and
    // empty texts, so the failing rows go through the same four checks as the others.
    const String remainder = parsed.Parse(String(c.text), c.defaultKind);
    EXPECT_EQ(parsed.GetKind(), c.expect.kind);
    EXPECT_EQ(parsed.GetNameText(), String(c.expect.name));
    EXPECT_EQ(parsed.GetParent(), Interned(c.expect.parent));
    EXPECT_EQ(remainder, String(c.remainder));

    // The Symbol form keeps the same kind and parent, with the name's symbol.
    const ResourceAddress address(String(c.text), c.defaultKind);
    EXPECT_EQ(address, ResourceAddress(c.expect.kind, Symbol(c.expect.name), Interned(c.expect.parent)));
}

// Makes each row a test of its own, so one failing row does not hide the rest. The tests are
// numbered by position, and a row inserted in the middle shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(Table, AddressParse, ::testing::ValuesIn(kParseCases));

TEST(Address, FileUrlAndPlainPathGiveTheSameAddress) {
    EXPECT_EQ(ResourceAddress("file:///Game/Data/a.scene"), ResourceAddress("/Game/Data/a.scene"));
    EXPECT_EQ(ResourceAddress("file:///C:/Game/Data/a.scene"), ResourceAddress("C:/Game/Data/a.scene"));
    // Folder names hash without case, so a folder spelled differently is the same place.
    EXPECT_EQ(ResourceAddress("/GAME/data/a.scene"), ResourceAddress("/Game/Data/a.scene"));
}

struct PrintCase {
    const char* text;
    String expected;
};

// Schemes come first, from the outermost kind inwards, then the name hashes from the folder down.
// A folder and its file are joined without a separator, and '!' stands only before an entry inside
// an archive or executable. Text that does not parse prints as an empty string.
TEST(Address, ToStringWritesSchemesAndNameSymbols) {
    const PrintCase cases[] = {
        {"", ""},
        {"dir/na?me", ""},
        {"prefs.prop", "locator:" + Dec("prefs.prop")},
        {"memory:obj", "memory:" + Dec("obj")},
        {"/P/", "file:" + Dec("///P/")},
        {"/P/x.qvarch2", "file:" + Dec("///P/") + Dec("x.qvarch2")},
        {"qvarch:file:///P/x.qvarch2", "qvarch:file:" + Dec("///P/") + Dec("x.qvarch2")},
        {"qvarch:file:///P/x.qvarch2!a.scene",
         "qvarch:file:" + Dec("///P/") + Dec("x.qvarch2") + "!" + Dec("a.scene")},
        {"logical:<User>/prefs.prop", "logical:" + Dec("<User>/") + Dec("prefs.prop")},
        {"http://a/x", "http:" + Dec("//a/x")},
        {"winexe:game.exe!icon", "winexe:" + Dec("game.exe") + "!" + Dec("icon")},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ResourceAddress(c.text).ToString(), c.expected);
        // The text form still holds the readable name, yet it must print the same hashes as the
        // Symbol form.
        EXPECT_EQ(ResourceAddressString(c.text).ToString(), c.expected);
    }
}

TEST(Address, LocationAddressesHaveChildrenAndNoResourceName) {
    const ResourceAddress folder("/Game/Data/");
    ASSERT_TRUE(folder.IsLocationAddress());
    EXPECT_TRUE(folder.GetName().IsEmpty());
    const ResourceAddress child = folder.MakeChild(Symbol("a.scene"));
    EXPECT_EQ(child, ResourceAddress("/Game/Data/a.scene"));
    EXPECT_EQ(child.GetName(), Symbol("a.scene"));
    const ResourceAddressString childText = folder.MakeChildString(String("a.scene"));
    EXPECT_EQ(childText.GetNameText(), String("a.scene"));
    // The child's parent is the interned element, not the local variable folder, so the child does
    // not depend on how long folder lives.
    EXPECT_EQ(childText.GetParent(), ResourceAddress::Intern(folder));

    // A resource is no location: it has no children.
    EXPECT_FALSE(child.IsLocationAddress());
    EXPECT_TRUE(child.MakeChild(Symbol("x")).IsEmpty());
    EXPECT_TRUE(child.MakeChildString(String("x")).IsEmpty());

    // An archive file becomes an archive location, which has children.
    const ResourceAddress archive = ResourceAddress("/P/x.qvarch2").MakeSubLocation(eResourceAddress_Archive);
    EXPECT_EQ(archive, ResourceAddress("qvarch:file:///P/x.qvarch2"));
    EXPECT_TRUE(archive.IsLocationAddress());
    EXPECT_EQ(archive.MakeChild(Symbol("a.scene")), ResourceAddress("qvarch:file:///P/x.qvarch2!a.scene"));
    // The empty address has no file to open as an archive, so the result is empty too, not a
    // nameless kind 6.
    EXPECT_TRUE(ResourceAddress().MakeSubLocation(eResourceAddress_Archive).IsEmpty());

    // Name-only kinds keep their name.
    EXPECT_EQ(ResourceAddress("memory:obj").GetName(), Symbol("obj"));
    EXPECT_EQ(ResourceAddressString("memory:obj").GetName(), String("obj"));
    EXPECT_EQ(ResourceAddressString("/P/").GetName(), String());
    // The location part of a text is its parent.
    EXPECT_EQ(&ResourceAddressString("/P/x.txt").ToResourceAddress(),
              ResourceAddress::Intern(ResourceAddress("/P/")));
    // Without a parent there is no location part, and the reference leads to the one shared empty
    // address. Comparing pointers proves that it is not just an equal copy.
    EXPECT_EQ(&ResourceAddressString("memory:obj").ToResourceAddress(), &ResourceAddress::EmptyAddress);
}

TEST(Address, GetLocationAddressWalksUpToTheInnermostLocation) {
    // A resource inside an archive that lies inside another archive.
    const ResourceAddress outer("qvarch:file:///P/outer.qvarch2");
    // An entry of the outer archive is a plain resource until MakeSubLocation puts a nameless
    // archive level below it; only then can it have children.
    const ResourceAddress innerFile = outer.MakeChild(Symbol("inner.qvarch2"));
    const ResourceAddress inner = innerFile.MakeSubLocation(eResourceAddress_Archive);
    const ResourceAddress resource = inner.MakeChild(Symbol("a.scene"));
    // The walk stops at the first location it meets: a.scene leads to inner, and the entry
    // inner.qvarch2 leads to outer, not on to the "///P/" folder.
    EXPECT_EQ(&resource.GetLocationAddress(), ResourceAddress::Intern(inner));
    EXPECT_EQ(&innerFile.GetLocationAddress(), ResourceAddress::Intern(outer));

    const ResourceAddress file("/P/x.txt");
    EXPECT_EQ(file.GetLocationAddress(), ResourceAddress("/P/"));
    const ResourceAddress folder("/P/");
    // An address that is a location already answers with its own interned element.
    EXPECT_EQ(&folder.GetLocationAddress(), ResourceAddress::Intern(folder));

    // Kinds without a location give the shared empty address.
    EXPECT_EQ(&ResourceAddress("memory:obj").GetLocationAddress(), &ResourceAddress::EmptyAddress);
    EXPECT_EQ(&ResourceAddress().GetLocationAddress(), &ResourceAddress::EmptyAddress);
}

TEST(Address, NeedsResolveOnlyWithLocatorOrLogicalInTheChain) {
    EXPECT_TRUE(ResourceAddress("prefs.prop").NeedsResolve());
    EXPECT_TRUE(ResourceAddress("logical:<User>/prefs.prop").NeedsResolve());
    // The archive itself is kind 6; the need comes from its parent, the locator name x.qvarch2.
    // Looking only at the outer kind would miss it.
    EXPECT_TRUE(ResourceAddress("qvarch:x.qvarch2").NeedsResolve());
    EXPECT_FALSE(ResourceAddress("/P/x.txt").NeedsResolve());
    EXPECT_FALSE(ResourceAddress("qvarch:file:///P/x.qvarch2!a").NeedsResolve());
    // Addresses that need nothing come back from Resolve unchanged.
    const ResourceAddress file("/P/x.txt");
    EXPECT_EQ(file.Resolve(), file);
}

TEST(Address, FromTextParsesUnderTheKindsScheme) {
    // The text is read as if the kind's scheme stood before it, so this matches the
    // "qvarch:x.qvarch2" row. Kind 0 adds no scheme, and "prefs.prop" parses as it stands.
    EXPECT_EQ(ResourceAddress::FromText(String("x.qvarch2"), eResourceAddress_Archive, false),
              ResourceAddress(6, Symbol(), Interned(&kLocatorArchiveFile)));
    EXPECT_EQ(ResourceAddress::FromText(String("prefs.prop"), 0, false), ResourceAddress("prefs.prop"));
    EXPECT_EQ(ResourceAddress::FromText(String("///P/a.txt"), eResourceAddress_File, false),
              ResourceAddress("/P/a.txt"));
    // A text that parses to another kind, and kinds outside the table, give nothing.
    EXPECT_TRUE(ResourceAddress::FromText(String("a.txt"), eResourceAddress_File, false).IsEmpty());
    // 11 and -1 lie just outside the kinds 0 to 10 used here, so both ends of the range are
    // checked before a scheme is looked up.
    EXPECT_TRUE(ResourceAddress::FromText(String("a"), 11, false).IsEmpty());
    EXPECT_TRUE(ResourceAddress::FromText(String("a"), -1, false).IsEmpty());
}

TEST(Address, ComparisonOrdersKindThenNameThenParent) {
    const ResourceAddress a(1, Symbol(uint64_t(5)), nullptr);
    // The top bit is set, so a signed comparison would take this name for a negative number and
    // sort it before 5.
    const ResourceAddress b(1, Symbol(uint64_t(0x8000000000000000ull)), nullptr);
    // The smallest name of the three with the largest kind: it sorts last only if the kind is
    // compared before the name.
    const ResourceAddress c(2, Symbol(uint64_t(1)), nullptr);
    EXPECT_TRUE(a < b);  // names compare unsigned
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(c < a);
    const ResourceAddressString s1("memory:a"), s2("memory:a");
    EXPECT_TRUE(s1 == s2);
    EXPECT_FALSE(s1 < s2);
    EXPECT_FALSE(ResourceAddressString("memory:A") == s1);  // the text keeps its case
}

TEST(Address, InterningGivesOnePointerPerPlace) {
    const ResourceAddress* p1 = ResourceAddress::Intern(ResourceAddress("/Game/Data/"));
    const ResourceAddress* p2 = ResourceAddress::Intern(ResourceAddress("/game/data/"));
    EXPECT_EQ(p1, p2);
    // Parsing interns the parent itself, so a parsed child points at the same element as an
    // explicit Intern of its folder.
    EXPECT_EQ(ResourceAddress("/Game/Data/a").GetParent(), p1);
}

TEST(Address, ShutdownLeavesHeldAddressesWithoutParentsAndStartsAFreshSet) {
    InitializeAddressInterning();
    const ResourceAddress file("/Old/a.txt");
    const ResourceAddress* folder = file.GetParent();
    ASSERT_NE(folder, nullptr);
    const ResourceAddress archive("qvarch:file:///Old/x.qvarch2");
    // The folder above has no parent to lose, so this element, whose parent is "///Old/", is the
    // one that shows the links being cut at shutdown.
    const ResourceAddress* archiveFile = archive.GetParent();
    ASSERT_NE(archiveFile->GetParent(), nullptr);
    ShutdownAddressInterning();
    // The elements stay where the pointers lead, without their parents.
    EXPECT_EQ(folder->GetNameSymbol(), Symbol("///Old/"));
    EXPECT_EQ(archiveFile->GetParent(), nullptr);
    // Interning goes on in a new set.
    InitializeAddressInterning();
    const ResourceAddress again("/Old/a.txt");
    // The old folder element still occupies its memory, so the new set has to hold an equal
    // address at a different place. Pointers from before and after a shutdown must therefore not
    // be compared to tell whether two places are the same.
    EXPECT_NE(again.GetParent(), folder);
    EXPECT_EQ(again.GetParent(), ResourceAddress("/Old/b.txt").GetParent());
}

// The core alone has no location tree (its lookup is installed with the
// first location): searches find nothing and resolve to the empty address.
TEST(Address, WithoutALocationTreeSearchesFindNothing) {
    EXPECT_TRUE(ResourceAddress("prefs.prop").Resolve().IsEmpty());
    EXPECT_TRUE(ResourceAddress("logical:<User>/prefs.prop").Resolve().IsEmpty());
    EXPECT_FALSE(ResourceFindLocation(Symbol("prefs.prop")));
    EXPECT_FALSE(ResourceFindLocationByAddress(ResourceAddress("/P/")));
    const ResourceAddress file("/P/x.txt");
    // A file address needs no search, so it resolves to itself even with no location tree.
    EXPECT_EQ(file.Resolve(), file);
}

}  // namespace
