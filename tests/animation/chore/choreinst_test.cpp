// Chore agent instances: binding chore agents to agents ("__skip", missing
// agents, the scene agent and the audio interface agents by their special
// names, binding twice), the values an agent instance takes into its mixers
// (control values and blocking transforms refused, separate mixers, the
// resource-group weights of bone tracks and whole poses, blocking values,
// classes without a mixer), the sync values, the attachment of the agent and
// the scene camera layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/choreplaytest.h"
#include "animation/choretest.h"
#include "gameengine/animation/chore/blockingvalue.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace choreinst_test {

using choreplaytest::Add;
using choreplaytest::AgentTrack;
using choreplaytest::Keys;
using choreplaytest::kGlow;
using PC = PlaybackController;
using EntryList = LinkedList<AnimationMixerValueInfo, 0>;

// The mixer entry that holds the value.
AnimationMixerValueInfo* EntryOf(AnimationValueInterfaceBase* mixerValue,
                                 const AnimationValueInterfaceBase* value) {
    // A null mixerValue is accepted, so the result of FindValue can be passed in directly. The
    // active and inactive lists are both searched, because an entry may sit in either at the time
    // of the check.
    AnimationMixerBase* mixer = mixerValue ? mixerValue->AsMixer() : nullptr;
    if (!mixer) return nullptr;
    for (const EntryList* list : {&mixer->GetActiveValues(), &mixer->GetInactiveValues()})
        for (AnimationMixerValueInfo* e = list->GetHead(); e; e = EntryList::Next(e))
            if (e->mpValue == value) return e;
    return nullptr;
}

