// Containers in scripts: the container metatable's functions, its iterator,
// and element insertion from script values.
#include "gameengine/script/runtime/objects/scriptcontainer.h"

#include <lua.h>

#include <cstring>
#include <new>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "gameengine/script/runtime/values/scripttemporary.h"

namespace {

// The heap block a container iterator userdata points at; it remembers its
// container, so an iterator is never asked of another one.
struct IteratorBlock {
    // LuaGc passes this iterator's mpState to its mpDeleter, so the state has to go before the
    // block that holds it is freed.
    ContainerInterface::Iterator mIterator;
    ContainerInterface* mpContainer = nullptr;
};

// An object described as ContainerInterface itself is used as it is. Any other type must carry the
// container flag, and CastToBase finds the interface inside it, so the object's address is not
// taken for the interface's.
ContainerInterface* ContainerOfObject(void* object, MetaClassDescription* type) {
    if (!object || !type) return nullptr;
    if (type == GetMetaClassDescription<ContainerInterface>())
        return static_cast<ContainerInterface*>(object);
    if (!type->HasFlags(MetaFlag_Container)) return nullptr;
    return static_cast<ContainerInterface*>(
        type->CastToBase(object, GetMetaClassDescription<ContainerInterface>()));
}

// A null element becomes nil, so the stack grows by one value on both paths and callers can return
// 1 without a check.
void PushElement(lua_State* L, ContainerInterface* c, int32_t index) {
    void* element = c->GetElement(index);
    if (element)
        ScriptManager::PushValue(L, element, c->GetValueClassDescription());
    else
        lua_pushnil(L);
}

}  // namespace

ContainerInterface* ScriptGetContainerArg(lua_State* L, int index) {
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, index, true);
    if (!so || !so->GetObject()) return nullptr;
    // A handle is unwrapped to the object it refers to. When the handle's type is a container the
    // result is returned from here even if null, without an error report; a handle to another type
    // falls through to the report below.
    if (so->GetType() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        if (info->mpType && info->mpType->HasFlags(MetaFlag_Container))
            return ContainerOfObject(info->GetObject(), info->mpType);
    } else if (ContainerInterface* c = ContainerOfObject(so->GetObject(), so->GetType())) {
        return c;
    }
    if (so->GetType()) ScriptManager::ReportCurrentError();
    return nullptr;
}

