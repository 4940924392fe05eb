// Tunables: the registry of preference-bound globals, their binding to the
// engine preferences and the typed store, bind and key-changed steps.
#include "gameengine/app/tunables/globalprefsobject.h"

#include <cmath>
#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/overlaystandins.h"
#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/properties/propertyset.h"

namespace PrefsValueTypes {

// Connects global variables to preference keys, so that a changed key updates its variable and
// calls the variable's handler. Construction puts each tunable on shared lists; applying the
// preferences walks the global list, takes the current values and installs callbacks. Later key
// changes arrive through those callbacks and go through the same change step as the first read.
// Unbinding removes the callbacks and may empty the lists, while a separate list of constructed
// tunables survives so they can be registered again.
bool IsCompatible(MetaClassDescription* stored, MetaClassDescription* wanted) {
    return Meta::IsReadableAs(stored, wanted);
}

}  // namespace PrefsValueTypes

template <class T>
bool PrefsValuesDiffer(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, float>) {
        return a < b || a > b;
    } else if constexpr (std::is_base_of_v<HandleBase, T>) {
        // One record, or two records naming the same resource.
        const HandleObjectInfo* x = a.GetObjectInfo();
        const HandleObjectInfo* y = b.GetObjectInfo();
        if (x == y) return false;
        // From here on the records differ, so at most one is null, and a handle with a record
        // differs from one without.
        if (!x || !y) return true;
        // Names decide only when they are not empty: two separate nameless records count as
        // different, though both names have CRC 0.
        return x->GetName().GetCRC() == 0 || x->GetName() != y->GetName();
    } else {
        static_assert(sizeof(T) <= sizeof(int32_t));
        // Starting from zero matters for types smaller than four bytes: a bool copies one byte and
        // the rest must compare equal.
        int32_t x = 0, y = 0;
        std::memcpy(&x, &a, sizeof(T));
        std::memcpy(&y, &b, sizeof(T));
        return x != y;
    }
}

// ---- the registry ---------------------------------------------------------

GlobalPrefsObjectBase::Lists& GlobalPrefsObjectBase::GetLists() {
    // Tunables are constructed statically in several source files, in no fixed order. The first
    // one creates the lists here, and as they are complete before its constructor ends, they also
    // outlive static tunables at exit.
    static Lists lists;
    return lists;
}

// A category outside 0 to 5 becomes 0, so 6 or -1 cannot index past the category lists. This base
// runs before the typed value exists, so it may only link the object, never bind it.
GlobalPrefsObjectBase::GlobalPrefsObjectBase(int32_t category, Symbol key, StoreOperation store,
                                             BindOperation bind, UnbindOperation unbind)
    : mCategory(category >= 0 && category < kCategoryCount ? category : 0),
      mKey(key),
      mpStore(store),
      mpBind(bind),
      mpUnbind(unbind) {
    GetLists().mConstructed.AddTail(this);
    Register();
}

GlobalPrefsObjectBase::~GlobalPrefsObjectBase() {
    Unregister();
    GetLists().mConstructed.Remove(this);
}

void GlobalPrefsObjectBase::Register() {
    Lists& lists = GetLists();
    lists.mGlobal.AddTail(this);
    lists.mCategories[mCategory].AddHead(this);
}

bool GlobalPrefsObjectBase::IsRegistered() const {
    auto* self = const_cast<GlobalPrefsObjectBase*>(this);
    const Lists& lists = GetLists();
    // The head has no predecessor, and neither does an unlinked node, so the head is compared
    // separately.
    return lists.mGlobal.GetHead() == self || LinkedList<GlobalPrefsObjectBase, 0>::Prev(self) != nullptr;
}

void GlobalPrefsObjectBase::Unregister() {
    Lists& lists = GetLists();
    lists.mGlobal.Remove(this);
    lists.mCategories[mCategory].Remove(this);
}

void GlobalPrefsObjectBase::RegisterAgain() {
    Lists& lists = GetLists();
    // Walks the constructed links, which Register does not touch, so adding to the other lists
    // cannot disturb the loop.
    for (GlobalPrefsObjectBase* t = lists.mConstructed.GetHead(); t;
         t = LinkedList<GlobalPrefsObjectBase, 2>::Next(t))
        if (!t->IsRegistered()) t->Register();
}

void GlobalPrefsObjectBase::ApplyAll() {
    Tunables::EnsureLinked();
    const HandleLock<PropertySet> prefs(GameEngine::GetPreferences());
    PropertySet* set = prefs.GetObject();
    if (!set) return;
    // Bind can run a change handler inside this walk. A handler must not unlink its tunable,
    // because the next link is read after Bind returns.
    for (GlobalPrefsObjectBase* t = GetLists().mGlobal.GetHead(); t;
         t = LinkedList<GlobalPrefsObjectBase, 0>::Next(t))
        t->Bind(set);
}

