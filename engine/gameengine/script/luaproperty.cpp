// The property set script functions: listing, creating, reading and writing
// keys, where a key is defined and whose value is in effect, making a key
// local, the save-game marks; parents ("globals" to the scripts), imports of
// key values and the script key callbacks.
#include "gameengine/script/luaproperty.h"

#include <lua.h>

#include <set>

#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/script/luafunction.h"
#include "gameengine/script/scriptcall.h"
#include "gameengine/script/scriptmanager.h"

namespace {

using KeySet = std::set<uint64_t>;

// A property set argument, locked for the call: what the call runs (key
// callbacks, conversions) cannot unload it meanwhile.
class SetArg {
public:
    SetArg() = default;
    SetArg(lua_State* L, int index) : mhSet(LuaGetPropertySetArg(L, index)) {}
    // Null when the argument gave no loaded set. The script functions test for that before they
    // use the set, so a bad argument makes a call do nothing or return nil or false.
    PropertySet* Get() const { return mhSet.GetObject(); }
    const Handle<PropertySet>& GetHandle() const { return mhSet; }

private:
    HandleLock<PropertySet> mhSet;
};

// An optional set argument: the empty handle when the count does not reach it.
SetArg OptionalSetArg(const ScriptCallFrame& frame, int position) {
    return frame.Has(position) ? SetArg(frame.GetState(), position) : SetArg();
}

// The default differs by caller: parents are included when the argument is left out of
// PropertyExists, PropertyHasGlobal and the multi-key callbacks, but not in PropertyNumKeys.
bool OptionalBoolean(const ScriptCallFrame& frame, int position, bool absent) {
    return frame.Has(position) ? frame.GetBoolean(position) : absent;
}

// Taken by value because PushValue wants the address of a handle that can be written to. An empty
// handle becomes nil, so scripts can test the result directly.
void PushSetHandle(lua_State* L, Handle<PropertySet> handle) {
    if (handle.IsEmpty())
        lua_pushnil(L);
    else
        ScriptManager::PushValue(L, &handle, GetMetaClassDescription<Handle<PropertySet>>());
}

// The set iterates in ascending key value and the index starts at 1, as Lua arrays do: keys 0x20
// and 0x10 become t[1] = 0x10 and t[2] = 0x20. No keys give an empty table, not nil.
void PushKeys(lua_State* L, const KeySet& keys) {
    lua_createtable(L, int(keys.size()), 0);
    int index = 0;
    for (uint64_t key : keys) {
        ScriptManager::PushSymbol(L, Symbol(key));
        lua_rawseti(L, -2, ++index);
    }
}

// The not-saved mark wins: once PropertyDontSaveInSaveGames has been called on a set, a later
// PropertyMakeLocal no longer marks it as changed.
void MarkChangedByScript(PropertySet* set) {
    if (!set->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames))
        set->mPropertyFlags.Set(PropertySet::eChangedByScript);
}

// ---- keys and values ----------------------------------------------------------------

int luaPropertyClearKeys(lua_State* L) {
    // The functions here share one order: read the arguments into locals, clear the frame, do the
    // work, push the result. Whatever still reads a stack slot, such as a value or a callback, has
    // to run before the clear. The locked sets are locals and stay valid after it.
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    if (set.Get()) set.Get()->ClearKeys(true);
    return frame.Results();
}

// An unknown type name creates nothing. The optional fourth argument is written only when
// CreateKey reports success, so a refused creation leaves the key's value alone.
int luaPropertyCreate(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    Symbol typeName = frame.GetSymbol(3);
    // Scripts may write "int" for the 32-bit integer type; every other name is looked up exactly
    // as given.
    if (typeName == Symbol("int")) typeName = Symbol("int32");
    MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(typeName);
    // The value is read from its stack slot, so the work comes before the clear.
    if (set.Get() && type && set.Get()->CreateKey(key, type) && frame.Has(4))
        ScriptManager::SetPropertyKeyFromStack(L, set.Get(), key, 4);
    frame.Clear();
    return frame.Results();
}

int luaPropertyDontSaveInSaveGames(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    if (PropertySet* s = set.Get()) {
        // The two marks exclude each other, so an earlier change mark is taken off here, and
        // MarkChangedByScript does not put it back while the other is set.
        s->mPropertyFlags.Clear(PropertySet::eChangedByScript);
        s->mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);
    }
    return frame.Results();
}

