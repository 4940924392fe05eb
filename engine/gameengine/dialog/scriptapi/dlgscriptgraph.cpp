// The dialog graph's display queries (names, properties, texts, lines and
// speakers of exchanges, jump behaviour, start output indices, visibility,
// sequence settings, the presentation of choices), its edits (registered
// and inert: a loaded graph stays as it was loaded), the exchange chore
// agent remap, the script-node blocking default and the resets of the
// sequence or conditional node a run is at. None of them writes a log line:
// a missing dialog, object or run gives the function's null result.
#include <lua.h>

#include <algorithm>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/nodes/organizer/dlgnodesequence.h"
#include "gameengine/dialog/scriptapi/dlgpreload.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/dialog/graph/run/dlgvisitors.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/scene/logic/rule.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"

// ---- shared lookups --------------------------------------------------------------------------

namespace DlgUtil {

// A name that matches nothing ends the search there, and the id is not tried as a second chance.
// All three fields keep their null defaults when nothing is found, so callers can test the two
// pointers without looking at the dialog first.
NodeOrChild FindNodeOrChild(Dlg* dlg, Symbol name, uint64_t id) {
    NodeOrChild found;
    if (!dlg) return found;
    if (!name.IsEmpty() && name != Symbol("")) {
        found.mpNode = dlg->FindNodeByName(name);
        if (!found.mpNode) found.mpChild = dlg->FindChildByName(name);
    } else if (id != DlgObjID::kNullValue) {
        const DlgObjID objId{Symbol(id)};
        found.mpNode = dlg->FindNodeByID(objId);
        if (!found.mpNode) found.mpChild = dlg->FindChildByID(objId);
    }
    // Filled in for a child alone; a node result leaves the parent id at its default.
    // IsObjectVisible needs this id to find the node that a child's instance is created under.
    if (found.mpChild) found.mParentID = dlg->GetParentNodeID(found.mpChild->mDlgObjID);
    return found;
}

// Turns an empty handle into a null dialog, which the pointer overload answers with an empty
// result.
NodeOrChild FindNodeOrChild(const Handle<Dlg>& dlg, Symbol name, uint64_t id) {
    return FindNodeOrChild(dlg.IsEmpty() ? nullptr : dlg.GetObject(), name, id);
}

}  // namespace DlgUtil

namespace {

// The dialog argument, loaded; null when it names no dialog or does not
// load. Nothing is logged.
struct GraphArg {
    // Kept beside the pointer because evaluation contexts and graph searches are given the handle.
    // It can be filled while mpDlg is null, when the name resolved but the dialog did not load, so
    // test mpDlg to learn whether there is a graph.
    Handle<Dlg> mHandle;
    Dlg* mpDlg = nullptr;
};

GraphArg GraphDialogArg(lua_State* L, int position) {
    GraphArg out;
    const HandleBase handle = ScriptManager::GetResourceHandle(L, position, GetMetaClassDescription<Dlg>());
    // The type must match exactly before the untyped handle is turned into a Handle<Dlg>. A handle
    // to another kind of resource therefore gives the same empty result as no handle at all.
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<Dlg>()) return out;
    out.mHandle = Handle<Dlg>(handle);
    out.mpDlg = out.mHandle.GetObject();
    return out;
}

// Takes a null dialog and then finds nothing, so callers pass dialog.mpDlg on unchecked and test
// just the object they get back. The id and name both start out null, which makes an argument that
// sets neither a miss as well.
DlgUtil::NodeOrChild GraphObjectArg(lua_State* L, int position, Dlg* dlg) {
    uint64_t id = DlgObjID::kNullValue;
    Symbol name;
    ScriptManager::GetDlgObjIDOrName(L, position, &id, &name);
    return DlgUtil::FindNodeOrChild(dlg, name, id);
}

// Two separate returns because DlgNode and DlgChild pointers convert to the shared base each in
// their own way. With neither set the null child pointer converts to a null owner.
DlgObjectPropsOwner* PropsOwner(const DlgUtil::NodeOrChild& object) {
    if (object.mpNode) return object.mpNode;
    return object.mpChild;
}

}  // namespace

