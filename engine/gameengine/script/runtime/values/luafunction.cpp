// LUAFunction and LUAPropertyKeyCallback: registry references, equality,
// calls into Lua, the global lists and the release at the runtime reset.
#include "gameengine/script/runtime/values/luafunction.h"

#include <lauxlib.h>
#include <lua.h>

#include <utility>

#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/scriptmanager.h"

// Wraps Lua functions as engine delegates: a registry reference keeps the function alive, and a
// call pushes it, adds the arguments, runs it through ScriptManager and cuts the stack back.
// Construction puts the object on a global list, so a runtime reset can drop the references in one
// walk. Delegates emptied that way equal a fresh empty one, which is how they are then removed
// from a callback list. The key variant is also on a second list, holds the property set it
// watches, and passes the key and its current value instead of the caller's argument.
QV_DEFINE_CLASS_POOL(LUAFunction, "LUAFunction")
QV_DEFINE_CLASS_POOL(LUAPropertyKeyCallback, "LUAPropertyKeyCallback")

// The description LUAFunction answers for its argument: the delegate type itself.
QV_META_TYPE_NAME(LUAFunction, "class LUAFunction");
template <>
struct MetaType<LUAFunction> {
    // Nothing is registered: the description serves as a type identity, without members or
    // operations.
    static void RegisterMetaClass(MetaClassDescription*) {}
};

namespace {

LinkedList<LUAFunction, 0> gFunctions;

// The callback lists make their script function delegates here.
FunctionBase* MakeLuaFunction(const String& name) { return new LUAFunction(name); }
// The comma expression installs the maker while this file's globals are initialised, so no
// start-up call is needed.
[[maybe_unused]] const bool gLuaFunctionMakerSet = (CallbackList::SetLuaFunctionMaker(&MakeLuaFunction), true);
LinkedList<LUAPropertyKeyCallback, 0> gKeyCallbacks;

// Test double's entry: the engine never calls this; the pools' counts tests read.
int32_t LiveCountOf(ObjectPool* pool) {
    return pool ? int32_t(pool->GetUsedBytes() / pool->GetElementSize()) : 0;
}

}  // namespace

// ---- LUAFunction ------------------------------------------------------------------

LUAFunction::LUAFunction() { gFunctions.AddTail(this); }

// The delegated constructor has already joined the list with mRef at kNoRef, so the release inside
// SetFromName does nothing here.
LUAFunction::LUAFunction(const String& name) : LUAFunction() { SetFromName(name); }

LUAFunction::LUAFunction(lua_State* L, int index) : LUAFunction() { SetFromStack(L, index); }

LUAFunction::LUAFunction(int index) : LUAFunction() {
    if (lua_State* L = ScriptManager::GetState()) SetFromStack(L, index);
}

LUAFunction::~LUAFunction() {
    ReleaseReference();
    gFunctions.Remove(this);
}

void LUAFunction::ReleaseReference() {
    if (mRef == kNoRef) return;
    if (lua_State* L = ScriptManager::GetState()) luaL_unref(L, LUA_REGISTRYINDEX, mRef);
    // luaL_unref frees the slot for reuse, so a number kept here could make a second release drop
    // another owner's value.
    mRef = kNoRef;
}

bool LUAFunction::PushFunction(lua_State* L) const {
    if (mRef == kNoRef || !L || !lua_checkstack(L, 2)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    return true;
}

bool LUAFunction::IsEqual(const FunctionBase* other) const {
    const auto* o = dynamic_cast<const LUAFunction*>(other);
    if (!o) return false;
    if (o->mRef == mRef) return true;
    lua_State* L = ScriptManager::GetState();
    if (!L || mRef == kNoRef || o->mRef == kNoRef || !lua_checkstack(L, 2)) return false;
    // luaL_ref gives a new slot per call, so references 5 and 9 may hold one function. The values
    // decide, compared without metamethods.
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, o->mRef);
    const bool equal = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return equal;
}

MetaClassDescription* LUAFunction::GetArgClassDescription() const {
    return GetMetaClassDescription<LUAFunction>();
}

void LUAFunction::Invoke1(void* value, MetaClassDescription* type) {
    lua_State* L = ScriptManager::GetState();
    if (!PushFunction(L)) return;
    const int index = lua_gettop(L);
    ScriptManager::PushValue(L, value, type);
    ScriptManager::CallFunction(L, index);
    // With 3 values on the stack before, the function sits at 4 and its argument at 5; cutting
    // back to 3 removes whatever the call left.
    lua_settop(L, index - 1);
}

