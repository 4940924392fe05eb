// The property set script functions: listing, creating, reading and writing
// keys, where a key is defined and whose value is in effect, making a key
// local, the save-game marks; parents ("globals" to the scripts), imports of
// key values and the script key callbacks.
#include "gameengine/script/runtime/library/luaproperty.h"

#include <lua.h>

#include <set>

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

using KeySet = std::set<uint64_t>;

// A property set argument, locked for the call: what the call runs (key
// callbacks, conversions) cannot unload it meanwhile.
class SetArg {
public:
    SetArg() = default;
    SetArg(lua_State* L, int index) : mhSet(LuaGetPropertySetArg(L, index)) {}
    PropertySet* Get() const { return mhSet.GetObject(); }
    PropertySet* operator->() const { return Get(); }
    const Handle<PropertySet>& GetHandle() const { return mhSet; }

private:
    HandleLock<PropertySet> mhSet;
};

// An optional set argument: the empty handle when the count does not reach it.
SetArg OptionalSetArg(const ScriptCallFrame& frame, int position) {
    return frame.Has(position) ? SetArg(frame.GetState(), position) : SetArg();
}

bool OptionalBoolean(const ScriptCallFrame& frame, int position, bool absent) {
    return frame.Has(position) ? frame.GetBoolean(position) : absent;
}

void PushSetHandle(lua_State* L, Handle<PropertySet> handle) {
    if (handle.IsEmpty())
        lua_pushnil(L);
    else
        ScriptManager::PushValue(L, &handle, GetMetaClassDescription<Handle<PropertySet>>());
}

void PushKeys(lua_State* L, const KeySet& keys) {
    lua_createtable(L, int(keys.size()), 0);
    int index = 0;
    for (uint64_t key : keys) {
        ScriptManager::PushSymbol(L, Symbol(key));
        lua_rawseti(L, -2, ++index);
    }
}

void MarkChangedByScript(PropertySet* set) {
    if (!set->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames))
        set->mPropertyFlags.Set(PropertySet::eChangedByScript);
}

// The frames of the functions below: argument 1 is the set, argument 2
// (where there is one) the key. The work runs while the arguments are still
// on the stack, since values and callbacks are read from their slots, and
// only when the set is there; the answer is pushed after the clear.
using Work = void (*)(const ScriptCallFrame& frame, const SetArg& set, Symbol key);

int Act(lua_State* L, Work work) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    if (set.Get()) work(frame, set, frame.GetSymbol(2));
    frame.Clear();
    return frame.Results();
}

// false without a set.
int AnswerBoolean(lua_State* L, bool (*ask)(const ScriptCallFrame& frame, const SetArg& set, Symbol key)) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const bool answer = set.Get() && ask(frame, set, frame.GetSymbol(2));
    frame.Clear();
    lua_pushboolean(L, answer);
    return frame.Results();
}

// A set as its handle's script object; nil without a set or an answer.
int AnswerSet(lua_State* L, Handle<PropertySet> (*ask)(const SetArg& set, Symbol key)) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const Handle<PropertySet> answer = set.Get() ? ask(set, frame.GetSymbol(2)) : Handle<PropertySet>();
    frame.Clear();
    PushSetHandle(L, answer);
    return frame.Results();
}

// ---- keys and values ----------------------------------------------------------------

int luaPropertyClearKeys(lua_State* L) {
    return Act(L, [](const ScriptCallFrame&, const SetArg& set, Symbol) { set->ClearKeys(true); });
}

int luaPropertyCreate(lua_State* L) {
    return Act(L, [](const ScriptCallFrame& frame, const SetArg& set, Symbol key) {
        Symbol typeName = frame.GetSymbol(3);
        if (typeName == Symbol("int")) typeName = Symbol("int32");
        MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(typeName);
        if (type && set->CreateKey(key, type) && frame.Has(4))
            ScriptManager::SetPropertyKeyFromStack(frame.GetState(), set.Get(), key, 4);
    });
}

int luaPropertyDontSaveInSaveGames(lua_State* L) {
    return Act(L, [](const ScriptCallFrame&, const SetArg& set, Symbol) {
        set->mPropertyFlags.Clear(PropertySet::eChangedByScript);
        set->mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);
    });
}

int luaPropertyExists(lua_State* L) {
    return AnswerBoolean(L, [](const ScriptCallFrame& frame, const SetArg& set, Symbol key) {
        return set->ExistKey(key, OptionalBoolean(frame, 3, true));
    });
}

int luaPropertyGetKeyPropertySet(lua_State* L) {
    return AnswerSet(L, [](const SetArg& set, Symbol key) { return set->GetKeyPropertySet(key); });
}

