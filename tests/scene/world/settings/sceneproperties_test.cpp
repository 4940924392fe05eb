// Scene properties: the initial settings, clamped and flagged keys, change
// notices to render objects told once, engine-wide audio scales, the
// time-scale notice, render priority order, and a destroyed scene agent.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "scene/scenetest.h"

namespace sceneproperties_test {

// Drives live scenes through the keys of their agent's property set and checks what arrives in the
// scene's fields, its render objects and the engine-wide state. The fixture stores a module set
// and an agent class, installs the scene properties and opens scenes built on them. Most checks
// follow one path: a key is written, the pending callbacks are flushed, and the field behind the
// key is read. The recorders at namespace scope and the audio scales outlive a single scene, so
// they are reset around the tests. The later tests also make key callbacks directly, with no
// property set between, to check their class, argument type and equality.
const char* const kSceneAgentClass = "class_sceneagent.prop";

// Counts what the scene tells it.
class CountingObject : public SceneRenderObject {
public:
    // Keeps the call count beside the latest arguments, so a notice that was held back (count
    // unchanged) can be told from one repeated with the same flags.
    void SetDirty(uint32_t flags, int32_t level) override {
        ++mCalls;
        mLastFlags = flags;
        mLastLevel = level;
    }
    int32_t mCalls = 0;
    uint32_t mLastFlags = 0;
    int32_t mLastLevel = 0;
};

// One entry per notice, in the order they came. The pointers are not owned and serve only for
// comparison.
std::vector<Scene*> gTimeScaled;
int32_t gPhysicsLoads = 0;

// Has no object to write to, so the result goes to a variable at namespace scope that the fixture
// clears.
void RecordTimeScale(Scene* scene) { gTimeScaled.push_back(scene); }

// The class of a delegate as its source names it.
std::string DelegateClassName(const FunctionBase* callback) {
    int status = 0;
    // The typeid of a dereferenced pointer gives the class of the object itself, not FunctionBase.
    // It throws on a null pointer, so callers assert that the callback exists first. With no
    // buffer passed in, the demangler allocates the text with malloc, which is why std::free
    // releases it below.
    char* text = abi::__cxa_demangle(typeid(*callback).name(), nullptr, nullptr, &status);
    // A name that cannot be demangled becomes an empty string, which then fails the caller's
    // comparison. Freeing a null text does nothing, so both outcomes share the same exit.
    std::string name = status == 0 && text ? text : "";
    std::free(text);
    return name;
}

// Scans the table by index and returns the first match, or -1 when the key is not there. The table
// name is turned into a std::string because comparing two char pointers would compare addresses.
// Entries with a null name are passed over.
int32_t KeyIndexOf(const char* key) {
    for (int32_t i = 0; i < SceneProperties::GetKeyCount(); ++i)
        if (const char* name = SceneProperties::GetKeyName(i); name && std::string(name) == key) return i;
    return -1;
}
// Ignores both arguments: it only shows that the import step was reached, and reports success.
bool CountPhysicsLoad(Scene*, const PhysicsData&) {
    ++gPhysicsLoads;
    return true;
}

}  // namespace sceneproperties_test

using namespace sceneproperties_test;

