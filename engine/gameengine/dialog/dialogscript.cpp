// The script functions of the older dialog runtime: runs, waits on runs,
// choices, branches, the behaviour switches and the dialog UI's callbacks.
// A resource argument is its name; choice indexes count from 1.
#include <lua.h>

#include <iterator>

#include "gameengine/core/log.h"
#include "gameengine/dialog/dialoginstance.h"
#include "gameengine/dialog/dialogmanager.h"
#include "gameengine/dialog/dialogui.h"
#include "gameengine/dialog/timedtext.h"
#include "gameengine/script/scriptcall.h"
#include "gameengine/script/scriptfunctionlist.h"
#include "gameengine/script/scriptthread.h"

namespace {

// Exposes the dialog manager, its runs and the dialog UI to Lua. A wrapper builds a
// ScriptCallFrame on the state, reads its arguments, acts, and ends through a Push helper, Nothing
// or WaitOn; these clear the frame, so arguments must be read before them. Scripts hold a run as
// an integer id that is looked up again on each call, and an id that finds no run is answered with
// false, 0, empty text or nothing. The table at the end pairs the published names with the
// wrappers, and BindScriptFunctions walks it.
DialogManager& M() { return DialogManager::Get(); }

// The value is computed before the body clears the frame, so a caller may pass an expression that
// still reads arguments from that same frame.
int PushInt(ScriptCallFrame& frame, int32_t value) {
    frame.Clear();
    lua_pushinteger(frame.GetState(), value);
    return frame.Results();
}

int PushBool(ScriptCallFrame& frame, bool value) {
    frame.Clear();
    lua_pushboolean(frame.GetState(), value);
    return frame.Results();
}

// Pushed by length, so bytes after an embedded zero are kept. Lua copies the text, so a temporary
// String may be passed.
int PushText(ScriptCallFrame& frame, const String& text) {
    frame.Clear();
    lua_pushlstring(frame.GetState(), text.c_str(), text.size());
    return frame.Results();
}

// Leaves no results; a script that assigns the call to a variable gets nil.
int Nothing(ScriptCallFrame& frame) {
    frame.Clear();
    return frame.Results();
}

// Waits on the run when there is one to wait on; otherwise returns at once.
int WaitOn(ScriptCallFrame& frame, int32_t id) {
    frame.Clear();
    lua_State* L = frame.GetState();
    // -1 is what RunFromFrame returns for a failed start. The state must also belong to a script
    // thread, as there is otherwise nothing to suspend; in these cases the script simply goes on.
    if (id == -1 || !M().FindInstance(id) || !ScriptThread::GetFromState(L)) return frame.Results();
    ScriptThread::WaitOnDialogManagerInstance(L, id);
    // Lua expects a yield to be the return value of the C function, so callers must return this
    // result unchanged and do nothing after it.
    return frame.Yield();
}

// Starts a run from resource name (argument 1) and two further strings, and returns its id, or -1
// after logging why. It leaves the frame uncleared: the caller finishes it, by pushing the id or
// by waiting on it.
int32_t RunFromFrame(ScriptCallFrame& frame) {
    const String resource = frame.GetString(1);
    if (resource.empty()) {
        EngineLog("dialog", "DialogRun: no dialog resource named");
        return -1;
    }
    const int32_t id = M().Run(Handle<DialogResource>(resource), frame.GetString(2), frame.GetString(3));
    if (id == -1)
        EngineLog("dialog", "DialogRun: %s has no single dialog or solo item %s", resource.c_str(),
                  frame.GetString(2).c_str());
    return id;
}

int luaDialogRun(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushInt(frame, RunFromFrame(frame));
}

int luaDialogRunAndWait(lua_State* L) {
    ScriptCallFrame frame(L);
    // The id is not pushed for the script. One that needs it, say to select a choice meanwhile,
    // calls DialogRun and then DialogWait.
    return WaitOn(frame, RunFromFrame(frame));
}

int luaDialogWait(lua_State* L) {
    ScriptCallFrame frame(L);
    return WaitOn(frame, frame.GetInteger(1));
}

int luaDialogContinue(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, M().Continue(frame.GetInteger(1), frame.GetString(2), frame.GetString(3)));
}

