// Procedural look-ats played in chores: the chore resource's keys and the
// module file, the target name ("Default" and "cam"), the playback binding
// (instance data and value reused, the private node spliced above the host
// bone, the skeleton's dependency), a look-at without agent, the stored form
// that carries nothing, the angles and weights with both preference
// switches, the turn rate, the fade and the hidden scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "animation/choreplaytest.h"
#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/lookat/proceduraleyes.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prefs/preferenceflags.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "stream/resourcetest.h"
#include "support/fuzzseeds.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"

namespace lookat_test {

namespace K = LookAtKeys;
using LookAt = Procedural_LookAt;
using Data = Procedural_LookAt_InstanceData;

// SetUp writes a default look-at under this name. LookAtChore's default name "gaze" plus ".look"
// gives the same string, so a plain call finds the file already there; change one and the other
// must follow.
constexpr const char* kLookFile = "gaze.look";

// Limits are in degrees, and the maximum comes before the minimum in both pairs. Limits(30, -30,
// 35, -20) spells out the limits a default constraint has; a fifth argument of 10 only adds a
// fixed left-right offset to them.
Procedural_LookAt::Constraint Limits(float maxLR, float minLR, float maxUp, float minUp, float lrOffset = 0.0f) {
    Procedural_LookAt::Constraint c;
    c.mMaxLeftRight = maxLR, c.mMinLeftRight = minLR, c.mMaxUp = maxUp, c.mMinUp = minUp;
    c.mLeftRightFixedOffsset = lrOffset;
    return c;
}

}  // namespace lookat_test

namespace lat = lookat_test;

// The switches, the acting preferences and the test frame delta are process-wide, so both SetUp
// and TearDown put them back; a case may change them freely and need not restore them. Stage,
// controllers and agents come from the base fixture, and each case opens its own stage.
class LookAts : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        ActingPreferences::ResetDefaults();
        PreferenceFlags::SetLookAt(false);
        // A case that needs exact steps sets a positive delta, such as 0.25 s. The -1 written here
        // and in TearDown takes that step away again, so that it does not reach the next case.
        Procedural_LookAt::SetFrameDeltaForTests(-1.0f);
        lat::LookAt written;
        WriteFile(lat::kLookFile, scenetest::FileOfObject(&written, GetMetaClassDescription<lat::LookAt>()));
    }
    void TearDown() override {
        ActingPreferences::ResetDefaults();
        PreferenceFlags::SetLookAt(false);
        Procedural_LookAt::SetFrameDeltaForTests(-1.0f);
        // The camera holds a Ptr to an agent of the stage, so it is let go before the base fixture
        // tears down.
        mCamera.reset();
        ChorePlayTest::TearDown();
    }

    // A chore whose one track for "hero" is the look-at file, with the keys
    // the case sets on its chore resource.
    // A name other than "gaze" makes a look-at file and a chore of its own.
    Chore* LookAtChore(const std::function<void(PropertySet&)>& keys, const std::string& name = "gaze") {
        const std::string look = name + ".look";
        // The look-at object belongs to the loaded file, and it keeps state such as mLastLRAngle
        // between plays. A case that needs two look-ats at once therefore passes a second name and
        // gets a second file, with its own object and chore.
        if (name != "gaze") {
            lat::LookAt written;
            WriteFile(look.c_str(), scenetest::FileOfObject(&written, GetMetaClassDescription<lat::LookAt>()));
        }
        Chore chore;
        chore.mName = name.c_str();
        chore.mLength = 2.0f;
        const int32_t track = chore.AddResource(Symbol(look.c_str()), GetMetaClassDescription<lat::LookAt>(), 0,
                                                HandleBase());
        // AddResource only puts the file into the chore and answers its index. The look-at plays
        // for an agent once that index is listed under the agent, here "hero".
        chore.GetAgent(chore.FindOrAddAgent("hero"))->AddResourceIndex(track);
        Chore* loaded = StoreAndLoad(chore, (name + ".chore").c_str());
        if (!loaded) return nullptr;
        // The keys go onto the loaded chore's resource and not into the stored file. They must be
        // there before the chore is played, because playing binds this very property set to the
        // look-at.
        PropertySet& props = loaded->GetResource(0)->mResourceProperties;
        props.SetKeyValue(lat::K::kHostAgentNode, String("arm"));
        props.SetKeyValue(lat::K::kTargetAgent, String("sidekick"));
        // The node name is set empty, so the cases aim at the place of the sidekick itself; the
        // module's default would name a node "LookHere".
        props.SetKeyValue(lat::K::kTargetAgentNode, String());
        // One default constraint lets the look-at turn at all: with an empty array the angles stay
        // 0, as the "no constraints" case shows.
        DCArray<Procedural_LookAt::Constraint> one;
        one.PushBack(Procedural_LookAt::Constraint());
        props.SetKeyValue(lat::K::kConstraints, one);
        // The case's function runs last, so whatever it sets replaces the defaults above. A null
        // function is allowed and leaves them as they are.
        if (keys) keys(props);
        return loaded;
    }
    // A null chore gives null, so a failed load can be passed straight in and caught by the
    // caller's assertion. The object belongs to the resource's handle, and the caller must not
    // delete it.
    lat::LookAt* LookAtOf(Chore* chore) {
        return chore ? static_cast<lat::LookAt*>(chore->GetResource(0)->mhObject.GetObject()) : nullptr;
    }
    // The controller of the chore's look-at track under the chore's controller.
    static lat::Data* DataUnder(PC* chore) {
        // The look-at's data hangs on a child of the chore's controller, not on the chore's
        // controller itself, so the global list is searched for that child. Children without such
        // data are passed over, and with several look-ats in one chore the first in list order
        // wins.
        for (PC* c = PC::GetFirst(); c; c = LinkedList<PC, 0>::Next(c))
            if (c->GetParent() == chore)
                if (lat::Data* data = c->GetObjData<lat::Data>(Symbol(), false)) return data;
        return nullptr;
    }
    // Plays the look-at chore and answers its instance data.
    lat::Data* PlayLookAt(Chore* chore, PC** controller = nullptr) {
        // The controller handed out is the chore's, which a case needs to start playback; the
        // look-at's own controller is its child and is reached as data->mpController. Binding
        // happens in this call, so angles can be computed from the data before anything runs.
        PC* c = nullptr;
        EXPECT_NE(Play(chore, &c), nullptr);
        if (controller) *controller = c;
        return DataUnder(c);
    }
    // The rotation is the identity and the place is local to the sidekick's parent. With the hero
    // at the origin, the vector is also the offset from the hero's root, which is how the tables
    // of targets are read.
    void PlaceSidekick(const Vector3& at) {
        scenetest::Find("sidekick")->GetNode()->SetLocalTransform(Transform(Quaternion(), at));
    }
    // The camera of the agent, active on the stage.
    void ShowCamera(const char* agent) {
        // The fixture owns the camera and the scene layer is given a plain pointer, so the camera
        // has to stay in mCamera for as long as the case looks through it.
        mCamera = std::make_unique<Camera>();
        mCamera->mpAgent = Ptr<Agent>(scenetest::Find(agent));
        SceneCameras::GetBaseLayer(mpStage)->SetCamera(mCamera.get());
    }

    // An axis animation "turn.anm" of 2 seconds that keeps the arm still.
    AnimOrChore StillAxis() {
        // Two identity keys make an axis that has a length but moves nothing. It suits cases about
        // the axis controller's life or the fade, where a moving arm would not matter; its middle
        // lies at 1 s.
        Animation turn;
        turn.mName = Symbol("turn.anm");
        turn.mLength = 2.0f;
        choreplaytest::Add(turn, choreplaytest::Keys<Transform>(Symbol("arm"), 3, eAnimValue_NotPrepared,
                                                                 {{0.0f, Transform()}, {2.0f, Transform()}}));
        WriteFile("turn.anm", scenetest::FileOfObject(&turn, GetMetaClassDescription<Animation>()));
        AnimOrChore axis;
        axis.SetAnimation(
            Handle<Animation>(ResourceAddress(Symbol("turn.anm")), GetMetaClassDescription<Animation>()));
        return axis;
    }

    // One frame of the chores and the agents' animation, then the hero's pose.
    void AnimationFrame() {
        // The frame moves the controllers on first and the skeleton then mixes its pose from them.
        // Without the Update, what the values contribute would not be evaluated for the hero in
        // this frame.
        Frame(0.1f);
        if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(mpHero)) skeleton->Update();
    }

    std::unique_ptr<Camera> mCamera;
};

