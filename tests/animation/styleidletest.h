// StyleIdleTest: an agent of a scene that inherits the style module, the
// agent map naming its style-idle set, idle property sets of demo loops with
// each transition key, animation files, and a frame clock that advances the
// controllers by fixed steps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "actormappingtest.h"
#include "animation/choretest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleidlemanager.h"
#include "gameengine/animation/acting/styleidlenames.h"

namespace styleidletest {

namespace K = StyleIdleKeys;
using PC = PlaybackController;

// The agent map entry, the scene's agent and the name handed over by Play must agree, so all three
// read this one constant.
inline const char* const kAgent = "merchant";
inline const char* const kClass = "merchant_class.prop";
inline const char* const kIdles = "merchant-IDLES.prop";
inline const char* const kBodyIdles = "merchant-BODY-IDLES.prop";

inline AnimOrChore AnimationIdle(const char* file) {
    AnimOrChore idle;
    idle.SetFromAddress(ResourceAddress(Symbol(file)), GetMetaClassDescription<Animation>());
    return idle;
}

// An idle's property set: its animation and, when given, the other keys.
struct IdleRow {
    const char* mpName;
    const char* mpAnimation;
    // StoreIdles writes the key when the value is above -50, so -1 is stored as a real time while
    // the default -100 leaves the key out.
    float mTime = -100.0f;  // below -50: no key
    // As 0 stands for "no key", a row cannot store an explicit kind of 0.
    int32_t mKind = 0;      // 0: no key
};

// The bound is inclusive, and a NaN on either side compares as not near.
inline bool Near(float a, float b, float slack = 1e-3f) { return std::fabs(a - b) <= slack; }

// "chore agent:bound agent" for each agent instance of the chore instance,
// in order (the bound agent's name empty when none).
inline std::vector<std::string> BoundChoreAgents(ChoreInst* instance) {
    std::vector<std::string> bound;
    // An agent instance with no bound agent still takes its place in the list, as "name:", so
    // positions match the chore's agents.
    for (ChoreAgentInst* a = instance->GetAgentInsts().GetHead(); a; a = LinkedList<ChoreAgentInst, 0>::Next(a))
        bound.push_back(std::string(a->GetChoreAgent()->GetAgentName().c_str()) + ":" +
                        (a->GetAgent() ? a->GetAgent()->GetName().c_str() : ""));
    return bound;
}

}  // namespace styleidletest

class StyleIdleTest : public ActorMappingTest {
protected:
    using PC = PlaybackController;
    using IdleRow = styleidletest::IdleRow;

