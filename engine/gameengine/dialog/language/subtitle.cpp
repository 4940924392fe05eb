// Subtitles: ids, display on a controller, the per-frame shown state with
// its create, destroy and sequence callbacks, advance requests.
#include "gameengine/dialog/language/subtitle.h"

#include <set>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"

namespace {

// Holds what all subtitles share: the live list, the next id, the chores with an open sequence,
// the callback lists and the hooks. A Display call puts a line on a controller, Update then
// compares that controller's contribution with the last one seen and fires the callbacks, and
// EndDisplay undoes it all when the controller stops, another line is displayed or the subtitle is
// destroyed. Callbacks carry only the id, so a subtitle must stay in the list for as long as they
// can fire.
struct State {
    LinkedList<Subtitle, 0> list;
    int32_t nextID = 1;
    std::set<String> openSequences;
    CallbackList create, destroy, beginSequence, endSequence;
    SubtitleHooks hooks;
};

// Built on first use, so a subtitle or callback set up during static initialization elsewhere
// still finds it ready.
State& S() {
    static State state;
    return state;
}

// Wraps from 0x7FFFFFFF to 1, which avoids signed overflow and keeps 0 and negative numbers from
// being handed out.
int32_t After(int32_t id) { return id >= 0x7FFFFFFF ? 1 : id + 1; }

void Fire(CallbackList& list, int32_t id) {
    if (list.IsEmpty()) return;
    list.Call(&id, GetMetaClassDescription<int32_t>());
}

// Destroy callbacks go out unless the subtitle of that id is hidden.
void FireDestroy(int32_t id) {
    Subtitle* found = Subtitle::FindById(id);
    if (!found || !found->IsHidden()) Fire(S().destroy, id);
}

// The set holds chore names, so several subtitles of one chore count as one sequence. With chores
// A and B open, closing A fires nothing and closing B fires the end callback with the id of B's
// subtitle.
void EndSequence(Subtitle& subtitle) {
    Subtitle* found = Subtitle::FindById(subtitle.mID);
    if (found && found->IsHidden()) return;
    auto it = S().openSequences.find(subtitle.mChoreName);
    if (it == S().openSequences.end()) return;
    S().openSequences.erase(it);
    if (S().openSequences.empty()) Fire(S().endSequence, subtitle.mID);
}

PlaybackController* RootOf(PlaybackController* controller) {
    if (!controller || !controller->GetParent()) return controller;
    return controller->GetRootController().get();
}

// A null controller takes the text off the agent. Without the hook nothing is bound and the answer
// is false.
bool BindText(Agent* agent, PlaybackController* controller) {
    const SubtitleHooks& hooks = S().hooks;
    return hooks.mpBindTextObject &&
           hooks.mpBindTextObject(agent, controller, Localization::IsGameLanguageRightToLeft());
}

}  // namespace

Subtitle::Subtitle() { Link(); }

// The copy takes an id of its own from Link, and neither the display agent nor the shown
// contribution is carried over.
Subtitle::Subtitle(const Subtitle& other)
    : Periodic(),
      ListNode<Subtitle, 0>(),
      mhLanguageResource(other.mhLanguageResource),
      mhLanguageRes(other.mhLanguageRes),
      mpLanguageDB(other.mpLanguageDB),
      mDlgInstanceID(other.mDlgInstanceID),
      mChoreName(other.mChoreName),
      mSequenceFlags(other.mSequenceFlags) {
    Link();
    // The database record is locked again: each subtitle lets go of its own lock.
    SetDatabaseInfo(other.mhLanguageDBInfo);
    // The same controller, with a reference of its own; the copy ends its
    // display when the controller stops, as the source does.
    if (other.mpController) {
        mpController = other.mpController;
        // Copying the pointer does not register the copy with the controller, so it needs its own
        // delegate to hear of the stop.
        mpController->GetStopCallbacks().Add(MakeMethodDelegate(this, &Subtitle::OnControllerStopped));
    }
}

// Ids in use are skipped: with nextID 5 and subtitles 5 and 6 alive, this one gets 7 and nextID
// becomes 8. The search runs before the subtitle joins the list, and it would not end if every
// positive id were taken.
void Subtitle::Link() {
    int32_t candidate = S().nextID < 1 ? 1 : S().nextID;
    while (FindById(candidate))
        candidate = After(candidate);
    mID = candidate;
    S().nextID = After(candidate);
    S().list.AddTail(this);
}

