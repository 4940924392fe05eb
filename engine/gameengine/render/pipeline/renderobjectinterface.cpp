// RenderObjectInterface: construction into the scene's render list, the
// dirty and category words, scene features, the environment tile binding,
// and the per-view drawing of RenderObjectBase_PerView.
#include "gameengine/render/pipeline/renderobjectinterface.h"

#include <utility>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

// The id the next constructed object takes. It is a plain variable with no locking, and 0 is kept
// out of it both when it advances and when it is set.
uint32_t gNextObjectId = 1;

const Symbol kRuntimeVisible("Runtime: Visible");

// The id after `id`: never 0.
uint32_t Following(uint32_t id) { return id == 0xFFFFFFFFu ? 1u : id + 1u; }

PropertySet* TileProperties(EnvironmentTile* tile) { return tile ? tile->GetProperties() : nullptr; }

// The functions in the slots of the frame operations of an object's class.
// g++ hands out the function a bound pointer to member calls; elsewhere
// nothing is known and every operation counts as overridden.
struct FrameOperationSlots {
    // These addresses are only compared with one another, never called.
    const void* mpPrepareForFrame = nullptr;
    const void* mpUpdate = nullptr;
    const void* mpPrepareDrawJobs = nullptr;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
template <class Member>
const void* SlotFunction(RenderObjectInterface* object, Member member) {
    // Converting a bound member pointer resolves the virtual call for this very object, so the
    // result depends on the class the object has at that moment.
    return reinterpret_cast<const void*>(object->*member);
}
#pragma GCC diagnostic pop

FrameOperationSlots GetFrameOperationSlots(RenderObjectInterface* object) {
    return FrameOperationSlots{SlotFunction(object, &RenderObjectInterface::PrepareForFrame),
                               SlotFunction(object, &RenderObjectInterface::Update),
                               SlotFunction(object, &RenderObjectInterface::PrepareDrawJobs)};
}
constexpr bool kKnowsFrameOperationSlots = true;
#else
FrameOperationSlots GetFrameOperationSlots(RenderObjectInterface*) { return FrameOperationSlots{}; }
// With this false, FindFrameOperations reports all three operations, so no call an object needs is
// left out.
constexpr bool kKnowsFrameOperationSlots = false;
#endif

// The base's own functions, taken from the first object while its
// constructor runs (when its class is still this one).
const FrameOperationSlots& GetBaseFrameOperationSlots(RenderObjectInterface* constructing) {
    // Filled once, by the first call, which has to come from the constructor below: there the
    // virtual table is still the base's own. Later calls may pass null because the argument is no
    // longer read.
    static const FrameOperationSlots slots = GetFrameOperationSlots(constructing);
    return slots;
}

}  // namespace

RenderView* RenderObjectViewList::GetChainedView(int32_t index) const {
    if (index < 0 || index >= mCount) return nullptr;
    const RenderObjectViewChunk* chunk = &mFirst;
    // One hop per four views: index 6 follows one link and reads slot 2 of the second chunk. A
    // chain shorter than mCount promises ends in null.
    for (int32_t i = index / 4; i > 0 && chunk; --i)
        chunk = chunk->mpNext;
    return chunk ? reinterpret_cast<RenderView*>(chunk->mViews[index % 4] & ~uintptr_t(3)) : nullptr;
}

uint32_t RenderObjectInterface::GetNextObjectId() { return gNextObjectId; }

void RenderObjectInterface::SetNextObjectId(uint32_t id) { gNextObjectId = id == 0 ? 1u : id; }

RenderObjectInterface::RenderObjectInterface(Ptr<Scene>&& scene, uint32_t category, int32_t listPriority)
    : mRenderCategory(category | eRenderCategory_Visible),
      mpScene(std::move(scene)),
      mObjectId(gNextObjectId) {
    gNextObjectId = Following(gNextObjectId);
    // Has to stay in this constructor's body. Taken from a finished object, the slots would be
    // those of its derived class, and that class's overrides would then count as not overridden.
    GetBaseFrameOperationSlots(this);
    if (mpScene) SceneRender::AddRenderObject(mpScene.get(), this, listPriority);
}

