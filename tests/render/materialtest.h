// Test support for material data: the engine pieces a material set needs
// (types, main thread, handle table, material tables), sets made by the
// material builder from JSON, and named in-memory sets for parents.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/materials/k7materialbuilder.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "meta/propertysetfixture.h"
#include "support/unloadeverything.h"

namespace materialtest {

// The stored bytes of each set the description names; fails the test when
// the builder refuses it.
inline std::vector<MaterialSetFile> BuildSets(const std::string& description) {
    std::vector<MaterialSetFile> files;
    std::string error;
    EXPECT_TRUE(BuildMaterialSetsFromJson(description, &files, &error)) << error;
    return files;
}

// The one set of a description of one set, read back as a load reads it.
inline std::unique_ptr<PropertySet> LoadSet(const std::string& description) {
    std::vector<MaterialSetFile> files = BuildSets(description);
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " sets";
        return nullptr;
    }
    std::unique_ptr<PropertySet> set(ReadPropertySetBytes(files[0].mBytes));
    EXPECT_NE(set, nullptr);
    return set;
}

// A set owned by a cache record of the name, so that children can hold it as
// a parent and find it loaded.
inline Handle<PropertySet> Named(const char* name, PropertySet* set) {
    Handle<PropertySet> handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, set, GetMetaClassDescription<PropertySet>(), true, &symbol);
    return handle;
}

class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        mTable = std::make_unique<propset_test::HandleTableScope>();
        InitializeMaterialTables();
    }
    void TearDown() override {
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();  // what the tests loaded or filed
        mTable.reset();
    }

    std::unique_ptr<propset_test::HandleTableScope> mTable;
};

}  // namespace materialtest
