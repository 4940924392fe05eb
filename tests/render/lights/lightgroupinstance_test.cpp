// Per-object light selection over a scene's light agents: the per-pixel
// slots and their weights under both rankings, the harmonic lists, the
// nearest ambient and lightmap-specular lights and the shadow light, entry
// refresh and suppression, slot order by agent name, attachment, and a
// light that leaves while chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "render/lighttest.h"

namespace lightgroupinstance_test {
namespace {

using lighttest::LightScene;

// One lamp for Open to build. The defaults give a reach of 10 with almost no minimum distance, so
// a test names only the values its case turns on.
struct LampSpec {
    const char* name;
    // Goes into LightType::mLightType. In these tests 0 lands in the directional list, 1 takes
    // per-pixel slots, 2 is ambient, 3 and 9 are shadow lights, 7 and 8 are the simple lights and
    // 10 is lightmap-specular.
    int32_t type;
    float distance;  // along +X from the object
    float maxDistance = 10.0f;
    float minDistance = 0.01f;
};

// Each test opens a scene of lamps, runs the selection for an object at the origin and reads the
// choice back by agent name. mInstance belongs to the fixture and so outlives the scene, while
// mpGroup is borrowed from it.
class LightGroupSelection : public LightScene {
protected:
    void TearDown() override {
        // Must come before the base tear-down: the instance is linked into the group's list, and
        // leaving it needs the group still there.
        mInstance.Detach();
        LightScene::TearDown();
    }
    // Builds the scene, then gives each lamp its type, distances and place, and last joins
    // mInstance to the default group. Nothing is selected until Update runs. A failed ASSERT
    // leaves only this function, not the test that called it.
    void Open(const std::vector<LampSpec>& lamps, const char* sceneName = "lamps.scene") {
        std::vector<std::string> names;
        for (const LampSpec& l : lamps)
            names.push_back(l.name);
        ASSERT_NE(OpenLamps(names, sceneName), nullptr);
        for (const LampSpec& l : lamps) {
            LightType type;
            type.mLightType = l.type;
            SetKey(l.name, "Light Type", type);
            SetKey(l.name, "Light Max Distance", l.maxDistance);
            SetKey(l.name, "Light Min Distance", l.minDistance);
            Place(l.name, {l.distance, 0, 0});
        }
        mpGroup = Group("default");
        ASSERT_NE(mpGroup, nullptr);
        mInstance.SetLightScene(mpGroup);
    }
    // Selects for an object with a default transform, so a lamp's distance is its X. The flag is
    // lowered by hand afterwards, so a test that later finds `dirty` raised knows that something
    // after this update raised it.
    void Update(float radius = 0.0f) {
        mInstance.localRadius = radius;
        mInstance.UpdateForObject(mpGroup, Transform(), 1.0f);
        mInstance.dirty = false;
    }
    // The names of the filled slots, in order.
    std::vector<std::string> Slots() const {
        std::vector<std::string> out;
        // Empty slots are skipped, so a position in the result is the slot's own index only while
        // no earlier slot is empty.
        for (const auto& slot : mInstance.pixelLights)
            if (slot.light) out.push_back(slot.light->agent->GetName().c_str());
        return out;
    }
    static std::vector<std::string> Names(const std::vector<LightGroupInstance::SHLightEntry>& list) {
        std::vector<std::string> out;
        for (const auto& entry : list)
            out.push_back(entry.light->agent->GetName().c_str());
        return out;
    }
    static bool ByName(const std::string& a, const std::string& b) {
        // The order is that of the names' CRCs, not the alphabet, so expected lists must be sorted
        // with this and not written out as a, b, c.
        return Symbol(a.c_str()).GetCRC() < Symbol(b.c_str()).GetCRC();
    }
    // Slot 0 as given, the others in agent-name order.
    static std::vector<std::string> FirstThenByName(std::vector<std::string> names) {
        // The check also keeps begin() + 1 valid for an empty list; with one or two names there is
        // nothing to sort after the first.
        if (names.size() > 2) std::sort(names.begin() + 1, names.end(), &ByName);
        return names;
    }

