// The post stages around the chain, as recorded: the TAA jitter patterns,
// the frame-time limit and the scale; the post antialiasing choice; the
// temporal resolve's copy, resolve, history binding and swap; the glow's
// child view and entries; the shadow filter's passes, targets and history;
// the line resolve's kernel classes and scene target; the depth
// reduction's passes, final pass, staging slots and failures; the seams the
// installation fills.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/post/antialiasing.h"
#include "gameengine/render/post/depthoffield.h"
#include "gameengine/render/post/depthreduction.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/post/posteffectstages.h"
#include "platform/os/time.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/frame/sceneframesteps.h"
#include "gameengine/render/post/shadowfilter.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/rendertest.h"
#include "render/scenepipelinetest.h"

namespace posteffectstages_test {

using namespace scenepipelinetest;

// ---- Jitter ----

class JitterTest : public ::testing::Test {
protected:
    // The allocators come first because the set-up after them may need memory. The reset comes
    // last, so each test starts with counter 0 and zero offsets.
    void SetUp() override {
        Memory::InitializeAllocators();
        RenderTargets::SetupForQuality(0);
        Reset();
    }
    // The frame-time limit is a global tunable that tests of this fixture set to 0.1, so it goes
    // back to its default here, even when an assertion ended the test early.
    void TearDown() override { Tunables::gTAAJitterFrameTimeLimit.RestoreDefault(); }
    static void Reset() {
        // The jitter counter and both offsets live in the chain's shared state, not in this
        // fixture, so without this one test's last sample would be the next test's starting point.
        // A null state is skipped here. The test that reads the counter asserts that the state
        // exists.
        if (PostState* s = PostEffectChain::GetState()) {
            s->mTAAJitterIndex = 0;
            s->mJitter[0] = s->mJitter[1] = s->mPreviousJitter[0] = s->mPreviousJitter[1] = 0.0f;
        }
    }
    // `n` fast frames of the type at the scale, their offsets in order.
    static std::vector<std::pair<float, float>> Frames(int32_t type, int32_t n, float scale = 1.0f) {
        std::vector<std::pair<float, float>> out;
        // Each call advances the shared counter, so a second call of this helper goes on where the
        // first stopped unless Reset runs between them. The previous offset in p is thrown away.
        for (int32_t i = 0; i < n; ++i) {
            float c[2], p[2];
            TAA::ComputeJitterWith(0.016f, type, scale, c, p);
            out.emplace_back(c[0], c[1]);
        }
        return out;
    }
    rendertargetstest::ConfiguredTargets mTargets;
};

using Offsets = std::vector<std::pair<float, float>>;

// Each list runs past the end of its pattern, so the wrap is checked too: the ninth offset of the
// eight-sample type is its first one, (-1, -1), again. All offsets are multiples of 0.25, which
// floats hold exactly, so comparing them with == is sound.
TEST_F(JitterTest, ThePatternsOfEachType) {
    struct Case {
        int32_t mType;
        Offsets mOffsets;  // two rounds of the pattern
    } const cases[] = {
        {eRenderTAAJitter_None, {{0, 0}, {0, 0}}},
        {eRenderTAAJitter_Uniform2x, {{-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}}},
        {eRenderTAAJitter_Hammersley4x,
         {{-1, -1}, {-0.5f, 0}, {0, -0.5f}, {0.5f, 0.5f}, {-1, -1}, {-0.5f, 0}, {0, -0.5f}, {0.5f, 0.5f}}},
        {eRenderTAAJitter_Hammersley8x,
         {{-1, -1}, {-0.75f, 0}, {-0.5f, -0.5f}, {-0.25f, 0.5f}, {0, -0.75f}, {0.25f, 0.25f}, {0.5f, -0.25f},
          {0.75f, 0.75f}, {-1, -1}}},
        {7, {{0, 0}, {0, 0}}},  // not a type: no jitter
    };
    for (const Case& c : cases) {
        // Without the reset a case would start at the counter the case before it left, and its
        // list would no longer begin with the first sample.
        Reset();
        EXPECT_EQ(Frames(c.mType, int32_t(c.mOffsets.size())), c.mOffsets) << "type " << c.mType;
    }
}

// A frame at or over the limit gives no offset and leaves the counter, so
// the next fast frame takes the sample it would have had; the scale; the
// previous offset is last call's; a type change goes on from the masked
// counter.
// The engine's jitter reads the frame as it took, not the game's step: a
// slow frame in slow motion, or past the long-gap cut, holds the jitter still
// although its step is short or none.
TEST_F(JitterTest, TheLimitReadsTheMeasuredFrameNotTheStep) {
    // The clock counts nanoseconds: the cases below add seconds times 1e9. It is static because
    // the lambda captures nothing and could not read a local variable.
    static int64_t now = 1'000'000'000;
    os::SetClockOverride([] { return now; });
    GameEngine::SetMillisecondClock(true);
    GameEngine::SetFixedTimeStep(0.0f);
    GameEngine::SetDebugSleep(0.0f);
    Tunables::gTAAJitterType.mValue = EnumRenderTAAJitterType(eRenderTAAJitter_Hammersley4x);
    Tunables::gTAAJitterFrameTimeLimit.mValue = 0.1f;
    // This update runs before any time is added, so the first case's gap is counted from the start
    // value of `now` and not from a clock reading an earlier test left behind.
    GameEngine::UpdateFrameTime(0.0f);
    struct Case {
        double seconds;
        float timeScale;
    };
    // In the first case a frame of 0.25 s at time scale 0.25 gives a step of 0.0625 s, under the
    // limit of 0.1 while the measured frame is over it. In the second the scale is 1, and the step
    // stays small only because a gap of 6 s is cut.
    const Case cases[] = {{0.25, 0.25f}, {6.0, 1.0f}};
    for (const Case& c : cases) {
        GameEngine::SetTimeScale(c.timeScale);
        now += int64_t(c.seconds * 1e9);
        GameEngine::UpdateFrameTime(0.0f);
        // This is the precondition of the case: the step alone would pass as a fast frame. If it
        // did not hold, the zero offset below would not show which of the two times the jitter
        // reads.
        ASSERT_LT(GameEngine::GetFrameTime(), 0.1f) << c.seconds;
        // No pattern contains 9, so zeros afterwards must have been written by the call. The
        // second argument, the previous offset, may be null.
        float offset[2] = {9, 9};
        TAA::ComputeJitter(offset, nullptr);
        // None of the four samples of this type is (0, 0), so zeros can only mean that the frame
        // was held still.
        EXPECT_EQ(Offsets({{offset[0], offset[1]}}), Offsets({{0, 0}})) << c.seconds << " s frame";
    }
    // A short frame again: later tests read the measured frame time too.
    GameEngine::SetTimeScale(1.0f);
    now += 16'000'000;
    GameEngine::UpdateFrameTime(0.0f);
    // TearDown restores the frame-time limit but not the type, the clock or the time scale, so the
    // test puts those back itself.
    Tunables::gTAAJitterType.RestoreDefault();
    os::SetClockOverride(nullptr);
}

TEST_F(JitterTest, SlowFramesScaleAndTypeChanges) {
    // The limit equals the frame time of the second call below, which tests the boundary itself: a
    // frame of exactly 0.1 s already counts as slow.
    Tunables::gTAAJitterFrameTimeLimit.mValue = 0.1f;
    float c[2], p[2];
    TAA::ComputeJitterWith(0.016f, eRenderTAAJitter_Hammersley4x, 1.0f, c, p);
    EXPECT_EQ(Offsets({{c[0], c[1]}}), Offsets({{-1, -1}}));
    // The slow call still moves the last offset into p, which is why p holds the (-1, -1) of the
    // call before while c is zero.
    TAA::ComputeJitterWith(0.1f, eRenderTAAJitter_Hammersley4x, 1.0f, c, p);
    EXPECT_EQ(Offsets({{c[0], c[1]}, {p[0], p[1]}}), Offsets({{0, 0}, {-1, -1}})) << "at the limit";
    TAA::ComputeJitterWith(0.5f, eRenderTAAJitter_Hammersley4x, 1.0f, c, p);
    // The counter has stood at 1 through both slow frames, so this call takes sample 1, (-0.5, 0),
    // and the scale doubles it to (-1, 0). The counter then moves to 2.
    TAA::ComputeJitterWith(0.016f, eRenderTAAJitter_Hammersley4x, 2.0f, c, p);
    EXPECT_EQ(Offsets({{c[0], c[1]}}), Offsets({{-1, 0}})) << "sample 1 after the slow frames, scaled by 2";

    // Counter 2 now; eight samples go on from it, then two samples from there masked.
    EXPECT_EQ(Frames(eRenderTAAJitter_Hammersley8x, 2), Offsets({{-0.5f, -0.5f}, {-0.25f, 0.5f}}));
    EXPECT_EQ(Frames(eRenderTAAJitter_Uniform2x, 3), Offsets({{0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}}))
        << "counter 4 is not 0: the second sample; then 5 & 1 = 1 again, then 2 & 1 = 0";
    // The counter is stored masked to the current type. After the eight-sample type left it at 4,
    // the three two-sample calls store 5 & 1 = 1, then 2 & 1 = 0, then 1, the value expected
    // below.
    const PostState* s = PostEffectChain::GetState();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mTAAJitterIndex, 1u);
}