TEST_F(LookAts, TheModuleFileHoldsTheElevenKeysAndAMergeKeepsValues) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    // The default host node is read from the preferences while the set is filled, so the
    // preference must be written before FillDefaultProperties runs. Without a preferences object
    // the host node check below is left out.
    if (prefs) prefs->SetKeyValue(Symbol(lat::K::kDefaultHostNodePreference), String("Head"));
    PropertySet d;
    lat::LookAt::FillDefaultProperties(d);
    EXPECT_EQ(d.GetKeyCount(), 11);
    String s;
    // The local search looks at this set alone, so the checks prove that the key was written here
    // and not found in a parent set.
    EXPECT_TRUE(d.GetKeyValue(lat::K::kTargetAgent, s, PropertySet::eSearch_Local) && s.empty());
    EXPECT_TRUE(d.GetKeyValue(lat::K::kTargetAgentNode, s, PropertySet::eSearch_Local) && s == "LookHere");
    if (prefs) {
        EXPECT_TRUE(d.GetKeyValue(lat::K::kHostAgentNode, s, PropertySet::eSearch_Local) && s == "Head");
    }
    float rate = 0.0f;
    EXPECT_TRUE(d.GetKeyValue(lat::K::kMaxPerSecondAngleIncrement, rate, PropertySet::eSearch_Local) && rate == 300.0f);
    bool on = false;
    EXPECT_TRUE(d.GetKeyValue(lat::K::kUsePrivateNode, on, PropertySet::eSearch_Local) && on);
    EXPECT_TRUE(d.GetKeyValue(lat::K::kRotateHostNode, on, PropertySet::eSearch_Local) && on);
    auto* stage = d.GetKeyValue<lat::LookAt::EnumLookAtComputeStage>(lat::K::kComputeStage, false);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->mVal, 1);
    auto* constraints = d.GetKeyValue<DCArray<lat::LookAt::Constraint>>(lat::K::kConstraints, false);
    ASSERT_NE(constraints, nullptr);
    ASSERT_EQ(constraints->GetSize(), 1);
    EXPECT_EQ((*constraints)[0].mMaxLeftRight, 30.0f);
    EXPECT_EQ((*constraints)[0].mMinUp, -20.0f);
    // The eight keys checked by value above and these three make up the eleven; for these only
    // presence is checked.
    for (Symbol key : {lat::K::kTargetAgentNodeOffset, lat::K::kXAxisChore, lat::K::kYAxisChore})
        EXPECT_NE(d.GetKeyValuePtr(key, false), nullptr);

    // The writer slot is filled at start-up; a merge keeps an edited value.
    lat::LookAt::Install();
    // The spelling "procedual_look_at" is the name the writer is registered under, so the lookup
    // has to use it letter for letter.
    DefaultModuleFiles::Writer writer = DefaultModuleFiles::GetWriter("procedual_look_at");
    ASSERT_NE(writer, nullptr);
    restest::TempFolder out;
    Ptr<ResourceConcreteLocation> at =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<LookAtOut>/"), out.Folder(), false);
    ASSERT_TRUE(at);
    // The file is first made with a single key whose value differs from the default "LookHere".
    // The writer then adds the ten keys that are absent and leaves this one alone: 1 + 10 = 11
    // keys, with "Chin" still in place.
    PropertySet edited;
    edited.SetKeyValue(lat::K::kTargetAgentNode, String("Chin"));
    ASSERT_TRUE(PropertySet::CreateOrMergePropFile(at.get(), String(lat::K::kModuleFile), edited));
    writer(at.get());
    PropertySet file;
    ASSERT_TRUE(PropertyFiles::ReadSet(at.get(), Symbol(lat::K::kModuleFile), file));
    EXPECT_EQ(file.GetNumKeys(false), 11);
    EXPECT_TRUE(file.GetKeyValue(lat::K::kTargetAgentNode, s, PropertySet::eSearch_Local) && s == "Chin");
    EXPECT_TRUE(file.GetKeyValue(lat::K::kMaxPerSecondAngleIncrement, rate, PropertySet::eSearch_Local) && rate == 300.0f);
    // The preferences object outlives the test, so the key is taken out again; otherwise later
    // look-ats would start from the host node "Head".
    if (prefs) prefs->RemoveKey(Symbol(lat::K::kDefaultHostNodePreference));
}

TEST_F(LookAts, TheTargetNameStandsForThePlayingAgentOrTheCamera) {
    // Both "hero_target" and "DEFAULT_target" are on the stage, so each possible reading of a name
    // finds an agent. A wrong replacement then shows up as the wrong agent and not just as none.
    OpenStage({"hero_target", "DEFAULT_target", "eyecam", "Cam"});
    ShowCamera("eyecam");
    const struct {
        const char* mWhat;
        const char* mTarget;
        const char* mResolvedName;
        const char* mAgent;
    } cases[] = {
        {"\"Default\" and a suffix: the playing agent's name", "Default_target", "hero_target", "hero_target"},
        {"\"default\" is replaced too", "default_target", "hero_target", "hero_target"},
        {"capitals are found but not replaced", "DEFAULT_target", "DEFAULT_target", "DEFAULT_target"},
        {"\"cam\": the active camera's agent", "cam", "cam", "eyecam"},
        {"\"Cam\": an ordinary name", "Cam", "Cam", "Cam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Chore* chore = LookAtChore([&](PropertySet& p) { p.SetKeyValue(lat::K::kTargetAgent, String(c.mTarget)); });
        ASSERT_NE(chore, nullptr);
        lat::Data* data = PlayLookAt(chore);
        ASSERT_NE(data, nullptr);
        // Name and agent are checked apart because they are settled at different steps. "Default"
        // is replaced in the name when the chore is played, whereas "cam" stays as it is in the
        // name and becomes the camera's agent "eyecam" only in ResolveTargetAgent.
        EXPECT_EQ(std::string(data->mTargetAgentName.c_str()), c.mResolvedName);
        Agent* target = LookAtOf(chore)->ResolveTargetAgent(*data);
        EXPECT_EQ(scenetest::NameOf(target), c.mAgent);
        // Each round ends its controllers, so that the next one starts with none of the former
        // round's playback still running. The same three lines close the rounds of the other
        // tables.
        PC::KillAll();
        PC::DeleteUnreferenced();
        mControllers.clear();
    }
}

TEST_F(LookAts, PlayingBindsTheKeysSplicesThePrivateNodeAndLinksTheDependency) {
    OpenStage();
    Chore* chore = LookAtChore([](PropertySet& p) { p.SetKeyValue(lat::K::kTargetAgentNodeOffset, Vector3(0, 2, 0)); });
    ASSERT_NE(chore, nullptr);
    lat::LookAt* look = LookAtOf(chore);
    ASSERT_NE(look, nullptr);
    PC* controller = nullptr;
    lat::Data* data = PlayLookAt(chore, &controller);
    ASSERT_NE(data, nullptr);
    // The keys overwrite the members.
    EXPECT_EQ(std::string(look->mHostNode.c_str()), "arm");
    // LookAtChore sets no offset of its own, so the 2 can only come from the key this case added.
    EXPECT_EQ(look->mTargetOffset.y, 2.0f);
    EXPECT_EQ(look->GetPrivateNodeSymbol(), Symbol("arm:procedural look"));
    // The addresses are compared, not the contents: the look-at reads the resource's own property
    // set and holds no private copy. That is why a key changed after binding can still reach the
    // members.
    EXPECT_EQ(look->GetBoundProperties(), &chore->GetResource(0)->mResourceProperties);
    EXPECT_EQ(chore->GetResource(0)->GetKeysBinder(), look->GetKeysLink())
        << "the track tells the look-at's keys before they go";
    // ... and follow later changes.
    chore->GetResource(0)->mResourceProperties.SetKeyValue(lat::K::kTargetAgentNode, String("hand"));
    // A changed key is not passed on at once; its callback waits until the pending ones are
    // flushed. Without this line mTargetNode would still hold its former text.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(std::string(look->mTargetNode.c_str()), "hand");

    // The private node sits between the arm and the root, weighed like the arm.
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(skeleton, nullptr);
    SklAddedNode* added = skeleton->FindAddedNode(Symbol("arm:procedural look"), false);
    ASSERT_NE(added, nullptr);
    // The two parent checks together prove the splice: the new node hangs on the root and the arm
    // hangs on the new node. A turn of the private node thus carries the arm and all that hangs
    // below it, while the arm's own transform stays free for animation.
    EXPECT_EQ(added->mData.mNode.GetParent(), &skeleton->FindNodeData(Symbol("root"))->mNode);
    EXPECT_EQ(skeleton->FindNodeData(Symbol("arm"))->mNode.GetParent(), &added->mData.mNode);
    // The group membership is taken from the host bone, so a chore that weighs the arm by its
    // groups weighs the private node the same way; group "g" gives both 2.0.
    EXPECT_EQ(added->mResourceGroupMembership.size(), 2u);
    EXPECT_EQ(added->mResourceGroupMembership[Symbol("g")], 2.0f);
    // The look-at value: a Transform value named after the private node.
    Procedural_LookAt_Value* value = look->GetLookAtValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mName, Symbol("arm:procedural look"));
    EXPECT_EQ(value->GetType(), 3);
    // The mask picks two bits: 0x80000 must be set and 0x4000 must be clear. Other flags are left
    // out of the check.
    EXPECT_EQ(value->mFlags & 0x84000u, 0x80000u);
    // The bone chain: the arm, then the root.
    ASSERT_EQ(data->mBoneChain.GetSize(), 2);
    // The chain holds bone indices from the host upwards, arm = 1 and then root = 0. The spliced
    // node is no bone of the skeleton resource and does not appear in it.
    EXPECT_EQ(data->mBoneChain[0], 1);
    EXPECT_EQ(data->mBoneChain[1], 0);
    // The dependency at the head of the skeleton's list.
    ASSERT_EQ(skeleton->mDependencies.GetCount(), 1);
    // The dependency is a member of the instance data and is linked into the skeleton's list by
    // its own address. The data must therefore take it out of the list when it ends, which the
    // last check of this case proves.
    EXPECT_EQ(skeleton->mDependencies.GetHead(), &data->mDependency);
    EXPECT_EQ(data->mDependency.GetDependentAgent(), nullptr) << "not playing: no dependent agent";
    // Playing, a look-at without axis chores names its target too: the head
    // reads the target's node, so that skeleton is posed first.
    controller->Play();
    AnimationFrame();
    EXPECT_EQ(data->mDependency.GetDependentAgent(), scenetest::Find("sidekick"));

    // The same look-at again on the same controller: the same data and value.
    ChoreAgentInst* agentInst = nullptr;
    for (ChoreInst* i = ChoreInst::GetFirst(); i && !agentInst; i = LinkedList<ChoreInst, 0>::Next(i))
        agentInst = i->FindAgentInstForAgent(mpHero);
    // The context for the second call is put together by hand, so it needs the live agent instance
    // of the hero. The chore instances are searched for it, as Play does not hand it out.
    ASSERT_NE(agentInst, nullptr);
    ChoreResourceContext again;
    again.mpAgentInst = agentInst;
    again.mpResource = chore->GetResource(0);
    again.mpController = data->mpController;
    // The call repeats what playing did, with the same agent instance, resource and controller. A
    // second set of data would leave two dependencies in the skeleton's list and two values on the
    // bone, so all three checks below demand reuse.
    EXPECT_EQ(lat::LookAt::MetaOperation_AddToPlaybackController(look, GetMetaClassDescription<lat::LookAt>(), nullptr, &again),
              eMetaOp_Succeed);
    EXPECT_EQ(data->mpController->GetObjData<lat::Data>(Symbol(), false), data);
    EXPECT_EQ(look->GetLookAtValue(), value);
    EXPECT_EQ(skeleton->mDependencies.GetCount(), 1);
    // The instance data's end unlinks the dependency.
    EXPECT_TRUE(data->mpController->RemoveObjData<lat::Data>(Symbol()));
    EXPECT_EQ(skeleton->mDependencies.GetCount(), 0);
}

