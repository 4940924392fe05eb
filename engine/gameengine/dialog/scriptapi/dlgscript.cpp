// The dialog graph's script functions. Every function reads its arguments,
// clears the stack and pushes its results; none raises a script error. A
// wrong argument (a dialog that is not a dialog, an instance id that is not
// a number, a callback name that is not a name) is logged and gives the
// function's null result, as does an unknown instance or the dialog graph
// system being off (no dialog manager). The queries of a graph's objects
// give their null result without a log line.
#include "gameengine/dialog/scriptapi/dlgscript.h"

#include <lua.h>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

const char* const kLog = "Dialog";

int Nothing(ScriptCallFrame& frame) {
    frame.Clear();
    return frame.Results();
}

int PushNumber(ScriptCallFrame& frame, float value) {
    frame.Clear();
    lua_pushnumber(frame.GetState(), value);
    return frame.Results();
}

int PushBool(ScriptCallFrame& frame, bool value) {
    frame.Clear();
    lua_pushboolean(frame.GetState(), value);
    return frame.Results();
}

int PushNil(ScriptCallFrame& frame) {
    frame.Clear();
    lua_pushnil(frame.GetState());
    return frame.Results();
}

DlgManager* Manager() { return DlgManager::GetManager(); }

// The instance id argument: a number (or numeric text), truncated. Anything
// else is logged and reads as no id.
bool InstanceIdArg(const ScriptCallFrame& frame, int position, const char* function, int32_t* id) {
    if (!lua_isnumber(frame.GetState(), position)) {
        EngineLog(kLog, "%s: argument %d is not a dialog instance id", function, position);
        return false;
    }
    *id = frame.GetInteger(position);
    return true;
}

// The running instance of the id argument; null when the id is wrong, no run
// has it or there is no dialog manager.
Ptr<DlgInstance> InstanceArg(const ScriptCallFrame& frame, int position, const char* function) {
    int32_t id = -1;
    DlgManager* manager = Manager();
    if (!InstanceIdArg(frame, position, function, &id) || !manager) return nullptr;
    return manager->FindInstance(id);
}

// A global function's name argument; anything else (or the empty name) is
// logged and gives the empty String.
String FunctionNameArg(const ScriptCallFrame& frame, int position, const char* function) {
    const String name = lua_type(frame.GetState(), position) == LUA_TSTRING ? frame.GetString(position) : String();
    if (name.empty()) EngineLog(kLog, "%s: argument %d is not the name of a script function", function, position);
    return name;
}

// The dialog argument: a name (".dlog" added when it has none), a Symbol
// the mounted locations know, or a dialog's script object. Another type's
// handle, or nothing, is logged and gives the empty handle.
Handle<Dlg> DialogArg(lua_State* L, int position, const char* function) {
    const HandleBase handle = ScriptManager::GetResourceHandle(L, position, GetMetaClassDescription<Dlg>());
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<Dlg>()) {
        EngineLog(kLog, "%s: argument %d names no dialog", function, position);
        return Handle<Dlg>();
    }
    return Handle<Dlg>(handle);
}

using DlgTarget = DlgUtil::NodeOrChild;

// The reference at the position within the dialog (DlgUtil::FindNodeOrChild).
DlgTarget FindNodeOrChild(lua_State* L, int position, Dlg* dlg) {
    uint64_t id = DlgObjID::kNullValue;
    Symbol name;
    ScriptManager::GetDlgObjIDOrName(L, position, &id, &name);
    return DlgUtil::FindNodeOrChild(dlg, name, id);
}

// DlgRun's steps before its result: -1 when nothing started; `found` tells
// whether the reference named a node or a child.
int32_t StartRun(lua_State* L, const char* function, bool* found) {
    *found = false;
    const Handle<Dlg> dialog = DialogArg(L, 1, function);
    Dlg* dlg = dialog.IsEmpty() ? nullptr : dialog.GetObject();
    if (!dialog.IsEmpty() && !dlg)
        EngineLog(kLog, "%s: the dialog %s does not load", function, ScriptCallFrame(L).GetString(1).c_str());
    const DlgTarget target = FindNodeOrChild(L, 2, dlg);
    DlgManager* manager = Manager();
    if (dlg && !target.mpNode && !target.mpChild)
        EngineLog(kLog, "%s: the dialog %s has no node or child %s", function, dlg->mName.c_str(),
                  ScriptCallFrame(L).GetString(2).c_str());
    if (!manager || (!target.mpNode && !target.mpChild)) return -1;
    *found = true;
    Ptr<DlgContext> context(new DlgContext(dialog, eDlgContextModeRun));
    if (target.mpNode) return manager->Run(context, target.mpNode->mDlgObjID, false);
    return manager->RunChild(context, target.mParentID, target.mpChild->mDlgObjID, false);
}

