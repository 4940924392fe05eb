// Views, passes and draw calls: sort keys, recording into the frame heap,
// pass set-up (size, viewport, shared camera parameters), the light
// assignment view and the main passes.
#include "gameengine/render/gfx/renderview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// The distance field of a sort key is ten bits wide (bits 36 to 45), and this is its largest
// value. MakeDrawSortKey stores it as it is because such a draw has no depth, and
// MakeSortKeyLayered subtracts from it.
constexpr uint32_t kNoDistance = 1023;

// Value-initialises the object in heap memory. A null heap and a failed allocation both give null,
// so callers test one result for either.
template <class T>
T* HeapNew(LinearHeap* heap) {
    void* memory = heap ? heap->Alloc(sizeof(T), alignof(T)) : nullptr;
    return memory ? new (memory) T() : nullptr;
}

// Draws and dispatches initialise every member themselves: built without the
// zero fill a value-initialised record would get first (a string store that
// costs more than the record's own stores).
template <class T>
T* HeapNewRecord(LinearHeap* heap) {
    void* memory = heap ? heap->Alloc(sizeof(T), alignof(T)) : nullptr;
    // No parentheses after T: a member without an initializer of its own holds whatever the heap
    // memory held until the caller writes it.
    return memory ? new (memory) T : nullptr;
}

// Made in place on the heap: a new draw is built there, not copied from a temporary.
template <class T, class... Args>
T* HeapNew(LinearHeap* heap, Args&&... args) {
    void* memory = heap ? heap->Alloc(sizeof(T), alignof(T)) : nullptr;
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// Copies the bytes of a record (trivially copyable) into `to`, which then
// holds a copy of it, with plain vector moves: the compiler's own copy of a
// record of some hundred bytes is a string instruction, which costs about
// twice as much.
template <class T>
T* CopyRecordTo(void* to, const T& from) {
    // The loops below move raw bytes and run no copy constructor, so a member with one must stop
    // the build here.
    static_assert(std::is_trivially_copyable_v<T>);
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = reinterpret_cast<const unsigned char*>(&from);
    size_t i = 0;
    for (; i + 32 <= sizeof(T); i += 32)
        __builtin_memcpy(out + i, in + i, 32);
    for (; i + 8 <= sizeof(T); i += 8)
        __builtin_memcpy(out + i, in + i, 8);
    // Bytes left after the wider steps. A record of 300 bytes takes nine steps of 32 (288), one of
    // 8 (296) and four single bytes.
    for (; i < sizeof(T); ++i)
        out[i] = in[i];
    return std::launder(static_cast<T*>(to));
}

// Copy-constructs on the heap, links included: a source that sits in a list brings its next
// pointer along, and the caller has to reset it.
template <class T>
T* HeapCopy(LinearHeap* heap, const T& source) {
    return HeapNew<T>(heap, source);
}

// Pushed at the head of the pass's list, its parent list the pass's.
template <class T>
T* PushWork(T* work, const K7EffectParameterList* parent, T*& head, uint32_t& count) {
    // A failed allocation arrives here as null, and the list and its count stay as they were.
    if (!work) return nullptr;
    // A pointer to the pass's own list, not a copy: the pass must stay at its address while its
    // draws and dispatches are in use. This and the next line also overwrite the links a copied
    // record brought from its source.
    work->mpParentParameters = parent;
    work->mpNext = head;
    head = work;
    ++count;
    return work;
}

// Fills the top 18 bits of a key: the group in bits 62 and 63, the order in bits 46 to 61. Adding
// 0x8000 makes signed orders compare correctly as unsigned: -32768 becomes 0, 0 becomes 0x8000 and
// 32767 becomes 0xFFFF. The clamp keeps a larger order from spilling into the group. Only the
// group's low two bits survive the shift, so 5 would sort as 1.
uint64_t GroupAndOrder(uint64_t group, int32_t order) {
    const int32_t clamped = std::clamp(order, -32768, 32767);
    return (group << 62) | (uint64_t(uint32_t(clamped + 0x8000)) << 46);
}

// The distance is clamped first; the products are taken in double precision,
// where 200 x 5.115 is exactly 1023.
double ClampDistance(float d) { return std::clamp(double(d), 0.0, 200.0); }

// Compares the squared distance, so two points up to about 0.001 apart count as equal. A
// difference of 0.0005 on both axes gives 5e-7 and passes; 0.002 on one axis gives 4e-6 and does
// not.
bool NearlyEqual(const float a[2], const float b[2]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy <= 1e-6f;
}

// Decides whether two passes may share one camera record. Cameras are compared by address, not by
// content, and the jitter with a small tolerance.
bool SameCameraParams(const RenderCameraParams& a, const RenderCameraParams& b) {
    if (a.mPassKey != b.mPassKey || a.mpCamera != b.mpCamera || !(a.mViewport == b.mViewport)) return false;
    if (!NearlyEqual(a.mJitter, b.mJitter) || !NearlyEqual(a.mJitterOffset, b.mJitterOffset)) return false;
    if (a.mClipPlaneCount != b.mClipPlaneCount) return false;
    for (uint32_t i = 0; i < a.mClipPlaneCount && i < 4; ++i)
        if (!(a.mClipPlanes[i] == b.mClipPlanes[i])) return false;
    return a.mWidth == b.mWidth && a.mHeight == b.mHeight && a.mSampleCount == b.mSampleCount;
}

// The antialias types whose passes carry the view's jitter in their camera key; PlacePass leaves
// it out for the others.
bool IsTemporal(int32_t antialiasType) { return antialiasType >= 6 && antialiasType <= 9; }

}  // namespace

