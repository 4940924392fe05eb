// The script functions of the older dialog runtime: runs, waits on runs,
// choices, branches, the behaviour switches and the dialog UI's callbacks,
// and the queries of a resource's elements (names, texts, solo items,
// exchanges, the missing-chore report) and of what a run plays. A resource
// argument is its name, a Symbol or its handle's script object; choice
// indexes count from 1. The queries raise no script error and log nothing:
// a resource that does not load or a name, UID or id that names nothing
// gives the null result.
#include <lua.h>

#include <iterator>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/legacy/dialogelements.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/scriptapi/lualanguage.h"
#include "gameengine/dialog/legacyrun/timedtext.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

DialogManager& M() { return DialogManager::Get(); }

// The push helpers share one order: clear the frame, push one value, return Results(). Their
// parameters are evaluated before the body runs, so a call such as PushInt(frame,
// f(frame.GetInteger(1))) still reads its argument from an uncleared frame. Code that clears the
// frame itself must read the script arguments first.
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

// The text is pushed with its explicit length, so a zero byte inside it does not cut it short. Lua
// makes its own copy, which lets callers pass a temporary String.
int PushText(ScriptCallFrame& frame, const String& text) {
    frame.Clear();
    lua_pushlstring(frame.GetState(), text.c_str(), text.size());
    return frame.Results();
}

// The script receives no value at all, which is not the same as the one nil that PushNil returns:
// an assignment reads nil from both, but an argument list sees zero values here and one there.
int Nothing(ScriptCallFrame& frame) {
    frame.Clear();
    return frame.Results();
}

// Waits on the run when there is one to wait on; otherwise returns at once.
int WaitOn(ScriptCallFrame& frame, int32_t id) {
    // The id arrives by value, already read from the arguments by the caller, so the frame can be
    // cleared first on every path.
    frame.Clear();
    lua_State* L = frame.GetState();
    // Three cases return at once: the id -1, an id whose run is not found, and a Lua state that
    // belongs to no script thread, which has nothing to suspend.
    if (id == -1 || !M().FindInstance(id) || !ScriptThread::GetFromState(L)) return frame.Results();
    // The wait is registered before the yield, because the yield must be the last thing the C
    // function does: its result has to be returned straight to Lua.
    ScriptThread::WaitOnDialogManagerInstance(L, id);
    return frame.Yield();
}

// The resource argument, loaded now: a name (".dlg" added when it has
// none), a Symbol or a handle's script object; null when it does not load.
DialogResource* ResourceArg(lua_State* L, int position, Handle<DialogResource>* outHandle = nullptr) {
    // The expected type is passed along for the lookup, but a handle's script object can still be
    // of another resource type. The next line therefore compares the type before the handle is
    // turned into a typed one.
    const HandleBase handle = ScriptManager::GetResourceHandle(L, position, GetMetaClassDescription<DialogResource>());
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<DialogResource>()) return nullptr;
    const Handle<DialogResource> typed(handle);
    // The out handle is written before the object is fetched. When the load fails it may already
    // be filled although the function returns null, so callers must test the returned pointer and
    // not the handle. On the early return above it stays untouched.
    if (outHandle) *outHandle = typed;
    return typed.GetObject();
}

// Shared by DialogRun and DialogRunAndWait. Argument 1 is the resource; arguments 2 and 3 go to
// the manager as they are. Both failures give -1 and write a log line, unlike the queries further
// down, which stay silent.
int32_t RunFromFrame(ScriptCallFrame& frame) {
    Handle<DialogResource> resource;
    // The handle is asked for as well as the object, because the manager's Run takes the handle;
    // the object pointer serves here just as the test that the load worked.
    if (!ResourceArg(frame.GetState(), 1, &resource)) {
        EngineLog("dialog", "DialogRun: %s names no dialog resource that loads", frame.GetString(1).c_str());
        return -1;
    }
    const int32_t id = M().Run(resource, frame.GetString(2), frame.GetString(3));
    // The resource did load at this point, so the message names the element as the cause. The
    // arguments can still be read because the frame is not cleared until the caller pushes its
    // result.
    if (id == -1)
        EngineLog("dialog", "DialogRun: %s has no single dialog or solo item %s", frame.GetString(1).c_str(),
                  frame.GetString(2).c_str());
    return id;
}

// The script gets the run's id, or -1 when nothing started. It is a number in both cases, so
// scripts must compare with -1 and not test for nil.
int luaDialogRun(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushInt(frame, RunFromFrame(frame));
}

