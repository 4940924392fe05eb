// HLSPlayer_MediaEngine: a streamed movie played by the media layer into two
// alternating textures, which the movie render object draws.
#pragma once

#include <cstdint>
#include <memory>

#include "gameengine/core/base/string.h"
#include "platform/media/media.h"

namespace audio {
class System;
}
namespace gpu {
class Device;
class Texture;
}  // namespace gpu

// What the movie render object hands the player each time it renders: its
// render frame's render-thread callbacks and its texture parameter (set and
// marked used in the frame). The render area implements it.
class MovieRenderFrame {
public:
    // `callback` runs once on the render thread with the device held.
    virtual void AddRenderThreadCallback(void (*callback)(void* data), void* data) = 0;
    virtual void SetMovieTexture(gpu::Texture* texture) = 0;

protected:
    ~MovieRenderFrame() = default;
};

class HLSPlayer_MediaEngine final : public media::Receiver {
public:
    // Whether the media layer can decode; checked once.
    static bool IsSupported();
    // Engine shutdown: the answer is forgotten, so the next start asks again.
    static void UnloadLibrary();
    // Whether IsSupported asked since start-up or the last unload.
    // Test double's entry: the engine never calls this; tests read whether the media layer was asked.
    static bool IsLibraryChecked();
    // The device movie textures are made on (the render back end's; null:
    // none are made and frames are not transferred).
    static void SetDevice(gpu::Device* device);
    // Test double's entry: the engine never calls this; tests read the device the back end set.
    static gpu::Device* GetDevice();
    // The audio system movie sound plays through (the sound system's; null:
    // movies play silent). Main thread; set it before movies open.
    static void SetAudioSystem(audio::System* system);
    // Test double's entry: the engine never calls this; tests read the system the sound area set.
    static audio::System* GetAudioSystem();
    // Where the players' media engines come from (null: the media layer's
    // decoding player); tests install doubles. Main thread.
    using EngineFactory = std::unique_ptr<media::Player> (*)();
    // Test double's entry: the engine never calls this; tests inject media engine doubles.
    static void SetEngineFactory(EngineFactory factory);

    HLSPlayer_MediaEngine();
    ~HLSPlayer_MediaEngine();
    HLSPlayer_MediaEngine(const HLSPlayer_MediaEngine&) = delete;
    HLSPlayer_MediaEngine& operator=(const HLSPlayer_MediaEngine&) = delete;

    // Closes the current movie; an empty address stops there.
    void Open(const String& url);
    void Close();
    void SetPaused(bool paused);
    void SetVolume(float volume);
    void SetCurrentTime(float seconds);
    float GetCurrentTime();
    float GetDuration();
    // 0 closed, 1 failed or stalled, 2 to 6 as the notifications set it.
    int32_t GetState() const { return mState; }
    // Each render: true while there is a frame to draw.
    bool Update();
    void PrepareRender(MovieRenderFrame& frame);

    void OnNotify(media::Notification notification) override;

    // Test double's entry: the engine never calls this; tests read whether a movie holds a media engine.
    bool HasEngine() const { return mEngine != nullptr; }
    // Test double's entry: the engine never calls this; tests read whether a movie holds its sound.
    bool HasSound() const { return mpSound != nullptr; }
    // Specified with no engine user named.
    gpu::Texture* GetTexture(int32_t index) const { return mTextures[index & 1]; }
    // Test double's entry: the engine never calls this; tests read which texture a frame went to.
    int32_t GetCurrentTextureIndex() const { return mCurrentTexture; }

    int32_t mState = 0;
    bool mPlayRequested = false;
    bool mFrameReady = false;
    int32_t mCurrentTexture = 0;
    bool mHasFrame = false;
    bool mSizeChanged = false;
    int64_t mStallStart = 0;
    bool mStallTiming = false;
    // Written by the movie render object from its movie property.
    float mStallLimit = 5.0f;

private:
    void ReleaseTextures();

    gpu::Texture* mTextures[2] = {nullptr, nullptr};
    uint32_t mTextureWidth = 0, mTextureHeight = 0;
    // Shared with queued transfers, so a transfer after Close finds it alive.
    std::shared_ptr<media::Player> mEngine;
    struct MovieSound;
    MovieSound* mpSound = nullptr;
};
