// The frame's indirect-lighting work: which lights reach the kit, tiles,
// systems out of view, the order of the jobs, the irradiance output blocks,
// the material commands of a frame, and (under the thread sanitizer) two
// views over two frames on the job scheduler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/enlightentest.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/renderobjects/meshlightprobe.h"

namespace enlightenjobs_test {
namespace {

using enlightentest::EnlightenFixture;
using enlightentest::MakeData;

// Records each submission (with what the job holds then) and hands it on.
class RecordingQueue final : public EnlightenJobQueue {
public:
    // The plain fields are a copy taken at submission, since a job lets go of some of its members
    // when it runs. mKeep holds the job so that mpJob stays readable after the wait. mpSystem
    // serves for comparing addresses and holds the probe set for kind 1.
    struct Entry {
        Job* mpJob;
        JobHandleBase mKeep;
        JobHandleBase mAfter;
        int32_t mKind;  // 0 input lighting, 1 probe set, 2 irradiance
        std::vector<gi::LightRecord> mLights;
        size_t mCommands = 0;
        const void* mpSystem = nullptr;
    };
    // Everything is recorded before the job is handed on, because from then on it may run and
    // change what it holds. The list has no lock, so submissions have to come from one thread at a
    // time.
    void Submit(Job* job, const JobHandleBase& after) override {
        Entry e{job, JobHandleBase(job), after, -1, {}, 0, nullptr};
        if (auto* i = dynamic_cast<EnlightenInputLightingJob*>(job)) {
            e.mKind = 0;
            e.mLights = i->mLights;
            e.mCommands = size_t(i->mpCommands->mCommands.GetSize());
            e.mpSystem = i->mpSystem.get();
        } else if (auto* p = dynamic_cast<EnlightenSolveProbeSetJob*>(job)) {
            e.mKind = 1;
            e.mpSystem = p->mpProbeSet.get();
        } else if (auto* r = dynamic_cast<EnlightenSolveIrradianceJob*>(job)) {
            e.mKind = 2;
            e.mpSystem = r->mpSystem.get();
        }
        // A job that is none of the three types is still recorded, with kind -1, and passed on
        // like the others.
        mEntries.push_back(std::move(e));
        JobScheduler::SubmitAfter(job, after);
    }
    // The pointers lead into mEntries, so the next submission or clear() makes them invalid; the
    // tests ask again after each new schedule.
    std::vector<const Entry*> OfKind(int32_t kind) const {
        std::vector<const Entry*> out;
        for (const Entry& e : mEntries)
            if (e.mKind == kind) out.push_back(&e);
        return out;
    }
    std::vector<Entry> mEntries;
};

class EnlightenJobs : public EnlightenFixture {
protected:
    void SetUp() override {
        EnlightenFixture::SetUp();
        RenderEnlighten::SetJobQueue(&mQueue);
    }
    // The queue is taken out of the runtime first, so nothing can be submitted to it any more, and
    // then the entries drop their job handles before the base fixture tears down.
    void TearDown() override {
        RenderEnlighten::SetJobQueue(nullptr);
        mQueue.mEntries.clear();
        EnlightenFixture::TearDown();
    }
    // Passes no frame and no view, and waits for the solves before it returns. The handle can
    // still be asked for its jobs afterwards, which the tile test uses to count them.
    JobHandleBase Schedule(RenderEnlightenScene& scene, const EnlightenLightEnvironment& env) {
        JobHandleBase out;
        RenderEnlighten::ScheduleJobs(&scene, &out, env, nullptr, nullptr, nullptr);
        JobScheduler::Wait(out);
        return out;
    }
    RecordingQueue mQueue;
};

// An object without a visibility record, there so that local lights pass the check for a light
// object.
class Visible final : public EnlightenLightVisibility {
public:
    const void* GetEnlightenLightRecord(RenderEnlightenScene*, int32_t) override { return nullptr; }
};

// The factors multiply to 2.0 x 1.5 x 0.5 = 1.5, so the kit sees the colour as 1.5, 1.2, 0.9. A
// null object is for directional lights, which need none, or for callers that set mpLight
// themselves.
EnlightenLightInput Lamp(Visible* object) {
    EnlightenLightInput l;
    l.mpLight = object;
    l.mKind = eLightEnvType_Point;
    l.mColor = Color{1.0f, 0.8f, 0.6f, 1.0f};
    l.mIntensity = 2.0f;
    l.mColorMultiplier[0] = 1.5f;
    l.mColorMultiplier[1] = 0.5f;
    l.mPose.mTrans = Vector3{1.0f, 2.0f, 0.0f};
    l.mRadius = 8.0f;
    return l;
}

// A table of single changes to a lamp that is otherwise accepted, followed by a check of the
// numbers in the records the kit gets.
TEST_F(EnlightenJobs, OnlyLightsThatCanShineReachTheKit) {
    const Handle<EnlightenData> h = Cache("filter.enl", MakeData({{"a", ""}}, {}));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    Visible object;
    // The change is a plain function pointer, so the lambdas below cannot capture and work on the
    // light and environment they are given.
    struct Case {
        const char* what;
        void (*change)(EnlightenLightInput&, EnlightenLightEnvironment&);
        bool taken;
    };
    // The multipliers are tested for being zero and not for their sign, so -1 passes while 0 does
    // not. The exclusion flag needs the environment's switch as well: either one without the other
    // leaves the light in.
    const Case cases[] = {
        {"a plain point light", [](EnlightenLightInput&, EnlightenLightEnvironment&) {}, true},
        {"no light object", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mpLight = nullptr; }, false},
        {"black", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mColor = Color{0, 0, 0, 1}; }, false},
        {"first multiplier 0", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mColorMultiplier[0] = 0; }, false},
        {"first multiplier negative",
         [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mColorMultiplier[0] = -1; }, true},
        {"second multiplier 0", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mColorMultiplier[1] = 0; }, false},
        {"intensity below 1e-8", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mIntensity = 5e-9f; }, false},
        {"radius 1e-6", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mRadius = 1e-6f; }, false},
        {"no shared group", [](EnlightenLightInput& l, EnlightenLightEnvironment& e) {
             // The masks share no bit: 2 & 1 is 0.
             l.mGroupMask = 2;
             e.mGroupMask = 1;
         }, false},
        {"one enable flag off", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mbEnabled[1] = false; }, false},
        {"flagged, switch off", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mbExcludedHere = true; }, true},
        {"flagged, switch on", [](EnlightenLightInput& l, EnlightenLightEnvironment& e) {
             l.mbExcludedHere = true;
             e.mbExcludeFlaggedLights = true;
         }, false},
        {"an ambient light", [](EnlightenLightInput& l, EnlightenLightEnvironment&) { l.mKind = eLightEnvType_Ambient; }, false},
    };
    // Light and environment are built anew for each case so that no change carries over. A system
    // in view gets its input-lighting job even when no light is left, so a refused light shows as
    // an empty list and not as a missing job.
    for (const Case& c : cases) {
        EnlightenLightEnvironment env;
        EnlightenLightInput l = Lamp(&object);
        c.change(l, env);
        env.mLocalLights.push_back(l);
        mQueue.mEntries.clear();
        Schedule(scene, env);
        const auto inputs = mQueue.OfKind(0);
        ASSERT_EQ(inputs.size(), 1u) << c.what;
        EXPECT_EQ(inputs[0]->mLights.size(), c.taken ? 1u : 0u) << c.what;
    }

    // The kit record: colour x intensity x both multipliers, the falloff
    // table from the exponent; a spot's direction is its rotation on +z.
    EnlightenLightEnvironment env;
    EnlightenLightInput spot = Lamp(&object);
    spot.mKind = eLightEnvType_Spot;
    // A quarter turn about y: with y = w = 0.7071 the turned +z has x = 2 x 0.7071 x 0.7071 = 1
    // and z = 1 - 2 x 0.5 = 0.
    spot.mPose.mRot = Quaternion{0.0f, 0.70710678f, 0.0f, 0.70710678f};  // +z turns to +x
    spot.mFalloffExponent = 2.0f;
    env.mLocalLights.push_back(spot);
    // The sun has no light object and is still taken, unlike a point light in the same state.
    EnlightenLightInput sun = Lamp(nullptr);
    sun.mKind = eLightEnvType_DirectionalKey;
    env.mDirectionalLights.push_back(sun);
    EnlightenLightInput dim = sun;
    // Zero intensity drops directional lights too, so two of the three lights remain.
    dim.mIntensity = 0.0f;
    env.mDirectionalLights.push_back(dim);
    mQueue.mEntries.clear();
    Schedule(scene, env);
    const auto inputs = mQueue.OfKind(0);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(inputs[0]->mLights.size(), 2u) << "the spot and the lit directional light";
    // Local lights come before directional ones in the job's list, so the spot is at 0 and the sun
    // at 1.
    const gi::LightRecord& r = inputs[0]->mLights[0];
    EXPECT_EQ(r.mType, gi::eLight_Spot);
    EXPECT_FLOAT_EQ(r.mColour[0], 1.0f * 2.0f * 1.5f * 0.5f);
    EXPECT_FLOAT_EQ(r.mColour[2], 0.6f * 1.5f);
    EXPECT_EQ(r.mColour[3], 1.0f);
    EXPECT_NEAR(r.mDirection[0], 1.0f, 1e-5f);
    EXPECT_NEAR(r.mDirection[2], 0.0f, 1e-5f);
    gi::FalloffTable table;
    gi::GenerateFalloffTable(2.0f, &table);
    // The table is compared byte for byte, which holds because both come from the same generator
    // with the same exponent of 2.
    EXPECT_EQ(std::memcmp(table.mValues, r.mFalloff.mValues, sizeof table.mValues), 0);
    EXPECT_EQ(inputs[0]->mLights[1].mType, gi::eLight_Directional);
    EXPECT_NEAR(inputs[0]->mLights[1].mDirection[2], 1.0f, 1e-6f) << "the sun's rotation on +z, not negated";
}

