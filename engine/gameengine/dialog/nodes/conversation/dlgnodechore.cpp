// Chore and idle nodes and the chore player.
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"

#include <algorithm>
#include <cmath>

#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Matched by ReadCrossfadeTime against the end of each agent's name, with case counting.
constexpr const char* kSceneAgentSuffix = ".scene";
const Symbol kCrossfadeValue("Chore Crossfade");
// StartChore attaches the generated chore to its controller under this name, and
// GetGeneratedChoreName hands the same name out, so both sides agree on the key.
const Symbol kGeneratedChoreName("Exchange-generated chore");

// The instancing run's id, set for one scope and back to -1 on every way out.
class InstantiatingRun {
public:
    explicit InstantiatingRun(int32_t id) {
        if (DlgManager* manager = DlgManager::GetManager()) manager->mInstantiatingRunID = id;
    }
    // The manager is looked up again here rather than kept from the constructor, so no pointer is
    // held across the scope and a missing manager is simply skipped.
    ~InstantiatingRun() {
        if (DlgManager* manager = DlgManager::GetManager()) manager->mInstantiatingRunID = -1;
    }
    // A copy's destructor would put the id back to -1 while the first object was still in scope.
    InstantiatingRun(const InstantiatingRun&) = delete;
    InstantiatingRun& operator=(const InstantiatingRun&) = delete;
};

bool EndsWith(const String& text, const char* suffix) {
    const size_t length = std::char_traits<char>::length(suffix);
    // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
    // than the suffix. With "room.scene" and ".scene", 10 - 6 = 4 is where the compare starts.
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

}  // namespace

// ---- nodes ------------------------------------------------------------------------------

DlgNodeChore::DlgNodeChore() = default;
DlgNodeChore::~DlgNodeChore() = default;
MetaClassDescription* DlgNodeChore::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeChore>();
}
Ptr<DlgNodeInstance> DlgNodeChore::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceChore>(context, dlg, this);
}

int32_t DlgNodeChore::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData) {
    return Meta::DefaultSerialize(object, d, m, userData) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

namespace DlgConversation {

Symbol GetGeneratedChoreName() { return kGeneratedChoreName; }

int32_t PreloadChore(const HandleBase& chore, void* userData) {
    // A node with no chore set has nothing to load, which counts as success.
    if (chore.IsEmpty()) return eMetaOp_Succeed;
    AsyncLoadRequest request;
    // The preload operation's parameter is a float priority; the loads rank by whole numbers.
    if (userData) {
        const float priority = *static_cast<const float*>(userData);
        // Converting a NaN, an infinity or a float outside the int32 range to int32 is undefined,
        // so the first two leave the request's default priority and the rest are clamped to a
        // range that fits. The fraction is dropped: 2.7 becomes 2.
        if (std::isfinite(priority)) request.mPriority = int32_t(std::clamp(priority, -1e9f, 1e9f));
    }
    AsyncLoadManager::QueueHandle(chore, request);
    return eMetaOp_Succeed;
}

}  // namespace DlgConversation

int32_t DlgNodeChore::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void* userData) {
    auto* self = static_cast<DlgNodeChore*>(object);
    return self ? DlgConversation::PreloadChore(self->mChore, userData) : eMetaOp_Fail;
}

DlgNodeIdle::DlgNodeIdle() = default;
DlgNodeIdle::~DlgNodeIdle() = default;
MetaClassDescription* DlgNodeIdle::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgNodeIdle>(); }
Ptr<DlgNodeInstance> DlgNodeIdle::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceIdle>(context, dlg, this);
}

// ---- chore player --------------------------------------------------------------------------

DlgNodeInstanceChorePlayer::~DlgNodeInstanceChorePlayer() = default;

void DlgNodeInstanceChorePlayer::Pause() {
    if (mpController) mpController->Pause();
}

void DlgNodeInstanceChorePlayer::Resume() {
    // A controller that isn't paused gets no further Play.
    if (mpController && mpController->TestFlags(PlaybackController::ePaused)) mpController->Play();
}

void DlgNodeInstanceChorePlayer::Stop() {
    if (!mpController) return;
    // A finished controller is only let go. Clearing the pointer afterwards makes a second Stop
    // return at once.
    if (!mpController->TestFlags(PlaybackController::eFinished)) {
        mpController->Stop();
        mpController->Kill();
    }
    mpController = nullptr;
}

bool DlgNodeInstanceChorePlayer::StartChore(Chore* chore, int32_t priority, const Map<String, String>* remap,
                                            uint32_t controllerFlags, Chore* generated) {
    // Must stay a named local: a temporary would end with this statement, and the id would be gone
    // before the chore is instanced below.
    InstantiatingRun run(GetID());
    Ptr<PlaybackController> controller(new PlaybackController());
    mpController = controller;
    Scene* bottom = Scene::GetBottomScene();
    if (bottom) controller->SetScene(bottom);
    controller->SetFlags(controllerFlags);
    if (generated) controller->AddObjData<Chore>(generated, kGeneratedChoreName);
    // The chore is used unchecked, so callers must pass a loaded one. The scene may be null here.
    if (!chore->CreateInstance(bottom, priority, remap, controller.get(), false)) {
        // The local pointer keeps the controller alive for Kill once the member has let it go.
        mpController = nullptr;
        controller->Kill();
        return false;
    }
    return true;
}

