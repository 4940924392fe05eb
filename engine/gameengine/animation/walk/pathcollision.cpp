// Contacts between walkers: the handler of the physics world's reports,
// pushing a free walker clear of the other agent, a pathing walker's detour
// around it, the symmetric contact lists with the frame's handled names,
// and the collision roles the walk boxes' builds read.
#include <algorithm>
#include <cmath>

#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"

namespace {

// One contact as the handler sees it.
struct PathCollision {
    enum : uint32_t {
        eAFreeWalker = 0x1,
        eAPathing = 0x2,
        eAStanding = 0x4,
        eBFreeWalker = 0x20,
        eBPathing = 0x40,
        eBStanding = 0x80,
    };
    Agent* mpA = nullptr;
    Agent* mpB = nullptr;
    PathMover* mpMoverA = nullptr;
    PathMover* mpMoverB = nullptr;
    Vector3 mP1;
    Vector3 mP2;
    uint32_t mFlags = 0;
};

PhysicsObject* PhysicsOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<PhysicsObject>(Symbol(), false) : nullptr;
}

float RadiusOf(Agent* agent) {
    const PhysicsObject* body = PhysicsOf(agent);
    return body ? body->GetRadius() : 0.0f;
}

Vector3 Flat(const Vector3& v) { return Vector3(v.x, 0.0f, v.z); }

Vector3 FlatUnit(const Vector3& v) {
    Vector3 flat = Flat(v);
    flat.Normalize();
    return flat;
}

// The horizontal facing of the agent against the unit direction to the other.
float FacingToward(Agent* agent, Agent* other) {
    const Vector3 facing = FlatUnit(Vector3::Forward * Agent::GetGlobalRotation(agent));
    const Vector3 toward = FlatUnit(Agent::GetGlobalPosition(other) - Agent::GetGlobalPosition(agent));
    return Dot(facing, toward);
}

// The walk animator of a walker that walks freely under it.
bool IsFreeWalker(WalkAnimator* walk) { return walk && walk->mbUseNewWalkAnimator; }

void PushFreeWalker(const PathCollision& c) {
    Agent* r = nullptr;
    Agent* s = nullptr;
    if (c.mFlags & PathCollision::eAFreeWalker) {
        if (c.mFlags & (PathCollision::eAStanding | PathCollision::eAPathing)) return;
        r = c.mpA;
        s = c.mpB;
    } else {
        if (!(c.mFlags & PathCollision::eBFreeWalker) ||
            (c.mFlags & (PathCollision::eBStanding | PathCollision::eBPathing)))
            return;
        r = c.mpB;
        s = c.mpA;
    }
    PathMover::PushClear(r, s, c.mP1);
}

void DetourAround(const PathCollision& c) {
    const bool aPathing = (c.mFlags & PathCollision::eAPathing) != 0;
    const bool bPathing = (c.mFlags & PathCollision::eBPathing) != 0;
    if (!aPathing && !bPathing) return;
    bool aMoves = aPathing;
    if (aPathing && bPathing) {
        const float tA = FacingToward(c.mpA, c.mpB);
        const float tB = FacingToward(c.mpB, c.mpA);
        if (tA >= 0.0f && tB < 0.0f) {
            aMoves = true;
        } else if (tA < 0.0f && tB >= 0.0f) {
            aMoves = false;
        } else {
            // Head-on or back to back: the one farther from its goal goes round.
            const auto remaining = [](Agent* agent, PathMover* mover) {
                return mover->mpPath ? (Agent::GetGlobalPosition(agent) - mover->mpPath->mEnd).Length()
                                     : 0.0f;
            };
            aMoves = remaining(c.mpA, c.mpMoverA) > remaining(c.mpB, c.mpMoverB);
        }
    }
    Agent* m = aMoves ? c.mpA : c.mpB;
    Agent* o = aMoves ? c.mpB : c.mpA;
    // A pathing B bumped by a standing A is only pushed: its path stays.
    PathMover* p = aMoves ? c.mpMoverA : (aPathing ? c.mpMoverB : nullptr);

    // 1. Out of the other agent.
    PathMover::PushClear(m, o, c.mP1);
    if (!p || !p->mpPath) return;

    // 2. The walk boxes: the agent's own, else its scene's.
    Handle<WalkBoxes> boxes;
    if (PropertySet* props = m->mhAgentProps.GetObject())
        props->GetKeyValue<Handle<WalkBoxes>>(WalkAnimatorKeys::kWalkBoxes, boxes,
                                              PropertySet::eSearch_Parents);
    if (!boxes.GetObject())
        if (Scene* scene = m->GetScene()) boxes = Handle<WalkBoxes>(scene->mSettings.mhWalkBoxes);
    WalkBoxes* walkBoxes = boxes.GetObject();
    if (!walkBoxes) return;

    // 3. The rest of the route, starting where the agent stands now.
    const WalkPath& old = *p->mpPath;
    WalkPath rest(old);
    for (int32_t i = 0; i < p->mSegmentIndex && rest.GetSegmentCount() > 1; ++i)
        rest.RemovePoint(0);
    const Vector3 position = Agent::GetGlobalPosition(m);
    rest.ReplaceFirstSegment(position);
    if (rest.IsEmpty()) return;

    // 4-5. Round the obstacle to where the second segment ends, then the
    // rest of the route in walking order.
    const float clearance = std::max(RadiusOf(m) + RadiusOf(o), 1.0f);
    auto* detour = new WalkPath();
    detour->SetWalkBoxes(boxes);
    const bool joined =
        walkBoxes->BuildSideStep(m, rest.mEnd, rest.GetSegment(0), position, Agent::GetGlobalPosition(o),
                                 clearance, rest.GetSegment(1), detour);
    // The side step took in the second segment when it reached its end;
    // otherwise it ends where the first one did.
    for (int32_t i = joined ? 2 : 1; i < rest.GetSegmentCount(); ++i)
        detour->PushBackWithNode(WalkPath::CloneSegment(rest.GetSegment(i)));
    if (detour->IsEmpty()) {
        delete detour;
        return;
    }
    detour->RebuildOrder();

    // 6. Its ends: from here, to where the old route went.
    detour->SetEnds(position, old.mEnd);
    detour->SetStartDirection(detour->GetSegment(0)->GetStartDirection());
    detour->mEndDirection = old.mEndDirection;
    detour->SetRequestedEnds(old.mRequestedStart, old.mRequestedGoal);
    detour->SetName(old.mName);

    // 7.
    p->TakeDetour(detour);
}

}  // namespace

