// The agent render, animation, mover and movie script functions, and the
// render area's two camera functions, driven from Lua over a scene whose
// agents carry what each reaches: an animation manager with controllers, a
// mesh render object whose first mesh has materials of given blend modes, a
// movie render object over a stand-in media engine.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/render/scriptapi/luaagentrender.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/scene/scriptapi/luacamera.h"
#include "gameengine/scene/rendermodules/moviemodule.h"
#include "scene/scenetest.h"

namespace luaagentrender_test {

// Answers fixed times and records the seeks.
class MediaEngineDouble final : public media::Player {
public:
    // The receiver is not kept, so this engine sends the player no events; the movie test writes
    // the player's state itself.
    bool Initialize(media::Receiver*) override { return true; }
    void SetSource(const char16_t*) override {}
    void Play() override {}
    void Pause() override {}
    void SetVolume(double) override {}
    // A seek is only written down: GetCurrentTime goes on answering 2.5, so a test has to look in
    // mSeeks to see that one arrived.
    void SetCurrentTime(double seconds) override { mSeeks.push_back(seconds); }
    // 2.5 and 40 are exact in binary and differ from 0, the answer without an open video, so a
    // check can tell the two cases apart.
    double GetCurrentTime() override { return 2.5; }
    double GetDuration() override { return 40.0; }
    bool GetNativeVideoSize(uint32_t*, uint32_t*) override { return false; }
    bool OnVideoStreamTick(int64_t*) override { return false; }
    bool TransferVideoFrame(gpu::Texture*, uint32_t, uint32_t) override { return false; }
    void ReadAudio(float*, uint32_t) override {}
    void Shutdown() override {}

    std::vector<double> mSeeks;
};

// The engine made last, not owned: the unique_ptr handed to the player owns it, so this pointer is
// good only while the player keeps its engine.
MediaEngineDouble* gEngine = nullptr;
std::unique_ptr<media::Player> MakeEngine() {
    auto engine = std::make_unique<MediaEngineDouble>();
    gEngine = engine.get();
    return engine;
}

// The handle the script function MeshHandle pushes.
Handle<D3DMesh> gMeshHandle;

// What the mover stand-in was told, as "agent on" or "agent off".
std::vector<std::string> gMoverCalls;
// The agent's name is read without a check, so the caller must pass a real agent. The 'nobody'
// case of the mover test relies on the script function making no call for an unknown name.
void RecordMover(Agent* agent, bool enable) {
    gMoverCalls.push_back(std::string(agent->GetName().c_str()) + (enable ? " on" : " off"));
}

}  // namespace luaagentrender_test

using namespace luaagentrender_test;

// Three agents with fixed parts: "hero" gets what a test reaches for, "screen" the movie or an
// animation manager without controllers, and "plain" none of these, so that it stands for an agent
// lacking the module asked for. "nobody", used in the scripts, is not in the scene.
class AgentRenderFunctions : public SceneTest {
protected:
    void SetUp() override {
        // The functions are bound before the fixture makes its state.
        LuaAgentRender::BindScriptFunctions();
        SceneTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would run on a half-made fixture.
        if (HasFatalFailure()) return;
        StoreScene("render.scene", {"hero", "screen", "plain"});
        mpScene = AddNow("render.scene");
        ASSERT_NE(mpScene, nullptr);
        // These globals outlive a test; cleared here, a non-null engine or a recorded call can
        // only come from the test now running.
        gEngine = nullptr;
        gMoverCalls.clear();
        HLSPlayer_MediaEngine::SetEngineFactory(&MakeEngine);
        // Defined in the fixture's Lua state, hence after the base SetUp. The checks use it for
        // times, where a small rounding on the way to Lua must not count.
        ASSERT_EQ(luaL_dostring(L, "function Near(a, b) return math.abs(a - b) < 1e-4 end"), LUA_OK);
    }
    // The enabler, the camera input switches and the engine factory are static and would carry
    // over into the next test. The mover test begins by expecting that no enabler is installed.
    // The factory stays in place until the base fixture has taken the scene down.
    void TearDown() override {
        LuaAgentRender::SetMoverEnabler(nullptr);
        RenderObject_Mesh::SetCameraUserInputPreference(false);
        RenderObject_Mesh::SetCameraUserInputEnabled(false);
        SceneTest::TearDown();
        HLSPlayer_MediaEngine::SetEngineFactory(nullptr);
    }