namespace DlgUtil {

PropertySet* GetObjectPropsFromStack(lua_State* L, int dialogPosition, int objectPosition, int32_t kind,
                                     bool create) {
    // Tested before any argument is read, so a request for one of the other kinds does not load
    // the dialog.
    if (kind != DlgObjectProps::eUserProps) return nullptr;
    const GraphArg dialog = GraphDialogArg(L, dialogPosition);
    DlgObjectPropsOwner* owner = PropsOwner(GraphObjectArg(L, objectPosition, dialog.mpDlg));
    if (!owner) return nullptr;
    if (create) return owner->mDlgObjectProps.GetOrCreateProps(kind);
    return owner->mDlgObjectProps.GetProps(kind);
}

// The offered choices are searched before anything is marked, so an id that belongs to some other
// run's choice cannot be selected through this one.
Ptr<DlgInstance> SelectChoiceInput(int32_t instanceId, int32_t inputId) {
    DlgExecutor* executor = DlgExecutor::Get();
    const Ptr<DlgInstance> run = executor ? executor->FindInstance(instanceId) : nullptr;
    if (!run) return nullptr;
    DlgChoiceInstanceList offered;
    run->CollectChoiceInstances(offered);
    for (int32_t i = 0; i < offered.GetSize(); ++i) {
        // Reset for each choice, so that an id read from an earlier choice cannot be compared
        // again for a later one.
        int32_t input = -1;
        if (offered[i] && offered[i]->GetInputID(input) && input == inputId) {
            // SetInput is told the input id and not the run; the match just made is what ties the
            // mark to this instance.
            DlgConditionInstanceInput::SetInput(inputId, true);
            return run;
        }
    }
    return nullptr;
}

}  // namespace DlgUtil

