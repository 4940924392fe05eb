// Agents: the name index across scenes (agent priority, ties, scenes still
// opening in the background, renames and deletions), the agent's property
// sets (their names and parent chain, a reused agent set, the runtime set's
// flags and what it keeps, the visit of both sets), and the script runtime's
// scene and agent arguments.
#include <gtest/gtest.h>

#include <lua.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/core/log/debuglog.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/types/weakptrmeta.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/time.h"
#include "scene/scenetest.h"

namespace agents_test {

// A clock that stands still. AgentIndexing installs it so that whatever reads the time through it
// measures zero elapsed, and the tests count frames instead of depending on the machine's speed.
int64_t FrozenNow() { return 0; }

Scene* SceneOf(Agent* agent) { return agent ? agent->GetScene() : nullptr; }

// Gives "(none)" both for a null agent and for one without a scene, so a failed lookup shows up as
// a readable mismatch instead of a crash.
std::string SceneNameOf(Agent* agent) {
    Scene* scene = SceneOf(agent);
    return scene ? scene->GetName().c_str() : "(none)";
}

// What each visit was given.
struct VisitRecord {
    // Borrowed from the visited agent; compare it while that agent still holds its sets.
    PropertySet* mpSet;
    bool mbHandle;
    int32_t mVisible;  // -1: not given
    int32_t mDepth;
};

class RecordingVisitor : public AgentPropertyVisitor {
public:
    void Visit(PropertySet& set, const Handle<PropertySet>* handle, const bool* runtimeVisible) override {
        // A handle is optional, but when one comes it must name the very set passed beside it.
        EXPECT_TRUE(!handle || handle->GetObject() == &set);
        // The optional flag becomes three values: -1 when no pointer came, 0 for false, 1 for
        // true. The depth is the base class's counter as it stands during this visit, so it has to
        // be copied now.
        mVisits.push_back({&set, handle != nullptr, runtimeVisible ? int32_t(*runtimeVisible) : -1, mDepth});
    }
    std::vector<VisitRecord> mVisits;
};

// The debug log's error lines while it lives.
class ErrorLines {
public:
    // Registers this object's address with the log, so the object must stay in place while it
    // lives. The destructor leaves no sink at all rather than an earlier one, so keep the
    // lifetimes of two of these from overlapping.
    ErrorLines() { SetDebugLogSink(&Take, this); }
    ~ErrorLines() { SetDebugLogSink(nullptr, nullptr); }
    std::vector<std::string> mLines;

private:
    // The last argument is the pointer given at registration, which is how a static function
    // reaches the object. Lines of other levels are dropped, and the text is copied into a string.
    static void Take(int32_t level, const char* text, void* self) {
        if (level == eDebugLog_Error) static_cast<ErrorLines*>(self)->mLines.push_back(text);
    }
};

}  // namespace agents_test

using namespace agents_test;

// Both stored scenes have an agent named "lamp", which is the contested name; "guard" and "clerk"
// exist in one scene each and act as controls.
class AgentIndexing : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        os::SetClockOverride(&FrozenNow);
        StoreScene("town.scene", {"lamp", "guard"});
        StoreScene("shop.scene", {"lamp", "clerk"});
    }
    void TearDown() override {
        // The override is global, so it is lifted here; otherwise later tests would run with a
        // stopped clock.
        os::SetClockOverride(nullptr);
        SceneTest::TearDown();
    }

    // Queues the scene and runs a single frame. A scene added in the foreground is open when this
    // returns, while one added with async may still be opening, so the caller has to check before
    // relying on its agents.
    Scene* Add(const char* name, int32_t priority, bool async = false) {
        Scene::QueueAddScene(ResourceAddress(Symbol(name)), Scene::CompletionCallback(), priority, true, async);
        SceneFrame();
        return scenetest::SceneHandle(name).GetObject();
    }
};

TEST_F(AgentIndexing, TheSceneWithTheHigherAgentPriorityWinsAName) {
    ASSERT_NE(Add("town.scene", 1000), nullptr);
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "town.scene");
    Scene* shop = Add("shop.scene", 2000);
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "shop.scene");
    EXPECT_EQ(SceneNameOf(scenetest::Find("guard")), "town.scene");
    // Lowering the priority from a script re-elects the name.
    EXPECT_EQ(Run1("SceneSetAgentPriorities({['shop.scene'] = 10, ['town.scene'] = -1})"), "(none)");
    // The -1 in the script leaves town's priority as it was: town still has 1000 and beats shop's
    // 10. Had -1 been stored, shop would have kept the name.
    EXPECT_EQ(shop->GetAgentPriority(), 10);
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "town.scene");
    EXPECT_EQ(Run1("return SceneGetAgentPriority('shop')"), "10");
    // One entry per name.
    EXPECT_EQ(Agent::GetIndexedCount(), 6 - 1);
}

