// HLSPlayer_MediaEngine: the notifications' effects, the stall check on an
// injected clock, texture recreation at the native size and alternating
// transfers, on a test HLS stream and the null GPU device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "gameengine/app/graphics/hlsplayer.h"
#include "platform/audio/audio.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"
#include "platform/os/time.h"
#include "stream/resourcetest.h"
#include "support/logcapture.h"
#include "support/teststream.h"

namespace hlsplayer_test {

// The injected clock in nanoseconds, starting at 5 s. It is not reset between tests and only moves
// forward; being atomic, it may be read from another thread while a test advances it.
std::atomic<int64_t> gNowNs{5'000'000'000};
int64_t Now() { return gNowNs.load(); }
// Advance(0.02) adds 20,000,000 ns; nothing else moves this clock.
void Advance(double seconds) { gNowNs += int64_t(seconds * 1e9); }

// Stands in for the movie render object's frame: keeps the callbacks for the
// "render thread" (the test) and the texture it was given.
class RecordingFrame final : public MovieRenderFrame {
public:
    // A frame runs what it was given, even after its player is gone.
    ~RecordingFrame() { RunCallbacks(); }
    // Only stores the pair, so a transfer happens when the test calls RunCallbacks and not during
    // PrepareRender.
    void AddRenderThreadCallback(void (*callback)(void*), void* data) override {
        mCallbacks.push_back({callback, data});
    }
    void SetMovieTexture(gpu::Texture* texture) override { mpTexture = texture; }
    // Runs the callbacks in the order they were queued. A callback must not queue another on the
    // same frame, since growing the vector would invalidate the loop's iterators.
    void RunCallbacks() {
        for (auto& c : mCallbacks)
            c.first(c.second);
        mCallbacks.clear();
    }
    std::vector<std::pair<void (*)(void*), void*>> mCallbacks;
    gpu::Texture* mpTexture = nullptr;
};

class HLSPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running side by side out of each other's folder.
        sFolder = std::filesystem::temp_directory_path() / ("qv-hlsplayer-" + std::to_string(::getpid()));
        std::filesystem::create_directories(sFolder);
        sPlaylist = teststream::Write(sFolder.string(), teststream::Options());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(sFolder); }
    void SetUp() override {
        restest::InitializeMemory();
        ASSERT_FALSE(sPlaylist.empty());
        // Installed before a test body makes its player, so stall timing reads the injected clock
        // from the start.
        os::SetClockOverride(&Now);
        ASSERT_EQ(gpu::CreateNullDevice(gpu::DeviceParams(), &device, nullptr, nullptr), gpu::Result::Ok);
        HLSPlayer_MediaEngine::SetDevice(device);
    }
    // The player class lets go of the device before it is released. The null check matters because
    // googletest runs TearDown even when an assertion in SetUp failed before the device was made.
    void TearDown() override {
        HLSPlayer_MediaEngine::SetDevice(nullptr);
        if (device) device->Release();
        os::SetClockOverride(nullptr);
    }

