// What the walk graph player's tests share: the chore stage's "hero", small
// one-entry walk graphs made in the test (an animation with a "glow" curve
// and a root mover moving along z, correspondence points from a compact
// table), managers naming them, and players made on controllers of the test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "animation/choreplaytest.h"
#include "animation/choretest.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"

namespace blendgraphmanagerinsttest {

using BGMI = BlendGraphManagerInst;

// One correspondence point: its time and window bits (bit n = window n + 1).
struct Point {
    // The tables fill these members by position, so their order must not change. For example
    // {1.0f, 0, kB, 0, kB} is a point at 1.0 that opens nothing and closes window B for both
    // ease-out and ease-in; members left off are 0.
    float mTime = 0.0f;
    uint32_t mOutOpen = 0;
    uint32_t mOutClose = 0;
    uint32_t mInOpen = 0;
    uint32_t mInClose = 0;
    uint32_t mFlags = 0;
    uint32_t mSteering = 0;
    uint32_t mTransition = 0;
};

// Each constant is a single bit, and the letter counts the window: 0x1 is bit 0 and window 1, 0x2
// window 2, 0x200 is bit 9 and window 10, 0x400 window 11.
constexpr uint32_t kA = 0x1;
constexpr uint32_t kB = 0x2;
constexpr uint32_t kJ = 0x200;
constexpr uint32_t kK = 0x400;

// Open bits go to the start flags and close bits to the end flags of the same ease direction. The
// comment of the point stays as a new point has it.
inline CorrespondencePoint MakePoint(const Point& p) {
    CorrespondencePoint c;
    c.mfTime = p.mTime;
    c.mEaseOutStartFlags = Flags(p.mOutOpen);
    c.mEaseOutEndFlags = Flags(p.mOutClose);
    c.mEaseInStartFlags = Flags(p.mInOpen);
    c.mEaseInEndFlags = Flags(p.mInClose);
    c.mFlags = Flags(p.mFlags);
    c.mSteeringFlags = Flags(p.mSteering);
    c.mTransitionFlags = Flags(p.mTransition);
    return c;
}

// The resources a test made, kept in the cache while it runs.
struct Store {
    std::vector<Handle<Animation>> mAnimations;
    std::vector<Handle<BlendGraph>> mGraphs;
    std::vector<Handle<BlendGraphManager>> mManagers;
    // Counts upwards only and is not reset by Clear, so a name is not used twice within one store.
    int32_t mMade = 0;
    void Clear() {
        // Graph entries hold handles on animations and managers hold handles on graphs, so the
        // animations are let go last, after both kinds of holder.
        mGraphs.clear();
        mManagers.clear();
        mAnimations.clear();
    }
    // Every resource of a test under a name of its own.
    std::string Unique(const char* name) { return std::to_string(++mMade) + "_" + name; }

    // An animation of `length` seconds: `curve` from 0 to 1 and the root
    // moving from the origin to (0, 0, travel).
    Handle<Animation> MakeAnimation(const char* name, float length, float travel, Symbol curve = Symbol("glow")) {
        auto* animation = new Animation();
        const std::string file = Unique(name);
        // The object's own name and the name it is cached under come from the same string, so the
        // two agree.
        animation->mName = Symbol(file);
        animation->mLength = length;
        // Both tracks have just two keys, at 0 and at the full length, so the length must be above
        // 0 for them to be distinct. A loop made with length 1.0 and travel 2.0 thus moves 2 units
        // along z in one pass.
        choreplaytest::Add(*animation, choreplaytest::Keys<float>(curve, 5, 0, {{0.0f, 0.0f}, {length, 1.0f}}));
        choreplaytest::Add(*animation,
                           choreplaytest::Keys<Transform>(BlendGraphInst::kSourceMoverName, 4, 0,
                                                          {{0.0f, Transform()},
                                                           {length, Transform(Quaternion(), Vector3(0, 0, travel))}}));
        // The handle kept in the list holds the animation for the length of the test, even if the
        // caller drops the one it gets back.
        mAnimations.emplace_back(choretest::CacheObject(animation, file.c_str()));
        return mAnimations.back();
    }

