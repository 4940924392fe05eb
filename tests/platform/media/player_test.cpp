// The media layer's players: the null player, refused sources, and the
// FFmpeg player on an HLS stream written for the test, presented on an
// injected clock into a texture of the null GPU device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"
#include "platform/media/media.h"
#include "platform/os/time.h"
#include "support/teststream.h"

namespace player_test {

std::atomic<int64_t> gNowNs{1'000'000'000};
int64_t Now() { return gNowNs.load(); }
void Advance(double seconds) { gNowNs += int64_t(seconds * 1e9); }

class Recorder final : public media::Receiver {
public:
    void OnNotify(media::Notification n) override { mSeen.push_back(n); }
    bool Saw(media::Notification n) const { return std::find(mSeen.begin(), mSeen.end(), n) != mSeen.end(); }
    std::vector<media::Notification> mSeen;
};

class MediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sFolder = std::filesystem::temp_directory_path() / ("qv-media-" + std::to_string(::getpid()));
        std::filesystem::create_directories(sFolder);
        sPlaylist = teststream::Write(sFolder.string(), teststream::Options());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(sFolder); }
    void SetUp() override {
        ASSERT_FALSE(sPlaylist.empty());
        os::SetClockOverride(&Now);
    }
    void TearDown() override { os::SetClockOverride(nullptr); }

    // Ticks until `done` holds, advancing the clock by `step` each time;
    // false after ten seconds of real time.
    template <class Done>
    static bool TickUntil(media::Player& player, double step, Done done, int64_t* pts = nullptr,
                          int* frames = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int64_t t = 0;
            if (player.OnVideoStreamTick(&t)) {
                if (pts) *pts = t;
                if (frames) ++*frames;
            }
            if (done()) return true;
            Advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

    // A player of `source`, ready to play through (null when it never is), then playing.
    static std::unique_ptr<media::Player> Playing(Recorder& r, const std::string& source) {
        std::unique_ptr<media::Player> player = media::CreatePlayer();
        player->Initialize(&r);
        player->SetSource(Wide(source).c_str());
        if (!TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_CanPlayThrough); })) return nullptr;
        player->Play();
        return player;
    }

    static inline std::filesystem::path sFolder;
    static inline std::string sPlaylist;
};

// A movie whose sound changes shape from one frame to the next (the movie
// fuzz target's finding, kept as damaged-sound.ts) plays to its end or its
// error: the resampler is made again for the new shape, where it read
// planes the frame does not have and crashed the decoder thread.
TEST_F(MediaPlayerTest, AMovieWhoseSoundChangesShapePlaysOnWithoutACrash) {
    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Recorder r;
    ASSERT_TRUE(player->Initialize(&r));
    player->SetSource(Wide(QV_MEDIA_DATA "/damaged-sound.ts").c_str());
    std::vector<float> sound(2 * 256);
    bool playing = false;
    EXPECT_TRUE(TickUntil(*player, 0.1, [&] {
        if (!playing && r.Saw(media::eNotify_CanPlayThrough)) {
            player->Play();
            playing = true;
        }
        player->ReadAudio(sound.data(), 256);
        return r.Saw(media::eNotify_Ended) || r.Saw(media::eNotify_Error);
    }));
    player->Shutdown();
}

TEST_F(MediaPlayerTest, TheNullPlayerOpensNothing) {
    std::unique_ptr<media::Player> player = media::CreateNullPlayer();
    Recorder r;
    ASSERT_TRUE(player->Initialize(&r));
    player->SetSource(Wide(sPlaylist).c_str());
    EXPECT_EQ(r.mSeen, std::vector<media::Notification>{media::eNotify_Error});
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(player->GetNativeVideoSize(&w, &h));
    EXPECT_EQ(player->GetDuration(), 0.0);
    EXPECT_FALSE(player->OnVideoStreamTick(nullptr));
}

TEST_F(MediaPlayerTest, SourcesOutsideTheWhitelistAndMissingFilesFail) {
    ASSERT_TRUE(media::IsSupported());
    for (const std::string& source :
         {std::string("ftp://example.com/a.m3u8"), std::string("concat:") + sPlaylist, std::string("pipe:0"),
          std::string(), sFolder.string() + "/absent.m3u8"}) {
        std::unique_ptr<media::Player> player = media::CreatePlayer();
        Recorder r;
        player->Initialize(&r);
        player->SetSource(Wide(source).c_str());
        EXPECT_TRUE(TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_Error); })) << source;
        EXPECT_FALSE(r.Saw(media::eNotify_LoadedMetadata)) << source;
    }
}

