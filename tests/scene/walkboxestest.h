// Walk-box fixtures: boxes built as the tool stores them (quads) or with
// AddTri, written to and read from object streams as the engine does, the
// demo's two rooms and corridor, a walk controller that answers as told,
// and the agent services the builders ask.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "scenetest.h"
#include "stream/resourcetest.h"
#include "support/memorymetastream.h"

namespace walkboxestest {

using Bytes = std::vector<uint8_t>;

// The engine's allocators, so memory streams get their pages, and its
// registered types, so stored members read and write.
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Meta::RegisterEngineTypes();
    }
};

inline bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
           std::fabs(a.z - b.z) < tolerance;
}

inline std::string Text(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// A square of the grid at (x, z) as a quad whose halves face up: corners
// (x, z), (x, z + 1), (x + 1, z), (x + 1, z + 1).
inline void AddGridQuad(WalkBoxes& box, int32_t a, int32_t b, int32_t c, int32_t d) {
    WalkBoxes::Quad quad;
    quad.mVerts[0] = a;
    quad.mVerts[1] = b;
    quad.mVerts[2] = c;
    quad.mVerts[3] = d;
    box.mQuads.PushBack(quad);
}

inline int32_t AddPoint(WalkBoxes& box, float x, float y, float z) {
    WalkBoxes::Vert vert;
    vert.mPos = Vector3(x, y, z);
    box.mVerts.PushBack(vert);
    return box.mVerts.GetSize() - 1;
}

// nx by nz squares of `size` from `origin`, stored as quads over shared
// vertices; `slope` raises y by that much per unit of x.
inline WalkBoxes QuadGrid(int32_t nx, int32_t nz, float size = 1.0f, const Vector3& origin = Vector3(),
                          float slope = 0.0f) {
    WalkBoxes box;
    box.mName = "grid.wbox";
    const int32_t first = box.mVerts.GetSize();
    for (int32_t i = 0; i <= nx; ++i)
        for (int32_t k = 0; k <= nz; ++k) {
            const float x = origin.x + size * float(i);
            AddPoint(box, x, origin.y + slope * (x - origin.x), origin.z + size * float(k));
        }
    const auto at = [first, nz](int32_t i, int32_t k) { return first + i * (nz + 1) + k; };
    for (int32_t i = 0; i < nx; ++i)
        for (int32_t k = 0; k < nz; ++k)
            AddGridQuad(box, at(i, k), at(i, k + 1), at(i + 1, k), at(i + 1, k + 1));
    return box;
}

// The stored file of the box, as the engine writes it (which converts the
// box's quads in memory afterwards).
inline Bytes Write(WalkBoxes& box) {
    return scenetest::FileOfObject(&box, GetMetaClassDescription<WalkBoxes>(), false);
}

inline int32_t Read(const Bytes& bytes, WalkBoxes& box) {
    MetaStream stream;
    if (!AttachReader(stream, bytes)) return -1;
    const int32_t result = Meta::PerformOperation(&box, GetMetaClassDescription<WalkBoxes>(), nullptr,
                                                  MetaOperation_Serialize, &stream);
    stream.Close();
    return result;
}

// The box as a load leaves it.
inline WalkBoxes Loaded(WalkBoxes stored) {
    WalkBoxes loaded;
    EXPECT_EQ(Read(Write(stored), loaded), eMetaOp_Succeed);
    return loaded;
}

// Level squares along +x, two triangles each, added one by one with AddTri.
inline WalkBoxes Strip(int32_t squares, float slope = 0.0f) {
    WalkBoxes box;
    const auto p = [slope](float x, float z) { return Vector3(x, slope * x, z); };
    for (int32_t k = 0; k < squares; ++k) {
        const float x = float(k);
        box.AddTri(p(x, 0), p(x, 1), p(x + 1, 0), false);
        box.AddTri(p(x + 1, 1), p(x + 1, 0), p(x, 1), false);
    }
    return box;
}

// The demo's walk boxes, as the tool stores them: room A (x 0 to 3), a
// corridor one unit wide (x 3 to 7, z 1 to 2) and room B (x 7 to 10), all
// quads over shared vertices, and a disabled alcove triangle of grass off
// room B's east wall.
inline WalkBoxes DemoWalkBoxes() {
    WalkBoxes box;
    box.mName = "demo_walk.wbox";
    std::vector<int32_t> index(11 * 4, -1);
    const auto vert = [&](int32_t x, int32_t z) {
        int32_t& slot = index[size_t(x * 4 + z)];
        if (slot < 0) slot = AddPoint(box, float(x), 0.0f, float(z));
        return slot;
    };
    // The corners are numbered far corner first: the committed demo file and
    // seeds hold the points in that order. (Named one by one, since the
    // order a call's arguments are evaluated in is the compiler's choice.)
    const auto square = [&](int32_t x, int32_t z) {
        const int32_t farCorner = vert(x + 1, z + 1);
        const int32_t farX = vert(x + 1, z);
        const int32_t farZ = vert(x, z + 1);
        const int32_t nearCorner = vert(x, z);
        AddGridQuad(box, nearCorner, farZ, farX, farCorner);
    };
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t z = 0; z < 3; ++z) {
            square(x, z);
            square(x + 7, z);
        }
    for (int32_t x = 3; x < 7; ++x)
        square(x, 1);
    WalkBoxes::Tri alcove;
    alcove.mVerts[0] = vert(10, 1);
    alcove.mVerts[1] = vert(10, 2);
    alcove.mVerts[2] = AddPoint(box, 11.0f, 0.0f, 1.5f);
    alcove.mFootstepMaterial.mVal = 6;
    alcove.mFlags.Set(WalkBoxes::eTri_Disabled);
    box.mTris.PushBack(alcove);
    return box;
}

