// Audio layer, studio: banks built with qvbank-build and loaded through the file callbacks, events,
// loops, cues, programmer sounds, snapshots, buses, lookups, damaged banks and calls from two threads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "audiotestutil.h"
#include "platform/audio/studio.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

using namespace audio;
using namespace audio::studio;
using namespace audiotest;

namespace {

// Bank and sound files read from disk through the file callbacks, counting what they serve.
std::atomic<int> gOpens{0}, gReads{0};

// Hands the C FILE to the audio system as the opaque handle, which the close, read and seek
// callbacks cast back. A name that can't be opened leaves size and handle unset and isn't counted
// in gOpens.
Result DiskOpen(const char* name, unsigned* size, void** handle, void*) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return kErrFileNotFound;
    std::fseek(f, 0, SEEK_END);
    *size = unsigned(std::ftell(f));
    // The size was found by seeking to the end, and DiskRead goes on from the current position, so
    // without this rewind the first read would get no bytes.
    std::fseek(f, 0, SEEK_SET);
    *handle = f;
    ++gOpens;
    return kOk;
}
Result DiskClose(void* handle, void*) {
    std::fclose(static_cast<std::FILE*>(handle));
    return kOk;
}
Result DiskRead(void* handle, void* buffer, unsigned size, unsigned* read, void*) {
    ++gReads;
    *read = unsigned(std::fread(buffer, 1, size, static_cast<std::FILE*>(handle)));
    // A short read is reported as the end of the file, but its byte count still stands: with 60
    // bytes left, a request for 100 sets read to 60 and returns kErrFileEof.
    return *read < size ? kErrFileEof : kOk;
}
Result DiskSeek(void* handle, unsigned pos, void*) {
    return std::fseek(static_cast<std::FILE*>(handle), long(pos), SEEK_SET) == 0 ? kOk : kErrFileCouldNotSeek;
}

// The tests take their expected numbers from this description. Volumes are in decibels, so 0
// leaves a bus at full level. Times are in milliseconds: event:/Loop repeats 0 to 500 while Stop
// Trigger is below 0.5, and its outro at 500 is reached only once the loop lets go. Changing an
// event, bus or sound here means checking the counts, lengths and levels in the tests.
const char* kBankJson = R"({
  "name": "Test Bank",
  "buses": [ { "path": "bus:/Music" }, { "path": "bus:/SFX", "volume": 0 } ],
  "audio": [
    { "name": "tone", "file": "tone.wav" },
    { "name": "loop", "file": "loop.wav" },
    { "name": "outro", "file": "outro.wav" },
    { "name": "line", "file": "line.wav" },
    { "name": "music", "file": "music.wav" }
  ],
  "events": [
    { "path": "event:/OneShot", "bus": "bus:/SFX",
      "instruments": [ { "start": 0, "sound": "tone" } ],
      "properties": { "IgnorePlayerOrigin": "TRUE", "Priority": 3, "Gain": 0.5, "Looping": false } },
    { "path": "event:/Loop", "bus": "bus:/SFX",
      "parameters": [ { "name": "Stop Trigger", "min": 0, "max": 1, "default": 0 } ],
      "instruments": [ { "start": 0, "sound": "loop" }, { "start": 500, "sound": "outro" } ],
      "loop": { "start": 0, "end": 500, "parameter": "Stop Trigger", "below": 0.5 } },
    { "path": "event:/Cue",
      "instruments": [ { "start": 0, "sound": "loop" }, { "start": 500, "sound": "outro" } ],
      "cue": 500 },
    { "path": "event:/Dialog", "bus": "bus:/SFX",
      "instruments": [ { "start": 0, "programmer": "line", "length": 400 } ] },
    { "path": "event:/SoftDialog", "bus": "bus:/SFX",
      "instruments": [ { "start": 0, "programmer": "line", "length": 400, "volume": -6 } ] },
    { "path": "event:/Music", "bus": "bus:/Music",
      "instruments": [ { "start": 0, "sound": "music" } ], "loop": { "start": 0, "end": 1000 } },
    { "path": "event:/Near", "3d": true, "minDistance": 1, "maxDistance": 11,
      "instruments": [ { "start": 0, "sound": "music" } ], "loop": { "start": 0, "end": 1000 } }
  ],
  "snapshots": [ { "path": "snapshot:/Quiet", "buses": { "bus:/Music": -12 } } ],
  "tables": { "line1": "line" }
})";

