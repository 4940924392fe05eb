// Audio layer: the studio system: life cycle, banks, lookups, sample data, and the studio thread's
// step that runs timelines, snapshots, bus levels and callbacks.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/audio/log.h"
#include "platform/audio/studioimpl.h"

namespace audio::studio {

using audio::detail::Log;
using audio::detail::PoolAlloc;
using audio::detail::PoolDelete;
using audio::detail::PoolFree;
using audio::detail::PoolNew;
using detail::BankObj;
using detail::BusObj;
using detail::CallbackJob;
using detail::EventDescObj;
using detail::InstanceObj;
using detail::Playing;
using detail::StudioImpl;

// Compares all sixteen bytes: three integer fields, then the eight bytes of data4.
bool operator==(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, 8) == 0;
}

// Parses into the bank format's guid type first and converts only on success, so *id keeps its old
// value when the text is malformed.
bool ParseID(const char* text, Guid* id) {
    audio::detail::BankGuid g;
    if (!id || !audio::detail::ParseGuidText(text, &g)) return false;
    *id = detail::FromBank(g);
    return true;
}

namespace detail {

namespace {

// At 48000 Hz this is about 85 ms. process adds it to the current clock to get the horizon, and
// schedule takes it off again to find which segments the mixer has left behind, so both must use
// the same constant.
constexpr int kLookaheadFrames = 4096;  // timelines are scheduled this far ahead of the mixer

// Amplitude decibels to linear gain: 0 dB gives 1.0, -20 dB gives 0.1 and +20 dB gives 10.
float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// Playing::instrument counts from the event's own first instrument, while the bank keeps the
// instruments of its events in one array, hence the added base.
const audio::detail::BankInstrument& InstrumentOf(const InstanceObj* in, const Playing& p) {
    return in->desc->bank->data.instruments[in->desc->ev->firstInstrument + uint32_t(p.instrument)];
}

// Body of the studio thread. One wake gives one step, and completed rises only after that step has
// returned, which is what flushCommands waits on. quit is tested right after waking, so a shutdown
// does not run another step.
void StudioMain(void* context) {
    StudioImpl* s = static_cast<StudioImpl*>(context);
    while (true) {
        s->wake.Wait();
        if (s->quit.load()) break;
        s->step();
        s->completed.fetch_add(1);
        s->stepDone.Set();
    }
}

// Copies a path with the size rules of lookupPath.
Result CopyPath(const char* text, char* path, int size, int* retrieved) {
    // The terminator is counted: "bus:/" needs 6 bytes.
    const int need = int(std::strlen(text)) + 1;
    // Reported before the buffer is looked at, so a caller can pass a null path to learn the size,
    // allocate, and call again.
    if (retrieved) *retrieved = need;
    if (!path) return kOk;
    if (size < need) {
        // A buffer that is too small receives an empty string instead of a cut-off path. With a
        // size of zero nothing may be written at all.
        if (size > 0) path[0] = 0;
        return kErrInvalidParam;
    }
    std::memcpy(path, text, size_t(need));
    return kOk;
}

}  // namespace

// Linear search by guid; null when no loaded bank defines the bus. The master bus is in busList
// too, so it can be found this way.
BusObj* StudioImpl::findBus(const BankGuid& guid) {
    for (BusObj* b : busList)
        if (b->guid == guid) return b;
    return nullptr;
}

// Like findBus but does not fail: a zero guid, or one whose bus is not loaded, resolves to the
// master bus. Events and buses therefore still have somewhere to play when the bank defining their
// bus is absent.
BusObj* StudioImpl::busFor(const BankGuid& guid) {
    if (audio::detail::IsZero(guid)) return master;
    BusObj* b = findBus(guid);
    return b ? b : master;
}

// Public handles carry the object's id and not its pointer, so an object has to be registered in
// its table, and have its id, before a handle is made.
EventInstance StudioImpl::instanceHandle(InstanceObj* in) {
    return Access::Make<EventInstance>(this, in->id);
}
EventDescription StudioImpl::descHandle(EventDescObj* d) {
    return Access::Make<EventDescription>(this, d->id);
}
Bus StudioImpl::busHandle(BusObj* b) { return Access::Make<Bus>(this, b->id); }
Bank StudioImpl::bankHandle(BankObj* b) { return Access::Make<Bank>(this, b->id); }

// Takes ownership of bytes in all cases: they are freed on failure and otherwise kept by the bank
// until unloadBank. The caller holds the lock. The bank becomes visible in bankList only after its
// descriptions are complete, and buses are added last because nothing after that point can fail
// the load.
Result StudioImpl::loadBank(uint8_t* bytes, size_t size, Bank* out) {
    BankObj* bank = PoolNew<BankObj>();
    if (!bank) {
        PoolFree(bytes);
        return kErrMemory;
    }
    bank->bytes = bytes;
    bank->size = size;
    char reason[160] = {};
    Result r = audio::detail::ParseBank(bytes, size, &bank->data, reason, sizeof reason);
    // Single exit for failures before the bank is listed. It takes back the descriptions
    // registered so far, which makes it valid at any stage of the loop that builds them.
    const auto fail = [&](Result result) {
        PoolFree(bank->path);
        PoolFree(bank->sounds);
        PoolFree(bank->soundRefs);
        PoolFree(bank->bytes);
        for (EventDescObj* d : bank->events) {
            descs.remove(d->id);
            PoolDelete(d);
        }
        PoolDelete(bank);
        return result;
    };
    if (r != kOk) return fail(r);
    // Banks are told apart by id, not by file name, so a renamed copy of a loaded bank is refused
    // as well.
    for (BankObj* other : bankList) {
        if (other->data.id == bank->data.id) {
            Log("bank \"%s\" is loaded already", string(bank, bank->data.name));
            return fail(kErrAlreadyLoaded);
        }
    }
    const char* name = string(bank, bank->data.name);
    // "bank:/" is six characters and the terminator one, which makes seven on top of the name.
    bank->path = static_cast<char*>(PoolAlloc(std::strlen(name) + 7));
    const size_t soundCount = bank->data.sounds.size();
    // A bank without sounds still asks for one element, so that a null result can only mean that
    // memory ran out.
    bank->sounds = static_cast<Sound*>(PoolAlloc((soundCount ? soundCount : 1) * sizeof(Sound)));
    bank->soundRefs = static_cast<int*>(PoolAlloc((soundCount ? soundCount : 1) * sizeof(int)));
    // Room for all the descriptions is reserved here, which is why the push at the end of the loop
    // below is not checked.
    if (!bank->path || !bank->sounds || !bank->soundRefs || !bank->events.reserve(bank->data.events.size()))
        return fail(kErrMemory);
    std::snprintf(bank->path, std::strlen(name) + 7, "bank:/%s", name);
    for (size_t i = 0; i < soundCount; ++i) {
        new (&bank->sounds[i]) Sound();
        bank->soundRefs[i] = 0;
    }
    for (size_t i = 0; i < bank->data.events.size(); ++i) {
        EventDescObj* d = PoolNew<EventDescObj>();
        if (!d) return fail(kErrMemory);
        d->bank = bank;
        // Points into the bank's parsed data, so data.events must not change or move while the
        // description exists.
        d->ev = &bank->data.events[i];
        d->path = string(bank, d->ev->path);
        // order holds instrument indices sorted by start time; seek and schedule walk it with
        // nextInstrument. Starts of 500, 0 and 500 ms give the order 1, 0, 2.
        bool ok = d->order.reserve(d->ev->instrumentCount);
        for (uint32_t k = 0; ok && k < d->ev->instrumentCount; ++k) {
            // Insertion by start time keeps instruments of equal start in bank order.
            const uint32_t start = bank->data.instruments[d->ev->firstInstrument + k].startMs;
            size_t at = d->order.size();
            while (at > 0 &&
                   bank->data.instruments[d->ev->firstInstrument + d->order[at - 1]].startMs > start)
                --at;
            d->order.insert(at, k);
        }
        // An id of zero stands for failure, whether the order could not be reserved or the table
        // could not take the entry.
        d->id = ok ? descs.add(d) : 0;
        if (!d->id) {
            PoolDelete(d);
            return fail(kErrMemory);
        }
        bank->events.push(d);
    }
    bank->id = banks.add(bank);
    if (!bank->id || !bankList.push(bank)) {
        banks.remove(bank->id);
        return fail(kErrMemory);
    }
    for (const audio::detail::BankBus& bb : bank->data.buses) {
        // Several banks may define the same bus. They share one BusObj, found by guid, and
        // definitions counts the banks that hold it.
        BusObj* bus = findBus(bb.id);
        if (!bus) {
            bus = PoolNew<BusObj>();
            // A bus that cannot be made does not fail the bank. busFor then sends its events to
            // the master bus.
            if (!bus) continue;
            bus->guid = bb.id;
            bus->path = audio::detail::PoolStrDup(string(bank, bb.path));
            if (!bus->path || core->createChannelGroup(bus->path, &bus->group) != kOk ||
                !(bus->id = buses.add(bus)) || !busList.push(bus)) {
                Log("bus \"%s\" could not be made", string(bank, bb.path));
                if (bus->group) bus->group.release();
                buses.remove(bus->id);
                PoolFree(bus->path);
                PoolDelete(bus);
                continue;
            }
        }
        // The bank loaded last sets the parent and the authored level, also for a bus that existed
        // before.
        bus->parent = bb.parent;
        bus->authoredDb = bb.volumeDb;
        ++bus->definitions;
        bank->buses.push(bus);
    }
    // Buses of this bank may be the parents of buses loaded before it: wire every bus again.
    for (BusObj* b : busList) {
        if (b == master) continue;
        BusObj* parent = busFor(b->parent);
        // A bus that names itself as parent goes under the master bus, since a group cannot be its
        // own child.
        if (parent == b) parent = master;
        parent->group.addGroup(b->group);
    }
    if (out) *out = bankHandle(bank);
    return kOk;
}

// Drops one bank's claim on a bus and destroys the bus with the last one. The master bus begins
// with a definition of its own from initialize, so unloading banks that also define it leaves it
// in place.
void StudioImpl::removeBusDefinition(BusObj* bus) {
    if (--bus->definitions > 0) return;
    bus->group.release();  // its instances' groups move to the parent group
    busList.remove(bus);
    buses.remove(bus->id);
    PoolFree(bus->path);
    PoolDelete(bus);
}

// Takes a bank apart from its users inwards: instances, sounds, descriptions, buses, and only then
// the memory. The order matters because freeInstance still reads the description and the sound
// counts, and the sounds are made from the bank's container. The caller holds the lock.
void StudioImpl::unloadBank(BankObj* bank) {
    // Walks backwards because freeInstance removes the entry from this same list.
    for (size_t i = instanceList.size(); i-- > 0;) {
        InstanceObj* in = instanceList[i];
        if (in->desc->bank == bank) freeInstance(in);
    }
    // Releases what is still loaded whatever the counts say, for the bank goes away as a whole.
    for (size_t i = 0; i < bank->data.sounds.size(); ++i)
        if (bank->sounds[i]) bank->sounds[i].release();
    for (EventDescObj* d : bank->events) {
        descs.remove(d->id);
        PoolDelete(d);
    }
    for (BusObj* b : bank->buses)
        removeBusDefinition(b);
    bankList.remove(bank);
    banks.remove(bank->id);
    PoolFree(bank->sounds);
    PoolFree(bank->soundRefs);
    PoolFree(bank->path);
    PoolFree(bank->bytes);
    PoolDelete(bank);
}

// Sample data is counted on two levels: sampleRefs per event and soundRefs per sound of the bank.
// Only an event's first user touches the sounds, and only a sound's first user creates it. If two
// events share a sound, its count reaches 2 and it stays loaded until both have let go.
Result StudioImpl::acquireSamples(EventDescObj* d) {
    if (d->sampleRefs++ > 0) return kOk;
    BankObj* bank = d->bank;
    for (uint32_t k = 0; k < d->ev->instrumentCount; ++k) {
        const int32_t index = bank->data.instruments[d->ev->firstInstrument + k].sound;
        // A negative index marks a programmer instrument, which has no sound in the bank. That
        // test must come first, as it keeps the index away from soundRefs. The count rises even
        // when the sound exists already.
        if (index < 0 || bank->soundRefs[index]++ > 0) continue;
        const audio::detail::ContainerEntry& e = bank->data.sounds[size_t(index)];
        CreateSoundExInfo ex;
        // Length and offset pick one sound out of the container that all sounds of the bank share.
        ex.length = e.size;
        ex.fileOffset = e.offset;
        Result r = core->createSound(reinterpret_cast<const char*>(bank->data.container),
                                     kModeOpenMemoryPoint | kModeCreateCompressedSample | kModeNonBlocking,
                                     &ex, &bank->sounds[index]);
        // Not returned to the caller: the sound stays empty, and sampleState reports that as
        // kLoadingError.
        if (r != kOk) Log("sample data of \"%s\" could not be loaded (%s)", d->path, ResultText(r));
    }
    return kOk;
}

// Mirror of acquireSamples over the same instruments, so a sound used twice by an event is counted
// up twice and down twice. A call without a matching acquire does nothing.
void StudioImpl::releaseSamples(EventDescObj* d) {
    if (d->sampleRefs <= 0 || --d->sampleRefs > 0) return;
    BankObj* bank = d->bank;
    for (uint32_t k = 0; k < d->ev->instrumentCount; ++k) {
        const int32_t index = bank->data.instruments[d->ev->firstInstrument + k].sound;
        if (index < 0 || --bank->soundRefs[index] > 0) continue;
        if (bank->sounds[index]) bank->sounds[index].release();
        // Clears the handle so that a later acquire starts from an empty one and sampleState
        // cannot ask a released sound.
        bank->sounds[index] = Sound();
    }
}

// Sums up the sounds of an event. One failed sound decides the result at once, while one still
// loading only lowers it, because a later sound may yet turn out to have failed. An event with
// nothing but programmer instruments counts as loaded once it is acquired.
LoadingState StudioImpl::sampleState(const EventDescObj* d) {
    if (d->sampleRefs <= 0) return kLoadingUnloaded;
    LoadingState state = kLoadingLoaded;
    const BankObj* bank = d->bank;
    for (uint32_t k = 0; k < d->ev->instrumentCount; ++k) {
        const int32_t index = bank->data.instruments[d->ev->firstInstrument + k].sound;
        if (index < 0) continue;
        // Starting from the error value means that a query which fails cannot pass for a ready
        // sound.
        OpenState open = kOpenError;
        if (!bank->sounds[index] || bank->sounds[index].getOpenState(&open) != kOk || open == kOpenError)
            return kLoadingError;
        if (open != kOpenReady) state = kLoadingLoading;
    }
    return state;
}

// Builds the instance in steps that each run only if those before succeeded, then undoes them
// together on failure. The instance's channel group hangs under the bus of its event, so bus
// volume, pause and mute reach it through the group tree.
Result StudioImpl::createInstance(EventDescObj* d, InstanceObj** out) {
    InstanceObj* in = PoolNew<InstanceObj>();
    if (!in) return kErrMemory;
    in->desc = d;
    const BankData& data = d->bank->data;
    // values runs parallel to the event's parameters: values[k] belongs to parameter
    // firstParameter + k.
    bool ok = in->values.reserve(d->ev->parameterCount);
    for (uint32_t k = 0; ok && k < d->ev->parameterCount; ++k)
        in->values.push(data.parameters[d->ev->firstParameter + k].defaultValue);
    ok = ok && core->createChannelGroup(d->path, &in->group) == kOk;
    if (ok) ok = busFor(d->ev->bus)->group.addGroup(in->group) == kOk;
    if (ok) ok = (in->id = instances.add(in)) != 0 && instanceList.push(in);
    if (!ok) {
        if (in->group) in->group.release();
        instances.remove(in->id);
        PoolDelete(in);
        return kErrMemory;
    }
    // Counted only after success; freeInstance takes it back.
    ++d->instances;
    applyInstance(in);
    *out = in;
    return kOk;
}

// Silences the group before giving up the samples, so that no channel is still playing a sound
// that may be released with the last reference. It removes the instance from instanceList, so
// loops that call it go backwards or take the last entry.
void StudioImpl::freeInstance(InstanceObj* in) {
    in->group.stop();
    in->group.release();
    if (in->holdsSamples) releaseSamples(in->desc);
    --in->desc->instances;
    instanceList.remove(in);
    instances.remove(in->id);
    PoolDelete(in);
}

// Records a callback to be run later without the lock. Filtering by callback and mask happens
// here, so callers queue freely. The job stores the instance's id and the sound's serial instead
// of pointers, since both objects may move or vanish before step comes back to them.
void StudioImpl::queue(PoolVec<CallbackJob>* jobs, InstanceObj* in, EventCallbackType type,
                       const Playing* p) {
    if (!in->callback || !(in->mask & type)) return;
    CallbackJob job{in->callback, instanceHandle(in), type, {}, in->id, p ? p->serial : 0};
    if (p) {
        const BankData& data = in->desc->bank->data;
        job.props.name = string(
            in->desc->bank, data.instruments[in->desc->ev->firstInstrument + uint32_t(p->instrument)].name);
        job.props.sound = p->sound;
        job.props.subSoundIndex = p->subSound;
    }
    jobs->push(job);
}

// Serials stay with an entry when others are erased around it, unlike indices or addresses. Null
// means that the entry has been cleared or erased since.
Playing* StudioImpl::findPlaying(InstanceObj* in, uint32_t serial) {
    for (Playing& p : in->playing)
        if (p.serial == serial) return &p;
    return nullptr;
}

// Stops the whole group at once, then settles the sounds that came from callbacks. The destroyed
// flag is set before queueing, so the copy in the job or in owedDestroy cannot be reported twice.
// Entries still waiting for a sound have nothing to give back.
void StudioImpl::stopChannels(InstanceObj* in, PoolVec<CallbackJob>* jobs) {
    in->group.stop();
    for (size_t i = 0; i < in->playing.size(); ++i) {
        Playing& p = in->playing[i];
        if (p.created && !p.destroyed) {
            p.destroyed = true;
            // Outside the step (a seek) the callback waits for the next step:
            // callbacks run without our lock.
            if (jobs)
                queue(jobs, in, kEventCallbackDestroyProgrammerSound, &p);
            else
                in->owedDestroy.push(p);
        }
    }
    in->playing.clear();
}

// An index outside the event's parameters reads as 0.
float StudioImpl::parameterValue(const InstanceObj* in, int index) const {
    return index >= 0 && size_t(index) < in->values.size() ? in->values[size_t(index)] : 0.0f;
}

// Converts a mixer clock into a timeline position. Each segment says that at its clock the
// timeline stood at timeMs, and from there it runs on or, if frozen, stays. At 48000 Hz, a segment
// at clock 96000 and 2000 ms puts clock 120000 at 2500 ms.
double StudioImpl::timelineMs(const InstanceObj* in, uint64_t clock) const {
    // Before the first seek there are no segments; a position asked for in advance is reported,
    // otherwise 0.
    if (in->segments.empty()) return in->pendingPositionMs > 0 ? in->pendingPositionMs : 0;
    const detail::Segment* seg = &in->segments[0];
    // The last segment already reached wins. schedule adds segments ahead of the mixer, and those
    // do not count until their clock arrives.
    for (const detail::Segment& s : in->segments)
        if (s.clock <= clock) seg = &s;
    double t = seg->timeMs;
    if (!seg->frozen && clock > seg->clock) t += double(clock - seg->clock) * 1000.0 / rate;
    const double length = in->desc->ev->lengthMs;
    // Past the end the position stands at the event's length, even while tails are still sounding.
    if (in->scheduleEnded && clock >= in->endClock) t = length;
    return t;
}

// The caller's volume multiplies the authored one: 0.5 on an event at -20 dB sets the group to
// 0.05.
void StudioImpl::applyInstance(InstanceObj* in) {
    in->group.setVolume(in->volume * DbToGain(in->desc->ev->volumeDb));
    in->group.setPaused(in->paused);
}

// Starts a sound at the entry's start clock, with three outcomes. Not ready sets awaitingPlay, so
// process can try again; any other error marks the entry done; success stores the channel. Callers
// must look at p->done afterwards.
void StudioImpl::startSound(InstanceObj* in, Playing* p, Sound sound, float volumeDb, double offsetMs) {
    Channel ch;
    Result r = coreImpl->playSoundAt(sound, in->group, p->startClock, &ch);
    if (r == kErrNotReady) {
        p->awaitingPlay = true;
        return;
    }
    p->awaitingPlay = false;
    if (r != kOk) {
        Log("\"%s\": a sound could not start (%s)", in->desc->path, ResultText(r));
        p->done = true;
        return;
    }
    ch.setVolume(DbToGain(volumeDb));
    // offsetMs is how far into the sound playback begins. It is above zero when a seek lands in
    // the middle of an instrument.
    if (offsetMs > 0) ch.setPosition(unsigned(offsetMs), kTimeUnitMs);
    const BankEvent* ev = in->desc->ev;
    if (ev->flags & audio::detail::kEventFlag3D) {
        ch.setMode(kMode3D | kMode3DLinearSquareRolloff);
        ch.set3DMinMaxDistance(ev->minDistance, ev->maxDistance);
        ch.set3DAttributes(&in->attributes.position, &in->attributes.velocity);
    } else {
        ch.setMode(kMode2D);
    }
    p->channel = ch;
}

// Starts one instrument, given by its index within the event, at a mixer clock. Bank sounds are
// handed to the mixer right away, whereas a programmer instrument only leaves an entry that waits
// for step to ask the caller for a sound.
void StudioImpl::startInstrument(InstanceObj* in, uint32_t index, uint64_t clock, double offsetMs) {
    BankObj* bank = in->desc->bank;
    const audio::detail::BankInstrument& inst = bank->data.instruments[in->desc->ev->firstInstrument + index];
    Playing p;
    p.serial = in->nextSerial++;
    p.instrument = int32_t(index);
    p.startClock = clock;
    if (inst.sound < 0) {
        p.programmer = true;
        p.awaitingCreate = true;
        // Kept because the sound arrives only after the callback, when the seek that worked out
        // this offset is long over.
        p.offsetMs = offsetMs;
        in->playing.push(p);
        return;
    }
    Sound sound = bank->sounds[inst.sound];
    // Samples that are not loaded leave the instrument silent, with no entry to track.
    if (!sound) return;
    startSound(in, &p, sound, inst.volumeDb, offsetMs);
    if (!p.done) in->playing.push(p);
}

// Moves the timeline to ms as of the given clock and rebuilds the whole schedule state from there.
// jobs is null when called outside a step. Instruments that start exactly at ms are left to
// schedule, which starts them the normal way.
void StudioImpl::seek(InstanceObj* in, double ms, uint64_t clock, PoolVec<CallbackJob>* jobs) {
    // A programmer instrument expecting no length covers the timeline for as
    // long as its sound plays.
    PoolVec<int32_t> sounding;
    // Has to be gathered before stopChannels, which clears the playing list.
    for (size_t i = 0; i < in->playing.size(); ++i)
        if (in->playing[i].programmer && !in->playing[i].done) sounding.push(in->playing[i].instrument);
    const auto wasSounding = [&sounding](uint32_t index) {
        for (size_t i = 0; i < sounding.size(); ++i)
            if (sounding[i] == int32_t(index)) return true;
        return false;
    };
    stopChannels(in, jobs);
    const BankEvent* ev = in->desc->ev;
    in->segments.clear();
    // The old segments described the timeline before the jump, so a single new one replaces them.
    in->segments.push(detail::Segment{clock, ms, false});
    in->cursorMs = ms;
    in->cursorClock = clock;
    in->loopExited = false;
    in->frozen = false;
    in->scheduleEnded = false;
    // Landing exactly on the sustain point does not pass it: the timeline will still halt there.
    // Only a position beyond it counts as passed.
    in->sustainPassed = ev->sustainMs >= 0 && ms > ev->sustainMs;
    in->nextInstrument = 0;
    const BankData& data = in->desc->bank->data;
    while (in->nextInstrument < in->desc->order.size() &&
           data.instruments[ev->firstInstrument + in->desc->order[in->nextInstrument]].startMs < ms) {
        // Instruments already under way at the new position play from the
        // middle; a programmer instrument asks for its sound again.
        const uint32_t k = in->desc->order[in->nextInstrument];
        const audio::detail::BankInstrument& inst = data.instruments[ev->firstInstrument + k];
        // An instrument at 1000 ms with a length of 3000 ms is under way at 2500 ms and starts
        // 1500 ms in; at 4000 ms it is over.
        const bool underWay = inst.sound < 0 && inst.lengthMs == 0 ? wasSounding(k)
                                                                    : ms < double(inst.startMs) + inst.lengthMs;
        if (underWay) startInstrument(in, k, clock, ms - inst.startMs);
        ++in->nextInstrument;
    }
}

// Walks the timeline from one point of interest to the next until the next one lies beyond the
// horizon. cursorMs and cursorClock are the same moment in both time scales and must change
// together. What is already scheduled is not looked at again, so each step simply carries on from
// the cursor.
void StudioImpl::schedule(InstanceObj* in, uint64_t horizon) {
    const BankEvent* ev = in->desc->ev;
    const BankData& data = in->desc->bank->data;
    enum What { kNone, kLoop, kSustain, kInstrument, kEnd };
    while (!in->scheduleEnded && !in->frozen) {
        double next = 1e300;
        What what = kNone;
        // Keeps the earliest point not before the cursor. The comparison is strict, so on a tie
        // the one considered first wins: loop, sustain, instrument, end. With a loop end and an
        // event length both at 8000 ms, the event loops instead of ending.
        const auto consider = [&](double t, What w) {
            if (t >= in->cursorMs && t < next) next = t, what = w;
        };
        // Once the loop is left it must drop out here, or the cursor, standing on the loop end,
        // would choose it again without end.
        if (ev->loopStartMs >= 0 && !in->loopExited) consider(ev->loopEndMs, kLoop);
        if (ev->sustainMs >= 0 && !in->sustainPassed) consider(ev->sustainMs, kSustain);
        if (in->nextInstrument < in->desc->order.size())
            consider(data.instruments[ev->firstInstrument + in->desc->order[in->nextInstrument]].startMs,
                     kInstrument);
        // Raised to the cursor so that the end remains a candidate even when the cursor lies past
        // the event's length.
        consider(std::max<double>(ev->lengthMs, in->cursorMs), kEnd);
        const uint64_t clock =
            in->cursorClock + uint64_t(std::llround((next - in->cursorMs) * rate / 1000.0));
        // Tested before the cursor moves, so the same point is found again in the next step.
        if (clock > horizon) break;
        in->cursorMs = next;
        in->cursorClock = clock;
        switch (what) {
            case kLoop: {
                // Without a loop parameter the event loops for good. With one, it loops while the
                // value is below the bound; the value is read when the loop end is scheduled,
                // which can be up to the lookahead before it is heard.
                const bool loops =
                    ev->loopParameter < 0 || parameterValue(in, ev->loopParameter) < ev->loopBound;
                if (!loops) {
                    in->loopExited = true;
                    break;
                }
                // Same clock, earlier timeline position: this is the jump back. Channels already
                // sounding are not stopped and ring on across it.
                in->segments.push(detail::Segment{clock, double(ev->loopStartMs), false});
                in->cursorMs = ev->loopStartMs;
                // Rewinds to the first instrument at or after the loop start. Those that began
                // earlier are not started again.
                in->nextInstrument = 0;
                while (in->nextInstrument < in->desc->order.size() &&
                       data.instruments[ev->firstInstrument + in->desc->order[in->nextInstrument]].startMs <
                           uint32_t(ev->loopStartMs))
                    ++in->nextInstrument;
                // A sustain point the loop runs through again has to halt the timeline again on
                // the next pass.
                if (ev->sustainMs >= ev->loopStartMs) in->sustainPassed = false;
                break;
            }
            case kSustain:
                // A cue given in advance is used up here, so one cue carries the timeline over one
                // sustain point.
                if (in->cueTriggered) {
                    in->sustainPassed = true;
                    in->cueTriggered = false;
                } else {
                    // Ends the walk. The frozen segment holds the reported position at the sustain
                    // point however long the mixer runs on.
                    in->frozen = true;
                    in->segments.push(detail::Segment{clock, double(ev->sustainMs), true});
                }
                break;
            case kInstrument:
                startInstrument(in, in->desc->order[in->nextInstrument], clock, 0);
                ++in->nextInstrument;
                break;
            case kEnd:
                // Only ends the scheduling. process stops the instance later, when the mixer has
                // reached endClock and no sound is left.
                in->scheduleEnded = true;
                in->endClock = clock;
                break;
            case kNone:
                return;
        }
    }
    // Keep only the segments that can still be asked for.
    while (in->segments.size() > 1 && in->segments[1].clock <= in->cursorClock &&
           in->segments[1].clock <= horizon - kLookaheadFrames)
        in->segments.erase(0);
}

// Advances one instance by one step, under the lock. The order is fixed: owed callbacks, then a
// stop request, then release of a stopped instance, then starting, then the timeline and its
// sounds. A stop and a release requested together are thus both finished in a single step.
void StudioImpl::process(InstanceObj* in, PoolVec<CallbackJob>* jobs) {
    const BankEvent* ev = in->desc->ev;
    const bool snapshot = ev->flags & audio::detail::kEventFlagSnapshot;
    // Sounds dropped by a seek outside the step are reported first, ahead of any Stopped or
    // Destroyed callback for the instance.
    for (size_t i = 0; i < in->owedDestroy.size(); ++i)
        queue(jobs, in, kEventCallbackDestroyProgrammerSound, &in->owedDestroy[i]);
    in->owedDestroy.clear();
    if (in->stopRequested) {
        in->stopRequested = false;
        stopChannels(in, jobs);
        // An instance stopped before it got going sends no Stopped callback, as its caller never
        // heard that it started.
        if (in->started) queue(jobs, in, kEventCallbackStopped);
        in->started = false;
        in->state = kPlaybackStopped;
        if (in->holdsSamples) releaseSamples(in->desc);
        in->holdsSamples = false;
    }
    if (in->state == kPlaybackStopped) {
        if (in->releaseRequested && !in->dead) {
            // The flag makes Destroyed go out once. The object itself lives until the end of step,
            // since the callback still gets its handle.
            in->dead = true;
            queue(jobs, in, kEventCallbackDestroyed);
        }
        return;
    }
    const uint64_t now = coreImpl->groupClock(in->group);
    if (in->state == kPlaybackStarting) {
        const LoadingState samples = sampleState(in->desc);
        // Tries again in the next step. No start callback is sent and the timeline does not run
        // while samples load.
        if (samples == kLoadingLoading) return;
        if (samples == kLoadingError) {
            Log("\"%s\" cannot start: its sample data failed to load", in->desc->path);
            queue(jobs, in, kEventCallbackStartFailed);
            // Leaves the clean-up, including the sample reference, to the stop path of the next
            // step.
            in->stopRequested = true;
            return;
        }
        in->started = true;
        in->state = kPlaybackPlaying;
        queue(jobs, in, kEventCallbackStarted);
        // A snapshot has no timeline to run. It stays in the playing state until it is stopped,
        // and works through applyBuses.
        if (snapshot) return;
        // The timeline begins at the group clock of this step, not at the moment start was asked
        // for, so time spent loading is not skipped.
        seek(in, in->pendingPositionMs > 0 ? in->pendingPositionMs : 0, now, jobs);
        in->pendingPositionMs = -1;
    }
    if (snapshot) return;
    schedule(in, now + kLookaheadFrames);
    bool live = false;
    for (size_t i = 0; i < in->playing.size(); ++i) {
        Playing& p = in->playing[i];
        if (p.done) continue;
        if (p.awaitingCreate) {
            // Waiting for the caller's sound counts as live, which keeps the instance from ending
            // before the callback has been answered.
            live = true;
            continue;
        }
        if (p.awaitingPlay) {
            if (p.sound)
                startSound(in, &p, p.sound, InstrumentOf(in, p).volumeDb, p.offsetMs);
            live |= !p.done;
            continue;
        }
        // Begins false, so a query that leaves it untouched counts as a finished channel.
        bool playing = false;
        p.channel.isPlaying(&playing);
        if (playing) {
            live = true;
            continue;
        }
        p.done = true;
        if (p.created && !p.destroyed) {
            p.destroyed = true;
            queue(jobs, in, kEventCallbackDestroyProgrammerSound, &p);
        }
    }
    // Backwards, so erasing an entry does not shift those still to be visited.
    for (size_t i = in->playing.size(); i-- > 0;)
        if (in->playing[i].done && (!in->playing[i].created || in->playing[i].destroyed))
            in->playing.erase(i);
    // schedule freezes ahead of time, up to the lookahead before the mixer gets there. The state
    // changes only when the clock reaches the frozen segment, which is the last one.
    in->state = in->frozen && now >= in->segments[in->segments.size() - 1].clock ? kPlaybackSustaining
                                                                                 : kPlaybackPlaying;
    // Both conditions are needed: the timeline has to be over and the last sound finished, so long
    // tails are heard to their end.
    if (in->scheduleEnded && now >= in->endClock && !live) {
        in->started = false;
        in->state = kPlaybackStopped;
        queue(jobs, in, kEventCallbackStopped);
        if (in->holdsSamples) releaseSamples(in->desc);
        in->holdsSamples = false;
        if (in->releaseRequested) {
            in->dead = true;
            queue(jobs, in, kEventCallbackDestroyed);
        }
    }
}

// Works out the level of each bus afresh in every step, so a snapshot that stops leaves nothing to
// undo. Offsets of several snapshots add up in decibels. A bus authored at -3 dB under a -12 dB
// offset at intensity 50 ends at -9 dB, which is then multiplied by the caller's volume.
void StudioImpl::applyBuses() {
    for (BusObj* b : busList) {
        float db = b->authoredDb;
        for (InstanceObj* in : instanceList) {
            const BankEvent* ev = in->desc->ev;
            if (!(ev->flags & audio::detail::kEventFlagSnapshot) || in->state != kPlaybackPlaying) continue;
            // A snapshot's strength is its "Intensity" out of 100.
            float intensity = 100;
            const BankData& data = in->desc->bank->data;
            for (uint32_t k = 0; k < ev->parameterCount; ++k)
                if (std::strcmp(data.strings[data.parameters[ev->firstParameter + k].name].text,
                                "Intensity") == 0)
                    intensity = in->values[k];
            // Limits the strength to 0..100, so a snapshot can neither reverse its offset nor go
            // beyond it.
            intensity = intensity < 0 ? 0 : (intensity > 100 ? 100 : intensity);
            for (uint32_t k = 0; k < ev->offsetCount; ++k) {
                const audio::detail::BankBusOffset& o = data.offsets[ev->firstOffset + k];
                // Offsets name buses by guid, so one meant for a bus that is not loaded has no
                // effect.
                if (o.bus == b->guid) db += o.offsetDb * intensity / 100.0f;
            }
        }
        b->group.setVolume(b->volume * DbToGain(db));
        b->group.setPaused(b->paused);
        b->group.setMute(b->mute);
    }
}

// One pass of the studio thread in three phases: advance the instances under the lock and collect
// callbacks, run the callbacks without it, then take the lock again to use the sounds they
// supplied and free dead instances. Nothing found in the first phase may be held as a pointer into
// the third.
void StudioImpl::step() {
    core->update();
    PoolVec<CallbackJob> jobs;
    {
        // Covers processing and bus levels together, so a snapshot that starts in this step takes
        // effect on the buses in the same one.
        os::ScopedLock hold(lock);
        for (size_t i = 0; i < instanceList.size(); ++i)
            process(instanceList[i], &jobs);
        applyBuses();
        // Requests for sounds are gathered after all instances are processed, which places them
        // behind the other callbacks of the step.
        for (size_t i = 0; i < instanceList.size(); ++i) {
            InstanceObj* in = instanceList[i];
            for (size_t k = 0; k < in->playing.size(); ++k)
                if (in->playing[k].awaitingCreate)
                    queue(&jobs, in, kEventCallbackCreateProgrammerSound, &in->playing[k]);
        }
    }
    // Callbacks run without our locks: they take the caller's own locks and call back in.
    for (CallbackJob& job : jobs)
        job.callback(job.type, job.instance,
                     job.type & (kEventCallbackCreateProgrammerSound | kEventCallbackDestroyProgrammerSound)
                         ? &job.props
                         : nullptr);
    os::ScopedLock hold(lock);
    for (CallbackJob& job : jobs) {
        if (job.type != kEventCallbackCreateProgrammerSound) continue;
        // Looked up again by id and serial, because a callback may have sought or otherwise
        // changed the instance in the meantime.
        InstanceObj* in = instance(job.instanceId);
        Playing* found = in ? findPlaying(in, job.playingSerial) : nullptr;
        if (!found || !found->awaitingCreate) continue;
        Playing& p = *found;
        p.awaitingCreate = false;
        if (!job.props.sound) {
            p.done = true;  // no sound supplied: the instrument stays silent
            continue;
        }
        // Records that this sound came from the caller; stopChannels and process check it before
        // they queue the destroy callback.
        p.created = true;
        p.sound = job.props.sound;
        p.subSound = job.props.subSoundIndex;
        Sound play = p.sound;
        // A negative index means the supplied sound is played as it is; otherwise one of its
        // sub-sounds is fetched first.
        if (p.subSound >= 0) {
            Result r = p.sound.getSubSound(p.subSound, &play);
            if (r == kErrNotReady) {
                p.awaitingPlay = true;
                continue;
            }
            if (r != kOk) {
                p.done = true;
                continue;
            }
            p.sound = play;
            // The sub-sound is now the entry's sound, so a retry must not look for a sub-sound
            // inside it.
            p.subSound = -1;
        }
        startSound(in, &p, play, InstrumentOf(in, p).volumeDb, p.offsetMs);
    }
    // Instances with no programmer instrument pending may now go.
    for (size_t i = instanceList.size(); i-- > 0;) {
        InstanceObj* in = instanceList[i];
        if (in->dead) freeInstance(in);
    }
}

}  // namespace detail

