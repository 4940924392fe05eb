// The sync file systems' raw pointers in described containers: each found
// by its clean name with its template's shape and the pointer's own
// description; a stored container keeps its count (and a map its names)
// and reads back null pointers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/online/syncfs/syncfscontainers.h"
#include "support/describedobject.h"
#include "support/memorymetastream.h"

namespace syncfscontainers_test {

using Made = testsupport::DescribedObject;

// Both set-up calls run before every test, so the bodies can look a description up by symbol or by
// C++ type without registering anything themselves.
class SyncFsContainers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

// Each string serves twice, as the symbol looked up and as the name in the expected shape, so its
// exact spelling counts, down to the space in "less<String> >" and the " * __ptr64" suffix.
constexpr const char kFileList[] = "List<SyncFs::FileInfo * __ptr64>";
constexpr const char kFilesByName[] = "Map<String,SyncFs::FileInfo * __ptr64,less<String> >";
constexpr const char kSystemsByName[] = "Map<String,SyncFs::FileSystem * __ptr64,less<String> >";

TEST_F(SyncFsContainers, EachIsFoundByItsCleanNameWithItsShapeAndPointerElement) {
    using namespace testsupport;
    struct Case {
        ContainerShape shape;
        const char* element;
    };
    const Case cases[] = {
        {ListShape(kFileList), "SyncFs::FileInfo * __ptr64"},
        {MapShape(kFilesByName), "SyncFs::FileInfo * __ptr64"},
        {MapShape(kSystemsByName), "SyncFs::FileSystem * __ptr64"},
    };
    for (const Case& c : cases) {
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(c.shape.mName));
        ExpectContainerShape(d, c.shape);
        // The shape check is handed the description even when it is null; this skip then keeps the
        // rest of the body from using it, and the remaining cases still run.
        if (!d) continue;
        Made made(d);
        MetaClassDescription* element = made.Container()->GetValueClassDescription();
        // Fatal, since the lines below dereference the element.
        ASSERT_NE(element, nullptr) << c.shape.mName;
        EXPECT_EQ(element->GetCleanTypeName(), c.element);
        // Compares addresses, not contents: the container must refer to the very description that
        // a lookup by the pointer type's name returns, not to an equal second one.
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(c.element)), element);
        // A pointer is described as an opaque value, with neither members to walk nor type
        // functions of its own.
        EXPECT_EQ(element->mFirstMember, nullptr) << c.element;
        EXPECT_EQ(element->mTypeFunctions, nullptr) << c.element;
    }
}

