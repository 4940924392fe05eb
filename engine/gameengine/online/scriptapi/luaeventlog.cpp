// The event-log script functions: scripts create named logs over event
// storages of the object cache, choose the keys they keep, pause them,
// record events on the calling thread's event context, read stored events
// back, trim them and hand them to the uploader. A name no log has, or a
// storage that does not load, makes a function do nothing and answer its
// neutral value; none of them writes a message.
#include "gameengine/online/scriptapi/luaeventlog.h"

#include <lua.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/diag/performancemonitor.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventlogstore.h"
#include "gameengine/online/eventlog/eventloguploader.h"
#include "gameengine/online/eventlog/eventstorage.h"
#include "gameengine/online/eventlog/sessioneventlog.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

using Value = EventLoggerEvent::Value;

constexpr const char* kSourceModule = "luaeventlog";
// Every value a script adds has this severity.
constexpr int8_t kSeverity = 10;
// The timing keys of CreateEventLogEvent: the accumulated game time and the
// mean frame delta of the last 16 frames.
constexpr Symbol kGameTimeKey{0x4BD6A30FA6DCD355ull};
constexpr Symbol kMeanFrameDeltaKey{0x1E32EF593A270D86ull};
constexpr uint32_t kNoUpperBound = 0xFFFFFFFFu;

// A string or number argument hashed as text; the empty Symbol otherwise.
Symbol TextSymbol(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return Symbol();
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    const Symbol symbol(String(text, length));
    lua_pop(L, 1);
    return symbol;
}

// The values of a table (its keys ignored) hashed as text; a value that is
// neither text nor a number adds the empty Symbol. Anything but a table
// gives no tags.
std::set<Symbol> ReadTags(lua_State* L, int index) {
    std::set<Symbol> tags;
    if (!lua_istable(L, index)) return tags;
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        tags.insert(TextSymbol(L, -1));
        lua_pop(L, 1);
    }
    return tags;
}

// A number or numeric string is a double (the script's float widened);
// anything else a Symbol.
Value ReadValue(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number number = lua_tonumberx(L, index, &isNumber);
    if (isNumber) return Value::MakeDouble(double(float(number)), kSeverity);
    return Value::MakeSymbol(ScriptManager::GetSymbolFromStack(L, index), kSeverity);
}

// Adds the argument under the key to the calling thread's current event:
// a number summed into the key's first number, a Symbol appended unless the
// key holds it already.
void AddData(Symbol key, lua_State* L, int index) {
    const Value value = ReadValue(L, index);
    if (value.mType == EventLoggerEvent::eEventValue_Double)
        EventLogger::AddNumber(key, value.GetDouble(), kSeverity, eEventMerge_Add);
    else
        EventLogger::AddSymbol(key, value.GetSymbol(), kSeverity, eEventMerge_Append);
}

void PushValue(lua_State* L, const Value& value) {
    switch (value.mType) {
        case EventLoggerEvent::eEventValue_Symbol:
            ScriptPushSymbolValue(L, value.GetSymbol());
            break;
        case EventLoggerEvent::eEventValue_Integer:
            lua_pushnumber(L, lua_Number(value.GetInteger()));
            break;
        case EventLoggerEvent::eEventValue_Double:
            lua_pushnumber(L, value.GetDouble());
            break;
        default:
            lua_pushnil(L);
            break;
    }
}

// A storage id from a script number: a negative number wraps as a 32-bit
// integer does (-1 is 0xFFFFFFFF), one out of range is capped, NaN is 0.
uint32_t ReadEventId(const ScriptCallFrame& frame, int position) {
    const double number = double(frame.GetNumber(position));
    if (number != number) return 0;
    if (number < 0) return uint32_t(int32_t(std::max(number, -2147483648.0)));
    if (number >= double(kNoUpperBound)) return kNoUpperBound;
    return uint32_t(number);
}

// The storage argument: a name (extension "estore" added when it has none),
// a Symbol, or a handle script object of a storage. The empty handle for
// anything else, a handle of another type included.
Handle<EventStorage> ReadStorage(lua_State* L, int index) {
    MetaClassDescription* type = GetMetaClassDescription<EventStorage>();
    HandleBase handle = ScriptManager::GetResourceHandle(L, index, type);
    const HandleObjectInfo* info = handle.GetObjectInfo();
    if (handle.IsEmpty() || !info || info->mpType != type) return Handle<EventStorage>();
    return Handle<EventStorage>(handle);
}

