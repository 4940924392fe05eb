// The older dialogs' manager: runs by id, pending runs started by the next
// update, the behaviour switches, and the runtime's registrations.
#include "gameengine/dialog/legacyrun/dialogmanager.h"

#include <lua.h>

#include <climits>
#include <vector>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/dialog/legacyrun/timedtext.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace DialogScript {
void BindScriptFunctions();
}

namespace {

LegacyDialogRuntimeHooks gHooks;

// A copy of the ids lets a loop call into runs that add or remove entries. Each id must be looked
// up again before use, since an earlier call may have removed its run.
std::vector<int32_t> IdsOf(const std::map<int32_t, DialogInstance*>& map) {
    std::vector<int32_t> ids;
    ids.reserve(map.size());
    for (const auto& entry : map)
        ids.push_back(entry.first);
    return ids;
}

}  // namespace

DialogManager::~DialogManager() {
    // Passing false keeps waiting scripts from being resumed while the process shuts down and the
    // static manager is destroyed.
    if (!mInstances.empty() || mPendingDialogID != -1 || !mPendingSoloItems.empty()) DeleteAll(false);
}

DialogManager& DialogManager::Get() {
    static DialogManager manager;
    return manager;
}

void DialogManager::SetHooks(const LegacyDialogRuntimeHooks& hooks) { gHooks = hooks; }
const LegacyDialogRuntimeHooks& DialogManager::GetHooks() { return gHooks; }

// ---- runs ------------------------------------------------------------------------------

int32_t DialogManager::Run(const Handle<DialogResource>& handle, const String& name, const String& branchName) {
    if (HandleObjectInfo* info = handle.GetObjectInfo()) info->EnsureIsLoaded();
    DialogResource* resource = handle.GetObject();
    if (!resource) return -1;
    DialogDialog* dialog = resource->FindDialogByName(name);
    DialogItem* solo = resource->FindSoloItemByName(name, false);
    // The name has to match either a dialog or a solo item. If it matches both or neither, nothing
    // is created and the result is -1.
    if ((dialog != nullptr) == (solo != nullptr)) return -1;

    int32_t id = mNextID;
    // Skips ids still held by running instances. After INT_MAX the count goes on at 1, so it never
    // overflows into negative numbers, where -1 means no run.
    while (mInstances.count(id)) {
        id = id == INT_MAX ? 1 : id + 1;
        mNextID = id;
    }
    mNextID = id == INT_MAX ? 1 : id + 1;

    auto* instance = new DialogInstance(handle, id);
    if (dialog) {
        // Dialogs share one current slot and one pending slot, so the current run is stopped and a
        // pending one replaced. Solo items skip this and can wait and play side by side.
        if (mCurrentDialogID != -1 && FindInstance(mCurrentDialogID)) Stop(mCurrentDialogID);
        // A dialog run already pending is replaced: it never starts.
        DialogInstance* replaced = mbPendingIsContinue ? nullptr : mPendingDialog.mpInstance;
        const int32_t replacedID = mPendingDialogID;
        mPendingDialogID = id;
        mPendingDialog = Pending{instance, name, branchName};
        mbPendingIsContinue = 0;
        if (replaced) DropPending(replaced, replacedID);
    } else {
        mPendingSoloItems[id] = Pending{instance, name, String()};
    }
    return id;
}

// Works only on a run already in mInstances; one still waiting to start gives false. True means
// that the request is noted or not needed: the switch itself happens in StartPending.
bool DialogManager::Continue(int32_t id, const String& dialogName, const String& branchName) {
    const auto it = mInstances.find(id);
    if (it == mInstances.end()) return false;
    DialogInstance* instance = it->second;
    if (id == mCurrentDialogID) {
        DialogDialogInstance* current = instance->GetCurrentDialogInstance();
        // When the named dialog is already the current one, nothing is queued and the branch name
        // is ignored.
        if (current && current->mpElement && current->mpElement->mName.IsEqualLowered(dialogName)) return true;
    }
    DialogInstance* replaced = mbPendingIsContinue ? nullptr : mPendingDialog.mpInstance;
    const int32_t replacedID = mPendingDialogID;
    mPendingDialogID = id;
    mPendingDialog = Pending{instance, dialogName, branchName};
    mbPendingIsContinue = 1;
    if (replaced && replaced != instance) DropPending(replaced, replacedID);
    return true;
}

