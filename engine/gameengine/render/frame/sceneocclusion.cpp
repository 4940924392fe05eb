// SceneOcclusion: the meshes' view entries of a frame and their queries
// against the views' occlusion query sets.
#include "gameengine/render/frame/sceneocclusion.h"

#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"

namespace {

// The result of a view that is not tested: always visible, as a set's built-in 1.
K7OcclusionQuery* AlwaysVisible() {
    // One shared object answers for all untested views, so callers get a real pointer with state
    // visible and fade 1 instead of null. It is shared between them, so a write through the
    // pointer would show in all of them.
    static K7OcclusionQuery visible{nullptr, eOcclusionQuery_Plain, 1.0f, 1.0f, eOcclusionState_Visible};
    return &visible;
}

// Copies a mesh's request into the form the query sets take. The corners are copied only for box
// queries; an object query passes false and leaves them at the descriptor's defaults.
K7OcclusionQueryDesc Describe(const MeshQueryDesc& desc, bool withCorners) {
    K7OcclusionQueryDesc d;
    d.mAreaFactor = desc.mQueryValue;
    d.SetName(desc.mName);
    d.mSphere = desc.mSphere;
    if (withCorners)
        for (int32_t i = 0; i < 8; ++i)
            d.mCorners[i] = desc.mCorners[i];
    return d;
}

}  // namespace

SceneOcclusion& SceneOcclusion::Get() {
    static SceneOcclusion occlusion;
    return occlusion;
}

// Starts a frame with no entries, no current object and no visibility records. The items must stay
// in place until EndFrame, since entries are later found by comparing addresses against their
// object arrays.
void SceneOcclusion::BeginFrame(SceneRenderItem* items, int32_t count, LinearHeap* heap) {
    mpItems = items;
    // Without items or a heap the count becomes 0, so the lookup loops never reach a null array.
    mItemCount = items && heap ? count : 0;
    mpHeap = heap;
    mpCurrent = nullptr;
    mpEntries = nullptr;
    mViewVisibility.mpRecords = nullptr;
    if (mItemCount <= 0) return;
    mpEntries = static_cast<ObjectEntries**>(
        heap->Alloc(sizeof(ObjectEntries*) * size_t(mItemCount), alignof(ObjectEntries*)));
    // Zeroed slots mean "not made yet", which GetViewEntry tests. If the allocation failed, the
    // count drops to 0 and each lookup then answers null.
    if (mpEntries)
        std::memset(mpEntries, 0, sizeof(ObjectEntries*) * size_t(mItemCount));
    else
        mItemCount = 0;
}

// Only drops the pointers: the entries and records are heap memory and are not freed one by one.
// Afterwards no object is current, so queries by view index answer visible.
void SceneOcclusion::EndFrame() {
    mpItems = nullptr;
    mItemCount = 0;
    mpHeap = nullptr;
    mpEntries = nullptr;
    mpCurrent = nullptr;
    mViewVisibility.mpRecords = nullptr;
}

// Finds the item whose object array holds `entry`, makes the missing arrays, and makes the object
// current for SetOf. The heap gives raw memory, hence the placement new of each element.
MeshOcclusionServices::ViewEntry* SceneOcclusion::GetViewEntry(RenderObjectListEntry* entry, int32_t view) {
    if (!entry || view < 0) return nullptr;
    for (int32_t i = 0; i < mItemCount; ++i) {
        SceneRenderItem& item = mpItems[i];
        // The address range decides ownership and also gives the slot: an entry at mpObjects + 3
        // uses slot 3 of the item's array.
        if (entry < item.mpObjects || entry >= item.mpObjects + item.mObjectCount) continue;
        if (!mpEntries[i]) {
            const size_t bytes = sizeof(ObjectEntries) * size_t(item.mObjectCount);
            mpEntries[i] = static_cast<ObjectEntries*>(mpHeap->Alloc(bytes, alignof(ObjectEntries)));
            if (!mpEntries[i]) return nullptr;
            for (int32_t k = 0; k < item.mObjectCount; ++k)
                new (&mpEntries[i][k]) ObjectEntries();
        }
        ObjectEntries& own = mpEntries[i][entry - item.mpObjects];
        // The view array is sized once, from the views listed at the first request. With 2 views
        // then and a third added later, view 2 is outside mCount and gets null, never memory past
        // the array.
        if (!own.mpViews && entry->mViews.mCount > 0) {
            const int32_t n = entry->mViews.mCount;
            own.mpViews =
                static_cast<ViewEntry*>(mpHeap->Alloc(sizeof(ViewEntry) * size_t(n), alignof(ViewEntry)));
            if (!own.mpViews) return nullptr;
            for (int32_t v = 0; v < n; ++v) {
                ViewEntry* e = new (&own.mpViews[v]) ViewEntry();
                if (RenderView* listed = entry->mViews.GetView(v)) e->mViewKind = listed->mParams.mKind;
            }
            own.mCount = n;
        }
        // Set even when `view` turns out to be out of range, because the object itself was found.
        mpCurrent = entry;
        return view < own.mCount ? &own.mpViews[view] : nullptr;
    }
    return nullptr;
}

