// Walk-box path search: start and goal moved onto the boxes, the best-first
// search over triangles with a straight-line estimate and crossing points on
// the shrunk shared edges, the nearest reachable point when the goal cannot
// be reached, and the straight build with its string pulling.
#include <cmath>
#include <cstring>

#include "gameengine/core/log/log.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"

namespace {

float HorizontalDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

bool WalkBoxes::FinishPath(PathRequest& request) {
    WalkPath* path = request.mpPath;
    // An empty path counts as a failure. The builders rely on this when they end with FinishPath.
    if (!path || path->IsEmpty()) return false;
    PathBase* first = path->GetFirstSegment();
    PathBase* last = path->GetLastSegment();
    // The ends come from the segments actually built, not from the request, while the requested
    // ends below keep what was asked for. The two can differ after a point has been moved onto the
    // boxes or when only part of the way was found.
    path->SetEnds(first->GetStart(), last->GetEnd());
    // A turn in place starts facing where the turn ends.
    path->SetStartDirection((request.mFlags & PathRequest::eFlag_TurnOnly) ? first->GetEndDirection()
                                                                           : first->GetStartDirection());
    path->SetEndDirection(last->GetEndDirection());
    path->SetRequestedEnds(request.mRequestedStart, request.mRequestedGoal);
    return true;
}

bool WalkBoxes::FindPathForRequest(PathRequest& request) {
    if (!request.mpPath) {
        EngineLog("scene", "walk boxes \"%s\": a path request carries no path to fill", mName.c_str());
        return false;
    }
    // Old segments are dropped first because the builders only push to the front. The second
    // search for a partial path also comes through here and so begins with an empty path.
    request.mpPath->Clear();
    // Turning is tested first, so a request with both flags set is built as a turn.
    if (request.mFlags & PathRequest::eFlag_TurnOnly) return BuildTurnPath(request);
    if (request.mFlags & PathRequest::eFlag_Direct) return BuildDirectHermitePath(request);
    return FindPath(request);
}

bool WalkBoxes::FindPath(PathRequest& request) {
    // SearchPath marks the triangles it has left, and the marks stay on the boxes after a search,
    // so they are cleared before the next one.
    for (Tri& tri : mTris)
        tri.mFlags.Clear(eTri_Visited);
    const float heightOffset = (request.mFlags & PathRequest::eFlag_WalkAnimator) ? 0.0f : -1.0f;
    // A point that already lies on a triangle is left alone. Any other is moved onto the boxes in
    // the request itself and then looked up again, so everything after this works with the moved
    // start and goal. The result stays negative if no triangle is found even then.
    const auto onBoxes = [&](Vector3& point) {
        int32_t tri = FindTriangle(point);
        if (tri < 0) {
            GetPosOnWalkBoxes(point, request.mRadius, &point, false, heightOffset);
            tri = FindTriangle(point);
        }
        return tri;
    };
    const int32_t startTri = onBoxes(request.mStart);
    const int32_t goalTri = onBoxes(request.mGoal);
    if (startTri < 0 || goalTri < 0) return false;

    if (startTri != goalTri) {
        SearchSet open;
        // The search runs over edges, not triangles, and begins with each shared edge of the start
        // triangle that leads to a usable one.
        for (int32_t e = 0; e < 3; ++e) {
            const Edge& edge = mTris[startTri].mEdgeInfo[e];
            if (!(edge.mFlags & eEdge_Shared) || !IsUsable(edge.mEdgeDest)) continue;
            SearchElement* element = open.NewElement();
            // These first elements name the start triangle on both sides and have no predecessor.
            // If no later one comes nearer the goal, the start triangle can thus be the nearest
            // triangle of a partial path.
            element->mFrom = element->mTo = startTri;
            element->mEdge = e;
            element->mCrossing =
                GetCrossingPointForSegment(startTri, e, request.mRadius, request.mStart, request.mGoal);
            // The cost is the way walked so far and the distance the straight line still to go.
            // Both are filled in before Insert, so the set receives a complete element.
            element->mCost = (request.mStart - element->mCrossing).Length();
            element->mDistanceToGoal = (element->mCrossing - request.mGoal).Length();
            open.Insert(element);
        }
        const bool found = SearchPath(request, startTri, goalTri, open);
        // FinishPath stands first so that it runs whatever the search reported.
        return FinishPath(request) && found;
    }

    if (request.mFlags & PathRequest::eFlag_WalkAnimator) {
        if (!request.mpAgent || !request.mpWalkController) {
            // Without an agent or a controller the animator cannot drive the walk, so the flag is
            // dropped and the plain curve below is built.
            request.mFlags &= ~PathRequest::eFlag_WalkAnimator;
        } else if (const PathAgentServices& services = PathAgentServices::Get();
                   services.mpGetWalkAnimatorPathing) {
            // The service gets the address of this limit and may replace it; otherwise a way
            // shorter than 1.5 units counts as short.
            float shortPath = 1.5f;
            WalkController* pathing = nullptr;
            if (services.mpGetWalkAnimatorPathing(request.mpAgent.get(), &shortPath, &pathing) &&
                request.mpWalkController->HasGraph(WalkController::eGraph_Start) &&
                !(request.mFlags & PathRequest::eFlag_TurnOnly) &&
                HorizontalDistance(request.mStart, request.mGoal) < shortPath && pathing &&
                pathing->HasGraph(WalkController::eGraph_Start)) {
                // The flags are set before the build because FinishPath reads the turn flag to
                // decide which direction the path starts with.
                request.mFlags |= PathRequest::eFlag_TurnOnly | PathRequest::eFlag_Direct;
                return BuildTurnPath(request);
            }
        }
    }
    // Within a single triangle there is no edge to cross, so one curve joins the two points, from
    // the agent's rotation to the goal orientation.
    auto* curve = new HermiteCurvePathSegment();
    curve->SetStart(request.mStart);
    curve->SetEnd(request.mGoal);
    curve->SetStartRotation(request.GetAgentRotation());
    curve->SetEndRotation(request.mGoalOrientation);
    curve->Recompute();
    request.mpPath->PushFront(curve);
    return FinishPath(request);
}

bool WalkBoxes::SearchPath(PathRequest& request, int32_t startTri, int32_t goalTri, SearchSet& open) {
    (void)startTri;
    float bestDistance = 9999999.0f;
    int32_t nearestTri = -1;
    const int32_t count = mTris.GetSize();
    while (!open.IsEmpty()) {
        // The element is out of the open set but stays allocated until Release, since later
        // elements and the path build follow mpPrevious back to it.
        SearchElement* e = open.TakeFirst();
        mTris[e->mFrom].mFlags.Set(eTri_Visited);
        // Remembers where the search came nearest the goal, for the partial path. At equal
        // distance the later element wins.
        if (e->mDistanceToGoal <= bestDistance) {
            bestDistance = e->mDistanceToGoal;
            nearestTri = e->mTo;
        }
        const int32_t n = mTris[e->mFrom].mEdgeInfo[e->mEdge].mEdgeDest;
        // The goal is recognised when an element is taken out, not when it is inserted, so a
        // cheaper way still in the set gets its turn first. The test also comes before IsUsable,
        // which is therefore not asked about the goal triangle here.
        if (n == goalTri) {
            // The builders get a radius of 0. The crossing points were already placed with the
            // request's radius, and string pulling tests its lines against the edges for radius 0.
            const bool built = UseCurvedPaths
                                   ? BuildCurvedPath(e, request, 0.0f)
                                   : BuildStraightPath(e, request, request.mGoal, 0.0f, request.mpPath);
            // Only after the build, which reads the chain of elements.
            open.Release();
            return built;
        }
        if (!IsUsable(n)) continue;
        const Tri& next = mTris[n];
        for (int32_t i = 0; i < 3; ++i) {
            const Edge& edge = next.mEdgeInfo[i];
            const int32_t m = edge.mEdgeDest;
            // The edge leading back to the triangle just left is not excluded here. It is queued
            // like the others and meets the IsUsable test when it is taken out.
            if (!(edge.mFlags & eEdge_Shared) || m < 0 || m >= count || mTris[m].mFlags.Test(eTri_Closed))
                continue;
            SearchElement* element = open.NewElement();
            element->mFrom = n;
            element->mTo = m;
            element->mEdge = i;
            element->mpPrevious = e;
            // Each crossing is chosen from the previous crossing towards the goal, so the cost
            // below adds up a connected line. If the way to e cost 2.0 and this step is 1.5 long,
            // the new element costs 3.5.
            element->mCrossing =
                GetCrossingPointForSegment(n, i, request.mRadius, e->mCrossing, request.mGoal);
            element->mCost = e->mCost + (e->mCrossing - element->mCrossing).Length();
            element->mDistanceToGoal = (element->mCrossing - request.mGoal).Length();
            open.Insert(element);
        }
    }
    open.Release();
    if (nearestTri < 0 || !(request.mFlags & PathRequest::eFlag_PartialPath)) return false;
    // The goal cannot be reached: walk to the point nearest it on the
    // nearest triangle reached.
    PathRequest partial(request);
    // Only the copy's goal is moved, so the caller's request keeps the goal it asked for.
    GetPointOnTri(nearestTri, request.mGoal, request.mRadius, &partial.mGoal, false);
    // Clearing the flag allows just one second attempt. If that one fails too it returns false and
    // does not come back here.
    partial.mFlags &= ~PathRequest::eFlag_PartialPath;
    return FindPathForRequest(partial);
}

PullChain::PullChain(const WalkBoxes& boxes, SearchElement* goalElement, float radius) : mRadius(radius) {
    // Index 0 is the element at the goal, and the indices grow towards the start. The edge ends
    // are kept in four separate arrays so that LineCrossesEdges can load four neighbouring values
    // at once.
    for (SearchElement* e = goalElement; e; e = e->mpPrevious) {
        // The index is written into the element itself, so a chain built later over the same
        // elements overwrites it. Range therefore checks that the element really stands at its
        // index.
        e->mChainIndex = int32_t(mElements.size());
        mElements.push_back(e);
        Vector3 a, b;
        boxes.GetCrossingSegment(e->mFrom, e->mEdge, radius, a, b);
        mAX.push_back(a.x);
        mAZ.push_back(a.z);
        mBX.push_back(b.x);
        mBZ.push_back(b.z);
    }
}

void PullChain::SetOrigin(const Vector3& origin) const {
    // PullString tests many targets from one end point, so the differences are kept until the
    // point changes. The bits are compared rather than the values, so 0 and -0 count as different
    // and the kept differences are exactly those a fresh calculation would give. Height is
    // ignored.
    if (mbHasOrigin && std::memcmp(&mOriginX, &origin.x, sizeof(float)) == 0 &&
        std::memcmp(&mOriginZ, &origin.z, sizeof(float)) == 0)
        return;
    const size_t n = mElements.size();
    mRelAX.resize(n);
    mRelAZ.resize(n);
    mRelBX.resize(n);
    mRelBZ.resize(n);
    for (size_t i = 0; i < n; ++i) {
        mRelAX[i] = mAX[i] - origin.x;
        mRelAZ[i] = mAZ[i] - origin.z;
        mRelBX[i] = mBX[i] - origin.x;
        mRelBZ[i] = mBZ[i] - origin.z;
    }
    mOriginX = origin.x;
    mOriginZ = origin.z;
    mbHasOrigin = true;
}

bool PullChain::Range(const SearchElement* element, const SearchElement* stop, float radius, int32_t& begin,
                      int32_t& end) const {
    const auto mine = [this](const SearchElement* e) {
        return e && e->mChainIndex >= 0 && size_t(e->mChainIndex) < mElements.size() &&
               mElements[size_t(e->mChainIndex)] == e;
    };
    // The stored edges hold for one radius, so it must match exactly, and both elements must
    // belong to this chain. On false the caller follows the links instead.
    if (radius != mRadius || !mine(element) || (stop && !mine(stop))) return false;
    begin = element->mChainIndex;
    // Following the links from the element meets the stop only when it lies
    // further along; otherwise the test runs to the chain's end.
    end = stop && stop->mChainIndex >= begin ? stop->mChainIndex : int32_t(mElements.size());
    return true;
}

bool WalkBoxes::BuildStraightPath(SearchElement* goalElement, PathRequest& request, const Vector3& goal,
                                  float radius, WalkPath* path) {
    if (!path || !goalElement) return false;
    const PullChain chain(*this, goalElement, radius);
    Vector3 start;
    SearchElement* p = PullString(goal, request, goalElement, radius, start, &chain);
    // The last stretch lies in front of the others in the build order: the path grows from the
    // goal backwards, and start now holds the point this segment begins at.
    path->PushFrontWithNode(new PathSegment(start, goal, goalElement->mTo));
    while (p) {
        // PullString overwrites start with the beginning of the stretch that ends at p's crossing.
        // It returns null when that is the request's start, so the path then reaches all the way
        // back.
        SearchElement* next = PullString(p->mCrossing, request, p, radius, start, &chain);
        path->PushFrontWithNode(new PathSegment(start, p->mCrossing, p->mFrom));
        p = next;
    }
    return !path->IsEmpty();
}

SearchElement* WalkBoxes::PullString(const Vector3& end, PathRequest& request, SearchElement* element,
                                     float radius, Vector3& outStart, const PullChain* chain) {
    // Finds how far back a straight line from end can reach. The start of the line goes to
    // outStart, and the element whose crossing it is gets returned; null means the line reaches
    // the request's start.
    SearchElement* r = element ? element->mpPrevious : nullptr;
    const float d = HorizontalDistance(request.mStart, end);
    // Height difference over horizontal distance, from the request's start to end. A rise of 0.3
    // over 15 units gives 0.02 and is pulled straight; 0.6 over 15 gives 0.04 and is not. Points
    // almost above each other get a huge slope instead of a division by nearly zero.
    const float slope = d >= 1e-6f ? std::fabs(request.mStart.y - end.y) / d : 999999.9f;
    if (!r || slope >= 0.029999f) {
        // Sloped ground keeps every crossing point.
        outStart = r ? r->mCrossing : request.mStart;
        return r;
    }
    outStart = r->mCrossing;
    bool tested = false;
    bool lastClear = false;
    // Goes back one crossing at a time while the line stays clear and stops at the first blocked
    // one, so crossings beyond that are never tried.
    while (SearchElement* q = r->mpPrevious) {
        tested = true;
        // Only 1 counts as clear. Both 2, a missed edge, and 0, nothing tested, end the pulling.
        lastClear = LineCrossesEdges(end, q->mCrossing, element, radius, q, chain) == 1;
        if (!lastClear) break;
        outStart = q->mCrossing;
        r = q;
    }
    // The request's start is tried only if the line was clear right back to the chain's first
    // crossing. There is no stop element this time, so the edges up to the start are all included.
    if (tested && lastClear && !r->mpPrevious &&
        LineCrossesEdges(end, request.mStart, element, radius, nullptr, chain) == 1) {
        outStart = request.mStart;
        return nullptr;
    }
    return r;
}

int32_t WalkBoxes::LineCrossesEdges(const Vector3& point, const Vector3& target, SearchElement* element,
                                    float radius, SearchElement* stop, const PullChain* chain) const {
    // Returns 1 if the flat line passes between the ends of every edge from element up to, but not
    // including, stop; 2 if it misses one; and 0 if there was no edge to test.
    Vector3 dir(target.x - point.x, 0.0f, target.z - point.z);
    const float length = dir.Length();
    // A very short line is left unscaled, to avoid dividing by almost nothing. With equal points
    // every product is zero, both ends fall on the same side, and the edge counts as missed.
    if (length > 1e-6f) dir = dir / length;
    int32_t begin = 0, end = 0;
    if (chain && chain->Range(element, stop, radius, begin, end)) {
        // Same answer as the link walk below, which tests nothing when the element is itself the
        // stop.
        if (begin >= end) return 0;
        // Every crossing is tested: the answer is whether any misses. The
        // differences to the point are the ones the links' test takes.
        chain->SetOrigin(point);
        const float* ax = chain->mRelAX.data();
        const float* az = chain->mRelAZ.data();
        const float* bx = chain->mRelBX.data();
        const float* bz = chain->mRelBZ.data();
        const float dx = dir.x, dz = dir.z;
        // Four at a time, with the same operations in the same order as one
        // at a time, so both give the same sides.
        using Four = float __attribute__((vector_size(16)));
        using FourMask = int32_t __attribute__((vector_size(16)));
        const Four vdx = {dx, dx, dx, dx}, vdz = {dz, dz, dz, dz};
        const Four zero = {0.0f, 0.0f, 0.0f, 0.0f};
        FourMask missed4 = {0, 0, 0, 0};
        int32_t i = begin;
        // With 6 edges one round handles the first four and the loop after it the other two. The
        // copies through memcpy allow begin to be any index, since the data need not be aligned
        // for the vector type.
        for (; i + 4 <= end; i += 4) {
            Four vax, vaz, vbx, vbz;
            std::memcpy(&vax, ax + i, sizeof(Four));
            std::memcpy(&vaz, az + i, sizeof(Four));
            std::memcpy(&vbx, bx + i, sizeof(Four));
            std::memcpy(&vbz, bz + i, sizeof(Four));
            // With the line along x from the origin, an edge from z = 1 to z = -1 gives 1 and -1:
            // the sides differ and the edge is crossed. From z = 1 to z = 2 both are positive, so
            // it is missed. The comparison sets a lane to all ones where it holds.
            const FourMask sideA = vdx * vaz - vdz * vax > zero;
            const FourMask sideB = vdx * vbz - vdz * vbx > zero;
            missed4 |= sideA == sideB;
        }
        // Any lane that is not zero means a miss, and the remaining edges are then skipped.
        int32_t missed = missed4[0] | missed4[1] | missed4[2] | missed4[3];
        for (; i < end && !missed; ++i) {
            const bool sideA = dx * az[i] - dz * ax[i] > 0.0f;
            const bool sideB = dx * bz[i] - dz * bx[i] > 0.0f;
            missed |= int32_t(sideA == sideB);
        }
        return missed ? 2 : 1;
    }
    // Strictly left of the line counts as one side, anything else as the other.
    const auto side = [&](const Vector3& p) {
        return dir.x * (p.z - point.z) - dir.z * (p.x - point.x) > 0.0f;
    };
    int32_t result = 0;
    for (SearchElement* e = element; e && e != stop; e = e->mpPrevious) {
        Vector3 a, b;
        GetCrossingSegment(e->mFrom, e->mEdge, radius, a, b);
        // Both ends on the same side means the line passes the edge by, and one such edge settles
        // the answer.
        if (side(a) == side(b)) return 2;
        result = 1;
    }
    return result;
}
