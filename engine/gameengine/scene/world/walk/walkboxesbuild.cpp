// Walk-box path builds besides the straight one: one-segment turns and
// approaches, smooth Hermite routes over the search's crossings, routes that
// begin with a start animation of the walk controller, and the pass that
// bends a route around the request's obstacles.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"

namespace {

// GetHeadingChange is multiplied by this before GetStartCandidates, which is therefore asked in
// degrees.
constexpr float kRadiansToDegrees = 57.295776f;

// All four inputs are set before the one Recompute, so the curve is worked out from its final ends
// and tangents. The result is a raw new segment; the callers here push it onto a path and never
// delete it themselves.
HermiteCurvePathSegment* MakeHermite(const Vector3& start, const Vector3& end, const Vector3& startDir,
                                     const Vector3& endDir) {
    auto* curve = new HermiteCurvePathSegment();
    curve->SetStart(start);
    curve->SetEnd(end);
    curve->SetStartDirection(startDir);
    curve->SetEndDirection(endDir);
    curve->Recompute();
    return curve;
}

// Start to goal, leaving with the agent's facing and arriving with the goal
// orientation (flag 0x100) or along the horizontal line from start to goal.
void PlaceWholeRequest(PathBase* segment, PathRequest& request) {
    segment->SetStart(request.mStart);
    segment->SetEnd(request.mGoal);
    // This has to come before the end direction is chosen, because the fallback below reads the
    // start direction back from the segment.
    segment->SetStartRotation(request.GetAgentRotation());
    if (request.mFlags & PathRequest::eFlag_GoalOrientation) {
        segment->SetEndRotation(request.mGoalOrientation);
    } else {
        const Vector3 dir = PathBase::Horizontal(request.mGoal - request.mStart);
        // When start and goal share the same horizontal position there is no line to arrive along,
        // so the segment ends facing the way it starts. A goal directly above the start is such a
        // case.
        segment->SetEndDirection(dir.LengthSquared() > 0.0f ? dir : segment->GetStartDirection());
    }
    segment->Recompute();
    request.mpPath->PushFront(segment);
}

// Turns an offset by a quarter turn about the vertical axis; its height stays.
Vector3 QuarterTurn(const Vector3& v, bool positive) {
    // With v = (1, 0, 0) the positive turn gives (0, 0, -1) and the other one (0, 0, 1). The
    // length is kept, so an offset of clearance length still has that length after the turn.
    return positive ? Vector3(v.z, v.y, -v.x) : Vector3(-v.z, v.y, v.x);
}

}  // namespace

// ---- one-segment builds -------------------------------------------------------------------

void WalkBoxes::AddAnimationDrivenSegment(PathRequest& request) {
    // The path is checked before anything is allocated, since PlaceWholeRequest pushes onto it
    // without a test of its own.
    if (!request.mpPath) return;
    auto* segment = new AnimationDrivenPathSegment();
    segment->mAnimType.mVal = AnimationDrivenPathSegment::eStartType;
    PlaceWholeRequest(segment, request);
}

void WalkBoxes::AddHermiteSegment(PathRequest& request) {
    if (request.mpPath) PlaceWholeRequest(new HermiteCurvePathSegment(), request);
}

bool WalkBoxes::BuildTurnPath(PathRequest& request) {
    // The result comes from FinishPath alone: it returns false for a missing or empty path, so the
    // void call before it needs no status.
    AddAnimationDrivenSegment(request);
    return FinishPath(request);
}

bool WalkBoxes::BuildDirectHermitePath(PathRequest& request) {
    AddHermiteSegment(request);
    return FinishPath(request);
}

// ---- curved builds ------------------------------------------------------------------------

