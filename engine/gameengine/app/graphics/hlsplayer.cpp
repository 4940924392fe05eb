// HLSPlayer_MediaEngine: notifications, the stall check, texture
// recreation on a size change and the render-thread frame transfer.
#include "gameengine/app/graphics/hlsplayer.h"

#include "gameengine/app/base/applog.h"
#include "gameengine/app/base/textconversion.h"
#include "platform/audio/audio.h"
#include "platform/gpu/device.h"
#include "platform/os/time.h"

namespace {

// Plays a streamed movie through a media player whose notifications set only the state number,
// some flags and the stall clock; the per-render pair, Update and then PrepareRender, acts on
// them. Update recreates textures, starts playback, polls for a new frame and times stalls, while
// PrepareRender flips between two textures and queues Transfer to fill the chosen one on the
// render thread. Sound takes its own path, pulled from the same player by MovieSound::Read. The
// movie, its sound and each queued transfer share ownership of the player, whereas the device,
// audio system and factory are process-wide settings.
bool gLibraryChecked = false;
bool gLibraryAvailable = false;
gpu::Device* gpDevice = nullptr;
audio::System* gpAudioSystem = nullptr;
HLSPlayer_MediaEngine::EngineFactory gpEngineFactory = nullptr;

// Carries its own copy of the size, because the movie may have changed size or closed by the time
// the render thread gets to the request.
struct TransferRequest {
    std::shared_ptr<media::Player> mEngine;
    gpu::Texture* mpTexture;  // one reference, dropped with the request
    uint32_t mWidth, mHeight;
};

void Transfer(void* data) {
    auto* request = static_cast<TransferRequest*>(data);
    request->mEngine->TransferVideoFrame(request->mpTexture, request->mWidth, request->mHeight);
    // Balances the AddRef in PrepareRender. It follows the transfer because this may be the last
    // reference, if the movie has replaced its textures since.
    request->mpTexture->Release();
    delete request;
}

}  // namespace

// The movie's sound as a user stream of the audio layer, read from the
// player on the mixer's thread; released before the player goes.
struct HLSPlayer_MediaEngine::MovieSound {
    std::shared_ptr<media::Player> mEngine;
    audio::Sound mSound;
    audio::Channel mChannel;

    static audio::Result Read(audio::Sound sound, void* data, unsigned int bytes) {
        void* user = nullptr;
        sound.getUserData(&user);
        auto* self = static_cast<MovieSound*>(user);
        // A frame is two floats, one per channel, so a read of 8192 bytes asks the player for 8192
        // / 8 = 1024 frames.
        if (self && self->mEngine)
            self->mEngine->ReadAudio(static_cast<float*>(data), bytes / (2 * sizeof(float)));
        return audio::kOk;
    }
};

bool HLSPlayer_MediaEngine::IsSupported() {
    // Kept apart from the answer so that a "no" is remembered as well, and the media layer is not
    // asked again until UnloadLibrary.
    if (!gLibraryChecked) {
        gLibraryChecked = true;
        gLibraryAvailable = media::IsSupported();
    }
    return gLibraryAvailable;
}

void HLSPlayer_MediaEngine::UnloadLibrary() { gLibraryChecked = gLibraryAvailable = false; }
bool HLSPlayer_MediaEngine::IsLibraryChecked() { return gLibraryChecked; }

void HLSPlayer_MediaEngine::SetDevice(gpu::Device* device) { gpDevice = device; }
gpu::Device* HLSPlayer_MediaEngine::GetDevice() { return gpDevice; }
void HLSPlayer_MediaEngine::SetAudioSystem(audio::System* system) { gpAudioSystem = system; }
audio::System* HLSPlayer_MediaEngine::GetAudioSystem() { return gpAudioSystem; }
void HLSPlayer_MediaEngine::SetEngineFactory(EngineFactory factory) { gpEngineFactory = factory; }

HLSPlayer_MediaEngine::HLSPlayer_MediaEngine() : mStallStart(os::QueryPerformanceCounter()) {}

