// The element instances' shared base, the run (DialogInstance) with its
// shared background chores and choice queries, and the dialog level with its
// branch stack.
#include "gameengine/dialog/legacyrun/dialoginstance.h"

#include <algorithm>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/legacyrun/legacycontainers.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/scriptmanager.h"

// ---- the shared base --------------------------------------------------------------------

template <class T>
DialogBaseInstance<T>::DialogBaseInstance(T* element, const String& stateKey, int32_t dialogID, int32_t priority)
    : mpElement(element), mInstanceName(stateKey), miDialogInstanceID(dialogID), miPriority(priority) {
    // Without a key the element's UID in decimal becomes the name, so UID 4021 gives "4021".
    // Instances of the same element made this way share one runtime state entry.
    if (mInstanceName.empty() && element) mInstanceName = String::Format("%u", element->mUID);
}

template <class T>
DialogBaseInstance<T>::~DialogBaseInstance() {
    // Derived destructors have already run here. They must stop the background chore themselves,
    // since the release below clears the element that the chore's name is read from.
    ReleaseRuntimeState();
}

template <class T>
void DialogBaseInstance<T>::ReleaseRuntimeState() {
    // The element is not used from here on.
    mpElement = nullptr;
    PropertySet* runtime = DialogManager::GetRuntimeState();
    if (!runtime) return;
    const Symbol key(mInstanceName.c_str());
    if (!runtime->ExistKey(key, false)) return;
    PropertySet* state = runtime->GetKeyPropertySetValue(key, false);
    if (!state) return;
    // A set with keys of its own is pruned and its name queued for a later check; a set with none
    // is removed right away.
    if (state->GetKeyCount() > 0) {
        // Keys equal to what the set inherits go now; the set itself stays
        // until the manager's next update finds it empty.
        state->RemoveRedundantKeys();
        DialogManager::Get().mStateCheckNames.push_back(mInstanceName);
    } else {
        runtime->RemoveKey(key);
    }
}

template <class T>
MetaClassDescription* DialogBaseInstance<T>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogBaseInstance<T>>();
}

// Creates the state set on first use. The element's default properties become its parent at that
// moment, so a set that already exists is returned without touching its parents.
template <class T>
Ptr<PropertySet> DialogBaseInstance<T>::GetStateProps() {
    PropertySet* runtime = DialogManager::GetRuntimeState();
    if (!runtime) return nullptr;
    const Symbol key(mInstanceName.c_str());
    if (PropertySet* state = runtime->GetKeyPropertySetValue(key, false)) return state;
    runtime->SetKeyValue(key, PropertySet());
    // Fetched again because the set passed above was a temporary; callers need the one held by the
    // runtime state.
    PropertySet* state = runtime->GetKeyPropertySetValue(key, false);
    if (state && mpElement) {
        const Handle<PropertySet> defaults = mpElement->GetDefaultProperties();
        if (!defaults.IsEmpty()) state->AddParent(defaults);
    }
    return state;
}

template <class T>
bool DialogBaseInstance<T>::HasStateProps() const {
    PropertySet* runtime = DialogManager::GetRuntimeState();
    return runtime && runtime->ExistKey(Symbol(mInstanceName.c_str()), false);
}

template <class T>
void DialogBaseInstance<T>::RunScript(const String& text) {
    // Installed dialog data is trusted game data: its scripts run as written.
    if (!text.empty()) ScriptManager::RunString(text, false);
}

// An id of -1 marks an instance that belongs to no run. The run is looked up by id on each call,
// and callers test for null.
template <class T>
DialogInstance* DialogBaseInstance<T>::GetRun() const {
    return miDialogInstanceID == -1 ? nullptr : DialogManager::Get().FindInstance(miDialogInstanceID);
}