TEST_F(EnlightenJobs, TilesDecideWhichSystemsRunAndInWhichSpaceTheirLightsAre) {
    // The first list pairs each system's name with its tile, and the second names the tiles of the
    // probe sets, so there are two of each.
    const Handle<EnlightenData> h = Cache("tiles.enl", MakeData({{"home", ""}, {"east", "east"}}, {"", "east"}));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    Visible object;
    EnlightenLightEnvironment env;
    EnlightenEnvTile east;
    east.mName = Symbol("east");
    east.mTransform.mTrans = Vector3{10.0f, 0.0f, 0.0f};
    // A new environment already has one tile at index 0, so this one gets index 1, the number the
    // tile's own light uses below.
    env.mTiles.push_back(east);
    EnlightenLightInput free = Lamp(&object);  // no tile
    free.mPose.mTrans = Vector3{12.0f, 2.0f, 0.0f};
    EnlightenLightInput own = Lamp(&object);
    own.mEnvTileIndex = 1;
    own.mPose.mTrans = Vector3{13.0f, 1.0f, 0.0f};
    // Both positions are in world space. The tile sits at x = 10, so 12 becomes 2 and 13 becomes 3
    // in the east system's lists, while the default system keeps 12.
    env.mLocalLights = {free, own};
    Schedule(scene, env);
    auto inputs = mQueue.OfKind(0);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->mpSystem, scene.GetSystems()[0].get());
    ASSERT_EQ(inputs[0]->mLights.size(), 1u) << "the default tile's system sees the tile-less light only";
    EXPECT_FLOAT_EQ(inputs[0]->mLights[0].mPosition[0], 12.0f);
    ASSERT_EQ(inputs[1]->mLights.size(), 2u);
    EXPECT_FLOAT_EQ(inputs[1]->mLights[0].mPosition[0], 2.0f) << "the tile-less light moved into the tile";
    EXPECT_FLOAT_EQ(inputs[1]->mLights[1].mPosition[0], 3.0f) << "a tile's light is in its tile's space";
    // Solves wait for every input lighting.
    for (int32_t kind : {1, 2})
        for (const auto* e : mQueue.OfKind(kind)) {
            // Both probe sets and both irradiance solves depend on the input lighting of both
            // systems, not just their own, and the handle lists those jobs in the systems' order.
            ASSERT_EQ(e->mAfter.GetJobCount(), 2) << kind;
            EXPECT_EQ(e->mAfter.GetJob(0), inputs[0]->mpJob);
            EXPECT_EQ(e->mAfter.GetJob(1), inputs[1]->mpJob);
        }
    EXPECT_EQ(mQueue.OfKind(1).size(), 2u);
    EXPECT_EQ(mQueue.OfKind(2).size(), 2u);

    // Without the tile in view its system gets no jobs and keeps its
    // input lighting and irradiance; the probe sets still solve.
    RenderEnlightenSystem* eastSystem = scene.GetSystems()[1].get();
    const size_t bytes = gi::CalcInputLightingBufferSize(h.GetObject()->mSystemData[1].mpInputWorkspace, 0);
    // The buffer is copied before the next call so that it can be compared after a frame in which
    // the system is left out.
    const std::vector<uint8_t> kept(static_cast<uint8_t*>(eastSystem->mpInputLighting),
                                    static_cast<uint8_t*>(eastSystem->mpInputLighting) + bytes);
    // Drops "east" at index 1 and keeps the default tile.
    env.mTiles.resize(1);
    mQueue.mEntries.clear();
    const JobHandleBase result = Schedule(scene, env);
    inputs = mQueue.OfKind(0);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->mpSystem, scene.GetSystems()[0].get());
    ASSERT_EQ(mQueue.OfKind(2).size(), 1u);
    EXPECT_EQ(mQueue.OfKind(2)[0]->mpSystem, scene.GetSystems()[0].get());
    // The returned handle covers the solves and leaves out the input-lighting job they wait for: 2
    // + 1 = 3.
    EXPECT_EQ(result.GetJobCount(), 3) << "two probe sets and one irradiance";
    EXPECT_EQ(std::memcmp(kept.data(), eastSystem->mpInputLighting, bytes), 0);

    // No system in view: the handle covers the probe-set jobs only.
    env.mTiles[0].mName = Symbol();
    // With no tile at all, even the default tile's system is out of view.
    EnlightenLightEnvironment none;
    none.mTiles.clear();
    mQueue.mEntries.clear();
    const JobHandleBase probesOnly = Schedule(scene, none);
    EXPECT_TRUE(mQueue.OfKind(0).empty());
    EXPECT_TRUE(mQueue.OfKind(2).empty());
    ASSERT_EQ(probesOnly.GetJobCount(), 2);
    EXPECT_EQ(probesOnly.GetJob(0), mQueue.OfKind(1)[0]->mpJob);
}