HLSPlayer_MediaEngine::~HLSPlayer_MediaEngine() {
    // Close leaves the textures in place for the next movie, so they need a release of their own.
    Close();
    ReleaseTextures();
}

void HLSPlayer_MediaEngine::ReleaseTextures() {
    for (gpu::Texture*& t : mTextures) {
        if (t) t->Release();
        t = nullptr;
    }
    mTextureWidth = mTextureHeight = 0;
}

void HLSPlayer_MediaEngine::Open(const String& url) {
    Close();
    if (url.empty()) return;
    // Asked here as well, so a movie opened before any script asked whether
    // movies are supported does not stay blank.
    if (!gpEngineFactory && !IsSupported()) return;
    mEngine = gpEngineFactory ? gpEngineFactory() : media::CreatePlayer();
    // The movie registers as receiver before a source is set, so notifications about the source
    // have somewhere to go. On failure the state stays at the 0 that Close left.
    if (!mEngine || !mEngine->Initialize(this)) {
        mEngine.reset();
        return;
    }
    WideStringBuffer wide(url, eCodePage_UTF8);
    mEngine->SetSource(wide.Get() ? wide.Get() : u"");
    if (!gpAudioSystem) return;
    // The stream gets this object's address as user data, so the object must outlive the stream.
    // It also holds its own reference to the player.
    auto* sound = new MovieSound{mEngine, {}, {}};
    audio::CreateSoundExInfo ex;
    ex.numChannels = 2;
    ex.defaultFrequency = int(media::kAudioRate);
    ex.format = audio::kFormatPcmFloat;
    ex.length = media::kAudioRate * 2 * sizeof(float);  // one second, looped: the stream never ends
    ex.decodeBufferSize = 1024;
    ex.pcmReadCallback = &MovieSound::Read;
    ex.userData = sound;
    const audio::Mode mode =
        audio::kModeOpenUser | audio::kModeCreateStream | audio::kModeLoopNormal | audio::kMode2D;
    // playSound is tried only once the stream exists, so a failure may or may not leave a sound to
    // release. mpSound is still null on this path, which leaves Close no sound to tear down.
    if (gpAudioSystem->createStream(nullptr, mode, &ex, &sound->mSound) != audio::kOk ||
        gpAudioSystem->playSound(sound->mSound, audio::ChannelGroup(), false, &sound->mChannel) !=
            audio::kOk) {
        AppLog("movie: no sound stream; the movie plays silent");
        if (sound->mSound) sound->mSound.release();
        delete sound;
        return;
    }
    mpSound = sound;
}

void HLSPlayer_MediaEngine::Close() {
    if (mpSound) {
        // The sound goes first because Read calls into the player, which is shut down just below.
        mpSound->mSound.release();  // no read runs after this
        delete mpSound;
        mpSound = nullptr;
    }
    if (mEngine) {
        mEngine->Shutdown();
        mEngine.reset();  // a transfer still queued keeps it until it ran
    }
    // The textures, their size, mCurrentTexture and mStallLimit carry over to the next movie;
    // clearing mHasFrame keeps the old picture from being drawn meanwhile.
    mState = 0;
    mPlayRequested = mSizeChanged = mFrameReady = mHasFrame = mStallTiming = false;
}

// Acts on the open movie only: like a volume or a time, a pause set while none is open is not
// remembered for the next Open.
void HLSPlayer_MediaEngine::SetPaused(bool paused) {
    if (!mEngine) return;
    if (paused)
        mEngine->Pause();
    else
        mEngine->Play();
}

void HLSPlayer_MediaEngine::SetVolume(float volume) {
    if (mEngine) mEngine->SetVolume(volume);
}

void HLSPlayer_MediaEngine::SetCurrentTime(float seconds) {
    if (mEngine) mEngine->SetCurrentTime(seconds);
}

float HLSPlayer_MediaEngine::GetCurrentTime() { return mEngine ? float(mEngine->GetCurrentTime()) : 0.0f; }
float HLSPlayer_MediaEngine::GetDuration() { return mEngine ? float(mEngine->GetDuration()) : 0.0f; }

