// The VFX group on an agent of a scene: its emitter and child lists built
// from property sets (a set that does not load gives a null entry, a child
// set already on the path is refused), the overrides it hands down and
// clears again, the enable picks, the timed re-trigger, the hand-over of a
// particle event, the manager's pass and copies through the description.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/vfxgroup.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "platform/os/time.h"
#include "scene/scenetest.h"

namespace vfxgroup_test {

// Property names are given as raw 64-bit symbol values; Symbol(key) makes the key from the number,
// so no text name is needed here. A wrong value would still be accepted by Set, and would show up
// just as an expectation that fails.
constexpr uint64_t kEmitterIndex = 0xCD171D71F6CF43E7ull;
constexpr uint64_t kEnableType = 0xF0B2E8C4C8211DB2ull;
constexpr uint64_t kEnableCount = 0x47FADCE2CB56EE47ull;
constexpr uint64_t kAutoRetrigger = 0x52F7C03FF99ACCD4ull;
constexpr uint64_t kPeriod = 0x2A9EBBE0AB93E935ull;
constexpr uint64_t kJitter = 0xFE324D9B96B64E80ull;
constexpr uint64_t kGroupStartDelay = 0x8A263D49B8EC758Dull;
constexpr uint64_t kKeyControl2 = 0xDFC31A880F5ACAACull;
constexpr uint64_t kColor = 0xA7B9EC627CFB6985ull;
constexpr uint64_t kVolumeSize = 0x8BD676E49503FACBull;
constexpr uint64_t kAffectorGroup = 0x589D54948C2EA850ull;
constexpr uint64_t kDepthTest = 0xB32C762BABF4E633ull;
constexpr uint64_t kSeed = 0x03FB3D9674123D90ull;
// The emitters' own keys.
constexpr uint64_t kEmitterColor = 0x9C030C2B7DA3FB23ull;
constexpr uint64_t kEmitterVolumeSize = 0x98D9EA68B45A359Full;
constexpr uint64_t kEmitterAffectorGroup = 0xF25F01394B05FDC3ull;

// Files the set in the object cache under its name, so that list entries and groups can refer to
// it by handle. AddCacheObject fills in the handle that is returned.
Handle<PropertySet> FiledSet(const std::string& name, PropertySet* set) {
    Handle<PropertySet> handle;
    const Symbol symbol(name.c_str());
    HandleObjectTable::AddCacheObject(handle, set, GetMetaClassDescription<PropertySet>(), true, &symbol);
    return handle;
}

// A global because the log handler is a lambda without captures. SetUp zeroes it, so each test
// counts its own lines.
int gVfxLogLines = 0;

// The element types of the groups' and emitters' pointer lists are pointer
// types: no members, no operations and no type functions (nothing is made
// through them, and a stream carries nothing of the pointee).
TEST(VfxGroupPointerLists, TheElementPointerTypesCarryNothing) {
    // This test has no fixture to set the type system up, so it registers the types itself before
    // asking for their descriptions.
    Meta::RegisterEngineTypes();
    for (MetaClassDescription* d : {GetMetaClassDescription<VfxGroup*>(), GetMetaClassDescription<ParticleEmitter*>()}) {
        ASSERT_NE(d, nullptr);
        SCOPED_TRACE(d->GetCleanTypeName().c_str());
        EXPECT_EQ(d->mTypeFunctions, nullptr);
        EXPECT_EQ(d->mFirstMember, nullptr);
        EXPECT_EQ(d->mFirstOperation.load(), nullptr);
        EXPECT_EQ(d->mSize, sizeof(void*));
        // With no type functions there is nothing to construct with, so New has to answer null
        // rather than hand out raw storage.
        EXPECT_EQ(d->New(), nullptr);
    }
    EXPECT_EQ(GetMetaClassDescription<VfxGroup*>()->GetCleanTypeName(), "VfxGroup * __ptr64");
}

}  // namespace vfxgroup_test

using namespace vfxgroup_test;

