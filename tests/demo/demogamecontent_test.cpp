// The demo game's content: demo/scenes/demo_game.scene.json (a camera, a
// light agent, Hero and the Guide, who inherit the speakers' class set
// class_speaker.prop (the character's class file class_hero.prop with lip
// sync and the phoneme table hero.ptable); Hero walks on the demo's walk
// boxes to the Guide; the town's torch beside them and
// the harbour's ambience),
// module_sound_ambience_interface.prop.json, module_light.prop.json, the
// story's dialog graph demo_game.dlog.json, its lines' databases
// demo_game_english.landb.json and demo_game_french.landb.json, and the
// older system's english.langdb.json and french.langdb.json, which choose
// the game language, are the object-stream text the engine writes for the
// objects built here (QV_WRITE_DEMO_DATA=1 rewrites them); qvmeta-convert
// turns each into the engine's binary file and back into the same text.
// Played headless from the converted files under the dialog manager, in the
// game language the preferred database names, the story takes its path in
// each language: the start's two choices, listed by their first lines, the
// first one taken, its lines spoken beside Hero's talking chore, the jump
// to the harbour and its two lines; every line shows as a subtitle, in
// order, one after the other. With the sound system over the offline
// output each line's voice is heard while its subtitle shows, which lasts
// as long as the voice, and all is silent after the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demogame.h"
#include "demolookups.h"
#include "dialog/dialogenginetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/particles/particletypes.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundinterfaces.h"
#include "gameengine/sound/system/soundsystem.h"
#include "lookupimages.h"
#include "sound/soundsystemfixture.h"
#include "support/demodata.h"

