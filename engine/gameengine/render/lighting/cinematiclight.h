// CinematicLight and CinematicLightRig: the agent modules of
// "module_cin_light.prop" (one art-directed light: colour, intensities,
// banding, screen-space shadow values and a direction from the agent's node)
// and "module_cin_lightrig.prop" (up to three such lights named by agent,
// key, fill and rim, with rig-wide intensity scales, a shadow switch and a
// quality mask). Both sit in the scene light manager's lists; a light marks
// the rigs that use it dirty when it changes.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/scenes/scenemeshes.h"

class Agent;
class CinematicLightRig;
struct EnumHBAOParticipationType;
struct K7LightCinematicRigLOD;
class LightManager;
class PropertySet;
class RenderObject_Mesh;
class ResourceConcreteLocation;
class Scene;

class CinematicLight : public NodeListener, public ListNode<CinematicLight, 0> {
public:
    static constexpr const char* kModuleFile = "module_cin_light.prop";
    enum : uint32_t { eFlag_Enabled = 0x1 };

    struct LightRigEntry {
        CinematicLightRig* rig = nullptr;
        int32_t count = 0;
    };

    CinematicLight() = default;
    ~CinematicLight() override;
    // A detached copy of the light settings (its description's
    // CopyConstruct): on no node, in no list, with no agent, manager or rig
    // entries until it is attached.
    CinematicLight(const CinematicLight& other);
    CinematicLight& operator=(const CinematicLight&) = delete;

    // The module file's 13 keys.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // The set-up routine "CinematicLight".
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static CinematicLight* FindForAgent(Agent* agent);

    // Takes the agent's scene, its light manager and the agent, follows the
    // node, registers and binds the keys (their current values delivered).
    void Attach(Agent* agent);
    // Leaves every rig that caches it, the property set, the node and the manager.
    void Detach();
    void OnNodeChanged(Node* token) override;
    Symbol GetAgentName() const;
    // A rig found the light for one of its slots.
    void AddRig(CinematicLightRig* rig);
    // One use fewer; the entry goes at zero.
    void ReleaseRig(CinematicLightRig* rig);
    // Entry `index` leaves the rig entries: the later ones move down by one
    // and the vacated last slot keeps no rig pointer. Nothing happens for an
    // index outside the entries.
    void RemoveRigEntry(int32_t index);
    void MarkRigsDirty();
    // The unit direction the agent's node points +Z to.
    Vector3 ComputeDirection() const;

    // The key setters the light's property keys are bound to (member
    // delegates): a changed value is stored and the rigs using the light
    // are marked; the trace length marks nothing.
    void SetIntensity(float value);
    void SetDimmer(float value);
    void SetIntensityDiffuse(float value);
    void SetIntensitySpecular(float value);
    void SetNPRBanding(float value);
    void SetShadowIntensity(float value);
    void SetShadowTraceLength(float value);
    void SetOpacity(float value);
    void SetWrap(float value);
    void SetHBAOParticipation(const EnumHBAOParticipationType& value);

    Ptr<Scene> scene;
    Ptr<Agent> agent;
    LightManager* lightManager = nullptr;
    DCArray<LightRigEntry> rigs;
    Vector3 direction{0.0f, 0.0f, 0.0f};
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    float intensity = 0.0f;
    float dimmer = 0.0f;
    float intensityDiffuse = 0.0f;
    float intensitySpecular = 0.0f;
    float nprBanding = 0.0f;
    Vector3 nprBandThresholds{0.0f, 0.0f, 0.0f};
    float shadowIntensity = 0.0f;
    float shadowTraceLength = 0.0f;
    float opacity = 0.0f;
    float wrap = 0.0f;
    uint32_t flags = 0;
    int32_t hbaoParticipation = 0;
};

