// What the descriptions' type functions of the path pieces and walk-box
// handles make: a fresh straight segment has zero endpoints, no walk-box
// triangle and no list links; a copy takes every field but is linked
// nowhere, even when its source is; handles named alike share one record.
#include <gtest/gtest.h>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/walk/pathsegment.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "support/handletablefixture.h"

namespace pathtypefunctions_test {

class PathTypeFunctions : public HandleTableTest {};

TEST_F(PathTypeFunctions, ANewSegmentIsUnlinkedWithZeroEndsAndNoTriangle) {
    const MetaTypeFunctions* f = GetMetaClassDescription<PathSegment>()->mTypeFunctions;
    ASSERT_NE(f->New, nullptr);
    auto* made = static_cast<PathSegment*>(f->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mStart, Vector3(0, 0, 0));
    EXPECT_EQ(made->mEnd, Vector3(0, 0, 0));
    EXPECT_EQ(made->GetTriIndex(), -1);
    EXPECT_EQ(made->GetNext(), nullptr);
    EXPECT_EQ(made->GetPrev(), nullptr);
    f->Delete(made);
}

TEST_F(PathTypeFunctions, ACopiedSegmentTakesItsFieldsButNoListPlace) {
    PathSegment first(Vector3(0, 0, 0), Vector3(1, 0, 0), 4);
    PathSegment second(Vector3(1, 0, 0), Vector3(1, 0, 2), 7);
    second.mStartNodeId = 3;
    second.mEndNodeId = 9;
    LinkedList<PathBase, 0> path;
    path.AddTail(&first);
    path.AddTail(&second);
    ASSERT_EQ(second.GetPrev(), &first);

    const MetaTypeFunctions* f = GetMetaClassDescription<PathSegment>()->mTypeFunctions;
    ASSERT_NE(f->CopyConstruct, nullptr);
    alignas(PathSegment) unsigned char place[sizeof(PathSegment)];
    f->CopyConstruct(place, &second);
    auto* copy = reinterpret_cast<PathSegment*>(place);
    EXPECT_EQ(copy->GetPrev(), nullptr);
    EXPECT_EQ(copy->GetNext(), nullptr);
    EXPECT_EQ(copy->mStart, Vector3(1, 0, 0));
    EXPECT_EQ(copy->mEnd, Vector3(1, 0, 2));
    EXPECT_EQ(copy->mStartNodeId, 3u);
    EXPECT_EQ(copy->mEndNodeId, 9u);
    EXPECT_EQ(copy->GetTriIndex(), 7);
    // The source keeps its place and the list its count.
    EXPECT_EQ(second.GetPrev(), &first);
    EXPECT_EQ(path.GetCount(), 2);
    f->Destroy(copy);
    path.Remove(&second);
    path.Remove(&first);
}

TEST_F(PathTypeFunctions, WalkBoxHandlesOfOneNameShareTheirRecord) {
    const Handle<WalkBoxes> a(Symbol("room.wbox"));
    const Handle<WalkBoxes> b(Symbol("room.wbox"));
    const Handle<WalkBoxes> other(Symbol("hall.wbox"));
    ASSERT_NE(a.GetObjectInfo(), nullptr);
    EXPECT_EQ(a.GetObjectInfo(), b.GetObjectInfo());
    EXPECT_NE(a.GetObjectInfo(), other.GetObjectInfo());
    EXPECT_EQ(a.GetObjectInfo()->mpType, GetMetaClassDescription<WalkBoxes>());
}

}  // namespace pathtypefunctions_test