TEST(TAAJitterType, TheFourNamesBothWays) {
    // The description is looked up after the engine types are registered, and everything below
    // works through it.
    Meta::RegisterEngineTypes();
    MetaClassDescription* d = GetMetaClassDescription<EnumRenderTAAJitterType>();
    ASSERT_NE(d, nullptr);
    const std::pair<const char*, int32_t> names[] = {{"eRenderTAAJitter_None", 1},
                                                     {"eRenderTAAJitter_Uniform2x", 2},
                                                     {"eRenderTAAJitter_Hammersley4x", 3},
                                                     {"eRenderTAAJitter_Hammersley8x", 4}};
    for (const auto& [name, value] : names) {
        // The value starts at 0, which none of the four names stands for, so a conversion that
        // reported success without writing the value would fail the check below.
        EnumRenderTAAJitterType v(0);
        String text(name);
        EXPECT_EQ(Meta::PerformOperation(&v, d, nullptr, MetaOperation_FromString, &text), eMetaOp_Succeed) << name;
        EXPECT_EQ(v.mVal, value) << name;
        String back;
        EnumRenderTAAJitterType w(value);
        EXPECT_EQ(Meta::PerformOperation(&w, d, nullptr, MetaOperation_ToString, &back), eMetaOp_Succeed);
        EXPECT_EQ(std::string(back.c_str()), name);
    }
}

