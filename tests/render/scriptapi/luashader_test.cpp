// The light-group, shader, mesh and material script functions driven from
// Lua over a scene whose hero carries a mesh render object drawing two
// meshes (two mesh instances), the first of two materials: the texture keys
// they write, the light groups, the texture swaps and overrides on the mesh
// render object, the mesh facts and material checksums, the global LOD scale
// and the rows that have no effect on this platform.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/scriptapi/luamesh.h"
#include "gameengine/render/scriptapi/luashader.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialqueries.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "scene/scenetest.h"

namespace luashader_test {

// It is a global because luaStoneTexture is a plain C function that Lua calls with nothing but its
// state, so it cannot reach a fixture member. SetUp fills it before any chunk runs and TearDown
// clears it, or the handle would outlive the test that made it.
Handle<K7Texture> gStoneTexture;

// Pushes the stone texture's handle script object.
int luaStoneTexture(lua_State* L) { return ScriptPushHandle(L, gStoneTexture); }

// Registers the object in the handle object table under the given name, with the class description
// taken from T. That registration is what lets a chunk name the object by a plain string, such as
// 'body.d3dmesh', with no resource file behind it.
template <class T>
Handle<T> ShaderFiled(const char* name, T* object) {
    Handle<T> handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, object, GetMetaClassDescription<T>(), true, &symbol);
    return handle;
}

// The file name is what the handle is filed under and mName is the texture's own name, so the two
// are passed separately. Scripts here reach the texture filed as "moss.d3dtx" both as 'moss' and
// as 'moss.d3dtx'.
Handle<K7Texture> FiledTexture(const char* file, const char* name) {
    auto* texture = new K7Texture();
    texture->mName = name;
    return ShaderFiled(file, texture);
}

// Holds the blend mode and nothing else. MeshGetAlphaMode reports it by slot, and GetMeshAlphaMode
// reads it back from the set's handle.
Handle<PropertySet> FiledMaterial(const char* name, int32_t blendMode) {
    auto* set = new PropertySet();
    BlendMode mode;
    mode.mVal = blendMode;
    set->SetKeyValue(kMaterialPropBlendMode, mode);
    return ShaderFiled(name, set);
}

// Each handle becomes one material slot, in the order of the vector, and that order is the index
// MeshGetAlphaMode takes and the order MeshGetMaterials returns. An empty vector gives a mesh
// without slots. No geometry is filled in; the vertex count is just the number stored here.
Handle<D3DMesh> FiledMesh(const char* name, uint32_t vertices, const std::vector<Handle<PropertySet>>& materials) {
    auto* mesh = new D3DMesh();
    mesh->mMeshData.mVertexCount = vertices;
    for (const Handle<PropertySet>& material : materials)
        mesh->mMeshData.mMaterials.AddDefault()->mhMaterial = material;
    return ShaderFiled(name, mesh);
}

}  // namespace luashader_test

using namespace luashader_test;

// Every test starts from one scene with two agents: "hero", which carries a mesh render object,
// and "plain", which has none and so shows what a function does when there is nothing to draw.
// Tests run Lua chunks against the scene, then look at the property sets and at mpMesh directly.
class ShaderFunctions : public SceneTest {
protected:
    void SetUp() override {
        // The functions are bound before the fixture makes its state.
        LuaShader::BindScriptFunctions();
        LuaMesh::BindScriptFunctions();
        SceneTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the steps below would go on with a fixture that is only half made.
        if (HasFatalFailure()) return;
        // Has to come before GiveMesh, which reads the current quality level to mark the render
        // object as prepared.
        RenderConfig::Initialize();
        StoreScene("shader.scene", {"hero", "plain"});
        mpScene = AddNow("shader.scene");
        ASSERT_NE(mpScene, nullptr);
        lua_register(L, "StoneTexture", &luaStoneTexture);
        gStoneTexture = FiledTexture("stone.d3dtx", "stone");
        mhMoss = FiledTexture("moss.d3dtx", "moss");
        // Slot 0 is the normal blend mode and slot 1 the alpha one; the alpha mode and material
        // tests rely on this order and on the count of 120 vertices.
        mhBody = FiledMesh("body.d3dmesh", 120,
                           {FiledMaterial("body_skin.prop", BlendMode::eNormal),
                            FiledMaterial("body_glass.prop", BlendMode::eAlpha)});
        mhHat = FiledMesh("hat.d3dmesh", 8, {});
        // Comes last because it uses the scene, both mesh handles and the render configuration
        // made above.
        mpMesh = GiveMesh("hero");
    }
    // Runs even when SetUp stopped early, so each step has to cope with things that were never
    // made. The handles are let go first, while the render configuration and the base fixture's
    // state still exist. Shutdown may also be a repeated call, since the LOD scale test shuts the
    // configuration down itself.
    void TearDown() override {
        gStoneTexture.Clear();
        mhMoss.Clear();
        mhBody.Clear();
        mhHat.Clear();
        RenderConfig::Shutdown();
        SceneTest::TearDown();
    }

