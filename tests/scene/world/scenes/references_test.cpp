// Referenced scenes: their agents made in the referencing scene with the
// chain of their descriptions' properties, the locks an open takes along
// the references (a chain, a stored cycle, two paths to one scene), refused
// references, and duplicated agents with their children.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/meta/system/types/metamath.h"
#include "scene/scenetest.h"

namespace references_test {

int32_t Locks(const char* name) {
    HandleObjectInfo* info = scenetest::SceneHandle(name).GetObjectInfo();
    return info ? info->GetLockCount() : -1;
}

}  // namespace references_test

using namespace references_test;

class SceneReferences : public SceneTest {
protected:
    // Stores the scene with its own description, the agents and references.
    void Store(const char* name, const std::vector<std::string>& agents,
               const std::vector<const char*>& refs) {
        std::unique_ptr<Scene> scene = MakeScene(name, agents);
        for (const char* ref : refs)
            scene->mReferencedScenes.PushBack(HandleLock<Scene>(scenetest::SceneHandle(ref)));
        StoreScene(*scene);
    }
    // Loads the scenes, so that their handle locks on each other exist.
    void Load(std::initializer_list<const char*> names) {
        for (const char* name : names)
            ASSERT_NE(scenetest::SceneHandle(name).GetObject(), nullptr) << name;
    }
};

TEST_F(SceneReferences, AChainGivesTheFirstSceneTheAgentsOfAllAndTheirProperties) {
    Store("c.scene", {"crate"}, {});
    Store("b.scene", {"barrel", "crate"}, {"c.scene"});
    Store("a.scene", {"anvil"}, {"b.scene"});
    Load({"a.scene", "b.scene", "c.scene"});
    Scene* c = scenetest::SceneHandle("c.scene").GetObject();
    c->FindAgentInfo(Symbol("crate"))->mAgentSceneProps.SetKeyValue(Symbol("weight"), 7.0f);
    const int32_t b0 = Locks("b.scene"), c0 = Locks("c.scene");
    Scene* a = OpenNow("a.scene");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Locks("b.scene"), b0 + 1);
    EXPECT_EQ(Locks("c.scene"), c0 + 1);
    // The referenced scenes are not opened themselves.
    EXPECT_FALSE(scenetest::SceneHandle("b.scene").GetObject()->IsActive());
    // B's descriptions, its own among them; C's only through B's crate.
    EXPECT_EQ(scenetest::Find("c.scene"), nullptr);
    for (const char* name : {"b.scene", "barrel", "crate", "anvil"}) {
        Agent* agent = scenetest::Find(name);
        ASSERT_NE(agent, nullptr) << name;
        EXPECT_EQ(agent->GetScene(), a) << name;
    }
    Agent* crate = scenetest::Find("crate");
    EXPECT_TRUE(crate->mbReferenced);
    EXPECT_FALSE(scenetest::Find("anvil")->mbReferenced);
    Scene::AgentInfo* info = a->FindAgentInfo(Symbol("crate"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mhSourceScene.GetObjectName(), Symbol("b.scene"));
    // B's crate inherits C's: the value reaches the agent.
    const float* weight = crate->mhAgentProps.GetObject()->GetKeyValue<float>(Symbol("weight"), true);
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(*weight, 7.0f);
    // Referenced agents come before the scene's own, after the scene agent.
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"a.scene", "b.scene", "barrel", "crate", "anvil"}));
    Scene::RemoveAllScenes();
    EXPECT_EQ(Locks("b.scene"), b0);
    EXPECT_EQ(Locks("c.scene"), c0);
    // Closing unlinked the chain.
    EXPECT_EQ(info->mAgentSceneProps.GetKeyValue<float>(Symbol("weight"), true), nullptr);
}

TEST_F(SceneReferences, AStoredCycleIsBrokenByTheSceneThatClosesIt) {
    Store("b.scene", {"barrel"}, {"a.scene"});
    Store("a.scene", {"anvil"}, {"b.scene"});
    Store("c.scene", {"cask"}, {"c.scene"});
    testing::internal::CaptureStderr();
    Load({"a.scene", "b.scene", "c.scene"});
    const std::string log = testing::internal::GetCapturedStderr();
    // A loaded first, so B closes the ring and drops its reference back; C
    // references only itself.
    EXPECT_NE(log.find("b.scene: the stored reference to a.scene leads back"), std::string::npos) << log;
    EXPECT_NE(log.find("c.scene: the stored reference to"), std::string::npos) << log;
    Scene* b = scenetest::SceneHandle("b.scene").GetObject();
    EXPECT_EQ(b->GetReferencedScenes().GetSize(), 0);
    EXPECT_EQ(scenetest::SceneHandle("c.scene").GetObject()->GetReferencedScenes().GetSize(), 0);
    Scene* a = OpenNow("a.scene");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(scenetest::Find("barrel"), nullptr);
    Scene::RemoveAllScenes();
    // Nothing keeps the scenes locked now: the cache lets them go.
    ObjCacheMgr::Get()->FlushAll();
    for (const char* name : {"a.scene", "b.scene", "c.scene"})
        EXPECT_FALSE(scenetest::SceneHandle(name).IsLoaded()) << name;
}

