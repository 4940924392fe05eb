// The dialog area's start-up registrations: among them the line tracks'
// answers to the chores' queries and the chore's stand-in for a line's mouth.
#include "gameengine/dialog/engine/dialogengine.h"

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/lipsync2.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/dialog/engine/dialogacting.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/engine/dlganimatedvalues.h"
#include "gameengine/dialog/engine/dlgengine.h"
#include "gameengine/dialog/engine/dlgtextsources.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/graph/languageregister.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/scriptapi/luadevtools.h"
#include "gameengine/dialog/scriptapi/lualanguage.h"
#include "gameengine/dialog/notes/note.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"

namespace DialogEngine {

namespace {

EngineStepFunction gDialogManagerStep = nullptr;
EngineStepFunction gSharedShutdownStep = nullptr;

// Start-up step "32": the languages after the preferences and project properties.
void LanguagesStep() {
    Localization::Initialize();
    Language::Initialize();
}

// Shutdown step "21", shared with the scenes' agent modules (which run first):
// the languages go, so a restart registers them anew.
void LanguagesShutdownStep() {
    if (gSharedShutdownStep) gSharedShutdownStep();
    Localization::Shutdown();
    Language::Shutdown();
}

// Start-up step "53": the legacy dialog elements' default sets (item state
// sets inherit "dlg visible" from the item's), then the dialog graph's manager.
void DialogManagersStep() {
    DialogResource::CreateDefaultElementPropSets();
    if (gDialogManagerStep) gDialogManagerStep();
}

// A spoken line asks whether the speaker's walk animator has a talk loop.
bool HasTalkAnimation(Agent* agent) {
    WalkAnimator* animator = WalkAnimator::FindForAgent(agent);
    return animator && animator->HasTalkAnimation();
}

// Lip sync: the module switch, the module, and the second player taking the
// line; its own controller and padding are the tails of the line lengths.
bool IsLipSyncModuleOn() { return LipSync2::GetUseLipSync2(); }
bool HasLipSyncModule(Agent* agent) { return LipSync2::FindForAgent(agent) != nullptr; }
bool IsLipSyncTailOn() { return LipSync2::GetOwnController(); }
float GetLipSyncTail() { return LipSync2::GetExtraTime() + LipSync2::GetIgnoredTime(); }

void StartLipSync(const LinePlayRequest& request, const Handle<Animation>& animation,
                  PlaybackController* line, PlaybackController* runsOn, PlaybackController*) {
    if (LipSync2* player = LipSync2::FindForAgent(request.mpAgent))
        player->PlayLipSync(animation, line, runsOn,
                            static_cast<const ChoreResourceContext*>(request.mpChoreRequest));
}

// A child of the voice controller following its clock, which stops with it.
Ptr<PlaybackController> FollowVoice(PlaybackController* voice, Symbol name, float length) {
    Ptr<PlaybackController> child(new PlaybackController());
    child->SetName(name);
    child->SetParent(Ptr<PlaybackController>(voice));
    child->SyncTimeToParent();
    child->SetLength(length > 0.0f ? length : voice->GetLength());
    child->SetPriority(voice->GetPriority());
    voice->GetStopCallbacks().Add(
        MakePlaybackControllerDelegate(child.get(), &PlaybackController::StopWithOther));
    return child;
}

// The line's own animation on the speaker: its "Phoneme" track drives the
// first lip-sync player through the agent's properties.
void PlayLineAnimation(const LinePlayRequest& request, PlaybackController* voice,
                       const Handle<Animation>& animation) {
    Animation* loaded = animation.GetObject();
    AnimationManager* manager = AnimationManager::GetForAgent(request.mpAgent, true);
    if (!loaded || !manager || !voice) return;
    Ptr<PlaybackController> child = FollowVoice(voice, animation.GetObjectName(), loaded->mLength);
    manager->ApplyAnimation(child.get(), loaded, AnimationManager::eAllButMover, HandleBase());
    child->Play();
}

// The module's talk animation or chore, played with the line.
void PlayTalkProperty(const LinePlayRequest& request, PlaybackController* voice) {
    Agent* agent = request.mpAgent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    const AnimOrChore* talk = props ? props->GetKeyValue<AnimOrChore>(LipSyncKeys::kTalkAnimation) : nullptr;
    if (!talk || !voice) return;
    if (talk->mhAnim.GetObject()) {
        PlayLineAnimation(request, voice, talk->mhAnim);
        return;
    }
    Chore* chore = talk->mhChore.GetObject();
    if (!chore) return;
    Ptr<PlaybackController> child = FollowVoice(voice, talk->mhChore.GetObjectName(), chore->mLength);
    Map<String, String> remap;
    remap[String("default")] = agent->GetName();
    if (chore->CreateInstance(agent->GetScene(), voice->GetPriority(), &remap, child.get(), false))
        child->Play();
}

// A chore's line track is silent only when its line is there without voice data.
bool IsLineSilent(const HandleBase& object) {
    const auto* line = static_cast<const LanguageRes*>(object.GetObject());
    return line && !line->GetVoiceDataHandle(true).GetObject();
}

bool IsLanguageResourceSilent(const HandleBase& object) {
    const auto* line = static_cast<const LanguageResource*>(object.GetObject());
    return line && !line->GetVoiceDataHandle().GetObject();
}

// The chores measure a line's leads under the lip-sync settings lines play with.
ChoreResource::LipSyncLeadSettings LipSyncLeads() {
    ChoreResource::LipSyncLeadSettings settings;
    const LinePlaybackHooks& lines = LinePlayback::GetHooks();
    settings.mbEnabled[0] = lines.mpIsLipSyncModuleOn && lines.mpIsLipSyncModuleOn();
    settings.mbEnabled[1] = DialogServices::IsLipSyncTailOn();
    settings.mLead[0] = LanguageRes::GetVoiceLeadIn();
    settings.mLead[1] = DialogServices::GetLipSyncTail();
    return settings;
}

}  // namespace

void Install() {
    PreferenceServices& services = GetPreferenceServices();
    services.mpSetCurrentLanguageDatabase = &LanguageDatabase::SetCurrent;
    services.mpSetUserSystemLanguage = &Localization::WriteProjectLanguage;
    Localization::SetCurrentDatabaseHook(&LanguageDatabase::SetCurrent);
    Localization::SetPreferredDatabaseNameHook(&LanguageDatabase::GetPreferredDatabaseName);
    LocalizeInfo::SetLanguageIndexLookup(&Localization::GetRegisteredLanguageIndex);
    // The script prompts' messages read in the game language's direction.
    ScriptPrompts::SetReadingDirectionHook(&Localization::PrepareTextForReadingDirection);
    // A line's track reads the chore engine's play request.
    LinePlaybackHooks lines = LinePlayback::GetHooks();
    lines.mpReadRequest = &LinePlayback::ReadChoreRequest;
    lines.mpAttachTimeControl = &LinePlayback::AttachChoreTimeControl;
    lines.mpAttachContributionControl = &LinePlayback::AttachChoreContributionControl;
    lines.mpPlaySound = &LinePlayback::PlayVoiceSound;
    lines.mpPlayVoiceEvent = &LinePlayback::PlaySpeakerVoiceEvent;
    // The event a line's chore track plays learns the line's voice data and id.
    SoundVoiceLine::SetReader(&LinePlayback::ReadVoiceLineHandle);
    lines.mpHasTalkAnimation = &HasTalkAnimation;
    lines.mpFindMouthSubstitute = &LinePlayback::FindChoreMouthSubstitute;
    lines.mpIsLipSyncModuleOn = &IsLipSyncModuleOn;
    lines.mpHasLipSyncModule = &HasLipSyncModule;
    lines.mpStartLipSync = &StartLipSync;
    lines.mpPlayAnimation = &PlayLineAnimation;
    lines.mpPlayTalkProperty = &PlayTalkProperty;
    LinePlayback::SetHooks(lines);
    ChoreResource::RegisterTrackKind({GetMetaClassDescription<LanguageRes>(), true, &IsLineSilent});
    ChoreResource::RegisterTrackKind(
        {GetMetaClassDescription<LanguageResource>(), true, &IsLanguageResourceSilent});
    ChoreResource::SetLipSyncLeadSettingsHook(&LipSyncLeads);
    // A line's length is its voice's as the sound system's wave maps list it.
    DialogHooks dialog = DialogServices::GetHooks();
    if (!dialog.mpGetRegisteredVoiceLength)
        dialog.mpGetRegisteredVoiceLength = &SoundSystem::GetVoiceLengthByName;
    if (!dialog.mpGetRegisteredVoiceLengthById)
        dialog.mpGetRegisteredVoiceLengthById = &SoundSystem::GetVoiceLengthById;
    dialog.mpIsLipSyncTailOn = &IsLipSyncTailOn;
    dialog.mpGetLipSyncTail = &GetLipSyncTail;
    DialogServices::SetHooks(dialog);
    // The preference scripts' set-up ends by applying the stored game language.
    ScriptHooks::SetApplyGameLanguage(&Localization::ApplyPreferredLanguage);
    ScriptHooks::RegisterType(ScriptHooks::eType_LanguageResProxy,
                              GetMetaClassDescription<LanguageResProxy>());
    ScriptHooks::ResetServices reset = ScriptHooks::GetResetServices();
    reset.mpShutdownSubtitles = &Subtitle::ResetAll;
    reset.mpSubtitleCallbacks = [](int32_t index) -> CallbackList* {
        switch (index) {
            case 0:
                return &Subtitle::GetCreateCallback();
            case 1:
                return &Subtitle::GetDestroyCallback();
            case 2:
                return &Subtitle::GetBeginSequenceCallback();
            case 3:
                return &Subtitle::GetEndSequenceCallback();
            default:
                return nullptr;
        }
    };
    ScriptHooks::SetResetServices(reset);
    Subtitle::Install();
    LuaLanguage::BindScriptFunctions();
    LuaLocalization::BindScriptFunctions();
    LuaDevTools::BindScriptFunctions();
    EngineSteps::SetSlot(ePhase_Initialize, "32", &LanguagesStep);
    EngineSteps::ChainSlot(ePhase_Shutdown, "21", &LanguagesShutdownStep, &gSharedShutdownStep);
    EngineSteps::SetSlot(ePhase_Shutdown, "11", &LanguageDatabase::ReleaseCurrent);
    EngineSteps::SetSlot(ePhase_Shutdown, "26", &NoteCategory::ClearAll);
    DlgEngine::Install();
    LegacyDialogRuntime::Install();
    // The legacy dialogs' and language resources' acting commands and speakers.
    DialogActing::Install();
    DlgAnimatedValues::Install();
    // The text objects read dialog-graph texts and the language direction through render's seams.
    DlgTextSources::Register();
    EngineSteps::ChainSlot(ePhase_Initialize, "53", &DialogManagersStep, &gDialogManagerStep);
    DefaultModuleFiles::SetWriter("dialog", &CreateDialogModulePropFile);
    DefaultModuleFiles::SetWriter("project_lang", &LanguageRegister::WriteProjectFile);
    AgentModules::SetSetupRoutine("dialog", &DialogModuleAttach);
}

}  // namespace DialogEngine
