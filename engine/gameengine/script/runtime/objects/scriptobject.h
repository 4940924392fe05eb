// ScriptObject: the script-side face of one engine object, a Lua table held
// strongly (default mode) or only weakly with a finalizer (collectable mode);
// the object map, the main and collectable lists, lookup and deletion.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/base/metatypename.h"

class MetaClassDescription;
class Agent;
struct lua_State;

// Main thread only; the reference count alone is atomic, and it never
// deletes: the engine object's owner, the collector's finalizer or the
// runtime reset does.
class ScriptObject : public WeakPointerID, public ListNode<ScriptObject, 0> {
public:
    enum : uint32_t {
        eCollectable = 0x1,
        eTableCollected = 0x2,
        eOnMainList = 0x200,
        eOnCollectableList = 0x800,
    };

    QV_POOLED_ALLOCATION();

    // Appended to the main list in the default mode, without a table.
    ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;
    virtual ~ScriptObject();

    // Pushes the table (made on first use; nil once collected) and answers
    // the new stack top. Without keep mode an object of a collectable type
    // (description flag 0x800) switches to the collectable mode at once.
    int PushTable(lua_State* L, bool keepMode = false);
    void CreateTable();
    void ReleaseTable(bool unlinkFirst);
    // Switches to the collectable mode; `onStack`: the table is the top of L.
    void Lock(lua_State* L, bool onStack);
    void MoveToLockedList();
    // Binds to another engine object (null detaches): the old type's
    // script-unlock and map entry go, the new type's script-lock and entry come.
    void UpdatePropsMirror(void* object, MetaClassDescription* type);
    // The clean type name for scripts; "Handle<...>" for a handle record.
    String GetTypeName() const;
    // A resource handle kept locked while the script object lives.
    void HoldHandle(const HandleBase& handle);

    void* GetObject() const { return mpObject; }
    // The agent this object stands for: an agent's own object, or the agent
    // of a handle record (stamped, and loaded first when it can be). A record
    // of another resource type or an object of another type reports the
    // current script error; an object without a type answers null quietly.
    Agent* GetAgent() const;
    MetaClassDescription* GetType() const { return mpType; }
    uint32_t GetFlags() const { return mFlags; }
    int32_t GetTableRef() const { return mTableRef; }
    // Test double's entry: the engine never calls this; tests read the held handle through it.
    const HandleBase& GetHeldHandle() const { return mHandle; }

    // "__tostring" of the script-object metatables and "__gc" of the
    // collectable userdata.
    static int LuaToString(lua_State* L);
    static int LuaGc(lua_State* L);

    // Test double's entry: the engine never calls this; tests walk the lists through it.
    static ScriptObject* GetNext(ScriptObject* object) { return LinkedList<ScriptObject, 0>::Next(object); }
    // Test double's entry: the engine never calls this; tests read the lists' counts through it.
    static int32_t GetMainListCount();
    // Test double's entry: the engine never calls this; tests read the lists' counts through it.
    static int32_t GetCollectableListCount();
    // Script objects alive now, counted by their pool.
    // Test double's entry: the engine never calls this; tests read the pool's count through it.
    static int32_t GetLiveCount();
    // The runtime reset: deletes the head of the list until it is empty.
    static void DeleteMainList();
    static void DeleteCollectableList();

    std::atomic<int32_t> mRefCount{0};

private:
    void PushFromWeakTable(lua_State* L) const;
    void Unlink();

    uint32_t mFlags = eOnMainList;
    int32_t mTableRef = -1;
    void* mpObject = nullptr;
    MetaClassDescription* mpType = nullptr;
    ScriptObject** mppUserdataLink = nullptr;
    HandleBase mHandle;
};

// Named so that the script manager's object map can name its value.
QV_META_TYPE_NAME(ScriptObject, "class ScriptObject");

inline void PtrModifyRefCount(ScriptObject* object, int delta) {
    object->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
}

// Deletes through the virtual destructor: engine objects that own a script
// object (containers, property sets) call it when they die.
void DeleteObject(ScriptObject* object);
