// The player's threads: the decoder, the presenting thread, a transfer
// thread standing in for the render thread and a mixer's thread pulling the
// sound, with seeks, pauses, reopening and shutdown in between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/media/media.h"
#include "support/teststream.h"

namespace playerthreads_test {

// Two stress tests drive a media player from the test's own thread, the presenting one, while a
// second thread keeps calling into the same player, for pictures in the first test and for sound
// in the second. The presenting thread ticks the stream, seeks and sets the source again; atomics
// carry the counts and the stop request between the threads. Both tests shut the player down while
// the second thread may still be calling it, then stop and join that thread, and only then check
// the results.
class Quiet final : public media::Receiver {
public:
    void OnNotify(media::Notification n) override {
        if (n == media::eNotify_CanPlayThrough) mbReady = true;
    }
    bool mbReady = false;
};

TEST(MediaPlayerThreads, TransfersWhileThePresenterSeeksAndReopens) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("qv-mediathreads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = teststream::Write(folder.string(), teststream::Options());
    ASSERT_FALSE(path.empty());
    const std::u16string url(path.begin(), path.end());

    gpu::Device* device = nullptr;
    ASSERT_EQ(gpu::CreateNullDevice(gpu::DeviceParams(), &device, nullptr, nullptr), gpu::Result::Ok);
    gpu::Texture2DDesc desc;
    desc.width = 64;
    desc.height = 48;
    desc.format = gpu::Format::R8G8B8A8_UNORM;
    desc.bindFlags = gpu::BindFlag::ShaderResource;
    gpu::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &texture), gpu::Result::Ok);

    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Quiet quiet;
    player->Initialize(&quiet);
    std::atomic<bool> stop{false};
    std::atomic<int> transfers{0};
    // The device's context is with one thread at a time: the transfer thread's.
    ASSERT_EQ(device->UnbindFromCurrentThread(), gpu::Result::Ok);
    std::atomic<bool> bound{false};
    // The context is bound before the first transfer and given up after the last, so the test can
    // take it back after the join. Only calls that return true are counted.
    std::thread render([&] {
        bound = device->BindToCurrentThread() == gpu::Result::Ok;
        while (!stop)
            if (player->TransferVideoFrame(texture, 64, 48)) ++transfers;
        device->UnbindFromCurrentThread();
    });
    // Later rounds set the source on a player that was never shut down. Each round lasts at least
    // 200 x 200 microseconds = 40 ms, with the seek half way.
    for (int round = 0; round < 3; ++round) {
        player->SetSource(url.c_str());
        player->Play();
        for (int i = 0; i < 200; ++i) {
            player->OnVideoStreamTick(nullptr);
            if (i == 100) player->SetCurrentTime(0.5);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    player->Shutdown();
    stop = true;
    render.join();
    EXPECT_TRUE(bound.load());
    // The render thread has unbound the context by now, so this thread takes it to release the
    // texture and the device.
    device->BindToCurrentThread();
    EXPECT_TRUE(quiet.mbReady);
    EXPECT_GT(transfers.load(), 0);
    texture->Release();
    device->Release();
    std::filesystem::remove_all(folder);
}

// The mixer's thread pulls the sound, placed on the presentation clock, while
// the presenting thread plays, pauses, seeks and shuts the movie down.
TEST(MediaPlayerThreads, TheMixerReadsWhileThePresenterPlaysPausesAndSeeks) {
    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Quiet quiet;
    player->Initialize(&quiet);
    const std::string clip = QV_STEP_CLIP;
    const std::u16string url(clip.begin(), clip.end());
    std::atomic<bool> stop{false};
    std::atomic<int> heard{0};
    std::thread mixer([&] {
        // Two floats for each of the 512 frames asked for; the size must follow the count passed
        // to ReadAudio.
        std::vector<float> block(2 * 512);
        while (!stop) {
            player->ReadAudio(block.data(), 512);
            // One nonzero sample marks the block as heard, and the break keeps it to one count per
            // block.
            for (float v : block)
                if (v != 0.0f) {
                    ++heard;
                    break;
                }
        }
    });
    for (int round = 0; round < 2; ++round) {
        player->SetSource(url.c_str());
        player->Play();
        // Ticks 101 to 150 run after the pause, and the seek comes at tick 200, once playing has
        // resumed.
        for (int i = 0; i < 400; ++i) {
            player->OnVideoStreamTick(nullptr);
            if (i == 100) player->Pause();
            if (i == 150) player->Play();
            if (i == 200) player->SetCurrentTime(1.2);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    player->Shutdown();
    stop = true;
    mixer.join();
    EXPECT_TRUE(quiet.mbReady);
    EXPECT_GT(heard.load(), 0) << "the tone after the seek past its start";
}

}  // namespace playerthreads_test
