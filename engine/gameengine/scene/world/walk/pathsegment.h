// Path segments: PathBase, the interface of one piece of a walk path, and
// its three kinds: the straight PathSegment, the cubic Hermite curve with an
// arc-length table, and the segment whose motion an animation carries.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

// Linked into its walk path (previous and next in walking order); a copy
// is linked nowhere.
class PathBase : public ListNode<PathBase, 0> {
public:
    PathBase() = default;
    PathBase(const PathBase&) : ListNode<PathBase, 0>() {}
    // Specified with no engine user named.
    PathBase& operator=(const PathBase&) { return *this; }
    virtual ~PathBase();

    virtual Vector3 GetStart() const = 0;
    virtual Vector3 GetEnd() const = 0;
    virtual float GetLength() const = 0;
    virtual Vector3 GetPointAtDistance(float distance) = 0;
    virtual void SetStart(const Vector3& point) = 0;
    virtual void SetEnd(const Vector3& point) = 0;
    virtual Vector3 GetStartDirection() const = 0;
    virtual void SetStartRotation(const Quaternion& orientation) = 0;
    virtual void SetStartDirection(const Vector3& direction) = 0;
    virtual Vector3 GetEndDirection() const = 0;
    virtual void SetEndRotation(const Quaternion& orientation) = 0;
    virtual void SetEndDirection(const Vector3& direction) = 0;
    // The point nearest to the query moved back by the offset turned into
    // the segment's frame, its distance to that point and its distance
    // along the segment.
    virtual void GetClosestPoint(Vector3& outPoint, const Vector3& query, float& outDistance, float& outAlong,
                                 const Vector3& offset) = 0;
    // True when the ray passes within 0.1 of the segment.
    // Specified with no engine user named.
    virtual bool IntersectsRay(const Vector3& origin, const Vector3& direction, float& outDistance,
                               Vector3& outHit);
    virtual void Recompute() {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObject() { return this; }

    PathBase* GetNext() const { return mpNext; }
    PathBase* GetPrev() const { return mpPrev; }

    // The segments' serialize operation: the generic member serializer, then
    // `recomputed` (when given) recomputed after a read; a failed read fails
    // (0), any other outcome reports success.
    static int32_t SerializeMembers(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                    void* userData, PathBase* recomputed);

    // The ray test of a straight piece from start to end.
    // Specified with no engine user named.
    static bool StraightIntersectsRay(const Vector3& start, const Vector3& end, const Vector3& origin,
                                      const Vector3& direction, float& outDistance, Vector3& outHit);
    // y set to 0, made unit when longer than 1e-10.
    static Vector3 Horizontal(const Vector3& v);
    // The horizontal unit forward of an orientation.
    static Vector3 ForwardOf(const Quaternion& orientation);
};

class PathSegment : public PathBase {
public:
    PathSegment() = default;
    PathSegment(const Vector3& start, const Vector3& end, int32_t tri = -1);

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() const override { return mLength; }
    Vector3 GetPointAtDistance(float distance) override;
    void SetStart(const Vector3& point) override;
    void SetEnd(const Vector3& point) override;
    Vector3 GetStartDirection() const override { return mEnd - mStart; }
    void SetStartRotation(const Quaternion&) override {}
    void SetStartDirection(const Vector3&) override {}
    // The next segment's start direction, else its own.
    Vector3 GetEndDirection() const override;
    void SetEndRotation(const Quaternion&) override {}
    void SetEndDirection(const Vector3&) override {}
    void GetClosestPoint(Vector3& outPoint, const Vector3& query, float& outDistance, float& outAlong,
                         const Vector3& offset) override;
    void Recompute() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The path search gives the triangle at construction.
    // Specified with no engine user named.
    bool HasTriIndex() const { return mTriIndex != -1; }
    // Specified with no engine user named.
    void SetTriIndex(int32_t tri) { mTriIndex = tri; }
    int32_t GetTriIndex() const { return mTriIndex; }

