// Path requests: what the path mover asks the walk boxes for (start, goal,
// obstacles, flags, the path to fill), the walk controller the builders ask
// about start animations, the search's crossing elements and open set, the
// curved-path switch and the agent services the builders read.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/stdallocator.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/base/metatypename.h"

class Agent;
class Chore;
class WalkBoxes;
class WalkPath;

// The curved-path switch: the search hands its goal element to the curved
// builders instead of the straight one. Acting's project defaults bind it
// to its preference key.
extern bool UseCurvedPaths;

// The player of an agent's pathing blend graphs as the path builders ask it.
// The walk animator's blend-graph player implements it; until it does no
// request carries one.
class WalkController {
public:
    enum GraphKind : int32_t { eGraph_Start = 1, eGraph_Loop = 2, eGraph_Stop = 3, eGraph_TurnToFace = 4 };
    enum WalkState : int32_t { eWalk_Inactive = 0, eWalk_Stopping = 8 };

    // A start animation the player would play for a heading change.
    struct StartCandidate {
        Vector3 mDisplacement;  // in the agent's frame
        float mTravelDistance = 0.0f;
        float mReachDistance = 0.0f;
    };

    virtual ~WalkController();
    virtual bool HasGraph(int32_t kind) const = 0;
    // 0 "Inactive" ... 8 "Stopping".
    virtual int32_t GetWalkState() const = 0;
    // Whether the agent already walks the first segment of its path.
    virtual bool IsWalkingFirstSegment() const = 0;
    // The start animations of a graph kind for a heading change in degrees.
    virtual void GetStartCandidates(int32_t kind, float headingDegrees, std::vector<StartCandidate>& out) = 0;
};

struct PathObstacle {
    float mRadius = 0.0f;
    Vector3 mPosition;
};

struct PathRequest {
    enum : uint32_t {
        eFlag_WalkAnimator = 0x1,
        // The walk animator has its pathing graphs.
        eFlag_PathingGraph = 0x10,
        eFlag_PartialPath = 0x80,
        eFlag_GoalOrientation = 0x100,
        eFlag_TurnOnly = 0x200,
        eFlag_Direct = 0x400,
        eFlag_StartAnimation = 0x800,
        // The goal is where a chore's track begins.
        eFlag_ChoreGoal = 0x1000,
    };

    PathRequest() = default;
    // Flag 0x100 when the goal orientation is not the identity.
    PathRequest(const Vector3& start, const Vector3& goal, const std::vector<PathObstacle>& obstacles,
                Agent* agent, const Quaternion& goalOrientation);
    // The same with the chore whose start the agent walks to.
    PathRequest(const Vector3& start, const Vector3& goal, const Handle<Chore>& chore,
                const std::vector<PathObstacle>& obstacles, Agent* agent, const Quaternion& goalOrientation);
    // Every field; the copy does not own the path (the pointer is shared).
    PathRequest(const PathRequest& other);
    // The same into an existing request, whose owned path goes first.
    // Specified with no engine user named.
    PathRequest& operator=(const PathRequest& other);
    ~PathRequest();

    // The path the result goes into; owned when `owns`.
    void SetPath(WalkPath* path, bool owns);
    // The agent's world rotation; the identity without an agent.
    Quaternion GetAgentRotation() const;

    Vector3 mStart;
    Vector3 mGoal;
    Vector3 mRequestedStart;
    Vector3 mRequestedGoal;
    Handle<Chore> mhChore;
    std::vector<PathObstacle> mObstacles;
    uint32_t mFlags = 0;
    WalkPath* mpPath = nullptr;
    bool mbOwnsPath = false;
    float mRadius = 0.0f;
    WalkController* mpWalkController = nullptr;
    Ptr<Agent> mpAgent;
    Quaternion mGoalOrientation;
};