// ---- the handler ----------------------------------------------------------------------------

void PathMover::OnAgentCollision(Agent* a, const Vector3* p1, const Vector3* p2, Agent* b) {
    if (!a || !b || a == b) return;
    Scene* scene = a->GetScene();
    if (!scene || !scene->IsActive() || !(scene->GetTimeScale() > 0.0f)) return;
    PathMover* moverA = GetForAgent(a, false);
    if (!moverA) return;
    moverA->SetAgent(a);
    if (moverA->HasCollidedWith(b->GetName())) return;
    PathMover* moverB = GetForAgent(b, false);
    if (!moverB) return;
    moverB->SetAgent(b);

    PathCollision c;
    c.mpA = a;
    c.mpB = b;
    c.mpMoverA = moverA;
    c.mpMoverB = moverB;
    if (p1) c.mP1 = *p1;
    if (p2) c.mP2 = *p2;
    WalkAnimator* walkA = WalkAnimator::FindForAgent(a);
    WalkAnimator* walkB = WalkAnimator::FindForAgent(b);
    if (IsFreeWalker(walkA)) {
        c.mFlags |= PathCollision::eAFreeWalker;
        if (walkA->IsStanding()) c.mFlags |= PathCollision::eAStanding;
    }
    if (moverA->IsPathing()) c.mFlags |= PathCollision::eAPathing;
    if (IsFreeWalker(walkB)) {
        c.mFlags |= PathCollision::eBFreeWalker;
        if (walkB->IsStanding()) c.mFlags |= PathCollision::eBStanding;
    }
    if (moverB->IsPathing()) c.mFlags |= PathCollision::eBPathing;

    if (c.mFlags & (PathCollision::eAFreeWalker | PathCollision::eBFreeWalker)) {
        PushFreeWalker(c);
    } else {
        // A pair already in contact is not re-pathed until it has separated.
        if (moverA->IsBlockingAgent(b)) return;
        DetourAround(c);
    }
    moverA->AddCollidedWith(b->GetName());
    moverB->AddCollidedWith(a->GetName());
    moverA->AddBlockingAgent(b);
    AssignCollisionRoles(moverA, moverB);
}