// Makes the public object and the implementation behind it. The header version must match exactly,
// since caller and layer have to agree on the types they share. *system is null after any failure
// past the first check.
Result StudioSystem::create(StudioSystem** system, uint32_t headerVersion) {
    if (!system) return kErrInvalidParam;
    *system = nullptr;
    if (headerVersion != kVersion) {
        Log("StudioSystem::create: header version %08x, the layer is %08x", headerVersion, kVersion);
        return kErrInvalidParam;
    }
    StudioImpl* impl = PoolNew<StudioImpl>();
    StudioSystem* facade = PoolNew<StudioSystem>(StudioSystem());
    // The order of the tests matters: the core system is created only when both allocations
    // succeeded, so the failure path has no core to release.
    if (!impl || !facade || System::create(&impl->core) != kOk) {
        PoolDelete(impl);
        PoolDelete(facade);
        return kErrMemory;
    }
    impl->coreImpl = impl->core->impl();
    impl->facade = facade;
    facade->impl_ = impl;
    *system = facade;
    return kOk;
}

Result StudioSystem::getCoreSystem(System** core) {
    if (!core) return kErrInvalidParam;
    *core = impl_->core;
    return kOk;
}

// Brings up the core, then the master bus, then the thread. The core comes first because the
// output rate and the master group are taken from it, and the thread last because its step uses
// all of these.
Result StudioSystem::initialize(int maxChannels, StudioInitFlags studioFlags, InitFlags coreFlags,
                                void* extra) {
    (void)studioFlags;
    StudioImpl* s = impl_;
    if (s->initialized) return kErrInitialized;
    Result r = s->core->init(maxChannels, coreFlags, extra);
    if (r != kOk) return r;
    // timelineMs and schedule convert between milliseconds and mixer frames with this rate.
    s->core->getSoftwareFormat(&s->rate, nullptr, nullptr);
    BusObj* master = PoolNew<BusObj>();
    if (!master) return kErrMemory;
    // Derived from the path, so a bank bus that carries the same guid is merged into this one
    // instead of making a second.
    master->guid = audio::detail::GuidFromPath("bus:/");
    master->path = audio::detail::PoolStrDup("bus:/");
    // Held by the system itself, so that the count does not reach zero when banks are unloaded.
    master->definitions = 1;
    if (!master->path || s->core->createChannelGroup("bus:/", &master->group) != kOk ||
        !(master->id = s->buses.add(master)) || !s->busList.push(master)) {
        PoolFree(master->path);
        PoolDelete(master);
        return kErrMemory;
    }
    s->master = master;
    // Created suspended so that the handle is stored and the name set before the thread runs its
    // first step.
    s->thread = os::ThreadCreateSuspended(&detail::StudioMain, s, 256 * 1024);
    if (!s->thread) return kErrInternal;
    os::ThreadSetName(s->thread, "Audio Studio");
    os::ThreadResume(s->thread);
    s->initialized = true;
    return kOk;
}