namespace demogamecontent_test {
namespace {

using demogame::kLines;

LocationInfo At(const Vector3& position, const char* parent = "", const Quaternion& turn = Quaternion()) {
    return LocationInfo(String(parent), Symbol(), Transform(turn, position));
}

struct Placed {
    const char* name;
    LocationInfo location;
    const char* parent;
};

// The harbour's lights and what they light, by the agents' names.
inline const char* const kKeyLight = "harbour_key";
inline const char* const kLantern = "lantern";
inline const char* const kLanternFlame = "lantern_flame";
inline const char* const kQuayLamp = "quay_lamp";
inline const char* const kSkyLight = "harbour_sky";
inline const char* const kGISystem = "harbour_gi";
inline const char* const kLightGroup = "harbour_lights";
inline const char* const kQuay = "harbour_quay";
inline const char* const kCrate = "harbour_crate";
// How far from the camera the key light's dynamic shadow map reaches at Mid.
constexpr float kDynamicShadowDistance = 20.0f;
inline const char* const kSky = "harbour_sky_backdrop";
inline const char* const kSea = "harbour_sea";
inline const char* const kLanternBody = "lantern_body";
// Hero's cinematic light rig and its key, fill and rim lights.
inline const char* const kHeroRig = "hero_rig";
inline const char* const kHeroKey = "hero_key";
inline const char* const kHeroFill = "hero_fill";
inline const char* const kHeroRim = "hero_rim";

void SetLightKey(PropertySet& props, int32_t key, const auto& value) {
    props.SetKeyValue(EnvironmentKeys::kLightKeys[key], value);
}

// The game scene: the camera south of the two characters, pushed when it is
// set up, the light above them, Hero and the Guide by the demo's walk boxes
// (Hero walks on them to the Guide), and the harbour at dusk: its quay and
// sea wall (the mesh of the patches qvgi-build solved the harbour's
// indirect lighting over, which the GI system agent loads as
// demo_game.enl; the mesh takes its bounced light from that system, at the
// strength of the harbour's light group), a crate on the quay, the key light above and behind the
// camera casting cascaded shadows, the dusk sky's ambient light, the
// lantern (a point light) left of the characters as the camera sees it with
// its flame (the torch's particle emitter class) burning on it, and a
// second point light, the quay lamp, on their right. Hero is lit by a
// cinematic light rig besides: a warm key light from the camera's left and
// above, a dim cool fill light from its right and a bright rim light from
// behind him, each turned (its +z, the light's direction) towards him.
std::unique_ptr<Scene> GameScene() {
    auto scene = std::make_unique<Scene>();
    scene->mName = demogame::kScene;
    scene->AddAgentInfo(demogame::kScene, scripttest::NamedSet("module_scene.prop"));
    const Placed agents[] = {
        {"game_cam", At({0, 1.5f, -6}), Camera::kModuleFile},
        {"game_light", At({0, 4, -2}), "module_light.prop"},
        // Both face the camera: their forward axis (+z) turned half round.
        {"Hero", At({-1, 0, 0}, "", Quaternion(0, 1, 0, 0)), demogame::kSpeakerClass},
        {"Guide", At({1, 0, 0}, "", Quaternion(0, 1, 0, 0)), "class_walker.prop"},
        {kQuay, At({0, 0, 0}), "module_renderable.prop"},
        {kCrate, At({-3.5f, 1, 2}), "module_renderable.prop"},
        // The dusk sky where the sea ends, the sea beyond the quay's low
        // wall, and the lantern's iron and glass round its flame.
        {kSky, At({0, 0, 0}), "module_renderable.prop"},
        {kSea, At({0, 0, 0}), "module_renderable.prop"},
        {kLanternBody, At({2.5f, 0, 0}), "module_renderable.prop"},
        // Its +z (the light's direction) turned 45 degrees down about x,
        // then 40 degrees about y: down, away from the camera and to its left.
        {kKeyLight, At({0, 8, -8}, "", Quaternion(0.35960f, 0.31599f, -0.13089f, 0.86816f)),
         EnvironmentKeys::kLightFile},
        {kSkyLight, At({0, 0, 0}), EnvironmentKeys::kLightFile},
        {kLantern, At({2.5f, 0.5f, 0}), EnvironmentKeys::kLightFile},
        {kLanternFlame, At({0, 0, 0}, kLantern), "class_torch.prop"},
        {kQuayLamp, At({-2.5f, 2, 1}), EnvironmentKeys::kLightFile},
        {kGISystem, At({0, 0, 0}), EnlightenSystem::kModuleFile},
        {kLightGroup, At({0, 0, 0}), EnvironmentKeys::kLightGroupFile},
        {demogame::kAmbienceAgent, At({0, 0, 0}), SoundAmbienceInterface::kModuleFile},
        {kHeroRig, At({-1, 0, 0}), CinematicLightRig::kModuleFile},
        // Their directions: (0.48, -0.42, 0.77), (-0.60, -0.06, 0.80) and (0.22, -0.54, -0.81).
        {kHeroKey, At({-3.5f, 3.2f, -4}, "", Quaternion(0.22475f, 0.2554f, 0.0f, 0.94035f)),
         CinematicLight::kModuleFile},
        {kHeroFill, At({2, 1.3f, -4}, "", Quaternion(0.03158f, -0.31579f, 0.0f, 0.9483f)),
         CinematicLight::kModuleFile},
        {kHeroRim, At({-1.8f, 3, 3}, "", Quaternion(0.88383f, 0.35353f, 0.0f, 0.30635f)),
         CinematicLight::kModuleFile},
    };
    for (const Placed& agent : agents) {
        Scene::AgentInfo* info = scene->AddAgentInfo(agent.name, scripttest::NamedSet(agent.parent));
        info->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey), agent.location);
    }
    const auto props = [&](const char* name) -> PropertySet& {
        return scene->FindAgentInfo(Symbol(name))->mAgentSceneProps;
    };
    props("game_cam").SetKeyValue(Symbol("Camera Push"), true);
    // The full pipeline draws the harbour: its deferred passes apply the key
    // light's cascaded shadow to the picture (the short path gathers the
    // cascades but applies none).
    props(demogame::kScene).SetKeyValue(Symbol("After Effects Enabled"), true);
    // At Mid the key light's dynamic shadow map covers the view out to this
    // distance (the quay and all on it), not to the camera's far plane (200),
    // over which the crate came out smaller than the level's shadow
    // visibility threshold and cast nothing.
    props(demogame::kScene).SetKeyValue(Symbol("LightEnv Dynamic Shadow Max Distance"), kDynamicShadowDistance);
    // The quay and the sea wall, and the crate, which casts its shadow
    // (its cobblestone's cast key, by the name the material gives it).
    props(kQuay).SetKeyValue(Symbol("D3D Mesh"), Handle<D3DMesh>(ResourceAddress(Symbol("harbour_ground.d3dmesh")),
                                                                 GetMetaClassDescription<D3DMesh>()));
    // Its bounced light: the harbour system's texels at the patches'
    // coordinates, as the mesh stores them.
    MeshSceneEnlightenData gi;
    gi.mSystemName = Symbol(demodata::kGroundLightingSystem);
    props(kQuay).SetKeyValue(kMeshKeyEnlightenData, gi);
    // The crate: a box of cobblestone all round (meshes/harbour_crate.obj;
    // the town's crate.obj has glass ends and a glass top, which the
    // horizon and the sea showed through).
    props(kCrate).SetKeyValue(Symbol("D3D Mesh"), Handle<D3DMesh>(ResourceAddress(Symbol("harbour_crate.d3dmesh")),
                                                                  GetMetaClassDescription<D3DMesh>()));
    props(kCrate).SetKeyValue(Symbol(demodata::kCobblestoneShadowCast), true);
    for (const auto& [agent, mesh] : {std::pair{kSky, "harbour_sky.d3dmesh"}, std::pair{kSea, "harbour_sea.d3dmesh"},
                                      std::pair{kLanternBody, "lantern.d3dmesh"}})
        props(agent).SetKeyValue(Symbol("D3D Mesh"),
                                 Handle<D3DMesh>(ResourceAddress(Symbol(mesh)), GetMetaClassDescription<D3DMesh>()));
    // The lantern's iron: its cobblestone darkened, by the colour's runtime name.
    props(kLanternBody).SetKeyValue(Symbol("Cobblestone Color"), Color{0.1f, 0.085f, 0.07f, 1.0f});
    // The key light: directional, its shadow cascaded; the dusk's low warm sun.
    SetLightKey(props(kKeyLight), EnvironmentKeys::eLight_Type, EnumK7LightEnvType(eLightEnvType_DirectionalKey));
    SetLightKey(props(kKeyLight), EnvironmentKeys::eLight_ShadowType,
                EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
    SetLightKey(props(kKeyLight), EnvironmentKeys::eLight_Color, Color{1.0f, 0.72f, 0.5f, 1.0f});
    SetLightKey(props(kKeyLight), EnvironmentKeys::eLight_Intensity, 0.9f);
    // The sky: an ambient light of the dusk's blue.
    SetLightKey(props(kSkyLight), EnvironmentKeys::eLight_Type, EnumK7LightEnvType(eLightEnvType_Ambient));
    SetLightKey(props(kSkyLight), EnvironmentKeys::eLight_Color, Color{0.35f, 0.42f, 0.6f, 1.0f});
    SetLightKey(props(kSkyLight), EnvironmentKeys::eLight_Intensity, 0.35f);
    // The two point lights: the lantern's orange, which moves with its
    // flame, and the quay lamp's pale yellow.
    SetLightKey(props(kLantern), EnvironmentKeys::eLight_Mobility, EnumK7LightEnvMobility(eLightEnvMobility_Moveable));
    SetLightKey(props(kLantern), EnvironmentKeys::eLight_Color, Color{1.0f, 0.55f, 0.2f, 1.0f});
    SetLightKey(props(kLantern), EnvironmentKeys::eLight_Intensity, 2.0f);
    SetLightKey(props(kLantern), EnvironmentKeys::eLight_Radius, 4.0f);
    SetLightKey(props(kQuayLamp), EnvironmentKeys::eLight_Color, Color{1.0f, 0.9f, 0.6f, 1.0f});
    SetLightKey(props(kQuayLamp), EnvironmentKeys::eLight_Intensity, 1.5f);
    SetLightKey(props(kQuayLamp), EnvironmentKeys::eLight_Radius, 4.0f);
    // The lantern's flame: a material emitter (its module file beside the
    // torch's class), small soft particles of its particle material
    // (lantern_flame.prop: its own picture, added onto what lies behind
    // them, and glowing), each a colour between yellow and orange, born in
    // a small box inside the lantern's glass and rising a little, faster as
    // they age, for under a second; prewarmed, it burns in full from the
    // scene's first frame.
    constexpr uint64_t kSizeMinKey = 0xE300C6BC30CA970Cull, kSizeMaxKey = 0x3A05CF25C663B11Eull,
                       kVolumeSizeKey = 0x98D9EA68B45A359Full, kAccelerationKey = 0x3DF16A7D5065429Aull,
                       kMaterialKey = 0x98EC6B89C15BA7B0ull, kRateKey = 0x2611B5EDA252063Eull,
                       kLifeMinKey = 0x412ED7AA59CD2AA4ull, kLifeMaxKey = 0x982BDE33AF640CB6ull,
                       kColorsKey = 0x29F77E5886E6BD68ull, kColorTypeKey = 0x8B89F253F8D4E488ull,
                       kPrewarmKey = 0x6C40071C7C567462ull, kAlphaFlickerKey = 0xEE5C563DA66CADB6ull;
    PropertySet& flame = props(kLanternFlame);
    flame.AddParent(scripttest::NamedSet(ParticleEmitter::kMaterialFile));
    flame.SetKeyValue(Symbol(kMaterialKey), Handle<PropertySet>(ResourceAddress(Symbol(demogame::kFlameMaterial)),
                                                                GetMetaClassDescription<PropertySet>()));
    flame.SetKeyValue(Symbol(kSizeMinKey), 0.09f);
    flame.SetKeyValue(Symbol(kSizeMaxKey), 0.16f);
    flame.SetKeyValue(Symbol(kVolumeSizeKey), Vector3(0.05f, 0.02f, 0.05f));
    flame.SetKeyValue(Symbol(kAccelerationKey), Vector3(0.0f, 0.3f, 0.0f));
    flame.SetKeyValue(Symbol(kRateKey), 30.0f);
    flame.SetKeyValue(Symbol(kLifeMinKey), 0.45f);
    flame.SetKeyValue(Symbol(kLifeMaxKey), 0.7f);
    Set<Color> colors;
    colors.insert(Color{1.0f, 0.85f, 0.45f, 1.0f});
    colors.insert(Color{1.0f, 0.5f, 0.18f, 1.0f});
    flame.SetKeyValue(Symbol(kColorsKey), colors);
    flame.SetKeyValue(Symbol(kColorTypeKey), EnumEmitterColorType(EnumEmitterColorType::eEmitterColorType_Random_Lerp));
    flame.SetKeyValue(Symbol(kPrewarmKey), true);
    flame.SetKeyValue(Symbol(kAlphaFlickerKey), 0.25f);
    // The Guide is a walker and a speaker; both stand by the walk boxes,
    // and Hero walks on them to the Guide.
    props("Guide").AddParent(scripttest::NamedSet(demogame::kSpeakerClass));
    // A walker's walk animator adds a look-at node of its own to his
    // skeleton, "LookHere" by default, at a fixed place over his feet; a
    // look-at finds an added node before a bone of the same name, so looks
    // at the Guide would go there (1.5 over his feet, 0.18 above his eyes) rather
    // than to the "LookHere" bone between his eyes. His walk animator's node
    // gets a name of its own.
    props("Guide").SetKeyValue(WalkAnimatorKeys::kLookAtNode, String(demogame::kWalkLookAtNode));
    for (const char* walker : {"Hero", "Guide"})
        props(walker).SetKeyValue(WalkAnimatorKeys::kWalkBoxes,
                                  Handle<WalkBoxes>(ResourceAddress(Symbol(demogame::kWalkBoxes)),
                                                    GetMetaClassDescription<WalkBoxes>()));
    // Both stand on their standing idle (their style-idle sets'), their
    // style active under their guide.
    for (const demogame::Character& character : demogame::kCharacters) {
        PropertySet& characterProps = props(character.agent);
        characterProps.SetKeyValue<String>(StyleIdleKeys::kGuide[0], String(character.guide));
        characterProps.SetKeyValue<String>(StyleIdleKeys::kIdle[0], String(demogame::kStandIdle));
        characterProps.SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
    }
    demogame::PlayAmbience(props(demogame::kAmbienceAgent));
    // Hero's rig: its three lights by their agents' names, its shadows on
    // (traced where the scene gives a traced-shadow distance); his mesh
    // names it.
    PropertySet& rig = props(kHeroRig);
    rig.SetKeyValue(Symbol("CinRig - Light Agent Key"), Symbol(kHeroKey));
    rig.SetKeyValue(Symbol("CinRig - Light Agent Fill"), Symbol(kHeroFill));
    rig.SetKeyValue(Symbol("CinRig - Light Agent Rim"), Symbol(kHeroRim));
    rig.SetKeyValue(Symbol("CinRig - Shadow Enable"), true);
    props("Hero").SetKeyValue(kMeshKeyLightRigName, Symbol(kHeroRig));
    // The key light warm and soft, wrapped round him a little; the fill
    // light cool and dim; the rim light bright.
    const struct {
        const char* agent;
        Color color;
        float intensity, wrap;
    } cinematic[] = {{kHeroKey, Color{1.0f, 0.8f, 0.6f, 1.0f}, 0.9f, 0.3f},
                     {kHeroFill, Color{0.5f, 0.62f, 1.0f, 1.0f}, 0.35f, 0.0f},
                     {kHeroRim, Color{1.0f, 0.92f, 0.75f, 1.0f}, 1.6f, 0.0f}};
    for (const auto& l : cinematic) {
        props(l.agent).SetKeyValue(Symbol("CinLight - Color"), l.color);
        props(l.agent).SetKeyValue(Symbol("CinLight - Intensity"), l.intensity);
        if (l.wrap > 0.0f) props(l.agent).SetKeyValue(Symbol("CinLight - Wrap"), l.wrap);
    }
    return scene;
}

// Each subtitle shown: its text, and when it came and went.
struct Shown {
    int32_t id;
    std::string text;
    float from;
    float to = -1.0f;
    bool talking = false;  // Hero's talking chore played when it came
};
std::vector<Shown> gShown;
float gClock = 0.0f;
PropertySet* gPrefs = nullptr;

// Whether the chore plays on Hero now.
bool PlaysOnHero(const char* name) {
    const Chore* chore = Handle<Chore>(String(name)).GetObject();
    for (ChoreInst* playing = ChoreInst::GetFirst(); playing;
         playing = LinkedList<ChoreInst, 0>::Next(playing)) {
        PlaybackController* controller = playing->GetController();
        if (!chore || playing->GetChore() != chore || !controller || !controller->IsPlaying()) continue;
        for (ChoreAgentInst* agent = playing->GetAgentInsts().GetHead(); agent;
             agent = LinkedList<ChoreAgentInst, 0>::Next(agent))
            if (agent->GetAgent() && agent->GetAgent()->GetName() == "Hero") return true;
    }
    return false;
}

void SubtitleCreated(int32_t id) {
    Subtitle* subtitle = Subtitle::FindById(id);
    LanguageRes* line = subtitle ? subtitle->mhLanguageRes.GetObject() : nullptr;
    const std::string text =
        line && subtitle->mpLanguageDB
            ? std::string(line->GetText(subtitle->mpLanguageDB->GetLocalizeInfo(), false).c_str())
            : std::string("?");
    gShown.push_back({id, text, gClock, -1.0f, PlaysOnHero(demogame::kTalkChore)});
}
void SubtitleDestroyed(int32_t id) {
    for (Shown& shown : gShown)
        if (shown.id == id && shown.to < 0.0f) shown.to = gClock;
}

class DemoGameStory : public DlgTest {
protected:
    void SetUp() override {
        DlgTest::SetUp();
        // Hero's class set holds a mesh and a skeleton handle: the areas'
        // types (render's among them) must be known for it to load, as the
        // engine's start-up makes them known.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        gPrefs = &prefs;
        EnginePreferences::SetSource([] { return gPrefs; });
        // The dialog area as the engine's start-up installs it: line tracks
        // with their voices and subtitles, the game language re-pointing the
        // graphs' databases.
        DialogEngine::Install();
        Localization::Initialize();
        // French is a language the game has: its resource set exists.
        auto* french = new ResourcePatchSet();
        french->SetName(Symbol(demogame::kLanguages[1]));
        // The parts' reports of the story's script nodes.
        ScriptManager::RunString(
            "spoken = '' "
            "function DemoGameSpoke(part, lines) spoken = spoken .. part .. ' ' .. lines .. '; ' end",
            false);
        gShown.clear();
        gClock = 0.0f;
        Subtitle::GetCreateCallback().Add(MakeFunctionDelegate(&SubtitleCreated));
        Subtitle::GetDestroyCallback().Add(MakeFunctionDelegate(&SubtitleDestroyed));
    }
    void TearDown() override {
        Subtitle::GetCreateCallback().Clear();
        Subtitle::GetDestroyCallback().Clear();
        story = Handle<Dlg>();
        DlgManager::GetManager()->ClearAll();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        dialogenginetest::UndoInstall();
        ResourcePatchSet::DestroyAll();
        EnginePreferences::SetSource(nullptr);
        gPrefs = nullptr;
        DlgTest::TearDown();
    }