// Yields in every case: a run that did not start registers no wait, and the
// next script update resumes the thread, so the call returns a frame later.
int luaDialogRunAndWait(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t id = RunFromFrame(frame);
    frame.Clear();
    // The exception to the yield: without a script thread the call returns at once with no values,
    // while the run that was just started goes on. The run's id is not handed to the script on
    // this path or the other.
    if (!ScriptThread::GetFromState(L)) return frame.Results();
    // The run is looked up again after it started, so a wait is registered just for an id the
    // manager can still find. Without that wait the thread still yields, but nothing ties it to
    // the run.
    if (id != -1 && M().FindInstance(id)) ScriptThread::WaitOnDialogManagerInstance(L, id);
    return frame.Yield();
}

// The wait rules are those of WaitOn: an unknown or already deleted run does not suspend the
// script.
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
    // A refused continue returns at once without a yield, in contrast to DialogRunAndWait, which
    // yields even when its run did not start. The script gets no value that tells the two outcomes
    // apart.
    if (!M().Continue(id, frame.GetString(2), frame.GetString(3))) return Nothing(frame);
    return WaitOn(frame, id);
}

int luaDialogIsRunning(lua_State* L) {
    ScriptCallFrame frame(L);
    // Without an argument the question is about all runs; with one it is about that id alone.
    if (!frame.Has(1)) return PushBool(frame, M().IsAnyRunning());
    // An ended run is still found until the next update deletes it.
    return PushBool(frame, M().FindInstance(frame.GetInteger(1)) != nullptr);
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

// Nil while no dialog has started (-1).
int luaDialogGetCurrentID(lua_State* L) {
    ScriptCallFrame frame(L);
    if (M().mCurrentDialogID == -1) {
        frame.Clear();
        lua_pushnil(L);
        return frame.Results();
    }
    return PushInt(frame, M().mCurrentDialogID);
}

// No id, or -1: every run's line.
int luaDialogAdvanceCurrentLine(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t id = frame.Has(1) ? frame.GetInteger(1) : -1;
    if (id == -1)
        M().AdvanceCurrentLine();
    else
        M().AdvanceCurrentLine(id);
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
    // The run is tested first because the count is read through it. With 3 choices, choice 3
    // passes and becomes index 2, while 0 and 4 give null. On null the index is left as the caller
    // set it, so callers must test the run before they use it.
    if (!run || choice < 1 || choice > run->GetNumChoices()) return nullptr;
    *index = choice - 1;
    return run;
}

// An id that names no run gives -1, which keeps it apart from a run that reports 0 choices.
int luaDialogGetNumChoices(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    return PushInt(frame, run ? run->GetNumChoices() : -1);
}

// The result says that the run and the index were valid and the selection was passed on. It does
// not carry any outcome of SelectChoice itself.
int luaDialogSelectChoice(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    if (run) run->SelectChoice(index);
    return PushBool(frame, run != nullptr);
}

// A bad run or index gives an empty string here and in the two text queries below, whereas the
// userdata and texture queries give nil.
int luaDialogGetChoiceName(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    return PushText(frame, run ? run->GetChoiceName(index) : String());
}

// A display text as the scripts get it: director's comments removed unless
// the preferences switch that off.
String Cleaned(String text) {
    // The text is a by-value parameter that is edited in place, so the run's or resource's own
    // string keeps its comments.
    if (LuaLanguage::PreferencesStripDirectorsComments()) StripDirectorsComments(text);
    return text;
}

int luaDialogGetChoiceDispText(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    return PushText(frame, run ? Cleaned(run->GetChoiceDispText(index)) : String());
}

int luaDialogGetChoiceFirstLine(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    return PushText(frame, run ? Cleaned(run->GetChoiceFirstLine(index)) : String());
}

int PushNil(ScriptCallFrame& frame) {
    frame.Clear();
    lua_pushnil(frame.GetState());
    return frame.Results();
}

// A Symbol has no Lua type of its own, so it goes through the script manager together with its
// type description.
int PushSymbolValue(ScriptCallFrame& frame, Symbol value) {
    frame.Clear();
    ScriptManager::PushValue(frame.GetState(), &value, GetMetaClassDescription<Symbol>());
    return frame.Results();
}

// Pushes the script object of the handle when its object is in memory or
// loads now; nil otherwise.
int PushLoadedHandle(ScriptCallFrame& frame, const HandleBase& handle) {
    frame.Clear();
    // An empty handle is turned into a null info here, which lets the tests below treat "no
    // handle" and "no info" as one case.
    HandleObjectInfo* info = handle.IsEmpty() ? nullptr : handle.GetObjectInfo();
    // The load is made on the spot and can therefore hold up the script call; an object already in
    // memory skips it.
    if (info && !info->GetLoadedObject()) info->EnsureIsLoaded();
    // The tests run from left to right, so the script object is pushed last and just for a loaded
    // object. Any failure, that push included, ends in nil, so the script gets a value in every
    // case.
    if (!info || !info->GetLoadedObject() || !LuaPushHandleScriptObject(frame.GetState(), handle))
        lua_pushnil(frame.GetState());
    return frame.Results();
}

int luaDialogGetChoiceUserdata(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    // Nil marks a bad run or index, so a script can tell it from a choice whose userdata is an
    // empty symbol.
    if (!run) return PushNil(frame);
    return PushSymbolValue(frame, run->GetChoiceUserdata(index));
}

int luaDialogGetChoiceTexture(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t index = 0;
    DialogInstance* run = ChoiceRun(frame, &index);
    if (!run) return PushNil(frame);
    return PushLoadedHandle(frame, run->GetChoiceTexture(index));
}

// The run of the id argument; nil (or nothing) names the active run.
DialogInstance* RunOrActive(ScriptCallFrame& frame) {
    // Both a missing argument and an explicit nil select the active run. An id that is given but
    // names no run yields null and does not fall back to the active one.
    if (lua_isnoneornil(frame.GetState(), 1)) return M().GetCurrentInstance();
    return M().FindInstance(frame.GetInteger(1));
}

int luaDialogSetBranch(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = RunOrActive(frame);
    // Without a run the call has no effect and tells the script nothing, since no value is
    // returned either way.
    if (run) run->SetActiveBranch(frame.GetString(2), frame.GetString(3));
    return Nothing(frame);
}

int luaDialogJumpToBranch(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = RunOrActive(frame);
    const String branchName = frame.GetString(2);
    // The conditional applies to the whole "run and non-empty name" test. An empty name is refused
    // before the branch is looked up, so it cannot overwrite a link that is already pending.
    DialogBranchInstance* branch = run && !branchName.empty() ? run->GetActiveBranchInstance() : nullptr;
    // The jump is just recorded on the active branch instance; nothing moves during this call. The
    // name is not checked against the dialog's branches here, so the true returned below means
    // "recorded", not "branch found". A second call before the link is used replaces the first
    // name.
    if (branch) branch->mPendingBranchLink = branchName;
    return PushBool(frame, branch != nullptr);
}

int luaDialogSetExchangeRepeatedCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    M().SetExchangeRepeatedCallback(frame.GetString(1));
    return Nothing(frame);
}