// Two flags record the outcome. The request flag says the chore resolved and was asked for, which
// blocks repeats; the started flag says this instance made a start call that it must match with a
// stop. A false return for a missing chore leaves both clear, so a later call tries again.
template <class T>
bool DialogBaseInstance<T>::StartBackgroundChore() {
    if (mbBGChoreRequested || !mpElement || mpElement->mhBackgroundChore.IsEmpty()) return false;
    if (HandleObjectInfo* info = mpElement->mhBackgroundChore.GetObjectInfo()) info->EnsureIsLoaded();
    if (!mpElement->mhBackgroundChore.GetObject()) return false;
    const Symbol name = mpElement->mhBackgroundChore.GetObjectName();
    DialogInstance* run = GetRun();
    // Without the version 2 flag, a chore the run already plays is left alone. If a dialog and its
    // branch name the same chore, the branch then starts nothing and its stop does nothing. With
    // the flag, the branch adds its own priority and later takes one off.
    if (run && ((DialogManager::Get().mBehaviorFlags & DialogManager::eBGChoreBehaviorVersion2) ||
                !run->HasBGChore(name))) {
        run->StartBGChore(name, miPriority);
        mbBGChoreStarted = true;
    }
    mbBGChoreRequested = true;
    return true;
}

template <class T>
void DialogBaseInstance<T>::StopBackgroundChore() {
    // An instance that merely found the chore playing must not stop it for the one that started
    // it.
    if (!mbBGChoreStarted) return;
    // A chore that no longer resolves is asked to stop under the empty name.
    Symbol name;
    if (mpElement && !mpElement->mhBackgroundChore.IsEmpty()) {
        if (HandleObjectInfo* info = mpElement->mhBackgroundChore.GetObjectInfo()) info->EnsureIsLoaded();
        if (mpElement->mhBackgroundChore.GetObject()) name = mpElement->mhBackgroundChore.GetObjectName();
    }
    if (DialogInstance* run = GetRun()) run->StopBGChore(name);
    mbBGChoreStarted = false;
}

// The template bodies live in this source file, so other files link against these instantiations.
// A further element kind needs a line here.
template class DialogBaseInstance<DialogDialog>;
template class DialogBaseInstance<DialogBranch>;
template class DialogBaseInstance<DialogItem>;

// ---- the dialog level -------------------------------------------------------------------

DialogDialogInstance::DialogDialogInstance(DialogDialog* dialog, const String& stateKey, int32_t dialogID,
                                           int32_t priority, const String& startBranch)
    : DialogBaseInstance<DialogDialog>(dialog, stateKey, dialogID, priority) {
    // A null dialog or an unknown branch name leaves the stack empty, which Start turns into a
    // finished dialog.
    if (!dialog) return;
    DialogBranch* branch = dialog->FindBranchByName(startBranch.empty() ? String("start") : startBranch);
    if (branch) PushBranch(branch);
}

DialogDialogInstance::~DialogDialogInstance() {
    StopBackgroundChore();
    DeleteBranchInstances();
}

void DialogDialogInstance::PushBranch(DialogBranch* branch) {
    // The new branch's place is taken first: its priority counts it.
    mBranchInstances.emplace_back();
    mBranchInstances.back() =
        std::make_unique<DialogBranchInstance>(branch, String(), miDialogInstanceID, GetBranchPriority());
}

// Levels are 20 apart, and items play 10 above their branch. With a dialog priority of 100, the
// first branch gets 120 and its items 130, the second 140 and 150, so a stacked branch outranks
// the items below it.
int32_t DialogDialogInstance::GetBranchPriority() const { return miPriority + 20 * int32_t(mBranchInstances.size()); }

DialogBranchInstance* DialogDialogInstance::GetTopBranch() const {
    return mBranchInstances.empty() ? nullptr : mBranchInstances.back().get();
}

// The flag is picked up by the run's Update, which then deletes its dialog instances and ends the
// run.
void DialogDialogInstance::Finish() {
    StopBackgroundChore();
    DeleteBranchInstances();
    mbFinished = true;
}

