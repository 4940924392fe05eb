// The blend graph instance on an agent of a stage: the entries' controllers
// and mixers, the weighting of entries by the agent's parameters through the
// stored geometry of one, two and three dimensions (single entries,
// parameters at and outside the ranges, rows and layers at their keys),
// the dampening spring, frozen parameters, the rejection of weights that
// cannot be applied, and the one graph time that keeps entries in step
// through their correspondence points (wraps, clamps and Force End).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/blendgraphtest.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"

namespace blendgraphinst_test {

// Builds small blend graphs in memory, plays them on the stage's hero agent and checks the
// resulting weights, times and flags. A typical test sets the geometry and points, stores
// parameters on the agent, and passes the graph to the fixture's Instance, which supplies missing
// clips and starts it. Update then reads the parameters, weights the entries and advances the
// graph time, and the test reads the results back through the instance. Parameters live on the one
// shared agent, so instances within a test see the same values. Many tests use a step of 0 to
// weight entries without moving time.
constexpr float kNear = 1e-5f;

using blendgraphtest::Keys;
using blendgraphtest::Point;

// The weight each entry index receives from the set (summed over slots).
std::vector<float> WeightsByEntry(const BlendGraphInst::WeightSet& set, int32_t entries) {
    // Starts at zero so that an entry no slot names reports 0 instead of being absent from the
    // comparison.
    std::vector<float> out(size_t(entries), 0.0f);
    // One entry can hold several slots, for example when two keys name it, so its weights are
    // added up. A slot whose index lies outside the entries is left out of the sums, so a stray
    // index shows up here as a total below 1.
    for (int32_t i = 0; i < BlendGraphInst::kMaxWeights; ++i)
        if (set.IsUsed(i) && set.mIndices[i] < uint32_t(entries)) out[set.mIndices[i]] += set.mWeights[i];
    return out;
}

void ExpectWeights(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
    // Guards the indexing of want below. A fatal assertion in a helper leaves just the helper, so
    // the calling test still runs on after a size mismatch.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], kNear) << what << " entry " << i;
}

// Fixture that turns a graph description into a running instance. The usual order is OneDimension
// or a hand-built graph, then AddEntries, then changes to flags or types, then Instance, because
// Instance works on its own copy and later edits to the test's graph do not reach it.
class BlendGraphPlay : public BlendGraphStageTest {
protected:
    // A loaded animation with one float value of type code 8 and one of
    // another kind.
    Handle<Animation> Clip(const std::string& name) {
        auto* animation = new Animation();
        // The clip lasts 2 seconds whatever length the entry states. The two may differ on
        // purpose: a later test gives an entry length 0.75 and expects its time to wrap by that,
        // not by the clip's 2.
        animation->mLength = 2.0f;
        KeyframedValue<float>* shared = choretest::FloatValue("blend", {0.0f, 1.0f}, 0);
        // The two type codes let a test see the effect of includeOtherValues: the value of type 8
        // is blended with or without the flag, the one of type 5 is found when the flag is set.
        shared->SetType(8);
        choretest::AddValue(*animation, shared);
        KeyframedValue<float>* other = choretest::FloatValue("other", {0.0f, 1.0f}, 0);
        other->SetType(5);
        choretest::AddValue(*animation, other);
        return StoreClip(animation, name);
    }

    // Entries with clips, one per row of points (their times).
    static void AddEntries(BlendGraph& graph, const std::vector<std::vector<float>>& points,
                           float length = 2.0f) {
        // Appends, so several calls build up one graph whose entries differ in length. The clip
        // handle stays empty here and is filled in by Instance.
        for (const std::vector<float>& times : points) {
            BlendEntry entry;
            entry.mfAnimOrChoreLength = length;
            for (float t : times)
                entry.mCorrespondencePoints.PushBack(Point(t));
            graph.mEntries.PushBack(entry);
        }
    }

    // Takes the graph by value: the clips go into the copy, so the caller can pass the same graph
    // again and get a second instance with clips of its own.
    BlendGraphInst* Instance(BlendGraph graph, bool includeOtherValues = true) {
        // An entry that already has an animation or chore keeps it. The comment text "empty" is a
        // marker between test and fixture that says the entry must stay without one. Names count
        // up with the stored animations, so the first instance of a test gets clip0.anm, clip1.anm
        // and so on.
        for (int32_t i = 0; i < graph.mEntries.GetSize(); ++i)
            if (graph.mEntries[i].mAnimOrChore.IsEmpty() && !(graph.mEntries[i].mComment == "empty"))
                graph.mEntries[i].mAnimOrChore.mhAnim =
                    Clip("clip" + std::to_string(mAnimations.size()) + ".anm");
        return Play(graph, includeOtherValues);
    }

