// Opening, adding and removing scenes over frames: the order of agent
// creation and module set-up in a sync open and an async add, the engine's
// script callbacks, the async speeds, requests made while other requests
// run, the scene clock and the priority order of the scene list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/diag/performancemonitor.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "platform/os/time.h"
#include "scene/scenetest.h"

namespace sceneopen_test {

std::vector<std::string> SetUpEvents(const std::string& agent) {
    return {"camera " + agent, "mesh " + agent, "dialog " + agent, "cb " + agent};
}

// The clock the async steps read (nanoseconds): it moves only when told, so
// a budget of 0 takes one step a frame and any other budget runs to the end.
int64_t gNowNs = 0;
int64_t Now() { return gNowNs; }

// Lua callbacks that record what the engine hands them.
const char* const kRecorders = R"(
function EngineOnScenePreOpen(name) Rec('preopen', name) end
function EngineOnSceneOpenFinished(scene) Rec('open finished', SceneIsActive(scene)) end
function EngineOnSceneAddFinished(scene) Rec('add finished', SceneIsActive(scene)) end
)";

}  // namespace sceneopen_test

using namespace sceneopen_test;

class SceneOpening : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gNowNs = 0;
        os::SetClockOverride(&Now);
    }
    void TearDown() override {
        os::SetClockOverride(nullptr);
        SceneTest::TearDown();
    }
};

TEST_F(SceneOpening, SyncOpenCreatesSceneAgentThenReferencedThenOthersAndSetsEachUpInTurn) {
    StoreScene("props.scene", {"crate"}, false);
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp", "guard"});
    town->mReferencedScenes.PushBack(HandleLock<Scene>(scenetest::SceneHandle("props.scene")));
    StoreScene(*town);
    town.reset();
    AddSetupCallback("function(agent) Rec('cb', agent) end");

    Scene* scene = OpenNow("town.scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->IsActive());
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"town.scene", "crate", "lamp", "guard"}));
    std::vector<std::string> expected;
    for (const char* agent : {"town.scene", "crate", "lamp", "guard"})
        for (const std::string& e : SetUpEvents(agent))
            expected.push_back(e);
    EXPECT_EQ(scenetest::gEvents, expected);
    EXPECT_EQ(scene->GetSceneAgent(), scenetest::Find("town.scene"));
    EXPECT_EQ(Agent::GetSetupList().GetCount(), 0);
}

TEST_F(SceneOpening, AnOpeningSceneIsAReportPointOfThePerformanceMonitor) {
    StoreScene("yard.scene", {"well"});
    PerformanceMonitor::SetEnabled(true);
    PerformanceMonitor::SetReportInterval(2);
    PerformanceMonitor* monitor = nullptr;
    ASSERT_TRUE(PerformanceMonitor::Get(&monitor));
    ASSERT_NE(monitor, nullptr);
    for (int i = 0; i < 3; ++i)
        monitor->Update();
    EXPECT_EQ(monitor->GetFrameCount(), 3);
    EXPECT_NE(OpenNow("yard.scene"), nullptr);
    EXPECT_EQ(monitor->GetFrameCount(), 0) << "the open reported and reset the samples";
    PerformanceMonitor::SetEnabled(false);
    PerformanceMonitor::SetReportInterval(PerformanceMonitor::kDefaultReportInterval);
    PerformanceMonitor::DestroyGlobal();
}