TEST(PostAntialiasing, TheEntryForTypeAndLevel) {
    // Type 2 gives entry 20 at level 0 and entry 21 at the higher levels tried, type 1 gives 21
    // whatever the level, and the other types listed answer -1, the id for which the chain records
    // nothing.
    struct Case {
        int32_t mType, mLevel, mEntry;
    } const cases[] = {
        {2, 0, 20}, {2, 1, 21}, {2, 4, 21}, {1, 0, 21}, {1, 3, 21}, {0, 0, -1}, {3, 0, -1}, {9, 0, -1}, {6, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AntiAliasing::SelectPostEffectFor(c.mType, c.mLevel), c.mEntry) << c.mType << " at " << c.mLevel;
    rendertargetstest::ConfiguredTargets targets;
    // The expected value is computed from the configuration in force, with a negative quality
    // level raised to 0 first, so the check does not depend on the machine's level.
    ScopedRenderSettings smaa(2, 0);
    EXPECT_EQ(AntiAliasing::SelectPostEffect(),
              AntiAliasing::SelectPostEffectFor(2, std::max(RenderConfig::GetQualityLevel(), 0)))
        << "the configuration's type and level";
}

// ---- The stages that run table entries ----

struct StageCall {
    // The id of the post-pass table entry that the stage asked the runner for.
    int32_t mEntry;
    // A copy of the view's name, so the record stays readable whatever becomes of the view.
    std::string mView;
    bool mbHistory;  // parameters 75 and 79 in the extra list
};
// The runner is a plain function without a context argument, so it reaches the running test's list
// through this pointer. StagesTest sets it before installing the runner and clears it after taking
// the runner out. Outside that span it is null and RecordStage must not be called.
std::vector<StageCall>* gCalls = nullptr;
std::vector<int32_t> gFailing;

bool HasParameter(const K7EffectParameterList& list, uint32_t parameter) {
    // The parameters form a linked list of groups, and a node may carry no group at all. FindEntry
    // answers a negative index for a parameter the group lacks.
    for (const K7EffectParameterList* n = &list; n; n = n->mpNext)
        if (n->mpGroup && n->mpGroup->FindEntry(parameter) >= 0) return true;
    return false;
}

// Stands in for the chain: it draws nothing and notes what was asked. The call is noted before the
// failures are looked up, so an entry that fails still shows in the list, as the glow's case {7}
// expects.
bool RecordStage(RenderView* view, RenderTargetRegistry*, int32_t entry, const PostEffectParams& p) {
    gCalls->push_back({entry, view->mpName, HasParameter(p.mExtraParameters, 75) && HasParameter(p.mExtraParameters, 79)});
    for (int32_t f : gFailing)
        if (f == entry) return false;
    return true;
}

// Runs the stages with the recording runner in place of the chain, so these tests need no effect
// programs. They check which entries a stage asks for, in which view and with which extra
// parameters, and what it makes of the answers.
class StagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        RenderTargets::SetupForQuality(0);
        gCalls = &mCalls;
        gFailing.clear();
        PostEffectStages::SetRunner(&RecordStage);
        mpView = mFrame.AddView("Camera");
    }
    void TearDown() override {
        // The runner leaves before its list does, so no call can reach RecordStage with a null
        // gCalls.
        PostEffectStages::SetRunner(nullptr);
        gCalls = nullptr;
        gFailing.clear();
    }
    std::vector<StageCall> mCalls;
    RecordedFrame mFrame;
    RenderView* mpView = nullptr;
};