// The flag is a template argument so that each switch becomes a plain function the binding table
// can point to. The bit is or-ed in, so repeated calls change nothing and the other switches are
// kept. The script's arguments are ignored: passing false still turns the behaviour on.
template <int32_t Flag>
int SetBehavior(lua_State* L) {
    ScriptCallFrame frame(L);
    M().mBehaviorFlags |= Flag;
    return Nothing(frame);
}

// The new-choice, dialog begin and dialog end callbacks are set (one each);
// the branch, item and exchange callbacks are added to those already there.
template <CallbackList DialogUI::*List>
int SetUICallback(lua_State* L) {
    // List is a pointer to member chosen at compile time. One body thus serves several callback
    // lists, and each use in the binding table is its own ordinary function.
    ScriptCallFrame frame(L);
    DialogUI::SetCallback(DialogUI::Get().*List, frame.GetString(1));
    return Nothing(frame);
}

// The table binds this one to script names that also begin with DialogUISet, although a second
// call adds a callback and leaves the first in place.
template <CallbackList DialogUI::*List>
int AddUICallback(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogUI::AddCallback(DialogUI::Get().*List, frame.GetString(1));
    return Nothing(frame);
}

int luaDialogUISetDlgTestCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogUI::Get().SetDlgTestCallback(frame.GetString(1));
    return Nothing(frame);
}

// The flag is switched on whatever the arguments are, and no script function bound here switches
// it off again.
int luaTimedTextUseCreateChores(lua_State* L) {
    ScriptCallFrame frame(L);
    *TimedText::UseCreateChoresFlag() = true;
    return Nothing(frame);
}