TEST_F(EnlightenJobs, IrradianceFillsTwoImagesOfTheOutputBlocksAndCommandsApplyOnce) {
    const float kZero[3] = {};
    // The third guid comes from the same EnlightenCommand::Make that names a material in a
    // command, so a colour posted for "wall" finds the wall's clusters and leaves the floor's
    // alone.
    const std::vector<gi::BuildMaterial> materials = {
        {gi::Guid::Any(), gi::Guid::Any(), EnlightenCommand::Make(Symbol(), Symbol("floor"), 0, kZero).GetMaterialGuid()},
        {gi::Guid::Any(), gi::Guid::Any(), EnlightenCommand::Make(Symbol(), Symbol("wall"), 0, kZero).GetMaterialGuid()}};
    const Handle<EnlightenData> h = Cache("output.enl", MakeData({{"a", ""}}, {}, materials));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    RenderEnlightenSystem* s = scene.GetSystems()[0].get();
    Visible object;
    EnlightenLightEnvironment env;
    EnlightenLightInput l = Lamp(&object);
    l.mPose.mTrans = Vector3{0.0f, 2.0f, 1.0f};
    env.mLocalLights.push_back(l);

    // Two commands for the wall: both applied, in order; the last wins.
    scene.PostAlbedoColour(Symbol("owner"), Symbol("wall"), Color{0.1f, 0.1f, 0.1f, 1.0f});
    // The alpha scales the colour, so white at 0.5 ends as an albedo of 0.5. Had the darker
    // command won, the wall would stay below 0.1.
    scene.PostAlbedoColour(Symbol("owner"), Symbol("wall"), Color{1.0f, 1.0f, 1.0f, 0.5f});
    mQueue.mEntries.clear();
    Schedule(scene, env);
    // Scheduling empties the scene's list, and the two commands are then found in the recorded
    // input-lighting job.
    EXPECT_TRUE(scene.GetCommands().IsEmpty());
    ASSERT_EQ(mQueue.OfKind(0).size(), 1u);
    EXPECT_EQ(mQueue.OfKind(0)[0]->mCommands, 2u);
    const int32_t clusters = gi::GetBufferClusterCount(s->mpAlbedoBuffer);
    float floor[4], wall[4];
    ASSERT_TRUE(gi::GetClusterValue(s->mpAlbedoBuffer, 0, floor));
    // In this room the first cluster lies on the floor and the last one on the wall.
    ASSERT_TRUE(gi::GetClusterValue(s->mpAlbedoBuffer, clusters - 1, wall));
    EXPECT_FLOAT_EQ(wall[0], 0.5f);
    // The floor keeps its starting grey of 0.75 turned linear, about 0.531, which is close to the
    // wall's 0.5 but still distinct under this comparison.
    EXPECT_FLOAT_EQ(floor[0], std::pow(0.75f, 2.2f)) << "the floor's material is another";

    // The job has already run; the recorded entry's handle keeps it alive, so its output can be
    // read until the entries are cleared.
    auto* job = static_cast<EnlightenSolveIrradianceJob*>(mQueue.OfKind(2)[0]->mpJob);
    const uint32_t w = uint32_t(s->GetOutputWidth()), hgt = uint32_t(s->GetOutputHeight());
    EXPECT_EQ(job->mFormat, 10);
    // A block is one texel of 4 bytes here. A 16 by 8 output has a pitch of 64 and an image of 512
    // bytes, and mOwnOutput with its two images holds 1024.
    EXPECT_EQ(job->mBlocksAcross, w);
    EXPECT_EQ(job->mBlocksDown, hgt);
    EXPECT_EQ(job->mPitch, w * 4);
    EXPECT_EQ(job->mImageSize, w * 4 * hgt);
    ASSERT_EQ(job->mOwnOutput.size(), size_t(job->mImageSize) * 2);
    EXPECT_TRUE(job->mbSolved);
    // Adds the first two bytes of each texel in the image mpOutput points to.
    uint32_t lit = 0;
    for (uint32_t t = 0; t < w * hgt; ++t)
        lit += job->mpOutput[t * 4] + job->mpOutput[t * 4 + 1];
    EXPECT_GT(lit, 0u) << "the lit wall bounces onto the floor's texels";

    // The next frame: no commands left.
    mQueue.mEntries.clear();
    Schedule(scene, env);
    EXPECT_EQ(mQueue.OfKind(0)[0]->mCommands, 0u);
}

