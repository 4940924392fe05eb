// Walk boxes: the stored records and their defaults, loading quads into
// triangles (corner indices checked, one update), the update's derived data,
// the point, triangle and surface queries, enabling by area and the tool's
// editing operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "meta/propertysetfixture.h"
#include "scene/walkboxestest.h"

namespace walkboxes_test {

using walkboxestest::Loaded;
using walkboxestest::Near;
using walkboxestest::QuadGrid;

// Every invariant an update leaves behind.
void ExpectDerivedData(const WalkBoxes& box) {
    // This count is the exclusive upper bound for every index into mNormals. A triangle's own
    // mNormal must also be 0 or more, while mEdgeDir and mVertOffsets are held to the upper bound
    // alone, so a negative value in those two passes.
    const int32_t normals = box.mNormals.GetSize();
    for (int32_t t = 0; t < box.mTris.GetSize(); ++t) {
        const WalkBoxes::Tri& tri = box.mTris[t];
        SCOPED_TRACE(t);
        EXPECT_GE(tri.mNormal, 0);
        EXPECT_LT(tri.mNormal, normals);
        // Exact equality is meant: an update leaves the same 1e5f on each triangle, whereas a
        // newly added record that no update has touched holds 0 here.
        EXPECT_EQ(tri.mMaxRadius, 1e5f);
        for (int32_t i = 0; i < 3; ++i) {
            const WalkBoxes::Edge& e = tri.mEdgeInfo[i];
            // Edge i runs from corner i to the next one round, so edge 2 of corners (0, 1, 2) goes
            // from 2 back to 0. The link checks in the tests below depend on this numbering.
            EXPECT_EQ(e.mV1, tri.mVerts[i]);
            EXPECT_EQ(e.mV2, tri.mVerts[(i + 1) % 3]);
            // Both sides are booleans, so the destination and the flag must agree in each
            // direction: a link without eEdge_Shared fails, and so does the flag on an edge whose
            // destination is -1.
            EXPECT_EQ(e.mEdgeDest == -1, !(e.mFlags & WalkBoxes::eEdge_Shared));
            EXPECT_LT(e.mEdgeDir, normals);
            EXPECT_LT(tri.mVertOffsets[i], normals);
            // A triangle without area gives zero lengths to divide by, and an infinity or NaN
            // stored here would spread into later radius arithmetic. The same holds for the
            // normals checked after the loop.
            EXPECT_TRUE(std::isfinite(tri.mVertScales[i]));
        }
    }
    for (const Vector3& n : box.mNormals)
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
}

// Two level floors over the same square, at heights 0 and 3.
WalkBoxes TwoFloors() {
    WalkBoxes box;
    // The loop order fixes the indices the queries expect: triangle 0 is the floor at height 0 and
    // triangle 1 the one at height 3. Each covers x and z from 0 up to x + z = 4, so (1, 1) lies
    // over both and (5, 5) over neither.
    for (float y : {0.0f, 3.0f})
        box.AddTri({0, y, 0}, {0, y, 4}, {4, y, 0}, false);
    return box;
}

}  // namespace walkboxes_test

using WalkBoxEnabling = walkboxestest::WalkTest;
using WalkBoxLoad = walkboxestest::WalkTest;
using WalkBoxQueries = walkboxestest::WalkTest;
using WalkBoxRecords = walkboxestest::WalkTest;
using WalkBoxTools = walkboxestest::WalkTest;
using WalkBoxUpdate = walkboxestest::WalkTest;

using namespace walkboxes_test;