namespace {

int Done(ScriptCallFrame& frame) { return frame.Results(); }

// Returns no value at all, unlike PushNilResult, which returns one nil. Scripts can tell the two
// apart, for instance when the call is the last argument of another call, so keep each function on
// the form it uses now.
int NoValue(ScriptCallFrame& frame) {
    frame.Clear();
    return frame.Results();
}

// Clearing first also discards a table that was already being built. luaDlgChoicesGetDisplayProps
// depends on that when it has started its table and then lists no choice.
int PushNilResult(ScriptCallFrame& frame) {
    frame.Clear();
    lua_pushnil(frame.GetState());
    return frame.Results();
}

int PushBoolResult(ScriptCallFrame& frame, bool value) {
    frame.Clear();
    lua_pushboolean(frame.GetState(), value);
    return frame.Results();
}

// Expects the table to fill on top of the stack; once the value is pushed the table sits at -2. A
// null value leaves the key out, which is how the mode texts below report a setting they have no
// word for.
void SetTextField(lua_State* L, const char* key, const char* value) {
    if (!value) return;
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

// A rule as its script object.
void PushRule(lua_State* L, Rule* rule) { ScriptManager::PushValue(L, rule, GetMetaClassDescription<Rule>()); }

// Whether the object's visibility conditions hold now, evaluated as a run
// would in a context of its own that never enters the executor.
bool IsObjectVisible(const Handle<Dlg>& dlg, Dlg* graph, const DlgUtil::NodeOrChild& object, DlgNode* parent) {
    if (object.mpNode) {
        Ptr<DlgContext> context(new DlgContext(dlg, eDlgContextModeRun));
        Ptr<DlgNodeInstance> instance = object.mpNode->CreateInstance(context, Handle<Dlg>());
        // The instance is itself a context, so it is passed on as the one its conditions are
        // evaluated in. The Ptr made from it shares the object that the local variable holds.
        return instance && instance->Evaluate(object.mpNode, Ptr<DlgContext>(instance.get()));
    }
    if (!object.mpChild) return false;
    // A caller that already has the owning node passes it as `parent`, and must do so when it
    // built the NodeOrChild by hand without mParentID. Otherwise the owner is looked up by id, and
    // a child whose owner is not found counts as not visible.
    DlgNode* owner = parent ? parent : graph->FindNodeByID(object.mParentID);
    if (!owner) return false;
    Ptr<DlgContext> context(new DlgContext(dlg, eDlgContextModeRun));
    Ptr<DlgChildInstance> instance = object.mpChild->CreateInstance(context, Handle<Dlg>(), WeakPtr<DlgNode>(owner));
    return instance && instance->Evaluate(object.mpChild, Ptr<DlgContext>(instance.get()));
}

// ---- queries ---------------------------------------------------------------------------------

int luaDlgGetFolderNames(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    frame.Clear();
    // A missing dialog gives no value, while a dialog without folders gives an empty table.
    if (!dialog.mpDlg) return frame.Results();
    lua_newtable(L);
    for (int32_t i = 0; i < dialog.mpDlg->GetNumFolders(); ++i) {
        const DlgFolder* folder = dialog.mpDlg->GetFolder(i);
        if (!folder) continue;
        // The key follows the folder's index and not a running count, so a missing folder leaves a
        // gap: with folders 0 and 2 present the table has keys 1 and 3. Scripts should not rely on
        // the length operator here.
        lua_pushnumber(L, float(i + 1));
        ScriptPushSymbolValue(L, folder->mName);
        lua_settable(L, -3);
    }
    return frame.Results();
}

int luaDlgGetNodeName(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    GraphObjectArg(L, 2, dialog.mpDlg);
    frame.Clear();
    lua_pushstring(L, "?anonymous?");
    return frame.Results();
}

int luaDlgIsObjVisible(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    const DlgUtil::NodeOrChild object = GraphObjectArg(L, 2, dialog.mpDlg);
    // The dialog test has to come first, since IsObjectVisible uses the graph pointer without
    // checking it when it looks up a child's owner.
    const bool visible = dialog.mpDlg && IsObjectVisible(dialog.mHandle, dialog.mpDlg, object, nullptr);
    return PushBoolResult(frame, visible);
}

int luaDlgUserPropIsLocal(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    DlgObjectPropsOwner* owner = PropsOwner(GraphObjectArg(L, 2, dialog.mpDlg));
    const Symbol key = ScriptManager::GetSymbolFromStack(L, 3);
    if (!owner || key.IsEmpty() || key == Symbol("")) return PushBoolResult(frame, false);
    // Asking has a side effect: an object without a user set gets an empty one here, and the
    // answer for it is then false. An unknown object or an empty key returns earlier and creates
    // nothing.
    PropertySet* props = owner->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps);
    return PushBoolResult(frame, props && props->FindLocalKey(key) != nullptr);
}

int luaDlgObjectPropsGetUserProps(lua_State* L) {
    ScriptCallFrame frame(L);
    // The third argument is optional and counts as false when left out, in which case an object
    // without a user set gives nil and stays without one.
    const bool create = frame.Has(3) && frame.GetBoolean(3);
    PropertySet* props = DlgUtil::GetObjectPropsFromStack(L, 1, 2, DlgObjectProps::eUserProps, create);
    const Handle<PropertySet> handle = props ? props->GetHandleToSelf() : Handle<PropertySet>();
    frame.Clear();
    // One nil covers three cases: no such object, an object without a user set, and a handle that
    // could not be pushed.
    if (handle.IsEmpty() || !ScriptPushHandle(L, handle)) lua_pushnil(L);
    return frame.Results();
}

// The tool and production sets are not reached by scripts.
int luaDlgObjectPropsGetOtherProps(lua_State* L) {
    ScriptCallFrame frame(L);
    if (frame.Has(3)) frame.GetBoolean(3);
    return PushNilResult(frame);
}

int luaDlgGetTextNodeText(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    // A dynamic_cast of a null pointer gives null, so a missing dialog, an unknown object, a child
    // and a node of another class all end up as the same null here. The other queries for one node
    // class rely on this too and need a single test.
    const auto* text = dynamic_cast<DlgNodeText*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    // An object that is not a text node gives an empty text and not nil, so scripts can use the
    // result as a string without testing it.
    const String line = text ? LanguageDB::GetTextByID(text->mLangResProxy, true) : String();
    frame.Clear();
    ScriptPushString(L, line);
    return frame.Results();
}

int luaDlgNodeLogicGetRule(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    auto* logic = dynamic_cast<DlgNodeLogic*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    if (!logic) return PushNilResult(frame);
    frame.Clear();
    // Hands over the address of the rule inside the loaded node, so what the script receives is
    // described from the graph's own rule and not from one built here.
    PushRule(L, &logic->mRule);
    return frame.Results();
}

int luaDlgExchangeGetChore(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    const auto* exchange = dynamic_cast<DlgNodeExchange*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    // The handle is tested before it is asked for its object. An exchange without a chore and one
    // whose chore does not load both end in nil.
    const Chore* chore = exchange && !exchange->mhChore.IsEmpty() ? exchange->mhChore.GetObject() : nullptr;
    if (!chore) return PushNilResult(frame);
    frame.Clear();
    ScriptPushString(L, chore->mName);
    return frame.Results();
}

// Chosen at compile time: the binding table makes three script functions out of ExchangeLines, one
// for each value.
enum class LineSelection { eText, eTextIDs, eSpeakers };

// The texts, ids or speakers of an exchange's voiced lines, silent ones
// only when asked for (never for the speakers); see the functions below.
template <LineSelection Selection>
int ExchangeLines(lua_State* L) {
    ScriptCallFrame frame(L);
    // For speakers the first operand is false, so a third argument is not even looked at and
    // silent lines stay out whatever the script passes.
    const bool withSilent = Selection != LineSelection::eSpeakers && frame.Has(3) && frame.GetBoolean(3);
    const GraphArg dialog = GraphDialogArg(L, 1);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    // No exchange gives no value, while an exchange without any line entry gives nil further down.
    if (!exchange) return NoValue(frame);
    DCArray<int32_t> ids;
    exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, ids);
    // Called for its effect, as the result is dropped. Both functions that read an exchange's
    // lines make this call before their first GetLine; keep that order.
    exchange->GetLines();
    frame.Clear();
    if (ids.GetSize() == 0) {
        lua_pushnil(L);
        return frame.Results();
    }
    lua_newtable(L);
    int32_t taken = 0;
    for (int32_t i = 0; i < ids.GetSize(); ++i) {
        const DlgLine* line = exchange->GetLine(ids[i]);
        if (!line) continue;
        const uint32_t flags = line->mLangResProxy.GetFlags();
        // A line must be voiced in every case; asking for silent lines lifts just the second test.
        // A line flagged voiced and silent is thus listed when withSilent is set, while one
        // flagged silent but not voiced is left out either way.
        if (!(flags & LanguageRes::eIsVoiced) || (!withSilent && (flags & LanguageRes::eIsSilent))) continue;
        // Ids go out as decimal strings, not as numbers. Texts and speaker prefixes are looked up
        // in the language database through the line's proxy.
        if (Selection == LineSelection::eText)
            ScriptPushString(L, LanguageDB::GetTextByID(line->mLangResProxy, true));
        else if (Selection == LineSelection::eTextIDs)
            lua_pushstring(L, std::to_string(line->mLangResProxy.GetLineID()).c_str());
        else
            ScriptPushString(L, LanguageDB::GetPrefixByID(line->mLangResProxy, true));
        // Counts the lines taken, so the list has no gaps: if the first of three lines is skipped,
        // the other two get keys 1 and 2.
        lua_rawseti(L, -2, ++taken);
    }
    if (taken == 0) lua_pushnil(L);
    return frame.Results();
}

