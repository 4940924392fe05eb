// The bucket's services for the kernels: the affector view carried into a
// local-space bucket (copies in thread scratch, the group untouched), the
// emitter fade and the row-vector point transforms.
#include <gtest/gtest.h>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace particlebucketservices_test {

struct ServicesScratch {
    ServicesScratch() : mbOwn(!ThreadScratch::Exists()) {
        if (mbOwn) ThreadScratch::Create(1 << 16);
    }
    ~ServicesScratch() {
        if (mbOwn) ThreadScratch::Destroy();
    }
    bool mbOwn;
};

}  // namespace particlebucketservices_test

using namespace particlebucketservices_test;

TEST(ParticleBucketServices, TheViewInBucketSpaceIsACopy) {
    ServicesScratch scratch;
    ParticleAffectorGroup group;
    group.mForce = Vector3{0, 0, 2};
    ParticleAttractorParams attractor;
    attractor.mPosition = Vector3{101, 0, 0};
    group.mAttractors.PushBack(attractor);
    ParticleKillPlaneParams kill;
    kill.mPlane[0] = 1.0f;  // x >= 100 is the kill side in world space
    kill.mPlane[3] = -100.0f;
    group.mKillPlanes.PushBack(kill);
    group.mKillCounters.PushBack(0);

    ParticleAffectorView world;
    group.GetView(world);
    EXPECT_EQ(world.mpAttractors, group.mAttractors.GetData());
    EXPECT_EQ(world.mpKillPlanes, group.mKillPlanes.GetData());
    EXPECT_EQ(world.mpCollisionPlanes, nullptr);

    // The bucket's space: turned a quarter about Y (its +X is world -Z),
    // then moved to x = 100.
    ParticleEmitterState space;
    MatrixRotationTranslation(space.mWorld, Quaternion{0.0f, 0.70710677f, 0.0f, 0.70710677f}, Vector3{100, 0, 0});
    space.mWorldInverse = space.mWorld.Inverse();
    ParticleAffectorView local = world;
    ASSERT_TRUE(ParticleBucket::BringAffectorsIntoBucketSpace(local, space));
    EXPECT_NE(local.mpAttractors, world.mpAttractors);
    EXPECT_EQ(local.mpKillCounters, world.mpKillCounters);
    const Vector3 back = local.mpAttractors[0].mPosition * space.mWorld;
    EXPECT_NEAR((back - Vector3{101, 0, 0}).Length(), 0.0f, 1e-4f);
    const Vector4 turned = Vector4{local.mForce.x, local.mForce.y, local.mForce.z, 0.0f} * space.mWorld;
    const Vector3 force{turned.x, turned.y, turned.z};
    EXPECT_NEAR((force - Vector3{0, 0, 2}).Length(), 0.0f, 1e-5f);
    // A bucket point p kills where its world point does.
    for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 0, 1}, Vector3{0, 0, -1}}) {
        const Vector3 w = p * space.mWorld;
        const float* l = local.mpKillPlanes[0].mPlane;
        EXPECT_EQ(l[0] * p.x + l[1] * p.y + l[2] * p.z + l[3] >= -1e-4f, w.x - 100.0f >= -1e-4f);
    }
    // The group keeps its world values.
    EXPECT_EQ(group.mAttractors[0].mPosition, (Vector3{101, 0, 0}));
    EXPECT_EQ(group.mKillPlanes[0].mPlane[3], -100.0f);
    EXPECT_EQ(group.mForce, (Vector3{0, 0, 2}));
}

// A collision shape comes into bucket space with its whole frame, centre
// and matrix alike: a point of the shape's own frame lands where its world
// point is carried, so a rotated box of a turned bucket stays the box it is.
TEST(ParticleBucketServices, ShapesComeIntoBucketSpaceWithTheirWholeFrame) {
    ServicesScratch scratch;
    ParticleAffectorGroup group;
    ParticleCollisionShapeParams shape;
    MatrixRotationTranslation(shape.mMatrix, Quaternion{0.0f, 0.0f, 0.38268343f, 0.92387953f}, Vector3{90, 5, 2});
    shape.mPosition = Vector3{90, 5, 2};
    shape.mExtents = Vector3{1, 2, 3};
    group.mBoxes.PushBack(shape);
    group.mSpheres.PushBack(shape);
    group.mEllipsoids.PushBack(shape);
    group.mCylinders.PushBack(shape);
    ParticleAffectorView world;
    group.GetView(world);

    ParticleEmitterState space;
    MatrixRotationTranslation(space.mWorld, Quaternion{0.0f, 0.70710677f, 0.0f, 0.70710677f}, Vector3{100, 0, 0});
    space.mWorldInverse = space.mWorld.Inverse();
    ParticleAffectorView local = world;
    ASSERT_TRUE(ParticleBucket::BringAffectorsIntoBucketSpace(local, space));

    struct Case {
        const char* mpKind;
        const ParticleCollisionShapeParams* mpWorld;
        const ParticleCollisionShapeParams* mpLocal;
    };
    for (const Case& c : {Case{"box", world.mpBoxes, local.mpBoxes}, Case{"sphere", world.mpSpheres, local.mpSpheres},
                          Case{"ellipsoid", world.mpEllipsoids, local.mpEllipsoids},
                          Case{"cylinder", world.mpCylinders, local.mpCylinders}}) {
        ASSERT_NE(c.mpLocal, c.mpWorld) << c.mpKind << ": a copy";
        const Vector3 centre = c.mpLocal->mPosition * space.mWorld;
        EXPECT_NEAR((centre - shape.mPosition).Length(), 0.0f, 1e-4f) << c.mpKind;
        for (const Vector3& q : {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 2, 0}, Vector3{0, 0, 3}}) {
            const Vector3 inWorld = q * c.mpWorld->mMatrix;
            const Vector3 back = (q * c.mpLocal->mMatrix) * space.mWorld;
            EXPECT_NEAR((back - inWorld).Length(), 0.0f, 1e-4f) << c.mpKind;
        }
        EXPECT_EQ(c.mpLocal->mExtents, shape.mExtents) << c.mpKind;
    }
    // The group keeps its world frames.
    EXPECT_EQ(group.mBoxes[0].mPosition, shape.mPosition);
    EXPECT_EQ(group.mBoxes[0].mMatrix.m[3][0], 90.0f);
}

