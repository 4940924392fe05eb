// Input events and input maps: the queue and its per-frame delivery, the
// held codes and the rollover agent, the remap table, InputMapper's lists,
// mappings, handlers and dispatch.
#include "gameengine/app/shell/input/inputmapper.h"

#include <algorithm>
#include <vector>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/runtime/scriptmanager.h"

// The held codes use the one compiled instance.
QV_DECLARE_CONTAINER(Map<int32_t, Vector2>);

namespace {

// Collects input events in a queue and delivers them once per pass to the active mappers.
// QueueEvent turns platform codes into generic ones through the remap table; ProcessEvents
// activates pending mappers, adds rollover events, updates the held codes and passes each event to
// DispatchEvent. All of this state lives in gInput. A mapper sits in at most one of the two lists,
// and its mList says which: 0 for none, 1 for active, 2 for pending. Script references belong to
// the mapping or mapper that holds them and are given back when it lets go.
constexpr int32_t kRolloverCode = 800;
constexpr const char* kAgentToken = "<AGENT>";

// Links run through the mappers' own mpNext and mpPrev, so a mapper must leave one list before it
// joins another. The list does not own its mappers.
struct MapperList {
    InputMapper* mpHead = nullptr;
    InputMapper* mpTail = nullptr;
    int32_t mCount = 0;
};

struct InputState {
    DCArray<InputMapper::RawEvent> mQueue;
    bool mbEventsEnabled = false;
    // Owned here and null until CreateRemapTable; platform codes are dropped while it is null.
    PlatformInputMapper* mpRemap = nullptr;
    // The held input codes, each with the x, y of its press.
    Map<int32_t, Vector2> mHeld;
    // The agent last found under cursor 0, held weakly, so an agent that has gone reads as none.
    InputAgentRef mRollover;
    MapperList mActive;
    MapperList mPending;
    bool mbInputTester = false;
};

InputState gInput;

// 0 and -1 stand for nothing to give back. Afterwards the value is 0, which makes DispatchEvent
// look the function up again by name.
void ReleaseRef(int32_t& ref) {
    if (ref != 0 && ref != -1) ScriptManager::Unref(ref);
    ref = 0;
}

Vector2 CursorLogical() { return Cursor::GetLogicalPosByIndex(0); }

Agent* AgentAtCursor() {
    InputAgentServices& services = GetInputAgentServices();
    if (!services.mpAgentAtScreenPos) return nullptr;
    const Vector2 pos = Cursor::GetViewportPosByIndex(0);
    return services.mpAgentAtScreenPos(int32_t(pos.x), int32_t(pos.y), true, nullptr);
}

// The agent's name put in for "<AGENT>" and every space made "_"; false when
// nothing was substituted.
bool SubstituteAgent(String& name, Agent* agent) {
    // 7 is the length of "<AGENT>"; a shorter name cannot contain it.
    if (!agent || name.size() < 7) return false;
    const size_t at = name.view().find(kAgentToken);
    if (at == std::string_view::npos) return false;
    String result(name, 0, at);
    result += GetInputAgentName(agent);
    result += String(name, at + 7);
    // Spaces change in the whole name, not just the inserted part: "Use_<AGENT>" with an agent
    // called "Old Man" becomes "Use_Old_Man".
    for (char& c : result)
        if (c == ' ') c = '_';
    name = result;
    return true;
}

// Numbers the mappings, so that one can be found again after the list around it has shifted.
uint32_t gMappingSerial = 0;

}  // namespace

