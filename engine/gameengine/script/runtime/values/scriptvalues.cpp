// ScriptManager: engine values on the Lua stack (PushValue and GetValue, the
// typed conversions of symbols, vectors, colours and dialog ids), resource
// handles from arguments and the values of property-set keys.
#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/types/trange.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/scriptmanagerstate.h"
#include "gameengine/script/runtime/objects/scriptmetatables.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "gameengine/script/runtime/values/scripttemporary.h"

namespace {

// The fixed types PushValue and GetValue test first.
struct FixedTypes {
    // These pointers are compared by address, so a type test costs no name lookup.
    MetaClassDescription* mpInt32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* mpUInt32 = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* mpFloat = GetMetaClassDescription<float>();
    MetaClassDescription* mpBool = GetMetaClassDescription<bool>();
    MetaClassDescription* mpString = GetMetaClassDescription<String>();
    MetaClassDescription* mpVector3 = GetMetaClassDescription<Vector3>();
    MetaClassDescription* mpVector2 = GetMetaClassDescription<Vector2>();
    MetaClassDescription* mpColor = GetMetaClassDescription<Color>();
    MetaClassDescription* mpPolar = GetMetaClassDescription<Polar>();
    // Only the float range is converted to and from a Min and Max table; a range of another
    // element type takes the general paths.
    MetaClassDescription* mpRange = GetMetaClassDescription<TRange<float>>();
    MetaClassDescription* mpPropertySet = GetMetaClassDescription<PropertySet>();
    MetaClassDescription* mpSymbol = GetMetaClassDescription<Symbol>();
    // Containers are recognised by their flag; this type is the base they are cast to and the type
    // their script objects carry.
    MetaClassDescription* mpContainer = GetMetaClassDescription<ContainerInterface>();
    // Resource handles reach scripts as script objects on such a record, so this address marks a
    // handle argument.
    MetaClassDescription* mpHandleObjectInfo = GetMetaClassDescription<HandleObjectInfo>();
};

// Descriptions keep their addresses across a release of the registry, so
// the addresses are read once.
const FixedTypes& Fixed() {
    // Filled on the first call and not during static initialisation, so the descriptions are not
    // asked for before something converts a value.
    static const FixedTypes types;
    return types;
}

void PushKey(lua_State* L, ScriptManager::Key key) {
    // The field names are held as registry references, so no key text has to be pushed and hashed
    // again for each field. One free stack slot is needed.
    lua_rawgeti(L, LUA_REGISTRYINDEX, GetScriptManagerState().mKeyRefs[key]);
}

void SetNumberField(lua_State* L, ScriptManager::Key key, float value) {
    PushKey(L, key);
    lua_pushnumber(L, value);
    // Key and value lie above the table, which therefore must have been on the top at the call;
    // the raw set pops both and leaves the table on the top again.
    lua_rawset(L, -3);
}

// Read with lua_gettable, so metatables apply; a missing or non-numeric
// field reads 0.
float GetNumberField(lua_State* L, int table, ScriptManager::Key key) {
    // The pushed key shifts relative indices, so `table` must be absolute.
    PushKey(L, key);
    lua_gettable(L, table);
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, -1, &isNumber);
    lua_pop(L, 1);
    // lua_tonumberx also accepts numeric text: a field holding "2.5" reads 2.5, while a boolean or
    // a table reads 0.
    return isNumber ? float(n) : 0.0f;
}

// The text of a string or number; a number is converted on a copy so that
// the slot keeps its kind.
bool TextOf(lua_State* L, int index, String& out) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // Copied with its length, so embedded zero bytes survive, and before the pop, after which Lua
    // may collect the converted text.
    out.assign(text, length);
    lua_pop(L, 1);
    return true;
}

// The text is taken by value because the operation receives a pointer it may write through. A type
// without a FromString operation fails, and what a failed operation leaves in `out` is up to that
// operation.
bool RunFromString(void* out, MetaClassDescription* type, String text) {
    MetaOperation op = type->FindOperation(MetaOperation_FromString);
    return op && op(out, type, nullptr, &text) == eMetaOp_Succeed;
}

// A null type gives an empty text, and the result of the operation is not passed on: callers
// cannot tell a failure from an empty text.
String ToStringOf(void* object, MetaClassDescription* type) {
    String text;
    if (type) Meta::PerformOperation(object, type, nullptr, MetaOperation_ToString, &text);
    return text;
}

// Replaces `out` by a copy of `source`; false for a type that cannot copy.
bool CopyInto(void* out, const void* source, MetaClassDescription* type) {
    if (!type->mTypeFunctions || !type->mTypeFunctions->CopyConstruct) return false;
    // Without this test a self-copy would destroy the source before reading it.
    if (out == source) return true;
    // `out` must already hold a constructed value. It is destroyed only after the copy constructor
    // is known to exist, so a refused copy leaves it intact.
    type->Destroy(out);
    type->CopyConstruct(out, source);
    return true;
}

bool IsListedEnumValue(MetaClassDescription* type, int32_t value) {
    // The list of enum values hangs on the type's first member; a type without members lists none,
    // and every number is refused for it.
    const MetaMemberDescription* member = type->mFirstMember;
    for (const MetaEnumDescription* v = member ? member->mValues : nullptr; v; v = v->mNext)
        if (v->mValue == value) return true;
    return false;
}