// Looks at direct children only, by comparing name symbols; a controller deeper in the tree is not
// found and gives null. With two children of one name the first in sibling order is returned.
PC* Child(PC* parent, const char* name) {
    for (PC* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
        if (c->GetName() == Symbol(name)) return c;
    return nullptr;
}

int32_t ChildCount(PC* parent) {
    int32_t n = 0;
    for (PC* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
        ++n;
    return n;
}

// A chore of one agent track per name, each on the agent of that name.
void OneTrackPerAgent(Chore& chore, const char* name, std::initializer_list<const char*> agents) {
    // One second is enough here, since the binding tests look at the instance and do not advance
    // the chore.
    chore.mName = name;
    chore.mLength = 1.0f;
    for (const char* agent : agents)
        AgentTrack(chore, agent, (std::string(agent) + " track").c_str());
}

class ChoreAgentBinding : public ChorePlayTest {
protected:
    // The name of the agent the chore agent was bound to; "-" for an
    // instance without agent, "" for none.
    static std::string BoundTo(ChoreInst* instance, const char* choreAgent) {
        // A null instance reads as "" too, the same as a chore agent that got no instance. Where
        // "" is the expected answer, make sure the instance exists by an assert or by another name
        // that must bind.
        ChoreAgentInst* a = instance ? instance->FindAgentInst(Symbol(choreAgent)) : nullptr;
        if (!a) return "";
        return a->GetAgent() ? a->GetAgent()->GetName().c_str() : "-";
    }
};

TEST_F(ChoreAgentBinding, SkippedRemappedAndMissingAgents) {
    OpenStage();
    Chore chore;
    // These names cover the cases in one chore: "hero" binds by its own name, "extra", "blank" and
    // "pal" go through the remap below, "ghost" matches no agent, and "standin" is flagged to need
    // none.
    OneTrackPerAgent(chore, "binding", {"hero", "__skip", "extra", "blank", "pal", "ghost", "standin"});
    chore.GetAgent(chore.FindOrAddAgent("standin"))->SetStandsForChore(true);
    Chore* loaded = StoreAndLoad(chore, "binding.chore");
    ASSERT_NE(loaded, nullptr);
    Map<String, String> remap;
    // The remap is keyed by the chore's agent name and gives the name to bind instead. Mapping to
    // "__skip" or to an empty string has the same effect as a chore agent called "__skip": no
    // instance is made for it.
    remap[String("extra")] = String("__skip");
    remap[String("blank")] = String();
    remap[String("pal")] = String("sidekick");
    for (bool bindMissing : {false, true}) {
        SCOPED_TRACE(bindMissing);
        ChoreInst* instance = Play(loaded, nullptr, &remap, false, bindMissing);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(BoundTo(instance, "hero"), "hero");
        EXPECT_EQ(BoundTo(instance, "__skip"), "");
        EXPECT_EQ(BoundTo(instance, "extra"), "");
        EXPECT_EQ(BoundTo(instance, "blank"), "");
        EXPECT_EQ(BoundTo(instance, "pal"), "sidekick");
        // The instance answers with the remapped name after binding is done, so it still has
        // access to the remap it was started with.
        EXPECT_EQ(instance->MapAgentName("pal", false), String("sidekick"));
        // An agent named nowhere: an instance without agent when asked.
        EXPECT_EQ(BoundTo(instance, "ghost"), bindMissing ? "-" : "");
        // An agent that stands for the chore gets its agentless instance whether or not missing
        // agents are to be bound.
        EXPECT_EQ(BoundTo(instance, "standin"), "-");
        // Without bindMissing the three are hero, pal and standin; with it ghost makes four. The
        // skipped names, __skip, extra and blank, count in neither case.
        EXPECT_EQ(instance->GetAgentInsts().GetCount(), bindMissing ? 4 : 3);
    }
    // "__skip" is exact: another spelling names an agent like any other.
    Map<String, String> other;
    other[String("hero")] = String("__SKIP");
    // No agent is called "__SKIP", and missing agents are bound here, so the result is "-". Had
    // the spelling been taken as a skip, the result would be "".
    EXPECT_EQ(BoundTo(Play(loaded, nullptr, &other, false, true), "hero"), "-");
}

TEST_F(ChoreAgentBinding, BindingAChoreAgentAgainStartsItsTracksOnTheSameInstance) {
    OpenStage();
    Chore chore;
    OneTrackPerAgent(chore, "again", {"hero"});
    Chore* loaded = StoreAndLoad(chore, "again.chore");
    PC* c = nullptr;
    ChoreInst* instance = Play(loaded, &c);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->GetAgentInsts().GetCount(), 1);
    EXPECT_EQ(ChildCount(c), 1);
    // Binding directly a second time runs over a chore agent that already has an instance. That
    // instance is reused, so the count stays 1, while its track is started again and puts a second
    // child controller under the chore's controller.
    instance->BindAgents(mpStage, nullptr, false, nullptr, 0xFFFFFFFFu);
    EXPECT_EQ(instance->GetAgentInsts().GetCount(), 1);
    EXPECT_EQ(ChildCount(c), 2);
}

TEST_F(ChoreAgentBinding, SceneNamesBindTheBottomScenesSceneAgent) {
    OpenStage();
    StoreScene("other.scene", {"visitor"});
    Scene* other = AddNow("other.scene");
    ASSERT_NE(other, nullptr);
    // The fallback below goes to the scene agent of the bottom scene, so the test first makes sure
    // that adding other.scene did not change which scene that is.
    ASSERT_EQ(Scene::GetBottomScene(), mpStage);
    Agent* otherSceneAgent = other->GetSceneAgent();
    ASSERT_NE(otherSceneAgent, nullptr);
    Chore chore;
    // One name of a scene agent that exists, one with the suffix but no agent behind it, and one
    // whose upper-case suffix does not count as a scene name.
    OneTrackPerAgent(chore, "scenes", {"other.scene", "gone.scene", "elsewhere.SCENE"});
    Chore* loaded = StoreAndLoad(chore, "scenes.chore");
    ASSERT_NE(loaded, nullptr);
    ChoreInst* plain = Play(loaded);
    // An agent of the name binds itself; none binds the bottom scene's
    // scene agent (the suffix is case-sensitive).
    EXPECT_EQ(BoundTo(plain, "other.scene"), "other.scene");
    EXPECT_EQ(BoundTo(plain, "gone.scene"), "stage.scene");
    EXPECT_EQ(BoundTo(plain, "elsewhere.SCENE"), "");
    // With the rebind mark set, an agent that matches by name is passed over and the name is
    // treated like that of a missing scene: it goes to the bottom scene's scene agent. The mark is
    // cleared again below.
    otherSceneAgent->mbChoreRebind = true;
    EXPECT_EQ(BoundTo(Play(loaded), "other.scene"), "stage.scene");
    otherSceneAgent->mbChoreRebind = false;
}

TEST_F(ChoreAgentBinding, AudioInterfaceNamesBindTheBottomScenesInterfaceAgents) {
    // Both scenes carry both spellings of the interface agent, each ending in the scene's name, so
    // the bound name tells which scene and which spelling the lookup chose. The forest is added
    // first and is therefore at the bottom.
    StoreScene("forest.scene", {"audio_music_interface_forest", "audio_musicInterface_forest"});
    StoreScene("adv_forest.scene", {"audio_music_interface_adv_forest", "audio_musicInterface_adv_forest"});
    Scene* forest = AddNow("forest.scene");
    Scene* adventure = AddNow("adv_forest.scene");
    ASSERT_TRUE(forest && adventure);
    ASSERT_EQ(Scene::GetBottomScene(), forest);
    // This test does not call OpenStage, so the stage is set by hand. It is the adventure scene on
    // purpose: the first half still expects forest agents, because the lookup goes by the bottom
    // scene.
    mpStage = adventure;
    Chore chore;
    OneTrackPerAgent(chore, "audio", {"audio_music_interface_01", "audio_musicInterface_x", "audio_other"});
    Chore* loaded = StoreAndLoad(chore, "audio.chore");
    ASSERT_NE(loaded, nullptr);
    ChoreInst* inForest = Play(loaded);
    EXPECT_EQ(BoundTo(inForest, "audio_music_interface_01"), "audio_music_interface_forest");
    EXPECT_EQ(BoundTo(inForest, "audio_musicInterface_x"), "audio_musicInterface_forest");
    // The prefix "audio_" alone is not special, so this is an ordinary missing agent and gets no
    // instance.
    EXPECT_EQ(BoundTo(inForest, "audio_other"), "");
    // The adventure scene at the bottom: the camel-case names drop its
    // prefix.
    forest->SetHidden(true);
    // A hidden scene is passed over when the bottom scene is looked up, so hiding the forest is
    // enough to move the adventure scene into that place without removing anything.
    ASSERT_EQ(Scene::GetBottomScene(), adventure);
    ChoreInst* inAdventure = Play(loaded);
    EXPECT_EQ(BoundTo(inAdventure, "audio_music_interface_01"), "audio_music_interface_adv_forest");
    // The bottom scene is adv_forest. The underscore spelling keeps the whole name and gives
    // audio_music_interface_adv_forest; the camel-case one drops "adv_" and gives
    // audio_musicInterface_forest. That agent belongs to the hidden forest scene, so hiding a
    // scene does not keep its agents from being bound.
    EXPECT_EQ(BoundTo(inAdventure, "audio_musicInterface_x"), "audio_musicInterface_forest");
    forest->SetHidden(false);
}

// ---------------------------------------------------------------------------
// The values of an agent instance

class ChoreAgentValues : public ChorePlayTest {
protected:
    // Plays a chore with one hero track and builds from it the context that AddAnimatedValue
    // needs. The chore is not advanced, so tests hand in values themselves and look at the mixers
    // right after. The skeleton is asserted because the bone and pose weights depend on it.
    void SetUp() override {
        ChorePlayTest::SetUp();
        OpenStage();
        Chore chore;
        chore.mName = "values";
        chore.mLength = 1.0f;
        AgentTrack(chore, "hero", "t");
        mpChore = StoreAndLoad(chore, "values.chore");
        ASSERT_NE(mpChore, nullptr);
        mpInstance = Play(mpChore, &mpChoreController);
        ASSERT_NE(mpInstance, nullptr);
        mpHeroInst = mpInstance->FindAgentInst(Symbol("hero"));
        ASSERT_NE(mpHeroInst, nullptr);
        ASSERT_NE(mpHeroInst->mhSkeleton.GetObject(), nullptr);
        mContext.mpAgentInst = mpHeroInst;
        mContext.mpResource = mpChore->GetResource(0);
        // The context carries the controller of the track, a child of the chore's controller.
        // Values are mixed under this one, while things tied to the chore as a whole use
        // mpChoreController.
        mContext.mpController = Child(mpChoreController, "t");
        ASSERT_NE(mContext.mpController, nullptr);
    }

    // The value handed over owned by its mixer entry; a refused one is
    // deleted here.
    bool AddOwned(AnimationValueInterfaceBase* value) {
        // AddAnimatedValue clears the pointer it is given whether it takes the value or refuses
        // it, which is why a second pointer is passed and the original kept. Once added, the value
        // belongs to its mixer entry and must not be deleted by the test; a refused one still
        // belongs to the caller.
        value->mFlags |= eAnimValue_OwnedByHolder;
        AnimationValueInterfaceBase* handed = value;
        const bool added = mpHeroInst->AddAnimatedValue(mContext, &handed);
        EXPECT_EQ(handed, nullptr);
        if (!added) delete value;
        return added;
    }
    AnimationValueInterfaceBase* Float(Symbol name, int32_t type = 5, uint32_t flags = 0) {
        // A single key at time 0 with value 1, since these tests care about where a value goes and
        // not about what it evaluates to.
        return Keys<float>(name, type, flags, {{0.0f, 1.0f}});
    }
    void Include(std::initializer_list<std::pair<const char*, float>> groups) {
        // Clearing first makes a call replace the groups of an earlier one, so a test can switch
        // from group to group on the same track.
        mContext.mpResource->mResourceGroupInclude.clear();
        for (const auto& [group, weight] : groups)
            mContext.mpResource->mResourceGroupInclude[Symbol(group)] = weight;
    }
    // The weights the value is mixed with, or null when it was not added.
    const float* WeightsOf(AnimationValueInterfaceBase* value, Symbol mixer) {
        // Returns the pointer and not a copy, because tests compare it with GetFullWeightTable():
        // being unmasked is recognised by the shared table's address, not by its contents.
        AnimationMixerValueInfo* e = EntryOf(mpHeroInst->mAnimation.FindValue(mixer), value);
        return e ? e->mpWeight : nullptr;
    }

    Chore* mpChore = nullptr;
    ChoreInst* mpInstance = nullptr;
    PC* mpChoreController = nullptr;
    ChoreAgentInst* mpHeroInst = nullptr;
    ChoreResourceContext mContext;
    // A blocking track and animations outlive the mixers that read them.
    std::unique_ptr<AnimationValueInterfaceBase> mpBlocking;
    Animation mAnimation;
    Animation mSecond;
};

TEST_F(ChoreAgentValues, APathBlockingValueHoldsTheInstancesControllerUntilTheInstanceEnds) {
    CompressedPathBlockingValue::InstallWalkingBehaviour();
    // The value goes to a mixer entry through AddOwned, yet the raw pointer is read again after
    // the stop. That works as long as stopping leaves the entry, and with it the value, in place.
    auto* value = new CompressedPathBlockingValue();
    value->mName = ChoreNames::kPathBlocking;
    value->SetType(4);
    ASSERT_TRUE(AddOwned(value));
    EXPECT_EQ(value->GetBoundController(), mpChoreController) << "the chore's controller, not the track's";
    // Adding the value registers one callback on the instance. Stopping the chore's controller
    // runs it, which releases the bound controller and removes the callback, so both sides of the
    // link are gone afterwards.
    EXPECT_EQ(mpInstance->GetEndCallbacks().Count(), 1u);
    mpChoreController->DoStop();
    EXPECT_EQ(value->GetBoundController(), nullptr);
    EXPECT_EQ(mpInstance->GetEndCallbacks().Count(), 0u) << "the callback took itself off";
    // The evaluator is static state of the class, so it is cleared for the tests that follow.
    CompressedPathBlockingValue::SetEvaluator(nullptr);
}

// A value takes the transition map its track's resource properties name,
// else the one its chore was started with; the chore's controller hands a
// map to (or clears it from) every entry its tracks feed.
TEST_F(ChoreAgentValues, ATracksTransitionMapOrElseTheInstancesMixesItsValues) {
    const Handle<TransitionMap> started(Symbol("started.tmap"));
    const Handle<TransitionMap> own(Symbol("own.tmap"));
    // The map is set on the instance after the chore was started but before a value is added. It
    // is read when the value goes in, so the first value still picks it up.
    mpInstance->mhTransitionMap = started;
    AnimationValueInterfaceBase* first = Float(kGlow);
    ASSERT_TRUE(AddOwned(first));
    // The key on the track affects values added from here on. The first entry keeps the instance's
    // map, and the second one takes the track's own.
    mContext.mpResource->mResourceProperties.SetKeyValue(ChoreNames::kTransitionMapKey, own);
    AnimationValueInterfaceBase* second = Float(kGlow);
    ASSERT_TRUE(AddOwned(second));
    AnimationValueInterfaceBase* mixer = mpHeroInst->mAnimation.FindValue(kGlow);
    ASSERT_TRUE(EntryOf(mixer, first) && EntryOf(mixer, second));
    EXPECT_EQ(EntryOf(mixer, first)->mhTransitionMap, started);
    EXPECT_EQ(EntryOf(mixer, second)->mhTransitionMap, own);
    // The local handle and the track's property also refer to this map, but neither counts as a
    // lock. The count is 1 from the second entry alone, drops to 0 when the maps are cleared, and
    // reaches 2 when both entries get this map below.
    EXPECT_EQ(own.GetObjectInfo()->GetLockCount(), 1) << "an entry holds its map";
    mpChoreController->SetTransitionMap(HandleBase());
    EXPECT_TRUE(EntryOf(mixer, first)->mhTransitionMap.IsEmpty());
    EXPECT_TRUE(EntryOf(mixer, second)->mhTransitionMap.IsEmpty());
    EXPECT_EQ(own.GetObjectInfo()->GetLockCount(), 0);
    mpChoreController->SetTransitionMap(own);
    EXPECT_EQ(EntryOf(mixer, first)->mhTransitionMap, own);
    EXPECT_EQ(own.GetObjectInfo()->GetLockCount(), 2);
    mContext.mpResource->mResourceProperties.RemoveKey(ChoreNames::kTransitionMapKey);
}

TEST_F(ChoreAgentValues, ControlValuesAndBlockingTransformsAreRefused) {
    // The count is compared again after the refusals, because a refused value must not leave an
    // empty mixer behind.
    const int32_t before = mpHeroInst->mAnimation.GetValueCount();
    // Whatever their class or type.
    EXPECT_FALSE(AddOwned(Float(ChoreNames::kTime, 1)));
    // The refusal goes by the name. A time value is turned away as type 1 and as type 5, and as a
    // Transform below, although a float of type 5 is normally mixed.
    EXPECT_FALSE(AddOwned(Float(ChoreNames::kTime, 5)));
    EXPECT_FALSE(AddOwned(Keys<Transform>(ChoreNames::kTime, 3, 0, {{0.0f, Transform()}})));
    EXPECT_FALSE(AddOwned(Float(ChoreNames::kContribution, 2)));
    EXPECT_FALSE(AddOwned(Float(ChoreNames::kAdditiveMix, 5)));
    // Here the type decides, since the name is an ordinary one. A type-7 transform reaches the
    // instance through the context's mpBlockingValue instead, as the test of blocking movers
    // shows.
    EXPECT_FALSE(AddOwned(Keys<Transform>(Symbol("placed"), 7, 0, {{0.0f, Transform()}})));
    // Without a controller nothing is mixed.
    ChoreResourceContext none = mContext;
    // A copy of the context is changed, so the controller stays in place for the rest of the test.
    // AddOwned works on mContext, which is why the call and the delete are written out here.
    none.mpController = nullptr;
    AnimationValueInterfaceBase* value = Float(kGlow);
    AnimationValueInterfaceBase* handed = value;
    EXPECT_FALSE(mpHeroInst->AddAnimatedValue(none, &handed));
    delete value;
    EXPECT_EQ(mpHeroInst->mAnimation.GetValueCount(), before);
    // The same kind of value goes in with the full context, which shows that the missing
    // controller was the reason for the refusal above.
    EXPECT_TRUE(AddOwned(Float(kGlow)));

    // Agent flag 0x1 keeps movers and attachments off the agent.
    mpHeroInst->mpChoreAgent->mFlags.Set(ChoreAgent::eNoMoverOrAttachment);
    // The mover is recognised by its type 4 and the next value by its attachment flag, whatever
    // their names. A plain float still gets through, so the agent flag does not shut out
    // everything.
    EXPECT_FALSE(AddOwned(Keys<Transform>(Symbol("mover"), 4, 0, {{0.0f, Transform()}})));
    EXPECT_FALSE(AddOwned(Float(Symbol("fastened"), 5, eAnimValue_Attachment)));
    EXPECT_TRUE(AddOwned(Float(Symbol("free"))));
    mpHeroInst->mpChoreAgent->mFlags.Clear(ChoreAgent::eNoMoverOrAttachment);
}

TEST_F(ChoreAgentValues, ValuesGetAMixerPerNameClassTypeAndPropertyTarget) {
    const Symbol name("shade");
    // Two values alike in name, class, type and target share one mixer, so they end up as two
    // entries of it. The later ones differ from these in exactly one respect.
    AnimationValueInterfaceBase* first = Float(name);
    AnimationValueInterfaceBase* second = Float(name);
    ASSERT_TRUE(AddOwned(first));
    ASSERT_TRUE(AddOwned(second));
    AnimationValueInterfaceBase* mixer = mpHeroInst->mAnimation.FindValue(name);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(EntryCount(mixer->AsMixer()), 2);
    EXPECT_TRUE(EntryOf(mixer, first) && EntryOf(mixer, second));
    // Another type code, class or property target: a mixer of its own.
    ASSERT_TRUE(AddOwned(Float(name, 6)));
    ASSERT_TRUE(AddOwned(Keys<Vector3>(name, 5, 0, {{0.0f, Vector3(1, 2, 3)}})));
    ASSERT_TRUE(AddOwned(Float(name, 5, eAnimValue_RuntimeProperty)));
    ASSERT_TRUE(AddOwned(Float(name, 5, eAnimValue_TransientProperty)));
    int32_t mixers = 0;
    for (int32_t i = 0; i < mpHeroInst->mAnimation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* v = mpHeroInst->mAnimation.GetValue(i);
        if (v->mName != name) continue;
        ++mixers;
        ASSERT_NE(v->AsMixer(), nullptr);
        // The aggregated animation owns its mixers.
        EXPECT_EQ(v->mFlags & (eAnimValue_OwnedByHolder | eAnimValue_NotOwnedByAnimation), 0u);
    }
    // Five in all: float type 5 with its two entries, float type 6, Vector3 type 5, float for
    // runtime properties and float for transient ones.
    EXPECT_EQ(mixers, 5);
    // Name, class and type are equal here, so a lookup has to pass the target flag to tell these
    // two mixers apart.
    EXPECT_NE(mpHeroInst->mAnimation.FindValue(name, nullptr, 0, eAnimValue_RuntimeProperty),
              mpHeroInst->mAnimation.FindValue(name, nullptr, 0, eAnimValue_TransientProperty));
}

TEST_F(ChoreAgentValues, GroupWeightsMaskBoneTracks) {
    // Memberships of g: root 1.0, arm 2.0, hand 0; the tail is not in g.
    Include({{"g", 0.5f}});
    // The weight is the bone's membership times the included weight. Root gives 1.0 * 0.5 = 0.5
    // and needs a table of its own; arm gives 2.0 * 0.5 = 1.0 and uses the shared full table. Hand
    // comes to 0 and tail has no membership, so both are refused, as is a name that is no bone.
    auto* root = new posetest::Track("root", Transform());
    auto* arm = new posetest::Track("arm", Transform());
    ASSERT_TRUE(AddOwned(root));
    ASSERT_TRUE(AddOwned(arm));
    EXPECT_FALSE(AddOwned(new posetest::Track("hand", Transform())));
    EXPECT_FALSE(AddOwned(new posetest::Track("tail", Transform())));
    EXPECT_FALSE(AddOwned(new posetest::Track("nobody", Transform())));
    const float* rootWeight = WeightsOf(root, Symbol("root"));
    ASSERT_NE(rootWeight, nullptr);
    EXPECT_NE(rootWeight, GetFullWeightTable());
    EXPECT_FLOAT_EQ(rootWeight[0], 0.5f);
    EXPECT_EQ(WeightsOf(arm, Symbol("arm")), GetFullWeightTable());
    // One entry, for the root: the arm at full weight needed no storage. The mixer entry points at
    // the data held here, so the entry must last as long as the mixer reads its weights.
    ASSERT_EQ(mpHeroInst->mResourceGroupEntries.GetCount(), 1);
    EXPECT_EQ(mpHeroInst->mResourceGroupEntries.GetHead()->mpData, rootWeight);
    // A type-9 root clone is weighed like a bone track.
    auto* clone = new posetest::Track("root", Transform());
    clone->SetType(9);
    ASSERT_TRUE(AddOwned(clone));
    // The clone gets an entry of its own, although its bone and weight are the same as the root
    // track's; entries are not shared between values.
    EXPECT_EQ(mpHeroInst->mResourceGroupEntries.GetCount(), 2);

    // Values of no bone: only when the agent says so or the bypass is on.
    EXPECT_FALSE(AddOwned(Float(kGlow)));
    ChoreConfig::ResourceGroupBypass.mValue = true;
    EXPECT_TRUE(AddOwned(Float(kGlow)));
    // The bypass is global configuration, so it must be off again before the agent's flag is
    // tried, and before other tests run.
    ChoreConfig::ResourceGroupBypass.mValue = false;
    mpHeroInst->mpChoreAgent->mFlags.Set(ChoreAgent::eNonSkeletalWithGroups);
    EXPECT_TRUE(AddOwned(Float(kGlow)));
    mpHeroInst->mpChoreAgent->mFlags.Clear(ChoreAgent::eNonSkeletalWithGroups);
}

TEST_F(ChoreAgentValues, WholePosesTakeAMaskOfTheBoneCountRoundedUpToFour) {
    auto pose = [] {
        std::vector<SkeletonPoseValue::Sample> keys{posetest::Key(0.0f, {{posetest::At(0), eTangentKnot},
                                                                         {posetest::At(1), eTangentKnot},
                                                                         {posetest::At(2), eTangentKnot},
                                                                         {posetest::At(3), eTangentKnot},
                                                                         {posetest::At(4), eTangentKnot}})};
        // The order of these names gives the index into the mask: root 0, arm 1, hand 2, tail 3,
        // tip 4.
        return posetest::Keyed({"root", "arm", "hand", "tail", "tip"}, keys);
    };
    const Symbol poseName("SkeletonPose");
    // g: root 1.0, arm 2.0, hand 0, tail none, tip 0.2; at 0.5 each.
    Include({{"g", 0.5f}});
    SkeletonPoseValue* mixed = pose();
    mixed->mName = poseName;
    ASSERT_TRUE(AddOwned(mixed));
    const float* mask = WeightsOf(mixed, poseName);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(mask, GetFullWeightTable());
    // Five bones round up to eight weights. Root is 1.0 * 0.5, arm 2.0 * 0.5 and tip 0.2 * 0.5 =
    // 0.1; hand and tail come to 0. The last three slots stand for no bone and must be 0 as well.
    const float expected[8] = {0.5f, 1.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f};
    for (int32_t b = 0; b < 8; ++b)
        EXPECT_FLOAT_EQ(mask[b], expected[b]) << b;
    ASSERT_EQ(mpHeroInst->mResourceGroupEntries.GetCount(), 1);
    EXPECT_EQ(mpHeroInst->mResourceGroupEntries.GetHead()->mpData, mask);

    // Every bone at full weight: unmasked; no bone: refused.
    Include({{"all", 1.0f}});
    SkeletonPoseValue* whole = pose();
    whole->mName = poseName;
    ASSERT_TRUE(AddOwned(whole));
    EXPECT_EQ(WeightsOf(whole, poseName), GetFullWeightTable());
    Include({{"none", 1.0f}});
    EXPECT_FALSE(AddOwned(pose()));
    // Neither the unmasked pose nor the refused one allocated a mask, so the entry of the first
    // pose is still the only one.
    EXPECT_EQ(mpHeroInst->mResourceGroupEntries.GetCount(), 1);
}

TEST_F(ChoreAgentValues, BlockingMoversAreWrappedAndWalkTracksMixApart) {
    auto mover = [] { return Keys<Transform>(ChoreNames::kBlocking, 4, 0, {{0.0f, Transform()}}); };
    // Without a blocking track the mover goes on as it is.
    AnimationValueInterfaceBase* bare = mover();
    // The context has no blocking value yet, so the mixer entry holds this very value and EntryOf
    // finds it.
    ASSERT_TRUE(AddOwned(bare));
    EXPECT_NE(EntryOf(mpHeroInst->mAnimation.FindValue(ChoreNames::kBlocking), bare), nullptr);

    mpBlocking.reset(
        Keys<Transform>(ChoreNames::kBlocking, 7, 0, {{0.0f, Transform(Quaternion(), Vector3(1, 0, 0))}}));
    // The test keeps ownership of the blocking track through mpBlocking; the context only points
    // at it, and the wrapper made from it needs it to stay alive.
    mContext.mpBlockingValue = mpBlocking.get();
    AnimationValueInterfaceBase* blocked = mover();
    ASSERT_TRUE(AddOwned(blocked));
    AnimationValueInterfaceBase* mixer = mpHeroInst->mAnimation.FindValue(ChoreNames::kBlocking);
    ASSERT_NE(mixer, nullptr);
    // The bare mover and the wrapper of the second one. EntryOf would not find the blocked mover,
    // because its entry holds the wrapper, so both lists are walked and checked by class.
    EXPECT_EQ(EntryCount(mixer->AsMixer()), 2);
    BlockingValue* wrapper = nullptr;
    for (const EntryList* list :
         {&mixer->AsMixer()->GetActiveValues(), &mixer->AsMixer()->GetInactiveValues()})
        for (AnimationMixerValueInfo* e = list->GetHead(); e; e = EntryList::Next(e))
            if (auto* w = dynamic_cast<BlockingValue*>(e->mpValue)) wrapper = w;
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetWrappedValue(), blocked);
    // The wrapper takes the mover's place as the value the entry owns, while the mover is reached
    // through the wrapper.
    EXPECT_TRUE(wrapper->mFlags & eAnimValue_OwnedByHolder);

    // A walk track's blocking mixes in a mixer of its own.
    mContext.mpResource->mFlags.Set(ChoreResource::eWalkController);
    ASSERT_TRUE(AddOwned(mover()));
    // Still two entries, so the walk track's mover went elsewhere: it is the single entry under
    // the alternate name, although its own name is kBlocking.
    EXPECT_EQ(EntryCount(mixer->AsMixer()), 2);
    AnimationValueInterfaceBase* alternate =
        mpHeroInst->mAnimation.FindValue(ChoreNames::kAlternateBlockingMixer);
    ASSERT_NE(alternate, nullptr);
    EXPECT_EQ(EntryCount(alternate->AsMixer()), 1);
    mContext.mpResource->mFlags.Clear(ChoreResource::eWalkController);
}

