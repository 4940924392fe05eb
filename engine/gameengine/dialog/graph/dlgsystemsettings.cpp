// The dialog settings resource, the system switch, the module file writer
// and the dialog utilities.
#include "gameengine/dialog/graph/dlgsystemsettings.h"

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/dlgclassinfo.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Supplies the project's dialog settings with their group definition maps, decides whether the
// dialog system is switched on, writes the default module property files, and runs searches
// through a dialog from a given node or child. The switch is read from its file on first use and
// then cached in gSwitchState until it is reset. The maps are looked up by kind and may be absent,
// so callers have to expect null. The Evaluate functions share EvaluateFrom, which builds a
// context and criteria and leaves the walk to the executor.
int32_t gSwitchState = DlgSystemSettings::eSwitchUnread;
bool gScriptNodeBlockingDefault = false;

}  // namespace

// Starts the user map with one group for the choice presentation file, provided the handle table
// knows that file. Its category makes AppliesToChild true for every child class, while folders do
// not get it. Reading a stored map into mPropsMapUser clears this default first.
DlgSystemSettings::DlgSystemSettings() {
    const Symbol presentation(DlgNames::kChoicePresentationFile);
    if (HandleObjectTable::Contains(ResourceAddress(presentation))) {
        if (DlgObjectPropsMap::GroupDefinition* group = mPropsMapUser.AddGroupDefinition()) {
            group->mVer = 2;
            group->mGroupCat = eGroupCatChildren;
            group->mhProps = Handle<PropertySet>(presentation);
        }
    }
}

DlgSystemSettings::~DlgSystemSettings() = default;

Handle<DlgSystemSettings> DlgSystemSettings::GetHandle() {
    return Handle<DlgSystemSettings>(Symbol(DlgNames::kSystemSettingsFile));
}

// User and production sets have a map each. Tool properties and unknown kinds give null, as does a
// null settings object.
DlgObjectPropsMap* DlgSystemSettings::GetPropsMap(DlgSystemSettings* settings, int32_t kind) {
    if (!settings) return nullptr;
    if (kind == DlgObjectProps::eUserProps) return &settings->mPropsMapUser;
    if (kind == DlgObjectProps::eProductionProps) return &settings->mPropsMapProduction;
    return nullptr;
}

const DlgObjectPropsMap* DlgSystemSettings::FindProjectPropsMap(int32_t kind) {
    const ResourceAddress address{Symbol(DlgNames::kSystemSettingsFile)};
    // Only an entry already known is asked: a project without settings makes
    // no record for them.
    if (!HandleObjectTable::Contains(address)) return nullptr;
    // GetObject may give no object even for a known entry; GetPropsMap turns that into null.
    return GetPropsMap(GetHandle().GetObject(), kind);
}

// Has the signature of DlgObjectPropsOwner::SettingsRequest, so it can serve as that hook. The
// stream being read is passed on, and with no object info nothing is requested.
void DlgSystemSettings::RequestSettings(MetaStream* reading) {
    const Handle<DlgSystemSettings> settings = GetHandle();
    if (HandleObjectInfo* info = settings.GetObjectInfo()) info->LoadOrQueue(reading);
}

// ---- the switch ----------------------------------------------------------------

bool DlgSystemSettings::IsDlg20SystemEnabled() {
    if (gSwitchState < 0) {
        // Set before the file is looked for, so a missing file, a failed read or a missing key
        // leaves the switch off and the file is not searched for again on the next call.
        gSwitchState = eSwitchOff;
        const Symbol file(DlgNames::kSystemInfoFile);
        const Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(file);
        PropertySet info;
        if (location && PropertyFiles::ReadSet(location.get(), file, info)) {
            int32_t state = 0;
            if (info.GetKeyValue(DlgNames::kSystemSwitchKey, state, PropertySet::eSearch_Parents))
                gSwitchState = state;
        }
    }
    // The stored number is kept as it is, and any value other than eSwitchOn counts as disabled.
    return gSwitchState == eSwitchOn;
}

