// Walk paths: the owned segment chain and its order table, sampling by
// distance, removing points as they are passed, the tool's point editing and
// the stored form with its segment classes by Symbol.
#include "gameengine/scene/world/walk/walkpath.h"

#include <algorithm>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/walk/pathrequest.h"

namespace {

// Set aside by every constructor, so the first 64 segments join the order table without moving it.
// Longer paths simply let it grow.
constexpr size_t kReservedOrder = 64;

// A stored segment takes at least its class Symbol.
constexpr int32_t kLeastSegmentBytes = 8;

// The direction of a new point: the given one, or toward `toward`.
// Specified with no engine user named.
Vector3 DirectionOr(const Vector3& given, const Vector3& from, const Vector3& toward) {
    // A zero vector counts as "no direction given". A given direction is returned as it is, not
    // normalized, so only the fallback is sure to be a unit vector or what Normalized() makes of
    // equal points.
    return given.LengthSquared() > 0.0f ? given : (toward - from).Normalized();
}

}  // namespace

WalkPath::WalkPath() { mOrder.reserve(kReservedOrder); }

// Delegating first sets up the reserved table and leaves the chain empty, which CopyFrom needs
// because it appends and never clears.
WalkPath::WalkPath(const WalkPath& other) : WalkPath() { CopyFrom(other); }

