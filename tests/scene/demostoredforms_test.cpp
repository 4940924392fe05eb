// The demo's stored files end to end: the converted walk boxes, the hero's
// freewalk blend-graph manager and the town scene (whose hero is a
// selectable agent) read through their descriptions and written back give
// the same bytes; and they are seeds of the object-stream fuzz target
// (tests/data/meta/fuzz, QV_WRITE_FUZZ_SEEDS=1 rewrites them): the file
// followed by the 8 bytes of its type Symbol, through which the target picks
// the type it reads the stream as.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/blendgraph.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/scene/scene.h"
#include "gameengine/scene/walkboxes.h"
#include "meta/propertysetfixture.h"
#include "support/demodata.h"
#include "support/fuzzseeds.h"
#include "support/goldenstream.h"

namespace demostoredforms_test {

struct StoredFile {
    const char* mFile;
    MetaClassDescription* (*mType)();
    const char* mSeed;
};

const StoredFile kFiles[] = {
    {"demo_walk.wbox", &GetMetaClassDescription<WalkBoxes>, "layout-walkboxes.bin"},
    {"hero_freewalk.bgm", &GetMetaClassDescription<BlendGraphManager>, "layout-blendgraphmanager.bin"},
    {"demo_town.scene", &GetMetaClassDescription<Scene>, "layout-scene.bin"},
};

golden::Bytes Staged(const char* file) {
    const std::string text = demodata::ReadText(std::string(QV_DEMO_STAGE) + "/" + file);
    return golden::Bytes(text.begin(), text.end());
}

class DemoStoredForms : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    propset_test::HandleTableScope mTable;
};

TEST_F(DemoStoredForms, ReadAndWrittenBackByteForByte) {
    for (const StoredFile& f : kFiles) {
        SCOPED_TRACE(f.mFile);
        const golden::Bytes stored = Staged(f.mFile);
        ASSERT_FALSE(stored.empty());
        MetaClassDescription* type = f.mType();
        void* object = type->New();
        ASSERT_NE(object, nullptr);
        MetaStream stream;
        ASSERT_TRUE(AttachReader(stream, stored));
        EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        EXPECT_EQ(golden::ObjectFile(object, type), stored);
        type->Delete(object);
    }
}

TEST_F(DemoStoredForms, TheFilesAreSeedsOfTheStreamFuzzTarget) {
    for (const StoredFile& f : kFiles) {
        SCOPED_TRACE(f.mFile);
        golden::Bytes seed = Staged(f.mFile);
        ASSERT_FALSE(seed.empty());
        const uint64_t symbol = f.mType()->GetCleanTypeSymbol().GetCRC();
        for (int i = 0; i < 8; ++i)
            seed.push_back(uint8_t(symbol >> (8 * i)));
        ExpectCommittedSeed("meta/fuzz", f.mSeed, std::string(seed.begin(), seed.end()));
    }
}

}  // namespace demostoredforms_test
