// Scene opening and closing: the request queues, the per-frame scene step,
// Begin and Finish open, the time-sliced add and remove, Close, and the
// teardown of every scene.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/diag/performancemonitor.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/scene/world/scenes/sceneinternal.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/time.h"

namespace {

// Runs the life of a scene from request to teardown. Requests collect in one shared record, and
// UpdateSceneQueues works them off once a frame: first the adds and removes under way, then a
// pending open, the queued adds and the queued removals. BeginOpen takes the locks and makes the
// agents, and FinishOpen makes the scene active. An async add or remove spreads the work between
// over many frames through ProgressStep, whose state is kept in the scene so that it can stop and
// resume. Close gives back what BeginOpen took and resets the scene for another open.
constexpr float kDefaultSpeed = 0.12f;
// Just under 1, so the time budget worked out in AsyncStep stays below the frame's own dt.
constexpr float kMaxSpeed = 0.999999f;
constexpr float kClockWrap = 21600.0f;

// There is one slot for an open but a queue each for adds and removes, because an open replaces
// everything while the others add up.
struct Requests {
    ResourceAddress mOpenAddress;
    Scene::CompletionCallback mOpenCompletion;
    // ResetRequests sets the same number by hand; change the two together.
    int32_t mOpenPriority = 1000;
    DCArray<Scene::AddSceneInfo> mAdds;
    DCArray<Scene::RemoveSceneInfo> mRemoves;
    float mAddSpeed = kDefaultSpeed;
    float mRemoveSpeed = kDefaultSpeed;
};

Requests& R() {
    // Made at first use and not deleted, so no destructor runs for it while the program exits.
    static Requests* requests = new Requests();
    return *requests;
}

// The slot is emptied by assigning a default address, and this test tells that state from a real
// request: a kind other than 0 together with a name or a parent.
bool OpenPending(const ResourceAddress& address) {
    return address.GetKind() != 0 && (!address.GetNameSymbol().IsEmpty() || address.GetParent());
}

double Seconds(int64_t counts) {
    const int64_t frequency = os::QueryPerformanceFrequency();
    // 5,000,000 counts at a frequency of 10,000,000 give 0.5. The test keeps a frequency of 0 from
    // becoming a divisor.
    return frequency > 0 ? double(counts) / double(frequency) : 0.0;
}

float ClampSpeed(float speed) {
    // Written as a negated comparison so that NaN ends up at 0 along with zero and negative
    // speeds. A speed of 1.5 becomes kMaxSpeed.
    if (!(speed > 0.0f)) return 0.0f;
    return std::min(speed, kMaxSpeed);
}

// The scenes of a list as weak pointers: a step may close scenes or run
// scripts that change the lists, so each is checked again before its turn.
std::vector<WeakPtr<Scene>> Snapshot(Scene::SceneList& list) {
    std::vector<WeakPtr<Scene>> out;
    for (Scene* s = list.GetHead(); s; s = Scene::SceneList::Next(s))
        out.emplace_back(s);
    return out;
}

bool IsRuntimeCreated(Scene::AgentInfo* info) { return info->IsRuntimeCreated(); }

}  // namespace

// The stages of opening and removing, without any state of their own. RunOpen and RunAdd begin an
// open; a synchronous one is finished on the spot, while an async one is carried on by AsyncStep
// in later frames.
struct SceneOpen {
    static void BeginOpen(Scene* scene);
    static void FinishOpen(Scene* scene);
    static void FinishAdd(Scene* scene);
    static void AsyncStep(Scene* scene, float dt, float speed, int32_t endState);
    static void ProgressStep(Scene* scene);
    static void StartAsyncRemove(Scene* scene, const LuaRef& callback);
    static void DestroyAgentOf(Scene* scene, Scene::AgentInfo* info);
    static void RunOpen(const ResourceAddress& address, const Scene::CompletionCallback& completion,
                        int32_t priority);
    static void RunAdd(const Scene::AddSceneInfo& request);
};

// ---- requests ------------------------------------------------------------------------

void Scene::RequestOpen(const ResourceAddress& address, const CompletionCallback& completion,
                        int32_t agentPriority) {
    // A second request before the next frame step overwrites the first, whose completion is then
    // not run.
    Requests& r = R();
    r.mOpenAddress = address;
    r.mOpenCompletion = completion;
    r.mOpenPriority = agentPriority;
}

