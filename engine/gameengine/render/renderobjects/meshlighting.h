// What the mesh object asks of lighting: what it copies of its cinematic
// light rig, the GPU instance slots of its shadow draws and the light
// services the lighting area registers.
#pragma once

#include <cstdint>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"

class K7EffectParameterGroup;
struct K7EffectParameterList;
class K7GFXBuffer;
class K7Texture;
class LinearHeap;
struct ObjectLightSelection;
class RenderFrame;
struct RenderObjectViewList;
class RenderObject_Mesh;
class RenderPass;
class RenderView;
class Scene;

// GPU instance slots of a frame's shadow casters (the light scene's chunks):
// the CPU-written batch data (32 bytes per instance), the indirect-draw and
// instance-start buffers, the first argument and instance index, the count.
struct MeshShadowInstances {
    uint8_t* mpBatchData = nullptr;
    K7GFXBuffer* mpIndirectDraw = nullptr;
    K7GFXBuffer* mpInstanceStart = nullptr;
    uint32_t mFirstArgument = 0;
    uint32_t mFirstInstance = 0;
    uint32_t mCount = 0;
};

// What the mesh asks of lighting (the scene's light manager and its
// cinematic light rigs); the lighting area registers it. Without it no
// selection is attached and no rig is found.
class MeshLightServices {
public:
    virtual ~MeshLightServices() = default;
    virtual void Attach(Scene* scene, RenderObject_Mesh* mesh, int32_t group, ObjectLightSelection* selection) = 0;
    virtual void Detach(Scene* scene, RenderObject_Mesh* mesh, ObjectLightSelection* selection) = 0;
    virtual void BindParameters(ObjectLightSelection* selection, K7EffectParameterGroup* group) = 0;
    // The rig's mesh set lost the mesh.
    virtual void LeaveRig(void* rig, RenderObject_Mesh* mesh) = 0;

    // The frame's light scene, as the frame render asks it (the render
    // parameters' light frame; neutral answers without a light scene).
    // The object's group in the light scene; -1 for none.
    virtual int32_t FindLightGroup(void* lightFrame, RenderObject_Mesh* mesh);
    virtual int32_t GetLightGroupCount(void* lightFrame);
    virtual bool HasShadowVolumes(void* lightFrame);
    // Writes the object's BufferShadowVolume block.
    virtual void FillShadowVolume(void* lightFrame, int32_t group, const Vector3& center, float radius, float* block);
    // The light scene has shadow data for the group.
    virtual bool HasGroupShadows(void* lightFrame, int32_t group);
    // The parameters of light group `group` (0..19) of the object's group
    // index `row` that a batch of batch set 0 draws with, added to the list.
    virtual void AddGroupParameters(void* lightFrame, int32_t row, int32_t group, LinearHeap* heap,
                                    K7EffectParameterList* list);
    // The light scene's lightmap page `page` (the one-entry group binding
    // its texture), added to the list of a level drawn with that page;
    // nothing for a page the light scene does not hold.
    virtual void AddLightmapPageParameters(void* /*lightFrame*/, int32_t /*page*/, LinearHeap* /*heap*/,
                                           K7EffectParameterList* /*list*/) {}
    // What view `view` of the frame lights light group `group` with (its
    // light grid, depth bins and BufferLightEnvView block, the frame's
    // lights buffer and local shadow atlas), added to the list of a batch
    // of batch set 0 drawn in that view; nothing for a view the light scene
    // did not cluster.
    virtual void AddViewParameters(void* lightFrame, RenderView* view, int32_t group, LinearHeap* heap,
                                   K7EffectParameterList* list);
    // n instance slots for shadow draws recorded by `frame` into `pass` (the
    // culling dispatch goes there); false without a light scene.
    virtual bool ReserveShadowInstances(void* lightFrame, RenderFrame* frame, LinearHeap* heap, RenderPass* pass,
                                        uint32_t n, MeshShadowInstances& out);
    // The rig's traced-shadow slot (1..31) in the frame; 0 for none.
    virtual int32_t AddRigShadowLights(void* lightFrame, void* rig, const Matrix4& view);
    // The shadow views of the frame's local light maps the mesh casts into
    // (drawn after the views of its list); null for none.
    virtual const RenderObjectViewList* GetShadowCasterViews(void* lightFrame, RenderObject_Mesh* mesh);
    // A cinematic light rig by name (a counted reference the mesh keeps; it
    // joins the rig's mesh set); null when the scene has none of that name.
    virtual void* FindRig(Scene* scene, Symbol name, RenderObject_Mesh* mesh);
    // What the mesh's BufferLightCin block is filled from: the rig's
    // cinematic and environment intensities, its Enlighten intensity and
    // saturation, its flags (bit 0 shadows, bits 16 to 18 the quality mask)
    // and, for each slot 0..2 (key, fill, rim) whose light the rig finds,
    // that light's values (a slot without one stays disabled). The mode is
    // the caller's. False, and `desc` untouched, without a rig.
    virtual bool GetRigDescription(void* rig, CinematicLightRigDesc& desc);
    // The rig's part in the programs the mesh chooses: its feature joins
    // `features`, and with its environment lights off it takes them out of
    // `allowed`.
    virtual void ApplyRigToMaterialFlags(void* /*rig*/, uint32_t& /*features*/, uint32_t& /*allowed*/) {}
    // The object moved or turned: the selection's chosen lights are cleared
    // and it selects again next frame. Nothing until lighting registers.
    virtual void Invalidate(ObjectLightSelection*) {}
    // The frame's choice of the selection's local lights for the object of
    // group index `row` whose bounds are the sphere (`centre`, `radius`),
    // written into its lights block when it changed. Nothing without a
    // light scene.
    virtual void UpdateSelection(void* /*lightFrame*/, ObjectLightSelection*, RenderFrame*, int32_t /*row*/,
                                 const Vector3& /*centre*/, float /*radius*/) {}
    // The scene's indirect-lighting system of that name (whose
    // "EnlightenTexture" the mesh samples); null when there is none.
    virtual void* FindIndirectLightingSystem(Scene*, Symbol) { return nullptr; }
    // The system's irradiance texture ("EnlightenTexture"), marked used in
    // the frame; null when the system has none.
    virtual K7Texture* GetIndirectLightingTexture(void*, RenderFrame*) { return nullptr; }
    // Starts the object's BufferLightAmbient block of light-environment
    // group `group` (0..19) with the light scene's ambient data; zeros
    // without a light scene.
    virtual void FillAmbientBlock(void* lightFrame, int32_t group, float* block);
    // The scene's indirect-lighting runtime, whose probe sets' coefficient
    // tables the light probe sums (MeshProbeServices::GetCoefficientTable);
    // null when the scene has none.
    virtual void* FindIndirectLightingScene(Scene*) { return nullptr; }
};