// The first frame copies (24, or 25 multisampled); then the resolve (23 or
// 26) reads last frame's pair; the history textures are the targets 4 and 21
// of the frame and swap every call; a quality set-up drops them and the
// copy comes back.
TEST_F(StagesTest, TheTemporalResolveCopiesThenResolvesWithHistory) {
    PostState* s = PostEffectChain::GetState();
    ASSERT_NE(s, nullptr);
    struct Case {
        bool mbMultisampled;
        int32_t mFirst, mThen;
    } const cases[] = {{false, 24, 23}, {true, 25, 26}};
    for (const Case& c : cases) {
        // The history lives in the shared state, so the set-up has to drop what the previous case
        // left. Otherwise the multisampled case would start with the resolve instead of its copy.
        RenderTargets::SetupForQuality(0);
        mCalls.clear();
        K7Texture* colors[2] = {};
        for (int32_t frame = 0; frame < 3; ++frame) {
            NextFrame next(uint32_t(8 + frame));
            // Each round gets a new frame and a new registry, so the textures kept in the shared
            // state are the link from one round to the next.
            RenderTargetRegistry registry(&next.mHeap);
            EXPECT_TRUE(TemporalResolve::Render(&next.mViews, mpView, &registry, c.mbMultisampled));
            K7Texture* written = registry.GetFixedRecord(eRenderTargetID_BackBufferHDR_TAAOutput).mpPersistentTexture;
            ASSERT_NE(written, nullptr);
            EXPECT_NE(registry.GetFixedRecord(eRenderTargetID_LinearDepth).mpPersistentTexture, nullptr);
            EXPECT_TRUE(registry.IsTargetUsed(eRenderTargetID_BackBufferHDR_TAAOutput));
            EXPECT_TRUE(registry.IsTargetUsed(eRenderTargetID_LinearDepth));
            // The slots are swapped while the frame is recorded, so the texture this frame writes
            // already sits in the "previous" slot when the call returns, ready to be the next
            // frame's history.
            EXPECT_EQ(s->mpPersistentTextures[TemporalResolve::eTexture_ColorPrevious], written) << "swapped";
            if (frame < 2) colors[frame] = written;
            if (frame == 2) {
                // Two textures take turns. Frame 0 writes A, frame 1 writes B and reads A, and
                // frame 2 writes A again while reading B.
                EXPECT_EQ(written, colors[0]) << "the old history is reused";
            }
        }
        ASSERT_EQ(mCalls.size(), 3u);
        EXPECT_EQ(mCalls[0].mEntry, c.mFirst);
        EXPECT_FALSE(mCalls[0].mbHistory);
        for (int32_t i : {1, 2}) {
            EXPECT_EQ(mCalls[size_t(i)].mEntry, c.mThen);
            EXPECT_TRUE(mCalls[size_t(i)].mbHistory);
        }
        RenderTargets::SetupForQuality(0);
        for (K7Texture* t : s->mpPersistentTextures)
            EXPECT_EQ(t, nullptr) << "the set-up dropped the history";
        mCalls.clear();
        NextFrame next(20);
        RenderTargetRegistry registry(&next.mHeap);
        TemporalResolve::Render(&next.mViews, mpView, &registry, c.mbMultisampled);
        ASSERT_EQ(mCalls.size(), 1u);
        EXPECT_EQ(mCalls[0].mEntry, c.mFirst) << "no history after a set-up";
    }
    // Entry 24 is the copy, which runs when there is no history. The set-up on the next line is
    // therefore needed: with history left over, the stage would ask for 23 and the runner would
    // answer true.
    gFailing = {24};
    RenderTargets::SetupForQuality(0);
    EXPECT_FALSE(TemporalResolve::Render(&mFrame.mViews, mpView, &mFrame.mRegistry, false)) << "the entry's result";
    // Drops the textures the last call created, so no later test starts with this one's history.
    RenderTargets::SetupForQuality(0);
}

TEST_F(StagesTest, TheGlowRunsItsBlurInAChildViewThenTheGlow) {
    // The blur entry runs first and a failure ends the stage: with 7 failing, entry 2 is never
    // asked for. With 2 failing both were asked for, and the result is still false.
    struct Case {
        std::vector<int32_t> mFailing;
        bool mbResult;
        std::vector<std::pair<int32_t, std::string>> mCalls;
    } const cases[] = {
        {{}, true, {{7, "Glow"}, {2, "Camera"}}},
        {{7}, false, {{7, "Glow"}}},
        {{2}, false, {{7, "Glow"}, {2, "Camera"}}},
    };
    for (const Case& c : cases) {
        mCalls.clear();
        gFailing = c.mFailing;
        EXPECT_EQ(Glow::Render(&mFrame.mViews, mpView, &mFrame.mRegistry), c.mbResult);
        std::vector<std::pair<int32_t, std::string>> calls;
        for (const StageCall& s : mCalls)
            calls.emplace_back(s.mEntry, s.mView);
        EXPECT_EQ(calls, c.mCalls);
    }
    // One child view for each of the three cases, the failed ones included, since the view is
    // added before its entry runs. They hold no passes because the runner records none.
    EXPECT_EQ(Describe(mpView), (std::vector<std::string>{"[Glow]", "[Glow]", "[Glow]"}));
}

// ---- The hand-recorded filters, with stand-in programs ----

int32_t TypeOf(const char* name) {
    const int32_t t = FindEffectTypeByName(name);
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller still receives the
    // negative type.
    if (t < 0) ADD_FAILURE() << "no effect type " << name;
    return t;
}