TEST_F(WalkBoxRecords, DefaultsNamesAndMembersAreTheStoredOnes) {
    DCArray<WalkBoxes::Tri> tris;
    // No value is passed in, so the checks below see what the array's own element construction
    // leaves in the record.
    tris.AddElement(0, nullptr, nullptr, nullptr);
    const WalkBoxes::Tri& tri = tris[0];
    EXPECT_EQ(tri.mFootstepMaterial.mVal, 1);
    EXPECT_EQ(tri.mFlags.mFlags, 0u);
    EXPECT_EQ(tri.mNormal, -1);
    EXPECT_EQ(tri.mQuadBuddy, -1);
    EXPECT_EQ(tri.mMaxRadius, 0.0f);
    for (const WalkBoxes::Edge& e : tri.mEdgeInfo)
        EXPECT_EQ(e.mFlags, 0u);
    alignas(16) unsigned char raw[sizeof(WalkBoxes::Edge)];
    // Filling the memory with 0xFF first exposes any byte that Construct does not write. A
    // constructed edge is all zeros, so its mEdgeDest is 0, which is also a valid triangle index;
    // the clear flag, and after an update the -1, is what marks it as unlinked.
    std::memset(raw, 0xFF, sizeof raw);
    GetMetaClassDescription<WalkBoxes::Edge>()->Construct(raw);
    for (unsigned char byte : raw)
        EXPECT_EQ(byte, 0);

    struct Case {
        MetaClassDescription* type;
        std::vector<std::pair<const char*, const char*>> members;  // name, clean type name
    };
    const Case cases[] = {
        {GetMetaClassDescription<WalkBoxes>(),
         {{"mName", "String"},
          {"mTris", "DCArray<WalkBoxes::Tri>"},
          {"mVerts", "DCArray<WalkBoxes::Vert>"},
          {"mNormals", "DCArray<Vector3>"},
          {"mQuads", "DCArray<WalkBoxes::Quad>"}}},
        {GetMetaClassDescription<WalkBoxes::Tri>(),
         {{"mFootstepMaterial", "SoundFootsteps::EnumMaterial"},
          {"mFlags", "Flags"},
          {"mNormal", "int32"},
          {"mQuadBuddy", "int32"},
          {"mMaxRadius", "float"},
          {"mVerts", "SArray<int,3>"},
          {"mEdgeInfo", "SArray<WalkBoxes::Edge,3>"},
          {"mVertOffsets", "SArray<int,3>"},
          {"mVertScales", "SArray<float,3>"}}},
        {GetMetaClassDescription<WalkBoxes::Edge>(),
         {{"mV1", "int32"},
          {"mV2", "int32"},
          {"mEdgeDest", "int32"},
          {"mEdgeDestEdge", "int32"},
          {"mEdgeDir", "int32"},
          {"mMaxRadius", "float"}}},
        {GetMetaClassDescription<WalkBoxes::Vert>(), {{"mFlags", "Flags"}, {"mPos", "Vector3"}}},
        {GetMetaClassDescription<WalkBoxes::Quad>(), {{"mVerts", "SArray<int,4>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->mTypeName);
        std::vector<std::pair<std::string, std::string>> got, want;
        // Members are gathered by following the description's linked list, so their order is
        // compared too. Edge has an mFlags field in code that its expected list does not name, so
        // describing that field would fail here, as would any reordered or renamed member.
        for (MetaMemberDescription* m = c.type->mFirstMember; m; m = m->mNextMember)
            got.emplace_back(m->mName, m->mMemberType->GetCleanTypeName().c_str());
        for (const auto& [name, type] : c.members)
            want.emplace_back(name, type);
        EXPECT_EQ(got, want);
    }
    MetaClassDescription* boxes = GetMetaClassDescription<WalkBoxes>();
    EXPECT_STREQ(boxes->mExtension, "wbox");
    EXPECT_EQ(boxes->GetMemberDescription("mQuads")->mFlags, 0x20u);
    EXPECT_NE(boxes->FindOperation(MetaOperation_Serialize), nullptr);
    EXPECT_NE(boxes->FindOperation(MetaOperation_SetObjectName), nullptr);
    // mTypeName keeps the "class" keywords, unlike the clean type names compared above, so the two
    // spellings can't be used in place of each other.
    EXPECT_STREQ(GetMetaClassDescription<Handle<WalkBoxes>>()->mTypeName, "class Handle<class WalkBoxes>");
}

// A bare name is a walk-box resource; " (empty)" is the shared empty
// handle; a name of another type's extension leaves the handle empty and fails.
TEST_F(WalkBoxRecords, HandlesFromTextTakeTheWalkBoxExtension) {
    // The "a.anm" row needs another type to own that extension, so the catalogues and the engine
    // types are registered before any text is converted.
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    propset_test::HandleTableScope table;
    MetaClassDescription* type = GetMetaClassDescription<Handle<WalkBoxes>>();
    const struct {
        const char* mText;
        int32_t mResult;
        const char* mTextAfter;  // the caller's text gets the extension
        const char* mName;       // of the handle; null for an empty handle
    } kCases[] = {
        {"room", eMetaOp_Succeed, "room.wbox", "room.wbox"},
        {"hall.wbox", eMetaOp_Succeed, "hall.wbox", "hall.wbox"},
        {" (empty)", eMetaOp_Succeed, " (empty)", nullptr},
        {"a.anm", eMetaOp_Fail, "a.anm", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mText);
        // The handle starts out naming something else. An empty handle afterwards therefore proves
        // that the conversion cleared it, and the "a.anm" row shows that a failed conversion drops
        // the old object as well.
        Handle<WalkBoxes> handle(Symbol("before.wbox"));
        String text(c.mText);
        EXPECT_EQ(Meta::PerformOperation(&handle, type, nullptr, MetaOperation_FromString, &text), c.mResult);
        EXPECT_EQ(text, String(c.mTextAfter));
        if (c.mName) {
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.mName));
            EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<WalkBoxes>());
        } else {
            EXPECT_TRUE(handle.IsEmpty());
        }
    }
    Handle<WalkBoxes> empty;
    String text(" (empty)");
    Meta::PerformOperation(&empty, type, nullptr, MetaOperation_FromString, &text);
    EXPECT_EQ(empty.GetObjectInfo(), HandleBase::kEmptyHandle.GetObjectInfo());
}