void LUAFunction::SetFromStack(lua_State* L, int index) {
    ReleaseReference();
    if (!L) return;
    lua_pushvalue(L, index);
    // luaL_ref pops the pushed copy, so the caller's slot stays as it was. For nil it returns
    // LUA_REFNIL, which is -1 like kNoRef: a nil value counts as no function.
    mRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LUAFunction::SetFromName(const String& name) {
    ReleaseReference();
    lua_State* L = ScriptManager::GetState();
    if (name.empty() || !L) return;
    lua_getglobal(L, name.c_str());
    // An undefined global is nil and therefore also ends as kNoRef.
    mRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LUAFunction::ClearRef() { ReleaseReference(); }

bool LUAFunction::AddToList(CallbackList& list, const String& name) { return CallbackList::AddLuaFunction(list, name); }

bool LUAFunction::Create(CallbackList& list, lua_State* L, int index) {
    auto* function = new LUAFunction(L, index);
    // A refused delegate has no owner and is deleted here; the result is true all the same, so it
    // does not tell whether the list took it.
    if (function && !list.Add(function)) delete function;
    return true;
}

void LUAFunction::RemoveAllFrom(CallbackList& list) {
    const LUAFunction pattern;
    while (list.Remove(&pattern)) {
    }
}

void LUAFunction::ReleaseAllReferences() {
    for (LUAFunction* function = gFunctions.GetHead(); function;) {
        // Read before ClearRef, which can delete a key callback together with its links.
        LUAFunction* next = GetNext(function);
        function->ClearRef();
        function = next;
    }
}

LUAFunction* LUAFunction::GetFirst() { return gFunctions.GetHead(); }
int32_t LUAFunction::GetCount() { return gFunctions.GetCount(); }
int32_t LUAFunction::GetLiveCount() { return LiveCountOf(GetAllocationPool()); }

// ---- LUAPropertyKeyCallback ---------------------------------------------------------

LUAPropertyKeyCallback::LUAPropertyKeyCallback() = default;

LUAPropertyKeyCallback::~LUAPropertyKeyCallback() {
    Unlink();
    mpSet = nullptr;
}

bool LUAPropertyKeyCallback::IsEqual(const FunctionBase* other) const {
    const auto* o = dynamic_cast<const LUAPropertyKeyCallback*>(other);
    if (!o) return false;
    // Callbacks with the same key, set and function would otherwise match each other, and a twin
    // could be removed instead.
    if (o->mbRemovingItself) return o == this;
    return o->mKey == mKey && o->mpSet == mpSet && LUAFunction::IsEqual(other);
}

void LUAPropertyKeyCallback::Invoke1(void*, MetaClassDescription*) {
    lua_State* L = ScriptManager::GetState();
    if (!PushFunction(L)) return;
    const int index = lua_gettop(L);
    // The set is held for the call and looked at only before it: the script
    // may let go of it.
    const Ptr<PropertySet> set = mpSet;
    ScriptManager::PushSymbol(L, mKey);
    ScriptManager::PushPropertyKeyValue(L, set.get(), mKey);
    ScriptManager::CallFunction(L, index);
    lua_settop(L, index - 1);
}

void LUAPropertyKeyCallback::ClearRef() {
    PropertySet* set = mpSet.get();
    if (!set) {
        ReleaseReference();
        return;
    }
    // Removing it from the set deletes it: nothing of it is touched after.
    mbRemovingItself = true;
    if (!set->RemoveKeyCallback(mKey, this)) {
        // The set did not remove it, so the object still lives and must compare normally again.
        mbRemovingItself = false;
        ReleaseReference();
    }
}

void LUAPropertyKeyCallback::Attach(Ptr<PropertySet> set) {
    mpSet = std::move(set);
    if (mpSet) mpSet->mPropertyFlags.Set(PropertySet::eScriptCallbacks);
    // A repeated Attach only changes the set: the node may be linked into the list once.
    if (!mbOnList) {
        gKeyCallbacks.AddTail(this);
        mbOnList = true;
    }
}

bool LUAPropertyKeyCallback::Unlink() {
    if (!mbOnList) return false;
    gKeyCallbacks.Remove(this);
    mbOnList = false;
    return true;
}

void LUAPropertyKeyCallback::DetachAllFromSet(PropertySet* set) {
    if (!set) return;
    set->mPropertyFlags.Clear(PropertySet::eScriptCallbacks);
    for (LUAPropertyKeyCallback* callback = gKeyCallbacks.GetHead(); callback;) {
        LUAPropertyKeyCallback* next = LinkedList<LUAPropertyKeyCallback, 0>::Next(callback);
        if (callback->mpSet.get() == set) {
            callback->mpSet = nullptr;
            // The Lua reference stays. A later ClearRef finds no set, releases the reference and
            // deletes nothing.
            callback->Unlink();
        }
        callback = next;
    }
}

LUAPropertyKeyCallback* LUAPropertyKeyCallback::GetFirst() { return gKeyCallbacks.GetHead(); }
int32_t LUAPropertyKeyCallback::GetCount() { return gKeyCallbacks.GetCount(); }
int32_t LUAPropertyKeyCallback::GetLiveCount() { return LiveCountOf(GetAllocationPool()); }
