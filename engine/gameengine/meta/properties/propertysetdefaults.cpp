// PropertySet: bringing a stored set up to date with its defaults, and
// dropping every key callback at once.
#include "gameengine/meta/properties/propertyset.h"

bool PropertySet::MergeKeysFrom(const PropertySet& defaults) {
    if (&defaults == this) return false;
    bool changed = false;
    for (const KeyInfo* wanted = defaults.FirstKey(); wanted; wanted = defaults.NextKey(wanted)) {
        MetaClassDescription* type = wanted->mValue.mpType;
        // A default without a value says nothing about the stored key.
        if (!type) continue;
        KeyInfo* stored = FindLocalKey(wanted->mKeyName);
        if (stored && stored->GetType() == type) continue;
        const bool set = stored ? stored->SetValue(this, wanted->mValue.GetValue(), type)
                                : SetKeyValue(wanted->mKeyName, wanted->mValue.GetValue(), type, true);
        changed = changed || set;
    }
    return changed;
}

void PropertySet::ClearAllCallbacks() {
    DetachScriptCallbacks();
    ClearCallbackRecords();
}