class SceneProperty : public SceneTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the lines below already store sets and change the
        // services it works with.
        SceneTest::SetUp();
        gTimeScaled.clear();
        gPhysicsLoads = 0;
        // The scales belong to the engine, not to a scene, so a value left by an earlier test
        // would show up in the checks for the initial 1.0.
        SceneProperties::ResetAudioScales();
        PropertySet module;
        StoreSet("module_scene.prop", module);
        PropertySet agentClass;
        // The agent class names the module set as its parent, so a scene agent built on this class
        // also counts as one that has the scene module.
        agentClass.AddParent(scripttest::NamedSet("module_scene.prop"));
        // Half volume differs from the initial scale of 1.0, so a test can see whether opening a
        // scene applied the key.
        agentClass.SetKeyValue(Symbol("Scene Audio: Music"), 0.5f);
        StoreSet(kSceneAgentClass, agentClass);
        SceneProperties::Install();
        // Takes the current services, replaces two slots and sets them back, so the other slots
        // keep what they held before.
        Scene::Services services = Scene::GetServices();
        services.mpTimeScaleChanged = &RecordTimeScale;
        services.mpLoadPhysicsData = &CountPhysicsLoad;
        Scene::SetServices(services);
    }
    void TearDown() override {
        // The scales are reset after the base teardown, so a change made to them while it runs
        // does not reach the next test either.
        SceneTest::TearDown();
        SceneProperties::ResetAudioScales();
    }

    // A scene whose own agent inherits the scene module (and, with `withMusic`,
    // a "Scene Audio: Music" key).
    Scene* Open(const char* name, bool withMusic = true) {
        // This scene is only the source for what gets stored and is destroyed on return. The
        // pointer handed back is the one AddNow gives for the same name.
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        // The agent that carries the scene's name is its scene agent, whose set holds the keys;
        // "thing" is an ordinary second agent. A different name here would leave GetSceneAgent
        // without the agent the tests rely on.
        scene->AddAgentInfo(String(name),
                            scripttest::NamedSet(withMusic ? kSceneAgentClass : "module_scene.prop"));
        scene->AddAgentInfo(String("thing"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        return AddNow(name);
    }
    // Needs a living scene agent: the result of GetSceneAgent is used without a check, so this
    // must not be called once that agent is destroyed.
    static PropertySet* Props(Scene* scene) { return scene->GetSceneAgent()->mhAgentProps.GetObject(); }
    template <class T>
    static void SetKey(Scene* scene, const char* key, const T& value) {
        // The type of the argument becomes the type of the stored value, so callers must spell it
        // exactly: 7.0f is a float key, int32_t(7) is not.
        Props(scene)->SetKeyValue(Symbol(key), value);
        // Key callbacks wait in a queue until they are flushed. Without this line a check right
        // after SetKey would still read the old field.
        PropertySet::FlushPendingCallbacks();
    }
};

TEST_F(SceneProperty, AnEmptySceneAgentGivesTheInitialValues) {
    // Opened without the music key, so the audio scales checked further down must still have their
    // initial values.
    Scene* scene = Open("plain.scene", false);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetSceneAgent(), nullptr);
    const SceneSettings& s = scene->mSettings;
    // The values are copied when the list is built, after the scene has opened. Exact comparison
    // is fine here, as both sides come from literals and not from arithmetic.
    const std::vector<std::pair<float, float>> floats = {
        {s.mNPRLinesFalloff, 25.0f},
        {s.mNPRLinesBias, 12.5f},
        {s.mNPRLinesAlphaBias, 12.0f},
        {s.mFXTAAWeight, 0.1f},
        {s.mFXNoiseScale, 1.0f},
        {s.mFXLevelsWhitePoint, 1.0f},
        {s.mFXTonemapWhitePoint, 1.0f},
        {s.mFXTonemapFilmicPivot, 0.1f},
        {s.mFXTonemapFilmicToeIntensity, 1.0f},
        {s.mFXDOFCoverageBoost, 1.5f},
        {s.mHBAORadius, 2.0f},
        {s.mHBAOMaxDistance, 150.0f},
        {s.mHBAOBlurSharpness, 8.0f},
        {s.mSSLinesDepthMagnitude, 5000},
        {s.mSSLinesDepthFadeFar, 15.0f},
        {s.mFogAlpha, 1.0f},
        {s.mHDRPaperWhiteNits, 500.0f},
        {s.mFrameBufferScaleFactor, 1.0f},
        {s.mHDRLightmapsIntensity, 1},
        {s.mCameraCutPositionThreshold, 0},
        {scene->mTimeScale, 1.0f},
    };
    // The index in the message counts from zero through the list above: "value 4" is
    // mFXNoiseScale.
    for (size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(floats[i].first, floats[i].second) << "value " << i;
    EXPECT_EQ(s.mLightEnvShadowMaxUpdates, -1);
    EXPECT_EQ(s.mSSLinesLightDirection, (Vector3{0.0f, -1.0f, -1.0f}));
    EXPECT_EQ(s.mFXTonemapRGBWhitePoints, (Vector3{1.0f, 1.0f, 1.0f}));
    // The initial signs are not all alike, the first being false and the second true, so filling
    // the array with one value would fail here.
    EXPECT_FALSE(s.mbFXTonemapRGBSigns[0]);
    EXPECT_TRUE(s.mbFXTonemapRGBSigns[1]);
    EXPECT_EQ(scene->mAmbientColor, (Color{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(scene->mbPreloadShaders);
    EXPECT_TRUE(scene->mbInputEnabled);
    EXPECT_TRUE(s.mhWalkBoxes.IsEmpty());
    // Engine-wide audio unchanged, no physics import; the audio keys absent
    // at binding have no callback, the others one each.
    EXPECT_EQ(SceneProperties::GetAudioScales().mMusic, 1.0f);
    EXPECT_EQ(SceneProperties::GetAudioScales().mReverbPreset, 0);
    EXPECT_EQ(gPhysicsLoads, 0);
    EXPECT_EQ(Props(scene)->GetNumKeyCallbacks(Symbol("Scene Audio: Music")), 0);
    EXPECT_EQ(Props(scene)->GetNumKeyCallbacks(Symbol("Fog Color")), 1);
    EXPECT_EQ(Props(scene)->GetNumKeyCallbacks(Symbol("Scene Physics Data")), 1);
    // The table starts and ends where the settings do.
    EXPECT_STREQ(SceneProperties::GetKeyName(0), "Ambient Color");
    EXPECT_STREQ(SceneProperties::GetKeyName(SceneProperties::GetKeyCount() - 1), "Scene Physics Data");
}

TEST_F(SceneProperty, ClampedAndFlaggedKeys) {
    Scene* scene = Open("clamp.scene");
    ASSERT_NE(scene, nullptr);
    const SceneSettings& s = scene->mSettings;
    struct Case {
        const char* key;
        float value;
        // A function and not a value, so the field is read after the key has been set and not
        // while the table is being built.
        std::function<float()> read;
        float expected;
    };
    // The white points have a floor of 0.000001, so both 0 and -4 end there, while intensity and
    // black point stop at 0: -3 becomes 0 and 2 stays 2. The sign keys turn a float into a flag
    // that is true only below zero, so -0.5 reads as 1 and 0 reads as 0.
    const std::vector<Case> cases = {
        {"FX Tonemap White Point", 0.0f, [&] { return s.mFXTonemapWhitePoint; }, 0.000001f},
        {"FX Tonemap White Point", -4.0f, [&] { return s.mFXTonemapWhitePoint; }, 0.000001f},
        {"FX Tonemap Intensity", -3.0f, [&] { return s.mFXTonemapIntensity; }, 0.0f},
        {"FX Tonemap Intensity", 2.0f, [&] { return s.mFXTonemapIntensity; }, 2.0f},
        {"FX Tonemap Black Point", -1.0f, [&] { return s.mFXTonemapBlackPoint; }, 0.0f},
        {"FX Tonemap Far White Point", 0.0f, [&] { return s.mFXTonemapFarWhitePoint; }, 0.000001f},
        {"FX Tonemap Filmic Sign", -0.5f, [&] { return float(s.mbFXTonemapFilmicSign); }, 1.0f},
        {"FX Tonemap Filmic Sign", 0.0f, [&] { return float(s.mbFXTonemapFilmicSign); }, 0.0f},
        {"FX Tonemap Far Filmic Sign", -2.0f, [&] { return float(s.mbFXTonemapFarFilmicSign); }, 1.0f},
    };
    // The cases share one scene and run in order, so a field keeps what the case before left in
    // it. That is why the filmic sign goes from -0.5 to 0: the second case shows that the flag is
    // also cleared again.
    for (const Case& c : cases) {
        SetKey(scene, c.key, c.value);
        EXPECT_EQ(c.read(), c.expected) << c.key << " = " << c.value;
    }
    // Each component is clamped on its own: -1 becomes 0, 2 passes, and NaN becomes 0 as well. A
    // clamp whose comparison lets NaN through would fail here.
    SetKey(scene, "FX Tonemap RGB Black Points", Vector3{-1.0f, 2.0f, std::nanf("")});
    EXPECT_EQ(s.mFXTonemapRGBBlackPoints, (Vector3{0.0f, 2.0f, 0.0f}));
    // Only a value below zero raises a sign, so 0 counts as not negative, the same as 1.
    SetKey(scene, "FX Tonemap RGB Signs", Vector3{-1.0f, 0.0f, 1.0f});
    EXPECT_TRUE(s.mbFXTonemapRGBSigns[0]);
    EXPECT_FALSE(s.mbFXTonemapRGBSigns[1]);
    EXPECT_FALSE(s.mbFXTonemapRGBSigns[2]);
    // A value of another type is not read as the key's type.
    SetKey(scene, "Fog Near Plane", int32_t(7));
    EXPECT_EQ(s.mFogNearPlane, 0.0f);
    // The same number as a float does arrive, so the refusal above came from the type and not from
    // a missing callback.
    SetKey(scene, "Fog Near Plane", 7.0f);
    EXPECT_EQ(s.mFogNearPlane, 7.0f);
    // Plain setters store the value as it is.
    SetKey(scene, "Wind Direction", Vector3{1.0f, 2.0f, 3.0f});
    SetKey(scene, "Exclude From Save Games", true);
    EXPECT_EQ(s.mWindDirection, (Vector3{1.0f, 2.0f, 3.0f}));
    // The negative layer shows that this key has no lower bound, unlike the clamped keys above.
    for (int32_t layer : {4, -3}) {
        SetKey(scene, "Scene Render Layer", layer);
        EXPECT_EQ(scene->mRenderLayer, layer);
    }
    EXPECT_TRUE(scene->IsExcludedFromSaveGames());
    // Physics data that does not load imports nothing.
    EXPECT_STREQ(GetMetaClassDescription<Handle<PhysicsData>>()->mTypeName,
                 "class Handle<class PhysicsData>");
    SetKey(scene, "Scene Physics Data",
           Handle<PhysicsData>(ResourceAddress(Symbol("missing.physics")),
                               GetMetaClassDescription<PhysicsData>()));
    EXPECT_EQ(gPhysicsLoads, 0);
    HandleBase loaded;
    // Puts an object straight into the cache under its own address, so the handle below has
    // physics data to give without a stored file.
    ObjCacheMgr::AddCachedObject(loaded, ResourceAddress(Symbol("world.physics"), eResourceAddress_Cache),
                                 new PhysicsData(), GetMetaClassDescription<PhysicsData>());
    SetKey(scene, "Scene Physics Data", Handle<PhysicsData>(loaded));
    // The count goes from 0 to 1: the handle with nothing behind it added nothing, and the one
    // with an object led to a single import.
    EXPECT_EQ(gPhysicsLoads, 1);
}

TEST_F(SceneProperty, RenderObjectsAreToldOnceUntilTheFrameClearsTheFlags) {
    Scene* scene = Open("dirty.scene");
    ASSERT_NE(scene, nullptr);
    CountingObject object;
    SceneRender::AddRenderObject(scene, &object, 0);
    // Clears flags that opening the scene may have raised. If bit 8 were still up, the first
    // colour below would be stored without a notice and the count would stay at 0.
    SceneRender::PrepareFrameCamera(scene);
    const Color red{1.0f, 0.0f, 0.0f, 1.0f};
    SetKey(scene, "Ambient Color", red);
    SetKey(scene, "Ambient Color", red);
    EXPECT_EQ(object.mCalls, 1);
    EXPECT_EQ(object.mLastFlags, 8u);
    EXPECT_EQ(object.mLastLevel, 2);
    // A new colour while bit 8 is still raised changes the colour alone.
    const Color blue{0.0f, 0.0f, 1.0f, 1.0f};
    SetKey(scene, "Ambient Color", blue);
    EXPECT_EQ(scene->mAmbientColor, blue);
    EXPECT_EQ(object.mCalls, 1);
    SceneRender::PrepareFrameCamera(scene);
    // The frame call before this lowered the flags, so a notice can go out again and the count
    // moves from 1 to 2.
    SetKey(scene, "LightEnv Tint", red);
    EXPECT_EQ(object.mCalls, 2);
    // 136 is 128 + 8: the tint raises both bits, and the object hears of them in one call.
    EXPECT_EQ(object.mLastFlags, 136u);
    // The object lives on this function's stack while the scene lives on, so it has to leave the
    // scene's list before the function returns.
    SceneRender::RemoveRenderObject(scene, &object);
}

TEST_F(SceneProperty, SceneAudioScalesAreEngineWide) {
    Scene* scene = Open("audio.scene");
    ASSERT_NE(scene, nullptr);
    // No key has been set by the test yet: the 0.5 comes from the agent class and was applied when
    // the scene opened.
    EXPECT_EQ(SceneProperties::GetAudioScales().mMusic, 0.5f);
    SetKey(scene, "Scene Audio: Music", -1.0f);
    // A negative scale is ignored and not clamped: -1 leaves 0.5 in place, whereas a clamp would
    // have given 0. Zero itself is a valid scale, as the next step shows.
    EXPECT_EQ(SceneProperties::GetAudioScales().mMusic, 0.5f);
    SetKey(scene, "Scene Audio: Music", 0.0f);
    EXPECT_EQ(SceneProperties::GetAudioScales().mMusic, 0.0f);
    // A scene-audio key absent when the scene opened never gets its callback.
    SetKey(scene, "Scene Audio: Voice", 0.25f);
    EXPECT_EQ(SceneProperties::GetAudioScales().mVoice, 1.0f);
}

TEST_F(SceneProperty, TimeScaleNoticeNamesOnlyItsScene) {
    Scene* a = Open("a.scene");
    Scene* b = Open("b.scene");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Drops notices that opening the two scenes may have caused, so that the count below covers
    // only the keys set here.
    gTimeScaled.clear();
    SetKey(a, "Scene Time Scale", 0.5f);
    SetKey(a, "Scene Time Scale", 0.5f);
    // Two writes of 0.5 give one notice, because the second changes nothing. The assert also
    // guards the index on the next line.
    ASSERT_EQ(gTimeScaled.size(), 1u);
    EXPECT_EQ(gTimeScaled[0], a);
    EXPECT_EQ(a->GetTimeScale(), 0.5f);
    EXPECT_EQ(b->GetTimeScale(), 1.0f);
}

TEST_F(SceneProperty, EqualPrioritiesKeepTheOrderTheyGotThem) {
    Scene* a = Open("pa.scene");
    Scene* b = Open("pb.scene");
    Scene* c = Open("pc.scene");
    ASSERT_TRUE(a && b && c);
    // Walks the engine's scene list from its head and copies the names, so each call gives the
    // order at that moment.
    auto order = [] {
        std::vector<std::string> names;
        for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s))
            names.push_back(s->GetName().c_str());
        return names;
    };
    // The three get the same priority one after another, and each goes behind those that already
    // have it, which gives pa, pb, pc.
    SetKey(a, "Scene Render Priority", int32_t(5));
    SetKey(b, "Scene Render Priority", int32_t(5));
    SetKey(c, "Scene Render Priority", int32_t(5));
    EXPECT_EQ(order(), (std::vector<std::string>{"pa.scene", "pb.scene", "pc.scene"}));
    // A notice of the key that brings its own value again (as a change of a
    // parent set does) is no change: the scene keeps its place.
    SetKey(a, "Scene Render Priority", int32_t(5));
    // Raises a notice although the value is still 5. If the callback took the scene out and put it
    // back regardless, pa would land behind pb and pc.
    Props(a)->MarkKeyChanged(Symbol("Scene Render Priority"));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(order(), (std::vector<std::string>{"pa.scene", "pb.scene", "pc.scene"}));
    // Lower priorities come first in the list, so 4 moves pc ahead of the two scenes at 5, which
    // keep their order between them.
    SetKey(c, "Scene Render Priority", int32_t(4));
    EXPECT_EQ(order(), (std::vector<std::string>{"pc.scene", "pa.scene", "pb.scene"}));
}

TEST_F(SceneProperty, ADestroyedSceneAgentLeavesTheSceneAlone) {
    Scene* scene = Open("gone.scene");
    ASSERT_NE(scene, nullptr);
    // A handle of the test's own, so that the property set can still be reached and changed after
    // the agent that used it is gone.
    Handle<PropertySet> props = scene->GetSceneAgent()->mhAgentProps;
    const Color green{0.0f, 1.0f, 0.0f, 1.0f};
    props->SetKeyValue(Symbol("Fog Color"), green);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(scene->mSettings.mFogColor, green);
    Scene::DestroyAgent(scene, scene->GetSceneAgent());
    SceneFrame();
    ASSERT_EQ(scene->GetSceneAgent(), nullptr);
    ASSERT_NE(props.GetObject(), nullptr);
    EXPECT_EQ(props->GetNumKeyCallbacks(Symbol("Fog Color")), 0);
    // Writes to the set that once fed the scene. The field must stay green, which shows that the
    // callback is really off the set and not just missing from the count.
    props->SetKeyValue(Symbol("Fog Color"), Color{1.0f, 1.0f, 1.0f, 1.0f});
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(scene->mSettings.mFogColor, green);
}

// The scene agent going ends the scene's binding: its property set is
// stamped as used in this frame and loaded when it is not, and then holds
// no callback of the scene.
TEST_F(SceneProperty, TheBindingsEndStampsAndLoadsTheAgentsSet) {
    Scene* scene = Open("ending.scene");
    ASSERT_NE(scene, nullptr);
    Agent* agent = scene->GetSceneAgent();
    ASSERT_NE(agent, nullptr);
    PropertySet stored;
    StoreSet("ending_agent.prop", stored);
    // The agent's own set is traded for one stored and not loaded.
    agent->mhAgentProps->RemoveAllCallbacks(scene);
    agent->mhAgentProps = scripttest::NamedSet("ending_agent.prop");
    HandleObjectInfo* info = agent->mhAgentProps.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_FALSE(info->HasFlags(HandleObjectInfo::eLoaded));
    // Moves the frame counter on so that the set's last stamp is older than the present. Otherwise
    // the check for a new stamp could pass without any stamping, which the assert two lines down
    // rules out.
    gCurrentFrame.fetch_add(3);
    const int32_t frame = gCurrentFrame.load();
    ASSERT_NE(info->mLastUsedFrame.load(), frame);
    // Keeps a handle to the new set beyond the agent's end, so its callbacks can be counted
    // afterwards.
    const Handle<PropertySet> swapped = agent->mhAgentProps;
    Scene::DestroyAgent(scene, agent);
    SceneFrame();
    ASSERT_EQ(scene->GetSceneAgent(), nullptr);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoaded)) << "loaded to take the callbacks off";
    // At least and not equal, since the frame counter may move on while the scene runs its frame.
    EXPECT_GE(info->mLastUsedFrame.load(), frame) << "stamped as used when it ended";
    ASSERT_NE(swapped.GetObject(), nullptr);
    EXPECT_EQ(swapped->GetNumKeyCallbacks(Symbol("Fog Color")), 0);
}

