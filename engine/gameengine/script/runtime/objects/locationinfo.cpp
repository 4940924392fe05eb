// LocationInfo: its description and its script fields.
#include "gameengine/script/runtime/objects/locationinfo.h"

#include <lua.h>

#include <cstddef>
#include <cstring>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptmetatables.h"

void MetaType<LocationInfo>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description links these entries into its member list by address, so they
    // must outlive this call.
    static MetaMemberDescription sMembers[3];
    d->mTypeFunctions = &MetaTypeFunctionsOf<LocationInfo>::kTable;
    d->AddMember(&sMembers[0], "mAttachmentAgent", offsetof(LocationInfo, mAttachmentAgent), MetaFlag_Bit1000,
                 GetMetaClassDescription<String>());
    d->AddMember(&sMembers[1], "mAttachmentNode", offsetof(LocationInfo, mAttachmentNode), 0,
                 GetMetaClassDescription<Symbol>());
    d->AddMember(&sMembers[2], "mInitialLocalTransform", offsetof(LocationInfo, mInitialLocalTransform), 0,
                 GetMetaClassDescription<Transform>());
}

namespace {

LocationInfo* InfoAt(lua_State* L, int index) {
    // Callers must expect null here, since a script can pass any value as the object.
    return static_cast<LocationInfo*>(ClassUserdata::Get(L, index, GetMetaClassDescription<LocationInfo>()));
}

// The key as a string of its exact bytes; null for any other value.
const char* KeyText(lua_State* L, int index, size_t* length) {
    // The type is tested first because lua_tolstring would also accept a number and turn it into a
    // string in place. A numeric key is therefore no field name.
    return lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, length) : nullptr;
}

bool KeyIs(const char* key, size_t length, const char* name) {
    // Comparing the lengths first keeps memcmp inside both texts and refuses a key that merely
    // begins with the name: "nodes" has 5 bytes, "node" has 4.
    return length == std::strlen(name) && std::memcmp(key, name, length) == 0;
}

}  // namespace

int LocationInfo::LuaIndex(lua_State* L) {
    LocationInfo* info = InfoAt(L, 1);
    size_t length = 0;
    const char* key = KeyText(L, 2, &length);
    if (!info || !key) {
        // A wrong object or a key that is not a string reads as nil, just like an unknown field,
        // and raises no error.
        lua_pushnil(L);
        return 1;
    }
    if (KeyIs(key, length, "agent"))
        lua_pushlstring(L, info->mAttachmentAgent.c_str(), info->mAttachmentAgent.size());
    else if (KeyIs(key, length, "node"))
        ScriptManager::PushSymbol(L, info->mAttachmentNode);
    else if (KeyIs(key, length, "position"))
        ScriptManager::PushVector3(L, info->mInitialLocalTransform.mTrans);
    else if (KeyIs(key, length, "rotation"))
        ScriptManager::PushQuaternion(L, info->mInitialLocalTransform.mRot);
    else
        lua_pushnil(L);
    return 1;
}

int LocationInfo::LuaNewIndex(lua_State* L) {
    if (lua_gettop(L) < 3) return 0;
    // The answer of SetField is dropped, so assigning to an unknown field does nothing and gives
    // no error.
    if (LocationInfo* info = InfoAt(L, 1)) SetField(L, 2, 3, info);
    return 0;
}

// True means that the key names a field, not that the value was usable: "position" with a value
// that is no vector returns true and leaves the position as it was.
bool LocationInfo::SetField(lua_State* L, int keyIndex, int valueIndex, LocationInfo* info) {
    size_t length = 0;
    const char* key = KeyText(L, keyIndex, &length);
    if (!key || !info) return false;
    if (KeyIs(key, length, "agent")) {
        const int type = lua_type(L, valueIndex);
        String name;
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            // Works on a copy because lua_tolstring changes a number into a string in its stack
            // slot. The text is copied into name before the pop, while the stack still keeps it
            // alive.
            lua_pushvalue(L, valueIndex);
            size_t n = 0;
            const char* text = lua_tolstring(L, -1, &n);
            name.assign(text, n);
            lua_pop(L, 1);
        }
        // Any other type of value, nil included, arrives here as an empty name and so removes the
        // attachment agent.
        info->mAttachmentAgent = name;
        return true;
    }
    if (KeyIs(key, length, "node")) {
        info->mAttachmentNode = ScriptManager::GetSymbolFromStack(L, valueIndex);
        return true;
    }
    if (KeyIs(key, length, "position")) {
        if (const float* v = ScriptManager::ToVector3Userdata(L, valueIndex))
            info->mInitialLocalTransform.mTrans = Vector3(v[0], v[1], v[2]);
        return true;
    }
    if (KeyIs(key, length, "rotation")) {
        Quaternion rotation;
        ScriptManager::GetQuaternion(L, valueIndex, rotation);
        // The rotation is overwritten whatever the value was, unlike the position, which changes
        // only for a vector.
        info->mInitialLocalTransform.mRot = rotation;
        return true;
    }
    return false;
}