// Joins the thread before touching any object, since step works on the same lists. The system
// deletes itself at the end, so the pointer is invalid after the call.
Result StudioSystem::release() {
    StudioImpl* s = impl_;
    if (s->thread) {
        // Must be set before the wake, or the thread could wake, see no request to quit, and run
        // another step.
        s->quit.store(true);
        s->wake.Post();
        os::ThreadJoin(s->thread);
        os::ThreadClose(s->thread);
        s->thread = nullptr;
    }
    {
        os::ScopedLock hold(s->lock);
        // Unloading takes from the end until the list is empty; it also frees the bank's instances
        // and its hold on buses, leaving the master bus for the loop below.
        while (!s->bankList.empty())
            s->unloadBank(s->bankList[s->bankList.size() - 1]);
        while (!s->instanceList.empty())
            s->freeInstance(s->instanceList[s->instanceList.size() - 1]);
        while (!s->busList.empty()) {
            BusObj* b = s->busList[0];
            s->busList.erase(0);
            PoolFree(b->path);
            PoolDelete(b);
        }
    }
    // Comes after the banks have released their sounds and outside the scope above, as the lock is
    // part of the object deleted next.
    s->core->release();
    PoolDelete(s);
    PoolDelete(this);
    return kOk;
}

// Only asks for a step and returns at once; the work and the callbacks happen on the studio
// thread.
Result StudioSystem::update() {
    if (!impl_->initialized) return kErrUninitialized;
    impl_->requested.fetch_add(1);
    impl_->wake.Post();
    return kOk;
}