// Number targets: float, int32 (truncated), uint32 (modulo 2^32), String
// (the number's text) and enums (listed values only).
bool NumberInto(lua_State* L, int index, void* out, MetaClassDescription* type) {
    const FixedTypes& f = Fixed();
    if (type == f.mpFloat) {
        *static_cast<float*>(out) = float(lua_tonumberx(L, index, nullptr));
    } else if (type == f.mpInt32) {
        *static_cast<int32_t*>(out) = int32_t(lua_tointegerx(L, index, nullptr));
    } else if (type == f.mpUInt32) {
        *static_cast<uint32_t*>(out) = uint32_t(lua_tounsignedx(L, index, nullptr));
    } else if (type == f.mpString) {
        // Going through TextOf keeps the argument a number on the stack; lua_tolstring on the slot
        // itself would turn it into a string.
        TextOf(L, index, *static_cast<String*>(out));
    } else if (type->HasFlags(MetaFlag_EnumWrapper)) {
        const int32_t value = int32_t(lua_tointegerx(L, index, nullptr));
        // Tested before the write, so an unlisted number leaves the old enum value in place.
        if (!IsListedEnumValue(type, value)) return false;
        *static_cast<int32_t*>(out) = value;
    } else {
        // Bool ends here too: a script has to pass true or false, since 0 and 1 are not converted.
        return false;
    }
    return true;
}

// Whether a handle of the target type may hold the record: the untyped handle
// holds any; a typed one only a record of its own resource type (or one not
// typed yet), or it would take the record's object for one of its own.
bool HandleTypeHolds(MetaClassDescription* handleType, const HandleObjectInfo* info) {
    // A record without a type passes as well, as there is nothing to compare yet.
    if (handleType == GetMetaClassDescription<HandleBase>() || !info->mpType) return true;
    String expected("Handle<");
    expected += info->mpType->GetCleanTypeName();
    expected += ">";
    // A typed handle is matched by its type's name: a record of a type named Scene fits a target
    // named "Handle<Scene>" and no other typed handle.
    return handleType->GetCleanTypeName() == expected;
}

// A script object table: the object itself, a handle on a record, its text,
// or the loaded object of a record of the target type.
bool ScriptObjectInto(ScriptObject* so, void* out, MetaClassDescription* type) {
    void* object = so ? so->GetObject() : nullptr;
    MetaClassDescription* objectType = so ? so->GetType() : nullptr;
    if (!object || !objectType) return false;
    const FixedTypes& f = Fixed();
    // PushValue registers containers under the interface type, so the concrete object and its type
    // are fetched first. Otherwise the exact type test below would not match a target of the
    // container's own type.
    if (objectType == f.mpContainer) {
        auto* c = static_cast<ContainerInterface*>(object);
        if (void* concrete = c->GetContainerObject()) {
            object = concrete;
            if (MetaClassDescription* concreteType = c->GetContainerClassDescription())
                objectType = concreteType;
        }
    }
    // The exact type goes first, so such a value is copied as it is and not turned into a handle,
    // a text or a loaded object.
    if (type == objectType) return CopyInto(out, object, type);
    const bool isInfo = objectType == f.mpHandleObjectInfo;
    auto* info = isInfo ? static_cast<HandleObjectInfo*>(object) : nullptr;
    if (isInfo && type->HasFlags(MetaFlag_Handle)) {
        if (!HandleTypeHolds(type, info)) return false;
        // The handle then refers to the same record; the resource object itself is not copied.
        static_cast<HandleBase*>(out)->SetObjectInfo(info);
        return true;
    }
    if (isInfo && ScriptHooks::IsType(ScriptHooks::eType_AnimOrChore, type)) {
        // The animation code supplies this conversion as a service; while none is installed the
        // conversion fails.
        const ScriptHooks::AnimOrChoreServices& services = ScriptHooks::GetAnimOrChoreServices();
        return services.mpSetFromInfo && services.mpSetFromInfo(out, info);
    }
    // Reached by any object type not handled above, a record included, so every script object can
    // be read as text. An object without a text form still succeeds, with whatever text ToStringOf
    // returns.
    if (type == f.mpString) {
        *static_cast<String*>(out) = ToStringOf(object, objectType);
        return true;
    }
    if (isInfo && info->mpType == type) {
        // Asking the record for its object is needed because the target wants the value itself and
        // not a handle; without an object the target keeps what it had.
        void* loaded = info->GetObject();
        return loaded && CopyInto(out, loaded, type);
    }
    return false;
}