void DlgNodeInstanceChorePlayer::ReadCrossfadeTime() {
    Handle<Chore> handle = GetChore();
    Chore* chore = handle.GetObject();
    if (!chore) return;
    for (int32_t a = 0; a < chore->GetNumAgents(); ++a) {
        ChoreAgent* agent = chore->GetAgent(a);
        if (!agent || !EndsWith(agent->GetAgentName(), kSceneAgentSuffix)) continue;
        ChoreResource* resource = chore->FindResource(Symbol(agent->GetAgentName()));
        if (!resource) continue;
        // A control value of another type than a bool track fails the cast and is passed over.
        auto* track = dynamic_cast<KeyframedValue<bool>*>(resource->FindControlValue(kCrossfadeValue, 0));
        if (!track) continue;
        // Sample values are ignored and only their times count. Each one overwrites the last, so
        // samples at 1.0 and 3.5 leave 3.5.
        for (int32_t s = 0; s < track->mSamples.GetSize(); ++s)
            mCrossfadeTime = track->mSamples[s].mTime;
    }
}

void DlgNodeInstanceChorePlayer::CheckCrossfade() {
    // Zero or less means no crossfade is waiting: -1 when none was ever read, 0 once it has fired.
    if (!mpController || mCrossfadeTime <= 0.0f || mCrossfadeTime > mpController->GetTime()) return;
    mCrossfadeTime = 0.0f;
    mStatus = eStatusDone;
    mpController->SetPriority(mpController->GetPriority() + 1);
    // The fade lasts for what is left of the chore: with a length of 10 and a crossfade point of
    // 8, an update at 8.5 fades over 1.5. The controller stays held meanwhile, so a Stop during
    // the fade still ends it.
    mpController->FadeOut(mpController->GetLength() - mpController->GetTime(), 0);
}

// ---- chore instance ------------------------------------------------------------------------

void DlgNodeInstanceChore::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitChore(Ptr<DlgNodeInstance>(this));
}

Handle<Chore> DlgNodeInstanceChore::GetChore() {
    auto* node = dynamic_cast<DlgNodeChore*>(GetNode());
    // A node of another class gives an empty handle, which Update treats as nothing to play.
    return node ? node->mChore : Handle<Chore>();
}

// Starts the chore on the run-again status, then yields on each update until the crossfade point
// or the controller's end turns the status to done.
int32_t DlgNodeInstanceChore::Update() {
    if (!DlgNodes::PrepareUpdate(*this)) return mStatus;
    if (GetMode() == eDlgContextModeRun) SubmitPreload();
    if (DlgNodes::FinishEvaluation(*this)) return mStatus;
    if (mStatus == eStatusRunAgain) {
        CountExecution();
        // Set before the early returns below, so a missing chore or a failed start lets the dialog
        // go on instead of holding it. Only a started chore changes it to yield.
        mStatus = eStatusDone;
        auto* node = dynamic_cast<DlgNodeChore*>(GetNode());
        Handle<Chore> handle = GetChore();
        Chore* chore = handle.GetObject();
        if (!node || !chore) return mStatus;
        const float fadeIn = (chore->mFlags.mFlags & Chore::eBackgroundFade) ? kFadeInTime : 0.0f;
        if (!StartChore(chore, node->mPriority, nullptr, 0, nullptr)) return mStatus;
        // The controller exists only after StartChore succeeds, so looping and the fade or plain
        // play are set from here on.
        mpController->SetLooping(node->mLooping);
        if (fadeIn > 0.0f)
            mpController->FadeIn(fadeIn, 0);
        else
            mpController->Play();
        ReadCrossfadeTime();
        mStatus = eStatusYield;
    }
    // Also reached in the update that started the chore. After a crossfade the status is done, so
    // later updates skip this block and leave the fading controller alone.
    if (mStatus == eStatusYield && mpController) {
        CheckCrossfade();
        if (mpController && mpController->TestFlags(PlaybackController::eFinished)) {
            Stop();
            mStatus = eStatusDone;
        }
    }
    return mStatus;
}

// ---- idle instance ---------------------------------------------------------------------------

void DlgNodeInstanceIdle::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitIdle(Ptr<DlgNodeInstance>(this));
}

int32_t DlgNodeInstanceIdle::Update() {
    if (!DlgNodes::PrepareUpdate(*this)) return mStatus;
    // As a chore node's: a played run asks for the node's preload each update.
    if (GetMode() == eDlgContextModeRun) SubmitPreload();
    if (DlgNodes::FinishEvaluation(*this)) return mStatus;
    if (mStatus == eStatusRunAgain) {
        CountExecution();
        auto* node = dynamic_cast<DlgNodeIdle*>(GetNode());
        // The hook may be unset; the idle is then left as it was and the node still finishes.
        const auto setIdle = DlgGraphServices::GetHooks().mpSetIdle;
        if (node && setIdle)
            setIdle(GetContextSymbol(), node->mIdleSlot, node->mhIdle, node->GetTransitionStyle(),
                    node->GetTransitionTime());
    }
    // Nothing waits for the idle's transition: the node is done in the same update that sets it.
    mStatus = eStatusDone;
    return mStatus;
}