// ---- runs -------------------------------------------------------------------------------------

int luaDialogExists(lua_State* L) {
    ScriptCallFrame frame(L);
    // A resource that does not load makes the answer false, the same as a name that is not found.
    DialogResource* resource = ResourceArg(L, 1);
    const String name = frame.GetString(2);
    // A missing third argument counts as false. The switch narrows the solo items alone: a dialog
    // of that name makes the answer true whatever the switch says, because dialogs are searched
    // first and without it.
    const bool onlyAvailable = frame.Has(3) && frame.GetBoolean(3);
    const bool exists =
        resource && (resource->FindDialogByName(name) || resource->FindSoloItemByName(name, onlyAvailable));
    return PushBool(frame, exists);
}

// The playing item instance of the run: its solo item, else its current
// branch's playing item; null without either.
DialogItemInstance* PlayingItem(DialogInstance* run) {
    if (!run) return nullptr;
    // The solo item is asked for first, so a run that has one never reports its branch's item.
    if (DialogItemInstance* solo = run->GetItemInstance()) return solo;
    return run->GetCurrentItemInstance();
}

int PushController(ScriptCallFrame& frame, PlaybackController* controller) {
    if (!controller) return PushNil(frame);
    frame.Clear();
    ScriptManager::PushValue(frame.GetState(), controller, GetMetaClassDescription<PlaybackController>());
    return frame.Results();
}

// A timed text's controller: the chore it plays, else its line's.
PlaybackController* TimedTextController(const TimedText* text) {
    if (!text) return nullptr;
    // A timed text can have both controllers; the chore's is preferred and the line's is used when
    // no chore controller exists.
    if (PlaybackController* chore = text->GetChoreController().get()) return chore;
    return text->GetController();
}

int luaDialogGetCurPlaybackController(lua_State* L) {
    ScriptCallFrame frame(L);
    // The id is read when exactly one argument is passed. With none, or with two or more, the id
    // becomes -1 and the next line replaces it with the manager's current dialog id.
    int32_t id = frame.ArgCount() == 1 ? frame.GetInteger(1) : -1;
    if (id == -1) id = M().mCurrentDialogID;
    DialogItemInstance* item = PlayingItem(M().FindInstance(id));
    PlaybackController* controller = item ? item->mpController.get() : nullptr;
    // The timed text is the fallback both for a run whose item has no controller and for an id
    // whose run is not found, because both leave the controller null. The lookup uses the id
    // itself and so needs no run.
    if (!controller) controller = TimedTextController(DialogUI::Get().FindElementForDialog(id));
    return PushController(frame, controller);
}

int luaDialogGetPlaybackController(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    // An id that names no run falls back to the active run here, so the controller may belong to
    // another run than the one asked for. DialogGetCurPlaybackController replaces just the id -1,
    // but looks at timed texts, which this function does not.
    if (!run) run = M().GetCurrentInstance();
    DialogItemInstance* item = PlayingItem(run);
    return PushController(frame, item ? item->mpController.get() : nullptr);
}

int luaDialogGetInstanceActiveDlgName(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    // The dialog instance serves as a gate: the name itself is kept on the run, and without an
    // active dialog the script gets an empty string even if the run still holds a name.
    DialogDialogInstance* active = run ? run->GetCurrentDialogInstance() : nullptr;
    return PushText(frame, active ? run->mCurrentDialogName : String());
}

int luaDialogIsSoloItemRunning(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t id = frame.GetInteger(1);
    DialogInstance* run = M().FindInstance(id);
    // A solo item still waiting to start counts as running, provided that the manager finds a run
    // for the id.
    return PushBool(frame, run && (run->GetItemInstance() || M().IsSoloItemPending(id)));
}

int luaDialogLineIsRunning(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* active = M().GetCurrentInstance();
    // Without an active run the answer is whether any run exists. With one, its current item
    // counts, and so does any solo item instance the manager holds, even one of another run.
    if (!active) return PushBool(frame, M().IsAnyRunning());
    return PushBool(frame, active->GetCurrentItemInstance() || M().GetNumSoloItemInstances() > 0);
}

// The resource's check, which finds nothing to report; the call answers nothing.
int luaDialogSanityCheck(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource::SanityCheck();
    return Nothing(frame);
}

