// LUAFunction: a delegate that calls a Lua function held by a registry
// reference, so script functions sit in engine callback lists beside native
// delegates; LUAPropertyKeyCallback, the same for a property-set key.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/callbacks/delegate.h"

class CallbackList;
class PropertySet;
struct lua_State;

// Every LUAFunction is on one global list from construction to destruction.
// Main thread only.
class LUAFunction : public FunctionBase, public ListNode<LUAFunction, 0> {
public:
    QV_POOLED_ALLOCATION();

    // The reference of "no function".
    static constexpr int kNoRef = -1;

    LUAFunction();
    explicit LUAFunction(const String& name);
    // References the value at the index of L.
    LUAFunction(lua_State* L, int index);
    // The same on the main state.
    // Specified with no engine user named.
    explicit LUAFunction(int index);
    ~LUAFunction() override;

    // Equal to another LUAFunction holding the same reference or a raw-equal
    // value; two without a reference are equal.
    bool IsEqual(const FunctionBase* other) const override;
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override;
    // Calls the function with the one engine value as a script thread.
    void Invoke1(void* value, MetaClassDescription* type) override;

    // Takes a reference to the value at the index, letting go of one held.
    virtual void SetFromStack(lua_State* L, int index);
    // Lets go of the reference; a non-empty name references that global.
    virtual void SetFromName(const String& name);
    virtual void ClearRef();

    int GetRef() const { return mRef; }

    // A new LUAFunction of the global of that name appended to the list;
    // the empty name gives one without a reference. True. The same as
    // CallbackList::AddLuaFunction, whose maker this runtime installs.
    static bool AddToList(CallbackList& list, const String& name);
    // The same from the value on the stack.
    static bool Create(CallbackList& list, lua_State* L, int index);
    // Removes every script callback of a list: while the removal of a
    // LUAFunction without a reference succeeds. Run after ReleaseAllReferences.
    static void RemoveAllFrom(CallbackList& list);
    // Every LUAFunction lets go of its reference (key callbacks also leave
    // their sets, which deletes them).
    static void ReleaseAllReferences();

    // Test double's entry: the engine never calls this; tests walk the list through it.
    static LUAFunction* GetFirst();
    static LUAFunction* GetNext(LUAFunction* function) { return LinkedList<LUAFunction, 0>::Next(function); }
    // Test double's entry: the engine never calls this; tests read the counts through it.
    static int32_t GetCount();
    // Counted by the pool.
    // Test double's entry: the engine never calls this; tests read the counts through it.
    static int32_t GetLiveCount();

protected:
    void ReleaseReference();
    // Pushes the referenced value on the main state; false (nothing pushed)
    // without a reference or a state.
    bool PushFunction(lua_State* L) const;

    int mRef = kNoRef;
};

// A LUAFunction watching one key of one set: it is called with the key and
// the key's value. While attached, the set carries its script-callbacks flag.
class LUAPropertyKeyCallback final : public LUAFunction, public ListNode<LUAPropertyKeyCallback, 0> {
public:
    QV_POOLED_ALLOCATION();

    LUAPropertyKeyCallback();
    ~LUAPropertyKeyCallback() override;

    // Equal to another key callback of the same key and set with an equal
    // function. While a callback takes itself out of its set, it equals only
    // itself, so that exactly it goes.
    bool IsEqual(const FunctionBase* other) const override;
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override { return mpArgType; }
    void Invoke1(void* value, MetaClassDescription* type) override;
    // Also takes itself out of the watched set's key callbacks (deleting itself).
    void ClearRef() override;

    // Watches the set (instead of one watched before) and joins the global
    // list; the caller adds it to the set's callbacks of the key.
    void Attach(Ptr<PropertySet> set);
    // False when it was not on the global list.
    bool Unlink();
    // The set goes: every callback watching it forgets it and leaves the
    // global list; the callbacks stay in the set's lists.
    static void DetachAllFromSet(PropertySet* set);

    Symbol mKey;
    MetaClassDescription* mpArgType = nullptr;

    // Test double's entry: the engine never calls this; tests walk the list through it.
    static LUAPropertyKeyCallback* GetFirst();
    // Test double's entry: the engine never calls this; tests read the counts through it.
    static int32_t GetCount();
    // Test double's entry: the engine never calls this; tests read the counts through it.
    static int32_t GetLiveCount();

private:
    Ptr<PropertySet> mpSet;
    bool mbOnList = false;
    bool mbRemovingItself = false;
};