TEST_F(SceneReferences, ACycleMadeInMemoryEnds) {
    Store("b.scene", {"barrel"}, {});
    Store("a.scene", {"anvil"}, {"b.scene"});
    Load({"a.scene", "b.scene"});
    // Past the refusal of AddReferencedScene: the walks still end.
    Scene* b = scenetest::SceneHandle("b.scene").GetObject();
    b->mReferencedScenes.PushBack(HandleLock<Scene>(scenetest::SceneHandle("a.scene")));
    const int32_t a0 = Locks("a.scene"), b0 = Locks("b.scene");
    Scene* a = OpenNow("a.scene");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Locks("b.scene"), b0 + 1);
    // The open's own lock on A, none through the cycle.
    EXPECT_EQ(Locks("a.scene"), a0 + 1);
    EXPECT_NE(scenetest::Find("barrel"), nullptr);
    EXPECT_TRUE(a->ReferencesScene(b));
    EXPECT_TRUE(b->ReferencesScene(a));
    Scene::RemoveAllScenes();
    EXPECT_EQ(Locks("a.scene"), a0);
    EXPECT_EQ(Locks("b.scene"), b0);
    EXPECT_TRUE(b->RemoveReferencedScene(scenetest::SceneHandle("a.scene")));
    EXPECT_EQ(Locks("a.scene"), a0 - 1);
}

TEST_F(SceneReferences, TwoPathsToOneSceneTakeTwoLocks) {
    Store("d.scene", {"drum"}, {});
    Store("b.scene", {"barrel"}, {"d.scene"});
    Store("c.scene", {"cask"}, {"d.scene"});
    Store("a.scene", {"anvil"}, {"b.scene", "c.scene"});
    Load({"a.scene", "b.scene", "c.scene", "d.scene"});
    const int32_t d0 = Locks("d.scene");
    ASSERT_NE(OpenNow("a.scene"), nullptr);
    EXPECT_EQ(Locks("d.scene"), d0 + 2);
    EXPECT_EQ(AgentListNames(),
              (std::vector<std::string>{"a.scene", "b.scene", "barrel", "c.scene", "cask", "anvil"}));
    Scene::RemoveAllScenes();
    EXPECT_EQ(Locks("d.scene"), d0);
}

TEST_F(SceneReferences, AReferenceToItselfOrBackIsRefused) {
    Store("b.scene", {"barrel"}, {});
    Store("a.scene", {"anvil"}, {"b.scene"});
    Scene* a = OpenNow("a.scene");
    ASSERT_NE(a, nullptr);
    Scene* b = scenetest::SceneHandle("b.scene").GetObject();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(a->AddReferencedScene(a->GetHandle()));
    EXPECT_FALSE(b->AddReferencedScene(a->GetHandle()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("would reference itself"), std::string::npos);
    EXPECT_EQ(b->GetReferencedScenes().GetSize(), 0);
    // A new reference of an open scene locks and instantiates at once.
    Store("c.scene", {"cask"}, {});
    const int32_t c0 = Locks("c.scene");
    EXPECT_TRUE(a->AddReferencedScene(scenetest::SceneHandle("c.scene")));
    EXPECT_EQ(Locks("c.scene"), c0 + 2);
    Agent::SetupAgents();
    EXPECT_NE(scenetest::Find("cask"), nullptr);
    EXPECT_TRUE(a->RemoveReferencedScene(scenetest::SceneHandle("c.scene")));
    SceneFrame();
    EXPECT_EQ(scenetest::Find("cask"), nullptr);
    EXPECT_EQ(Locks("c.scene"), c0);
}

TEST_F(SceneReferences, PuttingAReferenceFirstKeepsTheOthersInOrderOnceEach) {
    Store("b.scene", {"barrel"}, {});
    Store("c.scene", {"cask"}, {});
    Store("d.scene", {"drum"}, {});
    Store("e.scene", {"ewer"}, {});
    // A stored file may name one scene twice: each entry locks it.
    Store("a.scene", {"anvil"}, {"b.scene", "c.scene", "d.scene", "c.scene"});
    Load({"a.scene", "b.scene", "c.scene", "d.scene", "e.scene"});
    const int32_t b0 = Locks("b.scene"), c0 = Locks("c.scene"), d0 = Locks("d.scene");
    Scene* a = OpenNow("a.scene");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Locks("c.scene"), c0 + 2);
    const auto order = [a] {
        std::vector<std::string> names;
        for (const HandleLock<Scene>& ref : a->GetReferencedScenes())
            for (const char* name : {"b.scene", "c.scene", "d.scene", "e.scene"})
                if (ref.GetObjectName() == Symbol(name)) names.emplace_back(name, 1);
        return names;
    };
    EXPECT_FALSE(a->PutReferencedSceneFirst(scenetest::SceneHandle("e.scene")));
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "c", "d", "c"}));
    EXPECT_TRUE(a->PutReferencedSceneFirst(scenetest::SceneHandle("d.scene")));
    EXPECT_EQ(order(), (std::vector<std::string>{"d", "b", "c"}));
    // The repeated entry's own lock and the one the open took through it are gone.
    EXPECT_EQ(Locks("c.scene"), c0);
    EXPECT_EQ(Locks("d.scene"), d0 + 1);
    EXPECT_TRUE(a->PutReferencedSceneFirst(scenetest::SceneHandle("c.scene")));
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "d", "b"}));
    Scene::RemoveAllScenes();
    EXPECT_EQ(Locks("b.scene"), b0);
    EXPECT_EQ(Locks("c.scene"), c0 - 1);
    EXPECT_EQ(Locks("d.scene"), d0);
}