    // Checks the committed text, converts it both ways and stores the
    // engine's binary file where the test's resources load from.
    void Check(const std::string& name, void* object, MetaClassDescription* type) {
        SCOPED_TRACE(name);
        const std::string json = demodata::JsonOf(object, type);
        ASSERT_FALSE(json.empty());
        demodata::ExpectDemoFile(name + ".json", json);
        const containertest::Bytes engine = scenetest::FileOfObject(object, type, false);
#ifdef QV_QVMETA_CONVERT
        demodata::ExpectConvertsBothWays(name, json, std::string(folder.Folder().c_str()) + name, engine);
        ResourceDirectory::RefreshAll();
#else
        WriteFile(name.c_str(), engine);
#endif
    }

    // A project file in demo/project/ beside the project's own files.
    void CheckProjectFile(const char* file, PropertySet& set) {
        SCOPED_TRACE(file);
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        const std::string json = demodata::JsonOf(&set, setType);
        const std::string path = std::string(QV_DEMO_FOLDER) + "/project/" + file + ".json";
        if (std::getenv("QV_WRITE_DEMO_DATA")) {
            std::ofstream(path, std::ios::binary).write(json.data(), std::streamsize(json.size()));
        } else {
            EXPECT_TRUE(demodata::ReadText(path) == json)
                << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 rewrites it)";
        }
#ifdef QV_QVMETA_CONVERT
        const std::string binary = std::string(folder.Folder().c_str()) + file;
        ASSERT_EQ(demodata::Convert(path, binary), 0);
        const containertest::Bytes engine = scenetest::FileOfObject(&set, setType, false);
        EXPECT_TRUE(demodata::ReadText(binary) == std::string(engine.begin(), engine.end()))
            << "the converted file is not the engine's";
#endif
    }