bool Scene::IsOpenPending() { return OpenPending(R().mOpenAddress); }

void Scene::QueueAddScene(const ResourceAddress& address, const CompletionCallback& completion,
                          int32_t agentPriority, bool callCallbacks, bool async) {
    DCArray<AddSceneInfo>& adds = R().mAdds;
    // An address already in the queue keeps its first request: the later call's completion,
    // priority and flags are dropped with it.
    for (const AddSceneInfo& queued : adds)
        if (queued.mSceneAddress == address) return;
    AddSceneInfo info;
    info.mSceneAddress = address;
    info.mCompletion = completion;
    info.mAgentPriority = agentPriority;
    info.mbCallCallbacks = callCallbacks;
    info.mbAsync = async;
    if (!adds.PushBack(info)) SceneLog("no memory to queue the add of %s", address.ToDebugString().c_str());
}

void Scene::QueueRemove(const Symbol& name, bool async, const LuaRef& callback) {
    DCArray<RemoveSceneInfo>& removes = R().mRemoves;
    RemoveSceneInfo info;
    // The name is stored, not the scene, and is looked up when the request runs. The scene may
    // therefore be gone by then, in which case the request does nothing.
    info.mSceneName = name;
    info.mbAsync = async;
    info.mCallback = callback;
    if (!removes.PushBack(info))
        SceneLog("no memory to queue the removal of scene %llu", static_cast<unsigned long long>(name.GetCRC()));
}

int32_t Scene::GetQueuedAddCount() { return R().mAdds.GetSize(); }

int32_t Scene::GetQueuedRemoveCount() { return R().mRemoves.GetSize(); }

// The speed is the share of a frame's time given to async adds. It is read anew each frame, so a
// change also affects adds already under way.
void Scene::SetAsyncAddSpeed(float speed) { R().mAddSpeed = ClampSpeed(speed); }

void Scene::SetAsyncRemoveSpeed(float speed) { R().mRemoveSpeed = ClampSpeed(speed); }

float Scene::GetAsyncAddSpeed() { return R().mAddSpeed; }

float Scene::GetAsyncRemoveSpeed() { return R().mRemoveSpeed; }

// Queued requests are dropped without running their completions. Scenes already on the adding or
// removing list are not touched.
void Scene::ResetRequests() {
    Requests& r = R();
    r.mOpenAddress = ResourceAddress();
    r.mOpenCompletion.Clear();
    r.mOpenPriority = 1000;
    r.mAdds.Clear();
    r.mRemoves.Clear();
    r.mAddSpeed = kDefaultSpeed;
    r.mRemoveSpeed = kDefaultSpeed;
}

// StartAsyncRemove sets the same two flags as an async add, so this is also true for a scene on
// its way out. A null scene gives false.
bool Scene::IsAsyncLoading(const Scene* scene) { return scene && !scene->mbActive && scene->mbAsyncPending; }

// ---- the frame step -----------------------------------------------------------------------

