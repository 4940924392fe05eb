// Walk boxes: loading a stored box of 1,000 quads (the member read, the
// quads turned into triangles, the update) against the generic member read
// of the same stream alone; and the path search across a grid of 100 by 100
// quads, corner to corner, against the same best-first expansion over a
// std::priority_queue of indices into a std::vector. Each pair alternates
// within one iteration; the counters give the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <queue>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace walkboxes_bench {

// Builds flat quad grids, writes them to bytes and reads them back, then times the load and the
// path search on the result. Both benchmarks take their data the same way: QuadGrid fills vertices
// and quads only, Stored serializes them, and Read through the type's own operation yields the box
// with triangles that the search needs. Seed and ReferenceSearch start from the same edges and
// crossing points, so both searches answer one request. Environment comes first in each benchmark,
// before a box or type description is used; its static initializer does the setup once, however
// many benchmarks call it.
void Environment() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)ready;
}

// A level grid of nx by nz unit quads as the tool stores it.
WalkBoxes QuadGrid(int32_t nx, int32_t nz) {
    WalkBoxes box;
    for (int32_t i = 0; i <= nx; ++i)
        for (int32_t k = 0; k <= nz; ++k) {
            WalkBoxes::Vert v;
            v.mPos = Vector3(float(i), 0.0f, float(k));
            box.mVerts.PushBack(v);
        }
    // Vertices were pushed with k running fastest, so a step in i skips a whole row of nz + 1.
    // With nz = 25, at(1, 0) is 26 and the first quad gets vertices 0, 1, 26 and 27.
    const auto at = [nz](int32_t i, int32_t k) { return i * (nz + 1) + k; };
    for (int32_t i = 0; i < nx; ++i)
        for (int32_t k = 0; k < nz; ++k) {
            WalkBoxes::Quad q;
            // The corners go in row pairs, not around the outline: 1 and 2 are diagonal to each
            // other.
            q.mVerts[0] = at(i, k);
            q.mVerts[1] = at(i, k + 1);
            q.mVerts[2] = at(i + 1, k);
            q.mVerts[3] = at(i + 1, k + 1);
            box.mQuads.PushBack(q);
        }
    return box;
}

// A null or empty stream and a failed read all give an empty vector; a short read is cut to the
// bytes that arrived.
std::vector<uint8_t> Contents(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> out(stream ? size_t(stream->GetSize()) : 0);
    if (out.empty()) return out;
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = uint32_t(out.size());
    op.mOffset = 0;
    if (!stream->Read(op)) return {};
    out.resize(op.mDone);
    return out;
}

std::vector<uint8_t> Stored(WalkBoxes& box) {
    MetaStream writer;
    bool compress = false;
    writer.BeginWrite(nullptr, &compress);
    // The stream's mode decides the direction: this same operation writes here and loads in Read,
    // where the stream is attached for reading.
    Meta::PerformOperation(&box, GetMetaClassDescription<WalkBoxes>(), nullptr, MetaOperation_Serialize,
                           &writer);
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    return Contents(written);
}

// Reads the bytes into the box, through its own operation or the generic
// member read alone.
int32_t Read(std::vector<uint8_t>& bytes, WalkBoxes& box, bool generic) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.wbox"), bytes.data(), bytes.size());
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(source, MetaStream::eMode_Read, &compress)) return eMetaOp_Fail;
    MetaClassDescription* type = GetMetaClassDescription<WalkBoxes>();
    const int32_t result =
        generic ? Meta::DefaultSerialize(&box, type, nullptr, &stream)
                : Meta::PerformOperation(&box, type, nullptr, MetaOperation_Serialize, &stream);
    stream.Close();
    return result;
}