    // The project files: the english database as the language preference's
    // default, the agent map the acting commands and subtitles read
    // (demo/scenes/_agents.amap.json, tests/dialog/legacy/legacydemo_test.cpp) and
    // the actor-agent mapper that answers for a project without one
    // (demo/scenes/_actors.aam.json),
    // and the project's language file, whose three keys start-up fills with
    // the user's system language ("english" until then).
    void CheckProjectFiles() {
        PropertySet game;
        game.SetKeyValue<String>(DialogNames::kLanguageDatabaseKey, String(demogame::kDatabases[0]));
        game.SetKeyValue<String>(Symbol(ActorMapping::kAgentMapKey), String(ActorMapping::kAgentMapFile));
        game.SetKeyValue<String>(Symbol(ActorMapping::kActorAgentMapKey), String(ActorMapping::kActorAgentMapFile));
        CheckProjectFile(demogame::kProjectFile, game);
        PropertySet language;
        language.SetKeyValue<String>(DialogNames::kGameLanguageKey, String(demogame::kLanguages[0]));
        for (const char* key : DialogNames::kProjectTextLanguageKeys)
            language.SetKeyValue<String>(Symbol(key), String(demogame::kLanguages[0]));
        CheckProjectFile(DialogNames::kProjectLanguageFile, language);
        PropertySet overlays;
        demogame::BuildOverlayPreferences(overlays);
        CheckProjectFile(demogame::kOverlaysFile, overlays);
    }

    // What a game ships beside its story, each as the engine makes it: the
    // defaults every sound's set inherits and the choice presentation module
    // (their writers' files), the project's dialog settings (the
    // presentation module as the group of every child), the master
    // localization registry (the demo's content has no localization flag)
    // and the story's preload package.
    void CheckSupportFiles() {
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        SoundData::CreateDefaultPropertySet(location.get());
        Handle<PropertySet> sound = scripttest::NamedSet(SoundData::kDefaultsFile);
        ASSERT_NE(sound.GetObject(), nullptr);
        Check(SoundData::kDefaultsFile, sound.GetObject(), setType);
        ASSERT_TRUE(DlgSystemSettings::CreateDefaultModulePropFiles(location.get()));
        Handle<PropertySet> presentation = DlgChoices::GetChoicePresentationProps();
        ASSERT_NE(presentation.GetObject(), nullptr);
        Check(DlgNames::kChoicePresentationFile, presentation.GetObject(), setType);
        DlgSystemSettings settings;
        ASSERT_EQ(settings.mPropsMapUser.GetNumGroupDefinitions(), 1);
        Check(DlgNames::kSystemSettingsFile, &settings, GetMetaClassDescription<DlgSystemSettings>());
        LocalizationRegistry registry;
        Check(LocalizationRegistry::kMasterName, &registry, GetMetaClassDescription<LocalizationRegistry>());
        // The plain text module, as its writer makes it, and the class sets
        // of the texts the game's script puts on screen: the choices, centred
        // on a selection box the player clicks, and the subtitles.
        RenderObject_Text::CreateDefaultPropFile(location.get());
        Handle<PropertySet> textModule = scripttest::NamedSet(RenderObject_Text::kModuleFile);
        ASSERT_NE(textModule.GetObject(), nullptr);
        Check(RenderObject_Text::kModuleFile, textModule.GetObject(), setType);
        PropertySet choice;
        demogame::BuildChoiceClass(choice);
        for (const char* module : {RenderObject_Text::kModuleFile, Selectable::kModuleFile})
            EXPECT_TRUE(choice.IsMyParent(AgentModules::GetModuleHandle(module), false)) << module;
        Check(demogame::kChoiceClass, &choice, setType);
        PropertySet subtitle;
        demogame::BuildSubtitleClass(subtitle);
        Check(demogame::kSubtitleClass, &subtitle, setType);
        // The loading screen and the saving indicator.
        K7OverlayData loading;
        demogame::BuildLoadingScreen(loading);
        Check(demogame::kLoadingScreen, &loading, GetMetaClassDescription<K7OverlayData>());
        K7OverlayData saving;
        demogame::BuildSaveIndicator(saving);
        Check(demogame::kSaveIndicator, &saving, GetMetaClassDescription<K7OverlayData>());
        // The sprites of the menu's backing and lit entry, and the notes of
        // a failed save and load.
        for (const demogame::SpriteFile& file : demogame::kSprites) {
            ParticleSprite sprite;
            demogame::BuildSprite(sprite, file);
            Check(file.file, &sprite, GetMetaClassDescription<ParticleSprite>());
        }
        EXPECT_EQ(saving.mParams.mMinDisplayTime, demogame::kSaveIndicatorMinimum) << "each save shows it a while";
        for (const auto& [name, text] : {std::pair{demogame::kSaveFailed, "The game could not be saved."},
                                         std::pair{demogame::kLoadFailed, "The save could not be loaded."}}) {
            K7OverlayData note;
            demogame::BuildFailureNote(note, name, text);
            Check(name, &note, GetMetaClassDescription<K7OverlayData>());
        }
        // The story's end, the marker beside each of its entries, and the
        // overlay that keeps the fades' time for the script.
        K7OverlayData end;
        demogame::BuildEnd(end);
        Check(demogame::kEnd, &end, GetMetaClassDescription<K7OverlayData>());
        for (int32_t entry = 0; entry < 2; ++entry) {
            K7OverlayData mark;
            demogame::BuildEndMark(mark, entry);
            Check(demogame::kEndMarks[entry], &mark, GetMetaClassDescription<K7OverlayData>());
        }
        K7OverlayData clock;
        demogame::BuildClock(clock);
        Check(demogame::kClock, &clock, GetMetaClassDescription<K7OverlayData>());
        // The game's menu and the marker beside each of its entries.
        K7OverlayData menu;
        demogame::BuildMenu(menu);
        Check(demogame::kMenu, &menu, GetMetaClassDescription<K7OverlayData>());
        for (int32_t entry = 0; entry < 3; ++entry) {
            K7OverlayData mark;
            demogame::BuildMenuMark(mark, entry);
            Check(demogame::kMenuMarks[entry], &mark, GetMetaClassDescription<K7OverlayData>());
        }
        PreloadPackage::RuntimeDataDialog preload;
        demogame::BuildPreload(preload);
        Check(PreloadPackage::GetRuntimeDataDialogName(String(demogame::kDialogFile), false).c_str(),
              &preload, GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>());
    }