void Scene::UpdateSceneQueues(float dt) {
    Requests& r = R();
    const float global = GetGlobalTimeScale();
    for (const WeakPtr<Scene>& weak : Snapshot(GetSceneList())) {
        Scene* scene = weak.Get();
        if (!scene) continue;
        // An inactive scene stands still: its scale is 0 whatever mTimeScale says.
        const float scale = scene->mbActive ? scene->mTimeScale : 0.0f;
        // Running time follows both scales, while mClock further down follows the scene's alone.
        // With dt 0.02, a scene scale of 0.5 and a global scale of 2, the running time grows by
        // 0.02 and the clock by 0.01.
        scene->mRunningTime.mValue.store(scene->GetRunningTime() + scale * global * dt, std::memory_order_relaxed);
        ProcessDeferredAgentDeletions(scene);
    }

    // Read once and kept for the whole step. If a script makes the first open request during the
    // loops below, it waits for the next frame, because they did not drain the lists for it.
    const bool open = IsOpenPending();
    // A scene to open or scenes to remove end the dialog preloads remembered
    // so far: the dialogs of the next scenes are asked for afresh.
    if (open || !r.mRemoves.IsEmpty()) PreloadPackage::ClearSeenQueue();
    // Normally one pass, which gives each scene its slice for this frame. With an open pending the
    // passes repeat until the list is empty, so RunOpen does not meet a half-added scene here.
    do {
        for (const WeakPtr<Scene>& weak : Snapshot(GetAddingList())) {
            Scene* scene = weak.Get();
            // An earlier scene's step may have completed or closed this one, so it must still be
            // on the adding list and not merely alive.
            if (!scene || scene->mpOwnerList != &GetAddingList()) continue;
            MemoryCategoryScope category(Symbol(scene->mName.c_str()));
            SceneOpen::AsyncStep(scene, dt, r.mAddSpeed, eProgress_Added);
        }
    } while (open && !GetAddingList().IsEmpty());
    do {
        for (const WeakPtr<Scene>& weak : Snapshot(GetRemovingList())) {
            Scene* scene = weak.Get();
            if (!scene || scene->mpOwnerList != &GetRemovingList()) continue;
            SceneOpen::AsyncStep(scene, dt, r.mRemoveSpeed, eProgress_Removed);
        }
    } while (open && !GetRemovingList().IsEmpty());

    // The list is walked directly this time because nothing in the loop runs scripts or moves a
    // scene.
    for (Scene* s = GetSceneList().GetHead(); s; s = SceneList::Next(s)) {
        s->mClock += (s->mbActive ? s->mTimeScale : 0.0f) * dt;
        // Subtracting keeps the remainder: 21600.5 becomes 0.5 and no time is lost, which a reset
        // to 0 would do.
        if (s->mClock >= kClockWrap) s->mClock -= kClockWrap;
    }

    // Without a Lua state the open and the adds stay queued for a later frame, while the removals
    // below still run.
    if (ScriptManager::GetState()) {
        // Requests that scripts make from here on (the completion callbacks,
        // the open- and add-finished callbacks) run in the steps that follow
        // or in the next frame, never into an array being walked.
        if (open) {
            const ResourceAddress address = r.mOpenAddress;
            const CompletionCallback completion = r.mOpenCompletion;
            const int32_t priority = r.mOpenPriority;
            // The slot is emptied before the open runs. Clearing it afterwards would wipe out a
            // new open requested by one of the callbacks.
            r.mOpenAddress = ResourceAddress();
            r.mOpenCompletion.Clear();
            SceneOpen::RunOpen(address, completion, priority);
        }
        // Adds queued while these run wait for the next step.
        const DCArray<AddSceneInfo> adds(std::move(r.mAdds));
        for (const AddSceneInfo& request : adds)
            SceneOpen::RunAdd(request);
    }

    // Removals come after the adds, so a scene added synchronously in this step can be removed in
    // the same step. The queue is moved out first, since closing a scene calls its removal
    // callback, which may queue more.
    const DCArray<RemoveSceneInfo> removes(std::move(r.mRemoves));
    for (const RemoveSceneInfo& request : removes) {
        Scene* scene = FindSceneBySymbol(request.mSceneName);
        if (!scene) continue;
        if (request.mbAsync)
            SceneOpen::StartAsyncRemove(scene, request.mCallback);
        else
            Close(scene);
    }
}

void SceneOpen::RunOpen(const ResourceAddress& address, const Scene::CompletionCallback& completion,
                        int32_t priority) {
    // The new scene's frames are timed afresh.
    GameEngine::ResetFrameStatistics();
    // The services are optional hooks, so each one is tested before it is called.
    if (const auto reload = Scene::GetServices().mpReloadSoundBuses) reload();
    // The old scenes go before the new one is loaded. A load that fails therefore leaves no scene
    // open.
    Scene::RemoveAllScenes();
    // Whatever way the open ends, the shader cache hears that the load is over.
    struct SceneLoadBracket {
        SceneLoadBracket() {
            if (const auto begin = Scene::GetServices().mpBeginSceneLoad) begin();
        }
        ~SceneLoadBracket() {
            if (const auto end = Scene::GetServices().mpEndSceneLoad) end();
        }
    } loading;
    Handle<Scene> handle(address, GetMetaClassDescription<Scene>());
    Scene* scene = handle.GetObject();
    // Neither the completion nor the open-finished callbacks run in this case; the bracket's
    // destructor still reports the end of the load.
    if (!scene) {
        SceneLog("the scene %s did not load; no scene is open", address.ToDebugString().c_str());
        return;
    }
    MemoryCategoryScope category(handle.GetObjectName());
    const Scene::Services& services = Scene::GetServices();
    if (services.mpPreloadBeforeOpen) services.mpPreloadBeforeOpen(scene);
    // The render thread finishes the frame work it has queued before the new
    // scene's agents are made.
    if (const auto flush = AsyncLoadManager::GetServices().mpFlushRenderThread) flush();
    // These fields may hold values from an earlier add of the same scene, and BeginOpen reads
    // several of them. With mbAsyncPending false it makes the agents at once instead of putting
    // the scene on the adding list.
    scene->mAgentPriority = priority;
    scene->mbCallCallbacks = true;
    scene->mbAsyncPending = false;
    scene->mbModuleSetupInProgress = false;
    // An open runs its completion from the parameter further down, so nothing may be left here
    // from an earlier add.
    scene->mCompletion.Clear();
    if (!scene->mbActive) {
        BeginOpen(scene);
        FinishOpen(scene);
    }
    // The order is fixed: the request's completion first, then the script callback, then the
    // engine's hooks. By then the scene is active and its agents are set up.
    if (!completion.IsEmpty()) completion.Run();
    SceneScript::CallOpenFinished(scene);
    if (services.mpOpenFinished) services.mpOpenFinished(scene);
    if (services.mpPreloadAfterOpen) services.mpPreloadAfterOpen(scene);
}

