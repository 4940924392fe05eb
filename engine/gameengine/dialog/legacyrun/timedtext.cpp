// Timed text: an exchange's lines shown one after another for their voice's
// length or an estimate from their text, or (chore mode) a generated chore
// speaking them.
#include "gameengine/dialog/legacyrun/timedtext.h"

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

bool gUseCreateChores = false;
// Goes up before each use in BuildChore, so two chores built from one exchange get different names
// in the object cache.
int32_t gGeneratedCount = 0;

// The text a line shows: without its director's comments and markup, trimmed.
String VisibleText(const LanguageResource& line) {
    String text = line.mText;
    StripDirectorsComments(text);
    return text;
}

// A null line is not an action line. The constructor therefore keeps an entry for it, while
// BuildChore has to test for null itself.
bool IsActionLine(DialogLine* line) {
    return line && LegacyDialogServices::IsActionActor(line->mLangResProxy.GetPrefix(false));
}

// Looks the id up in whichever database is current at the call. The result is null without an id,
// without a current database, or when that database has no such record.
LanguageResource* Resolve(const std::optional<int32_t>& id) {
    if (!id) return nullptr;
    LanguageDatabase* database = LanguageDatabase::GetCurrent().GetObject();
    return database ? database->FindResource(*id) : nullptr;
}

}  // namespace

bool* TimedText::UseCreateChoresFlag() { return &gUseCreateChores; }

// Chore mode leaves mbReady false until the chore's controller stops, so Update waits for the
// whole chore. Line mode sets it true at once, so that the first Update starts the first line.
TimedText::TimedText(int32_t dialogID, DialogExchange* exchange) : mDlgInstanceID(dialogID) {
    mbChoreMode = gUseCreateChores;
    if (mbChoreMode) {
        mhChore = BuildChore(exchange);
        Chore* chore = mhChore.GetObject();
        if (!chore) {
            // Nothing to play: the run hears of the exchange's end at the
            // first update, as an exchange without lines does in line mode.
            mbReady = true;
            return;
        }
        mpChoreController = new PlaybackController();
        mpChoreController->SetFlags(PlaybackController::eTextPlayback);
        mpChoreController->SetTime(0.0f);
        mpChoreController->SetContribution(1.0f);
        // Registered before the instance is made and played, so that a stop reported during either
        // call is not missed.
        mpChoreController->GetStopCallbacks().Add(MakeMethodDelegate(this, &TimedText::OnControllerStopped));
        mpChoreController->AddObjData<Chore>(chore, Symbol(kGeneratedChoreName));
        {
            // The inner scope limits this object to the CreateInstance call; it is gone before
            // Play.
            DialogChoreInstancing instancing(dialogID);
            chore->CreateInstance(Scene::GetBottomScene(), kChorePriority, nullptr, mpChoreController.get(),
                                  false);
        }
        mpChoreController->Play();
        return;
    }

    // This one controller serves all lines in turn; UpdateLines rewinds it and gives it a new
    // length for each.
    mpController = new PlaybackController();
    mpController->SetTime(0.0f);
    mpController->SetContribution(1.0f);
    mpController->GetStopCallbacks().Add(MakeMethodDelegate(this, &TimedText::OnControllerStopped));
    mpSubtitle = std::make_unique<Subtitle>();
    if (auto* tag = DialogInstanceRecords::NewInstanceID(mDlgInstanceID))
        mpController->AddObjData(tag, Symbol(DialogNames::kDialogInstanceName));
    // Keeps the text line indices in step with mLines, which has no action lines. With an action
    // line followed by two spoken lines, skipped is 1, and the spoken lines at 1 and 2 get the
    // indices 0 and 1.
    int32_t skipped = 0;
    const int32_t count = exchange ? exchange->GetNumLines() : 0;
    for (int32_t i = 0; i < count; ++i) {
        DialogLine* line = exchange->GetLine(i);
        if (IsActionLine(line)) {
            ++skipped;
            continue;
        }
        LanguageResource* record = line ? line->mLangResProxy.GetResource() : nullptr;
        // A line without a record still takes an entry. Dropping it would shift the later
        // positions away from mFirstTextLine and mLastTextLine.
        mLines.push_back(record ? std::optional<int32_t>(record->GetId()) : std::nullopt);
        if (record && !VisibleText(*record).empty()) {
            mLastTextLine = i - skipped;
            if (mFirstTextLine == -1) mFirstTextLine = i - skipped;
        }
    }
    // Stays fixed while mLines shrinks; UpdateLines takes the difference as the index of the line
    // to play.
    mLineCount = int32_t(mLines.size());
    mbReady = true;
}

