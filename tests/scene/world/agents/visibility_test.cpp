// Agent visibility and attachment: the scene agent hides its scene, the
// runtime visible key, attaching with the world transform kept, the
// attachment key's thresholds, hiding what hangs below an agent (through a
// bone, and a walk that would lead back up), and the hidden-change hook.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"

namespace visibility_test {

Symbol AttachmentKey() { return Symbol(Agent::kAttachmentKey); }

// Sets the agent's attachment key and runs its handler.
void SetLocation(Agent* agent, const LocationInfo& info) {
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    ASSERT_NE(runtime, nullptr);
    runtime->SetKeyValue(AttachmentKey(), info);
    runtime->CallChangedKeyCallbacks(true);
    PropertySet::FlushPendingCallbacks();
}

bool RuntimeVisible(Agent* agent) {
    const bool* visible =
        agent->mhRuntimeProps.GetObject()->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, true);
    return visible && *visible;
}

std::vector<std::string> gHidden;
void OnHidden(Agent* agent, bool hidden) {
    gHidden.push_back(std::string(agent->GetName().c_str()) + (hidden ? " hidden" : " shown"));
}

// A bone node of the agent, under its own node.
Ptr<Node> MakeBone(Agent* agent, const char* name, Node* under) {
    Ptr<Node> bone(new Node());
    bone->mName = Symbol(name);
    bone->SetAgent(agent);
    bone->AttachTo(under, false);
    return bone;
}

}  // namespace visibility_test

using namespace visibility_test;

class AgentVisibility : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        StoreScene("town.scene", {"lamp", "guard", "moth"});
        town = OpenNow("town.scene");
        ASSERT_NE(town, nullptr);
        lamp = scenetest::Find("lamp");
        guard = scenetest::Find("guard");
        moth = scenetest::Find("moth");
        ASSERT_TRUE(lamp && guard && moth);
        gHidden.clear();
    }

    Scene* town = nullptr;
    Agent* lamp = nullptr;
    Agent* guard = nullptr;
    Agent* moth = nullptr;
};

TEST_F(AgentVisibility, TheSceneAgentHidesItsScene) {
    Agent* sceneAgent = town->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    EXPECT_FALSE(town->IsHidden());
    Agent::SetVisible(sceneAgent, false);
    EXPECT_TRUE(town->IsHidden());
    EXPECT_EQ(Run1("return SceneIsHidden('town')"), "true");
    // Through the key every agent has (held by the runtime set, where the
    // agent set's writes go: the value must change to be heard).
    sceneAgent->mhAgentProps.GetObject()->SetKeyValue(Agent::kRuntimeVisibleKey, false);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(sceneAgent->mbHidden);
    sceneAgent->mhAgentProps.GetObject()->SetKeyValue(Agent::kRuntimeVisibleKey, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(sceneAgent->mbHidden);
    EXPECT_FALSE(town->IsHidden());
    // Other agents leave the scene as it is.
    Agent::SetHidden(lamp, true);
    EXPECT_TRUE(lamp->mbHidden);
    EXPECT_FALSE(town->IsHidden());
}

TEST_F(AgentVisibility, TheAuthoredVisibilitySeedsTheRuntimeKey) {
    std::unique_ptr<Scene> shop = MakeScene("shop.scene", {"clerk"});
    shop->AddAgentInfoEx("ghost", scripttest::NamedSet(scenetest::kClassFile), Vector3(), Quaternion(), false,
                         true, nullptr);
    StoreScene(*shop);
    shop.reset();
    ASSERT_NE(AddNow("shop.scene"), nullptr);
    Agent* ghost = scenetest::Find("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->mbHidden);
    EXPECT_FALSE(RuntimeVisible(ghost));
    EXPECT_FALSE(scenetest::Find("clerk")->mbHidden);
}

TEST_F(AgentVisibility, AttachingWithKeepWorldKeepsTheWorldTransform) {
    Quaternion turn;
    turn.SetEuler(0.0f, 0.5f, 0.0f);
    lamp->GetNode()->SetLocalTransform(Transform(turn, Vector3(5.0f, 0.0f, 0.0f)));
    guard->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(1.0f, 2.0f, 3.0f)));
    Agent::AttachToNode(guard, lamp->GetNode(), true);
    EXPECT_EQ(guard->GetNode()->GetParent(), lamp->GetNode());
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(guard), Vector3(1.0f, 2.0f, 3.0f)));
    const LocationInfo* info =
        guard->mhRuntimeProps.GetObject()->GetKeyValue<LocationInfo>(AttachmentKey(), false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mAttachmentAgent, String("lamp"));
    EXPECT_TRUE(scenetest::Near(info->GetWorldTransform(town).mTrans, Vector3(1.0f, 2.0f, 3.0f)));
    // Moving the lamp carries the guard.
    lamp->GetNode()->SetLocalTransform(Transform(turn, Vector3(6.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(guard), Vector3(2.0f, 2.0f, 3.0f)));
    Agent::Detach(guard, true);
    EXPECT_EQ(guard->GetNode()->GetParent(), nullptr);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(guard), Vector3(2.0f, 2.0f, 3.0f)));
}