// A plain table: the math records by their fields; any other target whose
// class metatable has a field setter gets every string key through it.
bool TableInto(lua_State* L, int index, void* out, MetaClassDescription* type) {
    const FixedTypes& f = Fixed();
    // This conversion also changes the caller's stack slot, which holds a vector userdata
    // afterwards. The script's table itself is not modified.
    if (type == f.mpVector3) return ScriptManager::GetVector3(L, index, *static_cast<Vector3*>(out));
    if (type == f.mpVector2) {
        ScriptManager::GetVector2(L, index, *static_cast<Vector2*>(out));
        return true;
    }
    if (type == f.mpColor) {
        ScriptManager::GetColor(L, index, *static_cast<Color*>(out));
        return true;
    }
    if (!lua_checkstack(L, 4)) return false;
    if (type == f.mpPolar) {
        auto* p = static_cast<Polar*>(out);
        // The script side names the angles differently: Yaw is mTheta and Pitch is mPhi, the same
        // pairing PushValue writes.
        p->mR = GetNumberField(L, index, ScriptManager::eKey_R);
        p->mTheta = GetNumberField(L, index, ScriptManager::eKey_Yaw);
        p->mPhi = GetNumberField(L, index, ScriptManager::eKey_Pitch);
        return true;
    }
    if (type == f.mpRange) {
        auto* r = static_cast<TRange<float>*>(out);
        r->min = GetNumberField(L, index, ScriptManager::eKey_Min);
        r->max = GetNumberField(L, index, ScriptManager::eKey_Max);
        return true;
    }
    // Leaves the class metatable on the top of the stack, where the raw lookup reads it; the pop
    // of two below removes the type index and the metatable.
    ScriptManager::RegisterClassMetatable(L, type);
    lua_pushstring(L, "__TypeIdx");
    lua_rawget(L, -2);
    const bool indexed = lua_type(L, -1) == LUA_TNUMBER;
    // -1 stands for a metatable without a numeric index and finds no setter.
    const int32_t typeIndex = indexed ? int32_t(lua_tointegerx(L, -1, nullptr)) : -1;
    lua_pop(L, 2);
    // A type without a field setter takes nothing from a table: a failure, so
    // that callers keep the value they had.
    ClassUserdata::FieldSetter setter = typeIndex == 0 ? ClassUserdata::GetFieldSetter(0) : nullptr;
    if (!setter) return false;
    lua_pushnil(L);
    // lua_next needs the previous key on the top, so each round pops the value alone, and the
    // round that ends the loop pops the key. `index` has to be absolute, as the stack grows during
    // the walk.
    while (lua_next(L, index)) {
        // Keys of other kinds are skipped. The setter gets the absolute positions of key and
        // value; its outcome is not looked at, so a name it does not know does not make the
        // conversion fail.
        if (lua_type(L, -2) == LUA_TSTRING) setter(L, lua_gettop(L) - 1, lua_gettop(L), out);
        lua_pop(L, 1);
    }
    return true;
}

bool UserdataInto(lua_State* L, int index, void* out, MetaClassDescription* type) {
    const FixedTypes& f = Fixed();
    if (ScriptManager::IsVector3Userdata(L, index)) {
        const float* v = static_cast<const float*>(lua_touserdata(L, index));
        if (type == f.mpVector3) {
            *static_cast<Vector3*>(out) = Vector3(v[0], v[1], v[2]);
            return true;
        }
        // A three-component vector fits a two-component target by dropping z: (1, 2, 3) becomes
        // (1, 2).
        if (type == f.mpVector2) {
            *static_cast<Vector2*>(out) = Vector2(v[0], v[1]);
            return true;
        }
        return false;
    }
    if (ScriptManager::IsSymbol(L, index)) {
        // A Symbol converts to a Symbol only. A String target fails, because the userdata holds
        // the hash and not the text.
        if (type != f.mpSymbol) return false;
        *static_cast<Symbol*>(out) = ScriptManager::GetSymbolFromStack(L, index);
        return true;
    }
    // The remaining userdata are engine values of a class; the requested type goes into the
    // lookup, and a null answer fails the conversion.
    const void* value = ClassUserdata::Get(L, index, type);
    return value && CopyInto(out, value, type);
}

}  // namespace

// ---- PushValue and GetValue ---------------------------------------------------