TEST_F(SceneOpening, AsyncAddRunsEachPassOverAllAgentsButTheSceneAgentOneStepAFrameAtSpeedZero) {
    StoreScene("town.scene", {"lamp", "guard"});
    AddSetupCallback("function(agent) Rec('cb', agent) end");
    Scene::SetAsyncAddSpeed(0.0f);
    Scene::QueueAddScene(ResourceAddress(Symbol("town.scene")), Scene::CompletionCallback(), 1000, true, true);
    SceneFrame();
    Scene* scene = scenetest::SceneHandle("town.scene").GetObject();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(Scene::IsAsyncLoading(scene));
    EXPECT_EQ(scene->GetOwnerList(), &Scene::GetAddingList());
    // The scene agent exists from Begin open; nothing is set up yet.
    EXPECT_EQ(AgentListNames(), std::vector<std::string>{"town.scene"});
    EXPECT_TRUE(scenetest::gEvents.empty());
    // Two creations and the end of the list, two steps per agent in pass 1
    // and its end, one per agent and the end in passes 2 and 3: 14 steps.
    for (int frame = 1; frame < 14; ++frame) {
        SceneFrame();
        ASSERT_TRUE(Scene::IsAsyncLoading(scene)) << "frame " << frame;
    }
    EXPECT_EQ(scene->mProgressState, Scene::eProgress_Callbacks);
    SceneFrame();
    EXPECT_FALSE(Scene::IsAsyncLoading(scene));
    EXPECT_TRUE(scene->IsActive());
    EXPECT_EQ(scene->GetOwnerList(), &Scene::GetSceneList());
    EXPECT_EQ(scenetest::gEvents,
              (std::vector<std::string>{
                  "camera lamp", "sliced mesh lamp", "camera guard", "sliced mesh guard", "dialog lamp",
                  "dialog guard", "cb lamp", "cb guard",
                  // The scene agent: by the frame's set-up pass once the scene is open.
                  "camera town.scene", "mesh town.scene", "dialog town.scene", "cb town.scene"}));
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"town.scene", "lamp", "guard"}));
}

TEST_F(SceneOpening, AnAsyncAddWithTimeLeftRunsToTheEndInOneFrame) {
    StoreScene("town.scene", {"lamp", "guard"});
    Scene::SetAsyncAddSpeed(0.5f);
    Scene::QueueAddScene(ResourceAddress(Symbol("town.scene")), Scene::CompletionCallback(), 1000, true, true);
    SceneFrame();
    Scene* scene = scenetest::SceneHandle("town.scene").GetObject();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(Scene::IsAsyncLoading(scene));
    SceneFrame();
    EXPECT_TRUE(scene->IsActive());
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 3);
}

TEST_F(SceneOpening, AnOpenOfASceneThatIsNotThereNamesItInTheLog) {
    ::testing::internal::CaptureStderr();
    Scene::RequestOpen(ResourceAddress(String("Nowhere_To_Be_Found.scene")), Scene::CompletionCallback(),
                       1000);
    SceneFrame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string value = std::to_string(Symbol("nowhere_to_be_found.scene").GetCRC());
    EXPECT_NE(err.find("the scene locator:\"Nowhere_To_Be_Found.scene\" (" + value + ") did not load"),
              std::string::npos)
        << err;
    EXPECT_EQ(Scene::FindSceneBySymbol(Symbol("nowhere_to_be_found.scene")), nullptr);
}

TEST_F(SceneOpening, SpeedsAreClampedToZeroAndJustBelowOne) {
    Scene::SetAsyncAddSpeed(2.0f);
    EXPECT_FLOAT_EQ(Scene::GetAsyncAddSpeed(), 0.999999f);
    Scene::SetAsyncRemoveSpeed(-1.0f);
    EXPECT_EQ(Scene::GetAsyncRemoveSpeed(), 0.0f);
    EXPECT_EQ(Run1("SceneSetAsyncAddSpeed(0.25)"), "(none)");
    EXPECT_FLOAT_EQ(Scene::GetAsyncAddSpeed(), 0.25f);
    Scene::ResetRequests();
    EXPECT_FLOAT_EQ(Scene::GetAsyncAddSpeed(), 0.12f);
}

