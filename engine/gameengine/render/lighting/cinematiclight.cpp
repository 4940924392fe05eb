// CinematicLight and CinematicLightRig: the module files, the key callbacks,
// the rigs' lazy lookup of their lights by agent name and the bookkeeping
// that keeps a rig from ever answering a light that went away.
#include "gameengine/render/lighting/cinematiclight.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Binds cinematic lights and light rigs to their agents' properties and keeps the links between
// the two consistent. SetupAgent creates a module, Attach registers it with the scene's light
// manager and binds its keys, and the callbacks then store changed values and mark the affected
// rigs dirty. A rig stores only light names at first; GetLight resolves a name on demand, caches
// the pointer and has the light count the rig as a user. Either side can go first: a rig releases
// its slots in Detach, while a light tells its rigs to forget it.
CinematicLight* Light(void* object) { return static_cast<CinematicLight*>(object); }
CinematicLightRig* Rig(void* object) { return static_cast<CinematicLightRig*>(object); }

// These comparisons are exact, without a tolerance, so even the smallest change of a value is
// stored and passed on to the rigs.
bool Same(float a, float b) { return a == b; }
bool Same(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Stored when it differs; the rigs that use the light are marked.
template <class T, T CinematicLight::*Field>
void LightValue(void* object, const T* value) {
    // The field is a template argument, so each instantiation is a plain function whose address
    // Bind can take.
    CinematicLight* light = Light(object);
    if (Same(light->*Field, *value)) return;
    light->*Field = *value;
    light->MarkRigsDirty();
}


void LightEnabled(void* object, const bool* value) {
    CinematicLight* light = Light(object);
    // Only the enabled bit is changed; other bits in flags are carried over, and an unchanged
    // result returns before the rigs are marked.
    const uint32_t flags = *value ? (light->flags | CinematicLight::eFlag_Enabled)
                                  : (light->flags & ~uint32_t(CinematicLight::eFlag_Enabled));
    if (flags == light->flags) return;
    light->flags = flags;
    light->MarkRigsDirty();
}


template <float CinematicLightRig::*Field>
void RigValue(void* object, const float* value) {
    CinematicLightRig* rig = Rig(object);
    if (rig->*Field == *value) return;
    rig->*Field = *value;
    rig->MarkDirty();
}

// Switches only the shadow bit and leaves the quality bits in the same word alone. Unlike
// RigValue, it does not mark the rig dirty.
void RigShadowEnable(void* object, const bool* value) {
    CinematicLightRig* rig = Rig(object);
    if (*value)
        rig->flags |= CinematicLightRig::eFlag_ShadowEnable;
    else
        rig->flags &= ~uint32_t(CinematicLightRig::eFlag_ShadowEnable);
}


// The module travels as void* and is cast straight back by Light or Rig, so the pointer passed in
// must be exactly a CinematicLight* or CinematicLightRig*, not one to a base class. It is also the
// pointer that Detach hands to RemoveAllCallbacks.
template <class T>
void Bind(PropertySet* props, void* module, const char* key, void (*call)(void*, const T*)) {
    props->AddKeyCallback(Symbol(key), new PrefsKeyCallback<T>(module, call), true);
}

// Adds a module only to an agent that has a node and whose properties have the module's property
// set as a parent; otherwise nothing is created and the result is false.
template <class T>
bool SetUpModule(Agent* owner, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = owner ? owner->mhAgentProps.GetObject() : nullptr;
    Node* node = owner ? owner->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return false;
    auto* module = new T();
    module->Attach(owner);
    // The module is already attached at this point. If the node refuses it, deleting it runs the
    // destructor, whose Detach takes back the callbacks and the manager registration.
    if (!node->AddObjData(module, Symbol())) {
        delete module;
        return false;
    }
    return true;
}

}  // namespace

// ---- CinematicLight -------------------------------------------------------------------