TEST_F(WalkBoxRecords, CopiesAndRemovalMoveWholeRecords) {
    WalkBoxes box = Loaded(walkboxestest::DemoWalkBoxes());
    WalkBoxes copy(box);
    EXPECT_EQ(copy.mName, box.mName);
    // Different character pointers with equal text show that the copy owns its own name, so
    // changing or destroying one box leaves the other's name intact.
    EXPECT_NE(copy.mName.c_str(), box.mName.c_str());
    ASSERT_EQ(copy.mTris.GetSize(), box.mTris.GetSize());
    // Comparing raw memory takes in padding as well as fields, so the records must be copied
    // whole. The size assertion just before keeps memcmp from reading past the shorter array.
    EXPECT_EQ(std::memcmp(copy.mTris.GetData(), box.mTris.GetData(),
                          sizeof(WalkBoxes::Tri) * size_t(box.mTris.GetSize())),
              0);
    EXPECT_EQ(copy.mVerts.GetSize(), box.mVerts.GetSize());
    EXPECT_EQ(copy.mNormals.GetSize(), box.mNormals.GetSize());
    // The middle of three: the third moves into its place byte for byte.
    DCArray<WalkBoxes::Tri> three;
    for (int32_t i = 0; i < 3; ++i)
        three.PushBack(box.mTris[i]);
    // Removing index 1 of 0, 1, 2 moves record 2 down to index 1. The demo box must load with at
    // least three triangles, since the loop above takes three without checking.
    three.RemoveElement(1);
    ASSERT_EQ(three.GetSize(), 2);
    EXPECT_EQ(std::memcmp(&three[1], &box.mTris[2], sizeof(WalkBoxes::Tri)), 0);
}

TEST_F(WalkBoxLoad, QuadsBecomeTwoLinkedTrianglesOverTheirVertices) {
    WalkBoxes box = Loaded(QuadGrid(2, 1));
    EXPECT_EQ(box.mQuads.GetSize(), 0);
    EXPECT_EQ(box.mVerts.GetSize(), 6);
    ASSERT_EQ(box.mTris.GetSize(), 4);
    // (Q0, Q1, Q2) and (Q3, Q2, Q1) of quad 0 over vertices 0 to 3.
    const int32_t expected[4][3] = {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}, {5, 4, 3}};
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(box.mTris[t].mVerts[c], expected[t][c]) << t << " " << c;
    // Across each diagonal, and across the edge between the quads.
    EXPECT_EQ(box.mTris[0].mEdgeInfo[1].mEdgeDest, 1);
    // Triangle 0 is (0, 1, 2), so its edge 1 runs from vertex 1 to 2. Triangle 1 is (3, 2, 1),
    // whose edge 1 runs from 2 to 1. The same two indices in opposite order make the link, and
    // mEdgeDestEdge names the edge on the far side.
    EXPECT_EQ(box.mTris[0].mEdgeInfo[1].mEdgeDestEdge, 1);
    EXPECT_EQ(box.mTris[2].mEdgeInfo[1].mEdgeDest, 3);
    // Edge 0 of triangle 1 runs from vertex 3 to 2 and edge 0 of triangle 2 from 2 to 3, so the
    // quads are joined here because they use the same two vertices. Edge 0 of triangle 0, from 0
    // to 1, is on the outline and has no partner.
    EXPECT_EQ(box.mTris[1].mEdgeInfo[0].mEdgeDest, 2);
    EXPECT_EQ(box.mTris[2].mEdgeInfo[0].mEdgeDest, 1);
    EXPECT_EQ(box.mTris[0].mEdgeInfo[0].mEdgeDest, -1);
    for (const WalkBoxes::Tri& tri : box.mTris) {
        EXPECT_EQ(tri.mFootstepMaterial.mVal, 1);
        EXPECT_EQ(box.mNormals[tri.mNormal], Vector3(0, 1, 0));
    }
    ExpectDerivedData(box);

    // A corner no vertex matches (a position that is not a number) gets a
    // vertex of its own, appended while its position is read from the
    // vertices; no offset or scale turns into a NaN.
    WalkBoxes odd = QuadGrid(2, 1);
    // NaN compares unequal even to itself, so a search by position can't find this vertex again.
    // Only corner 0 of triangle 0 uses vertex 0, so exactly one vertex is added to the six and it
    // gets index 6.
    odd.mVerts[0].mPos = Vector3(std::nanf(""), 0, 0);
    WalkBoxes loadedOdd = Loaded(odd);
    EXPECT_EQ(loadedOdd.mVerts.GetSize(), 7);
    ASSERT_EQ(loadedOdd.mTris.GetSize(), 4);
    EXPECT_EQ(loadedOdd.mTris[0].mVerts[0], 6);
    for (const WalkBoxes::Tri& tri : loadedOdd.mTris)
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(tri.mVertScales[i]));
}