int luaPropertyExists(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    const bool searchParents = OptionalBoolean(frame, 3, true);
    frame.Clear();
    lua_pushboolean(L, set.Get() && set.Get()->ExistKey(key, searchParents));
    return frame.Results();
}

int luaPropertyGetKeyPropertySet(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    // Asks a different question from PropertyGetValuePropertySet, which goes through GetKeyOwner
    // as PropertyIsLocal and PropertyMakeLocal do. Keep the two lookups apart when changing
    // either.
    PushSetHandle(L, set.Get() ? set.Get()->GetKeyPropertySet(key) : Handle<PropertySet>());
    return frame.Results();
}

int luaPropertyGetKeyType(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    // A missing set and a key without a type both end as nil, so the script cannot tell them
    // apart.
    MetaClassDescription* type = set.Get() ? set.Get()->GetKeyType(key) : nullptr;
    if (type)
        ScriptManager::PushSymbol(L, type->GetCleanTypeSymbol());
    else
        lua_pushnil(L);
    return frame.Results();
}

// PropertyGetKeys and PropertyKeys: every key of the set and its parents,
// once each, in ascending Symbol order.
int luaPropertyGetKeys(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    // A set without keys gives an empty table and only a missing set gives nil, so scripts can
    // tell the two cases apart.
    if (PropertySet* s = set.Get()) {
        KeySet keys;
        s->GetKeys(keys, true);
        PushKeys(L, keys);
    } else {
        lua_pushnil(L);
    }
    return frame.Results();
}

int luaPropertyKeys(lua_State* L) { return luaPropertyGetKeys(L); }

int luaPropertyGet(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    // The set is passed on even when it is null, so PushPropertyKeyValue settles what the script
    // receives in that case.
    ScriptManager::PushPropertyKeyValue(L, set.Get(), key, true);
    return frame.Results();
}

int luaPropertyGetValuePropertySet(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    PushSetHandle(L, set.Get() ? set.Get()->GetKeyOwner(key, true) : Handle<PropertySet>());
    return frame.Results();
}

int luaPropertyIsContainer(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    // Stays null when there is no set or the key is not found, and the test below then yields
    // false. The search covers parents, so an inherited container key counts too.
    PropertySet::KeyInfo* info = nullptr;
    if (set.Get()) set.Get()->GetKeyInfo(key, &info, nullptr, PropertySet::eKey_SearchParents);
    lua_pushboolean(L, info && info->GetType() && info->GetType()->HasFlags(MetaFlag_Container));
    return frame.Results();
}

// A key is local when the set that owns its value is this very set. A key found only in a parent
// gives the parent's handle and so false; a key found nowhere gives an empty handle and also
// false.
int luaPropertyIsLocal(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    bool local = false;
    if (PropertySet* s = set.Get()) {
        const Handle<PropertySet> owner = s->GetKeyOwner(key, true);
        local = !owner.IsEmpty() && owner == set.GetHandle();
    }
    lua_pushboolean(L, local);
    return frame.Results();
}

int luaPropertyMakeLocal(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    bool made = false;
    if (PropertySet* s = set.Get()) {
        const Handle<PropertySet> owner = s->GetKeyOwner(key, true);
        // The order of the tests matters: GetLocalKeyInfo creates the local entry, so it must run
        // last and only for a key that a parent owns. For a key inherited from a parent the first
        // call returns true; a second call finds the set itself as owner and returns false.
        if (!owner.IsEmpty() && !(owner == set.GetHandle()) && s->GetLocalKeyInfo(key)) {
            // Marked only when a local key was really made, so a call that changes nothing does
            // not flag the set for the save game.
            MarkChangedByScript(s);
            made = true;
        }
    }
    lua_pushboolean(L, made);
    return frame.Results();
}