TEST_F(ChoreAgentValues, AValueClassWithoutAMixerIsRefusedAndLoggedOnce) {
    // The capture has to exist before the values are handed in, or the line would be missed.
    choretest::LogCapture log;
    const int32_t before = mpHeroInst->mAnimation.GetValueCount();
    EXPECT_FALSE(AddOwned(Keys<uint64_t>(Symbol("code"), 5, 0, {{0.0f, uint64_t(7)}})));
    EXPECT_FALSE(AddOwned(Keys<uint64_t>(Symbol("other code"), 5, 0, {{0.0f, uint64_t(8)}})));
    EXPECT_EQ(mpHeroInst->mAnimation.GetValueCount(), before);
    int32_t lines = 0;
    for (const std::string& line : log.mLines)
        if (line.find("have no mixer") != std::string::npos) ++lines;
    // Logged once a process: a repeated run hears it no more.
    static int runs = 0;
    // With tests repeated in one process the static counter survives. The first run expects one
    // line for the two refused values, and later runs expect none.
    EXPECT_EQ(lines, runs++ == 0 ? 1 : 0);
}

TEST_F(ChoreAgentValues, AnAnimationHandsItsBonesAsOnePoseAndItsOtherValuesByType) {
    auto make = [](Animation& a) {
        const Transform at(Quaternion(), Vector3(0, 1, 0));
        // The two bone tracks of type 3 should be gathered into a pose. The remaining values go by
        // their own types: a property, a mover of type 4, and one of type 98 that is expected to
        // reach no mixer.
        for (const char* bone : {"root", "arm"})
            Add(a, Keys<Transform>(Symbol(bone), 3, eAnimValue_NotPrepared, {{0.0f, at}, {1.0f, at}}));
        Add(a, Keys<float>(kGlow, 5, eAnimValue_RuntimeProperty, {{0.0f, 2.0f}, {1.0f, 3.0f}}));
        Add(a, Keys<Transform>(Symbol("mover"), 4, 0, {{0.0f, Transform()}, {1.0f, Transform()}}));
        Add(a, Keys<float>(Symbol("editor only"), 98, 0, {{0.0f, 1.0f}}));
    };
    make(mAnimation);
    ASSERT_EQ(Animation::MetaOperation_AddToPlaybackController(
                  &mAnimation, GetMetaClassDescription<Animation>(), nullptr, &mContext),
              eMetaOp_Succeed);
    Animation& mixed = mpHeroInst->mAnimation;
    // The bone tracks: one compound pose, and the root's clone as type 9.
    AnimationValueInterfaceBase* pose = mixed.FindValue(Symbol("SkeletonPose"), nullptr, 8);
    ASSERT_NE(pose, nullptr);
    AnimationMixerValueInfo* entry = OnlyEntry(pose);
    ASSERT_NE(entry, nullptr);
    auto* compound = dynamic_cast<SkeletonPoseCompoundValue*>(entry->mpValue);
    ASSERT_NE(compound, nullptr);
    // One entry for root and one for arm. The arm then has no mixer under its own name, whereas
    // the root also appears as a type-9 clone.
    EXPECT_EQ(compound->GetEntries().GetSize(), 2);
    EXPECT_NE(mixed.FindValue(Symbol("root"), nullptr, 9), nullptr);
    EXPECT_EQ(mixed.FindValue(Symbol("arm")), nullptr);
    EXPECT_NE(mixed.FindValue(kGlow), nullptr);
    EXPECT_NE(mixed.FindValue(Symbol("mover"), nullptr, 4), nullptr);
    EXPECT_EQ(mixed.FindValue(Symbol("editor only")), nullptr);

    // A track that keeps movers and properties off the agent.
    mContext.mpResource->mFlags.Set(ChoreResource::eNoMoverValues | ChoreResource::eNoAgentPropertyValues);
    // A second animation is filled because the mixers still read from the first one.
    make(mSecond);
    Animation::MetaOperation_AddToPlaybackController(&mSecond, GetMetaClassDescription<Animation>(), nullptr,
                                                     &mContext);
    EXPECT_EQ(EntryCount(mixed.FindValue(kGlow)->AsMixer()), 1);
    EXPECT_EQ(EntryCount(mixed.FindValue(Symbol("mover"), nullptr, 4)->AsMixer()), 1);
    // The property and the mover stay at one entry, but the bones are not covered by the two
    // flags, so the second animation adds its pose.
    EXPECT_EQ(EntryCount(pose->AsMixer()), 2);
    mContext.mpResource->mFlags.Clear(ChoreResource::eNoMoverValues | ChoreResource::eNoAgentPropertyValues);
}