// Gives each test an active scene with the agent "fx". A test calls Make to build a group on that
// agent, changes the group's keys through Set and reads the result from the group, its emitters or
// the scene's manager.
class VfxGroupOnAgent : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // A fatal assertion in the base SetUp just returns from that function, so the failure has
        // to be checked here before the scene is used.
        if (HasFatalFailure()) return;
        SceneRender::Install();
        ParticleManager::Install();
        // Groups with seed 0 would otherwise draw from the running clock. The constant 99 makes
        // the random picks the same on every run.
        VfxGroup::SetCounterSeedSource([]() -> uint32_t { return 99u; });
        StoreScene("fx.scene", {"fx"});
        mpScene = AddNow("fx.scene");
        ASSERT_NE(mpScene, nullptr);
        mpScene->mbActive = true;
        gVfxLogLines = 0;
        SetRenderLogHandler([](const char*, void*) { ++gVfxLogLines; }, nullptr);
    }
    void TearDown() override {
        // The handler goes first, so lines logged during the teardown are not counted. The group
        // is deleted before the set handles and the scene it was built on; after a test that gave
        // its group away mpGroup is null and the delete does nothing.
        SetRenderLogHandler(nullptr, nullptr);
        delete mpGroup;
        mpGroup = nullptr;
        mSets.clear();
        mhGroupSet = Handle<PropertySet>();
        // Takes the constant seed away again, as the source is shared by the whole process and
        // would reach tests outside this fixture.
        VfxGroup::SetCounterSeedSource(nullptr);
        SceneTest::TearDown();
    }

public:
    // An emitter set with every default, switched off unless `on`.
    Handle<PropertySet> EmitterSet(const std::string& name, bool on) {
        auto* set = new PropertySet();
        // BuildDefaultSets fills three sets, but the tests need just the emitter's own. The other
        // two end with this function.
        PropertySet module, material;
        ParticleEmitter::BuildDefaultSets(set, &module, &material);
        set->SetKeyValue(Symbol(ParticleEmitter::kEnabledKey), on);
        // mSets keeps a handle for the length of the test and fixes the order the tests index by:
        // the group's set at 0, then the emitter sets that load, then the child sets.
        mSets.push_back(FiledSet(name, set));
        return mSets.back();
    }
    Handle<PropertySet> GroupSet(const std::string& name) {
        auto* set = new PropertySet();
        VfxGroup::BuildDefaultSet(*set);
        mSets.push_back(FiledSet(name, set));
        return mSets.back();
    }
    // A group of `emitters` emitter sets (the one at `missing` never loads)
    // and `children` child groups; `before` sets group keys first.
    VfxGroup* Make(int32_t emitters, int32_t children = 0, bool on = true, int32_t missing = -1,
                   const std::function<void(PropertySet&)>& before = {}) {
        // Must stay the first set filed, because tests reach emitter i's set as mSets[i + 1]. An
        // emitter given as missing files nothing and moves the later ones down by one.
        mhGroupSet = GroupSet("group.prop");
        PropertySet* set = mhGroupSet.GetObject();
        // Runs before the group exists, so these values are found while the group is being built
        // instead of arriving as a change.
        if (before) before(*set);
        DCArray<Handle<PropertySet>> list;
        for (int32_t i = 0; i < emitters; ++i)
            list.PushBack(i == missing ? Handle<PropertySet>(Symbol("missing_emitter.prop"))
                                       : EmitterSet("emitter" + std::to_string(i) + ".prop", on));
        set->SetKeyValue(Symbol(VfxGroup::kEmitterListKey), list);
        DCArray<Handle<PropertySet>> groups;
        for (int32_t i = 0; i < children; ++i)
            groups.PushBack(GroupSet("child" + std::to_string(i) + ".prop"));
        set->SetKeyValue(Symbol(VfxGroup::kGroupListKey), groups);
        // A new group is empty; registering it on the agent with its set is what builds the
        // emitters and children, so both lists must be in the set by then. The old mpGroup is
        // overwritten, so a test that calls Make twice deletes the first group in between.
        mpGroup = new VfxGroup();
        mpGroup->RegisterPropertyCallbacks(scenetest::Find("fx"), mhGroupSet);
        return mpGroup;
    }
    template <class T>
    void Set(uint64_t key, const T& value) {
        // A changed key leaves its callbacks pending. The flush runs them now, so the group and
        // its emitters have reacted by the time Set returns.
        mhGroupSet.GetObject()->SetKeyValue(Symbol(key), value);
        PropertySet::FlushPendingCallbacks();
    }
    // Dereferences without a check: the index must name an emitter that loaded, since GetEmitter
    // gives null for a missing entry or one out of range.
    ParticleEmitter& E(int32_t i) const { return *mpGroup->GetEmitter(i); }
    ParticleManager* Manager() const {
        return mpScene->GetParticleManager();
    }

    Scene* mpScene = nullptr;
    // Owned by the fixture and deleted in TearDown, unless a test hands it to a node and sets this
    // to null.
    VfxGroup* mpGroup = nullptr;
    Handle<PropertySet> mhGroupSet;
    std::vector<Handle<PropertySet>> mSets;
};

