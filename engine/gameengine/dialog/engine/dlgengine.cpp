// The dialog graph's start-up registrations.
#include "gameengine/dialog/engine/dlgengine.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/scene/logic/logicgroup.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/base/scripthooks.h"

namespace DlgEngine {

namespace {

// Does nothing while there is no manager, which is the case when the dialog graph system is off:
// DlgManager::Create then makes none.
void TeardownAll() {
    if (DlgManager* manager = DlgManager::GetManager()) manager->ClearAll();
}

// Null without a manager or when no run has this id. The list is a member of the run and the local
// Ptr is released on return, so the pointer is good only while something else still holds the run.
CallbackList* FindRunEndCallbacks(int32_t id) {
    DlgManager* manager = DlgManager::GetManager();
    Ptr<DlgInstance> run = manager ? manager->FindInstance(id) : nullptr;
    return run ? &run->mCompletionCallbacks : nullptr;
}

const int32_t* NodeCounter(Symbol nodeId) { return DlgContext::GetExecutionCountRef(nullptr, DlgObjID(nodeId)); }

void InitializeManager() { DlgManager::Create(); }
void DestroyManager() { DlgManager::Destroy(); }

bool AllowEndlessAliasChain() {
    const DlgManager* manager = DlgManager::GetManager();
    return manager && (manager->mBehaviorFlags & DlgManager::eAllowEndlessLangAliasChain) != 0;
}

// -1 stands for no run when there is no manager.
int32_t InstantiatingRunID() {
    const DlgManager* manager = DlgManager::GetManager();
    return manager ? manager->mInstantiatingRunID : -1;
}

void EnableFromPreference(bool on) { DlgSystemSettings::EnableDlg20System(on); }

void WriteModuleFiles(ResourceConcreteLocation* location) { DlgSystemSettings::CreateDefaultModulePropFiles(location); }

}  // namespace

void Install() {
    // DialogEngine::Install chains its own step onto this slot after calling here and keeps this
    // function to call last, so the legacy default sets come before the manager. Set later than
    // that chaining, this would replace the chained step.
    EngineSteps::SetSlot(ePhase_Initialize, "53", &InitializeManager);
    EngineSteps::SetSlot(ePhase_Shutdown, "19", &DestroyManager);
    GetPreferenceServices().mpEnableDlg20System = &EnableFromPreference;

    ScriptHooks::SetDialogGraphLookup(&FindRunEndCallbacks);
    // Read, changed and written back as a whole: DialogEngine::Install has put its subtitle
    // entries into the same struct by now, and a fresh struct would drop them.
    ScriptHooks::ResetServices reset = ScriptHooks::GetResetServices();
    reset.mpRemoveDialogGraphScriptCallbacks = [] { DlgCallbacks::Get().RemoveScriptCallbacks(); };
    ScriptHooks::SetResetServices(reset);

    Scene::AddTeardownStep(&TeardownAll);

    LogicGroup::SetDlgNodeCounterLookup(&NodeCounter);
    DefaultModuleFiles::SetWriter("dialog presentation and dialog node", &WriteModuleFiles);
    DlgObjectPropsOwner::SetSettingsRequest(&DlgSystemSettings::RequestSettings);

    // Entries a host registered already stay.
    DialogHooks hooks = DialogServices::GetHooks();
    // Each entry is tested by itself, so a host that registered just one of the four still gets
    // the other three from here.
    if (!hooks.mpIsDlg20SystemEnabled) hooks.mpIsDlg20SystemEnabled = &DlgSystemSettings::IsDlg20SystemEnabled;
    if (!hooks.mpAllowEndlessLangAliasChain) hooks.mpAllowEndlessLangAliasChain = &AllowEndlessAliasChain;
    if (!hooks.mpGetChoreInstanceDialogID) hooks.mpGetChoreInstanceDialogID = &InstantiatingRunID;
    if (!hooks.mpRepointLanguageDatabases) hooks.mpRepointLanguageDatabases = &Dlg::UpdateAllLanguageDBs;
    DialogServices::SetHooks(hooks);

    DlgScript::BindScriptFunctions();
}

}  // namespace DlgEngine