// Goal: the whole load at most 20 times the member read (<= 20x).
void BM_LoadWalkBoxesVsMemberRead(benchmark::State& state) {
    Environment();
    // 40 by 25 makes the 1,000 quads, on 41 * 26 = 1,066 vertices.
    WalkBoxes source = QuadGrid(40, 25);
    std::vector<uint8_t> bytes = Stored(source);
    benchclock::Timing load, members;
    int64_t tris = 0;
    for (auto _ : state) {
        load.Measure([&] {
            // Each pass reads into a new box, so nothing is appended to or reused from an earlier
            // load. Building and destroying the box and opening the stream are timed on both
            // sides.
            WalkBoxes box;
            if (Read(bytes, box, false) != eMetaOp_Succeed) state.SkipWithError("the load failed");
            tris += box.mTris.GetSize();
        });
        members.Measure([&] {
            WalkBoxes box;
            if (Read(bytes, box, true) != eMetaOp_Succeed) state.SkipWithError("the member read failed");
            tris += box.mQuads.GetSize();
        });
    }
    benchmark::DoNotOptimize(tris);
    const double n = double(state.iterations());
    state.counters["load_us"] = 1e6 * load.wall / n;
    state.counters["members_us"] = 1e6 * members.wall / n;
    state.counters["load_vs_members"] = load.wall / members.wall;
}
BENCHMARK(BM_LoadWalkBoxesVsMemberRead)->Unit(benchmark::kMicrosecond);

// The first elements out of the start triangle, as the path search seeds them.
void Seed(WalkBoxes& box, PathRequest& request, int32_t startTri, SearchSet& open) {
    // The same box is searched in every iteration, so a mark left on a triangle would otherwise
    // carry over into the next search.
    for (WalkBoxes::Tri& tri : box.mTris)
        tri.mFlags.Clear(WalkBoxes::eTri_Visited);
    for (int32_t e = 0; e < 3; ++e) {
        const WalkBoxes::Edge& edge = box.mTris[startTri].mEdgeInfo[e];
        if (!(edge.mFlags & WalkBoxes::eEdge_Shared) || !box.IsUsable(edge.mEdgeDest)) continue;
        SearchElement* element = open.NewElement();
        // A first element has no earlier triangle, so both ends name the start; the edge tells
        // where it leads.
        element->mFrom = element->mTo = startTri;
        element->mEdge = e;
        element->mCrossing =
            box.GetCrossingPointForSegment(startTri, e, request.mRadius, request.mStart, request.mGoal);
        element->mCost = (request.mStart - element->mCrossing).Length();
        element->mDistanceToGoal = (element->mCrossing - request.mGoal).Length();
        open.Insert(element);
    }
}

// The same expansion: elements in a vector, the open set a heap of their
// indices, visited triangles in a vector of bytes. The count of elements
// taken when the goal triangle is reached.
struct Element {
    // The element leaves triangle from through its edge number edge, into to. Links are indices
    // into the element vector, because push_back may move the elements; previous is -1 for those
    // out of the start triangle.
    int32_t from, to, edge, previous;
    float cost, distance;
    Vector3 crossing;
};