// The lists' links, kept apart from the public face.
struct InputMapperLists {
    static MapperList& Of(int32_t which) { return which == 1 ? gInput.mActive : gInput.mPending; }
    // The mapper must be unlinked already, since its links are overwritten without a look at their
    // old values.
    static void Append(InputMapper* mapper, int32_t which) {
        MapperList& list = Of(which);
        mapper->mpPrev = list.mpTail;
        mapper->mpNext = nullptr;
        (list.mpTail ? list.mpTail->mpNext : list.mpHead) = mapper;
        list.mpTail = mapper;
        ++list.mCount;
        mapper->mList = which;
    }
    static void Unlink(InputMapper* mapper) {
        // A mapper in no list is left alone, so callers need not check first.
        if (mapper->mList == 0) return;
        MapperList& list = Of(mapper->mList);
        (mapper->mpPrev ? mapper->mpPrev->mpNext : list.mpHead) = mapper->mpNext;
        (mapper->mpNext ? mapper->mpNext->mpPrev : list.mpTail) = mapper->mpPrev;
        mapper->mpPrev = mapper->mpNext = nullptr;
        --list.mCount;
        mapper->mList = 0;
    }
    static void ReleaseHandlers(InputMapper* mapper) {
        std::set<int32_t> handlers;
        // Swapped out first, so the mapper already has no handlers while the references are being
        // given back.
        handlers.swap(mapper->mHandlers);
        for (int32_t ref : handlers)
            if (ref != -1) ScriptManager::Unref(ref);
    }
    static uint32_t NewSerial() { return ++gMappingSerial; }
};

// ---- mappings -------------------------------------------------------------------

InputMapper::EventMapping::EventMapping() : mSerial(InputMapperLists::NewSerial()) {}

// Neither the function reference nor the callbacks are copied: both mappings would later release
// the same ones. The copy looks its function up itself and gets its own serial, as it is a
// separate mapping.
InputMapper::EventMapping::EventMapping(const EventMapping& other)
    : mInputCode(other.mInputCode),
      mEvent(other.mEvent),
      mScriptFunction(other.mScriptFunction),
      mControllerIndexOverride(other.mControllerIndexOverride),
      mSerial(InputMapperLists::NewSerial()) {}

// The old reference and callbacks go, since they belong to the function and set-up being replaced.
// The serial stays, because this is still the same entry in its list.
InputMapper::EventMapping& InputMapper::EventMapping::operator=(const EventMapping& other) {
    if (this == &other) return *this;
    ReleaseFunctionRef();
    delete mpCallbacks;
    mpCallbacks = nullptr;
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = other.mScriptFunction;
    mControllerIndexOverride = other.mControllerIndexOverride;
    return *this;
}

// Takes everything over, the serial included, so a mapping moved inside its array is still found
// by DispatchEvent. The source is left with no reference and no callbacks, so its destructor
// releases nothing.
InputMapper::EventMapping::EventMapping(EventMapping&& other) noexcept
    : mInputCode(other.mInputCode),
      mEvent(other.mEvent),
      mScriptFunction(std::move(other.mScriptFunction)),
      mFunctionRef(other.mFunctionRef),
      mpCallbacks(other.mpCallbacks),
      mControllerIndexOverride(other.mControllerIndexOverride),
      mSerial(other.mSerial) {
    other.mFunctionRef = 0;
    other.mpCallbacks = nullptr;
}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(EventMapping&& other) noexcept {
    if (this == &other) return *this;
    // This mapping's own reference and callbacks are released before they are overwritten, or they
    // would be lost.
    ReleaseFunctionRef();
    delete mpCallbacks;
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = std::move(other.mScriptFunction);
    mFunctionRef = other.mFunctionRef;
    mpCallbacks = other.mpCallbacks;
    mControllerIndexOverride = other.mControllerIndexOverride;
    mSerial = other.mSerial;
    other.mFunctionRef = 0;
    other.mpCallbacks = nullptr;
    return *this;
}

InputMapper::EventMapping::~EventMapping() {
    ReleaseFunctionRef();
    delete mpCallbacks;
}

void InputMapper::EventMapping::ReleaseFunctionRef() { ReleaseRef(mFunctionRef); }

// ---- the mapper -------------------------------------------------------------------