// Makes the calling script thread wait on the run and yields; outside a
// script thread nothing can wait and the call returns at once.
int WaitOnRun(ScriptCallFrame& frame, int32_t id, const char* function) {
    frame.Clear();
    lua_State* L = frame.GetState();
    if (!ScriptThread::GetFromState(L)) {
        EngineLog(kLog, "%s: not called from a script thread, so nothing waits", function);
        return frame.Results();
    }
    ScriptThread::WaitOnDialog(L, id);
    return frame.Yield();
}

// ---- switches and callbacks --------------------------------------------------------------

int luaDlgSetBehaviorAllowEndlessLangAliasChain(lua_State* L) {
    ScriptCallFrame frame(L);
    if (DlgManager* manager = Manager()) manager->mBehaviorFlags |= DlgManager::eAllowEndlessLangAliasChain;
    return Nothing(frame);
}

int luaDlgEnable20System(lua_State* L) {
    ScriptCallFrame frame(L);
    DlgSystemSettings::EnableDlg20System(true);
    return Nothing(frame);
}

int luaDlgIs20SystemEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, DlgSystemSettings::IsDlg20SystemEnabled());
}

template <CallbackList DlgCallbacks::*List>
int AddRunCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = FunctionNameArg(frame, 1, "DlgAddCallback");
    if (!name.empty()) LUAFunction::AddToList(DlgCallbacks::Get().*List, name);
    return Nothing(frame);
}

// The node class a node type name argument names; 21 (unknown) for anything
// that is not a known name.
int32_t NodeClassArg(const ScriptCallFrame& frame, int position) {
    if (lua_type(frame.GetState(), position) != LUA_TSTRING && !ScriptManager::IsSymbol(frame.GetState(), position))
        return eNodeClassInvalid;
    return DlgUtil::GetNodeClassFromSymbol(frame.GetSymbol(position));
}

// The name replaces the kind's earlier one whatever it is: an empty name
// (nil, or no text) leaves the kind with no function to call.
template <bool Begin>
int SetNodeCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const char* function = Begin ? "DlgSetCallbackNodeBegin" : "DlgSetCallbackNodeEnd";
    const String name = FunctionNameArg(frame, 1, function);
    const int32_t kind = NodeClassArg(frame, 2);
    if (kind == eNodeClassInvalid) {
        EngineLog(kLog, "%s: %s is not a node type name", function, frame.GetString(2).c_str());
        return Nothing(frame);
    }
    if (Begin)
        DlgCallbacks::Get().SetNodeBeginCallback(kind, name);
    else
        DlgCallbacks::Get().SetNodeEndCallback(kind, name);
    return Nothing(frame);
}

int luaDlgClearNodeCallbacks(lua_State* L) {
    ScriptCallFrame frame(L);
    DlgCallbacks::Get().ClearNodeCallbacks();
    return Nothing(frame);
}

// ---- runs ------------------------------------------------------------------------------------

int luaDlgRun(lua_State* L) {
    ScriptCallFrame frame(L);
    bool found = false;
    const int32_t id = StartRun(L, "DlgRun", &found);
    return PushNumber(frame, float(id));
}

int luaDlgRunAndWait(lua_State* L) {
    ScriptCallFrame frame(L);
    bool found = false;
    const int32_t id = StartRun(L, "DlgRunAndWait", &found);
    if (!found) return Nothing(frame);
    // A run that did not start registers no wait: the thread goes on at the
    // next script update.
    return WaitOnRun(frame, id, "DlgRunAndWait");
}

int luaDlgWait(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<DlgInstance> run = InstanceArg(frame, 1, "DlgWait");
    if (!run) return Nothing(frame);
    return WaitOnRun(frame, run->GetID(), "DlgWait");
}

int luaDlgIsRunning(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, InstanceArg(frame, 1, "DlgIsRunning") != nullptr);
}

// The optional flag of DlgStop and DlgStopAfterNodeCompletes: read only when
// exactly two arguments are given.
bool OptionalFlag(const ScriptCallFrame& frame) { return frame.ArgCount() == 2 ? frame.GetBoolean(2) : true; }