    // A one-entry graph over the animation with the given points.
    Handle<BlendGraph> MakeGraph(const char* name, bool looping, std::initializer_list<Point> points,
                                 const Handle<Animation>& animation, float length) {
        auto* graph = new BlendGraph();
        // One dimension goes with exactly one parameter and one dampening constant below. A graph
        // of more dimensions would need as many of each.
        graph->mNumDimensions = 1;
        graph->mNumGeometryDimensions = 1;
        graph->mVersion = BlendGraph::kVersion;
        graph->mParameters.PushBack(Symbol("Walk Speed"));
        graph->mDampeningConstants.PushBack(6.0f);
        graph->mBlendGraphType.mVal = looping ? BlendGraph::eBlendgraph_Looping : BlendGraph::eBlendgraph_NonLooping;
        BlendEntry entry;
        entry.mAnimOrChore.mhAnim = animation;
        // The length is passed in separately and not read from the animation, so callers must give
        // the same number to both, as the graphs below do.
        entry.mfAnimOrChoreLength = length;
        for (const Point& p : points) entry.mCorrespondencePoints.PushBack(blendgraphmanagerinsttest::MakePoint(p));
        graph->mEntries.PushBack(entry);
        BlendGraph::Geometry1D geometry;
        KeyframedValue<int32_t>::Sample key;
        key.mTime = 0.0f;
        key.mValue = 0;
        geometry.mSamples.PushBack(key);
        // The keys are worked out from the samples, so this comes after the sample is added and
        // before the geometry is handed to the graph.
        geometry.RecomputeKeys();
        graph->SetGeometry1D(geometry);
        mGraphs.emplace_back(choretest::CacheObject(graph, Unique(name).c_str()));
        return mGraphs.back();
    }

    // The usual walk graphs: a turn to face and a start of 1 s, a loop of
    // 1 s whose ease-out B opens at 0.5 and closes at 1.0, a stop of 3 s
    // whose ease-in B opens at 1.0 and closes at 2.0.
    Handle<BlendGraph> TurnGraph() {
        // Ease-out window A is open from 0.5 to 1.0, the second half of the clip, while the root
        // moves half a unit in all.
        return MakeGraph("turn.bgh", false, {{0.0f}, {0.5f, kA}, {1.0f, 0, kA}}, MakeAnimation("turn.anm", 1.0f, 0.5f),
                         1.0f);
    }
    Handle<BlendGraph> StartGraph() {
        // The second point, at 0.4, carries only a steering bit. Ease-out window J opens at 0.6
        // and closes with the end of the clip at 1.0.
        return MakeGraph("start.bgh", false,
                         {{0.0f}, {0.4f, 0, 0, 0, 0, 0, 0x1}, {0.6f, kJ}, {1.0f, 0, kJ}},
                         MakeAnimation("start.anm", 1.0f, 1.0f), 1.0f);
    }
    Handle<BlendGraph> LoopGraph() {
        // Ease-in window B spans the whole loop, from 0.0 to 1.0, and ease-out B its second half.
        // The curve is named "tint" where the other graphs use "glow", so a test can tell the
        // loop's share from theirs.
        return MakeGraph("loop.bgh", true, {{0.0f, 0, 0, kB}, {0.5f, kB}, {1.0f, 0, kB, 0, kB}},
                         MakeAnimation("loop.anm", 1.0f, 2.0f, Symbol("tint")), 1.0f);
    }
    Handle<BlendGraph> StopGraph(std::initializer_list<Point> points = {{0.0f}, {1.0f, 0, 0, kB}, {2.0f, 0, 0, 0, kB},
                                                                        {3.0f, 0, 0, 0, 0, 0x8}}) {
        // Points given by a test replace the whole table, while the animation remains 3 seconds
        // long, so their times should lie between 0 and 3.
        return MakeGraph("stop.bgh", false, points, MakeAnimation("stop.anm", 3.0f, 1.5f), 3.0f);
    }
    Handle<BlendGraphManager> MakeManager(const char* name, const Handle<BlendGraph>& turn,
                                          const Handle<BlendGraph>& start, const Handle<BlendGraph>& loop,
                                          const Handle<BlendGraph>& stop, float transitionTime = 0.25f) {
        // A test that wants a walk without one of its parts can pass an empty handle in that
        // place; the handles are stored here without being looked at.
        auto* manager = new BlendGraphManager();
        manager->mhTurnToFaceGraph = turn;
        manager->mhFreewalkStartGraph = start;
        manager->mhFreewalkLoopGraph = loop;
        manager->mhFreewalkStopGraph = stop;
        manager->mfTransitionTime = transitionTime;
        mManagers.emplace_back(choretest::CacheObject(manager, Unique(name).c_str()));
        return mManagers.back();
    }
    Handle<BlendGraphManager> FullManager(float transitionTime = 0.25f) {
        // C++ leaves the order in which these arguments are evaluated open, so the number in front
        // of each graph's name can differ between compilers. Tests should use the handles and not
        // spell out such names.
        return MakeManager("walk.bgm", TurnGraph(), StartGraph(), LoopGraph(), StopGraph(), transitionTime);
    }

};

}  // namespace blendgraphmanagerinsttest

