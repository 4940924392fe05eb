// RenderObjectInterface: the base of everything a scene draws (meshes, texts,
// decals, post materials, movies, particle buckets), with its place in the
// scene's render list, its category and visibility word, its dirty mask and
// request counts, the environment tile that can hide it, and the operations
// the frame builder calls in a fixed order; RenderObjectBase_PerView, the
// base of the objects drawn once per view.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

class K7MaterialInstance;
class LinearHeap;
class PropertySet;
class RenderFrame;
class RenderObject_Decal;
class RenderObject_Mesh;
class RenderObject_PostMaterial;
class RenderView;
// The frame builder's job list and per-view render parameters (the index of
// the object in its view's list among them).
class RenderObjectJobList;
class SceneRenderContext;

// Kind bits and state flags of mRenderCategory.
enum : uint32_t {
    eRenderCategory_Mesh = 0x1,
    eRenderCategory_Text = 0x2,
    eRenderCategory_ParticleBucket = 0x4,
    eRenderCategory_Decal = 0x8,
    eRenderCategory_PostMaterial = 0x10,
    eRenderCategory_Movie = 0x20,
    eRenderCategory_Visible = 0x10000,
    eRenderCategory_ShadowForceVisible = 0x20000,
    eRenderCategory_EnlightenForceVisible = 0x40000,
};

// The per-frame operations of RenderObjectInterface that a class gives a body
// of its own (RenderObjectInterface::GetFrameOperations).
enum : uint32_t {
    eFrameOperation_PrepareForFrame = 0x1,
    eFrameOperation_Update = 0x2,
    eFrameOperation_PrepareDrawJobs = 0x4,
    eFrameOperation_All = 0x7,
};

// The views an object is listed for in one scene view: chunks of four view
// references, the first chunk holding the first (at most four) of mCount;
// the two low bits of each reference are tag bits.
struct RenderObjectViewChunk {
    uintptr_t mViews[4] = {};
    RenderObjectViewChunk* mpNext = nullptr;
};

struct RenderObjectViewList {
    int32_t mCount = 0;
    RenderObjectViewChunk mFirst;

    // View i with the tag bits masked off; null past the chunks there are.
    // The first chunk's views are read inline (most objects are in one to
    // four views).
    RenderView* GetView(int32_t index) const {
        if (uint32_t(index) < 4u && index < mCount)
            return reinterpret_cast<RenderView*>(mFirst.mViews[index] & ~uintptr_t(3));
        return GetChainedView(index);
    }

private:
    RenderView* GetChainedView(int32_t index) const;
};

// What the frame builder hands Update, PrepareDrawJobs and Render: the
// object, a copy of its name and its views.
struct RenderObjectListEntry {
    class RenderObjectInterface* mpObject = nullptr;
    Symbol mName;
    RenderObjectViewList mViews;
};

class RenderObjectInterface : public SceneRenderObject {
public:
    // Takes over the scene reference (the caller's pointer ends empty) and,
    // with a scene, enters its render list with the priority (0, 1 or 2).
    RenderObjectInterface(Ptr<Scene>&& scene, uint32_t category, int32_t listPriority);
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;

    // The frame builder's operations, in their slot order.
    ~RenderObjectInterface() override;
    virtual bool QueryMaterialUse(K7MaterialInstance* instance, const Handle<PropertySet>& material);
    // Specified with no engine user named.
    virtual void EmptyHook();
    virtual void UpdateLightEnvGroups();
    // Specified with no engine user named.
    virtual void InvalidateMaterials(uint32_t flags);
    virtual void PrepareForFrame(RenderFrame* frame);
    virtual void Update(LinearHeap* frameHeap, RenderObjectListEntry* entry);
    virtual void PrepareDrawJobs(RenderObjectJobList* jobList, LinearHeap* frameHeap, RenderObjectListEntry* entry,
                                 bool afterVisibility);
    virtual void Render(RenderObjectViewList* viewList, SceneRenderContext* renderParams);
    virtual MetaClassDescription* GetMetaClassDescription();
    // The complete object's address (for the mesh, its own start).
    virtual void* GetObject();

    // The scene's dirty requests reach the object here.
    void SetDirty(uint32_t mask, int32_t level) final { SetRenderDirty(mask, level); }
    // The name the scene's look-up by name (SceneRender::FindRenderObject)
    // compares.
    // Specified with no engine user named.
    Symbol GetRenderObjectName() const final { return mName; }