    LightGroup* mpGroup = nullptr;
    LightGroupInstance mInstance;
};

TEST_F(LightGroupSelection, NearestFirstFillsAtMostThreeSlotsAndDropsTiesAtTheEnd) {
    struct Case {
        const char* what;
        std::vector<LampSpec> lamps;
        float radius;
        std::vector<std::string> slots;  // slot 0, then the rest in any order
    };
    // In the tie case c2 and d2 both stand at 3 and compete for the last slot, so neither gets it
    // and two slots are filled. Inside the minimum distance being nearer gains nothing: a3 at 2
    // keeps slot 0 over b3 at 1. With radius 1 and range 2, "far" at 2.5 is reached (2.5 - 1 =
    // 1.5) and "out" at 3.5 is not (2.5).
    const std::vector<Case> cases = {
        {"five in range",
         {{"a", 1, 1}, {"b", 1, 2}, {"c", 1, 3}, {"d", 1, 4}, {"e", 1, 5}},
         0,
         {"a", "b", "c"}},
        {"equal third and fourth",
         {{"a2", 1, 1}, {"b2", 1, 2}, {"c2", 1, 3}, {"d2", 1, 3}, {"e2", 1, 5}},
         0,
         {"a2", "b2"}},
        {"inside both minimum distances", {{"a3", 1, 2, 10, 5}, {"b3", 1, 1, 10, 5}}, 0, {"a3", "b3"}},
        {"partly in range keys -max",
         {{"far", 1, 2.5f, 2}, {"out", 1, 3.5f, 2}, {"near", 1, 1.5f, 2}},
         1,
         {"near", "far"}},
        {"simple lights only in the other ranking", {{"s", 7, 1}, {"f", 8, 1}, {"p", 1, 1}}, 0, {"p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Agents are named engine-wide: a scene of its own for each case.
        Open(c.lamps, (std::string(c.lamps[0].name) + ".scene").c_str());
        Update(c.radius);
        std::vector<std::string> slots = Slots();
        // Fatal, because slots[0] is read next.
        ASSERT_EQ(slots.size(), c.slots.size());
        EXPECT_EQ(slots[0], c.slots[0]);
        // Compared as sets, since the slots after the first follow the CRC order of the names and
        // not the distance.
        EXPECT_EQ(std::set<std::string>(slots.begin(), slots.end()),
                  std::set<std::string>(c.slots.begin(), c.slots.end()));
        for (const auto& slot : mInstance.pixelLights)
            if (slot.light) {
                // This ranking does not fade its last slot; the one by brightness does.
                EXPECT_EQ(slot.weight, 1.0f);
            }
        EXPECT_TRUE(mInstance.shLights.empty());
        // The next case opens another scene, and the instance should join that scene's group with
        // no slots held over from this one.
        mInstance.Detach();
    }
}

TEST_F(LightGroupSelection, ALightOffOrOfNoColourIsNeverChosen) {
    // The lamps that must be passed over are all nearer than "lit", so a missing check would show
    // as a wrong name in slot 0.
    Open({{"off", 1, 1}, {"black", 1, 1}, {"dir", 0, 0}, {"lit", 1, 3}});
    SetKey("off", "Light Turned On", false);
    // Both colours are cleared, so that neither can give the lamp any light.
    for (const char* key : {"Light Color", "Light Color Dark"})
        SetKey("black", key, Color{0, 0, 0, 0});
    SetKey("dir", "Light Turned On", false);
    Update();
    EXPECT_EQ(Slots(), std::vector<std::string>{"lit"});
    EXPECT_TRUE(mInstance.shLights.empty());
    EXPECT_TRUE(mInstance.shDirectionalLights.empty());
}

TEST_F(LightGroupSelection, ByBrightnessTheFourthSlotIsWeightedAndTheFirstHoldsItsPlace) {
    // False switches from nearest first to the ranking by brightness, which has a fourth slot and
    // fills the harmonic list.
    Tunables::gLightGroups.mValue = false;
    // Radius 0, range 10, white light of intensity 1: key = 2 (1 - d / 10)^2.
    Open({{"a", 1, 1, 10, 0},
          {"b", 1, 2, 10, 0},
          {"c", 1, 3, 10, 0},
          {"d", 1, 4, 10, 0},
          {"e", 1, 5, 10, 0},
          {"s", 7, 6, 10, 0}});
    Update();
    const std::vector<std::string> slots = Slots();
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0], "a");
    const auto key = [](float d) { return 2.0f * (1.0f - d / 10.0f) * (1.0f - d / 10.0f); };
    for (const auto& slot : mInstance.pixelLights) {
        const std::string name = slot.light->agent->GetName().c_str();
        // The last slot fades as its key nears that of the first light left out. The keys of c, d
        // and e are 0.98, 0.72 and 0.50, so d weighs 0.22 / 0.48 = 0.458. It would reach 0 when d
        // and e are equal, so the two can change places without a jump.
        EXPECT_NEAR(slot.weight, name == "d" ? (key(4) - key(5)) / (key(3) - key(5)) : 1.0f, 1e-5f) << name;
        EXPECT_EQ(slot.refresh, 2.0f);
    }
    // "e" is here because the four slots are full, "s" because a simple light takes no slot in
    // this test.
    EXPECT_EQ(Names(mInstance.shLights), (std::vector<std::string>{"e", "s"}));
    // Closer than "a" now, but "a" holds slot 0 at ten times its key.
    Place("b", {0.5f, 0, 0});
    // b's key is now 2 * 0.95^2 = 1.805 against 1.62 for "a", but the holder counts as 16.2.
    Update();
    EXPECT_EQ(Slots()[0], "a");
    // An instance with no earlier choice has no holder to favour, so the plain keys decide and "b"
    // comes first.
    LightGroupInstance fresh;
    fresh.SetLightScene(mpGroup);
    fresh.UpdateForObject(mpGroup, Transform(), 1.0f);
    EXPECT_EQ(std::string(fresh.pixelLights[0].light->agent->GetName().c_str()), "b");
}

TEST_F(LightGroupSelection, DirectionalLightsKeepTheKeyLightAloneWhenNearestFirst) {
    Open({{"sun", 0, 0}, {"moon", 0, 0}});
    SetKey("moon", "Light Key Light", true);
    // Makes "sun" the stronger light, so "moon" can only be kept for being the key light.
    SetKey("sun", "Light Intensity", 5.0f);
    Update();
    EXPECT_EQ(Names(mInstance.shDirectionalLights), std::vector<std::string>{"moon"});
    EXPECT_TRUE(Slots().empty());
    Tunables::gLightGroups.mValue = false;
    Update();
    // Both are listed now, with the key light still ahead of the one of intensity 5.
    EXPECT_EQ(Names(mInstance.shDirectionalLights), (std::vector<std::string>{"moon", "sun"}));
}

TEST_F(LightGroupSelection, EntriesKeepTheirStateAndAChangeRaisesItsRefresh) {
    Open({{"a", 1, 1}, {"b", 1, 2}, {"sun", 0, 0}});
    Update();
    ASSERT_EQ(Slots(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(mInstance.shDirectionalLights.size(), 1u);
    EXPECT_EQ(mInstance.shDirectionalLights[0].refresh, 2.0f);
    // Odd values that a newly made entry, which starts at 2, would not have: finding them after
    // the update shows that the entry was kept.
    mInstance.pixelLights[0].refresh = 3.5f;
    mInstance.pixelLights[1].refresh = 7.0f;
    mInstance.pixelLights[1].suppressed = true;
    mInstance.shDirectionalLights[0].suppressed = true;
    Update();
    EXPECT_EQ(mInstance.pixelLights[0].refresh, 3.5f) << "a kept slot keeps its entry";
    EXPECT_TRUE(mInstance.pixelLights[1].suppressed);
    EXPECT_TRUE(mInstance.shDirectionalLights[0].suppressed) << "a reused entry keeps its state";
    EXPECT_FALSE(mInstance.changed);

    struct Case {
        const char* lamp;
        float before;
        bool suppressed;
        float after;
    };
    // A change lifts refresh to at least 5 and does not lower it: 3.5 becomes 5, while 7 stays. It
    // also ends suppression, and only an entry that was suppressed sets `changed`.
    const Case cases[] = {{"a", 3.5f, false, 5.0f}, {"b", 7.0f, true, 7.0f}};
    for (const Case& c : cases) {
        mInstance.changed = false;
        auto& slot = mInstance.pixelLights[std::string(c.lamp) == "a" ? 0 : 1];
        ASSERT_EQ(slot.refresh, c.before);
        // No Update follows: the entry hears of the change through its group at once.
        SetKey(c.lamp, "Light Color", Color{1, 0, 0, 1});
        EXPECT_TRUE(mInstance.dirty);
        EXPECT_EQ(slot.refresh, c.after) << c.lamp;
        EXPECT_FALSE(slot.suppressed);
        EXPECT_EQ(mInstance.changed, c.suppressed) << c.lamp;
        mInstance.dirty = false;
    }
    // A suppressed entry that is dropped sets `changed`.
    mInstance.changed = false;
    // The flag rises on the key change itself, before any new selection.
    SetKey("sun", "Light Turned On", false);
    EXPECT_TRUE(mInstance.changed) << "its light changed while suppressed";
    mInstance.changed = false;
    mInstance.pixelLights[1].suppressed = true;
    // "b" stands at 2, so a range of 1 with radius 0 puts it out of reach and the update drops it.
    SetKey("b", "Light Max Distance", 1.0f);
    Update();
    EXPECT_EQ(Slots(), std::vector<std::string>{"a"});
    EXPECT_TRUE(mInstance.changed);
}

TEST_F(LightGroupSelection, SlotsAfterTheFirstOrAllOfThemAreInAgentNameOrder) {
    Tunables::gLightGroups.mValue = false;
    // Exactly as many lamps as this ranking has slots, so all four are chosen and only their order
    // is tested.
    Open({{"a", 1, 1}, {"b", 1, 2}, {"c", 1, 3}, {"d", 1, 4}});
    for (bool all : {false, true}) {
        mInstance.sortAllLights = all;
        // Empties the slots so that the second round starts afresh, without the first round's
        // holder of slot 0.
        mInstance.Reset();
        Update();
        std::vector<std::string> expected{"a", "b", "c", "d"};
        if (all)
            std::sort(expected.begin(), expected.end(), &ByName);
        else
            expected = FirstThenByName(expected);
        EXPECT_EQ(Slots(), expected) << all;
    }
}

TEST_F(LightGroupSelection, TheNearestAmbientAndLightmapSpecularAndTheLastShadowLight) {
    Open({{"amb_far", 2, 3},
          {"amb_near", 2, 1},
          {"amb_tie", 2, 1},
          {"spec_a", 10, 2},
          {"spec_b", 10, 4},
          {"shadow_1", 3, 1},
          {"shadow_2", 9, 1},
          {"gobo", 5, 1}});
    Update();
    ASSERT_NE(mInstance.ambientLight, nullptr);
    // amb_tie is just as near but does not displace the light already found.
    EXPECT_EQ(mInstance.ambientLight, Lamp("amb_near")) << "strictly nearer replaces";
    EXPECT_EQ(mInstance.lightmapSpecularLight, Lamp("spec_a"));
    // Distance does not decide here: both shadow lights stand at 1 and the later one is taken.
    EXPECT_EQ(mInstance.shadowLight, Lamp("shadow_2"));
    EXPECT_TRUE(Slots().empty());
    // The group answers for its member lights, not for what an instance chose, so this holds
    // although no slot is filled.
    EXPECT_TRUE(mpGroup->HasPointLights());
    EXPECT_TRUE(mpGroup->HasShadowCastersOn());
}

TEST_F(LightGroupSelection, AttachmentClearingAndAGroupThatGoes) {
    Open({{"a", 1, 1}, {"sun", 0, 0}, {"amb", 2, 1}});
    Update();
    ASSERT_EQ(mInstance.group, mpGroup);
    ASSERT_FALSE(Slots().empty());
    // Reset drops the chosen lights but stays in the group; Clear, further down, leaves the group
    // as well.
    mInstance.Reset();
    EXPECT_EQ(mInstance.group, mpGroup);
    EXPECT_TRUE(Slots().empty());
    EXPECT_TRUE(mInstance.shDirectionalLights.empty());
    EXPECT_EQ(mInstance.ambientLight, nullptr);
    EXPECT_TRUE(mInstance.dirty);
    Update();
    mInstance.Clear();
    EXPECT_EQ(mInstance.group, nullptr);
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(mpGroup->instances.GetCount(), 0);
    // Instances are told in joining order; SetLightScene moves one over.
    LightGroupInstance first, second;
    first.SetLightScene(mpGroup);
    second.SetLightScene(mpGroup);
    EXPECT_EQ(mpGroup->instances.GetHead(), &first);
    LightGroup* other = Group("other", true);
    // Joining a second group leaves the first, so an instance is in one list at a time and
    // "second" becomes the head.
    first.SetLightScene(other);
    EXPECT_EQ(mpGroup->instances.GetHead(), &second);
    EXPECT_EQ(first.group, other);
    first.Detach();
    EXPECT_EQ(other->instances.GetCount(), 0);
    // A group going away clears and detaches what listens to it.
    second.UpdateForObject(mpGroup, Transform(), 1.0f);
    // Makes sure a light is held before the group goes, or the null check after it would prove
    // nothing.
    ASSERT_FALSE(second.pixelLights[0].light == nullptr);
    SceneRender::RemoveLightGroup(mpScene, Symbol("default"));
    EXPECT_EQ(second.group, nullptr);
    EXPECT_EQ(second.pixelLights[0].light, nullptr);
    EXPECT_TRUE(second.dirty);
    // It had already left through Clear, so the group's removal finds it detached.
    EXPECT_EQ(mInstance.group, nullptr);
}

TEST_F(LightGroupSelection, ALightThatLeavesIsDroppedAtOnce) {
    Open({{"a", 1, 1}, {"b", 1, 2}, {"sun", 0, 0}});
    Update();
    ASSERT_EQ(Slots(), (std::vector<std::string>{"a", "b"}));
    Set<Symbol> elsewhere;
    elsewhere.insert(Symbol("elsewhere"));
    // The new set does not name the default group, so the lamp leaves it while still lit and in
    // range.
    SetKey("a", "Light Groups", elsewhere);
    EXPECT_EQ(Slots(), std::vector<std::string>{"b"}) << "before the next selection";
    EXPECT_TRUE(mInstance.dirty);
    EXPECT_FALSE(mInstance.changed);
    mInstance.shDirectionalLights[0].suppressed = true;
    Node* sun = scenetest::Find("sun")->GetNode();
    // Takes the light off its node while it is chosen; the entry must go at once, or it would
    // point at a light that is gone.
    ASSERT_TRUE(sun->RemoveObjData<LightInstance>(Symbol()));
    EXPECT_TRUE(mInstance.shDirectionalLights.empty());
    EXPECT_TRUE(mInstance.changed) << "the dropped entry was suppressed";
}

// A copy, made or assigned, takes the owner's settings but no group, no
// chosen light and no GPU resource: outside the group's list it would not
// hear of a light leaving, so it chooses afresh when next updated.
TEST_F(LightGroupSelection, ACopyTakesTheSettingsButNoGroupOrChosenLight) {
    Open({{"a", 1, 1}, {"sun", 0, 0}, {"amb", 2, 1}});
    // Settings unlike the defaults, so that a copy which skipped one would show it. The radius is
    // set by the Update below.
    mInstance.groupName = Symbol("lamps");
    mInstance.sortAllLights = true;
    mInstance.localBoundsMin = Vector3(-1, -2, -3);
    mInstance.localBoundsMax = Vector3(1, 2, 3);
    Update(0.5f);
    ASSERT_FALSE(Slots().empty());
    LightGroupInstance made(mInstance);
    LightGroupInstance assigned;
    // Declared first and assigned on its own line so that the assignment operator runs; an
    // initializer would use the copy constructor again.
    assigned = mInstance;
    for (const LightGroupInstance* copy : {&made, &assigned}) {
        EXPECT_EQ(copy->groupName, Symbol("lamps"));
        EXPECT_TRUE(copy->sortAllLights);
        EXPECT_FLOAT_EQ(copy->localRadius, 0.5f);
        EXPECT_FLOAT_EQ(copy->localBoundsMin.y, -2.0f);
        EXPECT_FLOAT_EQ(copy->localBoundsMax.z, 3.0f);
        EXPECT_EQ(copy->group, nullptr);
        EXPECT_EQ(copy->pixelLights[0].light, nullptr);
        EXPECT_TRUE(copy->shDirectionalLights.empty());
        EXPECT_EQ(copy->ambientLight, nullptr);
        EXPECT_EQ(copy->mpGPUResources[0], nullptr);
        // The source's flag was lowered by Update, so the copies raise their own and will select
        // when next updated.
        EXPECT_TRUE(copy->dirty);
    }
    EXPECT_EQ(mpGroup->instances.GetCount(), 1) << "only the source listens to the group";
}

}  // namespace
}  // namespace lightgroupinstance_test
