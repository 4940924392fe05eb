// The dialog manager: the engine's executor, made at start-up when the
// dialog graph system is on, stepped once per frame, destroyed at shutdown.
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/nodes/organizer/dlgorganizer.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Set by Create and reset by Destroy. It stays null while the dialog graph system is off, so
// callers of GetManager have to check it.
DlgManager* gManager = nullptr;

}  // namespace

DlgManager* DlgManager::GetManager() { return gManager; }

DlgManager::DlgManager() { mExecFlags = eExecFlagRoot | eExecFlagJumpScope; }

DlgManager::~DlgManager() {
    // The base would remove the runs after this part is gone; its end
    // handling needs the manager whole.
    RemoveAll();
}

// A second call, or one with the system off, changes nothing. The instance is published before the
// registrations below, so GetManager already answers while they run.
void DlgManager::Create() {
    if (gManager || !DlgSystemSettings::IsDlg20SystemEnabled()) return;
    gManager = new DlgManager();
    DlgDownstreamVisibilityConditions::FillNodeClassBits();
    DlgNodes::RegisterProviders();
    DlgConversation::RegisterProviders();
    DlgConversation::InstallHooks();
    DlgOrganizer::RegisterProviders();
    DlgOrganizer::InstallHooks();
    // On every creation: the registry is filled anew each time.
    if (const auto chains = DlgGraphServices::GetHooks().mpRegisterChainContexts) chains();
    DlgClassRegistry::Register();
    // Set last: until then Destroy returns at once and leaves the manager alone.
    gManager->mbCreated = true;
}

// The callbacks are cleared before the runs are removed, and the runs go while gManager still
// points here, so end handling that asks GetManager finds it. The pointer is reset before the
// delete; the destructor's own RemoveAll therefore runs with GetManager already null.
void DlgManager::Destroy() {
    if (!gManager || !gManager->mbCreated) return;
    DlgCallbacks::Get().ClearAll();
    gManager->RemoveAll();
    DlgClassRegistry::Clear();
    DlgDownstreamVisibilityConditions::ClearNodeClassBits();
    gManager->mbCreated = false;
    DlgManager* manager = gManager;
    gManager = nullptr;
    delete manager;
}

void DlgManager::OnPeriodicUpdate() {
    mbUpdating = true;
    if (const auto choices = DlgGraphServices::GetHooks().mpProcessChoiceSelections) {
        // A stop asked for through StopInstance during this loop or the update is queued, so it
        // does not take a run out of the list being walked.
        for (const Ptr<DlgInstance>& instance : GetInstances())
            choices(*instance);
    }
    DlgExecutor::Update();
    mbUpdating = false;
    // The flag is already down here, otherwise StopInstance would queue these commands again. The
    // queue is taken into a local first, so the loop does not walk a member that a stop's
    // callbacks could add to.
    const std::vector<StopCommand> stops = std::move(mDeferredStops);
    mDeferredStops.clear();
    for (const StopCommand& stop : stops)
        StopInstance(stop.mID, stop.mbImmediately, stop.mbFireCallbacks);
}

// With a run 7 stopped from inside the update, the command {7, immediately, fireCallbacks} waits
// until the update has returned and is then carried out in the same frame, in the order the stops
// were asked for.
void DlgManager::StopInstance(int32_t id, bool immediately, bool fireCallbacks) {
    if (mbUpdating) {
        mDeferredStops.push_back(StopCommand{id, immediately, fireCallbacks});
        return;
    }
    DlgExecutor::StopInstance(id, immediately, fireCallbacks);
}

void DlgManager::OnInstanceBegin(const Ptr<DlgInstance>& instance) {
    if (instance->GetMode() != eDlgContextModeRun) return;
    int32_t id = instance->GetID();
    DlgCallbacks::Get().mDialogBegin.Call(&id, GetMetaClassDescription<int32_t>());
}

// Choice state and idle group are let go before the end callbacks, and the retire scripts come
// last, so both kinds of script code see the run's choices already removed. Runs in any other mode
// end without these steps.
void DlgManager::OnInstanceEnd(const Ptr<DlgInstance>& instance) {
    if (instance->GetMode() != eDlgContextModeRun) return;
    const DlgGraphHooks& hooks = DlgGraphServices::GetHooks();
    if (hooks.mpRemoveChoiceState) hooks.mpRemoveChoiceState(*instance);
    if (hooks.mpStopIdleGroup) hooks.mpStopIdleGroup(instance->GetContextSymbol());
    int32_t id = instance->GetID();
    DlgCallbacks::Get().mDialogEnd.Call(&id, GetMetaClassDescription<int32_t>());
    // A copy, so a script that changes the run's list does not disturb the loop.
    const DCArray<String> scripts = instance->GetRetireScripts();
    for (int32_t i = 0; i < scripts.GetSize(); ++i) {
        if (!scripts[i].empty()) ScriptManager::RunString(scripts[i], false);
    }
}

void DlgManager::ClearRuntimeState() {
    Handle<PropertySet> state = GetDialogStateProps();
    if (PropertySet* set = state.GetObject()) set->Clear(0);
}