// Stand-in programs of the effects (compute ones with 8 x 8 groups), created.
void LoadStandIns(const std::vector<const char*>& effects) {
    rendertest::FreshEffectCache();
    K7EffectCache* cache = K7EffectCache::Get();
    ASSERT_NE(cache, nullptr);
    // Shader 0 is a vertex shader that all the draw effects share. Each effect then appends one
    // shader of its own, so its index is the list's size minus 1 at that moment.
    std::vector<K7ShaderPackageShader> shaders(1);
    shaders[0].mStage = eEffectShader_Vertex;
    std::vector<K7ShaderPackageProgram> records;
    for (const char* e : effects) {
        const int32_t type = TypeOf(e);
        const bool compute = GetEffectDescription(type).mCategory == eEffectCategory_Compute;
        K7ShaderPackageShader s;
        s.mStage = compute ? eEffectShader_Compute : eEffectShader_Pixel;
        shaders.push_back(s);
        K7ShaderPackageProgram r;
        r.mType = uint32_t(type);
        // The quality comes from the effect the cache itself finds, with the same arguments as the
        // lookup after loading, so the record is filed where that lookup goes.
        r.mQuality = uint32_t(cache->FindEffect(type, K7EffectStaticFeatures(), 0, -1)->mQuality);
        K7ShaderPackagePass pass;
        // A compute pass has its one shader in slot 0. A draw pass has the shared vertex shader in
        // slot 0 and its own pixel shader in slot 1.
        if (compute) {
            pass.mShaders[0] = uint32_t(shaders.size() - 1);
            pass.mGroupSize[0] = pass.mGroupSize[1] = 8;
            pass.mGroupSize[2] = 1;
        } else {
            pass.mShaders[0] = 0;
            pass.mShaders[1] = uint32_t(shaders.size() - 1);
        }
        r.mPasses.push_back(pass);
        records.push_back(r);
    }
    std::vector<std::vector<uint8_t>> code(shaders.size(), std::vector<uint8_t>(4, 0));
    // The stream is given a bare pointer and a size, so the bytes are static to remain valid after
    // this function returns. The next call replaces them, after it has made a fresh cache.
    static std::vector<uint8_t> sPackage;
    sPackage = WriteShaderPackage(196, shaders, code, records);
    ASSERT_TRUE(cache->LoadShaderPackage(DataStreamFactory::CreateBufferStream(
                                             ResourceAddress(Symbol("stages.k7fxpack")), sPackage.data(), sPackage.size()),
                                         "test"));
    for (const char* e : effects) {
        K7EffectCacheProgram* program =
            cache->FindProgram(cache->FindEffect(TypeOf(e), K7EffectStaticFeatures(), 0, -1), 0, false);
        ASSERT_NE(program, nullptr) << e;
        cache->SetProgramState(program, eProgramState_Created);
    }
}

std::vector<RenderPass*> PassesIn(const RenderView* view) {
    // Collects the view's direct passes in recorded order. A child view is skipped, not entered,
    // so a caller that wants the passes inside one has to pass that view itself. The kind is
    // tested before the cast because both sorts of child share the list.
    std::vector<RenderPass*> out;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass)
            out.push_back(static_cast<RenderPass*>(r));
    return out;
}

// The parameters the pass's draw or dispatch binds, in id order.
std::vector<uint32_t> BoundIds(const RenderPass* pass) {
    // A draw is preferred to a dispatch, and a pass with neither gives a null list and so an empty
    // answer. The loop below counts upwards, so expected lists must be written in ascending order.
    const K7EffectParameterList* list =
        pass->mpDraws ? &pass->mpDraws->mParameters : pass->mpDispatches ? &pass->mpDispatches->mParameters : nullptr;
    std::vector<uint32_t> out;
    for (uint32_t id = 0; list && id < kK7EffectParameterCount; ++id)
        if (id != 0 && HasParameter(*list, id)) out.push_back(id);
    return out;
}

const char* ProgramEffect(const RenderPass* pass) {
    const K7EffectCacheProgram* program =
        pass->mpDraws ? pass->mpDraws->mpProgram : pass->mpDispatches ? pass->mpDispatches->mpProgram : nullptr;
    if (!program) return "";
    // The name is written into one static buffer that the next call overwrites, so callers copy it
    // into a std::string at once. A pass without a program gives an empty string and not null,
    // which keeps that copy valid.
    static char name[128];
    K7EffectCache::Get()->GetProgramName(program, name, int32_t(sizeof name));
    return name;
}

class FiltersTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        RenderTargets::SetupForQuality(0);
        mpView = mFrame.AddView("Camera");
    }
    void TearDown() override { K7EffectCache::Destroy(); }
    RecordedFrame mFrame;
    RenderView* mpView = nullptr;
};

