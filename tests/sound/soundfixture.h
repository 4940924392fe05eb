// Sound resource tests' fixture: a temporary location with the handle table
// up, so resources load by name; and the stored bytes of an object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"
#include "support/templocation.h"
#include "support/unloadeverything.h"

namespace soundtest {

// The object must really be of the given type, since the void pointer hides any mismatch from the
// compiler.
inline std::vector<uint8_t> StoredBytes(void* object, MetaClassDescription* type) {
    return golden::ObjectFile(object, type);
}

// Takes the description from T itself, so object and type cannot disagree.
template <class T>
std::vector<uint8_t> StoredBytes(T& object) {
    return StoredBytes(&object, GetMetaClassDescription<T>());
}

using testsupport::UnloadEverything;

class HandleTableTest : public TempLocationTest {
protected:
    // The engine types are registered before the handle table comes up, so resources loaded
    // through handles find their descriptions.
    void SetUp() override {
        TempLocationTest::SetUp();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        EXPECT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
    }
    void TearDown() override {
        // Must come first: the loaded resources are let go while the handle table and the empty
        // info still exist.
        UnloadEverything();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        TempLocationTest::TearDown();
    }
    // Stores the object under a name the handles can load. A const object does not bind to the
    // parameter.
    template <class T>
    void WriteStored(const std::string& name, T& object) {
        WriteResource(name, StoredBytes(object));
    }
};

}  // namespace soundtest