    // Order matters here: the module, class, idle sets and agent map are stored, and the set-up
    // routine registered, before AddNow brings in the agent that needs them. Style::Find can only
    // come after that.
    void SetUp() override {
        ActorMappingTest::SetUp();
        Style::ResetSwitches();
        // Follows ResetSwitches, so the new style idles are on whatever the reset leaves behind.
        Style::SetUseNewStyleIdles(true);
        PropertySet module;
        Style::FillModuleDefaults(module);
        StoreSet(StyleIdleKeys::kModuleFile, module);
        PropertySet agentClass;
        agentClass.AddParent(scripttest::NamedSet(StyleIdleKeys::kModuleFile));
        StoreSet(styleidletest::kClass, agentClass);
        // The lengths differ (2, 4 and 1), so the length of a playing loop tells which file it
        // came from.
        for (const auto& [file, length] :
             {std::pair{"calm_loop.anm", 2.0f}, std::pair{"tense_loop.anm", 4.0f},
              std::pair{"third_loop.anm", 1.0f}}) {
            Animation animation;
            animation.mName = Symbol(file);
            animation.mLength = length;
            WriteFile(file, scenetest::FileOfObject(&animation, GetMetaClassDescription<Animation>()));
        }
        // All three rows store a transition time of 0.5 and, with mKind left at 0, no transition
        // kind.
        StoreIdles(styleidletest::kIdles, {{"calm", "calm_loop.anm", 0.5f},
                                           {"tense", "tense_loop.anm", 0.5f},
                                           {"third", "third_loop.anm", 0.5f}});
        // "slouch" plays the same file as "calm", so the animation alone does not tell the two
        // idles apart.
        StoreIdles(styleidletest::kBodyIdles, {{"slouch", "calm_loop.anm", 0.5f}});
        AgentMap map = actormappingtest::MapOf({{styleidletest::kAgent,
                                                 "Merchant",
                                                 {},
                                                 {},
                                                 {styleidletest::kIdles, styleidletest::kBodyIdles}}});
        StoreMap("_agents.amap", map);
        NameAgentMap("_agents.amap");
        PropertySet* prefs = LoadPreferences();
        ASSERT_NE(prefs, nullptr);
        prefs->SetKeyValue<bool>(Symbol(StyleIdleKeys::kUseNewStyleIdles), true);
        // With these two keys gone, no value left in the preferences sets the transition or fade
        // time; a test that wants one adds it itself.
        prefs->RemoveKey(StyleIdleKeys::kPaletteGroupTransitionTime);
        prefs->RemoveKey(StyleIdleKeys::kStyleBaseIdleFadeTime);
        AgentModules::SetSetupRoutine("Style", &Style::SetupAgent);
        AnimationMixers::Install();
        Style::Install();

        auto scene = std::make_unique<Scene>();
        scene->mName = "style.scene";
        scene->AddAgentInfo(String("style.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String(styleidletest::kAgent), scripttest::NamedSet(styleidletest::kClass));
        StoreScene(*scene);
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so
        // TearDown must cope with a fixture that is only partly built.
        ASSERT_NE(mpScene = AddNow("style.scene"), nullptr);
        mpAgent = scenetest::Find(styleidletest::kAgent);
        ASSERT_NE(mpAgent, nullptr);
        mpStyle = Style::Find(mpAgent);
    }
    // Scenes go first, taking the agents with them, and the controllers last: KillAll ends those
    // still playing before DeleteUnreferenced collects them. The default-made Consumers and
    // LegacyServices replace whatever a test installed, so its callbacks do not reach the next
    // test.
    void TearDown() override {
        Scene::RemoveAllScenes();
        AgentModules::SetSetupRoutine("Style", nullptr);
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        Style::SetLegacyServices(Style::LegacyServices());
        Style::ResetSwitches();
        Style::SetUseNewStyleIdles(true);
        ActorMappingTest::TearDown();
        PC::KillAll();
        PC::DeleteUnreferenced();
    }

    void StoreIdles(const char* file, std::initializer_list<IdleRow> rows) {
        PropertySet set;
        for (const IdleRow& row : rows) {
            PropertySet idle;
            idle.SetKeyValue<AnimOrChore>(StyleIdleKeys::kIdleAnimation,
                                          styleidletest::AnimationIdle(row.mpAnimation));
            if (row.mTime > -50.0f) idle.SetKeyValue<float>(StyleIdleKeys::kIdleTransitionTime, row.mTime);
            if (row.mKind != 0) idle.SetKeyValue<int32_t>(StyleIdleKeys::kIdleTransitionKind, row.mKind);
            set.SetKeyValue<PropertySet>(Symbol(row.mpName), idle);
        }
        StoreSet(file, set);
    }

    StyleIdleManager& Manager() { return mpStyle->GetIdleManager(); }
    PropertySet* AgentProps() { return mpAgent->mhAgentProps.GetObject(); }
    // Passes the time on unchanged, the default -1 included, and needs mpStyle to be found.
    bool Play(int32_t slot, const char* idle, float time = -1.0f) {
        return Manager().PlayStyleIdle(slot, String(), String(idle), Ptr<Agent>(mpAgent),
                                       String(styleidletest::kAgent), time);
    }
    // Play takes the plain slot number, while this and Fading turn it into a key with SlotKey;
    // tests use the same number for all three.
    PC* Current(int32_t slot) { return Manager().GetCurrentController(StyleIdleManager::SlotKey(slot)); }
    std::vector<PC*> Fading(int32_t slot) {
        return Manager().GetFadingIdles(StyleIdleManager::SlotKey(slot));
    }
    // One frame of the controllers' clock; controllers started since the
    // last one first take the frame that clears their just-started state.
    static void Advance(float seconds) {
        // Controllers already running move by this tiny step too, so each Advance adds 1e-6 beyond
        // the seconds asked for; twenty calls add 2e-5, well inside Near's default slack.
        PC::UpdateAll(1e-6f, 1e-6f);
        PC::UpdateAll(seconds, seconds);
        // Property changes made during the update reach their listeners here, before the test
        // looks at the outcome.
        PropertySet::FlushPendingCallbacks();
    }
    static void AdvanceFor(float seconds, float step = 0.05f) {
        // Takes whole steps, rounding up: 0.12 by 0.05 runs three, 0.15 in all. The 1e-5 margin
        // keeps float error in t from adding a step when the time is a multiple, so 0.1 by 0.05
        // runs two. Zero seconds runs none.
        for (float t = 0.0f; t < seconds - 1e-5f; t += step)
            Advance(step);
    }

    // Plain pointers set by SetUp; they must not be used once TearDown has removed the scenes.
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    Style* mpStyle = nullptr;
};
