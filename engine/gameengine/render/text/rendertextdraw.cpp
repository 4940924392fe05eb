// The text objects' shared draw recording.
#include "gameengine/render/text/rendertextdraw.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/text/rendertextfont.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace TextDraw {

namespace {
// Records the background and glyph draws of text objects into a render pass. Begin finds the
// pass's frame and a list node holding the camera block, GetProgram picks the effect program, and
// each Add appends one draw that takes its blocks from a device slot or, failing that, from frame
// memory. What texts of a pass have in common sits in the PassShare on the pass heap, so later
// texts skip the work. Begin must come before GetProgram and Add on a Setup, and Keep after the
// last Add, before other draws enter the pass. ServesSlow and PlayDraws are the slower paths of a
// replay.
constexpr uint32_t kBufferCamera = 0;
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferSimple = 12;
constexpr uint32_t kDiffuseMap = 61;

// Keep copies kDrawBytes per draw into mBlob and CopyDraws copies them out again, so a GFXDrawCall
// that changes size needs kDrawBytes changed with it, still a multiple of 16.
static_assert(sizeof(GFXDrawCall) == Replay::kDrawBytes && std::is_trivially_copyable_v<GFXDrawCall>,
              "a replay copies its draws as bytes");

// What a text's placement reads of a camera, compared as bytes; with zero
// clip planes, what a camera block is made from.
struct CameraValues {
    Matrix4 mView, mProjection;
    float mClips[2] = {0, 0};
};

// Serial numbers of the camera values met last: a number is never given to
// other values, so equal numbers mean equal values. Main thread only, as the
// text draws are.
uint64_t InternValues(const CameraValues& values) {
    struct Entry {
        CameraValues mValues;
        uint64_t mSerial = 0;
    };
    constexpr int32_t kEntries = 8;
    static Entry sEntries[kEntries];
    // Numbering starts at 1 because 0 marks an empty entry here and a share without a camera block
    // in Replay::Play.
    static uint64_t sNext = 1;
    static int32_t sOldest = 0;
    for (const Entry& e : sEntries)
        if (e.mSerial && SameBytes<sizeof(CameraValues)>(&e.mValues, &values)) return e.mSerial;
    // A hit does not refresh an entry's age: entries are replaced in the order they were written,
    // not by last use.
    Entry& e = sEntries[sOldest];
    sOldest = (sOldest + 1) % kEntries;
    e.mValues = values;
    e.mSerial = sNext++;
    return e.mSerial;
}

// The slot indexes PassShare::mpPrograms and Replay::mpPrograms, and kSlotEffects in AskProgram
// lists the effects in the same order, so the three must change together. Any other effect gives
// -1 and is not kept.
int32_t ProgramSlot(int32_t effect) {
    return effect == kEffectSimple ? 0 : effect == kEffectSimpleTexture ? 1 : effect == kEffectText ? 2 : -1;
}

// Returns null when the pass has no heap or the heap gives no memory. mpTextShare then stays null,
// and the next call tries again.
PassShare* MakeShare(RenderPass* pass) {
    if (pass->mpHeap) {
        if (void* memory = pass->mpHeap->Alloc(sizeof(PassShare), alignof(PassShare)))
            pass->mpTextShare = new (memory) PassShare();
    }
    return static_cast<PassShare*>(pass->mpTextShare);
}

}  // namespace

PassShare* ShareFor(RenderPass* pass) {
    if (!pass) return nullptr;
    // The cast relies on mpTextShare holding nothing but a PassShare made by MakeShare.
    if (pass->mpTextShare) return static_cast<PassShare*>(pass->mpTextShare);
    return MakeShare(pass);
}