// Can turn the system on but not off: passing false just returns the current state. It does not
// read the file, so the state returned may still be eSwitchUnread.
int32_t DlgSystemSettings::EnableDlg20System(bool on) {
    if (gSwitchState != eSwitchOn && on) gSwitchState = eSwitchOn;
    return gSwitchState;
}


// Makes the next IsDlg20SystemEnabled call read the file again, which also forgets an earlier
// EnableDlg20System(true).
void DlgSystemSettings::ResetSwitch() { gSwitchState = eSwitchUnread; }

// ---- the module files -------------------------------------------------------------

bool DlgSystemSettings::CreateDefaultModulePropFiles(ResourceConcreteLocation* location) {
    if (!location) return false;
    bool ok = true;
    {
        PropertySet presentation;
        presentation.SetKeyValue(Symbol(DlgNames::kChoiceDisplayTextKey), LanguageResProxy());
        presentation.SetKeyValue(Symbol(DlgNames::kChoiceIconKey), Handle<K7Texture>());
        ok &= PropertySet::CreateOrMergePropFile(location, String(DlgNames::kChoicePresentationFile), presentation);
    }
    for (const DlgNames::ModuleEntry& entry : DlgNames::kPropsModules) {
        const String name(entry.mFile);
        // An existing file is left untouched, even if its parent differs from the table's. The
        // merged modules below are handled differently: they go through CreateOrMergePropFile
        // whether or not the file exists.
        if (location->HasResource(Symbol(name))) continue;
        PropertySet empty;
        // The null test must come first, as mParent[0] reads through the pointer. A null or empty
        // parent name gives a set without parents.
        if (entry.mParent && entry.mParent[0]) empty.AddParent(Handle<PropertySet>(Symbol(entry.mParent)));
        // Written whole before it replaces anything (the location's write
        // stream commits on close).
        ok &= PropertyFiles::WriteSet(location, name, empty);
    }
    for (const DlgNames::ModuleEntry& entry : DlgNames::kMergedModules) {
        PropertySet defaults;
        const String name(entry.mFile);
        // These names have to match the entries in kMergedModules exactly. An entry that matches
        // none is still created or merged, but with no default keys.
        if (name == "module_dlgProps_ScriptOutput.prop") {
            defaults.SetKeyValue(DlgNames::kScriptOutputKey, true);
        } else if (name == "module_dlgProps_OutputIndex.prop") {
            defaults.SetKeyValue(DlgNames::kOutputIndexKey, DlgNames::kOutputIndexUnset);
        } else if (name == "module_dlgProps_production_exchangeNodes.prop") {
            defaults.SetKeyValue(DlgNames::kExchangeNeedsRecordingKey, false);
            defaults.SetKeyValue(DlgNames::kExchangeLockedKey, false);
        }
        ok &= PropertySet::CreateOrMergePropFile(location, name, defaults);
    }
    if (!ok) EngineLog("Dialog", "some dialog module property files could not be written");
    return ok;
}

// ---- utilities ------------------------------------------------------------------------