TEST_F(LookAts, WithoutAnAgentTheValueIsAddedAndContributesNothing) {
    OpenStage();
    Chore* chore = LookAtChore(nullptr);
    ASSERT_NE(chore, nullptr);
    lat::LookAt* look = LookAtOf(chore);
    // A default agent instance stands for no agent, so there is no skeleton to splice a node into
    // and no bone chain to collect. The call is still expected to succeed and to leave complete
    // instance data behind.
    ChoreAgentInst lonely;
    Ptr<PC> controller(new PC());
    ChoreResourceContext context;
    context.mpAgentInst = &lonely;
    context.mpResource = chore->GetResource(0);
    context.mpController = controller.get();
    EXPECT_EQ(lat::LookAt::MetaOperation_AddToPlaybackController(look, GetMetaClassDescription<lat::LookAt>(), nullptr, &context),
              eMetaOp_Succeed);
    lat::Data* data = controller->GetObjData<lat::Data>(Symbol(), false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mpAgent.Get(), nullptr);
    EXPECT_TRUE(data->mBoneChain.GetSize() == 0);
    EXPECT_EQ(std::string(data->mTargetAgentName.c_str()), "sidekick");
    ASSERT_NE(look->GetLookAtValue(), nullptr);
    AnimatedValueResult<Transform> result;
    // The result starts at 0.5 on purpose: a ComputeValue that returned early without writing
    // would leave the 0.5 and fail the check for 0.
    result.mRotationContribution = 0.5f;
    const float full = 1.0f;
    look->GetLookAtValue()->ComputeValue(&result, controller.get(), 0.0f, &full);
    EXPECT_EQ(result.mRotationContribution, 0.0f);
    EXPECT_EQ(result.mContribution, 0.0f);
    // The angles are reported as not valid instead of as 0 degrees, so a caller has to read mbOk
    // before it uses them.
    EXPECT_FALSE(look->ComputeLookAtAngles(*data).mbOk);
    controller->ClearObjData();
}

// A copy (through the description) shares the bound keys and the look-at
// value, one more count on each, and takes every member. Whichever of the
// two goes first, the one left keeps both: it follows the track's keys (at
// once when it bound them, from its next play when the one that went had)
// and drives the value; the last one deletes the value and lets the track
// go. Keys that go first leave both reading none. (The chore agent instance
// the value plays in ends before its last look-at goes, as a chore's does.)
TEST_F(LookAts, ACopySharesTheKeysAndTheValueWhicheverGoesFirst) {
    MetaClassDescription* type = GetMetaClassDescription<lat::LookAt>();
    const MetaTypeFunctions& f = *type->mTypeFunctions;
    // New supplies a block from the type's own allocation and an object in it. The object is
    // destroyed and the copy constructed in the same block, so that f.Delete can later free the
    // copy like any other look-at.
    const auto makeCopy = [&f](const lat::LookAt* source) {
        void* block = f.New();
        f.Destroy(block);
        f.CopyConstruct(block, source);
        return static_cast<lat::LookAt*>(block);
    };
    // The resource stands alone, outside any chore, and is held by pointer because the last part
    // of the case has to destroy it while two look-ats are still bound to its keys.
    auto track = std::make_unique<ChoreResource>();
    PropertySet& keys = track->mResourceProperties;
    keys.SetKeyValue(lat::K::kHostAgentNode, String("arm"));
    Ptr<PC> controller(new PC());
    std::unique_ptr<ChoreAgentInst> playing;
    // The agent instance is made on the first play and kept for the later ones, so when the copy
    // takes over it plays in the same instance and on the same controller as its source did.
    const auto play = [&](lat::LookAt* look) {
        if (!playing) playing = std::make_unique<ChoreAgentInst>();
        ChoreResourceContext context;
        context.mpAgentInst = playing.get();
        context.mpResource = track.get();
        context.mpController = controller.get();
        return lat::LookAt::MetaOperation_AddToPlaybackController(look, type, nullptr, &context);
    };
    // The controller serves all rounds and must be emptied of the round's data here. Resetting the
    // agent instance also makes the next play create a new one.
    const auto endPlay = [&] {
        playing.reset();
        controller->ClearObjData();
    };
    for (const bool sourceFirst : {false, true}) {
        SCOPED_TRACE(sourceFirst ? "the source goes first" : "the copy goes first");
        auto* source = static_cast<lat::LookAt*>(f.New());
        // Offset and forced constraint are not among the track's keys, which hold just the host
        // node at first. When the copy shows 1 and 2, they were copied as members and not read
        // from the keys.
        source->mTargetOffset = Vector3(0, 1, 0);
        source->ForceConstraint(2);
        ASSERT_EQ(play(source), eMetaOp_Succeed);
        Procedural_LookAt_Value* value = source->GetLookAtValue();
        ASSERT_NE(value, nullptr);
        // The weak pointer turns null when the value is deleted, so the case can tell that it is
        // gone without touching freed memory.
        const WeakPtr<Procedural_LookAt_Value> watch(value);
        lat::LookAt* copy = makeCopy(source);
        EXPECT_EQ(copy->GetBoundProperties(), &keys);
        EXPECT_EQ(copy->GetKeysLink(), source->GetKeysLink());
        // One count for the source and one for the copy. The link and the value are counted apart,
        // so both counts are checked here; the value's is read again once one of the two look-ats
        // is gone.
        EXPECT_EQ(source->GetKeysLink()->mRefCount, 2);
        EXPECT_EQ(copy->GetLookAtValue(), value);
        EXPECT_EQ(value->mHolders, 2);
        EXPECT_EQ(std::string(copy->mHostNode.c_str()), "arm");
        EXPECT_EQ(copy->GetHostSymbol(), source->GetHostSymbol());
        EXPECT_EQ(copy->mTargetOffset.y, 1.0f);
        EXPECT_EQ(copy->GetForcedConstraint(), 2);
        EXPECT_EQ(copy->GetConstraints().GetSize(), source->GetConstraints().GetSize());

        lat::LookAt* left = sourceFirst ? copy : source;
        f.Delete(sourceFirst ? source : copy);
        EXPECT_EQ(watch.Get(), value) << "the value lives on";
        EXPECT_EQ(value->mHolders, 1);
        EXPECT_EQ(left->GetBoundProperties(), &keys);
        EXPECT_EQ(track->GetKeysBinder(), left->GetKeysLink());
        // The value knows only one owner, the look-at that last played it. If that one goes, the
        // owner is null until the remaining look-at is played, which makes it the owner of the
        // same value. If the copy goes, the source has been the owner all along.
        if (sourceFirst) {
            EXPECT_EQ(value->mpOwner, nullptr) << "the look-at that drove it went";
            ASSERT_EQ(play(left), eMetaOp_Succeed);
            EXPECT_EQ(left->GetLookAtValue(), value);
        }
        EXPECT_EQ(value->mpOwner, left);
        // The text differs from round to round because the keys live on: the first round leaves
        // "head", the second round's look-ats bind that, and only "hand" can then prove that the
        // remaining one follows a new change.
        keys.SetKeyValue(lat::K::kTargetAgentNode, String(sourceFirst ? "hand" : "head"));
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(std::string(left->mTargetNode.c_str()), sourceFirst ? "hand" : "head");
        // The playback must end while the last look-at still exists, since the agent instance
        // plays the value which the Delete below removes.
        endPlay();
        f.Delete(left);
        EXPECT_EQ(watch.Get(), nullptr) << "the last holder deletes it";
        EXPECT_EQ(track->GetKeysBinder(), nullptr);
    }

    auto* source = static_cast<lat::LookAt*>(f.New());
    ASSERT_EQ(play(source), eMetaOp_Succeed);
    lat::LookAt* copy = makeCopy(source);
    // Here the keys go before their readers. Both look-ats must drop the pointer to the property
    // set, as the set is a member of the resource that has just been destroyed.
    track.reset();
    EXPECT_EQ(source->GetBoundProperties(), nullptr);
    EXPECT_EQ(copy->GetBoundProperties(), nullptr);
    endPlay();
    f.Delete(source);
    f.Delete(copy);
}