// Looks among the running, then the pending dialog, then the pending solo items. A running
// instance is only told to end and stays in the map until Update removes it; a pending start is
// dropped at once.
bool DialogManager::Stop(int32_t id) {
    const auto it = mInstances.find(id);
    if (it != mInstances.end()) {
        it->second->End();
        return true;
    }
    // The empty slot also holds -1, so without the first test a stop of -1 would match it.
    if (id != -1 && id == mPendingDialogID) {
        DialogInstance* instance = mPendingDialog.mpInstance;
        mPendingDialogID = -1;
        mPendingDialog = Pending();
        if (instance && !mbPendingIsContinue) DropPending(instance, id);
        mbPendingIsContinue = 0;
        return true;
    }
    const auto solo = mPendingSoloItems.find(id);
    if (solo != mPendingSoloItems.end()) {
        DialogInstance* instance = solo->second.mpInstance;
        mPendingSoloItems.erase(solo);
        DropPending(instance, id);
        return true;
    }
    return false;
}

void DialogManager::StopAll() {
    for (int32_t id : IdsOf(mInstances)) {
        const auto it = mInstances.find(id);
        if (it != mInstances.end()) it->second->End();
    }
    if (mPendingDialogID != -1) {
        DialogInstance* instance = mbPendingIsContinue ? nullptr : mPendingDialog.mpInstance;
        const int32_t id = mPendingDialogID;
        mPendingDialogID = -1;
        mPendingDialog = Pending();
        mbPendingIsContinue = 0;
        if (instance) DropPending(instance, id);
    }
    std::map<int32_t, Pending> solos;
    // Swapping the map out first keeps the loop valid when a released script queues another solo
    // item; that new item stays pending.
    solos.swap(mPendingSoloItems);
    for (auto& [id, pending] : solos)
        DropPending(pending.mpInstance, id);
}

void DialogManager::DropPending(DialogInstance* instance, int32_t id, bool releaseWaits) {
    if (!instance) return;
    // The callers take it out of every slot first, so a resumed script finds
    // the run gone. Only the scripts waiting on it go on: its completion
    // callbacks are not run.
    if (releaseWaits) ScriptThread::ReleaseDialogManagerInstanceWaits(id);
    // Deleting a run while one of its own methods is on the stack would pull the object from under
    // it, so it is only marked. The search starts at the outermost call, so with nested calls into
    // one run the delete waits until the outermost returns.
    for (auto& [calledInto, dropped] : mCalledInto)
        if (calledInto == instance) {
            dropped = true;  // deleted when the call into it returns
            return;
        }
    delete instance;
}

// ---- lookups ---------------------------------------------------------------------------

DialogInstance* DialogManager::FindInstance(int32_t id) {
    // Pending runs are found as well, so an id returned by Run can be looked up before the next
    // update has started it.
    const auto it = mInstances.find(id);
    if (it != mInstances.end()) return it->second;
    if (id != -1 && id == mPendingDialogID) return mPendingDialog.mpInstance;
    const auto solo = mPendingSoloItems.find(id);
    return solo != mPendingSoloItems.end() ? solo->second.mpInstance : nullptr;
}

// Compares addresses and never reads through the pointer, which lets
// DialogItemInstance::FinishExchange ask about a run that scripts may have removed.
int32_t DialogManager::GetInstanceID(const DialogInstance* instance) const {
    if (!instance) return -1;
    for (const auto& [id, running] : mInstances)
        if (running == instance) return id;
    if (mPendingDialogID != -1 && mPendingDialog.mpInstance == instance) return mPendingDialogID;
    for (const auto& [id, pending] : mPendingSoloItems)
        if (pending.mpInstance == instance) return id;
    return -1;
}