// ---- Sort keys ----

uint32_t GetStableSortIdentity(uint64_t value) {
    // A 64-bit mix folded to 18 bits, so nearby values spread over the range.
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ull;
    value ^= value >> 33;
    // Keeps 18 bits, the width of the program and vertex state fields in the opaque and G-buffer
    // keys. Different inputs can give the same result, so it serves to bring equal things together
    // in a sort but not to prove them equal. Zero stays zero.
    return uint32_t(value) & 0x3FFFFu;
}

// Key for a draw without a depth, with the priority in bits 26 to 35 and the bits below left at
// zero. The priority is clamped to 0..1023 so that it cannot run into the distance field above it.
uint64_t MakeDrawSortKey(int32_t group, int32_t order, int32_t priority) {
    return GroupAndOrder(uint64_t(uint32_t(group)), order) | (uint64_t(kNoDistance) << 36) |
           (uint64_t(uint32_t(std::clamp(priority, 0, 1023))) << 26);
}

// In ascending order, farther draws come first within a class and layer. Depth 10 gives 51 and is
// stored as 972; depth 200 or more gives 1023 and is stored as 0. Priority decides only between
// draws in the same distance step.
uint64_t MakeSortKeyLayered(int32_t sortClass, int32_t layer, int32_t priority, float depth) {
    // The near-first term taken from 1023: far draws get the small terms.
    const uint32_t distance = kNoDistance - uint32_t(ClampDistance(depth) * 5.115);
    return GroupAndOrder(uint64_t(uint32_t(sortClass)), layer) | (uint64_t(distance) << 36) |
           (uint64_t(uint32_t(std::clamp(priority, 0, 1023))) << 26);
}

// Nearest first in ascending order: depth 10 is stored as 51. The order bits stay zero instead of
// holding the biased 0x8000, so within one class these keys sort ahead of layered keys of layer 0.
uint64_t MakeSortKeyDepth(int32_t sortClass, float depth) {
    const uint32_t distance = uint32_t(ClampDistance(depth) * 5.115);
    return (uint64_t(uint32_t(sortClass)) << 62) | (uint64_t(distance) << 36);
}

// Nearest first, in steps of about 0.2 units; within a step, draws with the same program come
// together, then those with the same vertex state. Depth 10 gives 204, divided by 4 is 51; the far
// limit gives 1023. The two 18-bit identities fill bits 0 to 35, which leaves no room for a
// priority.
uint64_t MakeSortKeyOpaque(int32_t sortClass, int32_t layer, float depth, uint32_t program, uint32_t vertexState) {
    const uint32_t distance = uint32_t(ClampDistance(depth) * 20.475) / 4;
    return GroupAndOrder(uint64_t(uint32_t(sortClass)), layer) | (uint64_t(distance) << 36) |
           (uint64_t(program & 0x3FFFFu) << 18) | uint64_t(vertexState & 0x3FFFFu);
}

uint64_t MakeSortKeyGBuffer(int32_t sortClass, int32_t layer, bool stencilFlag, float depth, uint32_t program,
                            uint32_t vertexState) {
    // Folds two choices into the two group bits: classes below 2 give 0 with the stencil flag and
    // 1 without, and classes from 2 up give 2 and 3. Flagged draws therefore precede unflagged
    // ones of the same class half, whatever their layer or depth.
    const uint64_t group = (sortClass >= 2 ? 2u : 0u) | (stencilFlag ? 0u : 1u);
    const uint32_t distance = uint32_t(ClampDistance(depth) * 20.475) / 4;
    return GroupAndOrder(group, layer) | (uint64_t(distance) << 36) | (uint64_t(program & 0x3FFFFu) << 18) |
           uint64_t(vertexState & 0x3FFFFu);
}

// ---- Draw calls ----

uint32_t GFXDrawCall::SetPrimitives(uint32_t type, uint32_t start, int32_t primitives, uint32_t instances) {
    // Takes a count of primitives and stores the index count that the primitive type needs for
    // them. The type is kept in 8 bits and the instances in 16, so a caller must stay within 255
    // and 65535; the return value is the argument before narrowing.
    mPrimitiveType = uint8_t(type);
    mStartIndex = start;
    mIndexCount = GetPrimitiveIndexCount(type, primitives);
    mInstanceCount = uint16_t(instances);
    return instances;
}