void SceneOpen::RunAdd(const Scene::AddSceneInfo& request) {
    Handle<Scene> handle(request.mSceneAddress, GetMetaClassDescription<Scene>());
    Scene* scene = handle.GetObject();
    // An address that does not load ends the request without running its completion.
    if (!scene) return;
    // An add or remove already under way for the scene finishes first; a
    // second Begin open of a scene halfway open would create its agents twice.
    if (scene->mpOwnerList == &Scene::GetAddingList() || scene->mpOwnerList == &Scene::GetRemovingList()) {
        SceneLog("%s is being added or removed; the add request is dropped", scene->mName.c_str());
        return;
    }
    MemoryCategoryScope category(handle.GetObjectName());
    if (!scene->mbActive) {
        // Everything the open depends on is set before BeginOpen, which reads the async flag to
        // choose its path and passes the callback flag on to CreateAgent.
        scene->mAgentPriority = request.mAgentPriority;
        scene->mbCallCallbacks = request.mbCallCallbacks;
        scene->mbAsyncPending = request.mbAsync;
        scene->mbModuleSetupInProgress = false;
        scene->mCompletion = request.mCompletion;
        BeginOpen(scene);
        // An async add stops after BeginOpen. AsyncStep or CompletePendingAdd calls FinishOpen and
        // FinishAdd once the last agent is through.
        if (!request.mbAsync) FinishOpen(scene);
        if (Scene::GetServices().mpPreloadOnAdd) Scene::GetServices().mpPreloadOnAdd(scene);
    }
    if (!request.mbAsync) FinishAdd(scene);
}

void SceneOpen::StartAsyncRemove(Scene* scene, const LuaRef& callback) {
    // Stops the scene's time while it is taken apart. AsyncStep sets the flag again just before
    // Close.
    scene->mbActive = false;
    SceneLists::Append(Scene::GetRemovingList(), scene);
    scene->mbAsyncPending = true;
    // The setup list is about to be refilled as the work list of the removal, so it has to start
    // empty.
    Agent::ClearSetupList(scene->mSetupList);
    scene->mRemovalCallback = callback;
    for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info;
         info = Scene::AgentInfoList::Next(info)) {
        if (!info->mpAgent) continue;
        // The agent leaves the agent list first and then joins the scene's setup list, which both
        // removal passes walk.
        Agent::RemoveFromAgentList(info->mpAgent);
        Agent::MoveToSceneSetupList(scene->mSetupList, info->mpAgent);
    }
    // Done once after the loop, so the name index is brought up to date for all the moved agents
    // together.
    Agent::UpdateAgentNameIndex();
    // The cursor is set after the list is filled; taken earlier, it would be null and the first
    // pass would end at once.
    scene->mpAgentCursor = scene->mSetupList.GetHead();
    scene->mProgressState = Scene::eProgress_RemovePass1;
    scene->mProgressCounter = 0;
}

// ---- Begin and Finish ------------------------------------------------------------------