// The incumbent must survive two paths: the arrival of an equal rival, and the explicit index
// update, which could otherwise elect whichever lamp it met last.
TEST_F(AgentIndexing, ATieKeepsTheFirst) {
    ASSERT_NE(Add("town.scene", 1000), nullptr);
    Agent* first = scenetest::Find("lamp");
    ASSERT_NE(Add("shop.scene", 1000), nullptr);
    EXPECT_EQ(scenetest::Find("lamp"), first);
    Agent::UpdateAgentNameIndex();
    EXPECT_EQ(scenetest::Find("lamp"), first);
}

TEST_F(AgentIndexing, AnAgentOfASceneOpeningInTheBackgroundIsNotFoundGlobally) {
    ASSERT_NE(Add("town.scene", 1000), nullptr);
    // Speed zero slows the background opening enough for the checks below to find it unfinished.
    // It is set before the scene is queued, so the first frame already obeys it.
    Scene::SetAsyncAddSpeed(0.0f);
    Scene* shop = Add("shop.scene", 5000, true);
    ASSERT_NE(shop, nullptr);
    for (int frame = 0; frame < 3; ++frame)
        SceneFrame();
    ASSERT_TRUE(Scene::IsAsyncLoading(shop));
    // The agent must already exist here; otherwise the failed global lookup on the next line would
    // prove nothing about hiding it.
    ASSERT_NE(shop->FindAgentInfo(Symbol("clerk"))->mpAgent, nullptr);
    EXPECT_EQ(scenetest::Find("clerk"), nullptr);
    // Shop's 5000 would beat town's 1000, but the priority has no effect on the name until the
    // scene has finished opening.
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "town.scene");
    // In the scene it is found.
    EXPECT_NE(Agent::FindAgentInScene(Symbol("clerk"), shop, false), nullptr);
    // The limit of 30 frames turns an opening that gets stuck into a failure at the next assertion
    // rather than an endless loop.
    for (int frame = 0; frame < 30 && Scene::IsAsyncLoading(shop); ++frame)
        SceneFrame();
    ASSERT_TRUE(shop->IsActive());
    EXPECT_EQ(SceneNameOf(scenetest::Find("clerk")), "shop.scene");
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "shop.scene");
}

// Three lamps stand at 1000, 3000 and 2000. Scenes are added out of priority order, so when shop
// gives the name up, dock must win by its 2000 and not by having come earlier or later.
TEST_F(AgentIndexing, RenamesAndDeletionsPassTheNameToTheBestRemainingAgent) {
    Scene* town = Add("town.scene", 1000);
    StoreScene("dock.scene", {"lamp"});
    Scene* shop = Add("shop.scene", 3000);
    Scene* dock = Add("dock.scene", 2000);
    ASSERT_TRUE(town && shop && dock);
    Agent* shopLamp = scenetest::Find("lamp");
    ASSERT_EQ(SceneNameOf(shopLamp), "shop.scene");
    Agent::Rename(shopLamp, "lantern");
    EXPECT_EQ(scenetest::Find("lantern"), shopLamp);
    // The scene's description is renamed together with the agent: it is found under the new name,
    // and the old name no longer finds one.
    EXPECT_EQ(shop->FindAgentInfo(Symbol("lantern"))->mpAgent.get(), shopLamp);
    EXPECT_EQ(shop->FindAgentInfo(Symbol("lamp")), nullptr);
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "dock.scene");
    // Renaming back takes the name again (the higher priority).
    Agent::Rename(shopLamp, "lamp");
    EXPECT_EQ(scenetest::Find("lamp"), shopLamp);
    // Deleting the holder passes the name on.
    Scene::DestroyAgent(shop, shopLamp);
    // Destruction is deferred, so a frame has to pass before the description is gone and the name
    // has moved on.
    SceneFrame();
    EXPECT_EQ(shop->FindAgentInfo(Symbol("lamp")), nullptr);
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "dock.scene");
    // Deleting the description takes effect at once; the name passes to town, the last one left,
    // without a frame in between.
    EXPECT_TRUE(dock->DeleteAgentInfo(Symbol("lamp")));
    EXPECT_EQ(SceneNameOf(scenetest::Find("lamp")), "town.scene");
}

TEST_F(AgentIndexing, ARenameToANameAnotherDescriptionHoldsIsRefused) {
    Scene* town = Add("town.scene", 1000);
    ASSERT_NE(town, nullptr);
    // The refusal is reported on stderr, so the capture must begin before the call.
    // GetCapturedStderr both ends the capture and returns the text.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(town->RenameAgentInfo(Symbol("lamp"), "guard"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("already has an agent named guard"),
              std::string::npos);
    // A refused rename must leave both sides alone: lamp keeps its name, and guard's description
    // still leads to guard's agent.
    EXPECT_EQ(scenetest::Find("lamp")->GetName(), String("lamp"));
    EXPECT_EQ(town->FindAgentInfo(Symbol("guard"))->mpAgent.get(), scenetest::Find("guard"));
}