TEST_F(SceneOpening, PreOpenGetsTheNameWithItsExtensionAndTheFinishedCallbacksFire) {
    StoreScene("town.scene", {"lamp"});
    StoreScene("shop.scene", {"clerk"});
    ASSERT_EQ(Run1(kRecorders), "(none)");
    EXPECT_EQ(Run1("SceneOpen('town')"), "(none)");
    EXPECT_EQ(scenetest::gEvents, std::vector<std::string>{"preopen town.scene"});
    EXPECT_TRUE(Scene::IsOpenPending());
    SceneFrame();
    EXPECT_EQ(Events("open"), std::vector<std::string>{"open finished true"});
    EXPECT_EQ(Run1("SceneAdd('shop')"), "(none)");
    SceneFrame();
    EXPECT_EQ(Events("add"), std::vector<std::string>{"add finished true"});
    EXPECT_TRUE(Scene::IsSceneActive(Symbol("shop.scene")));
    // The name as given: no extension is added.
    EXPECT_EQ(
        Run1("return SceneIsActiveByName('shop.scene'), SceneIsActiveByName('shop'), SceneIsActive('shop')"),
        "true");
    EXPECT_EQ(Run("return SceneIsActiveByName('shop')"), std::vector<std::string>{"false"});
    EXPECT_EQ(Run("return SceneIsActive('shop')"), std::vector<std::string>{"true"});
}

TEST_F(SceneOpening, CompletionCallbacksRunInTheirThreeForms) {
    StoreScene("town.scene", {"lamp"});
    StoreScene("shop.scene", {"clerk"});
    StoreScene("park.scene", {"tree"});
    ASSERT_EQ(Run1(R"(
        function town() Rec('town called') end
        Shop = {}
        function Shop:Done(arg) Rec('shop done', self == Shop, arg) end
        function Make(arg) Rec('made for', arg) return function(a) Rec('park got', a) end end
    )"),
              "(none)");
    // SceneOpen with the name alone calls the function named like the scene.
    EXPECT_EQ(Run1("SceneOpen('town.scene')"), "(none)");
    SceneFrame();
    // a:b is called with a as self; the argument is one string, never pasted.
    EXPECT_EQ(Run1(R"(SceneAdd('shop', 'Shop:Done', 'x") Rec("injected'))"), "(none)");
    SceneFrame();
    // Text with "(" and an argument: evaluated, its result called with it.
    EXPECT_EQ(Run1("SceneAdd('park', 'Make(\"m\")', 'p')"), "(none)");
    SceneFrame();
    EXPECT_EQ(Events("town"), std::vector<std::string>{"town called"});
    EXPECT_EQ(Events("shop"), std::vector<std::string>{"shop done true x\") Rec(\"injected"});
    EXPECT_EQ(Events("made"), std::vector<std::string>{"made for m"});
    EXPECT_EQ(Events("park"), std::vector<std::string>{"park got p"});
    EXPECT_TRUE(Events("injected").empty());
}

// The options of an add: a priority of 0 or more (truncated), 1000 for a
// negative one or none; other keys are passed over. Without callCallbacks
// the agents' set-up callbacks wait for SceneCallOnAgentSetupCallbacks.
TEST_F(SceneOpening, AddOptionsTakeAPriorityOfZeroOrMoreAndCanHoldTheSetUpCallbacksBack) {
    const struct {
        const char* scene;
        const char* options;
        int32_t priority;
    } kCases[] = {
        {"optneg", "{agentPriority = -5}", 1000}, {"optfrac", "{agentPriority = 7.9}", 7},
        {"optzero", "{agentPriority = 0}", 0},    {"optother", "{priority = 3, [1] = 4}", 1000},
        {"optnone", "{}", 1000},
    };
    for (const auto& c : kCases) {
        StoreScene((std::string(c.scene) + ".scene").c_str(), {std::string(c.scene) + "_agent"});
        EXPECT_EQ(Run1(std::string("SceneAddWithOptions('") + c.scene + "', " + c.options + ")"), "(none)");
        SceneFrame();
        Scene* scene = scenetest::SceneHandle((std::string(c.scene) + ".scene").c_str()).GetObject();
        ASSERT_NE(scene, nullptr) << c.options;
        EXPECT_TRUE(scene->IsActive()) << c.options;
        EXPECT_EQ(scene->GetAgentPriority(), c.priority) << c.options;
    }

    StoreScene("late.scene", {"late_guard"});
    AddSetupCallback("function(agent) Rec('cb', agent) end");
    scenetest::gEvents.clear();
    EXPECT_EQ(Run1("SceneAddWithOptions('late', {callCallbacks = false})"), "(none)");
    SceneFrame();
    ASSERT_TRUE(Scene::IsSceneActive(Symbol("late.scene")));
    EXPECT_TRUE(Events("cb").empty());
    EXPECT_EQ(Run1("SceneCallOnAgentSetupCallbacks('late')"), "(none)");
    const size_t called = Events("cb").size();
    EXPECT_EQ(called, 2u);
    // Each agent has its callbacks once.
    Run1("SceneCallOnAgentSetupCallbacks('late')");
    EXPECT_EQ(Events("cb").size(), called);
}

