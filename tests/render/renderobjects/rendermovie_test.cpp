// The movie render object over a stand-in media engine: its keys and the
// player calls they make (or do not), the pause count shared with the
// shell's pause of every player, the player list, the queries, and the draw
// of the current frame into the main views that allow movies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/draw/renderutility.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"
#include "render/renderobjectstest.h"

namespace rendermovie_test {

using namespace renderobjectstest;

// The visibility test sets this key directly on the "screen" agent, since the movie module's own
// keys do not include it here.
const Symbol kVisibleKey("Runtime: Visible");

// Records what the player asks of it; a new frame at every tick.
class EngineDouble final : public media::Player {
public:
    // The receiver is kept because the double raises its notifications through it, and a test can
    // do the same through gLast.
    bool Initialize(media::Receiver* receiver) override {
        mpReceiver = receiver;
        return true;
    }
    // The format change is raised before this call returns, so setting a source needs no waiting
    // in a test. It relies on Initialize having run first, as mpReceiver is null until then.
    void SetSource(const char16_t*) override {
        mCalls.push_back("source");
        mpReceiver->OnNotify(media::eNotify_FormatChange);
    }
    void Play() override { mCalls.push_back("play"); }
    void Pause() override { mCalls.push_back("pause"); }
    // std::to_string writes six decimals, so a seek to 4 is recorded as "seek 4.000000", the exact
    // text the query test compares.
    void SetVolume(double v) override { mCalls.push_back("volume " + std::to_string(v)); }
    void SetCurrentTime(double s) override { mCalls.push_back("seek " + std::to_string(s)); }
    // The time and the duration are fixed, differ from each other and are not zero, so a forwarded
    // answer can be told from the 0 given when there is no engine.
    double GetCurrentTime() override { return 3.5; }
    double GetDuration() override { return 10.0; }
    bool GetNativeVideoSize(uint32_t* w, uint32_t* h) override {
        *w = *h = 4;
        return true;
    }
    bool OnVideoStreamTick(int64_t* t) override {
        *t = 0;
        return true;
    }
    // Success is reported without writing a pixel. These tests look at which texture is bound and
    // at the queued transfer, not at picture content.
    bool TransferVideoFrame(gpu::Texture*, uint32_t, uint32_t) override { return true; }
    void ReadAudio(float*, uint32_t) override {}
    void Shutdown() override {}

    media::Receiver* mpReceiver = nullptr;
    // Entries stand in call order, so tests can compare whole sequences such as pause then play,
    // or just the count.
    std::vector<std::string> mCalls;
};

// Borrowed pointer to the engine made last. The returned unique_ptr owns the engine, so this must
// not be used once the player has let it go. SetUp sets it to null, which lets Open prove that the
// factory really ran.
EngineDouble* gLast = nullptr;
std::unique_ptr<media::Player> MakeEngine() {
    auto engine = std::make_unique<EngineDouble>();
    gLast = engine.get();
    return engine;
}

// Runs the "screen" agent's movie over the null GPU device and EngineDouble. Properties set
// through Set reach the player, and what the player then asks of its engine is read back from
// gLast.
class Movies : public RenderObjectsTest {
protected:
    void SetUp() override {
        RenderObjectsTest::SetUp();
        // A fatal failure in the base SetUp leaves that function but not this one, so it has to be
        // checked before the scene is used.
        if (HasFatalFailure()) return;
        gLast = nullptr;
        // The factory and the device go in before a test can set a source, because the engine is
        // made when the source opens.
        HLSPlayer_MediaEngine::SetEngineFactory(&MakeEngine);
        ASSERT_EQ(gpu::CreateNullDevice(gpu::DeviceParams(), &mpDevice, nullptr, nullptr), gpu::Result::Ok);
        HLSPlayer_MediaEngine::SetDevice(mpDevice);
        mpMovie = ObjectOf<RenderObject_HLSMovie>("screen");
        ASSERT_NE(mpMovie, nullptr);
        ASSERT_NE(mpMovie->GetHolder(), nullptr);
    }
    // The order matters: queued transfers run while the frame and the players still exist, then
    // the rig ends, then the base takes down the scene and its movies. The player count can be 0
    // only after that, and the device is released last.
    void TearDown() override {
        // The render thread's turn: the player's transfers run and free their requests.
        if (mRig.mpFrame) {
            EXPECT_EQ(mRig.mpFrame->Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 1, 1, 0),
                      0);
        }
        mRig.End();
        RenderObjectsTest::TearDown();
        EXPECT_EQ(MovieModule::GetPlayerCount(), 0);
        HLSPlayer_MediaEngine::SetEngineFactory(nullptr);
        HLSPlayer_MediaEngine::SetDevice(nullptr);
        // The pointer is still null when SetUp stopped before the device was made.
        if (mpDevice) mpDevice->Release();
    }
    // Clearing the record drops "source" and whatever else opening caused, so tests count from
    // zero. The assertion leaves just this helper on failure, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Open() {
        Set("screen", MovieModule::kSourceKey, String("movie.m3u8"));
        ASSERT_NE(gLast, nullptr);
        gLast->mCalls.clear();
    }
    int32_t Count() const { return mpMovie->GetHolder()->mPauseCount; }

    // Owned by the "screen" agent's node, not by the fixture. It dangles once a test removes that
    // entry.
    RenderObject_HLSMovie* mpMovie = nullptr;
    gpu::Device* mpDevice = nullptr;
};