TEST_F(SceneProperty, DerivedQueriesFollowTheOverrideAndTheFeatures) {
    Scene* scene = Open("fx.scene");
    ASSERT_NE(scene, nullptr);
    SetKey(scene, "FX Color Tint", Color{0.5f, 0.5f, 0.5f, 1.0f});
    SetKey(scene, "FX Color Opacity", 0.3f);
    // A tint and an opacity alone do not switch the effect on. Below, the override does so without
    // any further key being set.
    EXPECT_FALSE(SceneProperties::IsFXColorActive(*scene));
    SceneProperties::SetFXColorOverrideEnabled(scene, true);
    SceneProperties::SetFXColorOverrideOpacity(scene, 0.9f);
    EXPECT_TRUE(SceneProperties::IsFXColorActive(*scene));
    // While the override is on, its own 0.9 is used and the 0.3 from the key is passed over.
    EXPECT_EQ(SceneProperties::GetEffectiveFXColorOpacity(*scene), 0.9f);
    SceneProperties::SetFXColorOverrideEnabled(scene, false);
    // With the override off again the tint comes from the scene's key, so the override has not
    // written over the stored value.
    EXPECT_EQ(SceneProperties::GetEffectiveFXColor(*scene), (Color{0.5f, 0.5f, 0.5f, 1.0f}));
    // No render features registered: brush and lines are off, baked lighting
    // follows the quality level.
    SetKey(scene, "FX Brush Outline Enable", true);
    SetKey(scene, "Generate NPR Lines", true);
    EXPECT_FALSE(SceneProperties::IsBrushActive(*scene));
    EXPECT_FALSE(SceneProperties::IsNPRLinesActive(*scene));
    SceneProperties::Services services;
    // Reports every render feature as present, so what stays off from here on is held back by some
    // other condition.
    services.mpIsRenderFeatureEnabled = [](const char*) { return true; };
    services.mpGetRenderQuality = [] { return int32_t(3); };
    SceneProperties::SetServices(services);
    EXPECT_TRUE(SceneProperties::IsBrushActive(*scene));
    // The lines stay off although their key is true and the features are reported present, so the
    // condition that was enough for the brush is not enough for them.
    EXPECT_FALSE(SceneProperties::IsNPRLinesActive(*scene));
    EXPECT_TRUE(SceneProperties::UsesBakedLighting(*scene));
    // The services are shared by all scenes, so the defaults go back in before another test runs.
    SceneProperties::SetServices(SceneProperties::Services());
}