TEST_F(SceneOpening, CompletionTextWithAParenthesisRunsAsTheScriptsOwnCode) {
    StoreScene("town.scene", {"lamp"});
    EXPECT_EQ(Run1("SceneOpen('town', 'Rec(\"ran\", 1)')"), "(none)");
    SceneFrame();
    EXPECT_EQ(Events("ran"), std::vector<std::string>{"ran 1"});
    // nil: no callback at all.
    Scene::CompletionCallback none;
    EXPECT_FALSE(none.Run());
}

TEST_F(SceneOpening, SceneOpenDuringAnAsyncAddFinishesTheAddThenClosesIt) {
    StoreScene("shop.scene", {"clerk", "till"});
    StoreScene("town.scene", {"lamp"});
    ASSERT_EQ(Run1(kRecorders), "(none)");
    Scene::SetAsyncAddSpeed(0.0f);
    EXPECT_EQ(Run1("SceneAddWithOptions('shop', {async = true})"), "(none)");
    SceneFrame();
    SceneFrame();
    Scene* shop = scenetest::SceneHandle("shop.scene").GetObject();
    ASSERT_NE(shop, nullptr);
    EXPECT_TRUE(Scene::IsAsyncLoading(shop));
    EXPECT_EQ(Run1("SceneOpen('town')"), "(none)");
    SceneFrame();
    EXPECT_EQ(Events("add"), std::vector<std::string>{"add finished true"});
    EXPECT_EQ(Events("open"), std::vector<std::string>{"open finished true"});
    EXPECT_FALSE(shop->IsActive());
    EXPECT_EQ(shop->GetOwnerList(), nullptr);
    EXPECT_TRUE(Scene::GetAddingList().IsEmpty());
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"town.scene", "lamp"}));
}

// An exclusive open times its frames afresh and has the sound buses take
// their settings again while the old scenes are still open; an add does
// neither.
static std::vector<std::string> gBusReloads;
static void RecordBusReload() {
    gBusReloads.push_back(Scene::IsSceneActive(Symbol("shop.scene")) ? "shop open" : "shop closed");
}
TEST_F(SceneOpening, AnExclusiveOpenResetsTheFrameStatisticsAndReloadsTheBusesFirst) {
    StoreScene("shop.scene", {"clerk"});
    StoreScene("town.scene", {"lamp"});
    const Scene::Services saved = Scene::GetServices();
    Scene::Services services = saved;
    services.mpReloadSoundBuses = &RecordBusReload;
    Scene::SetServices(services);
    gBusReloads.clear();
    ASSERT_NE(AddNow("shop.scene"), nullptr);
    GameEngine::AddFrameStatistics(0, 5.0f);
    GameEngine::AddFrameStatistics(1, 7.0f);
    EXPECT_TRUE(gBusReloads.empty()) << "an add reloads nothing";
    EXPECT_EQ(GameEngine::GetFrameStatistics(0), 5.0f);
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    EXPECT_EQ(gBusReloads, (std::vector<std::string>{"shop open"}));
    EXPECT_EQ(GameEngine::GetFrameStatistics(0), 0.0f);
    EXPECT_EQ(GameEngine::GetFrameStatistics(1), 0.0f);
    EXPECT_FALSE(Scene::IsSceneActive(Symbol("shop.scene")));
    Scene::SetServices(saved);
}

