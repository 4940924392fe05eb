// The acting script functions driven from Lua: actor, agent and model names
// through the agent map and the actor-agent mapper, the style-idle switches,
// a style guide group's idle in both modes, the freewalk switch, the idle
// slot defaults of the preferences and phoneme table entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/actormappingtest.h"
#include "animation/choretest.h"
#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/animation/acting/actingpalettegroup.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/animation/scriptapi/luaacting.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/script/base/scripthooks.h"

namespace luaacting_test {

using actormappingtest::MapOf;

// Checks the acting functions by running short Lua chunks and comparing their answers, as strings,
// with tables of cases; where the answer says too little, the engine object behind the call is
// read as well. A test first stores its maps, guides or property sets under resource names,
// because the scripts reach them by name. The Style switches are static and outlive a test, so
// they are reset on both sides of it. Some case tables run against state that earlier rows have
// changed, so the order of their rows matters.
class ActingScripts : public ActorMappingTest {
protected:
    void SetUp() override {
        LuaActing::BindScriptFunctions();
        ActorMappingTest::SetUp();
        Style::ResetSwitches();
        // Flattens a returned table so that one string compares its names, their order and their
        // number. An empty table gives '' and a nil one 'none', so the two cannot be confused.
        Run("function join(t) if t == nil then return 'none' end return table.concat(t, ',') end");
    }
    void TearDown() override {
        Style::ResetSwitches();
        // One test turns the new style idles off. Putting them back here also covers a test that a
        // failed ASSERT ends early, since TearDown still runs then.
        Style::SetUseNewStyleIdles(true);
        ActorMappingTest::TearDown();
    }
    // Lua's tostring gives 'nil' for nil but raises an error when the inner call returns no value
    // at all. Expressions that may return nothing are therefore wrapped in select('#', ...), which
    // counts the values and gives 0.
    std::string Show(const std::string& expression) { return Run1("return tostring(" + expression + ")"); }
    // The five persistent switches as "10110".
    static std::string Switches() {
        std::string out;
        // Slots are numbered from 1, so slot 3 is the third character: with only that slot off,
        // the string is 11011.
        for (int32_t slot = 1; slot <= StyleIdleKeys::kSlotCount; ++slot)
            out += Style::IsPersistent(slot) ? '1' : '0';
        return out;
    }
};

TEST_F(ActingScripts, NamesGoThroughTheAgentMapWithTheMapperAsFallBackForActors) {
    // Bob's models are listed out of order and a_head in two spellings, and Ann shares that model,
    // so one map covers sorting, merging by case and a model with two agents. Eve has no models,
    // which sets a known agent with nothing to list beside an unknown one.
    AgentMap cast = MapOf({{"BOB_AGENT", "Bob", {"b_body", "a_head", "A_HEAD"}, {}, {}},
                           {"ANN_AGENT", "Ann", {"a_head"}, {}, {}},
                           {"EVE_AGENT", "Eve", {}, {}, {}}});
    StoreMap("cast.amap", cast);
    AgentMap empty;
    StoreMap("empty.amap", empty);
    // The mapper is given only Zed, whom the cast map lacks. Asking for him with cast.amap and
    // again with empty.amap shows whether the mapper was consulted.
    ActorAgentMapper mapper;
    mapper.SetActorAgent(String("ZED"), String("ZED_AGENT"));
    StoreMapper("actors.aam", mapper);

    struct Case {
        const char* mpMap;
        const char* mpExpression;
        const char* mpExpected;
    };
    // Lookups ignore case but answer in the stored spelling, so 'bob_agent' gives Bob.
    const Case cases[] = {
        {"cast.amap", "ActorToAgent('BOB')", "BOB_AGENT"},
        // A map with entries answers alone, even where the mapper knows the actor.
        {"cast.amap", "ActorToAgent('Zed')", ""},
        {"empty.amap", "ActorToAgent('Zed')", "ZED_AGENT"},
        {"cast.amap", "AgentToActor('bob_agent')", "Bob"},
        {"cast.amap", "AgentToActor('nobody')", ""},
        // In the set's order, a name that differs only in case once.
        {"cast.amap", "join(AgentToModels('BOB_AGENT'))", "A_HEAD,b_body"},
        {"cast.amap", "join(AgentToModels('EVE_AGENT'))", ""},
        {"cast.amap", "join(AgentToModels('nobody'))", ""},
        {"cast.amap", "join(ModelToAgents('A_head'))", "ANN_AGENT,BOB_AGENT"},
        {"cast.amap", "join(ModelToAgents('none'))", ""},
        {"cast.amap", "join(GetAgents())", "ANN_AGENT,BOB_AGENT,EVE_AGENT"},
        {"empty.amap", "join(GetAgents())", ""},
        // No agent map: no value at all.
        {nullptr, "select('#', AgentToModels('BOB_AGENT'))", "0"},
        {nullptr, "select('#', ModelToAgents('a_head'))", "0"},
        {nullptr, "select('#', GetAgents())", "0"},
        {nullptr, "AgentToActor('BOB_AGENT')", ""},
    };
    for (const Case& c : cases) {
        // A null map name means that no agent map is set. It is shown as a dash because a
        // std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(c.mpMap ? c.mpMap : "-") + " " + c.mpExpression);
        NameAgentMap(c.mpMap);
        // The mapper is named for each row, so the empty answer for Zed under cast.amap cannot
        // come from a missing mapper.
        NameMapper("actors.aam");
        EXPECT_EQ(Show(c.mpExpression), c.mpExpected);
    }
}

TEST_F(ActingScripts, TheStyleIdleSwitchesFollowTheirNumbers) {
    // Each row starts from the switches the row before it left. Slot 0 and a negative slot address
    // all five, 1 to 5 address one, and 6 lies past the end and changes nothing: 11011 stays
    // 11011. Turning manual control off leaves the switches as they are, while turning it on sets
    // them all.
    const std::pair<const char*, const char*> cases[] = {
        {"StyleIdleSetPersistentBehavior(0, true)", "11111"},
        {"StyleIdleSetPersistentBehavior(3, false)", "11011"},
        {"StyleIdleSetPersistentBehavior(6, false)", "11011"},
        {"StyleIdleSetPersistentBehavior(-2, false)", "00000"},
        {"StyleIdleSetPersistentBehavior(5, true)", "00001"},
        {"StyleIdleUsePersistentBehavior()", "11111"},
        {"StyleIdleSetPersistentBehavior(0, false) StyleIdleSetManualControl(false)", "00000"},
        {"StyleIdleSetManualControl(true)", "11111"},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script);
        EXPECT_EQ(Run(script), std::vector<std::string>{});
        EXPECT_EQ(Switches(), expected);
    }
    // This holds because the last row turned manual control on; a row added after it must not turn
    // it off.
    EXPECT_TRUE(Style::IsManualControl());
    // This engine has no freewalk.
    Run("SetFreewalkEnabled(true)");
    EXPECT_EQ(Show("GetFreewalkEnabled()"), "false");
}