// The first frame has no history; with history the TAA variant binds the
// velocity and last frame's result; a reset in this frame drops it; the
// targets of both masks; an input without a description records nothing.
TEST_F(FiltersTest, TheShadowFilterPassesAndHistory) {
    LoadStandIns({"FX_ShadowFilter_Pass0", "FX_ShadowFilter_Pass0_TAA", "FX_ShadowFilter_Blur0", "FX_ShadowFilter_Blur1"});
    PostState* s = PostEffectChain::GetState();
    ASSERT_NE(s, nullptr);
    // The order of the cases matters, as each leaves its result as history for the next. Frame 9
    // drops the history because its reset number equals the frame number, yet it still stores a
    // new one. Frame 10, with a reset back in frame 3, therefore finds a history, although it
    // filters the other mask.
    struct Case {
        int32_t mK;
        uint32_t mFrame, mReset;
        bool mbHistory;
        int32_t mResult, mDepth, mLinear, mVelocity;
    } const cases[] = {
        {0, 7, 0, false, 28, 6, 21, 18},   // the first frame
        {0, 8, 0, true, 28, 6, 21, 18},    // history
        {0, 9, 9, false, 28, 6, 21, 18},   // reset in this frame
        {1, 10, 3, true, 30, 35, 36, 19},  // the quarter mask
    };
    for (const Case& c : cases) {
        NextFrame next(c.mFrame);
        RenderTargetRegistry registry(&next.mHeap);
        RenderView* view = next.mViews.AddView(next.mViews.AddEmptyScene(), RenderViewParams());
        ASSERT_NE(view, nullptr);
        // Read before the call, because Render swaps the slot and would leave this frame's own
        // result in it.
        K7Texture* history = s->mpPersistentTextures[ShadowFilter::eTexture_Previous];
        ASSERT_TRUE(ShadowFilter::Render(&next.mViews, view, &registry, eRenderTargetID_DeferredShadows, c.mK, c.mReset));
        const std::vector<RenderPass*> passes = PassesIn(view);
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_STREQ(passes[0]->mpName, "ShadowFilter Pass0");
        EXPECT_STREQ(passes[1]->mpName, "ShadowFilter Blur0");
        EXPECT_STREQ(passes[2]->mpName, "ShadowFilter Blur1");
        EXPECT_NE(std::string(ProgramEffect(passes[0])).find(c.mbHistory ? "FX_ShadowFilter_Pass0_TAA" : "FX_ShadowFilter_Pass0"),
                  std::string::npos)
            << ProgramEffect(passes[0]);
        // Parameters 78 and 137 are bound either way, and history adds 88 and 138. This is the
        // check that tells the two variants apart most clearly, since the name of one begins with
        // the name of the other.
        const std::vector<uint32_t> withHistory{78, 88, 137, 138}, without{78, 137};
        EXPECT_EQ(BoundIds(passes[0]), c.mbHistory ? withHistory : without) << "frame " << c.mFrame;
        for (RenderPass* p : passes)
            EXPECT_EQ(p->mParams.mTargets.mDepth.mId, c.mDepth);
        EXPECT_EQ(passes[2]->mParams.mTargets.mColor[0].mId, c.mResult);
        EXPECT_EQ(BoundIds(passes[1]), (std::vector<uint32_t>{78, 137}));
        K7Texture* result = registry.GetFixedRecord(c.mResult).mpPersistentTexture;
        EXPECT_NE(result, nullptr);
        EXPECT_EQ(s->mpPersistentTextures[ShadowFilter::eTexture_Previous], result) << "swapped";
        if (c.mbHistory) {
            EXPECT_NE(history, nullptr);
        }
        (void)c.mLinear;
        (void)c.mVelocity;
    }
    // The cases above recorded into views of their own, so mpView is still empty and the count
    // below shows that the failure came before any pass was added.
    EXPECT_FALSE(ShadowFilter::Render(&mFrame.mViews, mpView, &mFrame.mRegistry, 500, 0, 0)) << "no description";
    EXPECT_EQ(mpView->mChildren.mCount, 0);
}

TEST(SSLineKernel, TheClassOfEachHeight) {
    // Each class spans 540 lines and includes its upper bound: 540 is still class 1 and 541 is
    // class 2. Height 0 falls into class 1, and everything above 1620 stays in class 4, however
    // tall.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1},    {540, 1},  {541, 2},  {1080, 2},
                                                   {1081, 3}, {1620, 3}, {1621, 4}, {5000, 4}};
    for (const auto& [h, c] : cases)
        EXPECT_EQ(SSLineResolve::GetKernelClass(h), c) << h;
}

// Two passes of the class's pair: the line target into a transient, the
// transient into the scene colour (8 with multisampling, else 2).
TEST_F(FiltersTest, TheLineResolveWritesTheSceneColour) {
    // Just the pair of the lowest kernel class is loaded, so the test relies on its targets being
    // small enough for that class.
    LoadStandIns({"SSLinesResolve_1x_Pass0", "SSLinesResolve_1x_Pass1"});
    struct Case {
        int32_t mAntialias;
        int32_t mScene;
    } const cases[] = {{0, 2}, {4, 8}, {9, 2}, {1, 2}};
    for (const Case& c : cases) {
        ScopedRenderSettings settings(c.mAntialias, 0);
        NextFrame next(9);
        RenderTargetRegistry registry(&next.mHeap);
        RenderView* view = next.mViews.AddView(next.mViews.AddEmptyScene(), RenderViewParams());
        EXPECT_TRUE(SSLineResolve::Render(&next.mViews, view, &registry));
        const std::vector<RenderPass*> passes = PassesIn(view);
        ASSERT_EQ(passes.size(), 2u);
        EXPECT_STREQ(passes[0]->mpName, "SSLineResolve Pass0");
        EXPECT_STREQ(passes[1]->mpName, "SSLineResolve Pass1");
        const int32_t transient = passes[0]->mParams.mTargets.mColor[0].mId;
        // Ids from the fixed count upwards belong to transients, so this shows that the first pass
        // does not write into a fixed target.
        EXPECT_GE(transient, eRenderTargetID_FixedCount);
        EXPECT_EQ(passes[1]->mParams.mTargets.mColor[0].mId, c.mScene) << "antialias " << c.mAntialias;
        EXPECT_EQ(BoundIds(passes[0]), std::vector<uint32_t>{137});
        EXPECT_EQ(BoundIds(passes[1]), std::vector<uint32_t>{137});
        EXPECT_NE(std::string(ProgramEffect(passes[1])).find("SSLinesResolve_1x_Pass1"), std::string::npos);
    }
}

TEST(DepthReductionSizes, TheNextSize) {
    int32_t w = 1920, h = 1080;
    std::vector<std::pair<int32_t, int32_t>> sizes{{w, h}};
    // Each step divides by the group size and rounds up: 135 / 8 gives 17, then 17 / 8 gives 3.
    // Rounding up keeps the texels of a partly filled group and stops a side at 1 instead of 0, so
    // the loop ends once both sides have arrived there.
    while (w > 1 || h > 1) {
        DepthReduction::NextSize(w, h, 8, 8, &w, &h);
        sizes.emplace_back(w, h);
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{1920, 1080}, {240, 135}, {30, 17}, {4, 3}, {1, 1}}));
}