TEST_F(Movies, TheModuleDefaultsAndScalesGiveTheQuadsWorldMatrix) {
    EXPECT_EQ(mpMovie->mName, Symbol("screen"));
    // The comparison takes the low eight bits alone, so flags held above them do not disturb it.
    EXPECT_EQ(mpMovie->mRenderCategory & 0xFF, uint32_t(eRenderCategory_Movie));
    EXPECT_FLOAT_EQ(mpMovie->mVolume, 1.0f);
    EXPECT_FLOAT_EQ(mpMovie->mStallTime, 5.0f);
    // The limit is held twice, on the movie and in its player, and the two must agree before a key
    // is ever set.
    EXPECT_FLOAT_EQ(mpMovie->GetHolder()->mPlayer.mStallLimit, 5.0f);
    // The second and third rows use unequal sides, so swapped axes would fail: for 2 by 0.5,
    // m[0][0] must be 2 and m[1][1] must be 0.5.
    const struct { float w, h; } scales[] = {{1, 1}, {2, 0.5f}, {0.5f, 3}};
    for (const auto& s : scales) {
        Set("screen", MovieModule::kScaleXKey, s.w);
        Set("screen", MovieModule::kScaleYKey, s.h);
        const Matrix4 m = mpMovie->GetWorldMatrix();
        EXPECT_FLOAT_EQ(m.m[0][0], s.w);
        EXPECT_FLOAT_EQ(m.m[1][1], s.h);
        EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    }
    Set("screen", kVisibleKey, false);
    EXPECT_FALSE(mpMovie->mRenderCategory & eRenderCategory_Visible);
}

TEST_F(Movies, ValuesWithinAMillionthMakeNoPlayerCall) {
    ASSERT_NO_FATAL_FAILURE(Open());
    HLSPlayer_MediaEngine& player = mpMovie->GetHolder()->mPlayer;
    // The rows depend on their order, as each value is compared with the volume left by the rows
    // before it. The first differs from the default 1 by about 5e-7 and makes no call; 0.5 does;
    // 0.5 again and 0.5000004 do not; 0.25 does.
    const struct {
        float value;
        bool calls;
    } volumes[] = {{1.0000005f, false}, {0.5f, true}, {0.5f, false}, {0.5000004f, false}, {0.25f, true}};
    size_t expected = 0;
    for (const auto& v : volumes) {
        Set("screen", MovieModule::kVolumeKey, v.value);
        // The bool adds 0 or 1, so the expected total runs 0, 1, 1, 1, 2.
        expected += v.calls;
        EXPECT_EQ(gLast->mCalls.size(), expected) << v.value;
    }
    const struct { float value, limit; } stalls[] = {{5.0000001f, 5.0f}, {2.0f, 2.0f}, {2.0000005f, 2.0f}};
    for (const auto& s : stalls) {
        Set("screen", MovieModule::kStallLimitKey, s.value);
        EXPECT_FLOAT_EQ(player.mStallLimit, s.limit) << s.value;
    }
    // The same source again opens nothing.
    Set("screen", MovieModule::kSourceKey, String("movie.m3u8"));
    // The total is unchanged since the volume rows, so the stall limits above reached the player's
    // field without an engine call as well.
    EXPECT_EQ(gLast->mCalls.size(), expected);
}