    // Generic members; recomputed after a read.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
    int32_t mTriIndex = -1;  // the walk-box triangle it was built for; not stored
};

class HermiteCurvePathSegment : public PathBase {
public:
    HermiteCurvePathSegment() = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    // As of the last Recompute.
    float GetLength() const override { return mLength; }
    // Recomputes first when a setter ran since.
    Vector3 GetPointAtDistance(float distance) override;
    void SetStart(const Vector3& point) override;
    void SetEnd(const Vector3& point) override;
    Vector3 GetStartDirection() const override { return mStartDir; }
    // Does not mark the curve for a rebuild: callers recompute.
    void SetStartRotation(const Quaternion& orientation) override { mStartDir = ForwardOf(orientation); }
    // Kept as given (a zero vector gives (0, 0, 1)).
    void SetStartDirection(const Vector3& direction) override;
    Vector3 GetEndDirection() const override { return mEndDir; }
    void SetEndRotation(const Quaternion& orientation) override { mEndDir = ForwardOf(orientation); }
    void SetEndDirection(const Vector3& direction) override;
    // Specified with no engine user named.
    void GetClosestPoint(Vector3& outPoint, const Vector3& query, float& outDistance, float& outAlong,
                         const Vector3& offset) override;
    // Specified with no engine user named.
    bool IntersectsRay(const Vector3& origin, const Vector3& direction, float& outDistance,
                       Vector3& outHit) override;
    // The coefficients and the arc-length table, when marked.
    void Recompute() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The curve at parameter t in [0, 1].
    Vector3 Evaluate(float t) const { return ((mA * t + mB) * t + mC) * t + mD; }
    // Test double's entry: tests read the arc-length table through it.
    const KeyframedValue<float>& GetArcLengthTable() const { return mArcLength; }

    // Generic members; the curve keeps its pending rebuild after a read.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;
    Vector3 mEndDir;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;

private:
    float mLength = 0.0f;
    Vector3 mA, mB, mC, mD;
    // Times are distances along the curve, values the parameter t.
    KeyframedValue<float> mArcLength;
    bool mbDirty = true;
};

class AnimationDrivenPathSegment : public PathBase {
public:
    // Specified with no engine user named.
    QV_ENUM_WRAPPER(EnumAnimatedPathSegmentType);
    enum : int32_t { eStartType = 1, eLoopType = 2, eStopType = 3 };

    AnimationDrivenPathSegment() = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() const override { return mLength; }
    Vector3 GetPointAtDistance(float distance) override;
    void SetStart(const Vector3& point) override;
    void SetEnd(const Vector3& point) override;
    Vector3 GetStartDirection() const override { return mStartDirection; }
    void SetStartRotation(const Quaternion& orientation) override {
        mStartDirection = ForwardOf(orientation);
    }
    // Made unit (a zero vector gives (0, 0, 1)).
    void SetStartDirection(const Vector3& direction) override;
    Vector3 GetEndDirection() const override { return mEndDirection; }
    void SetEndRotation(const Quaternion& orientation) override { mEndDirection = ForwardOf(orientation); }
    void SetEndDirection(const Vector3& direction) override;
    // The offset is turned by the start direction.
    // Specified with no engine user named.
    void GetClosestPoint(Vector3& outPoint, const Vector3& query, float& outDistance, float& outAlong,
                         const Vector3& offset) override;
    // The heading change and the length.
    void Recompute() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Radians, in [-pi, pi].
    float GetHeadingChange() const { return mHeadingChange; }
    // -1 from construction on: no build gives this kind a triangle.
    // Specified with no engine user named.
    bool HasTriIndex() const { return mTriIndex != -1; }
    // Specified with no engine user named.
    void SetTriIndex(int32_t tri) { mTriIndex = tri; }
    int32_t GetTriIndex() const { return mTriIndex; }

    // Generic members; recomputed after a read.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDirection;
    Vector3 mEndDirection;
    EnumAnimatedPathSegmentType mAnimType;

private:
    float mLength = 0.0f;
    int32_t mTriIndex = -1;
    float mHeadingChange = 0.0f;
};

// No New, Construct or CopyConstruct (the class is abstract); Delete and
// Destroy through the virtual destructor; the cast through the segment's
// own description and object.
extern const MetaTypeFunctions gPathBaseTypeFunctions;

QV_META_TYPE_NAME(PathBase, "class PathBase");
QV_META_TYPE_NAME(PathSegment, "class PathSegment");
QV_META_TYPE_NAME(HermiteCurvePathSegment, "class HermiteCurvePathSegment");
QV_META_TYPE_NAME(AnimationDrivenPathSegment, "class AnimationDrivenPathSegment");
QV_META_DECLARE_TYPE(PathBase);
QV_META_DECLARE_TYPE(PathSegment);
QV_META_DECLARE_TYPE(HermiteCurvePathSegment);
QV_META_DECLARE_TYPE(AnimationDrivenPathSegment);
QV_ENUM_WRAPPER_META(AnimationDrivenPathSegment::EnumAnimatedPathSegmentType,
                     "struct AnimationDrivenPathSegment::EnumAnimatedPathSegmentType");