CinematicLight::CinematicLight(const CinematicLight& other)
    : NodeListener(),
      ListNode<CinematicLight, 0>(),
      direction(other.direction),
      color(other.color),
      intensity(other.intensity),
      dimmer(other.dimmer),
      intensityDiffuse(other.intensityDiffuse),
      intensitySpecular(other.intensitySpecular),
      nprBanding(other.nprBanding),
      nprBandThresholds(other.nprBandThresholds),
      shadowIntensity(other.shadowIntensity),
      shadowTraceLength(other.shadowTraceLength),
      opacity(other.opacity),
      wrap(other.wrap),
      flags(other.flags),
      hbaoParticipation(other.hbaoParticipation) {}

// Detach leaves the scene pointer set, so it is cleared here. Calling Detach on a light that was
// already detached is harmless, because the agent and manager are null by then.
CinematicLight::~CinematicLight() {
    Detach();
    scene = nullptr;
}

// The key strings must match those bound in Attach letter for letter, or a value from the file
// would not reach its field. A light made from these defaults is enabled at full intensity,
// whereas the fields of an unattached light start at zero.
void CinematicLight::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(Symbol("CinLight - Color"), Color{1, 1, 1, 1});
    d.SetKeyValue(Symbol("CinLight - Intensity"), 1.0f);
    d.SetKeyValue(Symbol("CinLight - Dimmer"), 1.0f);
    d.SetKeyValue(Symbol("CinLight - Intensity Diffuse"), 1.0f);
    d.SetKeyValue(Symbol("CinLight - Intensity Specular"), 1.0f);
    d.SetKeyValue(Symbol("CinLight - NPR Banding"), 1.0f);
    d.SetKeyValue(Symbol("CinLight - NPR Band Thresholds"), Vector3(0.1f, 0.3f, 0.6f));
    d.SetKeyValue(Symbol("CinLight - Shadow Intensity"), 1.0f);
    d.SetKeyValue(Symbol("CinLight - Shadow Trace Length"), 0.2f);
    d.SetKeyValue(Symbol("CinLight - Opacity"), 1.0f);
    d.SetKeyValue(Symbol("CinLight - Wrap"), 0.0f);
    d.SetKeyValue(Symbol("CinLight - Enabled"), true);
    d.SetKeyValue(Symbol("CinLight - HBAO Participation Type"), EnumHBAOParticipationType(0));
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void CinematicLight::SetupAgent(Agent* owner, const Handle<PropertySet>& moduleProps) {
    SetUpModule<CinematicLight>(owner, moduleProps);
}

// The lookup passes the same default Symbol that SetUpModule gives to AddObjData, so the two have
// to change together.
CinematicLight* CinematicLight::FindForAgent(Agent* owner) {
    Node* node = owner ? owner->GetNode() : nullptr;
    return node ? node->GetObjData<CinematicLight>(Symbol(), false) : nullptr;
}

// Rotates +Z by the node's global rotation and normalises the result. Without an agent or node the
// answer is +Z itself.
Vector3 CinematicLight::ComputeDirection() const {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return Vector3(0.0f, 0.0f, 1.0f);
    Vector3 d = Vector3(0.0f, 0.0f, 1.0f) * node->GetGlobalRotation();
    const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    // A squared length under 1e-20 is divided by 1 instead of its root, which avoids dividing by
    // zero for a degenerate rotation.
    const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    return Vector3(d.x / length, d.y / length, d.z / length);
}

