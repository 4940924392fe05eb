// Input events and input maps: the event queue every producer fills
// (window messages, pads, raw mice, scripts), the remap table that turns
// platform codes into generic ones, the code names and virtual-key mapping,
// and InputMapper, the "imap" resource that routes events to script
// functions. Main thread only.
#pragma once

#include <cstdint>
#include <set>

#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class CallbackList;
class FunctionBase;
class HandleObjectInfo;
class MetaClassDescription;
struct MetaMemberDescription;
class InputMapper;

// An event's mapper filter assigns into the storage it has; a copy of an
// empty filter has no storage.
template <>
struct DArrayAssignsInPlace<InputMapper*> : std::true_type {};

class InputMapper {
public:
    // Codes and types the engine itself produces.
    static constexpr int32_t kPlatformCodeFlag = 0x1000;
    static constexpr int32_t kTypeDown = 0;
    static constexpr int32_t kTypeUp = 1;
    static constexpr int32_t kTypeBoth = 3;

    // One queued event; a new one is all zero (controller 0 included).
    struct RawEvent {
        int32_t mInputCode = 0;
        int32_t mEventType = 0;
        float mX = 0.0f;
        float mY = 0.0f;
        int32_t mControllerIndex = 0;
        // When not empty, only these mappers receive the event.
        DArray<InputMapper*> mIMAPFilter;
        InputAgentRef mAgent;
    };

    struct EventMapping {
        int32_t mInputCode = 0;
        int32_t mEvent = 0;
        String mScriptFunction;
        // The resolved global function (a registry reference), 0 for none.
        int32_t mFunctionRef = 0;
        // Native callbacks, called with the RawEvent; made on first use.
        CallbackList* mpCallbacks = nullptr;
        int32_t mControllerIndexOverride = -1;
        // Names this mapping for a delivery while the list moves under it.
        uint32_t mSerial = 0;

        EventMapping();
        // A copy starts without the reference and the callbacks.
        EventMapping(const EventMapping& other);
        EventMapping& operator=(const EventMapping& other);
        EventMapping(EventMapping&& other) noexcept;
        EventMapping& operator=(EventMapping&& other) noexcept;
        ~EventMapping();
        void ReleaseFunctionRef();
    };

    InputMapper() = default;
    // A copy holds the name and the mappings only.
    InputMapper(const InputMapper& other);
    InputMapper& operator=(const InputMapper&) = delete;
    ~InputMapper();

    String mName;
    DCArray<EventMapping> mMappedEvents;

    // ---- the mapper -----------------------------------------------------------
    void SetActive(bool active);
    bool IsActive() const { return mbActive; }
    int32_t AddEvent(int32_t code, int32_t event, const String& function, int32_t controllerOverride);
    // Specified with no engine user named.
    int32_t AddEventWithCallback(int32_t code, int32_t event, FunctionBase* callback,
                                 int32_t controllerOverride);
    // The index-taking operations refuse (log line, false) an index outside
    // the mapping list.
    // Specified with no engine user named.
    bool AddEventCallback(int32_t index, FunctionBase* callback);
    bool RemoveEvent(int32_t index);
    bool SetEventInput(int32_t index, int32_t code);
    bool SetEventType(int32_t index, int32_t event);
    bool SetEventControllerOverride(int32_t index, int32_t controllerOverride);
    // The name is cut at its last "(".
    bool SetEventFunction(int32_t index, const String& name);
    bool SetEventFunctionAndRef(int32_t index, const String& name, int32_t ref);
    // Destroys every mapping.
    void ClearEvents();
    bool IsValidIndex(int32_t index) const;
    // Takes the registry reference; the first one activates the mapper.
    void AddHandler(int32_t ref);
    // Releases it; the last one gone deactivates the mapper.
    void RemoveHandler(int32_t ref);
    const std::set<int32_t>& GetHandlers() const { return mHandlers; }
    void DispatchEvent(const RawEvent& event);