WalkPath& WalkPath::operator=(const WalkPath& other) {
    // Without this test, assigning a path to itself would destroy the segments in Clear() before
    // they could be copied.
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

WalkPath::~WalkPath() { Clear(); }

// Makes a deep copy: each segment is cloned by its class, so the two paths never share one. A
// segment that is none of the three known kinds has no clone and is left out, so the copy can be
// shorter than the source.
void WalkPath::CopyFrom(const WalkPath& other) {
    mName = other.mName;
    for (PathBase* s = other.mSegments.GetHead(); s; s = s->GetNext())
        if (PathBase* copy = CloneSegment(s)) mSegments.AddTail(copy);
    // The table holds pointers into the path's own chain. Copying the other path's table would
    // leave this one pointing at segments it does not own.
    RebuildOrder();
    mNodeIds = other.mNodeIds;
    mhWalkBoxes = other.mhWalkBoxes;
    mRequestedStart = other.mRequestedStart;
    mRequestedGoal = other.mRequestedGoal;
    mStart = other.mStart;
    mEnd = other.mEnd;
    mStartDirection = other.mStartDirection;
    mEndDirection = other.mEndDirection;
}

void WalkPath::Destroy(PathBase* segment) { delete segment; }

// Drops the segments and what is derived from them. The name, the walk boxes, the requested points
// and the stored ends and directions stay, so a caller that refills the chain must set those
// itself.
void WalkPath::Clear() {
    while (PathBase* s = mSegments.GetHead()) {
        mSegments.Remove(s);
        Destroy(s);
    }
    mOrder.clear();
    mNodeIds.clear();
}

// ---- building ------------------------------------------------------------------------------

void WalkPath::RecordNode(const PathBase* segment) {
    // -1 stands for "no triangle". Segments of other classes keep it and leave the set of node ids
    // unchanged.
    int32_t tri = -1;
    if (auto* straight = dynamic_cast<const PathSegment*>(segment))
        tri = straight->GetTriIndex();
    else if (auto* animated = dynamic_cast<const AnimationDrivenPathSegment*>(segment))
        tri = animated->GetTriIndex();
    if (tri != -1) mNodeIds.insert(tri);
}

void WalkPath::PushFront(PathBase* segment) {
    if (!segment) return;
    mSegments.AddHead(segment);
    // The table runs from tail to head, so a new head goes at its back and nothing else moves.
    // With a chain A, B the table is [B, A]; pushing C in front gives [B, A, C]. PushBack would
    // have to insert at the table's front, so it rebuilds instead.
    mOrder.push_back(segment);
}

void WalkPath::PushFrontWithNode(PathBase* segment) {
    PushFront(segment);
    if (segment) RecordNode(segment);
}

void WalkPath::PushBack(PathBase* segment) {
    if (!segment) return;
    mSegments.AddTail(segment);
    RebuildOrder();
}

void WalkPath::PushBackWithNode(PathBase* segment) {
    PushBack(segment);
    if (segment) RecordNode(segment);
}

void WalkPath::RebuildOrder() {
    mOrder.clear();
    for (PathBase* s = mSegments.GetTail(); s; s = s->GetPrev())
        mOrder.push_back(s);
}

// The segment leaves the chain but is not deleted, so the caller owns it from here on. Its node
// id, if one was recorded, stays in the set.
void WalkPath::Unlink(PathBase* segment) {
    if (segment && mSegments.Remove(segment)) RebuildOrder();
}

// Hands over the segments and node ids only; the ends, directions and name of both paths stay as
// they were. The other path's table has to be emptied because its pointers now belong to this
// chain.
void WalkPath::MoveSegmentsFrom(WalkPath& other) {
    if (&other == this) return;
    Clear();
    mSegments.AppendAll(other.mSegments);
    mNodeIds.swap(other.mNodeIds);
    other.mNodeIds.clear();
    other.mOrder.clear();
    RebuildOrder();
}

// ---- reading the chain --------------------------------------------------------------------

PathBase* WalkPath::GetSegment(int32_t index) const {
    const int32_t count = int32_t(mOrder.size());
    if (index < 0 || index >= count) return nullptr;
    // Undoes the tail-first order: with 3 segments, index 0 reads entry 2 (the head) and index 2
    // reads entry 0 (the tail).
    return mOrder[size_t(count - 1 - index)];
}

PathBase* WalkPath::GetSegmentForPoint(int32_t point) const {
    // This test must come before the clamp, whose upper bound would be -1 on an empty path, below
    // the lower one. A path of n segments has n + 1 points, and the clamp gives the last point the
    // last segment.
    if (IsEmpty()) return nullptr;
    return GetSegment(std::clamp(point, 0, GetSegmentCount() - 1));
}

int32_t WalkPath::GetSegmentKind(const PathBase* segment) {
    return segment ? KindOfType(segment->GetMetaClassDescription()) : eKind_None;
}

MetaClassDescription* WalkPath::DescriptionOf(int32_t kind) {
    switch (kind) {
        case eKind_Straight:
            return GetMetaClassDescription<PathSegment>();
        case eKind_Hermite:
            return GetMetaClassDescription<HermiteCurvePathSegment>();
        case eKind_AnimationDriven:
            return GetMetaClassDescription<AnimationDrivenPathSegment>();
        default:
            return nullptr;
    }
}

// Matches the exact class by its description, so a class derived from one of the three is not
// taken for its base. The loop relies on the kinds being consecutive from straight to animation
// driven.
int32_t WalkPath::KindOfType(const MetaClassDescription* type) {
    for (int32_t k = eKind_Straight; type && k <= eKind_AnimationDriven; ++k)
        if (type == DescriptionOf(k)) return k;
    return eKind_None;
}

int32_t WalkPath::GetSegmentKind(int32_t index) const { return GetSegmentKind(GetSegment(index)); }

PathBase* WalkPath::CreateSegment(int32_t kind) {
    switch (kind) {
        case eKind_Straight:
            return new PathSegment();
        case eKind_Hermite:
            return new HermiteCurvePathSegment();
        case eKind_AnimationDriven:
            return new AnimationDrivenPathSegment();
        default:
            return nullptr;
    }
}

PathBase* WalkPath::CloneSegment(const PathBase* segment) {
    switch (GetSegmentKind(segment)) {
        case eKind_Straight:
            return new PathSegment(*static_cast<const PathSegment*>(segment));
        case eKind_Hermite:
            return new HermiteCurvePathSegment(*static_cast<const HermiteCurvePathSegment*>(segment));
        case eKind_AnimationDriven:
            return new AnimationDrivenPathSegment(*static_cast<const AnimationDrivenPathSegment*>(segment));
        default:
            return nullptr;
    }
}

float WalkPath::GetLength() const {
    float length = 0.0f;
    for (PathBase* s = mSegments.GetHead(); s; s = s->GetNext())
        length += s->GetLength();
    return length;
}

Vector3 WalkPath::GetPointAtDistanceAndSegment(float distance, int32_t* outSegment) const {
    int32_t index = 0;
    for (PathBase* s = mSegments.GetHead(); s; s = s->GetNext(), ++index) {
        const float length = s->GetLength();
        // A distance at a segment's end, or within a millionth of it, belongs to the next segment.
        // With lengths 2 and 3, distance 2 gives 0 along segment 1. The subtraction can then leave
        // a tiny negative remainder, which the clamp turns into 0; a negative distance gives the
        // path's start the same way.
        if (distance - length <= -1e-6f) {
            if (outSegment) *outSegment = index;
            return s->GetPointAtDistance(std::max(distance, 0.0f));
        }
        distance -= length;
    }
    // Past the end, index has run up to the segment count, so the last segment is one less. The
    // outer max keeps an empty path at 0.
    if (outSegment) *outSegment = std::max(index - 1, 0);
    PathBase* last = mSegments.GetTail();
    return last ? last->GetEnd() : Vector3();
}

Vector3 WalkPath::GetPointAtDistance(float distance, WalkController* player) const {
    if (player) {
        int32_t segment = 0;
        return GetPointAtDistanceAnimated(distance, player, &segment);
    }
    return GetPointAtDistanceAndSegment(distance, nullptr);
}

Vector3 WalkPath::GetPointAtDistanceAnimated(float distance, WalkController* player,
                                             int32_t* ioSegment) const {
    PathBase* first = mSegments.GetHead();
    if (!first) return Vector3();
    // The segment passed in says how far the agent already is: 0 means still on the first one, and
    // so does a null pointer. A stopping agent counts as being on the last segment, which on a
    // path of one segment is again the first.
    int32_t index = ioSegment ? *ioSegment : 0;
    if (player && player->GetWalkState() == WalkController::eWalk_Stopping) index = GetSegmentCount() - 1;
    if (index != 0) {
        // From the second segment on, the first one's length already walked.
        distance -= first->GetLength();
        // The search starts at the second segment, so the agent cannot fall back onto the first.
        // With lengths 2 and 3, distance 1.5 and segment 1 passed in, the remainder is -0.5, which
        // the clamp turns into the second segment's start.
        int32_t reached = 1;
        for (PathBase* s = first->GetNext(); s; s = s->GetNext(), ++reached) {
            if (distance - s->GetLength() <= -1e-6f) {
                if (ioSegment) *ioSegment = reached;
                return s->GetPointAtDistance(std::max(distance, 0.0f));
            }
            distance -= s->GetLength();
        }
        if (ioSegment) *ioSegment = GetSegmentCount() - 1;
        return mSegments.GetTail()->GetEnd();
    }
    if (player && !player->IsWalkingFirstSegment()) {
        // The start animation carries the agent along the chord, unclamped.
        const float length = first->GetLength();
        // Guards the division below. With length 2 and distance 3 the factor is 1.5, a point half
        // a chord beyond the end, and the caller's segment index stays 0.
        if (length == 0.0f) return first->GetEnd();
        return first->GetStart() + (first->GetEnd() - first->GetStart()) * (distance / length);
    }
    return GetPointAtDistanceAndSegment(distance, ioSegment);
}

namespace {

// The limit is on the squared length, so anything shorter than 0.0001 becomes Forward instead of
// being normalized from noise.
Vector3 UnitOrForward(const Vector3& direction) {
    return direction.LengthSquared() < 1e-8f ? Vector3::Forward : direction.Normalized();
}

}  // namespace

void WalkPath::SetStartDirection(const Vector3& direction) { mStartDirection = UnitOrForward(direction); }

void WalkPath::SetEndDirection(const Vector3& direction) { mEndDirection = UnitOrForward(direction); }

// Overload resolution picks this one for a vector the caller can modify, and the caller's own
// vector is replaced by the unit direction. Constants and temporaries go to the overload above and
// stay unchanged.
void WalkPath::SetEndDirection(Vector3& direction) {
    direction = UnitOrForward(direction);
    mEndDirection = direction;
}

bool WalkPath::ReachesDestination() const { return (mEnd - mRequestedGoal).LengthSquared() <= 0.01f * 0.01f; }

// ---- shortening -----------------------------------------------------------------------------

bool WalkPath::RemovePoint(int32_t point) {
    // Points run from 0 to count, one more than there are segments. Removing one always removes
    // one segment. In a path P0 P1 P2 P3, removing point 1 deletes segment 1 and stretches segment
    // 0 from P0 to P2.
    const int32_t count = GetSegmentCount();
    if (count == 0 || point < 0 || point > count) return false;
    PathBase* removed = nullptr;
    if (point == 0) {
        removed = mSegments.GetHead();
        mStart = removed->GetEnd();
        mStartDirection = removed->GetEndDirection();
    } else if (point == count) {
        removed = mSegments.GetTail();
        // With a single segment there is no previous one: the path becomes empty and the stored
        // end keeps its value.
        if (PathBase* previous = removed->GetPrev()) {
            mEnd = previous->GetEnd();
            mEndDirection = previous->GetEndDirection();
        }
    } else {
        removed = GetSegment(point);
        PathBase* previous = removed->GetPrev();
        previous->SetEnd(removed->GetEnd());
        previous->SetEndDirection(removed->GetEndDirection());
        previous->Recompute();
    }
    mSegments.Remove(removed);
    Destroy(removed);
    RebuildOrder();
    return true;
}

void WalkPath::ReplaceFirstSegment(const Vector3& start) {
    PathBase* old = mSegments.GetHead();
    if (!old) return;
    // The replacement is a Hermite curve whatever class the old segment had. It keeps the old end
    // and end direction, so it still joins the second segment, and everything needed from the old
    // segment is read before that is destroyed.
    auto* curve = new HermiteCurvePathSegment();
    curve->SetStart(start);
    curve->SetEnd(old->GetEnd());
    curve->SetEndDirection(old->GetEndDirection());
    curve->SetStartDirection(PathBase::Horizontal(old->GetEnd() - start));
    curve->Recompute();
    mSegments.Remove(old);
    Destroy(old);
    mSegments.AddHead(curve);
    RebuildOrder();
}

void WalkPath::RecomputeAll() {
    for (PathBase* s = mSegments.GetHead(); s; s = s->GetNext())
        s->Recompute();
}

// ---- authored paths -------------------------------------------------------------------------

void WalkPath::AppendPoint(const Vector3& point, const Vector3& direction, int32_t kind) {
    // Points 0 to count exist already, so count + 1 is the index that means "after the last".
    InsertPoint(GetSegmentCount() + 1, point, direction, kind);
}

void WalkPath::InsertPoint(int32_t index, const Vector3& point, const Vector3& direction, int32_t kind) {
    const int32_t count = GetSegmentCount();
    index = std::clamp(index, 0, count + 1);
    // Every kind but Hermite gives a straight segment here, animation driven included. Only the
    // split further down looks at the original kind again.
    const int32_t wanted = kind == eKind_Hermite ? eKind_Hermite : eKind_Straight;
    const auto make = [](int32_t k, const Vector3& from, const Vector3& fromDir, const Vector3& to,
                         const Vector3& toDir) {
        PathBase* s = CreateSegment(k);
        s->SetStart(from);
        s->SetEnd(to);
        s->SetStartDirection(fromDir);
        s->SetEndDirection(toDir);
        s->Recompute();
        return s;
    };
    if (count == 0) {
        // One point alone cannot be stored in a chain of segments, so it becomes a tiny segment
        // starting there. For a point at the origin its length is about 1.73e-6, under the 2e-6 by
        // which the next insertion recognizes it.
        const Vector3 dir = direction.LengthSquared() > 0.0f ? direction : Vector3::Forward;
        PathBase* s = make(wanted, point, dir, point + Vector3(1e-6f, 1e-6f, 1e-6f), dir);
        mSegments.AddHead(s);
        TakeEndsFromSegments();
    } else if (count == 1 &&
               (mSegments.GetHead()->GetEnd() - mSegments.GetHead()->GetStart()).LengthSquared() <
                   2e-6f * 2e-6f) {
        // A placeholder: its end becomes the point.
        PathBase* s = mSegments.GetHead();
        // The index plays no part here: even an insertion at 0 makes the new point the second one.
        // The fallback direction is the plain difference, not a unit vector.
        const Vector3 endDir = direction.LengthSquared() > 0.0f ? direction : point - s->GetStart();
        if (GetSegmentKind(s) != wanted) {
            PathBase* replacement = make(wanted, s->GetStart(), s->GetStartDirection(), point, endDir);
            mSegments.Remove(s);
            Destroy(s);
            mSegments.AddHead(replacement);
            s = replacement;
        } else {
            s->SetEnd(point);
            s->SetEndDirection(endDir);
            s->Recompute();
        }
        mEnd = point;
        mEndDirection = endDir;
    } else if (index == 0) {
        const Vector3 dir = DirectionOr(direction, point, mStart);
        // The new segment ends in the old start's position and direction, so both must be read
        // before they are overwritten below.
        mSegments.AddHead(make(wanted, point, dir, mStart, mStartDirection));
        mStart = point;
        mStartDirection = dir;
    } else if (index == count + 1) {
        const Vector3 dir = DirectionOr(direction, mEnd, point);
        mSegments.AddTail(make(wanted, mEnd, mEndDirection, point, dir));
        mEnd = point;
        mEndDirection = dir;
    } else {
        // Segment index - 1 ends at point index; it is split at the new point.
        PathBase* split = GetSegment(index - 1);
        // Saved first because the split segment's end is overwritten below, while the added
        // segment needs the old one. Inserting N at index 1 into P0 P1 P2 turns segment 0 into P0
        // to N and adds N to P1. The path's own ends do not change.
        const Vector3 oldEnd = split->GetEnd();
        const Vector3 oldEndDir = split->GetEndDirection();
        const Vector3 dir = DirectionOr(direction, point, oldEnd);
        PathBase* added =
            make(kind == eKind_None ? GetSegmentKind(split) : wanted, point, dir, oldEnd, oldEndDir);
        split->SetEnd(point);
        split->SetEndDirection(dir);
        split->Recompute();
        mSegments.InsertBefore(split->GetNext(), added);
    }
    RebuildOrder();
}

Vector3 WalkPath::GetPoint(int32_t point) const {
    if (IsEmpty()) return Vector3();
    // The last point starts no segment, so it is read from the tail's end. A negative index is
    // clamped to the first point.
    if (point >= GetSegmentCount()) return mSegments.GetTail()->GetEnd();
    return GetSegmentForPoint(point)->GetStart();
}

void WalkPath::SetPoint(int32_t point, const Vector3& position) {
    const int32_t count = GetSegmentCount();
    if (count == 0 || point < 0 || point > count) return;
    // An inner point is stored twice, as the start of one segment and the end of the one before,
    // and both must change or the path tears. At either end of the path one lookup gives null and
    // only the other segment changes.
    if (PathBase* after = GetSegment(point)) after->SetStart(position);
    if (PathBase* before = GetSegment(point - 1)) before->SetEnd(position);
    RecomputeAll();
    TakeEndsFromSegments();
}

Vector3 WalkPath::GetDirection(int32_t point) const {
    if (IsEmpty()) return Vector3();
    if (point >= GetSegmentCount()) return mSegments.GetTail()->GetEndDirection();
    return GetSegmentForPoint(point)->GetStartDirection();
}

void WalkPath::SetDirection(int32_t point, const Vector3& direction) {
    const int32_t count = GetSegmentCount();
    if (count == 0 || point < 0 || point > count) return;
    if (PathBase* after = GetSegment(point)) after->SetStartDirection(direction);
    if (PathBase* before = GetSegment(point - 1)) before->SetEndDirection(direction);
    RecomputeAll();
    TakeEndsFromSegments();
}

// A count beyond the chain gives the whole length, and zero or less gives 0.
float WalkPath::GetLengthOfSegments(int32_t count) const {
    float length = 0.0f;
    int32_t i = 0;
    for (PathBase* s = mSegments.GetHead(); s && i < count; s = s->GetNext(), ++i)
        length += s->GetLength();
    return length;
}

void WalkPath::TakeEndsFromSegments() {
    PathBase* first = mSegments.GetHead();
    PathBase* last = mSegments.GetTail();
    // An empty path keeps the ends it had.
    if (!first) return;
    mStart = first->GetStart();
    mStartDirection = first->GetStartDirection();
    mEnd = last->GetEnd();
    mEndDirection = last->GetEndDirection();
}

// ---- the stored form ------------------------------------------------------------------------

int32_t WalkPath::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData) {
    // Serves both directions. The layout is the described members, the segment count, then for
    // each segment its class Symbol followed by its data, so writing and reading must keep the
    // same order.
    auto* path = static_cast<WalkPath*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!path || !stream) return eMetaOp_Fail;
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    int32_t count = 0;
    if (!Meta::SerializeCount(stream, size_t(path->GetSegmentCount()), &count, "WalkPath"))
        return eMetaOp_Fail;
    if (stream->IsWrite()) {
        for (PathBase* s = path->mSegments.GetHead(); s && result == eMetaOp_Succeed; s = s->GetNext()) {
            MetaClassDescription* type = s->GetMetaClassDescription();
            Symbol name = type->GetCleanTypeSymbol();
            if (!stream->serialize_Symbol(name)) return eMetaOp_Fail;
            result = Meta::PerformOperation(s->GetObject(), type, nullptr, ::MetaOperation_Serialize, stream);
        }
        return result;
    }
    // Checked before the chain is cleared, so a refused count leaves the old segments in place.
    // With 80 bytes remaining, at most 10 segments pass the first bound. A negative count is
    // caught before the cast to unsigned.
    if (count < 0 ||
        (stream->GetStreamType() == 0 && uint64_t(count) > stream->GetRemaining() / kLeastSegmentBytes) ||
        !Meta::StoredCountFits(stream, count, nullptr, "WalkPath")) {
        EngineLog("scene", "walk path \"%s\": %d stored segments are more than the stream holds",
                  path->mName.c_str(), count);
        return eMetaOp_Fail;
    }
    path->Clear();
    for (int32_t i = 0; i < count; ++i) {
        Symbol name;
        if (!stream->serialize_Symbol(name)) {
            result = eMetaOp_Fail;
            break;
        }
        int32_t kind = eKind_None;
        for (int32_t k = eKind_Straight; k <= eKind_AnimationDriven && kind == eKind_None; ++k)
            if (DescriptionOf(k)->GetCleanTypeSymbol() == name) kind = k;
        // For an unknown class the lookup serves only the log message, as CreateSegment then gives
        // null.
        MetaClassDescription* type =
            kind ? DescriptionOf(kind) : MetaClassDescription::FindByTypeSymbol(name);
        PathBase* segment = CreateSegment(kind);
        if (!segment) {
            // Nothing tells how long the unknown segment is: the path ends,
            // and the reader goes on after the block holding it.
            EngineLog("scene",
                      "walk path \"%s\": segment %d of %d has the class %s, which is no path segment; the "
                      "path ends before it",
                      path->mName.c_str(), i + 1, count, type ? type->mTypeName : name.AsDebugString());
            // Inside a block the path just ends early and the read still succeeds with the
            // segments so far. Outside any block there is no known place to resume, so the read
            // fails. The depth is tested before the skip moves the stream.
            if (stream->GetBlockDepth() == 0) result = eMetaOp_Fail;
            stream->SkipToEndOfCurrentBlock();
            break;
        }
        result =
            Meta::PerformOperation(segment->GetObject(), type, nullptr, ::MetaOperation_Serialize, stream);
        if (result != eMetaOp_Succeed) {
            EngineLog("scene", "walk path \"%s\": segment %d of %d did not read", path->mName.c_str(), i + 1,
                      count);
            // Not yet in the chain, so Clear() would never reach it.
            delete segment;
            break;
        }
        // A curve's length and table come from its ends and directions.
        segment->Recompute();
        path->mSegments.AddTail(segment);
    }
    // Also runs after a failed read, so the segments that did arrive can be found by index and the
    // ends match them. One rebuild after the loop replaces one per segment.
    if (!path->IsEmpty()) {
        path->RebuildOrder();
        path->TakeEndsFromSegments();
    }
    return result;
}