    // Each key pairs a parameter value with an entry index. Passing 0 entries leaves the list
    // empty for a test that adds its own points afterwards, so keys may name entries that do not
    // exist yet but must by the time the instance plays.
    static BlendGraph OneDimension(std::initializer_list<std::pair<float, int32_t>> keys, int32_t entries) {
        BlendGraph graph;
        graph.mNumDimensions = graph.mNumGeometryDimensions = 1;
        graph.mParameters.PushBack(Symbol("speed"));
        graph.SetGeometry1D(Keys(keys));
        // Every entry gets the same points at 0 and 1, so the blended graph points do not depend
        // on the weights.
        AddEntries(graph, std::vector<std::vector<float>>(size_t(entries), {0.0f, 1.0f}));
        return graph;
    }
};

TEST_F(BlendGraphPlay, EntriesPlayUnderChildControllersFeedingOneMixerPerValue) {
    BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 2);
    graph.mBlendGraphType.mVal = BlendGraph::eBlendgraph_NonLooping;
    BlendGraphInst* instance = Instance(graph);
    PlaybackController* graphController = instance->GetController();
    // No Update has run yet, so neither the graph's controller nor the entries' controllers
    // contribute anything.
    EXPECT_EQ(graphController->GetContribution(), 0.0f);
    ASSERT_EQ(instance->GetEntryCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        PlaybackController* c = instance->GetEntry(i)->mpController.get();
        ASSERT_NE(c, nullptr);
        // Priorities fall by one per entry, so entry 0 ranks above entry 1.
        EXPECT_EQ(c->GetPriority(), BlendGraphInst::kFirstEntryPriority - i);
        EXPECT_EQ(c->GetParent(), graphController);
        // The graph was made non-looping above, and the entries' controllers must not loop on
        // their own.
        EXPECT_FALSE(c->TestFlags(PlaybackController::eLooping));
        EXPECT_TRUE(c->TestFlags(PlaybackController::eDrivenByOwner | PlaybackController::eWalkController));
        EXPECT_EQ(c->GetLength(), 2.0f);
        EXPECT_EQ(c->GetContribution(), 0.0f);
        EXPECT_EQ(c->GetName(), Symbol(("clip" + std::to_string(i) + ".anm").c_str()));
        // The one handle held is what keeps the entry's clip; the test of stopping expects this
        // count to drop to 0.
        EXPECT_EQ(c->GetHeldHandleCount(), 1);
    }
    // Both entries' "blend" values meet in one mixer; "other" only with the flag.
    AnimationValueInterfaceBase* mixer = instance->GetBlendedAnimation().FindValue(Symbol("blend"));
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(EntryCount(mixer->AsMixer()), 2);
    EXPECT_EQ(mixer->GetType(), 8);
    EXPECT_NE(instance->GetBlendedAnimation().FindValue(Symbol("other")), nullptr);
    // A second instance from the same graph, this time without the other kinds of value, so the
    // two results differ through the flag alone.
    BlendGraphInst* plain = Instance(graph, false);
    EXPECT_EQ(plain->GetBlendedAnimation().FindValue(Symbol("other")), nullptr);
    EXPECT_NE(plain->GetBlendedAnimation().FindValue(Symbol("blend")), nullptr);
    // The graph points are the first entry's, in time order.
    ASSERT_EQ(instance->GetGraphPoints().GetSize(), 2);
    EXPECT_EQ(instance->GetGraphPoints()[1].mfTime, 1.0f);
}

TEST_F(BlendGraphPlay, AnEmptyEntryEndsTheSetUp) {
    BlendGraph graph = OneDimension({{0.0f, 0}}, 1);
    BlendEntry empty;
    // Tells Instance to leave this entry without a clip; otherwise it would be filled like the
    // rest.
    empty.mComment = "empty";
    graph.mEntries.PushBack(empty);
    graph.mEntries.PushBack(graph.mEntries[0]);
    graph.mEntries[2].mAnimOrChore.mhAnim = Clip("late.anm");
    BlendGraphInst* instance = Instance(graph);
    // Entry 2 has a clip and is still not set up: the set-up stops at the first empty entry rather
    // than skipping it, so indices of the entries that do play keep matching the graph's.
    EXPECT_EQ(instance->GetEntryCount(), 1);
}

TEST_F(BlendGraphPlay, OneDimensionWeightsByTheAgentsParameter) {
    enum Kind { eFloat, eMissing, eInteger };
    struct Case {
        const char* what;
        Kind kind;
        float value;
        std::vector<float> weights;
    };
    // Between keys the weight is linear: 0.5 on the span 0 to 2 is 0.25 of the way, giving 0.75
    // and 0.25. Outside the span the nearest key takes everything. The last two cases carry the
    // value 2, which would select entry 1 if it were read, so the full weight on entry 0 proves
    // that 0 was used.
    const Case cases[] = {
        {"between", eFloat, 0.5f, {0.75f, 0.25f}},
        {"beyond the last key", eFloat, 3.0f, {0.0f, 1.0f}},
        {"at the last key", eFloat, 2.0f, {0.0f, 1.0f}},
        {"below the first key", eFloat, -1.0f, {1.0f, 0.0f}},
        {"at the first key", eFloat, 0.0f, {1.0f, 0.0f}},
        {"missing key reads 0", eMissing, 2.0f, {1.0f, 0.0f}},
        {"key of another type reads 0", eInteger, 2.0f, {1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        PropertySet* props = mpHero->mhAgentProps.GetObject();
        // The agent keeps its properties from case to case, so the key is removed first; without
        // this the missing-key case would read the number left by the case before it.
        props->RemoveKey(Symbol("speed"));
        if (c.kind == eFloat) SetParameter("speed", c.value);
        // Stores the integer 2 under the same name, which a lookup for a float must not accept.
        if (c.kind == eInteger) props->SetKeyValue(Symbol("speed"), int32_t(c.value));
        BlendGraphInst* instance = Instance(OneDimension({{0.0f, 0}, {2.0f, 1}}, 2));
        EXPECT_TRUE(instance->Update(0.0f)) << c.what;
        ExpectWeights(WeightsByEntry(instance->GetWeights(), 2), c.weights, c.what);
        // The set of weights and the controllers are checked separately, since Update has to pass
        // each weight on as the contribution of that entry's controller.
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_NEAR(instance->GetEntry(i)->mpController->GetContribution(), c.weights[size_t(i)], kNear)
                << c.what;
    }
}

TEST_F(BlendGraphPlay, OneDimensionEdgeGeometries) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<float, int32_t>> keys;
        float parameter;
        std::vector<float> weights;
    };
    // Where two keys share the time 1, a parameter of exactly 1 belongs to the segment that starts
    // there, from entry 2 to entry 0, and is at its beginning, so entry 2 gets 1. No division by
    // the zero-length span may happen. For three keys, 2.5 lies (2.5 - 1) / (3 - 1) = 0.75 into
    // the upper segment.
    const Case cases[] = {
        {"a single entry anywhere", {{1.0f, 0}}, 7.0f, {1.0f, 0.0f, 0.0f}},
        {"a single entry below it", {{1.0f, 0}}, -7.0f, {1.0f, 0.0f, 0.0f}},
        {"equal key times: the segment after them",
         {{0.0f, 0}, {1.0f, 1}, {1.0f, 2}, {3.0f, 0}},
         1.0f,
         {0.0f, 0.0f, 1.0f}},
        {"equal key times approached from below",
         {{0.0f, 0}, {1.0f, 1}, {1.0f, 2}, {3.0f, 0}},
         0.5f,
         {0.5f, 0.5f, 0.0f}},
        {"three keys, the upper segment", {{0.0f, 0}, {1.0f, 1}, {3.0f, 2}}, 2.5f, {0.0f, 0.25f, 0.75f}},
    };
    for (const Case& c : cases) {
        SetParameter("speed", c.parameter);
        // Three entries for each case, so entries that the geometry does not name must come out as
        // 0 as well.
        BlendGraphInst* instance = Instance(OneDimension(c.keys, 3));
        instance->Update(0.0f);
        ExpectWeights(WeightsByEntry(instance->GetWeights(), 3), c.weights, c.what);
    }
}