void HLSPlayer_MediaEngine::OnNotify(media::Notification notification) {
    switch (notification) {
        case media::eNotify_LoadedMetadata:
            mState = 2;
            break;
        case media::eNotify_FormatChange:
            mSizeChanged = true;
            break;
        case media::eNotify_BufferingEnded:
            mStallTiming = false;
            break;
        case media::eNotify_CanPlay:
            mState = 3;
            break;
        case media::eNotify_CanPlayThrough:
            // Only a request: the next Update calls Play, so the player is not re-entered from its
            // own notification.
            mPlayRequested = true;
            break;
        case media::eNotify_Playing:
            mState = 4;
            break;
        case media::eNotify_Pause:
            mState = 5;
            break;
        case media::eNotify_Ended:
            mState = 6;
            break;
        case media::eNotify_BufferingStarted:
            // Each start of buffering restarts the clock, so the limit applies to a single stall
            // and not to the sum of several.
            mStallStart = os::QueryPerformanceCounter();
            mStallTiming = true;
            break;
        case media::eNotify_Error:
            mState = 1;
            break;
        default:
            break;  // 5, 10, 11, 14 change nothing here
    }
}

bool HLSPlayer_MediaEngine::Update() {
    mFrameReady = false;
    if (mEngine) {
        if (mSizeChanged) {
            // Cleared before the attempt, so a failed one is not repeated every render but waits
            // for the next format change.
            mSizeChanged = false;
            uint32_t w = 0, h = 0;
            if (mEngine->GetNativeVideoSize(&w, &h) && gpDevice) {
                gpu::Texture2DDesc desc;
                desc.width = w;
                desc.height = h;
                desc.format = gpu::Format::R8G8B8A8_UNORM;
                desc.bindFlags = gpu::BindFlag::ShaderResource | gpu::BindFlag::RenderTarget;
                // Both textures are made before the old pair goes. If either fails, the movie
                // keeps its previous pair and size, and whichever new one was made is released.
                gpu::Texture* made[2] = {nullptr, nullptr};
                if (gpDevice->CreateTexture2D(desc, nullptr, &made[0]) == gpu::Result::Ok &&
                    gpDevice->CreateTexture2D(desc, nullptr, &made[1]) == gpu::Result::Ok) {
                    ReleaseTextures();
                    mTextures[0] = made[0];
                    mTextures[1] = made[1];
                    mTextureWidth = w;
                    mTextureHeight = h;
                } else {
                    AppLog("movie: no %ux%u textures", w, h);
                    for (gpu::Texture* t : made)
                        if (t) t->Release();
                }
            }
        }
        if (mPlayRequested) {
            mPlayRequested = false;
            mEngine->Play();
        }
        int64_t presentation = 0;
        mFrameReady = mEngine->OnVideoStreamTick(&presentation);
        if (mStallTiming) {
            const double stalled =
                double(os::QueryPerformanceCounter() - mStallStart) / double(os::QueryPerformanceFrequency());
            // With the default limit of 5, a stall of exactly 5 seconds still passes and one of
            // 5.1 sets state 1.
            if (stalled > double(mStallLimit)) mState = 1;
        }
    }
    // mHasFrame keeps this true between new frames, so a paused or slow movie goes on drawing its
    // last picture.
    return mFrameReady || mHasFrame;
}

void HLSPlayer_MediaEngine::PrepareRender(MovieRenderFrame& frame) {
    if (mEngine && mFrameReady) {
        mHasFrame = true;
        // Flips to the texture that was not shown last. The index starts at 0, so the first frame
        // goes to texture 1 and the second to texture 0.
        mCurrentTexture ^= 1;
        if (gpu::Texture* target = mTextures[mCurrentTexture]) {
            target->AddRef();
            frame.AddRenderThreadCallback(
                &Transfer, new TransferRequest{mEngine, target, mTextureWidth, mTextureHeight});
        }
    }
    if (mHasFrame) frame.SetMovieTexture(mTextures[mCurrentTexture]);
}