int luaDlgStop(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t id = -1;
    DlgManager* manager = Manager();
    if (InstanceIdArg(frame, 1, "DlgStop", &id) && manager && manager->FindInstance(id))
        manager->StopInstance(id, true, OptionalFlag(frame));
    return Nothing(frame);
}

int luaDlgStopAfterNodeCompletes(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t id = -1;
    DlgManager* manager = Manager();
    if (InstanceIdArg(frame, 1, "DlgStopAfterNodeCompletes", &id) && manager)
        manager->StopAfterNodeCompletes(id, OptionalFlag(frame));
    return Nothing(frame);
}

template <bool Pause>
int PauseOrResume(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t id = -1;
    DlgManager* manager = Manager();
    if (InstanceIdArg(frame, 1, Pause ? "DlgPause" : "DlgResume", &id) && manager) {
        if (Pause)
            manager->PauseInstance(id);
        else
            manager->ResumeInstance(id);
    }
    return Nothing(frame);
}

int luaDlgClearRuntimeState(lua_State* L) {
    ScriptCallFrame frame(L);
    if (Manager()) DlgManager::ClearRuntimeState();
    return Nothing(frame);
}

int luaDlgSetTrace(lua_State* L) {
    ScriptCallFrame frame(L);
    return Nothing(frame);
}

int luaDlgGetUserTable(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<DlgInstance> run = InstanceArg(frame, 1, "DlgGetUserTable");
    frame.Clear();
    if (run)
        run->GetUserTable().Push(L);
    else
        lua_pushnil(L);
    return frame.Results();
}

// The node instance the run is at now, narrowed to the one active below it.
Ptr<DlgNodeInstance> ActiveNodeInstance(const Ptr<DlgInstance>& run) {
    const Ptr<DlgNodeInstance>& current = run ? run->GetCurrentNodeInstance() : Ptr<DlgNodeInstance>();
    return current ? current->GetActiveInstance() : nullptr;
}

int luaDlgGetCurPlaybackController(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<DlgNodeInstance> active = ActiveNodeInstance(InstanceArg(frame, 1, "DlgGetCurPlaybackController"));
    // Chore and exchange nodes play through the chore player.
    auto* player = dynamic_cast<DlgNodeInstanceChorePlayer*>(active.get());
    PlaybackController* controller = player ? player->GetController() : nullptr;
    if (!controller) return PushNil(frame);
    frame.Clear();
    ScriptPushController(L, controller);
    return frame.Results();
}

int luaDlgGetCurrentDialog(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<DlgNodeInstance> active = ActiveNodeInstance(InstanceArg(frame, 1, "DlgGetCurrentDialog"));
    const Handle<Dlg> dlg = active ? active->GetDlgHandle() : Handle<Dlg>();
    if (dlg.IsEmpty() || !dlg.GetObject()) return PushNil(frame);
    frame.Clear();
    if (!LuaPushHandleScriptObject(L, dlg)) lua_pushnil(L);
    return frame.Results();
}

int luaDlgGetCurrentNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<DlgNodeInstance> active = ActiveNodeInstance(InstanceArg(frame, 1, "DlgGetCurrentNode"));
    DlgNode* node = active ? active->GetNode() : nullptr;
    if (!node) return PushNil(frame);
    frame.Clear();
    ScriptManager::PushDlgObjID(L, node->mDlgObjID.mID.GetCRC());
    return frame.Results();
}

// ---- queries ---------------------------------------------------------------------------------

// The value of a key in a node's or child's user properties, its parents
// searched, in the form of the key's type; nothing when there is no dialog,
// no object, no user set (none is made) or no key, and nil when the key is
// absent. Like the other queries of a graph it logs nothing.
int luaDlgGetObjUserPropsValue(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetResourceHandle(L, 1, GetMetaClassDescription<Dlg>());
    Dlg* dlg = handle.GetTypeDescription() == GetMetaClassDescription<Dlg>() ? Handle<Dlg>(handle).GetObject()
                                                                             : nullptr;
    const DlgTarget target = FindNodeOrChild(L, 2, dlg);
    const Symbol key = ScriptManager::GetSymbolFromStack(L, 3);
    DlgObjectPropsOwner* owner = target.mpNode ? static_cast<DlgObjectPropsOwner*>(target.mpNode)
                                               : static_cast<DlgObjectPropsOwner*>(target.mpChild);
    PropertySet* props = owner ? owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps) : nullptr;
    if (!props || key.IsEmpty() || key == Symbol("")) return Nothing(frame);
    PropertySet::KeyInfo* info = props->FindKey(key);
    frame.Clear();
    if (info && info->GetValue())
        ScriptManager::PushValue(L, info->GetValue(), info->GetType());
    else
        lua_pushnil(L);
    return frame.Results();
}