// An exclusive open tells the shader cache a scene is loading before the
// scene loads and that the load is over after its last open step, also when
// the scene does not load; an add tells it nothing.
static std::vector<std::string> gSceneLoadEvents;
static void SceneLoadBegins() { gSceneLoadEvents.push_back("begin"); }
static void SceneLoadEnds() { gSceneLoadEvents.push_back("end"); }
static void SceneLoadPreloadBefore(Scene*) { gSceneLoadEvents.push_back("preload before"); }
static void SceneLoadPreloadAfter(Scene*) { gSceneLoadEvents.push_back("preload after"); }
TEST_F(SceneOpening, AnExclusiveOpenBracketsItsLoadForTheShaderCache) {
    StoreScene("shop.scene", {"clerk"});
    StoreScene("town.scene", {"lamp"});
    const Scene::Services saved = Scene::GetServices();
    Scene::Services services = saved;
    services.mpBeginSceneLoad = &SceneLoadBegins;
    services.mpEndSceneLoad = &SceneLoadEnds;
    services.mpPreloadBeforeOpen = &SceneLoadPreloadBefore;
    services.mpPreloadAfterOpen = &SceneLoadPreloadAfter;
    Scene::SetServices(services);
    gSceneLoadEvents.clear();
    ASSERT_NE(AddNow("shop.scene"), nullptr);
    EXPECT_TRUE(gSceneLoadEvents.empty()) << "an add is no exclusive open";
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    EXPECT_EQ(gSceneLoadEvents, (std::vector<std::string>{"begin", "preload before", "preload after", "end"}));
    gSceneLoadEvents.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenNow("nowhere.scene"), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gSceneLoadEvents, (std::vector<std::string>{"begin", "end"})) << "a scene that did not load";
    Scene::SetServices(saved);
}

// An exclusive open lets the render thread finish its queued frame work
// after the package resources are collected and before the new scene opens;
// an add does not.
static void SceneOpenFlushesRenderThread() {
    gSceneLoadEvents.push_back(Scene::IsSceneActive(Symbol("town.scene")) ? "flush, town open" : "flush");
}
TEST_F(SceneOpening, AnExclusiveOpenFlushesTheRenderThreadBeforeTheSceneOpens) {
    StoreScene("shop.scene", {"clerk"});
    StoreScene("town.scene", {"lamp"});
    const Scene::Services saved = Scene::GetServices();
    Scene::Services services = saved;
    services.mpPreloadBeforeOpen = &SceneLoadPreloadBefore;
    services.mpPreloadAfterOpen = &SceneLoadPreloadAfter;
    Scene::SetServices(services);
    const AsyncLoadServices* savedLoads = &AsyncLoadManager::GetServices();
    AsyncLoadServices loads = *savedLoads;
    loads.mpFlushRenderThread = &SceneOpenFlushesRenderThread;
    AsyncLoadManager::SetServices(&loads);
    gSceneLoadEvents.clear();
    ASSERT_NE(AddNow("shop.scene"), nullptr);
    EXPECT_TRUE(gSceneLoadEvents.empty()) << "an add flushes nothing";
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    EXPECT_EQ(gSceneLoadEvents, (std::vector<std::string>{"preload before", "flush", "preload after"}));
    AsyncLoadManager::SetServices(savedLoads);
    Scene::SetServices(saved);
}

TEST_F(SceneOpening, TwoAddsOfOneSceneQueueOneAndAnAddDuringItsAsyncAddIsDropped) {
    StoreScene("shop.scene", {"clerk"});
    Scene::QueueAddScene(ResourceAddress(Symbol("shop.scene")), Scene::CompletionCallback(), 1000, true, true);
    Scene::QueueAddScene(ResourceAddress(Symbol("shop.scene")), Scene::CompletionCallback(), 1000, true, false);
    EXPECT_EQ(Scene::GetQueuedAddCount(), 1);
    Scene::SetAsyncAddSpeed(0.0f);
    SceneFrame();
    Scene* shop = scenetest::SceneHandle("shop.scene").GetObject();
    ASSERT_NE(shop, nullptr);
    EXPECT_TRUE(Scene::IsAsyncLoading(shop));
    // A second Begin open of a scene halfway open would make its agents twice.
    testing::internal::CaptureStderr();
    Scene::QueueAddScene(ResourceAddress(Symbol("shop.scene")), Scene::CompletionCallback(), 1000, true, false);
    SceneFrame();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the add request is dropped"), std::string::npos);
    for (int frame = 0; frame < 20 && Scene::IsAsyncLoading(shop); ++frame)
        SceneFrame();
    EXPECT_TRUE(shop->IsActive());
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"shop.scene", "clerk"}));
}