// Two views of a frame and the next frame, on the job scheduler's workers:
// every call's input lighting waits for the scene's last solves, so the
// result is the one of the same calls run one after the other.
// A light object with its own visibility record for each system.
class Shadowed final : public EnlightenLightVisibility {
public:
    // Notes the system index of each query, so a test can tell how often and for which system the
    // light was asked. An empty record answers null.
    const void* GetEnlightenLightRecord(RenderEnlightenScene*, int32_t index) override {
        mAsked.push_back(index);
        return mRecord.empty() ? nullptr : mRecord.data();
    }
    std::vector<uint8_t> mRecord;
    std::vector<int32_t> mAsked;
};

// Visibility needs three things together: a shadow object on the light, a view in the call and the
// switch on. The cases take away the view and the switch in turn, and the plain lamp lacks the
// shadow throughout.
TEST_F(EnlightenJobs, ShadowedLightsBringTheirVisibilityWhenAViewAsksForIt) {
    const Handle<EnlightenData> h = Cache("visibility.enl", MakeData({{"a", ""}}, {}));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    RenderEnlightenSystem* system = scene.GetSystems()[0].get();
    Shadowed object;
    // The record has the size the system asks for, and the 7 in its first byte marks it so that
    // the copy in the job can be recognised.
    object.mRecord.assign(system->GetLightVisibilitySize(0), 0);
    object.mRecord[0] = 7;
    // The address is what counts: a pointer that is not null makes the light a shadowed one.
    const int shadow = 0;
    EnlightenLightEnvironment env;
    // Lamp takes a Visible, so it gets null and the object is set on the next line.
    EnlightenLightInput lamp = Lamp(nullptr);
    lamp.mpLight = &object;
    lamp.mpShadow = &shadow;
    env.mLocalLights.push_back(lamp);
    // A copy of the lamp with its object and shadow, so the sun is as eligible for visibility as
    // the lamp is.
    EnlightenLightInput sun = lamp;
    sun.mKind = eLightEnvType_DirectionalKey;
    env.mDirectionalLights.push_back(sun);
    EnlightenLightInput plain = lamp;
    plain.mpShadow = nullptr;
    env.mLocalLights.push_back(plain);
    auto* view = reinterpret_cast<RenderView*>(&mQueue);  // only told apart from none
    const struct {
        const char* what;
        RenderView* view;
        bool enabled;
        bool expected;
    } cases[] = {{"a view, the switch on", view, true, true},
                 {"no view", nullptr, true, false},
                 {"the switch off", view, false, false}};
    for (const auto& c : cases) {
        RenderEnlighten::SetLightVisibilityEnabled(c.enabled);
        mQueue.mEntries.clear();
        object.mAsked.clear();
        JobHandleBase out;
        RenderEnlighten::ScheduleJobs(&scene, &out, env, nullptr, nullptr, c.view);
        JobScheduler::Wait(out);
        // Lights and visibility are read from the job itself after the wait, as a finished
        // input-lighting job still holds them.
        auto* job = static_cast<EnlightenInputLightingJob*>(mQueue.OfKind(0)[0]->mpJob);
        ASSERT_EQ(job->mLights.size(), 3u) << c.what;
        // Local lights first (the shadowed lamp, the plain one), then the sun.
        EXPECT_EQ(job->mVisibilityOffsets[0] >= 0, c.expected) << c.what;
        // An offset is a position in mVisibilityBytes, and -1 stands for a light without
        // visibility.
        EXPECT_EQ(job->mVisibilityOffsets[1], -1) << c.what << ": no shadow object";
        EXPECT_EQ(job->mVisibilityOffsets[2] >= 0, c.expected) << c.what << ": the kit's directional visibility";
        // One query for system 0 comes from the shadowed lamp. The sun has the same object but
        // gets its visibility without asking it, and the plain lamp does not ask either.
        EXPECT_EQ(object.mAsked, c.expected ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << c.what;
        if (c.expected) {
            // Finding the marker at the lamp's offset shows that the record's bytes were copied
            // into the job.
            EXPECT_EQ(job->mVisibilityBytes[size_t(job->mVisibilityOffsets[0])], 7);
        }
    }
    // The switch is shared by the whole runtime, and the last case left it off, so it is put back
    // for the tests that follow.
    RenderEnlighten::SetLightVisibilityEnabled(true);
}

// An environment light answers through its own records: the runtime's
// query sizes them by the system (none past the last system), and a new
// record sees the whole system.
TEST_F(EnlightenJobs, EnvironmentLightsBringRecordsSizedByTheirSystem) {
    const Handle<EnlightenData> h = Cache("envlight.enl", MakeData({{"a", ""}, {"b", ""}}, {}));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    // Lights get their records through the installed runtime; before this call and after
    // Uninstall() a query answers null.
    RenderEnlighten::Install();
    EnvironmentLight light;
    light.mType = eLightEnvType_Point;
    EnvironmentLightVisibility object(&light);
    const int shadow = 0;
    EnlightenLightEnvironment env;
    EnlightenLightInput lamp = Lamp(nullptr);
    lamp.mpLight = &object;
    lamp.mpShadow = &shadow;
    env.mLocalLights.push_back(lamp);
    auto* view = reinterpret_cast<RenderView*>(&mQueue);  // only told apart from none
    // The second pass repeats the same light, so it has to find the records of the first one still
    // valid.
    for (int frame = 0; frame < 2; ++frame) {
        mQueue.mEntries.clear();
        JobHandleBase out;
        RenderEnlighten::ScheduleJobs(&scene, &out, env, nullptr, nullptr, view);
        JobScheduler::Wait(out);
        const std::vector<const RecordingQueue::Entry*> inputs = mQueue.OfKind(0);
        ASSERT_EQ(inputs.size(), 2u);
        // The jobs come in the systems' order, so i stands for the job, the system and the index
        // of the light's record alike.
        for (size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(i);
            auto* job = static_cast<EnlightenInputLightingJob*>(inputs[i]->mpJob);
            ASSERT_EQ(job->mVisibilityOffsets.size(), 1u);
            ASSERT_GE(job->mVisibilityOffsets[0], 0);
            // The record starts with a 32-bit cluster count, and from byte 16 on there is one byte
            // a cluster, where 255 means fully visible. Cluster 3, for example, is at byte 19.
            const uint8_t* bytes = job->mVisibilityBytes.data() + job->mVisibilityOffsets[0];
            const RenderEnlightenSystem* system = scene.GetSystems()[i].get();
            uint32_t count = 0;
            // The record can start at any offset in the byte vector, so the count is copied out
            // instead of read through a cast pointer.
            std::memcpy(&count, bytes, 4);
            EXPECT_EQ(int32_t(count), gi::GetNumberOfClustersInInputWorkspace(system->GetData()->mpInputWorkspace));
            for (uint32_t c = 0; c < count; ++c)
                EXPECT_EQ(bytes[16 + c], 255) << "cluster " << c;
            // This asks for the record the job was given and checks that the query does not mark
            // it for another update.
            const EnlightenLightRecord* record = light.GetEnlightenLightRecord(&scene, int32_t(i));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(size_t(record->mDataSize), system->GetLightVisibilitySize(0));
            EXPECT_EQ(record->mbNeedsUpdate, 0) << "filled once, kept while the light is unchanged";
        }
    }
    // The scene has systems 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(light.GetEnlightenLightRecord(&scene, 2), nullptr) << "no third system";
    EXPECT_EQ(EnvironmentLightVisibility(nullptr).GetEnlightenLightRecord(&scene, 0), nullptr);
    RenderEnlighten::Uninstall();
    EXPECT_EQ(light.GetEnlightenLightRecord(&scene, 0), nullptr) << "without the runtime no light has a record";
}

// The probe set's solved coefficients as the meshes' probe sums read them:
// none before a solve, then one entry a probe with a row per channel; a
// newer solve replaces the table while a reference keeps the old one.
TEST_F(EnlightenJobs, ProbeSetsPublishTheirCoefficientsAfterEachSolve) {
    const Handle<EnlightenData> h = Cache("coefficients.enl", MakeData({{"a", ""}}, {""}));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    RenderEnlightenProbeSet* set = scene.FindProbeSet(Symbol());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetCoefficientTable(), nullptr) << "nothing solved yet";
    Visible object;
    EnlightenLightEnvironment env;
    env.mLocalLights.push_back(Lamp(&object));
    Schedule(scene, env);
    // The getter returns a plain pointer, so this reference is what keeps the first table alive
    // through the second solve.
    Ptr<MeshProbeCoefficientTable> first(set->GetCoefficientTable());
    ASSERT_NE(first.get(), nullptr);
    ASSERT_EQ(first->EntryCount(), uint32_t(set->GetProbeCount()));
    // A reference to the set's own buffer, which the next solve writes again, so the comparison
    // has to be finished before the second Schedule.
    const std::vector<uint8_t>& solved = set->GetProbeOutput();
    // The solve stores 48 bytes a probe with the three channels side by side for each coefficient,
    // while the table has a row of four coefficients for each channel. For probe 1, channel 2,
    // coefficient 1 the source is byte 48 + (3 + 2) x 4 = 68 and the table entry is 12 + 8 + 1 =
    // 21.
    for (uint32_t p = 0; p < first->EntryCount(); ++p)
        for (uint32_t channel = 0; channel < 3; ++channel)
            for (uint32_t k = 0; k < 4; ++k) {
                float value;
                std::memcpy(&value, solved.data() + p * 48 + (k * 3 + channel) * 4, 4);
                EXPECT_EQ(first->mEntries[p * 12 + channel * 4 + k], value) << p << " " << channel << " " << k;
            }
    EXPECT_GT(first->mEntries[0], 0.0f) << "the lamp lights the probe";
    // Asking again without a solve in between returns the same table and does not build another.
    EXPECT_EQ(set->GetCoefficientTable(), first.get()) << "no newer solve";
    Schedule(scene, env);
    MeshProbeCoefficientTable* second = set->GetCoefficientTable();
    ASSERT_NE(second, nullptr);
    // Comparing addresses is meaningful because the first table is still held, so its memory
    // cannot have been used again for the second.
    EXPECT_NE(second, first.get());
    EXPECT_EQ(first->EntryCount(), second->EntryCount()) << "the old table lives on with its reference";
}