int luaPropertyNumKeys(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const bool withParents = OptionalBoolean(frame, 2, false);
    frame.Clear();
    // A missing set gives nil rather than 0, which would look like a set without keys.
    if (PropertySet* s = set.Get())
        lua_pushinteger(L, s->GetNumKeys(withParents));
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaPropertyRemove(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    if (set.Get()) set.Get()->RemoveKey(key);
    return frame.Results();
}

int luaPropertySetIsRuntime(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    // The result is the set itself or nil, not a boolean; in a Lua condition it works as one.
    PushSetHandle(L, set.Get() && set.Get()->IsRuntime() ? set.GetHandle() : Handle<PropertySet>());
    return frame.Results();
}

int luaPropertySetModified(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    // Sends the change notice without writing a value here, with the set itself as the source and
    // no key information.
    if (PropertySet* s = set.Get()) s->NotifyChange(PropertySet::eRuntime_KeyChanged, s, nullptr);
    return frame.Results();
}

int luaPropertySet(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    // The value is converted from its stack slot.
    if (set.Get()) ScriptManager::SetPropertyKeyFromStack(L, set.Get(), key, 3);
    frame.Clear();
    return frame.Results();
}

// ---- parents ------------------------------------------------------------------------------

int luaPropertyAddGlobal(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const SetArg parent(L, 2);
    // Clearing early is fine because both sets are held by locals, which keep them locked until
    // the function returns.
    frame.Clear();
    if (set.Get() && parent.Get()) set.Get()->AddParent(parent.GetHandle(), true);
    return frame.Results();
}

int luaPropertyClearGlobals(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    if (set.Get()) set.Get()->ClearParents(0);
    return frame.Results();
}

int luaPropertyGetGlobals(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    PropertySet* s = set.Get();
    // Returns before anything is pushed, so a missing set yields no result at all, while a set
    // without parents yields an empty table.
    if (!s) return frame.Results();
    PropertySet::HandleSet parents;
    s->GetParents(parents, false);
    lua_createtable(L, int(parents.size()), 0);
    int index = 0;
    // The index moves only when a parent was pushed, so the table has no holes: if the second of
    // three parents cannot be pushed, t[1] and t[2] hold the first and the third. This relies on a
    // failed push leaving the stack unchanged, as the table must be on top for the next round.
    for (const Handle<PropertySet>& parent : parents)
        if (LuaPushHandleScriptObject(L, parent)) lua_rawseti(L, -2, ++index);
    return frame.Results();
}

int luaPropertyHasGlobal(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const SetArg parent(L, 2);
    const bool recursive = OptionalBoolean(frame, 3, true);
    frame.Clear();
    // Both sets have to load; otherwise the answer is false and the parents are not searched.
    lua_pushboolean(L, set.Get() && parent.Get() && set.Get()->IsMyParent(parent.GetHandle(), recursive));
    return frame.Results();
}

int luaPropertyMoveGlobalToFront(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const SetArg parent(L, 2);
    frame.Clear();
    if (set.Get() && parent.Get()) set.Get()->MoveParentToFront(parent.GetHandle());
    return frame.Results();
}

int luaPropertyRemoveGlobal(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const SetArg parent(L, 2);
    // Mode 1 keeps the set's keys; any other mode, or none, also removes the
    // local keys the parent defined.
    const bool keepKeys = frame.Has(3) && frame.GetInteger(3) == 1;
    frame.Clear();
    // The script's mode number is not passed through but translated: 1 becomes 0, and anything
    // else becomes 2. A call with only two arguments therefore also removes the keys.
    if (set.Get() && parent.Get()) set.Get()->RemoveParent(parent.GetHandle(), keepKeys ? 0 : 2);
    return frame.Results();
}

// ---- imports --------------------------------------------------------------------------------

int ImportKeyValues(lua_State* L, bool withParents) {
    // Common body of the two import functions. The flag fills both parent arguments of CopyFrom,
    // so they cannot differ. A filter that is left out or does not load means no filter, and the
    // import then covers all the keys it would otherwise have limited.
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const SetArg source(L, 2);
    const SetArg filter = OptionalSetArg(frame, 3);
    frame.Clear();
    if (set.Get() && source.Get()) {
        // CopyFrom takes the filter by address, so the handle needs a named local that lives
        // through the call.
        const Handle<PropertySet> filterHandle = filter.GetHandle();
        set.Get()->CopyFrom(*source.Get(), withParents, withParents, filter.Get() ? &filterHandle : nullptr,
                            true, false);
    }
    return frame.Results();
}

int luaPropertyImportKeyValues(lua_State* L) { return ImportKeyValues(L, true); }

int luaPropertyImportLocalKeyValues(lua_State* L) { return ImportKeyValues(L, false); }

// ---- key callbacks --------------------------------------------------------------------------

// A string (or number) names a global function, looked up now; any other
// value is held as it is.
void BindFunction(LUAPropertyKeyCallback& callback, lua_State* L, int index) {
    // Tests the exact type, because a number is accepted as a name as well and has to be turned
    // into text first.
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        // lua_tolstring changes a number into a string in its slot. Working on a copy leaves the
        // script's argument as it was, which matters when the multi-key functions read the same
        // slot once for every key.
        lua_pushvalue(L, index);
        const char* text = lua_tolstring(L, -1, &length);
        // Copied before the pop, since Lua may free the text once it is off the stack. The length
        // is passed along so that embedded zero bytes survive.
        const String name(text, length);
        lua_pop(L, 1);
        callback.SetFromName(name);
    } else {
        callback.SetFromStack(L, index);
    }
}

