// LightInstance: the run-time light of a light agent (module
// "module_light.prop"): its key callbacks, the derived final colour, its
// position and direction from the agent's node, its scene and group
// membership and the change reports to its groups.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/shared/sharedcallbacks.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/settings/scenerender.h"

class Agent;
class K7Texture;
class PropertySet;
class ResourceConcreteLocation;

// How a light's cells blend: "Normal" 0, "Dodge" 1, "Multiply" 2, "Screen" 3,
// "Overlay" 4.
QV_ENUM_WRAPPER(EnumLightCellBlendMode);
QV_ENUM_WRAPPER_META(EnumLightCellBlendMode, "struct EnumLightCellBlendMode");

class LightInstance : public NodeListener, public SceneLight {
public:
    // SetDirty kinds.
    enum : int32_t { eDirty_Appearance = 1, eDirty_Placement = 2, eDirty_Existence = 3 };

    static constexpr const char* kModuleFile = "module_light.prop";

    // The initial values alone (the description's probe and tests); no agent.
    LightInstance();
    // Mirrors the agent's light keys, joins the scene's light list and the
    // named groups, and follows the agent's node.
    explicit LightInstance(Agent* agent);
    ~LightInstance() override;
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;

    // Writes or merges the module file's 47 keys.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // The set-up routine "LightInstance": a light for an agent inheriting the module file.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The agent's light, when it has one.
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static LightInstance* FindForAgent(Agent* agent);
    // The routine and the writer "light" (RenderEngine::Install).
    static void Install();

    void OnNodeChanged(Node* token) override;
    // finalColor again, then every group the light names (looked up, never
    // made) is told.
    void SetDirty(int32_t kind) override;
    void UpdateFinalColor();
    // The world position: the node's; for directional types 1000 behind it
    // along the direction; the origin for a type outside 0..10.
    Vector3 GetPosition() const;
    // The node's world rotation applied to +Z.
    Vector3 GetDirection() const;
    // The cached world rotation and position, copied again from the agent's
    // node (brought up to date first) when the node moved since the last call.
    // Specified with no engine user named.
    const Transform& GetWorldTransform();
    // Test double's entry: the engine never calls this; tests read whether the next GetWorldTransform copies again.
    bool IsWorldTransformStale() const { return mbWorldTransformStale; }
    // The key callbacks bound as member delegates: the plain ones store
    // their argument; the type's, when it differs, also marks the scene's
    // lighting changed and reports an existence change, the cell blend
    // mode's an appearance change.
    void SetRenderLayer(int32_t layer) { renderLayer = layer; }
    void SetSpotAlphaMode(const BlendMode& mode) { spotAlphaMode = mode; }
    void SetSpotTexture(Handle<K7Texture> texture);
    void SetSpotTextureTranslate(Vector2 v) { spotTextureTranslate = v; }
    void SetSpotTextureScale(Vector2 v) { spotTextureScale = v; }
    void SetSpotTextureShear(Vector2 v) { spotTextureShear = v; }
    void SetSpotTextureShearOrigin(Vector2 v) { spotTextureShearOrigin = v; }
    void SetSpotTextureRotate(float v) { spotTextureRotate = v; }
    void SetSpotTextureRotateOrigin(Vector2 v) { spotTextureRotateOrigin = v; }
    void SetLightTypeValue(LightType value);
    void SetCellBlendModeValue(EnumLightCellBlendMode mode);
    bool IsDirectional() const {
        return type.mLightType == 0 || type.mLightType == 3 || type.mLightType == 9;
    }
    // Specified with no engine user named.
    Symbol GetAgentName() const;
    // Contributes nothing: off, or a final colour of all zeros.
    // Specified with no engine user named.
    bool IsDark() const {
        return !turnedOn ||
               (finalColor.r == 0.0f && finalColor.g == 0.0f && finalColor.b == 0.0f && finalColor.a == 0.0f);
    }
    // The "Light Groups" change: the old groups left, the new joined (made
    // when missing), the set replaced and the scene's lighting marked.
    void SetGroups(const Set<Symbol>& newGroups);

    QV_POOLED_ALLOCATION();

    // The renderer's working state; only initialised here.
    void* mpRenderState = nullptr;
    int32_t mRenderStateIndex = 0;
    float mRenderStateTerms[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    float intensity = 0.0f;
    float dimmer = 0.0f;
    float toonPriority = 0.0f;
    float toonOpacity = 0.0f;
    float colorCorrection = 0.0f;
    float intensityDiffuse = 0.0f;
    float intensitySpecular = 0.0f;
    float rimIntensity = 0.0f;
    float ambientOcclusion = 0.0f;
    int32_t renderLayer = 0;
    float spotInnerRadius = 0.0f;
    float spotOuterRadius = 0.0f;
    float spotAlpha = 0.0f;
    Handle<K7Texture> spotTexture;
    BlendMode spotAlphaMode;
    Vector2 spotTextureTranslate;
    Vector2 spotTextureScale;  // (0, 0) until its key is read
    Vector2 spotTextureShear;
    Vector2 spotTextureShearOrigin;
    float spotTextureRotate = 0.0f;
    Vector2 spotTextureRotateOrigin;
    bool dynamicOnLightMap = false;
    bool keyLight = false;
    // Set when the node moved; consumers clear it.
    bool nodeMoved = true;
    bool isStatic = false;
    Ptr<Agent> agent;
    Color color;
    Color colorDark;
    Color finalColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color cellColor[4] = {{0.2f, 0.2f, 0.2f, 1.0f},
                          {0.35f, 0.35f, 0.35f, 1.0f},
                          {0.6f, 0.6f, 0.6f, 1.0f},
                          {1.0f, 1.0f, 1.0f, 1.0f}};
    float nprSpecularIntensity = 0.0f;
    EnumLightCellBlendMode cellBlendMode;
    float cellBlendWeight = 0.0f;
    float maxDistance = 0.0f;
    float minDistance = 1.0f;
    float wrapAround = 0.0f;
    float rimWrapAround = 0.0f;
    float rimOcclusion = 0.0f;
    float shadowMaxDistance = 0.0f;
    float shadowDistanceFalloff = 0.0f;
    int32_t shadowCascades = 1;
    float shadowBias = 0.0f;
    float cellLightBlendMask = 0.0f;

private:
    void BindKeys(PropertySet* props);

    Transform mWorldTransform;
    bool mbWorldTransformStale = true;
};

// A Ptr<LightInstance> is a plain pointer: the agent's object list owns its light.
inline void PtrModifyRefCount(LightInstance*, int) {}

// No New: a light is made only for an agent; deletion through the virtual
// destructor; Construct and CopyConstruct do nothing.
struct LightInstanceTypeFunctions {
    static void Delete(void* object) { delete static_cast<LightInstance*>(object); }
    static void CopyConstruct(void*, const void*) {}
    static void Destroy(void* object) { static_cast<LightInstance*>(object)->~LightInstance(); }
    static constexpr MetaTypeFunctions kTable{nullptr,        &Delete,  &DoNothing,
                                              &CopyConstruct, &Destroy, nullptr};
};

QV_META_TYPE_NAME(LightInstance, "class LightInstance");
QV_META_DECLARE_TYPE(LightInstance);