// ---- choices ---------------------------------------------------------------------------------

// The offered choice of the run whose input condition has the id; null when
// none.
Ptr<DlgChoiceInstance> FindOfferedChoice(const Ptr<DlgInstance>& run, int32_t choiceId) {
    if (!run) return nullptr;
    DlgChoiceInstanceList offered;
    DlgChoices::CollectActiveChoices(run, offered);
    for (int32_t i = 0; i < offered.GetSize(); ++i) {
        int32_t input = -1;
        if (offered[i] && offered[i]->GetInputConditionID(input) && input == choiceId) return offered[i];
    }
    return nullptr;
}

void SetNumberField(lua_State* L, const char* key, float value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// One listed choice's table, on top of the stack.
void PushChoiceTable(lua_State* L, DlgChoiceInstance& choice, int32_t id, bool timed, float remaining,
                     float duration) {
    lua_newtable(L);
    SetNumberField(L, "Choice ID", float(id));
    ScriptManager::PushDlgObjID(L, choice.mChoiceID.mID.GetCRC());
    lua_setfield(L, -2, "Choice Object ID");
    String firstLine = choice.GetFirstLineText();
    DlgUtil::StripDirectorsComments(firstLine);
    lua_pushlstring(L, firstLine.c_str(), firstLine.size());
    lua_setfield(L, -2, "First Line");
    if (!LuaPushHandleScriptObject(L, choice.GetDlgHandle())) lua_pushnil(L);
    lua_setfield(L, -2, "Dlog");
    if (timed) {
        SetNumberField(L, "Total", duration);
        SetNumberField(L, "Remaining", remaining);
    }
    // Only the presentation keys the choice itself holds are copied.
    for (const char* key : {DlgNames::kChoiceDisplayTextKey, DlgNames::kChoiceIconKey}) {
        PropertySet::KeyInfo* info = choice.mDisplayProps.FindLocalKey(Symbol(key));
        if (!info || !info->GetValue()) continue;
        ScriptManager::PushValue(L, info->GetValue(), info->GetType());
        lua_setfield(L, -2, key);
    }
}

int luaDlgGetChoices(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool timed = frame.ArgCount() == 2 && frame.GetBoolean(2);
    const Ptr<DlgInstance> run = InstanceArg(frame, 1, "DlgGetChoices");
    DlgChoiceInstanceList offered;
    if (run) DlgChoices::CollectActiveChoices(run, offered);
    frame.Clear();
    lua_newtable(L);
    int32_t listed = 0;
    for (int32_t i = 0; i < offered.GetSize(); ++i) {
        DlgChoiceInstance* choice = offered[i].get();
        if (!choice) continue;
        int32_t id = -1;
        float remaining = 0.0f;
        float duration = 0.0f;
        const bool has = timed ? choice->GetTimeConditionInfo(id, remaining, duration) : choice->GetInputConditionID(id);
        if (!has) continue;
        PushChoiceTable(L, *choice, id, timed, remaining, duration);
        lua_rawseti(L, -2, ++listed);
    }
    return frame.Results();
}

// Fires the input of the run's offered choice with the id; the run of a
// choice selected, or null.
Ptr<DlgInstance> SelectChoice(ScriptCallFrame& frame, const char* function) {
    int32_t id = -1;
    const bool known = InstanceIdArg(frame, 1, function, &id) && Manager();
    if (!lua_isnumber(frame.GetState(), 2)) {
        EngineLog(kLog, "%s: argument 2 is not a choice id", function);
        return nullptr;
    }
    return known ? DlgUtil::SelectChoiceInput(id, frame.GetInteger(2)) : nullptr;
}

int luaDlgSelectChoice(lua_State* L) {
    ScriptCallFrame frame(L);
    SelectChoice(frame, "DlgSelectChoice");
    return Nothing(frame);
}

int luaDlgPreSelectChoice(lua_State* L) {
    ScriptCallFrame frame(L);
    if (const Ptr<DlgInstance> run = SelectChoice(frame, "DlgPreSelectChoice"))
        DlgChoices::ProcessChoiceSelections(run);
    return Nothing(frame);
}

int luaDlgChoiceLeadsToUnplayedNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t kind = NodeClassArg(frame, 1);
    const Ptr<DlgInstance> run = InstanceArg(frame, 2, "DlgChoiceLeadsToUnplayedNode");
    const int32_t choiceId = frame.GetInteger(3);
    const int32_t depth = frame.Has(4) ? frame.GetInteger(4) : 0;
    DlgManager* manager = Manager();
    const Ptr<DlgChoiceInstance> choice = FindOfferedChoice(run, choiceId);
    if (!manager || !choice || kind == eNodeClassInvalid || depth < 0) return PushBool(frame, false);
    const Handle<Dlg> dlg = choice->GetDlgHandle();
    if (dlg.IsEmpty() || !dlg.GetObject() || choice->mNodeID.IsNull() || choice->mChoiceID.IsNull())
        return PushBool(frame, false);
    Ptr<DlgContext> context(new DlgContext(dlg, eDlgContextModeEvaluate));
    // Required, any flag, any criterion, not passing by default: a node of
    // the class.
    DlgNodeCriteria criteria;
    criteria.AddClassID(kind);
    return PushBool(frame, manager->LeadsToUnplayedNode(context, dlg, criteria, choice->mNodeID, choice->mChoiceID,
                                                        depth, true));
}