TimedText::~TimedText() {
    if (mpController) {
        // Others may still hold the controller through their own Ptr, so the callback has to go
        // before this object does, or a later stop would call into freed memory.
        mpController->GetStopCallbacks().RemoveMethod(this, &TimedText::OnControllerStopped);
        mpController = nullptr;
    }
    mpSubtitle.reset();
    mLines.clear();
    if (mpChoreController) {
        mpChoreController->GetStopCallbacks().RemoveMethod(this, &TimedText::OnControllerStopped);
        // Done while mpChoreController is still held, because that controller owns the chore. The
        // chore is fetched from the controller's object data, under the name the constructor gave
        // it.
        if (Chore* chore = mpChoreController->GetObjData<Chore>(Symbol(kGeneratedChoreName), false))
            chore->SetSelfHandleInfo(HandleBase());
        mpChoreController = nullptr;
    }
    mhChore = Handle<Chore>();
}

LanguageResource* TimedText::GetLine(int32_t index) const {
    return index >= 0 && index < int32_t(mLines.size()) ? Resolve(mLines[size_t(index)]) : nullptr;
}

// Only marks the text as ready. The next line, or the report to the run, waits for the next
// Update, so no work is done inside the controller's callback.
void TimedText::OnControllerStopped(PlaybackController*) { mbReady = true; }

// With mLines emptied, the next pass of UpdateLines finds nothing to play and reports the end. The
// remaining lines are never shown.
void TimedText::OnDialogEnd() {
    if (mpSubtitle) mpSubtitle->RequestAdvance();
    if (mbChoreMode && mpChoreController) mpChoreController->DoStop();
    mLines.clear();
}

void TimedText::TellRunDone() {
    // Once: a later report would end whatever exchange the run plays by then.
    if (!mbDone)
        if (DialogInstance* run = DialogManager::Get().FindInstance(mDlgInstanceID)) run->ExchangeTimedOut();
    // Set even when the run was not found, so the text still counts as done after its dialog has
    // gone.
    mbDone = true;
}

void TimedText::Update() {
    if (!mbReady) return;
    if (mbChoreMode) {
        // mbReady stays true in chore mode, so this is reached on each later update; mbDone keeps
        // the report to one.
        TellRunDone();
        return;
    }
    UpdateLines();
}