TEST_F(VfxGroupOnAgent, BuildsItsListsAndJoinsTheManager) {
    // Three entries of which the middle one does not load. It keeps its place as a null, so
    // emitter 2 is still found at index 2 and the indexes match the property list.
    ASSERT_NE(Make(3, 2, true, 1), nullptr);
    ASSERT_EQ(mpGroup->GetEmitterCount(), 3);
    EXPECT_NE(mpGroup->GetEmitter(0), nullptr);
    EXPECT_EQ(mpGroup->GetEmitter(1), nullptr);
    EXPECT_NE(mpGroup->GetEmitter(2), nullptr);
    EXPECT_EQ(mpGroup->GetEmitter(-1), nullptr);
    EXPECT_EQ(mpGroup->GetEmitter(3), nullptr);
    EXPECT_EQ(mpGroup->GetGroupCount(), 2);
    ASSERT_NE(Manager(), nullptr);
    // The root and its two children; two live emitters.
    EXPECT_EQ(Manager()->GetVfxGroupCount(), 3);
    EXPECT_EQ(Manager()->GetEmitterCount(), 2);
    EXPECT_EQ(E(0).GetManager(), Manager());
    // Each loaded set is locked while its object lives.
    EXPECT_GT(mSets[1].GetObjectInfo()->mLockCount, 0);
    // Deleting the root takes its children and emitters with it: the manager goes from three
    // groups and two emitters to none. The pointer is cleared so that TearDown does not delete it
    // again.
    delete mpGroup;
    mpGroup = nullptr;
    EXPECT_EQ(Manager()->GetVfxGroupCount(), 0);
    EXPECT_EQ(Manager()->GetEmitterCount(), 0);
}

// A group whose seed is 0 restarts its generator from the low 32 bits of the
// performance counter; under a fixed step from the process's seed sequence,
// so a replay picks the same emitters (the counter standing still, two
// restarts then seed apart).
TEST_F(VfxGroupOnAgent, ASeedOfZeroTakesTheCounterOrUnderAFixedStepTheSequence) {
    // Static because the clock override is a lambda without captures and can reach nothing on the
    // stack.
    static int64_t sCounter = 0;
    os::SetClockOverride([]() -> int64_t { return sCounter; });
    // Removes the fixture's constant 99, which would otherwise stand in for the counter this test
    // is about.
    VfxGroup::SetCounterSeedSource(nullptr);
    // Its destructor puts the real clock and the variable time step back even when an ASSERT
    // leaves the test early.
    struct Restore {
        ~Restore() {
            os::SetClockOverride(nullptr);
            GameEngine::SetFixedTimeStep(0.0f);
        }
    } restore;
    ASSERT_NE(Make(0), nullptr);
    ASSERT_EQ(mpGroup->mRandomSeed, 0);
    // Builds the generator state a restart should reach: the seed in the first word and zeros in
    // the other three.
    const auto seeded = [](uint32_t seed) {
        Random random;
        random.SetSeed(seed, 0, 0, 0);
        return random;
    };
    // Wider than 32 bits on purpose: of 0x4DEADBEEF the leading 4 is dropped and 0xDEADBEEF is
    // left as the seed.
    sCounter = 0x4DEADBEEFll;
    mpGroup->Restart();
    EXPECT_TRUE(mpGroup->mRandom == seeded(0xDEADBEEFu));
    // The clock stays where it is from here on, so a difference between the next two restarts
    // cannot come from the counter.
    GameEngine::SetFixedTimeStep(1.0f / 30.0f);
    mpGroup->Restart();
    const Random first = mpGroup->mRandom;
    mpGroup->Restart();
    EXPECT_FALSE(first == seeded(0xDEADBEEFu));
    EXPECT_FALSE(mpGroup->mRandom == first) << "the sequence moved on";
}