int ContainerScript::LuaIndex(lua_State* L) {
    const int keyType = lua_type(L, 2);
    if (keyType == LUA_TSTRING) {
        size_t length = 0;
        const char* key = lua_tolstring(L, 2, &length);
        const std::string_view name(key, length);
        // The three method names are matched before the container is looked up, so they hide
        // elements of a keyed container that have the same names.
        if (name == "size") {
            lua_pushcfunction(L, &LuaSize);
            return 1;
        }
        if (name == "insert") {
            lua_pushcfunction(L, &LuaInsert);
            return 1;
        }
        if (name == "iterator") {
            lua_pushcfunction(L, &LuaIterator);
            return 1;
        }
    }
    ContainerInterface* c = ScriptGetContainerArg(L, 1);
    if (!c) {
        lua_pushnil(L);
        return 1;
    }
    const int32_t count = c->GetNumElements();
    // Text keys are compared with element names by length and bytes, in a linear search where the
    // first match wins. Text on an unkeyed container matches neither branch and gives nil.
    if (keyType == LUA_TSTRING && c->IsKeyed()) {
        size_t length = 0;
        const char* key = lua_tolstring(L, 2, &length);
        String text;
        for (int32_t i = 0; i < count; ++i) {
            c->GetElementName(text, i);
            if (text.size() == length && std::memcmp(text.c_str(), key, length) == 0) {
                PushElement(L, c, i);
                return 1;
            }
        }
    } else if (keyType == LUA_TNUMBER) {
        // A number is a position on keyed containers too. The range is tested at lua_Integer's
        // width, before the narrowing: with 3 elements 0 to 2 pass, and 4294967296 is refused
        // instead of wrapping to 0.
        const lua_Integer index = lua_tointegerx(L, 2, nullptr);
        if (index >= 0 && index < count) {
            PushElement(L, c, int32_t(index));
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

// The assignment is dropped silently: no error is raised and no field appears in the table.
int ContainerScript::LuaNewIndex(lua_State*) { return 0; }

int ContainerScript::LuaSize(lua_State* L) {
    if (ContainerInterface* c = ScriptGetContainerArg(L, 1))
        lua_pushinteger(L, c->GetNumElements());
    else
        lua_pushnil(L);
    return 1;
}

int ContainerScript::LuaInsert(lua_State* L) {
    ContainerInterface* c = ScriptGetContainerArg(L, 1);
    if (!c) {
        lua_pushnil(L);
        return 1;
    }
    // An appended element lands at the old count: with 3 elements before, the new one is element
    // 3. If the count has not grown, because the value did not convert for instance, the result is
    // nil.
    const int32_t before = c->GetNumElements();
    if (c->IsKeyed())
        ScriptContainerInsert(L, 1, -1, 3, 2);
    else
        ScriptContainerInsert(L, 1, -1, 2, -1);
    // The change callbacks may have run scripts that let go of the container.
    c = ScriptGetContainerArg(L, 1);
    if (c && c->GetNumElements() > before)
        PushElement(L, c, before);
    else
        lua_pushnil(L);
    return 1;
}

int ContainerScript::LuaIterator(lua_State* L) {
    ContainerInterface* c = ScriptGetContainerArg(L, 1);
    lua_pushvalue(L, 1);
    // The userdata holds just a pointer, null until the block is complete. The metatable goes on
    // before the block is allocated, so from the moment the slot is filled LuaGc can release it,
    // and a Lua error during the set-up leaves no block behind.
    auto** slot = static_cast<IteratorBlock**>(lua_newuserdata(L, sizeof(IteratorBlock*)));
    *slot = nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetMetatableRef(ScriptManager::eMeta_ContainerIterator));
    lua_setmetatable(L, -2);
    // Without a container or memory the slot stays null. The script still gets a function, whose
    // first call returns nothing and so ends the loop.
    if (c) {
        void* memory = Memory::Alloc(sizeof(IteratorBlock), 16);
        if (memory) {
            auto* block = new (memory) IteratorBlock();
            block->mpContainer = c;
            c->ResetIterator(block->mIterator);
            *slot = block;
        }
    }
    // The container's script object becomes upvalue 1 and the userdata upvalue 2. Holding the
    // object in the closure keeps it from being collected while the loop runs.
    lua_pushcclosure(L, &LuaIteratorNext, 2);
    return 1;
}

int ContainerScript::LuaIteratorNext(lua_State* L) {
    auto** slot = static_cast<IteratorBlock**>(lua_touserdata(L, lua_upvalueindex(2)));
    IteratorBlock* block = slot ? *slot : nullptr;
    ContainerInterface* c = ScriptGetContainerArg(L, lua_upvalueindex(1));
    // The container is looked up again at each step. If the object now yields none, or a different
    // one, the saved iterator no longer fits it and the loop ends.
    if (!block || !c || c != block->mpContainer) return 0;
    ContainerInterface::Iterator& it = block->mIterator;
    if (c->IteratorAtEnd(it)) return 0;
    int results = 1;
    // A keyed container returns key, then value; an unkeyed one the value alone.
    if (c->IsKeyed()) {
        void* key = c->IteratorGetKey(it);
        if (key)
            ScriptManager::PushValue(L, key, c->GetKeyClassDescription());
        else
            lua_pushnil(L);
        results = 2;
    }
    void* element = c->IteratorGetElement(it);
    if (element)
        ScriptManager::PushValue(L, element, c->GetValueClassDescription());
    else
        lua_pushnil(L);
    // Pushing may have run scripts; the container answers for itself again.
    if (ScriptGetContainerArg(L, lua_upvalueindex(1)) == c) c->IteratorNext(it);
    return results;
}

// Type, size and metatable are checked before the slot is read, since the first bytes of another
// userdata would be taken for a block pointer.
int ContainerIteratorScript::LuaGc(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_rawlen(L, 1) != sizeof(IteratorBlock*) ||
        !lua_getmetatable(L, 1))
        return 0;
    const bool ours =
        lua_topointer(L, -1) == ScriptManager::GetMetatable(ScriptManager::eMeta_ContainerIterator);
    lua_pop(L, 1);
    if (!ours) return 0;
    auto** slot = static_cast<IteratorBlock**>(lua_touserdata(L, 1));
    // The slot is emptied before the block is freed, so a second call finds null and does nothing.
    IteratorBlock* block = *slot;
    *slot = nullptr;
    if (!block) return 0;
    if (block->mIterator.mpDeleter) block->mIterator.mpDeleter(block->mIterator.mpState);
    block->mIterator = {};
    // The block was built by placement new in memory from Memory::Alloc, so destructor and
    // Memory::Free are separate steps.
    block->~IteratorBlock();
    Memory::Free(block);
    return 0;
}

void ScriptContainerInsert(lua_State* L, int containerIndex, int indexIndex, int valueIndex, int keyIndex) {
    // Positions below 1 name no argument.
    if (indexIndex < 1) indexIndex = 0;
    if (valueIndex < 1) valueIndex = 0;
    if (keyIndex < 1) keyIndex = 0;
    ContainerInterface* c = ScriptGetContainerArg(L, containerIndex);
    if (!c) return;
    MetaClassDescription* keyType = c->IsKeyed() ? c->GetKeyClassDescription() : nullptr;
    MetaClassDescription* valueType = c->GetValueClassDescription();

    // A key that does not convert does not stop the insertion: keyValue stays null and the work
    // goes on. A value that does not convert returns before the container is touched.
    ScriptTemporaryValue key(keyIndex && keyType ? keyType : nullptr);
    const void* keyValue = nullptr;
    if (key.Get() && ScriptManager::GetValue(L, keyIndex, key.Get(), keyType)) keyValue = key.Get();
    // On an unkeyed container a number in the key position serves as the index, unless an index
    // position was given.
    if (keyIndex && !keyType && !indexIndex && lua_type(L, keyIndex) == LUA_TNUMBER) indexIndex = keyIndex;

    const bool hasValue = valueIndex && !lua_isnoneornil(L, valueIndex);
    ScriptTemporaryValue value(hasValue ? valueType : nullptr);
    if (hasValue && (!value.Get() || !ScriptManager::GetValue(L, valueIndex, value.Get(), valueType))) return;
    const void* elementValue = hasValue ? value.Get() : nullptr;

    const int32_t count = c->GetNumElements();
    if (!indexIndex) {
        c->AddElementAndNotify(count, keyValue, elementValue, valueType);
        return;
    }
    int isNumber = 0;
    const lua_Integer i = lua_tointegerx(L, indexIndex, &isNumber);
    if (!isNumber) return;
    // With 3 elements, 0 to 2 set an element, 3 appends if the container is unkeyed, and -1 or 4
    // changes nothing.
    if (i >= 0 && i < count)
        c->SetElementAndNotify(int32_t(i), keyValue, elementValue, valueType);
    else if (i == count && !keyValue && !c->IsKeyed())
        c->AddElementAndNotify(count, nullptr, elementValue, valueType);
}