void PathMover::PushClear(Agent* r, Agent* s, const Vector3& contact) {
    const PhysicsObject* body = PhysicsOf(r);
    if (!r || !s || !body || !WalkAnimator::FindForAgent(r)) return;
    const float rR = body->GetRadius();
    const Vector3 rp = Agent::GetGlobalPosition(r);
    const Vector3 sp = Agent::GetGlobalPosition(s);
    const Vector3 u = FlatUnit(sp - rp);
    // The point of r's circle that faces s, against the contact.
    const Vector3 e = Flat(rp) + u * rR;
    const Vector3 d = e - Flat(contact);
    if (d.Length() <= 1e-6f) return;
    const Vector3 n(-u.z, 0.0f, u.x);
    const float w = Dot(d, n);
    const Vector3 away = FlatUnit(Flat(contact) + n * w - Flat(sp));
    Vector3 target = Flat(sp) + away * (rR + RadiusOf(s));
    target.y = sp.y;
    Scene* scene = r->GetScene();
    const Handle<WalkBoxes> held =
        scene ? Handle<WalkBoxes>(scene->mSettings.mhWalkBoxes) : Handle<WalkBoxes>();
    WalkBoxes* boxes = held.GetObject();
    // Off the boxes the nearest point on them is taken; the agent stays only
    // when no triangle answers (the search then hands the target back).
    Vector3 placed = target;
    if (!boxes) return;
    const bool onBoxes = boxes->GetPosOnWalkBoxes(target, 0.0f, &placed, false, -1.0f);
    if (!onBoxes && placed.x == target.x && placed.y == target.y && placed.z == target.z) return;
    if (Node* node = r->GetNode()) node->SetWorldPosition(placed);
}

// ---- the contact list -----------------------------------------------------------------------

void PathMover::AddBlockingAgent(Agent* agent) {
    if (!agent || agent == mpAgent.get() || IsBlockingAgent(agent)) return;
    mBlockingAgents.emplace_back(agent);
    if (PathMover* other = GetForAgent(agent, false); other && other != this && mpAgent)
        other->AddBlockingAgent(mpAgent.get());
}

bool PathMover::IsBlockingAgent(Agent* agent) const {
    return agent && std::any_of(mBlockingAgents.begin(), mBlockingAgents.end(),
                                [agent](const WeakPtr<Agent>& held) { return held.Get() == agent; });
}

void PathMover::RemoveBlockingAgent(Agent* agent) {
    std::erase_if(mBlockingAgents, [agent](const WeakPtr<Agent>& held) { return held.Get() == agent; });
}

void PathMover::ClearBlockingAgents() {
    mBlockingAgents.clear();
    mFlags &= ~(eCollisionRoleA | eCollisionRoleB);
}

bool PathMover::HasCollidedWith(const String& name) const {
    return std::find(mCollidedAgentNames.begin(), mCollidedAgentNames.end(), name) !=
           mCollidedAgentNames.end();
}

void PathMover::AddCollidedWith(const String& name) { mCollidedAgentNames.push_back(name); }

void PathMover::UpdateContacts() {
    mCollidedAgentNames.clear();
    Agent* self = mpAgent.get();
    const PhysicsObject* body = PhysicsOf(self);
    // Agents that are gone are out of contact too.
    std::erase_if(mBlockingAgents, [](const WeakPtr<Agent>& held) { return !held.Get(); });
    if (!body) return;
    const float radius = body->GetRadius();
    const Vector3 position = Agent::GetGlobalPosition(self);
    for (size_t i = 0; i < mBlockingAgents.size();) {
        Agent* other = mBlockingAgents[i].Get();
        const PhysicsObject* otherBody = PhysicsOf(other);
        const float reach = radius + (otherBody ? otherBody->GetRadius() : radius);
        if ((Agent::GetGlobalPosition(other) - position).Length() <= reach) {
            ++i;
            continue;
        }
        mBlockingAgents.erase(mBlockingAgents.begin() + std::ptrdiff_t(i));
        if (PathMover* mover = GetForAgent(other, false)) mover->RemoveBlockingAgent(self);
    }
}

// ---- collision roles ------------------------------------------------------------------------

int32_t PathMover::GetMovementKind() const {
    if (mFlags & eCollisionRoleA) return 2;
    if (mFlags & eCollisionRoleB) return 3;
    return 1;
}

void PathMover::AssignCollisionRoles(PathMover* a, PathMover* b) {
    Agent* agentA = a ? a->mpAgent.get() : nullptr;
    Agent* agentB = b ? b->mpAgent.get() : nullptr;
    if (!agentA || !agentB) return;
    const bool aFirst = FacingToward(agentA, agentB) >= FacingToward(agentB, agentA);
    PathMover* first = aFirst ? a : b;
    PathMover* second = aFirst ? b : a;
    first->mFlags = (first->mFlags & ~eCollisionRoleB) | eCollisionRoleA;
    second->mFlags = (second->mFlags & ~eCollisionRoleA) | eCollisionRoleB;
}

// ---- the detour -----------------------------------------------------------------------------

void PathMover::TakeDetour(WalkPath* path) {
    if (!path) return;
    if (mFlags & eWalkAnimatorDriven) {
        SetPath(path, true, true);
        return;
    }
    // A walk of its own keeps its controller: SetPath would end it with the
    // path it replaces.
    const Ptr<PlaybackController> controller = mpController;
    mpController = nullptr;
    SetPath(path, false, true);
    mpController = controller;
    if (controller) {
        controller->Play();
        UpdateTransform();
    }
}
