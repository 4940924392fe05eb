// The draw recording both text objects share: the view's camera block for a
// text's projection, and one glyph or background draw with its object and
// simple blocks and texture, sorted by the object's layer and its draw count.
// What is the same for every text of a pass (the camera's values, the game
// viewport, the adapter and the depth direction; the camera block of one
// projection with its list node; the programs) is worked out once per
// pass and shared; what an object's draw fills (its object and simple blocks)
// the object may keep in device slots across frames and only write again
// when the draw's transform or colour changed; and the draws themselves an
// object may keep and record again as copies while nothing they were made
// from changed (Replay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gameengine/core/math/color.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderview.h"

class K7EffectParameterGroup;
class K7GFXVertexState;
class K7Texture;
class RenderFrame;
class TextFont;
class RenderPass;
class RenderView;
struct GFXDrawCall;
struct K7EffectCacheProgram;

struct Vector3;

namespace TextDraw {

struct PassShare;

// Whether two records of N bytes (a multiple of 4) are the same, byte for
// byte: sixteen bytes at a time, then the rest.
template <size_t N>
inline bool SameBytes(const void* a, const void* b) {
    static_assert(N % 4 == 0, "records of whole words");
    using Chunk = uint64_t __attribute__((vector_size(16)));
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    Chunk diff = {0, 0};
#pragma GCC unroll 16
    for (size_t i = 0; i + 16 <= N; i += 16) {
        Chunk x, y;
        __builtin_memcpy(&x, p + i, 16);
        __builtin_memcpy(&y, q + i, 16);
        diff |= x ^ y;
    }
    uint64_t rest = diff[0] | diff[1];
    if constexpr (N % 16 >= 8) {
        uint64_t x, y;
        __builtin_memcpy(&x, p + N / 16 * 16, 8);
        __builtin_memcpy(&y, q + N / 16 * 16, 8);
        rest |= x ^ y;
    }
    if constexpr (N % 8 != 0) {
        uint32_t x, y;
        __builtin_memcpy(&x, p + N - 4, 4);
        __builtin_memcpy(&y, q + N - 4, 4);
        rest |= x ^ y;
    }
    return rest == 0;
}

// The point through the camera's view and projection: x and y normalised
// over the viewport (0 at the left and the bottom, 1 at the right and the
// top) and the normalised depth z / w; false for a point on the camera plane.
bool ProjectToViewport(Camera* camera, const Vector3& world, Vector3* out);

constexpr int32_t kEffectSimple = 8;         // SceneSimple: backgrounds
constexpr int32_t kEffectSimpleTexture = 9;  // SceneSimple_Texture: glyphs of colour and alpha pages
constexpr int32_t kEffectText = 60;          // SceneText: glyphs of coverage pages

// An object's device slots (a deferred parameter buffer, kDeviceWords per
// block image) and the groups that bind them: one per slot and texture, made
// the first time a draw asks for it and never written again, so that every
// frame's draws may point at it until they ran. A draw's group is the
// blocks at the slot's offset (the object block, then the simple block 128
// words on) and the texture. Deferred release keeps the groups with the
// buffer for as long as a frame that marked the buffer used may run.
class DeviceBlocks final : public K7EffectParameterBuffer {
public:
    static constexpr int32_t kGroups = 16;
    static constexpr uint32_t kGroupWords = 32;

    // The group for the slot at `offset` words and the texture (null: the
    // texture unbound); null when every group is taken or the mask's group
    // does not fit.
    K7EffectParameterGroup* FindOrAddGroup(uint32_t offset, K7Texture* texture,
                                           const K7EffectParameterMask& mask);
    bool OwnsGroup(const K7EffectParameterGroup* group) const;

private:
    struct Key {
        uint32_t mOffset;
        K7Texture* mpTexture;
    };
    int32_t mGroupCount = 0;
    Key mKeys[kGroups] = {};
    alignas(16) uint32_t mGroups[kGroups][kGroupWords] = {};
};

// The filled object and simple blocks of one of an object's draws, kept
// across frames: filled again only when the draw's world matrix or colour
// differs from the last fill's. The words are those the fills write.
//
// With the object's device blocks (Setup::mpDeviceBlocks) the image also
// lives in that buffer at `mDeviceOffset` words: it is written there through
// a frame's resource updates only when it changed, and each draw binds it
// through one of the buffer's groups. A change in a frame that already bound
// the slot (a second view seeing the text elsewhere) would rewrite what that
// frame's earlier draws read: such a draw gets its blocks from frame memory
// instead, as does every draw without device blocks or a group.
struct BlockImage {
    static constexpr uint32_t kObjectWords = 78;  // FillBufferObjectParameters
    static constexpr uint32_t kSimpleWords = 36;  // RenderUtility::InitDrawParams
    static constexpr uint32_t kSimpleOffset = 128;
    static constexpr uint32_t kDeviceWords = 192;  // each on 64 words, as constant ranges bind
    // Fills the image unless it holds this world and colour; true when filled anew.
    bool Update(const Matrix4& world, const Color& color);