TEST_F(LookAts, AWrittenLookAtReadsBackDefaultConstructed) {
    lat::LookAt look;
    // Each of these five members gets a value other than its default, so a single one that reached
    // the file would show after reading. Stage 2, for example, has to come back as 1.
    look.mHostNode = "Head";
    look.mTargetAgent = "Guide";
    look.mbUsePrivateNode = false;
    look.mLastLRAngle = 12.0f;
    look.mLookAtComputeStage.mVal = 2;
    MetaClassDescription* type = GetMetaClassDescription<lat::LookAt>();
    EXPECT_EQ(std::string(type->mExtension ? type->mExtension : ""), "look");
    EXPECT_TRUE(type->GetFlags() & 0x100000);
    int32_t members = 0;
    // The walk checks bit 0x1 on every member and counts them at the same time. The count of 13
    // makes a newly added member fail here until someone has decided how it is stored.
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember, ++members)
        EXPECT_TRUE(m->mFlags & 0x1) << m->mName;
    EXPECT_EQ(members, 13);
    const auto file = scenetest::FileOfObject(&look, type, false);
    ExpectCommittedSeed("animation/fuzzlook", "written.look", std::string(file.begin(), file.end()));
    WriteFile("written.look", file);
    Handle<lat::LookAt> back(Symbol("written.look"));
    lat::LookAt* read = back.GetObject();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->mHostNode.empty());
    EXPECT_TRUE(read->mTargetAgent.empty());
    EXPECT_TRUE(read->mbUsePrivateNode);
    EXPECT_EQ(read->mLastLRAngle, 0.0f);
    EXPECT_EQ(read->mLookAtComputeStage.mVal, 1);
    float length = 0.0f;
    // The length is asked through the type description, as for any chore resource. A look-at
    // answers 1 although it has no length of its own in the file.
    EXPECT_EQ(Meta::PerformOperation(read, type, nullptr, MetaOperation_GetLength, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);
}

TEST_F(LookAts, AnglesAndWeightsFollowTheConstraintsAndTheModeSwitch) {
    OpenStage();
    using C = Procedural_LookAt::Constraint;
    // Angles come from the target's direction: {5, 0, 5} is atan2(5, 5) = 45 degrees, held to 30,
    // and {0, 50, 1} is about 89 degrees up, held to 35. The weight is the angle divided by the
    // limit on its side, so 30 / 30 = 1 and -30 gives -1.
    const struct {
        const char* mWhat;
        bool mModeSwitch;
        std::vector<C> mConstraints;
        Vector3 mTarget;  // relative to the private node (the hero's root)
        float mA, mB, mWL, mWU;
    } cases[] = {
        {"straight ahead", false, {C()}, {0, 0, 5}, 0, 0, 0, 0},
        {"45 degrees to +X: clamped to 30", false, {C()}, {5, 0, 5}, 30, 0, 1, 0},
        {"45 degrees to -X", false, {C()}, {-5, 0, 5}, -30, 0, -1, 0},
        {"far above: 35", false, {C()}, {0, 50, 1}, 0, 35, 0, 1},
        {"an offset past the maximum, switch clear", false, {lat::Limits(30, -30, 35, -20, 10)}, {5, 0, 5}, 40, 0,
         40.0f / 30.0f, 0},
        {"an offset past the maximum, switch set", true, {lat::Limits(30, -30, 35, -20, 10)}, {5, 0, 5}, 40, 0, 1,
         0},
        {"no constraints: no turn", false, {}, {5, 5, 5}, 0, 0, 0, 0},
        {"the nearer of two constraints", false, {lat::Limits(10, -10, 5, -5), lat::Limits(60, 20, 5, -5)},
         {5, 0, 5}, 45, 0, 0.75f, 0},
    };
    // The fixed offset is added after the clamp: 45 is held to 30, then 30 + 10 = 40 and the
    // weight is 40 / 30; with the switch set the weight stops at 1. With two constraints, 45 lies
    // 35 outside the first but inside 20 to 60, so it stays 45 and weighs 45 / 60 = 0.75.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ActingPreferences::gLookAtAlternatePath = c.mModeSwitch;
        Chore* chore = LookAtChore([&](PropertySet& p) {
            DCArray<C> constraints;
            for (const C& k : c.mConstraints)
                constraints.PushBack(k);
            p.SetKeyValue(lat::K::kConstraints, constraints);
        });
        ASSERT_NE(chore, nullptr);
        PlaceSidekick(c.mTarget);
        lat::Data* data = PlayLookAt(chore);
        ASSERT_NE(data, nullptr);
        lat::LookAt* look = LookAtOf(chore);
        const Procedural_LookAt::Angles a = look->ComputeLookAtAngles(*data);
        ASSERT_TRUE(a.mbOk);
        EXPECT_NEAR(a.mLeftRight, c.mA, 1e-3f);
        EXPECT_NEAR(a.mUpDown, c.mB, 1e-3f);
        EXPECT_NEAR(a.mLeftRightWeight, c.mWL, 1e-4f);
        EXPECT_NEAR(a.mUpDownWeight, c.mWU, 1e-4f);
        // The last angle and weight are stored in the look-at object, not in the instance data, so
        // they outlast the playback. Cases in which the former angle matters therefore set it to 0
        // by hand.
        EXPECT_EQ(look->mLastLRAngle, a.mLeftRight) << "kept in the resource";
        EXPECT_EQ(look->mLastLRWeight, a.mLeftRightWeight);
        // The private node's value: the rotation about Y by A after X by -B,
        // at the incoming contribution, without translation.
        AnimatedValueResult<Transform> r;
        const float half = 0.5f;
        look->GetLookAtValue()->ComputeValue(&r, data->mpController, 0.0f, &half);
        Quaternion expected;
        // SetEuler takes radians about X, Y and Z, and 0.017453292 is one degree. Looking up is a
        // negative turn about X, hence the minus sign. The dot product is taken without its sign
        // because a quaternion and its negative are the same rotation.
        expected.SetEuler(-c.mB * 0.017453292f, c.mA * 0.017453292f, 0.0f);
        EXPECT_NEAR(std::fabs(Dot(r.mValue.mRot, expected)), 1.0f, 1e-5f);
        EXPECT_EQ(r.mContribution, 0.0f);
        // The 0.5 passed in comes out as the rotation's share, while the translation's share is 0:
        // a private node turns its host but must not move it.
        EXPECT_FLOAT_EQ(r.mRotationContribution, 0.5f);
        PC::KillAll();
        PC::DeleteUnreferenced();
        mControllers.clear();
    }
}

TEST_F(LookAts, ThePreferenceBindingSetsBothSwitches) {
    PropertySet prefs;
    // Binding to a set without the two keys leaves both switches off, which the next two checks
    // show before the keys are added.
    ActingPreferences::BindTo(prefs);
    EXPECT_FALSE(ActingPreferences::gLookAtAlternatePath);
    EXPECT_FALSE(ActingPreferences::GetLookAtRateFromLookAt());
    prefs.SetKeyValue(Symbol(0x69967C61AE2C7675ull), true);
    prefs.SetKeyValue(Symbol(0x9906F5914B07805Full), true);
    PropertySet::FlushPendingCallbacks();
    prefs.CallAllCallbacks(nullptr);
    EXPECT_TRUE(ActingPreferences::gLookAtAlternatePath);
    EXPECT_TRUE(ActingPreferences::GetLookAtRateFromLookAt());
    // The set is a local of this test while the binding is process-wide, so it has to be undone
    // before the set goes out of scope.
    ActingPreferences::UnbindFrom(prefs);
}