// Enters whatever branch is on top, both at the start and after a push or pop. A branch returned
// to goes through Enter again, where its one-time steps are skipped.
void DialogDialogInstance::Start() {
    if (mBranchInstances.empty()) {
        Finish();
        return;
    }
    StartBackgroundChore();
    GetTopBranch()->Enter();
}

void DialogDialogInstance::Update() {
    DialogBranchInstance* top = GetTopBranch();
    if (!top) return;
    top->Update();
    // The branch's update can run scripts that change the stack, so the top is fetched again
    // before its exit code is read.
    top = GetTopBranch();
    if (!top) return;
    if (top->mExitCode == 1) {
        PopBranch();
    } else if (top->mExitCode == 2) {
        Finish();
    } else if (top->mExitCode == 0) {
        if (top->mState == DialogBranchInstance::eState_Exited) {
            PopBranch();
        } else if (top->mState == DialogBranchInstance::eState_Jump) {
            DialogBranch* next = mpElement ? mpElement->FindBranchByName(top->mExitBranchLink) : nullptr;
            // A link to a branch the dialog lacks counts as leaving the current branch.
            if (!next) {
                PopBranch();
                return;
            }
            // A chore not marked to persist stops while another branch is on top. Clearing the
            // request lets Enter start it again on return.
            if (top->mbBGChoreStarted && top->mpElement && !top->mpElement->mPersistBGChore) {
                top->StopBackgroundChore();
                top->mbBGChoreRequested = false;
            }
            // The branch jumped from stays on the stack beneath the new one and is entered again
            // when that one is popped.
            PushBranch(next);
            Start();
        }
    }
}

void DialogDialogInstance::PopBranch() {
    if (mBranchInstances.empty()) {
        Finish();
        return;
    }
    // Moved off the stack before it is destroyed, so its teardown finds the stack without it. With
    // two branches stacked, the lower one is then entered; popping the last leaves Start to finish
    // the dialog.
    std::unique_ptr<DialogBranchInstance> top = std::move(mBranchInstances.back());
    mBranchInstances.pop_back();
    top.reset();
    Start();
}

// Replaces the whole stack but does not enter the branch; that waits for the next Start. An
// unknown name leaves the stack empty.
void DialogDialogInstance::SetBranch(const String& branchName) {
    DeleteBranchInstances();
    DialogBranch* branch = mpElement ? mpElement->FindBranchByName(branchName) : nullptr;
    if (branch) PushBranch(branch);
}

void DialogDialogInstance::DeleteBranchInstances() {
    // From the first branch entered to the current one; a branch's teardown
    // may not reach back into the stack it leaves.
    std::vector<std::unique_ptr<DialogBranchInstance>> stack;
    stack.swap(mBranchInstances);
    // Reset one by one because a vector's own destructor promises no order of destruction.
    for (std::unique_ptr<DialogBranchInstance>& branch : stack)
        branch.reset();
}

void DialogDialogInstance::Suspend() {
    if (mbSuspended) return;
    StopBackgroundChore();
    mbBGChoreRequested = false;
    mbSuspended = true;
    for (auto& branch : mBranchInstances)
        branch->Suspend();
}

void DialogDialogInstance::Resume() {
    if (!mbSuspended) return;
    StartBackgroundChore();
    // The dialog's chore starts first and the branches follow from bottom to top, so priorities
    // stacked on a shared chore end with the topmost branch's.
    for (auto& branch : mBranchInstances)
        branch->Resume();
    mbSuspended = false;
}

// ---- the run ----------------------------------------------------------------------------

namespace {

// The default for the run's new-choice function, which a branch calls each time it has built a
// list of choices to offer.
void OfferChoices(int32_t id) { DialogUI::Call(DialogUI::Get().mNewChoiceCallbacks, id); }

}  // namespace

DialogInstance::DialogInstance(const Handle<DialogResource>& resource, int32_t id)
    : mhResource(resource), mpNewChoiceFn(&OfferChoices), mID(id) {}

