// A fixture for tests of handles and described types: the allocators, the
// main thread, address interning, the root location, the handle table with
// its empty record and the engine's registered types; the table and the
// locations go at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/tree/resourcelocation.h"

class HandleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        Meta::RegisterEngineTypes();
    }
    void TearDown() override {
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        ResourceShutdownLocations();
    }
};