// A callback made only to be compared with the registered ones of a key: it
// watches the set for the comparison and leaves no mark on it.
class CallbackPattern {
public:
    // The flag is read in the initializer list, before Attach in the body can raise it; reading it
    // later would lose the state to restore. Key, function and set are all filled in because the
    // comparison with registered callbacks works on a complete callback.
    CallbackPattern(PropertySet* set, Symbol key, lua_State* L, int index)
        : mpSet(set), mbHadScriptCallbacks(set->mPropertyFlags.Test(PropertySet::eScriptCallbacks)) {
        mCallback.mKey = key;
        BindFunction(mCallback, L, index);
        mCallback.Attach(set);
    }
    // Unlinks first, then clears the flag only if it was clear at the start. On a set without
    // script callbacks Attach may raise it and this takes it back; on a set that already had some
    // it is left alone.
    ~CallbackPattern() {
        mCallback.Unlink();
        if (!mbHadScriptCallbacks) mpSet->mPropertyFlags.Clear(PropertySet::eScriptCallbacks);
    }
    // Copying is ruled out because each copy's destructor would unlink and clear the flag on its
    // own, while the other copy is still in use.
    CallbackPattern(const CallbackPattern&) = delete;
    CallbackPattern& operator=(const CallbackPattern&) = delete;

    const LUAPropertyKeyCallback* Get() const { return &mCallback; }

private:
    // Not owned and not locked here: the set must outlive the pattern. The callers ensure this by
    // holding the set in a SetArg for the whole call.
    PropertySet* mpSet;
    bool mbHadScriptCallbacks;
    LUAPropertyKeyCallback mCallback;
};

// At most one equal callback per key of a set: a second one is dropped.
void AddKeyCallback(PropertySet* set, Symbol key, lua_State* L, int index) {
    // Belongs to this function until the end: it is deleted when the key already has an equal
    // callback and handed to the set otherwise. The function, key and set are filled in before
    // HasKeyCallback, which compares against them.
    auto* callback = new LUAPropertyKeyCallback;
    BindFunction(*callback, L, index);
    callback->mKey = key;
    callback->Attach(set);
    // Taken from the key's type at the time of registration; nothing here updates it if the key is
    // created with another type later.
    callback->mpArgType = set->GetKeyType(key);
    if (set->HasKeyCallback(key, callback))
        delete callback;
    else
        set->AddKeyCallback(key, callback, true);
}

void RemoveKeyCallback(PropertySet* set, Symbol key, lua_State* L, int index) {
    // A named local, so that the pattern stays attached until the removal has finished comparing
    // and is taken off the set afterwards.
    const CallbackPattern pattern(set, key, L, index);
    set->RemoveKeyCallback(key, pattern.Get());
}

// The keys of the key-source set at argument 2, or of the set itself when
// it is nil or does not load; parents' keys unless argument 4 is false.
KeySet MultiKeys(const ScriptCallFrame& frame, PropertySet* set) {
    // The argument order is set, key source, callback, parent flag. With
    // PropertyAddMultiKeyCallback(s, nil, f) the keys come from s itself, including inherited
    // ones. The set passed in must not be null, as it is the fallback.
    const SetArg source = OptionalSetArg(frame, 2);
    PropertySet* from = source.Get() ? source.Get() : set;
    KeySet keys;
    from->GetKeys(keys, OptionalBoolean(frame, 4, true));
    // Only key values leave this function. The callers loop over that copy, so registering or
    // removing callbacks does not disturb the iteration, and the source set's lock may end here.
    return keys;
}

int luaPropertyAddKeyCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    // The callback is taken from its stack slot.
    if (set.Get()) AddKeyCallback(set.Get(), key, L, 3);
    frame.Clear();
    return frame.Results();
}

int luaPropertyAddMultiKeyCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    // Each key gets its own callback object, all bound from the same slot 3: three keys make three
    // objects, less any that equal a callback already there. The clear must wait until the loop is
    // done.
    if (PropertySet* s = set.Get())
        for (uint64_t key : MultiKeys(frame, s))
            AddKeyCallback(s, Symbol(key), L, 3);
    frame.Clear();
    return frame.Results();
}

