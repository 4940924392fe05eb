// WalkPath: the route an agent walks, an owned chain of path segments in
// walking order with an order table, the walk-box triangles it crosses, its
// cached ends and directions; sampling by distance, shortening as points are
// passed, the tool's point editing, and its stored form (the name, then each
// segment under its class's Symbol), which chores' named paths use.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/scene/world/walk/pathsegment.h"
#include "gameengine/scene/world/walk/walkboxes.h"

class WalkController;

// Main thread only.
class WalkPath {
public:
    // The segment kinds, as GetSegmentKind tells them by description.
    enum Kind : int32_t { eKind_None = 0, eKind_Straight = 1, eKind_Hermite = 2, eKind_AnimationDriven = 3 };

    WalkPath();
    // Name, every segment cloned in order, node ids, walk boxes and the
    // cached points and directions.
    WalkPath(const WalkPath& other);
    WalkPath& operator=(const WalkPath& other);
    ~WalkPath();

    // Destroys every segment; empties the order table and the node ids.
    void Clear();

    // The builders work from the goal backwards.
    void PushFront(PathBase* segment);
    // Also records the segment's walk-box triangle when it has one.
    void PushFrontWithNode(PathBase* segment);
    void PushBack(PathBase* segment);
    void PushBackWithNode(PathBase* segment);
    // The order table again from the list, last segment first.
    void RebuildOrder();
    // Out of the list without destroying it (the caller owns it then).
    // Specified with no engine user named.
    void Unlink(PathBase* segment);
    // Replaces the segments and node ids by those of `other`, which is left
    // without segments; nothing else changes.
    void MoveSegmentsFrom(WalkPath& other);

    int32_t GetSegmentCount() const { return mSegments.GetCount(); }
    bool IsEmpty() const { return mSegments.GetCount() == 0; }
    // count + 1, or 0 when empty.
    // Specified with no engine user named.
    int32_t GetPointCount() const { return IsEmpty() ? 0 : GetSegmentCount() + 1; }
    // By index in walking order; null out of range.
    PathBase* GetSegment(int32_t index) const;
    // The segment starting at the point, the last one for the last point.
    // Specified with no engine user named.
    PathBase* GetSegmentForPoint(int32_t point) const;
    PathBase* GetFirstSegment() const { return mSegments.GetHead(); }
    PathBase* GetLastSegment() const { return mSegments.GetTail(); }
    // 0 out of range.
    int32_t GetSegmentKind(int32_t index) const;
    static int32_t GetSegmentKind(const PathBase* segment);
    // The kind a segment class stands for; 0 for any other class.
    static int32_t KindOfType(const MetaClassDescription* type);
    // The description of a segment kind; null for none.
    static MetaClassDescription* DescriptionOf(int32_t kind);
    static PathBase* CreateSegment(int32_t kind);
    static PathBase* CloneSegment(const PathBase* segment);
    // Test double's entry: tests read the segments' order through it.
    const std::vector<PathBase*>& GetOrderTable() const { return mOrder; }

    float GetLength() const;
    // The point `distance` along; with the walk player of the agent, the
    // walk-animator sampling. The zero vector for an empty path.
    Vector3 GetPointAtDistance(float distance, WalkController* player = nullptr) const;
    Vector3 GetPointAtDistanceAndSegment(float distance, int32_t* outSegment) const;
    // Starts from the caller's segment (the last while the player stops).
    Vector3 GetPointAtDistanceAnimated(float distance, WalkController* player, int32_t* ioSegment) const;

    void SetRequestedEnds(const Vector3& start, const Vector3& goal) {
        mRequestedStart = start;
        mRequestedGoal = goal;
    }
    void SetEnds(const Vector3& start, const Vector3& end) {
        mStart = start;
        mEnd = end;
    }
    // Both made unit; shorter than 1e-4 gives (0, 0, 1).
    void SetStartDirection(const Vector3& direction);
    void SetEndDirection(const Vector3& direction);
    // The caller's vector itself is made unit (or (0, 0, 1)) and stored.
    // Specified with no engine user named.
    void SetEndDirection(Vector3& direction);
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes) { mhWalkBoxes = walkBoxes; }
    const Handle<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }
    // The cached end within 0.01 of the requested goal.
    bool ReachesDestination() const;
    // The walk-box triangles the path crosses (the path mover's blocked test).
    const Set<int32_t>& GetNodeIds() const { return mNodeIds; }

    // Index 0 drops the first segment, the count the last, another index i
    // segment i after segment i - 1 took over its end. False (nothing
    // changed) out of range.
    bool RemovePoint(int32_t point);
    // A Hermite segment from the point to the first segment's end replaces it.
    void ReplaceFirstSegment(const Vector3& start);
    void RecomputeAll();

    // ---- authored paths (the tool)
    // Specified with no engine user named.
    void AppendPoint(const Vector3& point, const Vector3& direction, int32_t kind);
    // Specified with no engine user named.
    void InsertPoint(int32_t index, const Vector3& point, const Vector3& direction, int32_t kind);
    // Specified with no engine user named.
    Vector3 GetPoint(int32_t point) const;
    // Specified with no engine user named.
    void SetPoint(int32_t point, const Vector3& position);
    // Specified with no engine user named.
    Vector3 GetDirection(int32_t point) const;
    // Specified with no engine user named.
    void SetDirection(int32_t point, const Vector3& direction);
    // Specified with no engine user named.
    float GetLengthOfSegments(int32_t count) const;
    // Specified with no engine user named.
    float GetStraightDistance() const { return (mEnd - mStart).Length(); }
    void SetName(const String& name) { mName = name; }

    // Generic members (the name), the segment count, then each segment as
    // the Symbol of its class's clean name and its own stored form. A class
    // that is not a segment class ends the path at the end of the
    // enclosing block.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Vector3 mRequestedStart;
    Vector3 mRequestedGoal;
    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDirection;
    Vector3 mEndDirection;
    String mName;

private:
    void CopyFrom(const WalkPath& other);
    void TakeEndsFromSegments();
    void RecordNode(const PathBase* segment);
    void Destroy(PathBase* segment);

    LinkedList<PathBase, 0> mSegments;
    // The segments in reverse walking order: entry 0 is the last one.
    std::vector<PathBase*> mOrder;
    Set<int32_t> mNodeIds;
    Handle<WalkBoxes> mhWalkBoxes;
};

QV_META_TYPE_NAME(WalkPath, "class WalkPath");
QV_META_DECLARE_TYPE(WalkPath);
// The named paths chores store.
QV_DECLARE_CONTAINER(Map<Symbol, WalkPath>);