// Asks for a step and blocks until it is done. With 7 steps requested before, the target is 8, so
// earlier requests finish too. It must not be called from an event callback: those run on the
// studio thread, which would then wait for itself.
Result StudioSystem::flushCommands() {
    if (!impl_->initialized) return kErrUninitialized;
    const uint64_t target = impl_->requested.fetch_add(1) + 1;
    impl_->wake.Post();
    // The counter decides, not the signal. The limited wait makes the loop look again even if
    // another waiter took the signal.
    while (impl_->completed.load() < target)
        impl_->stepDone.Wait(5);
    return kOk;
}

Result StudioSystem::loadBankFile(const char* fileName, LoadBankFlags flags, Bank* bank) {
    (void)flags;
    if (bank) *bank = Bank();
    if (!fileName) return kErrInvalidParam;
    if (!impl_->initialized) return kErrUninitialized;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // Read before taking the lock, so a slow disk does not hold up the studio thread's step.
    Result r = impl_->coreImpl->readFile(fileName, &bytes, &size);
    if (r != kOk) {
        Log("bank \"%s\" could not be read (%s)", fileName, ResultText(r));
        return r;
    }
    os::ScopedLock hold(impl_->lock);
    // From here on the bytes belong to loadBank, on failure as well.
    r = impl_->loadBank(bytes, size, bank);
    if (r != kOk) Log("bank \"%s\" was not loaded (%s)", fileName, ResultText(r));
    return r;
}