// Expects a detached light, since nothing here removes an earlier listener, list entry or
// callback. An agent without properties still gets the light registered, but its fields keep the
// values they had.
void CinematicLight::Attach(Agent* owner) {
    if (!owner) return;
    scene = owner->GetScene();
    lightManager = LightManager::Get(owner->GetScene());
    agent = owner;
    // Needs agent to be set already, because ComputeDirection reads the node through it. Having it
    // in place before the listener is added gives the first OnNodeChanged a real direction to
    // compare with.
    direction = ComputeDirection();
    if (Node* node = owner->GetNode()) node->AddListener(this);
    if (lightManager) lightManager->AddCinematicLight(this);
    PropertySet* props = owner->mhAgentProps.GetObject();
    if (!props) return;
    using L = CinematicLight;
    Bind<Color>(props, this, "CinLight - Color", &LightValue<Color, &L::color>);
    props->AddKeyCallback(Symbol("CinLight - Intensity"), this, &L::SetIntensity, true);
    props->AddKeyCallback(Symbol("CinLight - Dimmer"), this, &L::SetDimmer, true);
    props->AddKeyCallback(Symbol("CinLight - Intensity Diffuse"), this, &L::SetIntensityDiffuse, true);
    props->AddKeyCallback(Symbol("CinLight - Intensity Specular"), this, &L::SetIntensitySpecular, true);
    props->AddKeyCallback(Symbol("CinLight - NPR Banding"), this, &L::SetNPRBanding, true);
    Bind<Vector3>(props, this, "CinLight - NPR Band Thresholds", &LightValue<Vector3, &L::nprBandThresholds>);
    props->AddKeyCallback(Symbol("CinLight - Shadow Intensity"), this, &L::SetShadowIntensity, true);
    props->AddKeyCallback(Symbol("CinLight - Shadow Trace Length"), this, &L::SetShadowTraceLength, true);
    props->AddKeyCallback(Symbol("CinLight - Opacity"), this, &L::SetOpacity, true);
    props->AddKeyCallback(Symbol("CinLight - Wrap"), this, &L::SetWrap, true);
    Bind<bool>(props, this, "CinLight - Enabled", &LightEnabled);
    props->AddKeyCallback(Symbol("CinLight - HBAO Participation Type"), this, &L::SetHBAOParticipation, true);
    // The fields start from the property values, not only from later changes.
    props->CallAllCallbacks(this);
}

void CinematicLight::Detach() {
    // The entries move to a local list first, so the light no longer names any rig while the rigs
    // are being told. ForgetLight only clears the rig's slots and does not call back into
    // ReleaseRig, so the loop is not disturbed.
    DCArray<LightRigEntry> users(std::move(rigs));
    for (const LightRigEntry& entry : users)
        if (entry.rig) entry.rig->ForgetLight(this);
    if (agent) {
        // The property set is reached through the agent, so the callbacks must be removed before
        // the agent pointer is cleared. Left bound, they would write into this light after its
        // destruction.
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        NodeListener::Detach();
        agent = nullptr;
    }
    if (lightManager) {
        lightManager->RemoveCinematicLight(this);
        lightManager = nullptr;
    }
}

void CinematicLight::OnNodeChanged(Node*) {
    const Vector3 d = ComputeDirection();
    const Vector3 delta(d.x - direction.x, d.y - direction.y, d.z - direction.z);
    // The limit is on the squared change, so it amounts to a difference of 0.0001 in the unit
    // vector. Skipped changes are not stored, and slow turning therefore adds up: after a step of
    // 0.00006 nothing happens, but a second one in the same direction brings the difference to
    // 0.00012 and is taken.
    if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z < 1e-8f) return;
    direction = d;
    MarkRigsDirty();
}

Symbol CinematicLight::GetAgentName() const { return agent ? agent->GetNameSymbol() : Symbol(); }

// Keeps one entry per rig and counts the slots in it. A rig that names the same light as key and
// rim has one entry with count 2, so a change marks it only once and the entry outlives the
// release of one slot.
void CinematicLight::AddRig(CinematicLightRig* rig) {
    for (LightRigEntry& entry : rigs)
        if (entry.rig == rig) {
            ++entry.count;
            return;
        }
    rigs.PushBack({rig, 1});
}

// Stopping at the first match is enough because AddRig keeps the rigs unique, and it also means
// the loop does not go on over a list that has just been shortened. A rig without an entry is
// ignored.
void CinematicLight::ReleaseRig(CinematicLightRig* rig) {
    for (int32_t i = 0; i < rigs.GetSize(); ++i) {
        if (rigs[i].rig != rig) continue;
        if (--rigs[i].count <= 0) RemoveRigEntry(i);
        return;
    }
}