TEST_F(SceneProperty, LightEnvironmentKeysMakeTheLightManagerAndOpeningMakesTheDefaultGroup) {
    // Static so that the lambdas can reach the counters without a capture. Statics also keep their
    // value if the test runs again in the same process, hence the reset below.
    static int32_t created = 0;
    static int32_t destroyed = 0;
    created = destroyed = 0;
    SceneRender::Services services;
    services.mpCreateLightManager = [](Scene*) -> void* {
        ++created;
        // Any non-null address will do as the manager, since the destroy function here never looks
        // behind it.
        return &created;
    };
    services.mpDestroyLightManager = [](void*) { ++destroyed; };
    // Has to come before the scene is opened, because opening already creates a light manager and
    // that one must be counted.
    SceneRender::SetServices(services);
    SceneRender::Install();
    Scene* scene = Open("lit.scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(SceneRender::GetLightGroup(scene, Symbol("default"), false), nullptr);
    EXPECT_EQ(created, 1);
    SetKey(scene, "LightEnv Enabled", true);
    SetKey(scene, "LightEnv Enabled", true);
    EXPECT_TRUE(scene->mSettings.mbLightEnvEnabled);
    // Still 1: the manager made at opening is used again, and neither of the two writes makes
    // another.
    EXPECT_EQ(created, 1);
    // Taken before the close because the lines after it still read through the scene pointer.
    Handle<Scene> handle = scene->GetHandle();
    Scene::Close(scene);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scene->mRender.mLightGroups.GetCount(), 0);
    EXPECT_EQ(SceneRender::GetLightManagerIfAny(scene), nullptr);
    SceneRender::SetServices(SceneRender::Services());
}

