// Property-set reads and callback removal from any thread: the main-thread
// actions EnsureGetKeyValue<T> and EnsureCallbacksRemoved, and
// MTEnsureGetKeyValue<T>, which waits for the main thread to run one.
#pragma once

#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class PropertySet;

// T is int, float, bool or String. The key is looked up in the set and its
// parents; found is false and the value untouched when it is absent or of
// another type.
template <class T>
class EnsureGetKeyValue final : public MTQueuedAction {
public:
    struct Result {
        bool mbFound = false;
        T mValue{};
    };

    // Specified with no engine user named.
    EnsureGetKeyValue(PropertySet* set, Symbol key) : mpSet(set), mKey(key) {}
    int32_t Execute() override;
    // Specified with no engine user named.
    void* GetResult() override { return &mResult; }
    // Specified with no engine user named.
    const Result& GetValue() const { return mResult; }

private:
    PropertySet* mpSet;
    Symbol mKey;
    Result mResult;
};

// Removes every key callback of the target from the set.
class EnsureCallbacksRemoved final : public MTQueuedAction {
public:
    // Specified with no engine user named.
    EnsureCallbacksRemoved(PropertySet* set, void* target) : mpSet(set), mpTarget(target) {}
    int32_t Execute() override;

private:
    PropertySet* mpSet;
    void* mpTarget;
    bool mbRemoved = false;
};

// Whether the key was found (parents searched); the value goes to `out` only
// then. On the main thread the set is read directly; elsewhere the read runs
// there while this thread waits. The result comes from the action this call
// holds, so it survives any number of later completions.
// Specified with no engine user named.
template <class T>
bool MTEnsureGetKeyValue(PropertySet* set, Symbol key, T* out);

extern template class EnsureGetKeyValue<int>;
extern template class EnsureGetKeyValue<float>;
extern template class EnsureGetKeyValue<bool>;
extern template class EnsureGetKeyValue<String>;
extern template bool MTEnsureGetKeyValue<int>(PropertySet*, Symbol, int*);
extern template bool MTEnsureGetKeyValue<float>(PropertySet*, Symbol, float*);
extern template bool MTEnsureGetKeyValue<bool>(PropertySet*, Symbol, bool*);
extern template bool MTEnsureGetKeyValue<String>(PropertySet*, Symbol, String*);
