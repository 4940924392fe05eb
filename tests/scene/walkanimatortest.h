// The walk animator tests' fixture: a scene with two animated walkers and a
// plain agent, a mode player double with settable answers, and the services
// the animator asks of the parts above it, answered by the doubles.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"

namespace walkanimator_test {

namespace K = WalkAnimatorKeys;
using PC = PlaybackController;

// SetUp stores a property set under this name with the walk animator's module file as its parent.
// Hero and Sidekick take it as their class, so they inherit the module's keys, while Plain gets a
// class without it and serves as the contrast.
inline const char* const kAnimatedWalkerClass = "class_walker.prop";

// A mode player with settable answers; its commands are recorded.
class Player final : public WalkModePlayer {
public:
    int32_t GetWalkState() const override { return mState; }
    int32_t GetGraphKind() const override { return mKind; }
    bool IsGraphStopping() const override { return mbStopping; }
    float GetWalkSpeedScale() const override { return mWalkScale; }
    float GetRunSpeedScale() const override { return 2.0f; }
    float GetMaxSteeringVelocity() const override { return mMaxSteer; }
    float GetMinSteeringVelocity() const override { return mMinSteer; }
    void Reset() override { mCalls.push_back("reset"); }
    void PlayStartAndLoop() override {
        mCalls.push_back("start and loop");
        // With mbFollowCommands off the command is recorded but mState stays where the test put
        // it, so a test can hold a state while commands arrive. Switch it on for tests that need
        // the start to show in GetWalkState.
        if (mbFollowCommands) mState = eStarting;
    }
    void PlayLoop() override { mCalls.push_back("loop"); }
    void PlayTurnToFace() override { mCalls.push_back("turn"); }
    void Restart() override { mCalls.push_back("restart"); }
    float GetMaxLeanVelocity() const override { return mMaxLean; }
    float GetMinLeanVelocity() const override { return mMinLean; }
    bool UsesAnimationMoverData() const override { return mbMoverData; }
    bool UsesAlgorithmicHeadTurn() const override { return mbHeadTurn; }
    bool HasStopGraph() const override { return mbStopGraph; }
    bool IsPastStart() const override { return mbPastStart; }
    // Records both times, scaled first and then the plain frame time, and returns false whatever
    // they are. The state does not change here, so a test that needs progress sets mState or the
    // flags itself.
    bool Advance(float scaled, float dt) override {
        mAdvances.push_back({scaled, dt});
        return false;
    }
    void PlayStop() override {
        mCalls.push_back("stop");
        if (mbFollowCommands) mState = eStopping;
    }
    bool IsStopComplete() const override { return mbStopComplete; }
    // Unlike the start and stop commands, this changes mState whether or not mbFollowCommands is
    // set.
    void SetInactive() override {
        mCalls.push_back("inactive");
        mState = eInactive;
    }
    bool CanTransitionOut() const override { return mbCanTransitionOut; }
    void Shutdown(PlaybackController*) override { mCalls.push_back("shutdown"); }
    // Compares whole strings: after PlayStartAndLoop, Called("start and loop") is true but
    // Called("start") is false. It says nothing of order or repetition; read mCalls for those.
    bool Called(const std::string& call) const {
        for (const std::string& c : mCalls)
            if (c == call) return true;
        return false;
    }
    int32_t mState = 0;
    int32_t mKind = 0;
    bool mbStopping = false;
    float mWalkScale = 0.5f;
    float mMaxSteer = 90.0f;
    float mMinSteer = 10.0f;
    float mMaxLean = 0.0f;
    float mMinLean = 0.0f;
    bool mbMoverData = true;
    bool mbHeadTurn = false;
    bool mbStopGraph = false;
    bool mbPastStart = false;
    bool mbStopComplete = false;
    bool mbCanTransitionOut = false;
    // Start and stop commands move the state as a real player would.
    bool mbFollowCommands = false;
    std::vector<std::string> mCalls;
    std::vector<std::pair<float, float>> mAdvances;
};

// Holds borrowed pointers. The players belong either to gMadePlayers or to the test that
// registered them through NewController, so an entry must go before its player does.
inline std::map<PlaybackController*, Player*> gPlayers;
// The players the manager double makes, by mode; the managers asking for
// the head turn.
inline std::vector<std::unique_ptr<Player>> gMadePlayers;
// Takes "made 2" for a player created in mode 2, "made 2 none" when the manager handle was empty,
// and "removed" when a registered controller is dropped.
inline std::vector<std::string> gPlayerLog;
inline bool gManagersUseHeadTurn = false;
inline uint32_t gMoverFlags = 0;
// The new player is owned by gMadePlayers and becomes the one FindPlayer answers with for this
// controller. A second creation for the same controller replaces the map entry, yet the earlier
// player stays alive, so pointers to it remain valid until the next SetUp clears the list.
inline WalkModePlayer* CreatePlayer(const Handle<BlendGraphManager>& manager, Agent*, PlaybackController* c,
                                    int32_t mode) {
    gMadePlayers.push_back(std::make_unique<Player>());
    gPlayers[c] = gMadePlayers.back().get();
    gPlayerLog.push_back("made " + std::to_string(mode) + (manager.IsEmpty() ? " none" : ""));
    return gMadePlayers.back().get();
}
// Drops the map entry but does not destroy the player, so a test can still read its mCalls
// afterwards. A controller that is not registered leaves no line in the log.
inline void RemovePlayer(PlaybackController* c) {
    if (gPlayers.erase(c)) gPlayerLog.push_back("removed");
}
inline bool UsesHeadTurn(const Handle<BlendGraphManager>&) { return gManagersUseHeadTurn; }
// Flags gather by OR across calls and agents: setting 1 and then 4 leaves 5. The result shows that
// a flag was asked for, not when or for whom.
inline void SetMoverFlags(Agent*, uint32_t flags) { gMoverFlags |= flags; }
inline WalkModePlayer* FindPlayer(PlaybackController* c) {
    auto it = gPlayers.find(c);
    return it == gPlayers.end() ? nullptr : it->second;
}
inline bool gPathMoverActive = false;
inline int gPathMoversMade = 0;
// Counts requests and reports success without making anything. Repeated requests for one agent
// count again, so the number is of calls rather than of movers.
inline bool EnsurePathMover(Agent*) {
    ++gPathMoversMade;
    return true;
}
inline bool PathMoverActive(Agent*) { return gPathMoverActive; }
inline AnimOrChore gManagerIdle;
// On false the caller's value is left untouched. That happens when the manager handle is empty or
// when the test has not set gManagerIdle.
inline bool ManagerIdle(const Handle<BlendGraphManager>& manager, bool, AnimOrChore* idle) {
    if (manager.IsEmpty() || gManagerIdle.IsEmpty()) return false;
    *idle = gManagerIdle;
    return true;
}
inline PropertySet* gPrefs = nullptr;
inline PropertySet* Prefs() { return gPrefs; }
inline int gForwardCalls = 0;
inline void ForwardChanged(Animation*) { ++gForwardCalls; }

inline Handle<Animation> AnimationNamed(const char* name) {
    return Handle<Animation>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Animation>());
}
inline AnimOrChore Anim(const char* name) {
    AnimOrChore value;
    value.mhAnim = AnimationNamed(name);
    return value;
}
inline AnimOrChore ChoreValue(const char* name) {
    AnimOrChore value;
    value.mhChore = Handle<Chore>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Chore>());
    return value;
}
// Gives -1 for a handle without object info, which keeps "names nothing" apart from "names
// something with no locks", which is 0.
inline int32_t Locks(const HandleBase& handle) {
    return handle.GetObjectInfo() ? handle.GetObjectInfo()->GetLockCount() : -1;
}

}  // namespace walkanimator_test

