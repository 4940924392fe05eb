// The demo's stored files end to end: the converted walk boxes, the hero's
// freewalk blend-graph manager, the town scene (whose hero is a selectable
// agent) and its rule set read through their descriptions and written back
// give the same bytes; the town's agent records, referenced scenes and rules
// walk through their descriptions; and they are seeds of the object-stream fuzz target
// (tests/data/meta/fuzz, QV_WRITE_FUZZ_SEEDS=1 rewrites them): the file
// followed by the 8 bytes of its type Symbol, through which the target picks
// the type it reads the stream as.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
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
    {"demo_town.rules", &GetMetaClassDescription<Rules>, "layout-rules.bin"},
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

// Read back from the staged file through its description.
template <class T>
bool ReadStaged(const char* file, T& out) {
    MetaStream stream;
    return AttachReader(stream, Staged(file)) &&
           Meta::SerializeObject(&stream, &out, GetMetaClassDescription<T>()) == eMetaOp_Succeed;
}

TEST_F(DemoStoredForms, TheTownsRecordsWalkThroughTheirDescriptions) {
    Scene town;
    ASSERT_TRUE(ReadStaged("demo_town.scene", town));
    MetaClassDescription* infoType = GetMetaClassDescription<Scene::AgentInfo>();
    ASSERT_GT(town.GetAgentInfoList().GetCount(), 0);
    for (Scene::AgentInfo* info = town.GetAgentInfoList().GetHead(); info;
         info = Scene::AgentInfoList::Next(info)) {
        SCOPED_TRACE(info->mAgentName.c_str());
        // Each record alone: its name and scene set, never its agent.
        golden::Writer writer;
        ASSERT_EQ(Meta::SerializeObject(&writer.Stream(), info, infoType), eMetaOp_Succeed);
        Scene::AgentInfo back;
        golden::Reader reader(writer.Written());
        ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &back, infoType), eMetaOp_Succeed);
        EXPECT_EQ(reader.Left(), 0u);
        EXPECT_EQ(back.mAgentName, info->mAgentName);
        EXPECT_EQ(back.mAgentNameSymbol, Symbol(info->mAgentName));
        EXPECT_EQ(back.mpAgent, nullptr);
        EXPECT_EQ(back.mAgentSceneProps.GetNumKeys(false), info->mAgentSceneProps.GetNumKeys(false));
    }

    // The referenced scenes as their container instance lists them.
    MetaClassDescription* scenesType = GetMetaClassDescription<DCArray<HandleLock<Scene>>>();
    auto* scenes = static_cast<ContainerInterface*>(
        scenesType->CastToBase(const_cast<DCArray<HandleLock<Scene>>*>(&town.GetReferencedScenes()),
                               GetMetaClassDescription<ContainerInterface>()));
    ASSERT_NE(scenes, nullptr);
    EXPECT_EQ(scenes->GetNumElements(), town.GetReferencedScenes().GetSize());

    // The rules by name through the rule map's instance, each a rule.
    Rules rules;
    ASSERT_TRUE(ReadStaged("demo_town.rules", rules));
    MetaClassDescription* mapType = GetMetaClassDescription<Rules::RuleMap>();
    EXPECT_EQ(mapType->GetCleanTypeName(), "Map<String,Rule * __ptr64,less<String> >");
    auto* map = static_cast<ContainerInterface*>(mapType->CastToBase(
        const_cast<Rules::RuleMap*>(&rules.GetRuleMap()), GetMetaClassDescription<ContainerInterface>()));
    ASSERT_NE(map, nullptr);
    ASSERT_GT(map->GetNumElements(), 0);
    EXPECT_EQ(size_t(map->GetNumElements()), rules.GetRuleMap().size());
    for (int32_t i = 0; i < map->GetNumElements(); ++i) {
        String name;
        map->GetElementName(name, i);
        EXPECT_NE(rules.FindRule(name), nullptr) << name.c_str();
        EXPECT_EQ(*static_cast<Rule**>(map->GetElement(i)), rules.FindRule(name));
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