Result StudioSystem::loadBankMemory(const char* data, int length, LoadBankFlags flags, Bank* bank) {
    (void)flags;
    if (bank) *bank = Bank();
    if (!data || length <= 0) return kErrInvalidParam;
    if (!impl_->initialized) return kErrUninitialized;
    // The bank keeps its bytes as long as it is loaded, so the data is copied and the caller may
    // reuse its buffer after the call.
    uint8_t* bytes = static_cast<uint8_t*>(PoolAlloc(size_t(length)));
    if (!bytes) return kErrMemory;
    std::memcpy(bytes, data, size_t(length));
    os::ScopedLock hold(impl_->lock);
    return impl_->loadBank(bytes, size_t(length), bank);
}

Result StudioSystem::getBankCount(int* count) {
    if (!count) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    *count = int(impl_->bankList.size());
    return kOk;
}

// Writes handles in load order, up to capacity. count receives the number written, not the number
// loaded; getBankCount gives the latter.
Result StudioSystem::getBankList(Bank* array, int capacity, int* count) {
    if (!array && capacity > 0) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    int n = 0;
    for (BankObj* b : impl_->bankList) {
        if (n >= capacity) break;
        array[n++] = impl_->bankHandle(b);
    }
    if (count) *count = n;
    return kOk;
}