// ---------------------------------------------------------------------------
// Sync values, attachment and camera layers

class ChoreAgentPlay : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        OpenStage();
        mpPost = scenetest::Find("post");
        ASSERT_NE(mpPost, nullptr);
    }
    // The properties are fetched anew on each call, so the tests see changes made while the chore
    // plays or stops.
    PropertySet* HeroProps() { return mpHero->mhAgentProps.GetObject(); }
    const LocationInfo* HeroLocation() {
        // The pointer is null when the key is missing, which is what the tests check before they
        // read the agent from it.
        return HeroProps()->GetKeyValue<LocationInfo>(Symbol(Agent::kAttachmentKey));
    }
    // A chore of one hero track that attaches the hero as asked.
    Chore* AttachingChore(const char* file, const char* attachTo, bool leaveAttached) {
        Chore chore;
        chore.mName = file;
        chore.mLength = 1.0f;
        AgentTrack(chore, "hero", "t");
        ChoreAgent::Attachment& a = chore.GetAgent(chore.FindOrAddAgent("hero"))->mAttachment;
        a.mbDoAttach = true;
        a.mAttachTo = attachTo;
        a.mbAttachPreserveWorldPos = false;
        a.mAttachPos = Vector3(0, 0, 2);
        a.mbLeaveAttachedWhenComplete = leaveAttached;
        // The local chore ends with this function; the caller gets the loaded one.
        return StoreAndLoad(chore, file);
    }

    Agent* mpPost = nullptr;
};