// Marks a texture used in the frame, but not again when one of the pass's
// last two marks was it: marking a texture twice in one frame changes
// nothing, and the texts of a pass mostly draw the same few glyph pages.
void MarkOnceInPass(PassShare* share, K7Texture* texture, RenderFrame* frame) {
    // Marks of A, B, A reach the texture twice, for A and B. Marks of A, B, C, A reach it four
    // times, as C pushed A out of the two entries. Without a share each call marks.
    if (share && (share->mpMarked[0] == texture || share->mpMarked[1] == texture)) return;
    texture->MarkUsedInFrame(frame);
    if (share) {
        share->mpMarked[1] = share->mpMarked[0];
        share->mpMarked[0] = texture;
    }
}

// The result tells BindDeviceBlocks that a device copy of the image is out of date. The compare is
// by bytes, so 0.0 and -0.0 count as different and only cause a needless fill.
bool BlockImage::Update(const Matrix4& world, const Color& color) {
    if (mbFilled && SameBytes<sizeof(Matrix4)>(&mWorld, &world) && SameBytes<sizeof(Color)>(&mColor, &color))
        return false;
    // The fill works in a zeroed scratch array larger than the image, and the first kObjectWords
    // floats of it are kept. A larger parameter block needs that constant raised, or its tail is
    // lost.
    float object[128] = {};
    FillBufferObjectParameters(object, world, RenderObjectParams());
    std::memcpy(mObject, object, sizeof(mObject));
    float simple[64] = {};
    RenderUtility::InitDrawParams(simple, color, Vector4(0, 0, 0, 0));
    std::memcpy(mSimple, simple, sizeof(mSimple));
    mWorld = world;
    mColor = color;
    mbFilled = true;
    return true;
}

// The reference is to this object's own member, so a later call with another raw colour changes
// what it refers to.
const Color& LinearColor::Of(const Color& raw) {
    if (!mbSet || !SameBytes<sizeof(Color)>(&mRaw, &raw)) {
        mRaw = raw;
        mLinear = raw;
        mLinear.GammaToLinear();
        mbSet = true;
    }
    return mLinear;
}

// Vectors multiply from the left, so the view matrix applies before the projection. A clip
// position of (1, -1, 0.5, 2) gives x = 0.75, y = 0.25 and depth 0.25. A point behind the camera
// has a nonzero w and still returns true, so the caller must tell it apart. On false, `out` is
// left untouched.
bool ProjectToViewport(Camera* camera, const Vector3& world, Vector3* out) {
    if (!camera) return false;
    const Vector4 clip = Vector4(world, 1.0f) * camera->GetViewMatrix() * camera->GetProjectionMatrix();
    if (clip.w == 0.0f) return false;
    *out = Vector3(clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f, clip.z / clip.w);
    return true;
}

RenderFrame* FrameOf(const RenderView* view) {
    RenderFrameViews* views = view && view->mpScene ? view->mpScene->mpOwner : nullptr;
    return views ? views->GetFrame() : nullptr;
}