Subtitle::~Subtitle() {
    SetDatabaseInfo(nullptr);
    // Must come before the removal from the list, because FireDestroy looks the subtitle up by id
    // to learn whether it is hidden.
    EndDisplay();
    // Link gives ids from 1 up, so 0 means the object never joined the list.
    if (mID != 0) S().list.Remove(this);
}

DialogInstanceRecords::InstanceID* DialogInstanceRecords::NewInstanceID(int32_t id) {
    auto* record = static_cast<InstanceID*>(MetaTypeFunctionsOf<InstanceID>::New());
    if (record) record->mID = id;
    return record;
}

void Subtitle::SetHooks(const SubtitleHooks& hooks) { S().hooks = hooks; }
const SubtitleHooks& Subtitle::GetHooks() { return S().hooks; }

void Subtitle::SetDatabaseInfo(HandleObjectInfo* info) {
    // Without this return, setting the same record again would drop its lock before retaking it.
    if (info == mhLanguageDBInfo) return;
    if (mhLanguageDBInfo) mhLanguageDBInfo->AdjustLockCount(-1);
    mhLanguageDBInfo = info;
    if (info) info->AdjustLockCount(1);
}

void Subtitle::GetController(Ptr<PlaybackController>* out) const {
    if (!out) return;
    out->Clear();
    if (mpController) *out = mpController;
}

// Ends the old display first, so callers must set their new line handles after this call: the
// destroy callback depends on the text and flags of the line that was showing.
void Subtitle::DisplayCommon(const Ptr<PlaybackController>& controller) {
    if (mpController) EndDisplay();
    mpController = controller;
    if (!mpController) return;
    mpController->GetStopCallbacks().Add(MakeMethodDelegate(this, &Subtitle::OnControllerStopped));
    const auto* instance = mpController->GetObjData<DialogInstanceRecords::InstanceID>(
        Symbol(DialogNames::kDialogInstanceName), false);
    // -1 stands for a line without a dialog run, and IsHidden then skips the question to the run.
    mDlgInstanceID = instance ? instance->mID : -1;
}

void Subtitle::DisplayLanguageResource(const Ptr<PlaybackController>& controller,
                                       const Handle<LanguageResource>& line) {
    DisplayCommon(controller);
    mhLanguageResource = line;
    // Only one kind of line is held at a time. HasDisplayText and IsHidden look at
    // mhLanguageResource first, so a leftover there would win over a newer line.
    mhLanguageRes = HandleLock<LanguageRes>();
    mpLanguageDB = nullptr;
    SetDatabaseInfo(nullptr);
}

void Subtitle::DisplayLanguageRes(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line,
                                  LanguageDB* database) {
    DisplayCommon(controller);
    mhLanguageRes = line;
    mhLanguageResource = HandleLock<LanguageResource>();
    mpLanguageDB = database;
    SetDatabaseInfo(database ? database->GetHandleInfo() : nullptr);
    // A second-generation text object follows the game language's direction;
    // its controller stays as it was.
    const SubtitleHooks& hooks = S().hooks;
    // DisplayCommon clears the agent when it ends an earlier display, so this chiefly serves an
    // agent set while the subtitle had no controller.
    if (Agent* shown = mpDisplayAgent.Get(); shown && mhLanguageRes.GetObject() && database &&
                                             hooks.mpSetTextRightToLeft)
        hooks.mpSetTextRightToLeft(shown, Localization::IsGameLanguageRightToLeft());
}

void Subtitle::OnControllerStopped(PlaybackController*) { EndDisplay(); }

// Can be called repeatedly: the controller, the shown contribution and the open sequence are each
// tested and cleared, so a second call fires nothing more.
void Subtitle::EndDisplay() {
    SetDisplayAgent(nullptr);
    if (mpController) {
        // The delegate holds a bare pointer to this subtitle, so it has to go before the
        // controller is released, or a later stop would call into a subtitle that may be gone.
        mpController->GetStopCallbacks().RemoveMethod(this, &Subtitle::OnControllerStopped);
        mpController = nullptr;
    }
    if (mShownContribution > 0.0f) {
        if (HasDisplayText()) FireDestroy(mID);
        mShownContribution = 0.0f;
    }
    // When Update has already seen the contribution fall to zero and closed the sequence, the name
    // is no longer in the set and no second end callback goes out.
    if ((mSequenceFlags & eEndsSequence) && S().openSequences.count(mChoreName)) EndSequence(*this);
}