TEST_F(AgentIndexing, ARenameCarriesTheRuntimeSetAndTheAttachmentsThatNameTheAgent) {
    Scene* town = Add("town.scene", 1000);
    ASSERT_NE(town, nullptr);
    Agent* lamp = scenetest::Find("lamp");
    Agent* guard = scenetest::Find("guard");
    // Attaching records the parent agent's name in guard's runtime set, and a name goes stale on a
    // rename unless it is rewritten. That stored name is what the checks below follow.
    Agent::AttachToNode(guard, lamp->GetNode(), true);
    PropertySet* runtime = guard->mhRuntimeProps.GetObject();
    ASSERT_NE(runtime, nullptr);
    const LocationInfo* before = runtime->GetKeyValue<LocationInfo>(Symbol(Agent::kAttachmentKey), false);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->mAttachmentAgent, String("lamp"));
    // The handle is copied before the rename. That this same handle then reports the new name
    // shows that the set itself was renamed, not replaced by another.
    Handle<PropertySet> lampRuntime = lamp->mhRuntimeProps;
    Agent::Rename(lamp, "lantern");
    EXPECT_EQ(lampRuntime.GetObjectName(), Symbol("\"lantern:town.scene\" Runtime Properties"));
    // The value is looked up again rather than read through the old pointer, since the rename
    // writes the key and may move its storage.
    const LocationInfo* after = runtime->GetKeyValue<LocationInfo>(Symbol(Agent::kAttachmentKey), false);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->mAttachmentAgent, String("lantern"));
    EXPECT_EQ(guard->GetNode()->GetParent(), lamp->GetNode());
    EXPECT_EQ(lamp->GetNode()->mName, Symbol("lantern"));
}

class AgentProperties : public SceneTest {};

// The weak agent pointer's description: New makes an empty one, a copy
// shares the slot (one more user), destroying the copy gives that user back.
TEST_F(AgentProperties, WeakAgentPointersThroughTheirDescription) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    MetaClassDescription* d = GetMetaClassDescription<WeakPtr<Agent>>();
    EXPECT_EQ(d->GetCleanTypeName(), String("WeakPtr<Agent>"));
    EXPECT_EQ(d->mFirstMember, nullptr);
    auto* made = static_cast<WeakPtr<Agent>*>(d->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Get(), nullptr);
    d->Delete(made);

    WeakPtr<Agent> held(lamp);
    WeakPointerSlot* slot = lamp->GetSlot();
    // The state is taken as a baseline because the agent and the held pointer already contribute
    // to it; the checks below look at the change alone.
    const int32_t users = slot->mState.load();
    // Raw storage with the right size and alignment, since CopyConstruct builds an object in
    // place. No destructor runs for it by itself, so the Destroy call below has to match.
    alignas(WeakPtr<Agent>) unsigned char place[sizeof(WeakPtr<Agent>)];
    d->CopyConstruct(place, &held);
    auto* copy = reinterpret_cast<WeakPtr<Agent>*>(place);
    EXPECT_EQ(copy->Get(), lamp);
    // One more user raises the state by 2, not by 1, so the number is not a plain count of
    // pointers.
    EXPECT_EQ(slot->mState.load(), users + 2);
    d->Destroy(place);
    EXPECT_EQ(slot->mState.load(), users);

    // With the agent gone, the last user's release (its Delete) gives the
    // slot back to the "WeakPointerSlot" pool.
    auto* last = static_cast<WeakPtr<Agent>*>(d->New());
    ASSERT_NE(last, nullptr);
    *last = held;
    // From here the only weak pointer the test still has on the lamp is the one made through the
    // description, so deleting that one must be what frees the slot.
    held.Reset();
    ObjectPool* slots = WeakPointerSlot::GetAllocationPool();
    ASSERT_NE(slots, nullptr);
    const int64_t slotBytes = slots->GetUsedBytes();
    Scene::DestroyAgent(town, lamp);
    // DestroyAgent defers the deletion. Processing it here makes the agent go now, without running
    // a whole frame.
    Scene::ProcessDeferredAgentDeletions(town);
    EXPECT_EQ(last->Get(), nullptr);
    // The agent is gone and the pointer reads null, yet the slot must stay allocated while a weak
    // pointer still refers to it. Deleting that pointer then returns exactly one element to the
    // pool.
    EXPECT_EQ(slots->GetUsedBytes(), slotBytes);
    d->Delete(last);
    EXPECT_EQ(slots->GetUsedBytes(), slotBytes - slots->GetElementSize());
}