TEST_F(LookAts, TheTurnRateLimitsEachFrame) {
    OpenStage();
    mpStage->mbActive = true;
    ActingPreferences::gLookAtAlternatePath = true;
    PreferenceFlags::SetLookAt(true);
    // At 300 degrees a second one step is 300 / 30 = 10 degrees. The target straight to the side
    // is at 90 degrees, so nine calls reach it; a rate of 0 means no limit, and the first call
    // already gives 90.
    Procedural_LookAt::SetFrameDeltaForTests(1.0f / 30.0f);
    const struct {
        const char* mWhat;
        float mRate;
        int32_t mFramesToTurn;
    } cases[] = {
        {"300 degrees a second at 30 frames a second: nine frames for 90 degrees", 300.0f, 9},
        {"rate 0: at once", 0.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Chore* chore = LookAtChore([&](PropertySet& p) {
            DCArray<Procedural_LookAt::Constraint> wide;
            // The limits are wide so that no clamp hides the turn rate: with the default maximum
            // of 30 the angle would stop after three steps.
            wide.PushBack(lat::Limits(170, -170, 80, -80));
            p.SetKeyValue(lat::K::kConstraints, wide);
            p.SetKeyValue(lat::K::kMaxPerSecondAngleIncrement, c.mRate);
        });
        ASSERT_NE(chore, nullptr);
        PlaceSidekick({5, 0, 0});
        lat::Data* data = PlayLookAt(chore);
        ASSERT_NE(data, nullptr);
        lat::LookAt* look = LookAtOf(chore);
        // The rate is measured from the last angle kept in the look-at object, so the start is set
        // to 0 explicitly; an angle of 90 left by an earlier round would finish at once.
        look->mLastLRAngle = look->mLastUDAngle = 0.0f;
        int32_t frames = 0;
        float a = 0.0f;
        // The bound of 20 keeps a look-at that never reaches 90 degrees from looping forever; the
        // count then fails the check after the loop.
        while (frames < 20 && std::fabs(a - 90.0f) > 1e-3f) {
            const float before = a;
            a = look->ComputeLookAtAngles(*data).mLeftRight;
            ++frames;
            // Only the steps before the last are held to 10 degrees, because the last one may be
            // cut short at the target. The rate 0 round has no such steps and is judged by its
            // frame count alone.
            if (c.mRate > 0.0f && frames < c.mFramesToTurn) {
                EXPECT_NEAR(a - before, 10.0f, 1e-2f);
            }
        }
        EXPECT_EQ(frames, c.mFramesToTurn);
        PC::KillAll();
        PC::DeleteUnreferenced();
        mControllers.clear();
    }
}

TEST_F(LookAts, TheAgentsKeyFadesTheLookAtOutAndInAndAHiddenSceneStopsIt) {
    OpenStage();
    mpStage->mbActive = true;
    Procedural_LookAt::SetFrameDeltaForTests(0.25f);
    Chore* chore = LookAtChore(nullptr);
    ASSERT_NE(chore, nullptr);
    PlaceSidekick({5, 0, 5});
    lat::Data* data = PlayLookAt(chore);
    ASSERT_NE(data, nullptr);
    Procedural_LookAt_Value* value = LookAtOf(chore)->GetLookAtValue();
    const float full = 1.0f;
    // Each call is one evaluation and so advances a running fade by one step; do not call it just
    // to look. The -1 put in beforehand tells a missing write apart from a contribution of 0.
    const auto contribution = [&]() {
        AnimatedValueResult<Transform> r;
        r.mRotationContribution = -1.0f;
        value->ComputeValue(&r, data->mpController, 0.0f, &full);
        return r.mRotationContribution;
    };
    EXPECT_FLOAT_EQ(contribution(), 1.0f);
    PropertySet* props = mpHero->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(lat::K::kAgentEnabled, false);
    PropertySet::FlushPendingCallbacks();
    // The agent's property reaches the instance data through a callback, so the flag changes only
    // after the flush above.
    EXPECT_FALSE(data->mbEnabled);
    // The fade lasts one second and a step is 0.25 s. Each evaluation answers the present share
    // before it counts down, so the first one still gives 1 and the fifth gives 0. Fading in
    // starts from 0 by the same rule and then stays at 1.
    for (float expected : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f})
        EXPECT_FLOAT_EQ(contribution(), expected);
    props->SetKeyValue(lat::K::kAgentEnabled, true);
    PropertySet::FlushPendingCallbacks();
    for (float expected : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f})
        EXPECT_FLOAT_EQ(contribution(), expected);
    // A hidden scene takes the inactive path.
    mpStage->SetHidden(true);
    EXPECT_FLOAT_EQ(contribution(), 0.0f);
    mpStage->SetHidden(false);
    // Hiding cuts the contribution at once and showing brings it back at once, since neither
    // starts the fade that the agent's key does.
    EXPECT_FLOAT_EQ(contribution(), 1.0f);
}

TEST_F(LookAts, ProceduralEyesTurnTowardsTheBottomScenesCameraWithinTheirLimits) {
    OpenStage({"eyecam"});
    ShowCamera("eyecam");
    MetaClassDescription* type = GetMetaClassDescription<ProceduralEyes>();
    EXPECT_EQ(std::string(type->mExtension ? type->mExtension : ""), "eyes");
    {
        ProceduralEyes written;
        WriteFile("gaze.eyes", scenetest::FileOfObject(&written, type));
    }
    Chore chore;
    chore.mName = "eyes";
    chore.mLength = 1.0f;
    const int32_t track = chore.AddResource(Symbol("gaze.eyes"), type, 0, HandleBase());
    // As with a look-at, the eyes are an ordinary chore resource, and the agent they turn is the
    // one whose track lists them.
    chore.GetAgent(chore.FindOrAddAgent("hero"))->AddResourceIndex(track);
    Chore* loaded = StoreAndLoad(chore, "eyes.chore");
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(Play(loaded), nullptr);
    auto* eyes = static_cast<ProceduralEyes*>(loaded->GetResource(0)->mhObject.GetObject());
    ASSERT_NE(eyes, nullptr);
    EXPECT_EQ(eyes->mpAgent.Get(), mpHero) << "bound to the chore agent's agent";
    EXPECT_EQ(eyes->GetValueCount(), 3);
    EXPECT_EQ(eyes->mLength, 1.0f);
    // Unnamed, the values find no reference node: the identity.
    EXPECT_NEAR(std::fabs(eyes->ComputeEyeRotation().w), 1.0f, 1e-6f);
    // The reference node is found by the name of this value. From here on the angles are measured
    // from the arm at height 1, which is why the level cases put the camera at y = 1.
    eyes->GetEyeValue(1)->mName = Symbol("arm");  // the arm sits one unit up

    constexpr float kDeg = 0.017453292f;
    const struct {
        const char* mWhat;
        Vector3 mCamera;
        float mYaw, mPitch;  // degrees
    } cases[] = {
        {"60 degrees right: the 40 degree limit", {std::sin(60 * kDeg) * 3, 1, std::cos(60 * kDeg) * 3}, 40, 0},
        {"60 degrees left", {-std::sin(60 * kDeg) * 3, 1, std::cos(60 * kDeg) * 3}, -40, 0},
        {"far above: 35", {0, 101, 1}, 0, 35},
        {"far below: -20", {0, -99, 1}, 0, -20},
        {"straight ahead: the identity", {0, 1, 4}, 0, 0},
    };
    // The yaw is held to 40 either way: sin 60 and cos 60 times 3 give 60 degrees, cut to 40. For
    // the pitch the arm's height counts: 101 - 1 = 100 up over 1 forward is about 89 degrees, cut
    // to 35, and -99 - 1 = -100 is cut to -20.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        scenetest::Find("eyecam")->GetNode()->SetLocalTransform(Transform(Quaternion(), c.mCamera));
        Quaternion expected;
        expected.SetEuler(-c.mPitch * kDeg, c.mYaw * kDeg, 0.0f);
        EXPECT_NEAR(std::fabs(Dot(eyes->ComputeEyeRotation(), expected)), 1.0f, 1e-5f);
    }
    // The first two ramp with the chore's contribution, the third follows at a tenth.
    const float contribution = 0.05f;
    // An input of 0.05 gives 0.025 for the first two values and 0.05 * 0.1 = 0.005 for the third.
    // The mContribution of 1 set beforehand has to come back as 0, because eyes turn without
    // moving.
    const float expected[] = {0.025f, 0.025f, 0.005f};
    for (int32_t i = 0; i < 3; ++i) {
        AnimatedValueResult<Transform> r;
        r.mContribution = 1.0f;
        eyes->GetEyeValue(i)->ComputeValue(&r, nullptr, 0.0f, &contribution);
        EXPECT_NEAR(r.mRotationContribution, expected[i], 1e-6f) << i;
        EXPECT_EQ(r.mContribution, 0.0f);
    }
}

TEST_F(LookAts, AChoreTurnsTheHostsPrivateNodeTowardsTheGuideAndLetsGoOverTheFade) {
    // The hero at x = -1 looks from its hand (two units up) at the Guide at
    // x = 1 on the ground: 30 degrees towards it and 20 degrees down, the
    // default constraint's limits.
    OpenStage({"Guide"});
    mpStage->mbActive = true;
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(-1, 0, 0)));
    scenetest::Find("Guide")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(1, 0, 0)));
    // The look-at's own step and the length of Frame below are both 0.25 s, so the fade and the
    // chore advance together.
    Procedural_LookAt::SetFrameDeltaForTests(0.25f);
    Chore* chore = LookAtChore([](PropertySet& p) {
        p.SetKeyValue(lat::K::kHostAgentNode, String("hand"));
        p.SetKeyValue(lat::K::kTargetAgent, String("Guide"));
    });
    ASSERT_NE(chore, nullptr);
    PC* controller = nullptr;
    ASSERT_NE(Play(chore, &controller), nullptr);
    // Play on the chore only sets up the controller and its tracks; this call starts it, and the
    // frames below need it running.
    controller->Play();
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(skeleton, nullptr);
    SklAddedNode* added = skeleton->FindAddedNode(Symbol("hand:procedural look"), false);
    ASSERT_NE(added, nullptr);
    Node& look = added->mData.mNode;
    Quaternion turned;
    // From the hand, the Guide lies 2 to the right and 2 down: 90 degrees aside and 45 degrees
    // below, cut to 30 and -20. With the sign change for pitch this is +20 about X and 30 about Y.
    turned.SetEuler(20.0f * 0.017453292f, 30.0f * 0.017453292f, 0.0f);
    const auto angleTo = [&](const Quaternion& q) {
        // The angle between two rotations is twice the arc cosine of their dot product. Rounding
        // can push that product just above 1, where acos gives no number, so it is capped at 1
        // first.
        const float d = std::fabs(Dot(look.mLocalXform.mRot, q));
        return 2.0f * std::acos(d > 1.0f ? 1.0f : d) * 57.29578f;
    };
    for (int i = 0; i < 4; ++i) {
        Frame(0.25f);
        skeleton->Update();
        EXPECT_LT(angleTo(turned), 0.05f) << "held while the chore plays, frame " << i;
    }
    mpHero->mhAgentProps.GetObject()->SetKeyValue(lat::K::kAgentEnabled, false);
    PropertySet::FlushPendingCallbacks();
    float previous = 0.0f;
    // Six frames of 0.25 s are 1.5 s, longer than the one second fade. The angle away from the
    // full turn may only grow, with 0.001 degrees of slack for rounding, until the node is back at
    // the identity.
    for (int i = 0; i < 6; ++i) {
        Frame(0.25f);
        skeleton->Update();
        const float away = angleTo(turned);
        EXPECT_GE(away + 1e-3f, previous) << "letting go, frame " << i;
        previous = away;
    }
    EXPECT_LT(angleTo(Quaternion::Identity), 0.05f) << "let go after the fade";
}