// The storage in memory, loaded now when it can be; null otherwise.
EventStorage* Loaded(const Handle<EventStorage>& storage) {
    return storage.IsEmpty() ? nullptr : storage.GetObject();
}

EventLog_Store* FindLog(const String& name) { return EventLog_Store::Find(name); }

int PushBool(ScriptCallFrame& frame, bool value) {
    lua_pushboolean(frame.GetState(), value ? 1 : 0);
    return frame.Results();
}

// ---- logs -------------------------------------------------------------------

// A new storage of the object cache for a log created without one, at the
// cache address of the name with the extension "estore". A storage the
// cache holds there already goes first (the log of the name lets it go, as
// its replacement would); one that something else still holds is emptied
// and taken instead, so the address never loses track of a live object.
Handle<EventStorage> MakeCachedStorage(const String& name) {
    MetaClassDescription* type = GetMetaClassDescription<EventStorage>();
    String fileName = name;
    fileName.SetExtension(EventStorage::kExtension);
    const ResourceAddress address(Symbol(fileName), eResourceAddress_Cache);
    HandleBase found;
    ObjCacheMgr::FindCachedObject(found, address);
    HandleObjectInfo* info = found.GetObjectInfo();
    if (!found.IsEmpty() && info && info->mpType == type && info->GetLoadedObject()) {
        EventLog_Store::Remove(name);
        if (!info->Unload()) {
            auto* held = static_cast<EventStorage*>(info->GetLoadedObject());
            held->RemoveEventsInRange(0, kNoUpperBound);
            held->SetPageSize(0);
            return Handle<EventStorage>(found);
        }
    }
    auto* storage = new EventStorage;
    storage->SetName(fileName);
    HandleBase made;
    ObjCacheMgr::AddCachedObject(made, address, storage, type);
    if (made.IsEmpty() || made.GetObjectInfo()->GetLoadedObject() != storage) {
        type->Delete(storage);
        return Handle<EventStorage>();
    }
    return Handle<EventStorage>(made);
}

int luaEventLogCreate(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const int count = frame.ArgCount();
    // The session log of this name runs: nothing changes.
    if (FindLog(SessionEventLog::GetLogName(name))) {
        frame.Clear();
        return frame.Results();
    }
    const std::set<Symbol> tags = ReadTags(L, 2);
    Handle<EventStorage> storage;
    if (count < 3) {
        storage = MakeCachedStorage(name);
    } else {
        storage = ReadStorage(L, 3);
        if (EventStorage* loaded = Loaded(storage))
            if (count >= 4) loaded->SetPageSize(frame.GetInteger(4));
    }
    frame.Clear();
    // The one tag set filters both the events and the keys kept.
    if (Loaded(storage)) EventLog_Store::Create(name, storage, tags, tags);
    return frame.Results();
}

int luaEventLogAddTags(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const std::set<Symbol> eventTags = ReadTags(L, 2);
    const std::set<Symbol> dataTags = ReadTags(L, 3);
    frame.Clear();
    if (EventLog_Store* log = FindLog(name)) {
        for (Symbol tag : eventTags)
            log->AddEventKey(tag);
        for (Symbol tag : dataTags)
            log->AddKeptKey(tag);
    }
    return frame.Results();
}

int luaEventLogRemove(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    EventLog_Store::Remove(name);
    return frame.Results();
}

int luaEventLogActive(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    return PushBool(frame, FindLog(name) != nullptr);
}

int luaEventLogIsPaused(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    const EventLog_Store* log = FindLog(name);
    return PushBool(frame, log && log->mbPaused);
}

int luaEventLogSetPaused(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const bool paused = frame.GetBoolean(2);
    frame.Clear();
    if (EventLog_Store* log = FindLog(name)) {
        // Deliveries on other threads read the flag under this lock.
        EventLogger::LockDelivery();
        log->mbPaused = paused;
        EventLogger::UnlockDelivery();
    }
    return frame.Results();
}

// Leaves its arguments in place: they come back ahead of the name.
int luaEventLogGetActiveSessionLogName(lua_State* L) {
    const String name = SessionEventLog::GetActiveSessionLogName();
    if (name.empty())
        lua_pushnil(L);
    else
        ScriptPushString(L, name);
    return lua_gettop(L);
}