// Sets only the pass, the frame, the camera node and the serial; state, layer, draw count and
// device blocks remain the caller's to set. True does not promise a camera node: without heap
// memory it is null, and Add then leaves the camera block out of the list.
bool Begin(Setup* s, RenderPass* pass, const Matrix4& viewMatrix, const Matrix4& projection) {
    s->mpPass = pass;
    s->mpFrame = pass ? FrameOf(pass->mpView) : nullptr;
    if (!s->mpFrame) return false;
    // The viewport, target size and depth direction are the pass's own: the
    // view matrix and projection decide whether the last block serves.
    PassShare* share = ShareFor(pass);
    // mbCamera is tested first because the share's matrices mean nothing until a block was stored.
    // Only the last pair is kept, so texts alternating between two projections write a block at
    // each switch.
    if (share && share->mbCamera && SameBytes<sizeof(Matrix4)>(&share->mView, &viewMatrix) &&
        SameBytes<sizeof(Matrix4)>(&share->mProjection, &projection)) {
        s->mpCameraNode = share->mpCameraNode;
        s->mBlockSerial = share->mBlockSerial;
        return true;
    }
    CameraRenderDesc desc;
    desc.mViewport[0] = pass->mViewport.mX;
    desc.mViewport[1] = pass->mViewport.mY;
    desc.mViewport[2] = pass->mViewport.mWidth;
    desc.mViewport[3] = pass->mViewport.mHeight;
    desc.mTargetWidth = pass->mWidth;
    desc.mTargetHeight = pass->mHeight;
    desc.mbInvertedDepth = pass->mpView && pass->mpView->mbInvertedDepth ? 1 : 0;
    // The previous matrices equal the current ones, so the block describes a camera that did not
    // move since the last frame.
    desc.mView = desc.mPrevView = viewMatrix;
    desc.mProjection = desc.mPrevProjection = projection;
    K7EffectParameterMask mask;
    mask.Set(kBufferCamera);
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterList camera;
    camera.AllocateBuffers(s->mpFrame, blocks, mask);
    if (blocks[kBufferCamera]) FillBufferCameraParameters(static_cast<float*>(blocks[kBufferCamera]), desc);
    // One node holds the block for every draw of the projection.
    void* node =
        camera.mpGroup && pass->mpHeap ? pass->mpHeap->Alloc(sizeof(K7EffectParameterList), 8) : nullptr;
    s->mpCameraNode = node ? new (node) K7EffectParameterList(camera) : nullptr;
    // The clip planes stay at zero here, since the block is made without them. Begin and Keep's
    // replays thus compare serials of the two matrices alone.
    s->mBlockSerial = InternValues(CameraValues{viewMatrix, projection});
    // A failed allocation is not stored, so the next text of the pass tries again instead of
    // reusing an incomplete block.
    if (share && blocks[kBufferCamera] && s->mpCameraNode) {
        share->mView = viewMatrix;
        share->mProjection = projection;
        share->mpCameraNode = s->mpCameraNode;
        share->mBlockSerial = s->mBlockSerial;
        share->mbCamera = true;
    }
    return true;
}

// Runs when the pass has no record yet or its record belongs to another camera. The result points
// into the share's single PassInputs, which is overwritten when another camera asks; a caller that
// needs the values longer must copy them.
const PassInputs* GetPassInputsSlow(RenderPass* pass, Camera* camera, const RenderView* view) {
    PassShare* share = ShareFor(pass);
    if (!share || !camera || !view) return nullptr;
    CameraValues values;
    values.mView = camera->GetViewMatrix();
    values.mProjection = camera->GetProjectionMatrix();
    values.mClips[0] = camera->GetNearClip();
    values.mClips[1] = camera->GetFarClip();
    PassMemo& memo = share->mInputs;
    memo.mpCamera = camera;
    memo.mInputs.mCameraSerial = InternValues(values);
    RenderDevice::GetGameViewportSize(memo.mInputs.mViewportWidth, memo.mInputs.mViewportHeight);
    memo.mInputs.mVendorClass = GFXPlatformContext_DX11::GetAdapterVendorClass();
    memo.mInputs.mbInvertedDepth = view->mbInvertedDepth ? 1u : 0u;
    return &memo.mInputs;
}

K7Texture* GetPageTextureSlow(PassMemo* memo, TextFont* font, int32_t page) {
    K7Texture* texture = font->GetPageTexture(page);
    // Pages outside 0 to 7 are still served, but asked of the font each time.
    if (!memo || page < 0 || page >= PassMemo::kPages) return texture;
    // The memo holds one font at a time, so all entries are cleared on a change; otherwise page 2
    // of the new font could return page 2 of the old one.
    if (memo->mpPagesFont != font) {
        memo->mpPagesFont = font;
        std::fill(std::begin(memo->mpPages), std::end(memo->mpPages), nullptr);
    }
    // A null texture stored here reads as not asked yet, so a page that appears later in the pass
    // is still found.
    memo->mpPages[page] = texture;
    return texture;
}

