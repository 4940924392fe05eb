// Which agents a save places, and where: only those moved away from their
// scene placement (by more than the tolerances), of active scenes, not kept
// out by their scene or their keys (those get the don't-save flag), with
// what they hang under; a mover that has run speaks for its node. And a
// load's placements reaching agents as they appear.
#include <gtest/gtest.h>

#include <map>

#include "gameengine/animation/walk/mover.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/save/savegameplacements.h"
#include "save/savetest.h"

namespace savedagents_test {

using savetest::Placed;

// Reads the flag off the agent's runtime set; an agent without such a set counts as not flagged.
// Collect is what sets the flag in this test, so the answer only means something after it has run.
bool DontSave(Agent* agent) {
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    return runtime && runtime->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames);
}

// Writes the location into the agent's runtime properties, then flushes, because key changes are
// delivered as queued callbacks and the next line of a test relies on the agent already hanging
// where the key says.
void SetLocation(Agent* agent, const LocationInfo& location) {
    agent->mhRuntimeProps->SetKeyValue(Symbol(Agent::kAttachmentKey), location);
    PropertySet::FlushPendingCallbacks();
}

}  // namespace savedagents_test

using namespace savedagents_test;

class SavedAgents : public SaveTest {
protected:
    // A scene whose descriptions each start where given.
    void StorePlaced(const char* name, const std::vector<std::pair<const char*, LocationInfo>>& agents) {
        // MakeScene wants all the names up front, so they are gathered first; the start locations
        // are then written into the descriptions it made, before StoreScene, so that the stored
        // scene carries them.
        std::vector<std::string> names;
        for (const auto& [agent, at] : agents)
            names.push_back(agent);
        std::unique_ptr<Scene> scene = MakeScene(name, names);
        for (const auto& [agent, at] : agents)
            scene->FindAgentInfo(Symbol(agent))
                ->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey), at);
        StoreScene(*scene);
    }
    // Moves the node directly and leaves the location key alone. The position is local, so it
    // equals the world position only for an agent that hangs under nothing. Without a rotation the
    // agent is left unturned.
    static void MoveTo(const char* agent, const Vector3& position,
                       const Quaternion& rotation = Quaternion()) {
        scenetest::Find(agent)->GetNode()->SetLocalTransform(Transform(rotation, position));
    }
};