TEST_F(AgentProperties, TheThreeNamesAndTheParentChain) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    // The quotation marks are part of the name, and each suffix begins with a space: "lamp",
    // "town.scene" and " Agent Properties" join into "lamp:town.scene" in quotes followed by the
    // suffix.
    EXPECT_EQ(lamp->mhAgentProps.GetObjectName(), Symbol("\"lamp:town.scene\" Agent Properties"));
    EXPECT_EQ(lamp->mhRuntimeProps.GetObjectName(), Symbol("\"lamp:town.scene\" Runtime Properties"));
    EXPECT_EQ(Scene::BuildAgentName("lamp", "town.scene", " Scene Properties"),
              String("\"lamp:town.scene\" Scene Properties"));
    Scene::AgentInfo* info = town->FindAgentInfo(Symbol("lamp"));
    EXPECT_EQ(Scene::BuildAgentRuntimePropertiesName(town, info),
              String("\"lamp:town.scene\" Runtime Properties"));
    // The scene's description and the agent hold the same runtime set, and the save system finds
    // it by name. That lets the set outlast the agent.
    EXPECT_EQ(info->mhRuntimeProps, lamp->mhRuntimeProps);
    EXPECT_EQ(SaveLoadManager::GetRuntimeProperties(Symbol("\"lamp:town.scene\" Runtime Properties")),
              lamp->mhRuntimeProps);

    // agent set -> transient set -> runtime set -> scene set -> class set.
    PropertySet* agentSet = lamp->mhAgentProps.GetObject();
    ASSERT_NE(agentSet, nullptr);
    ASSERT_EQ(agentSet->GetParentList().size(), 1u);
    // The transient set is a member of the agent and not a resource of its own, so its address is
    // compared instead of a name.
    EXPECT_EQ(agentSet->GetParentList().front().mhParent.GetObject(), &lamp->mAgentTransientProps);
    ASSERT_EQ(lamp->mAgentTransientProps.GetParentList().size(), 1u);
    PropertySet* runtime = lamp->mAgentTransientProps.GetParentList().front().mhParent.GetObject();
    EXPECT_EQ(runtime, lamp->mhRuntimeProps.GetObject());
    ASSERT_EQ(runtime->GetParentList().size(), 1u);
    EXPECT_EQ(runtime->GetParentList().front().mhParent.GetObject(), &info->mAgentSceneProps);
    EXPECT_TRUE(info->mAgentSceneProps.mPropertyFlags.Test(Scene::ePropsSceneProperties));
    ASSERT_EQ(info->mAgentSceneProps.GetParentList().size(), 1u);
    EXPECT_EQ(info->mAgentSceneProps.GetParentList().front().mhParent.GetObjectName(),
              Symbol(scenetest::kClassFile));
    EXPECT_EQ(Agent::GetSceneProperties(lamp).GetObject(), &info->mAgentSceneProps);
    const std::vector<Handle<PropertySet>> classes = Agent::GetClassProperties(lamp);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].GetObjectName(), Symbol(scenetest::kClassFile));
    // The agent set and the runtime set are locked while the agent holds them.
    EXPECT_GT(lamp->mhAgentProps.GetObjectInfo()->GetLockCount(), 0);
    EXPECT_GT(lamp->mhRuntimeProps.GetObjectInfo()->GetLockCount(), 0);
    // The flags the agent set is made with.
    EXPECT_TRUE(agentSet->mPropertyFlags.Test(0x80));
    EXPECT_TRUE(agentSet->mPropertyFlags.Test(0x28280));
    // Every agent has "Runtime: Visible" from the visible-at-start key.
    const bool* visible = agentSet->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, true);
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(*visible);
}