TEST_F(MediaPlayerTest, AnHlsStreamPlaysIntoATextureToItsEnd) {
    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Recorder r;
    ASSERT_TRUE(player->Initialize(&r));
    player->SetSource(Wide(sPlaylist).c_str());
    ASSERT_TRUE(TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_CanPlayThrough); }));
    const std::vector<media::Notification> opening(r.mSeen.begin(), r.mSeen.begin() + 5);
    EXPECT_EQ(opening,
              (std::vector<media::Notification>{media::eNotify_LoadedMetadata, media::eNotify_DurationChange,
                                                media::eNotify_FormatChange, media::eNotify_CanPlay,
                                                media::eNotify_CanPlayThrough}));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(player->GetNativeVideoSize(&w, &h));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    EXPECT_NEAR(player->GetDuration(), 2.0, 0.1);
    EXPECT_FALSE(player->OnVideoStreamTick(nullptr));  // not playing yet

    player->Play();
    EXPECT_TRUE(r.Saw(media::eNotify_Playing));
    int64_t pts = -1;
    int frames = 0;
    ASSERT_TRUE(TickUntil(
        *player, 0.02, [&] { return frames >= 3; }, &pts, &frames));
    EXPECT_GT(pts, 0);
    EXPECT_GT(player->GetCurrentTime(), 0.0);

    gpu::Device* device = nullptr;
    ASSERT_EQ(gpu::CreateNullDevice(gpu::DeviceParams(), &device, nullptr, nullptr), gpu::Result::Ok);
    gpu::Texture2DDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = gpu::Format::R8G8B8A8_UNORM;
    desc.bindFlags = gpu::BindFlag::ShaderResource | gpu::BindFlag::RenderTarget;
    gpu::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &texture), gpu::Result::Ok);
    gpu::NullDevice::From(device)->TakeCallLog();
    EXPECT_TRUE(player->TransferVideoFrame(texture, w, h));
    EXPECT_NE(gpu::NullDevice::From(device)->TakeCallLog().find("UpdateSubresource"), std::string::npos);

    player->Pause();
    EXPECT_TRUE(r.Saw(media::eNotify_Pause));
    const double paused = player->GetCurrentTime();
    Advance(1.0);
    EXPECT_EQ(player->GetCurrentTime(), paused);
    player->Play();
    ASSERT_TRUE(TickUntil(*player, 0.05, [&] { return r.Saw(media::eNotify_Ended); }));
    EXPECT_NEAR(player->GetCurrentTime(), 2.0, 0.1);
    player->Shutdown();
    EXPECT_TRUE(r.Saw(media::eNotify_Emptied));
    texture->Release();
    device->Release();
}

TEST_F(MediaPlayerTest, SeekingReportsAndResumesAtTheTarget) {
    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Recorder r;
    player->Initialize(&r);
    player->SetSource(Wide(sPlaylist).c_str());
    ASSERT_TRUE(TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_CanPlayThrough); }));
    player->Play();
    player->SetCurrentTime(1.2);
    EXPECT_NEAR(player->GetCurrentTime(), 1.2, 1e-6);
    int64_t pts = -1;
    int frames = 0;
    ASSERT_TRUE(TickUntil(
        *player, 0.02, [&] { return frames >= 1 && r.Saw(media::eNotify_Seeked); }, &pts, &frames));
    EXPECT_GE(pts, int64_t(1.15e7));
}

// A player on a clock of the caller's (a game stepping its own clock)
// presents by that clock, however much of the OS's time passes, and on the
// OS's clock again once the source is taken away.
std::atomic<double> gSetClock{100.0};
double SetClock() { return gSetClock.load(); }