    // Updates (and renders into `frame`) until `done`; false after ten seconds.
    template <class Done>
    static bool RunUntil(HLSPlayer_MediaEngine& player, RecordingFrame& frame, double step, Done done) {
        // The deadline uses real time: with a step of 0.0 the injected clock stands still and
        // could never end the loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (player.Update()) player.PrepareRender(frame);
            // Tested before Advance, so on success the injected clock stays at the moment the
            // condition was met.
            if (done()) return true;
            Advance(step);
            // A real pause, giving work outside this thread time to progress; it bounds the loop
            // to about 5000 rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    static inline std::filesystem::path sFolder;
    static inline std::string sPlaylist;
    gpu::Device* device = nullptr;
};

TEST_F(HLSPlayerTest, WithoutAnEngineEverythingAnswersZero) {
    HLSPlayer_MediaEngine player;
    EXPECT_EQ(player.GetDuration(), 0.0f);
    EXPECT_EQ(player.GetCurrentTime(), 0.0f);
    player.SetPaused(true);  // nothing to pause
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_FALSE(player.Update());

    // Opening asks for the media layer itself: a movie opened before any
    // script asked whether movies are supported still plays.
    HLSPlayer_MediaEngine::UnloadLibrary();
    player.Open(String(sPlaylist.c_str()));
    EXPECT_TRUE(HLSPlayer_MediaEngine::IsLibraryChecked());
    ASSERT_TRUE(player.HasEngine());
    player.Open(String());  // closes and stays empty
    EXPECT_FALSE(player.HasEngine());
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(player.GetDuration(), 0.0f);
}

TEST_F(HLSPlayerTest, EachNotificationsEffect) {
    // The values expected on a fresh player after one notification; state 0 means the notification
    // leaves the state as it was.
    struct Case {
        media::Notification n;
        int32_t state;
        bool sizeChanged, playRequested, stallTiming;
    };
    const Case cases[] = {
        {media::eNotify_LoadedMetadata, 2, false, false, false},
        {media::eNotify_FormatChange, 0, true, false, false},
        {media::eNotify_BufferingEnded, 0, false, false, false},
        {media::eNotify_CanPlay, 3, false, false, false},
        {media::eNotify_DurationChange, 0, false, false, false},
        {media::eNotify_CanPlayThrough, 0, false, true, false},
        {media::eNotify_Playing, 4, false, false, false},
        {media::eNotify_Pause, 5, false, false, false},
        {media::eNotify_Ended, 6, false, false, false},
        {media::eNotify_TimeUpdate, 0, false, false, false},
        {media::eNotify_Seeked, 0, false, false, false},
        {media::eNotify_BufferingStarted, 0, false, false, true},
        {media::eNotify_Error, 1, false, false, false},
        {media::eNotify_Emptied, 0, false, false, false},
    };
    // Each case gets its own player, so no effect carries over from the row before.
    for (const Case& c : cases) {
        HLSPlayer_MediaEngine player;
        player.OnNotify(c.n);
        EXPECT_EQ(player.GetState(), c.state) << c.n;
        EXPECT_EQ(player.mSizeChanged, c.sizeChanged) << c.n;
        EXPECT_EQ(player.mPlayRequested, c.playRequested) << c.n;
        EXPECT_EQ(player.mStallTiming, c.stallTiming) << c.n;
    }
    // The table cannot show that BufferingEnded stops the timing, because a fresh player has it
    // off already; here it is switched on first.
    HLSPlayer_MediaEngine player;
    player.OnNotify(media::eNotify_BufferingStarted);
    player.OnNotify(media::eNotify_BufferingEnded);
    EXPECT_FALSE(player.mStallTiming);
}

TEST_F(HLSPlayerTest, PlaysIntoAlternatingTexturesAtTheNativeSize) {
    HLSPlayer_MediaEngine player;
    // Declared after the player and so destroyed before it: callbacks still queued at the end of
    // the test run while the player exists.
    RecordingFrame frame;
    player.Open(String(sPlaylist.c_str()));
    // The engine asks to play once it can; Update starts it.
    ASSERT_TRUE(RunUntil(player, frame, 0.02,
                         [&] { return player.GetState() == 4 && frame.mCallbacks.size() >= 1; }));
    gpu::Texture* first = player.GetTexture(0);
    gpu::Texture* second = player.GetTexture(1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetDesc().width, 64u);
    EXPECT_EQ(first->GetDesc().height, 48u);
    EXPECT_EQ(second->GetDesc().width, 64u);
    EXPECT_EQ(first->GetDesc().format, gpu::Format::R8G8B8A8_UNORM);

    std::vector<gpu::Texture*> drawn;
    gpu::NullDevice* log = gpu::NullDevice::From(device);
    // Taking the log here discards the calls made so far, so the later search sees only the
    // transfers that follow.
    log->TakeCallLog();
    frame.RunCallbacks();
    drawn.push_back(frame.mpTexture);
    // RunCallbacks has just emptied the list, so this is 0 and the wait ends at the next queued
    // transfer.
    size_t before = frame.mCallbacks.size();
    ASSERT_TRUE(RunUntil(player, frame, 0.04, [&] { return frame.mCallbacks.size() > before; }));
    frame.RunCallbacks();
    drawn.push_back(frame.mpTexture);
    ASSERT_TRUE(RunUntil(player, frame, 0.04, [&] { return !frame.mCallbacks.empty(); }));
    frame.RunCallbacks();
    drawn.push_back(frame.mpTexture);
    // Three draws are the fewest that show alternation: the second differs from the first, and the
    // third returns to it.
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0], drawn[2]);
    const std::string calls = log->TakeCallLog();
    EXPECT_NE(calls.find("UpdateSubresource Texture#" + std::to_string(first->GetId())), std::string::npos)
        << calls;
    EXPECT_NE(calls.find("UpdateSubresource Texture#" + std::to_string(second->GetId())), std::string::npos)
        << calls;
    EXPECT_GT(player.GetCurrentTime(), 0.0f);
    EXPECT_NEAR(player.GetDuration(), 2.0f, 0.1f);

    // A new size makes both textures again.
    player.OnNotify(media::eNotify_FormatChange);
    player.Update();
    EXPECT_NE(player.GetTexture(0), nullptr);
    EXPECT_EQ(player.GetTexture(0)->GetDesc().width, 64u);
    player.Close();  // a transfer still queued runs safely
    player.mFrameReady = false;
    frame.RunCallbacks();
}