    void CheckAll() {
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        CheckProjectFiles();
        // The sets the scene's agents inherit, checked by the tests of
        // their own sources: Hero's class set and the module files it
        // inherits are the character's (tests/demo/democharacter_test.cpp),
        // the scene's module file, the selection box module the choices
        // inherit and the Guide's walker class the older demo scenes'
        // (tests/scene/), the torch's class and emitter module files the
        // town torch's (tests/demo/demotorch_test.cpp), the environment
        // light, light group and GI system module files the town's lights'
        // (tests/scene/world/scenes/demoscenes_test.cpp). They are converted
        // here, parents first, so each agent finds its parent and the scene
        // is written with it (a parent that does not load is left out of
        // the scene).
#ifdef QV_QVMETA_CONVERT
        for (const char* source :
             {"characters/module_chorecorder.prop", "characters/module_enlighten.prop",
              "characters/module_skeleton.prop", "characters/module_renderable.prop",
              "scenes/class_hero.prop", "scenes/module_scene.prop", "scenes/module_walk_animator.prop",
              "scenes/class_walker.prop", "scenes/module_selectable.prop",
              "scenes/module_base_particleemitter.prop", "scenes/module_particleemitter.prop",
              "scenes/module_material_particleemitter.prop",
              "scenes/class_torch.prop", "scenes/module_lipsync.prop", "scenes/module_env_light.prop",
              "scenes/module_enlightensystem.prop", "scenes/module_env_lightgroup.prop",
              "scenes/module_style.prop"}) {
            const std::string name = std::filesystem::path(source).filename().string();
            ASSERT_EQ(demodata::Convert(std::string(QV_DEMO_FOLDER) + "/" + source + ".json",
                                        std::string(folder.Folder().c_str()) + name),
                      0)
                << source;
        }
#ifdef QV_QVANIM_BUILD
        // The hero's skeleton, animations and chores, as the demo build
        // makes them: the story plays Hero's talking chore.
        const std::string anims = std::string("'") + QV_QVANIM_BUILD + "' '" + QV_DEMO_FOLDER +
                                  "/characters/hero.animations.json' '" + folder.Folder().c_str() + "'";
        ASSERT_EQ(std::system(anims.c_str()), 0) << anims;
#endif
        ResourceDirectory::RefreshAll();
#endif
        // The light module's file, as its writer makes it.
        LightInstance::CreateDefaultPropFile(location.get());
        Handle<PropertySet> lightModule = scripttest::NamedSet(LightInstance::kModuleFile);
        ASSERT_NE(lightModule.GetObject(), nullptr);
        Check(LightInstance::kModuleFile, lightModule.GetObject(), setType);
        // The types of the environment lights' keys, which their writer registers.
        EnvironmentLight::CreateDefaultPropFile(location.get());
        // The cinematic light and rig modules' files, as their writers make
        // them: Hero's rig and its lights inherit them.
        CinematicLight::CreateDefaultPropFile(location.get());
        CinematicLightRig::CreateDefaultPropFile(location.get());
        for (const char* module : {CinematicLight::kModuleFile, CinematicLightRig::kModuleFile}) {
            Handle<PropertySet> written = scripttest::NamedSet(module);
            ASSERT_NE(written.GetObject(), nullptr) << module;
            Check(module, written.GetObject(), setType);
        }
        // The ambience module's file, as its writer makes it.
        SoundAmbienceInterface::CreateDefaultPropFile(location.get());
        Handle<PropertySet> ambienceModule = scripttest::NamedSet(SoundAmbienceInterface::kModuleFile);
        ASSERT_NE(ambienceModule.GetObject(), nullptr);
        Check(SoundAmbienceInterface::kModuleFile, ambienceModule.GetObject(), setType);
        // The speakers' phoneme table and class set, before the scene that
        // names the set.
        PhonemeTable table;
        demogame::BuildPhonemeTable(table);
        Check(demogame::kPhonemeTableFile, &table, GetMetaClassDescription<PhonemeTable>());
        PropertySet speaker;
        demogame::BuildSpeakerClass(speaker);
        Check(demogame::kSpeakerClass, &speaker, setType);
        // Each one's style idles, and the Guide's style guide (Hero's is
        // hero_night.style, tests/dialog/legacy/legacydemo_test.cpp).
        for (const demogame::Character& character : demogame::kCharacters) {
            PropertySet idles;
            demogame::BuildIdleSet(idles, character);
            Check(character.idles, &idles, setType);
        }
        StyleGuide guide;
        demogame::BuildGuideStyle(guide);
        Check(demogame::kCharacters[1].guide, &guide, GetMetaClassDescription<StyleGuide>());
        std::unique_ptr<Scene> scene = GameScene();
        Check(demogame::kScene, scene.get(), GetMetaClassDescription<Scene>());
        for (int32_t language = 0; language < 2; ++language) {
            // The older system's database names its language and holds the
            // end's lines: the story's lines are the dialog's.
            LanguageDatabase older;
            demogame::BuildOlderDatabase(older, language);
            Check(demogame::kDatabases[language], &older, GetMetaClassDescription<LanguageDatabase>());
            LanguageDB lines;
            demogame::BuildDatabase(lines, language);
            Check(demogame::DatabaseName(language).c_str(), &lines, GetMetaClassDescription<LanguageDB>());
        }
        Dlg dialog;
        demogame::BuildStory(dialog);
        Check(demogame::kDialogFile, &dialog, GetMetaClassDescription<Dlg>());
        CheckSupportFiles();
    }

    // What the preferences' set-up does with the preferred database: it
    // becomes current and its language the game language.
    void PreferLanguage(int32_t language) {
        GetPreferenceServices().mpSetCurrentLanguageDatabase(String(demogame::kDatabases[language]));
        ASSERT_EQ(Localization::GetGameLanguageSymbol(), Symbol(demogame::kLanguages[language]));
    }

    // Loads the story and opens the game scene, whose agents speak the lines.
    void Stage() {
        story = Handle<Dlg>(Symbol(demogame::kDialogFile));
        ASSERT_NE(story.GetObject(), nullptr);
        ASSERT_NE(AddNow(demogame::kScene), nullptr);
    }

    // Starts the story at its start node, as the script function DlgRun does.
    int32_t Start() {
        DlgNode* start = story->FindNodeByName(Symbol(demogame::kStartNode));
        if (!start) return -1;
        return manager->Run(Ptr<DlgContext>(new DlgContext(story, eDlgContextModeRun)), start->mDlgObjID,
                            false);
    }

    // The run's offered choices: their "Demo Choice" names and first lines.
    // The first is taken (its input fires; the next pass takes it).
    bool TakeFirstChoice(int32_t id, std::vector<std::string>* names, std::vector<std::string>* lines) {
        DlgChoiceInstanceList offered;
        DlgChoices::CollectActiveChoices(manager->FindInstance(id), offered);
        if (offered.GetSize() == 0) return false;
        for (int32_t i = 0; i < offered.GetSize(); ++i) {
            DlgChoice* choice = offered[i]->GetChoice();
            PropertySet* props =
                choice ? choice->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps) : nullptr;
            const String* name = props ? props->GetKeyValue<String>(Symbol(demogame::kChoiceKey)) : nullptr;
            if (names) names->push_back(name ? name->c_str() : "?");
            if (lines) lines->push_back(offered[i]->GetFirstLineText().c_str());
        }
        int32_t input = -1;
        if (!offered[0]->GetInputConditionID(input)) return false;
        DlgConditionInstanceInput::SetInput(input, true);
        return true;
    }

    std::string Spoken() {
        lua_getglobal(L, "spoken");
        const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    PropertySet prefs;
    Handle<Dlg> story;
};

class DemoGameContent : public DemoGameStory, public ::testing::WithParamInterface<int32_t> {};

// Each language in a run of its own: the game language is chosen once.
TEST_P(DemoGameContent, TheSourcesAreWhatTheEngineWritesAndTheStoryTakesItsPath) {
    const int32_t language = GetParam();
    CheckAll();
    PreferLanguage(language);
    Stage();
#ifdef QV_QVANIM_BUILD
    ASSERT_NE(Handle<Chore>(String(demogame::kTalkChore)).GetObject(), nullptr);
#endif
    const int32_t id = Start();
    ASSERT_GT(id, 0);
    std::vector<std::string> names, firstLines;
    int32_t offers = 0;
    constexpr float kFrame = 1.0f / 30.0f;
    for (int32_t frame = 0; frame < 30 * 60 && manager->FindInstance(id); ++frame) {
        if (TakeFirstChoice(id, &names, &firstLines)) ++offers;
        PlaybackController::UpdateAll(kFrame, kFrame);
        ChoreInst::UpdateAllSyncValues();
        Periodic::UpdateAll();
        gClock += kFrame;
    }
    EXPECT_EQ(manager->FindInstance(id), nullptr) << "the story ends";
    // The start offers both choices by their first lines, once.
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(names,
              (std::vector<std::string>(std::begin(demogame::kChoices), std::end(demogame::kChoices))));
    EXPECT_EQ(firstLines, (std::vector<std::string>{kLines[0].text[language], kLines[2].text[language]}));
    // The parts of the path, as the script nodes report them.
    EXPECT_EQ(Spoken(), "ask 2; where 2; ");
    for (const char* node :
         {"story choices", "hero talk", "ask line 1", "ask line 2", "to the harbour", "where line 4", "where line 5",
          "harbour exit"})
        EXPECT_EQ(Count(node), 1) << node;
    EXPECT_EQ(Count("leave line 3"), 0);
    // The lines of the path, in order, each shown for a while and gone
    // before the next comes; Hero talks through the first part's lines.
    const int32_t spoken[] = {0, 1, 3, 4};
    ASSERT_EQ(gShown.size(), std::size(spoken));
    for (size_t i = 0; i < gShown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gShown[i].text, kLines[spoken[i]].text[language]);
        EXPECT_GT(gShown[i].to, gShown[i].from + 0.5f) << "shown long enough to read";
        if (i > 0) {
            EXPECT_GE(gShown[i].from, gShown[i - 1].to);
        }
    }
