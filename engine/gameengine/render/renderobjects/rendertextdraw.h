// The draw recording both text objects share: the view's camera block for a
// text's projection, and one glyph or background draw with its object and
// simple blocks and texture, sorted by the object's layer and its draw count.
// What is the same for every text of a pass (the camera's values, the game
// viewport, the adapter and the depth direction; the camera block of one
// projection with its list node; the two programs) is worked out once per
// pass and shared; what an object's draw fills (its object and simple blocks)
// the object may keep in device slots across frames and only write again
// when the draw's transform or colour changed; and the draws themselves an
// object may keep and record again as copies while nothing they were made
// from changed (Replay).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/color.h"
#include "gameengine/core/matrix4.h"
#include "gameengine/render/k7effectparameterbuffer.h"
#include "gameengine/render/k7effectparameterlist.h"
#include "gameengine/render/k7renderstateblock.h"
#include "gameengine/render/renderview.h"

class K7EffectParameterGroup;
class K7GFXVertexState;
class K7Texture;
class RenderFrame;
class RenderPass;
class RenderView;
struct GFXDrawCall;
struct K7EffectCacheProgram;

struct Vector3;

namespace TextDraw {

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
constexpr int32_t kEffectSimpleTexture = 9;  // SceneSimple_Texture: glyphs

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
// out for and the inputs.
struct PassMemo {
    Camera* mpCamera = nullptr;
    PassInputs mInputs{};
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
// The program of a text effect, no features, for the setup's frame; the
// effect cache is asked once per pass for each of the two text effects.
K7EffectCacheProgram* GetProgram(const Setup& setup, int32_t effect);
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
    K7EffectCacheProgram* mpPrograms[2] = {nullptr, nullptr};  // the pass's two programs the draws use
    K7Texture* mpDefaultTexture = nullptr;                     // the default texture, when a draw binds it
    uint64_t mBlockSerial = 0;                                 // of mView and mProjection
    RenderFrame* mpBoundFrame = nullptr;  // the frame a replay last bound the slots in, and its number
    uint32_t mBoundFrameNumber = 0;
    // The draws as a replay copies them.
    alignas(16) unsigned char mBlob[kMaxKeptDraws * kDrawBytes];
    Matrix4 mView, mProjection;

    void CopyDraws(GFXDrawCall* draws, uint32_t count, K7EffectParameterList* camera) const;
};

}  // namespace TextDraw