// Each key's callback declares the type of the value it is handed, the
// handle, enumeration and event-bank keys included.
TEST_F(SceneProperty, EachKeysCallbackDeclaresItsValueType) {
    // The checks compare the type symbols of descriptions, so the engine's types are registered
    // before any key is asked for its type.
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    const struct {
        const char* mKey;
        const char* mType;
    } cases[] = {
        {"Scene Render Layer", "int32"},
        {"Fog Enabled", "bool"},
        {"Glow Sigma Scale", "float"},
        {"Fog Color", "Color"},
        {"Active Camera", "String"},
        {"Wind Direction", "Vector3"},
        {"Walk Boxes", "Handle<WalkBoxes>"},
        {"LightEnv Reflection Texture", "Handle<K7Texture>"},
        {"LightEnv Probe Data", "Handle<LightProbeData>"},
        {"Scene Physics Data", "Handle<PhysicsData>"},
        {"Scene Audio: Snapshot Suite", "Handle<SoundBusSnapshot::SnapshotSuite>"},
        {"Scene Audio: Reverb Definition", "Handle<SoundReverbDefinition>"},
        {"Scene Audio Reverb", "SoundReverbPreset"},
        {"Scene Audio Event Banks", "DCArray<FileName<SoundEventBankDummy> >"},
        {"FX Tonemap Type", "EnumTonemapType"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mKey);
        int32_t index = -1;
        for (int32_t i = 0; i < SceneProperties::GetKeyCount(); ++i)
            if (const char* name = SceneProperties::GetKeyName(i); name && std::string(name) == c.mKey) index = i;
        ASSERT_GE(index, 0);
        MetaClassDescription* type = SceneProperties::GetKeyArgumentType(index);
        ASSERT_NE(type, nullptr);
        // The description names the bare value type. "Fog Color" gives "Color" although its member
        // function takes a reference.
        EXPECT_EQ(type->mTypeSymbol, Symbol(c.mType));
    }
    // The key count is one past the last valid index and must give null instead of an entry.
    EXPECT_EQ(SceneProperties::GetKeyArgumentType(SceneProperties::GetKeyCount()), nullptr);
}