int luaGetSessionEventLogName(lua_State* L) {
    ScriptCallFrame frame(L);
    const String prefix = frame.GetString(1);
    frame.Clear();
    ScriptPushString(L, SessionEventLog::GetLogName(prefix));
    return frame.Results();
}

int luaCreateSessionEventLog(lua_State* L) {
    ScriptCallFrame frame(L);
    const String prefix = frame.GetString(1);
    const std::set<Symbol> eventTags = ReadTags(L, 2);
    const std::set<Symbol> dataTags = ReadTags(L, 3);
    frame.Clear();
    return PushBool(frame, SessionEventLog::Create(prefix, eventTags, dataTags));
}

// ---- events -------------------------------------------------------------------

int luaCreateEventLogEvent(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol key(frame.GetString(1));
    const bool withTiming = frame.ArgCount() >= 3 && frame.GetBoolean(3);
    EventLogger::BeginEvent(kSourceModule, __LINE__);
    if (withTiming) {
        EventLogger::AddNumber(kGameTimeKey, double(GameEngine::GetTotalTime()), kSeverity, eEventMerge_Add);
        EventLogger::AddNumber(kMeanFrameDeltaKey, double(GameEngine::GetAverageDeltaTime()), kSeverity,
                               eEventMerge_Add);
    }
    AddData(key, L, 2);
    EventLogger::EndEvent();
    frame.Clear();
    return frame.Results();
}

int luaEventLogBeginEvent(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    EventLogger::BeginEvent(kSourceModule, __LINE__);
    return frame.Results();
}

int luaEventLogAddData(lua_State* L) {
    ScriptCallFrame frame(L);
    AddData(Symbol(frame.GetString(1)), L, 2);
    frame.Clear();
    return frame.Results();
}

int luaEventLogEndEvent(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    EventLogger::EndEvent();
    return frame.Results();
}

// ---- reading stored events ------------------------------------------------------

struct EventQuery {
    Symbol mTag;
    bool mbFiltered = false;
    Value mData;
};

struct QueryMatch {
    uint32_t mId;
    Symbol mTag;
    Value mData;
};

// Raw field access: a table's metamethods are never run from here.
void PushRawField(lua_State* L, int table, const char* field) {
    lua_pushstring(L, field);
    lua_rawget(L, table);
}

// Every entry of the query table, sorted by tag (unsigned order; equal tags
// in the order read). A table entry sets the tag from its field "tag" and
// the data filter from its field "data" (a number filters by number, any
// other value by Symbol); other fields are passed over. An
// entry that is no table asks for the empty tag.
std::vector<EventQuery> ReadQueries(lua_State* L, int index) {
    std::vector<EventQuery> queries;
    if (!lua_istable(L, index)) return queries;
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        EventQuery query;
        if (lua_istable(L, -1)) {
            const int entry = lua_absindex(L, -1);
            PushRawField(L, entry, "tag");
            query.mTag = ScriptManager::GetSymbolFromStack(L, -1);
            lua_pop(L, 1);
            // Only a number filters by number: a numeric text filters by
            // its Symbol, as any other text does.
            PushRawField(L, entry, "data");
            if (lua_type(L, -1) == LUA_TNUMBER) {
                query.mbFiltered = true;
                query.mData = Value::MakeDouble(double(float(lua_tonumber(L, -1))), kSeverity);
            } else if (!lua_isnil(L, -1)) {
                query.mbFiltered = true;
                query.mData = Value::MakeSymbol(ScriptManager::GetSymbolFromStack(L, -1), kSeverity);
            }
            lua_pop(L, 1);
        }
        queries.push_back(query);
        lua_pop(L, 1);
    }
    std::stable_sort(queries.begin(), queries.end(),
                     [](const EventQuery& a, const EventQuery& b) { return a.mTag.GetCRC() < b.mTag.GetCRC(); });
    return queries;
}

// Pushes {id = ..., tag = Symbol, data = value} (no tag when null).
void PushEntry(lua_State* L, const uint32_t* id, Symbol tag, const Value& data) {
    lua_createtable(L, 0, 3);
    if (id) {
        lua_pushnumber(L, lua_Number(*id));
        lua_setfield(L, -2, "id");
    }
    ScriptPushSymbolValue(L, tag);
    lua_setfield(L, -2, "tag");
    PushValue(L, data);
    lua_setfield(L, -2, "data");
}