// Accepts a path or a guid in braces. The guid form is passed on before the lock is taken, because
// getEventByID takes it itself. For paths the first match in load order wins.
Result StudioSystem::getEvent(const char* path, EventDescription* description) {
    if (!path || !description) return kErrInvalidParam;
    *description = EventDescription();
    Guid id;
    if (path[0] == '{') return ParseID(path, &id) ? getEventByID(&id, description) : kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    for (BankObj* b : impl_->bankList) {
        for (EventDescObj* d : b->events) {
            if (std::strcmp(d->path, path) == 0) {
                *description = impl_->descHandle(d);
                return kOk;
            }
        }
    }
    return kErrEventNotFound;
}

Result StudioSystem::getEventByID(const Guid* id, EventDescription* description) {
    if (!id || !description) return kErrInvalidParam;
    *description = EventDescription();
    const detail::BankGuid g = detail::ToBank(*id);
    os::ScopedLock hold(impl_->lock);
    for (BankObj* b : impl_->bankList) {
        for (EventDescObj* d : b->events) {
            if (d->ev->id == g) {
                *description = impl_->descHandle(d);
                return kOk;
            }
        }
    }
    return kErrEventNotFound;
}

// Same two forms as getEvent. An unknown bus also gives kErrEventNotFound.
Result StudioSystem::getBus(const char* path, Bus* bus) {
    if (!path || !bus) return kErrInvalidParam;
    *bus = Bus();
    Guid id;
    if (path[0] == '{') return ParseID(path, &id) ? getBusByID(&id, bus) : kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    for (BusObj* b : impl_->busList) {
        if (std::strcmp(b->path, path) == 0) {
            *bus = impl_->busHandle(b);
            return kOk;
        }
    }
    return kErrEventNotFound;
}