    Matrix4 mWorld;
    Color mColor;
    bool mbFilled = false;
    bool mbOnDevice = false;              // the device slot of mpDeviceBuffer holds this image
    RenderFrame* mpBoundFrame = nullptr;  // the frame that last wrote or bound the slot, and its number
    uint32_t mBoundFrameNumber = 0;
    uint32_t mDeviceOffset = 0;
    K7EffectParameterBuffer* mpDeviceBuffer = nullptr;
    alignas(16) float mObject[kObjectWords] = {};
    alignas(16) float mSimple[kSimpleWords] = {};
};

// A colour converted to linear once and kept while the raw colour stays.
struct LinearColor {
    const Color& Of(const Color& raw);

    Color mRaw, mLinear;
    bool mbSet = false;
};

// The most draws one object keeps for a replay: a background and four glyph
// pages of shadow and text.
constexpr int32_t kMaxKeptDraws = 9;

struct Setup {
    RenderPass* mpPass = nullptr;
    RenderFrame* mpFrame = nullptr;
    // The pass's list node holding the camera block, which every draw's list
    // continues with, and the serial of the block's view matrix and projection.
    K7EffectParameterList* mpCameraNode = nullptr;
    uint64_t mBlockSerial = 0;
    K7RenderStateBlock mState;
    int32_t mLayer = 0;
    int32_t mCount = 0;             // draws this object added in the view so far
    K7Texture* mpMarked = nullptr;  // the texture last marked used in the frame
    // The drawing object's device slots, or null.
    DeviceBlocks* mpDeviceBlocks = nullptr;
    bool mbDeviceBlocksMarked = false;  // marked used in the frame
    bool mbSlotsBound = false;          // a replay bound the object's slots in this frame
    bool mbFrameBlocks = false;         // a draw took its blocks from frame memory
    // What each of the first draws bound: its texture (the default one where
    // none was given) and whether the draw marked it used.
    struct Bound {
        K7Texture* mpTexture;
        bool mbDefault;
        bool mbMarked;
    };
    Bound mBound[kMaxKeptDraws];
};

// The frame of the view's scene record, or null.
RenderFrame* FrameOf(const RenderView* view);
// The pass, frame and BufferCamera block (view matrix and projection over the
// pass's viewport); false without a frame. The block is written once per pass
// for each run of texts drawn with the same view matrix and projection.
bool Begin(Setup* setup, RenderPass* pass, const Matrix4& viewMatrix, const Matrix4& projection);
// What a text's draws are made from that is the same for every text of a
// pass: its camera's view and projection matrices and clip planes, by a
// serial (equal serials mean equal values), the game viewport, the adapter's
// vendor class and the view's depth direction. Compared as bytes: no member
// leaves padding.
struct PassInputs {
    uint64_t mCameraSerial;
    int32_t mViewportWidth, mViewportHeight;
    int32_t mVendorClass;
    uint32_t mbInvertedDepth;
};
// The start of a pass's shared text record: the camera its inputs were worked
// out for and the inputs; the font whose page textures the pass's texts
// asked for last and those it found (null: not asked yet, or none).
struct PassMemo {
    static constexpr int32_t kPages = 8;
    Camera* mpCamera = nullptr;
    PassInputs mInputs{};
    TextFont* mpPagesFont = nullptr;
    K7Texture* mpPages[kPages] = {};
};
const PassInputs* GetPassInputsSlow(RenderPass* pass, Camera* camera, const RenderView* view);
// The pass's inputs for texts drawn through the view with its camera: worked
// out when the pass's first text asks and kept for the pass, as recording a
// pass moves no camera, resizes no viewport and changes no adapter. Null
// without a camera or a pass record.
inline const PassInputs* GetPassInputs(RenderPass* pass, Camera* camera, const RenderView* view) {
    const auto* memo = pass ? static_cast<const PassMemo*>(pass->mpTextShare) : nullptr;
    if (memo && camera && memo->mpCamera == camera) return &memo->mInputs;
    return GetPassInputsSlow(pass, camera, view);
}
K7Texture* GetPageTextureSlow(PassMemo* memo, TextFont* font, int32_t page);
// The font's texture of a glyph page for a text of the pass: asked of the
// font once per pass while the pass's texts draw with that font, as a font's
// pages stay while a pass records (a runtime font's glyph cache only adds
// pages, so a page it lacked is asked for again). Straight from the font
// without a pass record.
inline K7Texture* GetPageTexture(RenderPass* pass, TextFont* font, int32_t page) {
    auto* memo = pass ? static_cast<PassMemo*>(pass->mpTextShare) : nullptr;
    if (memo && memo->mpPagesFont == font && uint32_t(page) < uint32_t(PassMemo::kPages) &&
        memo->mpPages[page])
        return memo->mpPages[page];
    return GetPageTextureSlow(memo, font, page);
}
// The program of a text effect, no features, for the setup's frame; the
// effect cache is asked once per pass for each of the text effects.
K7EffectCacheProgram* GetProgram(const Setup& setup, int32_t effect);
// The two glyph programs, for pages of colour and alpha and for coverage pages.
struct GlyphPrograms {
    K7EffectCacheProgram* mpTextured = nullptr;
    K7EffectCacheProgram* mpCoverage = nullptr;
};
// A draw appended with the setup's state and camera; `color` is already
// linear. With an image the blocks come from it (filled first when the world
// matrix or colour changed).
GFXDrawCall* Add(Setup& setup, K7EffectCacheProgram* program, K7GFXVertexState* state, const Matrix4& world,
                 const Color& color, K7Texture* texture, BlockImage* image = nullptr);

// The draws an object last recorded into a pass, kept so that a later pass
// (the next frame's, mostly) gets the same draws again as copies while
// nothing they were made from changed; the owner decides that by comparing
// what it builds them from. Only draws that bind their blocks through the
// object's device groups are kept (frame-memory blocks die with their
// frame): a replay copies the draws onto the pass heap in one piece,
// continues their parameter lists with the pass's camera block of the kept
// projection, and marks the textures each draw marked, in order, as drawing
// them would. The device slots' buffer, which only its owner holds, a replay
// does not mark: the owner marks it with the last played frame
// (PlayedFrameNumber) as it lets it go, with whatever else of its own the
// draws use.
class Replay {
public:
    static constexpr uint32_t kDrawBytes = 144;  // sizeof(GFXDrawCall)