bool DialogManager::IsAnyRunning() const {
    return !mInstances.empty() || mPendingDialogID != -1 || !mPendingSoloItems.empty();
}

DialogInstance* DialogManager::GetCurrentInstance() {
    if (mCurrentDialogID <= 0) return nullptr;
    const auto it = mInstances.find(mCurrentDialogID);
    return it == mInstances.end() ? nullptr : it->second;
}

int32_t DialogManager::GetNumSoloItemInstances() const {
    int32_t count = 0;
    for (const auto& entry : mInstances)
        if (entry.second->GetItemInstance()) ++count;
    return count;
}

int32_t DialogManager::GetCurrentOrSoloID() const {
    if (mCurrentDialogID > 0) return mCurrentDialogID;
    int32_t found = -1;
    int32_t count = 0;
    for (const auto& [id, instance] : mInstances) {
        if (!instance->GetItemInstance()) continue;
        found = id;
        ++count;
    }
    // Without a current dialog the answer must be unambiguous: one solo run gives its id, while
    // two or more give -1, as does none.
    return count == 1 ? found : -1;
}

// Only raises a request flag on the item each run is playing; nothing is advanced inside this
// call.
void DialogManager::AdvanceCurrentLine() {
    for (const auto& entry : mInstances)
        if (DialogItemInstance* item = entry.second->GetCurrentItemInstance()) item->mbAdvanceRequested = true;
}

void DialogManager::AdvanceCurrentLine(int32_t id) {
    const auto it = mInstances.find(id);
    if (it == mInstances.end()) return;
    if (DialogItemInstance* item = it->second->GetCurrentItemInstance()) item->mbAdvanceRequested = true;
}

bool DialogManager::IsSoloItemPending(int32_t id) const { return mPendingSoloItems.count(id) != 0; }

Ptr<DialogItem> DialogManager::FindPendingSoloItem(int32_t id) const {
    const auto it = mPendingSoloItems.find(id);
    if (it == mPendingSoloItems.end() || !it->second.mpInstance) return Ptr<DialogItem>();
    DialogResource* resource = it->second.mpInstance->GetResource();
    return Ptr<DialogItem>(resource ? resource->FindSoloItemByName(it->second.mName, true) : nullptr);
}

// ---- settings --------------------------------------------------------------------------

void DialogManager::SetChoreAgentRemap(const Map<String, String>& remap) {
    if (&remap == &mChoreAgentRemap) return;
    mChoreAgentRemap = remap;
}

void DialogManager::SetExchangeRepeatedCallback(const String& name) {
    mExchangeRepeatedCallback = name;
    // A new name gets its own report, even if the previous one was already logged as missing.
    mbRepeatedCallbackReported = false;
}