Result StudioSystem::getBusByID(const Guid* id, Bus* bus) {
    if (!id || !bus) return kErrInvalidParam;
    *bus = Bus();
    os::ScopedLock hold(impl_->lock);
    BusObj* b = impl_->findBus(detail::ToBank(*id));
    if (!b) return kErrEventNotFound;
    *bus = impl_->busHandle(b);
    return kOk;
}

// Searches bank by bank, a bank's own path before its events, and the buses last. *id is written
// only on a match.
Result StudioSystem::lookupID(const char* path, Guid* id) {
    if (!path || !id) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    for (BankObj* b : impl_->bankList) {
        if (std::strcmp(b->path, path) == 0) {
            *id = detail::FromBank(b->data.id);
            return kOk;
        }
        for (EventDescObj* d : b->events) {
            if (std::strcmp(d->path, path) == 0) {
                *id = detail::FromBank(d->ev->id);
                return kOk;
            }
        }
    }
    for (BusObj* b : impl_->busList) {
        if (std::strcmp(b->path, path) == 0) {
            *id = detail::FromBank(b->guid);
            return kOk;
        }
    }
    return kErrEventNotFound;
}

// The reverse of lookupID. A missing guid leaves retrieved at 0, while a buffer that is too small
// gives kErrInvalidParam with the needed size in retrieved.
Result StudioSystem::lookupPath(const Guid* id, char* path, int size, int* retrieved) {
    if (retrieved) *retrieved = 0;
    if (!id) return kErrInvalidParam;
    const detail::BankGuid g = detail::ToBank(*id);
    os::ScopedLock hold(impl_->lock);
    for (BankObj* b : impl_->bankList) {
        if (b->data.id == g) return detail::CopyPath(b->path, path, size, retrieved);
        for (EventDescObj* d : b->events)
            if (d->ev->id == g) return detail::CopyPath(d->path, path, size, retrieved);
    }
    if (BusObj* b = impl_->findBus(g)) return detail::CopyPath(b->path, path, size, retrieved);
    return kErrEventNotFound;
}