ScriptObject* ScriptManager::PushValue(lua_State* L, void* value, MetaClassDescription* type) {
    // The result is the script object behind the pushed value, or null for values pushed as plain
    // Lua data. Callers such as PushPropertyKeyValue use it to tie further lifetimes to that
    // object, so null does not mean that the push failed.
    if (!value || !type || !lua_checkstack(L, 4)) {
        lua_pushnil(L);
        return nullptr;
    }
    const FixedTypes& f = Fixed();
    if (type == f.mpInt32) {
        lua_pushinteger(L, *static_cast<const int32_t*>(value));
    } else if (type == f.mpUInt32) {
        lua_pushunsigned(L, *static_cast<const uint32_t*>(value));
    } else if (type == f.mpFloat) {
        lua_pushnumber(L, *static_cast<const float*>(value));
    } else if (type == f.mpBool) {
        lua_pushboolean(L, *static_cast<const bool*>(value));
    } else if (type == f.mpString) {
        const auto* s = static_cast<const String*>(value);
        // Pushed with its length, so a text containing zero bytes is not cut short.
        lua_pushlstring(L, s->c_str(), s->size());
    } else if (ScriptHooks::IsType(ScriptHooks::eType_LanguageResProxy, type)) {
        const String text = ToStringOf(value, type);
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type == f.mpVector3) {
        PushVector3(L, *static_cast<const Vector3*>(value));
    } else if (type == f.mpVector2) {
        PushVector2(L, *static_cast<const Vector2*>(value));
    } else if (type == f.mpColor) {
        PushColor(L, *static_cast<const Color*>(value));
    } else if (type == f.mpPolar) {
        const auto* p = static_cast<const Polar*>(value);
        // A fresh table is a copy: when a script changes its fields, the engine's value does not
        // follow until the table is passed back.
        lua_createtable(L, 0, 3);
        SetNumberField(L, eKey_R, p->mR);
        SetNumberField(L, eKey_Yaw, p->mTheta);
        SetNumberField(L, eKey_Pitch, p->mPhi);
    } else if (type == f.mpRange) {
        const auto* r = static_cast<const TRange<float>*>(value);
        lua_createtable(L, 0, 2);
        SetNumberField(L, eKey_Min, r->min);
        SetNumberField(L, eKey_Max, r->max);
    } else if (ScriptHooks::IsType(ScriptHooks::eType_PlaybackController, type)) {
        Ptr<ScriptObject> so = GetScriptObject(value, type);
        if (!so) {
            lua_pushnil(L);
            return nullptr;
        }
        so->PushTable(L);
        return so.get();
    } else if (ScriptHooks::IsType(ScriptHooks::eType_AnimOrChore, type)) {
        const ScriptHooks::AnimOrChoreServices& services = ScriptHooks::GetAnimOrChoreServices();
        if (services.mpPush) return services.mpPush(L, value);
        lua_pushnil(L);
    } else if (type == f.mpPropertySet) {
        // A property set goes out as the record of its own handle, so scripts see the same kind of
        // object whether the engine had the set or a handle on it. This test has to come before
        // the general class branch below.
        const Handle<PropertySet> self = static_cast<PropertySet*>(value)->GetHandleToSelf();
        if (!PushHandleObjectInfo(L, self.GetObjectInfo())) return nullptr;
        return FindLiveScriptObject(self.GetObjectInfo()).get();
    } else if (type == f.mpSymbol) {
        PushSymbol(L, *static_cast<const Symbol*>(value));
    } else if (type->HasFlags(MetaFlag_Container)) {
        // The interface need not start at the same address as the concrete container, so the
        // pointer is cast through the description and not reinterpreted.
        auto* c = static_cast<ContainerInterface*>(type->CastToBase(value, f.mpContainer));
        Ptr<ScriptObject> so = GetScriptObject(c, f.mpContainer);
        if (!so) {
            lua_pushnil(L);
            return nullptr;
        }
        so->PushTable(L);
        so->Lock(L, true);
        return so.get();
    } else if (type->HasFlags(MetaFlag_ScriptEnum)) {
        // A script enum is read as a String at the start of its value. It is tested before the
        // number enums, so a type with both flags goes out as text.
        const auto* s = static_cast<const String*>(value);
        lua_pushlstring(L, s->c_str(), s->size());
    } else if (type->HasFlags(MetaFlag_EnumWrapper)) {
        lua_pushinteger(L, *static_cast<const int32_t*>(value));
    } else if (!type->HasFlags(MetaFlag_Handle)) {
        // The ScriptLock operation decides the form: types that have it become script object
        // tables, all others class userdata, for which no script object is returned.
        if (!type->FindOperation(MetaOperation_ScriptLock)) {
            ClassUserdata::Push(L, value, type);
            return nullptr;
        }
        Ptr<ScriptObject> so = GetScriptObject(value, type);
        if (!so) {
            lua_pushnil(L);
            return nullptr;
        }
        so->PushTable(L);
        return so.get();
    } else {
        const auto* handle = static_cast<const HandleBase*>(value);
        // A handle whose object is not available reads as nil in the script, so a script can test
        // for it directly.
        if (!handle->IsObjectAvailable()) {
            lua_pushnil(L);
            return nullptr;
        }
        if (!PushHandleObjectInfo(L, handle->GetObjectInfo())) return nullptr;
        return FindLiveScriptObject(handle->GetObjectInfo()).get();
    }
    return nullptr;
}

bool ScriptManager::GetValue(lua_State* L, int index, void* out, MetaClassDescription* type) {
    if (!out || !type) return false;
    // The helpers push values before they read the argument, which would shift a relative index to
    // another slot.
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            return NumberInto(L, index, out, type);
        case LUA_TBOOLEAN:
            // No truthiness is applied: a boolean converts to bool alone, and nil or a number does
            // not become a bool.
            if (type != Fixed().mpBool) return false;
            *static_cast<bool*>(out) = lua_toboolean(L, index) != 0;
            return true;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            // Text goes through the type's own FromString for every target, String and the number
            // types included. Whether "12" fits a target is therefore decided by that type and not
            // by Lua's number coercion.
            return RunFromString(out, type, String(text, length));
        }
        case LUA_TTABLE:
            // Script objects are tables as well, so they have to be told apart before a table is
            // read field by field.
            if (IsScriptObject(L, index))
                return ScriptObjectInto(GetScriptObjectFromStack(L, index, true), out, type);
            return TableInto(L, index, out, type);
        case LUA_TUSERDATA:
            return UserdataInto(L, index, out, type);
        default:
            return false;
    }
}

// ---- symbols --------------------------------------------------------------------