void DialogManager::CallExchangeRepeatedCallback(uint32_t exchangeUID) {
    if (mExchangeRepeatedCallback.empty()) return;
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    // The height is kept so that every later way out can restore the stack.
    const int top = lua_gettop(L);
    // The name is looked up, never run as text: a global, or a path of
    // table fields separated by dots.
    const std::string path = mExchangeRepeatedCallback.c_str();
    size_t start = 0;
    bool found = true;
    // The walk starts at the table of globals. For "a.b" it fetches a from there, then b from a,
    // and stops since no dot is left.
    lua_pushglobaltable(L);
    while (found) {
        const size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // An empty part comes from a name such as "a..b" or "a.", and a value that is not a table
        // cannot be searched further. Both count as not found.
        if (part.empty() || !lua_istable(L, -1)) {
            found = false;
            break;
        }
        lua_getfield(L, -1, part.c_str());
        // Drops the table just searched, so one value stays on the stack however long the path is.
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (!found || !lua_isfunction(L, -1)) {
        // Reported once per name, since the lookup is repeated for each repeated exchange and
        // would otherwise fill the log.
        if (!mbRepeatedCallbackReported)
            EngineLog("dialog", "the exchange-repeated callback %s is not a script function",
                      mExchangeRepeatedCallback.c_str());
        mbRepeatedCallbackReported = true;
        lua_settop(L, top);
        return;
    }
    // The function gets the exchange's UID as its one argument, and no result is kept.
    lua_pushinteger(L, lua_Integer(exchangeUID));
    if (!ScriptManager::PCallDiscardError(L, 1, 0))
        EngineLog("dialog", "the exchange-repeated callback %s failed", mExchangeRepeatedCallback.c_str());
    lua_settop(L, top);
}

// ---- state -----------------------------------------------------------------------------

Handle<PropertySet> DialogManager::GetRuntimeStateHandle() {
    return SaveLoadManager::GetRuntimeProperties(Symbol(DialogNames::kRuntimeDialogLogicFile));
}

PropertySet* DialogManager::GetRuntimeState() { return GetRuntimeStateHandle().GetObject(); }

void DialogManager::ClearRuntimeState() {
    if (PropertySet* state = GetRuntimeState()) state->Clear(0);
}

void DialogManager::DeleteAll(bool releaseWaits) {
    // Scripts waiting on a run that goes are released first.
    std::map<int32_t, DialogInstance*> running;
    // All slots are emptied before any run is deleted, so whatever a destructor or a released
    // script looks up finds no half-deleted run.
    running.swap(mInstances);
    // The run of a pending continue is already among those swapped out above; taking it here as
    // well would delete it twice.
    DialogInstance* pending = mbPendingIsContinue ? nullptr : mPendingDialog.mpInstance;
    const int32_t pendingID = mPendingDialogID;
    mPendingDialogID = -1;
    mPendingDialog = Pending();
    mbPendingIsContinue = 0;
    std::map<int32_t, Pending> solos;
    solos.swap(mPendingSoloItems);
    mChoreAgentRemap.clear();
    mCurrentDialogID = -1;
    for (auto& [id, instance] : running)
        DropPending(instance, id, releaseWaits);
    if (pending) DropPending(pending, pendingID, releaseWaits);
    for (auto& [id, solo] : solos)
        DropPending(solo.mpInstance, id, releaseWaits);
}

void DialogManager::Reset() {
    // The handle is taken before the runs go and the set is cleared after them, because an
    // instance trims its own state in that set as it is released. Clearing first would leave what
    // the releases write.
    const Handle<PropertySet> state = GetRuntimeStateHandle();
    if (HandleObjectInfo* info = state.GetObjectInfo()) info->SetPersistent(true);
    DeleteAll(false);
    if (PropertySet* set = state.GetObject()) set->Clear(0);
}

// ---- the frame -------------------------------------------------------------------------

template <class Call>
bool DialogManager::CallInto(DialogInstance* instance, Call&& call) {
    // The entry tells DropPending that the run is in use. Nested calls push and pop their own
    // entries, so back() is this call's entry again afterwards.
    mCalledInto.emplace_back(instance, false);
    call(instance);
    const bool dropped = mCalledInto.back().second;
    mCalledInto.pop_back();
    if (dropped) delete instance;
    // False means that the run has been deleted, so the caller must not use its pointer again.
    return !dropped;
}

void DialogManager::Update() {
    // While the newer system is enabled nothing here moves: runs are not updated and pending ones
    // stay pending.
    if (DialogServices::IsDlg20SystemEnabled()) return;

    if (!mStateCheckNames.empty()) {
        std::vector<String> keys;
        // The list is taken over whole, so names added later wait for the next update. A listed
        // set may have gained keys since or may be gone, hence the fresh test before its key is
        // removed.
        keys.swap(mStateCheckNames);
        if (PropertySet* state = GetRuntimeState()) {
            for (const String& name : keys) {
                const Symbol key(name.c_str());
                PropertySet* set = state->GetKeyPropertySetValue(key, false);
                if (set && set->GetKeyCount() == 0) state->RemoveKey(key);
            }
        }
    }

    std::vector<int32_t> finished;
    for (int32_t id : IdsOf(mInstances)) {
        const auto it = mInstances.find(id);
        if (it == mInstances.end()) continue;
        if (!CallInto(it->second, [](DialogInstance* run) { run->Update(); })) continue;
        // Looked up again because the update may have taken the run out of the map.
        const auto after = mInstances.find(id);
        if (after != mInstances.end() && after->second->mbFinished) finished.push_back(id);
    }
    // Finished runs leave the map before any is deleted, so neither their destructors nor the end
    // callbacks can find them by id.
    std::vector<DialogInstance*> gone;
    for (int32_t id : finished) {
        const auto it = mInstances.find(id);
        if (it == mInstances.end()) continue;
        gone.push_back(it->second);
        mInstances.erase(it);
        // A continue of a run that ended meanwhile has nothing left to continue.
        if (mbPendingIsContinue && mPendingDialog.mpInstance == gone.back()) {
            mPendingDialogID = -1;
            mPendingDialog = Pending();
            mbPendingIsContinue = 0;
        }
    }
    for (size_t i = 0; i < gone.size(); ++i) {
        // The id and the notify flag are copied out because both are needed after the delete.
        const int32_t id = gone[i]->mID;
        const bool notify = gone[i]->mbNotifyEnd;
        delete gone[i];
        // Cleared before the end callbacks, so one that asks for the current run gets none.
        if (id == mCurrentDialogID) mCurrentDialogID = -1;
        if (notify) DialogUI::Call(DialogUI::Get().mDlgEndCallbacks, id);
        DialogUI& ui = DialogUI::Get();
        for (int32_t e = 0; e < ui.GetNumElements(); ++e)
            if (ui.GetElement(e)->GetDialogID() == id) ui.GetElement(e)->OnDialogEnd();
    }

    // Comes last, so the end callbacks of a finished run precede the begin callbacks of its
    // successor within the same update.
    StartPending();
}

void DialogManager::StartPending() {
    if (mPendingDialogID != -1) {
        const int32_t id = mPendingDialogID;
        DialogInstance* instance = mPendingDialog.mpInstance;
        // Copies, because the slot is cleared before the callbacks run and they may fill it with
        // another request.
        const String name = mPendingDialog.mName;
        const String branch = mPendingDialog.mBranchName;
        // A new run enters mInstances here and is owned by the map from now on; a continued one is
        // already there.
        if (!mbPendingIsContinue && instance) mInstances[id] = instance;
        mCurrentDialogID = id;
        mPendingDialogID = -1;
        mPendingDialog = Pending();
        mbPendingIsContinue = 0;
        DialogUI::Call(DialogUI::Get().mDlgBeginCallbacks, id);
        // The begin callbacks can stop or drop the run, so it is looked up again instead of using
        // the earlier pointer.
        const auto it = mInstances.find(id);
        if (it != mInstances.end())
            CallInto(it->second, [&](DialogInstance* run) { run->StartDialog(name, branch); });
    }

    std::map<int32_t, Pending> solos;
    // Solo items queued by the calls below go into the emptied map and start with the next update.
    solos.swap(mPendingSoloItems);
    for (auto& [id, pending] : solos) {
        mInstances[id] = pending.mpInstance;
        DialogResource* resource = pending.mpInstance->GetResource();
        DialogItem* named = resource ? resource->FindSoloItemByName(pending.mName, false) : nullptr;
        // An item that is not spoken starts without the begin callbacks. A name that does not
        // resolve still calls them.
        if (!named || named->mbSpoken) DialogUI::Call(DialogUI::Get().mDlgBeginCallbacks, id);
        const auto it = mInstances.find(id);
        if (it == mInstances.end()) continue;
        DialogInstance* instance = it->second;
        // A callback may already have given this run something to play; starting the item too
        // would replace or double it.
        if (instance->GetItemInstance() || !instance->mDialogInstances.empty()) continue;
        // Resource and item are resolved anew, since the callbacks ran in between.
        resource = instance->GetResource();
        DialogItem* item = resource ? resource->FindSoloItemByName(pending.mName, true) : nullptr;
        if (!item) {
            // The run is already in the map, so a name without an item is ended there rather than
            // deleted here.
            CallInto(instance, [](DialogInstance* run) { run->End(); });
            continue;
        }
        // Stored before Begin is called, so scripts and callbacks run by Begin can already find
        // the item through its run.
        instance->mpSoloItemInstance =
            std::make_unique<DialogItemInstance>(item, String(), GetInstanceID(instance), kSoloItemPriority);
        CallInto(instance, [](DialogInstance* run) { run->mpSoloItemInstance->Begin(); });
    }
}

// ---- registrations ---------------------------------------------------------------------

namespace LegacyDialogRuntime {

namespace {

int32_t (*gPreviousChoreRunID)() = nullptr;

// The probe belongs to no run, but it shares the item's stored state by UID. A first probe
// therefore seeds that state, and one that meets a hidden current exchange can move the position
// for later plays.
bool TemporaryItemVisibility(DialogItem* item) {
    DialogItemInstance probe(item, String(), -1, 0);
    return probe.IsVisible();
}

// The pointer leads into the run itself and is good only while that run exists.
CallbackList* FindRunCallbacks(int32_t id) {
    DialogInstance* run = DialogManager::Get().FindInstance(id);
    return run ? &run->mCompletionCallbacks : nullptr;
}

// Three answers: 1 or 0 for a run that does or does not notify its end, -1 when no run has the id.
int32_t RunNotifyEnd(int32_t id) {
    DialogInstance* run = DialogManager::Get().FindInstance(id);
    return run ? (run->GetNotifyEnd() ? 1 : 0) : -1;
}

int32_t ChoreRunID() {
    // An id set by the older dialogs goes first; otherwise the hook installed before this one
    // answers.
    const int32_t legacy = DialogManager::Get().mChoreInstanceDialogID;
    if (legacy != -1) return legacy;
    return gPreviousChoreRunID ? gPreviousChoreRunID() : -1;
}

void UpdateStep() { DialogManager::Get().Update(); }

void ShutdownStep() {
    DialogManager::Get().Reset();
    DialogUI::Get().ClearElements();
}

void TeardownAll() { OnGameLoad(); }

void ForgetTestCallback() { DialogUI::Get().ReleaseDlgTestCallback(); }

}  // namespace

void Install() {
    // Each hook set is read, changed in its own fields and written back, so entries set by others
    // stay.
    LegacyDialogHooks legacy = LegacyDialogServices::GetHooks();
    legacy.mpIsItemVisible = &TemporaryItemVisibility;
    LegacyDialogServices::SetHooks(legacy);

    DialogHooks dialog = DialogServices::GetHooks();
    // Guards against a second Install: saving ChoreRunID as its own predecessor would make it call
    // itself without end whenever no older run is set.
    if (dialog.mpGetChoreInstanceDialogID != &ChoreRunID) {
        gPreviousChoreRunID = dialog.mpGetChoreInstanceDialogID;
        dialog.mpGetChoreInstanceDialogID = &ChoreRunID;
        DialogServices::SetHooks(dialog);
    }

    SubtitleHooks subtitles = Subtitle::GetHooks();
    subtitles.mpGetRunNotifyEnd = &RunNotifyEnd;
    Subtitle::SetHooks(subtitles);

    ScriptHooks::SetLegacyDialogLookup(&FindRunCallbacks);
    ScriptHooks::ResetServices reset = ScriptHooks::GetResetServices();
    reset.mpForgetDialogUITable = &ForgetTestCallback;
    ScriptHooks::SetResetServices(reset);

    EngineSteps::SetSlot(ePhase_Frame, "6.11", &UpdateStep);
    EngineSteps::SetSlot(ePhase_Shutdown, "14.2", &ShutdownStep);

    Scene::AddTeardownStep(&TeardownAll);

    DefaultModuleFiles::SetWriter("dialog_choice", &DialogUI::CreateChoiceModuleProps);
    DialogScript::BindScriptFunctions();
}

void OnGameLoad() {
    DialogUI::Get().ClearElements();
    DialogManager::Get().DeleteAllInstances();
}

}  // namespace LegacyDialogRuntime
