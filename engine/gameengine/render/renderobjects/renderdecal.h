// RenderObject_Decal: a deferred decal projecting its material onto the
// scene surfaces inside an oriented box that follows its agent, drawn into
// the "DeferredDecal_GBuffer", "DeferredDecal_Emissive" and "Glow" passes of
// every view that sees it; the decal module's default file
// "module_decal.prop" and its per-agent set-up; and what the decal asks of
// the views (visibility entries, light groups) until the frame builder and
// the lighting install their answers.
#pragma once

#include <cstdint>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/renderobjects/renderobjectmaterial.h"

class Agent;
class ResourceConcreteLocation;
class SceneRenderContext;
struct K7EffectCacheEffect;

// What an object asks a view to test: the view compares the projected
// screen area with its own minimum times the threshold scale, the distance
// with the visible distance and the box with its clip planes.
struct RenderVisibilityRequest {
    float mVisibleDistance = 0.0f;
    float mThresholdScale = 1.0f;
    Sphere mSphere;
    Vector3 mCorners[8];
};

// One object's visibility in one view for one frame.
struct RenderVisibilityEntry {
    bool mbVisible = false;
    float mFade = 1.0f;
};

// The views' side of per-object visibility and the light scene's group of a
// tile: the frame builder and the lighting install theirs. Without one no
// view holds an entry, every view sees every object at full fade, and every
// tile is light group 0.
class RenderViewServices {
public:
    virtual ~RenderViewServices() = default;
    // The object's entry in the view this frame; null when none was asked for.
    virtual RenderVisibilityEntry* FindVisibility(RenderView* view, const RenderObjectInterface* object);
    virtual RenderVisibilityEntry* RequestVisibility(RenderView* view, const RenderObjectInterface* object,
                                                     const RenderVisibilityRequest& request,
                                                     LinearHeap* heap);
    // Waits for the entry's occlusion query; true when visible, its fade in `fade`.
    virtual bool WaitForVisibility(RenderView* view, RenderVisibilityEntry* entry, float* fade);
    // The light-group index of the tile in the view's light scene
    // (LightScene::FindGroupIndex); 0 for no tile.
    // The neutral form asks the finder the lighting registers (0 without one).
    virtual int32_t FindLightGroupIndex(RenderView* view, EnvironmentTile* tile);
};
// The light scene's group index of a tile in a view's scene; the lighting
// registers it at start-up.
using LightGroupIndexFinder = int32_t (*)(RenderView* view, EnvironmentTile* tile);
void SetLightGroupIndexFinder(LightGroupIndexFinder finder);
// Not owned; null goes back to the neutral answers.
void SetRenderViewServices(RenderViewServices* services);

class RenderObject_Decal : public RenderObjectInterface, public NodeListener {
public:
    static constexpr uint32_t kMaterialDirty = 0x100;
    static constexpr uint32_t kEffectsDirty = 0x20;
    static constexpr uint32_t kStaticCategory = 0x80000;
    // The passes' slots in a view and the material pass types they draw.
    static constexpr int32_t kPassSlots[3] = {4, 8, 17};            // DeferredDecal_GBuffer, _Emissive, Glow
    static constexpr int32_t kMaterialPassTypes[3] = {15, 16, 17};  // DecalGBuffer, DecalEmissive, DecalGlow

    // Enters the scene's render list; Bind takes the agent's values.
    explicit RenderObject_Decal(Ptr<Scene>&& scene);
    ~RenderObject_Decal() override;

    // The agent, its name, the node listener, the key callbacks (run once)
    // and the environment tile above the node.
    void Bind(Agent* agent);

    void Update(LinearHeap* frameHeap, RenderObjectListEntry* entry) override;
    void Render(RenderObjectViewList* viewList, SceneRenderContext* renderParams) override;
    MetaClassDescription* GetMetaClassDescription() override;
    void* GetObject() override { return this; }
    void OnNodeAttachmentChanged() override;

    // (scale x size.x / 2, scale x size.y / 2, size.z / 2).
    Vector3 GetHalfExtents() const;
    bool IsDegenerate() const;
    // The agent node's rotation and position, no scale.
    Matrix4 GetWorldMatrix() const;
    // The inverse of the world matrix followed by the half extents' inverse
    // scale: the box onto -1..1.
    Matrix4 WorldToBoxOf(const Matrix4& world) const;
    // The three float4 columns of the world-to-box matrix, then the
    // threshold, the double-sided value and the normal opacity.
    void FillBufferDecal(float* block, const Matrix4& worldToBox) const;
    // Stencil reference and mask: 0x8000 each, or for a static decal mask
    // 0xC0F0 and reference ((group + 1) << 4) | 0xC000.
    void GetStencil(int32_t lightGroupIndex, uint32_t* reference, uint32_t* mask) const;

    // ---- Key callbacks ----
    void OnMaterial(const Handle<PropertySet>& material);
    void OnRenderLayer(const int32_t& layer);
    void OnMaterialTime(float time);
    void OnSize(const Vector3& size);
    void OnScale(float scale);
    void OnNormalThreshold(float degrees);
    void OnVisibleThresholdScale(float scale);
    void OnDoubleSided(bool on);
    void OnStatic(bool on);
    void OnVisible(bool on);
    void OnNormalOpacity(float opacity);

    Ptr<Agent> mpAgent;
    Handle<PropertySet> mhMaterial;
    Vector3 mSize{1.0f, 1.0f, 0.5f};
    float mScale = 1.0f;
    float mNormalThreshold = 0.5f;
    float mVisibleThresholdScale = 1.0f;
    float mMaterialTime = 0.0f;
    float mNormalOpacity = 1.0f;
    uint32_t mFlags = 0;  // bit 0: double sided
    K7EffectCacheEffect* mpEffects[3] = {nullptr, nullptr, nullptr};
    HandleLock<PropertySet> mhMaterialProperties;  // held while the decal listens to it
    RenderObjectMaterial mMaterial;

private:
    void BindTileAbove();
    void ReleaseMaterial();
    bool BuildMaterial();
    void RefreshPassEffects();
    Handle<PropertySet> AgentProperties() const;
    Handle<PropertySet> RuntimeProperties() const;
};

QV_META_TYPE_NAME(RenderObject_Decal, "class RenderObject_Decal");

template <>
struct MetaType<RenderObject_Decal> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

namespace DecalModule {

constexpr const char* kModuleFile = "module_decal.prop";
void WriteDefaultPropFile(ResourceConcreteLocation* location);
// For an agent inheriting the module file: a decal on its node under the empty name.
void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
void Install();

}  // namespace DecalModule