void ScriptManager::PushSymbol(lua_State* L, Symbol symbol) {
    // The userdata carries just the 64-bit hash. The text is gone, and getting a name back needs a
    // resource location that knows it.
    auto* value = static_cast<uint64_t*>(lua_newuserdata(L, sizeof(uint64_t)));
    *value = symbol.GetCRC();
    lua_rawgeti(L, LUA_REGISTRYINDEX, GetScriptManagerState().mMetatableRefs[eMeta_Symbol]);
    // Pops the metatable, so one value stays pushed; two free slots are needed on the way.
    lua_setmetatable(L, -2);
}

bool ScriptManager::IsSymbol(lua_State* L, int index) {
    // The size test ensures that the 8 bytes can be read. The metatable is asked for last because
    // only a success pushes something, so a false result here leaves the stack balanced.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(uint64_t) ||
        !lua_getmetatable(L, index))
        return false;
    // Comparing the address with the one kept in the state avoids fetching the metatable from the
    // registry for each test.
    const bool symbol = lua_topointer(L, -1) == GetScriptManagerState().mpMetatables[eMeta_Symbol];
    lua_pop(L, 1);
    return symbol;
}

Symbol ScriptManager::GetSymbolFromStack(lua_State* L, int index) {
    String text;
    // Text is tried first and hashed, and a number counts as text: 12 gives the Symbol of "12".
    // Values that are neither text nor Symbol give the default Symbol, without an error.
    if (TextOf(L, index, text)) return Symbol(text);
    if (IsSymbol(L, index)) return Symbol(*static_cast<const uint64_t*>(lua_touserdata(L, index)));
    return Symbol();
}

// ---- vectors, quaternions and colours ----------------------------------------------

void ScriptManager::PushVector3(lua_State* L, const Vector3& v) {
    // The three floats live in memory Lua owns; pointers into it hold only while the script or the
    // stack keeps the userdata reachable.
    auto* xyz = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
    xyz[0] = v.x;
    xyz[1] = v.y;
    xyz[2] = v.z;
    lua_rawgeti(L, LUA_REGISTRYINDEX, GetScriptManagerState().mVector3MetatableRef);
    lua_setmetatable(L, -2);
}

bool ScriptManager::IsVector3Userdata(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
    const bool vector = lua_topointer(L, -1) == GetScriptManagerState().mpVector3Metatable;
    lua_pop(L, 1);
    return vector && lua_rawlen(L, index) == 3 * sizeof(float);
}

float* ScriptManager::ToVector3Userdata(lua_State* L, int index) {
    // With -1 kept as it came, the push further down would make it name the new vector instead of
    // the argument.
    index = lua_absindex(L, index);
    const int type = lua_type(L, index);
    Vector3 v;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        String text;
        TextOf(L, index, text);
        // The parse result is not checked: text that does not parse still replaces the argument by
        // a vector, with whatever `v` holds then.
        RunFromString(&v, Fixed().mpVector3, text);
    } else if (type == LUA_TTABLE) {
        if (!lua_checkstack(L, 3)) return nullptr;
        // Absent fields read 0, so a table with only X = 1 and Z = 3 gives (1, 0, 3), and an empty
        // table gives the zero vector, not a failure.
        v = Vector3(GetNumberField(L, index, eKey_X), GetNumberField(L, index, eKey_Y),
                    GetNumberField(L, index, eKey_Z));
    } else {
        // An argument that already is a vector is returned in place, so writing through the
        // pointer changes the script's own vector. Other kinds give null and keep their slot.
        return IsVector3Userdata(L, index) ? static_cast<float*>(lua_touserdata(L, index)) : nullptr;
    }
    if (!lua_checkstack(L, 2)) return nullptr;
    PushVector3(L, v);
    // The slot now holds the converted vector, so a second call on it takes the userdata path and
    // returns the same memory.
    lua_replace(L, index);
    return static_cast<float*>(lua_touserdata(L, index));
}

bool ScriptManager::GetVector3(lua_State* L, int index, Vector3& out) {
    // The conversion happens in the argument's slot; `out` receives a copy and does not depend on
    // the Lua value afterwards.
    const float* v = ToVector3Userdata(L, index);
    if (!v) return false;
    out = Vector3(v[0], v[1], v[2]);
    return true;
}

void ScriptManager::PushVector2(lua_State* L, const Vector2& v) {
    lua_createtable(L, 0, 2);
    SetNumberField(L, eKey_X, v.x);
    SetNumberField(L, eKey_Y, v.y);
}

void ScriptManager::GetVector2(lua_State* L, int index, Vector2& out) {
    index = lua_absindex(L, index);
    // Unlike the three-component form, this reads the argument without replacing it and takes no
    // text. Other kinds leave `out` alone, so the caller's start value acts as the default.
    if (lua_type(L, index) == LUA_TTABLE) {
        if (!lua_checkstack(L, 2)) return;
        out = Vector2(GetNumberField(L, index, eKey_X), GetNumberField(L, index, eKey_Y));
    } else if (IsVector3Userdata(L, index)) {
        const float* v = static_cast<const float*>(lua_touserdata(L, index));
        out = Vector2(v[0], v[1]);
    }
}

void ScriptManager::PushQuaternion(lua_State* L, const Quaternion& q) {
    lua_createtable(L, 0, 4);
    SetNumberField(L, eKey_X, q.x);
    SetNumberField(L, eKey_Y, q.y);
    SetNumberField(L, eKey_Z, q.z);
    SetNumberField(L, eKey_W, q.w);
}

