// The shadow tile grid: receivers widening the cells they cover (and none
// behind or beyond the camera), casters whose shadows reach receivers,
// casters that cannot shadow the view, unused cells left alone, projections,
// the same cells from several threads, and the convex clipper with its
// bounded work memory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace shadowtilegrid_test {
namespace {

// A camera at the origin looking along world +z (view space: x flipped, z
// flipped): 90 degrees vertically, square, near 1, far 100, on a 4 x 4 grid.
class TileGridFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mCamera.SetAllowReversedDepth(false);
        mCamera.SetHFOV(120.0f);
        mCamera.SetAspectRatio(1.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetWorldMatrix(Matrix4());
        ASSERT_TRUE(ShadowTileGrid::SetupFrustum(mFrustum, &mHeap, 4, 4, &mCamera));
        ASSERT_TRUE(ShadowReceiverGrid::Init(mReceivers, mFrustum));
    }

    int UsedReceiverCells() const {
        int used = 0;
        for (int i = 0; i < 16; ++i)
            used += mReceivers.mpCells[i].IsUsed() ? 1 : 0;
        return used;
    }
    static bool Untouched(const ShadowCasterCell& c) { return c.mMaxDepth == -1.0f && c.mMinX == 1.0f; }

    LinearHeap mHeap{0x40000};
    Camera mCamera;
    ShadowTileGrid mFrustum;
    ShadowReceiverGrid mReceivers;
};

TEST_F(TileGridFixture, FrustumRecordHoldsTheCameraAndTiles) {
    EXPECT_EQ(mFrustum.mPlaneCount, 6);
    EXPECT_NEAR(mFrustum.mTanHalfFov, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(mFrustum.mNear, 1.0f);
    EXPECT_FLOAT_EQ(mFrustum.mFar, 100.0f);
    EXPECT_NE(mFrustum.mpCameraCopy, &mCamera);
    // A point in front is inside all six planes, one behind is not.
    for (const auto& [p, inside] : {std::pair{Vector3(0, 0, -10), true}, std::pair{Vector3(0, 0, 10), false},
                                    std::pair{Vector3(20, 0, -10), false}}) {
        bool all = true;
        for (const Vector4& plane : mFrustum.mPlanes)
            all = all && Dot(plane.xyz(), p) + plane.w >= 0.0f;
        EXPECT_EQ(all, inside) << p.x << " " << p.z;
    }
    // Tile (0, 0) is the view's upper left: its side planes hold the point
    // at (-0.75, 0.75) x depth and not its mirror.
    const ShadowTile& tile = mFrustum.mpTiles[0];
    for (const auto& [p, inside] :
         {std::pair{Vector3(-7.5f, 7.5f, -10), true}, std::pair{Vector3(7.5f, -7.5f, -10), false}}) {
        bool all = true;
        for (const Vector4& plane : tile.mPlanes)
            all = all && Dot(plane.xyz(), p) + plane.w >= 0.0f;
        EXPECT_EQ(all, inside);
    }
    ShadowTileGrid empty;
    ShadowTileGrid::InitFrustum(empty);
    EXPECT_TRUE(empty.mView.IsIdentity(1e-6f));
    EXPECT_FALSE(ShadowTileGrid::SetupFrustum(empty, &mHeap, 0, 4, &mCamera));
}

TEST_F(TileGridFixture, ReceiversWidenOnlyTheCellsTheyCover) {
    const struct {
        const char* what;
        Vector3 centre;
        float radius;
        int used;
    } cases[] = {
        {"behind the camera", {0, 0, -10}, 1, 0},
        {"beyond far", {0, 0, 150}, 2, 0},
        {"before near", {0, 0, 0.2f}, 0.5f, 0},
        {"the middle four", {0, 0, 20}, 1, 4},
        {"not a number", {std::nanf(""), 0, 20}, 1, 0},
        {"one corner tile", {15, 15, 20}, 1, 1},  // last: the checks below read it
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ShadowReceiverGrid::Init(mReceivers, mFrustum));
        ShadowReceiverGrid::AddReceiver(mReceivers, c.centre, c.radius);
        EXPECT_EQ(UsedReceiverCells(), c.used) << c.what;
    }
    // The world's +x is the view's left: (15, 15) is the upper left tile.
    EXPECT_TRUE(mReceivers.Cell(0, 0).IsUsed());
    EXPECT_FLOAT_EQ(mReceivers.Cell(0, 0).mMinDepth, 19.0f);
    EXPECT_FLOAT_EQ(mReceivers.Cell(0, 0).mMaxDepth, 21.0f);
    ShadowReceiverGrid::BuildCellCorners(mReceivers);
    const ShadowReceiverCell& cell = mReceivers.Cell(0, 0);
    EXPECT_NEAR(cell.mCorners[0].x, -19.0f, 1e-4f);  // left, bottom, near
    EXPECT_NEAR(cell.mCorners[0].y, 9.5f, 1e-4f);
    EXPECT_NEAR(cell.mCorners[7].x, -10.5f, 1e-4f);  // right, top, far
    EXPECT_NEAR(cell.mCorners[7].y, 21.0f, 1e-4f);
    EXPECT_NEAR(cell.mCorners[7].z, -21.0f, 1e-4f);
}