// Each case builds its own group through the fixture passed as t. An ASSERT inside a case returns
// from that lambda alone, so the loop at the end still cleans up and goes on to the next case.
TEST_F(VfxGroupOnAgent, EdgeCases) {
    struct Case {
        const char* mpName;
        std::function<void(VfxGroupOnAgent&)> mRun;
    };
    const Case cases[] = {
        {"without auto re-trigger nothing starts again",
         [](VfxGroupOnAgent& t) {
             t.Make(2);
             t.E(0).SetEmitterEnabled(false);
             for (int i = 0; i < 5; ++i)
                 t.mpGroup->Update(1.0f);
             EXPECT_FALSE(t.E(0).IsActive());
             EXPECT_TRUE(t.E(1).IsActive());
         }},
        {"an enable count of 3 with one emitter enables emitter 0",
         [](VfxGroupOnAgent& t) {
             t.Make(1, 0, false);
             t.Set(kEnableType, EnumEmittersEnableType(EnumEmittersEnableType::eEmittersEnableType_Random));
             t.Set(kEnableCount, int32_t(3));
             EXPECT_FALSE(t.E(0).IsActive());
             // The keys alone start nothing; the emitter was built switched off and the restart
             // makes the pick.
             t.mpGroup->Restart();
             EXPECT_TRUE(t.E(0).IsActive());
             // With a single emitter there is no other one to move to, so the picks stay on index
             // 0 however high the count is.
             EXPECT_EQ(t.mpGroup->mEmitterCursor, 0);
         }},
        {"random picks never repeat the cursor",
         [](VfxGroupOnAgent& t) {
             t.Make(3, 0, false);
             t.Set(kEnableType, EnumEmittersEnableType(EnumEmittersEnableType::eEmittersEnableType_Random));
             t.mpGroup->Restart();
             std::vector<int32_t> seen(3, 0);
             for (int i = 0; i < 60; ++i) {
                 const int32_t before = t.mpGroup->mEmitterCursor;
                 // The enable count is still its default of 1, so each call makes one pick and
                 // leaves the cursor on it. The next pick must land on one of the other two.
                 t.mpGroup->EnableEmitters(true, 0.0f);
                 EXPECT_NE(t.mpGroup->mEmitterCursor, before);
                 ++seen[size_t(t.mpGroup->mEmitterCursor)];
             }
             for (int32_t n : seen)
                 EXPECT_GT(n, 0);
         }},
        {"the index filter reaches one emitter, clearing every emitter",
         [](VfxGroupOnAgent& t) {
             t.Make(3);
             t.Set(kEmitterIndex, int32_t(2));
             t.Set(kGroupStartDelay, 0.5f);
             EXPECT_EQ(t.E(0).mfStartDelay, 0.0f);
             EXPECT_EQ(t.E(1).mfStartDelay, 0.0f);
             EXPECT_EQ(t.E(2).mfStartDelay, 0.5f);
             // Marks the two emitters the filter passed over. The negative delay clears the
             // override, and the 9.0 must vanish from both although the index is still 2.
             t.E(0).mfStartDelay = t.E(1).mfStartDelay = 9.0f;
             t.Set(kGroupStartDelay, -1.0f);
             for (int32_t i = 0; i < 3; ++i)
                 EXPECT_EQ(t.E(i).mfStartDelay, 0.0f) << i;
         }},
        {"key 42 reaches every emitter, key 38 then emitter 2 and child 2",
         [](VfxGroupOnAgent& t) {
             t.Make(3, 3);
             t.Set(VfxGroup::kKeyControlKey, 0.5f);
             for (int32_t i = 0; i < 3; ++i) {
                 EXPECT_EQ(t.E(i).mfKeyControl01, 0.5f);
                 // A child group keeps the value it was handed in its own table of floats; slot 10
                 // is the one for this key.
                 EXPECT_EQ(t.mpGroup->GetGroup(i)->mFloatValues[10], 0.5f);
             }
             // The index key was not touched in this case, so the choice of element 2 comes from
             // the key itself. Elements 0 and 1 keep the 0.5 they got before.
             t.Set(kKeyControl2, 0.25f);
             EXPECT_EQ(t.E(0).mfKeyControl01, 0.5f);
             EXPECT_EQ(t.E(1).mfKeyControl01, 0.5f);
             EXPECT_EQ(t.E(2).mfKeyControl01, 0.25f);
             EXPECT_EQ(t.mpGroup->GetGroup(1)->mFloatValues[10], 0.5f);
             EXPECT_EQ(t.mpGroup->GetGroup(2)->mFloatValues[10], 0.25f);
         }},
        {"white, the zero vector and the empty symbol",
         [](VfxGroupOnAgent& t) {
             t.Make(2, 0, true, -1);
             for (int32_t i = 0; i < 2; ++i) {
                 // Skips the group's set at index 0. The emitters get values unlike the defaults,
                 // so that falling back to their own can be told from a reset.
                 PropertySet* own = t.mSets[size_t(i) + 1].GetObject();
                 own->SetKeyValue(Symbol(kEmitterColor), Color{0.5f, 0.5f, 0.5f, 1.0f});
                 own->SetKeyValue(Symbol(kEmitterVolumeSize), Vector3{4.0f, 4.0f, 4.0f});
                 own->SetKeyValue(Symbol(kEmitterAffectorGroup), Symbol("own"));
             }
             // Lets the emitters take their own values first, so the group's overrides below are
             // laid over them.
             PropertySet::FlushPendingCallbacks();
             t.Set(kColor, Color{1.0f, 0.0f, 0.0f, 1.0f});
             t.Set(kVolumeSize, Vector3{1.0f, 2.0f, 3.0f});
             t.Set(kAffectorGroup, Symbol("smoke"));
             EXPECT_EQ(t.E(1).GetState()->mEffectColor.g, 0.0f);
             EXPECT_EQ(t.E(1).mVolumeSize, (Vector3{1.0f, 2.0f, 3.0f}));
             EXPECT_EQ(t.E(1).GetKey().mAffectorGroup, Symbol("smoke"));
             // White and the zero vector withdraw an override, and the emitters return to their
             // own 0.5 grey and size 4. The symbol behaves differently: the emitters end with the
             // default symbol and not with "own".
             t.Set(kColor, Color{1.0f, 1.0f, 1.0f, 1.0f});
             t.Set(kVolumeSize, Vector3{});
             t.Set(kAffectorGroup, Symbol());
             for (int32_t i = 0; i < 2; ++i) {
                 EXPECT_EQ(t.E(i).GetState()->mEffectColor.g, 0.5f) << i;
                 EXPECT_EQ(t.E(i).mVolumeSize, (Vector3{4.0f, 4.0f, 4.0f})) << i;
                 EXPECT_EQ(t.E(i).GetKey().mAffectorGroup, Symbol()) << i;
             }
         }},
        {"a tri-state gives emitters a flag and children the number",
         [](VfxGroupOnAgent& t) {
             t.Make(1, 1);
             t.Set(kDepthTest, int32_t(0));
             EXPECT_FALSE(t.E(0).GetKey().mbDepthTest);
             EXPECT_EQ(t.mpGroup->GetGroup(0)->mIntValues[9], 0);
             t.Set(kDepthTest, int32_t(1));
             EXPECT_TRUE(t.E(0).GetKey().mbDepthTest);
             // Spoils the flag by hand. If -1 merely left the emitter alone, it would stay false;
             // it has to bring back the emitter's own setting, which is true.
             t.E(0).mKey.mbDepthTest = false;
             t.Set(kDepthTest, int32_t(-1));
             EXPECT_TRUE(t.E(0).GetKey().mbDepthTest);
         }},
        {"keys 8 and 17 keep their ranges",
         [](VfxGroupOnAgent& t) {
             t.Make(1);
             // The count is held at 1 or more: 0 and -3 both give 1, while 4 passes unchanged. The
             // jitter has an upper limit, so 2.5 becomes 1.0.
             t.Set(kEnableCount, int32_t(0));
             EXPECT_EQ(t.mpGroup->mEnableCount, 1);
             t.Set(kEnableCount, int32_t(-3));
             EXPECT_EQ(t.mpGroup->mEnableCount, 1);
             t.Set(kEnableCount, int32_t(4));
             EXPECT_EQ(t.mpGroup->mEnableCount, 4);
             t.Set(kJitter, 2.5f);
             EXPECT_EQ(t.mpGroup->mRetriggerJitter, 1.0f);
         }},
        {"a period of 2 with a jitter of 0.5 sets the timer in (1, 2]",
         [](VfxGroupOnAgent& t) {
             t.Make(1);
             t.Set(kAutoRetrigger, true);
             t.Set(kPeriod, 2.0f);
             t.Set(kJitter, 0.5f);
             // The first update arms the timer. The jitter can take off up to half the period, so
             // the timer lies between 2 * (1 - 0.5) = 1 and 2.
             t.mpGroup->Update(0.1f);
             for (int i = 0; i < 20; ++i) {
                 const float timer = t.mpGroup->mRetriggerTimer;
                 EXPECT_GT(timer, 1.0f);
                 EXPECT_LE(timer, 2.0f);
                 // Steps just past the time that is left, so every turn of the loop checks a
                 // freshly drawn timer.
                 t.mpGroup->Update(timer + 0.01f);
             }
         }},
        {"a run-time rebuild starts from the emitters' own values",
         [](VfxGroupOnAgent& t) {
             t.Make(2);
             t.Set(kGroupStartDelay, 0.5f);
             EXPECT_EQ(t.E(0).mfStartDelay, 0.5f);
             DCArray<Handle<PropertySet>> list;
             list.PushBack(t.EmitterSet("fresh0.prop", true));
             list.PushBack(t.EmitterSet("fresh1.prop", true));
             t.Set(VfxGroup::kEmitterListKey, list);
             ASSERT_EQ(t.mpGroup->GetEmitterCount(), 2);
             // The group still holds 0.5 in slot 3, but the new emitters start from the 0.0 of
             // their own sets. The manager's count of 2 shows that the replaced emitters have left
             // it.
             EXPECT_EQ(t.E(0).mfStartDelay, 0.0f);
             EXPECT_EQ(t.mpGroup->mFloatValues[3], 0.5f);
             EXPECT_EQ(t.Manager()->GetEmitterCount(), 2);
         }},
        {"sequential mode starts the emitters in turn",
         [](VfxGroupOnAgent& t) {
             t.Make(3, 0, false);
             t.Set(kEnableType,
                   EnumEmittersEnableType(EnumEmittersEnableType::eEmittersEnableType_Sequential));
             t.Set(kAutoRetrigger, true);
             t.mpGroup->Restart();
             std::vector<int32_t> started;
             // Checks that exactly one emitter runs and returns its index, or -1 when none does.
             auto running = [&t]() {
                 int32_t which = -1, count = 0;
                 for (int32_t i = 0; i < 3; ++i)
                     if (t.E(i).IsActive()) which = i, ++count;
                 EXPECT_EQ(count, 1);
                 return which;
             };
             started.push_back(running());
             for (int i = 0; i < 5; ++i) {
                 // Switching the running emitter off lets the next update trigger the group again,
                 // which starts the next one in turn.
                 t.E(started.back()).SetEmitterEnabled(false);
                 t.mpGroup->Update(0.1f);
                 started.push_back(running());
             }
             // The turn goes downwards and wraps: after 0 comes 2, then 1, then 0 again.
             EXPECT_EQ(started, (std::vector<int32_t>{0, 2, 1, 0, 2, 1}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        c.mRun(*this);
        // The next case files the same names again, so this group and the handles to its sets are
        // dropped first, the group before the sets it uses.
        delete mpGroup;
        mpGroup = nullptr;
        mSets.clear();
        mhGroupSet = Handle<PropertySet>();
    }
}

TEST_F(VfxGroupOnAgent, AChildListNamingASetOnThePathStaysNull) {
    Make(1);
    Handle<PropertySet> middle = GroupSet("middle.prop");
    DCArray<Handle<PropertySet>> up;
    // Makes a loop one level down: middle lists the root's set. The root then lists itself and
    // middle, which covers both a direct and an indirect repeat.
    up.PushBack(mhGroupSet);
    middle.GetObject()->SetKeyValue(Symbol(VfxGroup::kGroupListKey), up);
    DCArray<Handle<PropertySet>> children;
    children.PushBack(mhGroupSet);
    children.PushBack(middle);
    Set(VfxGroup::kGroupListKey, children);
    ASSERT_EQ(mpGroup->GetGroupCount(), 2);
    EXPECT_EQ(mpGroup->GetGroup(0), nullptr);
    ASSERT_NE(mpGroup->GetGroup(1), nullptr);
    EXPECT_EQ(mpGroup->GetGroup(1)->GetGroupCount(), 1);
    EXPECT_EQ(mpGroup->GetGroup(1)->GetGroup(0), nullptr);
    // One line for each refused entry, the root under itself and the root under middle. What
    // remains is the root and middle, so the manager counts 2.
    EXPECT_EQ(gVfxLogLines, 2);
    EXPECT_EQ(Manager()->GetVfxGroupCount(), 2);
}

TEST_F(VfxGroupOnAgent, AParticleEventHandsItsValuesToTheGroup) {
    Make(2);
    Agent* agent = scenetest::Find("fx");
    // From here the node deletes the group. FindOnAgent finds it through the node, so a group that
    // was just registered on the agent is not enough for this test.
    ASSERT_TRUE(agent->GetNode()->AddObjData(mpGroup, Symbol()));
    VfxGroup* group = mpGroup;
    mpGroup = nullptr;  // the node owns it now
    EXPECT_EQ(VfxGroup::FindOnAgent(agent), group);
    // The 3.0 ends up as the speed scale and the 2.0 as the parent size. The two colours are
    // multiplied per channel: red 1.0 * 0.5 and green 0.5 * 1.0 both give 0.5.
    ParticleEmitter::TriggerEffectAgent(agent, Vector3{1, 2, 3}, Vector3{0, 0, 1}, 3.0f, 2.0f,
                                        Color{1.0f, 0.5f, 1.0f, 1.0f}, Color{0.5f, 1.0f, 1.0f, 1.0f}, false);
    EXPECT_EQ(group->mSpawnScaleB, 2.0f);
    EXPECT_EQ(group->mSpawnScaleC, 3.0f);
    for (int32_t i = 0; i < 2; ++i) {
        const ParticleEmitter& e = *group->GetEmitter(i);
        EXPECT_EQ(e.mfParentSize, 2.0f);
        EXPECT_EQ(e.mfSpeedScale, 3.0f);
        EXPECT_EQ(e.mTint.r, 0.5f);
        EXPECT_EQ(e.mTint.g, 0.5f);
        EXPECT_TRUE(e.IsActive());
        // The emitters are running and the trigger flags are down again on both emitters and
        // group, so the event was used up within the call.
        EXPECT_FALSE(e.mbTriggered);
    }
    EXPECT_FALSE(group->mbTriggered);
    // A source index reads the group's emitter.
    ParticleEmitter& second = *group->GetEmitter(1);
    EXPECT_EQ(second.GetManager(), Manager());
}

TEST_F(VfxGroupOnAgent, TheManagerRunsTheGroupsAfterTheEmittersAndDetachesThem) {
    Make(1, 0, true);
    Set(kAutoRetrigger, true);
    Set(kSeed, int32_t(5));
    E(0).SetEmitterEnabled(false);
    // One pass of the manager is enough: the emitter switched off above is running again
    // afterwards, without the test calling Update on the group.
    SceneRender::UpdateParticleSystems(mpScene, 0.1f);
    EXPECT_TRUE(E(0).IsActive());
    EXPECT_EQ(E(0).mRandomSeed, 5);
    // The group outlives this call and is deleted in TearDown, so its destructor then runs with a
    // null manager and a null agent.
    Manager()->Shutdown();
    EXPECT_EQ(mpGroup->mpParticleManager, nullptr);
    EXPECT_EQ(mpGroup->mpAgent.get(), nullptr);
    EXPECT_EQ(Manager()->GetVfxGroupCount(), 0);
}

TEST_F(VfxGroupOnAgent, ACopyThroughTheDescriptionOwnsNothing) {
    Make(2, 1);
    Set(kGroupStartDelay, 0.5f);
    MetaClassDescription* type = GetMetaClassDescription<VfxGroup>();
    void* fresh = type->New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(static_cast<VfxGroup*>(fresh)->mbEnabled);
    EXPECT_EQ(static_cast<VfxGroup*>(fresh)->mEnableWeight, -1.0f);
    // Destroy ends the object but keeps its storage, and CopyConstruct builds the copy in that
    // same storage. Delete further down ends the copy and frees the memory.
    type->Destroy(fresh);
    type->CopyConstruct(fresh, mpGroup);
    auto* copy = static_cast<VfxGroup*>(fresh);
    EXPECT_EQ(copy->mFloatValues[3], 0.5f);
    EXPECT_EQ(copy->mpAgent.get(), mpGroup->mpAgent.get());
    // The copy takes the list of emitter sets but none of the emitters or children made from it.
    // Deleting the copy therefore cannot delete the source's objects.
    EXPECT_EQ(copy->mEmitterProps.GetSize(), 2);
    EXPECT_EQ(copy->GetEmitterCount(), 0);
    EXPECT_EQ(copy->GetGroupCount(), 0);
    type->Delete(fresh);
    EXPECT_EQ(mpGroup->GetEmitterCount(), 2);
    // Still the root and its child: the copy neither added itself to the manager nor took the
    // source out.
    EXPECT_EQ(Manager()->GetVfxGroupCount(), 2);
    EXPECT_EQ(Manager()->GetEmitterCount(), 2);
    // The source still reacts to its keys.
    Set(kGroupStartDelay, 0.25f);
    EXPECT_EQ(E(1).mfStartDelay, 0.25f);
}

TEST(VfxGroupModuleFile, HoldsTheSixtySevenKeysWithTheirDefaults) {
    PropertySet set;
    VfxGroup::BuildDefaultSet(set);
    std::set<uint64_t> keys;
    set.GetKeys(keys, false);
    // Equal keys fall together in a std::set, so two rows sharing a key would bring the size below
    // the row count.
    EXPECT_EQ(keys.size(), 67u);
    EXPECT_EQ(VfxGroupKeys::kRowCount, 67);
    EXPECT_EQ(VfxGroupKeys::kRows[0].mKey, 0xDF2C01C74EDC72FCull);
    EXPECT_EQ(VfxGroupKeys::kRows[66].mKey, 0x3BCEA6A5C4ED4945ull);
    EXPECT_STREQ(VfxGroupKeys::kFiles[0].mpName, "module_vfx_group.prop");
    // The variables read below start with values other than the expected ones, so a read that
    // reports success without writing is caught. The local search keeps the check to this set's
    // own keys.
    int32_t count = 0;
    ASSERT_TRUE(set.GetKeyValue(Symbol(kEnableCount), count, PropertySet::eSearch_Local));
    EXPECT_EQ(count, 1);
    EnumK7LightEnvGroup env;
    ASSERT_TRUE(set.GetKeyValue(Symbol(0x8E4F49D9BEEA4418ull), env, PropertySet::eSearch_Local));
    EXPECT_EQ(env.mVal, -2);
    EnumEmitterTriggerEnable trigger;
    ASSERT_TRUE(set.GetKeyValue(Symbol(0x7017C99C2634168Bull), trigger, PropertySet::eSearch_Local));
    EXPECT_EQ(trigger.mVal, 4);
    Quaternion rotation{1, 1, 1, 1};
    ASSERT_TRUE(set.GetKeyValue(Symbol(0x6EED08D461836E46ull), rotation, PropertySet::eSearch_Local));
    EXPECT_EQ(rotation.w, 1.0f);
    EXPECT_EQ(rotation.x, 0.0f);
    float zero = 1.0f;
    ASSERT_TRUE(set.GetKeyValue(Symbol(0x15269DE8DCA5BFDEull), zero, PropertySet::eSearch_Local));
    EXPECT_EQ(zero, 0.0f);
}

// A group whose seed is 0 restarts its generator from the low 32 bits of
// the performance counter read during the restart.
TEST(VfxGroupSeed, AZeroSeedRestartsFromThePerformanceCounter) {
    // Without this a seed source left installed would be used in place of the counter.
    VfxGroup::SetCounterSeedSource(nullptr);
    VfxGroup group;
    // The value read inside Restart is not visible, but it lies between these two readings.
    const int64_t before = os::QueryPerformanceCounter();
    group.Restart();
    const int64_t after = os::QueryPerformanceCounter();
    const uint32_t low = uint32_t(uint64_t(before));
    // Draws from a copy, so the group's own generator does not advance.
    Random drawn = group.mRandom;
    const uint32_t first = drawn.NextUInt(), second = drawn.NextUInt();
    bool found = false;
    // Tries every counter value in the bracket until one seeds the same sequence. The sum wraps at
    // 32 bits just as cutting the counter down does: low 0xFFFFFFFF with d = 1 gives 0.
    for (uint64_t d = 0; d <= uint64_t(after - before) && !found; ++d) {
        Random probe;
        probe.SetSeed(low + uint32_t(d), 0, 0, 0);
        // Two draws in a row must match, which makes a chance hit far less likely than one would.
        found = probe.NextUInt() == first && probe.NextUInt() == second;
    }
    EXPECT_TRUE(found);
}

// The forwarding call: -1 reaches every non-null element, an index the one
// element there, an index outside the array (or a negative other than -1)
// none.
TEST(VfxGroupForwarding, ForEachChildCallReachesAllOrTheAddressedElement) {
    // The array tested is {a, null, b}: mFirst and mLast say whether a and b are reached. Index 1
    // addresses the null in the middle and must be passed over without a call.
    struct Case {
        int32_t mIndex;
        bool mFirst, mLast;
    };
    const Case cases[] = {
        {-1, true, true}, {0, true, false}, {1, false, false}, {2, false, true}, {3, false, false}, {-2, false, false},
    };
    for (const Case& c : cases) {
        // New groups for each case, whose scale starts at 1.0; a value still at 1.0 afterwards
        // means the call did not reach that group.
        VfxGroup a, b;
        DCArray<VfxGroup*> children;
        children.PushBack(&a);
        children.PushBack(nullptr);
        children.PushBack(&b);
        VfxGroup::ForEachChildCall(children, &VfxGroup::SetSpawnScaleA, 7.0f, c.mIndex);
        EXPECT_EQ(a.mSpawnScaleA, c.mFirst ? 7.0f : 1.0f) << c.mIndex;
        EXPECT_EQ(b.mSpawnScaleA, c.mLast ? 7.0f : 1.0f) << c.mIndex;
        // The elements are addresses of groups on the stack, so the array is emptied while they
        // are still alive.
        children.Clear();
    }
}