// One crossing of an edge in the search.
struct SearchElement {
    int32_t mFrom = -1;  // the triangle whose edge is crossed
    int32_t mTo = -1;    // the triangle entered (the start triangle for the first elements)
    int32_t mEdge = -1;  // within the from triangle
    float mCost = 0.0f;  // along the chain of crossing points from the start
    float mDistanceToGoal = 0.0f;
    SearchElement* mpPrevious = nullptr;
    Vector3 mCrossing;
    int32_t mChainIndex = -1;  // its place in the PullChain being built from, if any

    // Cheaper cost plus distance first; on equal sums the nearer to the goal.
    // A null element (as a stored set reads back) comes first, and two nulls
    // are one.
    struct Compare {
        bool operator()(const SearchElement* a, const SearchElement* b) const {
            if (!a || !b) return !a && b;
            const float sa = a->mCost + a->mDistanceToGoal;
            const float sb = b->mCost + b->mDistanceToGoal;
            if (sa != sb) return sa < sb;
            return a->mDistanceToGoal < b->mDistanceToGoal;
        }
    };
};

QV_META_TYPE_NAME(SearchElement, "struct SearchElement");
QV_META_TYPE_NAME(SearchElement::Compare, "struct SearchElement::Compare");

// The open set of one search and every element made for it: an element
// equivalent to one in the set is not added; all elements go together when
// the set is released or destroyed.
class SearchSet {
public:
    using Set = std::set<SearchElement*, SearchElement::Compare, StdAllocator<SearchElement*>>;

    SearchSet() = default;
    SearchSet(const SearchSet&) = delete;
    SearchSet& operator=(const SearchSet&) = delete;

    SearchElement* NewElement() { return &mElements.emplace_back(); }
    void Insert(SearchElement* element) { mOpen.insert(element); }
    bool IsEmpty() const { return mOpen.empty(); }
    // The cheapest element, taken out of the set.
    SearchElement* TakeFirst() {
        SearchElement* first = *mOpen.begin();
        mOpen.erase(mOpen.begin());
        return first;
    }
    // Test double's entry: tests read the open list's size through it.
    size_t GetOpenCount() const { return mOpen.size(); }
    // Test double's entry: tests read how many elements the set holds through it.
    size_t GetElementCount() const { return mElements.size(); }
    void Release() {
        mOpen.clear();
        mElements.clear();
    }

private:
    Set mOpen;
    std::deque<SearchElement> mElements;
};

// The crossing segments of the chain of elements ending at a goal element,
// for one radius, in chain order (the goal element first, the first element
// out of the start last): the line tests of string pulling run over them
// instead of following the links and shrinking each edge again.
struct PullChain {
    PullChain(const WalkBoxes& boxes, SearchElement* goalElement, float radius);

    // The chain index range [begin, end) a test from `element` up to `stop`
    // covers; false when the elements are not this chain's or the radius differs.
    bool Range(const SearchElement* element, const SearchElement* stop, float radius, int32_t& begin,
               int32_t& end) const;

    // The segment ends relative to `origin` (x and z), kept for the next
    // test from the same point: string pulling tests many lines from one.
    void SetOrigin(const Vector3& origin) const;

    std::vector<SearchElement*> mElements;
    std::vector<float> mAX, mAZ, mBX, mBZ;
    float mRadius = 0.0f;
    mutable std::vector<float> mRelAX, mRelAZ, mRelBX, mRelBZ;
    mutable float mOriginX = 0.0f, mOriginZ = 0.0f;
    mutable bool mbHasOrigin = false;
};

// What the builders read of an agent's modules that live above the scene:
// the path mover's movement kind (1 to 3; 0 without a mover), the path-to
// module's avoidance radius, and the walk animator's short-path distance
// with the blend-graph player of its pathing controller. Each answers
// nothing until its owner registers it.
struct PathAgentServices {
    int32_t (*mpGetMovementKind)(Agent* agent) = nullptr;
    bool (*mpGetAvoidanceRadius)(Agent* agent, float* radius) = nullptr;
    // True when the agent has a walk animator; the player may be null.
    bool (*mpGetWalkAnimatorPathing)(Agent* agent, float* shortPathDistance,
                                     WalkController** player) = nullptr;

    static void Set(const PathAgentServices& services);
    static const PathAgentServices& Get();
};
