// ScriptObject: the two ownership modes, the weak object table's keys, the
// object map and both lists, lookup, rebinding and deletion.
#include "gameengine/script/runtime/objects/scriptobject.h"

#include <lauxlib.h>
#include <lua.h>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/scriptmanagerstate.h"

// Ties engine objects to Lua tables. GetScriptObject finds or makes the entry for an address in
// gObjectMap; PushTable builds the table on first use, with a userdata inside that points back to
// the script object, and GetScriptObjectFromStack follows that pointer. mTableRef is a registry
// reference in the default mode and a key of the weak object table in the collectable mode, so the
// flags must be read before the number is used; Lock turns one into the other. The destructor
// undoes the binding in a fixed order: list, engine object, table, userdata pointer, held handle.
QV_DEFINE_CLASS_POOL(ScriptObject, "ScriptObject")

// The object map uses the one compiled instance.
QV_DECLARE_CONTAINER(Map<void*, ScriptObject*>);

namespace {

// By engine object address; an engine object has at most one entry.
Map<void*, ScriptObject*> gObjectMap;
// A script object has one list node, so it can sit in just one of these two lists at a time;
// eOnMainList and eOnCollectableList in its flags tell which.
LinkedList<ScriptObject, 0> gMainList;
LinkedList<ScriptObject, 0> gCollectableList;

void PushWeakTable(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, GetScriptManagerState().mWeakObjectTableRef);
}
void PushScriptObjectKey(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, GetScriptManagerState().mScriptObjectKeyRef);
}
void PushMetatable(lua_State* L, ScriptManager::Metatable which) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetMetatableRef(which));
}

// W[0] heads the chain of freed keys (nil or 0: none); freed keys are taken
// again last-freed-first, otherwise the next key after the highest issued.
// W is on the top of the stack.
int32_t TakeLockKey(lua_State* L) {
    // Example, from an empty chain: FreeLockKey(5) and then FreeLockKey(3) leave W[0] = 3, W[3] =
    // 5 and W[5] = nil. The next call moves W[3] into W[0] and answers 3; the one after answers 5
    // and sets W[0] to nil, after which the counter serves again.
    lua_rawgeti(L, -1, 0);
    const int32_t head = lua_type(L, -1) == LUA_TNUMBER ? int32_t(lua_tointegerx(L, -1, nullptr)) : 0;
    lua_pop(L, 1);
    if (head > 0) {
        lua_rawgeti(L, -1, head);
        lua_rawseti(L, -2, 0);
        return head;
    }
    return ++GetScriptManagerState().mNextLockKey;
}

// Puts the key at the head of the chain: W[key] takes the old head, overwriting what it held, and
// W[0] takes the key. The links are integers, which the collector does not clear from a weak
// table. Without stack room the key stays out of the chain and is not issued again.
void FreeLockKey(lua_State* L, int32_t key) {
    if (!lua_checkstack(L, 2)) return;
    PushWeakTable(L);
    lua_rawgeti(L, -1, 0);
    lua_rawseti(L, -2, key);
    lua_pushinteger(L, key);
    lua_rawseti(L, -2, 0);
    lua_pop(L, 1);
}

// Stores the table at `table` in the weak object table; its key.
int32_t StoreWeak(lua_State* L, int table) {
    // `table` has to be an absolute index, as the pushes from here on would shift a relative one.
    // The entry made here does not keep the table alive; the stack or a script must.
    PushWeakTable(L);
    const int32_t key = TakeLockKey(L);
    lua_pushvalue(L, table);
    lua_rawseti(L, -2, key);
    lua_pop(L, 1);
    return key;
}