TEST_F(MediaPlayerTest, APresentationClockSetByTheCallerIsTheOneThePicturesFollow) {
    media::SetPresentationClock(&SetClock);
    Recorder r;
    std::unique_ptr<media::Player> player = Playing(r, sPlaylist);
    ASSERT_NE(player, nullptr);
    Advance(5.0);
    EXPECT_NEAR(player->GetCurrentTime(), 0.0, 1e-9) << "the OS's time does not move it";
    gSetClock = gSetClock.load() + 0.5;
    EXPECT_NEAR(player->GetCurrentTime(), 0.5, 1e-9);
    int64_t pts = -1, latest = -1;
    EXPECT_TRUE(TickUntil(
        *player, 0.0,
        [&] {
            latest = std::max(latest, pts);
            return pts >= int64_t(0.4e7);
        },
        &pts))
        << "the picture due at the set clock comes";
    EXPECT_LE(latest, int64_t(0.5e7 + 1)) << "no picture past the set clock";
    player->Shutdown();
    media::SetPresentationClock(nullptr);
    player = Playing(r, sPlaylist);
    ASSERT_NE(player, nullptr);
    Advance(0.25);
    EXPECT_NEAR(player->GetCurrentTime(), 0.25, 1e-6) << "the OS's clock";
    player->Shutdown();
}

TEST_F(MediaPlayerTest, TheSoundTrackPlaysWhilePlayingAtItsVolume) {
    teststream::Options options;
    options.mAudio = true;
    options.mHls = false;
    const std::string movie = teststream::Write(sFolder.string(), options);
    ASSERT_FALSE(movie.empty());
    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Recorder r;
    player->Initialize(&r);
    player->SetSource(Wide(movie).c_str());
    ASSERT_TRUE(TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_CanPlayThrough); }));
    auto energyOf = [](media::Player& from) {
        std::vector<float> pcm(2 * 960);
        from.ReadAudio(pcm.data(), 960);
        double sum = 0;
        for (float v : pcm)
            sum += double(v) * v;
        return sum;
    };
    auto energy = [&] { return energyOf(*player); };
    EXPECT_EQ(energy(), 0.0);  // not playing: silence
    player->Play();
    double heard = 0;
    ASSERT_TRUE(TickUntil(*player, 0.02, [&] { return (heard = energy()) > 0.0; }));
    player->SetVolume(0.0);
    EXPECT_EQ(energy(), 0.0);
    player->SetVolume(1.0);
    player->Pause();
    EXPECT_EQ(energy(), 0.0);

    std::unique_ptr<media::Player> silent = media::CreatePlayer();
    Recorder s;
    silent->Initialize(&s);
    silent->SetSource(Wide(sPlaylist).c_str());
    ASSERT_TRUE(TickUntil(*silent, 0.0, [&] { return s.Saw(media::eNotify_CanPlayThrough); }));
    silent->Play();
    double quiet = 0;
    int reads = 0;
    TickUntil(*silent, 0.02, [&] {
        quiet += energyOf(*silent);
        return ++reads >= 25;
    });
    EXPECT_EQ(quiet, 0.0);  // a movie without a sound track plays silence
}

// The step clip's picture turns white and its tone starts at one second.
// The mixer pulls the sound in blocks of its own, from the moment it starts
// reading: at once, or only some time after the movie started playing. The
// sound heard is the sound of the picture shown, within one video frame.
TEST_F(MediaPlayerTest, TheSoundKeepsToThePicturesClockWhenTheMixerStartsLate) {
    constexpr double kStep = 1.0, kVideoFrame = 1.0 / 25.0;
    constexpr uint32_t kBlock = 1024;
    for (const double readsFrom : {0.0, 0.3}) {
        SCOPED_TRACE(readsFrom);
        std::unique_ptr<media::Player> player = media::CreatePlayer();
        Recorder r;
        player->Initialize(&r);
        player->SetSource(Wide(QV_STEP_CLIP).c_str());
        ASSERT_TRUE(TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_CanPlayThrough); }));
        player->Play();
        double clock = 0.0, picture = -1.0, sound = -1.0;
        std::vector<float> pcm(2 * kBlock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((picture < 0.0 || sound < 0.0) && clock < 1.8 && std::chrono::steady_clock::now() < deadline) {
            int64_t pts = 0;
            if (player->OnVideoStreamTick(&pts) && picture < 0.0 && double(pts) / 1e7 >= kStep - 1e-3)
                picture = clock;
            if (clock >= readsFrom) {
                player->ReadAudio(pcm.data(), kBlock);
                for (uint32_t i = 0; i < kBlock && sound < 0.0; ++i)
                    if (std::fabs(pcm[2 * i]) > 0.02f) sound = clock + double(i) / media::kAudioRate;
            }
            const double step = double(kBlock) / media::kAudioRate;
            Advance(step);
            clock += step;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the decoder keeps up
        }
        ASSERT_GE(picture, 0.0) << "the white picture never showed";
        ASSERT_GE(sound, 0.0) << "the tone was never heard";
        EXPECT_NEAR(picture, kStep, double(kBlock) / media::kAudioRate);
        EXPECT_NEAR(sound, picture, kVideoFrame);
        player->Shutdown();
    }
}