namespace DlgUtil {

void SetScriptNodeBlockingDefault(bool blocking) { gScriptNodeBlockingDefault = blocking; }
bool GetScriptNodeBlockingDefault() { return gScriptNodeBlockingDefault; }

// The names for all classes and for the two child kinds are tested first; any other symbol is
// looked up among the node classes.
int32_t GetNodeClassFromSymbol(Symbol typeSymbol) {
    if (typeSymbol == DlgNames::kAllClassesSymbol) return eNodeClassAll;
    if (typeSymbol == DlgNames::kChildChoicesSymbol) return eChildChoices;
    if (typeSymbol == DlgNames::kChildConditionalSymbol) return eChildConditional;
    return DlgNodeClassInfo::FindNumberBySymbol(typeSymbol);
}

const DlgNodeAndDlg& GetEmptyResult() {
    // A static local, so the returned reference stays valid after the call.
    static const DlgNodeAndDlg empty;
    return empty;
}

// Searches from startNode, or from startChild when no node is given; if both are set, the node
// wins. Without a loaded dialog or any start point the empty result comes back. mark selects the
// context's mode and is also passed to the search, so the two agree.
DlgNodeAndDlg EvaluateFrom(const Handle<Dlg>& dlg, const Set<int32_t>& classes, DlgNode* startNode,
                           DlgChild* startChild, bool mark) {
    Dlg* graph = dlg.GetObject();
    if (!graph || (!startNode && !startChild)) return GetEmptyResult();
    DlgNodeCriteria criteria;
    for (int32_t number : classes)
        criteria.AddClassID(number);
    Ptr<DlgContext> context(
        new DlgContext(dlg, mark ? eDlgContextModeEvaluateAndMark : eDlgContextModeEvaluate, DlgManager::GetManager()));
    // Stands in when DlgExecutor::Get has no executor to offer. It lives on the stack until the
    // search has returned its result by value.
    DlgExecutor spare;
    DlgExecutor* executor = DlgExecutor::Get();
    if (!executor) executor = &spare;
    if (startNode)
        return executor->FindNodeByCriteriaFromInstance(context, Handle<Dlg>(), criteria, startNode->mDlgObjID, mark);
    // A child is searched from within its parent, so the parent's id is looked up in the graph and
    // passed along with the child's own.
    const DlgObjID parent = graph->GetParentNodeID(startChild->mDlgObjID);
    return executor->FindNodeByCriteriaImpl(context, Handle<Dlg>(), criteria, parent, startChild->mDlgObjID, mark);
}

// Wraps one class number in a set for EvaluateFrom. The result goes to out and is also returned as
// a copy; out is overwritten even when nothing is found.
DlgNodeAndDlg EvaluateToNode(DlgNodeAndDlg& out, const Handle<Dlg>& dlg, int32_t classNumber, DlgNode* startNode,
                             DlgChild* startChild, bool mark) {
    Set<int32_t> classes;
    classes.insert(classNumber);
    out = EvaluateFrom(dlg, classes, startNode, startChild, mark);
    return out;
}

DlgNodeAndDlg EvaluateToNodeMultiType(DlgNodeAndDlg& out, const Handle<Dlg>& dlg, const Set<int32_t>& classes,
                                      DlgNode* startNode, DlgChild* startChild, bool mark) {
    out = EvaluateFrom(dlg, classes, startNode, startChild, mark);
    return out;
}

HandleBase EvaluateGetNextChore(HandleBase& out, const Handle<Dlg>& dlg, DlgNode* startNode, DlgChild* startChild,
                                bool mark) {
    Set<int32_t> classes;
    classes.insert(eNodeChore);
    classes.insert(eNodeExchange);
    classes.insert(eNodeIdle);
    const DlgNodeAndDlg found = EvaluateFrom(dlg, classes, startNode, startChild, mark);
    // Cleared before the node is examined, so finding no node, or having no hook registered,
    // yields an empty handle and not the caller's old value.
    out = HandleBase();
    if (DlgNode* node = found.mpNode) {
        const int32_t number = node->GetClassNumber();
        const auto chore = DlgGraphServices::GetHooks().mpGetNodeChore;
        // The hook is null until it is registered. The class test lists the same three classes as
        // the search, so the hook is called for no other kind of node.
        if (chore && (number == eNodeChore || number == eNodeExchange || number == eNodeIdle)) out = chore(node);
    }
    return out;
}

// Edits text in place and returns the same object. The :: in the body calls the global function;
// without it this function would call itself.
String& StripDirectorsComments(String& text) {
    ::StripDirectorsComments(text);
    return text;
}

// Forwards to the global function of the same name; here too the :: prevents endless recursion.
void ExtractDelimitedText(const String& text, DCArray<String>& out, const char* open, const char* close,
                          DCArray<Range>* ranges) {
    ::ExtractDelimitedText(text, out, open, close, ranges);
}

}  // namespace DlgUtil