TEST_F(BlendGraphPlay, TwoDimensionsBracketRowsAndHonourTheParameterOrder) {
    // Rows keyed by parameter 0 (order 0) or by parameter 1 (order 1).
    struct Case {
        const char* what;
        int32_t order;
        float p0, p1;
        std::vector<float> weights;
    };
    // With order 0, speed 0.5 is a quarter of the way from row 0 to row 2, and direction 1 picks
    // the last key in each row: entry 1 gets 0.75 and entry 3 gets 0.25. The last case has the
    // same parameters with the order swapped. Direction 1 is now halfway between the rows and
    // speed 0.5 halfway along them, so all four get 0.25.
    const Case cases[] = {
        {"on the lower row", 0, 0.0f, 0.5f, {0.5f, 0.5f, 0.0f, 0.0f}},
        {"within 1e-6 of the upper row", 0, 2.0f - 5e-7f, 0.5f, {0.0f, 0.0f, 0.5f, 0.5f}},
        {"halfway between the rows", 0, 1.0f, 0.5f, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"a quarter of the way", 0, 0.5f, 1.0f, {0.0f, 0.75f, 0.0f, 0.25f}},
        {"below every row", 0, -3.0f, 0.0f, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"above every row", 0, 9.0f, 0.0f, {0.0f, 0.0f, 1.0f, 0.0f}},
        {"rows keyed by parameter 1", 1, 0.5f, 1.0f, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        BlendGraph graph;
        graph.mNumDimensions = graph.mNumGeometryDimensions = 2;
        graph.mParameters.PushBack(Symbol("speed"));
        graph.mParameters.PushBack(Symbol("direction"));
        // The first element names the parameter that picks the row, the second the one that runs
        // along the row. Together they must name both parameters once.
        graph.mParameterOrder.PushBack(c.order);
        graph.mParameterOrder.PushBack(c.order ? 0 : 1);
        BlendGraph::Geometry2D rows;
        // The map key is the row's position; the pairs inside are positions along the row and
        // entry indices.
        rows[0.0f] = Keys({{0.0f, 0}, {1.0f, 1}});
        rows[2.0f] = Keys({{0.0f, 2}, {1.0f, 3}});
        graph.SetGeometry2D(rows);
        AddEntries(graph, std::vector<std::vector<float>>(4, {0.0f, 1.0f}));
        SetParameter("speed", c.p0);
        SetParameter("direction", c.p1);
        BlendGraphInst* instance = Instance(graph);
        EXPECT_TRUE(instance->Update(0.0f)) << c.what;
        ExpectWeights(WeightsByEntry(instance->GetWeights(), 4), c.weights, c.what);
    }
}

TEST_F(BlendGraphPlay, ThreeDimensionsLayerTheUpperLayerFirst) {
    BlendGraph graph;
    graph.mNumDimensions = graph.mNumGeometryDimensions = 3;
    for (const char* key : {"a", "b", "c"})
        graph.mParameters.PushBack(Symbol(key));
    // From the outermost level inwards: c picks the layer, b the row within it, a the position
    // along the row.
    for (int32_t order : {2, 1, 0})
        graph.mParameterOrder.PushBack(order);  // layers keyed by c
    BlendGraph::Geometry3D layers;
    // The layers are uneven on purpose. The lower one has a single row of two keys, the upper one
    // two rows of a single key, so each has one level at which there is nothing to interpolate.
    layers[0.0f][0.0f] = Keys({{0.0f, 0}, {1.0f, 1}});
    layers[4.0f][0.0f] = Keys({{0.0f, 2}});
    layers[4.0f][1.0f] = Keys({{0.0f, 3}});
    graph.SetGeometry3D(layers);
    AddEntries(graph, std::vector<std::vector<float>>(4, {0.0f, 1.0f}));
    SetParameter("a", 0.5f);  // inner: halfway in the lower layer's row
    SetParameter("b", 0.5f);  // middle: halfway between the upper layer's rows
    SetParameter("c", 1.0f);  // outer: a quarter of the way to the upper layer
    BlendGraphInst* instance = Instance(graph);
    ASSERT_TRUE(instance->Update(0.0f));
    const BlendGraphInst::WeightSet& w = instance->GetWeights();
    // Upper layer (u = 0.25) in slots 0 .. 3, lower (0.75) in 4 .. 7.
    EXPECT_EQ(w.mIndices[0], 2u);
    EXPECT_NEAR(w.mWeights[0], 0.125f, kNear);
    // Slot 2 is the first key of the upper layer's second row. Slot 1 is passed over because a row
    // with a single key has no second one. The weight is 0.25 for the layer times 0.5 for the row,
    // 0.125.
    EXPECT_EQ(w.mIndices[2], 3u);
    EXPECT_NEAR(w.mWeights[2], 0.125f, kNear);
    EXPECT_EQ(w.mIndices[4], 0u);
    EXPECT_NEAR(w.mWeights[4], 0.375f, kNear);
    // Slots 4 and 5 are the two keys of the lower layer's one row: 0.75 for the layer times 0.5
    // along the row gives 0.375 each. The row itself takes the layer's full share whatever b says.
    EXPECT_EQ(w.mIndices[5], 1u);
    EXPECT_NEAR(w.mWeights[5], 0.375f, kNear);
    ExpectWeights(WeightsByEntry(w, 4), {0.375f, 0.375f, 0.125f, 0.125f}, "3-D");
    // On an outer key exactly: that layer alone.
    SetParameter("c", 4.0f);
    instance->Update(0.0f);
    ExpectWeights(WeightsByEntry(instance->GetWeights(), 4), {0.0f, 0.0f, 0.5f, 0.5f}, "on the upper layer");
}

TEST_F(BlendGraphPlay, GraphsThatCannotWeightDoNotUpdate) {
    struct Case {
        const char* what;
        std::function<void(BlendGraph&)> spoil;
    };
    // A graph can be weighted when the counts of its parameters, its dimensions and its geometry
    // dimensions agree; each case breaks that in another way.
    const Case cases[] = {
        {"more parameters than dimensions", [](BlendGraph& g) { g.mParameters.PushBack(Symbol("extra")); }},
        {"no parameters", [](BlendGraph& g) { g.mParameters.Clear(); }},
        {"geometry dimensions differ", [](BlendGraph& g) { g.mNumGeometryDimensions = 2; }},
    };
    for (const Case& c : cases) {
        BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 2);
        c.spoil(graph);
        SetParameter("speed", 0.5f);
        BlendGraphInst* instance = Instance(graph);
        // A false result alone says little, as an ordinary step that does not reach the end
        // returns false too. The step of 0.5 is there for the time check below: a graph that did
        // update would stand at 0.5, not 0.
        EXPECT_FALSE(instance->Update(0.5f)) << c.what;
        EXPECT_FALSE(instance->GetWeights().IsUsed(0)) << c.what;
        EXPECT_EQ(instance->GetGraphTime(), 0.0f) << c.what;
        EXPECT_EQ(instance->GetEntry(0)->mpController->GetContribution(), 0.0f) << c.what;
    }
}