    // The agent must be in the scene: the result of Find is used without a check.
    static Node* NodeOf(const char* agent) { return scenetest::Find(agent)->GetNode(); }

    // A set filed under the name, holding one key.
    template <class T>
    static Handle<PropertySet> FiledSet(const char* name, Symbol key, const T& value) {
        auto* set = new PropertySet();
        set->SetKeyValue(key, value);
        Handle<PropertySet> handle;
        const Symbol symbol(name);
        HandleObjectTable::AddCacheObject(handle, set, GetMetaClassDescription<PropertySet>(), true, &symbol);
        return handle;
    }
    // A mesh filed under the name, of materials with these blend modes.
    static Handle<D3DMesh> FiledMesh(const char* name, const std::vector<int32_t>& blendModes) {
        auto* mesh = new D3DMesh();
        for (size_t i = 0; i < blendModes.size(); ++i) {
            BlendMode mode;
            mode.mVal = blendModes[i];
            // The index keeps the names apart, so each material is filed as a set of its own: the
            // second material of "mixed.d3dmesh" becomes "mixed.d3dmesh_1.prop". With no blend
            // modes the loop does not run and the mesh has no materials.
            const std::string material = std::string(name) + "_" + std::to_string(i) + ".prop";
            mesh->mMeshData.mMaterials.AddDefault()->mhMaterial =
                FiledSet(material.c_str(), kMaterialPropBlendMode, mode);
        }
        Handle<D3DMesh> handle;
        const Symbol symbol(name);
        HandleObjectTable::AddCacheObject(handle, mesh, GetMetaClassDescription<D3DMesh>(), true, &symbol);
        return handle;
    }
    // The agent's mesh render object, its first mesh instance drawing the mesh.
    RenderObject_Mesh* GiveMesh(const char* agent, const Handle<D3DMesh>& mesh) {
        auto* object = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        // An empty handle leaves the instance list empty, which is a different case from an
        // instance whose mesh has no materials.
        if (!mesh.IsEmpty()) {
            object->mMeshInstanceList.push_back(std::make_unique<RenderObject_Mesh::MeshInstance>());
            object->mMeshInstanceList.back()->mhD3DMesh = mesh;
        }
        // Added under the default symbol, the same one the alpha test passes to RemoveObjData to
        // take the object away again.
        EXPECT_NE(NodeOf(agent)->AddObjData(object, Symbol()), nullptr);
        return object;
    }
    RenderObject_HLSMovie* GiveMovie(const char* agent) {
        // The object gets its player holder from the movie module; the tests reach the player
        // through GetHolder()->mPlayer.
        auto* movie = new RenderObject_HLSMovie(Ptr<Scene>(mpScene), MovieModule::CreatePlayerHolder());
        EXPECT_TRUE(NodeOf(agent)->AddObjDataEntry(movie, GetMetaClassDescription<RenderObject_HLSMovie>(),
                                                   Symbol()));
        return movie;
    }
    static void GiveControllers(const char* agent, const std::vector<int32_t>& priorities) {
        // True makes the manager when the agent has none, even for an empty priority list. That is
        // how "screen" comes to have a manager without controllers while "plain" has no manager.
        AnimationManager* manager = AnimationManager::GetForAgent(scenetest::Find(agent), true);
        for (int32_t priority : priorities) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->SetPriority(priority);
            manager->mpControllers.insert(controller);
        }
    }

    Scene* mpScene = nullptr;
};

