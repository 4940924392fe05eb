// Audio layer, studio: banks, events and their instances, parameters, cues, programmer sounds,
// buses, snapshots, audio tables and the listener, over the core system.
//
// Calls are safe from any thread. update() hands one step of work (timelines, starts and stops,
// snapshots, bus levels, callbacks) to the studio thread; flushCommands() also waits for it.
// Event callbacks run on the studio thread with no lock of the layer held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audio.h"

namespace audio::studio {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
};
bool operator==(const Guid& a, const Guid& b);

enum LoadingState : int {
    kLoadingUnloading = 0,
    kLoadingUnloaded = 1,
    kLoadingLoading = 2,
    kLoadingLoaded = 3,
    kLoadingError = 4
};
enum PlaybackState : int {
    kPlaybackPlaying = 0,
    kPlaybackSustaining = 1,
    kPlaybackStopped = 2,
    kPlaybackStarting = 3,
    kPlaybackStopping = 4
};
enum StopMode : int { kStopAllowFadeout = 0, kStopImmediate = 1 };
enum UserPropertyType : int {
    kUserPropertyInteger = 0,
    kUserPropertyBoolean = 1,
    kUserPropertyFloat = 2,
    kUserPropertyString = 3
};
enum ParameterType : int { kParameterGameControlled = 0 };

struct UserProperty {
    const char* name = nullptr;
    UserPropertyType type = kUserPropertyInteger;
    union {
        int intValue;
        bool boolValue;
        float floatValue;
        const char* stringValue;
    };
    UserProperty() : intValue(0) {}
};

struct ParameterDescription {
    const char* name = nullptr;
    int index = 0;
    float minimum = 0, maximum = 0, defaultValue = 0;
    ParameterType type = kParameterGameControlled;
};

struct Attributes3D {
    Vector3 position, velocity;
    Vector3 forward{0, 0, 1};
    Vector3 up{0, 1, 0};
};

// An audio table entry: a core sound is made from nameOrData with mode and exInfo; subSoundIndex
// is the entry's sub-sound, -1 when the sound is the entry itself.
struct SoundInfo {
    const char* nameOrData = nullptr;
    Mode mode = 0;
    CreateSoundExInfo exInfo;
    int subSoundIndex = -1;
};

// The parameters of the programmer-sound callbacks: the instrument's key, and the sound (and its
// sub-sound, -1 for the sound itself) that the callback supplies on create.
struct ProgrammerSoundProperties {
    const char* name = nullptr;
    Sound sound;
    int subSoundIndex = -1;
};

using EventCallbackType = uint32_t;
constexpr EventCallbackType kEventCallbackCreated = 0x1;
constexpr EventCallbackType kEventCallbackDestroyed = 0x2;
constexpr EventCallbackType kEventCallbackStarting = 0x4;
constexpr EventCallbackType kEventCallbackStarted = 0x8;
constexpr EventCallbackType kEventCallbackRestarted = 0x10;
constexpr EventCallbackType kEventCallbackStopped = 0x20;
constexpr EventCallbackType kEventCallbackStartFailed = 0x40;
constexpr EventCallbackType kEventCallbackCreateProgrammerSound = 0x80;
constexpr EventCallbackType kEventCallbackDestroyProgrammerSound = 0x100;
constexpr EventCallbackType kEventCallbackAll = 0xFFFFFFFF;

class EventInstance;
using EventCallback = Result (*)(EventCallbackType type, EventInstance instance, void* parameters);

using LoadBankFlags = uint32_t;
constexpr LoadBankFlags kLoadBankNormal = 0x0;
using StudioInitFlags = uint32_t;
constexpr StudioInitFlags kStudioInitNormal = 0x0;

namespace detail {
struct StudioImpl;
struct Access;
}  // namespace detail

// Value handles: a handle whose object is gone answers kErrInvalidHandle.
class Handle {
public:
    // Test double's entry: the engine never calls this; tests compare handles.
    friend bool operator==(const Handle& a, const Handle& b) {
        return a.sys_ == b.sys_ && a.id_ == b.id_ && a.index_ == b.index_;
    }

protected:
    friend struct detail::Access;
    detail::StudioImpl* sys_ = nullptr;
    uint64_t id_ = 0;
    int index_ = 0;
};

class ParameterInstance : public Handle {
public:
    bool isValid() const;
    Result setValue(float value);
    // Test double's entry: the engine never calls this; tests read the values the engine set.
    Result getValue(float* value);
    Result getDescription(ParameterDescription* description);
};

