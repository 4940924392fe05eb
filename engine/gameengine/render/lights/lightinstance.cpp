// LightInstance: the module file, the key callbacks, the final colour, the
// position and direction, group membership and the set-up routine.
#include "gameengine/render/lights/lightinstance.h"

#include <cmath>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"

// Keeps a light in step with the property keys and the node of its agent. SetupAgent makes the
// light for an agent whose properties inherit the module file; the constructor then binds the key
// callbacks, runs them once and joins the scene. Later key changes and node moves write a field
// and, where the groups must hear of it, call SetDirty, which rebuilds finalColor and passes the
// kind of change on to the groups the light names. Switching the light, changing its type or
// changing its groups also marks the scene's lighting as invalid. The agent pointer has to be set
// before callbacks run, because the scene is found through it.
QV_DEFINE_CLASS_POOL(LightInstance, "LightInstance");

namespace {

// The module file's key without a name.
constexpr Symbol kEnlightenSettingsKey = Symbol(0x1C6A26FDA808B5F3ull);

// The pointer must have been a LightInstance* when it became void*. The class has two bases, and a
// void* made from one of those may hold another address, which this cast would not correct.
LightInstance* Light(void* object) { return static_cast<LightInstance*>(object); }

// Stored and reported (kind 0: stored only) when it differs.
template <class T, T LightInstance::*Field, int32_t Kind>
void StoreChanged(void* object, const T* value) {
    // Field and kind are template arguments, so each key gets a plain function of its own with the
    // (object, value) signature that Bind takes.
    LightInstance* light = Light(object);
    if (light->*Field == *value) return;
    // Stored before the report: SetDirty computes finalColor from the fields, so the other order
    // would publish the old colour.
    light->*Field = *value;
    if (Kind) light->SetDirty(Kind);
}

// For values that nobody is told about: no comparison, no colour rebuild and no call to the
// groups.
template <class T, T LightInstance::*Field>
void StoreAlways(void* object, const T* value) {
    Light(object)->*Field = *value;
}

// A pointer to member cannot name one element of an array, so the cells cannot go through
// StoreChanged. Index must lie within cellColor, 0 to 3.
template <int32_t Index>
void StoreCellColor(void* object, const Color* value) {
    LightInstance* light = Light(object);
    if (light->cellColor[Index] == *value) return;
    light->cellColor[Index] = *value;
    light->SetDirty(LightInstance::eDirty_Appearance);
}

void StoreWrapAround(void* object, const float* value) {
    // Keeps 1 + wrap above zero. The clamp comes before the comparison in StoreChanged, so going
    // from -5 to -3 gives -0.999999 both times and the second change is not reported.
    const float wrap = std::max(*value, -0.999999f);
    StoreChanged<float, &LightInstance::wrapAround, LightInstance::eDirty_Appearance>(object, &wrap);
}

void StoreTurnedOn(void* object, const bool* value) {
    LightInstance* light = Light(object);
    if (light->turnedOn == *value) return;
    light->turnedOn = *value;
    light->SetDirty(LightInstance::eDirty_Existence);
    // SetDirty reaches only the groups this light names; this marks the lighting of the whole
    // scene as well. A light without an agent has no scene to mark.
    if (Agent* a = light->agent.get()) SceneRender::InvalidateLighting(a->GetScene());
}

void StoreGroups(void* object, const Set<Symbol>* value) {
    using Tree = Set<Symbol>::Tree;
    // Equal sets stop here, which spares the light from leaving and rejoining all its groups and
    // the scene from an invalidation. The casts select the comparison of the underlying trees.
    if (static_cast<const Tree&>(Light(object)->groups) == static_cast<const Tree&>(*value)) return;
    Light(object)->SetGroups(*value);
}

void StoreShadowCascades(void* object, const int32_t* value) {
    // Holds the count within 1 to 10: 0 becomes 1, 4 stays 4 and 12 becomes 10. The groups are not
    // told.
    Light(object)->shadowCascades = *value < 2 ? 1 : *value > 10 ? 10 : *value;
}

template <class T>
void Bind(PropertySet* props, LightInstance* light, const char* key, void (*call)(void*, const T*)) {
    // The light is handed over as the callback's object, the same pointer that the destructor
    // later gives to RemoveAllCallbacks.
    props->AddKeyCallback(Symbol(key), new PrefsKeyCallback<T>(light, call), true);
}

void SetupRoutine(Agent* agent, const Handle<PropertySet>& moduleProps) {
    LightInstance::SetupAgent(agent, moduleProps);
}

// Has the signature of the mpUpdateLightGroup service; the integer argument is not used.
void UpdateGroup(LightGroup* group, int32_t) { group->RefreshInstances(); }

}  // namespace