TEST_F(BlendGraphPlay, WeightsThatCannotApplyKeepThePreviousSet) {
    SetParameter("speed", 0.5f);
    BlendGraphInst* instance = Instance(OneDimension({{0.0f, 0}, {2.0f, 1}}, 2));
    ASSERT_TRUE(instance->Update(0.0f));
    // Without geometry keys nothing is weighted: the previous set stays.
    BlendGraph* graph = instance->GetGraph();
    // Changes the graph the live instance plays, not a copy, so the next Update meets the new
    // geometry without a new instance.
    graph->SetGeometry1D(Keys({}));
    // If this were applied, the weights would turn round to 0.25 and 0.75, so the old pair shows
    // that the set was kept and not computed again.
    SetParameter("speed", 1.5f);
    instance->Update(0.0f);
    ExpectWeights(WeightsByEntry(instance->GetWeights(), 2), {0.75f, 0.25f}, "no keys");
    // A parameter that is not finite gives weights that are not finite.
    graph->SetGeometry1D(Keys({{0.0f, 0}, {2.0f, 1}}));
    SetParameter("speed", std::nanf(""));
    instance->Update(0.0f);
    ExpectWeights(WeightsByEntry(instance->GetWeights(), 2), {0.75f, 0.25f}, "NaN parameter");
    // No geometry at all.
    graph->ClearGeometry();
    instance->Update(0.0f);
    ExpectWeights(WeightsByEntry(instance->GetWeights(), 2), {0.75f, 0.25f}, "no geometry");
}

TEST_F(BlendGraphPlay, TheDampeningSpringSmoothsLoopingParameters) {
    BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 2);
    graph.mDampen = true;
    // One constant per parameter; this graph has the single parameter speed.
    graph.mDampeningConstants.PushBack(6.0f);
    SetParameter("speed", 1.0f);
    BlendGraphInst* instance = Instance(graph);
    instance->Update(0.1f);
    // From rest at 0 towards 1 with constant 6 and a step of 0.1: the pull is 6 * 6 * 1 * 0.1 =
    // 3.6 and the damping divides by (1 + 6 * 0.1) squared = 2.56, giving 1.40625. The point then
    // moves by velocity times step, 0.140625.
    EXPECT_NEAR(instance->GetParameterVelocity().x, 3.6f / 2.56f, 1e-5f);
    EXPECT_NEAR(instance->GetParameterPoint().x, 0.140625f, 1e-6f);
    // Without dampening the point jumps and the velocity is the change.
    BlendGraph plain = OneDimension({{0.0f, 0}, {2.0f, 1}}, 2);
    BlendGraphInst* jump = Instance(plain);
    jump->Update(0.1f);
    EXPECT_EQ(jump->GetParameterPoint().x, 1.0f);
    SetParameter("speed", 0.25f);
    jump->Update(0.1f);
    // The velocity is the plain difference 0.25 - 1 and is not divided by the step, which would
    // give -7.5.
    EXPECT_EQ(jump->GetParameterVelocity().x, -0.75f);
    // A non-looping graph is never dampened.
    BlendGraph once = graph;
    once.mBlendGraphType.mVal = BlendGraph::eBlendgraph_NonLooping;
    BlendGraphInst* nonLooping = Instance(once);
    nonLooping->Update(0.1f);
    // The copied graph still has dampening switched on with its constant. Were the spring used,
    // the first step would reach about 0.035 instead of the full 0.25.
    EXPECT_EQ(nonLooping->GetParameterPoint().x, 0.25f);
}

TEST_F(BlendGraphPlay, FrozenParametersHoldTheirFirstValue) {
    BlendGraph graph;
    graph.mNumDimensions = graph.mNumGeometryDimensions = 2;
    graph.mBlendGraphType.mVal = BlendGraph::eBlendgraph_NonLooping;
    // No parameter order is given here, so speed picks the row and direction the position along
    // it.
    graph.mParameters.PushBack(Symbol("speed"));
    graph.mParameters.PushBack(Symbol("direction"));
    BlendGraph::Geometry2D rows;
    rows[0.0f] = Keys({{0.0f, 0}, {1.0f, 1}});
    rows[2.0f] = Keys({{0.0f, 2}, {1.0f, 3}});
    graph.SetGeometry2D(rows);
    // Points and lengths of 10 seconds keep the non-looping graph far from its end during the four
    // steps of 0.1.
    AddEntries(graph, std::vector<std::vector<float>>(4, {0.0f, 10.0f}), 10.0f);
    BlendGraph allFrozen = graph;
    allFrozen.mFrozenParameterNames = graph.mParameters;
    BlendGraph oneFrozen = graph;
    oneFrozen.mFrozenParameterNames.PushBack(Symbol("speed"));
    // Both parameters are set before the instances exist and changed only after the first update,
    // so the held value has to be the 0 seen at the start.
    SetParameter("speed", 0.0f);
    SetParameter("direction", 0.0f);
    BlendGraphInst* all = Instance(allFrozen);
    BlendGraphInst* one = Instance(oneFrozen);
    all->Update(0.1f);
    one->Update(0.1f);
    // With nothing frozen these values would lead to entry 3 alone. Each of the two instances must
    // arrive somewhere else.
    SetParameter("speed", 2.0f);
    SetParameter("direction", 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        all->Update(0.1f);
        one->Update(0.1f);
    }
    ExpectWeights(WeightsByEntry(all->GetWeights(), 4), {1.0f, 0.0f, 0.0f, 0.0f}, "all frozen");
    EXPECT_EQ(all->GetParameterPoint().x, 0.0f);
    EXPECT_EQ(all->GetParameterPoint().y, 0.0f);
    // Speed held at 0 (the lower row), direction followed to 1.
    ExpectWeights(WeightsByEntry(one->GetWeights(), 4), {0.0f, 1.0f, 0.0f, 0.0f}, "speed frozen");
}