// As SetPrimitives, for callers that already know the index count, which is stored unconverted.
void GFXDrawCall::SetIndices(uint32_t type, uint32_t start, uint32_t indices, uint32_t instances) {
    mPrimitiveType = uint8_t(type);
    mStartIndex = start;
    mIndexCount = indices;
    mInstanceCount = uint16_t(instances);
}

// The counts come from the argument buffer, so the direct ones are cleared. SetPrimitives and
// SetIndices do not touch mpIndirectArgs: calling one of them on this record later leaves the
// buffer attached.
void GFXDrawCall::SetIndirect(uint32_t type, K7GFXBuffer* arguments, uint32_t byteOffset) {
    mPrimitiveType = uint8_t(type);
    mpIndirectArgs = arguments;
    mIndirectOffset = byteOffset;
    mVertexOffset = 0;
    mStartIndex = 0;
    mIndexCount = 0;
    mInstanceCount = 0;
}

// ---- Names ----

const char* FormatOnHeap(LinearHeap* heap, const char* format, va_list args) {
    // Null means no name was made; the callers then keep the name the record already has.
    if (!heap || !format) return nullptr;
    // Most names are a constant or one string: copied as the formatter
    // would write them (at most 1023 characters), without it.
    const char* plain = nullptr;
    // Only the exact format "%s" takes this path. It consumes the argument from the caller's list,
    // which the callers end right after this function returns.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        plain = va_arg(args, const char*);
        if (!plain) plain = "(null)";
    } else if (!std::strchr(format, '%')) {
        // A format with any percent sign, even an escaped one, goes to the formatter instead,
        // since copying it would keep the doubled sign.
        plain = format;
    }
    if (plain) return heap->StrDup(plain, int32_t(strnlen(plain, 1023)));
    // Longer names are cut to 1023 characters plus the terminator. The heap copy is needed because
    // this buffer ends with the function.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return heap->StrDup(text);
}

// For use in a variadic function whose last named parameter is called `format`, since va_start
// names it. The target changes only when a name was made, so a failure leaves the previous or
// default name in place.
#define QV_FORMAT_NAME(target, heap)              \
    do {                                          \
        va_list args;                             \
        va_start(args, format);                   \
        const char* name = FormatOnHeap(heap, format, args); \
        va_end(args);                             \
        if (name) target = name;                  \
    } while (0)

void RenderPass::SetName(const char* format, ...) { QV_FORMAT_NAME(mpName, mpHeap); }
void RenderView::SetName(const char* format, ...) { QV_FORMAT_NAME(mpName, mpHeap); }
void RenderSceneData::SetName(const char* format, ...) { QV_FORMAT_NAME(mpName, mpHeap); }

// ---- Passes ----

GFXDrawCall* RenderPass::AddDrawCallCopy(const GFXDrawCall& draw) {
    // The source may already belong to another pass's list: the copy gets new links and the source
    // is not changed.
    return PushWork(HeapCopy(mpHeap, draw), &mParameters, mpDraws, mDrawCount);
}

GFXDrawCall* RenderPass::AddDrawCall() {
    return PushWork(HeapNewRecord<GFXDrawCall>(mpHeap), &mParameters, mpDraws, mDrawCount);
}

GFXDrawCall* RenderPass::AddDrawCallWithParameters(const K7EffectParameterList& parameters) {
    GFXDrawCall* d = AddDrawCall();
    // The draw is already in the pass's list at this point and is completed in place. These are
    // its own parameters; the pass's are reached through the parent pointer.
    if (d) d->mParameters = parameters;
    return d;
}

GFXDispatch* RenderPass::AddDispatchCopy(const GFXDispatch& dispatch) {
    return PushWork(HeapCopy(mpHeap, dispatch), &mParameters, mpDispatches, mDispatchCount);
}

GFXDispatch* RenderPass::AddDispatch() {
    return PushWork(HeapNewRecord<GFXDispatch>(mpHeap), &mParameters, mpDispatches, mDispatchCount);
}

GFXDispatch* RenderPass::AddDispatchWithParameters(const K7EffectParameterList& parameters) {
    GFXDispatch* d = AddDispatch();
    if (d) d->mParameters = parameters;
    return d;
}

// These three forward to the pass and turn a null pass into a null result, so a caller can chain
// them onto a lookup that may find nothing.
GFXDispatch* AddDispatchCopyToPass(RenderPass* pass, const GFXDispatch& dispatch) {
    return pass ? pass->AddDispatchCopy(dispatch) : nullptr;
}
GFXDispatch* AddDispatchWithParametersToPass(RenderPass* pass, const K7EffectParameterList& parameters) {
    return pass ? pass->AddDispatchWithParameters(parameters) : nullptr;
}
GFXDispatch* AddDispatchToPass(RenderPass* pass) { return pass ? pass->AddDispatch() : nullptr; }