void CinematicLight::RemoveRigEntry(int32_t index) {
    const int32_t size = rigs.GetSize();
    if (index < 0 || index >= size) return;
    // Closing the gap keeps the order: removing index 1 from A, B, C gives A, C, C, and the cut
    // then leaves A, C.
    for (int32_t j = index; j < size - 1; ++j)
        rigs[j] = rigs[j + 1];
    rigs.Truncate(size - 1);
    // This writes one place past the new size through the raw storage, so it depends on Truncate
    // leaving the buffer allocated.
    rigs.GetData()[size - 1].rig = nullptr;
}

void CinematicLight::MarkRigsDirty() {
    for (LightRigEntry& entry : rigs)
        if (entry.rig) entry.rig->MarkDirty();
}

// The member setters exist so that delegates can be bound to them; the work is done by LightValue,
// which skips equal values.
void CinematicLight::SetIntensity(float value) { LightValue<float, &CinematicLight::intensity>(this, &value); }
void CinematicLight::SetDimmer(float value) { LightValue<float, &CinematicLight::dimmer>(this, &value); }
void CinematicLight::SetIntensityDiffuse(float value) {
    LightValue<float, &CinematicLight::intensityDiffuse>(this, &value);
}
void CinematicLight::SetIntensitySpecular(float value) {
    LightValue<float, &CinematicLight::intensitySpecular>(this, &value);
}
void CinematicLight::SetNPRBanding(float value) { LightValue<float, &CinematicLight::nprBanding>(this, &value); }
void CinematicLight::SetShadowIntensity(float value) {
    LightValue<float, &CinematicLight::shadowIntensity>(this, &value);
}
void CinematicLight::SetShadowTraceLength(float value) { shadowTraceLength = value; }
void CinematicLight::SetOpacity(float value) { LightValue<float, &CinematicLight::opacity>(this, &value); }
void CinematicLight::SetWrap(float value) { LightValue<float, &CinematicLight::wrap>(this, &value); }

void CinematicLight::SetHBAOParticipation(const EnumHBAOParticipationType& value) {
    if (hbaoParticipation == value.mVal) return;
    hbaoParticipation = value.mVal;
    MarkRigsDirty();
}

// ---- CinematicLightRig ------------------------------------------------------------------

CinematicLightRig::CinematicLightRig(const CinematicLightRig& other)
    : ListNode<CinematicLightRig, 0>(),
      intensityCinLight(other.intensityCinLight),
      intensityEnvLight(other.intensityEnvLight),
      enlightenIntensity(other.enlightenIntensity),
      enlightenSaturation(other.enlightenSaturation),
      flags(other.flags),
      dirty(other.dirty) {
    // Only the names are copied. A copied light pointer would have no matching entry in that
    // light, so the light could neither mark the copy dirty nor tell it to forget the pointer. The
    // copy finds its lights on its first GetLight after Attach.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        lightAgentNames[slot] = other.lightAgentNames[slot];
}

CinematicLightRig::~CinematicLightRig() {
    Detach();
    // The meshes drop the rig (each leaves the set through the light services).
    SceneMeshSet users;
    // The set is swapped into a local because leaving the rig erases the mesh from the member set.
    // Looping over that set directly would invalidate the iterator in use.
    users.swap(meshes);
    for (RenderObject_Mesh* mesh : users)
        mesh->LeaveCinematicLightRig();
    scene = nullptr;
}