DialogInstance::~DialogInstance() {
    if (auto end = DialogManager::GetHooks().mpEndActingStatusesForDialog) end(mID);
    // The names are copied first because StopBGChore can erase entries from the map, which would
    // invalidate an iterator walking it.
    std::vector<Symbol> names;
    for (const auto& entry : mBGChores)
        names.push_back(entry.first);
    for (Symbol name : names)
        StopBGChore(name);
    DeleteDialogInstances();
    mpSoloItemInstance.reset();
    mpNewChoiceFn = nullptr;
    mBGChores.clear();
}

// Compares the names of the elements, not the map keys, so it scans the list instead of using the
// map's lookup.
DialogDialogInstance* DialogInstance::FindDialogInstance(const String& dialogName) {
    for (const auto& [name, instance] : mDialogInstances)
        if (instance->mpElement && instance->mpElement->mName.IsEqualLowered(dialogName)) return instance;
    return nullptr;
}

// The dialog must not be null, since its name is the map key. The map owns the raw pointer; an
// instance already held under that name is deleted and replaced.
DialogDialogInstance* DialogInstance::CreateDialogInstance(DialogDialog* dialog, const String& startBranch) {
    auto* instance = new DialogDialogInstance(dialog, String(), mID, DialogManager::kSoloItemPriority, startBranch);
    DialogDialogInstance*& slot = mDialogInstances[dialog->mName];
    delete slot;
    slot = instance;
    return instance;
}

void DialogInstance::DeleteDialogInstances() {
    std::map<String, DialogDialogInstance*> instances;
    // Emptied before the deletions, so a lookup made during teardown finds no half-destroyed
    // instance.
    instances.swap(mDialogInstances);
    for (auto& entry : instances)
        delete entry.second;
}

void DialogInstance::StartDialog(const String& dialogName, const String& startBranch) {
    // A solo item and a dialog do not play together; while a solo item exists the request is
    // dropped.
    if (mpSoloItemInstance) return;
    DialogResource* resource = GetResource();
    DialogDialog* dialog = resource ? resource->FindDialogByName(dialogName) : nullptr;
    // A dialog the resource lacks ends the run, as a resource that does not load does.
    if (!dialog) {
        End();
        return;
    }
    // Set before Start, so scripts and callbacks fired while the branch is entered already find
    // this dialog as the current one.
    mCurrentDialogName = dialogName;
    DialogDialogInstance* instance = FindDialogInstance(dialogName);
    // An existing instance keeps its stack and the start branch is ignored. That is how a branch
    // chosen earlier through SetActiveBranch survives until the dialog starts.
    if (!instance) instance = CreateDialogInstance(dialog, startBranch);
    instance->Start();
}

void DialogInstance::Update() {
    if (DialogDialogInstance* dialog = GetCurrentDialogInstance()) {
        dialog->Update();
        if (dialog->mbFinished) {
            // The instances go before End, so completion callbacks no longer find a dialog in the
            // run. The local pointer is dangling from here on.
            DeleteDialogInstances();
            End();
        }
    }
    if (DialogItemInstance* item = mpSoloItemInstance.get()) {
        if (item->mbAdvanceRequested) {
            if (Subtitle* subtitle = Subtitle::FindByDlgInstance(mID)) subtitle->RequestAdvance();
            item->mbAdvanceRequested = false;
        }
        if (item->mbExchangeDone) item->FinishExchange();
        if (item->mbItemDone) {
            mpSoloItemInstance.reset();
            End();
        }
    }
}

void DialogInstance::End() {
    int32_t id = DialogManager::Get().GetInstanceID(this);
    // If the manager no longer lists this run, its own id is reported instead.
    if (id == -1) id = mID;
    mCompletionCallbacks.Call(&id, GetMetaClassDescription<int32_t>());
    // Set after the callbacks, which therefore still see the run as unfinished.
    mbFinished = true;
    mCurrentDialogName.clear();
}