TEST(ParticleBucketServices, EmitterFadeByDistance) {
    ParticleEmitterState st;
    st.mfNearFadeInv = 2.0f;  // full at 1.0, none at 0.5
    st.mfFarFadeInv = 1.0f;   // none from 299
    struct Case {
        float d;
        float fade;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 0.0f}, Case{0.75f, 0.5f}, Case{1.0f, 1.0f}, Case{150.0f, 1.0f},
                          Case{298.0f, 1.0f}, Case{298.5f, 0.5f}, Case{299.0f, 0.0f}, Case{400.0f, 0.0f}})
        EXPECT_NEAR(ParticleBucket::ComputeEmitterFade(c.d, st), c.fade, 1e-5f) << c.d;
    st.mfOpacity = 0.5f;
    st.mfGlobalAlpha = 0.5f;
    // Without axis fade the camera and the emitter's axis play no part.
    st.mCameraTransform.mTrans = Vector3{0, 0, -10};
    EXPECT_FLOAT_EQ(ParticleBucket::ComputeEmitterFade(10.0f, st), 0.25f);
    // With it (strength 1, width 0.5), an emitter whose axis points along
    // the view fades out, one whose axis lies across the view keeps it.
    st.mfAxisFade = 1.0f;
    st.mfAxisFadeWidth = 0.5f;
    EXPECT_NEAR(ParticleBucket::ComputeEmitterFade(10.0f, st), 0.0f, 1e-6f);
    MatrixRotationTranslation(st.mWorld, Quaternion{0.0f, 0.70710677f, 0.0f, 0.70710677f}, Vector3());
    EXPECT_NEAR(ParticleBucket::ComputeEmitterFade(10.0f, st), 0.25f, 1e-5f);
}

// A view whose camera cannot see the bucket's last bounds gets no geometry
// job; empty bounds (nothing simulated yet) are drawn.
TEST(ParticleBucketServices, ViewsOutsideTheBoundsAreCulled) {
    // At the origin, looking down +z.
    Camera camera;
    camera.OnCullObjects(true);
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    const struct {
        const char* mpName;
        BoundingBox mBox;
        Vector3 mSpace;  // the local space's translation (none when zero)
        bool mbCulled;
    } cases[] = {
        {"ahead", {{-1, -1, 9}, {1, 1, 11}}, {}, false},
        {"behind", {{-1, -1, -11}, {1, 1, -9}}, {}, true},
        {"empty", {{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}}, {}, false},
        {"behind in a space moved ahead", {{-1, -1, -11}, {1, 1, -9}}, {0, 0, 20}, false},
        {"ahead in a space moved behind", {{-1, -1, 9}, {1, 1, 11}}, {0, 0, -20}, true},
    };
    for (const auto& c : cases) {
        bucket.mBounds = c.mBox;
        bucket.mKey.mpLocalSpace = nullptr;
        if (c.mSpace.LengthSquared() > 0.0f) {
            bucket.mKey.mpLocalSpace = new ParticleEmitterState();
            bucket.mKey.mpLocalSpace->mWorld.SetRow3(3, c.mSpace);
        }
        Vector4 planes[ParticleFrameJobs::kCullPlaneCount];
        const int32_t count = bucket.GetCullPlanes(&camera, planes, ParticleFrameJobs::kCullPlaneCount);
        EXPECT_EQ(bucket.AreBoundsOutside(planes, count), c.mbCulled) << c.mpName;
        EXPECT_EQ(bucket.GetCullPlanes(nullptr, planes, ParticleFrameJobs::kCullPlaneCount), 0) << c.mpName;
        EXPECT_FALSE(bucket.AreBoundsOutside(planes, 0)) << c.mpName;
    }
    bucket.mKey.mpLocalSpace = nullptr;

    // Through the jobs: the culled view's job is marked, gets no vertices and writes nothing.
    LinearHeap heap;
    Matrix4 views[2];
    const bool culled[2] = {true, false};
    ParticleFrameJobs frame;
    frame.mpHeap = &heap;
    frame.mViewCount = 2;
    frame.mpViewMatrices = views;
    frame.mpViewCulled = culled;
    bucket.mExpectedParticleCount = 4;
    ParticleSimulationJobData* sim = bucket.SubmitJobs(frame);
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(sim->mViewCount, 2);
    EXPECT_TRUE(sim->mppGeometryJobs[0]->mbCulled);
    EXPECT_EQ(sim->mppGeometryJobs[0]->mpVertices, nullptr);
    EXPECT_EQ(sim->mppGeometryJobs[0]->mRenderedCount, 0);
    EXPECT_FALSE(sim->mppGeometryJobs[1]->mbCulled);
    heap.Reset();
}