// Records a use of a target beyond the pass's own target set, which RegisterPass counts
// separately. ReleaseTargets gives both kinds back.
void RenderPass::AddTargetDependency(RenderTargetRegistry* registry, int32_t id) {
    mTargetUses.AddTargetUse(mpHeap, registry, id);
}

// Every colour slot and the depth target are passed on; no slot is skipped here for being unset.
void RenderPass::AddTargetDependencies(RenderTargetRegistry* registry, const RenderPassTargets& targets) {
    for (const RenderTargetBinding& b : targets.mColor)
        AddTargetDependency(registry, b.mId);
    AddTargetDependency(registry, targets.mDepth.mId);
}

void RenderPass::AddPreCallback(FrameCallbackList::Function function, void* user, int32_t keep) {
    mPreCallbacks.Add(mpHeap, function, user, keep);
}

void RenderPass::AddPostCallback(FrameCallbackList::Function function, void* user, int32_t keep) {
    mPostCallbacks.Add(mpHeap, function, user, keep);
}

// The counterpart of RegisterPass and AddTargetDependency. A pass on the back buffer added no uses
// for its target set, so it must not release any; its extra uses are released either way.
void RenderPass::ReleaseTargets(RenderTargetTable* table) {
    if (!mParams.mbBackBuffer) RenderTargetTable::ReleaseTargetSet(table, mParams.mTargets);
    RenderTargetTable::ReleaseUses(mTargetUses, table);
}

// ---- Views ----

Scene* RenderView::GetScene() const { return mpScene ? mpScene->mRequest.mpScene : nullptr; }