void SceneOpen::BeginOpen(Scene* scene) {
    // The flag is put aside and restored on the last line. While the agents are made the scene
    // does not count as pending, so a CompletePendingAdd from a callback returns at once instead
    // of stepping a half-begun open.
    const bool async = scene->mbAsyncPending;
    scene->mbAsyncPending = false;
    scene->mbClosing = false;
    // mbHoldsOpenLock makes this happen once per open, and Close gives back exactly one reference
    // and one lock by the same flag. A scene without a cache record takes neither.
    if (scene->mpOwnHandle && !scene->mbHoldsOpenLock) {
        scene->mpOwnHandle->AdjustRefCount(1);
        scene->mpOwnHandle->AdjustLockCount(1);
        scene->mbHoldsOpenLock = true;
    }
    const Scene::Services& services = Scene::GetServices();
    if (services.mpAddCameraLayer) services.mpAddCameraLayer(scene);
    // The agent that bears the scene's own name is made before the others, so mpSceneAgent is
    // already set while they are created.
    if (Scene::AgentInfo* own = scene->FindAgentInfo(Symbol(scene->mName.c_str()))) {
        if (!own->mpAgent) Scene::CreateAgent(scene, own, scene->mbCallCallbacks);
        scene->mpSceneAgent = own->mpAgent;
    }
    // The referenced scenes are locked before their objects are asked for. The flag that follows
    // tells Close to unlock them even if the open gets no further.
    scene->LockReferencedScenes();
    scene->mbHoldsReferenceLocks = true;
    for (int32_t i = 0; i < scene->mReferencedScenes.GetSize(); ++i)
        if (Scene* referenced = scene->mReferencedScenes[i].GetObject())
            scene->InstantiateReferencedSceneAgents(referenced);
    // For an async add just the starting point is noted here, and ProgressStep then makes the
    // agents one at a time.
    if (async) {
        scene->mpDescriptionCursor = scene->mAgentList.GetHead();
        scene->mProgressState = Scene::eProgress_CreateAgents;
        SceneLists::Append(Scene::GetAddingList(), scene);
    } else {
        for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info;) {
            // The successor is read before the agent is made, so the walk does not depend on this
            // description afterwards.
            Scene::AgentInfo* next = Scene::AgentInfoList::Next(info);
            // Three kinds are passed over: descriptions that have an agent already, such as the
            // scene's own, those made at run time, and those that come from a referenced scene.
            if (!info->mpAgent && !IsRuntimeCreated(info) && info->mhSourceScene.IsEmpty())
                Scene::CreateAgent(scene, info, scene->mbCallCallbacks);
            info = next;
        }
    }
    scene->mbAsyncPending = async;
}

void SceneOpen::FinishOpen(Scene* scene) {
    const bool async = scene->mbAsyncPending;
    if (async && scene->mpOwnerList == &Scene::GetAddingList()) SceneLists::Take(scene);
    // A scene that opens is a report point of the performance monitor.
    PerformanceMonitor* monitor = nullptr;
    if (PerformanceMonitor::Get(&monitor) && monitor) monitor->Report();
    scene->mbActive = true;
    // The scene joins the list at its end, and the next call gives it its real place, after scenes
    // of equal priority.
    SceneLists::Append(Scene::GetSceneList(), scene);
    SceneLists::InsertByPriority(scene);
    // The agents of an async add were prepared step by step, so their setup list just has to be
    // concluded and the names indexed. In a synchronous open SetupAgents does that work in one go.
    if (async) {
        Agent::FinishSceneSetupList(scene->mSetupList);
        Agent::UpdateAgentNameIndex();
    } else {
        MemoryCategoryScope category(Symbol(scene->mName.c_str()));
        Agent::SetupAgents();
    }
    scene->mbAsyncPending = false;
    // Comes last, when the agents are set up and the scene is active.
    if (Scene::GetServices().mpPrepareLighting) Scene::GetServices().mpPrepareLighting(scene);
}

void SceneOpen::FinishAdd(Scene* scene) {
    if (!scene->mCompletion.IsEmpty()) {
        // Copied and cleared before it runs, so a completion that leads back here is not run a
        // second time and may set a new one.
        const Scene::CompletionCallback completion = scene->mCompletion;
        scene->mCompletion.Clear();
        completion.Run();
    }
    SceneScript::CallAddFinished(scene);
}

// ---- the time-sliced add and remove ------------------------------------------------------

