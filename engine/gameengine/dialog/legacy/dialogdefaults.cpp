// The legacy dialogs' defaults: the editor defaults "tool_dialog.prop", the
// dialog agent module "module_dialog.prop" and its set-up step, the element
// kinds' default property sets (in memory, never unloaded), and the
// preference reads of new items, new branches and copies.
#include "gameengine/app/tools/sqltoolprops.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/objcachemgr.h"

namespace {

// The set under the name as a persistent cache entry, made (empty, then
// filled) when the cache has none; an entry already there is kept.
void CreateDefaultSet(const char* name, void (*fill)(PropertySet&)) {
    // An entry can exist without its object, so both the info and the loaded object are tested.
    // Only a loaded set counts as present.
    Handle<PropertySet> handle;
    const ResourceAddress address{String(name)};
    ObjCacheMgr::FindCachedObject(handle, address);
    if (handle.GetObjectInfo() && handle.GetObjectInfo()->GetLoadedObject()) {
        // A set that came into the cache some other way is pinned as well, and its values stay as
        // they are. This makes a second call for the same name harmless.
        handle.GetObjectInfo()->SetPersistent(true);
        return;
    }
    // Lets go of an entry that was found without a loaded object, so the handle is empty before
    // AddCachedObject binds it to the new set.
    handle.Clear();
    auto* set = new PropertySet();
    // Filling comes before the cache entry is made, so a lookup by name does not meet a
    // half-filled set. A null fill leaves the set empty.
    if (fill) fill(*set);
    ObjCacheMgr::AddCachedObject(handle, address, set, GetMetaClassDescription<PropertySet>());
    HandleObjectInfo* info = handle.GetObjectInfo();
    // Without a usable entry nothing else holds the set, so it is deleted here. On success it
    // belongs to the cache entry and must not be deleted.
    if (!info || handle.IsEmpty()) {
        delete set;
        return;
    }
    // The object was made in memory and not read from a file, so the loaded mark is set by hand.
    info->SetFlags(HandleObjectInfo::eLoaded);
    info->SetPersistent(true);
}

// The cache's entry of the name; empty when the cache holds none.
Handle<PropertySet> DefaultSetHandle(const char* name) {
    // This is a lookup only and creates nothing. A kind's handle is therefore empty until its
    // CreateDefaultProps has put the set into the cache.
    Handle<PropertySet> handle;
    ObjCacheMgr::FindCachedObject(handle, ResourceAddress{String(name)});
    return handle;
}

// Each key gets a value of a definite C++ type, and code that reads the key must ask for that same
// type.
void FillItemDefaults(PropertySet& set) {
    set.SetKeyValue(Symbol(DialogNames::kItemVisibleKey), true);
    set.SetKeyValue(Symbol(DialogNames::kItemCurrentExchangeKey), int32_t(0));
    set.SetKeyValue(Symbol(DialogNames::kItemVisitedKey), false);
    // An empty list still creates the key with its list type, so a reader finds "no exchanges
    // used" rather than a missing key.
    set.SetKeyValue(Symbol(DialogNames::kItemUsedExchangesKey), DCArray<uint32_t>());
}

// A preference of the engine preferences (or their parents), when it holds
// a value of the type.
// Specified with no engine user named.
template <class T>
bool ReadPreference(const char* key, T& out) {
    PropertySet* prefs = EnginePreferences::Get();
    // The callers below fill in their fallback first and rely on out keeping it when the key is
    // not found.
    return prefs && prefs->GetKeyValue(Symbol(key), out, PropertySet::eSearch_Parents);
}

}  // namespace

// ---- the element kinds' default sets ------------------------------------------------

void DialogDialog::CreateDefaultProps() { CreateDefaultSet(DialogNames::kDefaultDialogProps, nullptr); }
Handle<PropertySet> DialogDialog::GetDefaultPropsHandle() {
    return DefaultSetHandle(DialogNames::kDefaultDialogProps);
}
void DialogBranch::CreateDefaultProps() { CreateDefaultSet(DialogNames::kDefaultBranchProps, nullptr); }
Handle<PropertySet> DialogBranch::GetDefaultPropsHandle() {
    return DefaultSetHandle(DialogNames::kDefaultBranchProps);
}
// Items are the only kind with a fill function. The dialog, branch, exchange and line sets start
// empty.
void DialogItem::CreateDefaultProps() { CreateDefaultSet(DialogNames::kDefaultItemProps, &FillItemDefaults); }
Handle<PropertySet> DialogItem::GetDefaultPropsHandle() {
    return DefaultSetHandle(DialogNames::kDefaultItemProps);
}
void DialogExchange::CreateDefaultProps() { CreateDefaultSet(DialogNames::kDefaultExchangeProps, nullptr); }
Handle<PropertySet> DialogExchange::GetDefaultPropsHandle() {
    return DefaultSetHandle(DialogNames::kDefaultExchangeProps);
}
void DialogLine::CreateDefaultProps() { CreateDefaultSet(DialogNames::kDefaultLineProps, nullptr); }
Handle<PropertySet> DialogLine::GetDefaultPropsHandle() {
    return DefaultSetHandle(DialogNames::kDefaultLineProps);
}