TEST_F(AgentProperties, ABoolPropertyIsReadFromTheOwnKeysOrWithTheParents) {
    StoreScene("town.scene", {"lamp"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    PropertySet* agentSet = lamp->mhAgentProps.GetObject();
    PropertySet* runtime = lamp->mhRuntimeProps.GetObject();
    ASSERT_TRUE(agentSet && runtime);
    const Symbol ownOff("bool read test: own off"), inherited("bool read test: inherited on");
    const Symbol counted("bool read test: a count"), missing("bool read test: missing");
    // New keys of the agent set go to the runtime set: these two are made
    // the agent set's own with its redirect lifted.
    const Handle<PropertySet> redirect = agentSet->GetRedirect();
    // The old redirect was saved just above and must be put back after the two writes, or later
    // new keys would stay in the agent set.
    agentSet->SetRedirect(Handle<PropertySet>());
    agentSet->SetKeyValue(ownOff, false);
    agentSet->SetKeyValue(counted, int32_t(1));
    agentSet->SetRedirect(redirect);
    // The runtime set is an ancestor of the agent set, so this key is visible from there by
    // inheritance without being one of its own.
    runtime->SetKeyValue(inherited, true);
    const struct {
        const char* what;
        Symbol key;
        // Mode 0 reads the set's own keys and mode 1 also the parents'. Mode 4 stands for the
        // other values: it does not find the inherited key.
        int32_t mode;
        bool found;
        bool value;  // after a read into a bool that was true
    } cases[] = {
        {"an own key that is false", ownOff, 0, true, false},
        {"an own key with the parents", ownOff, 1, true, false},
        {"a parent's key, own keys only", inherited, 0, false, true},
        {"a parent's key with the parents", inherited, 1, true, true},
        {"a parent's key in another mode", inherited, 4, false, true},
        {"a key that is no bool", counted, 1, false, true},
        {"a key nowhere", missing, 1, false, true},
    };
    for (const auto& c : cases) {
        // Starts as true so that the two outcomes differ: reading the own key that is off turns it
        // false, while a failed read must leave it true.
        bool value = true;
        EXPECT_EQ(Agent::GetBoolProperty(lamp, c.key, value, c.mode), c.found) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
    bool untouched = true;
    EXPECT_FALSE(Agent::GetBoolProperty(nullptr, ownOff, untouched, 1));
    EXPECT_TRUE(untouched);
}

TEST_F(AgentProperties, NewKeysOfTheAgentSetAreWrittenToTheRuntimeSet) {
    StoreScene("town.scene", {"lamp"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    PropertySet* agentSet = lamp->mhAgentProps.GetObject();
    PropertySet* runtime = lamp->mhRuntimeProps.GetObject();
    ASSERT_TRUE(agentSet && runtime);
    EXPECT_EQ(agentSet->GetRedirect(), lamp->mhRuntimeProps);
    const Symbol key("redirect test: a new key");
    EXPECT_TRUE(agentSet->SetKeyValue(key, int32_t(12)));
    // The write through the agent set succeeded, but asking for own keys alone finds nothing
    // there, because the redirect sent the new key to the runtime set.
    EXPECT_FALSE(agentSet->ExistKey(key, false));
    const int32_t* stored = runtime->GetKeyValue<int32_t>(key, false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, 12);
    // Read through the agent set, the key comes from the runtime set.
    const int32_t* seen = agentSet->GetKeyValue<int32_t>(key, true);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(*seen, 12);
    // Removal follows the redirect as well: asked of the agent set, it takes the key out of the
    // runtime set.
    EXPECT_TRUE(agentSet->RemoveKey(key));
    EXPECT_FALSE(runtime->ExistKey(key, false));

    // Releasing the agent set lifts the redirect and its lock on the runtime set.
    HandleObjectInfo* runtimeInfo = lamp->mhRuntimeProps.GetObjectInfo();
    const int32_t locks = runtimeInfo->GetLockCount();
    // A second handle is released so that the agent's own handle stays filled; SetPropertySets is
    // given that one a few lines below.
    Handle<PropertySet> held = lamp->mhAgentProps;
    Agent::ReleaseAgentPropertySet(held);
    EXPECT_EQ(agentSet->GetRedirect().GetObjectInfo(), nullptr);
    // The redirect accounts for exactly one lock on the runtime set. The other locks, such as the
    // agent's own, must remain.
    EXPECT_EQ(runtimeInfo->GetLockCount(), locks - 1);
    // The agent takes its sets again, and with them the redirect.
    Agent::SetPropertySets(lamp, lamp->mhAgentProps, lamp->mhRuntimeProps);
    EXPECT_EQ(agentSet->GetRedirect(), lamp->mhRuntimeProps);
    EXPECT_EQ(runtimeInfo->GetLockCount(), locks);

    // Made again for an agent of that name, the set starts empty without a
    // redirect, and the runtime set it named keeps its keys.
    runtime->SetKeyValue(key, int32_t(3));
    Handle<PropertySet> again;
    Agent::CreateAgentPropertySet(again, String("lamp"), String("town.scene"));
    // Creating a set for a name that is still in use gives back the same object, emptied. Pointers
    // to it stay valid but its keys do not.
    EXPECT_EQ(again.GetObject(), agentSet);
    EXPECT_EQ(agentSet->GetRedirect().GetObjectInfo(), nullptr);
    EXPECT_EQ(agentSet->GetKeyCount(), 0);
    // The redirect has to be dropped before the keys are cleared, or clearing the agent set could
    // reach through it and wipe the runtime set.
    EXPECT_TRUE(runtime->ExistKey(key, false));
    EXPECT_EQ(runtimeInfo->GetLockCount(), locks - 1);
    Agent::SetPropertySets(lamp, again, lamp->mhRuntimeProps);
    EXPECT_EQ(runtimeInfo->GetLockCount(), locks);
}

TEST_F(AgentProperties, AReusedAgentSetStartsEmptyAndTheRuntimeSetKeepsWhatIsWorthSaving) {
    StoreScene("town.scene", {"lamp"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    // Someone else holds the agent set, so closing cannot drop it.
    Handle<PropertySet> held = lamp->mhAgentProps;
    held.GetObject()->SetKeyValue(Symbol("note"), String("left behind"));
    lamp->mhRuntimeProps.GetObject()->SetKeyValue(Symbol("score"), int32_t(5));
    Scene::RemoveAllScenes();
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 0);
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->mhAgentProps, held);
    EXPECT_FALSE(held.GetObject()->ExistKey(Symbol("note"), false));
    const int32_t* score = lamp->mhRuntimeProps.GetObject()->GetKeyValue<int32_t>(Symbol("score"), false);
    ASSERT_NE(score, nullptr);
    // The score was written to the runtime set and differs from anything inherited, so it survives
    // closing and reopening the scene.
    EXPECT_EQ(*score, 5);
    EXPECT_FALSE(lamp->mhRuntimeProps.GetObject()->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames));
}

TEST_F(AgentProperties, ARuntimeSetOfASceneExcludedFromSavesIsFlaggedAndLetGo) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = scenetest::SceneHandle("town.scene").GetObject();
    ASSERT_NE(town, nullptr);
    // The exclusion is set before the scene opens, because the runtime set gets its flag when the
    // agent is made.
    town->SetExcludeFromSaveGames(true);
    // Opening must use the same scene object, or the exclusion set on it above would not apply to
    // what was opened.
    ASSERT_EQ(OpenNow("town.scene"), town);
    Agent* lamp = scenetest::Find("lamp");
    PropertySet* runtime = lamp->mhRuntimeProps.GetObject();
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(runtime->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames));
    // A value like this would keep the set alive in an ordinary scene, as the test before shows,
    // so letting it go here comes from the exclusion.
    runtime->SetKeyValue(Symbol("score"), int32_t(5));
    HandleObjectInfo* info = lamp->mhRuntimeProps.GetObjectInfo();
    Scene::RemoveAllScenes();
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::ePersistent));
    // The scene object and its description outlast the closing. Just the description's handle to
    // the runtime set is emptied.
    EXPECT_EQ(town->FindAgentInfo(Symbol("lamp"))->mhRuntimeProps.GetObjectInfo(), nullptr);
}