void SceneOpen::AsyncStep(Scene* scene, float dt, float speed, int32_t endState) {
    const int64_t start = os::QueryPerformanceCounter();
    // dt is in seconds, as the comparison with Seconds shows. A frame of 0.033 at the default
    // speed of 0.12 leaves about 0.004 seconds. The time is checked between steps, so one long
    // step can overrun it.
    const double budget = double(dt) * double(speed);
    WeakPtr<Scene> alive(scene);
    // At least one step a frame, so a budget of 0 still moves on.
    do {
        ProgressStep(scene);
        // A step can create agents and run callbacks, and these may free the scene. Nothing of it
        // may be read before this test.
        if (!alive.Get()) return;
    } while (scene->mProgressState != endState && Seconds(os::QueryPerformanceCounter() - start) < budget);
    // The budget is used up. State and cursors stay in the scene, and the next frame carries on
    // from there.
    if (scene->mProgressState != endState) return;
    if (endState == Scene::eProgress_Added) {
        FinishOpen(scene);
        FinishAdd(scene);
    } else {
        SceneLists::Take(scene);
        // Close releases what Begin open took while the scene was active.
        scene->mbActive = true;
        Scene::Close(scene);
    }
}

void SceneOpen::DestroyAgentOf(Scene* scene, Scene::AgentInfo* info) {
    // The local pointer keeps hold of the agent while the description lets go of it, so code
    // reached from DeleteAgent no longer finds the agent through its description.
    Ptr<Agent> agent = info->mpAgent;
    info->mpAgent = nullptr;
    Agent::DeleteAgent(agent);
    info->ReleaseRuntimeProperties(scene);
    // The description itself may be freed here. Callers must have read its successor beforehand or
    // stop their walk after the call.
    if (IsRuntimeCreated(info)) scene->DestroyInfo(info);
}