TEST_F(ActingScripts, AGroupsIdleIsSetInTheGuideOrInItsIdlesSet) {
    StyleGuide guide;
    ActingPaletteClass* happy = guide.CreatePaletteClass(false);
    happy->mName = "Happy";
    if (!happy->GetDefaultPaletteGroup()) happy->CreateDefaultPaletteGroup();
    happy->CreatePaletteGroup(String("Grin"));
    StoreGuide("bob.style", guide);
    // The handles put both objects in the cache under the names the scripts pass, and their
    // pointers are what the group's idle is compared with later.
    Handle<Chore> smile(choretest::CacheObject(new Chore(), "smile.chore"));
    Handle<Animation> nod(choretest::CacheObject(new Animation(), "nod.anm"));

    Style::SetUseNewStyleIdles(false);
    // The scripts edit the guide loaded under this name, not the local one it was stored from, so
    // the groups are looked up in the loaded object.
    const Handle<StyleGuide> loaded = actingtest::GuideHandle("bob.style");
    ASSERT_NE(loaded.GetObject(), nullptr);
    ActingPaletteClass* stored = loaded.GetObject()->FindPaletteClass(String("happy"));
    ASSERT_NE(stored, nullptr);
    struct Case {
        const char* mpScript;
        const char* mpExpected;
        const char* mpGroup;
        const HandleBase* mpIdle;
    };
    // An empty group argument means the class's default group, and 'grin' finds Grin whatever its
    // case. The last three rows fail on an unknown group, an unknown class and a resource that
    // does not exist.
    const Case cases[] = {
        {"StyleGuideSetMoodGroupIdle('bob.style', 'HAPPY', '', 'smile.chore')", "true", "Default", &smile},
        {"StyleGuideSetMoodGroupIdle('bob.style', 'Happy', 'grin', 'nod.anm')", "true", "Grin", &nod},
        {"StyleGuideSetMoodGroupIdle('bob.style', 'Happy', 'missing', 'nod.anm')", "false", nullptr, nullptr},
        {"StyleGuideSetMoodGroupIdle('bob.style', 'Sad', '', 'nod.anm')", "false", nullptr, nullptr},
        {"StyleGuideSetMoodGroupIdle('bob.style', 'Happy', '', 'gone.anm')", "false", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpScript);
        EXPECT_EQ(Show(c.mpScript), c.mpExpected);
        // Rows that answer false name no group, so there is no idle to compare.
        if (!c.mpGroup) continue;
        const ActingPaletteGroup* group =
            *c.mpGroup ? stored->FindPaletteGroupByName(String(c.mpGroup)) : stored->GetDefaultPaletteGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->mIdle.GetObject(), c.mpIdle->GetObject());
    }

    // Property mode: the class's set of "bob-IDLES.prop" takes the idle, the answer is false.
    Style::SetUseNewStyleIdles(true);
    // The set is stored empty, so the Happy entry found below must have been made by the call.
    PropertySet idles;
    StoreSet("bob-IDLES.prop", idles);
    EXPECT_EQ(Show("StyleGuideSetMoodGroupIdle('bob.style', 'Happy', 'ignored', 'smile.chore')"), "false");
    PropertySet* set = scripttest::NamedSet("bob-IDLES.prop").GetObject();
    ASSERT_NE(set, nullptr);
    // The idle sits two levels down: the class name is a key holding a nested property set, and
    // the idle is one key of that. The group argument plays no part, which is why a name no group
    // has is passed.
    PropertySet* happySet = set->GetKeyValue<PropertySet>(Symbol("Happy"));
    ASSERT_NE(happySet, nullptr);
    const AnimOrChore* idle = happySet->GetKeyValue<AnimOrChore>(StyleIdleKeys::kIdleAnimation);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetObject(), smile.GetObject());
}