class CinematicLightRig : public ListNode<CinematicLightRig, 0> {
public:
    static constexpr const char* kModuleFile = "module_cin_lightrig.prop";
    static constexpr const char* kRotationFile = "module_cin_rigLightRotation.prop";
    enum : uint32_t {
        eFlag_ShadowEnable = 0x1,
        eFlag_QualityMask = 0x10000 | 0x20000 | 0x40000,
        eDirty = 0x1,
    };
    static constexpr int32_t kSlotCount = 3;

    CinematicLightRig() = default;
    ~CinematicLightRig();
    // A detached copy of the rig settings and slot names: no agent, manager,
    // cached lights or meshes until it is attached.
    CinematicLightRig(const CinematicLightRig& other);
    CinematicLightRig& operator=(const CinematicLightRig&) = delete;

    // The module file's 10 keys, and the rotation file's 19.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void CreateRotationPropFile(ResourceConcreteLocation* location);
    // The set-up routine "CinematicLightRig".
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static CinematicLightRig* FindForAgent(Agent* agent);

    void Attach(Agent* agent);
    void Detach();
    Symbol GetAgentName() const;

    // The slot's light (0 key, 1 fill, 2 rim), found by name through the
    // manager and cached; null for an empty name, no manager or no light.
    CinematicLight* GetLight(int32_t slot);
    void SetLightAgentName(int32_t slot, Symbol name);
    // The key setters of the three light-group keys (slots 0, 1 and 2) and
    // of the quality mask, bound as member delegates.
    void SetKeyLightAgentName(const Symbol& name) { SetLightAgentName(0, name); }
    void SetFillLightAgentName(const Symbol& name) { SetLightAgentName(1, name); }
    void SetRimLightAgentName(const Symbol& name) { SetLightAgentName(2, name); }
    void SetLOD(const K7LightCinematicRigLOD& lod);
    // Bit 4 of the feature mask for a rig that changes the lighting; bits 3
    // and 5 of the lighting mask cleared when the environment lights are off.
    void ApplyToMaterialFlags(uint32_t& featureMask, uint32_t& lightingMask) const;
    // A cached light of a slot went away: the slots that held it are
    // cleared (the next GetLight looks the name up again); nothing is marked.
    void ForgetLight(CinematicLight* light);
    void MarkDirty() { dirty |= eDirty; }

    void AddMesh(RenderObject_Mesh* mesh) { meshes.insert(mesh); }
    void RemoveMesh(RenderObject_Mesh* mesh) { meshes.erase(mesh); }

    Ptr<Scene> scene;
    Ptr<Agent> agent;
    LightManager* lightManager = nullptr;
    float intensityCinLight = 0.0f;
    float intensityEnvLight = 0.0f;
    float enlightenIntensity = 0.0f;
    float enlightenSaturation = 0.0f;
    uint32_t flags = 0;
    Symbol lightAgentNames[kSlotCount];
    CinematicLight* lights[kSlotCount] = {};
    uint32_t dirty = 0;
    SceneMeshSet meshes;

private:
    void ReleaseSlot(int32_t slot);
};

// The agent's object list owns its modules: a Ptr to one is a plain pointer.
// Specified with no engine user named.
inline void PtrModifyRefCount(CinematicLight*, int) {}
// Specified with no engine user named.
inline void PtrModifyRefCount(CinematicLightRig*, int) {}

QV_META_TYPE_NAME(CinematicLight, "class CinematicLight");
QV_META_TYPE_NAME(CinematicLightRig, "class CinematicLightRig");
QV_META_DECLARE_TYPE(CinematicLight);
QV_META_DECLARE_TYPE(CinematicLightRig);
template <>
struct MetaTypeName<CinematicLight::LightRigEntry> : MetaNestedTypeName<"struct", CinematicLight, "LightRigEntry"> {};
QV_META_DECLARE_TYPE(CinematicLight::LightRigEntry);
QV_DECLARE_CONTAINER(DCArray<CinematicLight::LightRigEntry>);
