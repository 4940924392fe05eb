// Audio layer: SDL2 audio output; the mixer thread fills a ring that the device's callback drains.
#include <SDL.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/audio/log.h"
#include "platform/audio/output.h"
#include "platform/audio/systemimpl.h"
#include "platform/os/time.h"

namespace audio::detail {

namespace {

// The ALSA library's own messages (SDL opens the sound device through it)
// join the layer's log instead of going to standard error. While the
// output starts they are gathered into one line with their count, the
// first and the last (a machine without a sound card has dozens); later
// ones are a line each.
class AlsaMessages {
public:
    // The handler is global to the ALSA library, so it is set once per process however many
    // outputs start.
    static void Install() {
        static std::once_flag once;
        std::call_once(once, [] { snd_lib_error_set_handler(&AlsaMessages::Handler); });
    }
    static void BeginGathering() {
        std::lock_guard<std::mutex> lock(mutex());
        gathering() = true;
        first().clear();
        last().clear();
        count() = 0;
    }
    // Takes the gathered text out under the lock and logs after letting go, so a thread reporting
    // through Handler is not held up by the log. With no message gathered it logs nothing.
    static void EndGathering() {
        std::string head, tail;
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(mutex());
            gathering() = false;
            head.swap(first());
            tail.swap(last());
            n = count();
        }
        if (n == 1) Log("the ALSA library said: %s", head.c_str());
        if (n > 1) Log("the ALSA library said %d things, first: %s; last: %s", n, head.c_str(), tail.c_str());
    }

private:
    // ALSA may call this from whichever thread hit the error, hence the mutex around the gathered
    // state. Text too long for the buffers is cut short, and the error's description is added only
    // when err is not zero.
    static void Handler(const char* file, int line, const char* function, int err, const char* format, ...) {
        char message[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format ? format : "", args);
        va_end(args);
        char whole[384];
        std::snprintf(whole, sizeof whole, "%s:%d:(%s) %s%s%s", file ? file : "?", line,
                      function ? function : "?", message, err ? ": " : "", err ? snd_strerror(err) : "");
        {
            std::lock_guard<std::mutex> lock(mutex());
            // The first message goes to first() and each later one overwrites last(): after A, B
            // and C the count is 3, first is A and last is C.
            if (gathering()) {
                (count()++ == 0 ? first() : last()) = whole;
                return;
            }
        }
        Log("the ALSA library said: %s", whole);
    }
    // Function-local statics are built on first use, so the handler can run without depending on
    // static initialisation order.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static bool& gathering() {
        static bool on = false;
        return on;
    }
    static std::string& first() {
        static std::string text;
        return text;
    }
    static std::string& last() {
        static std::string text;
        return text;
    }
    static int& count() {
        static int n = 0;
        return n;
    }
};

// Passes audio from a mixer thread to SDL's callback thread through a lock-free ring of stereo
// float frames with one producer and one consumer. run() renders a period whenever there is room
// and advances write_; drain() copies frames out, advances read_ and posts space_ to wake the
// mixer. The ring and thread outlive a device change, since setDriver() swaps only the SDL device.
class SdlOutput final : public Output {
public:
    explicit SdlOutput(SystemImpl* sys) : sys_(sys) {}

    // Wraps startOutput() so that gathering ends whichever of its returns is taken.
    Result start() override {
        AlsaMessages::Install();
        AlsaMessages::BeginGathering();
        const Result result = startOutput();
        AlsaMessages::EndGathering();
        return result;
    }

    // Early returns free nothing here; stop() releases the buffers after a partial start.
    Result startOutput() {
        if (!initSubsystem()) return kErrOutputInit;
        // The ring holds a whole number of periods: 512 frames by 4 periods is 2048 frames, or
        // 4096 floats.
        ringFrames_ = sys_->periodFrames * sys_->numPeriods;
        ring_ = static_cast<float*>(PoolAlloc(size_t(ringFrames_) * 2 * sizeof(float)));
        scratch_ = static_cast<float*>(PoolAlloc(size_t(sys_->periodFrames) * 2 * sizeof(float)));
        if (!ring_ || !scratch_) return kErrMemory;
        if (Result r = openDevice(0); r != kOk) {
            // No device on this driver: the dummy driver keeps time without hardware.
            Log("no audio device (%s); using SDL's dummy driver", SDL_GetError());
            // SDL picks its driver when the subsystem initialises, so the hint takes effect only
            // after a quit and a new init.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || openDevice(0) != kOk) {
                Log("SDL audio could not start: %s", SDL_GetError());
                return kErrOutputInit;
            }
        }
        lastDeviceCount_ = SDL_GetNumAudioDevices(0);
        thread_ = os::ThreadCreateSuspended(&SdlOutput::Main, this, 256 * 1024);
        if (!thread_) return kErrOutputInit;
        os::ThreadSetName(thread_, "Audio Mixer");
        os::ThreadResume(thread_);
        // SDL opens devices paused, so the callback first runs here, once the ring and the mixer
        // thread exist.
        SDL_PauseAudioDevice(device_, 0);
        return kOk;
    }

    // The order matters: the mixer is joined, then the device is closed, which ends the callbacks,
    // and only then are the buffers both sides use freed.
    void stop() override {
        if (thread_) {
            quit_.store(true);
            // Wakes a mixer waiting for room, so it sees quit_ without sitting out its timeout.
            space_.Post();
            os::ThreadJoin(thread_);
            os::ThreadClose(thread_);
            thread_ = nullptr;
        }
        closeDevice();
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        PoolFree(ring_);
        PoolFree(scratch_);
        ring_ = scratch_ = nullptr;
    }

    int numDrivers() override {
        // SDL may answer -1 when it cannot list devices; that counts as none, leaving just the
        // default.
        const int n = SDL_GetNumAudioDevices(0);
        return 1 + (n > 0 ? n : 0);  // driver 0 is the system's default device
    }

    // Closes the old device before opening the new one, so a failed open leaves no device at all.
    // The mixer then fills the ring and waits until a later call succeeds.
    Result setDriver(int index) override {
        if (index < 0 || index >= numDrivers()) return kErrInvalidParam;
        closeDevice();
        AlsaMessages::BeginGathering();
        Result r = openDevice(index);
        AlsaMessages::EndGathering();
        if (r == kOk) SDL_PauseAudioDevice(device_, 0);
        lost_ = false;
        return r;
    }

    uint32_t poll() override {
        const uint32_t now = os::GetMilliseconds();
        // Looks at most once a second. Unsigned subtraction survives the millisecond counter
        // wrapping: from 4294967196 to 900 is still 1000.
        if (now - lastPollMs_ < 1000) return 0;
        lastPollMs_ = now;
        uint32_t events = 0;
        const int count = SDL_GetNumAudioDevices(0);
        if (count != lastDeviceCount_) {
            lastDeviceCount_ = count;
            events |= kSystemCallbackDeviceListChanged;
        }
        // lost_ keeps a stopped device from being reported on every poll; setDriver() clears it.
        if (device_ && !lost_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
            lost_ = true;
            events |= kSystemCallbackDeviceLost;
        }
        return events;
    }