// The userdata of "__ScriptObject" in the table at `table`: a full userdata of
// one pointer without a metatable or with the collectable one. Anything else
// a script stored under the key is no script object.
ScriptObject** ScriptObjectSlot(lua_State* L, int table) {
    if (lua_type(L, table) != LUA_TTABLE || !lua_checkstack(L, 3)) return nullptr;
    table = lua_absindex(L, table);
    PushScriptObjectKey(L);
    // A raw read, so that no "__index" runs and an inherited value is not taken for the table's
    // own.
    lua_rawget(L, table);
    ScriptObject** slot = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_rawlen(L, -1) == sizeof(ScriptObject*)) {
        bool ours = true;
        if (lua_getmetatable(L, -1)) {
            ours = lua_topointer(L, -1) ==
                   ScriptManager::GetMetatable(ScriptManager::eMeta_GarbageCollectedScriptObject);
            lua_pop(L, 1);
        }
        if (ours) slot = static_cast<ScriptObject**>(lua_touserdata(L, -1));
    }
    lua_pop(L, 1);
    return slot;
}

// The map's script object for the object; one whose collectable table is
// gone (finalizer still pending) is deleted and not answered.
ScriptObject* Lookup(void* object) {
    auto found = gObjectMap.find(object);
    if (found == gObjectMap.end()) return nullptr;
    ScriptObject* so = found->second;
    lua_State* L = ScriptManager::GetState();
    if (L && (so->GetFlags() & ScriptObject::eCollectable) && so->GetTableRef() != -1 &&
        lua_checkstack(L, 5)) {
        PushWeakTable(L);
        lua_rawgeti(L, -1, so->GetTableRef());
        const bool gone = lua_isnil(L, -1);
        lua_pop(L, 2);
        if (gone) {
            // The destructor sets the pointer in the userdata to null, so the finalizer still to
            // come finds null in LuaGc and returns. It also removes the map entry, which lets
            // GetScriptObject make a new one for the address.
            delete so;
            return nullptr;
        }
    }
    return so;
}

}  // namespace

ScriptObject::ScriptObject() { gMainList.AddTail(this); }

// UpdatePropsMirror runs before ReleaseTable because it needs the table to clear an agent's
// "mProps". ReleaseTable then takes the script object's key out of a table it can still reach, so
// a script that kept the table holds one that IsScriptObject refuses.
ScriptObject::~ScriptObject() {
    Unlink();
    UpdatePropsMirror(nullptr, nullptr);
    ReleaseTable(true);
    // The userdata lives only as long as the state.
    if (mppUserdataLink && ScriptManager::GetState()) *mppUserdataLink = nullptr;
    mppUserdataLink = nullptr;
    if (HandleObjectInfo* info = mHandle.GetObjectInfo()) {
        info->AdjustLockCount(-1);
        mHandle.Clear();
    }
}

void ScriptObject::Unlink() {
    if (mFlags & eOnMainList) gMainList.Remove(this);
    if (mFlags & eOnCollectableList) gCollectableList.Remove(this);
    mFlags &= ~(eOnMainList | eOnCollectableList);
}

void ScriptObject::PushFromWeakTable(lua_State* L) const {
    PushWeakTable(L);
    lua_rawgeti(L, -1, mTableRef);
    lua_remove(L, -2);
}

int ScriptObject::PushTable(lua_State* L, bool keepMode) {
    if (mTableRef == -1) CreateTable();
    if (!ScriptManager::GetState() || mTableRef == -1 || !lua_checkstack(L, 3)) {
        lua_pushnil(L);
        return lua_gettop(L);
    }
    // The flags say what mTableRef is: a key of the weak object table, a key whose table is gone,
    // or a registry reference. Looked up in the wrong table, the number would give an unrelated
    // value.
    if (mFlags & (eCollectable | eOnCollectableList))
        PushFromWeakTable(L);
    else if (mFlags & eTableCollected)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    // The table is on the top here, hence `true`. Calls from inside the class pass keepMode; Lock
    // would otherwise come back here before its own switch is done.
    if (!keepMode && mpObject && mpType && mpType->HasFlags(MetaFlag_Rule) && lua_istable(L, -1))
        Lock(L, true);
    return lua_gettop(L);
}