int luaQueryEventLog(lua_State* L) {
    ScriptCallFrame frame(L);
    const std::vector<EventQuery> queries = ReadQueries(L, 2);
    const Handle<EventStorage> storage = ReadStorage(L, 1);
    frame.Clear();
    // The matches are collected first: nothing of the storage is held while pushing.
    std::vector<QueryMatch> matches;
    if (EventStorage* loaded = Loaded(storage)) {
        for (EventStorage::Iterator it = loaded->Begin(); it.IsValid(); it.Next()) {
            const EventLoggerEvent* event = it.Get();
            for (const EventQuery& query : queries) {
                const EventLoggerEvent::KeyEntry* entry = event->FindKey(query.mTag);
                if (!entry) continue;
                for (const Value* v = entry->mpFirstValue; v; v = v->mpNext)
                    if (!query.mbFiltered || v->Equals(query.mData))
                        matches.push_back({event->mEventID, query.mTag, *v});
            }
        }
    }
    lua_createtable(L, int(matches.size()), 0);
    int32_t index = 0;
    for (const QueryMatch& match : matches) {
        PushEntry(L, &match.mId, match.mTag, match.mData);
        lua_rawseti(L, -2, ++index);
    }
    return frame.Results();
}

int luaGetLastEventLogEvent(lua_State* L) {
    ScriptCallFrame frame(L);
    // Any resource argument; only a storage has events.
    HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    const HandleObjectInfo* info = handle.GetObjectInfo();
    EventStorage* storage = nullptr;
    if (!handle.IsEmpty() && info && info->mpType == GetMetaClassDescription<EventStorage>())
        storage = static_cast<EventStorage*>(handle.GetObject());
    bool found = false;
    uint32_t id = 0;
    std::vector<std::pair<Symbol, Value>> values;
    if (storage) {
        EventStorage::Iterator last = storage->Last();
        if (const EventLoggerEvent* event = last.IsValid() ? last.Get() : nullptr) {
            found = true;
            id = event->mEventID;
            for (const EventLoggerEvent::KeyEntry* k = event->mpFirstKey; k; k = k->mpNext)
                for (const Value* v = k->mpFirstValue; v; v = v->mpNext)
                    values.emplace_back(k->mKey, *v);
        }
    }
    frame.Clear();
    if (!found) {
        lua_pushnil(L);
        return frame.Results();
    }
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, lua_Number(id));
    lua_setfield(L, -2, "id");
    lua_createtable(L, int(values.size()), 0);
    int32_t index = 0;
    for (const auto& [tag, value] : values) {
        PushEntry(L, nullptr, tag, value);
        lua_rawseti(L, -2, ++index);
    }
    lua_setfield(L, -2, "data");
    return frame.Results();
}

// ---- trimming ---------------------------------------------------------------------

int luaDeleteEventsInRange(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<EventStorage> storage = ReadStorage(L, 1);
    const uint32_t first = ReadEventId(frame, 2);
    const uint32_t last = frame.Has(3) && !lua_isnil(L, 3) ? ReadEventId(frame, 3) : kNoUpperBound;
    frame.Clear();
    if (EventStorage* loaded = Loaded(storage)) loaded->RemoveEventsInRange(first, last);
    return frame.Results();
}

// The id of the first event holding the value under the key; false without one.
bool FindMarker(EventStorage& storage, Symbol key, const Value& value, uint32_t& id) {
    for (EventStorage::Iterator it = storage.Begin(); it.IsValid(); it.Next()) {
        const EventLoggerEvent::KeyEntry* entry = it.Get()->FindKey(key);
        if (!entry) continue;
        for (const Value* v = entry->mpFirstValue; v; v = v->mpNext)
            if (v->Equals(value)) {
                id = it.Get()->mEventID;
                return true;
            }
    }
    return false;
}