TEST_F(SceneOpening, AnAsyncRemoveCallsItsCallbackWhenTheSceneHasClosed) {
    StoreScene("town.scene", {"lamp"});
    StoreScene("shop.scene", {"clerk", "till"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Scene* shop = AddNow("shop.scene");
    ASSERT_NE(shop, nullptr);
    ASSERT_TRUE(shop->IsActive());
    Scene::SetAsyncRemoveSpeed(0.0f);
    scenetest::gEvents.clear();
    EXPECT_EQ(Run1("SceneRemoveAsync('shop', function() Rec('removed', SceneIsActiveByName('shop')) end)"),
              "(none)");
    SceneFrame();
    EXPECT_FALSE(shop->IsActive());
    EXPECT_EQ(shop->GetOwnerList(), &Scene::GetRemovingList());
    // Off the agent list at once; in the name index until deleted.
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"town.scene", "lamp"}));
    EXPECT_NE(scenetest::Find("clerk"), nullptr);
    for (int frame = 0; frame < 20 && shop->GetOwnerList(); ++frame) {
        EXPECT_TRUE(scenetest::gEvents.empty());
        SceneFrame();
    }
    EXPECT_EQ(shop->GetOwnerList(), nullptr);
    EXPECT_EQ(scenetest::Find("clerk"), nullptr);
    EXPECT_EQ(scenetest::gEvents, std::vector<std::string>{"removed false"});
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"town.scene", "lamp"}));
}

TEST_F(SceneOpening, RequestsFromTheCallbacksAreCarriedOut) {
    StoreScene("town.scene", {"lamp"});
    StoreScene("shop.scene", {"clerk"});
    StoreScene("park.scene", {"tree"});
    StoreScene("dock.scene", {"boat"});
    ASSERT_EQ(Run1(R"(
        function EngineOnSceneOpenFinished(scene)
            Rec('opened')
            if not SceneIsActive('shop') then SceneAdd('shop') end
        end
        function EngineOnSceneAddFinished(scene)
            Rec('added')
            if not SceneIsActive('park') then SceneAddWithOptions('park', {async = true}) end
        end
    )"),
              "(none)");
    EXPECT_EQ(Run1("SceneOpen('town')"), "(none)");
    // The add queued by the open's callback runs in the same frame's add step.
    SceneFrame();
    EXPECT_EQ(Events("opened"), std::vector<std::string>{"opened"});
    EXPECT_EQ(Events("added"), std::vector<std::string>{"added"});
    EXPECT_TRUE(Scene::IsSceneActive(Symbol("shop.scene")));
    // The add queued by the add-finished callback runs the next frame.
    EXPECT_EQ(Scene::GetQueuedAddCount(), 1);
    SceneFrame();
    SceneFrame();
    EXPECT_TRUE(Scene::IsSceneActive(Symbol("park.scene")));
    EXPECT_EQ(Events("opened"), std::vector<std::string>{"opened"});
    EXPECT_EQ(Events("added"), (std::vector<std::string>{"added", "added"}));
    // A remove callback that opens another scene.
    EXPECT_EQ(Run1("SceneRemoveAsync('park', function() Rec('park gone') SceneOpen('dock') end)"), "(none)");
    SceneFrame();
    SceneFrame();
    EXPECT_TRUE(Scene::IsOpenPending());
    SceneFrame();
    EXPECT_TRUE(Scene::IsSceneActive(Symbol("dock.scene")));
    EXPECT_FALSE(Scene::IsSceneActive(Symbol("town.scene")));
    EXPECT_EQ(AgentListNames(), (std::vector<std::string>{"dock.scene", "boat", "shop.scene", "clerk"}));
}