void GlobalPrefsObjectBase::UnbindAll(bool keepRegistered) {
    Lists& lists = GetLists();
    PropertySet* set = GameEngine::GetPreferencesObject();
    for (GlobalPrefsObjectBase* t = lists.mGlobal.GetHead(); t;
         t = LinkedList<GlobalPrefsObjectBase, 0>::Next(t)) {
        // Matches callbacks by the tunable's address, the object BindValue gave them. Without a
        // preferences object this is skipped, but the type's clean-up still runs.
        if (set) set->RemoveAllCallbacks(t);
        t->Unbind();
    }
    // Once the lists are emptied, ApplyAll reaches no tunable until it is registered again.
    if (keepRegistered) return;
    for (LinkedList<GlobalPrefsObjectBase, 1>& category : lists.mCategories)
        category.Clear();
    lists.mGlobal.Clear();
}

// ---- the typed steps ------------------------------------------------------

template <class T>
void GlobalPrefsObject<T>::OnKeyChanged(const T* value) {
    // An equal value is dropped without calling the handler. With 1 held, a key of 2 is stored and
    // announced, and a second 2 does nothing.
    if (!value || !PrefsValuesDiffer(*value, mValue)) return;
    mValue = *value;
    // The value is stored first, so a handler that reads the global already sees the new one.
    if (mpOnChange) mpOnChange(&mValue);
}

template <class T>
bool GlobalPrefsObject<T>::StoreValue(GlobalPrefsObjectBase* self, PropertySet* set) {
    if (!set) return false;
    auto* tunable = static_cast<GlobalPrefsObject*>(self);
    if constexpr (std::is_same_v<T, float>) {
        return set->SetKeyValue(tunable->GetKey(), &tunable->mValue, GetMetaClassDescription<T>(), true);
    } else {
        PropertySet::KeyInfo* key = nullptr;
        PropertySet* owner = nullptr;
        // The lookup returns the owning set along with the key, because SetValue needs both.
        set->GetKeyInfo(tunable->GetKey(), &key, &owner, PropertySet::eKey_Create);
        return key && key->SetValue(owner, &tunable->mValue, GetMetaClassDescription<T>());
    }
}

template <class T>
void GlobalPrefsObject<T>::BindValue(GlobalPrefsObjectBase* self, PropertySet* set) {
    if (!set) return;
    auto* tunable = static_cast<GlobalPrefsObject*>(self);
    PropertySet::KeyInfo* key = nullptr;
    set->GetKeyInfo(tunable->GetKey(), &key, nullptr, PropertySet::eKey_SearchParents);
    // A missing key or one of another type leaves the current value in place.
    if (key && key->GetValue() && PrefsValueTypes::IsCompatible(key->GetType(), GetMetaClassDescription<T>()))
        tunable->OnKeyChanged(static_cast<const T*>(key->GetValue()));
    // Added even when no value was taken, so a key set later still arrives. It comes after the
    // initial read, which calls the change step directly.
    if (auto* callback = new PrefsKeyCallback<T>(tunable, &KeyChanged))
        set->AddKeyCallback(tunable->GetKey(), callback, false);
}

template <class T>
void GlobalPrefsObject<T>::UnbindValue(GlobalPrefsObjectBase* self) {
    // Assigned directly, so the change handler is not told that the handle was dropped.
    if constexpr (std::is_base_of_v<HandleBase, T>) static_cast<GlobalPrefsObject*>(self)->mValue = T();
}

// The template bodies live in this source file, so a type used elsewhere must be listed below or
// its members will not link. A type other than a handle must also fit in four bytes, or the
// comparison stops the build.
#define QV_TUNABLE_TYPE(T)               \
    template class GlobalPrefsObject<T>; \
    template class PrefsKeyCallback<T>;  \
    template bool PrefsValuesDiffer<T>(const T&, const T&)

QV_TUNABLE_TYPE(int32_t);
QV_TUNABLE_TYPE(bool);
QV_TUNABLE_TYPE(float);
QV_TUNABLE_TYPE(EnumBokehOcclusionType);
QV_TUNABLE_TYPE(EnumBokehQualityLevel);
QV_TUNABLE_TYPE(EnumDOFQualityLevel);
QV_TUNABLE_TYPE(EnumGlowQualityLevel);
QV_TUNABLE_TYPE(EnumHBAODeinterleaving);
QV_TUNABLE_TYPE(EnumHBAOPreset);
QV_TUNABLE_TYPE(EnumHBAOQualityLevel);
QV_TUNABLE_TYPE(EnumHBAOResolution);
QV_TUNABLE_TYPE(EnumRenderAntialiasType);
QV_TUNABLE_TYPE(EnumRenderTAAJitterType);
QV_TUNABLE_TYPE(Handle<K7OverlayData>);