bool WalkBoxes::BuildCurvedPath(SearchElement* goalElement, PathRequest& request, float radius) {
    // Three ways lead out of here. Without the walk animator flag the curves go straight into the
    // request's path. Movement kind 3 takes the walk animator route, also straight into that path
    // and with no obstacle pass. Otherwise the route is built in a local path first and
    // AvoidObstacles writes the bent result to the request's path.
    if (!(request.mFlags & PathRequest::eFlag_WalkAnimator))
        return BuildHermitePath(goalElement, request, request.mGoal, radius, request.mpPath);
    const PathAgentServices& services = PathAgentServices::Get();
    Agent* agent = request.mpAgent.get();
    if (services.mpGetMovementKind && services.mpGetMovementKind(agent) == 3)
        return BuildWalkAnimatorPath(goalElement, request);
    WalkPath built;
    built.SetRequestedEnds(request.mRequestedStart, request.mRequestedGoal);
    // BuildStartAnimationPath reads the path's mEnd when the path has no segment yet, so the local
    // path needs its ends before the build begins.
    built.SetEnds(request.mStart, request.mGoal);
    PathRequest copy(request);
    // The copy fills the local path, so a failed build returns below without having written to the
    // caller's path.
    copy.SetPath(&built, false);
    if (!BuildWalkAnimatorPath(goalElement, copy)) return false;
    float clearance = 0.5f;
    // A callback that returns false may already have written to clearance, so the default of 0.5
    // is put back in that case.
    if (services.mpGetAvoidanceRadius && !services.mpGetAvoidanceRadius(agent, &clearance)) clearance = 0.5f;
    return AvoidObstacles(copy, clearance, request.mpPath);
}

bool WalkBoxes::BuildHermitePath(SearchElement* goalElement, PathRequest& request, const Vector3& goal,
                                 float radius, WalkPath* path) {
    // The route is built backwards, from the goal to the start, and each new piece is pushed to
    // the front. PullString reports where the stretch ending at a given point may begin and
    // returns the search element of that crossing, or null once the stretch begins at the
    // request's start, which ends the loop.
    if (!path || !goalElement) return false;
    // One chain serves all the PullString calls of this build, so the crossing edges are fetched
    // once. It holds for this radius only; PullChain::Range refuses another.
    const PullChain chain(*this, goalElement, radius);
    Vector3 start;
    SearchElement* q = PullString(goal, request, goalElement, radius, start, &chain);
    const Vector3 last = PathBase::Horizontal(goal - start);
    // The final curve leaves and arrives along its own horizontal line, so the request's goal
    // orientation plays no part in this build.
    path->PushFront(MakeHermite(start, goal, last, last));
    while (q) {
        const Vector3 crossing = q->mCrossing;
        Vector3 from;
        SearchElement* next = PullString(crossing, request, q, radius, from, &chain);
        // The piece that follows in walking order is already at the front of the path. Its start
        // direction becomes the end tangent of the piece before it, which keeps the heading
        // continuous at the crossing.
        const Vector3 following =
            path->GetFirstSegment() ? path->GetFirstSegment()->GetStartDirection() : last;
        // Only x and z are compared, so two crossings one above the other count as the same place
        // however far apart their heights are.
        if (std::fabs(from.x - crossing.x) < 0.05f && std::fabs(from.z - crossing.z) < 0.05f) {
            // Too close to the crossing before it to be worth a curve.
        } else if (next) {
            path->PushFront(MakeHermite(from, crossing, PathBase::Horizontal(crossing - from), following));
        } else {
            // Straight out of the start for a quarter of the stretch, then the curve.
            const Vector3 quarter = from + (crossing - from) * 0.25f;
            path->PushFront(
                MakeHermite(quarter, crossing, PathBase::Horizontal(crossing - quarter), following));
            // This is pushed after the curve so that it ends up before it. It carries q->mFrom,
            // the triangle whose edge the crossing lies on.
            path->PushFrontWithNode(new PathSegment(request.mStart, quarter, q->mFrom));
            break;
        }
        q = next;
    }
    path->RecomputeAll();
    return !path->IsEmpty();
}