// ---- node queries ----------------------------------------------------------------------------

// The folder the chain-head listing leaves out unless it is asked for by
// name: the tool-only chains.
constexpr uint64_t kHiddenFolderSymbol = 0xA44D9548BC1709DCull;

// A query's dialog: its handle and the loaded graph (null when it does not
// load); the argument is not logged.
struct QueryDialog {
    Handle<Dlg> mHandle;
    Dlg* mpDlg = nullptr;
};

QueryDialog QueryDialogArg(lua_State* L, int position) {
    QueryDialog out;
    const HandleBase handle = ScriptManager::GetResourceHandle(L, position, GetMetaClassDescription<Dlg>());
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<Dlg>()) return out;
    out.mHandle = Handle<Dlg>(handle);
    out.mpDlg = out.mHandle.GetObject();
    if (!out.mpDlg) out.mHandle.Clear();
    return out;
}

// The id a resolved reference names; null when it names nothing.
DlgObjID TargetID(const DlgTarget& target) {
    if (target.mpNode) return target.mpNode->mDlgObjID;
    if (target.mpChild) return target.mpChild->mDlgObjID;
    return DlgObjID::GetNull();
}

int PushNodeTableResult(ScriptCallFrame& frame, const DlgObjID& id, const Handle<Dlg>& dlg) {
    frame.Clear();
    DlgUtil::PushNodeTable(frame.GetState(), id, dlg);
    return frame.Results();
}

int luaDlgFindNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    const DlgObjID id = TargetID(target);
    if (id.IsNull()) return PushNil(frame);
    return PushNodeTableResult(frame, id, dialog.mHandle);
}

int luaDlgNodeGetNextNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    DlgObjID next = DlgObjID::GetNull();
    if (target.mpNode)
        next = target.mpNode->mNext.mDlgObjID;
    else if (target.mpChild)
        next = target.mpChild->mLink.mDlgObjID;
    if (next.IsNull() || !dialog.mpDlg->FindNodeByID(next)) return PushNil(frame);
    return PushNodeTableResult(frame, next, dialog.mHandle);
}

int luaDlgNodeGetPrevNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    if (!target.mpNode) return PushNil(frame);
    const DlgObjID prev = target.mpNode->mPrev.mDlgObjID;
    if (prev.IsNull()) return PushNil(frame);
    if (!dialog.mpDlg->FindNodeByID(prev)) {
        // The head of the node's chain: a child with a registered type name.
        const DlgChild* child = dialog.mpDlg->FindChildByID(prev);
        const Ptr<DlgChildClassInfo> info = child ? child->GetClassInfo() : Ptr<DlgChildClassInfo>();
        if (!info || info->mTypeSymbol.IsEmpty() || info->mTypeSymbol == Symbol("")) return PushNil(frame);
    }
    return PushNodeTableResult(frame, prev, dialog.mHandle);
}

int luaDlgNodeGetParentNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    if (!target.mpChild || target.mParentID.IsNull() || !dialog.mpDlg->FindNodeByID(target.mParentID))
        return PushNil(frame);
    return PushNodeTableResult(frame, target.mParentID, dialog.mHandle);
}