// Twelve agents go through one Collect, each with a single reason to be placed or left out; five
// are expected in the list.
TEST_F(SavedAgents, OnlyMovedAgentsOfActiveScenesThatMayBeSavedArePlaced) {
    StorePlaced("room.scene", {{"still", Placed({1, 0, 0})},
                               {"moved", Placed({2, 0, 0})},
                               {"turned", Placed({3, 0, 0})},
                               {"made", Placed({4, 0, 0})},
                               {"cart", Placed({0, 0, 5})},
                               {"onbone", Placed({0, 1, 0})},
                               {"onroot", Placed({0, 1, 0})},
                               {"transient", Placed({0, 1, 0})},
                               {"mover", Placed({5, 0, 0})},
                               {"newmover", Placed({6, 0, 0})}});
    StorePlaced("closed.scene", {{"away", Placed({0, 0, 0})}});
    StorePlaced("private.scene", {{"secret", Placed({0, 0, 0})}});
    ASSERT_NE(OpenNow("room.scene"), nullptr);
    Scene* closed = AddNow("closed.scene");
    Scene* hidden = AddNow("private.scene");
    ASSERT_TRUE(closed && hidden);
    // Both scenes are shut out only after they were added, so their agents exist and can be moved:
    // "away" and "secret" are then missing because of their scene's state, not for want of a move.
    closed->mbActive = false;
    hidden->SetExcludeFromSaveGames(true);
    MoveTo("away", {9, 0, 0});
    MoveTo("secret", {9, 0, 0});
    // 0.01 along x from the scene's 2.0 is already beyond the position tolerance, so this one is
    // placed.
    MoveTo("moved", {2.01f, 0, 0});
    // Same position, turned by about 0.001 radians (twice the 0.0005), which stays within the
    // rotation tolerance, so no placement results.
    MoveTo("turned", {3, 0, 0}, Quaternion(0.0005f, 0, 0, 1));
    // Made by a script: kept out however far it moves.
    Scene::AgentInfo* made = scenetest::Find("made")->GetScene()->FindAgentInfo(Symbol("made"));
    made->mAgentSceneProps.SetKeyValue(Symbol(Scene::kRuntimeCreatedKey), true);
    MoveTo("made", {8, 0, 0});
    // A bone of the cart's, and agents hung under it and under the cart.
    Ptr<Node> hand(new Node());
    // The bone is named and hung under the cart before any location refers to it, since
    // SetLocation flushes at once.
    hand->mName = Symbol("hand");
    hand->SetAgent(scenetest::Find("cart"));
    hand->AttachTo(scenetest::Find("cart")->GetNode(), false);
    // The saved position is the offset from the parent: {0, 2, 0} is expected back, not a world
    // position that includes the cart's {0, 0, 5}.
    SetLocation(scenetest::Find("onbone"),
                LocationInfo(String("cart"), Symbol("hand"), Transform({}, {0, 2, 0})));
    SetLocation(scenetest::Find("onroot"), LocationInfo(String("cart"), Symbol(), Transform({}, {0, 3, 0})));
    // Its own transient location hangs it elsewhere: the runtime offset is kept.
    Agent* transient = scenetest::Find("transient");
    SetLocation(transient, LocationInfo(String("cart"), Symbol(), Transform({}, {1, 2, 3})));
    transient->mAgentTransientProps.SetKeyValue(Symbol(Agent::kAttachmentKey), Placed({7, 7, 7}));
    PropertySet::FlushPendingCallbacks();
    // A mover that has run holds the agent; a new one has not yet.
    Mover* mover = Mover::GetForAgent(scenetest::Find("mover"), true);
    ASSERT_NE(mover, nullptr);
    // With eNew cleared the mover's last transform counts: {5, 0, 1} is saved although the node
    // still stands at {5, 0, 0}.
    mover->mFlags &= ~uint32_t(Mover::eNew);
    mover->mLastTransform = Transform({}, {5, 0, 1});
    Mover* fresh = Mover::GetForAgent(scenetest::Find("newmover"), true);
    ASSERT_NE(fresh, nullptr);
    // eNew is still set here, so this transform is ignored and the node, unmoved at {6, 0, 0},
    // gives no placement.
    fresh->mLastTransform = Transform({}, {6, 0, 1});

    DCArray<SaveGame::AgentInfo> placed;
    SaveGamePlacements::Collect(placed);
    // The records carry names as Symbols, so the text to look cases up by comes from the live
    // agent whose Symbol matches.
    std::map<std::string, SaveGame::AgentInfo> byName;
    for (const SaveGame::AgentInfo& info : placed)
        for (Agent* a = Agent::GetAgentList().GetHead(); a; a = Agent::AgentList::Next(a))
            if (a->GetNameSymbol() == info.mAgentName) byName[a->GetName().c_str()] = info;
    // A record naming no live agent, or two records for one agent, would leave the map smaller
    // than the list.
    ASSERT_EQ(int32_t(byName.size()), placed.GetSize());

    struct Case {
        const char* agent;
        bool placed;
        Vector3 position;
        bool attached;
        const char* attachedTo;
        const char* node;
        bool dontSave;
    } const cases[] = {
        {"still", false, {}, false, "", "", false},
        {"moved", true, {2.01f, 0, 0}, false, "", "", false},
        {"turned", false, {}, false, "", "", false},
        {"made", false, {}, false, "", "", true},
        {"cart", false, {}, false, "", "", false},
        {"onbone", true, {0, 2, 0}, true, "cart", "hand", false},
        {"onroot", true, {0, 3, 0}, true, "cart", "", false},
        {"transient", true, {1, 2, 3}, true, "cart", "", false},
        {"mover", true, {5, 0, 1}, false, "", "", false},
        {"newmover", false, {}, false, "", "", false},
        {"away", false, {}, false, "", "", false},
        {"secret", false, {}, false, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        // Checked ahead of the skip below, so agents that are left out have their flag compared
        // too.
        EXPECT_EQ(DontSave(scenetest::Find(c.agent)), c.dontSave);
        auto it = byName.find(c.agent);
        // Must be fatal: the iterator is dereferenced below whenever a placement is expected.
        ASSERT_EQ(it != byName.end(), c.placed);
        if (!c.placed) continue;
        const SaveGame::AgentInfo& info = it->second;
        EXPECT_EQ(info.mSceneName, Symbol("room.scene"));
        EXPECT_TRUE(scenetest::Near(info.mPosition, c.position));
        EXPECT_EQ(info.mbAttached, c.attached);
        EXPECT_EQ(info.mAttachedToAgent, *c.attachedTo ? Symbol(c.attachedTo) : Symbol());
        EXPECT_EQ(info.mAttachedToNode, *c.node ? Symbol(c.node) : Symbol());
    }
    hand = nullptr;
}

// A placement of a scene that is not open stays pending; one whose agent
// exists is applied through the agent's location key and leaves the list.
TEST_F(SavedAgents, APlacementWaitsForItsSceneAndAgentThenLeavesTheList) {
    StorePlaced("room.scene", {{"hero", Placed({1, 0, 0})}, {"cart", Placed({0, 0, 5})}});
    StorePlaced("later.scene", {{"guest", Placed({0, 0, 0})}});
    ASSERT_NE(OpenNow("room.scene"), nullptr);
    DCArray<SaveGame::AgentInfo> pending;
    // Its scene is stored but never opened, so no agent "guest" exists when Restore runs.
    SaveGame::AgentInfo guest;
    guest.mAgentName = Symbol("guest");
    guest.mSceneName = Symbol("later.scene");
    guest.mPosition = Vector3(3, 0, 3);
    pending.PushBack(guest);
    SaveGame::AgentInfo hero;
    hero.mAgentName = Symbol("hero");
    hero.mSceneName = Symbol("room.scene");
    // Relative to the cart at {0, 0, 5}, which puts hero at (0, 1, 5) in the world.
    hero.mPosition = Vector3(0, 1, 0);
    hero.mbAttached = true;
    hero.mAttachedToAgent = Symbol("cart");
    pending.PushBack(hero);
    // Has no scene name and matches no agent, so it has to stay pending as well.
    SaveGame::AgentInfo ghost;
    ghost.mAgentName = Symbol("ghost");
    pending.PushBack(ghost);

    // Edits the list in place: of three entries hero's goes, and the other two keep their order.
    SaveGamePlacements::Restore(pending);
    // Restore only writes the location key; hero is hung under the cart once the callbacks have
    // run.
    PropertySet::FlushPendingCallbacks();
    ASSERT_EQ(pending.GetSize(), 2);
    EXPECT_EQ(pending[0].mAgentName, Symbol("guest"));
    EXPECT_EQ(pending[1].mAgentName, Symbol("ghost"));
    Agent* placed = scenetest::Find("hero");
    EXPECT_EQ(placed->GetNode()->GetParent(), scenetest::Find("cart")->GetNode());
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(placed), Vector3(0, 1, 5)));
    LocationInfo* key =
        placed->mhRuntimeProps->GetKeyValue<LocationInfo>(Symbol(Agent::kAttachmentKey), false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->mAttachmentAgent, "cart");
}