// The three light names start as default Symbols, for which GetLight returns null, so a new rig
// has no lights until names are set.
void CinematicLightRig::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(Symbol("CinRig - Light Agent Key"), Symbol());
    d.SetKeyValue(Symbol("CinRig - Light Agent Fill"), Symbol());
    d.SetKeyValue(Symbol("CinRig - Light Agent Rim"), Symbol());
    d.SetKeyValue(Symbol("CinRig - Intensity EnvLight"), 1.0f);
    d.SetKeyValue(Symbol("CinRig - Intensity CinLight"), 1.0f);
    d.SetKeyValue(Symbol("CinRig - Enlighten Intensity"), 1.0f);
    d.SetKeyValue(Symbol("CinRig - Enlighten Saturation"), 1.0f);
    d.SetKeyValue(Symbol("CinRig - Shadow Enable"), false);
    d.SetKeyValue(Symbol("CinRig - LOD Active"), K7LightCinematicRigLOD());
    d.SetKeyValue(Symbol("CinRig - Back FOV"), 0.0f);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void CinematicLightRig::CreateRotationPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    for (const char* key : {"LightBlocking A", "LightBlocking B", "LightBlocking C", "LightBlocking LA",
                            "LightBlocking LB", "LightBlocking LC"})
        d.SetKeyValue(Symbol(key), DCArray<Vector2>());
    d.SetKeyValue(Symbol("LightBlocking Template"), Symbol());
    const struct {
        const char* name;
        float intensity, shadow, wrap;
    } lights[] = {
        {"Light_A", 1.0f, 0.0f, 2.0f}, {"Light_B", 1.0f, 1.0f, 0.0f}, {"Light_C", 1.0f, 1.0f, 0.0f}};
    // Each light gets four keys built from its name, such as "Light_A Wrap". The colours start
    // black; Light_A has wrap 2 and no shadow, while the other two have full shadow and no wrap.
    for (const auto& l : lights) {
        const std::string base(l.name);
        d.SetKeyValue(Symbol((base + " Color").c_str()), Color{0, 0, 0, 1});
        d.SetKeyValue(Symbol((base + " Intensity").c_str()), l.intensity);
        d.SetKeyValue(Symbol((base + " Shadow Intensity").c_str()), l.shadow);
        d.SetKeyValue(Symbol((base + " Wrap").c_str()), l.wrap);
    }
    PropertySet::CreateOrMergePropFile(location, String(kRotationFile), d);
}

void CinematicLightRig::SetupAgent(Agent* owner, const Handle<PropertySet>& moduleProps) {
    SetUpModule<CinematicLightRig>(owner, moduleProps);
}

CinematicLightRig* CinematicLightRig::FindForAgent(Agent* owner) {
    Node* node = owner ? owner->GetNode() : nullptr;
    return node ? node->GetObjData<CinematicLightRig>(Symbol(), false) : nullptr;
}

// Like the light's Attach, this expects a detached rig, and without agent properties it stops once
// the rig is in the manager's list.
void CinematicLightRig::Attach(Agent* owner) {
    if (!owner) return;
    scene = owner->GetScene();
    lightManager = LightManager::Get(owner->GetScene());
    agent = owner;
    if (lightManager) lightManager->AddCinematicLightRig(this);
    PropertySet* props = owner->mhAgentProps.GetObject();
    if (!props) return;
    using R = CinematicLightRig;
    // The name setters store names and look up nothing, so a rig may be attached before the lights
    // it refers to exist.
    props->AddKeyCallback(Symbol("CinRig - Light Agent Key"), this, &R::SetKeyLightAgentName, true);
    props->AddKeyCallback(Symbol("CinRig - Light Agent Fill"), this, &R::SetFillLightAgentName, true);
    props->AddKeyCallback(Symbol("CinRig - Light Agent Rim"), this, &R::SetRimLightAgentName, true);
    Bind<float>(props, this, "CinRig - Intensity CinLight", &RigValue<&R::intensityCinLight>);
    Bind<float>(props, this, "CinRig - Intensity EnvLight", &RigValue<&R::intensityEnvLight>);
    Bind<float>(props, this, "CinRig - Enlighten Intensity", &RigValue<&R::enlightenIntensity>);
    Bind<float>(props, this, "CinRig - Enlighten Saturation", &RigValue<&R::enlightenSaturation>);
    Bind<bool>(props, this, "CinRig - Shadow Enable", &RigShadowEnable);
    props->AddKeyCallback(Symbol("CinRig - LOD Active"), this, &R::SetLOD, true);
    props->CallAllCallbacks(this);
}