// Type 0 counts as directional in IsDirectional, and the light starts switched off, so IsDark
// holds until its keys say otherwise.
LightInstance::LightInstance() {
    type.mLightType = 0;
    turnedOn = false;
}

LightInstance::LightInstance(Agent* owner) : LightInstance() {
    // Set before any callback runs: SetGroups and SetDirty find the scene through it, and without
    // it the light would store its group names but join none of the groups.
    agent = owner;
    if (!owner) return;
    if (PropertySet* props = owner->mhAgentProps.GetObject()) {
        BindKeys(props);
        props->CallAllCallbacks(this);
    }
    // The colour holds even where every key matched its initial value.
    UpdateFinalColor();
    // Comes after the callbacks, so the light already has its key values and final colour when it
    // enters the scene's list.
    SceneRender::RegisterLight(owner->GetScene(), this);
    if (Node* node = owner->GetNode()) node->AddListener(this);
}

LightInstance::~LightInstance() {
    if (Agent* owner = agent.get()) {
        // Called while `groups` still holds the names the light joined under; clearing the set
        // first would hide them from this call.
        SceneRender::UnregisterLight(owner->GetScene(), this);
        // The callbacks hold this light's address, so a key change after the deletion would write
        // to freed memory if they stayed.
        if (PropertySet* props = owner->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    }
    groups.clear();
    agent = nullptr;
    spotTexture.Clear();
}

void LightInstance::BindKeys(PropertySet* props) {
    using L = LightInstance;
    // These must be constant expressions because they are passed as template arguments. Placement
    // is used for the distances, toon priority, key light and static keys, appearance for the look
    // of the light.
    constexpr int32_t kA = eDirty_Appearance, kP = eDirty_Placement;
    Bind<Color>(props, this, "Light Color", &StoreChanged<Color, &L::color, kA>);
    Bind<Color>(props, this, "Light Color Dark", &StoreChanged<Color, &L::colorDark, kA>);
    Bind<Color>(props, this, "Cell 0 Color", &StoreCellColor<0>);
    Bind<Color>(props, this, "Cell 1 Color", &StoreCellColor<1>);
    Bind<Color>(props, this, "Cell 2 Color", &StoreCellColor<2>);
    Bind<Color>(props, this, "Cell 3 Color", &StoreCellColor<3>);
    Bind<float>(props, this, "Light Intensity", &StoreChanged<float, &L::intensity, kA>);
    Bind<float>(props, this, "Light Intensity Diffuse", &StoreChanged<float, &L::intensityDiffuse, kA>);
    Bind<float>(props, this, "Light Intensity Specular", &StoreChanged<float, &L::intensitySpecular, kA>);
    Bind<float>(props, this, "Light Dimmer", &StoreChanged<float, &L::dimmer, kA>);
    Bind<float>(props, this, "Light Color Correction", &StoreChanged<float, &L::colorCorrection, kA>);
    Bind<float>(props, this, "Light Toon Opacity", &StoreChanged<float, &L::toonOpacity, kA>);
    Bind<float>(props, this, "Light Spot Inner Radius", &StoreChanged<float, &L::spotInnerRadius, kA>);
    Bind<float>(props, this, "Light Spot Outer Radius", &StoreChanged<float, &L::spotOuterRadius, kA>);
    Bind<float>(props, this, "Light Ambient Occlusion", &StoreChanged<float, &L::ambientOcclusion, kA>);
    Bind<float>(props, this, "Light Rim Intensity", &StoreChanged<float, &L::rimIntensity, kA>);
    Bind<float>(props, this, "Light Rim Wrap Around", &StoreChanged<float, &L::rimWrapAround, kA>);
    Bind<float>(props, this, "Light Rim Occlusion", &StoreChanged<float, &L::rimOcclusion, kA>);
    Bind<float>(props, this, "NPR Specular Intensity", &StoreChanged<float, &L::nprSpecularIntensity, kA>);
    Bind<float>(props, this, "Cell Blend Weight", &StoreChanged<float, &L::cellBlendWeight, kA>);
    Bind<float>(props, this, "Cell Light Blend Mask", &StoreChanged<float, &L::cellLightBlendMask, kA>);
    // The setter compares mVal itself, where StoreChanged would need an == on the wrapper type.
    props->AddKeyCallback(Symbol("Cell Blend Mode"), this, &L::SetCellBlendModeValue, true);
    Bind<bool>(props, this, "Dynamic on LightMap", &StoreChanged<bool, &L::dynamicOnLightMap, kA>);
    Bind<float>(props, this, "Light Wrap Around", &StoreWrapAround);
    Bind<float>(props, this, "Light Max Distance", &StoreChanged<float, &L::maxDistance, kP>);
    Bind<float>(props, this, "Light Min Distance", &StoreChanged<float, &L::minDistance, kP>);
    Bind<float>(props, this, "Light Toon Priority", &StoreChanged<float, &L::toonPriority, kP>);
    Bind<bool>(props, this, "Light Key Light", &StoreChanged<bool, &L::keyLight, kP>);
    Bind<bool>(props, this, "Light Static", &StoreChanged<bool, &L::isStatic, kP>);
    props->AddKeyCallback(Symbol("Light Type"), this, &L::SetLightTypeValue, true);
    Bind<bool>(props, this, "Light Turned On", &StoreTurnedOn);
    Bind<Set<Symbol>>(props, this, "Light Groups", &StoreGroups);
    Bind<int32_t>(props, this, "Light Shadow Cascades", &StoreShadowCascades);
    // Kind 0 stores without a report, so a new shadow distance is seen only by code that reads the
    // field afterwards.
    Bind<float>(props, this, "Light Shadow Max Distance", &StoreChanged<float, &L::shadowMaxDistance, 0>);
    Bind<float>(props, this, "Light Shadow Distance Falloff",
                &StoreChanged<float, &L::shadowDistanceFalloff, 0>);
    Bind<float>(props, this, "Light Shadow Bias", &StoreAlways<float, &L::shadowBias>);
    Bind<float>(props, this, "Light Spot Alpha", &StoreAlways<float, &L::spotAlpha>);
    // The keys whose callbacks are the light's own setters (member delegates).
    props->AddKeyCallback(Symbol("Light Render Layer"), this, &L::SetRenderLayer, true);
    props->AddKeyCallback(Symbol("Light Spot Alpha Mode"), this, &L::SetSpotAlphaMode, true);
    props->AddKeyCallback(Symbol("Light Spot Texture Translate"), this, &L::SetSpotTextureTranslate, true);
    props->AddKeyCallback(Symbol("Light Spot Texture Scale"), this, &L::SetSpotTextureScale, true);
    props->AddKeyCallback(Symbol("Light Spot Texture Shear"), this, &L::SetSpotTextureShear, true);
    props->AddKeyCallback(Symbol("Light Spot Texture Shear Origin"), this, &L::SetSpotTextureShearOrigin, true);
    props->AddKeyCallback(Symbol("Light Spot Texture Rotate"), this, &L::SetSpotTextureRotate, true);
    props->AddKeyCallback(Symbol("Light Spot Texture Rotate Origin"), this, &L::SetSpotTextureRotateOrigin, true);
    props->AddKeyCallback(Symbol("Light Spot Texture"), this, &L::SetSpotTexture, true);
}

void LightInstance::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    if (!location) return;
    // The values differ from the field initialisers in the class: intensity is 1 here and 0 there,
    // the minimum distance 0.01 against 1. A light gets these through its callbacks. Each value
    // has the type its callback in BindKeys takes; keep the two in step.
    PropertySet d;
    EnlightenModuleRecords::EnlightenLightSettings enlighten;
    enlighten.mEnlightenSaturation = 1.0f;
    // BindKeys adds no callback for this key, so a LightInstance keeps no copy of it.
    d.SetKeyValue(kEnlightenSettingsKey, enlighten);
    d.SetKeyValue(Symbol("Light Color"), Color{1, 1, 1, 1});
    d.SetKeyValue(Symbol("Light Color Dark"), Color{0, 0, 0, 1});
    d.SetKeyValue(Symbol("Light Intensity"), 1.0f);
    d.SetKeyValue(Symbol("Light Intensity Diffuse"), 1.0f);
    d.SetKeyValue(Symbol("Light Intensity Specular"), 1.0f);
    d.SetKeyValue(Symbol("Light Max Distance"), 2.0f);
    d.SetKeyValue(Symbol("Light Min Distance"), 0.01f);
    d.SetKeyValue(Symbol("Light Shadow Max Distance"), 100.0f);
    d.SetKeyValue(Symbol("Light Shadow Distance Falloff"), 0.05f);
    d.SetKeyValue(Symbol("Light Shadow Cascades"), int32_t(1));
    d.SetKeyValue(Symbol("Light Shadow Bias"), 0.2f);
    d.SetKeyValue(Symbol("Light Dimmer"), 1.0f);
    d.SetKeyValue(Symbol("Light Color Correction"), 0.0f);
    d.SetKeyValue(Symbol("Light Toon Priority"), 1.0f);
    d.SetKeyValue(Symbol("Light Toon Opacity"), 1.0f);
    LightType pointLight;
    // Not one of the directional types, so GetPosition returns the node's own position for a light
    // with this default.
    pointLight.mLightType = 1;
    d.SetKeyValue(Symbol("Light Type"), pointLight);
    d.SetKeyValue(Symbol("Light Key Light"), false);
    Set<Symbol> groups;
    // The same name that LightGroupInstance starts with, so lights and objects left at their
    // defaults share a group.
    groups.insert(Symbol("default"));
    d.SetKeyValue(Symbol("Light Groups"), groups);
    d.SetKeyValue(Symbol("Dynamic on LightMap"), false);
    d.SetKeyValue(Symbol("Light Turned On"), true);
    d.SetKeyValue(Symbol("Light Wrap Around"), 0.0f);
    d.SetKeyValue(Symbol("Light Spot Inner Radius"), 0.2f);
    d.SetKeyValue(Symbol("Light Spot Outer Radius"), 0.9f);
    d.SetKeyValue(Symbol("Light Spot Texture"), Handle<K7Texture>());
    BlendMode alpha;
    alpha.mVal = BlendMode::eAlpha;
    d.SetKeyValue(Symbol("Light Spot Alpha Mode"), alpha);
    d.SetKeyValue(Symbol("Light Spot Alpha"), 1.0f);
    d.SetKeyValue(Symbol("Light Render Layer"), int32_t(0));
    d.SetKeyValue(Symbol("Light Spot Texture Translate"), Vector2{0, 0});
    d.SetKeyValue(Symbol("Light Spot Texture Scale"), Vector2{1, 1});
    d.SetKeyValue(Symbol("Light Spot Texture Shear"), Vector2{0, 0});
    d.SetKeyValue(Symbol("Light Spot Texture Shear Origin"), Vector2{1, 1});
    d.SetKeyValue(Symbol("Light Spot Texture Rotate"), 0.0f);
    d.SetKeyValue(Symbol("Light Spot Texture Rotate Origin"), Vector2{1, 1});
    d.SetKeyValue(Symbol("Light Ambient Occlusion"), 0.0f);
    d.SetKeyValue(Symbol("Light Rim Intensity"), 0.0f);
    d.SetKeyValue(Symbol("Light Rim Wrap Around"), 0.0f);
    d.SetKeyValue(Symbol("Light Rim Occlusion"), 0.0f);
    d.SetKeyValue(Symbol("Cell Blend Mode"), EnumLightCellBlendMode(0));
    d.SetKeyValue(Symbol("Cell Blend Weight"), 1.0f);
    d.SetKeyValue(Symbol("Cell 0 Color"), Color{0.1f, 0.1f, 0.1f, 1});
    d.SetKeyValue(Symbol("Cell 1 Color"), Color{0.3f, 0.3f, 0.3f, 1});
    d.SetKeyValue(Symbol("Cell 2 Color"), Color{0.6f, 0.6f, 0.6f, 1});
    d.SetKeyValue(Symbol("Cell 3 Color"), Color{1, 1, 1, 1});
    d.SetKeyValue(Symbol("NPR Specular Intensity"), 1.0f);
    d.SetKeyValue(Symbol("Light Static"), false);
    d.SetKeyValue(Symbol("Cell Light Blend Mask"), 0.0f);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void LightInstance::SetupAgent(Agent* owner, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = owner ? owner->mhAgentProps.GetObject() : nullptr;
    Node* node = owner ? owner->GetNode() : nullptr;
    // Agents that do not inherit the module file are passed over, as are those without properties
    // or a node. The node is needed because it will hold the light.
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* light = new LightInstance(owner);
    if (!light) return;
    // Once added, the light belongs to the node's object data. If the node refuses it, the delete
    // also undoes what the constructor did: scene registration and key callbacks. FindForAgent
    // searches under the same empty Symbol.
    if (!node->AddObjData(light, Symbol())) delete light;
}

LightInstance* LightInstance::FindForAgent(Agent* owner) {
    Node* node = owner ? owner->GetNode() : nullptr;
    return node ? node->GetObjData<LightInstance>(Symbol(), false) : nullptr;
}

void LightInstance::Install() {
    AgentModules::SetSetupRoutine("LightInstance", &SetupRoutine);
    DefaultModuleFiles::SetWriter("light", &LightInstance::CreateDefaultPropFile);
    // A rebuild of the scenes' lighting selects every object's lights again.
    SceneRender::Services services = SceneRender::GetServices();
    // Only this entry of the copied table changes before it is set again; a table filled from
    // scratch would drop the services already installed.
    services.mpUpdateLightGroup = &UpdateGroup;
    SceneRender::SetServices(services);
}

void LightInstance::OnNodeChanged(Node*) {
    nodeMoved = true;
    // Marked stale before the report, so a listener that asks for the transform during SetDirty
    // gets the new one. The copy itself waits for GetWorldTransform, so several moves in a row
    // cost one copy.
    mbWorldTransformStale = true;
    SetDirty(eDirty_Placement);
}

const Transform& LightInstance::GetWorldTransform() {
    if (mbWorldTransformStale) {
        Node* node = agent ? agent->GetNode() : nullptr;
        if (node) mWorldTransform = node->GetGlobalTransform();
        // Cleared even without a node: the previous transform is then returned until OnNodeChanged
        // marks it stale again.
        mbWorldTransformStale = false;
    }
    return mWorldTransform;
}

void LightInstance::SetSpotTexture(Handle<K7Texture> texture) { spotTexture = texture; }

void LightInstance::SetLightTypeValue(LightType value) {
    if (type.mLightType == value.mLightType) return;
    type = value;
    if (Agent* a = agent.get()) SceneRender::InvalidateLighting(a->GetScene());
    SetDirty(eDirty_Existence);
}

void LightInstance::SetCellBlendModeValue(EnumLightCellBlendMode mode) {
    if (cellBlendMode.mVal == mode.mVal) return;
    cellBlendMode = mode;
    SetDirty(eDirty_Appearance);
}

void LightInstance::UpdateFinalColor() {
    // Copies, because GammaToLinear works in place and the key values must stay in gamma space for
    // the next rebuild.
    Color light = color;
    Color dark = colorDark;
    light.GammaToLinear();
    dark.GammaToLinear();
    // Blends from dark to light by the dimmer in linear space, then scales. With light 1, dark 0,
    // dimmer 0.5 and intensity 2 the channel is (1 - 0) * 0.5 + 0 = 0.5, times 2 = 1. The dimmer
    // is not clamped, so values above 1 go beyond the light colour.
    finalColor.r = ((light.r - dark.r) * dimmer + dark.r) * intensity;
    finalColor.g = ((light.g - dark.g) * dimmer + dark.g) * intensity;
    finalColor.b = ((light.b - dark.b) * dimmer + dark.b) * intensity;
    // Alpha carries the colour correction, not an opacity. IsDark tests it too, so a black light
    // with a non-zero correction does not count as dark.
    finalColor.a = colorCorrection;
}

void LightInstance::SetDirty(int32_t kind) {
    // Done first so that groups read the new colour when they are told, and done even without a
    // scene, where nothing else happens.
    UpdateFinalColor();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene) return;
    for (const Symbol& name : groups)
        if (LightGroup* group = SceneRender::GetLightGroup(scene, name, false))
            group->OnLightChanged(kind, this);
}