// Builds a bank from kBankJson for each test, sets up a studio that reads it from disk, and checks
// at the end that all memory went back. Output is offline, so no sound is mixed until a test asks
// for it through Pump.
class Bank : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TempPath("bank");
        ::mkdir(dir_.c_str(), 0755);
        ASSERT_TRUE(WriteFile(dir_ + "/tone.wav", MakeWav(Sine(1000, 0.5, kRate, kRate / 4))));
        // The steady sounds have levels of their own, 0.2, 0.4 and 0.3, so that FramesAt can tell
        // from the samples alone which one is playing. Their lengths are fractions of kRate: kRate
        // / 2 frames last 500 ms, the length of the loop region.
        ASSERT_TRUE(WriteFile(dir_ + "/loop.wav", MakeWav(Constant(0.2f, kRate / 2))));
        ASSERT_TRUE(WriteFile(dir_ + "/outro.wav", MakeWav(Constant(0.4f, kRate / 4))));
        ASSERT_TRUE(WriteFile(dir_ + "/line.wav", MakeWav(Constant(0.3f, kRate * 4 / 10))));
        // One second of 500 Hz holds 500 whole cycles, so the music loops without a jump and its
        // RMS stays at 0.5 / sqrt(2).
        ASSERT_TRUE(WriteFile(dir_ + "/music.wav", MakeWav(Sine(500, 0.5, kRate, kRate))));
        ASSERT_TRUE(WriteFile(dir_ + "/bank.json",
                              std::vector<uint8_t>(kBankJson, kBankJson + std::strlen(kBankJson))));
        bankPath_ = dir_ + "/Test.bank";
        const std::string command =
            std::string(QV_BANK_BUILD) + " " + dir_ + "/bank.json " + bankPath_ + " > /dev/null";
        // The tool's exit status is the check here; a refused description ends the setup before a
        // studio exists, which is why TearDown tests studio_ for null.
        ASSERT_EQ(std::system(command.c_str()), 0);

        ASSERT_EQ(StudioSystem::create(&studio_), kOk);
        ASSERT_EQ(studio_->getCoreSystem(&core_), kOk);
        // The output type and the file callbacks are chosen on the core system before initialize,
        // which starts the studio with them. StudioConcurrencyThreads overrides output() to run
        // the same setup on a different output.
        ASSERT_EQ(core_->setOutput(output()), kOk);
        ASSERT_EQ(core_->setFileSystem(DiskOpen, DiskClose, DiskRead, DiskSeek, nullptr, nullptr, -1), kOk);
        ASSERT_EQ(studio_->initialize(256, kStudioInitNormal, kInit3DRightHanded, nullptr), kOk);
    }
    void TearDown() override {
        if (studio_) {
            EXPECT_EQ(studio_->release(), kOk);
        }
        // Measured after the studio's release, when nothing may still be allocated. A sound or
        // bank that a test leaves behind and release doesn't reclaim shows up here. The -1 makes
        // sure that a call which writes nothing can't pass as 0.
        int used = -1;
        MemoryGetStats(&used, nullptr, false);
        EXPECT_EQ(used, 0);
        std::system(("rm -rf " + dir_).c_str());
    }
    virtual OutputType output() const { return kOutputOffline; }

    // The type is spelled out in full because plain Bank means the fixture inside this class. The
    // handle doesn't own the bank: many tests drop the result, and the bank stays loaded until
    // unload or the studio's release.
    audio::studio::Bank Load() {
        audio::studio::Bank bank;
        EXPECT_EQ(studio_->loadBankFile(bankPath_.c_str(), kLoadBankNormal, &bank), kOk);
        return bank;
    }
    // Gives an instance that is ready but not started, so that a test can set callbacks, user data
    // or parameters first. The event's bank must be loaded already.
    EventInstance Instance(const char* path) {
        EventDescription d;
        EXPECT_EQ(studio_->getEvent(path, &d), kOk) << path;
        // Sample data loads on the loader thread; with it loaded first, a start begins at the next step.
        EXPECT_EQ(d.loadSampleData(), kOk);
        LoadingState state = kLoadingLoading;
        // Waits for at most 2000 rounds of about 1 ms, so a load that never finishes fails the
        // check below instead of hanging the test. The loop also ends on an error state, as it
        // only goes on while loading.
        for (int i = 0; i < 2000 && state == kLoadingLoading; ++i) {
            d.getSampleLoadingState(&state);
            if (state == kLoadingLoading) os::SleepMs(1);
        }
        EXPECT_EQ(state, kLoadingLoaded);
        EventInstance in;
        EXPECT_EQ(d.createInstance(&in), kOk);
        return in;
    }
    // Alternates studio steps and offline mixing, `ms` milliseconds of output in all.
    std::vector<float> Pump(int ms) {
        std::vector<float> all;
        const int frames = kRate * ms / 1000;
        // Output comes in whole blocks of 1024 stereo frames, so the result may be longer than
        // asked. At 48000 frames a second, for example, 100 ms is 4800 frames and gives five
        // blocks, 5120 frames. Tests therefore count matching frames or allow a tolerance rather
        // than compare total lengths.
        for (int done = 0; done < frames; done += 1024) {
            studio_->update();
            // The step and the commands queued so far are carried through before the block is
            // rendered, so a call made ahead of Pump can already be heard in its first block.
            studio_->flushCommands();
            std::vector<float> block(2048);
            core_->renderOffline(block.data(), 1024);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
    // Pumps until the instance has stopped (at most `maxMs` of output), pausing a little between
    // blocks so that sounds opening on the loader thread can finish.
    std::vector<float> PumpUntilStopped(EventInstance in, int maxMs) {
        // The instance must have been started: one that hasn't been reports kPlaybackStopped, and
        // the result would be empty. Reaching maxMs isn't reported either, so callers check State
        // afterwards.
        std::vector<float> all;
        for (int ms = 0; ms < maxMs && State(in) != kPlaybackStopped; ms += 21) {
            const std::vector<float> block = Pump(21);
            all.insert(all.end(), block.begin(), block.end());
            os::SleepMs(1);
        }
        return all;
    }
    PlaybackState State(EventInstance in) {
        // Starts from stopped so that an instance which no longer exists also reads as stopped,
        // even if the call leaves the variable alone. The one-shot test relies on this after its
        // released instance has gone.
        PlaybackState s = kPlaybackStopped;
        in.getPlaybackState(&s);
        return s;
    }

    std::string dir_, bankPath_;
    StudioSystem* studio_ = nullptr;
    System* core_ = nullptr;
};

// Frames (from the start) whose left sample is close to `level`.
int FramesAt(const std::vector<float>& out, float level, size_t from = 0, size_t to = SIZE_MAX) {
    // Samples are interleaved left and right, so frame i has its left sample at 2 * i. The
    // tolerance of 0.01 is far smaller than the gaps between the test levels, but it also means
    // that a sound under a changed volume must be counted at its scaled level.
    int n = 0;
    for (size_t i = from; i < out.size() / 2 && i < to; ++i)
        n += std::fabs(out[2 * i] - level) < 0.01f;
    return n;
}

using StudioThreads = Bank;

TEST_F(StudioThreads, BankBuiltByTheToolLoadsThroughTheFileCallbacks) {
    // The counters are shared by the whole process and earlier tests have raised them, so they
    // start again here.
    gOpens = gReads = 0;
    audio::studio::Bank bank = Load();
    EXPECT_GE(gOpens.load(), 1);
    EXPECT_GE(gReads.load(), 1);
    LoadingState state;
    ASSERT_EQ(bank.getLoadingState(&state), kOk);
    EXPECT_EQ(state, kLoadingLoaded);
    int count = 0;
    ASSERT_EQ(studio_->getBankCount(&count), kOk);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(bank.getEventCount(&count), kOk);
    // Seven events and one snapshot: snapshots are counted and listed as events.
    EXPECT_EQ(count, 8);
    std::vector<EventDescription> events(static_cast<size_t>(count));
    ASSERT_EQ(bank.getEventList(events.data(), count, &count), kOk);
    EXPECT_EQ(count, 8);
    ASSERT_EQ(bank.getBusCount(&count), kOk);
    EXPECT_EQ(count, 3);  // with the master bus
    std::vector<Bus> buses(3);
    ASSERT_EQ(bank.getBusList(buses.data(), 3, &count), kOk);
    char path[32];
    ASSERT_EQ(buses[0].getPath(path, sizeof path, nullptr), kOk);
    EXPECT_STREQ(path, "bus:/");

    audio::studio::Bank again;
    // The path of a loaded bank is refused, and neither this failure nor the missing file may turn
    // the handle into a valid one.
    EXPECT_EQ(studio_->loadBankFile(bankPath_.c_str(), kLoadBankNormal, &again), kErrAlreadyLoaded);
    EXPECT_EQ(studio_->loadBankFile((dir_ + "/missing.bank").c_str(), kLoadBankNormal, &again),
              kErrFileNotFound);
    EXPECT_FALSE(again.isValid());

    ASSERT_EQ(bank.unload(), kOk);
    EXPECT_FALSE(bank.isValid());
    // Unloading the bank also ends the descriptions taken from it, so handles kept past unload
    // must be tested with isValid.
    EXPECT_FALSE(events[0].isValid());
    EXPECT_EQ(studio_->getBankCount(&count), kOk);
    EXPECT_EQ(count, 0);
}

TEST_F(StudioThreads, ToolOutputIsStableAndTheFuzzSeedIsCurrent) {
    // The fuzz target starts from the committed seed bank; it must be what the builder makes today.
    const std::string out = dir_ + "/seed.bank";
    const std::string command =
        std::string(QV_BANK_BUILD) + " " + DataPath("fuzz-seed.json") + " " + out + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Compared byte for byte, so the builder's output may not depend on time, directory or run. A
    // deliberate change to the format or to fuzz-seed.json needs the committed fuzz-seed.bank
    // rebuilt along with it.
    EXPECT_EQ(ReadFile(out), ReadFile(DataPath("fuzz-seed.bank")));
    audio::studio::Bank bank;
    ASSERT_EQ(studio_->loadBankFile(out.c_str(), kLoadBankNormal, &bank), kOk);
    EventDescription d;
    EXPECT_EQ(studio_->getEvent("event:/Blip", &d), kOk);
    // A description the tool refuses gives an error and no bank.
    ASSERT_TRUE(WriteFile(dir_ + "/bad.json", std::vector<uint8_t>{'{', '"', 'n', '"', '}'}));
    EXPECT_NE(
        std::system((std::string(QV_BANK_BUILD) + " " + dir_ + "/bad.json " + dir_ + "/bad.bank 2> /dev/null")
                        .c_str()),
        0);
}

TEST_F(StudioThreads, LookupPathAnswersTheLengthFirstAndRoundTrips) {
    Load();
    for (const char* path : {"event:/OneShot", "snapshot:/Quiet", "bus:/Music", "bus:/", "bank:/Test Bank"}) {
        Guid id;
        ASSERT_EQ(studio_->lookupID(path, &id), kOk) << path;
        int needed = 0;
        ASSERT_EQ(studio_->lookupPath(&id, nullptr, 0, &needed), kOk);
        // The length includes the terminating zero: "bus:/" has five characters and needs 6.
        EXPECT_EQ(needed, int(std::strlen(path)) + 1);
        std::vector<char> buffer(static_cast<size_t>(needed));
        int got = 0;
        ASSERT_EQ(studio_->lookupPath(&id, buffer.data(), needed, &got), kOk);
        EXPECT_STREQ(buffer.data(), path);
        char small[4];
        // Four bytes are too few for even the shortest path in the list, and the call must refuse
        // rather than cut the text short.
        EXPECT_EQ(studio_->lookupPath(&id, small, 4, &got), kErrInvalidParam);
    }
    EventDescription d;
    Guid id;
    ASSERT_EQ(studio_->getEvent("event:/Loop", &d), kOk);
    ASSERT_EQ(d.getID(&id), kOk);
    EventDescription byId;
    ASSERT_EQ(studio_->getEventByID(&id, &byId), kOk);
    // Two handles are equal when they stand for the same event, whether it was found by path or by
    // id.
    EXPECT_TRUE(byId == d);
    Bus bus;
    ASSERT_EQ(studio_->getBus("bus:/Music", &bus), kOk);
    ASSERT_EQ(bus.getID(&id), kOk);
    Bus byBusId;
    ASSERT_EQ(studio_->getBusByID(&id, &byBusId), kOk);
    EXPECT_TRUE(byBusId == bus);
    EXPECT_EQ(studio_->getEvent("event:/Nothing", &d), kErrEventNotFound);
}

// Works on descriptions directly instead of through Instance, which would load the sample data and
// spoil the check further down that it starts out unloaded.
TEST_F(StudioThreads, DescriptionsAnswerTheirProperties) {
    Load();
    EventDescription one, loop, cue, snap, near;
    ASSERT_EQ(studio_->getEvent("event:/OneShot", &one), kOk);
    ASSERT_EQ(studio_->getEvent("event:/Loop", &loop), kOk);
    ASSERT_EQ(studio_->getEvent("event:/Cue", &cue), kOk);
    ASSERT_EQ(studio_->getEvent("snapshot:/Quiet", &snap), kOk);
    ASSERT_EQ(studio_->getEvent("event:/Near", &near), kOk);
    bool b = false;
    int length = 0;
    ASSERT_EQ(one.isOneshot(&b), kOk);
    EXPECT_TRUE(b);
    ASSERT_EQ(loop.isOneshot(&b), kOk);
    EXPECT_FALSE(b);
    ASSERT_EQ(cue.hasCue(&b), kOk);
    EXPECT_TRUE(b);
    ASSERT_EQ(one.hasCue(&b), kOk);
    EXPECT_FALSE(b);
    ASSERT_EQ(near.is3D(&b), kOk);
    EXPECT_TRUE(b);
    ASSERT_EQ(one.getLength(&length), kOk);
    EXPECT_EQ(length, 250);
    ASSERT_EQ(loop.getLength(&length), kOk);
    // The outro starts at 500 and lasts 250 ms, so the length is 750; the repeats of the loop
    // region don't count towards it.
    EXPECT_EQ(length, 750);

    UserProperty p;
    // The type follows from how the value is written in the JSON: the quoted "TRUE" stays a
    // string, 3 is an integer, 0.5 a float and a bare false a boolean.
    ASSERT_EQ(one.getUserProperty("IgnorePlayerOrigin", &p), kOk);
    EXPECT_EQ(p.type, kUserPropertyString);
    EXPECT_STREQ(p.stringValue, "TRUE");
    ASSERT_EQ(one.getUserProperty("Priority", &p), kOk);
    EXPECT_EQ(p.type, kUserPropertyInteger);
    EXPECT_EQ(p.intValue, 3);
    ASSERT_EQ(one.getUserProperty("Gain", &p), kOk);
    EXPECT_EQ(p.type, kUserPropertyFloat);
    EXPECT_FLOAT_EQ(p.floatValue, 0.5f);
    ASSERT_EQ(one.getUserProperty("Looping", &p), kOk);
    EXPECT_EQ(p.type, kUserPropertyBoolean);
    EXPECT_FALSE(p.boolValue);
    EXPECT_EQ(one.getUserProperty("Missing", &p), kErrEventNotFound);

    // The snapshot declares no parameters in the JSON; the single one it has, Intensity from 0 to
    // 100, comes with being a snapshot.
    int count = 0;
    ASSERT_EQ(snap.getParameterCount(&count), kOk);
    ASSERT_EQ(count, 1);
    ParameterDescription pd;
    ASSERT_EQ(snap.getParameterByIndex(0, &pd), kOk);
    EXPECT_STREQ(pd.name, "Intensity");
    EXPECT_EQ(pd.minimum, 0);
    EXPECT_EQ(pd.maximum, 100);
    EXPECT_EQ(pd.type, kParameterGameControlled);

    LoadingState state;
    ASSERT_EQ(one.getSampleLoadingState(&state), kOk);
    // Loading a bank brings in its descriptions but not its sample data, which has to be asked for
    // and arrives later.
    EXPECT_EQ(state, kLoadingUnloaded);
    ASSERT_EQ(one.loadSampleData(), kOk);
    for (int i = 0; i < 500 && state != kLoadingLoaded; ++i) {
        one.getSampleLoadingState(&state);
        os::SleepMs(1);
    }
    EXPECT_EQ(state, kLoadingLoaded);
    ASSERT_EQ(one.unloadSampleData(), kOk);
    ASSERT_EQ(one.getSampleLoadingState(&state), kOk);
    EXPECT_EQ(state, kLoadingUnloaded);
    // The one load has been given back already, so a second unload has nothing to match and is an
    // error.
    EXPECT_EQ(one.unloadSampleData(), kErrNotLoaded);
}

// What OnEvent saw, for the test to check. The fields are atomic because the callbacks run on a
// different thread from the test that reads them. The studio pointer must be set before an event
// with a programmer instrument starts, as OnEvent uses it to look up the line.
struct CallbackLog {
    std::atomic<int> started{0}, stopped{0}, destroyed{0}, created{0}, destroyedSounds{0};
    std::atomic<uint32_t> thread{0};
    StudioSystem* studio = nullptr;
};
// OnEvent reaches the log through this pointer, and the log lives on the test's stack. It has to
// be set before a callback can arrive and stay in place until the last one has.
CallbackLog* gLog = nullptr;

Result OnEvent(EventCallbackType type, EventInstance instance, void* parameters) {
    gLog->thread = os::GetCurrentThreadId();
    switch (type) {
        case kEventCallbackStarted:
            ++gLog->started;
            break;
        case kEventCallbackStopped:
            ++gLog->stopped;
            break;
        case kEventCallbackDestroyed:
            ++gLog->destroyed;
            break;
        case kEventCallbackCreateProgrammerSound: {
            auto* props = static_cast<ProgrammerSoundProperties*>(parameters);
            EXPECT_STREQ(props->name, "line");
            SoundInfo info;
            // The key "line1" is turned by the bank's table into the sound "line", and the answer
            // carries all that createSound needs: name or data, mode, extra info and the index of
            // the sound within its container.
            EXPECT_EQ(gLog->studio->getSoundInfo("line1", &info), kOk);
            System* core = nullptr;
            gLog->studio->getCoreSystem(&core);
            Sound s;
            // Opening without blocking lets the callback return at once while the loader thread
            // does the work.
            EXPECT_EQ(
                core->createSound(info.nameOrData, info.mode | kModeNonBlocking | kModeCreateCompressedSample,
                                  &info.exInfo, &s),
                kOk);
            // From here the studio plays the sound, but the test still owns it: it comes back
            // through the destroy callback, which has to release it or the memory check in
            // TearDown fails.
            props->sound = s;
            props->subSoundIndex = info.subSoundIndex;
            void* user = nullptr;
            EXPECT_EQ(instance.getUserData(&user), kOk);
            // Holds only if the test passed its log to setUserData before start.
            EXPECT_EQ(user, gLog);
            ++gLog->created;
            break;
        }
        case kEventCallbackDestroyProgrammerSound: {
            auto* props = static_cast<ProgrammerSoundProperties*>(parameters);
            EXPECT_TRUE(props->sound);
            props->sound.release();
            ++gLog->destroyedSounds;
            break;
        }
    }
    return kOk;
}

TEST_F(StudioThreads, OneShotPlaysEndsAndIsReleased) {
    Load();
    CallbackLog log;
    gLog = &log;
    EventInstance in = Instance("event:/OneShot");
    ASSERT_EQ(in.setCallback(OnEvent, kEventCallbackAll), kOk);
    EXPECT_EQ(State(in), kPlaybackStopped);
    ASSERT_EQ(in.start(), kOk);
    ASSERT_EQ(in.release(), kOk);
    EXPECT_TRUE(in.isValid());  // a released instance plays on
    const std::vector<float> out = Pump(600);
    // RMS grows with the square root of the sounding share: 0.354 for the full tone times
    // sqrt(0.25 / 0.6) gives about 0.228.
    EXPECT_NEAR(Rms(out, 0, 0), 0.5 / std::sqrt(2.0) * std::sqrt(0.25 / 0.6),
                0.03);  // 250 ms of tone in 600 ms
    // Skips the silence before the tone, so that the length check doesn't depend on the block in
    // which the start took effect. A sine begins near zero, which is part of why that check allows
    // 30 frames.
    int first = 0;
    while (first < int(out.size() / 2) && std::fabs(out[2 * size_t(first)]) < 1e-4f)
        ++first;
    EXPECT_NEAR(AudibleFrames(out) - first, kRate / 4, 30);  // the whole tone, wherever it began
    // The instance was released while playing, so reaching its end also destroys it and the handle
    // goes stale.
    EXPECT_FALSE(in.isValid());
    EXPECT_EQ(State(in), kPlaybackStopped);
    EXPECT_EQ(log.started.load(), 1);
    EXPECT_EQ(log.stopped.load(), 1);
    EXPECT_EQ(log.destroyed.load(), 1);
    EXPECT_NE(log.thread.load(), os::GetCurrentThreadId());
    gLog = nullptr;
}

TEST_F(StudioThreads, LoopingEventEndsSoftlyOnStopTrigger) {
    Load();
    EventInstance in = Instance("event:/Loop");
    ASSERT_EQ(in.start(), kOk);
    // 1300 ms is two full passes of 500 ms and part of a third. The trigger then lands inside that
    // pass, which still has to run to its end before the outro may begin.
    std::vector<float> out = Pump(1300);
    EXPECT_EQ(State(in), kPlaybackPlaying);
    EXPECT_EQ(FramesAt(out, 0.4f), 0);  // the outro waits behind the loop
    EXPECT_GT(FramesAt(out, 0.2f), kRate);
    ParameterInstance stop;
    ASSERT_EQ(in.getParameter("Stop Trigger", &stop), kOk);
    ASSERT_EQ(stop.setValue(1.0f), kOk);
    out = Pump(100);
    EXPECT_EQ(State(in), kPlaybackPlaying);  // not cut: the loop plays out its pass
    out = Pump(1200);
    EXPECT_EQ(State(in), kPlaybackStopped);
    // The full 250 ms must be there to within 2 frames, so an outro that is cut short or played
    // twice fails.
    EXPECT_NEAR(FramesAt(out, 0.4f), kRate / 4, 2);  // then the whole outro
    int pos = 0;
    ASSERT_EQ(in.getTimelinePosition(&pos), kOk);
}

TEST_F(StudioThreads, CueReleasesTheSustainPoint) {
    Load();
    EventInstance in = Instance("event:/Cue");
    ASSERT_EQ(in.start(), kOk);
    std::vector<float> out = Pump(1000);
    EXPECT_EQ(State(in), kPlaybackSustaining);
    int pos = 0;
    ASSERT_EQ(in.getTimelinePosition(&pos), kOk);
    // The timeline is held exactly at the cue point for as long as the instance sustains, although
    // 1000 ms have been rendered.
    EXPECT_EQ(pos, 500);
    EXPECT_EQ(FramesAt(out, 0.4f), 0);
    ASSERT_EQ(in.triggerCue(), kOk);
    out = Pump(600);
    EXPECT_NEAR(FramesAt(out, 0.4f), kRate / 4, 2);
    EXPECT_EQ(State(in), kPlaybackStopped);
    EventInstance one = Instance("event:/OneShot");
    // An event without a cue answers with the same error as an event that doesn't exist.
    EXPECT_EQ(one.triggerCue(), kErrEventNotFound);
}

TEST_F(StudioThreads, ProgrammerSoundCallbackSuppliesTheLine) {
    Load();
    // The supplied sound opens on the loader thread, so it starts a step or
    // more after it was supplied: at its instrument's volume all the same.
    const struct {
        const char* path;
        // The second level is the line at -6 dB: 0.3 * 0.501, about 0.150, far enough from 0.3 for
        // FramesAt to keep them apart. A sound that began at full volume and was turned down late
        // would lose frames from the count.
        float level;
    } cases[] = {{"event:/Dialog", 0.3f}, {"event:/SoftDialog", 0.3f * std::pow(10.0f, -6.0f / 20.0f)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CallbackLog log;
        log.studio = studio_;
        gLog = &log;
        EventInstance in = Instance(c.path);
        ASSERT_EQ(in.setUserData(&log), kOk);
        ASSERT_EQ(in.setCallback(OnEvent,
                                 kEventCallbackCreateProgrammerSound | kEventCallbackDestroyProgrammerSound),
                  kOk);
        ASSERT_EQ(in.start(), kOk);
        const std::vector<float> out = PumpUntilStopped(in, 20000);
        EXPECT_EQ(log.created.load(), 1);
        // All 400 ms of the line are expected even though it starts late, so the event may not end
        // on its timeline alone while the supplied sound still has something to play.
        EXPECT_NEAR(FramesAt(out, c.level), kRate * 4 / 10, 2);
        EXPECT_EQ(State(in), kPlaybackStopped);
        EXPECT_EQ(log.destroyedSounds.load(), 1);
        EXPECT_NE(log.thread.load(), os::GetCurrentThreadId());
        gLog = nullptr;
    }
}

// A seek into a programmer instrument's stretch asks for its sound again and
// plays it from the new position; the sound the seek cut off is handed back.
TEST_F(StudioThreads, ASeekRestartsTheProgrammerInstrumentUnderWay) {
    Load();
    CallbackLog log;
    log.studio = studio_;
    gLog = &log;
    EventInstance in = Instance("event:/Dialog");
    ASSERT_EQ(in.setUserData(&log), kOk);
    ASSERT_EQ(
        in.setCallback(OnEvent, kEventCallbackCreateProgrammerSound | kEventCallbackDestroyProgrammerSound),
        kOk);
    ASSERT_EQ(in.start(), kOk);
    std::vector<float> before;
    // How many blocks pass before the sound has opened varies from run to run, so this renders one
    // short piece at a time until the line is heard. Only the last piece is kept.
    for (int i = 0; i < 400 && FramesAt(before, 0.3f) == 0; ++i) {
        before = Pump(21);
        os::SleepMs(1);
    }
    ASSERT_GT(FramesAt(before, 0.3f), 0) << "the line started";
    Pump(100);
    ASSERT_EQ(State(in), kPlaybackPlaying);
    ASSERT_EQ(in.setTimelinePosition(100), kOk);
    int position = 0;
    ASSERT_EQ(in.getTimelinePosition(&position), kOk);
    // The new position can be read back at once, before any further step.
    EXPECT_EQ(position, 100);
    const std::vector<float> after = PumpUntilStopped(in, 20000);
    EXPECT_EQ(log.created.load(), 2) << "asked for again at the seek";
    // The line from 100 ms to its end at 400 ms.
    EXPECT_NEAR(FramesAt(after, 0.3f), kRate * 3 / 10, 2);
    EXPECT_EQ(State(in), kPlaybackStopped);
    EXPECT_EQ(log.destroyedSounds.load(), 2) << "the cut sound and the restarted one";
    gLog = nullptr;
}

TEST_F(StudioThreads, SnapshotIntensityScalesItsBusOffset) {
    Load();
    EventInstance music = Instance("event:/Music");
    ASSERT_EQ(music.start(), kOk);
    Pump(200);
    const double full = Rms(Pump(500), 0);
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.01);

    EventInstance snap = Instance("snapshot:/Quiet");
    ASSERT_EQ(snap.start(), kOk);
    ParameterInstance intensity;
    ASSERT_EQ(snap.getParameter("Intensity", &intensity), kOk);
    // Intensity scales the offset in decibels, not the gain: half of -12 dB is -6 dB, a factor of
    // about 0.501.
    ASSERT_EQ(intensity.setValue(50), kOk);
    Pump(100);
    Bus bus;
    ChannelGroup group;
    ASSERT_EQ(studio_->getBus("bus:/Music", &bus), kOk);
    ASSERT_EQ(bus.getChannelGroup(&group), kOk);
    float volume = 0;
    ASSERT_EQ(group.getVolume(&volume), kOk);
    EXPECT_NEAR(volume, std::pow(10.0, -6.0 / 20), 1e-4);
    // Divided by the level measured before the snapshot, so this tests the change in the mix
    // itself, where the check above only reads the group's setting.
    EXPECT_NEAR(Rms(Pump(500), 0) / full, std::pow(10.0, -6.0 / 20), 0.01);

    ASSERT_EQ(snap.stop(kStopImmediate), kOk);
    Pump(100);
    ASSERT_EQ(group.getVolume(&volume), kOk);
    EXPECT_NEAR(volume, 1.0, 1e-4);
}

TEST_F(StudioThreads, BusesAndInstancesControlTheirGroups) {
    Load();
    EventInstance music = Instance("event:/Music");
    ASSERT_EQ(music.start(), kOk);
    Pump(200);
    Bus bus;
    ASSERT_EQ(studio_->getBus("bus:/Music", &bus), kOk);
    // Keeps the bus's channel group in existence from here to the unlock near the end, whether or
    // not something plays through it.
    ASSERT_EQ(bus.lockChannelGroup(), kOk);
    ASSERT_EQ(bus.setVolume(0.5f), kOk);
    Pump(100);
    EXPECT_NEAR(Rms(Pump(300), 0), 0.25 / std::sqrt(2.0), 0.01);
    ASSERT_EQ(bus.setMute(true), kOk);
    Pump(50);
    EXPECT_EQ(AudibleFrames(Pump(200)), 0);
    ASSERT_EQ(bus.setMute(false), kOk);
    // Back to full volume, so that the following levels come from the instance alone.
    ASSERT_EQ(bus.setVolume(1.0f), kOk);

    ASSERT_EQ(music.setVolume(0.5f), kOk);
    Pump(50);
    EXPECT_NEAR(Rms(Pump(300), 0), 0.25 / std::sqrt(2.0), 0.01);
    int before = 0, after = 0;
    ASSERT_EQ(music.setPaused(true), kOk);
    Pump(50);
    ASSERT_EQ(music.getTimelinePosition(&before), kOk);
    EXPECT_EQ(AudibleFrames(Pump(300)), 0);
    ASSERT_EQ(music.getTimelinePosition(&after), kOk);
    // Pausing must hold the timeline as well as silence the sound, even though blocks go on being
    // rendered.
    EXPECT_EQ(before, after);
    ASSERT_EQ(music.setPaused(false), kOk);
    ASSERT_EQ(music.setTimelinePosition(250), kOk);
    ASSERT_EQ(music.getTimelinePosition(&after), kOk);
    EXPECT_EQ(after, 250);
    ChannelGroup group;
    ASSERT_EQ(music.getChannelGroup(&group), kOk);
    float audibility = 0;
    Pump(50);
    ASSERT_EQ(group.getAudibility(&audibility), kOk);
    // The instance's 0.5 times the bus's restored 1.0.
    EXPECT_NEAR(audibility, 0.5, 1e-3);
    ASSERT_EQ(bus.unlockChannelGroup(), kOk);
    ASSERT_EQ(music.stop(kStopImmediate), kOk);
    Pump(50);
    EXPECT_EQ(State(music), kPlaybackStopped);
}

// The listener starts at the origin and faces along negative z, with the event 6 units straight
// ahead, so that distance alone changes the level.
TEST_F(StudioThreads, ListenerAttributesDriveThreeDAttenuation) {
    Load();
    EventInstance near = Instance("event:/Near");
    Attributes3D at;
    at.position = {0, 0, -6};
    ASSERT_EQ(near.set3DAttributes(&at), kOk);
    ASSERT_EQ(near.start(), kOk);
    Attributes3D listener;
    listener.forward = {0, 0, -1};
    ASSERT_EQ(studio_->setListenerAttributes(0, &listener), kOk);
    Pump(100);
    // Linear-square between 1 and 11: (1 - 5/10)^2 at distance 6.
    EXPECT_NEAR(Rms(Pump(500), 0), 0.25 * 0.5 / std::sqrt(2.0), 0.005);
    listener.position = {0, 0, -6};
    ASSERT_EQ(studio_->setListenerAttributes(0, &listener), kOk);
    // At distance 0, inside the minimum of 1, there is no attenuation and the full level returns.
    EXPECT_NEAR(Rms(Pump(500), 0), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(StudioThreads, DamagedBanksFailToLoadWithAClearError) {
    const std::vector<uint8_t> good = ReadFile(bankPath_);
    ASSERT_GT(good.size(), 1000u);
    int loaded = 0;
    // Loads one byte sequence from memory. A bank that loads is counted and unloaded straight
    // away, so the next attempt doesn't meet one that is already there; any other result must be
    // one of the two listed errors.
    const auto tryLoad = [&](const std::vector<uint8_t>& bytes) {
        audio::studio::Bank bank;
        const Result r = studio_->loadBankMemory(reinterpret_cast<const char*>(bytes.data()),
                                                 int(bytes.size()), kLoadBankNormal, &bank);
        if (r == kOk) {
            ++loaded;
            EXPECT_EQ(bank.unload(), kOk);
        } else {
            EXPECT_TRUE(r == kErrBankCorrupt || r == kErrInvalidParam) << ResultText(r);
        }
    };
    // Steps grow with the position: each length up to 8 is tried, then 10, 12, 14, 16, 19 and so
    // on. The start, where the header and tables lie, is covered densely without trying each
    // length of the whole bank.
    for (size_t cut = 0; cut < good.size(); cut += 1 + cut / 8)
        tryLoad(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    EXPECT_EQ(loaded, 0);  // a bank cut anywhere is refused
    // A flipped byte in the tables (before the sound container, the last section) may still make a
    // valid bank (a letter of a path, a volume); none may crash.
    uint32_t tables = 0;
    // Picks the sound container's offset out of the bank: past 16 bytes and five entries of 12
    // bytes, the second 32-bit word of the sixth entry, at byte 80. A change to the header's
    // layout has to be followed here.
    std::memcpy(&tables, good.data() + 16 + 5 * 12 + 4, 4);
    ASSERT_LT(tables, good.size());
    int refused = 0;
    // A fixed seed and a simple generator give the same 300 changes on each run, so a failure can
    // be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes = good;
        seed = seed * 1664525u + 1013904223u;
        const size_t at = seed % tables;
        // The mask runs from 1 to 255 and is never 0, so the chosen byte really does change.
        bytes[at] ^= uint8_t(1 + (seed >> 24) % 255);
        const int before = loaded;
        tryLoad(bytes);
        refused += loaded == before;
    }
    // Loaded again, a changed bank may be valid, so only a modest lower bound is asked for.
    EXPECT_GT(refused, 30);
    // A truncated file on disk fails the same way through the file callbacks.
    const std::string cut = dir_ + "/cut.bank";
    ASSERT_TRUE(WriteFile(cut, std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))));
    audio::studio::Bank bank;
    EXPECT_EQ(studio_->loadBankFile(cut.c_str(), kLoadBankNormal, &bank), kErrBankCorrupt);
    const int before = loaded;
    // After all the refusals the intact bank must still load, which shows that the failed attempts
    // left nothing behind that gets in its way.
    tryLoad(good);
    EXPECT_EQ(loaded, before + 1);
}

class StudioConcurrencyThreads : public Bank {
protected:
    // With this output the test never renders a block itself; mixing goes on beside it, so Pump
    // has no part here.
    OutputType output() const override { return kOutputOfflineClocked; }
};

// One thread keeps calling update while the test's thread creates, changes, reads and stops
// instances. Most results are ignored, since they depend on timing or on the event, as with Stop
// Trigger, which only event:/Loop has.
TEST_F(StudioConcurrencyThreads, MainThreadCallsWhileTheMixerAndTheAudioThreadRun) {
    Load();
    CallbackLog log;
    log.studio = studio_;
    gLog = &log;
    std::atomic<bool> quit{false};
    std::thread audioThread([&] {
        while (!quit.load()) {
            studio_->update();
            os::SleepMs(2);
        }
    });
    const char* paths[] = {"event:/OneShot", "event:/Loop", "event:/Dialog", "event:/Music", "event:/Near"};
    std::vector<EventInstance> live;
    for (int i = 0; i < 150; ++i) {
        EventInstance in = Instance(paths[i % 5]);
        in.setUserData(&log);
        in.setCallback(OnEvent, kEventCallbackAll);
        Attributes3D at;
        at.position = {float(i % 7), 0, 2};
        in.set3DAttributes(&at);
        in.setVolume(0.5f);
        in.setParameterValue("Stop Trigger", float(i % 2));
        in.start();
        // Every third instance is released right after its start and plays on without a handle;
        // the rest are kept in live, so both ways of ending an instance are exercised.
        if (i % 3 == 0)
            in.release();
        else
            live.push_back(in);
        PlaybackState state;
        for (EventInstance& other : live) {
            other.getPlaybackState(&state);
            int pos;
            other.getTimelinePosition(&pos);
        }
        // Stops and releases the oldest once there are more than eight, which keeps the number of
        // held instances at eight or fewer from one round to the next.
        if (live.size() > 8) {
            live.front().stop(kStopImmediate);
            live.front().release();
            live.erase(live.begin());
        }
        Guid id;
        studio_->lookupID("bus:/Music", &id);
        int needed = 0;
        studio_->lookupPath(&id, nullptr, 0, &needed);
        Attributes3D listener;
        listener.position = {0, float(i % 3), 0};
        studio_->setListenerAttributes(0, &listener);
        if (i % 25 == 0) studio_->flushCommands();
        os::SleepMs(1);
    }
    for (EventInstance& in : live) {
        in.stop(kStopImmediate);
        in.release();
    }
    quit = true;
    // The thread uses quit and studio_, so it has to be finished before this function returns.
    // With it gone, nobody else calls update, and the flushes below carry the last stops and
    // releases through.
    audioThread.join();
    studio_->flushCommands();
    studio_->flushCommands();
    // How many events start depends on timing, so the test only asks that some did and that at
    // least one programmer sound was supplied.
    EXPECT_GT(log.started.load(), 0);
    EXPECT_GT(log.created.load(), 0);
    gLog = nullptr;
}

}  // namespace