// A walk controller that answers as the test says and records what it was
// asked.
class FakePlayer : public WalkController {
public:
    bool HasGraph(int32_t kind) const override { return kind >= 1 && kind <= 4 && mGraphs[kind]; }
    int32_t GetWalkState() const override { return mState; }
    bool IsWalkingFirstSegment() const override { return mbWalkingFirst; }
    void GetStartCandidates(int32_t kind, float headingDegrees, std::vector<StartCandidate>& out) override {
        mAskedKinds.push_back(kind);
        mAskedHeadings.push_back(headingDegrees);
        out = mCandidates;
    }

    bool mGraphs[5] = {false, true, true, true, true};
    int32_t mState = eWalk_Inactive;
    bool mbWalkingFirst = true;
    std::vector<StartCandidate> mCandidates;
    std::vector<int32_t> mAskedKinds;
    std::vector<float> mAskedHeadings;
};

// The agent services the builders read, answered by the test.
struct FakeAgentServices {
    static inline int32_t sMovementKind = 0;
    static inline float sAvoidance = -1.0f;  // none
    static inline bool sHasWalkAnimator = false;
    static inline float sShortPath = 1.5f;
    static inline WalkController* sPathing = nullptr;

    static void Install() {
        PathAgentServices services;
        services.mpGetMovementKind = [](Agent*) { return sMovementKind; };
        services.mpGetAvoidanceRadius = [](Agent*, float* radius) {
            if (sAvoidance < 0.0f) return false;
            *radius = sAvoidance;
            return true;
        };
        services.mpGetWalkAnimatorPathing = [](Agent*, float* shortPath, WalkController** player) {
            *shortPath = sShortPath;
            *player = sPathing;
            return sHasWalkAnimator;
        };
        PathAgentServices::Set(services);
    }
    static void Remove() {
        PathAgentServices::Set(PathAgentServices());
        sMovementKind = 0;
        sAvoidance = -1.0f;
        sHasWalkAnimator = false;
        sShortPath = 1.5f;
        sPathing = nullptr;
    }
};

// A request from start to goal that fills `path`.
inline PathRequest Request(const Vector3& start, const Vector3& goal, WalkPath* path, uint32_t flags = 0,
                           float radius = 0.0f) {
    PathRequest request(start, goal, {}, nullptr, Quaternion());
    request.mFlags |= flags;
    request.mRadius = radius;
    request.SetPath(path, false);
    return request;
}

// Every segment starts where the one before it ends.
inline bool IsContinuous(const WalkPath& path, float tolerance = 1e-4f) {
    for (PathBase* s = path.GetFirstSegment(); s && s->GetNext(); s = s->GetNext())
        if (!Near(s->GetEnd(), s->GetNext()->GetStart(), tolerance)) return false;
    return true;
}

// The points of the path: its start and every segment's end.
inline std::vector<Vector3> Points(const WalkPath& path) {
    std::vector<Vector3> points;
    if (PathBase* first = path.GetFirstSegment()) points.push_back(first->GetStart());
    for (PathBase* s = path.GetFirstSegment(); s; s = s->GetNext())
        points.push_back(s->GetEnd());
    return points;
}

inline std::vector<int32_t> Kinds(const WalkPath& path) {
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < path.GetSegmentCount(); ++i)
        kinds.push_back(path.GetSegmentKind(i));
    return kinds;
}

}  // namespace walkboxestest
