// The viewport object: the module defaults, the camera found by name and
// cached, the view it describes and makes (kind 6), hidden agents, and its
// place in the scene's viewport list.
#include <gtest/gtest.h>

#include "render/renderobjectstest.h"

namespace renderviewport_test {

using namespace renderobjectstest;

class Viewports : public RenderObjectsTest {
protected:
    void SetUp() override {
        RenderObjectsTest::SetUp();
        if (HasFatalFailure()) return;
        mpViewport = ObjectOf<RenderObject_Viewport>("inset");
        ASSERT_NE(mpViewport, nullptr);
    }
    RenderObject_Viewport* mpViewport = nullptr;
};

TEST_F(Viewports, AFreshViewportShowsCamDefaultInTheDefaultRectangle) {
    EXPECT_EQ(mpViewport->GetViewportAgent(), scenetest::Find("inset"));
    EXPECT_EQ(mpViewport->mCameraName, Symbol("cam_default"));
    EXPECT_TRUE(mpViewport->mbViewportRelative);
    RenderViewParams params;
    ASSERT_TRUE(mpViewport->DescribeView(&params));
    EXPECT_EQ(params.mpCamera, CameraOf("cam_default"));
    EXPECT_EQ(params.mKind, 6);
    EXPECT_FLOAT_EQ(params.mViewport.mX, 0.0f);
    EXPECT_FLOAT_EQ(params.mViewport.mY, 0.0f);
    EXPECT_FLOAT_EQ(params.mViewport.mWidth, 0.2f);
    EXPECT_FLOAT_EQ(params.mViewport.mHeight, 0.2f);
    // The relative flag is stored only: the rectangle goes over as it is.
    Set("inset", Viewport::kRelativeKey, false);
    Set("inset", Viewport::kOriginKey, Vector2(0.5f, 0.25f));
    ASSERT_TRUE(mpViewport->DescribeView(&params));
    EXPECT_FALSE(mpViewport->mbViewportRelative);
    EXPECT_FLOAT_EQ(params.mViewport.mX, 0.5f);
    EXPECT_FLOAT_EQ(params.mViewport.mY, 0.25f);
}

TEST_F(Viewports, TheSameNameKeepsTheCachedCameraAnotherIsLookedUpAtTheNextFrame) {
    ASSERT_NE(mpViewport->FindCamera(), nullptr);
    Set("inset", Viewport::kCameraNameKey, Symbol("cam_default"));
    EXPECT_EQ(mpViewport->mpCamera.Get(), CameraOf("cam_default"));
    Set("inset", Viewport::kCameraNameKey, Symbol("cam_other"));
    EXPECT_EQ(mpViewport->mpCamera.Get(), nullptr);
    RenderViewParams params;
    ASSERT_TRUE(mpViewport->DescribeView(&params));
    EXPECT_EQ(params.mpCamera, CameraOf("cam_other"));

    // No such agent, or an agent without a camera: no view, and the lookup
    // is made again each frame until it succeeds.
    Set("inset", Viewport::kCameraNameKey, Symbol("nobody"));
    EXPECT_FALSE(mpViewport->DescribeView(&params));
    Set("inset", Viewport::kCameraNameKey, Symbol("post_a"));
    EXPECT_FALSE(mpViewport->DescribeView(&params));
    AttachCamera("post_a");
    EXPECT_TRUE(mpViewport->DescribeView(&params));
    EXPECT_EQ(params.mpCamera, CameraOf("post_a"));
    // A destroyed camera is let go of.
    ASSERT_TRUE(scenetest::Find("post_a")->GetNode()->RemoveObjDataEntry(GetMetaClassDescription<Camera>(),
                                                                         Symbol()));
    EXPECT_EQ(mpViewport->mpCamera.Get(), nullptr);
    EXPECT_FALSE(mpViewport->DescribeView(&params));
}

TEST_F(Viewports, TheFrameGetsAViewOfKindSixUnlessTheAgentIsHidden) {
    mRig.Begin(1);
    // Made in the scene record only (the item's passes reach it, the frame's
    // view list does not); none where there is no room for it.
    RenderView* made[1] = {nullptr};
    EXPECT_EQ(RenderObject_Viewport::CreateSceneViews(mpScene, mRig.mpScene, made, 0), 0);
    EXPECT_EQ(RenderObject_Viewport::CreateSceneViews(mpScene, mRig.mpScene, made, 1), 1);
    ASSERT_NE(made[0], nullptr);
    EXPECT_EQ(made[0]->mParams.mKind, 6);
    EXPECT_STREQ(made[0]->mpName, "View");
    EXPECT_EQ(made[0]->mParams.mpCamera, CameraOf("cam_default"));
    EXPECT_EQ(mRig.mpScene->mViews.mCount, 0);

    scenetest::Find("inset")->mbHidden = true;
    made[0] = nullptr;
    EXPECT_EQ(RenderObject_Viewport::CreateSceneViews(mpScene, mRig.mpScene, made, 1), 0);
    EXPECT_EQ(made[0], nullptr);
    scenetest::Find("inset")->mbHidden = false;
    EXPECT_EQ(RenderObject_Viewport::CreateSceneViews(mpScene, nullptr, made, 1), 0);
}

TEST_F(Viewports, EachViewportMakesItsOwnViewInTheSceneRecord) {
    mRig.Begin(1);
    EXPECT_EQ(mpViewport->CreateView(nullptr), nullptr) << "no scene record";
    RenderView* view = mpViewport->CreateView(mRig.mpScene);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->mParams.mKind, 6);
    EXPECT_STREQ(view->mpName, "View");
    EXPECT_EQ(view->mParams.mpCamera, CameraOf("cam_default"));
    EXPECT_FLOAT_EQ(view->mParams.mViewport.mWidth, 0.2f);
    // Without a camera under the name: no view.
    Set("inset", Viewport::kCameraNameKey, Symbol("nobody"));
    EXPECT_EQ(mpViewport->CreateView(mRig.mpScene), nullptr);
}

