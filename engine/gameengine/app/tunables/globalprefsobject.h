// Tunables: engine settings held in plain globals (GlobalPrefsObject<T>),
// each bound to one key of the preferences, with the registry of all of them
// (GlobalPrefsObjectBase: the global list and six category lists), and the
// typed key callback through which preference keys reach engine code.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metatype.h"

class PropertySet;

namespace PrefsValueTypes {

// The typed-read rule of property keys: the stored type is `wanted`, or both
// carry the script-enum flag (0x200).
bool IsCompatible(MetaClassDescription* stored, MetaClassDescription* wanted);

}  // namespace PrefsValueTypes

// A key callback that hands the new value to `call` only when the value is
// of T's type (the rule above): a key set to a value of another type is not
// read as T. Its object is what CallAllCallbacks and RemoveAllCallbacks
// compare with their target.
template <class T>
class PrefsKeyCallback final : public FunctionBase {
public:
    using Call = void (*)(void* object, const T* value);
    PrefsKeyCallback(void* object, Call call) : mpObject(object), mpCall(call) {}

    bool IsEqual(const FunctionBase* other) const override {
        const auto* o = dynamic_cast<const PrefsKeyCallback*>(other);
        return o && o->mpObject == mpObject && o->mpCall == mpCall;
    }
    void* GetObject() const override { return mpObject; }
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override { return GetMetaClassDescription<T>(); }
    void Invoke1(void* value, MetaClassDescription* type) override {
        if (value && PrefsValueTypes::IsCompatible(type, GetMetaClassDescription<T>()))
            mpCall(mpObject, static_cast<const T*>(value));
    }

private:
    void* mpObject;
    Call mpCall;
};

// The untyped part of a tunable: its links, category, key and the three
// operations of its type. Construction registers it (static construction),
// destruction unregisters it (process exit).
class GlobalPrefsObjectBase : public ListNode<GlobalPrefsObjectBase, 0>,
                              public ListNode<GlobalPrefsObjectBase, 1>,
                              public ListNode<GlobalPrefsObjectBase, 2> {
public:
    static constexpr int32_t kCategoryCount = 6;

    // Writes the value into the set under the key (created when absent).
    using StoreOperation = bool (*)(GlobalPrefsObjectBase* self, PropertySet* set);
    // Takes the key's value from the set (parents searched) and adds the key callback.
    using BindOperation = void (*)(GlobalPrefsObjectBase* self, PropertySet* set);
    // The type's clean-up when the binding goes.
    using UnbindOperation = void (*)(GlobalPrefsObjectBase* self);

    // Global list: every tunable in registration order. Category lists: a
    // new tunable goes to the front of its own. The constructed list holds
    // every tunable that exists, so a process that ends the engine for good
    // more than once (the tests) can register them again.
    struct Lists {
        LinkedList<GlobalPrefsObjectBase, 0> mGlobal;
        LinkedList<GlobalPrefsObjectBase, 1> mCategories[kCategoryCount];
        LinkedList<GlobalPrefsObjectBase, 2> mConstructed;
    };
    static Lists& GetLists();

    GlobalPrefsObjectBase(int32_t category, Symbol key, StoreOperation store, BindOperation bind,
                          UnbindOperation unbind);
    ~GlobalPrefsObjectBase();
    GlobalPrefsObjectBase(const GlobalPrefsObjectBase&) = delete;
    GlobalPrefsObjectBase& operator=(const GlobalPrefsObjectBase&) = delete;

    // Leaves the global list and its category list (nothing when not in them).
    void Unregister();
    // Test double's entry: the engine never calls this; tests read whether a tunable is on its lists.
    bool IsRegistered() const;

    // The value into the set under the key, the key made when absent.
    // Specified with no engine user named.
    bool Store(PropertySet* set) { return mpStore(this, set); }
    void Bind(PropertySet* set) { mpBind(this, set); }
    void Unbind() { mpUnbind(this); }
    // Test double's entry: the engine never calls this; tests read the tunable's category.
    int32_t GetCategory() const { return mCategory; }
    Symbol GetKey() const { return mKey; }

    // Binds every tunable, in global-list order, to the engine preferences
    // (a reference and a lock held on their handle meanwhile); nothing when
    // there are none.
    static void ApplyAll();
    // Removes every tunable's callbacks from the engine preferences and runs
    // its unbind operation; without keepRegistered the category lists and
    // the global list are emptied too.
    static void UnbindAll(bool keepRegistered);
    // Registers every tunable that is not registered again, in the order
    // they were constructed.
    // Test double's entry: the engine never calls this; tests that empty the lists fill them again.
    static void RegisterAgain();

private:
    void Register();

    int32_t mCategory;
    Symbol mKey;
    StoreOperation mpStore;
    BindOperation mpBind;
    UnbindOperation mpUnbind;
};

// One tunable of type T: int32_t, bool, float, a 32-bit enumeration or the
// handle of an overlay.
template <class T>
class GlobalPrefsObject final : public GlobalPrefsObjectBase {
public:
    // Called with the value's address after the value changed.
    using ChangeHandler = void (*)(const T* value);

    GlobalPrefsObject(int32_t category, Symbol key, T defaultValue, ChangeHandler onChange = nullptr)
        : GlobalPrefsObjectBase(category, key, &StoreValue, &BindValue, &UnbindValue),
          mValue(defaultValue),
          mDefault(defaultValue),
          mpOnChange(onChange) {}

    const T& Get() const { return mValue; }
    // The key-changed step: a different value is taken and announced.
    void OnKeyChanged(const T* value);
    // Back to the value of static construction, without the handler (tests).
    void RestoreDefault() { mValue = mDefault; }

    // Engine code reads the value directly.
    T mValue;

private:
    static bool StoreValue(GlobalPrefsObjectBase* self, PropertySet* set);
    static void BindValue(GlobalPrefsObjectBase* self, PropertySet* set);
    // A handle lets its record go: the handle table it belongs to ends with
    // the engine cycle. The other types keep their value.
    static void UnbindValue(GlobalPrefsObjectBase* self);
    static void KeyChanged(void* self, const T* value) {
        static_cast<GlobalPrefsObject*>(self)->OnKeyChanged(value);
    }

    const T mDefault;
    ChangeHandler mpOnChange;
};

// Two floats differ when one is less or greater than the other, so NaN
// never counts as a change; handles are the same when they share a record
// or their records carry the same non-empty name; the other types compare
// as integers.
template <class T>
bool PrefsValuesDiffer(const T& a, const T& b);