TEST_F(SyncFsContainers, StoredPointersReadBackNullUnderTheirNames) {
    // Real objects, so every pointer put into a container is non-null and a null read back cannot
    // simply echo the input.
    SyncFs::FileInfo files[2];
    struct Case {
        const char* what;
        std::vector<std::string> names;
    };
    // The names must be listed in the map's own order, because they are compared with what
    // iterating the map yields. A case can hold two names at most, one for each element of files.
    const Case cases[] = {{"empty", {}}, {"one", {"save0.bin"}}, {"two", {"a.bin", "b.bin"}}};
    MetaClassDescription* d = GetMetaClassDescription<Map<String, SyncFs::FileInfo*>>();
    for (const Case& c : cases) {
        Map<String, SyncFs::FileInfo*> byName;
        for (size_t i = 0; i < c.names.size(); ++i)
            byName[String(c.names[i].c_str())] = &files[i];
        MemoryMetaStream w;
        ASSERT_EQ(Meta::SerializeObject(&w, &byName, d), eMetaOp_Succeed) << c.what;
        Map<String, SyncFs::FileInfo*> back;
        // The reader is built from the writer's bytes and fills a map that starts empty, so every
        // name found in it must have come through the stream.
        MemoryMetaStream r(w.GetBytes());
        ASSERT_EQ(Meta::SerializeObject(&r, &back, d), eMetaOp_Succeed) << c.what;
        std::vector<std::string> names;
        for (const auto& [name, file] : back) {
            names.emplace_back(name.c_str());
            EXPECT_EQ(file, nullptr) << c.what << ": nothing of the entry is stored";
        }
        // One comparison covers the number of entries, their spelling and their order; for "empty"
        // both vectors are empty.
        EXPECT_EQ(names, c.names) << c.what;
    }

    // The list keeps its count of null entries.
    MetaClassDescription* list = GetMetaClassDescription<List<SyncFs::FileInfo*>>();
    // Three entries point at files[0], files[1] and files[0] again, so the last count also shows
    // that a repeated pointer is stored as an entry of its own.
    for (const int32_t count : {0, 1, 3}) {
        List<SyncFs::FileInfo*> entries;
        for (int32_t i = 0; i < count; ++i)
            entries.push_back(&files[i % 2]);
        MemoryMetaStream w;
        ASSERT_EQ(Meta::SerializeObject(&w, &entries, list), eMetaOp_Succeed) << count;
        List<SyncFs::FileInfo*> back;
        MemoryMetaStream r(w.GetBytes());
        ASSERT_EQ(Meta::SerializeObject(&r, &back, list), eMetaOp_Succeed) << count;
        // Without this count the loop below would pass on an empty list, as it would have nothing
        // to check.
        ASSERT_EQ(int32_t(back.size()), count);
        for (SyncFs::FileInfo* entry : back)
            EXPECT_EQ(entry, nullptr) << count;
    }
}

TEST_F(SyncFsContainers, SettingWithoutAValueStoresNull) {
    // Made-up addresses serve because the test only compares them with null and never dereferences
    // them; no file system has to be built.
    SyncFs::FileSystem* systems[2] = {reinterpret_cast<SyncFs::FileSystem*>(0x10),
                                      reinterpret_cast<SyncFs::FileSystem*>(0x20)};
    MetaClassDescription* d = GetMetaClassDescription<Map<String, SyncFs::FileSystem*>>();
    MetaClassDescription* element = GetMetaClassDescription<SyncFs::FileSystem*>();
    struct Case {
        const char* what;
        int32_t index;
        const char* key;
        bool hasValue;
        int32_t count;
        std::vector<bool> nulls;  // in name order
    };
    // With no key the index picks the entry: position 1 is "b", giving {false, true}, and position
    // 5 is past the end, so nothing changes. With a key the name decides: "c" comes with index 0,
    // yet "a" at position 0 keeps its pointer and a third, null entry appears, giving {false,
    // false, true}.
    const Case cases[] = {
        {"position 5 of two: nothing", 5, nullptr, false, 2, {false, false}},
        {"position 1 without a value", 1, nullptr, false, 2, {false, true}},
        {"a new name without a value inserts null", 0, "c", false, 3, {false, false, true}},
        {"a present name with a value", 0, "a", true, 2, {false, false}},
    };
    for (const Case& c : cases) {
        // A fresh map for each case, so an entry nulled or inserted by one case cannot show up in
        // the next.
        Made map(d);
        auto* byName = static_cast<Map<String, SyncFs::FileSystem*>*>(map.Get());
        (*byName)[String("a")] = systems[0];
        (*byName)[String("b")] = systems[1];
        const String key(c.key ? c.key : "");
        SyncFs::FileSystem* value = systems[1];
        // Key and value are both passed by address, with null meaning "not given". The value is
        // itself a pointer, so what is passed is the address of that pointer; a null here differs
        // from the address of a null pointer.
        map.Container()->SetElement(c.index, c.key ? &key : nullptr, c.hasValue ? &value : nullptr, element);
        ASSERT_EQ(map.Container()->GetNumElements(), c.count) << c.what;
        std::vector<bool> nulls;
        for (const auto& [name, system] : *byName)
            nulls.push_back(system == nullptr);
        EXPECT_EQ(nulls, c.nulls) << c.what;
    }
}

}  // namespace syncfscontainers_test
