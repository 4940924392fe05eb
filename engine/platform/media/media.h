// Media layer: the movie player the shell's movie adapter drives. A back end
// decodes a stream (HLS playlists, plain files, http and https) on its own
// thread, presents the decoded pictures on the OS clock and writes the
// current one as 8-bit RGBA into a texture of the GPU layer.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>

namespace gpu {
class Texture;
}

namespace media {

// The receiver's notifications. The decoder events that raise them:
//  1 LoadedMetadata    the source opened and its streams were found
//  2 FormatChange      the native video size is known or changed (a frame of a new size)
//  3 BufferingEnded    frames arrive again after a BufferingStarted
//  4 CanPlay           the first frame is decoded
//  5 DurationChange    the duration is known (after LoadedMetadata)
//  6 CanPlayThrough    enough is decoded to play: the player asks to start
//  7 Playing           Play took effect
//  8 Pause             Pause took effect
//  9 Ended             the last frame was presented
// 10 TimeUpdate        a new frame became current
// 11 Seeked            a seek finished
// 12 BufferingStarted  playback is due a frame the decoder has not delivered
// 13 Error             the source did not open, was refused, or did not decode
// 14 Emptied           the source was released (Shutdown)
// They are delivered on the thread that calls OnVideoStreamTick, from within
// it (and from Play, Pause and Shutdown), never from the decoder thread.
enum Notification : int32_t {
    eNotify_LoadedMetadata = 1,
    eNotify_FormatChange = 2,
    eNotify_BufferingEnded = 3,
    eNotify_CanPlay = 4,
    eNotify_DurationChange = 5,
    eNotify_CanPlayThrough = 6,
    eNotify_Playing = 7,
    eNotify_Pause = 8,
    eNotify_Ended = 9,
    eNotify_TimeUpdate = 10,
    eNotify_Seeked = 11,
    eNotify_BufferingStarted = 12,
    eNotify_Error = 13,
    eNotify_Emptied = 14,
};

class Receiver {
public:
    virtual void OnNotify(Notification notification) = 0;

protected:
    ~Receiver() = default;
};

constexpr uint32_t kAudioRate = 48000;

class Player {
public:
    virtual ~Player() = default;

    // The receiver stays the caller's.
    virtual bool Initialize(Receiver* receiver) = 0;
    // A terminated UTF-16 address: http, https, hls, file or a plain path;
    // any other scheme gives notification 13.
    virtual void SetSource(const char16_t* url) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void SetVolume(double volume) = 0;
    virtual void SetCurrentTime(double seconds) = 0;
    virtual double GetCurrentTime() = 0;
    virtual double GetDuration() = 0;
    // False until the size is known.
    virtual bool GetNativeVideoSize(uint32_t* width, uint32_t* height) = 0;
    // True when a new frame is due (it becomes the current frame), with its
    // presentation time in 100 ns units; delivers the pending notifications.
    virtual bool OnVideoStreamTick(int64_t* presentationTime) = 0;
    // Writes the current frame as RGBA into the texture (a default-usage
    // RGBA8 texture; what lies outside both sizes is left alone) through the
    // device's immediate context, on the thread that holds the device; the
    // conversion runs here, in strips of rows each uploaded while it is
    // still in the cache. False without a frame.
    virtual bool TransferVideoFrame(gpu::Texture* texture, uint32_t width, uint32_t height) = 0;
    // The movie's sound, as interleaved stereo float at kAudioRate, pulled
    // by the caller's mixer from any thread: `frames` frames, silence where
    // none is due (paused, buffering, no sound track), scaled by the volume.
    virtual void ReadAudio(float* out, uint32_t frames) = 0;
    virtual void Shutdown() = 0;
};

// Whether the decoding back end can run: FFmpeg's libraries open (the first
// call opens them; they are not loaded with the program).
bool IsSupported();
// The decoding player, or the null player (which opens nothing and reports
// notification 13) when FFmpeg's libraries do not open.
std::unique_ptr<Player> CreatePlayer();

// The clock the players present on: seconds from any origin, read on any
// thread; null (the default) is the OS's monotonic clock. A run whose game
// clock advances by a fixed step sets its game clock here, so that a
// movie's pictures follow the game's frames, not the machine's speed.
using ClockSource = double (*)();
void SetPresentationClock(ClockSource seconds);
std::unique_ptr<Player> CreateNullPlayer();

enum class LogLevel { Info, Warning, Error };
// Null restores the default: "media: <line>" on standard error.
using LogHandler = void (*)(LogLevel level, const char* line, void* user);
void SetLogHandler(LogHandler handler, void* user);
void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace media