void LightInstance::SetGroups(const Set<Symbol>& newGroups) {
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (scene) {
        // Goes by the old names, so it must run before `groups` is replaced. From {a, b} to {b, c}
        // the light leaves a and b, then joins b and c; a group in both sets is left and joined
        // again.
        for (const Symbol& name : groups)
            if (LightGroup* group = SceneRender::GetLightGroup(scene, name, false)) group->RemoveLight(this);
        for (const Symbol& name : newGroups)
            if (LightGroup* group = SceneRender::GetLightGroup(scene, name, true)) group->AddLight(this);
    }
    // Without a scene the names are only stored, and no group is looked up or made.
    groups = newGroups;
    if (scene) SceneRender::InvalidateLighting(scene);
}

Vector3 LightInstance::GetDirection() const {
    Node* node = agent ? agent->GetNode() : nullptr;
    // The direction of an unrotated node, so callers get a unit vector even without one.
    if (!node) return Vector3(0.0f, 0.0f, 1.0f);
    return Vector3(0.0f, 0.0f, 1.0f) * node->GetGlobalRotation();
}

Vector3 LightInstance::GetPosition() const {
    if (type.mLightType < 0 || type.mLightType >= LightType::kCount) return Vector3();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return Vector3();
    const Vector3 position = node->GetGlobalPosition();
    // A directional light at (5, 0, 0) facing +Z reports (5, 0, -1000). GetWorldTransform keeps
    // the node's own position, so the two differ for these types.
    return IsDirectional() ? position - GetDirection() * 1000.0f : position;
}

Symbol LightInstance::GetAgentName() const { return agent ? agent->GetNameSymbol() : Symbol(); }