TEST_F(ActingScripts, IdleSlotDefaultsAreEditedInThePreferences) {
    // As the idle manager's installation registers it.
    ScriptHooks::RegisterType(ScriptHooks::eType_IdleSlotDefaults, GetMetaClassDescription<IdleSlotDefaults>());
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    FillIdleSlotDefaults(*prefs);
    const char* const key = "Idle Defaults: Idle Slot 2";
    EXPECT_EQ(Show("IdleGetSlotDefaults('no such slot')"), "nil");
    ASSERT_EQ(Show(std::string("IdleGetSlotDefaults('") + key + "') ~= nil"), "true");
    // The slot is kept in a Lua global so that the later chunks, each run separately, can still
    // use it.
    Run(std::string("slot = IdleGetSlotDefaults('") + key + "')");
    IdleSlotDefaults* held = GetIdleSlotDefaultsByKey(String(key));
    ASSERT_NE(held, nullptr);
    // A copy by value, since held points at the live entry the scripts are about to change.
    const IdleSlotDefaults before = *held;

    struct Case {
        const char* mpScript;
        int32_t (*mpRead)(const IdleSlotDefaults&);
        int32_t mExpected;
    };
    const auto inStyle = [](const IdleSlotDefaults& d) { return d.mTransitionInDefault.mTransitionStyle; };
    const auto midStyle = [](const IdleSlotDefaults& d) { return d.mTransitionDefault.mTransitionStyle; };
    const auto outStyle = [](const IdleSlotDefaults& d) { return d.mTransitionOutDefault.mTransitionStyle; };
    // The time is scaled to whole hundredths so that all readers can return an int32_t: 1.5
    // becomes 150.
    const auto outTime = [](const IdleSlotDefaults& d) { return int32_t(d.mTransitionOutDefault.mTransitionTime * 100); };
    const auto priority = [](const IdleSlotDefaults& d) { return d.mBasePriority; };
    // The unary plus turns a lambda without captures into the plain function pointer that mpRead
    // holds. Rows with an unknown style, transition or slot expect the value an earlier row set,
    // so they must follow it. 'inward' begins like 'in' but must not match it; otherwise the style
    // would no longer be Linear.
    const Case cases[] = {
        {"IdleSetSlotDefaultsTransitionStyle(slot, 'IN', 'Linear')", +inStyle, eIdleStyle_Linear},
        {"IdleSetSlotDefaultsTransitionStyle(slot, 'Transition', 'IMMEDIATE')", +midStyle, eIdleStyle_Immediate},
        {"IdleSetSlotDefaultsTransitionStyle(slot, 'in', 'bouncy')", +inStyle, eIdleStyle_Linear},
        {"IdleSetSlotDefaultsTransitionStyle(slot, 'inward', 'ease')", +inStyle, eIdleStyle_Linear},
        {"IdleSetSlotDefaultsTransitionStyle(slot, 'out', 'linear')", +outStyle, eIdleStyle_Linear},
        {"IdleSetSlotDefaultsTransitionTime(slot, 'OUT', 1.5)", +outTime, 150},
        {"IdleSetSlotDefaultsTransitionTime(slot, 'sideways', 3)", +outTime, 150},
        {"IdleSetSlotDefaultsBasePriority(slot, 42)", +priority, 42},
        {"IdleSetSlotDefaultsBasePriority('not a slot', 7)", +priority, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpScript);
        EXPECT_EQ(Run(c.mpScript), std::vector<std::string>{});
        // Every later reader of the key sees the change.
        const IdleSlotDefaults* read = GetIdleSlotDefaultsByKey(String(key));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(c.mpRead(*read), c.mExpected);
    }
    Run("IdleSetSlotDefaultsFriendlyName(slot, 'Chatter')");
    EXPECT_EQ(GetIdleSlotDefaultsByKey(String(key))->mSlotFriendlyName, Symbol("Chatter"));
    // The untouched transition keeps its value.
    EXPECT_EQ(held->mTransitionDefault.mTransitionTime, before.mTransitionDefault.mTransitionTime);
}

