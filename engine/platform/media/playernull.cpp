// Media layer: the null player, which opens nothing.
#include "platform/media/media.h"

namespace media {

namespace {

// Plays nothing: Initialize succeeds and keeps the receiver, SetSource answers with an error to
// it, and the remaining calls do nothing or answer with zero, false or silence.
class NullPlayer final : public Player {
public:
    bool Initialize(Receiver* receiver) override {
        mpReceiver = receiver;
        return true;
    }
    void SetSource(const char16_t*) override {
        // The receiver is called from inside SetSource, before it returns; without one the error
        // goes unreported.
        if (mpReceiver) mpReceiver->OnNotify(eNotify_Error);
    }
    void Play() override {}
    void Pause() override {}
    void SetVolume(double) override {}
    void SetCurrentTime(double) override {}
    double GetCurrentTime() override { return 0.0; }
    double GetDuration() override { return 0.0; }
    bool GetNativeVideoSize(uint32_t*, uint32_t*) override { return false; }
    bool OnVideoStreamTick(int64_t*) override { return false; }
    bool TransferVideoFrame(gpu::Texture*, uint32_t, uint32_t) override { return false; }
    void ReadAudio(float* out, uint32_t frames) override {
        // Two floats per frame: 480 frames clear 960 floats, so out needs that much room.
        for (uint32_t i = 0; i < frames * 2; ++i)
            out[i] = 0.0f;
    }
    void Shutdown() override {}

private:
    Receiver* mpReceiver = nullptr;
};

}  // namespace

std::unique_ptr<Player> CreateNullPlayer() { return std::make_unique<NullPlayer>(); }

}  // namespace media