void ScriptManager::GetQuaternion(lua_State* L, int index, Quaternion& out) {
    index = lua_absindex(L, index);
    String text;
    // Text is parsed by the quaternion's own FromString. Other kinds than text and tables leave
    // `out` unchanged.
    if (TextOf(L, index, text)) {
        RunFromString(&out, GetMetaClassDescription<Quaternion>(), text);
    } else if (lua_type(L, index) == LUA_TTABLE && lua_checkstack(L, 2)) {
        out.x = GetNumberField(L, index, eKey_X);
        out.y = GetNumberField(L, index, eKey_Y);
        out.z = GetNumberField(L, index, eKey_Z);
        // An absent W reads 0 and nothing is normalised, so the table has to give a complete unit
        // quaternion where one is needed.
        out.w = GetNumberField(L, index, eKey_W);
    }
}

void ScriptManager::PushColor(lua_State* L, const Color& c) {
    lua_createtable(L, 0, 4);
    SetNumberField(L, eKey_R, c.r);
    SetNumberField(L, eKey_G, c.g);
    SetNumberField(L, eKey_B, c.b);
    SetNumberField(L, eKey_A, c.a);
}

void ScriptManager::GetColor(lua_State* L, int index, Color& out) {
    index = lua_absindex(L, index);
    // Values other than tables leave `out` as it was, so callers can preset a default colour.
    if (lua_type(L, index) != LUA_TTABLE || !lua_checkstack(L, 2)) return;
    out.r = GetNumberField(L, index, eKey_R);
    out.g = GetNumberField(L, index, eKey_G);
    out.b = GetNumberField(L, index, eKey_B);
    // A table without A gives alpha 0 and not 1, so scripts have to state it for an opaque colour.
    out.a = GetNumberField(L, index, eKey_A);
}

// ---- dialog object references ----------------------------------------------------------

namespace {
constexpr char kDlgIdPrefix[] = "dlg_id: ";
// The terminator is left out of the length: 9 bytes of array, 8 characters to compare and to
// erase.
constexpr size_t kDlgIdPrefixLength = sizeof(kDlgIdPrefix) - 1;
}  // namespace

void ScriptManager::PushDlgObjID(lua_State* L, uint64_t id) {
    // Large enough for every id: 8 prefix characters, at most 20 digits and the terminator make 29
    // bytes.
    char text[48];
    const int n =
        std::snprintf(text, sizeof(text), "%s%llu", kDlgIdPrefix, static_cast<unsigned long long>(id));
    lua_pushlstring(L, text, size_t(n));
}

// At most one output is written. An id text sets only the id, other text only the name, and text
// in GUID format neither, so callers must give both outputs a start value.
void ScriptManager::GetDlgObjIDOrName(lua_State* L, int index, uint64_t* outId, Symbol* outName) {
    String text;
    if (TextOf(L, index, text)) {
        if (text.size() >= kDlgIdPrefixLength &&
            std::memcmp(text.c_str(), kDlgIdPrefix, kDlgIdPrefixLength) == 0) {
            std::string rest(text.c_str(), text.size());
            // Every occurrence goes, so an id that was prefixed twice still reads: "dlg_id:
            // dlg_id: 42" becomes "dlg_id: 42" and then "42". Text without leading digits after
            // that gives id 0.
            for (size_t at = rest.find(kDlgIdPrefix); at != std::string::npos; at = rest.find(kDlgIdPrefix))
                rest.erase(at, kDlgIdPrefixLength);
            if (outId) *outId = std::strtoull(rest.c_str(), nullptr, 10);
        } else if (!text.IsGuidFormat()) {
            if (outName) *outName = Symbol(text);
        }
        return;
    }
    if (outName) *outName = IsSymbol(L, index) ? GetSymbolFromStack(L, index) : Symbol("");
}

// ---- resource handles from arguments -----------------------------------------------------

namespace {

HandleObjectInfo* HandleInfoOf(lua_State* L, int index) {
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, index, true);
    // Script objects on anything other than a resource record are refused here, before the cast
    // below treats the object as one.
    if (!so || so->GetType() != Fixed().mpHandleObjectInfo) return nullptr;
    return static_cast<HandleObjectInfo*>(so->GetObject());
}

// The name text of a resource a Symbol names, from the first concrete
// location that holds it; empty when none does.
String NameOfSymbol(Symbol name) {
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(name);
    return location ? location->GetResourceName(name) : String();
}

}  // namespace