#ifdef QV_QVANIM_BUILD
    EXPECT_TRUE(gShown[0].talking) << "Hero's talking chore plays with his line";
    EXPECT_FALSE(gShown[3].talking) << "and is over by the harbour's";
#endif
}

// The scene's light is a light agent: opened from the converted files, its
// agent has a light in the "default" group, which an object at Hero chooses
// for its first slot once the light reaches that far, and drops when the
// light is turned off.
TEST_F(DemoGameStory, TheGameLightIsALightAgentThatReachesHero) {
    AgentModules::SetSetupRoutine("LightInstance", &LightInstance::SetupAgent);
    CheckAll();
    Stage();
    Agent* lamp = Agent::FindAgent(Symbol("game_light"));
    Agent* hero = Agent::FindAgent(Symbol("Hero"));
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(hero, nullptr);
    LightInstance* light = LightInstance::FindForAgent(lamp);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(LightInstance::FindForAgent(hero), nullptr);
    LightGroup* group = SceneRender::GetLightGroup(lamp->GetScene(), Symbol("default"), false);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->HasLight(light));
    EXPECT_EQ(light->type.mLightType, 1);

    LightGroupInstance atHero;
    atHero.localRadius = 0.5f;
    atHero.SetLightScene(group);
    const auto update = [&] {
        atHero.UpdateForObject(group, hero->GetNode()->GetGlobalTransform(), 1.0f);
        atHero.dirty = false;
    };
    update();
    EXPECT_EQ(atHero.pixelLights[0].light, nullptr) << "about 4.6 away, beyond its reach of 2";
    lamp->mhAgentProps.GetObject()->SetKeyValue(Symbol("Light Max Distance"), 10.0f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(atHero.dirty);
    update();
    EXPECT_EQ(atHero.pixelLights[0].light, light);
    EXPECT_EQ(atHero.pixelLights[0].weight, 1.0f);
    lamp->mhAgentProps.GetObject()->SetKeyValue(Symbol("Light Turned On"), false);
    PropertySet::FlushPendingCallbacks();
    ASSERT_TRUE(atHero.dirty);
    update();
    EXPECT_EQ(atHero.pixelLights[0].light, nullptr);
    atHero.Detach();
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
}

#ifdef QV_QVANIM_BUILD
// Hero (root, body, head one unit up) at x = -1 looks at the Guide at x = 1
// through a look-at chore, measured from the node the look-at turns. The
// head's private node is spliced in at the body (its parent; the private
// node keeps its own identity local transform), so it measures from the
// body, which lies level with the Guide's node: 30 degrees towards the Guide
// (the default constraint's limit) and none down. Turning the head bone
// itself measures from the head, one unit above the Guide's node: 30 degrees
// towards it and 20 down (the default constraint's limits). Either holds
// while the chore plays; the private node lets go over the fade once Hero's
// look-at key is switched off.
TEST_F(DemoGameStory, HerosLookAtChoreTurnsTheHeadTowardsTheGuide) {
    AnimationMixers::Install();
    SkeletonInstance::Install();
    ParticleIKSkeleton::Install();
    AnimationEngine::SetSyncValueUpdate(&ChoreInst::UpdateAllSyncValues);
    CheckAll();
    Stage();
    Agent* hero = Agent::FindAgent(Symbol("Hero"));
    ASSERT_NE(hero, nullptr);
    Agent* guide = Agent::FindAgent(Symbol("Guide"));
    ASSERT_NE(guide, nullptr);
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(hero);
    ASSERT_NE(skeleton, nullptr) << "Hero's class set names hero.skl";
    hero->GetScene()->mbActive = true;
    Procedural_LookAt::SetFrameDeltaForTests(0.25f);
    const struct {
        const char* mWhat;
        bool mUsePrivateNode;
        float mDown;
    } cases[] = {
        {"the private node, measured from the body", true, 0.0f},
        {"the head bone, measured from the head", false, 20.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const std::string name = c.mUsePrivateNode ? "gaze" : "stare";
        Procedural_LookAt look;
        WriteFile((name + ".look").c_str(),
                  scenetest::FileOfObject(&look, GetMetaClassDescription<Procedural_LookAt>(), false));
        Chore chore;
        chore.mName = name.c_str();
        chore.mLength = 10.0f;
        const int32_t track = chore.AddResource(Symbol((name + ".look").c_str()),
                                                GetMetaClassDescription<Procedural_LookAt>(), 0, HandleBase());
        chore.GetAgent(chore.FindOrAddAgent("Hero"))->AddResourceIndex(track);
        PropertySet& keys = chore.GetResource(track)->mResourceProperties;
        keys.SetKeyValue(LookAtKeys::kHostAgentNode, String("head"));
        keys.SetKeyValue(LookAtKeys::kTargetAgent, String("Guide"));
        keys.SetKeyValue(LookAtKeys::kUsePrivateNode, c.mUsePrivateNode);
        DCArray<Procedural_LookAt::Constraint> constraints;
        constraints.PushBack(Procedural_LookAt::Constraint());
        keys.SetKeyValue(LookAtKeys::kConstraints, constraints);
        WriteFile((name + ".chore").c_str(),
                  scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>(), false));
        Handle<Chore> played(Symbol((name + ".chore").c_str()));
        ASSERT_NE(played.GetObject(), nullptr);
        hero->mhAgentProps.GetObject()->SetKeyValue(LookAtKeys::kAgentEnabled, true);
        PropertySet::FlushPendingCallbacks();
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(played->CreateInstance(hero->GetScene(), 0, nullptr, controller.get(), false, false), nullptr);
        controller->Play();
        SklAddedNode* added = skeleton->FindAddedNode(Symbol("head:procedural look"), false);
        ASSERT_NE(added, nullptr) << "spliced in by the first case";
        Node& body = skeleton->FindNodeData(Symbol("body"))->mNode;
        Node& head = skeleton->FindNodeData(Symbol("head"))->mNode;
        EXPECT_EQ(head.GetParent(), &added->mData.mNode);
        EXPECT_EQ(added->mData.mNode.GetParent(), &body);
        EXPECT_LT((added->mData.mNode.GetGlobalPosition() - body.GetGlobalPosition()).Length(), 1e-4f)
            << "the private node sits at the body";
        EXPECT_NEAR(body.GetGlobalPosition().y, guide->GetNode()->GetGlobalPosition().y, 1e-4f);
        EXPECT_NEAR(head.GetGlobalPosition().y - guide->GetNode()->GetGlobalPosition().y, 1.0f, 1e-4f);
        Node& turning = c.mUsePrivateNode ? added->mData.mNode : head;
        // Hero faces the camera (-z), the Guide on his left (+x): the head
        // turns about y towards -x of its own frame, by the look's limit.
        Quaternion turned;
        turned.SetEuler(c.mDown * 0.017453292f, -30.0f * 0.017453292f, 0.0f);
        const auto away = [&](const Quaternion& q) {
            const float d = std::fabs(Dot(turning.mLocalXform.mRot, q));
            return 2.0f * std::acos(d > 1.0f ? 1.0f : d) * 57.29578f;
        };
        const auto frame = [&] {
            ++scripttest::gFrameNumber;
            PlaybackController::UpdateAll(0.25f, 0.25f);
            AnimationEngine::UpdateAgents();
            PropertySet::FlushPendingCallbacks();
            skeleton->Update();
        };
        for (int i = 0; i < 4; ++i) {
            frame();
            EXPECT_LT(away(turned), 0.05f) << "held, frame " << i;
        }
        hero->mhAgentProps.GetObject()->SetKeyValue(LookAtKeys::kAgentEnabled, false);
        PropertySet::FlushPendingCallbacks();
        for (int i = 0; i < 6; ++i)
            frame();
        // The private node lets go to its identity; a bone the pose no
        // longer weighs keeps its last local transform.
        if (c.mUsePrivateNode) {
            EXPECT_LT(away(Quaternion::Identity), 0.05f) << "let go after the one-second fade";
        }
        controller->Kill();
    }
    Procedural_LookAt::SetFrameDeltaForTests(-1.0f);
    AnimationEngine::SetSyncValueUpdate(nullptr);
    AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
}