TEST_F(LookAts, TheAxisAnimationPlaysAtTheTimeTheWeightSelects) {
    OpenStage();
    mpStage->mbActive = true;
    // The axis swings the arm 60 degrees about Y over its length.
    Quaternion swung;
    swung.SetEuler(0.0f, 60.0f * 0.017453292f, 0.0f);
    {
        Animation turn;
        turn.mName = Symbol("turn.anm");
        turn.mLength = 2.0f;
        choreplaytest::Add(turn, choreplaytest::Keys<Transform>(Symbol("arm"), 3, eAnimValue_NotPrepared,
                                                                 {{0.0f, Transform()}, {2.0f, Transform(swung, Vector3())}}));
        WriteFile("turn.anm", scenetest::FileOfObject(&turn, GetMetaClassDescription<Animation>()));
    }
    AnimOrChore axis;
    axis.SetAnimation(Handle<Animation>(ResourceAddress(Symbol("turn.anm")), GetMetaClassDescription<Animation>()));
    // The weight -1 to 1 is spread over the axis's 2 seconds, so the time is (weight + 1) / 2 * 2:
    // weight 0 gives 1 s, 1 gives 2 s and -1 gives 0 s. The yaw is the same share of the 60
    // degrees: 30, 60 and 0.
    const struct {
        const char* mWhat;
        Vector3 mTarget;
        bool mHidden;
        float mTime;
        float mArmYaw;  // the arm's pose from the axis, degrees; below 0 not posed
    } cases[] = {
        {"straight ahead: the middle", {0, 0, 5}, false, 1.0f, 30.0f},
        {"weight 1: the last frame", {5, 0, 5}, false, 2.0f, 60.0f},
        {"weight -1: the first frame", {-5, 0, 5}, false, 0.0f, 0.0f},
        {"a hidden scene: the middle", {5, 0, 5}, true, 1.0f, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Chore* chore = LookAtChore([&](PropertySet& p) { p.SetKeyValue(lat::K::kXAxisChore, axis); });
        ASSERT_NE(chore, nullptr);
        PlaceSidekick(c.mTarget);
        PC* controller = nullptr;
        lat::Data* data = PlayLookAt(chore, &controller);
        ASSERT_NE(data, nullptr);
        Procedural_AnimatedLookAt_Value* animated = data->mpAnimatedValue.Get();
        ASSERT_NE(animated, nullptr);
        // The axis poses the whole skeleton and not a single node, so its value has another type
        // and name than the look-at's own Transform value and is mixed with the hero's other
        // skeleton poses.
        EXPECT_EQ(animated->GetType(), 8);
        EXPECT_EQ(animated->mName, Symbol("SkeletonPose"));
        EXPECT_EQ(animated->GetAxisController(1), nullptr) << "no Y axis";
        PC* x = animated->GetAxisController(0);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->GetLength(), 2.0f);
        // The axis controller is a child of the look-at's controller, two levels below the
        // chore's. It carries the name of the animation it plays.
        EXPECT_EQ(x->GetParent(), data->mpController);
        EXPECT_EQ(x->GetName(), Symbol("turn.anm"));
        // None of the rows expects 0.5, so the check after the frame proves that the look-at set
        // the time. For the hidden scene this matters too: its axis is moved to the middle instead
        // of staying where it was.
        x->SetTime(0.5f);
        mpStage->SetHidden(c.mHidden);
        controller->Play();
        AnimationFrame();
        EXPECT_NEAR(x->GetTime(), c.mTime, 1e-4f);
        // A negative yaw in the table means that the hidden scene's arm is not checked; only the
        // axis time is.
        if (c.mArmYaw >= 0.0f) {
            SklNodeData* arm = SkeletonInstance::FindForAgent(mpHero)->FindNodeData(Symbol("arm"));
            ASSERT_NE(arm, nullptr);
            Quaternion expected;
            expected.SetEuler(0.0f, c.mArmYaw * 0.017453292f, 0.0f);
            const float d = std::fabs(Dot(arm->mNode.mLocalXform.mRot, expected));
            EXPECT_GT(d, 0.9999f) << "the axis pose reaches the arm";
        }
        // The skeleton's dependency names the target while the look-at plays.
        if (!c.mHidden) {
            EXPECT_EQ(data->mDependency.GetDependentAgent(), scenetest::Find("sidekick"));
        }
        mpStage->SetHidden(false);
        PC::KillAll();
        PC::DeleteUnreferenced();
        mControllers.clear();
    }
}

// The animated value fades only while it has an axis to play: once its axis
// controller stopped, a fade-out is counted down by the look-at value alone
// (once a frame, not twice).
TEST_F(LookAts, AnAnimatedValueWithoutAxesCountsNoFadeDown) {
    OpenStage();
    mpStage->mbActive = true;
    Procedural_LookAt::SetFrameDeltaForTests(0.25f);
    const AnimOrChore axis = StillAxis();
    Chore* chore = LookAtChore([&](PropertySet& p) { p.SetKeyValue(lat::K::kXAxisChore, axis); });
    ASSERT_NE(chore, nullptr);
    PlaceSidekick({5, 0, 5});
    lat::Data* data = PlayLookAt(chore);
    ASSERT_NE(data, nullptr);
    Procedural_AnimatedLookAt_Value* animated = data->mpAnimatedValue.Get();
    ASSERT_NE(animated, nullptr);
    Procedural_LookAt_Value* value = LookAtOf(chore)->GetLookAtValue();
    ASSERT_NE(value, nullptr);
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(skeleton, nullptr);
    PoseMemory memory;
    SkeletonPoseResult pose;
    const Skeleton* bones = skeleton->GetSkeleton();
    // The values are evaluated by hand into this pose, and no Frame runs in this case. That way it
    // is exact how many evaluations have counted the fade down.
    ASSERT_TRUE(pose.Allocate(memory, bones, bones->mEntries.GetSize()));
    PropertySet* props = mpHero->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(lat::K::kAgentEnabled, false);
    PropertySet::FlushPendingCallbacks();
    ASSERT_FLOAT_EQ(data->mFadeRemaining, 1.0f);
    // With its axis the animated value counts the fade down too.
    animated->ComputeValue(&pose, data->mpController, 0.0f, GetFullWeightTable());
    EXPECT_FLOAT_EQ(data->mFadeRemaining, 0.75f);
    PC* x = animated->GetAxisController(0);
    ASSERT_NE(x, nullptr);
    // Killing the axis controller makes the animated value let go of it at once, as the next check
    // shows. The value itself stays alive and can still be evaluated.
    x->Kill();
    ASSERT_EQ(animated->GetAxisController(0), nullptr);
    // Without one a frame's two evaluations count it down once.
    const float full = 1.0f;
    // From 0.75 a frame with both evaluations must arrive at 0.5. If the value without axes still
    // counted, it would be 0.25 after the first round and the look-at would fade out twice as
    // fast.
    for (float expected : {0.5f, 0.25f}) {
        animated->ComputeValue(&pose, data->mpController, 0.0f, GetFullWeightTable());
        AnimatedValueResult<Transform> r;
        value->ComputeValue(&r, data->mpController, 0.0f, &full);
        EXPECT_FLOAT_EQ(data->mFadeRemaining, expected);
    }
}

