// ScriptResourceTest: ScriptTest with what named resources need besides (the
// handle table, a job scheduler, the codecs and the container cache), and
// helpers that store property sets as the engine writes them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/jobtest.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "meta/propertysetfixture.h"
#include "scripttest.h"
#include "stream/containertest.h"

namespace scripttest {

inline Handle<PropertySet> NamedSet(const char* name) {
    return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
}

// The engine's own file of a set, as a save writes it.
inline containertest::Bytes FileOf(PropertySet& set) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("set"), nullptr);
    MetaStream stream;
    bool compress = true;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(propset_test::Serialize(set, stream), eMetaOp_Succeed);
    EXPECT_GT(stream.Close(), 0u);
    return containertest::ReadWhole(out);
}

}  // namespace scripttest

class ScriptResourceTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        scheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
        ASSERT_TRUE(scheduler->ok);
        Codec::Initialize();
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        table.emplace(true);
    }
    void TearDown() override {
        // Script objects hold handle records, and records their locations.
        ScriptManager::Shutdown();
        table.reset();
        for (uint32_t type = 0; type < eCompressionType_Count; ++type)
            Codec::SetFunctions(type, nullptr);
        DataStreamContainerCache::Shutdown();
        ScriptTest::TearDown();
        scheduler.reset();
    }

    // Stores the set as a file of the test's folder location.
    void StoreSet(const std::string& name, PropertySet& set) { WriteFile(name, scripttest::FileOf(set)); }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler;
    std::optional<propset_test::HandleTableScope> table;
};