// Every key of the scene, by the argument its member function takes: the
// delegate class of each, and all of them together are the whole key table.
TEST_F(SceneProperty, EveryKeyTakesTheArgumentOfItsGroup) {
    Scene* scene = Open("groups.scene");
    ASSERT_NE(scene, nullptr);
    // Grouped by the demangler's spelling, which prints int32_t as "int" and puts const after the
    // type. By value and by reference are different groups, so changing a setter from Color to a
    // const reference moves its key to another group.
    const struct {
        const char* mArgument;
        std::vector<const char*> mKeys;
    } groups[] = {
        {"int",
         {"Scene Render Priority", "Scene Render Layer", "Screen Space Lines - Debug",
          "LightEnv Shadow Max Updates"}},
        {"bool",
         {"Exclude From Save Games",
          "Scene Input Enabled",
          "Scene Preloadable",
          "Scene Preload Shaders",
          "After Effects Enabled",
          "Generate NPR Lines",
          "FX anti-aliasing",
          "FX Color Enabled",
          "FX Sharp Shadows Enabled",
          "FX Levels Enabled",
          "FX Tonemap Enabled",
          "FX Tonemap DOF Enabled",
          "FX Tonemap RGB Enabled",
          "FX Tonemap RGB DOF Enabled",
          "FX Ambient Occlusion Enabled",
          "FX DOF Enabled",
          "FX DOF FOV Adjust Enabled",
          "FX DOF Auto Focus Enabled",
          "FX Vignette Tint Enabled",
          "FX Vignette DOF Enabled",
          "HBAO Enabled",
          "HBAO Debug",
          "Screen Space Lines - Enabled",
          "Fog Enabled",
          "LightEnv Reflection Enabled",
          "LightEnv Bake Enabled",
          "LightEnv Enabled",
          "LightEnv Shadow Auto Depth Bounds",
          "FX Brush DOF Enable",
          "FX Brush Outline Enable",
          "FX Brush Outline Filter Enable",
          "Frame Buffer Scale Override",
          "Specular Multiplier Enabled",
          "HDR lightmaps Enabled"}},
        {"float",
         {"Scene Time Scale",
          "Scene Audio: Master",
          "Scene Audio: Voice",
          "Scene Audio: SFX",
          "Scene Audio: Music",
          "Scene Audio: Ambient",
          "NPR Lines Falloff",
          "NPR Lines Bias",
          "NPR Lines Alpha Falloff",
          "NPR Lines Alpha Bias",
          "FX TAA Weight",
          "FX Color Opacity",
          "FX Noise Scale",
          "FX Levels Black Point",
          "FX Levels White Point",
          "FX Levels Intensity",
          "FX Levels Black Point HDR",
          "FX Levels White Point HDR",
          "FX Levels Intensity HDR",
          "FX Tonemap Intensity",
          "FX Tonemap White Point",
          "FX Tonemap Black Point",
          "FX Tonemap Filmic Pivot",
          "FX Tonemap Filmic Shoulder Intensity",
          "FX Tonemap Filmic Toe Intensity",
          "FX Tonemap Filmic Sign",
          "FX Tonemap Far White Point",
          "FX Tonemap Far Black Point",
          "FX Tonemap Far Filmic Pivot",
          "FX Tonemap Far Filmic Shoulder Intensity",
          "FX Tonemap Far Filmic Toe Intensity",
          "FX Tonemap Far Filmic Sign",
          "FX Bloom Threshold",
          "FX Bloom Intensity",
          "FX Ambient Occlusion Intensity",
          "FX Ambient Occlusion Falloff",
          "FX Ambient Occlusion Radius",
          "FX Ambient Occlusion Lightmap",
          "FX DOF Near",
          "FX DOF Far",
          "FX DOF Near Falloff",
          "FX DOF Far Falloff",
          "FX DOF Near Max",
          "FX DOF Far Max",
          "FX DOF Vignette Max",
          "FX DOF Debug",
          "FX DOF Coverage Boost",
          "FX Force Linear Depth Offset",
          "FX Vignette Falloff",
          "FX Vignette Center",
          "FX Vignette Corners",
          "HBAO Radius",
          "HBAO Max Radius Percent",
          "HBAO Hemisphere Bias",
          "HBAO Intensity",
          "HBAO Occlusion Scale",
          "HBAO Luminance Scale",
          "HBAO Max Distance",
          "HBAO Distance Falloff",
          "HBAO Blur Sharpness",
          "Screen Space Lines - Thickness",
          "Screen Space Lines - Depth Fade Near",
          "Screen Space Lines - Depth Fade Far",
          "Screen Space Lines - Depth Magnitude",
          "Screen Space Lines - Depth Exponent",
          "Screen Space Lines - Light Magnitude",
          "Screen Space Lines - Light Exponent",
          "Fog Alpha",
          "Fog Near Plane",
          "Fog Far Plane",
          "HDR - Paper White Nits",
          "Graphic Black Threshold",
          "Graphic Black Softness",
          "Graphic Black Alpha",
          "Graphic Black Near",
          "Graphic Black Far",
          "Wind Speed",
          "Wind Idle Strength",
          "Wind Idle Spacial Frequency",
          "Wind Gust Speed",
          "Wind Gust Strength",
          "Wind Gust Spacial Frequency",
          "Wind Gust Idle Strength Multiplier",
          "Wind Gust Separation Exponent",
          "LightEnv Reflection Intensity",
          "LightEnv Intensity",
          "LightEnv Reflection Intensity Shadow",
          "LightEnv Saturation",
          "LightEnv Probe Resolution XZ",
          "LightEnv Probe Resolution Y",
          "LightEnv Shadow Moment Bias",
          "LightEnv Shadow Depth Bias",
          "LightEnv Shadow Position Offset Bias",
          "LightEnv Shadow Light Bleed Reduction",
          "LightEnv Shadow Min Distance",
          "LightEnv Shadow Max Distance",
          "LightEnv Dynamic Shadow Max Distance",
          "LightEnv Shadow Cascade Split Bias",
          "Light Shadow Trace Max Distance",
          "FX Brush Outline Size",
          "FX Brush Outline Threshold",
          "FX Brush Outline Color Threshold",
          "FX Brush Outline Falloff",
          "FX Brush Near Outline Scale",
          "FX Brush Near Scale",
          "FX Brush Near Detail",
          "FX Brush Far Scale",
          "FX Brush Far Detail",
          "FX Brush Far Scale Boost",
          "FX Brush Far Plane",
          "FX Brush Far Plane Falloff",
          "FX Brush Far Plane Max Scale",
          "Frame Buffer Scale Factor",
          "Specular Color Multiplier",
          "Specular Intensity Multiplier",
          "Specular Exponent Multiplier",
          "HDR lightmaps Intensity",
          "Camera Cut Position Threshold",
          "Camera Cut Rotation Threshold",
          "Viewport Scissor Left",
          "Viewport Scissor Top",
          "Viewport Scissor Right",
          "Viewport Scissor Bottom"}},
        {"float const&", {"Glow Sigma Scale"}},
        {"Color const&",
         {"Ambient Color", "Shadow Color", "Glow Clear Color", "FX Color Tint", "FX Vignette Tint",
          "LightEnv Reflection Tint", "LightEnv Tint", "LightEnv Background Color"}},
        {"Color", {"Screen Space Lines - Color"}},
        {"Color&", {"Fog Color"}},
        {"String const&", {"Active Camera", "Scene Audio: Listener", "Scene Audio: Player Origin"}},
        {"Vector3 const&",
         {"FX Tonemap RGB Black Points", "FX Tonemap RGB White Points", "FX Tonemap RGB Pivots",
          "FX Tonemap RGB Shoulder Intensities", "FX Tonemap RGB Toe Intensities", "FX Tonemap RGB Signs",
          "FX Tonemap RGB Far Black Points", "FX Tonemap RGB Far White Points", "FX Tonemap RGB Far Pivots",
          "FX Tonemap RGB Far Shoulder Intensities", "FX Tonemap RGB Far Toe Intensities",
          "FX Tonemap RGB Far Signs", "Wind Direction", "Light Static Shadow Bounds Min",
          "Light Static Shadow Bounds Max"}},
        {"Vector3", {"Screen Space Lines - Light Direction"}},
        {"Handle<WalkBoxes>", {"Walk Boxes", "Footstep Walk Boxes"}},
        {"Handle<K7Texture> const&",
         {"LightEnv Reflection Texture", "EnvLight Shadow Gobo Texture", "FX Brush Near Texture",
          "FX Brush Far Texture"}},
        {"Handle<LightProbeData> const&", {"LightEnv Probe Data"}},
        {"Handle<PhysicsData> const&", {"Scene Physics Data"}},
        {"Handle<SoundBusSnapshot::SnapshotSuite>", {"Scene Audio: Snapshot Suite"}},
        {"Handle<SoundReverbDefinition>", {"Scene Audio: Reverb Definition"}},
        {"SoundReverbPreset", {"Scene Audio Reverb"}},
        {"DCArray<FileName<SoundEventBankDummy> > const&", {"Scene Audio Event Banks"}},
        {"EnumTonemapType", {"FX Tonemap Type"}},
    };
    int32_t keys = 0;
    for (const auto& group : groups)
        for (const char* key : group.mKeys) {
            SCOPED_TRACE(key);
            ++keys;
            const int32_t index = KeyIndexOf(key);
            ASSERT_GE(index, 0);
            // Makes a fresh callback that is not put on any set, so it belongs to this loop, which
            // deletes it below.
            FunctionBase* callback = SceneProperties::MakeKeyCallback(scene, index);
            ASSERT_NE(callback, nullptr);
            EXPECT_EQ(DelegateClassName(callback),
                      std::string("MethodOptimizedImpl<Scene, void (") + group.mArgument + ")>");
            DeleteAndClear(callback);
        }
    // Since every listed key was found in the table, equal counts mean that the table is fully
    // covered, as long as no key is listed twice. A key added to the table therefore needs an
    // entry in its group above.
    EXPECT_EQ(keys, SceneProperties::GetKeyCount());
}