    static Agent* Hero() { return scenetest::Find("hero"); }
    // Where the agent's own keys are written: new keys of its agent set go
    // to the set its redirect names.
    static PropertySet* Own(const char* agent) {
        // Neither the agent nor its set is checked for null, so the name must be that of an agent
        // in the scene.
        return scenetest::Find(agent)->mhAgentProps.GetObject()->GetRedirectTarget();
    }
    // A different set from the one Own returns: light groups are written here, while texture keys
    // and the constant alpha go to Own. Tests check both to see that a function picked the right
    // one.
    static PropertySet* SceneProps(const char* agent) {
        return Agent::GetSceneProperties(scenetest::Find(agent)).GetObject();
    }

    // The hero's mesh render object over the body and the hat, its two mesh
    // instances already built for the current quality level.
    RenderObject_Mesh* GiveMesh(const char* agent) {
        auto* object = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        object->mhMesh = mhBody;
        object->mMeshList.PushBack(mhHat);
        // One instance for each mesh, the main mesh first and then the list, so the instances
        // agree with mhMesh and mMeshList. ShaderSetLightGroup is expected to write one entry for
        // each of these instances.
        for (const Handle<D3DMesh>& mesh : {mhBody, mhHat}) {
            object->mMeshInstanceList.push_back(std::make_unique<RenderObject_Mesh::MeshInstance>());
            object->mMeshInstanceList.back()->mhD3DMesh = mesh;
        }
        // The object is marked as prepared by hand, for the quality level in force, instead of
        // going through a real preparation. The check of IsPreparedFor below fails here if these
        // fields are no longer enough, before the tests give misleading results.
        object->mbPreparedToDraw = true;
        object->mQualityLevel = RenderConfig::GetQualityLevel();
        object->mLightingModel = 1;
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the object.
        EXPECT_TRUE(object->IsPreparedFor(RenderConfig::GetQualityLevel()));
        EXPECT_NE(scenetest::Find(agent)->GetNode()->AddObjData(object, Symbol()), nullptr);
        return object;
    }