// Reads only the pass and frame of the setup, which lets AskProgram call it with a nearly empty
// one. Null without an effect cache or a frame; a null program is not treated as kept, so the next
// call asks again.
K7EffectCacheProgram* GetProgram(const Setup& s, int32_t effect) {
    K7EffectCache* cache = K7EffectCache::Get();
    if (!cache || !s.mpFrame) return nullptr;
    PassShare* share = ShareFor(s.mpPass);
    const int32_t slot = ProgramSlot(effect);
    if (share && slot >= 0 && share->mpPrograms[slot]) return share->mpPrograms[slot];
    const K7EffectStaticFeatures none;
    K7EffectCacheProgram* program =
        cache->GetProgram(s.mpFrame, s.mpFrame->GetFrameNumber(), effect, none, 0, -1, nullptr);
    if (share && slot >= 0) share->mpPrograms[slot] = program;
    return program;
}

namespace {

void MarkTexture(Setup& s, K7Texture* texture, bool* marked) {
    // The shadow and the text draw the same pages: each is marked once. A
    // replay marks what `marked` says again, whatever the pass marked before.
    if (texture != s.mpMarked) {
        MarkOnceInPass(ShareFor(s.mpPass), texture, s.mpFrame);
        *marked = true;
    }
    // Only neighbouring repeats within the setup are skipped: pages A, A, B, A set `marked` for
    // the first, third and fourth draws.
    s.mpMarked = texture;
}

// The draw's blocks from the image's device slot (written first when the image
// changed) through the slot's group for the texture; false where the draw
// must take frame memory instead.
bool BindDeviceBlocks(Setup& s, GFXDrawCall* draw, BlockImage& image, const Matrix4& world,
                      const Color& color, K7Texture* texture, const K7EffectParameterMask& mask,
                      bool* marked) {
    DeviceBlocks* buffer = s.mpDeviceBlocks;
    if (!buffer || GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) return false;
    K7EffectParameterGroup* group = buffer->FindOrAddGroup(image.mDeviceOffset, texture, mask);
    if (!group) return false;
    RenderFrame* frame = s.mpFrame;
    const uint32_t number = frame->GetFrameNumber();
    // The slot counts as bound when a replay used it or when this image was written or bound in
    // the frame. Both the frame object and its number must match, so a frame object met again
    // under another number is not mistaken for the same frame.
    const bool boundThisFrame =
        s.mbSlotsBound || (image.mpBoundFrame == frame && image.mBoundFrameNumber == number);
    if (image.Update(world, color) || image.mpDeviceBuffer != buffer) image.mbOnDevice = false;
    if (!image.mbOnDevice) {
        // Example: one view draws the text at world A and a second at world B in the same frame.
        // The image now holds B, but the slot must keep A for the first draw, so B goes to frame
        // memory. mbOnDevice stays false, and a later frame can write the slot.
        if (boundThisFrame) return false;
        // Offsets are in words and the update takes bytes. For a slot at word 192 the object block
        // starts at byte 768 and the simple block at (192 + 128) * 4 = 1280.
        void* object = frame->AllocateResourceUpdate(buffer, image.mDeviceOffset * 4, sizeof(image.mObject),
                                                     int32_t(kBufferObject));
        void* simple =
            frame->AllocateResourceUpdate(buffer, (image.mDeviceOffset + BlockImage::kSimpleOffset) * 4,
                                          sizeof(image.mSimple), int32_t(kBufferSimple));
        if (object) std::memcpy(object, image.mObject, sizeof(image.mObject));
        if (simple) std::memcpy(simple, image.mSimple, sizeof(image.mSimple));
        // Written: whatever this frame binds of the slot from here on reads the new image.
        image.mpBoundFrame = frame;
        image.mBoundFrameNumber = number;
        // With only part of the slot written the image does not count as on the device. The frame
        // noted above keeps other draws of this frame off the slot, and a later frame writes both
        // blocks again.
        if (!object || !simple) return false;
        image.mpDeviceBuffer = buffer;
        image.mbOnDevice = true;
    }
    if (texture) MarkTexture(s, texture, marked);
    draw->mParameters.AddGroupWithMask(s.mpPass->mpHeap, group, mask);
    image.mpBoundFrame = frame;
    image.mBoundFrameNumber = number;
    // The buffer is marked once per setup, however many of its draws bind slots of it.
    if (!s.mbDeviceBlocksMarked) K7GFXResource::MarkUsedInFrame(buffer, number);
    s.mbDeviceBlocksMarked = true;
    return true;
}

}  // namespace