// A floor of receivers at y = -5, a box at y = 0 above its middle: a light
// shining straight down shadows the floor's cells under the box only.
TEST_F(TileGridFixture, CastersWidenTheCellsOfReceiversTheirShadowReaches) {
    for (float x = -30; x <= 30; x += 2)
        for (float z = 6; z <= 60; z += 2)
            ShadowReceiverGrid::AddReceiver(mReceivers, Vector3(x, -5, z), 1.0f);
    ShadowReceiverGrid::BuildCellCorners(mReceivers);
    ShadowCasterGrid down;
    ASSERT_TRUE(ShadowCasterGrid::Init(down, mReceivers, Vector3(0, -1, 0)));
    EXPECT_EQ(down.CountCellsInRange(0, 1000), 0);
    Matrix4 world;
    MatrixTranslation(world, Vector3(0, 0, 20));
    ShadowCasterGrid::AddCasterBox(down, world, Vector3(-1, -1, -1), Vector3(1, 1, 1));
    const int widened = down.CountCellsInRange(0, 1000);
    EXPECT_GT(widened, 0);
    EXPECT_LT(widened, UsedReceiverCells());
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const ShadowCasterCell& c = down.Cell(column, row);
            if (Untouched(c)) continue;
            // Only the lower half of the view sees the floor under the box.
            EXPECT_GE(row, 2);
            EXPECT_GE(c.mMinDepth, 18.0f);
            EXPECT_LE(c.mMaxDepth, 22.5f);
            EXPECT_GE(c.mMinX, -1.0f);
            EXPECT_LE(c.mMaxX, 1.0f);
        }
    // A narrow depth window away from the box finds none.
    EXPECT_EQ(down.CountCellsInRange(40, 50), 0);
}

// The shadow volume is the open prism along the light through the caster's
// silhouette: receivers inside it widen their cells on either side of the
// caster, those beside it do not.
TEST_F(TileGridFixture, TheShadowVolumeIsAnOpenPrismAlongTheLight) {
    ShadowReceiverGrid::AddReceiver(mReceivers, Vector3(0, 3, 20), 1.0f);   // above the caster, toward the light
    ShadowReceiverGrid::AddReceiver(mReceivers, Vector3(15, 15, 20), 1.0f);  // beside its prism
    ShadowReceiverGrid::BuildCellCorners(mReceivers);
    ASSERT_EQ(UsedReceiverCells(), 3);
    ShadowCasterGrid down;
    ASSERT_TRUE(ShadowCasterGrid::Init(down, mReceivers, Vector3(0, -1, 0)));
    Matrix4 world;
    MatrixTranslation(world, Vector3(0, 0, 20));
    ShadowCasterGrid::AddCasterBox(down, world, Vector3(-1, -1, -1), Vector3(1, 1, 1));
    EXPECT_EQ(down.CountCellsInRange(0, 1000), 2);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const ShadowCasterCell& c = down.Cell(column, row);
            if (Untouched(c)) continue;
            EXPECT_EQ(row, 1) << column;
            EXPECT_GE(c.mMinDepth, 18.9f);
            EXPECT_LE(c.mMaxDepth, 21.1f);
            // The prism runs on past the caster toward the light, to the top of the tile.
            EXPECT_NEAR(c.mMaxY, 1.0f, 1e-3f) << column;
        }
}