TEST_F(AgentProperties, ARuntimeSetHoldingOnlyTheInheritedValuesIsLetGo) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Agent* lamp = scenetest::Find("lamp");
    // A value equal to the inherited one is not worth saving.
    lamp->mhRuntimeProps.GetObject()->SetKeyValue(Symbol(Scene::kVisibleAtStartKey), true);
    Scene::RemoveAllScenes();
    // The set held one key, with the value the chain below it gives anyway. Dropping the set loses
    // nothing, so the description no longer keeps it.
    EXPECT_EQ(town->FindAgentInfo(Symbol("lamp"))->mhRuntimeProps.GetObjectInfo(), nullptr);
}

// A destroyed runtime-created agent's runtime set loses its key callbacks
// even when a lock keeps the set itself.
static void IgnoreFlag(bool) {}
TEST_F(AgentProperties, ALockedRuntimeSetOfARuntimeCreatedAgentLosesItsCallbacks) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Ptr<Agent> moth = Scene::AddAgent(town, String("moth"), scripttest::NamedSet(scenetest::kClassFile),
                                      Vector3(), Quaternion(), true, false, nullptr);
    ASSERT_NE(moth, nullptr);
    Agent* lamp = scenetest::Find("lamp");
    const Symbol key("glow");
    // The locks keep both sets alive after their agents are destroyed, so that the callback counts
    // can still be read at the end.
    HandleLock<PropertySet> mothSet(moth->mhRuntimeProps);
    HandleLock<PropertySet> lampSet(lamp->mhRuntimeProps);
    // Both sets get the same callback, so the different counts at the end come from how the agents
    // were made: one at run time, the other from the scene file.
    for (PropertySet* set : {mothSet.GetObject(), lampSet.GetObject()}) {
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(set->AddKeyFunctionCallback(key, &IgnoreFlag, false));
        ASSERT_EQ(set->GetNumKeyCallbacks(key), 1);
    }
    Scene::DestroyAgent(town, moth.get());
    Scene::DestroyAgent(town, lamp);
    // The test's own reference goes before the deferred deletions run; a reference still held
    // would keep the agent from being destroyed.
    moth = nullptr;
    Scene::ProcessDeferredAgentDeletions(town);
    EXPECT_EQ(scenetest::Find("moth"), nullptr);
    EXPECT_EQ(mothSet.GetObject()->GetNumKeyCallbacks(key), 0);
    // The description from the scene file keeps what listens to its set.
    EXPECT_EQ(lampSet.GetObject()->GetNumKeyCallbacks(key), 1);
}