TEST_F(AgentRenderFunctions, ControllersAndTheirHighestPriority) {
    GiveControllers("hero", {-5, 3});
    GiveControllers("screen", {});
    // Compared here: a Lua constant of the lowest integer trips Lua's own
    // table code under the undefined-behaviour checker.
    const struct {
        const char* agent;
        // The lowest integer stands for "no controller". It is -2^31, a power of two that a float
        // holds exactly, so the equality check below needs no tolerance.
        float priority;
    } priorities[] = {{"'hero'", 3.0f},
                      {"'screen'", float(INT32_MIN)},
                      {"'plain'", float(INT32_MIN)},
                      {"'nobody'", float(INT32_MIN)},
                      {"", float(INT32_MIN)}};
    for (const auto& p : priorities) {
        // The names in the table bring their own Lua quotes, so 'hero' lands in the call as a
        // string literal.
        const std::string chunk =
            std::string("return AgentGetPriorityOfHighestPriorityContoller(") + p.agent + ")";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << chunk;
        // Exactly one value must come back. The count works because the stack is emptied at the
        // end of each pass.
        EXPECT_EQ(lua_gettop(L), 1) << chunk;
        EXPECT_EQ(float(lua_tonumber(L, -1)), p.priority) << chunk;
        lua_settop(L, 0);
    }
    // The length operator sees only the array part of a table, so the 'nobody' check uses next,
    // which finds a key of any kind. Comparing t[1] with t[2] compares table identity: two
    // controllers must give two different tables.
    const char* const checks[] = {
        "return #AgentGetControllers('screen') == 0 and #AgentGetControllers('plain') == 0",
        "return next(AgentGetControllers('nobody')) == nil",
        "local t = AgentGetControllers('hero') return #t == 2 and type(t[1]) == 'table' and t[1] ~= t[2]",
    };
    for (const char* check : checks)
        scenetest::ExpectLuaTrue(L, check);
    // Each entry is the controller's own script value.
    ASSERT_EQ(luaL_dostring(L, "return AgentGetControllers('hero')[1]"), LUA_OK);
    // The pointer is taken while the script value is still on the stack. The manager holds its own
    // reference to the controller, so it can be used after the stack is cleared.
    PlaybackController* first = LuaGetPlaybackController(L, -1);
    lua_settop(L, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AnimationManager::GetForAgent(scenetest::Find("hero"), false)->mpControllers.begin()->get(),
              first);
}

TEST_F(AgentRenderFunctions, AlphaBlendedTextureFromTheFlagOrTheFirstMeshsMaterials) {
    struct Case {
        const char* name;
        std::vector<int32_t> modes;
        bool flag;
        bool expected;
    };
    // In "mixed" only the second material is eAlpha, so looking at the first alone would miss it.
    // "opaque" shows that eAlphaTest and eAlphaAdd do not count as alpha blended, and "flagged"
    // that the flag is enough when the material is eNormal.
    const Case cases[] = {
        {"mixed.d3dmesh", {BlendMode::eNormal, BlendMode::eAlpha}, false, true},
        {"opaque.d3dmesh", {BlendMode::eNormal, BlendMode::eAlphaTest, BlendMode::eAlphaAdd}, false, false},
        {"flagged.d3dmesh", {BlendMode::eNormal}, true, true},
        {"bare.d3dmesh", {}, false, false},
        {"", {}, false, false},  // no mesh instance at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderObject_Mesh* mesh = GiveMesh("hero", *c.name ? FiledMesh(c.name, c.modes) : Handle<D3DMesh>());
        mesh->mbHasAlpha = c.flag;
        ASSERT_EQ(luaL_dostring(L, "return AgentHasAlphaBlendedTexture('hero')"), LUA_OK);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, c.expected);
        lua_settop(L, 0);
        // Each pass adds a new render object to the same agent. Left in place, the one from
        // "mixed" could still be found and answer true for "opaque".
        ASSERT_TRUE(NodeOf("hero")->RemoveObjData<RenderObject_Mesh>(Symbol()));
    }
    // Only the first mesh counts; no render object, or no agent, is false.
    RenderObject_Mesh* mesh = GiveMesh("hero", FiledMesh("first.d3dmesh", {BlendMode::eNormal}));
    mesh->mMeshInstanceList.push_back(std::make_unique<RenderObject_Mesh::MeshInstance>());
    mesh->mMeshInstanceList.back()->mhD3DMesh = FiledMesh("second.d3dmesh", {BlendMode::eAlpha});
    // "not" would also accept nil; the two comparisons with false require a real boolean when
    // there is no render object or no agent.
    for (const char* check : {"return not AgentHasAlphaBlendedTexture('hero')",
                              "return AgentHasAlphaBlendedTexture('plain') == false",
                              "return AgentHasAlphaBlendedTexture() == false"})
        scenetest::ExpectLuaTrue(L, check);
}