TEST_F(AgentVisibility, ASmallChangeOfTheAttachmentKeyMovesNothing) {
    LocationInfo info(String("lamp"), Symbol(), Transform(Quaternion(), Vector3(1.0f, 0.0f, 0.0f)));
    SetLocation(guard, info);
    ASSERT_EQ(guard->GetNode()->GetParent(), lamp->GetNode());
    const Transform placed = guard->GetNode()->mLocalXform;
    // A rotation 0.0005 off, a position 1e-7 off: the node stays.
    LocationInfo nudged = info;
    nudged.mInitialLocalTransform.mRot.x += 0.0005f;
    nudged.mInitialLocalTransform.mTrans.x += 1e-7f;
    SetLocation(guard, nudged);
    EXPECT_EQ(guard->GetNode()->mLocalXform.mRot, placed.mRot);
    EXPECT_EQ(guard->GetNode()->mLocalXform.mTrans, placed.mTrans);
    // 0.002 is a change.
    LocationInfo turned = info;
    turned.mInitialLocalTransform.mRot.x += 0.002f;
    SetLocation(guard, turned);
    EXPECT_EQ(guard->GetNode()->mLocalXform.mRot.x, turned.mInitialLocalTransform.mRot.x);
    // As is a millimetre.
    LocationInfo moved = turned;
    moved.mInitialLocalTransform.mTrans.x += 0.001f;
    SetLocation(guard, moved);
    EXPECT_EQ(guard->GetNode()->mLocalXform.mTrans.x, moved.mInitialLocalTransform.mTrans.x);
    // Naming no agent detaches.
    SetLocation(guard, LocationInfo());
    EXPECT_EQ(guard->GetNode()->GetParent(), nullptr);
}

// A cinematic light rig keeps its place under the same attachment while its
// scene agent turns camera cuts off, and still follows a new attachment.
TEST_F(AgentVisibility, ALightRigIgnoresANewTransformWhileCameraCutsAreOff) {
    PropertySet rig;
    StoreSet("module_cin_lightRig.prop", rig);
    const Handle<PropertySet>& rigModule = AgentModules::GetModuleHandle("module_cin_lightRig.prop");
    ASSERT_FALSE(rigModule.IsEmpty());
    ASSERT_TRUE(guard->mhAgentProps.GetObject()->AddParent(rigModule));
    PropertySet* sceneProps = town->GetSceneAgent()->mhAgentProps.GetObject();
    ASSERT_NE(sceneProps, nullptr);
    auto at = [](const char* agent, float x) {
        return LocationInfo(String(agent), Symbol(), Transform(Quaternion(), Vector3(x, 0.0f, 0.0f)));
    };
    SetLocation(guard, at("lamp", 1.0f));
    ASSERT_EQ(guard->GetNode()->GetParent(), lamp->GetNode());
    struct Case {
        bool cuts;
        const char* agent;
        float x;
        Agent* parent;
        float expected;
    };
    const Case cases[] = {
        {false, "lamp", 3.0f, lamp, 1.0f},  // same attachment: the rig stays
        {false, "moth", 4.0f, moth, 4.0f},  // a new attachment is followed
        {true, "moth", 5.0f, moth, 5.0f},   // cuts on: the transform applies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + std::to_string(c.x));
        sceneProps->SetKeyValue(Symbol("Enable Camera Cuts"), c.cuts);
        SetLocation(guard, at(c.agent, c.x));
        EXPECT_EQ(guard->GetNode()->GetParent(), c.parent->GetNode());
        EXPECT_EQ(guard->GetNode()->mLocalXform.mTrans.x, c.expected);
    }
    // Agents that are no rig follow the transform with cuts off.
    sceneProps->SetKeyValue(Symbol("Enable Camera Cuts"), false);
    SetLocation(moth, at("lamp", 1.0f));
    SetLocation(moth, at("lamp", 2.0f));
    EXPECT_EQ(moth->GetNode()->mLocalXform.mTrans.x, 2.0f);
}