// Whether the child passes its visibility conditions in a fresh run of the
// dialog.
bool IsChildVisible(DlgExecutor& executor, const Handle<Dlg>& dlg, DlgNode& parent, DlgChild& child) {
    Ptr<DlgContext> context(new DlgContext(dlg, eDlgContextModeRun));
    Ptr<DlgNodeInstance> parentInstance = parent.CreateInstance(context, Handle<Dlg>());
    Ptr<DlgChildInstance> childInstance =
        parentInstance ? parentInstance->CreateChildInstance(child.mDlgObjID) : Ptr<DlgChildInstance>();
    if (!childInstance) return false;
    const Ptr<DlgContext> childContext(childInstance.get());
    return childInstance->Evaluate(&child, childContext) &&
           executor.AllowStart(childInstance.get(), &child, childContext);
}

int luaDlgNodeGetChildNodes(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool visibleOnly = frame.ArgCount() == 3 && frame.GetBoolean(3);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    DlgExecutor* executor = DlgExecutor::Get();
    if (!target.mpNode || target.mpNode->mDlgObjID.IsNull() || (visibleOnly && !executor)) return PushNil(frame);
    DCArray<Ptr<DlgChildSet>> sets;
    target.mpNode->CollectChildSets(sets);
    frame.Clear();
    lua_newtable(L);
    int32_t count = 0;
    bool entered = false;
    for (const Ptr<DlgChildSet>& set : sets) {
        for (int32_t i = 0; set && i < set->GetNumChildren(); ++i) {
            DlgChild* child = set->GetChild(i);
            if (!child) continue;
            if (visibleOnly && !IsChildVisible(*executor, dialog.mHandle, *target.mpNode, *child)) continue;
            const int32_t kind = child->GetClassNumber();
            if (kind == eChildPreChoice)
                lua_pushstring(L, "PreChoice");
            else if (kind == eChildPostChoice)
                lua_pushstring(L, "PostChoice");
            else
                lua_pushinteger(L, ++count);
            DlgUtil::PushNodeTable(L, child->mDlgObjID, dialog.mHandle);
            lua_settable(L, -3);
            entered = true;
        }
    }
    if (!entered) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return frame.Results();
}

int luaDlgNodeGetJumpTarget(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    const auto* jump = dynamic_cast<const DlgNodeJump*>(target.mpNode);
    if (!jump) return PushNil(frame);
    DlgObjID id;
    Handle<Dlg> holder;
    bool found = false;
    jump->ComputeJumpTarget(id, dialog.mHandle, &holder, &found);
    if (!found || id.IsNull() || holder.IsEmpty() || !holder.GetObject() || !holder.GetObject()->FindNodeByID(id))
        return PushNil(frame);
    return PushNodeTableResult(frame, id, holder);
}

// The criterion of the node searches (its defaults): a node of one of the
// classes is required, any flag and any criterion will do, and nothing else
// passes.
DlgNodeCriteria ClassCriteria(const Set<int32_t>& classes) {
    DlgNodeCriteria criteria;
    for (int32_t kind : classes)
        criteria.AddClassID(kind);
    return criteria;
}

int luaDlgObjectLeadsToUnplayedNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t kind = NodeClassArg(frame, 1);
    const QueryDialog dialog = QueryDialogArg(L, 2);
    const DlgTarget target = FindNodeOrChild(L, 3, dialog.mpDlg);
    const int32_t depth = frame.Has(4) ? frame.GetInteger(4) : 0;
    DlgExecutor* executor = DlgExecutor::Get();
    DlgObjID start = DlgObjID::GetNull();
    DlgObjID child = DlgObjID::GetNull();
    if (target.mpNode) {
        start = target.mpNode->mDlgObjID;
    } else if (target.mpChild) {
        start = target.mParentID;
        child = target.mpChild->mDlgObjID;
    }
    if (!executor || kind == eNodeClassInvalid || !dialog.mpDlg || start.IsNull() || depth < 0)
        return PushBool(frame, false);
    Ptr<DlgContext> context(new DlgContext(dialog.mHandle, eDlgContextModeEvaluate));
    Set<int32_t> classes;
    classes.insert(kind);
    const DlgNodeCriteria criteria = ClassCriteria(classes);
    const bool leads = executor->LeadsToUnplayedNode(context, dialog.mHandle, criteria, start, child, depth, false);
    return PushBool(frame, leads);
}