int luaPropertyClearKeyCallbacks(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    return frame.Results();
}

int luaPropertyHasKeyCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    bool has = false;
    if (PropertySet* s = set.Get()) {
        // With a third argument the question is whether this particular function is registered for
        // the key; without one no pattern is given and the question is not tied to a function.
        if (frame.Has(3)) {
            // Limited to this block, so the pattern is off the set again before the frame is
            // cleared and the result pushed.
            const CallbackPattern pattern(s, key, L, 3);
            has = s->HasKeyCallback(key, pattern.Get());
        } else {
            has = s->HasKeyCallback(key, nullptr);
        }
    }
    frame.Clear();
    lua_pushboolean(L, has);
    return frame.Results();
}

int luaPropertyRemoveKeyCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Symbol key = frame.GetSymbol(2);
    // The function in slot 3 has to match the registered one, so a script that wants to remove a
    // callback must keep the function or its global name.
    if (set.Get()) RemoveKeyCallback(set.Get(), key, L, 3);
    frame.Clear();
    return frame.Results();
}

int luaPropertyRemoveMultiKeyCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    // The keys are collected again at this moment, not remembered from the registration. If the
    // source set has lost a key since then, that key's callback stays and has to be removed by
    // itself.
    if (PropertySet* s = set.Get())
        for (uint64_t key : MultiKeys(frame, s))
            RemoveKeyCallback(s, Symbol(key), L, 3);
    frame.Clear();
    return frame.Results();
}

// The names on the left are what scripts call. A new function becomes reachable only through an
// entry here, and renaming an entry breaks the scripts that use the old name.
constexpr ScriptFunctionBinding kBindings[] = {
    {"PropertyAddGlobal", &luaPropertyAddGlobal},
    {"PropertyAddKeyCallback", &luaPropertyAddKeyCallback},
    {"PropertyAddMultiKeyCallback", &luaPropertyAddMultiKeyCallback},
    {"PropertyClearGlobals", &luaPropertyClearGlobals},
    {"PropertyClearKeyCallbacks", &luaPropertyClearKeyCallbacks},
    {"PropertyClearKeys", &luaPropertyClearKeys},
    {"PropertyCreate", &luaPropertyCreate},
    {"PropertyDontSaveInSaveGames", &luaPropertyDontSaveInSaveGames},
    {"PropertyExists", &luaPropertyExists},
    {"PropertyGet", &luaPropertyGet},
    {"PropertyGetGlobals", &luaPropertyGetGlobals},
    {"PropertyGetKeyPropertySet", &luaPropertyGetKeyPropertySet},
    {"PropertyGetKeyType", &luaPropertyGetKeyType},
    {"PropertyGetKeys", &luaPropertyGetKeys},
    {"PropertyGetValuePropertySet", &luaPropertyGetValuePropertySet},
    {"PropertyHasGlobal", &luaPropertyHasGlobal},
    {"PropertyHasKeyCallback", &luaPropertyHasKeyCallback},
    {"PropertyImportKeyValues", &luaPropertyImportKeyValues},
    {"PropertyImportLocalKeyValues", &luaPropertyImportLocalKeyValues},
    {"PropertyIsContainer", &luaPropertyIsContainer},
    {"PropertyIsLocal", &luaPropertyIsLocal},
    {"PropertyKeys", &luaPropertyKeys},
    {"PropertyMakeLocal", &luaPropertyMakeLocal},
    {"PropertyMoveGlobalToFront", &luaPropertyMoveGlobalToFront},
    {"PropertyNumKeys", &luaPropertyNumKeys},
    {"PropertyRemove", &luaPropertyRemove},
    {"PropertyRemoveGlobal", &luaPropertyRemoveGlobal},
    {"PropertyRemoveKeyCallback", &luaPropertyRemoveKeyCallback},
    {"PropertyRemoveMultiKeyCallback", &luaPropertyRemoveMultiKeyCallback},
    {"PropertySet", &luaPropertySet},
    {"PropertySetIsRuntime", &luaPropertySetIsRuntime},
    {"PropertySetModified", &luaPropertySetModified},
};

}  // namespace

namespace LuaProperty {

void BindScriptFunctions() {
    // Makes repeated calls harmless: only the first one in the process binds the table, and later
    // calls return at once.
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "script");
}

}  // namespace LuaProperty