// Hero's left eye look (hero_eye_l.chore, as the build makes it) turns the
// eye's iris about a private node at the eye's centre towards the Guide's
// "LookHere" node. The Guide stands a right angle to Hero's left, so the
// eye turns by its look's limit, 40 degrees from the face's way (+z) towards
// him, level; with Hero's look-at key off it goes back to rest.
TEST_F(DemoGameStory, HerosEyeLookTurnsTheIrisTowardsTheGuide) {
    AnimationMixers::Install();
    SkeletonInstance::Install();
    ParticleIKSkeleton::Install();
    AnimationEngine::SetSyncValueUpdate(&ChoreInst::UpdateAllSyncValues);
    CheckAll();
    Stage();
    Agent* hero = Agent::FindAgent(Symbol("Hero"));
    Agent* guide = Agent::FindAgent(Symbol("Guide"));
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(guide, nullptr);
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(hero);
    ASSERT_NE(skeleton, nullptr);
    SklNodeData* eye = skeleton->FindNodeData(Symbol("eye_L"));
    SklNodeData* iris = skeleton->FindNodeData(Symbol("iris_L"));
    ASSERT_NE(eye, nullptr) << "hero.skl has the left eye";
    ASSERT_NE(iris, nullptr);
    ASSERT_NE(SkeletonInstance::FindForAgent(guide)->FindNodeData(Symbol("LookHere")), nullptr);
    hero->GetScene()->mbActive = true;
    Procedural_LookAt::SetFrameDeltaForTests(0.25f);
    Handle<Chore> played(Symbol("hero_eye_l.chore"));
    ASSERT_NE(played.GetObject(), nullptr) << "built into the demo's archive";
    hero->mhAgentProps.GetObject()->SetKeyValue(LookAtKeys::kAgentEnabled, true);
    PropertySet::FlushPendingCallbacks();
    Ptr<PlaybackController> controller(new PlaybackController());
    ASSERT_NE(played->CreateInstance(hero->GetScene(), 0, nullptr, controller.get(), false, false), nullptr);
    controller->Play();
    const auto frame = [&] {
        ++scripttest::gFrameNumber;
        PlaybackController::UpdateAll(0.25f, 0.25f);
        AnimationEngine::UpdateAgents();
        PropertySet::FlushPendingCallbacks();
        skeleton->Update();
    };
    const auto degrees = [](const Vector3& a, const Vector3& b) {
        const float c = Dot(a, b) / (a.Length() * b.Length());
        return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c)) * 57.29578f;
    };
    const Vector3 face = Vector3(0.0f, 0.0f, 1.0f) * hero->GetNode()->GetGlobalRotation();
    for (int i = 0; i < 6; ++i)
        frame();
    SklAddedNode* added = skeleton->FindAddedNode(Symbol("iris_L:procedural look"), false);
    ASSERT_NE(added, nullptr) << "the private node is spliced in above the iris";
    EXPECT_EQ(added->mData.mNode.GetParent(), &eye->mNode);
    EXPECT_LT((added->mData.mNode.GetGlobalPosition() - eye->mNode.GetGlobalPosition()).Length(), 1e-4f)
        << "at the eye's centre";
    const Vector3 looks = iris->mNode.GetGlobalPosition() - eye->mNode.GetGlobalPosition();
    const Vector3 there = guide->GetNode()->GetGlobalPosition() - hero->GetNode()->GetGlobalPosition();
    EXPECT_NEAR(degrees(looks, face), 40.0f, 0.5f) << "turned by the limit";
    EXPECT_NEAR(degrees(looks, there), 50.0f, 1.0f) << "towards the Guide";
    EXPECT_NEAR(looks.y, 0.0f, 1e-3f) << "level";
    hero->mhAgentProps.GetObject()->SetKeyValue(LookAtKeys::kAgentEnabled, false);
    PropertySet::FlushPendingCallbacks();
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_LT(degrees(iris->mNode.GetGlobalPosition() - eye->mNode.GetGlobalPosition(), face), 0.5f)
        << "back at rest after the fade";
    controller->Kill();
    Procedural_LookAt::SetFrameDeltaForTests(-1.0f);
    AnimationEngine::SetSyncValueUpdate(nullptr);
    AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
}

// A line's look command as the dialog's line chores place it
// ("{look at GUIDE}" on Hero's chore agent, the line from 0 s to 2 s of a
// 4 s chore; the Guide's at Hero likewise): while the line plays, the
// look-at it places turns the speaker's head about the private node at his
// body towards the other, as far as his own look-at keys
// (class_speaker.prop) let it, 60 degrees and level; after the line it
// weighs nothing and the head is back at rest.
TEST_F(DemoGameStory, ALinesLookCommandTurnsTheSpeakersHeadTowardsTheOtherWhileTheLinePlays) {
    AnimationMixers::Install();
    SkeletonInstance::Install();
    ParticleIKSkeleton::Install();
    AnimationEngine::SetSyncValueUpdate(&ChoreInst::UpdateAllSyncValues);
    CheckAll();
    Stage();
    Procedural_LookAt::SetFrameDeltaForTests(0.25f);
    // Both face the camera (-z), the Guide at +x, Hero at -x.
    const struct {
        const char *mAgent, *mActor, *mCommand;
        float mYaw;
    } cases[] = {
        {"Hero", "HERO", "look at Guide", -60.0f},
        {"Guide", "GUIDE", "look at HERO", 60.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mAgent);
        Agent* speaker = Agent::FindAgent(Symbol(c.mAgent));
        ASSERT_NE(speaker, nullptr);
        SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(speaker);
        ASSERT_NE(skeleton, nullptr);
        speaker->GetScene()->mbActive = true;
        Chore* line = new Chore();
        line->mName = String(c.mAgent) + " line";
        const int32_t agent = line->FindOrAddAgent(String(c.mAgent));
        LegacyDialogServices::PlaceActing(line, agent, String(c.mCommand), String(c.mActor), 0.0f, 2.0f,
                                          nullptr);
        ASSERT_EQ(line->GetAgent(agent)->GetNumResources(), 1) << "the look's track";
        line->SetLength(4.0f);
        HandleBase chore;
        const Symbol name((std::string(c.mAgent) + " line.chore").c_str());
        HandleObjectTable::AddCacheObject(chore, line, GetMetaClassDescription<Chore>(), true, &name);
        speaker->mhAgentProps.GetObject()->SetKeyValue(LookAtKeys::kAgentEnabled, true);
        PropertySet::FlushPendingCallbacks();
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(line->CreateInstance(speaker->GetScene(), 0, nullptr, controller.get(), false, false),
                  nullptr);
        controller->Play();
        const auto frame = [&] {
            ++scripttest::gFrameNumber;
            PlaybackController::UpdateAll(0.25f, 0.25f);
            AnimationEngine::UpdateAgents();
            PropertySet::FlushPendingCallbacks();
            skeleton->Update();
        };
        SklAddedNode* added = nullptr;
        Quaternion turned;
        turned.SetEuler(0.0f, c.mYaw * 0.017453292f, 0.0f);
        const auto away = [&](const Quaternion& q) {
            const float d = std::fabs(Dot(added->mData.mNode.mLocalXform.mRot, q));
            return 2.0f * std::acos(d > 1.0f ? 1.0f : d) * 57.29578f;
        };
        for (int i = 0; i < 5; ++i)
            frame();
        added = skeleton->FindAddedNode(Symbol("head:procedural look"), false);
        ASSERT_NE(added, nullptr) << "the head's private node";
        EXPECT_LT(away(turned), 0.5f) << "turned to the other at 1 s";
        for (int i = 0; i < 6; ++i)
            frame();
        EXPECT_LT(away(Quaternion::Identity), 0.5f) << "at rest at 2.75 s, after the line";
        controller->Kill();
    }
    Procedural_LookAt::SetFrameDeltaForTests(-1.0f);
    AnimationEngine::SetSyncValueUpdate(nullptr);
    AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
}
#endif

