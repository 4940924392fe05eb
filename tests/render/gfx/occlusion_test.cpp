// Occlusion queries and their mesh data, and the frame-layer utilities: the
// G-buffer flag words, the scene colour target, counted read-backs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/k7occlusionmeshdata.h"
#include "gameengine/render/gfx/renderframeutilities.h"
#include "render/renderframetest.h"

namespace occlusion_test {

// A camera looking down -z: view identity, w = -z, x and y unscaled; planes as given.
K7OcclusionCamera TestCamera(float threshold, std::initializer_list<Vector4> planes = {}) {
    K7OcclusionCamera c;
    // With z feeding w through m[2][3] and the constant in m[3][3] cleared, w is -z: a point at z
    // = -5 gets w = 5.
    c.mProjectionMatrix.m[2][3] = -1.0f;
    c.mProjectionMatrix.m[3][3] = 0.0f;
    c.mNearClip = 0.5f;
    c.mVisibilityThreshold = threshold;
    for (const Vector4& p : planes)
        c.mPlanes[c.mPlaneCount++] = p;
    return c;
}

// A box of half size h around the sphere's centre.
void BoxCorners(K7OcclusionQueryDesc& d, float h) {
    // Bits 0, 1 and 2 of k pick the sign on x, y and z, so k = 5 gives (+h, -h, +h). The sphere's
    // centre must be set before the call, because the corners are built from it.
    for (int k = 0; k < 8; ++k)
        d.mCorners[k] = d.mSphere.mCenter + Vector3((k & 1) ? h : -h, (k & 2) ? h : -h, (k & 4) ? h : -h);
}

class Occlusion : public ::testing::Test {
protected:
    LinearHeap mHeap{0x10000};
    // Members are initialised in declaration order, so the heap has to stay declared above the
    // frame that is created from it.
    K7OcclusionFrame* mpFrame = K7OcclusionFrame::Create(&mHeap);
};

TEST_F(Occlusion, BoundsTestsGiveFadeVisibilityAndStraddle) {
    // The two area rows rest on this factor: 0.0105 exceeds the threshold 0.01 by 0.0005, half of
    // the band 0.1 * 0.01 = 0.001, hence the fade of 0.5.
    ASSERT_NEAR(GetSizeFadeFactor(), 0.1f, 1e-6f);
    struct Case {
        const char* what;
        float threshold;
        Vector3 center;
        float radius;
        float maxDistance;
        // Bit 0 stands for the single plane that the camera is given below.
        uint32_t fadeMask;
        float cornerHalf;  // 0: no corners
        bool visible;
        float fade;
        uint32_t straddle;
    };
    // With the near side at z = -1 the w is 1 and the screen area is the radius squared.
    const float a = std::sqrt(0.0105f), b = std::sqrt(0.0095f);
    // The plane x = 0 facing +x. A box at x = -0.5 with half size 0.5 spans -1 to 0 and is
    // rejected, since touching the plane does not count as in front. Centred at x = 0 it spans
    // -0.5 to 0.5 and straddles. At x = 1 it is wholly in front.
    const Vector4 xPositive(1, 0, 0, 0);
    // In the two area rows the centre sits at -1 minus the radius, which puts the near side at
    // exactly z = -1. In the last row the box is centred on the fading plane, so the fade falls to
    // 0, while the same box without the bit keeps 1.
    const Case cases[] = {
        {"threshold 0 passes with fade 1", 0.0f, {0, 0, -1}, 0.001f, -1, 0, 0, true, 1.0f, 0},
        {"area 0.0105 over 0.01 fades by half", 0.01f, {0, 0, -1 - a}, a, -1, 0, 0, true, 0.5f, 0},
        {"area 0.0095 under 0.01 is hidden", 0.01f, {0, 0, -1 - b}, b, -1, 0, 0, false, 0, 0},
        {"maximum distance -1: no distance test", 0.0f, {1.0f, 0, -100}, 1.0f, -1, 0, 0.5f, true, 1.0f, 0},
        {"beyond the maximum distance", 0.0f, {1.0f, 0, -100}, 1.0f, 10, 0, 0.5f, false, 1.0f, 0},
        {"all corners on or behind a plane", 0.0f, {-0.5f, 0, -5}, 1.0f, -1, 0, 0.5f, false, 1.0f, 0},
        {"straddle without the fade bit", 0.0f, {0, 0, -5}, 1.0f, -1, 0, 0.5f, true, 1.0f, 1},
        {"straddle with the fade bit", 0.0f, {0, 0, -5}, 1.0f, -1, 1, 0.5f, true, 0.0f, 1},
    };
    for (const Case& c : cases) {
        // The camera belongs to the set, so a row with another threshold needs a set of its own.
        // The plane is given to the rows without corners too: their spheres cross x = 0 and still
        // expect no straddle bit, so the plane test works from the corners and not from the
        // sphere.
        K7OcclusionQuerySet* set = mpFrame->AddQuerySet(TestCamera(c.threshold, {xPositive}));
        ASSERT_NE(set, nullptr);
        K7OcclusionQueryDesc d;
        d.mSphere.mCenter = c.center;
        d.mSphere.mRadius = c.radius;
        d.mMaxDistance = c.maxDistance;
        d.mFadePlaneMask = c.fadeMask;
        if (c.cornerHalf > 0) BoxCorners(d, c.cornerHalf);
        K7OcclusionTestRecord t;
        // A null corner pointer is valid input and leaves the sphere's own tests to decide.
        EXPECT_EQ(set->TestBounds(&t, d, d.mSphere, c.cornerHalf > 0 ? d.mCorners : nullptr), c.visible) << c.what;
        // The record is compared for visible rows alone, so the fade and straddle numbers in the
        // hidden rows are placeholders that nothing checks.
        if (c.visible) {
            EXPECT_NEAR(t.mFade, c.fade, 1e-3f) << c.what;
            EXPECT_EQ(t.mStraddleMask, c.straddle) << c.what;
        }
    }
}

TEST_F(Occlusion, ASphereAroundTheCameraTakesTheNearClip) {
    K7OcclusionQuerySet* set = mpFrame->AddQuerySet(TestCamera(0.0f));
    K7OcclusionQueryDesc d;
    // The near side of this sphere would have w = 0 - 2 = -2, behind the camera, where a
    // perspective divide has no meaning. The near clip 0.5 takes its place as the depth.
    d.mSphere.mRadius = 2.0f;
    K7OcclusionTestRecord t;
    EXPECT_TRUE(set->TestBounds(&t, d, d.mSphere, nullptr));
    EXPECT_FLOAT_EQ(t.mDepth, 0.5f) << "the near clip";
    // The edge comes to 4, well outside the -1 to 1 of the screen, so the rectangle in the record
    // is not clamped.
    EXPECT_FLOAT_EQ(t.mRectMax[0], 2.0f / 0.5f);
}

TEST_F(Occlusion, QueriesCopyNamesWithTheirNulAndTheBuiltInEntriesAnswer) {
    K7OcclusionQuerySet* set = mpFrame->AddQuerySet(TestCamera(0.0f));
    // The letter after the ninth character is an X instead of a terminator. A copy that relied on
    // the source being terminated would read "lamp_postX".
    char name[] = "lamp_postX";
    K7OcclusionQueryDesc d;
    d.mSphere.mCenter = Vector3(0, 0, -2);
    d.mSphere.mRadius = 0.5f;
    d.SetName(name, 9);
    K7OcclusionQuery* q = set->QueryBounds(d);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->mpName, nullptr);
    EXPECT_NE(q->mpName, name);
    EXPECT_STREQ(q->mpName, "lamp_post");
    EXPECT_EQ(q->mState, eOcclusionState_Visible);
    EXPECT_EQ(set->GetResultCount(), 1u);
    // The centre is still 2 away from the camera, beyond the maximum distance of 0.1 even with no
    // radius to subtract, so this second query is hidden by distance.
    d.mSphere.mRadius = 0.0f;
    d.mMaxDistance = 0.1f;
    EXPECT_EQ(set->QueryBounds(d)->mState, eOcclusionState_Hidden);
    EXPECT_EQ(set->GetResultCount(), 1u) << "hidden answers make no result record";