private:
    bool initSubsystem() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log("SDL audio: %s; trying the dummy driver", SDL_GetError());
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                Log("SDL audio could not start: %s", SDL_GetError());
                return false;
            }
        }
        subsystem_ = true;
        return true;
    }

    Result openDevice(int index) {
        SDL_AudioSpec want{}, have{};
        want.freq = sys_->format.sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = Uint16(sys_->periodFrames);
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        // Driver numbers are one above SDL's: driver 1 is SDL device 0, and a null name asks SDL
        // for the default.
        const char* name = index == 0 ? nullptr : SDL_GetAudioDeviceName(index - 1, 0);
        // With no allowed changes, SDL converts to the hardware's format itself, so drain() can
        // count on interleaved stereo floats whatever the device uses.
        device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        return device_ ? kOk : kErrOutputInit;
    }

    // Zeroing the id lets stop() follow a failed setDriver(), and makes poll() skip the status
    // check.
    void closeDevice() {
        if (device_) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    static void SDLCALL Callback(void* self, Uint8* stream, int bytes) {
        static_cast<SdlOutput*>(self)->drain(reinterpret_cast<float*>(stream),
                                             bytes / int(2 * sizeof(float)));
    }

    // Runs on SDL's audio thread and takes no mutex. With write 2560, read 2304 and 512 frames
    // wanted, 256 are copied starting at ring frame 256 (2304 modulo 2048) and the other 256 are
    // silence.
    void drain(float* out, int frames) {
        // Acquire pairs with the release store in run(), so the samples behind write_ are visible
        // before they are copied.
        const uint64_t write = write_.load(std::memory_order_acquire);
        uint64_t read = read_.load(std::memory_order_relaxed);
        int n = int(write - read < uint64_t(frames) ? write - read : uint64_t(frames));
        for (int i = 0; i < n; ++i, ++read) {
            const size_t at = size_t(read % uint64_t(ringFrames_)) * 2;
            out[2 * i] = ring_[at];
            out[2 * i + 1] = ring_[at + 1];
        }
        if (n < frames) std::memset(out + 2 * n, 0, size_t(frames - n) * 2 * sizeof(float));
        // Published only after the copy, because the mixer may overwrite these frames as soon as
        // it sees the new value.
        read_.store(read, std::memory_order_release);
        space_.Post();
    }

    static void Main(void* self) { static_cast<SdlOutput*>(self)->run(); }

    void run() {
        const int period = sys_->periodFrames;
        while (!quit_.load()) {
            const uint64_t write = write_.load(std::memory_order_relaxed);
            const uint64_t read = read_.load(std::memory_order_acquire);
            // Renders only if a full period fits: in a 2048-frame ring with 512-frame periods,
            // 1536 queued frames leave just enough room and 1537 do not.
            if (write - read + uint64_t(period) > uint64_t(ringFrames_)) {
                // The timeout bounds the wait when no callback is posting. Leftover posts do no
                // harm, as the loop checks the room again.
                space_.Wait(20);
                continue;
            }
            sys_->render(scratch_, period);
            for (int i = 0; i < period; ++i) {
                const size_t at = size_t((write + uint64_t(i)) % uint64_t(ringFrames_)) * 2;
                ring_[at] = scratch_[2 * i];
                ring_[at + 1] = scratch_[2 * i + 1];
            }
            write_.store(write + uint64_t(period), std::memory_order_release);
        }
    }

    SystemImpl* sys_;
    bool subsystem_ = false;
    SDL_AudioDeviceID device_ = 0;
    float* ring_ = nullptr;
    float* scratch_ = nullptr;
    int ringFrames_ = 0;
    // Total frames written and read, never wrapped to the ring size; equal means empty and a
    // difference of ringFrames_ means full. Each has a single writing thread.
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
    os::Semaphore space_{0};
    os::ThreadHandle* thread_ = nullptr;
    std::atomic<bool> quit_{false};
    int lastDeviceCount_ = 0;
    uint32_t lastPollMs_ = 0;
    bool lost_ = false;
};

}  // namespace

Output* CreateSdlOutput(SystemImpl* sys) { return PoolNew<SdlOutput>(sys); }

}  // namespace audio::detail