// The view index has a meaning only for the object last passed to GetViewEntry. Ask for that
// object's entry before its queries, or the index is looked up in another object's view list.
K7OcclusionQuerySet* SceneOcclusion::SetOf(int32_t view) const {
    RenderView* listed = mpCurrent ? mpCurrent->mViews.GetView(view) : nullptr;
    return listed ? listed->mParams.mpOcclusionSet : nullptr;
}

K7OcclusionQuery* SceneOcclusion::QueryObjectWithBox(int32_t view, const MeshQueryDesc& desc) {
    K7OcclusionQuerySet* set = SetOf(view);
    return set ? set->QueryBounds(Describe(desc, true)) : AlwaysVisible();
}

K7OcclusionQuery* SceneOcclusion::GetEntry(int32_t view, uint8_t index) {
    K7OcclusionQuerySet* set = SetOf(view);
    if (set) return set->GetEntry(index);
    // Without a set only index 1 has a result, the built-in visible one; other indices give null.
    return index == 1 ? AlwaysVisible() : nullptr;
}

K7OcclusionQuery* SceneOcclusion::AddObjectQuery(int32_t view, const K7OcclusionMeshData* mesh,
                                                 const Matrix4& world) {
    K7OcclusionQuerySet* set = SetOf(view);
    if (!set) return AlwaysVisible();
    K7OcclusionQueryDesc d;
    d.mpMesh = mesh;
    d.mMatrix = world;
    return set->AddObjectQuery(d);
}

K7OcclusionQuery* SceneOcclusion::QueryObject(int32_t view, const MeshQueryDesc& desc) {
    K7OcclusionQuerySet* set = SetOf(view);
    return set ? set->QueryObject(Describe(desc, false)) : AlwaysVisible();
}

// One result pointer per instance, zeroed so that an instance not yet queried reads as null. The
// view index plays no part.
K7OcclusionQuery** SceneOcclusion::AllocateInstanceEntries(int32_t, int32_t count) {
    if (!mpHeap || count <= 0) return nullptr;
    auto** entries = static_cast<K7OcclusionQuery**>(
        mpHeap->Alloc(sizeof(K7OcclusionQuery*) * size_t(count), alignof(void*)));
    if (entries) std::memset(entries, 0, sizeof(K7OcclusionQuery*) * size_t(count));
    return entries;
}

bool SceneOcclusion::IsNotHidden(K7OcclusionQuery* query) { return K7OcclusionQuery::IsNotHidden(query); }

bool SceneOcclusion::WaitForResults(K7OcclusionQuery* query) {
    return K7OcclusionQuery::WaitForResults(query);
}

RenderVisibilityEntry* SceneOcclusion::ViewVisibility::FindVisibility(RenderView* view,
                                                                      const RenderObjectInterface* object) {
    // New records go to the head of the list, so if a view and object were requested twice, the
    // latest answer is found first.
    for (Record* r = mpRecords; r; r = r->mpNext)
        if (r->mpView == view && r->mpObject == object) return &r->mEntry;
    return nullptr;
}

RenderVisibilityEntry* SceneOcclusion::ViewVisibility::RequestVisibility(
    RenderView* view, const RenderObjectInterface* object, const RenderVisibilityRequest& request,
    LinearHeap* heap) {
    // Only within a frame the builder began: the records go with its heap.
    if (!view || !heap || heap != SceneOcclusion::Get().mpHeap) return nullptr;
    auto* record = static_cast<Record*>(heap->Alloc(sizeof(Record), alignof(Record)));
    if (!record) return nullptr;
    // Linked in before any test and set to visible at fade 1, which is the final answer when the
    // view has no set.
    new (record) Record{view, object, RenderVisibilityEntry{true, 1.0f}, mpRecords};
    mpRecords = record;
    if (K7OcclusionQuerySet* set = view->mParams.mpOcclusionSet) {
        K7OcclusionQueryDesc d;
        // A distance of 0 (no render configuration) tests none.
        d.mMaxDistance = request.mVisibleDistance > 0.0f ? request.mVisibleDistance : -1.0f;
        d.mAreaFactor = request.mThresholdScale;
        d.mSphere = request.mSphere;
        for (int32_t i = 0; i < 8; ++i)
            d.mCorners[i] = request.mCorners[i];
        // The test overwrites the default answer. A null result gives a fade of 0.
        K7OcclusionQuery* result = set->QueryBounds(d);
        record->mEntry.mbVisible = K7OcclusionQuery::IsNotHidden(result);
        record->mEntry.mFade = result ? result->mFade : 0.0f;
    }
    return &record->mEntry;
}
