// The scene's described records: shadow layers stored as empty objects and
// copied with their lights, the queued add and remove requests copied and
// destroyed through their descriptions without touching their callbacks'
// counts, and the script manager's object map naming no element.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/scene/world/agents/agentarray.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/shadowlayer.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "scene/scenetest.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"

namespace scenerecords_test {

using golden::U32;
using testsupport::DescribedObject;

MetaClassDescription* Named(const char* name) { return MetaClassDescription::FindByTypeSymbol(Symbol(name)); }

class SceneRecords : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The instances by their stored names, as stored data reaches them.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

// Three layers write the count alone (each layer an empty object) and read
// back as three empty layers; a copied layer holds the same lights.
TEST_F(SceneRecords, ShadowLayersStoreNothingButTheirCount) {
    SceneLight lamp, spot;
    DCArray<ShadowLayer> layers;
    for (int i = 0; i < 3; ++i)
        layers.PushBack(ShadowLayer());
    layers[0].mLights.insert(&lamp);
    layers[2].mLights.insert(&spot);
    MetaClassDescription* type = Named("DCArray<ShadowLayer>");
    ASSERT_EQ(type, GetMetaClassDescription<DCArray<ShadowLayer>>());
    golden::Writer writer;
    ASSERT_EQ(Meta::SerializeObject(&writer.Stream(), &layers, type), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), U32(3));

    DCArray<ShadowLayer> read;
    golden::Reader reader(writer.Written());
    ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, type), eMetaOp_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(read[i].mLights.empty()) << i;

    MetaClassDescription* layerType = GetMetaClassDescription<ShadowLayer>();
    EXPECT_EQ(layerType->mFirstMember, nullptr);
    alignas(ShadowLayer) unsigned char copy[sizeof(ShadowLayer)];
    layerType->CopyConstruct(copy, &layers[0]);
    auto* copied = reinterpret_cast<ShadowLayer*>(copy);
    EXPECT_EQ(copied->mLights, layers[0].mLights);
    copied->mLights.insert(&spot);
    EXPECT_EQ(layers[0].mLights.size(), 1u);  // the copy's set is its own
    layerType->Destroy(copy);
}

// A queued request copied and destroyed through the array's description
// leaves its script callback's count as it was, and the add request's
// completion call comes along with the copy.
TEST_F(SceneRecords, QueuedRequestsCopyAndDestroyWithoutChangingTheirCallbacks) {
    lua_pushstring(L, "done");
    Scene::RemoveSceneInfo remove;
    remove.mSceneName = Symbol("town.scene");
    remove.mbAsync = true;
    LuaRef::Store(remove.mCallback, L, -1);
    lua_pop(L, 1);
    const int32_t slot = remove.mCallback.GetSlot();
    ASSERT_EQ(LuaRef::GetSlotCount(slot), 1);

    DCArray<Scene::RemoveSceneInfo> removes;
    removes.PushBack(remove);
    removes.PushBack(remove);
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 3);
    MetaClassDescription* removesType = Named("DCArray<Scene::RemoveSceneInfo>");
    ASSERT_NE(removesType, nullptr);
    void* copy = removesType->New();
    ASSERT_NE(copy, nullptr);
    removesType->Destroy(copy);
    removesType->CopyConstruct(copy, &removes);
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 5);
    EXPECT_EQ(static_cast<DCArray<Scene::RemoveSceneInfo>*>(copy)->operator[](1).mSceneName,
              Symbol("town.scene"));
    removesType->Delete(copy);
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 3);
    removes.ClearElements();
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 1);

    Scene::AddSceneInfo add;
    add.mCompletion.mFunction = "OnTownOpened";
    add.mAgentPriority = 200;
    MetaClassDescription* addType = GetMetaClassDescription<Scene::AddSceneInfo>();
    EXPECT_EQ(addType->mFirstMember, nullptr);  // nothing of it is stored
    alignas(Scene::AddSceneInfo) unsigned char addCopy[sizeof(Scene::AddSceneInfo)];
    addType->CopyConstruct(addCopy, &add);
    auto* copiedAdd = reinterpret_cast<Scene::AddSceneInfo*>(addCopy);
    EXPECT_EQ(copiedAdd->mCompletion.mFunction, "OnTownOpened");
    EXPECT_EQ(copiedAdd->mAgentPriority, 200);
    addType->Destroy(addCopy);
}

// A pointer key has no text: every element of the object map, and an index
// past its end, is named by the empty text.
TEST_F(SceneRecords, TheObjectMapNamesNoElement) {
    DescribedObject map(Named("Map<void * __ptr64,ScriptObject * __ptr64,less<void * __ptr64> >"));
    ContainerInterface* objects = map.Container();
    ASSERT_NE(objects, nullptr);
    int owners[2] = {};
    for (int& owner : owners) {
        void* key = &owner;
        objects->SetElement(0, &key, nullptr, objects->GetValueClassDescription());
    }
    ASSERT_EQ(objects->GetNumElements(), 2);
    for (int32_t i : {0, 1, 2}) {
        String name("unchanged");
        objects->GetElementName(name, i);
        EXPECT_TRUE(name.empty()) << i;
    }
}

// The agent append grows a full array by max(capacity, 10) where the
// container slot grows by max(capacity, 4); both keep every element.
TEST_F(SceneRecords, TheAgentAppendGrowsByTenAtLeast) {
    DCArray<Ptr<Agent>> appended;
    DCArray<Ptr<Agent>> added;
    std::vector<int32_t> appendedCapacities, addedCapacities;
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(AppendAgent(appended, Ptr<Agent>()));
        added.AddElement(added.GetSize(), nullptr, nullptr, nullptr);
        if (appendedCapacities.empty() || appendedCapacities.back() != appended.GetCapacity())
            appendedCapacities.push_back(appended.GetCapacity());
        if (addedCapacities.empty() || addedCapacities.back() != added.GetCapacity())
            addedCapacities.push_back(added.GetCapacity());
    }
    EXPECT_EQ(appended.GetSize(), 25);
    EXPECT_EQ(added.GetSize(), 25);
    EXPECT_EQ(appendedCapacities, (std::vector<int32_t>{10, 20, 40}));
    EXPECT_EQ(addedCapacities, (std::vector<int32_t>{4, 8, 16, 32}));
}

// The scene module's binding record is made only by the scene's module
// set-up: its description's New makes none, while Construct and
// CopyConstruct build an unbound record that Destroy ends.
TEST_F(SceneRecords, TheSceneBindingRecordIsNeverMadeThroughItsDescription) {
    MetaClassDescription* d = GetMetaClassDescription<SceneInstData>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_EQ(d->New(), nullptr);
    alignas(SceneInstData) unsigned char place[sizeof(SceneInstData)];
    d->Construct(place);
    EXPECT_EQ(reinterpret_cast<SceneInstData*>(place)->mpAgent, nullptr);
    d->Destroy(place);
    SceneInstData source;
    d->CopyConstruct(place, &source);
    EXPECT_EQ(reinterpret_cast<SceneInstData*>(place)->mpScene, nullptr);
    d->Destroy(place);
}

}  // namespace scenerecords_test