TEST_F(BlendGraphPlay, CorrespondencePointsKeepTheEntriesInStep) {
    BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 0);
    // With equal weights the graph points are the averages 0, 0.6 and 1.2. The length of 5 is
    // longer than any time reached here, so controller times are not wrapped and can be compared
    // with the entry times directly.
    AddEntries(graph, {{0.0f, 0.5f, 1.0f}, {0.0f, 0.7f, 1.4f}}, 5.0f);
    SetParameter("speed", 1.0f);  // 0.5 each
    BlendGraphInst* instance = Instance(graph);
    instance->Update(0.0f);
    ASSERT_EQ(instance->GetGraphPoints().GetSize(), 3);
    EXPECT_NEAR(instance->GetGraphPoints()[1].mfTime, 0.6f, kNear);
    EXPECT_NEAR(instance->GetGraphPoints()[2].mfTime, 1.2f, kNear);
    // Graph times map onto each entry's own interval.
    struct Step {
        float dt;
        float graphTime, entry0, entry1;
    };
    // The steps add up, so each row depends on the one before. At 0.75 the graph is (0.75 - 0.6) /
    // 0.6 = 0.25 into interval 1, which puts entry 0 at 0.5 + 0.25 * 0.5 = 0.625 and entry 1 at
    // 0.7 + 0.25 * 0.7 = 0.875.
    const Step steps[] = {
        {0.3f, 0.3f, 0.25f, 0.35f},      // halfway through interval 0
        {0.45f, 0.75f, 0.625f, 0.875f},  // a quarter into interval 1
        {0.35f, 1.1f, 0.5f + 0.5f * (0.5f / 0.6f), 0.7f + 0.7f * (0.5f / 0.6f)},  // late in interval 1
    };
    for (const Step& s : steps) {
        instance->Update(s.dt);
        EXPECT_NEAR(instance->GetGraphTime(), s.graphTime, kNear) << s.graphTime;
        EXPECT_NEAR(instance->GetEntry(0)->mTime, s.entry0, kNear) << s.graphTime;
        EXPECT_NEAR(instance->GetEntry(1)->mTime, s.entry1, kNear) << s.graphTime;
        EXPECT_NEAR(instance->GetEntry(0)->mpController->GetOwnTime(), s.entry0, kNear) << s.graphTime;
        EXPECT_NEAR(instance->GetEntry(1)->mpController->GetOwnTime(), s.entry1, kNear) << s.graphTime;
    }
}

TEST_F(BlendGraphPlay, LoopingGraphsWrapAndNonLoopingGraphsClampAtTheEnd) {
    struct Case {
        const char* what;
        int32_t type;
        float start, dt;
        float graphTime;
        bool result;
    };
    // The loop is 1 long. 0.8 + 1.5 = 2.3 has to lose two whole loops to leave 0.3, so taking off
    // the length once is not enough. The result is true when the step passes the end, by wrapping
    // or by clamping.
    const Case cases[] = {
        {"looping within the loop", BlendGraph::eBlendgraph_Looping, 0.2f, 0.3f, 0.5f, false},
        {"looping past the end", BlendGraph::eBlendgraph_Looping, 0.8f, 0.5f, 0.3f, true},
        {"looping past two loops", BlendGraph::eBlendgraph_Looping, 0.8f, 1.5f, 0.3f, true},
        {"non-looping within", BlendGraph::eBlendgraph_NonLooping, 0.2f, 0.3f, 0.5f, false},
        {"non-looping past the end", BlendGraph::eBlendgraph_NonLooping, 0.8f, 0.5f, 1.0f, true},
    };
    for (const Case& c : cases) {
        BlendGraph graph = OneDimension({{0.0f, 0}}, 0);
        graph.mBlendGraphType.mVal = c.type;
        AddEntries(graph, {{0.0f, 0.5f, 1.0f}}, 1.0f);
        BlendGraphInst* instance = Instance(graph);
        // Weights the entry and builds the graph points first, so that the times set by hand next
        // have a loop to lie in.
        instance->Update(0.0f);
        // The entry's time and the graph's time are set together; with a single entry of full
        // weight both run on the same scale.
        instance->GetEntry(0)->mTime = c.start;
        instance->SetGraphTime(c.start);
        EXPECT_EQ(instance->Update(c.dt), c.result) << c.what;
        EXPECT_NEAR(instance->GetGraphTime(), c.graphTime, kNear) << c.what;
    }
}

TEST_F(BlendGraphPlay, ForceEndStopsTheGraphUntilReset) {
    BlendGraph graph = OneDimension({{0.0f, 0}}, 0);
    AddEntries(graph, {{0.0f, 0.5f, 1.0f, 2.0f}}, 2.0f);
    // Point 1 lies at 0.5, well before the last point at 2, so a stop there cannot be mistaken for
    // the ordinary clamp at the end.
    graph.mEntries[0].mCorrespondencePoints[1].mFlags.Set(CorrespondencePoint::eForceEnd);
    graph.mBlendGraphType.mVal = BlendGraph::eBlendgraph_NonLooping;
    BlendGraphInst* instance = Instance(graph);
    // 0.4 is still in the interval before the flagged point. The next step would reach 0.6, and
    // the time is put back to 0.5, where the flagged interval begins.
    EXPECT_FALSE(instance->Update(0.4f));
    EXPECT_TRUE(instance->Update(0.2f));  // enters the interval starting at the Force End point
    EXPECT_NEAR(instance->GetGraphTime(), 0.5f, kNear);
    EXPECT_TRUE(instance->GetFlags() & BlendGraphInst::eForceEndReached);
    // Once the flag is set, later steps leave the time where it is and keep reporting the end.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(instance->Update(0.3f));
        EXPECT_NEAR(instance->GetGraphTime(), 0.5f, kNear);
    }
    // Reset has to drop the Force End flag along with the time, the weights and the current
    // interval, or the update below would stay stopped. -1 stands for no interval entered.
    instance->Reset();
    EXPECT_EQ(instance->GetFlags(), 0u);
    EXPECT_EQ(instance->GetEntry(0)->mTime, 0.0f);
    EXPECT_FALSE(instance->GetWeights().IsUsed(0));
    EXPECT_EQ(instance->GetCurrentPointInterval(), -1);
    EXPECT_FALSE(instance->Update(0.1f));
    EXPECT_NEAR(instance->GetGraphTime(), 0.1f, kNear);
}