class EventDescription : public Handle {
public:
    bool isValid() const;
    Result getID(Guid* id);
    Result getLength(int* lengthMs);
    Result createInstance(EventInstance* instance);
    Result is3D(bool* is3D);
    Result isOneshot(bool* oneshot);
    Result hasCue(bool* cue);
    Result getUserProperty(const char* name, UserProperty* property);
    Result getParameterCount(int* count);
    Result getParameterByIndex(int index, ParameterDescription* parameter);
    Result loadSampleData();
    Result unloadSampleData();
    // Specified with no engine user named.
    Result getSampleLoadingState(LoadingState* state);
};

class EventInstance : public Handle {
public:
    bool isValid() const;
    Result start();
    Result stop(StopMode mode);
    Result triggerCue();
    Result release();  // frees the instance once it has stopped
    Result setPaused(bool paused);
    Result setVolume(float volume);
    Result set3DAttributes(const Attributes3D* attributes);
    Result setTimelinePosition(int positionMs);
    Result getTimelinePosition(int* positionMs);
    Result getPlaybackState(PlaybackState* state);
    Result getChannelGroup(ChannelGroup* group);
    // Specified with no engine user named.
    Result getDescription(EventDescription* description);
    Result setCallback(EventCallback callback, EventCallbackType mask);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    Result getParameter(const char* name, ParameterInstance* parameter);
    Result getParameterByIndex(int index, ParameterInstance* parameter);
    Result getParameterCount(int* count);
    // Test double's entry: the engine never calls this; tests set a parameter by its name.
    Result setParameterValue(const char* name, float value);
    // Test double's entry: the engine never calls this; tests read the values the engine set.
    Result getParameterValue(const char* name, float* value);
};

class Bus : public Handle {
public:
    bool isValid() const;
    Result getID(Guid* id);
    // Test double's entry: the engine never calls this; tests read a bus's path.
    Result getPath(char* path, int size, int* retrieved);
    Result setVolume(float volume);
    Result setPaused(bool paused);
    Result setMute(bool mute);
    Result lockChannelGroup();
    Result unlockChannelGroup();
    Result getChannelGroup(ChannelGroup* group);
};

class Bank : public Handle {
public:
    bool isValid() const;
    // Specified with no engine user named.
    Result getLoadingState(LoadingState* state);
    Result getEventCount(int* count);
    Result getEventList(EventDescription* array, int capacity, int* count);
    Result getBusCount(int* count);
    Result getBusList(Bus* array, int capacity, int* count);
    Result unload();
};

class StudioSystem {
public:
    // Creates the studio system with its core system (not yet initialized: its output and file
    // system may be set first).
    static Result create(StudioSystem** system, uint32_t headerVersion = kVersion);
    Result getCoreSystem(System** core);
    Result getLowLevelSystem(System** core) { return getCoreSystem(core); }
    Result initialize(int maxChannels, StudioInitFlags studioFlags, InitFlags coreFlags,
                      void* extraDriverData);
    Result release();
    Result update();
    Result flushCommands();

    Result loadBankFile(const char* fileName, LoadBankFlags flags, Bank* bank);
    // Test double's entry: the engine never calls this; tests load banks they build in memory.
    Result loadBankMemory(const char* data, int length, LoadBankFlags flags, Bank* bank);
    Result getBankCount(int* count);
    Result getBankList(Bank* array, int capacity, int* count);
    Result getEvent(const char* path, EventDescription* description);
    Result getEventByID(const Guid* id, EventDescription* description);
    // Test double's entry: the engine never calls this; tests find a bus by its path.
    Result getBus(const char* path, Bus* bus);
    Result getBusByID(const Guid* id, Bus* bus);
    // Test double's entry: the engine never calls this; tests find an object's id by its path.
    Result lookupID(const char* path, Guid* id);
    // The path of an event, snapshot, bus or bank. `retrieved` is the length the path needs with its
    // terminating zero; with a null or short buffer only that length is answered (the result is then
    // kErrInvalidParam for a buffer that is too short).
    Result lookupPath(const Guid* id, char* path, int size, int* retrieved);
    Result getSoundInfo(const char* key, SoundInfo* info);
    Result setListenerAttributes(int listener, const Attributes3D* attributes);
    // Test double's entry: the engine never calls this; tests read the listener the engine set.
    Result getListenerAttributes(int listener, Attributes3D* attributes);

private:
    StudioSystem() = default;
    friend struct detail::StudioImpl;
    detail::StudioImpl* impl_ = nullptr;
};

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" into an id.
bool ParseID(const char* text, Guid* id);

}  // namespace audio::studio