// A presenter that takes the pictures slowly (a game drawing a few frames a
// second while the mixer runs at its own pace) still hears the whole sound
// track: the decoder reads on for the sound past the pictures it holds,
// instead of letting the sound fall behind the clock and be dropped. One
// that takes no picture for longer than the decoder holds pictures (1.3 s,
// or only the first) has the pictures the clock passed give way.
TEST_F(MediaPlayerTest, TheWholeSoundIsHeardWhenThePicturesAreTakenSlowly) {
    teststream::Options options;
    options.mAudio = true;
    options.mHls = false;
    options.mFrames = 50;  // two seconds of tone
    const std::string movie = teststream::Write(sFolder.string(), options);
    ASSERT_FALSE(movie.empty());
    constexpr uint32_t kBlock = 1024;
    for (const int blocksPerPicture : {1, 8, 12, 60, 1000}) {
        SCOPED_TRACE(blocksPerPicture);
        std::unique_ptr<media::Player> player = media::CreatePlayer();
        Recorder r;
        player->Initialize(&r);
        player->SetSource(Wide(movie).c_str());
        ASSERT_TRUE(TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_CanPlayThrough); }));
        player->Play();
        std::vector<float> pcm(2 * kBlock);
        size_t heard = 0;
        const double step = double(kBlock) / media::kAudioRate;
        for (int block = 0; double(block) * step < 2.5; ++block) {
            if (block % blocksPerPicture == 0) player->OnVideoStreamTick(nullptr);
            player->ReadAudio(pcm.data(), kBlock);
            for (uint32_t i = 0; i < kBlock; ++i)
                if (std::fabs(pcm[2 * i]) > 0.02f) ++heard;
            Advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));  // the decoder keeps up
        }
        // The tone's samples above the threshold: all but its zero crossings.
        EXPECT_GT(double(heard) / media::kAudioRate, 2.0 * 0.9) << "seconds of the tone heard";
        player->Shutdown();
    }
}

// What the transfer leaves in the texture: the first picture of a stream
// converted whole to RGBA with the same scaler settings, cut to the
// texture's size, whether the player converts it whole (small pictures) or
// in strips (with and without a shorter last strip). The null device logs
// each update's box and the CRC of its rows.
struct TransferCase {
    int mWidth, mHeight;                     // the stream
    uint32_t mTextureWidth, mTextureHeight;  // the transfer's size
    bool mbSeveralUpdates;
};

