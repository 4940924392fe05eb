// CallbackList: the owned ring of delegates fired together when something
// changes (container listeners, property-key callbacks, object notifications).
#pragma once

#include <cstdint>
#include <type_traits>

#include "gameengine/core/text/symbol.h"

class FunctionBase;
class MetaClassDescription;
class PropertySet;
class String;

// A ring of delegates held by its tail; the tail's link is the head. The list
// owns what it holds. Not locked: used by the thread that owns its holder.
//
// Passes are safe against any change a called delegate makes to the list:
// a delegate removed during a pass is never called afterwards (and never
// touched once freed), one appended by a delegate that was not the tail when
// it was called joins the pass, and clearing or destroying the list ends it.
class CallbackList {
public:
    // The key value that the property-key passes hand to their delegates.
    // False when the key is missing from the set and its parents, or the set
    // holding it takes no callbacks; a key without a value gives true with a
    // null value and type.
    using KeyValueLookup = bool (*)(PropertySet* set, Symbol key, void** value, MetaClassDescription** type);

    CallbackList() = default;
    ~CallbackList();
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    // Appends as the new tail and takes ownership. A null delegate, or one
    // that is already in a ring, is refused (false).
    bool Add(FunctionBase* function);

    // A script function delegate of the global of that name (the empty name
    // gives one without a function) appended as the new tail. The script
    // runtime installs the maker; without one nothing is added. True.
    static bool AddLuaFunction(CallbackList& list, const String& name);
    using LuaFunctionMaker = FunctionBase* (*)(const String& name);
    static void SetLuaFunctionMaker(LuaFunctionMaker maker);
    // Removes and deletes the first delegate, from the head, that is equal
    // to the pattern. The pattern is not touched.
    bool Remove(const FunctionBase* pattern);
    // Removes and deletes every delegate of that object; answers how many.
    uint32_t RemoveByTarget(const void* object);
    // Removes the first delegate equal to (object, method); defined in delegate.h.
    template <class C, class B, class A>
    requires std::is_base_of_v<B, C>
    bool RemoveMethod(C* object, void (B::*method)(A));
    // Deletes every delegate, head to tail.
    void Clear();
    // The emptying of a list about to be given a single script function
    // (the subtitle callback setters); the same as Clear.
    void Clear2() { Clear(); }
    // Ends the passes running on this list on this thread, as clearing it
    // would, but keeps the delegates: those not called yet are not called
    // by these passes.
    void EndPasses();

    bool HasCallback(const FunctionBase* pattern) const;
    // The property-set code's name for HasCallback.
    // Specified with no engine user named.
    bool Contains(const FunctionBase* pattern) const { return HasCallback(pattern); }
    // Specified with no engine user named.
    uint32_t Count() const;
    bool IsEmpty() const { return mpTail == nullptr; }
    // Test double's entry: the engine never calls this; tests read the list's order through it.
    FunctionBase* GetTail() const { return mpTail; }

    // Calls every delegate with one (value, type) pair; answers the calls made.
    uint32_t Call(void* value, MetaClassDescription* type);
    // The same with two pairs.
    // Specified with no engine user named.
    uint32_t Call2(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2);

    // Reads the value a pass hands to the next delegate from `source`; false
    // when there is none, which stops the pass.
    using ValueReader = bool (*)(void* source, void** value, MetaClassDescription** type);

    // Calls every delegate with the value `read` gives just before each call,
    // so that a delegate that replaces the value (freeing the old storage)
    // never leaves a later one with a stale pointer; answers the calls made.
    uint32_t CallReading(ValueReader read, void* source);

    // The pass of a property key whose change came from one object: only the
    // delegates of `target` are called, with the key's current value, looked
    // up once before the first call. `othersSkipped` tells whether a delegate
    // of another object was passed over. Stops (answering the calls made)
    // when the value cannot be had.
    // Specified with no engine user named.
    int32_t CallForTarget(const void* target, PropertySet* set, Symbol key, bool* othersSkipped);
    // The same for the delegates whose object is in `targets` (an ordered set
    // of object addresses with find and end); a null set answers 0.
    template <class TargetSet>
    // Specified with no engine user named.
    int32_t CallForTargets(const TargetSet* targets, PropertySet* set, Symbol key, bool* othersSkipped) {
        if (!targets) return NoTargets(othersSkipped);
        return CallForMatching(&InTargetSet<TargetSet>, targets, set, key, othersSkipped);
    }
    // CallForTarget and CallForTargets with the value read from `source`
    // before every call, as CallReading does.
    int32_t CallForTargetReading(const void* target, ValueReader read, void* source, bool* othersSkipped);
    template <class TargetSet>
    int32_t CallForTargetsReading(const TargetSet* targets, ValueReader read, void* source,
                                  bool* othersSkipped) {
        if (!targets) return NoTargets(othersSkipped);
        return CallMatchingReading(&InTargetSet<TargetSet>, targets, read, source, othersSkipped);
    }

    // Set by the property-set code, which owns key storage.
    static void SetKeyValueLookup(KeyValueLookup lookup);

    // A pass in progress on this thread; the list's changes keep it valid.
    struct Pass;

private:
    using TargetMatch = bool (*)(const void* context, void* object);
    template <class TargetSet>
    static bool InTargetSet(const void* context, void* object) {
        const TargetSet* s = static_cast<const TargetSet*>(context);
        return s->find(object) != s->end();
    }
    static int32_t NoTargets(bool* othersSkipped) {
        if (othersSkipped) *othersSkipped = false;
        return 0;
    }
    // Specified with no engine user named.
    int32_t CallForMatching(TargetMatch match, const void* context, PropertySet* set, Symbol key,
                            bool* othersSkipped);
    int32_t CallMatchingReading(TargetMatch match, const void* context, ValueReader read, void* source,
                                bool* othersSkipped);
    // Takes `function` (whose predecessor is `previous`) out of the ring.
    void Unlink(FunctionBase* previous, FunctionBase* function);
    // One pass from the head: `step` is given each delegate and answers
    // false to stop.
    template <class Step>
    void Walk(Step step);

    FunctionBase* mpTail = nullptr;
};

static_assert(sizeof(CallbackList) == sizeof(void*));