    // Entry 1 is there without any query having made it: fully visible, fade 1, area 1.
    K7OcclusionQuery* always = set->GetEntry(1);
    ASSERT_NE(always, nullptr);
    EXPECT_EQ(always->mState, eOcclusionState_Visible);
    EXPECT_FLOAT_EQ(always->mFade, 1.0f);
    EXPECT_FLOAT_EQ(always->mScreenArea, 1.0f);
    EXPECT_TRUE(K7OcclusionQuery::IsNotHidden(always));
    // One result has been recorded by now, yet index 2 answers null, so query results are not
    // reached by counting on from the built-in entries.
    EXPECT_EQ(set->GetEntry(2), nullptr);
}

TEST_F(Occlusion, ResetMovesActiveSetsToTheFinishedListOnce) {
    // Finishing a frame that has no sets must be harmless and leave both lists empty.
    mpFrame->Finish();
    EXPECT_EQ(mpFrame->GetFirstActive(), nullptr);
    EXPECT_EQ(mpFrame->GetFirstFinished(), nullptr) << "no active sets: neither list changes";
    K7OcclusionQuerySet* a = mpFrame->AddQuerySet(TestCamera(0.0f));
    K7OcclusionQuerySet* b = mpFrame->AddQuerySet(TestCamera(0.0f));
    mpFrame->Finish();
    EXPECT_EQ(mpFrame->GetFirstActive(), nullptr);
    int finished = 0;
    // The order of the finished list is left open. A set from elsewhere would add 100, so a sum of
    // 2 means that a and b were each met once.
    for (K7OcclusionQuerySet* s = mpFrame->GetFirstFinished(); s; s = s->GetNext())
        finished += (s == a || s == b) ? 1 : 100;
    EXPECT_EQ(finished, 2);
    // The head is remembered because a second call with an empty active list could otherwise
    // overwrite the finished list with nothing.
    K7OcclusionQuerySet* head = mpFrame->GetFirstFinished();
    mpFrame->Finish();
    EXPECT_EQ(mpFrame->GetFirstFinished(), head) << "a second Reset moves nothing";
}