bool WalkBoxes::BuildWalkAnimatorPath(SearchElement* goalElement, PathRequest& request) {
    WalkPath* path = request.mpPath;
    // Like BuildHermitePath this works from the goal back to the start, but the last curve ends in
    // the goal orientation, short stretches become straight segments, and the stretch at the start
    // can be handed to a start animation.
    if (!path || !goalElement) return false;
    const float radius = request.mRadius;
    WalkController* player = request.mpWalkController;
    if (!player) return BuildHermitePath(goalElement, request, request.mGoal, radius, path);
    // A start animation begins the walk from standing.
    const bool startAnimation = (request.mFlags & PathRequest::eFlag_StartAnimation) &&
                                player->HasGraph(WalkController::eGraph_Loop) &&
                                player->GetWalkState() == WalkController::eWalk_Inactive;
    const PullChain chain(*this, goalElement, radius);
    Vector3 start;
    SearchElement* q = PullString(request.mGoal, request, goalElement, radius, start, &chain);
    // A walk controller with no start animation to offer gets the curve.
    bool animated = false;
    // A null q means the goal can be reached in one stretch from the start, so the start animation
    // may take on the whole way.
    if (!q && startAnimation) {
        // BuildStartAnimationPath returns nothing, so its success is read from the segment count.
        // If the count has not grown, no animation was found and the plain curve below is built.
        const int32_t before = path->GetSegmentCount();
        BuildStartAnimationPath(request);
        animated = path->GetSegmentCount() > before;
    }
    if (!animated) {
        auto* curve = new HermiteCurvePathSegment();
        curve->SetStart(start);
        curve->SetEnd(request.mGoal);
        curve->SetStartDirection(PathBase::Horizontal(request.mGoal - start));
        curve->SetEndRotation(request.mGoalOrientation);
        curve->Recompute();
        path->PushFront(curve);
        while (q) {
            const Vector3 crossing = q->mCrossing;
            Vector3 from;
            // Here start always equals q->mCrossing: PullString sets both together, and the end of
            // the loop carries both over. Pulling from start is therefore the same as pulling from
            // the crossing.
            SearchElement* next = PullString(start, request, q, radius, from, &chain);
            if (!next && startAnimation) {
                PathRequest rest(request);
                // The animation only has to cover the first stretch, so its goal is the crossing
                // where the segments already built begin.
                rest.mGoal = crossing;
                BuildStartAnimationPath(rest);
                break;
            }
            const Vector3 startDir = PathBase::Horizontal(crossing - from);
            // The path cannot be empty here, because the curve to the goal was pushed before the
            // loop.
            const Vector3 following = path->GetFirstSegment()->GetStartDirection();
            // The limit is on the squared length, so it lies at about 0.707 units. A stretch of
            // 0.8 gives 0.64 and becomes a curve; one of 0.6 gives 0.36 and becomes a straight
            // segment.
            if ((crossing - from).LengthSquared() >= 0.499999f) {
                path->PushFront(MakeHermite(from, crossing, startDir, following));
            } else {
                // Without a next element the stretch begins at the request's start, where no
                // element names the triangle, so it is looked up by position.
                const int32_t tri = next ? next->mFrom : FindTriangle(from);
                path->PushFrontWithNode(new PathSegment(from, crossing, tri));
            }
            start = from;
            q = next;
        }
    }
    path->RecomputeAll();
    if (path->IsEmpty()) return false;
    path->SetEndDirection(path->GetLastSegment()->GetEndDirection());
    return true;
}

void WalkBoxes::BuildStartAnimationPath(PathRequest& request) {
    // Puts a start animation at the front of the path, followed by a curve to the request's goal
    // if the animation does not cover that distance. On a path that already has segments, the goal
    // is expected to be the point where the first of them begins.
    WalkPath* path = request.mpPath;
    if (!path) return;
    const Vector3& start = request.mStart;
    PathBase* first = path->GetFirstSegment();
    // With no segment yet, the path's own end stands in, which is why BuildCurvedPath sets the
    // ends of its local path.
    const Vector3 firstEnd = first ? first->GetEnd() : path->mEnd;
    Vector3 aim = request.mGoal;
    // Beyond 45 degrees off the first stretch the animation aims along it.
    if (Dot(PathBase::Horizontal(firstEnd - start), PathBase::Horizontal(request.mGoal - start)) <
        0.70710677f) {
        aim = firstEnd;
        if (first) {
            first->SetStart(firstEnd);
            first->Recompute();
        }
    }
    WalkController* player = request.mpWalkController;
    if (!player) return;
    const Quaternion rotation = request.GetAgentRotation();
    auto* animation = new AnimationDrivenPathSegment();
    // Both ends stay at the start for now, since the displacement is known only once an animation
    // is chosen. The segment serves first to measure the heading change the choice depends on.
    animation->mStart = animation->mEnd = start;
    animation->SetStartRotation(rotation);
    const Vector3 toAim = PathBase::Horizontal(aim - start);
    // If the aim lies straight above or below the start there is no direction to it, so the
    // animation keeps the agent's facing and asks for no turn.
    animation->SetEndDirection(toAim.LengthSquared() > 0.0f ? toAim : animation->GetStartDirection());
    animation->Recompute();
    std::vector<WalkController::StartCandidate> candidates;
    player->GetStartCandidates(WalkController::eGraph_Loop, animation->GetHeadingChange() * kRadiansToDegrees,
                               candidates);
    const WalkController::StartCandidate* chosen = nullptr;
    // The candidate with the least travel wins, and the strict comparison keeps the first of
    // equals. With distances 1.4, 0.9 and 0.9 the second is taken. The pointer refers into the
    // local vector, so it is used only within this call.
    float shortest = 100000.0f;
    for (const WalkController::StartCandidate& c : candidates)
        if (c.mTravelDistance < shortest) {
            shortest = c.mTravelDistance;
            chosen = &c;
        }
    if (!chosen) {
        // Nothing to play: the walk begins without a start animation.
        delete animation;
        return;
    }
    // The displacement is given relative to the agent, so it is rotated by the agent's rotation
    // before it is added to the start.
    animation->SetEnd(start + chosen->mDisplacement * rotation);
    animation->mAnimType.mVal = AnimationDrivenPathSegment::eStartType;
    // A second Recompute is needed because the end has moved since the first one.
    animation->Recompute();
    const float straight = (request.mGoal - start).Length();
    // An animation that travels at least the straight distance to the goal needs no curve after
    // it. With 3 units to go, one travelling 3.2 stands alone, while one travelling 1.2 is
    // followed by a curve over the rest.
    if (chosen->mTravelDistance >= straight) {
        // If the animation's reach goes past the goal, the segment after it is moved to begin
        // where the animation ends and to leave in its end direction, so the two still join.
        if (chosen->mReachDistance - straight > 1e-6f && first) {
            first->SetStart(animation->GetEnd());
            first->SetStartDirection(animation->GetEndDirection());
            first->Recompute();
        }
    } else {
        const Vector3 from = animation->GetEnd();
        const Vector3 startDir = PathBase::Horizontal(request.mGoal - from);
        // The curve takes over the start direction of the segment that follows it, or keeps its
        // own line if there is none.
        path->PushFront(
            MakeHermite(from, request.mGoal, startDir, first ? first->GetStartDirection() : startDir));
    }
    // Pushed last, so that it stands before the curve.
    path->PushFront(animation);
}

