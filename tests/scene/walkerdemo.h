// The demo market with its walker, as the walker's end-to-end tests open it:
// the market's sources converted by qvmeta-convert into the test's folder
// beside the merchant's loops, and the value types of the descriptions' and
// module files' keys registered as the engine's start-up does.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "support/demodata.h"

namespace walkerdemo {

// A file of the tree (or of the build) into the folder under its own name.
inline void CopyInto(const std::string& folder, const std::string& from, const std::string& name) {
    const std::string bytes = demodata::ReadText(from);
    ASSERT_FALSE(bytes.empty()) << from;
    std::ofstream(folder + name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The market's sources, the merchant's loops and (with `walkBoxes`) the
// demo's walk boxes in the folder, found by the resource directory and the
// module registry.
inline void StageMarket(const std::string& folder, bool walkBoxes) {
    for (const std::string name : {"class_prop.prop", "module_scene.prop", WalkAnimatorKeys::kModuleFile,
                                   PathToKeys::kModuleFile, "module_style.prop", "class_walker.prop",
                                   "demo_market.scene"})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"), folder + name), 0) << name;
    if (walkBoxes) {
        ASSERT_EQ(demodata::Convert(demodata::DemoFile("demo_walk.wbox.json"), folder + "demo_walk.wbox"), 0);
    }
    for (const char* loop :
         {"merchant_idle.anm", "merchant_face.anm", "merchant_eyes.anm", "merchant_talk.anm"})
        CopyInto(folder, demodata::DemoFile(std::string("../animations/") + loop), loop);
    ResourceDirectory::RefreshAll();
    // The types of the descriptions' keys and of the module files' values.
    GetMetaClassDescription<LocationInfo>();
    GetMetaClassDescription<Scene::AgentQualitySettings>();
    GetMetaClassDescription<AnimOrChore>();
    GetMetaClassDescription<Handle<PhonemeTable>>();
    GetMetaClassDescription<Set<String>>();
    GetMetaClassDescription<Map<String, String>>();
    GetMetaClassDescription<TRange<float>>();
    GetMetaClassDescription<Handle<WalkBoxes>>();
    GetMetaClassDescription<Handle<BlendGraphManager>>();
    GetMetaClassDescription<DCArray<Procedural_LookAt::Constraint>>();
    // The registry finds the module files now that they are in the folder.
    AgentModules::Shutdown();
    AgentModules::Initialize();
}

}  // namespace walkerdemo