    // For chunks whose results do not matter: the stack is emptied afterwards. Tests that read
    // results call luaL_dostring themselves. A failed chunk ends Run but not the calling test,
    // which carries on to its own checks.
    void Run(const std::string& chunk) {
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << chunk << ": " << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    Scene* mpScene = nullptr;
    // A plain pointer to the object attached to the hero's node. The fixture never deletes it.
    RenderObject_Mesh* mpMesh = nullptr;
    Handle<K7Texture> mhMoss;
    Handle<D3DMesh> mhBody;
    Handle<D3DMesh> mhHat;
};

TEST_F(ShaderFunctions, TextureKeysAreTheTexturesNameWithoutItsExtensionOverTheSuffix) {
    // The longest name allowed. Its row adds ".d3dtx" and still expects a key, which shows that
    // the limit applies to the name after the ending is dropped.
    const std::string longest(LuaShader::kMaxTextureNameBytes, 'a');
    const struct {
        std::string call;
        std::string key;
        float value;
    } cases[] = {
        {"ShaderSetMoveU('hero', 'wall.d3dtx', 0.5)", "wall - Move U", 0.5f},
        {"ShaderSetMoveU('hero', 'wall', 0.25)", "wall - Move U", 0.25f},
        // Only the exact lower-case ending is dropped.
        {"ShaderSetMoveU('hero', 'wall.D3DTX', 0.75)", "wall.D3DTX - Move U", 0.75f},
        {"ShaderSetMoveU('hero', 'wall.d3dtx.bak', 1)", "wall.d3dtx.bak - Move U", 1.0f},
        {"ShaderSetMoveV('hero', 'wall', 2)", "wall - Move V", 2.0f},
        {"ShaderSetScaleU('hero', 'wall', 3)", "wall - Scale U", 3.0f},
        {"ShaderSetScaleV('hero', 'wall', 4)", "wall - Scale V", 4.0f},
        {"ShaderSetRotate('hero', 'wall', 5)", "wall - Rotate", 5.0f},
        // A texture handle is named by its texture.
        {"ShaderSetRotate('hero', StoneTexture(), 6)", "stone - Rotate", 6.0f},
        {"ShaderSetMoveU('hero', '" + longest + ".d3dtx', 7)", longest + " - Move U", 7.0f},
    };
    // The rows share one property set and build on each other. Each has its own value, so a value
    // left by an earlier row cannot pass for a later one: the first two rows write the same key,
    // and reading 0.25 after 0.5 proves that the name without the ending reaches it too.
    for (const auto& c : cases) {
        Run(c.call);
        const float* value = Own("hero")->GetKeyValue<float>(Symbol(c.key.c_str()), false);
        ASSERT_NE(value, nullptr) << c.call;
        EXPECT_EQ(*value, c.value) << c.call;
    }
    // Rules out that the upper-case row found its value under the stripped key.
    EXPECT_NE(Symbol("wall - Move U"), Symbol("wall.D3DTX - Move U"));

    // Written nowhere: a name past the key buffer, a missing agent.
    const int32_t keys = Own("hero")->GetNumKeys(false);
    // One byte over the limit, where the longest accepted name above is exactly on it.
    const std::string tooLong(LuaShader::kMaxTextureNameBytes + 1, 'a');
    Run("ShaderSetMoveU('hero', '" + tooLong + "', 1)");
    EXPECT_EQ(Own("hero")->GetKeyValue<float>(Symbol((tooLong + " - Move U").c_str()), false), nullptr);
    Run("ShaderSetMoveU('nobody', 'wall', 1)");
    // The count also catches a new key written under some name the test did not think to look up.
    EXPECT_EQ(Own("hero")->GetNumKeys(false), keys);

    // A texture argument that does not load has the empty name: the key is
    // the suffix alone.
    const struct {
        const char* call;
        const char* key;
        float value;
    } unloaded[] = {
        {"ShaderSetMoveU('hero', 12, 8)", " - Move U", 8.0f},
        {"ShaderSetScaleV('hero', nil, 9)", " - Scale V", 9.0f},
        {"ShaderSetRotate('hero', {}, 10)", " - Rotate", 10.0f},
    };
    for (const auto& c : unloaded) {
        Run(c.call);
        const float* value = Own("hero")->GetKeyValue<float>(Symbol(c.key), false);
        ASSERT_NE(value, nullptr) << c.call;
        EXPECT_EQ(*value, c.value) << c.call;
    }
    // Extending the empty symbol by the suffix gives the same symbol as making one from the suffix
    // text, so a key built piece by piece from an empty name is the key looked up above.
    Symbol concatenated;
    Symbol().Concat(concatenated, " - Move U");
    EXPECT_EQ(concatenated, Symbol(" - Move U"));

    // Hiding stores the negation under the visibility key.
    Run("ShaderHideTexture('hero', 'wall.d3dtx', true)");
    const bool* visible = Own("hero")->GetKeyValue<bool>(Symbol("wall - Visible"), false);
    ASSERT_NE(visible, nullptr);
    EXPECT_FALSE(*visible);
    Run("ShaderHideTexture('hero', 'wall', false)");
    // The call leaves out the ending and still flips the value stored by the call before it, so
    // both spellings share one visibility key.
    EXPECT_TRUE(*Own("hero")->GetKeyValue<bool>(Symbol("wall - Visible"), false));
}

TEST_F(ShaderFunctions, LightGroupsAreWrittenOnlyWhenTheSetChanges) {
    const Symbol key("Light Groups");
    PropertySet* scene = SceneProps("hero");
    ASSERT_NE(scene, nullptr);
    // The group comes from a parent set, so the scene properties see it without holding a local
    // key. That makes it possible to tell "already in the set" from "written here".
    auto* parent = new PropertySet();
    parent->SetKeyValue(key, Set<Symbol>{Symbol("inherited")});
    const Handle<PropertySet> parentHandle = ShaderFiled("groups_parent.prop", parent);
    scene->AddParent(parentHandle);

    // Already held through the parent: nothing is written.
    Run("LightAddGroup('hero', 'inherited')");
    // FindLocalKey does not look at parents, so null means that no local copy was made even though
    // the group is visible through the parent.
    EXPECT_EQ(scene->FindLocalKey(key), nullptr);
    // Not held: nothing to remove, nothing written.
    Run("LightRemoveGroup('hero', 'torch')");
    EXPECT_EQ(scene->FindLocalKey(key), nullptr);

    // The first real change writes the whole resulting set locally: {inherited} seen through the
    // parent plus torch gives {inherited, torch}, not torch alone.
    Run("LightAddGroup('hero', 'torch')");
    const Set<Symbol>* groups = scene->GetKeyValue<Set<Symbol>>(key, false);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(*groups, (Set<Symbol>{Symbol("inherited"), Symbol("torch")}));
    // The parent still holds "inherited", yet the result is {torch}: the local value stands in
    // place of the parent's and is not merged with it.
    Run("LightRemoveGroup('hero', 'inherited')");
    EXPECT_EQ(*scene->GetKeyValue<Set<Symbol>>(key, false), Set<Symbol>{Symbol("torch")});
    // The agent's own set is never touched; a missing agent does nothing.
    Run("LightAddGroup('nobody', 'torch')");
    EXPECT_EQ(Own("hero")->FindLocalKey(key), nullptr);
    // The parent belongs to this test alone, so it is detached before the fixture takes the scene
    // down.
    scene->RemoveParent(parentHandle);
}

TEST_F(ShaderFunctions, TheLightGroupMapsEveryMeshInstanceInTheSetTheArgumentsChoose) {
    const Symbol key("Render Lighting Groups");
    const struct {
        const char* call;
        // Which set the call should write: the scene properties when true, the agent's own set
        // when false.
        bool sceneProps;
        const char* group;
    } cases[] = {
        {"ShaderSetLightGroup('hero', 'street')", true, "street"},
        {"ShaderSetLightGroup('hero', 'inside', false)", false, "inside"},
        {"ShaderSetLightGroup('hero', 'hall', true)", true, "hall"},
        // The flag counts only as the third of exactly three arguments.
        {"ShaderSetLightGroup('hero', 'porch', false, 1)", true, "porch"},
    };
    for (const auto& c : cases) {
        PropertySet* target = c.sceneProps ? SceneProps("hero") : Own("hero");
        ASSERT_NE(target, nullptr);
        // An unrelated entry is put into the map first, to prove that the call adds to the map and
        // does not replace it. The local search keeps inherited values out of the copy that is
        // written back.
        Map<Symbol, Symbol> before;
        target->GetKeyValue(key, before, PropertySet::eSearch_Local);
        before[Symbol("kept.d3dmesh")] = Symbol("kept");
        target->SetKeyValue(key, before);
        Run(c.call);
        const Map<Symbol, Symbol>* groups = target->GetKeyValue<Map<Symbol, Symbol>>(key, false);
        ASSERT_NE(groups, nullptr) << c.call;
        // Both instances are keyed by their mesh's name. Entries from earlier rows stay in the
        // same set, so a call that wrote to the wrong set would show: if the last row followed its
        // false flag, the scene properties would still say "hall" where "porch" is expected.
        const Map<Symbol, Symbol> expected{{Symbol("body.d3dmesh"), Symbol(c.group)},
                                           {Symbol("hat.d3dmesh"), Symbol(c.group)},
                                           {Symbol("kept.d3dmesh"), Symbol("kept")}};
        EXPECT_EQ(*groups, expected) << c.call;
    }
    // Without a mesh render object nothing is written.
    Run("ShaderSetLightGroup('plain', 'street', false)");
    // The call passes false as its third argument, so the agent's own set is the one that would
    // have been written.
    EXPECT_EQ(Own("plain")->FindLocalKey(key), nullptr);
}

TEST_F(ShaderFunctions, SwapsAndOverridesGoToTheMeshRenderObjectAndRestoreClearsThem) {
    // Clears the dirty flags before the call, so the answer is about this call alone and not about
    // what an earlier one left set.
    const auto dirtyAfter = [&](const char* call) {
        mpMesh->mRenderDirty = 0;
        Run(call);
        return (mpMesh->mRenderDirty & RenderObject_Mesh::eDirty_TextureOverrides) != 0;
    };
    // The first texture need not load: only its name is used.
    EXPECT_TRUE(dirtyAfter("ShaderSwapTexture('hero', 'wall.d3dtx', 'moss')"));
    // The override is filed under "wall", the name without its ending, while the replacement given
    // as 'moss' has to resolve to a real texture.
    ASSERT_EQ(mpMesh->mTextureOverridesByName.size(), 1u);
    EXPECT_EQ(mpMesh->mTextureOverridesByName[Symbol("wall")], mhMoss);
    EXPECT_TRUE(dirtyAfter("ShaderOverrideTexture('hero', StoneTexture(), 'moss.d3dtx')"));
    EXPECT_EQ(mpMesh->mTextureOverridesByName[Symbol("stone")], mhMoss);
    // The override for all textures is kept apart from the ones by name, as a single entry at
    // index 0.
    EXPECT_TRUE(dirtyAfter("ShaderOverrideAllTextures('hero', StoneTexture())"));
    ASSERT_EQ(mpMesh->mTextureOverridesByIndex.size(), 1u);
    EXPECT_EQ(mpMesh->mTextureOverridesByIndex[0], gStoneTexture);

    // A replacement that does not load, a missing agent or mesh object: nothing.
    for (const char* call : {"ShaderSwapTexture('hero', 'roof', 'missing')",
                             "ShaderOverrideAllTextures('hero', 'missing')", "ShaderSwapTexture('plain', 'roof', 'moss')",
                             "ShaderSwapTexture('nobody', 'roof', 'moss')", "ShaderRestoreAllTextures('plain')"})
        EXPECT_FALSE(dirtyAfter(call)) << call;
    // Still just "wall" and "stone": none of the calls above added an entry for 'roof'.
    EXPECT_EQ(mpMesh->mTextureOverridesByName.size(), 2u);

    // One call empties both the overrides by name and the ones by index.
    EXPECT_TRUE(dirtyAfter("ShaderRestoreAllTextures('hero')"));
    EXPECT_TRUE(mpMesh->mTextureOverridesByName.empty());
    EXPECT_TRUE(mpMesh->mTextureOverridesByIndex.empty());
}

TEST_F(ShaderFunctions, ConstantAlphaNeedsAMeshRenderObject) {
    const Symbol key("Render Constant Alpha");
    Run("ShaderSetAlphaBuffer('hero', 0.25)");
    // The value is stored as given; 0.25 has an exact binary form, so comparing for equality is
    // sound.
    const float* alpha = Own("hero")->GetKeyValue<float>(key, false);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(*alpha, 0.25f);
    Run("ShaderSetAlphaBuffer('plain', 0.25)");
    EXPECT_EQ(Own("plain")->FindLocalKey(key), nullptr);
}

// The rows with no effect on this platform: their results, and the hero's
// sets and mesh render object as they were.
TEST_F(ShaderFunctions, TheRowsWithoutAnEffectGiveTheirFixedAnswers) {
    // Taken before the calls, so that the comparison at the end shows any key added to either set.
    const int32_t ownKeys = Own("hero")->GetNumKeys(false);
    const int32_t sceneKeys = SceneProps("hero")->GetNumKeys(false);
    // The expected results are joined by commas. An empty string means the function returned no
    // value at all, which is not the same as "nil", one returned nil.
    const struct {
        const char* chunk;
        const char* results;
    } cases[] = {
        {"return DbgListShaders('wall')", ""},
        {"return DbgListShaders()", ""},
        {"return ShaderAdjustAlphaBuffer('hero', 0.5)", ""},
        {"return ShaderGetAverageAlphaBuffer('hero', 'wall')", "1"},
        {"return ShaderGetAverageAlphaBuffer()", "1"},
        {"return ShaderOverrideAllToonOutlineColors('hero', {r = 1, g = 0, b = 0, a = 1})", ""},
        {"return ShaderOverrideLightMapTexture('hero', 'wall', 'moss')", ""},
        {"return ShaderOverrideLightMapTextures('hero', 'wall', 'moss', true)", ""},
        {"return ShaderOverrideLightMapTexturesInScene('shader.scene', 'wall', 'moss')", ""},
        {"return ShaderRestoreAllTexturesFromTable('hero', {})", ""},
        {"return ShaderRestoreAllToonOutlineColorsFromTable('hero')", ""},
        {"return ShaderSetRenderScale('hero', 'wall', {x = 2, y = 2, z = 2})", ""},
        {"return ShaderSetToonOutlineColor('hero', 'wall', {r = 1, g = 0, b = 0, a = 1})", ""},
        {"return MeshSetAlphaMode('body.d3dmesh', 0, 1)", ""},
        {"return MeshSetDiffuseTexture('body.d3dmesh', 'moss')", ""},
        {"return MeshGetDiffuseTexture('body.d3dmesh')", "nil"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.chunk), LUA_OK) << c.chunk << ": " << lua_tostring(L, -1);
        std::string results;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            if (i > 1) results += ",";
            results += lua_isnil(L, i) ? "nil" : luaL_tolstring(L, i, nullptr);
            // luaL_tolstring pushes the text it makes, and nil takes the other branch and pushes
            // nothing. Without this pop the stack would grow with each value, and the loop, which
            // asks for the top every time, would not end.
            if (!lua_isnil(L, i)) lua_pop(L, 1);
        }
        EXPECT_EQ(results, c.results) << c.chunk;
        lua_settop(L, 0);
    }
    EXPECT_EQ(Own("hero")->GetNumKeys(false), ownKeys);
    EXPECT_EQ(SceneProps("hero")->GetNumKeys(false), sceneKeys);
    EXPECT_TRUE(mpMesh->mTextureOverridesByName.empty());
    EXPECT_TRUE(mpMesh->mTextureOverridesByIndex.empty());
    // MeshSetAlphaMode above asked for mode 1 on slot 0. The slot still has the normal mode it was
    // made with, so the call changed nothing.
    EXPECT_EQ(GetMeshAlphaMode(mhBody->mMeshData.mMaterials[0].mhMaterial), BlendMode::eNormal);
}