// Differs from the eSpeakers form of ExchangeLines in three ways: lines count whether voiced or
// silent, each name is given once in sorted order, and a missing exchange gives an empty table.
int luaDlgGetExchangeNodeSpeakerNames(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    std::vector<String> speakers;
    // The cast would also let a class derived from the exchange through; the class number narrows
    // it to nodes that report themselves as exchanges. A node with a null id is left out as well.
    if (exchange && !exchange->mDlgObjID.IsNull() && exchange->GetClassNumber() == eNodeExchange) {
        DCArray<int32_t> ids;
        exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, ids);
        exchange->GetLines();
        for (int32_t i = 0; i < ids.GetSize(); ++i)
            if (const DlgLine* line = exchange->GetLine(ids[i]))
                speakers.push_back(LanguageDB::GetPrefixByID(line->mLangResProxy, true));
    }
    // The sort is needed for more than display, because std::unique drops equal neighbours and
    // nothing else. B, A, B becomes A, B, B and then A, B; unsorted, the second B would stay.
    std::sort(speakers.begin(), speakers.end());
    speakers.erase(std::unique(speakers.begin(), speakers.end()), speakers.end());
    frame.Clear();
    lua_newtable(L);
    for (size_t i = 0; i < speakers.size(); ++i) {
        ScriptPushString(L, speakers[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return frame.Results();
}

// The presentation properties of a node's visible choices that lead to a
// node that acts, by "dlg_id: " key of the choice; nil when none is listed.
int luaDlgChoicesGetDisplayProps(lua_State* L) {
    // Each choice goes through two searches: one from its link target to see whether it leads to
    // an acting node, and one from the choice node through the child to collect the properties to
    // show. A choice that fails a test is skipped before its own table is started.
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    DlgNode* node = GraphObjectArg(L, 2, dialog.mpDlg).mpNode;
    DlgExecutor* executor = DlgExecutor::Get();
    if (!node || !executor) return PushNilResult(frame);
    DCArray<Ptr<DlgChildSet>> sets;
    node->CollectChildSets(sets);
    frame.Clear();
    lua_newtable(L);
    bool listed = false;
    const Handle<PropertySet> presentation = DlgChoices::GetChoicePresentationProps();
    for (const Ptr<DlgChildSet>& set : sets) {
        if (!set) continue;
        MetaClassDescription* kind = set->GetChildMetaClassDescription();
        // Pre and post children hang on the same node but are not choices, so their sets are
        // passed over as a whole.
        if (kind == GetMetaClassDescription<DlgChoicesChildPre>() ||
            kind == GetMetaClassDescription<DlgChoicesChildPost>())
            continue;
        for (int32_t i = 0; i < set->GetNumChildren(); ++i) {
            DlgChild* child = set->GetChild(i);
            // A choice without a link has no target to search from and cannot lead to an acting
            // node.
            if (!child || child->mLink.mDlgObjID.IsNull()) continue;
            DlgUtil::NodeOrChild object;
            object.mpChild = child;
            // The object was put together by hand and has no parent id, so the owning node is
            // passed along; without it the owner lookup would fail and hide the choice.
            if (!IsObjectVisible(dialog.mHandle, dialog.mpDlg, object, node)) continue;

            // Accepts a node that carries the action class flag; a node that meets no criterion
            // fails by default. The search starts at the link's target, so the choice node itself
            // plays no part in it.
            DlgNodeCriteria reach;
            reach.mTestType = DlgNodeCriteria::EnumTestT(DlgNodeCriteria::eRequired);
            reach.mFlagsThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
            reach.mCriteriaThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
            reach.mDefaultResult = DlgNodeCriteria::EnumDefaultResultT(DlgNodeCriteria::eDefaultToNotPass);
            reach.mClassFlags = Flags(eClassFlag_Action);
            // A new context for each choice, so whatever one search leaves in its context is not
            // there for the next choice.
            Ptr<DlgContext> reachContext(new DlgContext(dialog.mHandle, eDlgContextModeEvaluate));
            const DlgNodeAndDlg reached = executor->FindNodeByCriteriaFromInstance(
                reachContext, dialog.mHandle, reach, child->mLink.mDlgObjID, false);
            if (!reached.mpNode) continue;

            Ptr<DlgContext> collectContext(new DlgContext(dialog.mHandle, eDlgContextModeEvaluate));
            // `keep` owns the visitor while `collector` is a plain pointer into it. The results
            // are read from the collector after the search, so `keep` has to stay in scope until
            // then.
            Ptr<DlgContextVisitor> keep = DlgVisitorPropCollectorFactory::Get().Create();
            auto* collector = dynamic_cast<DlgVisitorPropCollector*>(keep.get());
            if (!collector) continue;
            collector->mPropsKind = DlgObjectProps::eUserProps;
            // The keys of the presentation set become the collector's filter. If that set does not
            // load, the filter stays as the factory made it.
            if (PropertySet* keys = presentation.GetObject())
                collector->mFilter.CopyFrom(*keys, true, false, nullptr, true, false);
            collectContext->AddVisitor(keep);
            DlgNodeCriteria stop;
            stop.mTestType = DlgNodeCriteria::EnumTestT(DlgNodeCriteria::eRequired);
            stop.mCriteriaThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
            stop.mDefaultResult =
                DlgNodeCriteria::EnumDefaultResultT(DlgNodeCriteria::eDefaultToNotPassUnlessTransparent);
            stop.AddClassID(eNodeJump);
            // The node found is ignored; the search is run for what the visitor gathers on the
            // way. It starts at the choice node and names the child, so that the walk goes through
            // this choice and not its siblings.
            executor->FindNodeByCriteriaImpl(collectContext, dialog.mHandle, stop, node->mDlgObjID,
                                             child->mDlgObjID, false);

            // Same form as the ids in the node tables, so scripts can match them: an id of 42
            // gives the key "dlg_id: 42".
            const std::string key = "dlg_id: " + std::to_string(child->mDlgObjID.mID.GetCRC());
            // From here to the setfield that stores it, the choice's table lies on top of the
            // outer one. The skips in the loop below happen before a value is pushed; one that
            // left the outer loop's step at this point would leave this table on the stack.
            lua_newtable(L);
            for (const char* shown : {DlgNames::kChoiceDisplayTextKey, DlgNames::kChoiceIconKey}) {
                // Requires the key in the collected set itself before FindKey fetches its type and
                // value.
                if (!collector->mCollected.FindLocalKey(Symbol(shown))) continue;
                PropertySet::KeyInfo* info = collector->mCollected.FindKey(Symbol(shown));
                if (!info || !info->GetValue()) continue;
                ScriptManager::PushValue(L, info->GetValue(), info->GetType());
                lua_setfield(L, -2, shown);
            }
            lua_setfield(L, -2, key.c_str());
            // Set even when neither key was collected: such a choice is still listed, with an
            // empty table, so scripts must expect both keys to be absent.
            listed = true;
        }
    }
    if (!listed) return PushNilResult(frame);
    return frame.Results();
}

// A value outside the three known behaviours gives null, which the query reports as nil, the same
// as for a node that is not a jump.
const char* JumpBehaviorText(int32_t behavior) {
    switch (behavior) {
    case DlgNodeJump::eJumpAndExecute: return "Jump";
    case DlgNodeJump::eJumpExecuteAndReturn: return "JumpAndReturn";
    case DlgNodeJump::eReturn: return "Return";
    default: return nullptr;
    }
}

int luaDlgGetJumpBehavior(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    const auto* jump = dynamic_cast<DlgNodeJump*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    const char* text = jump ? JumpBehaviorText(jump->mJumpBehavior) : nullptr;
    if (!text) return PushNilResult(frame);
    frame.Clear();
    lua_pushstring(L, text);
    return frame.Results();
}

int luaDlgStartGetOutputIndex(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    auto* start = dynamic_cast<DlgNodeStart*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    // Three outcomes are kept apart: -1 when the object is not a start node, kOutputIndexUnset
    // when it is one without production properties, and otherwise the node's own index.
    // GetOutputIndex is asked just in the last case.
    int32_t index = -1;
    if (start) {
        index = DlgNames::kOutputIndexUnset;
        if (start->mDlgObjectProps.HasProps(DlgObjectProps::eProductionProps)) index = start->GetOutputIndex();
    }
    frame.Clear();
    lua_pushinteger(L, index);
    return frame.Results();
}

int luaDlgGetVisibilityConditions(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    const DlgUtil::NodeOrChild object = GraphObjectArg(L, 2, dialog.mpDlg);
    // The casts are required because node and child pointers have no common type the conditional
    // operator could choose. With neither found, the null child pointer casts to a null owner.
    DlgVisibilityConditionsOwner* owner = object.mpNode ? static_cast<DlgVisibilityConditionsOwner*>(object.mpNode)
                                                        : static_cast<DlgVisibilityConditionsOwner*>(object.mpChild);
    if (!owner) return PushNilResult(frame);
    DlgVisibilityConditions& conditions = owner->mVisCond;
    frame.Clear();
    lua_newtable(L);
    ScriptPushString(L, conditions.mScriptVisCond);
    lua_setfield(L, -2, "script");
    // "rule" is present just when the conditions have one, while "script" and "diesOff" are set
    // for every object found.
    if (Rule* rule = conditions.FindRule()) {
        PushRule(L, rule);
        lua_setfield(L, -2, "rule");
    }
    lua_pushboolean(L, conditions.mbDiesOff);
    lua_setfield(L, -2, "diesOff");
    return frame.Results();
}

// Looks the object up and reports nothing.
int luaDlgGetTimeCondition(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    GraphObjectArg(L, 2, dialog.mpDlg);
    return PushNilResult(frame);
}

// Null for a mode without a word here, which makes SetTextField leave "playback_mode" out of the
// table; the two functions below work the same way for their keys.
const char* PlaybackModeText(int32_t mode) {
    switch (mode) {
    case DlgNodeSequence::eSequential: return "sequential";
    case DlgNodeSequence::eShuffle: return "shuffle";
    default: return nullptr;
    }
}

const char* LifetimeModeText(int32_t mode) {
    switch (mode) {
    case DlgNodeSequence::eLooping: return "looping";
    case DlgNodeSequence::eSingleSequence: return "single_sequence";
    case DlgNodeSequence::eSingleSequenceRepeatFinal: return "single_sequence_repeat_final";
    default: return nullptr;
    }
}

const char* PlayPositionText(int32_t position) {
    switch (position) {
    case DlgNodeSequence::Element::eUnspecified: return "unspecified";
    case DlgNodeSequence::Element::eFirst: return "first";
    case DlgNodeSequence::Element::eLast: return "last";
    default: return nullptr;
    }
}

int luaDlgGetSequenceNodeData(lua_State* L) {
    ScriptCallFrame frame(L);
    const GraphArg dialog = GraphDialogArg(L, 1);
    auto* sequence = dynamic_cast<DlgNodeSequence*>(GraphObjectArg(L, 2, dialog.mpDlg).mpNode);
    frame.Clear();
    lua_newtable(L);
    // Anything that is not a sequence gives an empty table, so scripts can index the result
    // without a nil test, but "children" is then missing.
    if (!sequence) return frame.Results();
    SetTextField(L, "playback_mode", PlaybackModeText(sequence->mPlaybackMode));
    SetTextField(L, "lifetime_mode", LifetimeModeText(sequence->mLifetimeMode));
    // The list of elements is built on top of the result table and stored into it as "children"
    // after the loop. Each pass pushes one more table and takes it off again with lua_rawseti, so
    // the depth is unchanged between passes.
    lua_newtable(L);
    int32_t count = 0;
    for (int32_t i = 0; i < sequence->mElements.GetNumChildren(); ++i) {
        const auto* element = dynamic_cast<DlgNodeSequence::Element*>(sequence->mElements.GetChild(i));
        if (!element) continue;
        lua_newtable(L);
        const int32_t repeat = element->mRepeat;
        if (repeat == DlgNodeSequence::Element::eIndefinitely) {
            SetTextField(L, "repeat", "indefinitely");
        } else if (repeat >= DlgNodeSequence::Element::eOne && repeat <= DlgNodeSequence::Element::eSix) {
            // The setting is reported as its enum value less one, for eOne up to eSix. "repeat"
            // can therefore be a string or an integer, and it is absent for a value outside the
            // known ones.
            lua_pushinteger(L, repeat - 1);
            lua_setfield(L, -2, "repeat");
        }
        SetTextField(L, "play_position", PlayPositionText(element->mPlayPosition));
        // A running count, so an element of another class leaves no gap in the list.
        lua_rawseti(L, -2, ++count);
    }
    lua_setfield(L, -2, "children");
    return frame.Results();
}

// Loads the dialog and reports nothing.
int luaDlgFindAliases(lua_State* L) {
    ScriptCallFrame frame(L);
    GraphDialogArg(L, 1);
    return NoValue(frame);
}

int luaDlgGetActorAgentNames(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNilResult(frame);
}

// ---- what takes effect -----------------------------------------------------------------------

String TextArg(lua_State* L, int position) {
    size_t length = 0;
    // The type is checked first, so a table, boolean, nil or missing argument gives an empty
    // string. lua_tolstring turns a number into a string in place on the stack, and the length
    // keeps text with embedded zeros whole.
    const char* text = lua_type(L, position) == LUA_TSTRING || lua_type(L, position) == LUA_TNUMBER
                           ? lua_tolstring(L, position, &length)
                           : nullptr;
    return text ? String(text, length) : String();
}

int luaDlgSetExchangeChoreAgentRemap(lua_State* L) {
    ScriptCallFrame frame(L);
    const int count = frame.ArgCount();
    Map<String, String> remap;
    // Arguments are taken in pairs: (a, b, c, d) maps a to b and c to d, and a key given twice
    // keeps its last value. With an odd count no pair is read and an empty map is handed on, as it
    // is for a call without arguments.
    if (count % 2 == 0)
        for (int k = 1; k < count; k += 2)
            remap[TextArg(L, k)] = TextArg(L, k + 1);
    // The strings have been copied into the map by now, so the arguments can go.
    frame.Clear();
    ExchangeChoreAgentRemap::Set(remap);
    return Done(frame);
}

int luaDlgClearExchangeChoreAgentRemap(lua_State* L) {
    ScriptCallFrame frame(L);
    ExchangeChoreAgentRemap::Clear();
    return NoValue(frame);
}

int luaDlgSetScriptNodeBlockingDefault(lua_State* L) {
    ScriptCallFrame frame(L);
    DlgUtil::SetScriptNodeBlockingDefault(frame.GetBoolean(1));
    return NoValue(frame);
}

// The node instance the run with the id argument is executing; null
// without a run of that id or without the executor.
Ptr<DlgNodeInstance> RunCurrentNodeInstance(ScriptCallFrame& frame) {
    lua_State* L = frame.GetState();
    // Anything Lua cannot read as a number becomes -1. A string holding a number passes
    // lua_isnumber and is used as one.
    const int32_t id = lua_isnumber(L, 1) ? ScriptNumberToInt32(lua_tonumber(L, 1), -1) : -1;
    // Clears the arguments for its callers, which then return Done with nothing pushed. A caller
    // that needs a further argument has to read it before calling this.
    frame.Clear();
    DlgExecutor* executor = DlgExecutor::Get();
    const Ptr<DlgInstance> run = executor ? executor->FindInstance(id) : nullptr;
    return run ? run->GetCurrentNodeInstance() : nullptr;
}

int luaDlgResetSequenceNodeElements(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<DlgNodeInstance> current = RunCurrentNodeInstance(frame);
    // A run that is at another kind of node, or at none, makes the cast null and the call does
    // nothing. `current` holds the instance for as long as the reset runs.
    if (auto* sequence = dynamic_cast<DlgNodeInstanceSequence*>(current.get())) sequence->ResetElements();
    return Done(frame);
}

int luaDlgResetConditionNodeElements(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<DlgNodeInstance> current = RunCurrentNodeInstance(frame);
    // As with sequences, only the node the run is at now is touched; conditional nodes elsewhere
    // in the graph are not looked for.
    if (auto* conditional = dynamic_cast<DlgNodeInstanceConditional*>(current.get()))
        conditional->RebuildCaseInstances();
    return Done(frame);
}

// ---- the inert edits -------------------------------------------------------------------------

// What an edit reads after the dialog and object.
enum class EditArg { eText, eFlag, eInteger, eNumber };

// Reads the dialog and object (loading the one, looking up the other) and
// the listed arguments after them, changes nothing and answers false, or
// nil when `nil` is set. Without `graph` nothing is read.
template <bool Graph, bool Nil, EditArg... Args>
int InertEdit(lua_State* L) {
    ScriptCallFrame frame(L);
    if (Graph) {
        const GraphArg dialog = GraphDialogArg(L, 1);
        GraphObjectArg(L, 2, dialog.mpDlg);
        // The last entry only keeps the array from being empty.
        const EditArg args[] = {Args..., EditArg::eText};
        // Bounded by the size of the argument pack, so the extra last entry of the array is not
        // read.
        for (size_t i = 0; i < sizeof...(Args); ++i) {
            // The dialog and object take positions 1 and 2. DlgSetBoolRuleCondition, with two
            // texts and a flag, thus reads texts at 3 and 4 and the flag at 5.
            const int position = int(i) + 3;
            const EditArg arg = args[i];
            if (arg == EditArg::eText)
                TextArg(L, position);
            else if (arg == EditArg::eFlag)
                frame.GetBoolean(position);
            else if (arg == EditArg::eInteger)
                frame.GetInteger(position);
            else
                frame.GetNumber(position);
        }
    }
    if (Nil) return PushNilResult(frame);
    return PushBoolResult(frame, false);
}

constexpr EditArg kText = EditArg::eText;
constexpr EditArg kFlag = EditArg::eFlag;

// Holds a plain function pointer, so instances of the templates above fit in the table next to
// ordinary functions.
struct GraphBinding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

// The names are what scripts call, so changing one breaks the scripts that use it. A function may
// stand under several names, as the tool and production queries do, and a new one needs a row here
// to be reachable.
const GraphBinding kGraphBindings[] = {
    {"DlgGetFolderNames", &luaDlgGetFolderNames},
    {"DlgGetNodeName", &luaDlgGetNodeName},
    {"DlgIsObjVisible", &luaDlgIsObjVisible},
    {"DlgUserPropIsLocal", &luaDlgUserPropIsLocal},
    {"DlgObjectPropsGetUserProps", &luaDlgObjectPropsGetUserProps},
    {"DlgObjectPropsGetToolProps", &luaDlgObjectPropsGetOtherProps},
    {"DlgObjectPropsGetProductionProps", &luaDlgObjectPropsGetOtherProps},
    {"DlgGetTextNodeText", &luaDlgGetTextNodeText},
    {"DlgNodeLogicGetRule", &luaDlgNodeLogicGetRule},
    {"DlgExchangeGetChore", &luaDlgExchangeGetChore},
    {"DlgGetExchangeNodeText", &ExchangeLines<LineSelection::eText>},
    {"DlgGetExchangeNodeTextIDs", &ExchangeLines<LineSelection::eTextIDs>},
    {"DlgGetExchangeNodeSpeakers", &ExchangeLines<LineSelection::eSpeakers>},
    {"DlgGetExchangeNodeSpeakerNames", &luaDlgGetExchangeNodeSpeakerNames},
    {"DlgChoicesGetDisplayProps", &luaDlgChoicesGetDisplayProps},
    {"DlgGetJumpBehavior", &luaDlgGetJumpBehavior},
    {"DlgStartGetOutputIndex", &luaDlgStartGetOutputIndex},
    {"DlgGetVisibilityConditions", &luaDlgGetVisibilityConditions},
    {"DlgGetTimeCondition", &luaDlgGetTimeCondition},
    {"DlgGetSequenceNodeData", &luaDlgGetSequenceNodeData},
    {"DlgFindAliases", &luaDlgFindAliases},
    {"DlgGetActorAgentNames", &luaDlgGetActorAgentNames},
    {"DlgSetExchangeChoreAgentRemap", &luaDlgSetExchangeChoreAgentRemap},
    {"DlgClearExchangeChoreAgentRemap", &luaDlgClearExchangeChoreAgentRemap},
    {"DlgSetScriptNodeBlockingDefault", &luaDlgSetScriptNodeBlockingDefault},
    {"DlgResetSequenceNodeElements", &luaDlgResetSequenceNodeElements},
    {"DlgResetConditionNodeElements", &luaDlgResetConditionNodeElements},
    {"DlgSetObjUserPropsValue", &InertEdit<false, false>},
    {"DlgAddNode", &InertEdit<false, true>},
    {"DlgSetJumpData", &InertEdit<true, false, kText, kText>},
    {"DlgSetChore", &InertEdit<true, false, kText>},
    {"DlgSetBoolRuleCondition", &InertEdit<true, false, kText, kText, kFlag>},
    {"DlgNodeSetBoolRuleVisibility", &InertEdit<true, false, kText, kText, kFlag>},
    {"DlgNodeSetScriptRuleVisibility", &InertEdit<true, false, kText>},
    {"DlgNodeSetIntRuleVisibility", &InertEdit<true, false, kText, kText, EditArg::eInteger>},
    {"DlgNodeSetFloatRuleVisibility", &InertEdit<true, false, kText, kText, EditArg::eNumber>},
    {"DlgSetNodeName", &InertEdit<true, false, kText>},
    {"DlgSetScriptText", &InertEdit<true, false, kText>},
    {"DlgAddExchangeText", &InertEdit<true, false, kText, kText>},
    {"DlgSetTimeCondition", &InertEdit<true, false, EditArg::eNumber>},
    {"DlgSetSequenceNodeData", &InertEdit<true, false, kText, kText>},
    {"DlgSetSequenceNodeConditionalData", &InertEdit<true, false, kText, kText>},
    {"DlgSetConditionNodeConditionalData", &InertEdit<true, false, kText, kText>},
    {"DlgForceSequenceNodeConditional", &InertEdit<true, false, kFlag>},
    {"DlgSetNodeIdle", &InertEdit<false, false>},
    {"DlgInsertNode", &InertEdit<true, true, kText>},
    {"DlgTextNodeSetText", &InertEdit<true, true, kText>},
};

}  // namespace

Handle<DialogResource> ScriptGetDialogResourceArg(lua_State* L, int position) {
    MetaClassDescription* type = GetMetaClassDescription<DialogResource>();
    const HandleBase handle = ScriptManager::GetResourceHandle(L, position, type);
    // The type is compared before the conversion, as in GraphDialogArg, so a handle to another
    // resource type comes back as the empty handle.
    if (handle.IsEmpty() || handle.GetTypeDescription() != type) return Handle<DialogResource>();
    return Handle<DialogResource>(handle);
}

void ScriptPushController(lua_State* L, PlaybackController* controller) {
    ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
}

namespace DlgScript {

// Binds the preload functions as well, so the one call from BindScriptFunctions covers both
// groups.
void BindGraphFunctions() {
    for (const GraphBinding& binding : kGraphBindings)
        ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction);
    BindPreloadFunctions();
}

}  // namespace DlgScript