TEST_F(ChoreAgentPlay, TheAdditiveMixFollowsOneMinusItsValueClamped) {
    // The results are 1 - (-0.5) = 1.5 clamped to 1, 1 - 0.25 = 0.75 unchanged, and 1 - 2 = -1
    // clamped to 0.
    for (const auto& [value, mix] : {std::pair{-0.5f, 1.0f}, {0.25f, 0.75f}, {2.0f, 0.0f}}) {
        SCOPED_TRACE(value);
        Chore chore;
        chore.mName = "mix";
        chore.mLength = 1.0f;
        ChoreResource* track = AgentTrack(chore, "hero", "t");
        Add(track->mControlAnimation,
            Keys<float>(ChoreNames::kAdditiveMix, 5, eAnimValue_TransientProperty, {{0.0f, value}}));
        // The mix is part of the file name, as in mix0.750000.chore, so that a pass does not reuse
        // the file of the one before.
        Chore* loaded = StoreAndLoad(chore, ("mix" + std::to_string(mix) + ".chore").c_str());
        PC* c = nullptr;
        ChoreInst* instance = Play(loaded, &c);
        ASSERT_NE(instance, nullptr);
        ChoreAgentInst* hero = instance->FindAgentInst(Symbol("hero"));
        ASSERT_EQ(hero->mAdditiveMixSyncs.GetCount(), 1);
        PC* t = Child(c, "t");
        // Applied when the controller is set, then each frame.
        EXPECT_FLOAT_EQ(t->GetAdditiveMix(), mix);
        // Overwritten with 0.5, which none of the three cases expects, so the check after the
        // frame can pass only if the sync wrote the mix again.
        t->SetAdditiveMix(0.5f);
        c->Play();
        Frame(0.1f);
        EXPECT_FLOAT_EQ(t->GetAdditiveMix(), mix);
        c->Kill();
    }
}