    void Invalidate() { mCount = 0; }
    bool IsValid() const { return mCount > 0; }
    // Whether a replay bound the object's device slots in this frame.
    bool BoundSlotsIn(const RenderFrame* frame) const;
    // The number of the last frame a replay recorded the draws into; 0 before the first.
    uint32_t PlayedFrameNumber() const { return mBoundFrameNumber; }
    // Keeps the draws the setup added to its pass, the last ones there, made
    // with this view matrix and projection; false (none kept) when a draw
    // took frame memory, they are too many or are not the setup's own.
    bool Keep(const Setup& setup, const Matrix4& viewMatrix, const Matrix4& projection);
    // The kept draws appended to the pass when they serve in it (the pass's
    // programs and the default texture are those they bind, its camera block
    // of the kept projection can be had, made when the pass has none yet),
    // their lists continuing with the pass's camera node, and the textures
    // they use marked used in the frame; false, with nothing added or marked,
    // when they do not serve.
    bool Play(RenderPass* pass, RenderFrame* frame);

private:
    int32_t mCount = 0;
    int32_t mMarkedCount = 0;
    K7Texture* mpMarked[kMaxKeptDraws] = {};  // the textures the draws marked used, in order
    DeviceBlocks* mpBuffer = nullptr;
    K7EffectCacheProgram* mpPrograms[3] = {nullptr, nullptr, nullptr};  // the pass's programs the draws use
    K7Texture* mpDefaultTexture = nullptr;  // the default texture, when a draw binds it
    uint64_t mBlockSerial = 0;              // of mView and mProjection
    RenderFrame* mpBoundFrame = nullptr;    // the frame a replay last bound the slots in, and its number
    uint32_t mBoundFrameNumber = 0;
    // The draws as a replay copies them.
    alignas(16) unsigned char mBlob[kMaxKeptDraws * kDrawBytes];
    Matrix4 mView, mProjection;