InputMapper::InputMapper(const InputMapper& other) : mName(other.mName) {
    // Goes through the mapping's copy constructor, so cached references and callbacks stay with
    // the other mapper. Handlers and list membership are not copied either.
    for (int32_t i = 0; i < other.mMappedEvents.GetSize(); ++i)
        mMappedEvents.PushBack(EventMapping(other.mMappedEvents[i]));
}

InputMapper::~InputMapper() {
    SetActive(false);
    // Needed besides SetActive, which returns early for an inactive mapper without touching its
    // handlers.
    InputMapperLists::ReleaseHandlers(this);
    mpOwnRecord = nullptr;
}

// Setting the present state again does nothing. A real change drops the cached function
// references, so the names are resolved afresh at the next matching event.
void InputMapper::SetActive(bool active) {
    if (mbActive == active) return;
    for (int32_t i = 0; i < mMappedEvents.GetSize(); ++i)
        mMappedEvents[i].ReleaseFunctionRef();
    mbActive = active;
    if (active) {
        // An active mapper holds one lock on its own record, balanced by the -1 on deactivation.
        if (mpOwnRecord) mpOwnRecord->AdjustLockCount(1);
        if (mList == 1) InputMapperLists::Unlink(this);
        if (mList == 2) return;
        // Joins the pending list, not the active one: a mapper activated from a handler sees no
        // event of the pass under way, and ProcessEvents moves it over at the start of the next.
        InputMapperLists::Append(this, 2);
        return;
    }
    // Deactivation also ends the script handlers; they have to be added again before a later
    // activation calls them.
    InputMapperLists::ReleaseHandlers(this);
    if (mpOwnRecord) mpOwnRecord->AdjustLockCount(-1);
    InputMapperLists::Unlink(this);
}

bool InputMapper::IsValidIndex(int32_t index) const {
    if (index >= 0 && index < mMappedEvents.GetSize()) return true;
    AppLog("input map \"%s\": mapping %d is outside its %d mappings", mName.c_str(), index,
           mMappedEvents.GetSize());
    return false;
}

int32_t InputMapper::AddEvent(int32_t code, int32_t event, const String& function,
                              int32_t controllerOverride) {
    const int32_t index = mMappedEvents.GetSize();
    EventMapping mapping;
    mapping.mInputCode = code;
    mapping.mEvent = event;
    mapping.mScriptFunction = function;
    mapping.mControllerIndexOverride = controllerOverride;
    if (mMappedEvents.GetSize() == mMappedEvents.GetCapacity()) {
        const int32_t capacity = mMappedEvents.GetCapacity();
        mMappedEvents.Resize(capacity > 10 ? capacity : 10);
    }
    // Returns -1 when the array could not take the mapping. Otherwise the index is the old size,
    // as mappings are added at the end.
    if (!mMappedEvents.PushBack(std::move(mapping))) return -1;
    ++mMappingChanges;
    return index;
}

int32_t InputMapper::AddEventWithCallback(int32_t code, int32_t event, FunctionBase* callback,
                                          int32_t controllerOverride) {
    const int32_t index = AddEvent(code, event, String(), controllerOverride);
    if (index < 0 || !AddEventCallback(index, callback)) {
        // A callback that could not be attached is deleted here, so the caller must not touch it
        // afterwards. The result speaks for the mapping alone: a null callback still gives a valid
        // index.
        delete callback;
        return index;
    }
    return index;
}

bool InputMapper::AddEventCallback(int32_t index, FunctionBase* callback) {
    if (!callback || !IsValidIndex(index)) return false;
    EventMapping& mapping = mMappedEvents[index];
    // The list is made with the first callback, so a mapping without any carries a null pointer.
    if (!mapping.mpCallbacks) mapping.mpCallbacks = new CallbackList();
    return mapping.mpCallbacks->Add(callback);
}

bool InputMapper::RemoveEvent(int32_t index) {
    if (!IsValidIndex(index)) return false;
    // Later mappings move down by one, so indices kept by callers go stale. The counter below
    // tells a running DispatchEvent to find its place again.
    mMappedEvents.RemoveElement(index);
    ++mMappingChanges;
    return true;
}