TEST_F(HLSPlayerTest, AStallLongerThanTheLimitFails) {
    HLSPlayer_MediaEngine player;
    RecordingFrame frame;
    player.Open(String(sPlaylist.c_str()));
    // A step of 0.0 keeps the clock still during start-up, so slow loading cannot count as a
    // stall.
    ASSERT_TRUE(RunUntil(player, frame, 0.0, [&] { return player.GetState() == 4; }));
    // Paused, the stream tells nothing more: the stall is the test's.
    player.SetPaused(true);
    ASSERT_EQ(player.GetState(), 5);
    // With a limit of 2 s, the 1.5 s stall below must pass and the 2.5 s one must fail.
    player.mStallLimit = 2.0f;
    player.OnNotify(media::eNotify_BufferingStarted);
    Advance(1.5);
    player.Update();
    EXPECT_NE(player.GetState(), 1);
    player.OnNotify(media::eNotify_BufferingEnded);  // recovered in time
    // Five seconds is well over the limit, but timing is off after BufferingEnded, so the state
    // must not become 1.
    Advance(5.0);
    player.Update();
    EXPECT_NE(player.GetState(), 1);
    // Timing starts afresh from this notification.
    player.OnNotify(media::eNotify_BufferingStarted);
    Advance(2.5);
    player.Update();
    EXPECT_EQ(player.GetState(), 1);
}

TEST_F(HLSPlayerTest, ARefusedSourceGivesStateOne) {
    HLSPlayer_MediaEngine player;
    RecordingFrame frame;
    player.Open(String("ftp://example.com/movie.m3u8"));
    // The engine exists even for a refused address; the refusal shows only later as state 1, hence
    // the polling.
    ASSERT_TRUE(player.HasEngine());
    ASSERT_TRUE(RunUntil(player, frame, 0.0, [&] { return player.GetState() == 1; }));
}

TEST_F(HLSPlayerTest, TheMovieSoundPlaysThroughTheAudioLayer) {
    teststream::Options options;
    options.mAudio = true;
    const auto folder = sFolder / "sound";
    std::filesystem::create_directories(folder);
    const std::string movie = teststream::Write(folder.string(), options);
    ASSERT_FALSE(movie.empty());
    audio::System* system = nullptr;
    ASSERT_EQ(audio::System::create(&system), audio::kOk);
    // With offline output the test pulls the mix itself through renderOffline.
    ASSERT_EQ(system->setOutput(audio::kOutputOffline), audio::kOk);
    ASSERT_EQ(system->init(32, audio::kInitNormal, nullptr), audio::kOk);
    HLSPlayer_MediaEngine::SetAudioSystem(system);
    // Renders 2400 stereo frames, 4800 floats, and sums their squares, so the result is zero only
    // if every sample is zero. Each call moves the mix on.
    auto energy = [&] {
        std::vector<float> out(2 * 2400);
        system->renderOffline(out.data(), 2400);
        double sum = 0;
        for (float v : out)
            sum += double(v) * v;
        return sum;
    };
    {
        // The inner block ends the player's life before the audio system is detached and released.
        HLSPlayer_MediaEngine player;
        RecordingFrame frame;
        player.Open(String(movie.c_str()));
        EXPECT_TRUE(player.HasSound());
        double heard = 0;
        // The && renders sound only once the state is 4, and waits on while the mix is still
        // silent.
        ASSERT_TRUE(
            RunUntil(player, frame, 0.02, [&] { return player.GetState() == 4 && (heard = energy()) > 0; }));
        player.Close();
        EXPECT_FALSE(player.HasSound());
        // An exact comparison is right here: squares of zero samples add up to exactly zero.
        EXPECT_EQ(energy(), 0.0);
    }
    HLSPlayer_MediaEngine::SetAudioSystem(nullptr);
    system->release();
}

// Without a sound stream (an audio system that cannot make one) the movie
// plays its picture, and says so once.
TEST_F(HLSPlayerTest, AMovieWhoseSoundCannotOpenPlaysItsPictureAndSaysSoOnce) {
    teststream::Options options;
    options.mAudio = true;
    const auto folder = sFolder / "silent";
    std::filesystem::create_directories(folder);
    const std::string movie = teststream::Write(folder.string(), options);
    ASSERT_FALSE(movie.empty());
    audio::System* uninitialized = nullptr;
    // Created but never given init, which is what makes the sound stream impossible to open.
    ASSERT_EQ(audio::System::create(&uninitialized), audio::kOk);
    HLSPlayer_MediaEngine::SetAudioSystem(uninitialized);
    {
        testsupport::LogCapture log;
        HLSPlayer_MediaEngine player;
        RecordingFrame frame;
        player.Open(String(movie.c_str()));
        EXPECT_FALSE(player.HasSound());
        // RunUntil does not run the callbacks, so the texture has to reach the frame through
        // PrepareRender itself.
        ASSERT_TRUE(RunUntil(player, frame, 0.02, [&] { return frame.mpTexture != nullptr; }))
            << "the picture plays";
        // Comparing the whole list makes a repeated message, or any other captured line, a
        // failure.
        EXPECT_EQ(log.mLines, std::vector<std::string>{"movie: no sound stream; the movie plays silent"});
    }
    HLSPlayer_MediaEngine::SetAudioSystem(nullptr);
    uninitialized->release();
}

}  // namespace hlsplayer_test