TEST_F(ChoreAgentPlay, ContributionAndTimeFollowTheirValues) {
    Chore chore;
    chore.mName = "synced";
    chore.mLength = 2.0f;
    ChoreResource* track = AgentTrack(chore, "hero", "t", 4.0f);
    Add(track->mControlAnimation, Keys<float>(ChoreNames::kContribution, 2, eAnimValue_TransientProperty,
                                              {{0.0f, 0.0f}, {2.0f, 1.0f}}));
    Add(track->mControlAnimation,
        Keys<float>(ChoreNames::kTime, 1, eAnimValue_TransientProperty, {{0.0f, 0.0f}, {2.0f, 1.0f}}));
    Chore* loaded = StoreAndLoad(chore, "synced.chore");
    PC* c = nullptr;
    ChoreInst* instance = Play(loaded, &c);
    ASSERT_NE(instance, nullptr);
    PC* t = Child(c, "t");
    ChoreAgentInst* hero = instance->FindAgentInst(Symbol("hero"));
    // Halfway to second 1 both curves, rising from 0 to 1 over two seconds, give 0.25. The
    // contribution takes that as it is, while the time is scaled by the track's 4 seconds: 0.25 *
    // 4 = 1.
    hero->UpdateSyncValuesAtTime(0.5f);
    EXPECT_FLOAT_EQ(t->GetContribution(), 0.25f);
    EXPECT_FLOAT_EQ(t->GetTime(), 1.0f);
    // Other owners' entries leave without being freed; the chore's own are
    // freed.
    SyncValue* own = ChoreAgentInst::AddSync(hero->mTimeSyncs, c, hero->mTimeSyncs.GetHead()->mpValue);
    // A second time sync that shares the first one's value but belongs to the chore's controller.
    // Removing by controller takes out this one and leaves the track's; as it is not freed, the
    // test can still read it and has to delete it.
    ASSERT_NE(own, nullptr);
    hero->RemoveTimeSyncs(c);
    EXPECT_EQ(hero->mTimeSyncs.GetCount(), 1);
    EXPECT_EQ(own->mpController.get(), c);
    delete own;
    hero->DeleteContributionSyncs(t);
    EXPECT_EQ(hero->mContributionSyncs.GetCount(), 0);
    // The engine's sync step drives only active chores.
    hero->UpdateSyncValuesAtTime(0.0f);
    // The chore stands at 1 second but has not been played. Had the step driven it, the track's
    // time would be 0.5 * 4 = 2 and not 0.
    c->SetTime(1.0f);
    ChoreInst::UpdateAllSyncValues();
    EXPECT_FLOAT_EQ(t->GetTime(), 0.0f);
    c->Play();
    Frame(0.1f);
    EXPECT_TRUE(c->TestFlags(PC::eActive));
    ChoreInst::UpdateAllSyncValues();
    // The curve gives half the chore's time, scaled by 4 seconds: twice the chore's time.
    EXPECT_FLOAT_EQ(t->GetTime(), 2.0f * c->GetTime());
}