TEST_F(BlendGraphPlay, TimesBeforeTheFirstPointScaleItsTimes) {
    BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 0);
    AddEntries(graph, {{0.4f, 1.0f}, {0.8f, 1.6f}}, 5.0f);
    SetParameter("speed", 1.0f);
    BlendGraphInst* instance = Instance(graph);
    instance->Update(0.0f);  // graph point 0 at 0.6
    struct Case {
        float t;
        float entry0, entry1;
    };
    // Graph point 0 is the average of 0.4 and 0.8. The time 0.3 is half of that 0.6, so each entry
    // stands at half of its own first point, 0.2 and 0.4. Negative times count as 0.
    const Case cases[] = {{0.3f, 0.2f, 0.4f}, {-0.1f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        // Calls the synchronising step directly, since it takes times such as -0.1 without regard
        // to the graph time or a step. It relies on the graph points built by the update above.
        instance->SyncEntriesToTime(c.t);
        EXPECT_NEAR(instance->GetEntry(0)->mTime, c.entry0, kNear) << c.t;
        EXPECT_NEAR(instance->GetEntry(1)->mTime, c.entry1, kNear) << c.t;
        EXPECT_EQ(instance->GetCurrentPointInterval(), -1) << c.t;
    }
    // Beyond the last point every entry sits on its own last point.
    instance->SyncEntriesToTime(9.0f);
    EXPECT_EQ(instance->GetEntry(1)->mTime, 1.6f);
    // Past the end the interval equals the number of points, here 2, while before the first point
    // it is -1.
    EXPECT_EQ(instance->GetCurrentPointInterval(), 2);
}

TEST_F(BlendGraphPlay, EnteringAnIntervalSetsSteeringAndTransitionFlags) {
    BlendGraph graph = OneDimension({{0.0f, 0}}, 0);
    AddEntries(graph, {{0.0f, 1.0f, 2.0f, 3.0f}}, 3.0f);
    // Points straight into the array's storage, so nothing may be added to it while p is in use.
    // Setting the flags has to come before Instance copies the graph.
    CorrespondencePoint* p = graph.mEntries[0].mCorrespondencePoints.GetData();
    p[1].mSteeringFlags.Set(CorrespondencePoint::eSteeringOn);
    p[1].mTransitionFlags.Set(CorrespondencePoint::eTransitionWindowOpen);
    p[2].mSteeringFlags.Set(CorrespondencePoint::eSteeringOff);
    BlendGraphInst* instance = Instance(graph);
    struct Step {
        float dt;
        bool steering, transition;
    };
    // The graph time reaches 0.5, 1.5 and 2.5, one stop in each interval. Point 1 turns steering
    // on and opens the window. Point 2 turns steering off but says nothing about the window, which
    // therefore stays open: a state lasts until a point changes it.
    const Step steps[] = {{0.5f, false, false}, {1.0f, true, true}, {1.0f, false, true}};
    for (const Step& s : steps) {
        instance->Update(s.dt);
        EXPECT_EQ(instance->IsManualSteeringOn(), s.steering) << instance->GetGraphTime();
        EXPECT_EQ(instance->IsTransitionWindowOpen(), s.transition) << instance->GetGraphTime();
    }
    // A hold flag closes the transition window without clearing its flag.
    instance->SetFlags(BlendGraphInst::eHoldA);
    EXPECT_FALSE(instance->IsTransitionWindowOpen());
    EXPECT_TRUE(instance->GetFlags() & BlendGraphInst::eTransitionWindowOpen);
    // The first hold is released before the second is set, so each is shown to close the window by
    // itself.
    instance->ClearFlags(BlendGraphInst::eHoldA);
    instance->SetFlags(BlendGraphInst::eHoldB);
    EXPECT_FALSE(instance->IsTransitionWindowOpen());
}

TEST_F(BlendGraphPlay, EntryTimesWrapOverTheirLengthWhenApplied) {
    BlendGraph graph = OneDimension({{0.0f, 0}}, 0);
    // Two calls because the lengths differ: 0.75 for entry 0 and 0 for entry 1.
    AddEntries(graph, {{0.0f, 1.0f}}, 0.75f);
    AddEntries(graph, {{0.0f, 1.0f}}, 0.0f);
    BlendGraphInst* instance = Instance(graph);
    // The times are written by hand and applied without Update, which would replace them with
    // times taken from the graph. Entry 0 wraps twice: 2 - 2 * 0.75 = 0.5.
    instance->GetEntry(0)->mTime = 2.0f;
    instance->GetEntry(1)->mTime = 2.0f;
    instance->ApplyEntryTimes();
    EXPECT_NEAR(instance->GetEntry(0)->mpController->GetOwnTime(), 0.5f, kNear);
    // An entry without length keeps its time rather than dividing by zero.
    EXPECT_EQ(instance->GetEntry(1)->mpController->GetOwnTime(), 2.0f);
}

TEST_F(BlendGraphPlay, InactiveEntryControllersWeighNothingUnderTheActiveSwitch) {
    BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 0);
    AddEntries(graph, {{0.0f, 1.0f}, {0.0f, 3.0f}}, 5.0f);
    SetParameter("speed", 1.0f);
    BlendGraphInst* instance = Instance(graph);
    // The switch is static and affects every instance, so it is turned off again at the end. The
    // checks in between are non-fatal for that reason too: leaving early would carry it into later
    // tests.
    BlendGraphInst::gUseActiveContribution = true;
    instance->Update(0.0f);
    // Nothing plays yet: no entry counts in the blended times.
    EXPECT_EQ(instance->GetGraphPoints()[1].mfTime, 0.0f);
    // The entries count once the graph's controller plays and a frame has run, even one of length
    // 0. The second point is then 0.5 * 1 + 0.5 * 3 = 2.
    instance->GetController()->Play();
    Frame(0.0f);
    instance->Update(0.0f);
    EXPECT_NEAR(instance->GetGraphPoints()[1].mfTime, 2.0f, kNear);
    BlendGraphInst::gUseActiveContribution = false;
}