// The key leaves out the mask: a group found by offset and texture is returned whatever mask is
// asked for. Callers must therefore pass the same mask for a buffer, as Add does.
K7EffectParameterGroup* DeviceBlocks::FindOrAddGroup(uint32_t offset, K7Texture* texture,
                                                     const K7EffectParameterMask& mask) {
    for (int32_t i = 0; i < mGroupCount; ++i)
        if (mKeys[i].mOffset == offset && mKeys[i].mpTexture == texture)
            return reinterpret_cast<K7EffectParameterGroup*>(mGroups[i]);
    // Groups are not freed or reused one by one, because draws still to run may point at them.
    // Once 16 offset and texture pairs are taken, a new pair gets null and its draw uses frame
    // memory.
    if (mGroupCount == kGroups) return nullptr;
    K7EffectParameterGroupLayout layout;
    ComputeParameterGroupLayout(&layout, mask);
    if (layout.mTotalWords > kGroupWords) return nullptr;
    K7EffectParameterGroup* group = K7EffectParameterGroup::InitFromLayout(mGroups[mGroupCount], layout);
    group->SetBuffer(kBufferObject, this, offset);
    group->SetBuffer(kBufferSimple, this, offset + BlockImage::kSimpleOffset);
    if (texture)
        group->SetTexture(kDiffuseMap, texture, ZeroResourceView());
    else
        group->Unbind(kDiffuseMap);
    mKeys[mGroupCount++] = Key{offset, texture};
    return group;
}

// Tests the address against the group storage inside this object, which tells a device group from
// one made in frame memory; null gives false.
bool DeviceBlocks::OwnsGroup(const K7EffectParameterGroup* group) const {
    const auto* at = reinterpret_cast<const unsigned char*>(group);
    const auto* first = reinterpret_cast<const unsigned char*>(mGroups);
    return at >= first && at < first + sizeof(mGroups);
}