TEST_F(ChoreAgentPlay, AnAttachingTrackAttachesAndLetsGoWhenTheChoreStops) {
    // The hero's authored location hangs under nothing: stopping detaches.
    PropertySet* authored = Agent::GetSceneProperties(mpHero).GetObject();
    ASSERT_NE(authored, nullptr);
    // Stopping goes back to the authored location, so an empty one is written before the chore is
    // played; its attachment agent is empty.
    authored->SetKeyValue(Symbol(Agent::kAttachmentKey), LocationInfo());
    PC* c = nullptr;
    ASSERT_NE(Play(AttachingChore("attach.chore", "post", false), &c), nullptr);
    c->Play();
    Frame(0.1f);
    ASSERT_NE(HeroLocation(), nullptr);
    EXPECT_EQ(HeroLocation()->mAttachmentAgent, String("post"));
    EXPECT_EQ(mpHero->GetNode()->GetParent(), mpPost->GetNode());
    // Taken while the hero is still attached, to show that letting go does not move it in the
    // world.
    const Vector3 world = mpHero->GetNode()->GetGlobalPosition();
    c->Kill();
    // The property change reaches the node through pending callbacks, so they are flushed before
    // the parent is checked.
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(HeroProps()->ExistKey(Symbol(Agent::kAttachmentKey), false));
    EXPECT_EQ(mpHero->GetNode()->GetParent(), nullptr);
    EXPECT_TRUE(scenetest::Near(mpHero->GetNode()->GetGlobalPosition(), world));
}