TEST_F(AgentRenderFunctions, ResettingTheSkeletonRebuildsTheFirstMeshOnlyForASkeleton) {
    Handle<D3DMesh> handle = FiledMesh("body.d3dmesh", {BlendMode::eNormal});
    RenderObject_Mesh* mesh = GiveMesh("hero", handle);
    mesh->mbPreparedToDraw = true;
    Handle<Skeleton> skeleton;
    const Symbol name("hero.skl");
    // Filed with its extension, while the last case asks for plain 'hero' and expects the rebuild:
    // the script function finds a skeleton by its name without ".skl".
    HandleObjectTable::AddCacheObject(skeleton, new Skeleton(), GetMetaClassDescription<Skeleton>(), true,
                                      &name);
    struct Case {
        const char* chunk;
        // Seen through mbPreparedToDraw: a rebuild is taken to have happened when the flag, set
        // before the call, is false after it.
        bool rebuilt;
    };
    const Case cases[] = {
        {"AgentResetSkeletonHomogenousInfo('hero')", false},
        {"AgentResetSkeletonHomogenousInfo('hero', 'missing.skl')", false},
        // A handle of another type is no skeleton.
        {"AgentResetSkeletonHomogenousInfo('hero', MeshHandle())", false},
        {"AgentResetSkeletonHomogenousInfo('nobody', 'hero.skl')", false},
        {"AgentResetSkeletonHomogenousInfo('hero', 'hero')", true},
    };
    gMeshHandle = handle;
    // Lua takes a plain function pointer, so the lambda can capture nothing and the handle has to
    // travel through a global. The returned number tells Lua how many values were pushed.
    lua_register(L, "MeshHandle", [](lua_State* state) {
        lua_settop(state, 0);
        return ScriptPushHandle(state, gMeshHandle);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        // Set again for each case, since a rebuild clears it and the next case would otherwise
        // look rebuilt before its call.
        mesh->mbPreparedToDraw = true;
        ASSERT_EQ(luaL_dostring(L, c.chunk), LUA_OK) << lua_tostring(L, -1);
        lua_settop(L, 0);
        EXPECT_EQ(!mesh->mbPreparedToDraw, c.rebuilt);
        // The meshes held are the ones held before.
        EXPECT_TRUE(mesh->mhMesh.IsEmpty());
        EXPECT_EQ(mesh->mMeshList.GetSize(), 0);
    }
    EXPECT_TRUE(mesh->mMeshInstanceList.front()->mhD3DMesh == handle);
    // The global outlives the test, so its hold on the mesh is dropped before the fixture is taken
    // down.
    gMeshHandle.Clear();
}

TEST_F(AgentRenderFunctions, MovieStatusTimeAndSeeking) {
    RenderObject_HLSMovie* movie = GiveMovie("screen");
    HLSPlayer_MediaEngine& player = movie->GetHolder()->mPlayer;
    // No open video: the neutral answers, and a seek goes nowhere.
    for (const char* check : {"local s, t = MovieGetStatus('screen') return s == 'none' and t == 0",
                              "return MovieGetDuration('screen') == 0 and MovieGetTime('screen') == 0",
                              "MovieSetTime('screen', 4) return true"})
        scenetest::ExpectLuaTrue(L, check);
    // Opening is what makes the engine, through the factory set in SetUp. The address is not
    // loaded, as the double ignores SetSource.
    player.Open(String("movie.m3u8"));
    ASSERT_NE(gEngine, nullptr);
    struct Case {
        int32_t state;
        const char* name;
    };
    // States 0 to 8 each have their own name; 9 and -1 lie just outside on either side and must
    // fall back to "none".
    const Case states[] = {{0, "none"},    {1, "error"},  {2, "preparing"}, {3, "buffering"},
                           {4, "playing"}, {5, "paused"}, {6, "finished"},  {7, "stopped"},
                           {8, "slow"},    {9, "none"},   {-1, "none"}};
    for (const Case& c : states) {
        player.mState = c.state;
        // With a video open the time is 2.5 in every state, even those reported as "none", unlike
        // the 0 given before Open. select('#') counts the returned values, so a third one would
        // fail the check even if it were nil.
        const std::string chunk = std::string("local s, t = MovieGetStatus('screen') return s == '") +
                                  c.name +
                                  "' and Near(t, 2.5) and select('#', MovieGetStatus('screen')) == 2";
        scenetest::ExpectLuaTrue(L, chunk.c_str());
    }
    for (const char* check :
         {"return MovieGetDuration('screen') == 40 and Near(MovieGetTime('screen'), 2.5)",
          "MovieSetTime('screen', 12.5) MovieSetTime('plain', 3) MovieSetTime('nobody', 3) "
          "return true",
          "local s, t = MovieGetStatus('plain') return s == 'none' and t == 0",
          "return MovieGetDuration('nobody') == 0 and MovieGetTime() == 0"})
        scenetest::ExpectLuaTrue(L, check);
    // Only one seek arrives. The one to 4 came before any engine existed, and those for 'plain'
    // and 'nobody' have no movie to reach.
    EXPECT_EQ(gEngine->mSeeks, std::vector<double>({12.5}));
}

TEST_F(AgentRenderFunctions, MoverCameraInputAndNavigationChore) {
    // Without a mover module nothing happens; with one, each agent's call.
    scenetest::ExpectLuaTrue(L, "AgentEnableMover('hero', true) return true");
    LuaAgentRender::SetMoverEnabler(&RecordMover);
    scenetest::ExpectLuaTrue(L,
                             "AgentEnableMover('hero', true) AgentEnableMover('plain') "
                             "AgentEnableMover('nobody', true) return true");
    // A left-out second argument counts as false, giving "plain off". The unknown agent adds no
    // entry, nor does the first call, made before an enabler was installed.
    EXPECT_EQ(gMoverCalls, std::vector<std::string>({"hero on", "plain off"}));
    // The agent mover's own enabler, as the render area installs it.
    LuaAgentRender::SetMoverEnabler(&Mover::EnableForAgent);
    scenetest::ExpectLuaTrue(L, "AgentEnableMover('hero', false) return true");
    // False asks for an existing mover only, so a non-null result shows that the script call made
    // it, although that call was switching the mover off.
    Mover* mover = Mover::GetForAgent(scenetest::Find("hero"), false);
    ASSERT_NE(mover, nullptr) << "made when missing";
    EXPECT_EQ(mover->GetAgent(), scenetest::Find("hero"));
    EXPECT_TRUE(mover->mFlags & Mover::eDisabled);
    scenetest::ExpectLuaTrue(L, "AgentEnableMover('hero', true) return true");
    EXPECT_FALSE(mover->mFlags & Mover::eDisabled);

    struct InputCase {
        bool preference;
        const char* call;
        bool on;
    };
    // Input goes on only when both the preference and the argument allow it. The argument follows
    // Lua truth: 1 is on, a missing one is off. The enabled state is not reset between rows, so
    // the third row starts from the second's "on" and has to turn it off.
    const InputCase inputs[] = {{false, "CameraSetUserInputEnabled(true)", false},
                                {true, "CameraSetUserInputEnabled(true)", true},
                                {true, "CameraSetUserInputEnabled()", false},
                                {true, "CameraSetUserInputEnabled(1)", true},
                                {true, "CameraSetUserInputEnabled(false)", false}};
    for (const InputCase& c : inputs) {
        RenderObject_Mesh::SetCameraUserInputPreference(c.preference);
        ASSERT_EQ(luaL_dostring(L, c.call), LUA_OK);
        EXPECT_EQ(RenderObject_Mesh::IsCameraUserInputEnabled(), c.on) << c.call << " " << c.preference;
    }

    // The chore key holds the chore's handle, or an empty one.
    Chore* chore = new Chore();
    Handle<Chore> handle;
    const Symbol name("orbit.chore");
    HandleObjectTable::AddCacheObject(handle, chore, GetMetaClassDescription<Chore>(), true, &name);
    // Written where the agent set's new keys go.
    PropertySet* props = scenetest::Find("hero")->mhAgentProps.GetObject()->GetRedirectTarget();
    const Symbol key = LuaCamera::NavCamKeys::kChore;
    ASSERT_EQ(luaL_dostring(L, "CameraSetNavChore('hero', 'orbit')"), LUA_OK);
    // Asserted first because the next checks use the pointer directly. 'orbit' finds the chore
    // filed as "orbit.chore".
    ASSERT_NE(props->GetKeyValue<AnimOrChore>(key, false), nullptr);
    EXPECT_TRUE(props->GetKeyValue<AnimOrChore>(key, false)->mhChore == handle);
    // The key already holds the chore from the call before. A name that finds no chore must empty
    // that value and leave the key in place, rather than keep the old chore.
    ASSERT_EQ(luaL_dostring(L, "CameraSetNavChore('hero', 'orbit.prop')"), LUA_OK);
    EXPECT_TRUE(props->GetKeyValue<AnimOrChore>(key, false)->IsEmpty());
    ASSERT_EQ(luaL_dostring(L, "CameraSetNavChore('nobody', 'orbit')"), LUA_OK);
    // The call for an unknown agent must raise no error and must not write the key to another
    // agent's properties; "plain" was given no chore, so its set has to be without the key.
    EXPECT_FALSE(scenetest::Find("plain")->mhAgentProps.GetObject()->ExistKey(key, false));
}