// Needs a setup on which Begin returned true, since the frame is used without a check. Returns
// null, with the draw count unchanged, when the pass gives no draw.
GFXDrawCall* Add(Setup& s, K7EffectCacheProgram* program, K7GFXVertexState* state, const Matrix4& world,
                 const Color& color, K7Texture* texture, BlockImage* image) {
    GFXDrawCall* draw = s.mpPass ? s.mpPass->AddDrawCall() : nullptr;
    if (!draw) return nullptr;
    const int32_t index = s.mCount;
    draw->mpProgram = program;
    draw->mRenderState = s.mState;
    // The depth direction comes from the pass's view and replaces whatever the setup's state holds
    // for it.
    K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_InvertDepth,
                                 s.mpPass->mpView && s.mpPass->mpView->mbInvertedDepth ? 1 : 0);
    // The count rises with each draw, so the first of the object gets 0 and the key carries the
    // order in which its draws were added.
    draw->SetSortKey(3, s.mLayer, s.mCount++);
    // The rest of the draw's list is the pass's node of the camera block.
    if (s.mpCameraNode) {
        // Keep later checks that the draw's list still continues with this very node, and a replay
        // swaps in the node of its own pass.
        draw->mParameters.mpNext = s.mpCameraNode;
        draw->mParameters.mMask = s.mpCameraNode->mMask;
    }
    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    mask.Set(kBufferSimple);
    mask.Set(kDiffuseMap);
    const bool byDefault = !texture;
    if (!texture) texture = RenderUtility::GetDefaultTexture(s.mpFrame->GetFrameNumber());
    bool marked = false;
    if (!image || !BindDeviceBlocks(s, draw, *image, world, color, texture, mask, &marked)) {
        // One draw with frame memory is enough to make Keep refuse the whole set, as a replay
        // would outlive those blocks.
        s.mbFrameBlocks = true;
        void* blocks[kK7EffectParameterBufferCount] = {};
        K7EffectParameterGroup* group = draw->mParameters.AllocateBuffers(s.mpFrame, blocks, mask);
        if (image) {
            image->Update(world, color);
            if (blocks[kBufferObject])
                std::memcpy(blocks[kBufferObject], image->mObject, sizeof(image->mObject));
            if (blocks[kBufferSimple])
                std::memcpy(blocks[kBufferSimple], image->mSimple, sizeof(image->mSimple));
        } else {
            if (blocks[kBufferObject])
                FillBufferObjectParameters(static_cast<float*>(blocks[kBufferObject]), world,
                                           RenderObjectParams());
            if (blocks[kBufferSimple])
                RenderUtility::InitDrawParams(static_cast<float*>(blocks[kBufferSimple]), color,
                                              Vector4(0, 0, 0, 0));
        }
        if (group && texture) {
            group->SetTexture(kDiffuseMap, texture, ZeroResourceView());
            MarkTexture(s, texture, &marked);
        }
    }
    draw->mpVertexState = state;
    // The bound check protects the fixed array. Draws past the ninth are still recorded in the
    // pass but not here, and Keep refuses such a set.
    if (index < kMaxKeptDraws) s.mBound[index] = Setup::Bound{texture, byDefault, marked};
    return draw;
}

// ---- replays ----

bool Replay::BoundSlotsIn(const RenderFrame* frame) const {
    // Frame object and number are compared together, as for BlockImage. Before the first replay
    // mpBoundFrame is null and this is false.
    return frame && mpBoundFrame == frame && mBoundFrameNumber == frame->GetFrameNumber();
}

bool Replay::Keep(const Setup& s, const Matrix4& viewMatrix, const Matrix4& projection) {
    // The kept set is dropped before anything is checked, and mCount is set again only at the end.
    // A return in between leaves the replay invalid even if part of mBlob was already overwritten.
    mCount = 0;
    const int32_t n = s.mCount;
    const auto* share = s.mpPass ? static_cast<const PassShare*>(s.mpPass->mpTextShare) : nullptr;
    if (s.mbFrameBlocks || n <= 0 || n > kMaxKeptDraws || !share || !s.mpCameraNode || !s.mpDeviceBlocks)
        return false;
    // The setup's draws are the pass's newest, the last one first.
    const GFXDrawCall* d = s.mpPass->mpDraws;
    K7EffectCacheProgram* programs[3] = {nullptr, nullptr, nullptr};
    K7Texture* byDefault = nullptr;
    bool marked[kMaxKeptDraws] = {};
    // The list runs from newest to oldest, so i counts down: with three draws the newest goes to
    // index 2 and the oldest to 0, leaving mBlob in recording order.
    for (int32_t i = n - 1; i >= 0; --i, d = d->mpNext) {
        // Shows that the draw is the setup's own: its group lies in the object's device blocks and
        // its list continues with the setup's camera node. A draw added to the pass by something
        // else in between fails here.
        if (!d || !s.mpDeviceBlocks->OwnsGroup(d->mParameters.mpGroup) ||
            d->mParameters.mpNext != s.mpCameraNode)
            return false;
        const int32_t slot = !d->mpProgram                          ? -1
                             : d->mpProgram == share->mpPrograms[0] ? 0
                             : d->mpProgram == share->mpPrograms[1] ? 1
                             : d->mpProgram == share->mpPrograms[2] ? 2
                                                                    : -1;
        const Setup::Bound& b = s.mBound[i];
        // A replay checks one program per slot and one default texture, so a draw with another
        // program, or two draws with different default textures, cannot be kept.
        if (slot < 0 || (b.mbDefault && byDefault && b.mpTexture != byDefault)) return false;
        std::memcpy(mBlob + size_t(i) * kDrawBytes, static_cast<const void*>(d), kDrawBytes);
        marked[i] = b.mbMarked && b.mpTexture;
        programs[slot] = d->mpProgram;
        if (b.mbDefault) byDefault = b.mpTexture;
    }
    mMarkedCount = 0;
    // A second loop in rising order, because the one above runs backwards and the textures must be
    // marked in the order they were drawn.
    for (int32_t i = 0; i < n; ++i)
        if (marked[i]) mpMarked[mMarkedCount++] = s.mBound[i].mpTexture;
    mpBuffer = s.mpDeviceBlocks;
    mpPrograms[0] = programs[0];
    mpPrograms[1] = programs[1];
    mpPrograms[2] = programs[2];
    mpDefaultTexture = byDefault;
    mBlockSerial = s.mBlockSerial;
    mView = viewMatrix;
    mProjection = projection;
    mCount = n;
    return true;
}

