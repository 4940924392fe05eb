// The style object of an agent: the module's set-up and file, the switches,
// idle values resolved and applied through the style idle manager, the base
// idle, animations owning a slot while they play, and the older path handing
// palette classes and groups to the statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/styleidletest.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "stream/resourcetest.h"

namespace style_test {

using namespace styleidletest;

// What the fake statuses were asked.
std::vector<std::string> gLegacyCalls;

// Logs one line per call: slot, whether the idle's animation is calm_loop.anm (compared by CRC, so
// 1 or 0), refresh and owner. "anim 3 1 0 7" therefore reads as slot 3, that file, no refresh,
// owner 7.
bool PlayAnimOrChore(int32_t slot, Style*, const AnimOrChore& idle, bool refresh, int32_t owner) {
    gLegacyCalls.push_back(
        "anim " + std::to_string(slot) + " " +
        std::to_string(idle.mhAnim.GetObjectName().GetCRC() == Symbol("calm_loop.anm").GetCRC()) + " " +
        std::to_string(refresh) + " " + std::to_string(owner));
    // The fake reports success whatever it is given, so a false from ApplyIdle on the older path
    // was decided before this call.
    return true;
}
// The log puts the group before the refresh flag, the reverse of the parameter order: "class 1
// happy -1 1 7" is group -1, refresh on, owner 7. A null class is how a cleared slot arrives, and
// it is logged as "(none)". The name is copied into the string, so the log does not depend on the
// class living on.
bool PlayPaletteClass(int32_t slot, Style*, const Handle<StyleGuide>&, ActingPaletteClass* paletteClass,
                      bool refresh, int32_t group, int32_t owner) {
    gLegacyCalls.push_back(
        "class " + std::to_string(slot) + " " + (paletteClass ? paletteClass->mName.c_str() : "(none)") +
        " " + std::to_string(group) + " " + std::to_string(refresh) + " " + std::to_string(owner));
    return true;
}
// A fixed dialog ID that is easy to spot: it comes back as the owner, the last field, of the
// entries ApplyIdle causes.
int32_t DialogSeven() { return 7; }

// Gives the tests an agent with a style, short ways to write its keys, and animations that drive a
// style key. The animations and controllers made on the way are held here, because the tests work
// with raw pointers to them.
class StyleObject : public StyleIdleTest {
protected:
    // The base set-up comes first because it is what provides mpStyle. The call log is a global
    // and would otherwise still hold an earlier test's entries. A failed assertion here keeps the
    // test body from running with a null style.
    void SetUp() override {
        StyleIdleTest::SetUp();
        gLegacyCalls.clear();
        ASSERT_NE(mpStyle, nullptr);
    }
    // Writing a key only queues its callbacks. The flush delivers them, so a test can check the
    // style's reaction on the next line.
    void Set(Symbol key, const char* value) {
        AgentProps()->SetKeyValue<String>(key, String(value));
        PropertySet::FlushPendingCallbacks();
    }
    void SetActive(bool on) {
        AgentProps()->SetKeyValue<bool>(K::kStyleIdleActive, on);
        PropertySet::FlushPendingCallbacks();
    }
    // Asks the idle manager what plays in a slot. This differs from Style::GetIdleController,
    // which names the controller of the animation that drives the slot's key.
    PC* Current(int32_t slot) { return Manager().GetCurrentController(StyleIdleManager::SlotKey(slot)); }
    // An animation of one String style value for the key, applied under a new
    // controller; the controller.
    PC* ApplyStyleValue(Symbol key, const char* value) {
        auto* keys = new KeyframedValue<String>;
        // The value's name is the property key it drives, and the style flag on the next line
        // marks it as a style value.
        keys->mName = key;
        keys->mFlags = eAnimValue_Style;
        keys->SetType(5);
        // A single key at time 0 keeps the value the same over the whole ten seconds.
        keys->AddKey(0.0f, String(value), 0);
        mAnimations.emplace_back(std::make_unique<Animation>());
        mAnimations.back()->mLength = 10.0f;
        // AddValue takes the address of an interface pointer. The address of keys has a different
        // pointer type and would not convert, hence the extra variable.
        AnimationValueInterfaceBase* v = keys;
        mAnimations.back()->AddValue(&v);
        // The Ptr in mControllers keeps the controller alive after this function returns its raw
        // pointer.
        mControllers.emplace_back(new PC());
        PC* c = mControllers.back().get();
        c->SetLength(10.0f);
        c->Play();
        AnimationManager::GetForAgent(mpAgent, true)
            ->ApplyAnimation(c, mAnimations.back().get(), AnimationManager::eAllButMover, HandleBase());
        return c;
    }
    // ApplyAnimation was given raw pointers into mAnimations, so the animations are freed last,
    // after the controllers are released and the base has taken the scene down.
    void TearDown() override {
        mControllers.clear();
        StyleIdleTest::TearDown();
        mAnimations.clear();
    }
    // Held through unique_ptr so that an Animation keeps its address when the vector grows, since
    // earlier ones may still be applied.
    std::vector<std::unique_ptr<Animation>> mAnimations;
    std::vector<Ptr<PC>> mControllers;
};

// The scene's own agent, found by the scene's name, has no style. The merchant has one, whose key
// is the agent name, a colon and the scene name.
TEST_F(StyleObject, OnlyAgentsInheritingTheModuleGetAStyle) {
    Agent* scene = scenetest::Find("style.scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(Style::Find(scene), nullptr);
    EXPECT_EQ(Style::Find(mpAgent)->GetAgentKey(), String("merchant:style.scene"));
}

// Consumers and the module writer are emptied first, so whatever is found after Install was put
// there by Install.
TEST_F(StyleObject, TheEngineInstallsTheStyleModule) {
    AnimationManager::SetConsumers(AnimationManager::Consumers());
    DefaultModuleFiles::SetWriter("style", nullptr);
    AnimationEngine::Install();
    EXPECT_EQ(DefaultModuleFiles::GetWriter("style"), &Style::RegisterModuleProperties);
    const AnimationManager::Consumers& consumers = AnimationManager::GetConsumers();
    EXPECT_NE(consumers.mpHasStyle, nullptr);
    EXPECT_NE(consumers.mpStyleAddValue, nullptr);
    EXPECT_NE(consumers.mpStyleControllerStopped, nullptr);
    EXPECT_TRUE(consumers.mpHasStyle(mpAgent));
    EXPECT_FALSE(consumers.mpHasStyle(scenetest::Find("style.scene")));
    EXPECT_NE(EngineSteps::GetSlot(ePhase_Initialize, "46"), nullptr);
    // What start-up slot "46" runs of the style: the preference read and followed.
    Style::SetUseNewStyleIdles(true);
    // The switch is on and the key is off before binding, and nothing is flushed in between. The
    // switch can only read false afterwards if binding itself reads the key's present value.
    LoadPreferences()->SetKeyValue<bool>(Symbol(K::kUseNewStyleIdles), false);
    Style::BindUseNewStyleIdles();
    EXPECT_FALSE(Style::UseNewStyleIdles());
    LoadPreferences()->SetKeyValue<bool>(Symbol(K::kUseNewStyleIdles), true);
    // This second change has to arrive through the bound callback, which runs at the flush.
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(Style::UseNewStyleIdles());
    Style::UnbindUseNewStyleIdles();
    // The key goes off again after unbinding, and the switch keeps the true it had from the last
    // bound change.
    LoadPreferences()->SetKeyValue<bool>(Symbol(K::kUseNewStyleIdles), false);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(Style::UseNewStyleIdles());
    // Slots and the writer are process-wide, so they are emptied again before other tests run.
    EngineSteps::ClearSlots();
    DefaultModuleFiles::SetWriter("style", nullptr);
}

TEST_F(StyleObject, TheModuleFileHoldsItsKeysAndDefaults) {
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Tools>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    Style::RegisterModuleProperties(location.get());
    PropertySet module;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(K::kModuleFile), module));
    // 22 keys: the active key, the base idle, and idle, guide, refresh and slot properties for
    // each of five slots (2 + 4 x 5). With the presence checks below, the count rules out a key
    // beyond these.
    EXPECT_EQ(module.GetNumKeys(false), 1 + 10 + 1 + 5 + 5);
    EXPECT_FALSE(*module.GetKeyValue<bool>(K::kStyleIdleActive));
    EXPECT_TRUE(module.GetKeyValue<AnimOrChore>(K::kStyleBaseIdle)->IsEmpty());
    for (int32_t i = 0; i < K::kSlotCount; ++i) {
        EXPECT_TRUE(module.GetKeyValue<String>(K::kIdle[i])->empty());
        EXPECT_TRUE(module.GetKeyValue<String>(K::kGuide[i])->empty());
        EXPECT_TRUE(module.GetKeyValue<String>(K::kRefresh[i])->empty());
        EXPECT_NE(module.GetKeyValue<PropertySet>(K::kSlotProps[i]), nullptr);
    }
}