// Each key is bound through the scene's member delegate for the argument
// its member function takes: the optimized form (the scene is the object),
// the argument's description, equal to another callback of the same key and
// to none of another key, and the very callback found on the scene agent's
// set. A value of another type never reaches the member function.
TEST_F(SceneProperty, EachKeyIsBoundThroughTheScenesMemberDelegateOfItsArgument) {
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    Scene* scene = Open("delegates.scene");
    ASSERT_NE(scene, nullptr);
    const struct {
        const char* mKey;
        const char* mArgument;  // as the member function declares it
        const char* mType;      // its description
    } cases[] = {
        {"Scene Render Layer", "int", "int32"},
        {"Scene Time Scale", "float", "float"},
        {"Glow Sigma Scale", "float const&", "float"},
        {"Fog Enabled", "bool", "bool"},
        {"Ambient Color", "Color const&", "Color"},
        {"Screen Space Lines - Color", "Color", "Color"},
        {"Fog Color", "Color&", "Color"},
        {"Active Camera", "String const&", "String"},
        {"Wind Direction", "Vector3 const&", "Vector3"},
        {"Screen Space Lines - Light Direction", "Vector3", "Vector3"},
        {"Footstep Walk Boxes", "Handle<WalkBoxes>", "Handle<WalkBoxes>"},
        {"Scene Audio: Snapshot Suite", "Handle<SoundBusSnapshot::SnapshotSuite>",
         "Handle<SoundBusSnapshot::SnapshotSuite>"},
        {"Scene Audio: Reverb Definition", "Handle<SoundReverbDefinition>", "Handle<SoundReverbDefinition>"},
        {"FX Brush Far Texture", "Handle<K7Texture> const&", "Handle<K7Texture>"},
        {"LightEnv Probe Data", "Handle<LightProbeData> const&", "Handle<LightProbeData>"},
        {"Scene Physics Data", "Handle<PhysicsData> const&", "Handle<PhysicsData>"},
        {"Scene Audio Event Banks", "DCArray<FileName<SoundEventBankDummy> > const&",
         "DCArray<FileName<SoundEventBankDummy> >"},
        {"FX Tonemap Type", "EnumTonemapType", "EnumTonemapType"},
        {"Scene Audio Reverb", "SoundReverbPreset", "SoundReverbPreset"},
    };
    // Holds the callback of the case before, so that neighbours in the list can be compared.
    // Neighbouring cases must therefore differ in their argument type or member function.
    FunctionBase* previous = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mKey);
        const int32_t index = KeyIndexOf(c.mKey);
        ASSERT_GE(index, 0);
        FunctionBase* callback = SceneProperties::MakeKeyCallback(scene, index);
        // A second object for the same key, so the equality check cannot succeed just because both
        // pointers are the same.
        FunctionBase* again = SceneProperties::MakeKeyCallback(scene, index);
        ASSERT_NE(callback, nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(DelegateClassName(callback), std::string("MethodOptimizedImpl<Scene, void (") + c.mArgument + ")>");
        ASSERT_NE(callback->GetArgClassDescription(), nullptr);
        EXPECT_EQ(callback->GetArgClassDescription()->mTypeSymbol, Symbol(c.mType));
        EXPECT_EQ(callback->GetObject(), scene);
        EXPECT_TRUE(callback->IsEqual(again));
        if (previous) {
            EXPECT_FALSE(callback->IsEqual(previous)) << "a key of another argument type";
        }
        // The keys of the scene-audio group are bound only when they exist.
        if (std::string(c.mKey).rfind("Scene Audio", 0) != 0) {
            EXPECT_TRUE(Props(scene)->HasKeyCallback(Symbol(c.mKey), callback)) << "bound on the scene's set";
        }
        DeleteAndClear(again);
        // Frees the callback from the round before only after the comparison, then the current one
        // takes its place. In the first round there is none yet.
        DeleteAndClear(previous);
        previous = callback;
    }
    // The loop leaves the callback of its last case behind, so it is freed here.
    DeleteAndClear(previous);
    EXPECT_EQ(SceneProperties::MakeKeyCallback(scene, SceneProperties::GetKeyCount()), nullptr);
    EXPECT_EQ(SceneProperties::MakeKeyCallback(nullptr, 0), nullptr);

    // Two keys of one argument type have two member functions: unequal.
    FunctionBase* fog = SceneProperties::MakeKeyCallback(scene, KeyIndexOf("Fog Near Plane"));
    FunctionBase* wind = SceneProperties::MakeKeyCallback(scene, KeyIndexOf("Wind Speed"));
    EXPECT_FALSE(fog->IsEqual(wind));

    // The callback passes the key's value on; a value of another type, or
    // none, is refused before it is read.
    SceneSettings& s = scene->mSettings;
    float near = 3.0f;
    // The value is passed as an address together with its type description, and the callback
    // compares that description with its own before it reads the value.
    fog->Invoke1(&near, GetMetaClassDescription<float>());
    EXPECT_EQ(s.mFogNearPlane, 3.0f);
    int32_t wrong = 9;
    fog->Invoke1(&wrong, GetMetaClassDescription<int32_t>());
    // The description is right this time but there is no value, so this refusal rests on the null
    // pointer and not on the type. The field keeps the 3 from the first call.
    fog->Invoke1(nullptr, GetMetaClassDescription<float>());
    EXPECT_EQ(s.mFogNearPlane, 3.0f);
    FunctionBase* camera = SceneProperties::MakeKeyCallback(scene, KeyIndexOf("Active Camera"));
    camera->Invoke1(&near, GetMetaClassDescription<float>());  // never read as a String
    FunctionBase* walk = SceneProperties::MakeKeyCallback(scene, KeyIndexOf("Walk Boxes"));
    String text("not a handle");
    walk->Invoke1(&text, GetMetaClassDescription<String>());
    EXPECT_TRUE(s.mhWalkBoxes.IsEmpty());
    FunctionBase* color = SceneProperties::MakeKeyCallback(scene, KeyIndexOf("Fog Color"));
    Color red{1.0f, 0.0f, 0.0f, 1.0f};
    // A callback with one argument can also be called with two: it takes the first pair and does
    // without the second, which is null here.
    color->Invoke2(&red, GetMetaClassDescription<Color>(), nullptr, nullptr);
    EXPECT_EQ(s.mFogColor, red);
    // These five were made by the test and never given to a property set, so nothing else frees
    // them.
    for (FunctionBase* f : {fog, wind, camera, walk, color})
        f->Delete(FunctionBase::kDelete_Free);
}