// Pairs of names and replacements; an odd count reads no pair, so the
// remap becomes empty.
int luaDialogSetChoreAgentRemap(lua_State* L) {
    ScriptCallFrame frame(L);
    Map<String, String> remap;
    const int32_t count = frame.ArgCount();
    // Four arguments give the pairs (1,2) and (3,4); three arguments skip the loop. No arguments
    // count as even and also give an empty map. When a name occurs twice, its last replacement
    // wins.
    if (count % 2 == 0)
        for (int32_t position = 1; position < count; position += 2)
            remap[frame.GetString(position)] = frame.GetString(position + 1);
    M().SetChoreAgentRemap(remap);
    return Nothing(frame);
}

// ---- element queries --------------------------------------------------------------------------

int luaDialogGetSoloItemNotes(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNil(frame);
}

int luaDialogGetSoloItemUserdata(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource* resource = ResourceArg(L, 1);
    // The second argument, true, restricts the search to available items, as the third argument of
    // DialogExists does. An item that is not available therefore gives nil here, while
    // DialogGetSoloItemNumExchanges passes false and still finds it.
    DialogItem* item = resource ? resource->FindSoloItemByName(frame.GetString(2), true) : nullptr;
    if (!item) return PushNil(frame);
    return PushSymbolValue(frame, item->mUserData);
}

int luaDialogIsSoloItemCutscene(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t id = frame.GetInteger(1);
    // Declared outside the branch that fills it, so that the Ptr outlives the raw pointer taken
    // from it, which is read on the last line.
    Ptr<DialogItem> pending;
    DialogItem* item = nullptr;
    // An item that waits to start is taken from the manager's pending list; otherwise the run's
    // solo item instance supplies its element. A run without a solo item gives false, not nil.
    if (M().IsSoloItemPending(id)) {
        pending = M().FindPendingSoloItem(id);
        item = pending.get();
    } else if (DialogInstance* run = M().FindInstance(id)) {
        DialogItemInstance* solo = run->GetItemInstance();
        item = solo ? solo->mpElement.get() : nullptr;
    }
    return PushBool(frame, item && item->mbCutscene);
}

// The current exchange of an item instance; null for an item without one.
DialogExchange* CurrentExchange(DialogItemInstance* item) {
    if (!item || !item->mpElement) return nullptr;
    const int32_t index = item->GetCurrentExchangeIndex();
    // A negative index means that the item instance has no current exchange, so it must be caught
    // before it is used to look one up.
    return index < 0 ? nullptr : item->mpElement->GetExchange(index);
}

int luaDialogGetSoloItemChore(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogInstance* run = M().FindInstance(frame.GetInteger(1));
    // Just the run's solo item is considered; an item played by a branch gives nil.
    // DialogExchangeExitsDialog goes through PlayingItem and accepts both.
    DialogExchange* exchange = CurrentExchange(run ? run->GetItemInstance() : nullptr);
    if (!exchange) return PushNil(frame);
    return PushLoadedHandle(frame, exchange->mhChore);
}

int luaDialogGetText(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource* resource = ResourceArg(L, 1);
    DialogText* text = resource ? resource->FindTextByName(frame.GetString(2)) : nullptr;
    // A missing resource or text gives an empty string, so the script cannot tell it from a text
    // that is empty.
    return PushText(frame, text ? Cleaned(text->GetLangResProxy().GetText(true)) : String());
}

int luaDialogGetSoloItemNumExchanges(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource* resource = ResourceArg(L, 1);
    DialogItem* item = resource ? resource->FindSoloItemByName(frame.GetString(2), false) : nullptr;
    if (!item) return PushNil(frame);
    return PushInt(frame, item->mExchanges.GetSize());
}