TEST_F(BlendGraphPlay, StoppingTheGraphControllerEndsTheInstance) {
    BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 2);
    BlendGraphInst* instance = Instance(graph);
    // Takes the instance off the fixture's list first, so that it is not handled there again once
    // it is gone.
    mInstances.pop_back();  // the stop deletes it
    // Both controllers are fetched while the instance still exists; after the stop it must not be
    // touched.
    Ptr<PlaybackController> first = instance->GetEntry(0)->mpController;
    PlaybackController* controller = instance->GetController();
    controller->Play();
    Frame(0.0f);
    EXPECT_TRUE(first->IsPlaying());
    controller->Kill();
    EXPECT_FALSE(first->IsPlaying());
    // Stopping the graph reaches the entries too: the child stops playing, and neither controller
    // keeps a handle.
    EXPECT_EQ(first->GetHeldHandleCount(), 0);
    EXPECT_EQ(controller->GetHeldHandleCount(), 0);
}

TEST_F(BlendGraphPlay, AGraphCopySharesItsSourcesRecordAndAnAssignmentKeepsItsOwn) {
    BlendGraph graph = OneDimension({{0.0f, 0}}, 1);
    WriteFile("shared.bgh", scenetest::FileOfObject(&graph, GetMetaClassDescription<BlendGraph>()));
    Handle<BlendGraph> graphHandle(ResourceAddress(Symbol("shared.bgh")), GetMetaClassDescription<BlendGraph>());
    BlendGraph* stored = graphHandle.GetObject();
    ASSERT_NE(stored, nullptr);
    HandleObjectInfo* record = graphHandle.GetObjectInfo();
    // SetHandleRecord empties the handle it is given, so it gets a copy and graphHandle stays
    // usable.
    HandleBase given = graphHandle;
    stored->SetHandleRecord(given);
    // Counted after the record was handed over, so the stored graph's own reference is already in
    // the number and the copy accounts for exactly one more.
    const int32_t references = record->mRefCount.load();
    {
        BlendGraph copy(*stored);
        EXPECT_EQ(copy.GetHandleRecord(), record);
        EXPECT_EQ(record->mRefCount.load(), references + 1) << "the copy holds one more reference";
        EXPECT_EQ(copy.mEntries.GetSize(), stored->mEntries.GetSize());
        // Assignment brings over the entries but leaves the target's own record alone, which for a
        // new graph is none.
        BlendGraph assigned;
        assigned = *stored;
        EXPECT_EQ(assigned.GetHandleRecord(), nullptr);
        EXPECT_EQ(assigned.mEntries.GetSize(), stored->mEntries.GetSize());
    }
    EXPECT_EQ(record->mRefCount.load(), references) << "the copy's reference goes with it";
}

TEST_F(BlendGraphPlay, LoadedResourcesKnowTheirOwnRecords) {
    // A manager read from its file has no record of its own until the first
    // walk graph player made from its handle tells it; a copy has none.
    BlendGraphManager manager;
    manager.mhFreewalkLoopGraph = Handle<BlendGraph>(Symbol("loop.bgh"));
    WriteFile("walk.bgm", scenetest::FileOfObject(&manager, GetMetaClassDescription<BlendGraphManager>()));
    Handle<BlendGraphManager> handle(ResourceAddress(Symbol("walk.bgm")),
                                     GetMetaClassDescription<BlendGraphManager>());
    BlendGraphManager* loaded = handle.GetObject();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetHandleRecord(), nullptr);
    // The player is attached to this controller, which is also what Remove uses to find it again.
    PlaybackController* owner = Controller();
    owner->Play();
    ASSERT_NE(BlendGraphManagerInst::Create(handle, mpHero, owner, BlendGraphManagerInst::eBGMMode_Freewalk),
              nullptr);
    EXPECT_EQ(loaded->GetHandleRecord(), handle.GetObjectInfo());
    EXPECT_EQ(loaded->GetHandleToSelf().GetObjectInfo(), handle.GetObjectInfo());
    BlendGraphManagerInst::Remove(owner);
    EXPECT_EQ(loaded->mhFreewalkLoopGraph.GetObjectName(), Symbol("loop.bgh"));
    // A manager's copy starts without a record, unlike a graph's copy, which shares the one of its
    // source.
    EXPECT_EQ(BlendGraphManager(*loaded).GetHandleRecord(), nullptr);
    // A graph's instances reach it through the record it was given.
    BlendGraph graph = OneDimension({{0.0f, 0}}, 1);
    WriteFile("walk.bgh", scenetest::FileOfObject(&graph, GetMetaClassDescription<BlendGraph>()));
    Handle<BlendGraph> graphHandle(ResourceAddress(Symbol("walk.bgh")),
                                   GetMetaClassDescription<BlendGraph>());
    BlendGraph* stored = graphHandle.GetObject();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetHandleRecord(), nullptr);
    HandleBase given = graphHandle;
    stored->SetHandleRecord(given);
    EXPECT_TRUE(given.IsEmpty());
    EXPECT_EQ(stored->GetHandleRecord(), graphHandle.GetObjectInfo());
    // Goes through the graph itself instead of the fixture's Instance, so the instance is added to
    // the fixture's list by hand.
    BlendGraphInst* instance = stored->CreateInstance(Ptr<Agent>(mpHero), Controller(), true);
    mInstances.push_back(instance);
    EXPECT_EQ(instance->GetGraph(), stored);
}