// The passes of the linear depth (at most 64 x 64, so one pass into a
// transient of an eighth its size, then the final pass),
// the buffers bound, the staging slots of three calls, and the failures.
TEST_F(FiltersTest, TheDepthReductionPassesAndStagingSlots) {
    LoadStandIns({"CS_DepthReduction_Pass0_8x8", "CS_DepthReduction_PassN", "CS_DepthReduction_PassFinal"});
    const int32_t occlusion = 17;  // render feature "occlusion" ("lowreslight")
    // The feature switch is global, so its old value is kept and put back further down. Switched
    // off, it makes the reduction read the full linear depth, whose size the checks below use.
    const bool was = RenderConfig::IsFeatureEnabled(occlusion);
    RenderConfig::SetFeatureEnabled(occlusion, false);
    RenderTargetDesc depth;
    ASSERT_TRUE(mFrame.mRegistry.GetTargetDesc(depth, eRenderTargetID_LinearDepth));
    ASSERT_GT(depth.mWidth, 8);
    // A first pass over at most 64 x 64 leaves at most 8 x 8, which a single group of the final
    // pass covers. A larger depth would need a pass in between and break the expected tree.
    ASSERT_LE(depth.mWidth, 64) << "two passes";
    ASSERT_LE(depth.mHeight, 64);
    DepthRangeReadback readback;
    // The slot handed back is the one after the slot written, modulo 3, which is the oldest. Call
    // 2 writes slot 2 and returns slot 0, which call 0 filled. Calls 0 and 1 return slots 1 and 2
    // before anything was written there, so their results must not be read as a range.
    const int32_t written[3] = {0, 1, 2}, returned[3] = {1, 2, 0};
    for (int32_t call = 0; call < 3; ++call) {
        NextFrame next(uint32_t(9 + call));
        RenderTargetRegistry registry(&next.mHeap);
        RenderView* view = next.mViews.AddView(next.mViews.AddEmptyScene(), RenderViewParams());
        DepthReduction::Result result;
        // Checked before the call, since Render moves the readback on to its next slot.
        EXPECT_EQ(readback.mStagingSlot, written[call]);
        ASSERT_TRUE(DepthReduction::Render(&result, &next.mViews, view, &registry, &readback));
        EXPECT_EQ(result.mStagingSlot, returned[call]);
        EXPECT_EQ(result.mbStagingHoldsRange, call == 2) << "the first two hand back unwritten buffers";
        // There are two range buffers against three staging slots, so the two indices run at
        // different periods: the calls use ranges 0, 1 and 0.
        EXPECT_EQ(result.mpRange, readback.mpRange[call % 2]) << "the range slot flips";
        ASSERT_EQ(Describe(view), (std::vector<std::string>{"[ComputeDepthReduction]", "  ComputeDepthReduction Pass0",
                                                              "  ComputeDepthReduction Pass1"}));
        // The passes sit in the child view, so looking for them in `view` would find none.
        const RenderView* child = static_cast<const RenderSubViewEntry*>(
                                      static_cast<const RenderViewChild*>(view->mChildren.mpHead))->mpView;
        const std::vector<RenderPass*> passes = PassesIn(child);
        ASSERT_EQ(passes.size(), 2u);
        EXPECT_EQ(passes[0]->mpDispatches->mThreads[0], uint32_t(depth.mWidth));
        EXPECT_EQ(passes[0]->mpDispatches->mThreads[1], uint32_t(depth.mHeight));
        // The final pass covers the first pass's output, one texel for each group of 8 x 8,
        // rounded up: a width of 60 gives (60 + 7) / 8 = 8.
        EXPECT_EQ(passes[1]->mpDispatches->mThreads[0], uint32_t(depth.mWidth + 7) / 8);
        EXPECT_EQ(passes[1]->mpDispatches->mThreads[1], uint32_t(depth.mHeight + 7) / 8);
        EXPECT_EQ(BoundIds(passes[0]), (std::vector<uint32_t>{133, 137}));
        // The final pass has no output texture at 133. It binds 38 and 39 instead and still reads
        // its input at 137.
        EXPECT_EQ(BoundIds(passes[1]), (std::vector<uint32_t>{38, 39, 137}));
        EXPECT_NE(std::string(ProgramEffect(passes[1])).find("CS_DepthReduction_PassFinal"), std::string::npos);
        EXPECT_EQ(passes[0]->mPostCallbacks.mList.mCount, 0);
        // The copy hangs on the last pass alone because the range buffer is written there. After
        // an earlier pass it would copy a range that does not exist yet.
        EXPECT_EQ(passes[1]->mPostCallbacks.mList.mCount, 1) << "the copy after the last pass";
    }
    // "occlusion" reads the quarter depth.
    RenderConfig::SetFeatureEnabled(occlusion, true);
    {
        NextFrame next(20);
        RenderTargetRegistry registry(&next.mHeap);
        RenderView* view = next.mViews.AddView(next.mViews.AddEmptyScene(), RenderViewParams());
        DepthReduction::Result result;
        ASSERT_TRUE(DepthReduction::Render(&result, &next.mViews, view, &registry, &readback));
        const RenderView* child = static_cast<const RenderSubViewEntry*>(
                                      static_cast<const RenderViewChild*>(view->mChildren.mpHead))->mpView;
        const std::vector<RenderPass*> passes = PassesIn(child);
        ASSERT_EQ(passes.size(), 2u);
        RenderTargetDesc quarter;
        ASSERT_TRUE(registry.GetTargetDesc(quarter, eRenderTargetID_LinearDepthQuarter));
        EXPECT_EQ(passes[0]->mpDispatches->mThreads[0], uint32_t(quarter.mWidth));
        EXPECT_EQ(passes[0]->mpDispatches->mThreads[1], uint32_t(quarter.mHeight));
    }
    RenderConfig::SetFeatureEnabled(occlusion, was);

    // A fresh cache without the final program. The reduction has to fail as a whole, since a chain
    // without its last pass would never write the range.
    LoadStandIns({"CS_DepthReduction_Pass0_8x8", "CS_DepthReduction_PassN"});
    DepthReduction::Result result;
    EXPECT_FALSE(DepthReduction::Render(&result, &mFrame.mViews, mpView, &mFrame.mRegistry, &readback))
        << "no final program";
    EXPECT_EQ(mpView->mChildren.mCount, 0) << "nothing recorded";
    // The readback kept its buffers through all the calls above, so they are released here, once,
    // at the end.
    readback.Release();
}