// Evaluates ahead from the reference of argument 2 to the first node of one
// of the classes and pushes its table; nil when nothing is reached. One
// class goes through the single-class evaluation, several through the
// evaluation of a set.
int EvaluateToClasses(ScriptCallFrame& frame, const Set<int32_t>& classes, bool single, bool flag) {
    lua_State* L = frame.GetState();
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    if (!DlgExecutor::Get() || classes.empty() || (!target.mpNode && !target.mpChild)) return PushNil(frame);
    DlgNodeAndDlg found;
    if (single)
        DlgUtil::EvaluateToNode(found, dialog.mHandle, *classes.begin(), target.mpNode, target.mpChild, flag);
    else
        DlgUtil::EvaluateToNodeMultiType(found, dialog.mHandle, classes, target.mpNode, target.mpChild, flag);
    if (!found.mpNode) return PushNil(frame);
    const Handle<Dlg> holder = found.mDlg.IsEmpty() ? dialog.mHandle : found.mDlg;
    return PushNodeTableResult(frame, found.mpNode->mDlgObjID, holder);
}

int luaDlgEvaluateToNode(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t kind = NodeClassArg(frame, 3);
    const bool flag = frame.Has(4) && frame.GetBoolean(4);
    Set<int32_t> classes;
    if (kind != eNodeClassInvalid) classes.insert(kind);
    return EvaluateToClasses(frame, classes, true, flag);
}

int luaDlgEvaluateToNodeMultiType(lua_State* L) {
    ScriptCallFrame frame(L);
    Set<int32_t> classes;
    for (int position = 3; position <= frame.ArgCount(); ++position) {
        const int32_t kind = NodeClassArg(frame, position);
        if (kind != eNodeClassInvalid) classes.insert(kind);
    }
    return EvaluateToClasses(frame, classes, false, false);
}

int luaDlgEvaluateGetNextChore(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    if (!DlgExecutor::Get() || (!target.mpNode && !target.mpChild)) return PushNil(frame);
    HandleBase chore;
    DlgUtil::EvaluateGetNextChore(chore, dialog.mHandle, target.mpNode, target.mpChild, false);
    HandleObjectInfo* info = chore.GetObjectInfo();
    if (chore.IsEmpty() || !info) return PushNil(frame);
    if (!info->GetLoadedObject()) info->EnsureIsLoaded();
    if (!info->GetLoadedObject()) return PushNil(frame);
    frame.Clear();
    if (!LuaPushHandleScriptObject(L, chore)) lua_pushnil(L);
    return frame.Results();
}

int luaDlgCollectNodesOfType(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    const DlgTarget target = FindNodeOrChild(L, 2, dialog.mpDlg);
    const int32_t kind = NodeClassArg(frame, 3);
    const bool flag = frame.Has(4) && frame.GetBoolean(4);
    DlgExecutor* executor = DlgExecutor::Get();
    if (!executor || !dialog.mpDlg || (!target.mpNode && !target.mpChild) || kind == eNodeClassInvalid)
        return PushNil(frame);
    Ptr<DlgContext> context(
        new DlgContext(dialog.mHandle, flag ? eDlgContextModeEvaluateAndMark : eDlgContextModeEvaluate));
    Set<int32_t> classes;
    classes.insert(kind);
    const DlgNodeCriteria criteria = ClassCriteria(classes);
    DlgContinuations found;
    if (target.mpNode)
        executor->CollectNodesByCriteria(found, context, dialog.mHandle, criteria, target.mpNode->mDlgObjID,
                                         DlgObjID::GetNull(), flag);
    else
        executor->CollectNodesByCriteria(found, context, dialog.mHandle, criteria, target.mParentID,
                                         target.mpChild->mDlgObjID, flag);
    if (found.GetSize() == 0) return PushNil(frame);
    frame.Clear();
    lua_createtable(L, found.GetSize(), 0);
    for (int32_t i = 0; i < found.GetSize(); ++i) {
        DlgUtil::PushNodeTable(L, found[i].mID, found[i].mDlg.IsEmpty() ? dialog.mHandle : found[i].mDlg);
        lua_rawseti(L, -2, i + 1);
    }
    return frame.Results();
}

int luaDlgCollectAllNodesInChain(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNil(frame);
}

int luaDlgGetChainHeadNodes(lua_State* L) {
    ScriptCallFrame frame(L);
    const QueryDialog dialog = QueryDialogArg(L, 1);
    // A second argument that reads as the empty Symbol (nil, "") names no
    // folder: the listing is the one without a name.
    const Symbol folderName = frame.ArgCount() >= 2 ? ScriptManager::GetSymbolFromStack(L, 2) : Symbol();
    const bool named = !folderName.IsEmpty();
    frame.Clear();
    if (!dialog.mpDlg) return frame.Results();
    lua_newtable(L);
    int32_t count = 0;
    for (int32_t f = 0; f < dialog.mpDlg->GetNumFolders(); ++f) {
        const DlgFolder* folder = dialog.mpDlg->GetFolder(f);
        if (!folder) continue;
        const bool taken = named ? folder->mName == folderName : folder->mName.GetCRC() != kHiddenFolderSymbol;
        if (!taken) continue;
        for (int32_t c = 0; c < folder->GetNumChildren(); ++c) {
            const DlgChild* head = folder->GetChild(c);
            if (!head || head->mLink.mDlgObjID.IsNull()) continue;
            ScriptManager::PushDlgObjID(L, head->mLink.mDlgObjID.mID.GetCRC());
            lua_rawseti(L, -2, ++count);
        }
    }
    return frame.Results();
}