class BlendGraphManagerInstTest : public ChorePlayTest {
protected:
    using BGMI = BlendGraphManagerInst;
    using Point = blendgraphmanagerinsttest::Point;

    // The priority is a static setting, so it is put back to -599 both here and in TearDown. A
    // test that changes it then affects neither the next test of this fixture nor other suites.
    void SetUp() override {
        ChorePlayTest::SetUp();
        BGMI::SetWalkGraphPriority(-599);
        OpenStage();
    }
    void TearDown() override {
        // The store's handles are released before the base class takes down what the test ran on.
        mStore.Clear();
        ChorePlayTest::TearDown();
        BGMI::SetWalkGraphPriority(-599);
    }

    // The controller is already looping and playing when the player is created on it. Each call
    // replaces mpOwner, so a test that makes two players has to keep the first controller's
    // pointer itself.
    BGMI* Player(const Handle<BlendGraphManager>& manager, int32_t mode = BGMI::eBGMMode_Freewalk) {
        mpOwner = Controller();
        mpOwner->SetLooping(true);
        mpOwner->Play();
        return BGMI::Create(manager, mpHero, mpOwner, mode);
    }

    // Looks the record up with find, since indexing the map would create a record for a kind the
    // player never had. The pointer refers into the player's map and is good only while that
    // record stays there.
    static BGMI::PlaybackData* Data(BGMI* player, int32_t kind) {
        auto it = player->mPlaybackData.find(BGMI::GetGraphKey(kind));
        return it == player->mPlaybackData.end() ? nullptr : &it->second;
    }
    // Null has two meanings here: there is no record for the kind, or there is one without a graph
    // instance. Data tells them apart.
    static BlendGraphInst* Graph(BGMI* player, int32_t kind) {
        BGMI::PlaybackData* data = Data(player, kind);
        return data ? data->mpGraphInst : nullptr;
    }
    // The player reports the kinds as floats; they are turned back into integers, in the order
    // given, so that tests can compare them with a plain list.
    static std::vector<int32_t> Queued(BGMI* player) {
        DCArray<float> kinds;
        player->GetQueuedKinds(kinds);
        std::vector<int32_t> out;
        for (int32_t i = 0; i < kinds.GetSize(); ++i) out.push_back(int32_t(kinds[i]));
        return out;
    }
    // A kind of 0 stands for having no current record, and the same holds for the next one below,
    // so a test can compare without checking for null first.
    static int32_t CurrentKind(BGMI* player) { return player->mpCurrent ? player->mpCurrent->mKind : 0; }
    static int32_t NextKind(BGMI* player) { return player->mpNext ? player->mpNext->mKind : 0; }

    Handle<Animation> MakeAnimation(const char* name, float length, float travel) {
        return mStore.MakeAnimation(name, length, travel);
    }
    Handle<BlendGraph> MakeGraph(const char* name, bool looping, std::initializer_list<Point> points,
                                 const Handle<Animation>& animation, float length) {
        return mStore.MakeGraph(name, looping, points, animation, length);
    }
    Handle<BlendGraph> TurnGraph() { return mStore.TurnGraph(); }
    Handle<BlendGraph> StartGraph() { return mStore.StartGraph(); }
    Handle<BlendGraph> LoopGraph() { return mStore.LoopGraph(); }
    Handle<BlendGraph> StopGraph() { return mStore.StopGraph(); }
    // This overload passes a test's own points on, while the one without arguments leaves the
    // store's default table in force.
    Handle<BlendGraph> StopGraph(std::initializer_list<Point> points) { return mStore.StopGraph(points); }
    Handle<BlendGraphManager> MakeManager(const char* name, const Handle<BlendGraph>& turn,
                                          const Handle<BlendGraph>& start, const Handle<BlendGraph>& loop,
                                          const Handle<BlendGraph>& stop, float transitionTime = 0.25f) {
        return mStore.MakeManager(name, turn, start, loop, stop, transitionTime);
    }
    Handle<BlendGraphManager> FullManager(float transitionTime = 0.25f) { return mStore.FullManager(transitionTime); }
    // Repeated as members so that test bodies can write them without the namespace. The fourth
    // constant, kK, is not among them and needs its full name.
    static constexpr uint32_t kA = blendgraphmanagerinsttest::kA;
    static constexpr uint32_t kB = blendgraphmanagerinsttest::kB;
    static constexpr uint32_t kJ = blendgraphmanagerinsttest::kJ;

    // Null until Player is called, and then the controller of the latest player.
    PlaybackController* mpOwner = nullptr;
    blendgraphmanagerinsttest::Store mStore;
};