// Does one small unit of work and returns, so AsyncStep can check the time in between. A scene
// with nothing to create still passes through each state: CreateAgents, SetupPass1, SetupPass2,
// Callbacks, Added, which takes four calls, or three when mbCallCallbacks is false.
void SceneOpen::ProgressStep(Scene* scene) {
    Agent* sceneAgent = scene->mpSceneAgent.get();
    // The setup passes step over the scene's own agent. The removal passes do not use this, so
    // there it is unloaded and deleted like the others.
    const auto skipSceneAgent = [&]() {
        while (scene->mpAgentCursor && scene->mpAgentCursor == sceneAgent)
            scene->mpAgentCursor = Agent::SetupList::Next(scene->mpAgentCursor);
    };
    switch (scene->mProgressState) {
        case Scene::eProgress_CreateAgents: {
            Scene::AgentInfo* info = scene->mpDescriptionCursor;
            // The same three exclusions as in BeginOpen's synchronous loop; keep the two alike, or
            // async and synchronous adds would make different agents. Passing over descriptions
            // costs no step of its own.
            while (info && (info->mpAgent || IsRuntimeCreated(info) || !info->mhSourceScene.IsEmpty()))
                info = Scene::AgentInfoList::Next(info);
            if (!info) {
                scene->mpDescriptionCursor = nullptr;
                scene->mProgressState = Scene::eProgress_SetupPass1;
                scene->mpAgentCursor = scene->mSetupList.GetHead();
                scene->mbModuleSetupInProgress = false;
                return;
            }
            // The cursor moves on before the agent is made, so it does not rest on this
            // description while creation runs.
            scene->mpDescriptionCursor = Scene::AgentInfoList::Next(info);
            Scene::CreateAgent(scene, info, scene->mbCallCallbacks);
            // The later passes walk the setup list, so an agent that is not moved onto it would
            // not be prepared by them.
            Agent::MoveToSceneSetupList(scene->mSetupList, info->mpAgent);
            return;
        }
        case Scene::eProgress_SetupPass1: {
            skipSceneAgent();
            Agent* agent = scene->mpAgentCursor;
            if (!agent) {
                scene->mProgressState = Scene::eProgress_SetupPass2;
                scene->mpAgentCursor = scene->mSetupList.GetHead();
                return;
            }
            // The flag tells the first visit to an agent from later ones. The first starts phase
            // 1, and the later ones repeat the mesh work until it reports that it is done. Both
            // share mSliceState, so one agent must finish before the next begins.
            if (!scene->mbModuleSetupInProgress) {
                Agent::SetupPhase1Sliced(agent, &scene->mSliceState);
                scene->mbModuleSetupInProgress = true;
            } else if (Agent::PrepareMeshSliced(agent, &scene->mSliceState)) {
                scene->mbModuleSetupInProgress = false;
                scene->mpAgentCursor = Agent::SetupList::Next(agent);
            }
            return;
        }
        // Both passes walk the list in the same way and differ in the call made for each agent.
        // Phase 2 reaches the whole list before the first FinishSetup.
        case Scene::eProgress_SetupPass2:
        case Scene::eProgress_Callbacks: {
            skipSceneAgent();
            Agent* agent = scene->mpAgentCursor;
            if (!agent) {
                scene->mpAgentCursor = scene->mSetupList.GetHead();
                // Without mbCallCallbacks the Callbacks pass is left out. Coming from the
                // Callbacks pass, the first condition fails, so the result is Added in either
                // case.
                scene->mProgressState =
                    scene->mProgressState == Scene::eProgress_SetupPass2 && scene->mbCallCallbacks
                        ? Scene::eProgress_Callbacks
                        : Scene::eProgress_Added;
                return;
            }
            // Advanced before the call, so the walk does not need the agent's links afterwards.
            scene->mpAgentCursor = Agent::SetupList::Next(agent);
            if (scene->mProgressState == Scene::eProgress_SetupPass2)
                Agent::SetupPhase2(agent);
            else
                Agent::FinishSetup(agent);
            return;
        }
        case Scene::eProgress_RemovePass1: {
            Agent* agent = scene->mpAgentCursor;
            if (!agent) {
                scene->mProgressState = Scene::eProgress_RemovePass2;
                scene->mpAgentCursor = scene->mSetupList.GetHead();
                // The scene's pointer to its own agent is dropped here, before the second pass
                // deletes the agents.
                scene->mpSceneAgent = nullptr;
                return;
            }
            // The counter numbers the calls for one agent. If the third call reports the end, the
            // agent was passed 0, 1 and 2, and the next agent starts at 0 again.
            if (Agent::UnloadMeshesStep(agent, scene->mProgressCounter)) {
                scene->mpAgentCursor = Agent::SetupList::Next(agent);
                scene->mProgressCounter = 0;
            } else {
                ++scene->mProgressCounter;
            }
            return;
        }
        case Scene::eProgress_RemovePass2: {
            Agent* agent = scene->mpAgentCursor;
            if (!agent) {
                scene->mProgressState = Scene::eProgress_Removed;
                return;
            }
            scene->mpAgentCursor = Agent::SetupList::Next(agent);
            // The successor is already in the cursor, and the agent is off the list with its owner
            // cleared before it is deleted. Otherwise the list would link to a freed agent.
            scene->mSetupList.Remove(agent);
            agent->mpSetupOwner = nullptr;
            for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info;
                 info = Scene::AgentInfoList::Next(info)) {
                if (info->mpAgent.get() != agent) continue;
                DestroyAgentOf(scene, info);
                // DestroyAgentOf may have freed this description, so the loop must not go on to
                // read its successor.
                break;
            }
            return;
        }
        // Added and Removed end up here: a further call changes nothing.
        default:
            return;
    }
}

void Scene::CompletePendingAdd(Scene* scene) {
    // An async removal sets the same flags, so membership of the adding list is what marks an add.
    // In other cases the call does nothing.
    if (!scene || scene->mbActive || !scene->mbAsyncPending || scene->mpOwnerList != &GetAddingList()) return;
    WeakPtr<Scene> alive(scene);
    // The same steps as in AsyncStep but without a time limit, so the add is complete when this
    // returns, unless a step freed the scene.
    while (alive.Get() && scene->mProgressState != eProgress_Added)
        SceneOpen::ProgressStep(scene);
    if (!alive.Get()) return;
    SceneOpen::FinishOpen(scene);
    SceneOpen::FinishAdd(scene);
}

// ---- Close and the teardown ---------------------------------------------------------------