TEST_F(SceneOpening, TheSceneClockWrapsAtSixHours) {
    StoreScene("town.scene", {"lamp"});
    Scene* scene = OpenNow("town.scene");
    ASSERT_NE(scene, nullptr);
    const float start = scene->GetClock();
    Scene::UpdateSceneQueues(10000.0f);
    EXPECT_FLOAT_EQ(scene->GetClock(), start + 10000.0f);
    Scene::UpdateSceneQueues(10000.0f);
    Scene::UpdateSceneQueues(10000.0f);
    EXPECT_FLOAT_EQ(scene->GetClock(), start + 30000.0f - 21600.0f);
    // The running time goes on, scaled by the global time scale.
    Scene::SetGlobalTimeScale(0.5f);
    const float running = scene->GetRunningTime();
    Scene::UpdateSceneQueues(2.0f);
    EXPECT_FLOAT_EQ(scene->GetRunningTime(), running + 1.0f);
    // The running time is the scene's stamp source, found by its id.
    ObjCacheStampSource* source = ClockRegistry::FindSource(scene->GetRunningTimeId());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->mValue.load(), scene->GetRunningTime());
}

TEST_F(SceneOpening, ScenesMadeOneAfterTheOtherTakeConsecutiveStampSourceIds) {
    auto first = std::make_unique<Scene>();
    auto second = std::make_unique<Scene>();
    EXPECT_EQ(second->GetRunningTimeId(), first->GetRunningTimeId() + 1);
    EXPECT_NE(ClockRegistry::FindSource(second->GetRunningTimeId()), nullptr);
    const int32_t gone = first->GetRunningTimeId();
    first.reset();
    EXPECT_EQ(ClockRegistry::FindSource(gone), nullptr);
}

TEST_F(SceneOpening, PrioritiesOrderTheSceneListAndANewEqualPriorityGoesLast) {
    for (const char* name : {"a.scene", "b.scene", "c.scene", "d.scene"})
        StoreScene(name, {}, true);
    ASSERT_NE(OpenNow("a.scene"), nullptr);
    int32_t priority = 5;
    for (const char* name : {"b.scene", "c.scene", "d.scene"}) {
        // Stored while not active, applied at Finish open.
        Scene* scene = scenetest::SceneHandle(name).GetObject();
        ASSERT_NE(scene, nullptr);
        scene->SetPriority(priority);
        EXPECT_EQ(scene->GetOwnerList(), nullptr);
        ASSERT_EQ(AddNow(name), scene);
    }
    std::vector<std::string> order;
    for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s))
        order.push_back(s->GetName().c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"a.scene", "b.scene", "c.scene", "d.scene"}));
    // Moving b to 0 puts it after a, the other scene of priority 0.
    scenetest::SceneHandle("b.scene").GetObject()->SetPriority(0);
    order.clear();
    for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s))
        order.push_back(s->GetName().c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"a.scene", "b.scene", "c.scene", "d.scene"}));
    scenetest::SceneHandle("c.scene").GetObject()->SetPriority(-1);
    EXPECT_EQ(Scene::GetSceneList().GetHead()->GetName(), String("c.scene"));
}

TEST_F(SceneOpening, AnEmptySetUpPassReturnsAtOnce) {
    ASSERT_TRUE(Agent::GetSetupList().IsEmpty());
    Agent::SetupAgents();
    EXPECT_TRUE(scenetest::gEvents.empty());
    // A nested pass (a set-up callback adding an agent) also returns at once.
    StoreScene("town.scene", {"lamp"});
    Scene* scene = OpenNow("town.scene");
    ASSERT_NE(scene, nullptr);
    AddSetupCallback("function(agent) Rec('cb', agent) end");
    scenetest::gEvents.clear();
    Ptr<Agent> added = Scene::AddAgent(scene, "crate", scripttest::NamedSet(scenetest::kClassFile), Vector3{},
                                       Quaternion{}, true, false, nullptr);
    ASSERT_TRUE(added);
    EXPECT_EQ(Events(), (std::vector<std::string>{"camera crate", "mesh crate", "dialog crate", "cb crate"}));
}