TEST_F(AgentVisibility, HideAttachedReachesThroughABone) {
    Ptr<Node> hand = MakeBone(lamp, "hand", lamp->GetNode());
    SetLocation(guard, LocationInfo(String("lamp"), Symbol("hand"), Transform()));
    ASSERT_EQ(guard->GetNode()->GetParent(), hand.get());
    Agent::AttachToNode(moth, guard->GetNode(), false);
    ASSERT_EQ(moth->GetNode()->GetParent(), guard->GetNode());
    Agent::SetHiddenChangedHook(&OnHidden);
    Agent::HideAttached(lamp, true, nullptr);
    EXPECT_FALSE(lamp->mbHidden);
    EXPECT_TRUE(guard->mbHidden);
    EXPECT_TRUE(moth->mbHidden);
    EXPECT_FALSE(RuntimeVisible(guard));
    EXPECT_FALSE(RuntimeVisible(moth));
    EXPECT_EQ(gHidden, (std::vector<std::string>{"guard hidden", "moth hidden"}));
    Agent::HideAttached(lamp, false, nullptr);
    EXPECT_FALSE(guard->mbHidden);
    EXPECT_FALSE(moth->mbHidden);
    EXPECT_TRUE(RuntimeVisible(moth));
    // From a bone on: only what hangs below it.
    Agent::HideAttached(lamp, true, hand.get());
    EXPECT_TRUE(guard->mbHidden);
    Agent::HideAttached(lamp, false, hand.get());
    SetLocation(guard, LocationInfo());
}

TEST_F(AgentVisibility, HideAttachedDoesNotWalkBackUpThroughABoneOfAnAgentAbove) {
    // The lamp hangs under the guard, and a bone of the guard hangs under the lamp.
    Agent::AttachToNode(lamp, guard->GetNode(), false);
    Ptr<Node> tail = MakeBone(guard, "tail", lamp->GetNode());
    Agent::HideAttached(lamp, true, nullptr);
    EXPECT_TRUE(guard->mbHidden);
    EXPECT_FALSE(lamp->mbHidden);
    Agent::HideAttached(lamp, false, nullptr);
    EXPECT_FALSE(guard->mbHidden);
    tail->DetachFromParent(false);
}

TEST_F(AgentVisibility, ALocationHangsUnderItsAgentOrItsBone) {
    lamp->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(5.0f, 0.0f, 0.0f)));
    Ptr<Node> wick = MakeBone(lamp, "wick", lamp->GetNode());
    wick->SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 1.0f, 0.0f)));
    const Transform local(Quaternion(), Vector3(1.0f, 2.0f, 3.0f));
    const struct {
        const char* agent;
        const char* node;
        Node* expected;
        Vector3 world;
    } cases[] = {
        {"", "", nullptr, Vector3(1.0f, 2.0f, 3.0f)},             // world space
        {"nobody", "", nullptr, Vector3(1.0f, 2.0f, 3.0f)},       // no such agent
        {"lamp", "", lamp->GetNode(), Vector3(6.0f, 2.0f, 3.0f)},  // the agent's own node
        {"lamp", "no_such_bone", lamp->GetNode(), Vector3(6.0f, 2.0f, 3.0f)},
        {"lamp", "wick", wick.get(), Vector3(6.0f, 3.0f, 3.0f)},
    };
    for (const auto& c : cases) {
        const LocationInfo info(String(c.agent), *c.node ? Symbol(c.node) : Symbol(), local);
        EXPECT_EQ(info.GetAttachmentNode(town, false).get(), c.expected) << c.agent << " " << c.node;
        EXPECT_TRUE(scenetest::Near(info.GetWorldTransform(town).mTrans, c.world)) << c.agent << " " << c.node;
        EXPECT_EQ(info.IsAttachedToNode(), *c.node != 0);
    }
}