    void CopyDraws(GFXDrawCall* draws, uint32_t count, K7EffectParameterList* camera) const;
    // Whether the pass has the capability, programs and default texture the
    // draws bind, asked of the platform, the effect cache and the render
    // utilities where the pass's share does not hold them yet.
    bool ServesSlow(PassShare* share, RenderPass* pass, RenderFrame* frame) const;
    // The draws played with a camera node made for the kept matrices, or
    // with the given one.
    bool PlayDraws(PassShare* share, RenderPass* pass, RenderFrame* frame);
    bool PlayWithCamera(PassShare* share, RenderPass* pass, RenderFrame* frame,
                        K7EffectParameterList* camera);
};

// The record a pass's text draws share (RenderPass::mpTextShare): the
// pass's inputs with the camera they were worked out for and the page
// textures of the font met last; the list node holding the camera block of
// the last view matrix and projection, and their serial; the three programs;
// the constant-range capability and the default texture, asked once for the
// replays; the textures marked last. It lives on the pass heap
// with the pass and holds no references.
struct PassShare {
    PassMemo mInputs;  // first: the inline GetPassInputs reads it through the pass
    Matrix4 mView, mProjection;
    K7EffectParameterList* mpCameraNode = nullptr;
    uint64_t mBlockSerial = 0;  // of mView and mProjection
    bool mbCamera = false;
    bool mbRangesAsked = false, mbNoRanges = false;  // the capability, asked once
    bool mbDefaultAsked = false;
    bool mbReplaysServed = false;  // a replay found the capability, its programs and texture here
    K7Texture* mpDefaultTexture = nullptr;
    // kEffectSimple, kEffectSimpleTexture, kEffectText
    K7EffectCacheProgram* mpPrograms[3] = {nullptr, nullptr, nullptr};
    K7Texture* mpMarked[2] = {nullptr, nullptr};  // the last two textures marked used, the newest first
};
static_assert(std::is_standard_layout_v<PassShare>, "a pass's text record starts with its inputs");

// The pass's share, made on the pass heap when it has none yet; null
// without a pass or a heap.
PassShare* ShareFor(RenderPass* pass);
// Marks a texture used in the frame unless one of the pass's last two marks was it.
void MarkOnceInPass(PassShare* share, K7Texture* texture, RenderFrame* frame);

// Inlined where an unchanged text replays, its one caller.
[[gnu::always_inline]] inline bool Replay::Play(RenderPass* pass, RenderFrame* frame) {
    PassShare* share =
        pass && pass->mpTextShare ? static_cast<PassShare*>(pass->mpTextShare) : ShareFor(pass);
    if (mCount <= 0 || !share || !frame) return false;
    // Once a replay of the pass found the capability and what it asked of
    // the effect cache and the render utilities, the share answers for the
    // replays after: the programs and the default texture it holds are the
    // pass's, and a draw's program or texture that it lacks is asked for.
    const bool served = share->mbReplaysServed & (!mpPrograms[0] | (mpPrograms[0] == share->mpPrograms[0])) &
                        (!mpPrograms[1] | (mpPrograms[1] == share->mpPrograms[1])) &
                        (!mpPrograms[2] | (mpPrograms[2] == share->mpPrograms[2])) &
                        (!mpDefaultTexture | (mpDefaultTexture == share->mpDefaultTexture));
    if (!served && !ServesSlow(share, pass, frame)) return false;
    // The share's serial is 0 until it holds a camera block.
    if (share->mBlockSerial != mBlockSerial) return PlayDraws(share, pass, frame);
    return PlayWithCamera(share, pass, frame, share->mpCameraNode);
}

[[gnu::always_inline]] inline bool Replay::PlayWithCamera(PassShare* share, RenderPass* pass,
                                                          RenderFrame* frame, K7EffectParameterList* camera) {
    const uint32_t count = uint32_t(mCount);
    auto* draws = static_cast<GFXDrawCall*>(pass->mpHeap->Alloc(count * kDrawBytes, 16));
    if (!draws) return false;
    CopyDraws(draws, count, camera);
    for (int32_t i = 0; i < mMarkedCount; ++i)
        if (share->mpMarked[0] != mpMarked[i] && share->mpMarked[1] != mpMarked[i])
            MarkOnceInPass(share, mpMarked[i], frame);
    pass->AddPlacedDrawCalls(draws, count);
    mpBoundFrame = frame;
    mBoundFrameNumber = frame->GetFrameNumber();
    return true;
}

inline void Replay::CopyDraws(GFXDrawCall* draws, uint32_t count, K7EffectParameterList* camera) const {
    // Whole 16-byte chunks, each draw's list continued with the pass's camera node.
    using Chunk = uint64_t __attribute__((vector_size(16)));
    static_assert(kDrawBytes % 16 == 0, "draws of whole chunks");
    auto* to = reinterpret_cast<unsigned char*>(draws);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* from = mBlob + size_t(i) * kDrawBytes;
#pragma GCC unroll 9
        for (uint32_t c = 0; c < kDrawBytes; c += 16) {
            Chunk x;
            __builtin_memcpy(&x, from + c, 16);
            __builtin_memcpy(to + size_t(i) * kDrawBytes + c, &x, 16);
        }
        draws[i].mParameters.mpNext = camera;
    }
}

}  // namespace TextDraw