// The passes for depths of several sizes: every chain that records a pass
// ends with the final pass, which writes the range buffer; a depth of one
// group or less, one texel after the first pass, gets a final pass over that
// texel (else the buffer would be read back unwritten, as a range).
TEST_F(FiltersTest, EveryReductionEndsWithTheFinalPass) {
    LoadStandIns({"CS_DepthReduction_Pass0_8x8", "CS_DepthReduction_PassN", "CS_DepthReduction_PassFinal"});
    const int32_t occlusion = 17;
    const bool was = RenderConfig::IsFeatureEnabled(occlusion);
    RenderConfig::SetFeatureEnabled(occlusion, false);
    // For 200 x 9 the first pass leaves 25 x 2, which is wider than one group, so a middle pass
    // reduces it to 4 x 1 for the final one. For 8 x 6 the first pass already leaves 1 x 1, and
    // the final pass still runs over that texel.
    struct Case {
        int32_t width, height;
        std::vector<std::pair<uint32_t, uint32_t>> threads;  // each pass's dispatch; the last is the final one
    } const cases[] = {
        {16, 16, {{16, 16}, {2, 2}}},
        {8, 6, {{8, 6}, {1, 1}}},
        {2, 1, {{2, 1}, {1, 1}}},
        {200, 9, {{200, 9}, {25, 2}, {4, 1}}},
        {1, 1, {}},  // nothing to reduce: nothing recorded, no copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // The back buffer is resized before the registry is made, and the linear depth takes its
        // size from it. The assertions below confirm this before any dispatch is compared.
        rendertargetstest::ScopedBackBuffer size(c.width, c.height);
        DepthRangeReadback readback;
        NextFrame next(30);
        RenderTargetRegistry registry(&next.mHeap);
        RenderView* view = next.mViews.AddView(next.mViews.AddEmptyScene(), RenderViewParams());
        RenderTargetDesc depth;
        ASSERT_TRUE(registry.GetTargetDesc(depth, eRenderTargetID_LinearDepth));
        ASSERT_EQ(depth.mWidth, c.width);
        ASSERT_EQ(depth.mHeight, c.height);
        DepthReduction::Result result;
        ASSERT_TRUE(DepthReduction::Render(&result, &next.mViews, view, &registry, &readback));
        // The child view is there even for 1 x 1, where Render also answers true, but it holds no
        // pass, so the loop below does not run.
        const RenderView* child = static_cast<const RenderSubViewEntry*>(
                                      static_cast<const RenderViewChild*>(view->mChildren.mpHead))->mpView;
        const std::vector<RenderPass*> passes = PassesIn(child);
        ASSERT_EQ(passes.size(), c.threads.size());
        for (size_t i = 0; i < passes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(passes[i]->mpDispatches->mThreads[0], c.threads[i].first);
            EXPECT_EQ(passes[i]->mpDispatches->mThreads[1], c.threads[i].second);
            const bool last = i + 1 == passes.size();
            // Compared as two truth values, so it fails both when the last pass lacks the final
            // program and when an earlier pass already uses it.
            EXPECT_EQ(std::string(ProgramEffect(passes[i])).find("CS_DepthReduction_PassFinal") != std::string::npos,
                      last);
            EXPECT_EQ(BoundIds(passes[i]), last ? (std::vector<uint32_t>{38, 39, 137})
                                                : (std::vector<uint32_t>{133, 137}));
            EXPECT_EQ(passes[i]->mPostCallbacks.mList.mCount, last ? 1 : 0) << "the copy after the last pass";
        }
        readback.Release();
    }
    // Puts the global switch back, so tests that run later see the setting they would have had
    // without this one.
    RenderConfig::SetFeatureEnabled(occlusion, was);
}

}  // namespace posteffectstages_test