int64_t ReferenceSearch(const WalkBoxes& box, const PathRequest& request, int32_t startTri, int32_t goalTri,
                        std::vector<Element>& elements, std::vector<uint8_t>& visited) {
    elements.clear();
    // clear and assign keep the capacity of the caller's vectors, so later iterations seldom
    // allocate for them.
    visited.assign(size_t(box.mTris.GetSize()), 0);
    const auto later = [&elements](int32_t a, int32_t b) {
        const float sa = elements[a].cost + elements[a].distance,
                    sb = elements[b].cost + elements[b].distance;
        // std::priority_queue keeps the greatest on top, so "later" must be true for the worse
        // element. The lowest cost plus distance comes out first, and a tie goes to the one nearer
        // the goal: 2 + 3 is taken before 1 + 4.
        if (sa != sb) return sa > sb;
        return elements[a].distance > elements[b].distance;
    };
    std::priority_queue<int32_t, std::vector<int32_t>, decltype(later)> open(later);
    for (int32_t e = 0; e < 3; ++e) {
        const WalkBoxes::Edge& edge = box.mTris[startTri].mEdgeInfo[e];
        if (!(edge.mFlags & WalkBoxes::eEdge_Shared) || !box.IsUsable(edge.mEdgeDest)) continue;
        const Vector3 c =
            box.GetCrossingPointForSegment(startTri, e, request.mRadius, request.mStart, request.mGoal);
        elements.push_back(
            {startTri, startTri, e, -1, (request.mStart - c).Length(), (c - request.mGoal).Length(), c});
        // The element must be in the vector before its index is pushed, since the push compares
        // through that index.
        open.push(int32_t(elements.size() - 1));
    }
    int64_t taken = 0;
    while (!open.empty()) {
        const int32_t index = open.top();
        open.pop();
        ++taken;
        // A copy, not a reference: the push_back below may reallocate the vector while e is still
        // being read.
        const Element e = elements[size_t(index)];
        // Triangles are marked when an element leaving them is taken, not when it is queued, so
        // one triangle can be queued by several routes. The mark also stops the expansion from
        // going straight back.
        visited[size_t(e.from)] = 1;
        const int32_t n = box.mTris[e.from].mEdgeInfo[e.edge].mEdgeDest;
        if (n == goalTri) return taken;
        if (!box.IsUsable(n)) continue;
        for (int32_t i = 0; i < 3; ++i) {
            const WalkBoxes::Edge& edge = box.mTris[n].mEdgeInfo[i];
            const int32_t m = edge.mEdgeDest;
            // The test for a negative neighbour has to stand before the lookup in visited, where
            // -1 would become a huge index.
            if (!(edge.mFlags & WalkBoxes::eEdge_Shared) || m < 0 || visited[size_t(m)] || !box.IsUsable(m))
                continue;
            const Vector3 c =
                box.GetCrossingPointForSegment(n, i, request.mRadius, e.crossing, request.mGoal);
            // The cost grows by the leg from the last crossing to this one, while the distance is
            // the straight line left to the goal. A cost of 2 and a leg of 0.5 give 2.5.
            elements.push_back(
                {n, m, i, index, e.cost + (e.crossing - c).Length(), (c - request.mGoal).Length(), c});
            open.push(int32_t(elements.size() - 1));
        }
    }
    // The open set ran dry without reaching the goal; the count alone does not show this.
    return taken;
}

// Goal: the search at most 3 times the plain heap (<= 3x).
void BM_SearchPathVsPriorityQueue(benchmark::State& state) {
    Environment();
    WalkBoxes box;
    {
        // The grid goes through a store and a load because QuadGrid makes no triangles. The inner
        // scope frees the source box and the bytes before timing begins.
        WalkBoxes stored = QuadGrid(100, 100);
        std::vector<uint8_t> bytes = Stored(stored);
        if (Read(bytes, box, false) != eMetaOp_Succeed) state.SkipWithError("the grid did not load");
    }
    // The points lie inside the first and the last quad, a quarter unit from the outer corners of
    // a grid that spans 0 to 100.
    const Vector3 start(0.25f, 0.0f, 0.25f), goal(99.75f, 0.0f, 99.75f);
    const int32_t startTri = box.FindTriangle(start), goalTri = box.FindTriangle(goal);
    std::vector<Element> elements;
    std::vector<uint8_t> visited;
    benchclock::Timing search, reference;
    int64_t segments = 0, taken = 0;
    for (auto _ : state) {
        // Path, request and open set are new in each iteration, so no search sees segments or
        // elements of the last. The path is declared before the request that points to it and so
        // outlives it.
        WalkPath path;
        PathRequest request(start, goal, {}, nullptr, Quaternion());
        request.mRadius = 0.3f;
        request.SetPath(&path, false);
        SearchSet open;
        // Seeding happens before the clock starts; the measured part is SearchPath alone.
        Seed(box, request, startTri, open);
        search.Measure([&] {
            if (!box.SearchPath(request, startTri, goalTri, open)) state.SkipWithError("no path");
        });
        segments += path.GetSegmentCount();
        reference.Measure(
            [&] { taken += ReferenceSearch(box, request, startTri, goalTri, elements, visited); });
    }
    benchmark::DoNotOptimize(segments);
    benchmark::DoNotOptimize(taken);
    const double n = double(state.iterations());
    state.counters["search_us"] = 1e6 * search.wall / n;
    state.counters["heap_us"] = 1e6 * reference.wall / n;
    // Every iteration runs the same reference search, so this average is the count for one search.
    state.counters["taken"] = double(taken) / n;
    state.counters["search_vs_heap"] = search.wall / reference.wall;
}
BENCHMARK(BM_SearchPathVsPriorityQueue)->Unit(benchmark::kMicrosecond);

}  // namespace walkboxes_bench