TEST_F(TileGridFixture, CastersThatCannotShadowTheViewAndUnusedCellsAddNothing) {
    ShadowReceiverGrid::AddReceiver(mReceivers, Vector3(0, 0, 20), 1.0f);  // the middle four only
    ShadowReceiverGrid::BuildCellCorners(mReceivers);
    Matrix4 behind;
    MatrixTranslation(behind, Vector3(0, 0, -5));
    // Behind the camera, its shadow running further back: it leaves through no plane.
    ShadowCasterGrid back;
    ASSERT_TRUE(ShadowCasterGrid::Init(back, mReceivers, Vector3(0, 0, -1)));
    ShadowCasterGrid::AddCasterBox(back, behind, Vector3(-1, -1, -1), Vector3(1, 1, 1));
    EXPECT_EQ(back.CountCellsInRange(-1e30f, 1e30f), 0);
    // A huge caster shadowing everything widens the used cells and no other.
    ShadowCasterGrid all;
    ASSERT_TRUE(ShadowCasterGrid::Init(all, mReceivers, Vector3(0, 0, 1)));
    Matrix4 near;
    MatrixTranslation(near, Vector3(0, 0, 5));
    ShadowCasterGrid::AddCasterBox(all, near, Vector3(-50, -50, -1), Vector3(50, 50, 1));
    EXPECT_EQ(all.CountCellsInRange(-1e30f, 1e30f), 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(Untouched(all.Cell(column, row)), !mReceivers.Cell(column, row).IsUsed())
                << column << "," << row;
    // A projection takes whole cells over the receivers' depths.
    ShadowCasterGrid gobo;
    ASSERT_TRUE(ShadowCasterGrid::Init(gobo, mReceivers, Vector3(0, -1, 0)));
    ShadowCasterGrid::AddProjection(gobo);
    EXPECT_EQ(gobo.CountCellsInRange(0, 1000), 4);
    const ShadowCasterCell& c = gobo.Cell(1, 1);
    EXPECT_EQ(c.mMinX, -1.0f);
    EXPECT_EQ(c.mMaxY, 1.0f);
    EXPECT_FLOAT_EQ(c.mMinDepth, 19.0f);
    EXPECT_TRUE(Untouched(gobo.Cell(0, 0)));
}

TEST_F(TileGridFixture, SeveralThreadsGiveTheSameCellsAsOne) {
    for (float x = -40; x <= 40; x += 4)
        for (float z = 4; z <= 90; z += 4)
            ShadowReceiverGrid::AddReceiver(mReceivers, Vector3(x, -3 + 0.05f * x, z), 1.5f);
    ShadowReceiverGrid::BuildCellCorners(mReceivers);
    std::vector<Matrix4> casters;
    for (int i = 0; i < 400; ++i) {
        Matrix4 m;
        MatrixRotationTranslation(m, Quaternion::FromAxisAngle(Vector3(0.3f, 1, 0.2f), float(i) * 0.37f),
                                  Vector3(float(i % 20) * 3 - 30, float(i % 7) - 2, 5 + float(i % 23) * 3.5f));
        casters.push_back(m);
    }
    const Vector3 light = Vector3(0.3f, -1, 0.4f).Normalized();
    ShadowCasterGrid one, many;
    ASSERT_TRUE(ShadowCasterGrid::Init(one, mReceivers, light));
    ASSERT_TRUE(ShadowCasterGrid::Init(many, mReceivers, light));
    for (const Matrix4& m : casters)
        ShadowCasterGrid::AddCasterBox(one, m, Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 1, 0.5f));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = size_t(t); i < casters.size(); i += 4)
                ShadowCasterGrid::AddCasterBox(many, casters[i], Vector3(-0.5f, -0.5f, -0.5f),
                                               Vector3(0.5f, 1, 0.5f));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(one.CountCellsInRange(0, 1000), 0);
    for (int i = 0; i < 16; ++i) {
        const ShadowCasterCell& a = one.mpCells[i];
        const ShadowCasterCell& b = many.mpCells[i];
        EXPECT_EQ(a.mMinX, b.mMinX) << i;
        EXPECT_EQ(a.mMaxX, b.mMaxX) << i;
        EXPECT_EQ(a.mMinY, b.mMinY) << i;
        EXPECT_EQ(a.mMaxY, b.mMaxY) << i;
        EXPECT_EQ(a.mMinDepth, b.mMinDepth) << i;
        EXPECT_EQ(a.mMaxDepth, b.mMaxDepth) << i;
    }
}