TEST_F(ShaderFunctions, MeshFactsFromTheMeshData) {
    // 'body_skin.prop' exists but is a property set and not a mesh, so it counts as 0 vertices
    // just like a missing name. Slot 2 is one past the body's last. A mesh without materials gives
    // an empty table, while a missing mesh gives nil.
    const struct {
        const char* chunk;
        const char* expected;
    } cases[] = {
        {"return MeshGetVertCount('body.d3dmesh')", "120"},
        {"return MeshGetVertCount('hat')", "8"},
        {"return MeshGetVertCount('missing.d3dmesh')", "0"},
        {"return MeshGetVertCount('body_skin.prop')", "0"},
        {"return MeshGetAlphaMode('body.d3dmesh', 0)", "0"},
        {"return MeshGetAlphaMode('body.d3dmesh', 1)", "1"},
        {"return MeshGetAlphaMode('body.d3dmesh', 2)", "nil"},
        {"return MeshGetAlphaMode('body.d3dmesh', -1)", "nil"},
        {"return MeshGetAlphaMode('missing.d3dmesh', 0)", "nil"},
        {"return #MeshGetMaterials('body.d3dmesh')", "2"},
        {"return #MeshGetMaterials('hat.d3dmesh')", "0"},
        {"return MeshGetMaterials('missing.d3dmesh')", "nil"},
    };
    // The table above spells the modes as the texts "0" and "1", so the enumeration values they
    // stand for are pinned first.
    ASSERT_EQ(BlendMode::eNormal, 0);
    ASSERT_EQ(BlendMode::eAlpha, 1);
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.chunk), LUA_OK) << c.chunk << ": " << lua_tostring(L, -1);
        // Exactly one value, so a "nil" in the table is a nil that was really returned and not the
        // lack of a result.
        ASSERT_EQ(lua_gettop(L), 1) << c.chunk;
        EXPECT_EQ(std::string(lua_isnil(L, 1) ? "nil" : luaL_tolstring(L, 1, nullptr)), c.expected) << c.chunk;
        lua_settop(L, 0);
    }
    // The materials' handles, in slot order.
    ASSERT_EQ(luaL_dostring(L, "return MeshGetMaterials('body.d3dmesh')"), LUA_OK);
    const char* const names[] = {"body_skin.prop", "body_glass.prop"};
    for (int i = 0; i < 2; ++i) {
        // Lua tables count from 1, so slot i of the mesh is at i + 1.
        lua_rawgeti(L, 1, i + 1);
        const HandleBase material = ScriptManager::GetResourceHandle(L, -1, GetMetaClassDescription<PropertySet>());
        EXPECT_EQ(material.GetObjectName(), Symbol(names[i])) << names[i];
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
}