void Subtitle::SetDisplayAgent(Agent* agent) {
    Agent* shown = mpDisplayAgent.Get();
    if (agent == shown) return;
    // The old agent is unbound before the new one is bound, so the controller's text is not left
    // on both.
    if (shown) BindText(shown, nullptr);
    mpDisplayAgent = agent;
    if (!agent) return;
    // A controller that already has a scene keeps it.
    if (mpController && !mpController->GetScene()) mpController->SetScene(agent->GetScene());
    BindText(agent, mpController.get());
}

bool Subtitle::HasDisplayText() {
    if (LanguageResource* record = mhLanguageResource.GetObject()) {
        // Stripping edits the string in place, so it works on a copy. A line made up only of
        // director's comments counts as having no text.
        String text = record->mText;
        StripDirectorsComments(text);
        return !text.empty();
    }
    if (LanguageRes* line = mhLanguageRes.GetObject()) {
        LanguageDB* database = mpLanguageDB;
        LanguageRes* found = line;
        // The database found here stays local, so without a stored database the lookup is repeated
        // on each call.
        if (!database) found = LanguageDB::FindLanguageRes(line->mID, &database, false);
        if (!found || !database) return false;
        String text = found->GetText(database->GetLocalizeInfo(), false);
        StripDirectorsComments(text);
        return !text.empty();
    }
    return false;
}

// A silent line is normally hidden, but shows when the root controller is in text playback. A line
// flagged to hide subtitles stays hidden either way, and a subtitle without a line counts as
// visible.
bool Subtitle::IsHidden() {
    if (LanguageResource* record = mhLanguageResource.GetObject()) {
        const uint32_t flags = record->mFlags.mFlags;
        bool hidden;
        PlaybackController* root = RootOf(mpController.get());
        if (root && root->TestFlags(PlaybackController::eTextPlayback))
            hidden = (flags & LanguageResource::eHideSubtitles) != 0;
        else
            hidden = (flags & (LanguageResource::eHideSubtitles | LanguageResource::eIsSilent)) != 0;
        // Only the older kind of line asks its dialog run, and an answer of 0 hides it.
        if (!hidden && mDlgInstanceID != -1 && S().hooks.mpGetRunNotifyEnd)
            hidden = S().hooks.mpGetRunNotifyEnd(mDlgInstanceID) == 0;
        return hidden;
    }
    if (LanguageRes* line = mhLanguageRes.GetObject()) {
        if (line->mFlags.Test(LanguageRes::eHideSubtitles)) return true;
        if (!line->mFlags.Test(LanguageRes::eIsSilent)) return false;
        PlaybackController* root = RootOf(mpController.get());
        return !(root && root->TestFlags(PlaybackController::eTextPlayback));
    }
    return false;
}

// Acts on crossings of zero, not on levels: contributions of 0, 0.3, 0.8 and 0 over four frames
// give one create at 0.3 and one destroy at the last. Begin sequence goes out before create, and
// destroy before end sequence.
void Subtitle::Update() {
    if (mpController) {
        const float a = mpController->GetEffectiveContribution();
        const float b = mShownContribution;
        if (b > 0.0f && !(a > 0.0f)) {
            if (HasDisplayText()) FireDestroy(mID);
            if (mSequenceFlags & eEndsSequence) EndSequence(*this);
        }
        if (!(b > 0.0f) && a > 0.0f) {
            if (mSequenceFlags & eBeginsSequence) {
                Subtitle* found = FindById(mID);
                const bool hidden = found && found->IsHidden();
                // Worked out before the insert below, which would make the set non-empty and
                // suppress the callback.
                const bool begin = !S().beginSequence.IsEmpty() && !hidden && S().openSequences.empty();
                // Recorded even when nobody listens for the beginning, so that the end can still
                // be matched.
                if (!hidden) S().openSequences.insert(mChoreName);
                if (begin) Fire(S().beginSequence, mID);
            }
            if (HasDisplayText()) {
                Subtitle* found = FindById(mID);
                if (!found || !found->IsHidden()) Fire(S().create, mID);
            }
        }
        mShownContribution = a;
    }
    if (mbAdvanceRequested && mpController) {
        PlaybackController* root = RootOf(mpController.get());
        // Moves the root by what is left of the line: with a length of 4, a line time of 1.5 and a
        // root time of 10, the root goes to 12.5.
        root->SetTime(root->GetTime() + (mpController->GetLength() - mpController->GetTime()));
        root->SetFlags(PlaybackController::eTimeSetDirectly);
        mbAdvanceRequested = false;
    }
}

