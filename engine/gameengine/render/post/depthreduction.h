// The scene depth of a view reduced to its range on the GPU: a chain of
// compute passes down to one texel whose last pass writes the range into a
// GPU buffer for this frame's shaders, which a pass-end callback copies into
// a CPU-readable staging buffer; the staging buffer handed back is the one
// written two calls earlier, so reading it does not wait for the GPU.
// Recorded on the main thread; the copy runs on the render thread, which
// also reads that earlier staging buffer once the GPU has finished its copy
// (never waiting for it) and keeps the range for the recording thread.
#pragma once

#include <atomic>
#include <cstdint>

class K7GFXBuffer;
class RenderFrameViews;
class RenderTargetRegistry;
class RenderView;

// The caller's state kept across frames; the buffers are made on first use
// and released by Release (or the destructor).
struct DepthRangeReadback {
    static constexpr int32_t kRangeCount = 2;
    static constexpr int32_t kStagingCount = 3;
    K7GFXBuffer* mpRange[kRangeCount] = {};      // "ComputedDepthRange"
    K7GFXBuffer* mpStaging[kStagingCount] = {};  // "ComputedDepthRangeStaging"
    int32_t mRangeSlot = 0;
    int32_t mStagingSlot = 0;
    uint32_t mStagingWritten = 0;  // bit k: staging slot k has been given a copy
    // Main thread: a camera cut starts a new generation, whose ranges alone count.
    uint32_t mGeneration = 0;
    // Render thread: the device frame of each staging slot's copy.
    std::atomic<uint32_t> mStagingFrame[kStagingCount] = {};
    // Render thread to main thread: the newest range read back (near and far
    // view depths as the bits of two floats) and 1 + the generation of the
    // reduction it came from (0: none yet).
    std::atomic<uint64_t> mLatchedRange{0};
    std::atomic<uint32_t> mLatchedGeneration{0};

    DepthRangeReadback() = default;
    DepthRangeReadback(const DepthRangeReadback&) = delete;
    DepthRangeReadback& operator=(const DepthRangeReadback&) = delete;
    ~DepthRangeReadback() { Release(); }
    void Release();
};

namespace DepthReduction {

struct Result {
    K7GFXBuffer* mpRange = nullptr;    // written by this frame's last pass
    K7GFXBuffer* mpStaging = nullptr;  // to read on the CPU
    int32_t mStagingSlot = -1;
    // Whether the staging buffer was given a copy by an earlier call (the
    // first two calls hand back buffers nothing has written yet).
    bool mbStagingHoldsRange = false;
};

// Records the reduction of the view's linear depth (the quarter one with
// render feature "occlusion") into a child view "ComputeDepthReduction".
// False, recording nothing, when the depth target has no description, a
// program is missing or a buffer cannot be made.
bool Render(Result* result, RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
            DepthRangeReadback* readback);

// The size a pass's output has for an input of (w, h) and groups of (gx, gy).
void NextSize(int32_t w, int32_t h, uint32_t gx, uint32_t gy, int32_t* nw, int32_t* nh);

// The engine's readback state, kept by the installation and released at render shutdown.
DepthRangeReadback& GetEngineReadback();
// The result of the last reduction the frame builder asked for.
const Result& GetLastEngineResult();

}  // namespace DepthReduction

namespace DepthReduction {
// The frame builder's step records its result here.
void SetLastEngineResult(const Result& result);
// Render shutdown: the engine's buffers go.
void ReleaseEngineReadback();
// The (near, far) view depth the result's staging buffer holds, read on
// the CPU (the device taken from the render thread when it has it); false
// when the result holds no range yet or the read failed.
bool ReadStagingRange(const Result& result, float range[2]);
// A camera cut: the ranges of the frames before it are forgotten, those
// staged and the one read back alike.
void ForgetRanges(DepthRangeReadback& readback);
// The newest (near, far) view depth the render thread read back for the
// current generation, without touching the device; false when there is none.
bool GetReadBackRange(const DepthRangeReadback& readback, float range[2]);
// The same of the engine's readback state; false while it has none.
bool GetEngineReadBackRange(float range[2]);
}  // namespace DepthReduction