// Finds a key in the banks' tables and describes its sound in the form createSound takes.
// nameOrData points at the bank's own container, so the result can be used only while that bank
// stays loaded.
Result StudioSystem::getSoundInfo(const char* key, SoundInfo* info) {
    if (!key || !info) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    for (BankObj* b : impl_->bankList) {
        for (const audio::detail::BankTableEntry& t : b->data.table) {
            if (std::strcmp(impl_->string(b, t.key), key) != 0) continue;
            const audio::detail::ContainerEntry& e = b->data.sounds[size_t(t.sound)];
            *info = SoundInfo();
            info->nameOrData = reinterpret_cast<const char*>(b->data.container);
            info->mode = kModeOpenMemoryPoint | kModeCreateCompressedSample;
            info->exInfo.length = e.size;
            info->exInfo.fileOffset = e.offset;
            // The length and offset already single out the sound, so there is no sub-sound to
            // choose.
            info->subSoundIndex = -1;
            return kOk;
        }
    }
    return kErrEventNotFound;
}

// There is one listener, number 0. The copy kept under the lock serves getListenerAttributes; the
// core is told after the lock is dropped.
Result StudioSystem::setListenerAttributes(int listener, const Attributes3D* attributes) {
    if (listener != 0 || !attributes) return kErrInvalidParam;
    {
        os::ScopedLock hold(impl_->lock);
        impl_->listener = *attributes;
    }
    return impl_->core->set3DListenerAttributes(0, &attributes->position, &attributes->velocity,
                                                &attributes->forward, &attributes->up);
}

Result StudioSystem::getListenerAttributes(int listener, Attributes3D* attributes) {
    if (listener != 0 || !attributes) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    *attributes = impl_->listener;
    return kOk;
}

}  // namespace audio::studio