int luaDialogContinueAndWait(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t id = frame.GetInteger(1);
    // A refused continue returns at once; going on to WaitOn could suspend the script on a run
    // that this call did not move.
    if (!M().Continue(id, frame.GetString(2), frame.GetString(3))) return Nothing(frame);
    return WaitOn(frame, id);
}

int luaDialogIsRunning(lua_State* L) {
    ScriptCallFrame frame(L);
    // Without an argument the question is about all runs, not about the current one.
    if (!frame.Has(1)) return PushBool(frame, M().IsAnyRunning());
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    // Being found is not enough: a run the manager still holds but has marked finished counts as
    // not running.
    return PushBool(frame, run && !run->mbFinished);
}

int luaDialogStop(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, M().Stop(frame.GetInteger(1)));
}

int luaDialogStopAll(lua_State* L) {
    ScriptCallFrame frame(L);
    M().StopAll();
    return Nothing(frame);
}

int luaDialogGetCurrentID(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushInt(frame, M().mCurrentDialogID);
}

int luaDialogAdvanceCurrentLine(lua_State* L) {
    ScriptCallFrame frame(L);
    if (frame.Has(1))
        M().AdvanceCurrentLine(frame.GetInteger(1));
    else
        M().AdvanceCurrentLine();
    return Nothing(frame);
}

int luaDialogClearRuntimeState(lua_State* L) {
    ScriptCallFrame frame(L);
    M().ClearRuntimeState();
    return Nothing(frame);
}

// The run of the first argument and the choice index of the second (from 1);
// null when either is out of range.
DialogInstance* ChoiceRun(ScriptCallFrame& frame, int32_t* index) {
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    const int32_t choice = frame.GetInteger(2);
    // With three choices, 1 to 3 pass and become indexes 0 to 2, while 0 and 4 are refused. A
    // refusal leaves the index unwritten, so callers must test the returned pointer, not the
    // index.
    if (!run || choice < 1 || choice > run->GetNumChoices()) return nullptr;
    *index = choice - 1;
    return run;
}

int luaDialogGetNumChoices(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    // An unknown run counts 0 choices, so a script loop from 1 to the count does nothing.
    return PushInt(frame, run ? run->GetNumChoices() : 0);
}

int luaDialogSelectChoice(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    if (run) run->SelectChoice(index);
    // True means that the run and the choice number were valid; it does not report what the
    // selection led to.
    return PushBool(frame, run != nullptr);
}

int luaDialogGetChoiceName(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    // Empty text answers both an unknown run and a choice number out of range.
    return PushText(frame, run ? run->GetChoiceName(index) : String());
}

int luaDialogGetChoiceDispText(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    return PushText(frame, run ? run->GetChoiceDispText(index) : String());
}

int luaDialogGetChoiceFirstLine(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    return PushText(frame, run ? run->GetChoiceFirstLine(index) : String());
}

int luaDialogSetBranch(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    if (run) run->SetActiveBranch(frame.GetString(2), frame.GetString(3));
    return Nothing(frame);
}

int luaDialogJumpToBranch(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    // The jump is only recorded on the active branch instance, not carried out here. A second call
    // before it is taken replaces the name, and without a run or an active branch the request is
    // dropped.
    if (DialogBranchInstance* branch = run ? run->GetActiveBranchInstance() : nullptr)
        branch->mPendingJump = frame.GetString(2);
    return Nothing(frame);
}

int luaDialogSetExchangeRepeatedCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    M().SetExchangeRepeatedCallback(frame.GetString(1));
    return Nothing(frame);
}

// A Lua function carries no C++ argument, so the flag is a template parameter: each behaviour gets
// a plain function of its own for the table.
template <int32_t Flag>
int SetBehavior(lua_State* L) {
    ScriptCallFrame frame(L);
    // Or-ed in, so the switches add up in any order and repeating one changes nothing.
    M().mBehaviorFlags |= Flag;
    return Nothing(frame);
}

// The pointer to member picks which callback list of the DialogUI receives the named script
// function, so one body serves all the list-based callbacks.
template <CallbackList DialogUI::*List>
int SetUICallback(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogUI::SetCallback(DialogUI::Get().*List, frame.GetString(1));
    return Nothing(frame);
}