// The render utility's lookup textures: RGBA8 lookups, linear, of a single
// mip, each holding the image qvlookup-build generates (evenly spread random
// bytes and blue noise, 64 x 64, which every frame binds; the SMAA's area
// and search tables, which its blend-weight pass reads).
TEST_F(DemoGameStory, TheArchiveHoldsTheRenderUtilitysLookupTextures) {
    using namespace lookupimages;
    const struct {
        const char* mFile;
        std::vector<uint8_t> mTexels;
        int32_t mWidth, mHeight;
    } lookups[] = {
        {"random_lookup.d3dtx", RandomLookup(), kSide, kSide},
        {"bluenoise.d3dtx", BlueNoise(), kSide, kSide},
        {"smaa_area_lookup.d3dtx", SmaaAreaLookup(), kAreaSide, kAreaSide},
        {"smaa_search_lookup.d3dtx", SmaaSearchLookup(), kSearchWidth, kSearchHeight},
    };
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(lookup.mFile);
        const demolookups::Stored stored = demolookups::ReadFromDemoArchive(QV_DEMO_DATA, lookup.mFile);
        ASSERT_TRUE(stored.mbRead) << QV_DEMO_DATA << "/demo.qvarch2";
        EXPECT_EQ(stored.mWidth, uint32_t(lookup.mWidth));
        EXPECT_EQ(stored.mHeight, uint32_t(lookup.mHeight));
        EXPECT_EQ(stored.mDepth, 1u);
        EXPECT_EQ(stored.mArraySize, 1u);
        EXPECT_EQ(stored.mMips, 1u);
        EXPECT_EQ(stored.mFormat, demolookups::kFormatRGBA8);
        EXPECT_EQ(stored.mGamma, demolookups::kGammaLinear);
        EXPECT_EQ(stored.mLayout, demolookups::kLayout2D);
        EXPECT_EQ(stored.mType, demolookups::kTypeLookup);
        EXPECT_EQ(stored.mRegions, 1);
        EXPECT_EQ(stored.mPitch, lookup.mWidth * 4) << "tight rows";
        EXPECT_TRUE(stored.mData == lookup.mTexels) << "the generated texels, unchanged";
    }
}

// The sampler state each texture the demo build makes is stored with: the
// hero's skins (an atlas of flat regions) and the lookups (read texel by
// texel) wrap and are point-sampled; the loading picture covers the screen
// once (clamp, filtered).
TEST_F(DemoGameStory, TheArchivesTexturesCarryTheSamplerStateTheyAreDrawnWith) {
    const struct {
        const char* mFile;
        uint32_t mWord;
    } textures[] = {
        {"hero_skin.d3dtx", 0x011},     {"hero_skin_green.d3dtx", 0x011}, {"random_lookup.d3dtx", 0x011},
        {"bluenoise.d3dtx", 0x011},     {"smaa_area_lookup.d3dtx", 0x011}, {"smaa_search_lookup.d3dtx", 0x011},
        {"demo_loading.d3dtx", 0x100},
    };
    for (const auto& t : textures) {
        SCOPED_TRACE(t.mFile);
        const demolookups::Stored stored = demolookups::ReadFromDemoArchive(QV_DEMO_DATA, t.mFile);
        ASSERT_TRUE(stored.mbRead) << QV_DEMO_DATA << "/demo.qvarch2";
        EXPECT_EQ(stored.mSamplerWord, t.mWord) << std::hex << stored.mSamplerWord;
    }
}

#ifdef QV_QVTONE_BUILD
// The story with the sound system over the offline output: each line's voice
// tone (demo/sound/demo_voice.tones.json, made by qvtone-build) plays while
// its subtitle shows, which lasts as long as the tone, and all is silent once
// the dialog has ended.
class DemoGameVoice : public DemoGameStory,
                      protected soundtest::SteppedSoundSystem,
                      public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        DemoGameStory::SetUp();
        soundtest::InstallClock();
        Choose();
    }
    void TearDown() override {
        Release();
        soundtest::RemoveClock();
        DemoGameStory::TearDown();
    }
};

float Rms(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0.0;
    to = std::min(to, samples.size());
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? float(std::sqrt(sum / double(to - from))) : 0.0f;
}

TEST_P(DemoGameVoice, EachLinesVoiceIsHeardWhileItsSubtitleShowsAndSilenceFollows) {
    const int32_t language = GetParam();
    CheckAll();
    const std::string tones = std::string("'") + QV_QVTONE_BUILD + "' '" + QV_DEMO_FOLDER +
                              "/sound/demo_voice.tones.json' '" + folder.Folder().c_str() + "'";
    ASSERT_EQ(std::system(tones.c_str()), 0) << tones;
    ResourceDirectory::RefreshAll();
    PreferLanguage(language);
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    // The audio thread's first pass starts it; then it answers queries.
    SteppedSoundSystem::Frame(0.0f);
    // The voices' lengths asked for now, from a thread of their own while
    // this one steps the audio thread: asked on this thread during a frame,
    // the stepped audio thread could not answer.
    std::vector<Handle<SoundData>> voices;
    for (const demogame::Line& line : kLines) {
        voices.emplace_back(String(demogame::VoiceFile(line).c_str()));
        ASSERT_NE(voices.back().GetObject(), nullptr) << line.index;
    }
    std::atomic<bool> measured{false};
    std::thread ask([&] {
        for (Handle<SoundData>& voice : voices)
            voice->GetLength();
        measured = true;
    });
    for (int32_t pass = 0; pass < 2000 && !measured; ++pass) {
        soundtest::Now() += 10'000'000;
        Audio().Pass(0);
        soundtest::SoundRig::SleepBriefly();
    }
    ask.join();
    Stage();

    const int32_t id = Start();
    ASSERT_GT(id, 0);
    constexpr float kFrame = 1.0f / 30.0f;
    std::vector<float> output;
    int32_t after = -1;  // frames since the run ended
    for (int32_t frame = 0; frame < 30 * 60 && after < 30; ++frame) {
        if (manager->FindInstance(id))
            TakeFirstChoice(id, nullptr, nullptr);
        else
            ++after;
        const std::vector<float> block = SteppedSoundSystem::Frame(kFrame, &ChoreInst::UpdateAllSyncValues);
        Periodic::UpdateAll();
        output.insert(output.end(), block.begin(), block.end());
        gClock += kFrame;
        // Voices open on the audio layer's loader thread, in real time.
        soundtest::SoundRig::SleepBriefly();
    }
    ASSERT_EQ(manager->FindInstance(id), nullptr) << "the story ends";
    const int32_t spoken[] = {0, 1, 3, 4};
    ASSERT_EQ(gShown.size(), std::size(spoken));
    const auto sample = [](float seconds) { return size_t(seconds * float(soundtest::kRate)) * 2; };
    for (size_t i = 0; i < gShown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gShown[i].text, kLines[spoken[i]].text[language]);
        EXPECT_NEAR(gShown[i].to - gShown[i].from, kLines[spoken[i]].voice, 0.15f)
            << "the subtitle lasts as long as its voice";
        // The middle of the line, clear of the voice opening and the fades.
        const float middle = (gShown[i].from + gShown[i].to) / 2.0f;
        EXPECT_GT(Rms(output, sample(middle - 0.2f), sample(middle + 0.2f)), 0.15f) << "the voice is heard";
    }
    EXPECT_LT(Rms(output, sample(gShown.back().to + 0.3f), output.size()), 1e-4f)
        << "silence after the dialog";
}

INSTANTIATE_TEST_SUITE_P(Languages, DemoGameVoice, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(demogame::kLanguages[info.param]);
                         });
#endif

INSTANTIATE_TEST_SUITE_P(Languages, DemoGameContent, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(demogame::kLanguages[info.param]);
                         });

}  // namespace
}  // namespace demogamecontent_test