int luaDeleteAllEventsAfterEvent(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool inclusive = frame.ArgCount() >= 4 && frame.GetBoolean(4);
    const Handle<EventStorage> storage = ReadStorage(L, 1);
    const Symbol key = frame.GetSymbol(2);
    const Value value = ReadValue(L, 3);
    frame.Clear();
    EventStorage* loaded = Loaded(storage);
    uint32_t marker = 0;
    // The walk is over (its page released) before anything is removed.
    if (!loaded || !FindMarker(*loaded, key, value, marker)) return frame.Results();
    if (inclusive)
        loaded->RemoveEventsInRange(marker, kNoUpperBound);
    else if (marker != kNoUpperBound)
        loaded->RemoveEventsInRange(marker + 1, kNoUpperBound);
    return frame.Results();
}

int luaForceEventLogFlushPage(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    // A storage with nowhere to write its pages (one made in memory for a
    // script's log) keeps its current page: closing it would drop its events.
    if (EventLog_Store* log = FindLog(name))
        if (EventStorage* storage = log->GetStorage())
            if (storage->GetLocation()) storage->ForceFlushPage();
    return frame.Results();
}

// ---- uploads ---------------------------------------------------------------------

// Every page, the current one included, sent at once.
int luaUploadEventLog(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    if (FindLog(name)) (void)EventLog_Store::UploadByName(name, false, false);
    return frame.Results();
}

int luaUploadEventLogResource(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const Handle<EventStorage> storage = ReadStorage(L, 2);
    frame.Clear();
    EventStorage* loaded = Loaded(storage);
    return PushBool(frame, loaded && EventLog_Store::Upload(name, *loaded, false, false));
}

int luaRegisterEventLogForUpload(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    if (EventLogUploader* uploader = EventLogUploader::Get()) uploader->RegisterForUpload(name);
    return PushBool(frame, true);
}

int luaSetEventLogUploadEnable(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool enabled = frame.GetBoolean(1);
    frame.Clear();
    if (EventLogUploader* uploader = EventLogUploader::Get()) uploader->SetUploadEnabled(enabled);
    return frame.Results();
}

int luaProcessLogsForUpload(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool defer = frame.GetBoolean(1);
    frame.Clear();
    EventLogUploader* uploader = EventLogUploader::Get();
    return PushBool(frame, uploader && uploader->ProcessLogsForUpload(defer));
}

int luaFlushPerformanceMonitor(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    PerformanceMonitor* monitor = nullptr;
    if (PerformanceMonitor::Get(&monitor) && monitor) monitor->Report();
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"EventLogCreate", &luaEventLogCreate},
    {"EventLogAddTags", &luaEventLogAddTags},
    {"EventLogRemove", &luaEventLogRemove},
    {"EventLogActive", &luaEventLogActive},
    {"EventLogIsPaused", &luaEventLogIsPaused},
    {"EventLogSetPaused", &luaEventLogSetPaused},
    {"EventLogGetActiveSessionLogName", &luaEventLogGetActiveSessionLogName},
    {"GetSessionEventLogName", &luaGetSessionEventLogName},
    {"CreateSessionEventLog", &luaCreateSessionEventLog},
    {"CreateEventLogEvent", &luaCreateEventLogEvent},
    {"EventLogBeginEvent", &luaEventLogBeginEvent},
    {"EventLogAddData", &luaEventLogAddData},
    {"EventLogEndEvent", &luaEventLogEndEvent},
    {"QueryEventLog", &luaQueryEventLog},
    {"GetLastEventLogEvent", &luaGetLastEventLogEvent},
    {"DeleteEventsInRange", &luaDeleteEventsInRange},
    {"DeleteAllEventsAfterEvent", &luaDeleteAllEventsAfterEvent},
    {"ForceEventLogFlushPage", &luaForceEventLogFlushPage},
    {"UploadEventLog", &luaUploadEventLog},
    {"UploadEventLogResource", &luaUploadEventLogResource},
    {"RegisterEventLogForUpload", &luaRegisterEventLogForUpload},
    {"SetEventLogUploadEnable", &luaSetEventLogUploadEnable},
    {"SessionLogUploadSetEnabled", &luaSetEventLogUploadEnable},
    {"ProcessLogsForUpload", &luaProcessLogsForUpload},
    {"SessionLogProcess", &luaProcessLogsForUpload},
    {"FlushPerformanceMonitor", &luaFlushPerformanceMonitor},
};

}  // namespace

namespace LuaEventLog {

void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "online"); }

}  // namespace LuaEventLog