// An axis given as a chore plays the chore agent that stands for the hero
// (by name, through the chore resource's agent names, or "default") in a
// chore instance on the axis controller, and the weight's time reaches the
// chore's own tracks through that agent instance.
TEST_F(LookAts, AnAxisChorePlaysItsAgentForTheHeroAtTheTimeTheWeightSelects) {
    OpenStage();
    mpStage->mbActive = true;
    Quaternion bent;
    // The tail is bent about Z while the look-at turns about X and Y, so a bent tail can only come
    // from the axis chore.
    bent.SetEuler(0.0f, 0.0f, 90.0f * 0.017453292f);
    {
        Animation bend;
        bend.mName = Symbol("bend.anm");
        bend.mLength = 2.0f;
        choreplaytest::Add(bend, choreplaytest::Keys<Transform>(
                                     Symbol("tail"), 3, eAnimValue_NotPrepared,
                                     {{0.0f, Transform(Quaternion(), Vector3(0, 1, 0))},
                                      {2.0f, Transform(bent, Vector3(0, 1, 0))}}));
        WriteFile("bend.anm", scenetest::FileOfObject(&bend, GetMetaClassDescription<Animation>()));
    }
    const struct {
        const char* mWhat;
        const char* mChoreAgent;
        const char* mRenamedFrom;  // the chore resource's agent names map it to the hero
        bool mPlays;
    } cases[] = {
        {"the hero's own name", "hero", nullptr, true},
        {"named through the chore resource", "actor", "actor", true},
        {"the default agent", "default", nullptr, true},
        {"no agent for the hero", "stranger", nullptr, false},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // Each row stores its chore under a name of its own, "bend0", "bend1" and so on, so that
        // none is handed the chore of an earlier row.
        const std::string name = "bend" + std::to_string(n++);
        Chore axisChore;
        axisChore.mName = name.c_str();
        axisChore.mLength = 2.0f;
        const int32_t index =
            axisChore.AddResource(Symbol("bend.anm"), GetMetaClassDescription<Animation>(), 0, HandleBase());
        // The track is given the full 2 seconds of the chore, so the last frame that weight 1
        // selects is also the last frame of the animation.
        axisChore.GetResource(index)->mResLength = 2.0f;
        axisChore.GetAgent(axisChore.FindOrAddAgent(c.mChoreAgent))->AddResourceIndex(index);
        const std::string file = name + ".chore";
        ASSERT_NE(StoreAndLoad(axisChore, file.c_str()), nullptr);
        AnimOrChore axis;
        axis.SetChore(Handle<Chore>(Symbol(file.c_str())));
        Chore* chore = LookAtChore([&](PropertySet& p) {
            p.SetKeyValue(lat::K::kXAxisChore, axis);
            if (c.mRenamedFrom) {
                // The map goes from the name used in the axis chore to the name in the scene,
                // "actor" to "hero". It is set on the look-at's own resource, in the outer chore,
                // and is still used for the agents of the axis chore.
                Map<String, String> names;
                names[String(c.mRenamedFrom)] = String("hero");
                p.SetKeyValue(ChoreNames::kAgentRemapKey, names);
            }
        });
        ASSERT_NE(chore, nullptr);
        PlaceSidekick({5, 0, 5});
        PC* controller = nullptr;
        lat::Data* data = PlayLookAt(chore, &controller);
        ASSERT_NE(data, nullptr);
        Procedural_AnimatedLookAt_Value* animated = data->mpAnimatedValue.Get();
        ASSERT_NE(animated, nullptr);
        PC* x = animated->GetAxisController(0);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->GetName(), Symbol(file.c_str()));
        ChoreInst* instance = ChoreInst::FindForController(x);
        ASSERT_NE(instance, nullptr) << "the axis chore's instance is the axis controller's";
        ChoreAgentInst* played = instance->FindAgentInstForAgent(mpHero);
        // With "stranger" the axis still gets a controller and a chore instance, but none of its
        // agents plays for the hero. The checks on the controller thus hold for every row, those
        // on the agent only if it plays.
        ASSERT_EQ(played != nullptr, c.mPlays);
        if (played) {
            EXPECT_EQ(played->mpController.get(), x);
            EXPECT_NE(played->mAnimation.FindValue(Symbol("SkeletonPose")), nullptr)
                << "the chore agent's skeleton pose, which joins the look-at's mixer";
        }
        controller->Play();
        AnimationFrame();
        // The time is set on the axis controller whether or not an agent plays, so this holds for
        // "stranger" as well.
        EXPECT_NEAR(x->GetTime(), 2.0f, 1e-4f) << "weight 1: the last frame";
        // The axis chore's track follows the agent instance's time.
        PC* bendTrack = nullptr;
        for (PC* k = PC::GetFirst(); k; k = LinkedList<PC, 0>::Next(k))
            if (k->GetParent() == x) bendTrack = k;
        // The axis chore's own track is a child of the axis controller. It exists only when an
        // agent was matched, and its time has to follow the weight as the axis controller's does.
        ASSERT_EQ(bendTrack != nullptr, c.mPlays);
        if (bendTrack) {
            EXPECT_NEAR(bendTrack->GetTime(), 2.0f, 1e-4f);
            // The axis pose reaches the hero's bone: bent all the way.
            SklNodeData* tail = SkeletonInstance::FindForAgent(mpHero)->FindNodeData(Symbol("tail"));
            ASSERT_NE(tail, nullptr);
            const float d = std::fabs(Dot(tail->mNode.mLocalXform.mRot, bent));
            EXPECT_GT(d, 0.9999f) << "the tail's rotation " << tail->mNode.mLocalXform.mRot.z;
        }
        PC::KillAll();
        PC::DeleteUnreferenced();
        mControllers.clear();
    }
}