bool InputMapper::SetEventInput(int32_t index, int32_t code) {
    if (!IsValidIndex(index)) return false;
    // An edit in place leaves mMappingChanges alone, as no mapping moves.
    mMappedEvents[index].mInputCode = code;
    return true;
}

bool InputMapper::SetEventType(int32_t index, int32_t event) {
    if (!IsValidIndex(index)) return false;
    mMappedEvents[index].mEvent = event;
    return true;
}

bool InputMapper::SetEventControllerOverride(int32_t index, int32_t controllerOverride) {
    if (!IsValidIndex(index)) return false;
    mMappedEvents[index].mControllerIndexOverride = controllerOverride;
    return true;
}

bool InputMapper::SetEventFunction(int32_t index, const String& name) {
    // A reference of 0 leaves the function to be looked up at the next matching event.
    return SetEventFunctionAndRef(index, name, 0);
}

// On success the mapping owns ref and will release it; on a bad index it stays with the caller.
bool InputMapper::SetEventFunctionAndRef(int32_t index, const String& name, int32_t ref) {
    if (!IsValidIndex(index)) return false;
    EventMapping& mapping = mMappedEvents[index];
    const size_t paren = name.view().rfind('(');
    mapping.ReleaseFunctionRef();
    // Cuts at the last opening parenthesis, so "OnClick()" is stored as "OnClick", the bare name
    // that the global lookup needs.
    mapping.mScriptFunction = paren == std::string_view::npos ? name : String(name, 0, paren);
    mapping.mFunctionRef = ref;
    return true;
}

void InputMapper::ClearEvents() {
    mMappedEvents.Clear();
    ++mMappingChanges;
}

void InputMapper::AddHandler(int32_t ref) {
    mHandlers.insert(ref);
    // The first handler activates the mapper. Adding the same reference again leaves the set at
    // one, and SetActive then returns at once.
    if (mHandlers.size() == 1) SetActive(true);
}

void InputMapper::RemoveHandler(int32_t ref) {
    if (mHandlers.erase(ref) == 0) return;
    if (ref != -1) ScriptManager::Unref(ref);
    // The last handler to leave deactivates the mapper, however it had become active.
    if (mHandlers.empty()) SetActive(false);
}