TEST_F(SceneOpening, RemoveAllClosesEveryListAndDeletesEveryAgent) {
    StoreScene("town.scene", {"lamp"});
    StoreScene("shop.scene", {"clerk"});
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    Scene::SetAsyncAddSpeed(0.0f);
    Scene::QueueAddScene(ResourceAddress(Symbol("shop.scene")), Scene::CompletionCallback(), 1000, true, true);
    SceneFrame();
    EXPECT_EQ(Run1("SceneRemoveAll()"), "(none)");
    EXPECT_TRUE(Scene::GetSceneList().IsEmpty());
    EXPECT_TRUE(Scene::GetAddingList().IsEmpty());
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 0);
    EXPECT_EQ(Scene::GetBottomScene(), nullptr);
    EXPECT_EQ(Scene::GetBottomSceneName(), String());
}

// Close lets go of the scene's mesh render objects first: the set is empty
// before the agents that own them go.
TEST_F(SceneOpening, CloseEmptiesTheScenesMeshSet) {
    StoreScene("town.scene", {"lamp"});
    Scene* scene = OpenNow("town.scene");
    ASSERT_NE(scene, nullptr);
    int standIn = 0;  // only its address is kept
    scene->AddMesh(reinterpret_cast<RenderObject_Mesh*>(&standIn));
    ASSERT_EQ(scene->GetMeshes().size(), 1u);
    Scene::Close(scene);
    EXPECT_TRUE(scene->GetMeshes().empty());
}

// Areas installed again (several engine boots in one process) add their
// teardown steps again, in any order: each step still runs once per
// teardown, where a chain of "previous" steps looped between two areas.
namespace {
int gTeardownA = 0;
int gTeardownB = 0;
}  // namespace

TEST_F(SceneOpening, EachTeardownStepRunsOnceHoweverOftenItsAreaWasInstalled) {
    const auto a = [] { ++gTeardownA; };
    const auto b = [] { ++gTeardownB; };
    for (int boot = 0; boot < 3; ++boot) {
        Scene::AddTeardownStep(boot % 2 ? +b : +a);
        Scene::AddTeardownStep(boot % 2 ? +a : +b);
    }
    Scene::AddTeardownStep(nullptr);
    gTeardownA = gTeardownB = 0;
    Scene::RemoveAllScenes();
    EXPECT_EQ(gTeardownA, 1);
    EXPECT_EQ(gTeardownB, 1);
}

// The dialog preloads remembered so far are forgotten by the scene step
// that has a scene to open or scenes to remove, and kept by one with
// neither.
TEST_F(SceneOpening, AnOpenOrARemovalForgetsTheRecentDialogPreloads) {
    using PreloadPackage::RuntimeDataDialog;
    RuntimeDataDialog package;
    RuntimeDataDialog::DlgObjIdAndResourceVector node;
    node.mID = DlgObjID(Symbol("greeting"));
    package.mDialogResourceVectors.PushBack(node);
    struct Case {
        const char* mName;
        void (*mpQueue)();
        int32_t mRecentAfter;
    };
    const Case cases[] = {
        {"nothing queued", [] {}, 1},
        {"a removal", [] { Scene::QueueRemove(Symbol("nowhere.scene"), false, LuaRef()); }, 0},
        {"an async removal", [] { Scene::QueueRemove(Symbol("nowhere.scene"), true, LuaRef()); }, 0},
        {"an open",
         [] {
             Scene::RequestOpen(ResourceAddress(String("Nowhere_Here.scene")), Scene::CompletionCallback(), 1000);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        PreloadPackage::ClearSeenQueue();
        PreloadPackage::DialogRequest request;
        request.mNodeId = node.mID;
        request.mDialogId = DlgObjID(Symbol("shop talk"));
        request.mbWait = true;
        ASSERT_TRUE(package.Request(request));
        ASSERT_EQ(RuntimeDataDialog::GetRecentRequestCount(), 1);
        c.mpQueue();
        ::testing::internal::CaptureStderr();
        SceneFrame();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(RuntimeDataDialog::GetRecentRequestCount(), c.mRecentAfter);
    }
    PreloadPackage::ClearSeenQueue();
}