TEST_F(Viewports, NewViewportsEnterTheListAtTheFrontAndLeaveItOnDestruction) {
    LinkedList<SceneViewport, 0>& list = mpScene->mRender.mViewports;
    ASSERT_EQ(list.GetCount(), 1);
    auto* second = new RenderObject_Viewport(Ptr<Scene>(mpScene));
    second->Bind(scenetest::Find("cam_other"));
    EXPECT_EQ(list.GetHead(), second);
    EXPECT_EQ(list.GetTail(), mpViewport);
    EXPECT_EQ(list.GetCount(), 2);
    // Oldest first: the module's viewport, then the new one, which makes no
    // view while its agent has no keys (an empty camera name).
    mRig.Begin(1);
    RenderView* made[2] = {nullptr, nullptr};
    ASSERT_EQ(RenderObject_Viewport::CreateSceneViews(mpScene, mRig.mpScene, made, 2), 1);
    EXPECT_EQ(made[0]->mParams.mpCamera, CameraOf("cam_default"));
    second->OnCameraName(Symbol("cam_other"));
    ASSERT_EQ(RenderObject_Viewport::CreateSceneViews(mpScene, mRig.mpScene, made, 2), 2);
    EXPECT_EQ(made[0]->mParams.mpCamera, CameraOf("cam_default"));
    EXPECT_EQ(made[1]->mParams.mpCamera, CameraOf("cam_other"));
    EXPECT_EQ(RenderObject_Viewport::CreateSceneViews(mpScene, mRig.mpScene, made, 1), 1) << "the oldest";
    delete second;
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetHead(), mpViewport);
    ASSERT_TRUE(scenetest::Find("inset")->GetNode()->RemoveObjDataEntry(
        GetMetaClassDescription<RenderObject_Viewport>(), Symbol()));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(scenetest::Find("inset")->mhAgentProps.GetObject()->HasKeyCallback(Viewport::kSizeKey));
}

}  // namespace renderviewport_test