void InputMapper::DispatchEvent(const RawEvent& event) {
    if (!mbActive) return;
    // An empty filter lets the event reach every active mapper; otherwise this one has to be
    // listed.
    if (event.mIMAPFilter.GetSize() > 0 &&
        std::find(event.mIMAPFilter.begin(), event.mIMAPFilter.end(), this) == event.mIMAPFilter.end())
        return;
    HandleObjectInfo* record = mpOwnRecord;
    // A handler may deactivate this mapper and so drop its own lock; this extra one covers the
    // walk. The local pointer ensures that the same record gets the matching -1, even if
    // mpOwnRecord has changed by then.
    if (record) record->AdjustLockCount(1);
    // The size is read again on each turn, because the calls below may add or remove mappings.
    for (int32_t i = 0; i < mMappedEvents.GetSize();) {
        EventMapping& mapping = mMappedEvents[i];
        // kTypeBoth accepts event types 0 and 1 and no others; any other mapping needs the exact
        // type.
        const bool matches =
            mapping.mInputCode == event.mInputCode &&
            (mapping.mEvent == event.mEventType ||
             (mapping.mEvent == kTypeBoth && (event.mEventType == 0 || event.mEventType == 1)));
        if (!matches) {
            ++i;
            continue;
        }
        // Everything the calls need is read now: a handler may change the list.
        String name = mapping.mScriptFunction;
        Agent* agent = event.mAgent.Get();
        const bool substituted = SubstituteAgent(name, agent);
        const int32_t code = mapping.mInputCode;
        const int32_t type = mapping.mEvent;
        // An override of -1 passes the event's own controller on. For an event from controller 2,
        // an override of -1 gives 2 and an override of 0 gives 0.
        const int32_t controller = mapping.mControllerIndexOverride == -1 ? event.mControllerIndex
                                                                          : mapping.mControllerIndexOverride;
        const uint32_t changes = mMappingChanges;
        const uint32_t serial = mapping.mSerial;
        // Handlers take the place of the mapping's own function: when there are some, each is
        // called and handed the name; when there are none, the function of that name is called.
        if (mHandlers.empty()) {
            // A name made for one agent is not kept for the next.
            if (substituted) {
                const int32_t ref = ScriptManager::GetGlobalFunctionRef(name);
                if (ref) {
                    ScriptManager::CallInputHandlerRef(ref, code, type, event.mX, event.mY, agent,
                                                       controller);
                    ScriptManager::Unref(ref);
                }
            } else {
                // Looked up at the first match and kept for later ones. A result of 0 is not kept,
                // so a function that is defined later is still found.
                if (mapping.mFunctionRef == 0)
                    mapping.mFunctionRef = ScriptManager::GetGlobalFunctionRef(name);
                if (const int32_t ref = mapping.mFunctionRef)
                    ScriptManager::CallInputHandlerRef(ref, code, type, event.mX, event.mY, agent,
                                                       controller);
            }
        } else {
            // Works on a copy, since a handler may add or remove handlers and so invalidate
            // iterators into the set.
            const std::vector<int32_t> handlers(mHandlers.begin(), mHandlers.end());
            for (int32_t ref : handlers) {
                if (!mbActive) break;
                // A handler removed by an earlier call has had its reference released and must not
                // be called.
                if (ref == -1 || mHandlers.count(ref) == 0) continue;
                ScriptManager::CallInputHandlerByName(code, type, event.mX, event.mY, agent, controller, ref,
                                                      name);
            }
        }
        if (changes != mMappingChanges) {
            // The list changed under the calls: the walk goes on after the
            // mapping where it is now, or, when it was removed, from the
            // same index, which names its successor; a removed mapping's
            // callbacks are not run.
            int32_t now = -1;
            // If mapping 2 was running and its handler removed mapping 0, the serial turns up at
            // index 1; the walk then goes on at 2, which was 3 before.
            for (int32_t j = 0; j < mMappedEvents.GetSize() && now < 0; ++j)
                if (mMappedEvents[j].mSerial == serial) now = j;
            if (now < 0) {
                if (!mbActive) break;
                continue;
            }
            i = now;
        }
        if (mMappedEvents[i].mpCallbacks) {
            // Callbacks get a copy, so what they write into it does not reach later mappings or
            // mappers.
            RawEvent copy = event;
            mMappedEvents[i].mpCallbacks->Call(&copy, nullptr);
        }
        if (!mbActive) break;
        ++i;
    }
    if (record) record->AdjustLockCount(-1);
}

// ---- the queue ----------------------------------------------------------------

void InputMapper::QueueEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller,
                             InputMapper** target) {
    // target limits the event to one mapper and is set to null on the way out, so a caller that
    // queues several events needs a fresh pointer for each.
    InputMapper* only = target ? *target : nullptr;
    if (target) *target = nullptr;
    // Platform codes never enter the queue themselves: with the default table, 0x1080 is queued as
    // 816 and as 768. The enabled check below still applies, as the remapped events come back
    // through this function.
    if (code & kPlatformCodeFlag) {
        if (gInput.mpRemap && gInput.mpRemap->HasSource(code))
            gInput.mpRemap->QueueRemappedEvent(code, type, x, y, agent, controller, &only);
        return;
    }
    if (!gInput.mbEventsEnabled) return;
    RawEvent event;
    event.mInputCode = code;
    event.mEventType = type;
    event.mX = x;
    event.mY = y;
    event.mControllerIndex = controller;
    if (only) event.mIMAPFilter.Add(only);
    event.mAgent.Set(agent);
    DCArray<RawEvent>& queue = gInput.mQueue;
    if (queue.GetSize() == queue.GetCapacity() && !queue.Resize(std::max(queue.GetCapacity(), 10))) {
        AppLog("Input event %d dropped: no memory for the event queue", code);
        // A full queue that cannot grow loses the new event; those already queued are kept.
        return;
    }
    queue.PushBack(std::move(event));
}