namespace {

// The program of a slot for the replay's pass, asked of the effect cache.
K7EffectCacheProgram* AskProgram(RenderPass* pass, RenderFrame* frame, int32_t slot) {
    Setup s;
    s.mpPass = pass;
    s.mpFrame = frame;
    constexpr int32_t kSlotEffects[] = {kEffectSimple, kEffectSimpleTexture, kEffectText};
    return GetProgram(s, kSlotEffects[slot]);
}

// The list node of the pass's camera block of these matrices, made for it.
K7EffectParameterList* MakeCameraNode(RenderPass* pass, const Matrix4& view, const Matrix4& projection) {
    Setup s;
    return Begin(&s, pass, view, projection) ? s.mpCameraNode : nullptr;
}

}  // namespace

// The replay itself stays unchanged; what is learned goes into the share for the other texts of
// the pass. A false result comes before any draw is added, so the caller can still build the draws
// anew.
bool Replay::ServesSlow(PassShare* share, RenderPass* pass, RenderFrame* frame) const {
    if (!share->mbRangesAsked) {
        share->mbNoRanges = GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges);
        share->mbRangesAsked = true;
    }
    if (share->mbNoRanges) return false;
    for (int32_t slot = 0; slot < 3; ++slot) {
        // A null entry means no kept draw uses that program, so the effect cache is not asked for
        // it.
        if (!mpPrograms[slot]) continue;
        K7EffectCacheProgram* program = share->mpPrograms[slot];
        if (!program) program = AskProgram(pass, frame, slot);
        // Programs are compared by address: the copied draws hold the old pointers, so a different
        // program for this pass rules out the replay.
        if (program != mpPrograms[slot]) return false;
    }
    if (mpDefaultTexture) {
        if (!share->mbDefaultAsked) {
            share->mpDefaultTexture = RenderUtility::GetDefaultTexture(frame->GetFrameNumber());
            share->mbDefaultAsked = true;
        }
        if (share->mpDefaultTexture != mpDefaultTexture) return false;
    }
    // Every later replay of the pass that needs no more than these finds them in the share.
    share->mbReplaysServed = true;
    return true;
}

bool Replay::PlayDraws(PassShare* share, RenderPass* pass, RenderFrame* frame) {
    // Reached when the serials differ, which can happen for equal matrices whose entry
    // InternValues replaced. Begin compares the matrices themselves and then returns the share's
    // node without writing a new block.
    K7EffectParameterList* camera = MakeCameraNode(pass, mView, mProjection);
    return camera && PlayWithCamera(share, pass, frame, camera);
}

}  // namespace TextDraw
