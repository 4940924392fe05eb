// Audio layer: the offline sink, rendered on demand or by a thread that keeps real time.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/audio/output.h"
#include "platform/audio/systemimpl.h"
#include "platform/os/time.h"

namespace audio::detail {

namespace {

// Renders the mix into a scratch buffer that nobody reads, paced by the performance counter in
// place of a sound device. start() allocates the buffer before the thread that fills it exists,
// and stop() joins that thread before freeing it. Unclocked, start() succeeds without doing
// either. DestroyOutput at the end serves any Output, not just this one.
class OfflineOutput final : public Output {
public:
    OfflineOutput(SystemImpl* sys, bool clocked) : sys_(sys), clocked_(clocked) {}

    Result start() override {
        if (!clocked_) return kOk;
        scratch_ = static_cast<float*>(PoolAlloc(size_t(sys_->periodFrames) * 2 * sizeof(float)));
        if (!scratch_) return kErrMemory;
        thread_ = os::ThreadCreateSuspended(&OfflineOutput::Main, this, 256 * 1024);
        if (!thread_) return kErrOutputInit;
        os::ThreadSetName(thread_, "Audio Mixer");
        os::ThreadResume(thread_);
        return kOk;
    }

    void stop() override {
        if (thread_) {
            quit_.store(true);
            os::ThreadJoin(thread_);
            os::ThreadClose(thread_);
            thread_ = nullptr;
        }
        PoolFree(scratch_);
        scratch_ = nullptr;
    }

    int numDrivers() override { return 1; }
    Result setDriver(int index) override { return index == 0 ? kOk : kErrInvalidParam; }
    uint32_t poll() override { return 0; }

private:
    static void Main(void* self) { static_cast<OfflineOutput*>(self)->run(); }

    void run() {
        const int64_t freq = os::QueryPerformanceFrequency();
        // Counter ticks per period: at 10,000,000 ticks a second, 480 frames at 48000 Hz give
        // 100,000 ticks, or 10 ms.
        const int64_t period = freq * sys_->periodFrames / sys_->format.sampleRate;
        int64_t due = os::QueryPerformanceCounter();
        while (!quit_.load()) {
            sys_->render(scratch_, sys_->periodFrames);
            // The deadline moves by whole periods, not from the time of waking, so rounding in the
            // sleep does not add up.
            due += period;
            const int64_t now = os::QueryPerformanceCounter();
            if (due > now)
                os::SleepMs(int((due - now) * 1000 / freq));
            else if (now - due > 4 * period)
                due = now;  // after a stall, do not race to catch up
        }
    }

    SystemImpl* sys_;
    bool clocked_;
    float* scratch_ = nullptr;
    os::ThreadHandle* thread_ = nullptr;
    std::atomic<bool> quit_{false};
};

}  // namespace

Output* CreateOfflineOutput(SystemImpl* sys, bool clocked) { return PoolNew<OfflineOutput>(sys, clocked); }

// Stops first because the defaulted destructor joins no thread.
void DestroyOutput(Output* output) {
    if (!output) return;
    output->stop();
    PoolDelete(output);
}

}  // namespace audio::detail