class EnlightenJobsThreads : public EnlightenJobs {};

// Runs the same four calls inline and on the workers and compares the bytes they leave behind.
// Overlapping or reordered work on a system would show as a difference, or as a race under the
// sanitizer.
TEST_F(EnlightenJobsThreads, TwoViewsOverTwoFramesNeverOverlapOnASystem) {
    // Takes out the recording queue that SetUp installed, so the jobs go through the runtime's
    // default path.
    RenderEnlighten::SetJobQueue(nullptr);
    const Handle<EnlightenData> h = Cache("threads.enl", MakeData({{"a", ""}, {"b", ""}}, {""}));
    Visible object;
    EnlightenLightEnvironment env;
    EnlightenLightInput l = Lamp(&object);
    l.mPose.mTrans = Vector3{0.0f, 2.0f, 1.0f};
    env.mLocalLights.push_back(l);
    // Without the scheduler the jobs run inline on the calling thread, which gives the reference
    // result.
    auto run = [&](bool threaded) {
        if (threaded) {
            EXPECT_TRUE(JobScheduler::Initialize());
        }
        std::vector<uint8_t> out;
        {
            // The scene lives in an inner block so that it is destroyed before the scheduler it
            // used shuts down.
            RenderEnlightenScene scene;
            EXPECT_TRUE(scene.SetData(h));
            // Two views times two frames make four calls. Nothing waits between them and the
            // handle is dropped at once, so the scene alone has to keep a call's jobs behind those
            // of the call before.
            for (int32_t call = 0; call < 4; ++call) {
                // The intensities run 1, 2, 3, 4, so calls finishing in another order would leave
                // different light in the buffers.
                env.mLocalLights[0].mIntensity = 1.0f + float(call);
                JobHandleBase result;
                RenderEnlighten::ScheduleJobs(&scene, &result, env, nullptr, nullptr, nullptr);
            }
            // The buffers may still be written by the workers until this returns, so they are read
            // only afterwards.
            scene.WaitForJobs();
            for (const auto& s : scene.GetSystems()) {
                const auto* b = static_cast<const uint8_t*>(s->mpBounceBuffer);
                // The bounce buffer is compared because it is kept in the system from one call to
                // the next, so a wrong order in an early call can still be seen after the last
                // one.
                out.insert(out.end(), b, b + gi::CalcBounceBufferSize(s->GetData()->mpInputWorkspace, 0));
            }
            const auto& probes = scene.GetProbeSets()[0]->GetProbeOutput();
            out.insert(out.end(), probes.begin(), probes.end());
        }
        if (threaded) JobScheduler::Shutdown();
        return out;
    };
    // Checked before either run: the inline run needs the scheduler to be down, and the threaded
    // one would shut down a scheduler that another test still uses.
    if (JobScheduler::IsInitialized()) GTEST_SKIP() << "another test holds the scheduler";
    const std::vector<uint8_t> inline_ = run(false);
    const std::vector<uint8_t> threaded = run(true);
    // Exact equality of floating-point output is fair here, because both runs do the same
    // arithmetic in the same order for each system.
    EXPECT_EQ(threaded, inline_);
}

}  // namespace
}  // namespace enlightenjobs_test