void InputMapper::QueueRemappedEvent(int32_t code, int32_t type, float x, float y, Agent* agent,
                                     int32_t controller, InputMapper** target) {
    // Without a table the event is dropped, yet target is still cleared, as it is in the other
    // case.
    if (gInput.mpRemap) {
        gInput.mpRemap->QueueRemappedEvent(code, type, x, y, agent, controller, target);
    } else if (target) {
        *target = nullptr;
    }
}

Agent* InputMapper::GetRolloverAgent() { return gInput.mRollover.Get(); }
void InputMapper::ResetRolloverAgent() { gInput.mRollover.Reset(); }

void InputMapper::SetEventsEnabled(bool enabled) { gInput.mbEventsEnabled = enabled; }
bool InputMapper::AreEventsEnabled() { return gInput.mbEventsEnabled; }
int32_t InputMapper::GetQueuedCount() { return gInput.mQueue.GetSize(); }

void InputMapper::ProcessEvents() {
    // Comes first, because both the search for the agent under the cursor and the rollover events
    // below read cursor 0.
    Cursor::UpdateFromPointers();
    if (gInput.mbEventsEnabled) {
        const bool window = GameWindow::Get() != nullptr;
        // Unlink moves the head on, which is what ends the loop.
        while (InputMapper* mapper = gInput.mPending.mpHead) {
            InputMapperLists::Unlink(mapper);
            InputMapperLists::Append(mapper, 1);
            if (Agent* rollover = window ? gInput.mRollover.Get() : nullptr) {
                const Vector2 at = CursorLogical();
                InputMapper* only = mapper;
                // The agent under the cursor was announced before this mapper was active, so the
                // mapper gets a rollover of its own; the filter keeps the others from hearing it
                // twice.
                QueueEvent(kRolloverCode, kTypeDown, at.x, at.y, rollover, -1, &only);
            }
        }
        if (window) {
            Agent* found = AgentAtCursor();
            Agent* current = gInput.mRollover.Get();
            const Vector2 at = CursorLogical();
            // Moving from one agent to another queues an up for the old and then a down for the
            // new. Staying on the same agent queues nothing, and an agent that has gone gets no
            // up, as the weak reference already reads null.
            if (found && found != current) {
                if (current) QueueEvent(kRolloverCode, kTypeUp, at.x, at.y, current, -1, nullptr);
                gInput.mRollover.Set(found);
                QueueEvent(kRolloverCode, kTypeDown, at.x, at.y, found, -1, nullptr);
            } else if (!found && current) {
                QueueEvent(kRolloverCode, kTypeUp, at.x, at.y, current, -1, nullptr);
                gInput.mRollover.Reset();
            }
        }
        // Handlers may queue more: those are delivered in this pass, each
        // from a copy, since the queue may move as it grows.
        for (int32_t i = 0; i < gInput.mQueue.GetSize(); ++i) {
            const RawEvent event = gInput.mQueue[i];
            // The held codes change before delivery, so a handler that calls IsKeyPressed sees the
            // state with this event included. A repeated down replaces the stored position.
            if (event.mEventType == kTypeDown)
                gInput.mHeld[event.mInputCode] = Vector2(event.mX, event.mY);
            else if (event.mEventType == kTypeUp)
                gInput.mHeld.erase(event.mInputCode);
            for (InputMapper* mapper = gInput.mActive.mpHead; mapper;) {
                mapper->DispatchEvent(event);
                mapper = mapper->mpNext;
            }
        }
    }
    // Runs with events disabled too, so events queued earlier are discarded and do not turn up
    // once events are enabled again.
    gInput.mQueue.Clear();
}