namespace {

// Where a pass draws: its size, multisampling, viewport and shared camera
// parameters. Passes of one view with the same size, targets, viewport and
// antialias type get the same placement, so a run of them (the main passes)
// works it out once.
struct PassPlacement {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // An exponent, not a sample count: 0 is one sample, 2 is four.
    int32_t mMSAA = 0;
    GFXViewport mViewport;
    // Null when the view has no scene record or the heap had no room; MakePass then leaves the
    // camera's parameters out.
    RenderCameraParams* mpCameraParams = nullptr;
};

void PlacePass(const RenderView* owner, const RenderPassParams& params, RenderTargetRegistry* registry,
               PassPlacement& out) {
    // Size: explicit, the back buffer's, or the targets' largest.
    if (params.mWidth > 0 || params.mHeight > 0) {
        // One positive dimension is enough to choose the explicit size, and both are then taken:
        // 512 by 0 ends up with an empty viewport below. An explicit size also wins over the back
        // buffer's.
        out.mWidth = params.mWidth;
        out.mHeight = params.mHeight;
    } else if (params.mbBackBuffer) {
        RenderDevice::GetBackBufferSize(out.mWidth, out.mHeight);
    } else if (registry) {
        registry->GetTargetSetSize(params.mTargets, out.mWidth, out.mHeight);
    }
    out.mMSAA = params.mbBackBuffer || !registry ? 0 : registry->GetTargetSetMultisample(params.mTargets);

    if (out.mWidth <= 0 || out.mHeight <= 0) {
        out.mViewport.Set(0, 0, 0, 0, 0.0f, 1.0f);
    } else {
        // The normalised rectangle is scaled to pixels, so the size must be known first. The inset
        // is the view's in both cases, even when the pass brings its own viewport.
        out.mViewport = GFXViewport::FromNormalized(params.mbOwnViewport ? params.mViewport : owner->mParams.mViewport,
                                                    out.mWidth, out.mHeight);
        out.mViewport.Inset(owner->mParams.mInset);
    }

    // The camera parameters, shared with every pass that has the same.
    RenderCameraParams key;
    key.mPassKey = owner->mParams.mKind;
    key.mpCamera = owner->mParams.mpCamera;
    key.mViewport = out.mViewport;
    // The key has room for four planes, and the count is clamped before it bounds the copy below.
    key.mClipPlaneCount = std::min(owner->mParams.mClipPlaneCount, 4u);
    for (uint32_t i = 0; i < key.mClipPlaneCount; ++i)
        key.mClipPlanes[i] = owner->mParams.mClipPlanes[i];
    // Other passes leave the key's jitter at its initial value, so they share one record among
    // themselves even in a view that is jittered.
    if (IsTemporal(params.mAntialiasType)) {
        std::memcpy(key.mJitter, owner->mParams.mJitter, sizeof key.mJitter);
        std::memcpy(key.mJitterOffset, owner->mParams.mJitterOffset, sizeof key.mJitterOffset);
    }
    key.mWidth = out.mWidth;
    key.mHeight = out.mHeight;
    // The exponent becomes a count: 2 gives 1 << 2 = 4 samples, 0 gives 1.
    key.mSampleCount = out.mMSAA > 0 ? 1 << out.mMSAA : 1;
    key.mbInvertedDepth = owner->mbInvertedDepth;
    out.mpCameraParams = owner->mpScene ? owner->mpScene->FindOrAddCameraParams(key) : nullptr;
}

// The pass of `owner` at the placement, in the child list of `parent`.
RenderPass* MakePass(RenderView* parent, RenderView* owner, const RenderPassParams& params,
                     RenderTargetRegistry* registry, const PassPlacement& placement) {
    // Every member of a pass has its initializer: no zero fill first.
    auto* pass = HeapNewRecord<RenderPass>(owner->mpHeap);
    // Leaves before anything is linked, so a failure does not show up in the view or the scene.
    if (!pass) return nullptr;
    pass->mKind = RenderViewChild::eKind_Pass;
    // The owner supplies the heap, parameters and pass slot, while the parent only holds the pass
    // in its child list; AddPassTo lets the two differ.
    pass->mpView = owner;
    pass->mpHeap = owner->mpHeap;
    pass->mParams = params;
    pass->mWidth = placement.mWidth;
    pass->mHeight = placement.mHeight;
    pass->mMSAA = placement.mMSAA;
    pass->mViewport = placement.mViewport;
    pass->mpCameraParams = placement.mpCameraParams;

    // The list starts as the view's, then gains the pass's own parameters and last those of the
    // shared camera record. Draws reach the result through their parent pointer.
    pass->mParameters = owner->mParameters;
    pass->mParameters.Append(pass->mpHeap, params.mParameters);
    if (pass->mpCameraParams) pass->mParameters.Append(pass->mpHeap, pass->mpCameraParams->mParameters);

    if (owner->mpScene) owner->mpScene->mPasses.Append(pass);
    parent->RegisterPass(pass, registry);
    return pass;
}

// A pass made in `memory` like `model` (by MakePass, with nothing recorded
// into it yet) but with another id, appended to the same lists: its
// parameter list shares the model's nodes, which no list ever changes.
RenderPass* CopyPass(void* memory, RenderView* parent, const RenderPass& model, int32_t id,
                     RenderTargetRegistry* registry) {
    RenderPass* pass = CopyRecordTo(memory, model);
    // Must come before RegisterPass, which files the pass under this id; with the model's id the
    // copy would take over the model's slot.
    pass->mParams.mPassId = id;
    if (pass->mpView->mpScene) pass->mpView->mpScene->mPasses.Append(pass);
    parent->RegisterPass(pass, registry);
    return pass;
}

// A template because the clears come from two types: the view's targets, and pass parameters saved
// before any clears were set.
template <class From>
void CopyClears(RenderPassParams& to, const From& from) {
    std::memcpy(to.mClearColor, from.mClearColor, sizeof to.mClearColor);
    to.mClearDepth = from.mClearDepth;
    to.mClearStencil = from.mClearStencil;
    to.mbClearColor = from.mbClearColor;
    to.mbClearDepth = from.mbClearDepth;
    to.mbClearStencil = from.mbClearStencil;
}

}  // namespace

// The pass belongs to `owner` but runs from this view's child list. AddPass is the case where both
// are the same view.
RenderPass* RenderView::AddPassTo(RenderView* owner, const RenderPassParams& params,
                                  RenderTargetRegistry* registry) {
    if (!owner) return nullptr;
    PassPlacement placement;
    PlacePass(owner, params, registry, placement);
    return MakePass(this, owner, params, registry, placement);
}

RenderPass* RenderView::AddPass(const RenderPassParams& params, RenderTargetRegistry* registry) {
    return AddPassTo(this, params, registry);
}

RenderPass* RenderView::AddPassAhead(const RenderPassParams& params, RenderTargetRegistry* registry) {
    RenderPass* pass = AddPass(params, registry);
    // RegisterPass has just appended the pass, so it is expected at the tail; it is moved to the
    // front, ahead of all children added so far.
    if (pass && mChildren.mpTail == pass) {
        mChildren.Remove(pass);
        mChildren.Prepend(pass);
    }
    return pass;
}

void RenderView::RegisterPass(RenderPass* pass, RenderTargetRegistry* registry) {
    if (!pass) return;
    RenderView* owner = pass->mpView ? pass->mpView : this;
    const int32_t id = pass->mParams.mPassId;
    // A second pass with the same id takes the slot, so lookups by id find the newest, while the
    // earlier one stays in the child list. An id outside the slots is still appended, but cannot
    // be found by id.
    if (id >= 0 && id < RenderPass::kSlotCount) owner->mpPasses[id] = pass;
    // Bounded separately from the slots because the mask has 64 bits and a shift by 64 or more is
    // undefined. Id 5 sets 0x20.
    if (id >= 0 && id < 64) owner->mPassMask |= uint64_t(1) << id;
    // Counted here and given back in RenderPass::ReleaseTargets under the same back buffer test;
    // change the two together.
    if (registry && !pass->mParams.mbBackBuffer) registry->AddTargetSetUses(pass->mParams.mTargets);
    mChildren.Append(pass);
}