uint32_t RenderObjectInterface::FindFrameOperations() const {
    uint32_t operations = eFrameOperation_All;
    if (kKnowsFrameOperationSlots) {
        const FrameOperationSlots& base = GetBaseFrameOperationSlots(nullptr);
        const FrameOperationSlots own = GetFrameOperationSlots(const_cast<RenderObjectInterface*>(this));
        operations = (own.mpPrepareForFrame != base.mpPrepareForFrame ? eFrameOperation_PrepareForFrame : 0u) |
                     (own.mpUpdate != base.mpUpdate ? eFrameOperation_Update : 0u) |
                     (own.mpPrepareDrawJobs != base.mpPrepareDrawJobs ? eFrameOperation_PrepareDrawJobs : 0u);
    }
    // Bit 7 tells "asked, nothing overridden" (0x80) from "not asked yet" (0). A class that
    // overrides only Update gives 0x2 and keeps 0x82.
    mFrameOperations = uint8_t(operations | 0x80u);
    return operations;
}

RenderObjectInterface::~RenderObjectInterface() {
    // Comes first so that the tile's property set no longer holds a callback to this object while
    // the rest is torn down.
    DetachEnvironmentTile();
    if (Scene* scene = mpScene.get()) {
        // Gives back each feature count the object still raises, while the scene reference is
        // held; otherwise the scene would go on counting an object that is gone.
        for (int32_t index = 0; index < 3; ++index)
            if (HasSceneFeature(index)) SceneRender::AdjustRenderKindCount(scene, index, false);
        SceneRender::RemoveRenderObject(scene, this);
    }
    mpEnvironmentTile.Clear();
    mpScene.Clear();
}

bool RenderObjectInterface::QueryMaterialUse(K7MaterialInstance*, const Handle<PropertySet>&) { return false; }

void RenderObjectInterface::EmptyHook() {}

void RenderObjectInterface::UpdateLightEnvGroups() {}

void RenderObjectInterface::InvalidateMaterials(uint32_t) {}

// The empty bodies of this and the next two functions are the reference FindFrameOperations
// compares with: a class that inherits one gets that operation's bit clear.
void RenderObjectInterface::PrepareForFrame(RenderFrame*) {}

void RenderObjectInterface::Update(LinearHeap*, RenderObjectListEntry*) {}

void RenderObjectInterface::PrepareDrawJobs(RenderObjectJobList*, LinearHeap*, RenderObjectListEntry*, bool) {}

void RenderObjectInterface::Render(RenderObjectViewList*, SceneRenderContext*) {}

MetaClassDescription* RenderObjectInterface::GetMetaClassDescription() {
    return ::GetMetaClassDescription<RenderObjectInterface>();
}

// The getters below cast this untyped address straight to the derived class, so a class whose
// RenderObjectInterface part does not lie at its start must override it.
void* RenderObjectInterface::GetObject() { return this; }

void RenderObjectInterface::SetRenderDirty(uint32_t mask, int32_t level) {
    mRenderDirty |= mask;
    // The two tests are not exclusive: level 2 passes both and so changes both cache keys, while
    // level 1 leaves the rebuild key as it was.
    if (level >= 1) ++mChangeRequests;
    if (level >= 2) ++mRebuildRequests;
}

void RenderObjectInterface::SetCategoryFlag(uint32_t mask, bool on) {
    if (on)
        mRenderCategory |= mask;
    else
        mRenderCategory &= ~mask;
}

void RenderObjectInterface::SetSceneFeature(int32_t index, bool on) {
    // A repeated request stops here, so the scene's count moves once per real change and the
    // destructor's give-back matches it.
    if (index < 0 || index > 2 || HasSceneFeature(index) == on) return;
    SceneRender::AdjustRenderKindCount(mpScene.get(), index, on);
    if (on)
        mSceneFeatures = uint8_t(mSceneFeatures | (1u << index));
    else
        mSceneFeatures = uint8_t(mSceneFeatures & ~(1u << index));
}

RenderObject_Mesh* RenderObjectInterface::GetVisibleMesh() {
    // The kind bit is the only type check before the cast, so an object may carry the mesh bit
    // only if GetObject returns a RenderObject_Mesh.
    return (GetEffectiveCategory() & eRenderCategory_Mesh) ? static_cast<RenderObject_Mesh*>(GetObject()) : nullptr;
}