// The window and the paused key each hold one pause on the same count, which runs 1, 2, 1, 0 here.
// The engine is told to pause when the count leaves 0 and to play when it returns there, not at
// the steps between.
TEST_F(Movies, PausingWhileTheWindowIsInactiveStaysPausedAfterReactivation) {
    ASSERT_NO_FATAL_FAILURE(Open());
    MovieModule::PauseAll(true);  // the window goes inactive
    EXPECT_EQ(Count(), 1);
    Set("screen", MovieModule::kPausedKey, true);
    EXPECT_EQ(Count(), 2);
    MovieModule::PauseAll(false);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(gLast->mCalls, std::vector<std::string>({"pause"})) << "still paused";
    // Setting the same value must not add a second pause. Otherwise the single unpause below would
    // leave the count at 1 and the movie stopped.
    Set("screen", MovieModule::kPausedKey, true);  // unchanged
    EXPECT_EQ(Count(), 1);
    Set("screen", MovieModule::kPausedKey, false);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(gLast->mCalls, std::vector<std::string>({"pause", "play"}));
}

TEST_F(Movies, SuspensionRaisesAndLowersEveryPlayersCount) {
    // Creating the holder is what puts it in the module's list. Neither movie has a source in this
    // test, so the counts must move without an engine too.
    auto* second = new RenderObject_HLSMovie(Ptr<Scene>(mpScene), MovieModule::CreatePlayerHolder());
    second->Bind(scenetest::Find("cam_other"));
    ASSERT_EQ(MovieModule::GetPlayerCount(), 2);
    Set("screen", MovieModule::kPausedKey, true);
    MovieModule::PauseAll(true);
    // One pause comes from the movie's own key and one from the suspension; the second movie has
    // just the latter.
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(second->GetHolder()->mPauseCount, 1);
    MovieModule::PauseAll(false);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(second->GetHolder()->mPauseCount, 0);
    // This release has no matching pause. If the count went to -1, the next pause would bring it
    // to 0 and the movie would play on.
    MovieModule::PauseAll(false);  // never below 0
    EXPECT_EQ(second->GetHolder()->mPauseCount, 0);
    // Deleting the movie destroys its holder too, so the list shrinks without a separate call.
    delete second;
    EXPECT_EQ(MovieModule::GetPlayerCount(), 1);
}

TEST_F(Movies, ThePlayerListUnlinksFrontBackAndMiddleAndLeavesUnlistedNodesAlone) {
    const int32_t base = MovieModule::GetPlayerCount();  // the screen's
    // New holders join at the back, giving the order screen, a, b, c. Removing b must therefore
    // join a and c in both directions.
    MoviePlayerHolder* a = MovieModule::CreatePlayerHolder();
    MoviePlayerHolder* b = MovieModule::CreatePlayerHolder();
    MoviePlayerHolder* c = MovieModule::CreatePlayerHolder();
    MovieModule::DestroyPlayerHolder(b);  // middle
    EXPECT_EQ(MovieModule::GetPlayerCount(), base + 2);
    EXPECT_EQ(a->mpNext, c);
    EXPECT_EQ(c->mpPrev, a);
    MovieModule::DestroyPlayerHolder(c);  // back
    EXPECT_EQ(a->mpNext, nullptr);
    EXPECT_EQ(MovieModule::GetPlayerCount(), base + 1);
    // Destroying a holder that was never listed must leave both the count and the front of the
    // list as they were.
    auto* loose = new MoviePlayerHolder;  // in no list
    MovieModule::DestroyPlayerHolder(loose);
    EXPECT_EQ(MovieModule::GetPlayerCount(), base + 1);
    EXPECT_EQ(MovieModule::GetFirstPlayer(), mpMovie->GetHolder());
    // The movie object takes its holder, the front, with it.
    ASSERT_TRUE(scenetest::Find("screen")->GetNode()->RemoveObjDataEntry(
        GetMetaClassDescription<RenderObject_HLSMovie>(), Symbol()));
    // The screen's holder was the front, so a takes its place and must lose its back link. From
    // here on mpMovie points to a destroyed object and must not be used.
    EXPECT_EQ(MovieModule::GetFirstPlayer(), a);
    EXPECT_EQ(a->mpPrev, nullptr);
    EXPECT_EQ(MovieModule::GetPlayerCount(), 1);
    MovieModule::DestroyPlayerHolder(a);
    EXPECT_EQ(MovieModule::GetPlayerCount(), 0);
    EXPECT_EQ(MovieModule::GetFirstPlayer(), nullptr);
}