void CinematicLightRig::Detach() {
    // The slots are released while the rig is still valid, so no light keeps an entry pointing to
    // it. The names stay, but GetLight returns null from here on because the manager pointer is
    // cleared below.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        ReleaseSlot(slot);
    if (agent) {
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        agent = nullptr;
    }
    if (lightManager) {
        lightManager->RemoveCinematicLightRig(this);
        lightManager = nullptr;
    }
}

Symbol CinematicLightRig::GetAgentName() const { return agent ? agent->GetNameSymbol() : Symbol(); }

CinematicLight* CinematicLightRig::GetLight(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount || !lightManager || lightAgentNames[slot] == Symbol()) return nullptr;
    // The cached light counts only while its agent still carries the wanted name. After a rename,
    // or once the light has lost its agent, the name is looked up again.
    if (lights[slot] && lights[slot]->GetAgentName() == lightAgentNames[slot]) return lights[slot];
    // Let the old light go first: kept, it would still count this rig after
    // the rig is gone and mark freed memory on its next change.
    ReleaseSlot(slot);
    // A failed search leaves the slot null, so the next call searches again and picks up a light
    // that was added in the meantime.
    lights[slot] = lightManager->FindCinematicLight(lightAgentNames[slot]);
    // This count is what ReleaseSlot gives back; each filled slot must hold exactly one.
    if (lights[slot]) lights[slot]->AddRig(this);
    return lights[slot];
}

// Gives back one use only. If another slot of this rig holds the same light, the light keeps its
// entry for the rig. An empty slot is left as it is.
void CinematicLightRig::ReleaseSlot(int32_t slot) {
    if (lights[slot]) lights[slot]->ReleaseRig(this);
    lights[slot] = nullptr;
}

void CinematicLightRig::SetLightAgentName(int32_t slot, Symbol name) {
    if (slot < 0 || slot >= kSlotCount || lightAgentNames[slot] == name) return;
    // The old light goes before the new name is stored, and the new one is not fetched until
    // GetLight asks for it. Setting the same name again returns earlier and keeps the cached
    // light.
    ReleaseSlot(slot);
    lightAgentNames[slot] = name;
    MarkDirty();
}

void CinematicLightRig::SetLOD(const K7LightCinematicRigLOD& lod) {
    const uint32_t mask = eFlag_QualityMask;
    // Replaces the quality bits (mask 0x70000) and keeps the rest: flags 0x10001 with a LOD value
    // of 0x20000 become 0x20001, so the shadow bit survives. Bits of the LOD value outside the
    // mask are dropped.
    const uint32_t next = (flags & ~mask) | (uint32_t(lod.mFlags.mFlags) & mask);
    if (next == flags) return;
    flags = next;
    MarkDirty();
}

// Checks every slot, since one light may fill several. It must not call ReleaseRig, because the
// light has already given up its entries when it calls this from Detach.
void CinematicLightRig::ForgetLight(CinematicLight* light) {
    for (CinematicLight*& cached : lights)
        if (cached == light) cached = nullptr;
}

void CinematicLightRig::ApplyToMaterialFlags(uint32_t& featureMask, uint32_t& lightingMask) const {
    // The bit is only ever added, so a neutral rig (cinematic 0, environment 1, Enlighten 1)
    // leaves the caller's mask as it was. Saturation plays no part in the test.
    if (intensityCinLight > 0.000001f || intensityEnvLight != 1.0f || enlightenIntensity != 1.0f)
        featureMask |= 0x10u;
    // An environment intensity of 0 also differs from 1, so the feature bit is set above as well.
    // A lighting mask of 0x3F becomes 0x17 here.
    if (intensityEnvLight < 0.000001f) lightingMask &= ~(0x8u | 0x20u);
}
