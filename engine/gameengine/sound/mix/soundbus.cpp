// Main-thread buses: mirroring, setters, property binding and the flush.
#include "gameengine/sound/mix/soundbus.h"

#include <cmath>
#include <cstring>
#include <string>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/sound/audiothread/audiomessages.h"

namespace SoundSystemInternal {

// Mirrors the audio thread's buses on the main thread and sends their changed levels back.
// MirrorReportedBus enters a bus in the map, BindProperties ties its property keys to the setters,
// each setter stores its value and raises a dirty bit, and PushBusChanges turns the raised bits
// into messages. The table below gives the five fixed buses, whose index is also their place in
// the standard slot array.
const StandardBusInfo kStandardBuses[5] = {
    {0, "master", "/"},          {1, "music", "/Music"}, {2, "voice", "/Voice"},
    {3, "ambient", "/Ambience"}, {4, "sfx", "/SFX"},
};

namespace MainThread {

void Bus::SetValue(float& field, float value, uint32_t bit) {
    if (std::fabs(field - value) <= 1e-6f) return;
    field = value;
    mDirtyBits |= bit;
}

String Bus::MakePropertyKey(const String& busName, const char* suffix) {
    return String((std::string("Audio Bus: ") + busName.c_str() + " " + suffix).c_str());
}

void Bus::BindProperty(PropertySet* values, PropertySet* listener, Bus* bus, const char* suffix,
                       float defaultValue, Setter setter) {
    if (!values || !bus) return;
    const Symbol key(MakePropertyKey(bus->mName, suffix));
    if (float* existing = values->GetKeyValue<float>(key, true))
        (bus->*setter)(*existing);
    else
        values->SetKeyValue<float>(key, defaultValue);
    // Without a listener the key was still read or created above, but later edits of it do not
    // reach the bus.
    if (!listener) return;
    FunctionBase* delegate = MakeMethodDelegate(bus, setter);
    if (!delegate) return;
    // The check needs a delegate to compare with, so one is made first; on a repeated binding the
    // set does not take it and it is deleted here.
    if (listener->HasKeyCallback(key, delegate))
        delete delegate;
    else
        listener->AddKeyCallback(key, delegate);
}

void Bus::BindProperties(PropertySet* values, PropertySet* listener) {
    BindProperty(values, listener, this, "Volume", mfVolume, &Bus::SetVolume);
    BindProperty(values, listener, this, "Reverb Wet Level", mfReverbWetLevel, &Bus::SetReverbWetLevel);
    if (mbLowPassEnabled)
        BindProperty(values, listener, this, "Low Pass Cutoff", 1.0f, &Bus::SetLowPassCutoff);
    if (mbHighPassEnabled)
        BindProperty(values, listener, this, "High Pass Cutoff", 1.0f, &Bus::SetHighPassCutoff);
}

Bus* MirrorReportedBus(BusMap& buses, Bus* (&standard)[5], const AudioInfoReportMsg& report) {
    // One byte more than the 32 copied stays zero, so a name that fills the whole field still ends
    // in a terminator.
    char name[33] = {};
    std::memcpy(name, report.mName, 32);
    const String text(name);
    const Symbol key = text.empty() ? report.mBus : Symbol(text);
    Bus& bus = buses[key];
    // A repeated report starts the entry afresh, which also drops levels and dirty bits set since
    // the last one.
    bus = Bus();
    bus.mName = text;
    bus.mKey = key;
    bus.mParent = report.mParent;
    bus.mbLowPassEnabled = report.mbHasLowPass != 0;
    bus.mbHighPassEnabled = report.mbHasHighPass != 0;
    bus.mIndex = report.mIndex;
    // A std::map keeps its elements in place as others are added, so this pointer holds until the
    // entry itself is erased.
    if (report.mIndex >= 0 && report.mIndex < 5) standard[report.mIndex] = &bus;
    return &bus;
}

void PushBusChanges(BusMap& buses, AudioMessageBuffer* queueA, bool studioBuses) {
    if (studioBuses) return;
    for (auto& [key, bus] : buses) {
        const float values[4] = {bus.mfVolume, bus.mfReverbWetLevel, bus.mfLowPassCutoff,
                                 bus.mfHighPassCutoff};
        for (int kind = 1; kind <= 4; ++kind) {
            // The bits, the values array and the kinds share one order: kind 3 tests 1 << 2 = 4,
            // the low-pass bit, and sends values[2].
            if (!(bus.mDirtyBits & (1u << (kind - 1)))) continue;
            SetBusFadeMsg msg;
            msg.mBus = bus.mKey;
            msg.mKind = kind;
            msg.mfValue = values[kind - 1];
            PushMessage(queueA, AudioMessageKey::kSetBusFade, msg);
        }
        bus.mDirtyBits = 0;
    }
}

}  // namespace MainThread
}  // namespace SoundSystemInternal
