// The walk animator's three blend-graph manager keys: each tears its mode's
// controller and running instance down and builds them again for the new
// manager, hands the manager's idle to the blend idle, makes the head-turn
// machinery the first time a manager asks for it, and (pathing) registers the
// agent's collision handler with the scene's physics world.
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatorheadturn.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/physics/physicsworld.h"

namespace {

constexpr int32_t kModeControllerPriority = -549;

// Any value other than the two named modes counts as pathing, matching how SetModeManager picks
// its members.
const char* ModeSuffix(int32_t mode) {
    switch (mode) {
        case WalkAnimator::eMode_Freewalk:
            return ": Traditional Freewalk";
        case WalkAnimator::eMode_Strafe:
            return ": Strafe Freewalk";
        default:
            return ": Pathing";
    }
}

bool IsLoadable(const Handle<BlendGraphManager>& manager) {
    return !manager.IsEmpty() && manager.GetObject();
}

}  // namespace

void WalkAnimator::SetFreewalkManager(const Handle<BlendGraphManager>& manager) {
    SetModeManager(eMode_Freewalk, manager);
}
void WalkAnimator::SetStrafeManager(const Handle<BlendGraphManager>& manager) {
    SetModeManager(eMode_Strafe, manager);
}
void WalkAnimator::SetPathingManager(const Handle<BlendGraphManager>& manager) {
    SetModeManager(eMode_Pathing, manager);
}

void WalkAnimator::SetModeManager(int32_t mode, const Handle<BlendGraphManager>& manager) {
    // References to the members themselves, so the assignments below replace the mode's stored
    // handle and controller.
    Handle<BlendGraphManager>& stored = mode == eMode_Freewalk ? mhFreewalkManager
                                        : mode == eMode_Strafe ? mhStrafeManager
                                                               : mhPathingManager;
    Ptr<PlaybackController>& controller = mode == eMode_Freewalk ? mpFreewalkController
                                          : mode == eMode_Strafe ? mpStrafeController
                                                                 : mpPathingController;
    // Setting the same manager again must not tear down a running mode.
    if (stored == manager) return;
    if (PlaybackController* c = controller.get()) {
        c->Kill();
        // The player goes while its controller is still held; clearing the pointer first could
        // free the object that c refers to.
        RemoveModePlayer(c);
        controller = nullptr;
    }
    bool previousIdleLoadable = false;
    // Has to be worked out before the stored handle is overwritten. It matters only when pathing
    // loses its manager: an idle that could be loaded is then replaced by an empty one.
    if (mode == eMode_Pathing && IsLoadable(stored)) {
        AnimOrChore idle;
        previousIdleLoadable = GetManagerIdle(stored, true, &idle) && CanLoad(idle);
    }
    // The stored handle holds a lock only while it names a resource in memory.
    if (HandleObjectInfo* info = stored.GetObjectInfo(); info && info->GetLoadedObject())
        info->AdjustLockCount(-1);
    stored = manager;
    if (!IsLoadable(stored)) {
        if (mode == eMode_Pathing && previousIdleLoadable) PlayBlendIdle(AnimOrChore());
        return;
    }
    // Pairs with the release above, which the next manager change performs on this handle.
    stored.GetObjectInfo()->AdjustLockCount(1);

    Agent* agent = mpAgent.get();
    controller = new PlaybackController();
    // An agent named Guard gives "Guard: Strafe Freewalk" in strafe mode; without an agent the
    // suffix alone is the name.
    controller->SetName(Symbol((agent ? String(agent->GetName()) : String()) + ModeSuffix(mode)));
    controller->SetPriority(kModeControllerPriority);
    controller->SetLooping(true);
    WalkModePlayer* player = CreateModePlayer(stored, agent, controller.get(), mode);
    // The rebuilt mode starts with no contribution, so changing a manager does not by itself blend
    // the mode in.
    controller->SetContribution(0.0f);
    controller->SetLength(1.0f);
    controller->SetActiveIfChanged(true);
    if (mode == eMode_Pathing && player) player->ResetPlayback();

    // Strafe asks the freewalk manager about head turning. If strafe is set while no freewalk
    // manager is loadable, this call makes nothing, and a later SetFreewalkManager can still do
    // it. Both objects are made only while absent, so later managers reuse them.
    const Handle<BlendGraphManager>& headTurnManager = mode == eMode_Strafe ? mhFreewalkManager : stored;
    if (IsLoadable(headTurnManager) && ManagerUsesHeadTurn(headTurnManager)) {
        if (!mpHeadTurnAnimation) mpHeadTurnAnimation = new Animation();
        if (!mpHeadTurnValue)
            CreateHeadTurn(mode == eMode_Strafe ? mpStrafeController.get() : mpFreewalkController.get());
    }

    AnimOrChore idle;
    const auto managerIdle = [&](const Handle<BlendGraphManager>& m) {
        // Cleared before each lookup, so a manager without an idle hands on an empty one; the
        // lookup's result can therefore be ignored below.
        idle = AnimOrChore();
        return GetManagerIdle(m, true, &idle);
    };
    if (mode == eMode_Freewalk) {
        managerIdle(stored);
        PlayBlendIdle(idle);
    } else if (mode == eMode_Strafe) {
        managerIdle(stored);
        PlayStrafeBlendIdle(idle);
    } else if (!IsLoadable(mhFreewalkManager)) {
        managerIdle(stored);
        PlayBlendIdle(idle);
    }

    // Only an agent whose node carries a PhysicsObject is registered for collisions.
    if (mode == eMode_Pathing && agent && agent->GetNode() &&
        agent->GetNode()->GetObjData<PhysicsObject>(Symbol(), false)) {
        if (PhysicsWorld* world = PhysicsWorld::Get(agent->GetScene(), true))
            world->RegisterCollision(agent, GetAgentCollisionHandler(), nullptr);
    }
}