// Runs once per finished line: clears away the old line, then starts the next one that resolves or
// reports the end.
void TimedText::UpdateLines() {
    // Destroys the old subtitle before the new one is constructed; the assignment alone would
    // construct the new one first.
    mpSubtitle.reset();
    mpSubtitle = std::make_unique<Subtitle>();
    mpController->Stop();
    mpController->SetTime(0.0f);
    // Has to be worked out before the loop below pops entries. With 3 lines in all and 2 left,
    // next is 1. After OnDialogEnd it equals mLineCount, which matches neither text index.
    const int32_t next = mLineCount - int32_t(mLines.size());
    // When just one line has visible text, both indices are equal and its subtitle gets both
    // flags.
    if (mFirstTextLine != -1 && mFirstTextLine == next) mpSubtitle->mSequenceFlags |= Subtitle::eBeginsSequence;
    if (mLastTextLine != -1 && mLastTextLine == next) mpSubtitle->mSequenceFlags |= Subtitle::eEndsSequence;

    LanguageResource* line = nullptr;
    // Entries that do not resolve are passed over within the same update. Each is popped whether
    // it resolves or not, so the loop ends.
    while (!mLines.empty() && !line) {
        line = Resolve(mLines.front());
        mLines.pop_front();
    }
    if (!line) {
        TellRunDone();
        // Nothing is playing now that could set it again by stopping, so later updates return
        // early.
        mbReady = false;
        return;
    }
    // The estimate holds only if no voice object can be had; otherwise the voice's own length
    // replaces it below.
    float length = DialogSettings::EstimateTextLength(VisibleText(*line).size());
    const Handle<SoundData> voice = line->GetVoiceDataHandle();
    if (HandleObjectInfo* info = voice.GetObjectInfo()) info->EnsureIsLoaded();
    if (SoundData* sound = voice.GetObject()) {
        length = sound->GetLength();
        // Without a sound system the line is silent but still lasts as long as its voice.
        if (SoundSystem::IsCreated()) {
            HandleAndSoundEventName asset;
            asset.SetResource(voice.GetObjectInfo());
            ThreePtrRecord options;
            options.mpController = mpController;
            SoundSystem::Play(asset, options);
        }
    }
    mpController->SetLength(length);
    // The controller is reused, so the finished mark of the previous line must be gone before
    // Play.
    mpController->ClearFlags(PlaybackController::eFinished);
    mpSubtitle->DisplayLanguageResource(mpController, Handle<LanguageResource>(line->mResourceName));
    mpController->Play();
    ApplyLineAnimation(line, mpController);
    // Cleared last, so that a stop reported during the rewind above is not taken for the end of
    // the new line.
    mbReady = false;
}

Handle<Chore> TimedText::BuildChore(DialogExchange* exchange) {
    if (!exchange) return Handle<Chore>();
    DCArray<LanguageResProxy> lines;
    for (int32_t i = 0; i < exchange->GetNumLines(); ++i) {
        DialogLine* line = exchange->GetLine(i);
        if (!line || IsActionLine(line)) continue;
        lines.PushBack(LanguageResProxy(line->mLangResProxy.mLangID));
    }
    // For an exchange with mUID 42 and a first build, the name is timedtext_42_1.chore.
    const String name = String::Format("timedtext_%u_%d.chore", exchange->mUID, ++gGeneratedCount);
    Chore* chore = DlgConversation::BuildLineChore(lines, name);
    if (!chore) return Handle<Chore>();
    // The controller it plays under owns it (as its object data); the cache
    // record, out of the table, lives as long as handles to it do.
    Handle<Chore> handle;
    HandleObjectTable::CreateInfo(handle, Symbol(name.c_str()), chore, GetMetaClassDescription<Chore>(), false);
    chore->SetSelfHandleInfo(handle);
    return handle;
}

// Finds the speaker from the line's prefix: actor to agent name, then through the chore agent
// remap if it has an entry. Returns false, with nothing applied, when the agent, its animation
// manager or the animation is missing.
bool TimedText::ApplyLineAnimation(LanguageResource* line, const Ptr<PlaybackController>& controller) {
    if (!line || !controller) return false;
    String agentName = LegacyDialogServices::ActorToAgent(line->mPrefix);
    const Map<String, String>& remap = DialogManager::Get().GetChoreAgentRemap();
    const auto mapped = remap.find(agentName);
    if (mapped != remap.end()) agentName = mapped->second;
    Agent* agent = Agent::FindAgent(Symbol(agentName.c_str()));
    AnimationManager* manager = agent ? AnimationManager::GetForAgent(agent, false) : nullptr;
    const Handle<Animation> animation = line->GetAnimationHandle();
    if (HandleObjectInfo* info = animation.GetObjectInfo()) info->EnsureIsLoaded();
    Animation* loaded = animation.GetObject();
    if (!agent || !manager || !loaded) return false;
    manager->ApplyAnimation(controller.get(), loaded, 0xFFFFFFFFu, HandleBase());
    return true;
}
