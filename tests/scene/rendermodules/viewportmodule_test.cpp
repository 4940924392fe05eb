// The viewport module: its default keys, and a viewport object per agent
// that inherits the module file, made through the factory (a double here).
#include <gtest/gtest.h>

#include <memory>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/scene/rendermodules/viewportmodule.h"
#include "scene/scenetest.h"

namespace viewportmodule_test {

// Stands in for the render area's viewport: takes the agent's four keys.
struct FakeViewport {
    Agent* mpAgent = nullptr;
    // Starts away from the expected origin of 0, 0, so the test can tell a key that was read from
    // a member left untouched. The relative flag starts false for the same reason, as true is
    // expected.
    Vector2 mViewportOrigin{-1, -1};
    Vector2 mViewportSize;
    bool mbViewportRelative = false;
    Symbol mCameraName;
};

// Counts factory calls, which shows whether a second set-up made an object even if the node's list
// looks the same.
int gCreated = 0;

}  // namespace viewportmodule_test

QV_META_TYPE_NAME(viewportmodule_test::FakeViewport, "class ViewportModuleTestViewport");
template <>
struct MetaType<viewportmodule_test::FakeViewport> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<viewportmodule_test::FakeViewport>::kTable;
    }
};

namespace viewportmodule_test {

MetaClassDescription* FakeType() { return GetMetaClassDescription<FakeViewport>(); }

void* MakeFake(Agent* agent) {
    ++gCreated;
    void* block = MetaTypeFunctionsOf<FakeViewport>::New();
    auto* v = static_cast<FakeViewport*>(block);
    v->mpAgent = agent;
    // For "inset" the four keys are not set on the agent or its class; they come from the module
    // file, which class_viewport.prop inherits.
    PropertySet* props = agent->mhAgentProps.GetObject();
    props->GetKeyValue(Viewport::kOriginKey, v->mViewportOrigin, 1);
    props->GetKeyValue(Viewport::kSizeKey, v->mViewportSize, 1);
    props->GetKeyValue(Viewport::kRelativeKey, v->mbViewportRelative, 1);
    props->GetKeyValue(Viewport::kCameraNameKey, v->mCameraName, 1);
    return v;
}

const char* const kViewportClass = "class_viewport.prop";

class ViewportModule : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gCreated = 0;
        // The module file has to be stored before it is named as a parent below, since a parent
        // that does not load is dropped and "inset" would then get no viewport.
        Viewport::WriteDefaultPropFile(location.get());
        PropertySet viewportClass;
        viewportClass.AddParent(scripttest::NamedSet(Viewport::kModuleFile));
        StoreSet(kViewportClass, viewportClass);
        Viewport::ObjectFactory factory;
        factory.mpGetType = &FakeType;
        factory.mpCreate = &MakeFake;
        Viewport::SetObjectFactory(factory);
        AgentModules::SetSetupRoutine("RenderObject_Viewport", &Viewport::SetupAgent);
        auto scene = std::make_unique<Scene>();
        scene->mName = "pip.scene";
        scene->AddAgentInfo(String("pip.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("inset"), scripttest::NamedSet(kViewportClass));
        scene->AddAgentInfo(String("crate"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        // Adding the scene runs one frame, agent set-up included, so each test body starts with
        // the viewport of "inset" already made and gCreated at 1.
        ASSERT_NE(AddNow("pip.scene"), nullptr);
    }
    void TearDown() override {
        AgentModules::SetSetupRoutine("RenderObject_Viewport", nullptr);
        Viewport::SetObjectFactory(Viewport::ObjectFactory());
        SceneTest::TearDown();
    }
    static FakeViewport* ViewportOf(const char* name) {
        Agent* a = scenetest::Find(name);
        // Looks up by type and empty name together, so a FakeViewport stored under another name is
        // not returned.
        return a && a->GetNode() ? static_cast<FakeViewport*>(a->GetNode()->FindObjData(FakeType(), Symbol()))
                                 : nullptr;
    }
};

TEST_F(ViewportModule, ANewViewportShowsCamDefaultInTheDefaultRectangle) {
    EXPECT_EQ(ViewportOf("crate"), nullptr);
    FakeViewport* v = ViewportOf("inset");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mpAgent, scenetest::Find("inset"));
    EXPECT_EQ(v->mViewportOrigin.x, 0.0f);
    EXPECT_EQ(v->mViewportOrigin.y, 0.0f);
    EXPECT_FLOAT_EQ(v->mViewportSize.x, 0.2f);
    EXPECT_FLOAT_EQ(v->mViewportSize.y, 0.2f);
    EXPECT_TRUE(v->mbViewportRelative);
    EXPECT_EQ(v->mCameraName, Symbol("cam_default"));
    // One call for three agents: the scene's own agent and the crate inherit the plain class and
    // never reach the factory.
    EXPECT_EQ(gCreated, 1);
}

TEST_F(ViewportModule, SettingUpTwiceLeavesOneObjectAndNoFactoryMakesNone) {
    Agent* inset = scenetest::Find("inset");
    ASSERT_NE(inset, nullptr);
    const int32_t before = inset->GetNode()->GetObjDataCount();
    // The frame in SetUp was the first set-up, so this direct call is the second. The unchanged
    // object count and gCreated still at 1 show that the existing viewport is found before the
    // factory is asked.
    Viewport::SetupAgent(inset, scripttest::NamedSet(Viewport::kModuleFile));
    EXPECT_EQ(inset->GetNode()->GetObjDataCount(), before);
    EXPECT_EQ(gCreated, 1);

    Viewport::SetObjectFactory(Viewport::ObjectFactory());
    // The crate is used here because it has no viewport yet. With "inset" the count would stay the
    // same anyway, and the test would not show that the empty factory is the reason.
    Agent* crate = scenetest::Find("crate");
    const int32_t crateBefore = crate->GetNode()->GetObjDataCount();
    Viewport::SetupAgent(crate, scripttest::NamedSet(Viewport::kModuleFile));
    EXPECT_EQ(crate->GetNode()->GetObjDataCount(), crateBefore);
}

// The viewport object joins the end of the node's objects: after those the
// node held already, so it is preloaded after them and torn down first.
TEST_F(ViewportModule, TheViewportIsAppendedToTheNodesObjects) {
    Agent* inset = scenetest::Find("inset");
    ASSERT_NE(inset, nullptr);
    Node* node = inset->GetNode();
    // Removes the viewport made in SetUp; otherwise the set-up call below would find it and append
    // nothing.
    ASSERT_TRUE(node->RemoveObjDataEntry(FakeType(), Symbol()));
    void* earlier = MetaTypeFunctionsOf<FakeViewport>::New();
    // Has the same type as the viewport but another name, so it must not pass for an existing one.
    // It also gives the new object something to come after.
    ASSERT_TRUE(node->AddObjDataEntry(earlier, FakeType(), Symbol("earlier")));
    Viewport::SetupAgent(inset, scripttest::NamedSet(Viewport::kModuleFile));
    ObjOwner::ObjData* last = node->GetFirstObjData();
    while (last && last->mpNext)
        last = last->mpNext;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->mpType, FakeType());
    // Both objects share a type, so the empty name and the pointer checks are what tell the new
    // viewport from the earlier one.
    EXPECT_EQ(last->mName, Symbol());
    EXPECT_EQ(last->mpObject, ViewportOf("inset"));
    EXPECT_NE(last->mpObject, earlier);
}

}  // namespace viewportmodule_test