TEST_F(LookAts, AnIdleLookAtHandsItsPoseToTheWalkAnimatorAndADialogLookAtMeasuresFromIt) {
    OpenStage();
    ActingPreferences::gLookAtAlternatePath = true;
    auto* animator = new WalkAnimator();
    // The animator is attached to the hero's node under the empty name, and FindForAgent must find
    // it there. The test does not delete it afterwards.
    ASSERT_NE(mpHero->GetNode()->AddObjData(animator, Symbol()), nullptr);
    ASSERT_EQ(WalkAnimator::FindForAgent(mpHero), animator);
    PlaceSidekick({5, 1, 5});  // 45 degrees from the arm, at its height
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(skeleton, nullptr);

    // Stage "Idle Look At" on the arm bone itself.
    Chore* idle = LookAtChore([](PropertySet& p) {
        p.SetKeyValue(lat::K::kUsePrivateNode, false);
        p.SetKeyValue(lat::K::kComputeStage, lat::LookAt::EnumLookAtComputeStage(0));
    });
    ASSERT_NE(idle, nullptr);
    lat::Data* idleData = PlayLookAt(idle);
    ASSERT_NE(idleData, nullptr);
    Procedural_LookAt_Value* value = LookAtOf(idle)->GetLookAtValue();
    ASSERT_NE(value, nullptr);
    // Without a private node there is nothing to add a Transform value for, so the look-at works
    // as a skeleton pose that writes the one bone named in mBoneName.
    EXPECT_EQ(value->GetType(), 8);
    EXPECT_EQ(value->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(value->mBoneName, Symbol("arm"));
    PoseMemory memory;
    SkeletonPoseResult pose;
    const Skeleton* bones = skeleton->GetSkeleton();
    ASSERT_TRUE(pose.Allocate(memory, bones, bones->mEntries.GetSize()));
    // Every bone is put back to the identity first, so that a turn written by the former
    // evaluation cannot pass for a new one. The controller flag decides whether the result is
    // handed to the walk animator.
    const auto evaluate = [&](bool handOff) {
        for (int32_t b = 0; b < pose.mBoneCount; ++b)
            TransformSoA4::Set(pose.mpTransforms, b, Transform());
        handOff ? idleData->mpController->SetFlags(PC::eAdditiveVisible)
                : idleData->mpController->ClearFlags(PC::eAdditiveVisible);
        value->ComputeValue(&pose, idleData->mpController, 0.0f, GetFullWeightTable());
    };
    // The evaluation without the flag has to come first: once a pose has been stored, the animator
    // keeps it until it is cleared, and the check for none could not succeed.
    evaluate(false);
    EXPECT_EQ(animator->GetLookAtPose(), nullptr) << "no hand-off without the controller's flag";
    evaluate(true);
    const SkeletonPoseResult* stored = animator->GetLookAtPose();
    ASSERT_NE(stored, nullptr);
    Quaternion yaw30;
    yaw30.SetEuler(0.0f, 30.0f * 0.017453292f, 0.0f);
    // Bone 1 is the arm. The target is at 45 degrees, but the default constraint of the idle
    // look-at holds it to 30, and this clamped turn is what is stored.
    EXPECT_NEAR(std::fabs(Dot(SkeletonPoseResult::GetBone(stored->mpTransforms, 1).mRot, yaw30)), 1.0f,
                1e-5f);
    EXPECT_FLOAT_EQ(pose.mpContributions[1], 1.0f);
    // Only the turned arm carries a contribution, so the pose must not claim to cover the whole
    // skeleton.
    EXPECT_EQ(pose.mCoverage, SkeletonPoseResult::eCoverage_Partial);

    // Stage "Dialog Chore Look At" measures from the stored pose: the arm
    // already turned 30 degrees leaves 15 to turn; without the pose, 45.
    Chore* dialog = LookAtChore([](PropertySet& p) {
        // The stage key is not set here, so the default stage 1 applies. The name "dialog" gives
        // this look-at its own file and object, which leaves the idle one and its last angle
        // untouched.
        p.SetKeyValue(lat::K::kUsePrivateNode, false);
        p.SetKeyValue(lat::K::kRotateHostNode, false);
        DCArray<Procedural_LookAt::Constraint> wide;
        wide.PushBack(lat::Limits(170, -170, 80, -80));
        p.SetKeyValue(lat::K::kConstraints, wide);
    }, "dialog");
    ASSERT_NE(dialog, nullptr);
    lat::Data* dialogData = PlayLookAt(dialog);
    ASSERT_NE(dialogData, nullptr);
    LookAtOf(dialog)->mLastLRAngle = 0.0f;
    // The target is at 45 degrees and the stored pose has turned the arm by 30, so 45 - 30 = 15 is
    // left. The wide limits make sure that neither this nor the 45 below is clamped.
    EXPECT_NEAR(LookAtOf(dialog)->ComputeLookAtAngles(*dialogData).mLeftRight, 15.0f, 1e-3f);
    animator->ClearLookAtPose();
    EXPECT_NEAR(LookAtOf(dialog)->ComputeLookAtAngles(*dialogData).mLeftRight, 45.0f, 1e-3f);
}

// The host's local pose is its record's held local transform (translation in
// the record's translation space), not its rest transform in skeleton space:
// the hand two bones up keeps its place when the look-at turns it, and the
// idle stage composes the chain root, arm, hand to the hand's height of 2.
TEST_F(LookAts, TheHostsLocalPoseIsItsHeldTransformNotItsSkeletonSpaceRest) {
    OpenStage();
    ActingPreferences::gLookAtAlternatePath = true;
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(skeleton, nullptr);
    SklNodeData* hand = skeleton->FindNodeData(Symbol("hand"));
    ASSERT_NE(hand, nullptr);
    ASSERT_NEAR(hand->mRestXform.mTrans.y, 2.0f, 1e-5f) << "the rest transform is in skeleton space";
    // The held translation is copied before anything plays, so the comparison below is against the
    // hand's place before the turn.
    const Vector3 held = hand->mPoseTrans;
    // The function answers another one that sets the keys, and both arguments are captured by
    // value, because the inner function runs later, inside LookAtChore.
    const auto onHand = [](bool rotate, int32_t stage) {
        return [rotate, stage](PropertySet& p) {
            p.SetKeyValue(lat::K::kHostAgentNode, String("hand"));
            p.SetKeyValue(lat::K::kUsePrivateNode, false);
            p.SetKeyValue(lat::K::kRotateHostNode, rotate);
            p.SetKeyValue(lat::K::kComputeStage, lat::LookAt::EnumLookAtComputeStage(stage));
            DCArray<Procedural_LookAt::Constraint> wide;
            wide.PushBack(lat::Limits(170, -170, 80, -80));
            p.SetKeyValue(lat::K::kConstraints, wide);
        };
    };
    PlaceSidekick({0, 2, 5});

    // The turned hand's pose keeps the hand's own local position.
    Chore* turning = LookAtChore(onHand(true, 2), "turning");
    ASSERT_NE(turning, nullptr);
    lat::Data* data = PlayLookAt(turning);
    ASSERT_NE(data, nullptr);
    Procedural_LookAt_Value* value = LookAtOf(turning)->GetLookAtValue();
    ASSERT_NE(value, nullptr);
    PoseMemory memory;
    SkeletonPoseResult pose;
    const Skeleton* bones = skeleton->GetSkeleton();
    ASSERT_TRUE(pose.Allocate(memory, bones, bones->mEntries.GetSize()));
    // All bones start at the identity, with no translation. The hand's translation found below
    // must therefore have been written by the look-at itself.
    for (int32_t b = 0; b < pose.mBoneCount; ++b)
        TransformSoA4::Set(pose.mpTransforms, b, Transform());
    value->ComputeValue(&pose, data->mpController, 0.0f, GetFullWeightTable());
    const int32_t index = bones->FindEntryIndex(Symbol("hand"));
    ASSERT_GE(index, 0);
    const Vector3 written = SkeletonPoseResult::GetBone(pose.mpTransforms, index).mTrans;
    // Had the look-at used the rest transform, the hand would be written 2 units from its parent,
    // which is its height above the root, instead of at its held place.
    EXPECT_NEAR(Length(written - held), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(pose.mpContributions[index], 1.0f);
    PC::KillAll();
    PC::DeleteUnreferenced();
    mControllers.clear();

    // The idle stage measures from the composed local pose: the target at
    // the hand's height straight ahead is neither above nor below it.
    Chore* idle = LookAtChore(onHand(false, 0), "idle");
    ASSERT_NE(idle, nullptr);
    lat::Data* idleData = PlayLookAt(idle);
    ASSERT_NE(idleData, nullptr);
    // Both last angles start at 0, so the result does not depend on an earlier evaluation.
    LookAtOf(idle)->mLastLRAngle = 0.0f;
    LookAtOf(idle)->mLastUDAngle = 0.0f;
    const Procedural_LookAt::Angles a = LookAtOf(idle)->ComputeLookAtAngles(*idleData);
    ASSERT_TRUE(a.mbOk);
    EXPECT_NEAR(a.mLeftRight, 0.0f, 1e-3f);
    // With skeleton-space rests composed along the chain, the heights would add up to 0 + 1 + 2 =
    // 3. The target at height 2 and distance 5 would then lie about 11 degrees below, well within
    // the limits and so plain to see.
    EXPECT_NEAR(a.mUpDown, 0.0f, 1e-3f);
}

namespace lookat_test {
// The order an axis controller's end and stop callbacks fire in.
std::string gAxisEvents;
// The callbacks are free functions without state, so they write into a shared text. Each appends
// its word and a space, which makes both the order and a repeated call visible in one comparison.
void OnAxisEnded(PlaybackController*) { gAxisEvents += "end "; }
void OnAxisStopped(PlaybackController*) { gAxisEvents += "stop "; }
}  // namespace lookat_test

// A copy of the animated look-at value (through its description) takes one
// more reference on the axis controller and no mixer entry of the source;
// deleting it kills the controller, its end callbacks first, and returns the
// block to the value's pool.
TEST_F(LookAts, ADeletedAnimatedValueKillsItsAxisControllersEndCallbacksFirst) {
    OpenStage();
    mpStage->mbActive = true;
    const AnimOrChore axis = StillAxis();
    Chore* chore = LookAtChore([&](PropertySet& p) { p.SetKeyValue(lat::K::kXAxisChore, axis); });
    ASSERT_NE(chore, nullptr);
    PC* controller = nullptr;
    lat::Data* data = PlayLookAt(chore, &controller);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->mbOwnsAnimatedValue);
    Procedural_AnimatedLookAt_Value* animated = data->mpAnimatedValue.Get();
    ASSERT_NE(animated, nullptr);
    PC* x = animated->GetAxisController(0);
    ASSERT_NE(x, nullptr);
    controller->Play();
    AnimationFrame();
    // The log is emptied after the frame has run, so it holds only what the copy and its deletion
    // cause.
    lat::gAxisEvents.clear();
    x->GetEndCallbacks().Add(MakeFunctionDelegate(&lat::OnAxisEnded));
    x->GetStopCallbacks().Add(MakeFunctionDelegate(&lat::OnAxisStopped));

    MetaClassDescription* type = GetMetaClassDescription<Procedural_AnimatedLookAt_Value>();
    ObjectPool* pool = Procedural_AnimatedLookAt_Value::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    // The pool's use is read before the copy's block is taken. After the deletion it has to be
    // this figure again, which proves that the block went back to the pool.
    const int64_t used = pool->GetUsedBytes();
    const int32_t references = x->GetRefCount();
    // The block is taken through the class's own operator new, so that it lies in the pool to
    // which Delete will return it; a block from the general heap would not fit.
    void* block = Procedural_AnimatedLookAt_Value::operator new(sizeof(Procedural_AnimatedLookAt_Value));
    ASSERT_NE(block, nullptr);
    type->mTypeFunctions->CopyConstruct(block, animated);
    auto* copy = static_cast<Procedural_AnimatedLookAt_Value*>(block);
    EXPECT_EQ(copy->GetAxisController(0), x);
    EXPECT_EQ(copy->GetOwner(), animated->GetOwner());
    // Source and copy now share one axis controller, with one reference more. Copying must neither
    // start nor stop it, which is why the log is still empty below.
    EXPECT_EQ(x->GetRefCount(), references + 1);
    EXPECT_EQ(lat::gAxisEvents, "");

    type->mTypeFunctions->Delete(copy);
    // Deleting either holder stops the shared axis, even though the source still refers to it. The
    // end callbacks run before the stop callbacks, and each just once.
    EXPECT_EQ(lat::gAxisEvents, "end stop ");
    EXPECT_TRUE(x->TestFlags(PlaybackController::eFinished));
    EXPECT_EQ(pool->GetUsedBytes(), used);
    // The source heard its axis stop and let go of it too (the stopped
    // controller's tree lets go of it as well).
    EXPECT_EQ(animated->GetAxisController(0), nullptr);
    // The controller is still read here after it was killed; it is removed only by
    // DeleteUnreferenced below, and x must not be used after that.
    EXPECT_LE(x->GetRefCount(), references - 1);
    PC::KillAll();
    PC::DeleteUnreferenced();
    mControllers.clear();
}

// An axis makes the animated value only when its object is there or can be
// loaded: a name with no file behind it, or no name at all, makes none.
TEST_F(LookAts, OnlyAnAxisThatCanLoadMakesTheAnimatedValue) {
    OpenStage();
    {
        Animation turn;
        turn.mName = Symbol("nod.anm");
        turn.mLength = 1.0f;
        choreplaytest::Add(turn, choreplaytest::Keys<Transform>(Symbol("arm"), 3, eAnimValue_NotPrepared,
                                                                 {{0.0f, Transform()}, {1.0f, Transform()}}));
        WriteFile("nod.anm", scenetest::FileOfObject(&turn, GetMetaClassDescription<Animation>()));
    }
    // The handle is made from a name alone, and no file is needed for that. Whether something
    // stands behind it is asked later through HasObject.
    const auto anim = [](const char* name) {
        AnimOrChore axis;
        axis.SetAnimation(Handle<Animation>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Animation>()));
        return axis;
    };
    const struct {
        const char* mWhat;
        AnimOrChore mX, mY;
        bool mAnimated;
    } cases[] = {
        {"no axis", AnimOrChore(), AnimOrChore(), false},
        {"a missing x axis", anim("absent.anm"), AnimOrChore(), false},
        {"missing on both axes", anim("absent.anm"), anim("gone.anm"), false},
        {"a y axis on disk", AnimOrChore(), anim("nod.anm"), true},
        {"a missing x and a y on disk", anim("absent.anm"), anim("nod.anm"), true},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // The table is checked against the axes themselves first: an animated value is expected
        // exactly when at least one axis has an object. A wrong row then fails here and not at the
        // look-at.
        EXPECT_EQ(c.mX.HasObject() || c.mY.HasObject(), c.mAnimated);
        Chore* chore = LookAtChore(
            [&](PropertySet& p) {
                // Both keys are set in every row, also with an empty axis, so an axis that is
                // present but names nothing is covered too.
                p.SetKeyValue(lat::K::kXAxisChore, c.mX);
                p.SetKeyValue(lat::K::kYAxisChore, c.mY);
            },
            "axes" + std::to_string(n++));
        ASSERT_NE(chore, nullptr);
        lat::Data* data = PlayLookAt(chore);
        ASSERT_NE(data, nullptr);
        // One axis that can be loaded is enough: in the last row the missing X does not keep the Y
        // axis from making the value.
        EXPECT_EQ(data->mpAnimatedValue.Get() != nullptr, c.mAnimated);
        PC::KillAll();
        PC::DeleteUnreferenced();
        mControllers.clear();
    }
}