RenderObject_Decal* RenderObjectInterface::GetVisibleDecal() {
    return (GetEffectiveCategory() & eRenderCategory_Decal) ? static_cast<RenderObject_Decal*>(GetObject())
                                                             : nullptr;
}

RenderObject_PostMaterial* RenderObjectInterface::GetVisiblePostMaterial() {
    return (GetEffectiveCategory() & eRenderCategory_PostMaterial)
               ? static_cast<RenderObject_PostMaterial*>(GetObject())
               : nullptr;
}

// Writes the mask and not mRenderCategory, so the object's own visible setting survives while the
// tile is hidden and counts again once the tile shows.
void RenderObjectInterface::OnTileVisible(bool visible) {
    if (visible)
        mCategoryMask |= eRenderCategory_Visible;
    else
        mCategoryMask &= ~uint32_t(eRenderCategory_Visible);
}

// The old tile's hidden state goes with it: the object is gated by the tile
// it is bound to, not by one it has left.
void RenderObjectInterface::DetachEnvironmentTile() {
    // The callbacks go before the reference is cleared, since the property set is reached through
    // the tile.
    if (PropertySet* props = TileProperties(mpEnvironmentTile.get())) props->RemoveAllCallbacks(this);
    mpEnvironmentTile.Clear();
    mCategoryMask = 0xFFFFFFFF;
}

void RenderObjectInterface::SetEnvironmentTile(const Ptr<EnvironmentTile>& tile) {
    if (tile.get() == mpEnvironmentTile.get()) return;
    // Both counts rise on every change of tile, unbinding included, so nothing cached under the
    // old keys is found again.
    ++mRebuildRequests;
    ++mChangeRequests;
    // Must run before the new tile is stored: it takes the callback off the old tile's set and
    // resets the mask.
    DetachEnvironmentTile();
    mpEnvironmentTile = tile;
    PropertySet* props = TileProperties(tile.get());
    // With no tile, or a tile without a property set, the object stays ungated, as the mask was
    // just reset.
    if (!props) return;
    if (FunctionBase* callback = MakeMethodDelegate(this, &RenderObjectInterface::OnTileVisible)) {
        props->AddKeyCallback(kRuntimeVisible, callback);
        // Delivers the current value at once, so that a tile that is already hidden hides the
        // object without waiting for the next change.
        props->CallAllCallbacks(this);
    }
}

void RenderObjectBase_PerView::Render(RenderObjectViewList* viewList, SceneRenderContext*) {
    for (int32_t i = 0; viewList && i < viewList->mCount; ++i)
        if (RenderView* view = viewList->GetView(i)) RenderForView(view);
    // Cleared even when the list is null or empty, so a dirty request does not outlast this call.
    mRenderDirty = 0;
}

// The members the meta system sees, their offsets taken from an object made
// outside every scene; its id is handed out again.
void MetaType<RenderObjectInterface>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description is handed their addresses and outlives this call.
    static MetaMemberDescription sMembers[5];
    d->mTypeFunctions = &MetaAbstractCastingTypeFunctions<RenderObjectInterface, RenderObjectInterface>::kTable;
    const uint32_t nextId = RenderObjectInterface::GetNextObjectId();
    {
        // The null scene keeps the probe out of any render list; the inner block ends its life
        // before the counter is put back.
        const RenderObjectInterface probe(Ptr<Scene>(), 0, 0);
        // Measures a member's byte distance from the start of the probe.
        const auto at = [&probe](const void* part) {
            return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
        };
        d->AddMember(&sMembers[0], "mpScene", at(&probe.mpScene), 0, GetMetaClassDescription<Ptr<PtrBase>>());
        d->AddMember(&sMembers[1], "mName", at(&probe.mName), 0, GetMetaClassDescription<Symbol>());
        d->AddMember(&sMembers[2], "mRenderLayer", at(&probe.mRenderLayer), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&sMembers[3], "mRenderDirty", at(&probe.mRenderDirty), 0, GetMetaClassDescription<uint32_t>());
        d->AddMember(&sMembers[4], "mRenderCategory", at(&probe.mRenderCategory), 0,
                     GetMetaClassDescription<uint32_t>());
    }
    // If the counter stood at 5, the probe took 5 and moved it to 6; this returns it to 5, so
    // registration leaves no gap in the ids.
    RenderObjectInterface::SetNextObjectId(nextId);
}