using namespace walkanimator_test;

// Each test starts with the scene open and mpHero and mpAnimator filled in. The doubles are plain
// functions over globals that outlive a test, so SetUp must reset what the previous one left, and
// a new global needs its own reset there.
class WalkAnimators : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        WalkAnimator::ResetGlobals();
        WalkAnimator::Install();
        // The script functions are bound before the state is made.
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        lua_register(L, "Rec", &scenetest::luaRec);
        WalkAnimator::TestDoubles services;
        services.mpFindModePlayer = &FindPlayer;
        services.mpEnsurePathMover = &EnsurePathMover;
        services.mpIsPathMoverActive = &PathMoverActive;
        services.mpGetManagerIdle = &ManagerIdle;
        services.mpGetPreferences = &Prefs;
        services.mpCreateModePlayer = &CreatePlayer;
        services.mpRemoveModePlayer = &RemovePlayer;
        services.mpManagerUsesHeadTurn = &UsesHeadTurn;
        services.mpSetMoverFlags = &SetMoverFlags;
        // The global points into this fixture object, so TearDown sets it back to null before the
        // member is destroyed.
        gPrefs = &mPrefs;
        // The doubles go in before the scene is opened further down, so anything the animators ask
        // while the agents are being made already reaches them.
        WalkAnimator::SetTestDoubles(services);
        // The map is emptied before the list that owns the players, so it does not hold pointers
        // to destroyed ones in between.
        gPlayers.clear();
        gMadePlayers.clear();
        gPlayerLog.clear();
        gManagersUseHeadTurn = false;
        gMoverFlags = 0;
        gPathMoverActive = false;
        gPathMoversMade = 0;
        gManagerIdle = AnimOrChore();
        gForwardCalls = 0;
        PropertySet lookAtModule;
        StoreSet(K::kLookAtModuleFile, lookAtModule);
        WalkAnimator::CreateModulePropFile(location.get());
        PropertySet walker;
        // The module file is created just above, so the set that NamedSet names as the parent is
        // there to be inherited from.
        walker.AddParent(scripttest::NamedSet(K::kModuleFile));
        StoreSet(kAnimatedWalkerClass, walker);
        PropertySet plainTarget;
        StoreSet("target.prop", plainTarget);
        PropertySet shadow;
        StoreSet("shadow.prop", shadow);
        for (const char* name : {"idle.anm", "idle2.anm", "face.anm", "eyes.anm", "talk.anm", "talk2.anm",
                                 "overlay.anm", "overlay2.anm", "forward.anm", "blend.anm", "strafe.anm"})
            CacheAnimation(name, 4.0f);
        CacheChore("idle.chore");
        // The registry binds the module files when it initializes. It is restarted here because
        // the look-at and walk modules have just been stored; without the restart it would keep
        // what it bound earlier.
        AgentModules::Shutdown();
        AgentModules::Initialize();
        auto scene = std::make_unique<Scene>();
        scene->mName = "walk.scene";
        scene->AddAgentInfo(String("walk.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        Scene::AgentInfo* hero =
            scene->AddAgentInfo(String("Hero"), scripttest::NamedSet(kAnimatedWalkerClass));
        // A start place away from the origin and turned, so a test can tell a kept placement from
        // a default one.
        hero->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey),
                                           LocationInfo(String(""), Symbol(), Transform(kTurn, {1, 2, 3})));
        scene->AddAgentInfo(String("Sidekick"), scripttest::NamedSet(kAnimatedWalkerClass));
        scene->AddAgentInfo(String("Plain"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        mpScene = AddNow("walk.scene");
        ASSERT_NE(mpScene, nullptr);
        mpHero = scenetest::Find("Hero");
        ASSERT_NE(mpHero, nullptr);
        mpAnimator = WalkAnimator::FindForAgent(mpHero);
        ASSERT_NE(mpAnimator, nullptr);
    }
    // The engine's blend-graph players (BlendGraphManagerInst) in place of
    // the fixture's player doubles; the path mover and preference doubles stay.
    static void UseTheEnginesPlayers() {
        WalkAnimator::TestDoubles doubles = WalkAnimator::GetTestDoubles();
        doubles.mpFindModePlayer = nullptr;
        doubles.mpCreateModePlayer = nullptr;
        doubles.mpRemoveModePlayer = nullptr;
        doubles.mpGetManagerIdle = nullptr;
        doubles.mpManagerUsesHeadTurn = nullptr;
        WalkAnimator::SetTestDoubles(doubles);
    }
    void TearDown() override {
        // The tests' own players are gone by now: destruction finds none.
        gPlayers.clear();
        mAnimationHandles.clear();
        mChoreHandles.clear();
        gManagerIdle = AnimOrChore();
        // The scene closes while the doubles are still installed, since animators being destroyed
        // may still ask for their players. After it the animator list must be empty.
        SceneTest::TearDown();
        EXPECT_EQ(WalkAnimator::GetList().GetCount(), 0);
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        ChoreInst::SetServices(ChoreInst::Services());
        gPrefs = nullptr;
        AgentModules::SetSetupRoutine("WalkAnimator", nullptr);
        WalkAnimator::ResetGlobals();
        gManagerIdle = AnimOrChore();
        PC::KillAll();
        PC::DeleteUnreferenced();
    }

    // The kept handle holds a reference to the cached animation until TearDown, so it stays
    // available under its name throughout the test.
    void CacheAnimation(const char* name, float length) {
        auto animation = std::make_unique<Animation>();
        animation->mLength = length;
        animation->mName = Symbol(name);
        // The cache owns what it holds.
        mAnimationHandles.push_back(choretest::CacheObject(animation.release(), name));
    }
    void CacheChore(const char* name) {
        auto chore = std::make_unique<Chore>();
        chore->mLength = 3.0f;
        chore->FindOrAddAgent("default");
        mChoreHandles.push_back(choretest::CacheObject(chore.release(), name));
    }
    // A null agent means the Hero, not "no agent".
    PropertySet* Props(Agent* agent = nullptr) { return (agent ? agent : mpHero)->mhAgentProps.GetObject(); }
    PropertySet* Runtime() { return mpHero->mhRuntimeProps.GetObject(); }
    // The player's input: "Player - Current Speed" and "Player - Current Direction".
    void Input(float speed, float direction) {
        Runtime()->SetKeyValue(K::kCurrentSpeed, speed);
        Runtime()->SetKeyValue(K::kCurrentDirection, direction);
    }
    // The flush delivers the key's change callbacks before returning, so a check on the next line
    // sees their effect.
    template <class T>
    void SetKey(Symbol key, const T& value, Agent* agent = nullptr) {
        Props(agent)->SetKeyValue(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    // A failing ASSERT leaves this helper but not the test that called it; the failure is recorded
    // and the test runs on.
    void RunLua(const char* chunk) {
        ASSERT_EQ(luaL_loadstring(L, chunk), LUA_OK) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcallk(L, 0, 0, 0, 0, nullptr), LUA_OK) << lua_tostring(L, -1);
    }
    // With a null player the controller is not registered and FindPlayer answers null for it. A
    // given player is borrowed and must outlive its entry. The fixture has no delete for these
    // controllers; TearDown's KillAll and DeleteUnreferenced clear them up.
    static PC* NewController(Player* player) {
        PC* c = new PC();
        if (player) gPlayers[c] = player;
        return c;
    }

    // A turn of 45 degrees about y: the parts are the sine and cosine of half the angle, sin 22.5°
    // = 0.3827 and cos 22.5° = 0.9239.
    inline static const Quaternion kTurn = Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    WalkAnimator* mpAnimator = nullptr;
    PropertySet mPrefs;
    std::vector<HandleBase> mAnimationHandles;
    std::vector<HandleBase> mChoreHandles;
};
