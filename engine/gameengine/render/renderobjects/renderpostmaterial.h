// RenderObject_PostMaterial: an agent's material for the scene's final post
// shader. It draws nothing itself: the frame builder picks one per view
// (SelectPostMaterial) and the post-effect chain asks it to prepare its
// material, merging the material's parameters and its "Post" pass features
// into the post description. The post-effect module's default file
// "module_post_effect.prop" and its per-agent set-up.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/renderobjects/renderobjectmaterial.h"

class Agent;
class ResourceConcreteLocation;

// What the post-effect chain merges into its final shader.
struct PostMaterialDesc {
    K7EffectParameterList mParameters;
    uint64_t mPostPassFeatures = 0;
};

class RenderObject_PostMaterial : public RenderObjectInterface {
public:
    static constexpr uint32_t kMaterialDirty = 0x100;
    static constexpr int32_t kPostPassType = 18;

    explicit RenderObject_PostMaterial(Ptr<Scene>&& scene);
    ~RenderObject_PostMaterial() override;

    // The agent, its name, the key callbacks (run once).
    void Bind(Agent* agent);
    // The chain's entry for the chosen object of a view: false when there is
    // no built, ready material (the chain then runs without one).
    bool PreparePostMaterial(RenderFrame* frame, PostMaterialDesc* desc);

    MetaClassDescription* GetMetaClassDescription() override;
    void* GetObject() override { return this; }

    void OnMaterial(const Handle<PropertySet>& material);
    void OnRenderLayer(const int32_t& layer);
    void OnMaterialTime(float time);
    void OnVisible(bool on);

    Ptr<Agent> mpAgent;
    Handle<PropertySet> mhMaterial;
    float mMaterialTime = 0.0f;
    uint64_t mPostPassFeatures = 0;
    RenderObjectMaterial mMaterial;

private:
    void ReleaseMaterial();
    bool BuildMaterial();
};

// The frame builder's choice of a view's post material among the scene's
// objects, in render-list order: the first post material passing the view's
// filter (all of `required`, and one of `any` when it is not 0), replaced by
// a later one only for a strictly larger render layer; none while the
// post-material render setting is off (ScenePipeline::AreEnvironmentObjectsEnabled).
RenderObjectInterface* SelectPostMaterial(Scene* scene, uint32_t required, uint32_t any);

QV_META_TYPE_NAME(RenderObject_PostMaterial, "class RenderObject_PostMaterial");

template <>
struct MetaType<RenderObject_PostMaterial> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

namespace PostMaterialModule {

constexpr const char* kModuleFile = "module_post_effect.prop";
void WriteDefaultPropFile(ResourceConcreteLocation* location);
void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
void Install();

}  // namespace PostMaterialModule