bool InputMapper::IsKeyPressed(int32_t code) { return gInput.mHeld.count(code) != 0; }

// out is the default vector for a code that is not held; the return value tells that apart from a
// press at 0, 0.
bool InputMapper::GetKeyValue(int32_t code, Vector2& out) {
    auto found = gInput.mHeld.find(code);
    out = found == gInput.mHeld.end() ? Vector2() : found->second;
    return found != gInput.mHeld.end();
}

void InputMapper::ReleaseAllScriptRefs() {
    for (MapperList* list : {&gInput.mActive, &gInput.mPending})
        for (InputMapper* mapper = list->mpHead; mapper; mapper = mapper->mpNext)
            InputMapperLists::ReleaseHandlers(mapper);
}

void InputMapper::Shutdown() {
    for (MapperList* list : {&gInput.mActive, &gInput.mPending})
        while (InputMapper* mapper = list->mpHead) {
            InputMapperLists::ReleaseHandlers(mapper);
            // Takes the mapper off its list, so the next turn finds a new head. The mapper itself
            // is not deleted.
            mapper->SetActive(false);
        }
    gInput.mHeld.clear();
    gInput.mRollover.Reset();
    gInput.mQueue.Clear();
}

// Works on the active list alone; mappers still pending stay there and become active in the next
// pass.
void InputMapper::DeactivateAll() {
    while (InputMapper* mapper = gInput.mActive.mpHead)
        mapper->SetActive(false);
}

InputMapper* InputMapper::GetFirstActive() { return gInput.mActive.mpHead; }
InputMapper* InputMapper::GetNextActive(InputMapper* mapper) { return mapper ? mapper->mpNext : nullptr; }
bool InputMapper::IsPending(const InputMapper* mapper) { return mapper && mapper->mList == 2; }
void InputMapper::ToggleInputTester() { gInput.mbInputTester = !gInput.mbInputTester; }

// ---- the remap table ------------------------------------------------------------

void PlatformInputMapper::AddMapping(int32_t source, int32_t target) {
    if (mMappings.GetSize() == mMappings.GetCapacity()) {
        const int32_t capacity = mMappings.GetCapacity();
        mMappings.Resize(capacity > 4 ? capacity : 4);
    }
    mMappings.PushBack(EventMapping{source, target});
    // One bit per target below 4096, in 64-bit words: 816 sets bit 48 of word 12. A target outside
    // that range gets no bit, so GetRemappedSources reports no sources for it.
    if (target >= 0 && target < 4096) mTargets[target >> 6] |= 1ull << (target & 63);
    // Sources are marked by their low 12 bits: 0x1100 becomes 256, which is bit 0 of word 4.
    const int32_t low = source & 0xFFF;
    mSources[low >> 6] |= 1ull << (low & 63);
}

void PlatformInputMapper::ReplaceSource(int32_t target, int32_t oldSource, int32_t newSource) {
    for (int32_t i = 0; i < mMappings.GetSize(); ++i)
        if (mMappings[i].mPlatformInputCode == oldSource && mMappings[i].mInputCode == target)
            mMappings[i].mPlatformInputCode = newSource;
    // The old source's bit stays set, because another pair may still use it. A leftover bit costs
    // no more than a fruitless search through the pairs.
    const int32_t low = newSource & 0xFFF;
    mSources[low >> 6] |= 1ull << (low & 63);
}

bool PlatformInputMapper::HasSource(int32_t source) const {
    const int32_t low = source & 0xFFF;
    // Codes with equal low 12 bits share a bit, so true means that a pair may exist; the search
    // through the pairs decides.
    return (mSources[low >> 6] >> (low & 63)) & 1;
}

bool PlatformInputMapper::HasTarget(int32_t target) const {
    return target >= 0 && target < 4096 && ((mTargets[target >> 6] >> (target & 63)) & 1);
}