// ---- obstacle avoidance -------------------------------------------------------------------

bool WalkBoxes::AvoidObstacles(PathRequest& request, float clearance, WalkPath* out) {
    if (!out || !request.mpPath) return false;
    const WalkPath& input = *request.mpPath;
    // The work is done on a copy. Each obstacle is tested against the route as the obstacles
    // before it have left it, so their order in the request can change the result.
    WalkPath current(input);
    for (const PathObstacle& obstacle : request.mObstacles) {
        WalkPath assembled;
        bool stepped = false;
        for (PathBase* s = current.GetFirstSegment(); s; s = s->GetNext()) {
            // A start animation is played as it is and stays first.
            if (WalkPath::GetSegmentKind(s) == WalkPath::eKind_AnimationDriven) {
                assembled.PushBackWithNode(WalkPath::CloneSegment(s));
                continue;
            }
            // The distance is taken to the straight chord between the segment's ends, not to the
            // curve itself, so a strongly bowed curve is judged by its chord.
            PathSegment chord(s->GetStart(), s->GetEnd());
            Vector3 closest;
            float distance = 0.0f, along = 0.0f;
            chord.GetClosestPoint(closest, obstacle.mPosition, distance, along, Vector3());
            // A segment is kept if its closest point is its own start, if this obstacle has
            // already caused a side step, or if it passes far enough away. With an obstacle radius
            // of 0.3 and a clearance of 0.5, a distance of 0.4 is bent and one of 0.6 is kept. The
            // small tolerance keeps a route lying exactly at the limit from being bent for a
            // rounding error.
            if ((closest - s->GetStart()).LengthSquared() < 1e-12f || stepped ||
                distance >= std::max(obstacle.mRadius, clearance) - 1e-6f) {
                assembled.PushBackWithNode(WalkPath::CloneSegment(s));
                continue;
            }
            // True means the side step already runs to the end of the next segment. That one is
            // stepped over here, and the loop then moves on to the one after it.
            if (BuildSideStepForRequest(request, s, closest, obstacle.mPosition, clearance, s->GetNext(),
                                        &assembled))
                s = s->GetNext();
            stepped = true;
        }
        // Without a side step the assembled copy is dropped and the current route stays.
        if (stepped) current.MoveSegmentsFrom(assembled);
    }
    // The input may be the output itself.
    const Vector3 ends[6] = {input.mStart,          input.mEnd,
                             input.mRequestedStart, input.mRequestedGoal,
                             input.mStartDirection, input.mEndDirection};
    out->MoveSegmentsFrom(current);
    out->SetEnds(ends[0], ends[1]);
    out->SetRequestedEnds(ends[2], ends[3]);
    out->SetStartDirection(ends[4]);
    out->mEndDirection = ends[5];
    return !out->IsEmpty();
}