// Only links a view into the child order; the view itself is made by the scene record. Null flags
// leave the entry's initial ones, and ReleaseTargets accepts an entry without a view.
RenderSubViewEntry* RenderView::AddChildEntry(const uint8_t flags[3], RenderView* view) {
    auto* entry = HeapNew<RenderSubViewEntry>(mpHeap);
    if (!entry) return nullptr;
    entry->mKind = RenderViewChild::eKind_SubView;
    if (flags) std::memcpy(entry->mFlags, flags, 3);
    entry->mpView = view;
    mChildren.Append(entry);
    return entry;
}

RenderView* RenderView::AddChildView(const uint8_t flags[3], const RenderViewParams& params) {
    if (!mpScene) return nullptr;
    RenderView* view = mpScene->CreateView(params);
    if (view) AddChildEntry(flags, view);
    return view;
}

RenderView* RenderView::AddChildViewCopy(const uint8_t flags[3]) { return AddChildView(flags, mParams); }

RenderView* RenderView::GetLightAssignmentView(RenderTargetRegistry* registry, int32_t width, int32_t height) {
    // Made at most once per view. Later calls return the first one and ignore their size; views
    // that are not of the scene kind, or have no scene record, get what is stored, normally null.
    if (!IsSceneKind() || mpLightAssignmentView || !mpScene) return mpLightAssignmentView;
    const int32_t q = mpScene->mRequest.mQualityLevel;
    const int32_t t = RenderDevice::GetTierForKind(q);
    const bool compute = RenderConfig::IsLightAssignmentComputeAllowed();

    RenderViewParams params;
    params.mpCamera = mParams.mpCamera;
    params.mParameters = mParameters;
    params.mKind = eRenderView_Light;
    RenderView* view = mpScene->CreateView(params);
    if (!view) return nullptr;
    // Three outcomes: {0,0,0} when quality and tier are both 3, {0,0,1} for another quality
    // without compute, and {1,1,0} otherwise. Quality 3 on tier 2 therefore keeps {1,1,0} even
    // when compute is not allowed.
    uint8_t flags[3] = {1, 1, 0};
    if (q == 3 && t == 3) {
        flags[0] = flags[1] = 0;
    } else if (q != 3 && !compute) {
        flags[0] = flags[1] = 0;
        flags[2] = 1;
    }
    AddChildEntry(flags, view);
    mpLightAssignmentView = view;
    view->SetName("%s Light Assignment", mpName);
    // Without compute the view is still created, linked and remembered, but gets no pass here.
    if (compute) {
        RenderPassParams pass;
        pass.mPassId = 5;
        pass.mSortMode = 1;
        pass.mWidth = width;
        pass.mHeight = height;
        if (RenderPass* p = view->AddPass(pass, registry)) p->SetName("%s Light Assignment Compute", mpName);
    }
    return view;
}

void RenderView::AddMainPasses(RenderTargetRegistry* registry, const RenderViewTargets& targets) {
    // Done before the passes are made, so that a newly created light assignment view stands ahead
    // of them in the child list.
    if (targets.mbLightAssignment) {
        int32_t w = 0, h = 0;
        RenderDevice::GetGameViewportSize(w, h);
        GetLightAssignmentView(registry, w, h);
    }
    // The nine passes 5 to 13 differ only in id, name and the first one's
    // clears: the first is made, placed, and copied for the others.
    RenderPassParams p;
    p.mSortMode = 1;
    p.mbEnabled = 1;
    p.mPassId = 5;
    for (int32_t c = 0; c < RenderPassTargets::kColorSlots; ++c)
        p.mTargets.mColor[c] = targets.mTargets.mColor[c];
    p.mTargets.mDepth.mId = targets.mTargets.mDepth.mId;
    p.mTargets.mDepth.mSlice = targets.mTargets.mDepth.mSlice;
    p.mTargets.mDepth.mMip = 0;
    p.mbBackBuffer = targets.mbBackBuffer;
    p.mbClearWhenTargetsChange = targets.mbClearWhenTargetsChange;
    // Taken before the clears are filled in. The copies get these values back below; otherwise
    // each would inherit the first pass's clears and wipe what the passes before it had drawn.
    const RenderPassParams noClears = p;
    CopyClears(p, targets);
    PassPlacement placement;
    // One placement serves all nine, because neither the id nor the clears enter into it.
    PlacePass(this, p, registry, placement);
    RenderPass* const first = MakePass(this, this, p, registry, placement);
    if (!first) return;
    first->mpName = "Main_Compute";
    constexpr int32_t kCopies = 8;
    // One block for ids 6 to 13: id 6 goes to copies[0] and id 13 to copies[7]. If it cannot be
    // had, the view keeps pass 5 alone.
    auto* copies = static_cast<RenderPass*>(mpHeap->Alloc(sizeof(RenderPass) * kCopies, alignof(RenderPass)));
    if (!copies) return;
    for (int32_t id = 6; id < 6 + kCopies; ++id) {
        RenderPass* pass = CopyPass(&copies[id - 6], this, *first, id, registry);
        CopyClears(pass->mParams, noClears);
        switch (id) {
            case 6: pass->mpName = "Main_Opaque"; break;
            case 9: pass->mpName = "Main_Alpha_PreResolve"; break;
            case 10: pass->mpName = "Main_Alpha"; break;
            case 11: pass->mpName = "Main_AfterPostEffects"; break;
            case 12: pass->mpName = "Main_AfterAntialiasing"; break;
            // Ids 7, 8 and 13. The default has to be written back because the copy carries the
            // first pass's name.
            default: pass->mpName = RenderPass::kDefaultName; break;
        }
    }
}