TEST_F(WalkBoxLoad, ATrianglesTextListsItsThreeCorners) {
    WalkBoxes box = Loaded(QuadGrid(2, 1));
    const WalkBoxes::Tri& tri = box.mTris[3];
    std::string expected;
    for (int32_t c = 0; c < 3; ++c) {
        const Vector3& p = box.mVerts[tri.mVerts[c]].mPos;
        char text[64];
        // The expected text is built from the loaded positions with six decimals for each number.
        // Triangle 3 ends with vertex 3, at (1, 0, 1), which prints as
        // "(1.000000,0.000000,1.000000)".
        std::snprintf(text, sizeof text, "(%f,%f,%f)", double(p.x), double(p.y), double(p.z));
        expected += (c ? ", " : "") + std::string(text);
    }
    EXPECT_EQ(std::string(box.GetTriText(3).c_str()), expected);
    // The box has four triangles, so 4 is the first index past the end. It and -1 both give an
    // empty text instead of reading outside the array.
    EXPECT_TRUE(box.GetTriText(4).empty());
    EXPECT_TRUE(box.GetTriText(-1).empty());
}

TEST_F(WalkBoxLoad, ACornerPastTheVerticesFailsTheLoad) {
    struct Case {
        const char* name;
        void (*spoil)(WalkBoxes&);
        int32_t result;
    };
    const Case cases[] = {
        {"quad corner at the vertex count", [](WalkBoxes& b) { b.mQuads[1].mVerts[2] = b.mVerts.GetSize(); },
         0},
        {"negative quad corner", [](WalkBoxes& b) { b.mQuads[0].mVerts[0] = -1; }, 0},
        {"stored triangle's corner past the end", [](WalkBoxes& b) { b.mTris[0].mVerts[1] = 1000; }, 0},
        {"quad buddy out of range", [](WalkBoxes& b) { b.mTris[0].mQuadBuddy = 99; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a new box before it is written, so the bad index reaches the loader
        // from the bytes. A corner index equal to the vertex count is already out of range, since
        // valid ones stop at the count minus 1.
        WalkBoxes stored = walkboxestest::DemoWalkBoxes();
        c.spoil(stored);
        const walkboxestest::Bytes bytes = walkboxestest::Write(stored);
        WalkBoxes box;
        EXPECT_EQ(walkboxestest::Read(bytes, box), c.result);
        // A bad buddy index is handled differently from a bad corner: the load goes on and the
        // index is reset to -1. After a failed load the contents of the box are not examined.
        if (c.result == eMetaOp_Succeed) {
            EXPECT_EQ(box.mTris[0].mQuadBuddy, -1);
        }
    }
}

TEST_F(WalkBoxLoad, OneUpdateGivesWhatAnUpdatePerTriangleGives) {
    const WalkBoxes stored = walkboxestest::DemoWalkBoxes();
    WalkBoxes loaded = Loaded(stored);
    // The same triangles added one at a time, each followed by an update.
    WalkBoxes stepwise;
    stepwise.mName = stored.mName;
    stepwise.mVerts = stored.mVerts;
    stepwise.mTris = stored.mTris;
    for (const WalkBoxes::Quad& quad : stored.mQuads) {
        // Positions come from the stored box and not from the one being built, whose vertex array
        // AddTri may extend. The two calls below must keep the loader's split of a quad, (0, 1, 2)
        // and then (3, 2, 1), or the bytes would differ.
        const auto at = [&](int32_t c) { return stored.mVerts[quad.mVerts[c]].mPos; };
        stepwise.AddTri(at(0), at(1), at(2), false);
        stepwise.AddTri(at(3), at(2), at(1), false);
    }
    EXPECT_TRUE(walkboxestest::Write(loaded) == walkboxestest::Write(stepwise));
    ExpectDerivedData(loaded);
    // A box written after loading holds no quads: the members alone read
    // back its triangles.
    const walkboxestest::Bytes written = walkboxestest::Write(loaded);
    MetaStream stream;
    ASSERT_TRUE(AttachReader(stream, written));
    WalkBoxes members;
    // DefaultSerialize reads the described members without going through the type's own Serialize
    // operation, so quads still present in the written data would show up here instead of being
    // turned into triangles.
    EXPECT_EQ(Meta::DefaultSerialize(&members, GetMetaClassDescription<WalkBoxes>(), nullptr, &stream),
              eMetaOp_Succeed);
    EXPECT_EQ(members.mQuads.GetSize(), 0);
    EXPECT_EQ(members.mTris.GetSize(), loaded.mTris.GetSize());
    // Triangle 0 is disabled and has material 6, not the default 1, so a load or a write that
    // reset the flags or the material would be caught.
    EXPECT_EQ(members.mTris[0].mFlags.mFlags & WalkBoxes::eTri_Disabled, WalkBoxes::eTri_Disabled);
    EXPECT_EQ(members.mTris[0].mFootstepMaterial.mVal, 6);
}

TEST_F(WalkBoxUpdate, SharingByIndexLinksSharingByPositionDoesNot) {
    for (bool alwaysNew : {false, true}) {
        SCOPED_TRACE(alwaysNew);
        WalkBoxes box;
        box.AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, alwaysNew);
        box.AddTri({1, 0, 1}, {1, 0, 0}, {0, 0, 1}, alwaysNew);
        // The triangles meet at (0, 0, 1) and (1, 0, 0). Reusing vertices gives 3 + 1 = 4 and
        // links edge 1 of each to the other; forcing new ones gives 6, and the edges stay unlinked
        // although their ends coincide.
        EXPECT_EQ(box.mVerts.GetSize(), alwaysNew ? 6 : 4);
        EXPECT_EQ(box.mTris[0].mEdgeInfo[1].mEdgeDest, alwaysNew ? -1 : 1);
        EXPECT_EQ(box.mTris[1].mEdgeInfo[1].mEdgeDest, alwaysNew ? -1 : 0);
        ExpectDerivedData(box);
    }
}

TEST_F(WalkBoxUpdate, DegenerateTrianglesAreFlaggedOrHoldNothing) {
    struct Case {
        const char* name;
        Vector3 corners[3];
        bool flagged;
    };
    const Case cases[] = {
        {"corners 1 and 2 the same way from corner 0", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, true},
        {"corner 0 between the other two", {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, false},
        {"two corners at one place", {{0, 0, 0}, {0, 0, 0}, {2, 0, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes box;
        box.AddTri({5, 0, 5}, {5, 0, 6}, {6, 0, 5}, false);
        // New vertices are forced so that corners at one place remain separate records. The sound
        // triangle was added first, so it is triangle 0 and the degenerate one is triangle 1.
        box.AddTri(c.corners[0], c.corners[1], c.corners[2], true);
        // The flag does not cover every triangle without area: it is expected only when corners 1
        // and 2 lie in the same direction from corner 0. The other two shapes stay unflagged, so a
        // query can't rely on the flag alone to pass them over.
        EXPECT_EQ(box.mTris[1].mFlags.Test(WalkBoxes::eTri_Degenerate), c.flagged);
        ExpectDerivedData(box);
        // No area holds no point; the real triangle still answers.
        Vector3 out(7, 7, 7);
        EXPECT_FALSE(box.GetPointOnTri(1, {1, 0, 0}, 0.0f, &out, false));
        EXPECT_EQ(out, Vector3(7, 7, 7));
        EXPECT_EQ(box.FindTriangle({1, 0, 0}), -1);
        EXPECT_EQ(box.FindTriangle({5.2f, 0, 5.2f}), 0);
    }
}

TEST_F(WalkBoxQueries, PointOnTriangleProjectsOrShrinks) {
    WalkBoxes box;
    box.AddTri({0, 0, 0}, {0, 0, 10}, {10, 0, 0}, false);
    Vector3 out;
    EXPECT_TRUE(box.GetPointOnTri(0, {2, 5, 2}, 0.0f, &out, false));
    EXPECT_TRUE(Near(out, {2, 0, 2})) << walkboxestest::Text(out);
    // On the long edge z = 0, far from its corners: r inward.
    EXPECT_TRUE(box.GetPointOnTri(0, {5, 1, 0}, 0.5f, &out, false));
    EXPECT_TRUE(Near(out, {5, 0, 0.5f})) << walkboxestest::Text(out);
    // With the last argument true the same point is refused, and the output is the plain
    // projection without the move inward. A null output also gives false when a move would be
    // needed, but true at radius 0, where none is.
    EXPECT_FALSE(box.GetPointOnTri(0, {5, 1, 0}, 0.5f, &out, true));
    EXPECT_TRUE(Near(out, {5, 0, 0}));
    EXPECT_FALSE(box.GetPointOnTri(0, {5, 1, 0}, 0.5f, nullptr, false));
    EXPECT_TRUE(box.GetPointOnTri(0, {5, 1, 0}, 0.0f, nullptr, false));
    EXPECT_TRUE(box.IsOnTri(0, {1, 3, 1}));
    EXPECT_FALSE(box.IsOnTri(0, {-1, 0, 1}));
}

TEST_F(WalkBoxQueries, FindTriangleTakesTheNearerOfStackedFloors) {
    const WalkBoxes box = TwoFloors();
    // Height 2.5 is 0.5 from the upper floor and 2.5 from the lower, so the upper one wins. The
    // distance counts both ways and has no limit here: a point 5 below the lower floor still finds
    // it.
    EXPECT_EQ(box.FindTriangle({1, 2.5f, 1}), 1);
    EXPECT_EQ(box.FindTriangle({1, 1.0f, 1}), 0);
    EXPECT_EQ(box.FindTriangle({1, -5.0f, 1}), 0);
    EXPECT_EQ(box.FindTriangle({5, 0, 5}), -1);
}

TEST_F(WalkBoxQueries, PositionOnTheBoxes) {
    const Vector3 untouched(9, 9, 9);
    Vector3 out = untouched;
    // With no triangles the call returns false and leaves the output alone. The grid cases below
    // also return false but do write a point, so the result alone does not tell a caller whether
    // the output was filled in.
    EXPECT_FALSE(WalkBoxes().GetPosOnWalkBoxes({0, 0, 0}, 0.1f, &out, false));
    EXPECT_EQ(out, untouched);

    // Outside: the nearest point of the surface shrunk by the radius, also
    // where the outline runs straight through a vertex.
    const WalkBoxes grid = Loaded(QuadGrid(2, 2));
    struct Case {
        Vector3 point;
        float radius;
        Vector3 expected;
        bool on;
    };
    const Case cases[] = {
        {{-1, 0, 0.5f}, 0.25f, {0.25f, 0, 0.5f}, false}, {{-1, 0, 1.0f}, 0.25f, {0.25f, 0, 1.0f}, false},
        {{1, 0, 3}, 0.25f, {1, 0, 1.75f}, false},        {{0.5f, 2, 0.5f}, 0.25f, {0.5f, 0, 0.5f}, true},
        {{-1, 0, 1.0f}, 0.0f, {0, 0, 1.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(walkboxestest::Text(c.point));
        // The grid spans 0 to 2 in x and z. From (1, 0, 3) the nearest edge is z = 2, and a radius
        // of 0.25 gives z = 1.75. The result says whether the point itself was over the boxes, not
        // whether a position was found.
        EXPECT_EQ(grid.GetPosOnWalkBoxes(c.point, c.radius, &out, false), c.on);
        EXPECT_TRUE(Near(out, c.expected, 1e-3f)) << walkboxestest::Text(out);
    }

    // With a height offset only floors within it of the point count.
    const WalkBoxes floors = TwoFloors();
    out = untouched;
    EXPECT_TRUE(floors.GetPosOnWalkBoxes({1, 0.5f, 1}, 0.0f, &out, false, 1.0f));
    EXPECT_TRUE(Near(out, {1, 0, 1}));
    EXPECT_TRUE(floors.GetPosOnWalkBoxes({1, 2.5f, 1}, 0.0f, &out, false, 1.0f));
    EXPECT_TRUE(Near(out, {1, 3, 1}));
    out = untouched;
    // Height 1.5 is 1.5 away from both floors, more than the allowed 1.0, so neither counts and
    // the output is not written. At 0.5 and 2.5 exactly one floor lies within the limit.
    EXPECT_FALSE(floors.GetPosOnWalkBoxes({1, 1.5f, 1}, 0.0f, &out, false, 1.0f));
    EXPECT_EQ(out, untouched);

    // Along a direction parallel to a wall the wall is passed over.
    WalkBoxes wall;
    // This triangle stands in the plane x = 0, so the downward direction runs along it and a
    // ray-plane division would have a zero divisor. The floor triangle added next must still be
    // found.
    wall.AddTri({0, 0, 0}, {0, 2, 0}, {0, 0, 2}, false);
    wall.AddTri({2, 0, 0}, {2, 0, 2}, {4, 0, 0}, false);
    EXPECT_TRUE(wall.GetPosOnWalkBoxesAlongDir({2.5f, 5, 0.5f}, {0, -1, 0}, 0.0f, &out, false));
    EXPECT_TRUE(Near(out, {2.5f, 0, 0.5f}));
    // Disabled triangles count only when asked for.
    WalkBoxes disabled = TwoFloors();
    disabled.SetTriDisabled(0, true);
    // The disabled floor is only 0.2 below the point and the other 2.8 above it, so getting
    // triangle 1 shows that disabled triangles are left out before distances are compared.
    EXPECT_EQ(disabled.FindTriangle({1, 0.2f, 1}), 1);
    EXPECT_TRUE(disabled.GetPosOnWalkBoxes({1, 0.2f, 1}, 0.0f, &out, true));
}

TEST_F(WalkBoxQueries, CrossingSegmentsShrinkAndCrossOver) {
    WalkBoxes box;
    box.AddTri({0, 0, 0}, {0, 0, 4}, {0.5f, 0, 0}, false);
    Vector3 a, b;
    // Edge 0 runs from (0, 0, 0) to (0, 0, 4). Moving each end in by the radius of 1 leaves z = 1
    // to z = 3.
    box.GetCrossingSegment(0, 0, 1.0f, a, b);
    EXPECT_TRUE(Near(a, {0, 0, 1}));
    EXPECT_TRUE(Near(b, {0, 0, 3}));
    // Shorter than twice the radius: the ends pass each other.
    box.GetCrossingSegment(0, 2, 0.5f, a, b);
    EXPECT_TRUE(Near(a, {0, 0, 0}));
    EXPECT_TRUE(Near(b, {0.5f, 0, 0}));
    EXPECT_TRUE(Near(box.GetCrossingPointForSegment(0, 0, 1.0f, {-2, 0, 2}, {2, 0, 2}), {0, 0, 2}));
    // The line walked crosses the edge at z = 0, outside the shrunk range of 1 to 3, so the answer
    // is held at z = 1. The crossing at z = 2 before it is inside and is returned unchanged.
    EXPECT_TRUE(Near(box.GetCrossingPointForSegment(0, 0, 1.0f, {-2, 0, 0}, {2, 0, 0}), {0, 0, 1}));
}

TEST_F(WalkBoxEnabling, ARotatedBoxDisablesWhatItOverlaps) {
    WalkBoxes box = Loaded(QuadGrid(4, 4));
    // Long in z, turned a quarter about the vertical: it lies along x over
    // the first row of squares 0 to 2.
    const BoundingBox area{{-0.1f, -1, -1.2f}, {0.1f, 1, 1.2f}};
    // The turn swaps the box's x and z extents. Centred on (1.5, 0, 0.5) it covers x from 0.3 to
    // 2.7 and z from 0.4 to 0.6; without the rotation it would lie across the squares of column 1
    // instead.
    const Transform placed(Quaternion(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)), {1.5f, 0, 0.5f});
    box.SetAreaEnabled(area, placed, false);
    std::set<int32_t> disabled, expected;
    for (int32_t t = 0; t < box.mTris.GetSize(); ++t)
        if (box.mTris[t].mFlags.Test(WalkBoxes::eTri_Disabled)) disabled.insert(t);
    // Quad (i, k) is triangles 2 (4 i + k) and that + 1.
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t half = 0; half < 2; ++half)
            expected.insert(2 * (4 * i) + half);
    EXPECT_EQ(disabled, expected);
    box.SetAreaEnabled(area, placed, true);
    for (const WalkBoxes::Tri& tri : box.mTris)
        EXPECT_FALSE(tri.mFlags.Test(WalkBoxes::eTri_Disabled));
    box.SetTriDisabled(3, true);
    // The grid has 32 triangles, so index 99 is out of range and must be ignored.
    box.SetTriDisabled(99, true);
    box.EnableAll();
    EXPECT_FALSE(box.mTris[3].mFlags.Test(WalkBoxes::eTri_Disabled));
}

TEST_F(WalkBoxTools, PickingSelectingMovingAndSplitting) {
    WalkBoxes box = Loaded(QuadGrid(2, 1));
    // Only the triangles of the first quad are paired. The second quad's stay unpaired, so the
    // same tools can be seen treating its diagonal as an ordinary edge.
    box.mTris[0].mQuadBuddy = 1;
    box.mTris[1].mQuadBuddy = 0;
    float distance = 0.0f;
    EXPECT_EQ(box.PickVert({1, 5, 0.1f}, {0, -1, 0}, &distance), 2);
    // The distance is how far the ray passes from the vertex, 0.1 in z, and not the 5 units
    // travelled along the ray. On a miss a large value is still written, so check the returned
    // index first.
    EXPECT_NEAR(distance, 0.1f, 1e-5f);
    EXPECT_EQ(box.PickVert({5, 5, 5}, {0, -1, 0}, &distance), -1);
    EXPECT_EQ(distance, 111111110.0f);
    // The hidden diagonal of quad 0 is passed over; quad 1's is not.
    EXPECT_EQ(box.PickEdge({0.5f, 5, 0.5f}, {0, -1, 0}, &distance), -1);
    // The low byte holds the edge and the bits above it the triangle: 1 | (2 << 8) is 513, edge 1
    // of triangle 2, which joins vertices 3 and 4. Test for -1 before unpacking.
    EXPECT_EQ(box.PickEdge({1.5f, 5, 0.5f}, {0, -1, 0}, &distance), 1 | (2 << 8));
    EXPECT_EQ(box.PickEdgeVerts({1.5f, 5, 0.5f}, {0, -1, 0}), (std::set<int32_t>{3, 4}));
    EXPECT_EQ(box.PickTri({0.8f, 5, 0.8f}, {0, -1, 0}, &distance), 1);
    box.mTris[1].mFlags.Set(WalkBoxes::eTri_NoPick);
    EXPECT_EQ(box.PickTri({0.8f, 5, 0.8f}, {0, -1, 0}, &distance), -1);

    box.SelectTri(0, true);
    std::vector<int32_t> tris, verts;
    box.GetSelectedTris(tris);
    box.GetSelectedVerts(verts);
    // Selecting one half of a paired quad selects the other half too. The vertices reported are
    // the corners of triangle 1; vertex 0, which only triangle 0 uses, is not among them.
    EXPECT_EQ(tris, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(verts, (std::vector<int32_t>{1, 2, 3}));
    box.SelectVert(0, false);
    box.SelectTri(0, true);
    box.SelectTrisFromVerts();
    box.GetSelectedTris(tris);
    EXPECT_EQ(tris, (std::vector<int32_t>{0, 1}));
    // The same output vector is passed in again and must come back with exactly the new answer, so
    // entries left from the previous call would fail the comparison. Vertex 2 is a corner of
    // triangles 0, 1 and 2.
    box.GetTrisUsingVert(2, tris);
    EXPECT_EQ(tris, (std::vector<int32_t>{0, 1, 2}));

    // A move onto another vertex snaps; one that turns a triangle over is refused.
    for (Vector3 offset : {Vector3(0.03f, 0, 0), Vector3(2, 0, 2)}) {
        WalkBoxes moved = box;
        moved.SelectVert(0, true);
        Vector3 constrained = offset;
        moved.ConstrainSelectedVertsMove(constrained, true);
        // A refused move is reported by setting the offset to zero. Taking vertex 0 by (2, 0, 2)
        // carries it across the diagonal from vertex 1 to 2 and turns triangle 0 over; a shift of
        // 0.03 leaves the winding as it was.
        EXPECT_EQ(constrained, offset.x > 1 ? Vector3() : offset) << walkboxestest::Text(offset);
    }
    WalkBoxes snapping = box;
    snapping.SelectVert(1, true);
    Vector3 toward(0.97f, 0, 0.02f);
    // Vertex 1 is at (0, 0, 1), so the offset would put it at (0.97, 0, 1.02), close to vertex 3
    // at (1, 0, 1). The offset is rewritten to (1, 0, 0) so that the two coincide exactly.
    snapping.ConstrainSelectedVertsMove(toward, true);
    EXPECT_TRUE(Near(toward, {1, 0, 0}));

    WalkBoxes split = box;
    split.SelectVert(2, true);
    split.SplitSelectedVerts();
    // Vertex 2 serves three triangles. One keeps it and the other two get vertices of their own,
    // so 6 + 2 = 8. Links depend on shared indices, which is why the diagonal of quad 0 is lost.
    EXPECT_EQ(split.mVerts.GetSize(), 8);
    EXPECT_TRUE(split.mVerts[2].mFlags.Test(WalkBoxes::eVert_Split));
    EXPECT_EQ(split.mTris[0].mEdgeInfo[1].mEdgeDest, -1);
    split.MoveSelectedVerts({0, 1, 0});
    EXPECT_FALSE(split.mVerts[2].mFlags.Test(WalkBoxes::eVert_Split));
    EXPECT_EQ(split.mVerts[2].mPos, Vector3(1, 1, 0));
    // Only vertex 2 was raised. The two new vertices are still together at (1, 0, 0) and are
    // merged, leaving 8 - 1 = 7; had all three moved together, the weld would have left 6.
    EXPECT_EQ(split.WeldVerts(), 7);

    box.RemoveTri(3);
    EXPECT_EQ(box.mTris.GetSize(), 3);
    // Triangle 3 was the only user of vertex 5, so that vertex goes with it, while 3 and 4 are
    // still used by triangle 2.
    EXPECT_EQ(box.mVerts.GetSize(), 5);
    ExpectDerivedData(box);
    EXPECT_EQ(box.AddTriByIndices(0, 1, 99, true), -1);
}
