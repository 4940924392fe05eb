// The viewport conversion and size script functions over a letter-boxed back
// buffer and a game window's view rectangle, and the agent positions taken
// from a skeleton (its look-at node, the midpoint of two nodes) and from a
// walk animator.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "animation/posetest.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/render/scriptapi/luaviewport.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "scene/scenetest.h"

class ViewportFunctions : public SceneTest {
protected:
    void SetUp() override {
        LuaViewport::BindScriptFunctions();
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        StoreScene("viewport.scene", {"hero", "plain"});
        mpScene = AddNow("viewport.scene");
        ASSERT_NE(mpScene, nullptr);
        // 2560 x 1080 locked to 16:9: a 1920 x 1080 game viewport at (320, 0).
        RenderDevice::SetAspectLock(true);
        RenderDevice::SetLockedAspect(16.0f / 9.0f);
        RenderDevice::SetBackBufferSize(2560, 1080, 0);
        RenderDevice::TakeDisplayChanged();
        // Positions are read as tables of x and y.
        ASSERT_EQ(luaL_dostring(L, "function V(x, y) return {x = x, y = y} end"), LUA_OK);
    }
    void TearDown() override {
        if (mpSkeletonAgent) mpSkeletonAgent->GetNode()->ClearObjData();  // before the skeleton goes
        mpSkeleton.reset();
        RenderDevice::SetAspectLock(false);
        RenderDevice::SetLockedAspect(0);
        RenderDevice::SetBackBufferSize(0, 0, 0);
        RenderDevice::TakeDisplayChanged();
        SceneTest::TearDown();
    }

    // The three results of the chunk's Vector3 as "x y z", or "nil".
    std::string Vector(const std::string& chunk) {
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << chunk << ": " << lua_tostring(L, -1);
        EXPECT_EQ(lua_gettop(L), 1) << chunk;
        std::string out = "nil";
        Vector3 v;
        if (!lua_isnil(L, -1) && ScriptManager::GetVector3(L, -1, v)) {
            char text[96];
            std::snprintf(text, sizeof text, "%g %g %g", v.x, v.y, v.z);
            out = text;
        }
        lua_settop(L, 0);
        return out;
    }

    // A skeleton instance on the hero, whose node is at (2, 0, 0): root at
    // the node, "Head" 1.5 above it.
    SkeletonInstance* GiveSkeleton() {
        posetest::SetUpPoseTypes();
        mpSkeleton = std::make_unique<Skeleton>();
        mpSkeleton->mEntries.PushBack(posetest::Joint("root", -1, {0, 0, 0}));
        mpSkeleton->mEntries.PushBack(posetest::Joint("Head", 0, {0, 1.5f, 0}));
        mpSkeleton->ComputeRestData();
        HandleBase handle;
        HandleObjectTable::CreateInfo(handle, Symbol("viewport_hero.skl"), mpSkeleton.get(),
                                      GetMetaClassDescription<Skeleton>(), false);
        mpSkeletonAgent = scenetest::Find("hero");
        Node* node = mpSkeletonAgent->GetNode();
        Transform at;
        at.mTrans = Vector3(2, 0, 0);
        node->SetLocalTransform(at);
        SkeletonInstance* instance = SkeletonInstance::Create(mpSkeleton.get(), mpSkeletonAgent, node, handle);
        EXPECT_EQ(instance, SkeletonInstance::FindForAgent(mpSkeletonAgent));
        if (instance) instance->Update();
        return instance;
    }

    Scene* mpScene = nullptr;
    std::unique_ptr<Skeleton> mpSkeleton;
    Agent* mpSkeletonAgent = nullptr;
};