TEST_F(ChoreAgentPlay, LeftAttachedTheAgentStaysAndNOTHINGDetaches) {
    PC* c = nullptr;
    ASSERT_NE(Play(AttachingChore("stay.chore", "post", true), &c), nullptr);
    c->Play();
    Frame(0.1f);
    ASSERT_EQ(mpHero->GetNode()->GetParent(), mpPost->GetNode());
    // The same stop as in the test before; the difference is the flag to stay attached, so the
    // location and the parent survive it.
    c->Kill();
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(HeroLocation()->mAttachmentAgent, String("post"));
    EXPECT_EQ(mpHero->GetNode()->GetParent(), mpPost->GetNode());

    // "nothing", in any case, takes the agent off what holds it.
    PC* off = nullptr;
    ASSERT_NE(Play(AttachingChore("off.chore", "NOTHING", true), &off), nullptr);
    off->Play();
    Frame(0.1f);
    ASSERT_NE(HeroLocation(), nullptr);
    // The location stays in the properties with an empty agent name; the key is not removed as it
    // is when an attaching track lets go.
    EXPECT_TRUE(HeroLocation()->mAttachmentAgent.empty());
    EXPECT_EQ(mpHero->GetNode()->GetParent(), nullptr);
}

TEST_F(ChoreAgentPlay, AChoreOfTheSceneCameraPushesACameraLayerWhilePlaying) {
    Chore chore;
    chore.mName = "cameras";
    chore.mLength = 1.0f;
    ChoreResource* track = AgentTrack(chore, "stage.scene", "camera");
    Add(track->mControlAnimation,
        Keys<float>(ChoreAgent::kSceneCameraKey, 5, eAnimValue_RuntimeProperty, {{0.0f, 1.0f}}));
    // The hero's track carries no scene camera value, so its instance must not push a layer.
    AgentTrack(chore, "hero", "other");
    Chore* loaded = StoreAndLoad(chore, "cameras.chore");
    for (bool named : {true, false}) {
        SCOPED_TRACE(named);
        SceneCameras::SetNamedLayerMode(named);
        // Counted before the chore is started, since the layer is already there after Play, before
        // the controller runs.
        const int32_t layers = SceneCameras::GetLayerCount(mpStage);
        PC* c = nullptr;
        ChoreInst* instance = Play(loaded, &c);
        ASSERT_NE(instance, nullptr);
        ChoreAgentInst* sceneInst = instance->FindAgentInst(Symbol("stage.scene"));
        ASSERT_NE(sceneInst, nullptr);
        EXPECT_TRUE(sceneInst->mbCameraLayerPushed);
        EXPECT_FALSE(instance->FindAgentInst(Symbol("hero"))->mbCameraLayerPushed);
        EXPECT_EQ(SceneCameras::GetLayerCount(mpStage), layers + 1);
        // Named after the chore, or the one layer every chore shares: the
        // scene's "Active Camera" finds its camera there.
        const CameraLayer* top = SceneCameras::GetTopLayer(mpStage);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->mName, named ? String("cameras") : String(SceneCameras::kSharedLayerName));
        // Killing the controller takes the layer off again. The controllers no one refers to are
        // then deleted, so the second pass starts without those of the first.
        c->Kill();
        EXPECT_EQ(SceneCameras::GetLayerCount(mpStage), layers);
        PC::DeleteUnreferenced();
    }
    // The mode is static and the last pass left it off, so it is switched back on for other tests.
    SceneCameras::SetNamedLayerMode(true);
}

}  // namespace choreinst_test
