// Audio layer: the studio system's objects (banks, buses, event descriptions and instances) and its
// state, shared by the API and the studio thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio/bankformat.h"
#include "platform/audio/memorypool.h"
#include "platform/audio/studio.h"
#include "platform/audio/systemimpl.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

namespace audio::studio::detail {

using audio::detail::BankData;
using audio::detail::BankEvent;
using audio::detail::BankGuid;
using audio::detail::HandleTable;
using audio::detail::PoolVec;

struct BankObj;

struct BusObj {
    uint64_t id = 0;
    BankGuid guid{};
    char* path = nullptr;
    BankGuid parent{};
    float authoredDb = 0;
    int definitions = 0;  // banks that define it; the master bus keeps one of its own
    float volume = 1;
    bool paused = false;
    bool mute = false;
    int locks = 0;
    ChannelGroup group;
};

struct EventDescObj {
    uint64_t id = 0;
    BankObj* bank = nullptr;
    const BankEvent* ev = nullptr;
    const char* path = nullptr;
    PoolVec<uint32_t> order;  // instruments by start time
    int sampleRefs = 0;
    int instances = 0;
};

struct BankObj {
    uint64_t id = 0;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    BankData data;
    char* path = nullptr;  // "bank:/" + name
    PoolVec<EventDescObj*> events;
    PoolVec<BusObj*> buses;
    Sound* sounds = nullptr;  // one per container entry, made while some event holds sample data
    int* soundRefs = nullptr;
};

// One sound started (or to be started) by an instance's timeline.
struct Playing {
    uint32_t serial = 0;  // callbacks find their entry by it
    int32_t instrument = 0;
    Channel channel;
    uint64_t startClock = 0;
    bool programmer = false;
    bool awaitingCreate = false;  // the create callback has not run yet
    bool awaitingPlay = false;    // the supplied sound is not ready yet
    bool created = false;         // a sound was supplied; destroy is owed
    bool destroyed = false;
    bool done = false;
    Sound sound;
    int subSound = -1;
    double offsetMs = 0;  // where in its sound the instrument starts (after a seek)
};

struct Segment {
    uint64_t clock;  // group clock at which this stretch of timeline begins
    double timeMs;   // timeline position there
    bool frozen;     // held at a sustain point
};

struct InstanceObj {
    uint64_t id = 0;
    EventDescObj* desc = nullptr;
    PlaybackState state = kPlaybackStopped;
    bool started = false;
    bool releaseRequested = false;
    bool stopRequested = false;
    bool dead = false;
    bool holdsSamples = false;
    bool paused = false;
    float volume = 1;
    Attributes3D attributes;
    void* userData = nullptr;
    EventCallback callback = nullptr;
    EventCallbackType mask = 0;
    PoolVec<float> values;
    ChannelGroup group;
    PoolVec<Playing> playing;
    // Supplied sounds a seek outside the step cut off: their destroy
    // callbacks go out with the next step's.
    PoolVec<Playing> owedDestroy;
    uint32_t nextSerial = 1;
    PoolVec<Segment> segments;
    double cursorMs = 0;
    uint64_t cursorClock = 0;
    uint32_t nextInstrument = 0;
    bool loopExited = false;
    bool sustainPassed = false;
    bool cueTriggered = false;
    bool frozen = false;
    bool scheduleEnded = false;
    uint64_t endClock = 0;
    int pendingPositionMs = -1;
};

struct CallbackJob {
    EventCallback callback;
    EventInstance instance;
    EventCallbackType type;
    ProgrammerSoundProperties props;
    uint64_t instanceId;
    uint32_t playingSerial;
};

struct StudioImpl {
    StudioSystem* facade = nullptr;
    System* core = nullptr;
    audio::detail::SystemImpl* coreImpl = nullptr;
    os::CriticalSection lock{4000};
    bool initialized = false;
    int rate = 48000;

    HandleTable<BankObj> banks;
    PoolVec<BankObj*> bankList;
    HandleTable<EventDescObj> descs;
    HandleTable<BusObj> buses;
    PoolVec<BusObj*> busList;
    HandleTable<InstanceObj> instances;
    PoolVec<InstanceObj*> instanceList;
    BusObj* master = nullptr;
    Attributes3D listener;

    os::ThreadHandle* thread = nullptr;
    os::Semaphore wake{0};
    os::Event stepDone{false, false};
    std::atomic<uint64_t> requested{0};
    std::atomic<uint64_t> completed{0};
    std::atomic<bool> quit{false};

    // Lock held.
    EventDescObj* desc(uint64_t id) { return descs.get(id); }
    InstanceObj* instance(uint64_t id) { return instances.get(id); }
    BusObj* findBus(const BankGuid& guid);
    BusObj* busFor(const BankGuid& guid);  // the bus, or the master bus when it is unknown
    EventInstance instanceHandle(InstanceObj* in);
    EventDescription descHandle(EventDescObj* d);
    Bus busHandle(BusObj* b);
    Bank bankHandle(BankObj* b);
    const char* string(const BankObj* bank, uint32_t index) const { return bank->data.strings[index].text; }

    Result loadBank(uint8_t* bytes, size_t size, Bank* out);
    void unloadBank(BankObj* bank);
    void removeBusDefinition(BusObj* bus);
    Result acquireSamples(EventDescObj* d);
    void releaseSamples(EventDescObj* d);
    LoadingState sampleState(const EventDescObj* d);
    Result createInstance(EventDescObj* d, InstanceObj** out);
    void freeInstance(InstanceObj* in);
    void stopChannels(InstanceObj* in, PoolVec<CallbackJob>* jobs);
    void queue(PoolVec<CallbackJob>* jobs, InstanceObj* in, EventCallbackType type,
               const Playing* playing = nullptr);
    Playing* findPlaying(InstanceObj* in, uint32_t serial);
    double timelineMs(const InstanceObj* in, uint64_t clock) const;
    void seek(InstanceObj* in, double ms, uint64_t clock, PoolVec<CallbackJob>* jobs);
    void schedule(InstanceObj* in, uint64_t horizon);
    void startInstrument(InstanceObj* in, uint32_t index, uint64_t clock, double offsetMs);
    void startSound(InstanceObj* in, Playing* p, Sound sound, float volumeDb, double offsetMs);
    void applyInstance(InstanceObj* in);
    void applyBuses();
    float parameterValue(const InstanceObj* in, int index) const;
    void process(InstanceObj* in, PoolVec<CallbackJob>* jobs);

    // The studio thread's step: everything update() asks for.
    void step();
};

struct Access {
    template <class H>
    static H Make(StudioImpl* s, uint64_t id, int index = 0) {
        H h;
        h.sys_ = s;
        h.id_ = id;
        h.index_ = index;
        return h;
    }
    static StudioImpl* Sys(const Handle& h) { return h.sys_; }
    static uint64_t Id(const Handle& h) { return h.id_; }
};

inline BankGuid ToBank(const Guid& g) {
    BankGuid b;
    b.data1 = g.data1;
    b.data2 = g.data2;
    b.data3 = g.data3;
    for (int i = 0; i < 8; ++i)
        b.data4[i] = g.data4[i];
    return b;
}

inline Guid FromBank(const BankGuid& b) {
    Guid g;
    g.data1 = b.data1;
    g.data2 = b.data2;
    g.data3 = b.data3;
    for (int i = 0; i < 8; ++i)
        g.data4[i] = b.data4[i];
    return g;
}

}  // namespace audio::studio::detail