// The pass must have been registered in this view under the id; without it nothing is recorded and
// the result is null, which callers have to check.
GFXDrawCall* RenderView::AddDrawCallToPass(int32_t id, const GFXDrawCall& draw) {
    RenderPass* pass = GetPass(id);
    return pass ? pass->AddDrawCallCopy(draw) : nullptr;
}

GFXDrawCall* RenderView::AddDrawCallWithParametersToPass(int32_t id, const K7EffectParameterList& parameters) {
    RenderPass* pass = GetPass(id);
    return pass ? pass->AddDrawCallWithParameters(parameters) : nullptr;
}

GFXDrawCall* RenderView::AddNewDrawCallToPass(int32_t id) {
    RenderPass* pass = GetPass(id);
    return pass ? pass->AddDrawCall() : nullptr;
}

// The description is filled in before the record is added. Both failures return
// eRenderTargetID_None, never a usable id.
int32_t RenderView::AddTransientTarget(RenderTargetRegistry* registry, const RenderTargetDesc& desc) {
    if (!registry) return eRenderTargetID_None;
    TransientTarget* target = registry->NewTransientTarget();
    if (!target) return eRenderTargetID_None;
    target->mDesc = desc;
    return registry->AddTransientRecord(target);
}

// Registers an existing texture under a transient id, so that passes can name it as they do
// targets made for the frame.
int32_t RenderView::AddExternalTarget(RenderTargetRegistry* registry, RenderFrame* frame, K7Texture* texture,
                                      const RenderTargetDesc& desc) {
    if (!registry || !texture) return eRenderTargetID_None;
    return registry->AddExternalTransientTarget(frame, texture, desc);
}

void RenderView::SetTransientTargetName(RenderTargetRegistry* registry, int32_t id, const char* format, ...) {
    if (!registry) return;
    TransientTarget* target = registry->FindTransient(id);
    if (!target) return;
    va_list args;
    va_start(args, format);
    // The name goes on the registry's heap, where the target is looked up, not on this view's. An
    // unknown id is ignored.
    const char* name = FormatOnHeap(registry->GetHeap(), format, args);
    va_end(args);
    if (name) target->mpName = name;
}

void RenderView::AddTargetUse(LinearHeap* heap, RenderTargetUseList* list, RenderTargetRegistry* registry,
                              int32_t id) {
    if (list) list->AddTargetUse(heap, registry, id);
}

// A use held by the view as a whole rather than by one of its passes; RenderView::ReleaseTargets
// gives it back.
void RenderView::AddTargetUse(RenderTargetRegistry* registry, int32_t id) {
    AddTargetUse(mpHeap, &mTargetUses, registry, id);
}

void RenderView::AddTargetUses(RenderTargetRegistry* registry, const RenderPassTargets& targets) {
    for (const RenderTargetBinding& b : targets.mColor)
        AddTargetUse(registry, b.mId);
    AddTargetUse(registry, targets.mDepth.mId);
}

void RenderView::AddPreCallback(FrameCallbackList::Function function, void* user, int32_t keep) {
    mPreCallbacks.Add(mpHeap, function, user, keep);
}

void RenderView::AddPostCallback(FrameCallbackList::Function function, void* user, int32_t keep) {
    mPostCallbacks.Add(mpHeap, function, user, keep);
}

void RenderView::SetVisible(uint32_t index) {
    // One bit per object in 32-bit words: index 37 is bit 5 of word 1. Indices past the count are
    // ignored, which matches IsVisible reporting them as drawn.
    if (mpVisibility && index < mParams.mVisibilityCount) mpVisibility[index >> 5] |= 1u << (index & 31);
}