struct Binding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

const Binding kBindings[] = {
    {"DlgSetBehaviorAllowEndlessLangAliasChain", &luaDlgSetBehaviorAllowEndlessLangAliasChain},
    {"DlgEnable20System", &luaDlgEnable20System},
    {"DlgIs20SystemEnabled", &luaDlgIs20SystemEnabled},
    {"DlgAddCallbackChoicesAvailable", &AddRunCallback<&DlgCallbacks::mChoicesAvailable>},
    {"DlgAddCallbackChoicesChanged", &AddRunCallback<&DlgCallbacks::mChoicesChanged>},
    {"DlgAddCallbackDialogBegin", &AddRunCallback<&DlgCallbacks::mDialogBegin>},
    {"DlgAddCallbackDialogEnd", &AddRunCallback<&DlgCallbacks::mDialogEnd>},
    {"DlgSetCallbackNodeBegin", &SetNodeCallback<true>},
    {"DlgSetCallbackNodeEnd", &SetNodeCallback<false>},
    {"DlgClearNodeCallbacks", &luaDlgClearNodeCallbacks},
    {"DlgRun", &luaDlgRun},
    {"DlgRunAndWait", &luaDlgRunAndWait},
    {"DlgWait", &luaDlgWait},
    {"DlgGetCurPlaybackController", &luaDlgGetCurPlaybackController},
    {"DlgIsRunning", &luaDlgIsRunning},
    {"DlgStop", &luaDlgStop},
    {"DlgStopAfterNodeCompletes", &luaDlgStopAfterNodeCompletes},
    {"DlgPause", &PauseOrResume<true>},
    {"DlgResume", &PauseOrResume<false>},
    {"DlgClearRuntimeState", &luaDlgClearRuntimeState},
    {"DlgSetTrace", &luaDlgSetTrace},
    {"DlgGetUserTable", &luaDlgGetUserTable},
    {"DlgGetChoices", &luaDlgGetChoices},
    {"DlgSelectChoice", &luaDlgSelectChoice},
    {"DlgPreSelectChoice", &luaDlgPreSelectChoice},
    {"DlgGetCurrentDialog", &luaDlgGetCurrentDialog},
    {"DlgGetCurrentNode", &luaDlgGetCurrentNode},
    {"DlgGetObjUserPropsValue", &luaDlgGetObjUserPropsValue},
    {"DlgChoiceLeadsToUnplayedNode", &luaDlgChoiceLeadsToUnplayedNode},
    {"DlgFindNode", &luaDlgFindNode},
    {"DlgNodeGetNextNode", &luaDlgNodeGetNextNode},
    {"DlgNodeGetPrevNode", &luaDlgNodeGetPrevNode},
    {"DlgNodeGetParentNode", &luaDlgNodeGetParentNode},
    {"DlgNodeGetChildNodes", &luaDlgNodeGetChildNodes},
    {"DlgNodeGetJumpTarget", &luaDlgNodeGetJumpTarget},
    {"DlgObjectLeadsToUnplayedNode", &luaDlgObjectLeadsToUnplayedNode},
    {"DlgEvaluateToNode", &luaDlgEvaluateToNode},
    {"DlgEvaluateToNodeMultiType", &luaDlgEvaluateToNodeMultiType},
    {"DlgEvaluateGetNextChore", &luaDlgEvaluateGetNextChore},
    {"DlgCollectNodesOfType", &luaDlgCollectNodesOfType},
    {"DlgCollectAllNodesInChain", &luaDlgCollectAllNodesInChain},
    {"DlgGetChainHeadNodes", &luaDlgGetChainHeadNodes},
};

}  // namespace

namespace DlgScript {

void BindScriptFunctions() {
    for (const Binding& binding : kBindings)
        if (!ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction))
            EngineLog(kLog, "no script function list publishes %s", binding.mpName);
    BindGraphFunctions();
}

}  // namespace DlgScript