// The cases run in order on the same static flags, so each row depends on the one before. The
// index counts from 0 and slots from 1: {false, 2} turns off slot 3. An index of -1 means all
// five, and 5 is out of range and changes nothing, which is why the third row repeats the second.
TEST_F(StyleObject, ThePersistentAndManualSwitches) {
    struct Case {
        bool on;
        int32_t index;
        std::vector<bool> flags;
    };
    const Case cases[] = {
        {true, -1, {true, true, true, true, true}},    {false, 2, {true, true, false, true, true}},
        {false, 5, {true, true, false, true, true}},   {false, -1, {false, false, false, false, false}},
        {true, 0, {true, false, false, false, false}}, {true, 4, {true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        Style::SetPersistentBehavior(c.on, c.index);
        for (int32_t slot = 1; slot <= 5; ++slot)
            EXPECT_EQ(Style::IsPersistent(slot), c.flags[size_t(slot - 1)]) << c.index << " slot " << slot;
    }
    // A slot past the last is answered with false.
    EXPECT_FALSE(Style::IsPersistent(6));
    Style::ResetSwitches();
    Style::SetManualControl(true);
    for (int32_t slot = 1; slot <= 5; ++slot)
        EXPECT_TRUE(Style::IsPersistent(slot));
    // Leaving manual control does not take persistence away from the slots.
    Style::SetManualControl(false);
    EXPECT_TRUE(Style::IsPersistent(3));
    // Manual control keeps the active key where it is.
    Style::SetManualControl(true);
    mpStyle->SetStyleIdleActive(AgentProps(), true);
    EXPECT_FALSE(*AgentProps()->GetKeyValue<bool>(K::kStyleIdleActive));
}

TEST_F(StyleObject, IdleValuesApplyOnlyWithAGuideAndWhileActive) {
    // Without a guide nothing plays; without the active key only a clear.
    EXPECT_FALSE(mpStyle->ApplyIdle(1, String(), String("calm"), false));
    EXPECT_FALSE(mpStyle->ApplyIdle(1, String("merchant.style"), String("calm"), false));
    EXPECT_EQ(Current(1), nullptr);
    SetActive(true);
    EXPECT_TRUE(mpStyle->ApplyIdle(1, String("merchant.style"), String("calm"), false));
    ASSERT_NE(Current(1), nullptr);
    EXPECT_EQ(Current(1)->GetName(), Symbol("calm_loop.anm"));
    // A value naming another String key of the agent is that key's value, one level deep.
    AgentProps()->SetKeyValue<String>(Symbol("mood"), String("tense"));
    // This key exists to catch a second lookup: a resolver that followed the chain would answer
    // "third" instead of "tense".
    AgentProps()->SetKeyValue<String>(Symbol("tense"), String("third"));
    EXPECT_STREQ(mpStyle->ResolveIdleName(String("mood")).c_str(), "tense");
    // An empty name, given directly or read from a key as "blank" is below, becomes a single
    // space, the form a clear has.
    EXPECT_STREQ(mpStyle->ResolveIdleName(String("")).c_str(), " ");
    AgentProps()->SetKeyValue<String>(Symbol("blank"), String());
    EXPECT_STREQ(mpStyle->ResolveIdleName(String("blank")).c_str(), " ");
    // ApplyIdle resolves the name itself, so passing the key "mood" plays the idle for "tense".
    EXPECT_TRUE(mpStyle->ApplyIdle(1, String("merchant.style"), String("mood"), false));
    EXPECT_EQ(Current(1)->GetName(), Symbol("tense_loop.anm"));
    SetActive(false);
    // A clear is taken while inactive; the blank itself then finds nothing to play.
    EXPECT_FALSE(mpStyle->ApplyIdle(1, String("merchant.style"), String(""), false));
    // The slot is empty although ApplyIdle returned false: its result tells whether something was
    // played, not whether the slot changed.
    EXPECT_EQ(Current(1), nullptr);
}

TEST_F(StyleObject, PersistentSlotsFollowTheirKeysAndTheActiveKey) {
    // Registered when the Style is made: a new agent is set up with the flag on.
    Style::SetPersistentBehavior(true, -1);
    // The agent and style from the set-up go away with the scene, so mpScene, mpAgent and mpStyle
    // must all be fetched again before use.
    Scene::RemoveAllScenes();
    ASSERT_NE(mpScene = AddNow("style.scene"), nullptr);
    mpAgent = scenetest::Find(kAgent);
    mpStyle = Style::Find(mpAgent);
    ASSERT_NE(mpStyle, nullptr);
    Set(K::kGuide[0], "merchant.style");
    EXPECT_STREQ(mpStyle->GetGuideName(1).c_str(), "merchant.style");
    Set(K::kIdle[0], "calm");
    EXPECT_EQ(Current(1), nullptr);  // not active yet
    // Turning the key on is enough to start the idle already stored; the idle key is not written
    // again.
    SetActive(true);
    ASSERT_NE(Current(1), nullptr);
    EXPECT_EQ(Current(1)->GetName(), Symbol("calm_loop.anm"));
    Set(K::kIdle[0], "tense");
    EXPECT_EQ(Current(1)->GetName(), Symbol("tense_loop.anm"));
    // A new idle starts one priority above where it settles: -599 right after the change, -600
    // after 20 steps of 0.05 s, one second in all.
    EXPECT_EQ(Current(1)->GetPriority(), -599);
    for (int i = 0; i < 20; ++i)
        Advance(0.05f);
    EXPECT_EQ(Current(1)->GetPriority(), -600);
    SetActive(false);
    EXPECT_EQ(Current(1), nullptr);
}

TEST_F(StyleObject, TheBaseIdlePlaysBeneathEverythingWhileActive) {
    AgentProps()->SetKeyValue<AnimOrChore>(K::kStyleBaseIdle, AnimationIdle("third_loop.anm"));
    SetActive(true);
    // The Ptr keeps the controller readable after the style lets go of it below, so the fade-out
    // can be followed.
    Ptr<PC> base(mpStyle->GetBaseIdleController());
    ASSERT_TRUE(base);
    // Far below the -600 that slot idles settle at, so the slots play over it.
    EXPECT_EQ(base->GetPriority(), -999);
    EXPECT_TRUE(base->TestFlags(PC::eLooping));
    EXPECT_EQ(base->GetName(), Symbol("third_loop.anm"));
    Advance(0.25f);
    // Half after 0.25 s fits a fade-in of 0.5 s, which the next Advance completes before the style
    // is turned off.
    EXPECT_TRUE(Near(base->GetContribution(), 0.5f, 0.01f)) << base->GetContribution();
    Advance(0.25f);
    SetActive(false);
    EXPECT_EQ(mpStyle->GetBaseIdleController(), nullptr);
    EXPECT_TRUE(base->TestFlags(PC::eFadingOut));
    Advance(0.75f);
    // Going out, half is reached after 0.75 s, three times as long as coming in.
    EXPECT_TRUE(Near(base->GetContribution(), 0.5f, 0.01f)) << base->GetContribution();
}

// A copy shares the agent and every controller, the base idle's included,
// and its idle manager names the copy as its style.
TEST_F(StyleObject, ACopySharesItsControllersAndOwnsItsIdleManager) {
    AgentProps()->SetKeyValue<AnimOrChore>(K::kStyleBaseIdle, AnimationIdle("third_loop.anm"));
    SetActive(true);
    ASSERT_NE(mpStyle->GetBaseIdleController(), nullptr);
    // Made through the description, as the meta system copies a value.
    MetaClassDescription* type = GetMetaClassDescription<Style>();
    ASSERT_NE(type->mTypeFunctions, nullptr);
    ASSERT_NE(type->mTypeFunctions->CopyConstruct, nullptr);
    // CopyConstruct builds the copy in place, so plain aligned storage is enough. No destructor
    // runs for it at the end of the scope; the Destroy call below has to do that.
    alignas(Style) unsigned char memory[sizeof(Style)];
    type->CopyConstruct(memory, mpStyle);
    Style& copy = *reinterpret_cast<Style*>(memory);
    EXPECT_EQ(copy.GetAgent(), mpStyle->GetAgent());
    EXPECT_EQ(copy.GetBaseIdleController(), mpStyle->GetBaseIdleController());
    for (int32_t slot = 1; slot <= Style::kSlotCount; ++slot)
        EXPECT_EQ(copy.GetIdleController(slot), mpStyle->GetIdleController(slot)) << slot;
    // Each manager points back at its own style. A memberwise copy of that pointer would leave the
    // copy's manager acting on the original.
    EXPECT_EQ(copy.GetIdleManager().GetStyle(), &copy);
    EXPECT_EQ(mpStyle->GetIdleManager().GetStyle(), mpStyle);
    // The copy goes first, while the original still uses the shared controllers; turning the
    // original off afterwards exercises it once more.
    type->Destroy(memory);
    SetActive(false);
}

TEST_F(StyleObject, AnAnimationOwnsTheSlotItDrivesUntilItStops) {
    Set(K::kGuide[0], "merchant.style");
    PC* first = ApplyStyleValue(K::kIdle[0], "calm");
    EXPECT_EQ(mpStyle->GetIdleController(1), first);
    // Nobody set the active key here: the animation taking the slot turned it on.
    EXPECT_TRUE(*AgentProps()->GetKeyValue<bool>(K::kStyleIdleActive));
    // A second animation on the same key is refused the slot.
    ApplyStyleValue(K::kIdle[0], "tense");
    EXPECT_EQ(mpStyle->GetIdleController(1), first);
    AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
    PropertySet::FlushPendingCallbacks();
    // Stopping the owner frees the slot, turns the active key off and leaves the idle key at the
    // single space of a clear. The refused second controller is still held by the fixture, yet it
    // does not inherit the slot.
    first->Kill();
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(mpStyle->GetIdleController(1), nullptr);
    EXPECT_FALSE(*AgentProps()->GetKeyValue<bool>(K::kStyleIdleActive));
    EXPECT_STREQ(AgentProps()->GetKeyValue<String>(K::kIdle[0])->c_str(), " ");
}

TEST_F(StyleObject, WithATransitionsInstanceAbsentSlotsOneAndTwoPlayThroughTheManager) {
    SetActive(true);
    EXPECT_TRUE(mpStyle->ApplyIdle(2, String("merchant.style"), String("slouch"), false));
    EXPECT_NE(Current(2), nullptr);
    // Slots 3 to 5 find no idle set: only files play there.
    EXPECT_FALSE(mpStyle->ApplyIdle(4, String("merchant.style"), String("calm"), false));
    EXPECT_TRUE(mpStyle->ApplyIdle(4, String("merchant.style"), String("calm_loop.anm"), false));
    // What is played for slot 4 is also the current controller of slots 3 and 5.
    EXPECT_EQ(Current(3), Current(5));
    EXPECT_NE(Current(3), nullptr);
}

TEST_F(StyleObject, TheOlderPathHandsClassesAndGroupsToTheStatuses) {
    StyleGuide guide;
    ActingPaletteClass* happy = guide.CreatePaletteClass(false);
    happy->mName = "happy";
    happy->CreateDefaultPaletteGroup();
    ActingPaletteGroup* excited = happy->CreatePaletteGroup(String("excited"));
    ASSERT_NE(excited, nullptr);
    // IDs survive storing, so the one read from this local guide can be compared with what the
    // stored guide hands to the fake.
    const int32_t excitedID = excited->miUniqueID;
    StoreGuide("hero.style", guide);
    Style::LegacyServices legacy;
    legacy.mpPlayAnimOrChore = &PlayAnimOrChore;
    legacy.mpPlayPaletteClass = &PlayPaletteClass;
    legacy.mpCurrentDialogID = &DialogSeven;
    Style::SetLegacyServices(legacy);
    // Switch and preference key are both turned off so that they agree.
    Style::SetUseNewStyleIdles(false);
    LoadPreferences()->SetKeyValue<bool>(Symbol(K::kUseNewStyleIdles), false);
    SetActive(true);
    // Given without its extension; the style still finds "hero.style".
    const String guideName("hero");
    EXPECT_TRUE(mpStyle->ApplyIdle(1, guideName, String("happy (excited)"), false));
    EXPECT_TRUE(mpStyle->ApplyIdle(1, guideName, String("happy"), true));
    // The part in parentheses names a group. An unknown one such as "bored" does not fail the
    // call: the class is played with group -1, as if none had been named.
    EXPECT_TRUE(mpStyle->ApplyIdle(2, guideName, String("happy (bored)"), false));
    EXPECT_TRUE(mpStyle->ApplyIdle(3, guideName, String("calm_loop.anm"), false));
    // An unknown guide fails before a status is asked. That is why the six calls leave five log
    // entries.
    EXPECT_FALSE(mpStyle->ApplyIdle(1, String("nowhere"), String("happy"), false));
    // A clear reaches the statuses as a null class with group -1, refresh on and owner -1, not the
    // dialog ID.
    mpStyle->ClearSlot(2);
    const std::vector<std::string> expected = {
        "class 1 happy " + std::to_string(excitedID) + " 0 7",
        "class 1 happy -1 1 7",
        "class 2 happy -1 0 7",
        "anim 3 1 0 7",
        "class 2 (none) -1 1 -1",
    };
    EXPECT_EQ(gLegacyCalls, expected);
    // The older path leaves the idle manager alone, so it has no controller for the slot.
    EXPECT_EQ(Current(1), nullptr);
}

}  // namespace style_test