TEST(OcclusionMeshData, AllocateAndDerivedPointersFollowTheVertexCount) {
    K7OcclusionMeshData m;
    ASSERT_TRUE(m.Allocate(2, 5));
    EXPECT_EQ(m.mVertexCount, 8u);
    // Eight vertices take 8 * 4 = 32 bytes for each of x, y and z, 96 in all, and the remaining 24
    // bytes hold the triangles.
    ASSERT_EQ(m.mData.mDataSize, 120);
    const auto* base = m.mData.mpData;
    for (uint32_t i = 0; i < 120; ++i)
        ASSERT_EQ(base[i], 0) << i;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.mpX), base);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.mpY), base + 32);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.mpZ), base + 64);
    EXPECT_EQ(m.mpTriangles, base + 96);

    struct Case {
        uint32_t vertices;
        bool ok;
        uint32_t y, z, t;
    };
    // Three vertices put the streams 12 bytes apart. Eleven would need 11 * 12 = 132 bytes for the
    // coordinates, more than the 120 held, so the call fails. Zero is accepted, with the four
    // pointers all at the base.
    for (const Case& c : {Case{0, true, 0, 0, 0}, Case{3, true, 12, 24, 36}, Case{11, false, 0, 0, 0}}) {
        m.mVertexCount = c.vertices;
        // Cleared for each row, so that pointers left by the row before cannot pass for new ones
        // and a refused count can be seen to write nothing.
        m.mpX = m.mpY = m.mpZ = nullptr;
        m.mpTriangles = nullptr;
        EXPECT_EQ(m.DerivePointers(), c.ok) << c.vertices;
        if (!c.ok) {
            EXPECT_EQ(m.mpX, nullptr) << "a count beyond the data leaves the pointers";
            continue;
        }
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.mpX), base);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.mpY), base + c.y);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.mpZ), base + c.z);
        EXPECT_EQ(m.mpTriangles, base + c.t);
    }
}

// The stencil class table numbers keys in order of arrival, probing
// linearly from the key mod 997; a key seen before keeps its id.
TEST(FrameUtilities, StencilClassTableFindsOrAddsKeysInArrivalOrder) {
    auto table = std::make_unique<StencilClassTable>();
    const struct {
        uint32_t key;
        uint8_t id;
        uint32_t slot;
    } cases[] = {{0x2003u, 1, 0x2003u % 997}, {8u, 2, 8}, {8u + 997u, 3, 9}, {9u, 4, 10}, {0x2003u, 1, 0x2003u % 997},
                 {8u + 997u, 3, 9}};
    // 0x2003 is 8195, which leaves 219 after 8 * 997. Key 1005 also maps to slot 8 and moves on to
    // 9, which in turn pushes key 9 to slot 10. The last two rows repeat earlier keys and must
    // find the same slots and ids.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(StencilClassTable::FindOrAdd(table.get(), c.key), c.id);
        // Looking into the slot itself checks the probing; the returned id alone would not show
        // where the key was stored.
        EXPECT_EQ(table->mSlots[c.slot].mFlags, c.key);
        EXPECT_EQ(table->mSlots[c.slot].mIndex, c.id);
    }
    EXPECT_EQ(StencilClassTable::FindOrAdd(nullptr, 5u), 0) << "no table: the neutral id";
}