void PlatformInputMapper::QueueRemappedEvent(int32_t code, int32_t type, float x, float y, Agent* agent,
                                             int32_t controller, InputMapper** target) {
    InputMapper* only = target ? *target : nullptr;
    if (target) *target = nullptr;
    if (!HasSource(code)) return;  // a clear bit proves no pair has the code
    for (int32_t i = 0; i < mMappings.GetSize(); ++i) {
        if (mMappings[i].mPlatformInputCode != code) continue;
        // A fresh copy for each pair, since QueueEvent clears it and the second target would
        // otherwise reach all mappers. Targets should be generic codes, as a platform code would
        // pass through the table again.
        InputMapper* each = only;
        InputMapper::QueueEvent(mMappings[i].mInputCode, type, x, y, agent, controller, &each);
    }
}

void InputMapper::CreateRemapTable() {
    // A source may appear more than once, and its events are queued in this order. Targets do not
    // follow the source order throughout: 0x1109 (Xbox Back) gives 518 and 0x1108 (Xbox Start)
    // gives 519.
    static constexpr int32_t kDefaults[][2] = {
        {0x1080, 816}, {0x1080, 768}, {0x1081, 817}, {0x1081, 769}, {0x1100, 512}, {0x1100, 768},
        {0x1101, 513}, {0x1101, 769}, {0x1102, 514}, {0x1103, 515}, {0x1104, 516}, {0x1105, 517},
        {0x1109, 518}, {0x1108, 519}, {0x1106, 520}, {0x1107, 521}, {0x110A, 522}, {0x110B, 523},
        {0x110C, 527}, {0x110D, 526}, {0x110E, 524}, {0x110F, 525},
    };
    auto* table = new PlatformInputMapper();
    for (const auto& [source, target] : kDefaults)
        table->AddMapping(source, target);
    // Deleted once the new table is complete, so a second call replaces the table, and mappings
    // added to the old one are gone.
    delete gInput.mpRemap;
    gInput.mpRemap = table;
}

void InputMapper::DestroyRemapTable() {
    PlatformInputMapper* table = gInput.mpRemap;
    gInput.mpRemap = nullptr;
    delete table;
}

PlatformInputMapper* InputMapper::GetRemapTable() { return gInput.mpRemap; }

void InputMapper::GetRemappedSources(int32_t target, DCArray<int32_t>& out) {
    // Emptied before the early return, so the caller never sees results from an earlier call.
    out.Clear();
    PlatformInputMapper* table = gInput.mpRemap;
    if (!table || !table->HasTarget(target)) return;
    for (int32_t i = 0; i < table->mMappings.GetSize(); ++i)
        if (table->mMappings[i].mInputCode == target) out.PushBack(table->mMappings[i].mPlatformInputCode);
}

// ---- meta operations ------------------------------------------------------------

int32_t InputMapper::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData) {
    // Any result other than success is reported as a plain failure.
    return Meta::DefaultSerialize(object, d, m, userData) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t InputMapper::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    auto* mapper = static_cast<InputMapper*>(object);
    auto* name = static_cast<const String*>(userData);
    if (!mapper || !name) return eMetaOp_Fail;
    mapper->mName = *name;
    return eMetaOp_Succeed;
}

int32_t InputMapper::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData) {
    auto* mapper = static_cast<InputMapper*>(object);
    if (!mapper) return eMetaOp_Fail;
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    // When registration fails, the mapper keeps its old record and the lock on it.
    if (result == eMetaOp_Succeed) {
        HandleObjectInfo* record = static_cast<HandleObjectInfo*>(userData);
        // An active mapper moves its lock to the new record.
        if (mapper->mbActive && mapper->mpOwnRecord) mapper->mpOwnRecord->AdjustLockCount(-1);
        mapper->mpOwnRecord = record;
        // Restores the rule that an active mapper holds one lock on the record in mpOwnRecord, so
        // that a later deactivation takes it off the right one.
        if (mapper->mbActive && record) record->AdjustLockCount(1);
    }
    return result;
}