void UnitCube(Vector3 corners[8]) {
    for (int i = 0; i < 8; ++i)
        corners[i] = Vector3((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
}

TEST(ShadowConvexClip, ClipsTheBoxPlaneByPlane) {
    Vector3 cube[8];
    UnitCube(cube);
    const float s = std::sqrt(0.5f);
    const struct {
        const char* what;
        std::vector<Vector4> planes;
        bool survives;
        Vector3 min, max;
    } cases[] = {
        {"no plane", {}, true, {-1, -1, -1}, {1, 1, 1}},
        {"x at least 0", {{1, 0, 0, 0}}, true, {0, -1, -1}, {1, 1, 1}},
        {"x >= 0 and y >= 0.5", {{1, 0, 0, 0}, {0, 1, 0, -0.5f}}, true, {0, 0.5f, -1}, {1, 1, 1}},
        {"a diagonal corner", {{s, s, 0, -s * 1.5f}}, true, {0.5f, 0.5f, -1}, {1, 1, 1}},
        {"a slab", {{0, 0, 1, 0.25f}, {0, 0, -1, 0.25f}}, true, {-1, -1, -0.25f}, {1, 1, 0.25f}},
        {"outside", {{1, 0, 0, -2}}, false, {9, 9, 9}, {-9, -9, -9}},
        {"two halves that miss", {{1, 0, 0, -0.5f}, {-1, 0, 0, -0.5f}}, false, {9, 9, 9}, {-9, -9, -9}},
    };
    for (const auto& c : cases) {
        Vector3 lo(9, 9, 9), hi(-9, -9, -9);
        EXPECT_EQ(ConvexClip(c.planes.data(), int32_t(c.planes.size()), cube, lo, hi), c.survives) << c.what;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&lo.x)[axis], (&c.min.x)[axis], 1e-5f) << c.what << " " << axis;
            EXPECT_NEAR((&hi.x)[axis], (&c.max.x)[axis], 1e-5f) << c.what << " " << axis;
        }
    }
}

