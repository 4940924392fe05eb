// The handle walk over the demo's scenes, converted from their sources by
// qvmeta-convert: the agent descriptions' property sets inherit the demo's
// class and module files, many of them the same ones, and the walk lists
// each inherited set once, as an inherited entry with its record.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"
#include "support/demodata.h"

#ifdef QV_QVMETA_CONVERT

using DemoHandleWalk = SceneTest;

TEST_F(DemoHandleWalk, TheDemoScenesListEachInheritedSetOnce) {
    for (const char* name :
         {"class_prop.prop", "module_scene.prop", "module_camera.prop", "module_selectable.prop",
          "module_trigger.prop", "demo_town.scene", "demo_market.scene"})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(name) + ".json"),
                                    std::string(folder.Folder().c_str()) + name),
                  0)
            << name;
    ResourceDirectory::RefreshAll();
    // The types of the descriptions' keys, which the engine's start-up registers.
    GetMetaClassDescription<LocationInfo>();
    GetMetaClassDescription<Scene::AgentQualitySettings>();
    GetMetaClassDescription<Handle<PhonemeTable>>();
    GetMetaClassDescription<K7LightSceneInternalData>();
    GetMetaClassDescription<BlendMode>();
    GetMetaClassDescription<Handle<D3DMesh>>();
    GetMetaClassDescription<MeshSceneEnlightenData>();

    HandleCollector collector;
    collector.mFlags = HandleCollector::eRecord_PropertySets;
    std::set<uint64_t> inherited;
    size_t links = 0;
    for (const char* name : {"demo_town.scene", "demo_market.scene"}) {
        const Handle<Scene> scene = scenetest::SceneHandle(name);
        ASSERT_NE(scene.GetObject(), nullptr) << name;
        for (Scene::AgentInfo* info = scene->GetAgentInfoList().GetHead(); info;
             info = Scene::AgentInfoList::Next(info)) {
            PropertySet::HandleSet parents;
            info->mAgentSceneProps.GetParents(parents, true);
            links += parents.size();
            for (const Handle<PropertySet>& parent : parents)
                inherited.insert(parent.GetObjectName().GetCRC());
            collector.WalkObject(&info->mAgentSceneProps, GetMetaClassDescription<PropertySet>());
        }
    }
    // The demo's descriptions share their class and module files.
    for (const char* file : {"class_prop.prop", "module_scene.prop", "module_camera.prop",
                             "module_selectable.prop", "module_trigger.prop"})
        EXPECT_EQ(inherited.count(Symbol(file).GetCRC()), 1u) << file;
    EXPECT_GT(links, inherited.size());

    ASSERT_EQ(collector.mEntries.size(), inherited.size());
    for (const HandleCollector::Entry& entry : collector.mEntries) {
        EXPECT_EQ(inherited.count(entry.mName.GetCRC()), 1u) << entry.mName.AsDebugString();
        EXPECT_EQ(entry.mKind, HandleCollector::eEntry_Inherited);
        EXPECT_EQ(entry.mType, GetMetaClassDescription<PropertySet>()->GetCleanTypeSymbol());
        EXPECT_EQ(entry.mInfo.GetObjectName(), entry.mName);
        EXPECT_TRUE(entry.mbVisible);
    }
}

#endif