int luaDialogGetAllNames(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource* resource = ResourceArg(L, 1);
    // The category is read when exactly two arguments are passed; with a third it is ignored and
    // all names are listed.
    const String category = frame.ArgCount() == 2 ? frame.GetString(2) : String();
    if (!resource) return PushNil(frame);
    const bool all = category.empty();
    // The comparison ignores letter case, so "Solo" selects the solo items. A category that
    // matches none of the three leaves all flags false and gives an empty table, whereas a
    // resource that does not load gives nil.
    const bool dialogs = all || category.IsEqualLowered(String("interactive"));
    const bool solo = all || category.IsEqualLowered(String("solo"));
    const bool texts = all || category.IsEqualLowered(String("text"));
    std::vector<String> names;
    // The three loops fix the order of the result: dialogs, then solo items, then texts. Each flag
    // stands in its loop condition, so an unselected kind ends before its first element. Null
    // elements are left out and leave no gap in the numbering.
    for (int32_t i = 0; dialogs && i < resource->GetNumDialogs(); ++i)
        if (DialogDialog* dialog = resource->GetDialog(i)) names.push_back(dialog->mName);
    for (int32_t i = 0; solo && i < resource->GetNumSoloItems(); ++i)
        if (DialogItem* item = resource->GetSoloItem(i)) names.push_back(item->mName);
    for (int32_t i = 0; texts && i < resource->GetNumTexts(); ++i)
        if (DialogText* text = resource->GetText(i)) names.push_back(text->mName);
    frame.Clear();
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].c_str(), names[i].size());
        // Storing the name pops it, so the table is back on top for the next round. The index is
        // shifted by one because Lua arrays start at 1: names[0] goes to key 1.
        lua_rawseti(L, -2, int(i + 1));
    }
    return frame.Results();
}

// The exchange of the UID argument; null when the element is not one.
DialogExchange* ExchangeArg(ScriptCallFrame& frame) {
    DialogResource* resource = ResourceArg(frame.GetState(), 1);
    // Lua's test also accepts a string that converts to a number. Anything else gives null, so
    // callers answer nil.
    if (!resource || !lua_isnumber(frame.GetState(), 2)) return nullptr;
    // The number goes through a signed 64-bit integer because converting a negative floating-point
    // value straight to an unsigned type is undefined. This way a UID that a script holds as -1
    // becomes 4294967295.
    const uint32_t uid = uint32_t(int64_t(lua_tonumber(frame.GetState(), 2)));
    DialogBase* element = resource->FindElementByUID(uid);
    // The UID may belong to any kind of element, so the element's type tag is checked before the
    // static cast, which checks nothing itself.
    return element && element->mDialogElemType == DialogBase::eElem_Exchange ? static_cast<DialogExchange*>(element)
                                                                             : nullptr;
}

int luaDialogExchangeGetNumLines(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogExchange* exchange = ExchangeArg(frame);
    if (!exchange) return PushNil(frame);
    return PushInt(frame, exchange->GetNumLines());
}

int luaDialogExchangeGetChore(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogExchange* exchange = ExchangeArg(frame);
    if (!exchange) return PushNil(frame);
    return PushLoadedHandle(frame, exchange->mhChore);
}

// An exchange's chore is missing when it is empty or does not load (the
// check loads it).
bool IsChoreMissing(const DialogExchange* exchange) {
    if (!exchange || exchange->mhChore.IsEmpty()) return true;
    HandleObjectInfo* info = exchange->mhChore.GetObjectInfo();
    if (!info) return true;
    // The load is a side effect that remains: a report over a whole resource tries to load each
    // chore it looks at, which can take time and memory.
    if (!info->GetLoadedObject()) info->EnsureIsLoaded();
    return !info->GetLoadedObject();
}

// Appends one line per exchange of the item whose chore is missing: the
// prefix, then " EXCHANGE NUMBER: " and the exchange's number from 1.
void ReportItem(const DialogItem* item, const String& prefix, std::vector<String>& lines) {
    if (!item) return;
    for (int32_t i = 0; i < item->mExchanges.GetSize(); ++i) {
        // A null exchange also counts as missing and is reported. The line below uses just the
        // item's name and the index, so it needs no exchange.
        if (!IsChoreMissing(item->GetExchange(i))) continue;
        // The item's name stands between the prefix and the number. For an item "greet" whose
        // exchange at index 2 has no chore, the line ends in "greet", a tab and " EXCHANGE NUMBER:
        // 3".
        lines.push_back(prefix + item->mName + String::Format("\t EXCHANGE NUMBER: %d", i + 1));
    }
}

// The name the resource was loaded under: its own, else the name the
// script gave (with the extension the lookup added).
String ResourceName(const DialogResource& resource, lua_State* L, int position) {
    if (!resource.GetName().empty()) return resource.GetName();
    // The type is compared strictly, so a Symbol or a handle's script object gives an empty name;
    // just a real string can stand in for the resource's own name.
    if (lua_type(L, position) != LUA_TSTRING) return String();
    String name = ScriptCallFrame(L).GetString(position);
    // A dot anywhere in the name counts as an extension: "intro" becomes "intro.dlg", while
    // "intro.v2" stays as it is.
    if (name.find('.') == String::npos) name += ".dlg";
    return name;
}