void ScriptObject::CreateTable() {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    ReleaseTable(false);
    if (!lua_checkstack(L, 10)) return;
    lua_createtable(L, 0, 2);
    const int table = lua_gettop(L);
    PushScriptObjectKey(L);
    auto* slot = static_cast<ScriptObject**>(lua_newuserdata(L, sizeof(ScriptObject*)));
    *slot = this;
    // Lua does not move a userdata, so this address holds while the userdata lives; the destructor
    // writes null through it.
    mppUserdataLink = slot;
    lua_rawset(L, table);

    if (ScriptHooks::IsType(ScriptHooks::eType_Agent, mpType)) {
        if (ScriptManager::IsAgentMetatableEnabled()) {
            PushMetatable(L, ScriptManager::eMeta_Agent);
            lua_setmetatable(L, table);
        } else {
            lua_pushstring(L, "mProps");
            if (!ScriptPushHandle(L, ScriptHooks::GetAgentProps(static_cast<Agent*>(mpObject))))
                lua_pushnil(L);
            lua_rawset(L, table);
        }
    } else {
        ScriptManager::Metatable which = ScriptManager::eMeta_ScriptObject;
        // A handle record gets the property set metatable when its resource type is PropertySet;
        // records of other resources, and a null record, keep the plain script object one.
        if (mpType == GetMetaClassDescription<HandleObjectInfo>()) {
            if (mpObject &&
                static_cast<HandleObjectInfo*>(mpObject)->mpType == GetMetaClassDescription<PropertySet>())
                which = ScriptManager::eMeta_PropertySet;
        } else if (mpType == GetMetaClassDescription<ContainerInterface>()) {
            which = ScriptManager::eMeta_Container;
        }
        PushMetatable(L, which);
        lua_setmetatable(L, table);
    }

    if (mFlags & eCollectable) {
        // Switched to the collectable mode before it had a table: the table
        // goes straight to the weak object table, with the finalizer.
        PushScriptObjectKey(L);
        lua_rawget(L, table);
        PushMetatable(L, ScriptManager::eMeta_GarbageCollectedScriptObject);
        // The metatable goes on the userdata, not on the table, so that the finalizer receives the
        // pointer to this object. Lua arms a finalizer at this call, which requires "__gc" to be
        // in the metatable already.
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
        mTableRef = StoreWeak(L, table);
        lua_pop(L, 1);
        return;
    }
    mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void ScriptObject::ReleaseTable(bool unlinkFirst) {
    if (mTableRef == -1) return;
    lua_State* L = ScriptManager::GetState();
    if (!L) {
        mTableRef = -1;
        return;
    }
    // Cuts the table off from this object while mTableRef still leads to it. Keep mode matters: a
    // push without it could switch modes in the middle of the release.
    if (unlinkFirst && lua_checkstack(L, 4)) {
        PushTable(L, true);
        if (lua_istable(L, -1)) {
            PushScriptObjectKey(L);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    // After LuaGc eCollectable is off, and the destructor's Unlink has cleared eOnCollectableList,
    // so eTableCollected alone tells that the number is a weak table key. luaL_unref on it could
    // free a registry reference that belongs to something else.
    if (!(mFlags & (eCollectable | eTableCollected | eOnCollectableList)))
        luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
    else if (mTableRef >= 0)
        FreeLockKey(L, mTableRef);
    mTableRef = -1;
}

void ScriptObject::Lock(lua_State* L, bool onStack) {
    if (!L) L = ScriptManager::GetState();
    // Without a table there is nothing to move: the flag alone is set, and CreateTable later
    // stores the table straight in the weak object table.
    if (!(mFlags & eCollectable) && mTableRef != -1 && L && ScriptManager::GetState() &&
        lua_checkstack(L, 4)) {
        if (!onStack) PushTable(L, true);
        const int table = lua_gettop(L);
        const bool isTable = lua_istable(L, table);
        if (isTable) {
            PushScriptObjectKey(L);
            lua_rawget(L, table);
            if (lua_type(L, -1) == LUA_TUSERDATA) {
                PushMetatable(L, ScriptManager::eMeta_GarbageCollectedScriptObject);
                lua_setmetatable(L, -2);
            }
            lua_pop(L, 1);
        }
        // The copy on the stack keeps the table alive between the strong reference and the weak
        // entry. If the value was no table, mTableRef becomes -1 and the next PushTable makes a
        // new one.
        luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
        mTableRef = isTable ? StoreWeak(L, table) : -1;
        if (!onStack) lua_pop(L, 1);
    }
    // Set after the push above, which must still read mTableRef as a registry reference, and
    // before MoveToLockedList, which chooses the list by this flag.
    mFlags |= eCollectable;
    MoveToLockedList();
}

void ScriptObject::MoveToLockedList() {
    if (mFlags & eCollectable) {
        if (mFlags & eOnCollectableList) return;
        if (mFlags & eOnMainList) gMainList.Remove(this);
        mFlags &= ~eOnMainList;
        gCollectableList.AddTail(this);
        mFlags |= eOnCollectableList;
        return;
    }
    if (mFlags & eOnMainList) return;
    if (mFlags & eOnCollectableList) gCollectableList.Remove(this);
    mFlags &= ~eOnCollectableList;
    gMainList.AddTail(this);
    mFlags |= eOnMainList;
}

void ScriptObject::UpdatePropsMirror(void* object, MetaClassDescription* type) {
    if (mpObject) {
        lua_State* L = ScriptManager::GetState();
        if (L && mTableRef != -1 && ScriptHooks::IsType(ScriptHooks::eType_Agent, mpType) &&
            lua_checkstack(L, 3)) {
            PushTable(L, true);
            if (lua_istable(L, -1)) {
                lua_pushstring(L, "mProps");
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
        if (mpType) Meta::PerformOperation(mpObject, mpType, nullptr, MetaOperation_ScriptUnlock, nullptr);
        auto found = gObjectMap.find(mpObject);
        // Another script object may have been bound to the same address since, as binding
        // overwrites the entry; that newer entry has to stay.
        if (found != gObjectMap.end() && found->second == this) gObjectMap.erase(found);
    }
    mpObject = object;
    mpType = type;
    if (object) {
        if (type) Meta::PerformOperation(object, type, nullptr, MetaOperation_ScriptLock, nullptr);
        gObjectMap[object] = this;
    }
}

String ScriptObject::GetTypeName() const {
    if (!mpType) return String();
    if (mpType == GetMetaClassDescription<HandleObjectInfo>()) {
        // A record without an object or a resource type gives "Handle<>".
        const MetaClassDescription* resource =
            mpObject ? static_cast<HandleObjectInfo*>(mpObject)->mpType : nullptr;
        String name("Handle<");
        if (resource) name += resource->GetCleanTypeName();
        name += ">";
        return name;
    }
    return mpType->GetCleanTypeName();
}

void ScriptObject::HoldHandle(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (info == mHandle.GetObjectInfo()) return;
    // The new lock is taken before the old one is given up; the same record has returned above, so
    // holding it twice still counts as one lock.
    if (info) info->AdjustLockCount(1);
    if (HandleObjectInfo* old = mHandle.GetObjectInfo()) old->AdjustLockCount(-1);
    mHandle = handle;
}

int ScriptObject::LuaToString(lua_State* L) {
    if (!ScriptManager::IsScriptObject(L, 1)) return 0;
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, 1, true);
    String text("\"");
    if (so && so->mpObject) {
        String name("K7 Object");
        if (so->mpType)
            Meta::PerformOperation(so->mpObject, so->mpType, nullptr, MetaOperation_GetObjectName, &name);
        text += name;
    } else {
        text += "unknown script object";
    }
    text += "\"";
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int ScriptObject::LuaGc(lua_State* L) {
    // Also reachable by hand through the metatable: only the collectable
    // userdata of a script object counts.
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_rawlen(L, 1) != sizeof(ScriptObject*) ||
        !lua_getmetatable(L, 1))
        return 0;
    const bool ours = lua_topointer(L, -1) ==
                      ScriptManager::GetMetatable(ScriptManager::eMeta_GarbageCollectedScriptObject);
    lua_pop(L, 1);
    if (!ours) return 0;
    ScriptObject* so = *static_cast<ScriptObject**>(lua_touserdata(L, 1));
    if (!so) return 0;
    // Marks the table as gone, so that ReleaseTable, called by the destructor, gets nil instead of
    // a table and just puts the key back into the chain. The reference count is not consulted.
    so->mFlags = (so->mFlags & ~eCollectable) | eTableCollected;
    delete so;
    return 0;
}

int32_t ScriptObject::GetMainListCount() { return gMainList.GetCount(); }
int32_t ScriptObject::GetCollectableListCount() { return gCollectableList.GetCount(); }

int32_t ScriptObject::GetLiveCount() {
    ObjectPool* pool = GetAllocationPool();
    return pool ? int32_t(pool->GetUsedBytes() / pool->GetElementSize()) : 0;
}

void ScriptObject::DeleteMainList() {
    // The head is read anew on each pass, because the destructor unlinks the object being deleted.
    while (ScriptObject* head = gMainList.GetHead())
        delete head;
}

void ScriptObject::DeleteCollectableList() {
    while (ScriptObject* head = gCollectableList.GetHead())
        delete head;
}

void DeleteObject(ScriptObject* object) { delete object; }

// ---- ScriptManager: script objects --------------------------------------------

Ptr<ScriptObject> ScriptManager::GetScriptObject(void* object, MetaClassDescription* type) {
    if (!object) return nullptr;
    // The address alone decides: an existing entry is answered with the type it was bound with,
    // and `type` counts just for a new one.
    if (ScriptObject* found = Lookup(object)) return found;
    auto* so = new ScriptObject();
    if (!so) return nullptr;
    so->UpdatePropsMirror(object, type);
    return so;
}

Ptr<ScriptObject> ScriptManager::FindLiveScriptObject(void* object) { return Lookup(object); }

Ptr<ScriptObject> ScriptManager::FindScriptObject(void* object) { return object ? Lookup(object) : nullptr; }

// True also for a userdata whose pointer has been set to null, so callers must still test what
// GetScriptObjectFromStack answers.
bool ScriptManager::IsScriptObject(lua_State* L, int index) { return ScriptObjectSlot(L, index) != nullptr; }

Agent* ScriptObject::GetAgent() const {
    if (!mpType) return nullptr;
    if (mpType == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(mpObject);
        if (info && ScriptHooks::IsType(ScriptHooks::eType_Agent, info->mpType)) {
            info->mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
            if (void* loaded = info->GetLoadedObject()) return static_cast<Agent*>(loaded);
            if (info->HasFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded)) info->EnsureIsLoaded();
            // Read again after the load, and null when that brought nothing in.
            return static_cast<Agent*>(info->GetLoadedObject());
        }
    } else if (ScriptHooks::IsType(ScriptHooks::eType_Agent, mpType)) {
        return static_cast<Agent*>(mpObject);
    }
    ScriptManager::ReportCurrentError();
    return nullptr;
}

Agent* ScriptManager::GetAgentFromStack(lua_State* L, int index) {
    ScriptObject* so = GetScriptObjectFromStack(L, index, false);
    return so ? so->GetAgent() : nullptr;
}

ScriptObject* ScriptManager::GetScriptObjectFromStack(lua_State* L, int index, bool) {
    ScriptObject** slot = ScriptObjectSlot(L, index);
    return slot ? *slot : nullptr;
}

int ScriptManager::PushHandleObjectInfo(lua_State* L, HandleObjectInfo* info) {
    Ptr<ScriptObject> so =
        info ? GetScriptObject(info, GetMetaClassDescription<HandleObjectInfo>()) : nullptr;
    // Nil is pushed here, so the stack grows by one with or without an object; 0 is no valid stack
    // index and marks the missing object.
    if (!so) {
        lua_pushnil(L);
        return 0;
    }
    return so->PushTable(L);
}
