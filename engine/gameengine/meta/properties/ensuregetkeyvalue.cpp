// The cross-thread property-set actions and their explicit instances.
#include "gameengine/meta/properties/ensuregetkeyvalue.h"

#include "gameengine/core/base/thread.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

template <class T>
bool ReadKey(PropertySet* set, Symbol key, T* out) {
    // A null set counts as a missing key. On false, `out` keeps what it held.
    return set && set->GetKeyValue<T>(key, *out, PropertySet::eSearch_Parents);
}

}  // namespace

template <class T>
int32_t EnsureGetKeyValue<T>::Execute() {
    // The int answer can only say whether the key was found, so the value stays in mResult for the
    // waiting thread to copy.
    mResult.mbFound = ReadKey(mpSet, mKey, &mResult.mValue);
    return mResult.mbFound ? 1 : 0;
}

int32_t EnsureCallbacksRemoved::Execute() {
    // With no key given, the target loses its callbacks on every key. A null set gives 0, as does
    // a target with nothing to remove.
    mbRemoved = mpSet && mpSet->RemoveAllCallbacks(mpTarget);
    return mbRemoved ? 1 : 0;
}

template <class T>
bool MTEnsureGetKeyValue(PropertySet* set, Symbol key, T* out) {
    if (!out) return false;
    // Property sets carry no lock, so only the main thread may do the lookup directly.
    if (Thread::IsMainThread()) return ReadKey(set, key, out);
    Ptr<EnsureGetKeyValue<T>> action(new EnsureGetKeyValue<T>(set, key));
    MTQueuedActionQueue::ExecuteAndWait(Ptr<MTQueuedAction>(action.get()));
    // An action that is not done has no result to trust, so this counts as not found.
    if (!action->IsDone()) return false;
    const typename EnsureGetKeyValue<T>::Result& result = action->GetValue();
    // The default in mValue must not reach the caller: an int holding 7 stays 7 when the key is
    // missing, not 0.
    if (!result.mbFound) return false;
    *out = result.mValue;
    return true;
}

template <class T>
bool PropertySet::GetKeyValueThreadSafe(Symbol key, T& out) {
    return MTEnsureGetKeyValue<T>(this, key, &out);
}

// The template bodies are in this .cpp, so another T needs its own instances here or its callers
// fail to link.
template class EnsureGetKeyValue<int>;
template class EnsureGetKeyValue<float>;
template class EnsureGetKeyValue<bool>;
template class EnsureGetKeyValue<String>;
template bool MTEnsureGetKeyValue<int>(PropertySet*, Symbol, int*);
template bool MTEnsureGetKeyValue<float>(PropertySet*, Symbol, float*);
template bool MTEnsureGetKeyValue<bool>(PropertySet*, Symbol, bool*);
template bool MTEnsureGetKeyValue<String>(PropertySet*, Symbol, String*);
template bool PropertySet::GetKeyValueThreadSafe<int>(Symbol, int&);
template bool PropertySet::GetKeyValueThreadSafe<float>(Symbol, float&);
template bool PropertySet::GetKeyValueThreadSafe<bool>(Symbol, bool&);
template bool PropertySet::GetKeyValueThreadSafe<String>(Symbol, String&);