TEST_F(Movies, QueriesForwardToThePlayerAndAnswerZeroWithoutOne) {
    // This movie has neither scene nor holder, so the setter must do nothing and the queries must
    // answer 0 instead of reaching for a player.
    RenderObject_HLSMovie bare(Ptr<Scene>(), nullptr);
    bare.SetTime(4.0f);
    EXPECT_EQ(bare.GetTime(), 0.0f);
    EXPECT_EQ(bare.GetDuration(), 0.0f);
    EXPECT_EQ(bare.GetStatus(), 0);
    EXPECT_EQ(mpMovie->GetDuration(), 0.0f) << "no source: no engine";
    ASSERT_NO_FATAL_FAILURE(Open());
    mpMovie->SetTime(4.0f);
    EXPECT_EQ(gLast->mCalls.back(), "seek 4.000000");
    EXPECT_FLOAT_EQ(mpMovie->GetTime(), 3.5f);
    EXPECT_FLOAT_EQ(mpMovie->GetDuration(), 10.0f);
    // The notification is raised by hand, since the double never reports playing by itself; the
    // status then becomes 4.
    gLast->mpReceiver->OnNotify(media::eNotify_Playing);
    EXPECT_EQ(mpMovie->GetStatus(), 4);
}

// A movie object is a render object of a polymorphic family: its
// description holds only its base, is never made through, and casts a
// movie seen as a render object to the movie itself.
TEST_F(Movies, TheDescriptionCastsAMovieToItself) {
    MetaClassDescription* d = GetMetaClassDescription<RenderObject_HLSMovie>();
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_RenderObjectInterface");
    EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_EQ(d->mTypeFunctions->New, nullptr);
    RenderObject_HLSMovie bare(Ptr<Scene>(), nullptr);
    // The cast starts from the base pointer and the base description, which is all that code
    // holding a plain render object has. It must yield the movie's own address and description.
    void* address = static_cast<RenderObjectInterface*>(&bare);
    MetaClassDescription* concrete = GetMetaClassDescription<RenderObjectInterface>();
    concrete->CastToConcreteObject(&address, &concrete);
    EXPECT_EQ(concrete, d);
    EXPECT_EQ(address, static_cast<void*>(&bare));
    // The first cast wrote to both variables, so they are set afresh. Starting from the movie's
    // own description, the call must fill in the description even when it begins as null.
    address = static_cast<RenderObjectInterface*>(&bare);
    concrete = nullptr;
    d->CastToConcreteObject(&address, &concrete);
    EXPECT_EQ(concrete, d);
}

TEST_F(Movies, OnlyMainViewsAllowingMoviesShowTheFrame) {
    // Every view below is recorded in frame 4711, the number DrewInFrame is asked about.
    mRig.Begin(4711);
    Camera camera;
    RenderView* noPlayer = mRig.AddView(&camera, {6}, 0, RenderObject_HLSMovie::kViewAllowsMovies);
    RenderObjectViewList list = FrameRig::ListOf({noPlayer});
    mpMovie->Render(&list, nullptr);
    EXPECT_TRUE(FrameRig::Draws(noPlayer, 6).empty()) << "no source: nothing to draw";
    ASSERT_NO_FATAL_FAILURE(Open());
    // Each of the first three rows breaks one condition: a kind other than 0, no permission flag,
    // and no opaque pass. The last row meets all three and is the one that draws. It has to come
    // last, because the views share one frame number and a draw marks that frame.
    const struct {
        int32_t kind;
        uint32_t flags;
        bool opaque, drawn;
    } views[] = {{6, RenderObject_HLSMovie::kViewAllowsMovies, true, false},
                 {0, 0, true, false},
                 {0, RenderObject_HLSMovie::kViewAllowsMovies, false, false},
                 {0, RenderObject_HLSMovie::kViewAllowsMovies, true, true}};
    for (const auto& v : views) {
        RenderView* view = mRig.AddView(
            &camera, v.opaque ? std::initializer_list<int32_t>{6} : std::initializer_list<int32_t>{10},
            v.kind, v.flags);
        list = FrameRig::ListOf({view});
        mpMovie->Render(&list, nullptr);
        EXPECT_EQ(FrameRig::Draws(view, 6).size(), v.drawn ? 1u : 0u) << v.kind << " " << v.flags;
        // The frame builder's next frame counts as a cut only after a picture was drawn.
        EXPECT_EQ(RenderObject_HLSMovie::DrewInFrame(4711), v.drawn) << v.kind << " " << v.flags;
    }
    // The mark belongs to the frame that drew, so the following number must not answer true.
    EXPECT_FALSE(RenderObject_HLSMovie::DrewInFrame(4712));
}