void DialogInstance::SetActiveBranch(const String& dialogName, const String& branchName) {
    DialogDialogInstance* instance = FindDialogInstance(dialogName);
    if (!instance) {
        DialogResource* resource = GetResource();
        DialogDialog* dialog = resource ? resource->FindDialogByName(dialogName) : nullptr;
        if (!dialog) return;
        // The new instance first stacks its "start" branch if there is one; SetBranch below then
        // replaces it. Nothing is entered, and the current dialog name stays as it was.
        instance = CreateDialogInstance(dialog, String());
    }
    instance->SetBranch(branchName);
}

DialogDialogInstance* DialogInstance::GetCurrentDialogInstance() {
    return mCurrentDialogName.empty() ? nullptr : FindDialogInstance(mCurrentDialogName);
}

DialogBranchInstance* DialogInstance::GetActiveBranchInstance() {
    DialogDialogInstance* dialog = GetCurrentDialogInstance();
    return dialog ? dialog->GetTopBranch() : nullptr;
}

// A solo item takes precedence over the current item of the active branch.
DialogItemInstance* DialogInstance::GetCurrentItemInstance() {
    if (mpSoloItemInstance) return mpSoloItemInstance.get();
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->mpCurrentItem.get() : nullptr;
}

// ---- choices ----------------------------------------------------------------------------

DialogItem* DialogInstance::ChoiceAt(int32_t index) {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    // With three items offered, indexes 0 to 2 are valid; anything else gives null, which the
    // choice queries turn into an empty answer.
    if (!branch || index < 0 || index >= int32_t(branch->mOfferedItems.size())) return nullptr;
    return branch->mOfferedItems[size_t(index)];
}

int32_t DialogInstance::GetNumChoices() {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? int32_t(branch->mOfferedItems.size()) : 0;
}

String DialogInstance::GetChoiceDispText(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (!item) return String();
    DialogBranchInstance* branch = GetActiveBranchInstance();
    // A temporary instance that is never begun, built with the id and priority PlayItem would use.
    // The branch needs no null test because ChoiceAt has already found an item in it.
    DialogItemInstance probe(item, String(), branch->miDialogInstanceID, branch->miPriority + 10);
    return probe.GetDisplayText();
}

String DialogInstance::GetChoiceFirstLine(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (!item) return String();
    DialogBranchInstance* branch = GetActiveBranchInstance();
    DialogItemInstance probe(item, String(), branch->miDialogInstanceID, branch->miPriority + 10);
    const int32_t n = probe.GetNumExchanges();
    const int32_t current = probe.GetCurrentExchangeIndex();
    if (n == 0 || current < 0 || current >= n) return String();
    DialogExchange* exchange = probe.ExchangeAt(current);
    // When the current exchange is missing or hidden, the probe moves on to another; if it cannot,
    // there is no line to show. The index is read again afterwards because it may have changed.
    if (!(exchange && exchange->IsVisible()) && !probe.AdvanceExchange()) return String();
    exchange = probe.ExchangeAt(probe.GetCurrentExchangeIndex());
    if (!exchange || exchange->GetNumLines() == 0) return String();
    DialogLine* line = exchange->GetLine(0);
    return line ? line->mLangResProxy.GetText(true) : String();
}

String DialogInstance::GetChoiceName(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    return item ? item->mName : String();
}

Handle<K7Texture> DialogInstance::GetChoiceTexture(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (!item) return Handle<K7Texture>();
    // The item's own texture is the default; the current exchange's replaces it if that one
    // resolves after loading.
    Handle<K7Texture> texture = item->mhTexture;
    DialogBranchInstance* branch = GetActiveBranchInstance();
    DialogItemInstance probe(item, String(), branch->miDialogInstanceID, branch->miPriority + 10);
    const int32_t current = probe.GetCurrentExchangeIndex();
    if (DialogExchange* exchange = probe.ExchangeAt(current)) {
        if (HandleObjectInfo* info = exchange->mhTexture.GetObjectInfo()) info->EnsureIsLoaded();
        if (exchange->mhTexture.GetObject()) texture = exchange->mhTexture;
    }
    return texture;
}