bool RenderView::IsVisible(int32_t index) const {
    // A negative index (-1, "always drawn") and any index past the bits are drawn.
    if (index < 0 || uint32_t(index) >= mParams.mVisibilityCount || !mpVisibility) return true;
    // Reached only for an index that has a bit, so the answer is false until SetVisible has set
    // it.
    return (mpVisibility[uint32_t(index) >> 5] >> (uint32_t(index) & 31)) & 1u;
}

// Releases the view's own uses, then walks the children and descends into sub-views. Any child
// that is not a sub-view is cast to a pass, so a new child kind needs its own branch here.
void RenderView::ReleaseTargets(RenderTargetTable* table) {
    RenderTargetTable::ReleaseUses(mTargetUses, table);
    for (RenderFrame::Record* r = mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_SubView) {
            if (RenderView* sub = static_cast<RenderSubViewEntry*>(child)->mpView) sub->ReleaseTargets(table);
        } else {
            static_cast<RenderPass*>(child)->ReleaseTargets(table);
        }
    }
}

// ---- Scene records ----

RenderView* RenderSceneData::CreateView(const RenderViewParams& params) {
    // Every member of a view has its initializer: no zero fill first.
    auto* view = HeapNewRecord<RenderView>(mpHeap);
    if (!view) return nullptr;
    view->mpHeap = mpHeap;
    view->mFrameNumber = mFrameNumber;
    view->mpScene = this;
    CopyRecordTo(&view->mParams, params);
    // Features enabled for the whole scene and those asked for by this view are combined; a view
    // can add to the scene's but not take any away.
    view->mFlags = mFeatureMask | params.mFeatureFlags;
    if (params.mKind == 2 || params.mKind == 4) view->mFlags |= RenderView::eFlag_SecondaryKind;
    if (params.mClipPlaneCount > 0 && GFXPlatform::HasCapability(4))
        view->mFlags |= RenderView::eFlag_ShaderClipPlanes;
    view->mParameters = mParameters;
    if (params.mVisibilityCount > 0) {
        // Rounded up to whole words: 32 objects need one, 33 need two.
        const uint32_t words = (params.mVisibilityCount + 31) / 32;
        view->mpVisibility = static_cast<uint32_t*>(mpHeap->Alloc(words * sizeof(uint32_t), 4));
        // Every object starts hidden. If the allocation failed the pointer is null, and IsVisible
        // then reports everything as drawn.
        if (view->mpVisibility) std::memset(view->mpVisibility, 0, words * sizeof(uint32_t));
    }
    // Appended after the scene's parameters copied above, so each view starts from the scene's
    // list without altering it.
    view->mParameters.Append(mpHeap, params.mParameters);
    Camera* camera = params.mpCamera;
    // A view without a camera gets one of its own with a 0 to 1 projection. Since camera records
    // are matched by address, two such views do not share one.
    if (!camera) {
        camera = mpHeap->New<Camera>();
        if (camera) {
            camera->SetProjectionOverride(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
            camera->SetNearClip(0.0f);
            camera->SetFarClip(1.0f);
        }
        // Written to the view's copy of the parameters; the caller's stay unchanged.
        // AddChildViewCopy passes this copy on, so its child uses the same camera.
        view->mParams.mpCamera = camera;
    }
    if (camera) {
        // Captured once: later changes to the camera do not reach this matrix or the depth flag,
        // which PlacePass puts into the camera key.
        view->mViewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
        view->mbInvertedDepth = camera->UsesReversedDepth();
    }
    return view;
}

// A linear search over the scene's records, so its cost grows with the number of distinct
// placements. Passes that match get the same pointer and with it the same parameter buffers.
RenderCameraParams* RenderSceneData::FindOrAddCameraParams(const RenderCameraParams& key) {
    for (RenderFrame::Record* r = mCameraParams.mpHead; r; r = r->mpNext) {
        auto* record = static_cast<RenderCameraParams*>(r);
        if (SameCameraParams(*record, key)) return record;
    }
    RenderCameraParams* record = HeapCopy(mpHeap, key);
    if (!record) return nullptr;
    // The record is a copy of the key; its links and parameter list are reset so that it enters
    // the list as a fresh one.
    record->mpPrev = record->mpNext = nullptr;
    record->mParameters = K7EffectParameterList();
    K7EffectParameterMask mask;
    mask.Set(0);
    // Entries 14 and 15 are requested only for views of kind 0, and only when the scene request
    // names a scene.
    if (key.mPassKey == 0 && mRequest.mpScene) {
        mask.Set(14);
        mask.Set(15);
    }
    RenderFrame* frame = mpOwner ? mpOwner->GetFrame() : nullptr;
    // Without an owning frame no buffers are made, but the record is still appended and handed to
    // later passes with an empty parameter list.
    if (frame) record->mParameters.AllocateBuffers(frame, record->mpBlocks, mask);
    mCameraParams.Append(record);
    return record;
}