// The virtual form forwards to the static one, so code that holds only a DialogBase pointer still
// reaches the set of the actual kind.
Handle<PropertySet> DialogDialog::GetDefaultProperties() { return GetDefaultPropsHandle(); }
Handle<PropertySet> DialogBranch::GetDefaultProperties() { return GetDefaultPropsHandle(); }
Handle<PropertySet> DialogItem::GetDefaultProperties() { return GetDefaultPropsHandle(); }
Handle<PropertySet> DialogExchange::GetDefaultProperties() { return GetDefaultPropsHandle(); }
Handle<PropertySet> DialogLine::GetDefaultProperties() { return GetDefaultPropsHandle(); }

// The five calls do not depend on each other's order, and running them again keeps the sets
// already in the cache. Until this has run, the GetDefaultPropsHandle functions can return empty
// handles.
void DialogResource::CreateDefaultElementPropSets() {
    DialogDialog::CreateDefaultProps();
    DialogBranch::CreateDefaultProps();
    DialogItem::CreateDefaultProps();
    DialogExchange::CreateDefaultProps();
    DialogLine::CreateDefaultProps();
}

// ---- the editor and module files --------------------------------------------------------

void DialogResource::CreateToolPropFile(ResourceConcreteLocation* location) {
    PropertySet set;
    // Stored as EnumPlaybackMode and not as a plain integer, because DefaultItemPlaybackMode reads
    // the key with that type.
    set.SetKeyValue(Symbol(DialogNames::kDefaultItemPlaybackModeKey),
                    DialogItem::EnumPlaybackMode(DialogItem::eSequentialLooping));
    // This value and the two postfix values below match the fallbacks in LegacyDialogPreferences,
    // so a missing key and an untouched file give the same answer. Change them together.
    set.SetKeyValue(Symbol(DialogNames::kDefaultBranchPersistKey), true);
    set.SetKeyValue(Symbol(DialogNames::kPostfixSoloItemsKey), true);
    set.SetKeyValue(Symbol(DialogNames::kPostfixTextItemsKey), true);
    set.SetKeyValue(Symbol(DialogNames::kCutPasteWarningKey), true);
    set.SetKeyValue(Symbol(DialogNames::kPostLocalizationWarningKey), false);
    PropertySet::CreateOrMergePropFile(location, String(DialogNames::kToolDialogFile), set);
}

void CreateDialogModulePropFile(ResourceConcreteLocation* location) {
    PropertySet set;
    // An empty handle gives the key its type, so a dialog resource can be assigned to it later.
    set.SetKeyValue(Symbol(DialogNames::kDialogResourceKey), Handle<DialogResource>());
    set.SetKeyValue(Symbol(DialogNames::kDialogNameKey), String(DialogNames::kDialogNameDefault));
    set.SetKeyValue(Symbol(DialogNames::kDialogBranchKey), String());
    PropertySet::CreateOrMergePropFile(location, String(DialogNames::kDialogModuleFile), set);
}

void DialogModuleAttach(Agent*, const Handle<PropertySet>&) {}

// ---- preference reads ---------------------------------------------------------------------

namespace LegacyDialogPreferences {

int32_t DefaultItemPlaybackMode() {
    DialogItem::EnumPlaybackMode mode;
    // Without the preference the result is 0, which is eSequentialLooping, the same mode
    // CreateToolPropFile writes.
    return ReadPreference(DialogNames::kDefaultItemPlaybackModeKey, mode) ? mode.mVal : 0;
}

bool DefaultBranchPersist() {
    // The fallback is set before the read and the read's result is ignored: a stored false gives
    // false, a missing key or missing preferences give true.
    bool persist = true;
    ReadPreference(DialogNames::kDefaultBranchPersistKey, persist);
    return persist;
}

bool PostfixSoloItems() {
    bool on = true;
    ReadPreference(DialogNames::kPostfixSoloItemsKey, on);
    return on;
}

bool PostfixTextItems() {
    bool on = true;
    ReadPreference(DialogNames::kPostfixTextItemsKey, on);
    return on;
}

// Unlike its neighbours, this one does not go through ReadPreference and has no fallback of its
// own here.
bool UseOnlyLocalDatabase() { return GetSqlUseOnlyLocalDatabase(); }

}  // namespace LegacyDialogPreferences