int luaDialogGetMissingChores(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource* resource = ResourceArg(L, 1);
    // The file part is built before the frame is cleared because ResourceName may still need to
    // read the first argument.
    const String file = resource ? "FILE: " + ResourceName(*resource, L, 1) : String();
    frame.Clear();
    // A resource that does not load returns no value at all here, whereas one without missing
    // chores returns an empty table.
    if (!resource) return frame.Results();
    std::vector<String> lines;
    // The order of this table is the order of the report within a branch: enter items, items, exit
    // items. The label follows the branch name and comes before the item's name.
    const struct {
        int32_t mList;
        const char* mpLabel;
    } kLists[] = {{DialogBranch::eList_Enter, "\t ENTER ITEM: "},
                  {DialogBranch::eList_Items, "\t ITEM: "},
                  {DialogBranch::eList_Exit, "\t EXIT ITEM: "}};
    for (int32_t d = 0; d < resource->GetNumDialogs(); ++d) {
        const DialogDialog* dialog = resource->GetDialog(d);
        if (!dialog) continue;
        for (int32_t b = 0; b < dialog->mBranches.GetSize(); ++b) {
            const DialogBranch* branch = dialog->GetBranch(b);
            if (!branch) continue;
            // The parts are joined by tabs, so a full line reads FILE, DIALOG, BRANCH, the item
            // kind with its name, and EXCHANGE NUMBER. Solo items have no dialog or branch part.
            const String place = file + "\t DIALOG: " + dialog->mName + "\t BRANCH: " + branch->mName;
            for (const auto& list : kLists) {
                // The cast is there because the branch is held as const and GetList is called on a
                // non-const one; the list is just read for its size. A null list is skipped by the
                // loop condition.
                const DArray<int32_t>* ids = const_cast<DialogBranch*>(branch)->GetList(list.mList);
                for (int32_t i = 0; ids && i < ids->GetSize(); ++i)
                    ReportItem(branch->GetFromList(list.mList, i), place + list.mpLabel, lines);
            }
        }
    }
    // Solo items belong to no dialog, so they are reported once, after all dialogs.
    for (int32_t s = 0; s < resource->GetNumSoloItems(); ++s)
        ReportItem(resource->GetSoloItem(s), file + "\t SOLO ITEM: ", lines);
    lua_createtable(L, int(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L, lines[i].c_str(), lines[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    return frame.Results();
}

// The chore argument, loaded now; empty when it does not load.
Handle<Chore> ChoreArg(lua_State* L, int position) {
    // The checks mirror ResourceArg: an empty handle or one of another type is refused before the
    // typed handle is made. GetObject then forces the load, so a handle that is returned non-empty
    // has its object in memory.
    const HandleBase handle = ScriptManager::GetResourceHandle(L, position, GetMetaClassDescription<Chore>());
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<Chore>()) return Handle<Chore>();
    Handle<Chore> chore(handle);
    return chore.GetObject() ? chore : Handle<Chore>();
}

int luaDialogSetBranchBackgroundChore(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource* resource = ResourceArg(L, 1);
    const Handle<Chore> chore = ChoreArg(L, 4);
    // A chore that does not load stops the call before the dialog is looked up, and the branch
    // keeps the background chore it had. Passing nil therefore cannot be used to clear one.
    DialogDialog* dialog = resource && !chore.IsEmpty() ? resource->FindDialogByName(frame.GetString(2)) : nullptr;
    // The chore is set on the branch element of the loaded resource, not on one run, so it is not
    // tied to a run id.
    if (DialogBranch* branch = dialog ? dialog->FindBranchByName(frame.GetString(3)) : nullptr)
        branch->SetBackgroundChore(chore);
    return Nothing(frame);
}

int luaDialogSetDialogBackgroundChore(lua_State* L) {
    ScriptCallFrame frame(L);
    DialogResource* resource = ResourceArg(L, 1);
    const Handle<Chore> chore = ChoreArg(L, 3);
    // Works as for a branch, with the chore as the third argument: an unknown dialog or a chore
    // that does not load leaves everything unchanged, and the script is not told.
    if (DialogDialog* dialog = resource && !chore.IsEmpty() ? resource->FindDialogByName(frame.GetString(2)) : nullptr)
        dialog->SetBackgroundChore(chore);
    return Nothing(frame);
}

int luaDialogItemExitsDialog(lua_State* L) {
    ScriptCallFrame frame(L);
    // The item may be the run's solo item or its branch's playing item. Nil means that nothing is
    // playing, so a script that tests just for truth treats it like an item that does not exit the
    // dialog.
    DialogItemInstance* item = PlayingItem(M().FindInstance(frame.GetInteger(1)));
    if (!item || !item->mpElement) return PushNil(frame);
    return PushBool(frame, item->mpElement->mExitTrigger == 2);
}

int luaDialogExchangeExitsDialog(lua_State* L) {
    ScriptCallFrame frame(L);
    // An unknown run, a run without a playing item and an item without a current exchange all pass
    // through as null and end in nil.
    DialogExchange* exchange = CurrentExchange(PlayingItem(M().FindInstance(frame.GetInteger(1))));
    if (!exchange) return PushNil(frame);
    return PushBool(frame, exchange->mExitTrigger == 2);
}

// One script name and the C function behind it. The name is a bare pointer, so it must refer to a
// string that lives as long as the table, as the literals below do.
struct Binding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

// The names are the contract with the scripts: changing one here breaks its callers and also the
// match with the script function lists. A new function needs an entry in this table to be bound by
// BindScriptFunctions.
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
    {"DialogUISetBranchBeginCallback", &AddUICallback<&DialogUI::mBranchBeginCallbacks>},
    {"DialogUISetBranchEndCallback", &AddUICallback<&DialogUI::mBranchEndCallbacks>},
    {"DialogUISetItemBeginCallback", &AddUICallback<&DialogUI::mItemBeginCallbacks>},
    {"DialogUISetItemEndCallback", &AddUICallback<&DialogUI::mItemEndCallbacks>},
    {"DialogUISetExchangeBeginCallback", &AddUICallback<&DialogUI::mExchangeBeginCallbacks>},
    {"DialogUISetExchangeEndCallback", &AddUICallback<&DialogUI::mExchangeEndCallbacks>},
    {"DialogUISetDlgTestCallback", &luaDialogUISetDlgTestCallback},
    {"TimedTextUseCreateChores", &luaTimedTextUseCreateChores},
    {"DialogGetChoiceUserdata", &luaDialogGetChoiceUserdata},
    {"DialogGetChoiceTexture", &luaDialogGetChoiceTexture},
    {"DialogExists", &luaDialogExists},
    {"DialogGetCurPlaybackController", &luaDialogGetCurPlaybackController},
    {"DialogGetPlaybackController", &luaDialogGetPlaybackController},
    {"DialogGetInstanceActiveDlgName", &luaDialogGetInstanceActiveDlgName},
    {"DialogIsSoloItemRunning", &luaDialogIsSoloItemRunning},
    {"DialogLineIsRunning", &luaDialogLineIsRunning},
    {"DialogSanityCheck", &luaDialogSanityCheck},
    {"DialogSetChoreAgentRemap", &luaDialogSetChoreAgentRemap},
    {"DialogGetSoloItemNotes", &luaDialogGetSoloItemNotes},
    {"DialogGetSoloItemUserdata", &luaDialogGetSoloItemUserdata},
    {"DialogIsSoloItemCutscene", &luaDialogIsSoloItemCutscene},
    {"DialogGetSoloItemChore", &luaDialogGetSoloItemChore},
    {"DialogGetText", &luaDialogGetText},
    {"DialogGetSoloItemNumExchanges", &luaDialogGetSoloItemNumExchanges},
    {"DialogGetAllNames", &luaDialogGetAllNames},
    {"DialogExchangeGetNumLines", &luaDialogExchangeGetNumLines},
    {"DialogExchangeGetChore", &luaDialogExchangeGetChore},
    {"DialogGetMissingChores", &luaDialogGetMissingChores},
    {"DialogSetBranchBackgroundChore", &luaDialogSetBranchBackgroundChore},
    {"DialogSetDialogBackgroundChore", &luaDialogSetDialogBackgroundChore},
    {"DialogItemExitsDialog", &luaDialogItemExitsDialog},
    {"DialogExchangeExitsDialog", &luaDialogExchangeExitsDialog},
};

}  // namespace

namespace DialogScript {

// A name that no script function list publishes is logged and passed over, and the loop goes on,
// so one bad entry does not keep the later functions from being bound.
void BindScriptFunctions() {
    for (const Binding& binding : kBindings)
        if (!ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction))
            EngineLog("dialog", "no script function list publishes %s", binding.mpName);
}

}  // namespace DialogScript