bool WalkBoxes::BuildSideStepForRequest(PathRequest& request, PathBase* segment, const Vector3& closest,
                                        const Vector3& obstacle, float clearance, PathBase* next,
                                        WalkPath* newPath) {
    return BuildSideStep(request.mpAgent.get(), request.mGoal, segment, closest, obstacle, clearance, next,
                         newPath);
}

bool WalkBoxes::BuildSideStep(Agent*, const Vector3& goal, PathBase* segment, const Vector3& closest,
                              const Vector3& obstacle, float clearance, PathBase* next, WalkPath* newPath) {
    // Replaces one segment by two that lead past the obstacle. The return value tells whether the
    // next segment was taken in as well; false means the caller still has to add it.
    if (!segment || !newPath) return false;
    const Vector3 start = segment->GetStart();
    const Vector3 away = closest - obstacle;
    // This is the point at clearance distance from the obstacle, on the side where the route
    // passes. If the route runs through the obstacle's centre there is no such side, and the
    // direction towards the segment's start is used.
    const Vector3 beside =
        obstacle + (away.LengthSquared() > 1e-12f ? away : start - obstacle).Normalized() * clearance;
    // With the obstacle at the origin, the start at (2, 0, 0) and a clearance of 0.5, d is (0.5,
    // 0, 0). The quarter turns then give k1 = (0, 0, -0.5) and k2 = (0, 0, 0.5), one on either
    // side of the obstacle as seen from the start.
    const Vector3 d = (start - obstacle).Normalized() * clearance;
    const Vector3 k1 = obstacle + QuarterTurn(d, true);
    const Vector3 k2 = obstacle + QuarterTurn(d, false);
    const bool usable1 = GetPosOnWalkBoxes(k1, 0.0f, nullptr, false, -1.0f);
    const bool usable2 = GetPosOnWalkBoxes(k2, 0.0f, nullptr, false, -1.0f);
    const Vector3* chosen = nullptr;
    // If both sides can be walked, the one nearer the goal wins; at equal distance it is k2.
    if (usable1 && (!usable2 || (k1 - goal).Length() < (k2 - goal).Length()))
        chosen = &k1;
    else if (usable2)
        chosen = &k2;
    if (chosen) {
        // Around the point beside the obstacle to where the next segment ends,
        // arriving as the replaced segment arrived.
        PathBase* reached = next ? next : segment;
        const Vector3 k = *chosen;
        HermiteCurvePathSegment* toK =
            MakeHermite(start, k, segment->GetStartDirection(), Vector3(k.x - start.x, 0.0f, k.z - start.z));
        // The second curve leaves k in the direction the first one arrives, so there is no kink
        // beside the obstacle.
        HermiteCurvePathSegment* onward =
            MakeHermite(k, reached->GetEnd(), toK->GetEndDirection(), segment->GetEndDirection());
        newPath->PushBack(toK);
        newPath->PushBack(onward);
        return next != nullptr;
    }
    // No side is walkable: up to the point at the clearance, then on to the
    // segment's end, both of the replaced kind, so the path stays whole.
    PathBase* lastAdded = newPath->GetLastSegment();
    // The heading is taken from the previous segment already in the new path, so the walk goes on
    // in the direction it came from. Only a first segment heads directly for the point beside the
    // obstacle.
    const Vector3 startDir = lastAdded ? PathBase::Horizontal(start - lastAdded->GetStart())
                                       : PathBase::Horizontal(beside - start);
    const Vector3 onwardDir = PathBase::Horizontal(segment->GetEnd() - beside);
    PathBase* toBeside = WalkPath::CloneSegment(segment);
    PathBase* onward = WalkPath::CloneSegment(segment);
    if (!toBeside || !onward) {
        // Deleting null does nothing, so this frees whichever of the two clones was made.
        delete toBeside;
        delete onward;
        return false;
    }
    toBeside->SetEnd(beside);
    toBeside->SetStartDirection(startDir);
    toBeside->SetEndDirection(onwardDir);
    toBeside->Recompute();
    onward->SetStart(beside);
    onward->SetStartDirection(onwardDir);
    onward->SetEndDirection(segment->GetEndDirection());
    onward->Recompute();
    newPath->PushBackWithNode(toBeside);
    newPath->PushBackWithNode(onward);
    // Only the one segment was replaced, so the next one is left for AvoidObstacles to copy.
    return false;
}