TEST_F(ActingScripts, APhonemeTakesTheAnimationOrChoreNamed) {
    HandleBase table = choretest::CacheObject(new PhonemeTable(), "lips.ptable");
    Handle<Animation> mouth(choretest::CacheObject(new Animation(), "mouth.anm"));
    Handle<Chore> chew(choretest::CacheObject(new Chore(), "chew.chore"));
    PropertySet props;
    StoreSet("mouth.prop", props);
    auto* loaded = static_cast<PhonemeTable*>(table.GetObject());
    const Symbol phoneme("AA");
    // Looks the phoneme up again on each call, because the entry is added by the first script. It
    // returns void pointers so that an animation and a chore can be compared in the same way.
    const auto entry = [&]() -> void* {
        const PhonemeTable::PhonemeEntry* found = loaded->FindEntry(phoneme);
        return found ? found->mAnimation.GetObject() : nullptr;
    };
    Run("PhonemeTableAddAnimation('lips.ptable', 'AA', 'mouth.anm')");
    EXPECT_EQ(entry(), mouth.GetObject());
    // The second call for the same phoneme replaces the animation with the chore, and that chore
    // is what the failing calls below must leave in place.
    Run("PhonemeTableAddAnimation('lips.ptable', 'AA', 'chew.chore')");
    EXPECT_EQ(entry(), chew.GetObject());
    // Another type, a resource or a table that does not load: nothing changes.
    for (const char* script : {"PhonemeTableAddAnimation('lips.ptable', 'AA', 'mouth.prop')",
                               "PhonemeTableAddAnimation('lips.ptable', 'AA', 'gone.anm')",
                               "PhonemeTableAddAnimation('gone.ptable', 'AA', 'mouth.anm')"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(Run(script), std::vector<std::string>{});
        EXPECT_EQ(entry(), chew.GetObject());
    }
}

}  // namespace luaacting_test
