// Profile timers over the millisecond clock.
#include "gameengine/core/diag/profiletimer.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <ostream>

#include "platform/os/sync.h"
#include "platform/os/time.h"

// Measures wall-clock runs on the millisecond clock and files them in two process-wide tables
// guarded by one lock. A ProfileTimer runs from Start to Stop, or to its destructor, and Stop
// hands the elapsed seconds to Record and AddTime when recording was asked for. The tables object
// is created on first use and is not deleted here.
struct ProfileTimers::Tables {
    // Callers may time steps on any thread.
    mutable os::CriticalSection lock{4000};
    std::map<String, double> timings;
    std::map<String, double> totals;
};

namespace {

constinit std::atomic<ProfileTimers*> sTimers{nullptr};
constinit os::CriticalSection sCreateLock{4000};

String TimingKey(const String& timerName, const String& totalName) { return timerName + ":" + totalName; }

// Specified with no engine user named: GetTiming's and GetTime's lookup.
double Lookup(const std::map<String, double>& table, const String& key) {
    const auto it = table.find(key);
    // -1.0 tells a missing key from a run that took 0.0 seconds.
    return it == table.end() ? -1.0 : it->second;
}

// Unsigned 32-bit difference, so one wrap of the clock still measures right.
double SecondsSince(uint64_t start) {
    // The difference is cut to 32 bits: a start of 0xFFFFFF00 and a clock now at 0x100 give 0x200,
    // which is 512 ms or 0.512 seconds. A run of 2^32 ms (about 49.7 days) or longer reads short.
    return double(uint32_t(os::GetMilliseconds() - uint32_t(start))) * 0.001;
}

}  // namespace

ProfileTimers::ProfileTimers() : mTables(new Tables) {}

void ProfileTimers::Initialize() {
    os::ScopedLock guard(sCreateLock);
    // Tested under the lock, so threads racing through Get create one object. The release store
    // pairs with Get's acquire load, which then also sees mTables set.
    if (!sTimers.load(std::memory_order_relaxed)) sTimers.store(new ProfileTimers, std::memory_order_release);
}

ProfileTimers* ProfileTimers::Get() {
    ProfileTimers* timers = sTimers.load(std::memory_order_acquire);
    if (timers) return timers;
    Initialize();
    return sTimers.load(std::memory_order_acquire);
}

void ProfileTimers::Record(const String& timerName, const String& totalName, double seconds) {
    const String key = TimingKey(timerName, totalName);
    os::ScopedLock guard(mTables->lock);
    // Every duplicate writes its line to standard error (the engine log
    // would fold a repeated one).
    if (!mTables->timings.emplace(key, seconds).second)
        std::fprintf(stderr, "Warning: Duplicate profile found! %s \n", key.c_str());
}

void ProfileTimers::AddTime(const String& totalName, double seconds) {
    os::ScopedLock guard(mTables->lock);
    // A new name starts at 0.0, so runs of 0.5 and 0.25 seconds leave 0.75.
    mTables->totals[totalName] += seconds;
}

double ProfileTimers::GetTiming(const String& timerName, const String& totalName) const {
    const String key = TimingKey(timerName, totalName);
    os::ScopedLock guard(mTables->lock);
    return Lookup(mTables->timings, key);
}

void ProfileTimers::Clear() {
    os::ScopedLock guard(mTables->lock);
    mTables->timings.clear();
    mTables->totals.clear();
}

double ProfileTimers::GetTime(const String& totalName) const {
    os::ScopedLock guard(mTables->lock);
    return Lookup(mTables->totals, totalName);
}

void ProfileTimers::Print(std::ostream& out) const {
    os::ScopedLock guard(mTables->lock);
    for (const auto& [key, seconds] : mTables->timings) {
        out << key << " : " << seconds << "\n";
        for (const auto& [name, total] : mTables->totals) {
            if (!name.Contains(key)) continue;
            String shown = name;
            shown.RemoveChars(key);
            out << "\t" << shown << " : " << total << "\n";
        }
    }
}

ProfileTimer::ProfileTimer(const String& timerName, const String& totalName, bool record)
    : mRecord(record), mTimerName(timerName), mTotalName(totalName) {}

ProfileTimer::~ProfileTimer() { Stop(); }

// Calling this during a run drops that run unrecorded and begins a new one.
void ProfileTimer::Start() {
    mRunning = true;
    mElapsed = 0.0;
    mStart = os::GetMilliseconds();
}

void ProfileTimer::Stop() {
    // Makes a second Stop do nothing, so the destructor after an explicit Stop does not file the
    // run twice.
    if (!mRunning) return;
    mRunning = false;
    mElapsed = SecondsSince(mStart);
    if (!mRecord) return;
    ProfileTimers* timers = ProfileTimers::Get();
    if (!mTimerName.empty()) timers->Record(mTimerName, mTotalName, mElapsed);
    if (!mTotalName.empty()) timers->AddTime(mTotalName, mElapsed);
}

double ProfileTimer::GetElapsed() const { return mRunning ? SecondsSince(mStart) : mElapsed; }

// Counts from the last Start even after Stop, where GetElapsed stays at the finished run's value.
double ProfileTimer::GetRunningTime() const { return SecondsSince(mStart); }

std::ostream& operator<<(std::ostream& out, const ProfileTimer& timer) {
    return out << timer.GetTimerName() << " -  Elapsed: " << timer.GetElapsed() << "\n";
}