TEST(FrameUtilities, FlagWordsTakeIndicesInOrderAndStopAt127) {
    auto cache = std::make_unique<StencilClassTable>();
    uint32_t words[128] = {};
    // With a word array attached, each new key is also written at its index, so index 4 leads back
    // to the key 1002.
    cache->mpWords = words;
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x10), 1);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x20), 2);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x10), 1);
    // 5 and 5 + 997 share a slot: the second takes the next one.
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 5), 3);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 5 + StencilClassTable::kSlots), 4);
    EXPECT_EQ(cache->mSlots[6].mIndex, 4);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 5 + StencilClassTable::kSlots), 4);
    EXPECT_EQ(words[4], 5 + StencilClassTable::kSlots);
    // The keys 7000, 7007 and so on are all new, so each one takes an index, until 127, the last
    // element of the 128-word array, is used.
    for (uint32_t w = 1000; cache->mNextIndex < 128; ++w)
        StencilClassTable::FindOrAdd(cache.get(), w * 7);
    EXPECT_EQ(words[127] != 0, true);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0xABCDEF), 0) << "the 128th word: the neutral index";
    EXPECT_TRUE(cache->mbRefusalLogged);
    // Refusal is lasting: later unknown keys also get 0, with the logged flag already set.
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0xABCDE0), 0);
}

// Class indices that keep an object's light-group stencil code in their low
// bits: the code's words counted above it (code 0 from 1), the same word of
// another code a class of its own, and a code whose classes ran out gets
// the code alone.
TEST(FrameUtilities, FlagWordClassesKeepTheLightGroupCodeInTheirLowBits) {
    auto cache = std::make_unique<StencilClassTable>();
    uint32_t words[128] = {};
    cache->mpWords = words;
    // With one code bit, code 1 gets the odd indices: 0 * 2 + 1 = 1, then 1 * 2 + 1 = 3. Code 0
    // would start at 0, which is the neutral index, so its first class is 1 * 2 + 0 = 2.
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x10, 1, 1), 1);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x20, 1, 1), 3);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x10, 0, 1), 2);
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x10, 1, 1), 1);
    EXPECT_EQ(words[1], 0x10u);
    EXPECT_EQ(words[3], 0x20u);
    EXPECT_EQ(words[2], 0x10u);
    // Code 5 in 3 bits: 5, 13, .. 125, then the code alone.
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x100 + n, 5, 3), 5 + 8 * n) << n;
    EXPECT_FALSE(cache->mbRefusalLogged);
    // The next index would be 5 + 8 * 16 = 133, past 127. The answer is 5, which still carries the
    // code in its low bits, and the refused word is not stored there.
    EXPECT_EQ(StencilClassTable::FindOrAdd(cache.get(), 0x200, 5, 3), 5);
    EXPECT_TRUE(cache->mbRefusalLogged);
    EXPECT_EQ(words[5], 0x100u) << "the code's first word stays";
}

TEST(FrameUtilities, SceneColorTargetAndCountedReadBack) {
    // Targets 3 and 8 both lead to 8, while the other values tried, including 9 just above, lead
    // to 2.
    for (int32_t t : {3, 8})
        EXPECT_EQ(GetSceneColorTarget(t), 8) << t;
    for (int32_t t : {0, 2, 9})
        EXPECT_EQ(GetSceneColorTarget(t), 2) << t;

    // Declared before the buffer so that it is destroyed after it.
    renderframetest::ScopedGfxResources resources;
    Ptr<K7GFXBuffer> watched(K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 4, eGFXPlatformFormat_F32x4,
                                                 eGFXPlatformAccess_Default));
    auto* readback = new GpuReadback;
    // Two references make the first release a plain countdown and the second the one that lets go
    // of the contents.
    readback->mRefCount = 2;
    for (Ptr<K7GFXBuffer>& b : readback->mpBuffers)
        b = watched;
    readback->mpResource = watched.get();
    readback->mpData = Memory::Alloc(64, 16);
    // Read after the four attachments, so the count already includes them and the drop of 4 can be
    // measured from here.
    const int32_t held = watched->GetRefCount();
    EXPECT_FALSE(GpuReadback::Release(readback, -1));
    EXPECT_EQ(watched->GetRefCount(), held);
    // True reports that the last reference is gone. From here on the test neither touches nor
    // deletes the read-back.
    EXPECT_TRUE(GpuReadback::Release(readback, -1));
    EXPECT_EQ(watched->GetRefCount(), held - 4) << "three buffers and the resource, once";
}

}  // namespace occlusion_test