TEST_F(Movies, TheDrawIsTheSharedQuadWithTheFramesTextureAndTheOpaqueState) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Set("screen", MovieModule::kScaleXKey, 2.0f);
    Set("screen", MovieModule::kScaleYKey, 0.5f);
    mRig.Begin(1);
    Camera camera;
    RenderView* view = mRig.AddView(&camera, {6}, 0, RenderObject_HLSMovie::kViewAllowsMovies);
    // Both view settings are given values that must show up in the draw's state: the table below
    // expects the depth clip field at 0 and the inverted depth field at 1.
    view->mbInvertedDepth = true;
    view->mbDepthClip = false;
    RenderObjectViewList list = FrameRig::ListOf({view});
    mpMovie->Render(&list, nullptr);
    const std::vector<GFXDrawCall*> draws = FrameRig::Draws(view, 6);
    ASSERT_EQ(draws.size(), 1u);
    const GFXDrawCall* d = draws[0];
    EXPECT_NE(d->mpProgram, nullptr);
    EXPECT_EQ(d->mpVertexState, RenderUtility::GetMeshState(RenderUtility::eMesh_CenteredQuad));
    const struct {
        uint32_t field, value;
    } fields[] = {{eRenderState_CullMode, 0},
                  {eRenderState_DepthWrite, 1},
                  {eRenderState_DepthFunc, 3},
                  {eRenderState_DepthTest, 1},
                  {eRenderState_DepthClip, 0},
                  {eRenderState_InvertDepth, 1}};
    for (const auto& f : fields)
        EXPECT_EQ(K7RenderStateBlock::GetField(d->mRenderState, f.field), f.value) << f.field;
    for (uint32_t block : {0u, 3u, 12u})
        EXPECT_TRUE(DrawBinds(d, block)) << block;
    // The player's new frame: one transfer queued for the render thread, its texture bound.
    EXPECT_EQ(mRig.mpFrame->GetCount(RenderFrame::eList_RenderThreadCallbacks), 1);
    // The first parameter node sits inside the draw itself and the others hang off mpNext.
    // FindEntry gives a negative index when a group lacks the entry, so the walk goes on until a
    // group has a resource bound at 61.
    const void* texture = nullptr;
    for (const K7EffectParameterList* n = &d->mParameters; n && !texture; n = n->mpNext)
        if (n->mpGroup && n->mpGroup->FindEntry(61) >= 0) texture = n->mpGroup->GetBoundResource(61);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(
        static_cast<const K7Texture*>(texture)->GetResource(),
        mpMovie->GetHolder()->mPlayer.GetTexture(mpMovie->GetHolder()->mPlayer.GetCurrentTextureIndex()));
    // The transfer runs when the frame is processed.
    int32_t result = 1;
    // A result of 1 asks for another attempt and 0 means the frame is done. The limit of 50 turns
    // a frame that never completes into a failure instead of a hang.
    for (int32_t attempt = 0; attempt < 50 && result == 1; ++attempt)
        result = mRig.mpFrame->Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 1, 1, attempt);
    EXPECT_EQ(result, 0);
}

// The quad also covers the glow of what lies behind it: a view with a "Glow"
// pass gets a second draw there, writing depth, without the video texture.
TEST_F(Movies, AViewWithAGlowPassGetsTheQuadThereToo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    mRig.Begin(1);
    Camera camera;
    // The two views differ just in the extra pass and go through one Render call, so the glow draw
    // must be decided for each view separately.
    RenderView* plain = mRig.AddView(&camera, {6}, 0, RenderObject_HLSMovie::kViewAllowsMovies);
    RenderView* glowing =
        mRig.AddView(&camera, {6, RenderObject_HLSMovie::kGlowPass}, 0, RenderObject_HLSMovie::kViewAllowsMovies);
    RenderObjectViewList list = FrameRig::ListOf({plain, glowing});
    mpMovie->Render(&list, nullptr);
    EXPECT_EQ(FrameRig::Draws(plain, 6).size(), 1u);
    EXPECT_EQ(FrameRig::Draws(glowing, 6).size(), 1u);
    const std::vector<GFXDrawCall*> glow = FrameRig::Draws(glowing, RenderObject_HLSMovie::kGlowPass);
    ASSERT_EQ(glow.size(), 1u);
    EXPECT_EQ(K7RenderStateBlock::GetField(glow[0]->mRenderState, eRenderState_DepthWrite), 1u);
    // The whole chain is walked, without stopping at the first match, because a texture bound in a
    // later group would count as well. A group may have the entry as long as nothing is bound
    // there.
    for (const K7EffectParameterList* n = &glow[0]->mParameters; n; n = n->mpNext)
        if (n->mpGroup && n->mpGroup->FindEntry(61) >= 0) {
            EXPECT_EQ(n->mpGroup->GetBoundResource(61), nullptr) << "no video texture in the glow draw";
        }
}

}  // namespace rendermovie_test