Symbol DialogInstance::GetChoiceUserdata(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    return item ? item->mUserData : Symbol();
}

void DialogInstance::SelectChoice(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    DialogBranchInstance* branch = GetActiveBranchInstance();
    if (!item || !branch) return;
    branch->PlayItem(item);
    // Marks the item as neither enter nor exit, so its end sets neither of those flags and the
    // branch can go on to a new cycle. The offered list stays filled until the item is done.
    branch->mLastItemKind = DialogBranchInstance::eKind_Choice;
}

void DialogInstance::ExchangeTimedOut() {
    if (DialogItemInstance* item = GetCurrentItemInstance()) item->EndExchange();
}

// ---- background chores ------------------------------------------------------------------

bool DialogInstance::FadesBackground(Symbol name) {
    Handle<Chore> handle(name);
    Chore* chore = handle.GetObject();
    return chore && chore->mFlags.Test(Chore::eBackgroundFade);
}

// Keeps one controller for each chore name, with a stack of the priorities it was started at.
// Started at 100 and then 120 it plays at 120; one stop returns it to 100, and a second ends it.
void DialogInstance::StartBGChore(Symbol name, int32_t priority) {
    const auto it = mBGChores.find(name);
    if (it != mBGChores.end()) {
        // The newest priority applies even when it is lower than the one before.
        if (it->second.mChorePBC) it->second.mChorePBC->SetPriority(priority);
        it->second.mPriorityStack.Add(priority);
        return;
    }
    BGChoreState& state = mBGChores[name];
    state.mPriorityStack.Add(priority);
    Handle<Chore> handle(name);
    Chore* chore = handle.GetObject();
    const float fade = chore && chore->mFlags.Test(Chore::eBackgroundFade) ? chore->GetBackgroundFadeTime() : 0.0f;
    Ptr<PlaybackController> controller(new PlaybackController());
    state.mChorePBC = controller;
    {
        // The instancing object lives just for this block, so it covers the creation of the
        // chore's instance and nothing after it.
        DialogChoreInstancing instancing(mID);
        // A chore that does not resolve still keeps its entry and controller, so the later stop
        // has something to match.
        if (chore) chore->CreateInstance(Scene::GetBottomScene(), priority, nullptr, controller.get(), false);
    }
    controller->SetLooping(chore && chore->mFlags.Test(Chore::eBackgroundLoop));
    if (fade > 0.0f)
        controller->FadeIn(fade, 0);
    else
        controller->Play();
}

void DialogInstance::StopBGChore(Symbol name) {
    const auto it = mBGChores.find(name);
    if (it == mBGChores.end()) return;
    BGChoreState& state = it->second;
    DArray<int32_t>& stack = state.mPriorityStack;
    // Drops the priority added last, whichever caller is stopping; the name alone identifies the
    // chore, so starts and stops must balance.
    if (stack.GetSize() > 0) --stack.mSize;
    if (stack.GetSize() > 0) {
        if (state.mChorePBC) state.mChorePBC->SetPriority(stack[stack.GetSize() - 1]);
        return;
    }
    if (PlaybackController* controller = state.mChorePBC.get()) {
        // Reached when no priority is left. A chore that no longer resolves counts as not fading
        // and is killed at once.
        if (FadesBackground(name))
            controller->FadeOut(Chore::kBackgroundFadeTime, 0);
        else
            controller->Kill();
    }
    // Comes last because the references taken above point into the erased entry.
    mBGChores.erase(it);
}

bool DialogInstance::HasBGChore(Symbol name) const { return mBGChores.count(name) != 0; }