HandleBase ScriptManager::GetResourceHandle(lua_State* L, int index, MetaClassDescription* type) {
    HandleBase out;
    String name;
    // Text and Symbols end as a name that is resolved below, while a script object already carries
    // its record and returns at once.
    if (!TextOf(L, index, name)) {
        if (IsSymbol(L, index)) {
            name = NameOfSymbol(GetSymbolFromStack(L, index));
        } else {
            // A handle of another type fits no argument of this type: its
            // object would be taken for one.
            HandleObjectInfo* info = HandleInfoOf(L, index);
            // A mismatch needs both types to be known: without a wanted type, or with a record not
            // typed yet, the record is accepted.
            if (info && !(type && info->mpType && info->mpType != type)) out.SetObjectInfo(info);
            return out;
        }
    }
    // A Symbol that no location knows arrives here with an empty name and gives an empty handle.
    if (name.empty() || !type) return out;
    const String extension = name.Extension();
    if (extension.empty()) {
        // A bare name gets the wanted type's extension, so scripts may leave it out. A name that
        // has one must belong to exactly this type, or the handle stays empty.
        if (type->mExtension) name.SetExtension(type->mExtension);
    } else if (MetaClassDescription::FindByExtension(extension.c_str()) != type) {
        return out;
    }
    ObjCacheMgr::RetrieveObject(out, ResourceAddress(name), type);
    return out;
}

HandleBase ScriptManager::GetHandleFromStack(lua_State* L, int index) {
    HandleBase out;
    String text;
    // The strict type test keeps numbers out, which TextOf alone would accept as a name.
    if (lua_type(L, index) == LUA_TSTRING && TextOf(L, index, text)) {
        const ResourceAddress address(text);
        // The kind of the address picks the search: a locator is retrieved by name, a cache
        // address only finds what is already cached, and other addresses must name a location that
        // holds the resource.
        if (address.GetKind() == eResourceAddress_Locator) {
            ObjCacheMgr::RetrieveObjectByName(out, text);
        } else if (address.GetKind() == eResourceAddress_Cache) {
            ObjCacheMgr::FindCachedObject(out, address);
        } else {
            // The address's own location, not whichever one the search finds first.
            Ptr<ResourceConcreteLocation> location =
                ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
            if (location && location->HasResource(address.GetName()))
                ObjCacheMgr::RetrieveObjectByName(out, text);
        }
        return out;
    }
    if (IsSymbol(L, index)) {
        const Symbol name = GetSymbolFromStack(L, index);
        // The type comes from the extension of the name the Symbol stands for. If no location
        // knows the Symbol, or the extension belongs to no type, nothing can be loaded and only an
        // object already in the cache is found.
        const String found = NameOfSymbol(name);
        MetaClassDescription* type =
            found.empty() ? nullptr : MetaClassDescription::FindByExtension(found.Extension().c_str());
        if (type)
            ObjCacheMgr::RetrieveObject(out, ResourceAddress(name), type);
        else
            ObjCacheMgr::FindCachedObject(out, ResourceAddress(name));
        return out;
    }
    if (HandleObjectInfo* info = HandleInfoOf(L, index)) out.SetObjectInfo(info);
    return out;
}

HandleBase ScriptManager::GetUntypedResourceHandle(lua_State* L, int index) {
    HandleBase out = GetHandleFromStack(L, index);
    // A string that resolved to nothing gets the empty record instead of no record, which lets
    // callers tell an unknown name from an argument that was no name at all.
    if (!out.GetObjectInfo() && lua_type(L, index) == LUA_TSTRING)
        out.SetObjectInfo(HandleObjectInfo::GetEmptyInfo());
    return out;
}

void ScriptManager::GetSceneHandle(Handle<Scene>& out, lua_State* L, int index) {
    // Null while no scene type is known to the hooks; the handle is then emptied and not left as
    // it came in.
    MetaClassDescription* scene = ScriptHooks::GetType(ScriptHooks::eType_Scene);
    // A number is no scene name.
    const bool name = lua_type(L, index) == LUA_TSTRING || IsSymbol(L, index);
    // GetResourceHandle reads numbers as text, so without the test 7 would be looked up as a scene
    // called "7".
    out = scene && (name || lua_type(L, index) != LUA_TNUMBER) ? Handle<Scene>(GetResourceHandle(L, index, scene))
                                                               : Handle<Scene>();
}

Scene* ScriptManager::GetSceneFromStack(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING || IsSymbol(L, index)) {
        Handle<Scene> handle;
        GetSceneHandle(handle, L, index);
        // A plain pointer goes back, and the local handle ends with this block: the result itself
        // keeps nothing alive.
        return handle.GetObject();
    }
    ScriptObject* so = GetScriptObjectFromStack(L, index, true);
    if (!so || !so->GetObject()) return nullptr;
    // A record counts only if its type is the scene type; asking it for its object then gives the
    // scene.
    if (so->GetType() == Fixed().mpHandleObjectInfo) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        return ScriptHooks::IsType(ScriptHooks::eType_Scene, info->mpType)
                   ? static_cast<Scene*>(info->GetObject())
                   : nullptr;
    }
    // An agent stands for the scene it is in, so scripts can pass either one.
    if (ScriptHooks::IsType(ScriptHooks::eType_Agent, so->GetType()))
        return ScriptHooks::GetAgentScene(static_cast<Agent*>(so->GetObject()));
    return nullptr;
}

void ScriptManager::GetTextureHandleFromStack(Handle<K7Texture>& out, lua_State* L, int index) {
    MetaClassDescription* texture = ScriptHooks::GetType(ScriptHooks::eType_K7Texture);
    // Without a known texture type the handle is emptied; passing a null type on would let a
    // record of any type through.
    out = Handle<K7Texture>(texture ? GetResourceHandle(L, index, texture) : HandleBase());
}

