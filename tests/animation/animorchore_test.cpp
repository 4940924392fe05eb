// AnimOrChore in scripts: pushed as the table of its chore's record when the
// chore is there, else of its animation's; set from a record of either type;
// and a chore loaded by name keeps a handle on itself.
#include <lua.h>

#include "choretest.h"
#include "gameengine/animation/animorchore.h"
#include "script/scriptresourcetest.h"

namespace animorchore_test {
namespace {

// The fixture writes a chore, an animation and a property set by name, and the tests reach them
// through handles or script tables and compare HandleObjectInfo records, not contents. Pushing is
// checked by table identity on the Lua stack, and setting by what the two handles of an
// AnimOrChore hold afterwards. SetUp runs the base first, because the files go through its
// WriteFile and the script state is its own. TearDown works in reverse: it unloads the three
// resources, clears the script hooks, and lets the base finish last.
class AnimOrChoreScripts : public ScriptResourceTest {
protected:
    void SetUp() override {
        ScriptResourceTest::SetUp();
        choretest::SetUpTypes();
        // The hooks outlive the fixture object, so TearDown has to clear both the services and the
        // registered type again.
        AnimOrChore::InstallScriptHooks();

        Chore chore;
        chore.FindOrAddAgent("Bob");
        WriteFile("idle.chore", choretest::FileOf(chore));
        Animation animation;
        choretest::AddValue(animation, choretest::FloatValue("wave", {0.0f, 1.0f}));
        WriteFile("wave.anm",
                  choretest::StreamFile([&](MetaStream& s) { choretest::Serialize(animation, s); }));
        PropertySet set;
        StoreSet("other.prop", set);
    }
    void TearDown() override {
        // The cache owns what it loaded until it is unloaded.
        for (const char* name : {"idle.chore", "wave.anm", "other.prop"}) {
            // A test may have loaded only some of the names, so both a missing record and a record
            // with no loaded object are passed over.
            HandleBase loaded;
            HandleObjectTable::FindHandle(loaded, ResourceAddress(Symbol(name)));
            if (HandleObjectInfo* info = loaded.GetObjectInfo(); info && info->GetLoadedObject())
                info->Unload();
        }
        // Both registrations are cleared while the script state still stands, so a later test
        // starts without the AnimOrChore hooks.
        ScriptHooks::SetAnimOrChoreServices({});
        ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
        ScriptResourceTest::TearDown();
    }

    static Handle<Chore> ChoreNamed(const char* name) {
        return Handle<Chore>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Chore>());
    }
    static Handle<Animation> AnimationNamed(const char* name) {
        return Handle<Animation>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Animation>());
    }
    // Whether the value pushes as the record's table (nil for no record).
    bool PushesAs(AnimOrChore& value, HandleObjectInfo* info) {
        // The value is pushed first and the expected entry second, which puts them at -2 and -1
        // for the raw comparison.
        ScriptManager::PushValue(L, &value, GetMetaClassDescription<AnimOrChore>());
        if (info)
            ScriptManager::PushHandleObjectInfo(L, info);
        else
            lua_pushnil(L);
        // Raw equality asks for the very same table, not one with equal fields. The type test is
        // needed too: two nils are raw-equal, so a record that wrongly pushed nil on both sides
        // would pass without it.
        const bool same = lua_rawequal(L, -1, -2) && (info ? lua_istable(L, -1) : lua_isnil(L, -1));
        lua_settop(L, 0);
        return same;
    }
};

TEST_F(AnimOrChoreScripts, PushesTheChoreWhenItIsThereElseTheAnimation) {
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    const Handle<Animation> animation = AnimationNamed("wave.anm");
    // Both objects must load here, otherwise the cases below would test absence rather than the
    // choice between the two.
    ASSERT_NE(chore.GetObject(), nullptr);
    ASSERT_NE(animation.GetObject(), nullptr);

    const struct {
        const char* what;
        Handle<Chore> chore;
        Handle<Animation> animation;
        HandleObjectInfo* pushed;
    } cases[] = {
        {"both", chore, animation, chore.GetObjectInfo()},
        {"a chore", chore, {}, chore.GetObjectInfo()},
        {"an animation", {}, animation, animation.GetObjectInfo()},
        {"a chore that is not there", ChoreNamed("missing.chore"), animation, animation.GetObjectInfo()},
        {"nothing", {}, {}, nullptr},
    };
    // The fourth case carries a chore handle that is not empty but names no stored file, so the
    // choice must rest on whether the chore can be had, not on whether the handle is set.
    for (const auto& c : cases) {
        AnimOrChore value;
        value.mhChore = c.chore;
        value.mhAnim = c.animation;
        EXPECT_TRUE(PushesAs(value, c.pushed)) << c.what;
    }
}

TEST_F(AnimOrChoreScripts, TakesAChoreOrAnAnimationRecordAndRefusesOthers) {
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    const Handle<Animation> animation = AnimationNamed("wave.anm");
    const Handle<PropertySet> other = scripttest::NamedSet("other.prop");
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();

    // One value goes through all the steps on purpose: each step starts from what the one before
    // left, which shows the emptied handle after the second and the untouched one after the
    // refusal.
    AnimOrChore value;
    ScriptManager::PushHandleObjectInfo(L, chore.GetObjectInfo());
    ASSERT_TRUE(ScriptManager::GetValue(L, -1, &value, type));
    EXPECT_EQ(value.mhChore.GetObjectInfo(), chore.GetObjectInfo());
    EXPECT_TRUE(value.mhAnim.IsEmpty());

    ScriptManager::PushHandleObjectInfo(L, animation.GetObjectInfo());
    ASSERT_TRUE(ScriptManager::GetValue(L, -1, &value, type));
    EXPECT_EQ(value.mhAnim.GetObjectInfo(), animation.GetObjectInfo());
    EXPECT_TRUE(value.mhChore.IsEmpty()) << "the other handle is emptied";

    // A property set's record is a valid record of the wrong type, so the refusal comes from the
    // type and not from a missing object.
    ScriptManager::PushHandleObjectInfo(L, other.GetObjectInfo());
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &value, type));
    EXPECT_EQ(value.mhAnim.GetObjectInfo(), animation.GetObjectInfo()) << "left as it was";
    lua_settop(L, 0);

    // Straight from a record: the empty one empties both.
    EXPECT_TRUE(AnimOrChore::SetFromInfo(&value, nullptr));
    EXPECT_TRUE(value.IsEmpty());
}

TEST_F(AnimOrChoreScripts, AChoreLoadedByNameKnowsItsOwnRecord) {
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    Chore* loaded = chore.GetObject();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetHandleToSelf().GetObjectInfo(), chore.GetObjectInfo());
    // The one agent is what SetUp stored, which proves the object was read from the file.
    ASSERT_EQ(loaded->GetNumAgents(), 1);
    EXPECT_EQ(loaded->GetAgent(0)->GetAgentName(), String("Bob"));

    // With both files present the operation succeeds. Changing only the animation to a missing
    // name makes it fail, even though the chore can still be loaded.
    AnimOrChore value;
    value.mhChore = ChoreNamed("idle.chore");
    value.mhAnim = AnimationNamed("wave.anm");
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr,
                                     MetaOperation_LoadDependentResources, nullptr),
              eMetaOp_Succeed);
    value.mhAnim = AnimationNamed("missing.anm");
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr,
                                     MetaOperation_LoadDependentResources, nullptr),
              eMetaOp_Fail);
}

}  // namespace
}  // namespace animorchore_test