TEST_F(ShaderFunctions, MaterialChecksumsOfEveryPassAsLowerCaseHexadecimal) {
    auto* set = new PropertySet();
    // CreateKey hands back untyped storage inside the set, which is then filled in place through
    // the cast pointer.
    auto* data = static_cast<K7MaterialData*>(
        set->CreateKey(kMaterialPropMaterialData, GetMetaClassDescription<K7MaterialData>()));
    ASSERT_NE(data, nullptr);
    // Two compiled entries with three and two passes, expected as one flat list of five in the
    // same order. The all-ones value would turn negative if it were taken as signed, and 0x106 has
    // to come out as "106", without leading zeros.
    const std::vector<std::vector<uint64_t>> entries = {{0x5A1D000000000100ull, 0x106ull, 0xFFFFFFFFFFFFFFFFull},
                                                        {0xABCDEFull, 0x1ull}};
    for (const std::vector<uint64_t>& crcs : entries) {
        K7MaterialCompiledData* compiled = data->mCompiledData2.AddDefault();
        for (uint64_t crc : crcs)
            compiled->mPasses.AddDefault()->mMaterialCrc = crc;
    }
    const Handle<PropertySet> material = ShaderFiled("crcs.prop", set);
    scenetest::ExpectLuaTrue(L,
                             "local t = MaterialGetCrcs('crcs.prop', true) return #t == 5 and "
                             "table.concat(t, ' ') == '5a1d000000000100 106 ffffffffffffffff abcdef 1'");
    // A set without material data, and no set.
    scenetest::ExpectLuaTrue(L, "local t = MaterialGetCrcs('body_skin.prop') return type(t) == 'table' and next(t) == nil");
    scenetest::ExpectLuaTrue(L, "local t = MaterialGetCrcs('missing.prop') return type(t) == 'table' and next(t) == nil");
}

TEST_F(ShaderFunctions, TheGlobalLODScaleReadsBackClamped) {
    // Values outside 0 to 100 come back as the nearer end: 250 reads as 100 and -1 as 0. A value
    // inside the range, and 100 itself, come back unchanged.
    const struct {
        float stored;
        float read;
    } cases[] = {{250.0f, 100.0f}, {-1.0f, 0.0f}, {2.5f, 2.5f}, {100.0f, 100.0f}};
    for (const auto& c : cases) {
        const std::string chunk = "MeshSetGlobalLODScale(" + std::to_string(c.stored) + ") return MeshGetGlobalLODScale()";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << chunk;
        EXPECT_EQ(float(lua_tonumber(L, -1)), c.read) << chunk;
        lua_settop(L, 0);
    }
    // Without a render configuration nothing is stored and 1 is read.
    RenderConfig::Shutdown();
    // 5 lies inside the allowed range, so reading 1 cannot be the result of clamping.
    ASSERT_EQ(luaL_dostring(L, "MeshSetGlobalLODScale(5) return MeshGetGlobalLODScale()"), LUA_OK);
    EXPECT_EQ(float(lua_tonumber(L, -1)), 1.0f);
    lua_settop(L, 0);
}