Symbol Subtitle::GetAnonName() const {
    return Symbol(String::Format(kAnonNameFormat, static_cast<const void*>(this)));
}

// Picks the showing line with the least time left; on a tie the earlier one in the list wins. It
// only sets a flag, and the jump happens in that subtitle's next Update.
void Subtitle::AdvanceActive() {
    Subtitle* chosen = nullptr;
    float least = 0.0f;
    for (Subtitle* s = S().list.GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s)) {
        if (!s->mpController || !(s->mpController->GetEffectiveContribution() > 0.0f)) continue;
        const float remaining = s->mpController->GetLength() - s->mpController->GetTime();
        if (!chosen || remaining < least) {
            chosen = s;
            least = remaining;
        }
    }
    if (chosen) chosen->mbAdvanceRequested = true;
}

Subtitle* Subtitle::FindById(int32_t id) {
    for (Subtitle* s = S().list.GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s))
        if (s->mID == id) return s;
    return nullptr;
}

// Returns the first match in list order that is showing now. Passing -1 matches lines that have no
// dialog run.
Subtitle* Subtitle::FindByDlgInstance(int32_t dialogInstanceID) {
    for (Subtitle* s = S().list.GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s))
        if (s->mDlgInstanceID == dialogInstanceID && s->mpController &&
            s->mpController->GetEffectiveContribution() > 0.0f)
            return s;
    return nullptr;
}

// Subtitles stay in the list and keep their ids and lines. The loop reads the next link after
// EndDisplay, so a destroy callback must not delete the subtitle being reset.
void Subtitle::ResetAll() {
    for (Subtitle* s = S().list.GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s))
        s->EndDisplay();
}

// Fires no end callbacks, and subtitles that end later find their chore gone and stay quiet too.
void Subtitle::ClearOpenSequences() { S().openSequences.clear(); }
bool Subtitle::IsSequenceOpen(const String& choreName) { return S().openSequences.count(choreName) != 0; }
int32_t Subtitle::GetCount() { return S().list.GetCount(); }
// Takes any number: Link starts from 1 when it is below 1 and steps past ids in use.
void Subtitle::SetNextID(int32_t id) { S().nextID = id; }

CallbackList& Subtitle::GetCreateCallback() { return S().create; }
CallbackList& Subtitle::GetDestroyCallback() { return S().destroy; }
CallbackList& Subtitle::GetBeginSequenceCallback() { return S().beginSequence; }
CallbackList& Subtitle::GetEndSequenceCallback() { return S().endSequence; }

void MetaType<Subtitle>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the class description is given their addresses, which must outlive this call.
    static MetaMemberDescription sMembers[3];
    d->mTypeFunctions = &MetaTypeFunctionsOf<Subtitle>::kTable;
    // Member offsets are measured on a real object. A default-constructed Subtitle would take an
    // id and enter the live list just for this.
    const Subtitle probe(Subtitle::Probe::eProbe);
    const auto at = [&probe](const void* part) {
        return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
    };
    d->AddMember(&sMembers[0], "mpController", at(&probe.mpController), 0x0,
                 GetMetaClassDescription<Ptr<PtrBase>>());
    d->AddMember(&sMembers[1], "mhLanguageResource", at(&probe.mhLanguageResource), 0x0,
                 GetMetaClassDescription<HandleLock<LanguageResource>>());
    d->AddMember(&sMembers[2], "mhLanguageRes", at(&probe.mhLanguageRes), 0x0,
                 GetMetaClassDescription<HandleLock<LanguageRes>>());
}