    // Level 0 counts nothing, 1 raises the change count, 2 both counts.
    void SetRenderDirty(uint32_t mask, int32_t level);
    void ClearRenderDirty(uint32_t mask) { mRenderDirty &= ~mask; }
    void ClearAllRenderDirty() { mRenderDirty = 0; }
    // Ors the mask into mRenderCategory (true) or clears it (false).
    void SetCategoryFlag(uint32_t mask, bool on);
    // The key setters of the three category bits every render object follows:
    // "Runtime: Visible" (0x10000), "Render Shadow Force Visible" (0x20000)
    // and "Render Enlighten Force Visible" (0x40000).
    void SetRuntimeVisible(bool visible) { SetCategoryFlag(eRenderCategory_Visible, visible); }
    void SetShadowForceVisible(bool on) { SetCategoryFlag(eRenderCategory_ShadowForceVisible, on); }
    void SetEnlightenForceVisible(bool on) { SetCategoryFlag(eRenderCategory_EnlightenForceVisible, on); }
    // Raises or lowers the scene's render-kind count 0..2 when the object's
    // bit changes.
    void SetSceneFeature(int32_t index, bool on);
    bool HasSceneFeature(int32_t index) const { return (mSceneFeatures >> index) & 1u; }
    void SetRenderLayer(int32_t layer) { mRenderLayer = layer; }
    // Binds the tile whose agent's "Runtime: Visible" gates the object.
    void SetEnvironmentTile(const Ptr<EnvironmentTile>& tile);

    // The category word ANDed with the mask a hidden tile clears.
    uint32_t GetEffectiveCategory() const { return mRenderCategory & mCategoryMask; }
    RenderObject_Mesh* GetVisibleMesh();
    // Specified with no engine user named.
    RenderObject_Decal* GetVisibleDecal();
    // Specified with no engine user named.
    RenderObject_PostMaterial* GetVisiblePostMaterial();

    // Identify the object in per-object caches: the id OR a request count
    // times 2^28, so every counted request gives new keys.
    uint64_t GetRebuildCacheKey() const { return uint64_t(mObjectId) | (uint64_t(mRebuildRequests) << 28); }
    uint64_t GetChangeCacheKey() const { return uint64_t(mObjectId) | (uint64_t(mChangeRequests) << 28); }

    // Which of PrepareForFrame, Update and PrepareDrawJobs the object's class
    // overrides (eFrameOperation_ bits): the frame builder leaves out the
    // calls that would reach the empty bodies of this class. Worked out on
    // the first call and kept (an object's class does not change once it is
    // built); every operation counts as overridden where the compiler cannot
    // tell.
    uint32_t GetFrameOperations() const {
        return mFrameOperations ? mFrameOperations & eFrameOperation_All : FindFrameOperations();
    }

    // GetFrameOperations' kept answer with bit 7 set, or 0 while it was never
    // worked out: a walk over many objects ORs these and asks only when one is 0.
    uint32_t GetKeptFrameOperations() const { return mFrameOperations; }

    // Test double's entry: the caches key by GetRebuildCacheKey; tests read the id.
    uint32_t GetObjectId() const { return mObjectId; }
    uint32_t GetCategoryMask() const { return mCategoryMask; }
    // Test double's entry: the caches key by GetRebuildCacheKey; tests read the count.
    int32_t GetRebuildRequestCount() const { return mRebuildRequests; }
    // Test double's entry: the caches key by GetChangeCacheKey; tests read the count.
    int32_t GetChangeRequestCount() const { return mChangeRequests; }
    const Ptr<EnvironmentTile>& GetEnvironmentTile() const { return mpEnvironmentTile; }

    // The process-wide id counter: ids run 1, 2, ... 0xFFFFFFFF, then 1
    // again. Main thread only; tools and tests may set where it stands.
    static uint32_t GetNextObjectId();
    static void SetNextObjectId(uint32_t id);

    // The fields the frame builder reads of every object as it lists the
    // scene's objects (name, layer, category and its mask, the frame
    // operations) lie together right behind the list links and the virtual
    // table's pointer, which its render walk reads: the two walks touch the
    // first 48 bytes of an object and nothing past them.
    Symbol mName;
    int32_t mRenderLayer = 0;
    uint32_t mRenderCategory = 0;

private:
    uint32_t mCategoryMask = 0xFFFFFFFF;
    // GetFrameOperations' answer with bit 7 set; 0 until it is asked.
    mutable uint8_t mFrameOperations = 0;
    // Which of the scene's three render-feature counts the object raises
    // (bits 0..2); read by the frame builder's listing walk with the fields
    // above.
    uint8_t mSceneFeatures = 0;

public:
    Ptr<Scene> mpScene;
    uint32_t mRenderDirty = 0x1FF;

private:
    void OnTileVisible(bool visible);
    void DetachEnvironmentTile();
    uint32_t FindFrameOperations() const;

    uint32_t mObjectId = 0;
    Ptr<EnvironmentTile> mpEnvironmentTile;
    int32_t mRebuildRequests = 0;
    int32_t mChangeRequests = 0;
};

// The objects drawn once per view: Render draws each listed view through
// RenderForView and then clears the dirty mask.
class RenderObjectBase_PerView : public RenderObjectInterface {
public:
    using RenderObjectInterface::RenderObjectInterface;
    void Render(RenderObjectViewList* viewList, SceneRenderContext* renderParams) override;
    virtual void RenderForView(RenderView* view) = 0;
};

QV_META_TYPE_NAME(RenderObjectInterface, "class RenderObjectInterface");

template <>
struct MetaType<RenderObjectInterface> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