int luaPropertyGetKeyType(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    MetaClassDescription* type = set.Get() ? set->GetKeyType(frame.GetSymbol(2)) : nullptr;
    frame.Clear();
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
    if (set.Get()) {
        KeySet keys;
        set->GetKeys(keys, true);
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
    ScriptManager::PushPropertyKeyValue(L, set.Get(), key, true);
    return frame.Results();
}

int luaPropertyGetValuePropertySet(lua_State* L) {
    return AnswerSet(L, [](const SetArg& set, Symbol key) { return set->GetKeyOwner(key, true); });
}

int luaPropertyIsContainer(lua_State* L) {
    return AnswerBoolean(L, [](const ScriptCallFrame&, const SetArg& set, Symbol key) {
        PropertySet::KeyInfo* info = nullptr;
        set->GetKeyInfo(key, &info, nullptr, PropertySet::eKey_SearchParents);
        return info && info->GetType() && info->GetType()->HasFlags(MetaFlag_Container);
    });
}

// Whether the value in effect is the set's own.
bool IsLocal(const SetArg& set, Symbol key) {
    const Handle<PropertySet> owner = set->GetKeyOwner(key, true);
    return !owner.IsEmpty() && owner == set.GetHandle();
}

int luaPropertyIsLocal(lua_State* L) {
    return AnswerBoolean(
        L, [](const ScriptCallFrame&, const SetArg& set, Symbol key) { return IsLocal(set, key); });
}

// Only a key the set inherits is copied.
int luaPropertyMakeLocal(lua_State* L) {
    return AnswerBoolean(L, [](const ScriptCallFrame&, const SetArg& set, Symbol key) {
        if (!set->ExistKey(key, true) || IsLocal(set, key) || !set->GetLocalKeyInfo(key)) return false;
        MarkChangedByScript(set.Get());
        return true;
    });
}

int luaPropertyNumKeys(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const bool withParents = OptionalBoolean(frame, 2, false);
    frame.Clear();
    if (set.Get())
        lua_pushinteger(L, set->GetNumKeys(withParents));
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaPropertyRemove(lua_State* L) {
    return Act(L, [](const ScriptCallFrame&, const SetArg& set, Symbol key) { set->RemoveKey(key); });
}

int luaPropertySetIsRuntime(lua_State* L) {
    return AnswerSet(L, [](const SetArg& set, Symbol) {
        return set->IsRuntime() ? set.GetHandle() : Handle<PropertySet>();
    });
}

int luaPropertySetModified(lua_State* L) {
    return Act(L, [](const ScriptCallFrame&, const SetArg& set, Symbol) {
        set->NotifyChange(PropertySet::eRuntime_KeyChanged, set.Get(), nullptr);
    });
}

int luaPropertySet(lua_State* L) {
    return Act(L, [](const ScriptCallFrame& frame, const SetArg& set, Symbol key) {
        ScriptManager::SetPropertyKeyFromStack(frame.GetState(), set.Get(), key, 3);
    });
}

// ---- parents ------------------------------------------------------------------------------

// Argument 2 is the parent; nothing happens unless it loads too.
using ParentWork = void (*)(const ScriptCallFrame& frame, const SetArg& set, const SetArg& parent);

int ActWithParent(lua_State* L, ParentWork work) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    const SetArg parent(L, 2);
    if (set.Get() && parent.Get()) work(frame, set, parent);
    frame.Clear();
    return frame.Results();
}

int luaPropertyAddGlobal(lua_State* L) {
    return ActWithParent(L, [](const ScriptCallFrame&, const SetArg& set, const SetArg& parent) {
        set->AddParent(parent.GetHandle(), true);
    });
}

int luaPropertyClearGlobals(lua_State* L) {
    return Act(L, [](const ScriptCallFrame&, const SetArg& set, Symbol) { set->ClearParents(0); });
}

int luaPropertyGetGlobals(lua_State* L) {
    ScriptCallFrame frame(L);
    const SetArg set(L, 1);
    frame.Clear();
    if (!set.Get()) return frame.Results();
    PropertySet::HandleSet parents;
    set->GetParents(parents, false);
    lua_createtable(L, int(parents.size()), 0);
    int index = 0;
    for (const Handle<PropertySet>& parent : parents)
        if (LuaPushHandleScriptObject(L, parent)) lua_rawseti(L, -2, ++index);
    return frame.Results();
}

int luaPropertyHasGlobal(lua_State* L) {
    return AnswerBoolean(L, [](const ScriptCallFrame& frame, const SetArg& set, Symbol) {
        const SetArg parent(frame.GetState(), 2);
        return parent.Get() && set->IsMyParent(parent.GetHandle(), OptionalBoolean(frame, 3, true));
    });
}

int luaPropertyMoveGlobalToFront(lua_State* L) {
    return ActWithParent(L, [](const ScriptCallFrame&, const SetArg& set, const SetArg& parent) {
        set->MoveParentToFront(parent.GetHandle());
    });
}

// Mode 1 keeps the set's keys; any other mode, or none, also removes the
// local keys the parent defined.
int luaPropertyRemoveGlobal(lua_State* L) {
    return ActWithParent(L, [](const ScriptCallFrame& frame, const SetArg& set, const SetArg& parent) {
        const bool keepKeys = frame.Has(3) && frame.GetInteger(3) == 1;
        set->RemoveParent(parent.GetHandle(), keepKeys ? 0 : 2);
    });
}

// ---- imports --------------------------------------------------------------------------------

// Argument 2 is the source, argument 3 an optional filter set.
void Import(const ScriptCallFrame& frame, const SetArg& set, const SetArg& source, bool withParents) {
    const SetArg filter = OptionalSetArg(frame, 3);
    const Handle<PropertySet> filterHandle = filter.GetHandle();
    set->CopyFrom(*source.Get(), withParents, withParents, filter.Get() ? &filterHandle : nullptr, true,
                  false);
}

int luaPropertyImportKeyValues(lua_State* L) {
    return ActWithParent(L, [](const ScriptCallFrame& frame, const SetArg& set, const SetArg& source) {
        Import(frame, set, source, true);
    });
}

int luaPropertyImportLocalKeyValues(lua_State* L) {
    return ActWithParent(L, [](const ScriptCallFrame& frame, const SetArg& set, const SetArg& source) {
        Import(frame, set, source, false);
    });
}

// ---- key callbacks --------------------------------------------------------------------------

// A string (or number) names a global function, looked up now; any other
// value is held as it is.
void BindFunction(LUAPropertyKeyCallback& callback, lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        lua_pushvalue(L, index);
        const char* text = lua_tolstring(L, -1, &length);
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
    CallbackPattern(PropertySet* set, Symbol key, lua_State* L, int index)
        : mpSet(set), mbHadScriptCallbacks(set->mPropertyFlags.Test(PropertySet::eScriptCallbacks)) {
        mCallback.mKey = key;
        BindFunction(mCallback, L, index);
        mCallback.Attach(set);
    }
    ~CallbackPattern() {
        mCallback.Unlink();
        if (!mbHadScriptCallbacks) mpSet->mPropertyFlags.Clear(PropertySet::eScriptCallbacks);
    }
    CallbackPattern(const CallbackPattern&) = delete;
    CallbackPattern& operator=(const CallbackPattern&) = delete;

    const LUAPropertyKeyCallback* Get() const { return &mCallback; }

private:
    PropertySet* mpSet;
    bool mbHadScriptCallbacks;
    LUAPropertyKeyCallback mCallback;
};

// At most one equal callback per key of a set: a second one is dropped.
void AddKeyCallback(PropertySet* set, Symbol key, lua_State* L, int index) {
    auto* callback = new LUAPropertyKeyCallback;
    BindFunction(*callback, L, index);
    callback->mKey = key;
    callback->Attach(set);
    callback->mpArgType = set->GetKeyType(key);
    if (set->HasKeyCallback(key, callback))
        delete callback;
    else
        set->AddKeyCallback(key, callback, true);
}

void RemoveKeyCallback(PropertySet* set, Symbol key, lua_State* L, int index) {
    const CallbackPattern pattern(set, key, L, index);
    set->RemoveKeyCallback(key, pattern.Get());
}

// The keys of the key-source set at argument 2, or of the set itself when
// it is nil or does not load; parents' keys unless argument 4 is false.
KeySet MultiKeys(const ScriptCallFrame& frame, PropertySet* set) {
    const SetArg source = OptionalSetArg(frame, 2);
    PropertySet* from = source.Get() ? source.Get() : set;
    KeySet keys;
    from->GetKeys(keys, OptionalBoolean(frame, 4, true));
    return keys;
}

// A key callback operation on the key at argument 2, or on every key that
// MultiKeys collects; the callback is argument 3.
using KeyCallbackOp = void (*)(PropertySet* set, Symbol key, lua_State* L, int index);

template <KeyCallbackOp Op>
int OnKey(lua_State* L) {
    return Act(L, [](const ScriptCallFrame& frame, const SetArg& set, Symbol key) {
        Op(set.Get(), key, frame.GetState(), 3);
    });
}

template <KeyCallbackOp Op>
int OnEveryKey(lua_State* L) {
    return Act(L, [](const ScriptCallFrame& frame, const SetArg& set, Symbol) {
        for (uint64_t key : MultiKeys(frame, set.Get()))
            Op(set.Get(), Symbol(key), frame.GetState(), 3);
    });
}

int luaPropertyAddKeyCallback(lua_State* L) { return OnKey<&AddKeyCallback>(L); }
int luaPropertyAddMultiKeyCallback(lua_State* L) { return OnEveryKey<&AddKeyCallback>(L); }
int luaPropertyRemoveKeyCallback(lua_State* L) { return OnKey<&RemoveKeyCallback>(L); }
int luaPropertyRemoveMultiKeyCallback(lua_State* L) { return OnEveryKey<&RemoveKeyCallback>(L); }

int luaPropertyClearKeyCallbacks(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    return frame.Results();
}

// Without argument 3, engine callbacks count as well.
int luaPropertyHasKeyCallback(lua_State* L) {
    return AnswerBoolean(L, [](const ScriptCallFrame& frame, const SetArg& set, Symbol key) {
        if (!frame.Has(3)) return set->HasKeyCallback(key, nullptr);
        const CallbackPattern pattern(set.Get(), key, frame.GetState(), 3);
        return set->HasKeyCallback(key, pattern.Get());
    });
}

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

// Binding again changes nothing.
void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "script"); }

}  // namespace LuaProperty