TEST_F(BlendGraphPlay, ChoreEntriesPlayTheAgentsTrackOrTheDefaultOne) {
    Animation glowing;
    glowing.mName = Symbol("glowing.anm");
    glowing.mLength = 1.0f;
    KeyframedValue<float>* glow = choretest::FloatValue("glow", {0.0f, 1.0f});
    // Not the blendable type 8, so the value can reach the graph because Instance includes other
    // values by default.
    glow->SetType(5);
    choretest::AddValue(glowing, glow);
    WriteFile("glowing.anm", scenetest::FileOfObject(&glowing, GetMetaClassDescription<Animation>()));
    struct Case {
        const char* choreAgent;
        bool bound;
    };
    // The agent in play is the hero. A chore track under its name or under "default" binds to it,
    // while a track for another name leaves the entry playing with no agent instance and no "glow"
    // value.
    const Case cases[] = {{"hero", true}, {"default", true}, {"stranger", false}};
    for (const Case& c : cases) {
        Chore chore;
        // Each case gets a chore name of its own, so the stored files do not replace one another.
        chore.mName = std::string("glow_") + c.choreAgent;
        chore.mLength = 1.0f;
        const int32_t index =
            chore.AddResource(Symbol("glowing.anm"), GetMetaClassDescription<Animation>(), 0, HandleBase());
        chore.GetResource(index)->mResLength = 1.0f;
        // The animation belongs to the chore; the chore agent refers to it by its index.
        chore.GetAgent(chore.FindOrAddAgent(c.choreAgent))->AddResourceIndex(index);
        const std::string file = std::string(chore.mName.c_str()) + ".chore";
        ASSERT_NE(StoreAndLoad(chore, file.c_str()), nullptr);
        BlendGraph graph = OneDimension({{0.0f, 0}}, 0);
        AddEntries(graph, {{0.0f, 1.0f}}, 1.0f);
        // With the chore set, the entry no longer counts as empty and Instance gives it no clip.
        graph.mEntries[0].mAnimOrChore.mhChore = Handle<Chore>(Symbol(file.c_str()));
        BlendGraphInst* instance = Instance(graph);
        ASSERT_EQ(instance->GetEntryCount(), 1) << c.choreAgent;
        BlendEntryInst* entry = instance->GetEntry(0);
        PlaybackController* controller = entry->mpController.get();
        EXPECT_EQ(controller->GetName(), Symbol(file.c_str())) << c.choreAgent;
        EXPECT_NE(ChoreInst::FindForController(controller), nullptr) << c.choreAgent;
        EXPECT_GE(controller->GetHeldHandleCount(), 1) << c.choreAgent;
        EXPECT_EQ(entry->mpChoreAgentInst != nullptr, c.bound) << c.choreAgent;
        if (entry->mpChoreAgentInst) {
            EXPECT_EQ(entry->mpChoreAgentInst->GetAgent(), mpHero) << c.choreAgent;
        }
        // The chore agent's property mixer joins the graph's animation.
        EXPECT_EQ(instance->GetBlendedAnimation().FindValue(Symbol("glow")) != nullptr, c.bound)
            << c.choreAgent;
        // The entry's stop lets go of the chore instance.
        controller->Kill();
        EXPECT_EQ(ChoreInst::FindForController(controller), nullptr) << c.choreAgent;
        EXPECT_EQ(entry->mpEntry, nullptr) << c.choreAgent;
        EXPECT_EQ(controller->GetHeldHandleCount(), 0) << c.choreAgent;
    }
}

TEST_F(BlendGraphPlay, DataThatDisagreesWithItselfPlaysWithoutReadingPastIt) {
    struct Case {
        const char* what;
        std::function<void(BlendGraph&)> spoil;
    };
    // Speed 1 is halfway between the keys, so both keys carry weight and the damaged one takes
    // part in the result.
    const Case cases[] = {
        // Entry 1 carries fewer points than entry 0: its missing points count as 0.
        {"entries with different point counts",
         [](BlendGraph& g) { g.mEntries[1].mCorrespondencePoints.PopBack(); }},
        {"a key naming no entry",
         [](BlendGraph& g) {
             // Index 7 with two entries: half of the weight points at nothing.
             g.SetGeometry1D(Keys({{0.0f, 0}, {2.0f, 7}}));
         }},
        {"a negative entry index",
         [](BlendGraph& g) {
             g.SetGeometry1D(Keys({{0.0f, -1}, {2.0f, 1}}));
         }},
        {"no points at all",
         [](BlendGraph& g) {
             for (BlendEntry& e : g.mEntries)
                 e.mCorrespondencePoints.Clear();
         }},
        // A loop of length 0: nothing to wrap by.
        {"every point at time 0",
         [](BlendGraph& g) {
             for (BlendEntry& e : g.mEntries)
                 for (CorrespondencePoint& p : e.mCorrespondencePoints)
                     p.mfTime = 0.0f;
         }},
    };
    for (const Case& c : cases) {
        BlendGraph graph = OneDimension({{0.0f, 0}, {2.0f, 1}}, 0);
        AddEntries(graph, {{0.0f, 0.5f, 1.0f}, {0.0f, 0.7f, 1.4f}}, 1.0f);
        c.spoil(graph);
        SetParameter("speed", 1.0f);
        BlendGraphInst* instance = Instance(graph);
        // Four steps of 0.3 add up to 1.2, enough to reach the end of the undamaged graph and to
        // step repeatedly over a loop that has no length.
        for (int frame = 0; frame < 4; ++frame)
            instance->Update(0.3f);
        EXPECT_TRUE(std::isfinite(instance->GetGraphTime())) << c.what;
        instance->StartAtWindow(1, 0.5f);
        // Window 5 is beyond the three points an entry has at most. What is checked is that the
        // calls return and the times stay finite, not particular values.
        instance->TrackEaseOutWindow(5, 0.5f);
        EXPECT_TRUE(std::isfinite(instance->GetSteeringStartTime())) << c.what;
        Map<Symbol, float> distances;
        instance->ComputeRootDistances(distances);
    }
    // A 3-D graph whose parameter order is short takes the missing levels in order.
    BlendGraph layered;
    // The parameter order is left empty, so a picks the layer, b the row and c the position along
    // the row.
    layered.mNumDimensions = layered.mNumGeometryDimensions = 3;
    for (const char* key : {"a", "b", "c"})
        layered.mParameters.PushBack(Symbol(key));
    BlendGraph::Geometry3D layers;
    layers[0.0f][0.0f] = Keys({{0.0f, 0}, {1.0f, 1}});
    layered.SetGeometry3D(layers);
    AddEntries(layered, {{0.0f, 1.0f}, {0.0f, 1.0f}});
    SetParameter("a", 0.0f);
    SetParameter("b", 0.0f);
    // c is the one parameter that is not 0: 0.25 along the row gives 0.75 and 0.25. Were a the
    // innermost level instead, entry 0 would get everything.
    SetParameter("c", 0.25f);
    BlendGraphInst* instance = Instance(layered);
    ASSERT_TRUE(instance->Update(0.0f));
    ExpectWeights(WeightsByEntry(instance->GetWeights(), 2), {0.75f, 0.25f}, "short order");
}

}  // namespace blendgraphinst_test