class MediaTransferTest : public MediaPlayerTest, public ::testing::WithParamInterface<TransferCase> {
protected:
    // The stream's first picture as whole-picture RGBA.
    static std::vector<uint8_t> FirstPictureRgba(const std::string& path, int* width, int* height) {
        std::vector<uint8_t> rgba;
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return rgba;
        avformat_find_stream_info(format, nullptr);
        const AVCodec* decoder = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool got = false;
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            got = avcodec_receive_frame(codec, frame) == 0;
        }
        if (!got) {
            avcodec_send_packet(codec, nullptr);
            got = avcodec_receive_frame(codec, frame) == 0;
        }
        if (got) {
            *width = frame->width;
            *height = frame->height;
            SwsContext* scaler =
                sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            rgba.resize(size_t(frame->width) * frame->height * 4);
            uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
            int pitches[4] = {frame->width * 4, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            sws_freeContext(scaler);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        return rgba;
    }
};

TEST_P(MediaTransferTest, TheTextureHoldsTheWholePictureConversion) {
    const TransferCase& c = GetParam();
    teststream::Options options;
    options.mWidth = c.mWidth;
    options.mHeight = c.mHeight;
    options.mFrames = 10;
    const std::filesystem::path folder =
        sFolder / (std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
    std::filesystem::create_directories(folder);
    const std::string path = teststream::Write(folder.string(), options);
    ASSERT_FALSE(path.empty());
    int w = 0, h = 0;
    const std::vector<uint8_t> expected = FirstPictureRgba(path, &w, &h);
    ASSERT_EQ(w, c.mWidth);
    ASSERT_EQ(h, c.mHeight);

    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Recorder r;
    player->Initialize(&r);
    player->SetSource(Wide(path).c_str());
    ASSERT_TRUE(TickUntil(*player, 0.0, [&] { return r.Saw(media::eNotify_CanPlayThrough); }));
    player->Play();
    int frames = 0;
    ASSERT_TRUE(TickUntil(
        *player, 0.0, [&] { return frames >= 1; }, nullptr, &frames));

    gpu::Device* device = nullptr;
    ASSERT_EQ(gpu::CreateNullDevice(gpu::DeviceParams(), &device, nullptr, nullptr), gpu::Result::Ok);
    gpu::Texture2DDesc desc;
    desc.width = c.mTextureWidth;
    desc.height = c.mTextureHeight;
    desc.format = gpu::Format::R8G8B8A8_UNORM;
    desc.bindFlags = gpu::BindFlag::ShaderResource | gpu::BindFlag::RenderTarget;
    gpu::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &texture), gpu::Result::Ok);
    // Twice: the second transfer reuses what the first set up.
    for (int pass = 0; pass < 2; ++pass) {
        gpu::NullDevice::From(device)->TakeCallLog();
        ASSERT_TRUE(player->TransferVideoFrame(texture, c.mTextureWidth, c.mTextureHeight));
        const std::string log = gpu::NullDevice::From(device)->TakeCallLog();
        const uint32_t right = std::min<uint32_t>(c.mTextureWidth, uint32_t(w));
        const uint32_t bottom = std::min<uint32_t>(c.mTextureHeight, uint32_t(h));
        uint32_t covered = 0;
        int updates = 0;
        size_t at = 0;
        while ((at = log.find("UpdateSubresource", at)) != std::string::npos) {
            unsigned left = 0, top = 0, front = 0, boxRight = 0, boxBottom = 0, back = 0, crc = 0;
            ASSERT_EQ(
                std::sscanf(log.c_str() + at, "UpdateSubresource %*s %*u box=(%u, %u, %u, %u, %u, %u) crc=%x",
                            &left, &top, &front, &boxRight, &boxBottom, &back, &crc),
                7)
                << log;
            EXPECT_EQ(left, 0u);
            EXPECT_EQ(top, covered) << "updates cover the rows in order";
            EXPECT_EQ(boxRight, right);
            ASSERT_GT(boxBottom, top);
            uint32_t want = 0;
            for (uint32_t y = top; y < boxBottom; ++y)
                want = gpu::Crc32(expected.data() + size_t(y) * size_t(w) * 4, size_t(right) * 4, want);
            EXPECT_EQ(crc, want) << "rows " << top << " to " << boxBottom << " pass " << pass;
            covered = boxBottom;
            ++updates;
            ++at;
        }
        EXPECT_EQ(covered, bottom);
        EXPECT_EQ(updates > 1, c.mbSeveralUpdates) << log;
    }
    texture->Release();
    device->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MediaTransferTest,
    ::testing::Values(TransferCase{64, 48, 64, 48, false},       // one small picture: whole
                      TransferCase{640, 360, 640, 360, true},    // strips and a shorter last one
                      TransferCase{640, 384, 640, 384, true},    // strips of one height
                      TransferCase{640, 360, 600, 200, true},    // cut to a smaller texture
                      TransferCase{640, 360, 1024, 512, true}),  // a larger texture keeps the picture's size
    [](const ::testing::TestParamInfo<TransferCase>& info) {
        const TransferCase& c = info.param;
        return std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight) + "Into" +
               std::to_string(c.mTextureWidth) + "x" + std::to_string(c.mTextureHeight);
    });

}  // namespace player_test