// The clip's bounds are those of the polyhedron the planes leave of the box,
// found here another way: every point where three of the planes (the box's
// six faces among them) meet that lies on the inner side of all of them.
// Random planes cut the box into caps of up to six vertices, whose order
// round the cap the later planes' cuts depend on.
TEST(ShadowConvexClip, TheBoundsAreThoseOfTheIntersectedPolyhedron) {
    Vector3 cube[8];
    UnitCube(cube);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int32_t cut = 0;
    for (int32_t round = 0; round < 300; ++round) {
        std::vector<Vector4> planes;
        const int32_t count = 1 + round % 5;
        for (int32_t i = 0; i < count; ++i) {
            const float nx = unit(random), ny = unit(random), nz = unit(random);
            Vector3 n(nx, ny, nz);
            if (Length(n) < 0.1f) n = Vector3(1, 0, 0);
            n = n.Normalized();
            const float tx = unit(random), ty = unit(random), tz = unit(random);
            const Vector3 through(0.6f * tx, 0.6f * ty, 0.6f * tz);
            planes.push_back(Vector4(n, -Dot(n, through)));
        }
        std::vector<Vector4> all = planes;
        for (int axis = 0; axis < 3; ++axis)
            for (float side : {1.0f, -1.0f}) {
                const Vector3 n(axis == 0 ? -side : 0.0f, axis == 1 ? -side : 0.0f, axis == 2 ? -side : 0.0f);
                all.push_back(Vector4(n, 1.0f));  // keeps side x p <= 1
            }
        Vector3 lo(9, 9, 9), hi(-9, -9, -9);
        bool any = false;
        for (size_t a = 0; a < all.size(); ++a)
            for (size_t b = a + 1; b < all.size(); ++b)
                for (size_t c = b + 1; c < all.size(); ++c) {
                    const Vector3 na(all[a].x, all[a].y, all[a].z), nb(all[b].x, all[b].y, all[b].z),
                        nc(all[c].x, all[c].y, all[c].z);
                    const float det = Dot(na, Cross(nb, nc));
                    if (std::fabs(det) < 1e-4f) continue;
                    const Vector3 p = (Cross(nb, nc) * -all[a].w + Cross(nc, na) * -all[b].w +
                                       Cross(na, nb) * -all[c].w) /
                                      det;
                    bool inside = true;
                    for (const Vector4& q : all)
                        inside = inside && q.x * p.x + q.y * p.y + q.z * p.z + q.w >= -1e-4f;
                    if (!inside) continue;
                    any = true;
                    lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                    hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
                }
        Vector3 clo(9, 9, 9), chi(-9, -9, -9);
        const bool survives = ConvexClip(planes.data(), int32_t(planes.size()), cube, clo, chi);
        EXPECT_EQ(survives, any) << "round " << round;
        if (!survives || !any) continue;
        cut += lo != Vector3(-1, -1, -1) || hi != Vector3(1, 1, 1);
        EXPECT_NEAR(clo.x, lo.x, 2e-4f) << "round " << round;
        EXPECT_NEAR(clo.y, lo.y, 2e-4f) << "round " << round;
        EXPECT_NEAR(clo.z, lo.z, 2e-4f) << "round " << round;
        EXPECT_NEAR(chi.x, hi.x, 2e-4f) << "round " << round;
        EXPECT_NEAR(chi.y, hi.y, 2e-4f) << "round " << round;
        EXPECT_NEAR(chi.z, hi.z, 2e-4f) << "round " << round;
    }
    EXPECT_GT(cut, 150) << "most rounds cut the box";
}

// Many planes tangent to a sphere inside the box: a few give a tight bound;
// so many that the clip would outgrow its work memory give the whole box.
TEST(ShadowConvexClip, TooManyVerticesFallBackToTheWholeBox) {
    Vector3 cube[8];
    UnitCube(cube);
    auto tangentPlanes = [](int count) {
        std::vector<Vector4> planes;
        for (int i = 0; i < count; ++i) {
            const float z = 1.0f - 2.0f * (float(i) + 0.5f) / float(count);
            const float r = std::sqrt(1.0f - z * z), a = float(i) * 2.3999632f;
            const Vector3 n(r * std::cos(a), r * std::sin(a), z);
            planes.push_back(Vector4(-n, 0.5f));  // keeps n . p <= 0.5
        }
        return planes;
    };
    const std::vector<Vector4> few = tangentPlanes(12);
    Vector3 lo(9, 9, 9), hi(-9, -9, -9);
    EXPECT_TRUE(ConvexClip(few.data(), int32_t(few.size()), cube, lo, hi));
    EXPECT_LT(hi.x, 0.95f);
    EXPECT_GT(hi.x, 0.49f);
    const std::vector<Vector4> many = tangentPlanes(300);
    lo = Vector3(9, 9, 9);
    hi = Vector3(-9, -9, -9);
    EXPECT_TRUE(ConvexClip(many.data(), int32_t(many.size()), cube, lo, hi));
    EXPECT_EQ(lo, Vector3(-1, -1, -1));
    EXPECT_EQ(hi, Vector3(1, 1, 1));
}

}  // namespace
}  // namespace shadowtilegrid_test
