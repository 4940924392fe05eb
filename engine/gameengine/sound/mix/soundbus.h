// Main-thread buses: the mirror of every bus the audio thread reports, its
// setters and dirty bits, the per-bus property keys and the per-frame flush
// as SetBusFade messages; and the table of the five standard buses.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class PropertySet;
struct AudioMessageBuffer;

namespace SoundSystemInternal {

struct AudioInfoReportMsg;

struct StandardBusInfo {
    int32_t mIndex;
    const char* mName;        // the low-level bus
    const char* mStudioPath;  // the studio bus
};
extern const StandardBusInfo kStandardBuses[5];

namespace MainThread {

struct Bus {
    enum DirtyBit : uint32_t { eVolume = 1, eReverbWetLevel = 2, eLowPassCutoff = 4, eHighPassCutoff = 8 };

    String mName;
    Symbol mKey;
    Symbol mParent;
    float mfVolume = 1.0f;
    float mfReverbWetLevel = 1.0f;
    bool mbLowPassEnabled = false;
    bool mbHighPassEnabled = false;
    bool mbMuted = false;
    float mfLowPassCutoff = 1.0f;
    float mfHighPassCutoff = 1.0f;
    int32_t mIndex = -1;
    float mfCategoryVolume = 1.0f;
    uint32_t mDirtyBits = 0;

    // Each stores the value and raises its bit unless it lies within 1e-6.
    void SetVolume(float value) { SetValue(mfVolume, value, eVolume); }
    void SetReverbWetLevel(float value) { SetValue(mfReverbWetLevel, value, eReverbWetLevel); }
    void SetLowPassCutoff(float value) { SetValue(mfLowPassCutoff, value, eLowPassCutoff); }
    void SetHighPassCutoff(float value) { SetValue(mfHighPassCutoff, value, eHighPassCutoff); }
    void SetValue(float& field, float value, uint32_t bit);

    static String MakePropertyKey(const String& busName, const char* suffix);
    using Setter = void (Bus::*)(float);
    // Binds "Audio Bus: <name> <suffix>" of the value set to the setter: an
    // existing float applies at once, else the default is created; the
    // listener set gets the callback once.
    static void BindProperty(PropertySet* values, PropertySet* listener, Bus* bus, const char* suffix,
                             float defaultValue, Setter setter);
    // The bus's keys: "Volume" and "Reverb Wet Level" from its current
    // values, and a cutoff key only for a filter the bus has.
    void BindProperties(PropertySet* values, PropertySet* listener);
};

using BusMap = std::map<Symbol, Bus>;

// The AudioInfoReport handler's work: enters or overwrites the bus and
// points its standard slot at it.
Bus* MirrorReportedBus(BusMap& buses, Bus* (&standard)[5], const AudioInfoReportMsg& report);

// One SetBusFade per raised bit, kinds 1-4 in order, then the bits clear;
// nothing with studio buses.
void PushBusChanges(BusMap& buses, AudioMessageBuffer* queueA, bool studioBuses);

}  // namespace MainThread
}  // namespace SoundSystemInternal