// The root transform: the "root" bone's world transform undone by the
// bone's stored local transform; without such a bone, the node's own.
static Node* gRootBone = nullptr;
static Transform gRootStored;
// Stands in for the skeleton's lookup. While gRootBone is null it answers false, and
// GetRootTransform falls back to the agent's own node.
static bool RootBone(Agent*, Node*& bone, Transform& stored) {
    if (!gRootBone) return false;
    bone = gRootBone;
    stored = gRootStored;
    return true;
}
TEST_F(AgentProperties, TheRootTransformUndoesTheRootBonesStoredPlacement) {
    StoreScene("town.scene", {"lamp"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    Quaternion turn;
    turn.SetEuler(0.0f, 0.7f, 0.0f);
    lamp->GetNode()->SetLocalTransform(Transform(turn, Vector3(2.0f, 0.0f, 1.0f)));
    Agent::SetRootBoneLookup(&RootBone);
    gRootBone = nullptr;
    Transform root = Agent::GetRootTransform(lamp);
    EXPECT_TRUE(scenetest::Near(root.mTrans, Vector3(2.0f, 0.0f, 1.0f)));
    // A bone placed under the node by its stored local transform: undoing
    // it gives the node's world transform back.
    Quaternion bend;
    bend.SetEuler(0.3f, 0.0f, 0.2f);
    gRootStored = Transform(bend, Vector3(0.0f, 1.5f, -0.5f));
    Ptr<Node> bone(new Node());
    bone->mName = Symbol("root");
    bone->SetAgent(lamp);
    bone->AttachTo(lamp->GetNode(), false);
    bone->SetLocalTransform(gRootStored);
    gRootBone = bone.get();
    root = Agent::GetRootTransform(lamp);
    EXPECT_TRUE(scenetest::Near(root.mTrans, Vector3(2.0f, 0.0f, 1.0f)));
    const Quaternion r = root.mRot;
    // The dot product of two unit quaternions is 1 for the same rotation. The absolute value is
    // needed because q and -q describe the same turn.
    EXPECT_NEAR(std::fabs(r.x * turn.x + r.y * turn.y + r.z * turn.z + r.w * turn.w), 1.0f, 1e-5f);
    // The bone moved away from its stored place moves the root with it.
    bone->SetLocalTransform(Transform(bend, Vector3(1.0f, 1.5f, -0.5f)));
    root = Agent::GetRootTransform(lamp);
    // The stored bend cancels out, since the bone kept that rotation and moved just one unit along
    // x in the node's space. In the world this is (1, 0, 0) turned by the node's rotation, added
    // to the node's position.
    const Vector3 shifted = Vector3(1.0f, 0.0f, 0.0f) * turn;
    EXPECT_TRUE(scenetest::Near(root.mTrans, Vector3(2.0f, 0.0f, 1.0f) + shifted));
    // The lookup stays installed after this test, so the pointer is cleared before the bone dies;
    // from then on the lookup answers false.
    gRootBone = nullptr;
    bone->DetachFromParent(false);
}

TEST_F(AgentProperties, AVisitGoesOverTheAgentSetThenTheRuntimeSet) {
    StoreScene("town.scene", {"lamp"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    PropertySet* agentSet = lamp->mhAgentProps.GetObject();
    PropertySet* runtime = lamp->mhRuntimeProps.GetObject();
    // False differs from the default of true, so the flag a visitor receives must have been read
    // from the agent's properties.
    runtime->SetKeyValue(Agent::kRuntimeVisibleKey, false);
    for (bool withHandles : {false, true}) {
        SCOPED_TRACE(withHandles);
        RecordingVisitor visitor;
        Agent::VisitProperties(lamp, visitor, withHandles);
        ASSERT_EQ(visitor.mVisits.size(), 2u);
        EXPECT_EQ(visitor.mVisits[0].mpSet, agentSet);
        EXPECT_EQ(visitor.mVisits[0].mDepth, 1);
        EXPECT_EQ(visitor.mVisits[0].mbHandle, withHandles);
        // The visible flag comes with the agent set alone, and then just when handles were asked
        // for: 0 for the false set above, otherwise -1. The runtime set's visit gets none either
        // way.
        EXPECT_EQ(visitor.mVisits[0].mVisible, withHandles ? 0 : -1);
        EXPECT_EQ(visitor.mVisits[1].mpSet, runtime);
        EXPECT_EQ(visitor.mVisits[1].mDepth, 0);
        EXPECT_EQ(visitor.mVisits[1].mbHandle, withHandles);
        EXPECT_EQ(visitor.mVisits[1].mVisible, -1);
        // The depth is 1 during the agent set's visit and 0 during the runtime set's. It must end
        // at 0, so that a visitor can be used again.
        EXPECT_EQ(visitor.mDepth, 0);
    }
}

TEST_F(AgentProperties, AVisitOfAnAgentWithoutItsSetsLogsEachMissingOne) {
    StoreScene("town.scene", {"lamp"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    // Copies of both handles keep the sets alive while the agent's own are emptied, and allow them
    // to be put back at the end.
    const Handle<PropertySet> agentSet = lamp->mhAgentProps;
    const Handle<PropertySet> runtime = lamp->mhRuntimeProps;
    lamp->mhRuntimeProps = Handle<PropertySet>();
    {
        ErrorLines errors;
        RecordingVisitor visitor;
        Agent::VisitProperties(lamp, visitor, true);
        ASSERT_EQ(visitor.mVisits.size(), 1u);
        EXPECT_EQ(visitor.mVisits[0].mpSet, agentSet.GetObject());
        // The whole line is compared, including the newline at its end, and comparing the vector
        // also proves that nothing else was logged as an error.
        EXPECT_EQ(errors.mLines,
                  std::vector<std::string>{"Error - no Agent Property handle found for lamp\n"});
    }
    lamp->mhAgentProps = Handle<PropertySet>();
    {
        ErrorLines errors;
        RecordingVisitor visitor;
        Agent::VisitProperties(lamp, visitor, false);
        EXPECT_TRUE(visitor.mVisits.empty());
        // One line for each missing set, and no visit at all.
        EXPECT_EQ(errors.mLines.size(), 2u);
    }
    // The agent gets its sets back before TearDown closes the scene, so it is destroyed in its
    // ordinary state.
    lamp->mhAgentProps = agentSet;
    lamp->mhRuntimeProps = runtime;
}

class SceneArguments : public SceneTest {};

TEST_F(SceneArguments, ScenesComeFromNamesHandlesAndAgents) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    // Wraps the call that fills an output handle, so it can stand inside an expectation. Each call
    // starts with an empty handle, so one left from an earlier case cannot pass for a result.
    const auto sceneHandleAt = [this](int index) {
        Handle<Scene> out;
        ScriptManager::GetSceneHandle(out, L, index);
        return out;
    };
    lua_pushstring(L, "town.scene");
    EXPECT_EQ(sceneHandleAt(-1), town->GetHandle());
    EXPECT_EQ(ScriptManager::GetSceneFromStack(L, -1), town);
    lua_pop(L, 1);
    // A handle's script object.
    ASSERT_TRUE(LuaPushHandleScriptObject(L, town->GetHandle()));
    EXPECT_EQ(ScriptManager::GetSceneFromStack(L, -1), town);
    // The handle script object gives that very handle.
    EXPECT_EQ(sceneHandleAt(-1), town->GetHandle());
    lua_pop(L, 1);
    // An agent's table gives its scene.
    LuaScene::PushAgentTable(L, scenetest::Find("lamp"));
    EXPECT_EQ(ScriptManager::GetSceneFromStack(L, -1), town);
    lua_pop(L, 1);
    lua_pushnumber(L, 3.0);
    // A value of an unrelated type is no error: the scene reader gives null and the handle reader
    // an empty handle.
    EXPECT_EQ(ScriptManager::GetSceneFromStack(L, -1), nullptr);
    EXPECT_TRUE(sceneHandleAt(-1).IsEmpty());
    lua_pop(L, 1);
    // From scripts.
    EXPECT_EQ(Run1("return SceneIsActive('town')"), "true");
    EXPECT_EQ(Run1("return SceneIsActive(AgentFind('lamp'))"), "true");
    EXPECT_EQ(Run1("return SceneFind('town.scene') ~= nil"), "true");
}

TEST_F(SceneArguments, AgentsComeFromScriptObjectsAndOnlyTheArgumentReaderLooksUpNames) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    struct Case {
        const char* mpWhat;
        int mKind;  // 0 the agent's table, 1 its name, 2 its Symbol, 3 the scene's handle object, 4 nil
        // The two expectations differ for the name and the Symbol: ScriptGetAgentArg looks the
        // agent up, while GetAgentFromStack gives null for both.
        Agent* mpFromArgument;
        Agent* mpFromStack;
    };
    const Case cases[] = {
        {"agent table", 0, lamp, lamp},
        {"name", 1, lamp, nullptr},
        {"Symbol", 2, lamp, nullptr},
        {"handle of another type", 3, nullptr, nullptr},
        {"nil", 4, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        switch (c.mKind) {
            case 0: LuaScene::PushAgentTable(L, lamp); break;
            case 1: lua_pushstring(L, "lamp"); break;
            case 2: ScriptManager::PushSymbol(L, Symbol("lamp")); break;
            case 3: ASSERT_TRUE(LuaPushHandleScriptObject(L, town->GetHandle())); break;
            default: lua_pushnil(L); break;
        }
        EXPECT_EQ(ScriptGetAgentArg(L, -1), c.mpFromArgument);
        EXPECT_EQ(ScriptManager::GetAgentFromStack(L, -1), c.mpFromStack);
        // Each case pushes one value and pops it here, so index -1 in the next round means that
        // round's value.
        lua_pop(L, 1);
    }
    // The scene's agent property reads take the agent from its table.
    EXPECT_EQ(Run1("return SceneGetAgentSceneProps('town', AgentFind('lamp')) ~= nil"), "true");
}

TEST_F(SceneArguments, AgentNamesFindAndWorldPosition) {
    StoreScene("town.scene", {"lamp", "guard"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Agent::AttachToNode(scenetest::Find("guard"), scenetest::Find("lamp")->GetNode(), false);
    // The lamp moves after guard was attached. Guard has no offset of its own, so its world
    // position below must come out as the lamp's 1, 2, 3.
    scenetest::Find("lamp")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(1.0f, 2.0f, 3.0f)));
    // The script sorts the names because their order is not part of what is tested. The scene's
    // own agent, named after the scene, is among them.
    EXPECT_EQ(Run1("local t = SceneGetAgentNames('town') table.sort(t) return table.concat(t, ',')"),
              "guard,lamp,town.scene");
    EXPECT_EQ(Run1("return AgentFind('nobody')"), "nil");
    EXPECT_EQ(Run1("local p = AgentGetWorldPos('guard') return p.x .. ',' .. p.y .. ',' .. p.z"), "1,2,3");
    EXPECT_EQ(Run1("return AgentGetWorldPos('nobody')"), "nil");
}
