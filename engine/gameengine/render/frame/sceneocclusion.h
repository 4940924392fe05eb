// SceneOcclusion: the frame builder's occlusion for the render objects'
// views. Each scene view with a camera carries a query set of the frame's
// K7OcclusionFrame (RenderViewParams::mpOcclusionSet); a mesh asks it
// through the mesh's services, and the builder keeps, for each listed object
// and each of its views, the view entry the mesh fills (its object result
// and its per-instance results) for the rest of the frame; a decal asks
// through the views' visibility services (RenderViewServices), whose
// light-group index stays the neutral 0 until the lighting's light scene
// answers it. Main thread; one frame at a time, between BeginFrame and
// EndFrame.
#pragma once

#include <cstdint>

#include "gameengine/render/renderobjects/renderdecal.h"
#include "gameengine/render/renderobjects/rendermesh.h"

class K7OcclusionQuerySet;
class LinearHeap;
struct SceneRenderItem;

class SceneOcclusion final : public MeshOcclusionServices {
public:
    // The frame's items whose objects query, their view entries made on the heap as they are asked for.
    void BeginFrame(SceneRenderItem* items, int32_t count, LinearHeap* heap);
    void EndFrame();

    // The entry of the object's view `view` (null for an object no item of
    // the frame lists, or a view added after its entries were made). The
    // queries that follow name views of this entry.
    ViewEntry* GetViewEntry(RenderObjectListEntry* entry, int32_t view) override;
    K7OcclusionQuery* QueryObjectWithBox(int32_t view, const MeshQueryDesc& desc) override;
    K7OcclusionQuery* GetEntry(int32_t view, uint8_t index) override;
    K7OcclusionQuery* AddObjectQuery(int32_t view, const K7OcclusionMeshData* mesh,
                                     const Matrix4& world) override;
    K7OcclusionQuery* QueryObject(int32_t view, const MeshQueryDesc& desc) override;
    K7OcclusionQuery** AllocateInstanceEntries(int32_t view, int32_t count) override;
    bool IsNotHidden(K7OcclusionQuery* query) override;
    bool WaitForResults(K7OcclusionQuery* query) override;

    // The builder's one instance; ScenePipeline::Install registers it with
    // the mesh object and as the views' visibility services.
    static SceneOcclusion& Get();

    // The views' visibility for the other render objects (the decals).
    class ViewVisibility final : public RenderViewServices {
    public:
        RenderVisibilityEntry* FindVisibility(RenderView* view, const RenderObjectInterface* object) override;
        // The view's set tests the request's sphere and box, its area against
        // the set's minimum times the threshold scale and a positive visible
        // distance; a view without a set sees the object at full fade.
        RenderVisibilityEntry* RequestVisibility(RenderView* view, const RenderObjectInterface* object,
                                                 const RenderVisibilityRequest& request,
                                                 LinearHeap* heap) override;

    private:
        friend class SceneOcclusion;
        struct Record {
            RenderView* mpView;
            const RenderObjectInterface* mpObject;
            RenderVisibilityEntry mEntry;
            Record* mpNext;
        };
        Record* mpRecords = nullptr;
    };
    ViewVisibility& GetViewVisibility() { return mViewVisibility; }

private:
    struct ObjectEntries {
        ViewEntry* mpViews = nullptr;
        int32_t mCount = 0;
    };
    // The query set of view `view` of the current entry; null without one
    // (a view without a camera is not tested).
    K7OcclusionQuerySet* SetOf(int32_t view) const;

    SceneRenderItem* mpItems = nullptr;
    int32_t mItemCount = 0;
    LinearHeap* mpHeap = nullptr;
    // Per item, one slot per listed object; made on first use.
    ObjectEntries** mpEntries = nullptr;
    RenderObjectListEntry* mpCurrent = nullptr;
    ViewVisibility mViewVisibility;
};