class SceneDuplicates : public SceneTest {};

TEST_F(SceneDuplicates, AUniqueNameIsTheBaseOrTheBaseWithTheFirstFreeCountInThatScene) {
    StoreScene("town.scene", {"x_lamp", "x_lamp1", "moth"});
    StoreScene("field.scene", {"y_lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    ASSERT_NE(AddNow("field.scene"), nullptr);
    const struct {
        const char* source;
        const char* base;
        const char* expected;
    } cases[] = {
        {"moth", "x", "x_moth"},    // no agent bears it: the base itself
        {"lamp", "x", "x_lamp2"},   // the base and the base with 1 taken
        {"lamp", "y", "y_lamp"},    // only the other scene has it
        {"lamp", "", "_lamp"},      // an empty base text keeps its "_"
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scene::MakeUniqueAgentName(town, c.source, c.base), String(c.expected)) << c.expected;
}

TEST_F(SceneDuplicates, DuplicatesAreNamedAfterTheSourceAndBringTheirChildren) {
    StoreScene("town.scene", {"lamp", "moth"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Agent* lamp = scenetest::Find("lamp");
    Agent* moth = scenetest::Find("moth");
    Agent::AttachToNode(moth, lamp->GetNode(), false);
    lamp->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4.0f, 0.0f, 0.0f)));
    moth->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 1.0f, 0.0f)));
    lamp->mhAgentProps.GetObject()->SetKeyValue(Symbol("lit"), true);

    Ptr<Agent> first =
        Scene::DuplicateAgent(town, lamp, String(), String(), true, true, false, false, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetName(), String("_lamp"));
    Ptr<Agent> second =
        Scene::DuplicateAgent(town, lamp, String(), String(), true, true, false, false, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetName(), String("_lamp1"));
    for (const auto& [copy, childName] :
         {std::pair{first.get(), "_moth"}, std::pair{second.get(), "_moth1"}}) {
        Agent* child = scenetest::Find(childName);
        ASSERT_NE(child, nullptr) << childName;
        EXPECT_EQ(child->GetNode()->GetParent(), copy->GetNode()) << childName;
        EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(copy), Vector3(4.0f, 0.0f, 0.0f)));
        EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(child), Vector3(4.0f, 1.0f, 0.0f))) << childName;
        EXPECT_TRUE(town->FindAgentInfo(child->GetNameSymbol())->IsRuntimeCreated());
    }
    // The copies are set up and share the source's class.
    const std::vector<Handle<PropertySet>> classes = Agent::GetClassProperties(first.get());
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].GetObjectName(), Symbol(scenetest::kClassFile));
    EXPECT_EQ(Events("camera _lamp"), (std::vector<std::string>{"camera _lamp", "camera _lamp1"}));
    // A given name that is taken makes nothing.
    EXPECT_FALSE(Scene::DuplicateAgent(town, lamp, "moth", String(), false, true, false, false, nullptr));
    // Runtime-created: not in the scene file again, and let go at close.
    Scene::RemoveAllScenes();
    EXPECT_EQ(town->FindAgentInfo(Symbol("_lamp")), nullptr);
    EXPECT_EQ(town->GetAgentInfoList().GetCount(), 3);
}