// Goes through the UI's own setter rather than a CallbackList member, so the template above does
// not fit it.
int luaDialogUISetDlgTestCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogUI::Get().SetDlgTestCallback(frame.GetString(1));
    return Nothing(frame);
}

int luaTimedTextUseCreateChores(lua_State* L) {
    ScriptCallFrame frame(L);
    *TimedText::UseCreateChoresFlag() = true;
    return Nothing(frame);
}

struct Binding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

// Row order has no effect, since each row is bound by itself. A new script function needs a row
// here and its name in a script function list.
const Binding kBindings[] = {
    {"DialogRun", &luaDialogRun},
    {"DialogRunAndWait", &luaDialogRunAndWait},
    {"DialogWait", &luaDialogWait},
    {"DialogContinue", &luaDialogContinue},
    {"DialogContinueAndWait", &luaDialogContinueAndWait},
    {"DialogIsRunning", &luaDialogIsRunning},
    {"DialogStop", &luaDialogStop},
    {"DialogStopAll", &luaDialogStopAll},
    {"DialogGetCurrentID", &luaDialogGetCurrentID},
    {"DialogAdvanceCurrentLine", &luaDialogAdvanceCurrentLine},
    {"DialogClearRuntimeState", &luaDialogClearRuntimeState},
    {"DialogGetNumChoices", &luaDialogGetNumChoices},
    {"DialogSelectChoice", &luaDialogSelectChoice},
    {"DialogGetChoiceName", &luaDialogGetChoiceName},
    {"DialogGetChoiceDispText", &luaDialogGetChoiceDispText},
    {"DialogGetChoiceFirstLine", &luaDialogGetChoiceFirstLine},
    {"DialogSetBranch", &luaDialogSetBranch},
    {"DialogJumpToBranch", &luaDialogJumpToBranch},
    {"DialogSetExchangeRepeatedCallback", &luaDialogSetExchangeRepeatedCallback},
    {"DialogSetBCEnterItemBehavior", &SetBehavior<DialogManager::eBCEnterItemBehavior>},
    {"DialogSetBCItemExecuteBehavior", &SetBehavior<DialogManager::eBCItemExecuteBehavior>},
    {"DialogSetBGChoreBehaviorVersion2", &SetBehavior<DialogManager::eBGChoreBehaviorVersion2>},
    {"DialogSetAllowDispTextForEmptyExchangesBehavior", &SetBehavior<DialogManager::eAllowDispTextForEmptyExchanges>},
    {"DialogUISetNewChoiceCallback", &SetUICallback<&DialogUI::mNewChoiceCallbacks>},
    {"DialogUISetDlgBeginCallback", &SetUICallback<&DialogUI::mDlgBeginCallbacks>},
    {"DialogUISetDlgEndCallback", &SetUICallback<&DialogUI::mDlgEndCallbacks>},
    {"DialogUISetBranchBeginCallback", &SetUICallback<&DialogUI::mBranchBeginCallbacks>},
    {"DialogUISetBranchEndCallback", &SetUICallback<&DialogUI::mBranchEndCallbacks>},
    {"DialogUISetItemBeginCallback", &SetUICallback<&DialogUI::mItemBeginCallbacks>},
    {"DialogUISetItemEndCallback", &SetUICallback<&DialogUI::mItemEndCallbacks>},
    {"DialogUISetExchangeBeginCallback", &SetUICallback<&DialogUI::mExchangeBeginCallbacks>},
    {"DialogUISetExchangeEndCallback", &SetUICallback<&DialogUI::mExchangeEndCallbacks>},
    {"DialogUISetDlgTestCallback", &luaDialogUISetDlgTestCallback},
    {"TimedTextUseCreateChores", &luaTimedTextUseCreateChores},
};

}  // namespace

namespace DialogScript {

void BindScriptFunctions() {
    // A name that no list publishes is logged and passed over, and the remaining rows are still
    // bound.
    for (const Binding& binding : kBindings)
        if (!ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction))
            EngineLog("dialog", "no script function list publishes %s", binding.mpName);
}

}  // namespace DialogScript