IdleSlotDefaults* ScriptManager::GetIdleSlotDefaultsFromStack(lua_State* L, int index) {
    ScriptObject* so = GetScriptObjectFromStack(L, index, true);
    if (!so || !so->GetObject()) return nullptr;
    // The defaults may come as a resource record or as the object itself; both lead to the same
    // pointer.
    if (so->GetType() == Fixed().mpHandleObjectInfo) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        if (ScriptHooks::IsType(ScriptHooks::eType_IdleSlotDefaults, info->mpType))
            return static_cast<IdleSlotDefaults*>(info->GetObject());
    } else if (ScriptHooks::IsType(ScriptHooks::eType_IdleSlotDefaults, so->GetType())) {
        return static_cast<IdleSlotDefaults*>(so->GetObject());
    }
    // Reports only for a script object of the wrong type or a record without its object. Arguments
    // that are no script object have already returned null above without a report.
    if (so->GetType()) ReportCurrentError();
    return nullptr;
}

// ---- property values ------------------------------------------------------------------

void ScriptManager::PushPropertyKeyValue(lua_State* L, PropertySet* set, Symbol key, bool) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    // Parents are searched too, so `owner` can be another set than the one asked. The missing key
    // and the null set both end as nil.
    if (set) set->GetKeyInfo(key, &info, &owner, PropertySet::eKey_SearchParents);
    if (!info || !info->GetType()) {
        lua_pushnil(L);
        return;
    }
    MetaClassDescription* type = info->GetType();
    // For a container the pushed object refers to the one stored in the key and not to a copy, so
    // a script can change it without going through SetPropertyKeyFromStack. The flag set below
    // marks such a key.
    ScriptObject* so = PushValue(L, info->GetValue(), type);
    if (type->HasFlags(MetaFlag_Container)) {
        info->mFlags |= PropertySet::KeyInfo::eHandedByReference;
        // The container lives in the set that holds the key: the script keeps
        // that set while it holds the container.
        if (so && owner) so->HoldHandle(owner->GetHandleToSelf());
    }
}

void ScriptManager::PushHandlePropertyKeyValue(lua_State* L, const HandleBase& handle, Symbol key,
                                               bool reportMissing) {
    // The lock spans the whole push, so the set stays in place while its value is converted.
    const HandleLock<PropertySet> held(handle);
    // Handles on other types count as having no set and lead to nil, so the cast object is never
    // used as a property set.
    PropertySet* set = handle.GetTypeDescription() == Fixed().mpPropertySet ? held.GetObject() : nullptr;
    PushPropertyKeyValue(L, set, key, reportMissing);
}

bool ScriptManager::SetPropertyKeyFromStack(lua_State* L, PropertySet* set, Symbol key, int index) {
    if (!set) return false;
    index = lua_absindex(L, index);
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    set->GetKeyInfo(key, &info, &owner, PropertySet::eKey_SearchParents);
    // A key must already exist in the set or a parent, as its type decides the conversion: scripts
    // cannot add new keys this way.
    if (!info) return false;
    if (!set->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames) && !set->mPropertyFlags.Test(0x90))
        set->mPropertyFlags.Set(PropertySet::eChangedByScript);
    MetaClassDescription* type = info->GetType();
    // Nil does not clear a key; it is refused and the old value stays.
    if (lua_isnoneornil(L, index) || !type) return false;
    // The value is converted into a temporary of the key's type, so a conversion that fails
    // halfway leaves the stored value as it was.
    ScriptTemporaryValue value(type);
    if (!value.Get() || !GetValue(L, index, value.Get(), type)) return false;
    // The conversion may have run script code: the key is looked up again.
    set->GetKeyInfo(key, &info, &owner, PropertySet::eKey_SearchParents);
    // The temporary still has the type read before the conversion; a key that has changed its type
    // since then must not receive it.
    if (!info || info->GetType() != type) return false;
    // A key found in a parent gets its own entry in this set, so the write overrides the value
    // here and the parent, with the other sets that inherit from it, keeps its own.
    if (owner != set) set->GetKeyInfo(key, &info, &owner, PropertySet::eKey_Create);
    return info && info->SetValue(set, value.Get(), type);
}

bool ScriptManager::SetHandlePropertyKeyFromStack(lua_State* L, const HandleBase& handle, Symbol key,
                                                  int index) {
    const HandleLock<PropertySet> held(handle);
    PropertySet* set = handle.GetTypeDescription() == Fixed().mpPropertySet ? held.GetObject() : nullptr;
    // A handle that holds no property set passes null on and gives false.
    return SetPropertyKeyFromStack(L, set, key, index);
}

int32_t ScriptManager::GetOneBasedIndex(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    if (!isNumber) return 0;
    const double truncated = std::trunc(double(n));
    // Results run from 1 to 4, and 0 means invalid: 0 gives 1, 2.9 gives 3, 3.9 gives 4, and 4
    // gives 0. Truncation goes toward zero, so -0.5 still gives 1, while -1 and NaN give 0.
    return truncated >= 0.0 && truncated <= 3.0 ? int32_t(truncated) + 1 : 0;
}

void ScriptManager::ReportCurrentError() {
    // The report itself goes nowhere; the text is built as the engine does.
    String stack;
    (void)GetCallStackString(stack, GetCurrentCoroutine(), false);
}