    // ---- the queue and the frame step ------------------------------------------
    static void QueueEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller,
                           InputMapper** target);
    // Only the remap targets of the code; nothing for a code without one.
    static void QueueRemappedEvent(int32_t code, int32_t type, float x, float y, Agent* agent,
                                   int32_t controller, InputMapper** target);
    static void SetEventsEnabled(bool enabled);
    // Test double's entry: the engine never calls this; tests read the queue's flag.
    static bool AreEventsEnabled();
    static void ProcessEvents();
    // Test double's entry: the engine never calls this; tests read the queue's length.
    static int32_t GetQueuedCount();
    static bool IsKeyPressed(int32_t code);
    static bool GetKeyValue(int32_t code, Vector2& out);
    static void Shutdown();
    static void ReleaseAllScriptRefs();
    // The agent the last processing found under the pointer (the one that
    // got the rollover event); reset, the next pass reports it afresh.
    // Test double's entry: the engine never calls this; tests read the rollover agent.
    static Agent* GetRolloverAgent();
    static void ResetRolloverAgent();
    // Deactivates the head of the active list until it is empty.
    static void DeactivateAll();
    static InputMapper* GetFirstActive();
    static InputMapper* GetNextActive(InputMapper* mapper);
    // Test double's entry: the engine never calls this; tests read whether a mapper waits for activation.
    static bool IsPending(const InputMapper* mapper);
    static void ToggleInputTester();
    static void UpdateInputTester() {}
    static bool EnableControllerTimeCheats(bool) { return false; }

    // ---- codes ---------------------------------------------------------------
    static String GetInputCodeName(int32_t code);
    static String GetExtendedInputCodeName(int32_t code);
    static int32_t InputCodeFromVKey(int32_t vkey);
    static int32_t VKeyFromInputCode(int32_t code);

    // ---- the remap table -------------------------------------------------------
    static void CreateRemapTable();
    static void DestroyRemapTable();
    static class PlatformInputMapper* GetRemapTable();
    static void GetRemappedSources(int32_t target, DCArray<int32_t>& out);

    // ---- meta operations ---------------------------------------------------------
    // The member-wise serializer; anything but a plain success (a result of
    // "not applicable" or a storage failure) is reported as a failure.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);

private:
    friend struct InputMapperLists;
    InputMapper* mpPrev = nullptr;
    InputMapper* mpNext = nullptr;
    // 0 none, 1 the active list, 2 the pending list.
    int32_t mList = 0;
    std::set<int32_t> mHandlers;
    bool mbActive = false;
    // Bumped by every change of the mapping list, so a delivery knows
    // whether its index still names the mapping it called.
    uint32_t mMappingChanges = 0;
    // The record of the mapper's own resource; it outlives its object.
    HandleObjectInfo* mpOwnRecord = nullptr;
};

class PlatformInputMapper {
public:
    struct EventMapping {
        int32_t mPlatformInputCode = 0;
        int32_t mInputCode = 0;
    };

    void AddMapping(int32_t source, int32_t target);
    // Specified with no engine user named.
    void ReplaceSource(int32_t target, int32_t oldSource, int32_t newSource);
    void QueueRemappedEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller,
                            InputMapper** target);
    bool HasSource(int32_t source) const;
    bool HasTarget(int32_t target) const;

    String mName;
    DCArray<EventMapping> mMappings;

private:
    uint64_t mTargets[64] = {};
    uint64_t mSources[64] = {};
};

QV_META_TYPE_NAME(InputMapper, "class InputMapper");
QV_META_TYPE_NAME(InputMapper::EventMapping, "struct InputMapper::EventMapping");
QV_META_TYPE_NAME(PlatformInputMapper::EventMapping, "struct PlatformInputMapper::EventMapping");
QV_META_DECLARE_TYPE(InputMapper);
QV_META_DECLARE_TYPE(InputMapper::EventMapping);
QV_META_TYPE_NAME(InputMapper::RawEvent, "struct InputMapper::RawEvent");
QV_META_DECLARE_TYPE(InputMapper::RawEvent);
QV_DECLARE_INSTANCE(DArray<InputMapper*>);
QV_DECLARE_CONTAINER(DCArray<InputMapper::RawEvent>);
QV_META_DECLARE_TYPE(PlatformInputMapper::EventMapping);
QV_DECLARE_CONTAINER(DCArray<InputMapper::EventMapping>);
QV_DECLARE_CONTAINER(DCArray<PlatformInputMapper::EventMapping>);