TEST_F(ViewportFunctions, ConversionsBetweenTheGameViewportTheBackBufferAndTheViewRectangle) {
    // No game window: the conversions answer nil; the sizes do not need one.
    for (const char* call : {"DeviceToViewport(V(0, 0))", "ScreenToViewport(V(0, 0))", "ViewportToDevice(V(0, 0))",
                             "ViewportToScreen(V(0, 0))"})
        EXPECT_EQ(Vector(std::string("return ") + call), "nil") << call;

    scenetest::TestGameWindow window;
    // The window's view rectangle is half the back buffer.
    window.SetViewRect(Rect{10, 20, 1290, 560});
    const struct {
        const char* chunk;
        const char* expected;
    } cases[] = {
        {"return ViewportToScreen(V(0, 0))", "0.125 0 0"},
        {"return ScreenToViewport(ViewportToScreen(V(0, 0)))", "0 0 0"},
        {"return ViewportToDevice(V(0.5, 0.5))", "0.5 0.5 0"},
        {"return ViewportToScreen({x = 1, y = 1})", "0.875 1 0"},
        {"return ScreenToViewport(V(0.5, 0.5))", "0.5 0.5 0"},
        // A missing position reads as (0, 0).
        {"return ScreenToViewport()", "-0.166667 0 0"},
        // By the view rectangle: (640, 540) in pixels.
        {"return DeviceToViewport(V(0.5, 1))", "0.166667 0.5 0"},
        // Pixels are whole before the offset comes off: 1280 x 0.2501 is 320.
        {"return DeviceToViewport(V(0.2501, 0))", "0 0 0"},
        {"return GetViewportDimensions()", "1920 1080 0"},
        {"return GetDeviceDimensions()", "1920 1080 0"},
        {"return GetDevicePhysicalSize()", "0 0 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vector(c.chunk), c.expected) << c.chunk;

    // No back buffer: 0, never a division by zero.
    RenderDevice::SetBackBufferSize(0, 0, 0);
    EXPECT_EQ(Vector("return ViewportToScreen(V(0.5, 0.5))"), "0 0 0");
    EXPECT_EQ(Vector("return ScreenToViewport(V(0.5, 0.5))"), "0 0 0");
}

TEST_F(ViewportFunctions, PositionsBetweenSkeletonNodes) {
    // Without a skeleton: the agent's position; without an agent: nil.
    Transform at;
    at.mTrans = Vector3(-3, 1, 4);
    scenetest::Find("plain")->GetNode()->SetLocalTransform(at);
    EXPECT_EQ(Vector("return AgentGetWorldPosBetweenNodes('plain', 'Head', 'root')"), "-3 1 4");
    EXPECT_EQ(Vector("return AgentGetWorldPosBetweenNodes('nobody', 'Head', 'root')"), "nil");

    SkeletonInstance* skeleton = GiveSkeleton();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(Vector("return AgentGetWorldPosBetweenNodes('hero', 'Head', 'Head')"), "2 1.5 0");
    EXPECT_EQ(Vector("return AgentGetWorldPosBetweenNodes('hero', 'root', 'Head')"), "2 0.75 0");
    // A node the skeleton lacks is added under its root.
    EXPECT_EQ(skeleton->FindNode(Symbol("Hand")), nullptr);
    EXPECT_EQ(Vector("return AgentGetWorldPosBetweenNodes('hero', 'Hand', 'Head')"), "2 0.75 0");
    Node* hand = skeleton->FindNode(Symbol("Hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->GetParent(), skeleton->mpRootNode.get());
}

TEST_F(ViewportFunctions, TheLookAtPositionIsTheNodeTheAgentsKeyNames) {
    EXPECT_EQ(Vector("return AgentGetLookAtPosition('hero')"), "nil") << "no skeleton";
    SkeletonInstance* skeleton = GiveSkeleton();
    ASSERT_NE(skeleton, nullptr);
    PropertySet* props = scenetest::Find("hero")->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(Vector("return AgentGetLookAtPosition('hero')"), "nil") << "no look-at key";
    props->SetKeyValue(WalkAnimatorKeys::kLookAtNode, String("Head"));
    EXPECT_EQ(Vector("return AgentGetLookAtPosition('hero')"), "2 1.5 0");
    // A key that holds no String names "LookHere", made under the root.
    props->SetKeyValue(WalkAnimatorKeys::kLookAtNode, 3.0f);
    EXPECT_EQ(Vector("return AgentGetLookAtPosition('hero')"), "2 0 0");
    ASSERT_NE(skeleton->FindNode(Symbol("LookHere")), nullptr);
    EXPECT_EQ(Vector("return AgentGetLookAtPosition('nobody')"), "nil");
}

TEST_F(ViewportFunctions, TheForwardAnimationSpeedIsZeroWithoutAWalkAnimator) {
    for (const char* chunk : {"return AgentGetForwardAnimVelocity('hero')", "return AgentGetForwardAnimVelocity('nobody')"}) {
        ASSERT_EQ(luaL_dostring(L, chunk), LUA_OK) << chunk;
        ASSERT_EQ(lua_gettop(L), 1) << chunk;
        EXPECT_EQ(lua_tonumber(L, 1), 0.0f) << chunk;
        lua_settop(L, 0);
    }
}