void Scene::Close(Scene* scene) {
    if (!scene) return;
    // Stays set after the close; BeginOpen clears it when the scene is opened again.
    scene->mbClosing = true;
    scene->mCameraChangeCallbacks.clear();
    scene->mMeshes.clear();
    ScriptHooks::DeleteUnreferencedControllers();
    const Services& services = GetServices();
    if (services.mpUnloadSoundBanks) services.mpUnloadSoundBanks(scene);
    if (services.mpReleaseLighting) services.mpReleaseLighting(scene);
    // The locks Begin open took, whether or not the open got as far as
    // making the scene active.
    if (scene->mbHoldsReferenceLocks) scene->UnlockReferencedScenes();
    scene->mbHoldsReferenceLocks = false;
    for (AgentInfo* info = scene->mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        if (info->mhSourceScene.GetObject()) info->UnlinkReferencedProperties();
    // Agents waiting to be deleted go now, while the scene's managers and physics world still
    // exist.
    ProcessDeferredAgentDeletions(scene);
    if (services.mpDeleteManagers) services.mpDeleteManagers(scene);
    if (services.mpDeletePhysicsWorld) services.mpDeletePhysicsWorld(scene);
    scene->mpSceneAgent = nullptr;
    for (AgentInfo* info = scene->mAgentList.GetHead(); info;) {
        // DestroyAgentOf can free the description, so the next one is read beforehand.
        AgentInfo* next = AgentInfoList::Next(info);
        if (info->mpAgent) SceneOpen::DestroyAgentOf(scene, info);
        info = next;
    }
    // Clears what an add or removal that did not run to its end may have left on the list.
    Agent::ClearSetupList(scene->mSetupList);
    PropertySet::FlushPendingCallbacks();
    // Take works for whichever list holds the scene, so the same code closes an active scene and
    // one that is still being added.
    SceneLists::Take(scene);
    if (services.mpDeleteCameraLayers) services.mpDeleteCameraLayers(scene);
    if (scene->mbHoldsOpenLock && scene->mpOwnHandle) {
        // The reverse of BeginOpen: the lock is given back before the reference.
        scene->mpOwnHandle->AdjustLockCount(-1);
        scene->mpOwnHandle->AdjustRefCount(-1);
    }
    scene->mbHoldsOpenLock = false;
    scene->mbActive = false;
    scene->mbAsyncPending = false;
    // Back to the first state with empty cursors, so a later async add starts from the beginning.
    scene->mProgressState = eProgress_CreateAgents;
    scene->mpDescriptionCursor = nullptr;
    scene->mpAgentCursor = nullptr;
    // Called when the scene is off its list and marked inactive, so the script sees a closed
    // scene.
    SceneScript::CallRemoval(scene);
    scene->mbHidden = false;
}

namespace {
constexpr int32_t kMaxTeardownSteps = 16;
void (*gTeardownSteps[kMaxTeardownSteps])() = {};
int32_t gTeardownStepCount = 0;
}  // namespace

// A null step and one that is already registered are ignored, so callers may register the same
// function repeatedly. With 16 different steps in place, the next is logged and left out.
void Scene::AddTeardownStep(void (*step)()) {
    if (!step) return;
    for (int32_t i = 0; i < gTeardownStepCount; ++i)
        if (gTeardownSteps[i] == step) return;
    if (gTeardownStepCount == kMaxTeardownSteps) {
        SceneLog("too many scene teardown steps: one was not added");
        return;
    }
    gTeardownSteps[gTeardownStepCount++] = step;
}

void Scene::RemoveAllScenes() {
    // Pending adds are completed rather than cancelled, so their completions still run, and the
    // scenes then reach the scene list to be closed below. A budget of 0 gives one step per scene
    // and pass; the outer loop repeats until the list is empty.
    while (!GetAddingList().IsEmpty())
        for (const WeakPtr<Scene>& weak : Snapshot(GetAddingList()))
            if (Scene* scene = weak.Get(); scene && scene->mpOwnerList == &GetAddingList())
                SceneOpen::AsyncStep(scene, 0.0f, 0.0f, eProgress_Added);
    while (!GetRemovingList().IsEmpty())
        for (const WeakPtr<Scene>& weak : Snapshot(GetRemovingList()))
            if (Scene* scene = weak.Get(); scene && scene->mpOwnerList == &GetRemovingList())
                SceneOpen::AsyncStep(scene, 0.0f, 0.0f, eProgress_Removed);
    // The steps run in the order they were added, while the scenes are still open.
    for (int32_t i = 0; i < gTeardownStepCount; ++i) gTeardownSteps[i]();
    // Close takes the scene off the list, so the head changes each time and the loop comes to an
    // end.
    while (Scene* head = GetSceneList().GetHead())
        Close(head);
    Agent::DeleteAllSceneAgents();
}
