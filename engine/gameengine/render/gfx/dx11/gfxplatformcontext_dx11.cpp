// GFXPlatformContext_DX11: shaders, programs and vertex states; state objects
// by packed render state; constant data, samplers and resource bindings;
// render targets and viewports; draws, dispatches and the frame fence.
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <ctime>

#include "gameengine/render/gfx/dx11/dx11devicestate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/base/renderlog.h"
#include "platform/os/thread.h"

namespace {

// Takes the pointer by reference so the caller's own variable becomes null. A second release of
// the same field then does nothing, which lets ReleaseCaches run more than once.
template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Stages 0, 1 and 3 have their own case; any other value, 2 included, comes out as Geometry, so an
// out-of-range stage is not reported here.
gpu::Stage DeviceStage(int32_t stage) {
    switch (stage) {
        case 0:
            return gpu::Stage::Vertex;
        case 1:
            return gpu::Stage::Pixel;
        case 3:
            return gpu::Stage::Compute;
        default:
            return gpu::Stage::Geometry;
    }
}

// The first word is widened before the additions, so the sum does not wrap at 32 bits. It only
// orders the cache and does not identify a block: words {1, 2, 0} and {2, 1, 0} both give 3, which
// is why ApplyRenderState also compares the whole key.
uint64_t SortKey(const K7RenderStateBlock& b) { return uint64_t(b.mData[0]) + b.mData[1] + b.mData[2]; }

bool SameScissor(const GFXScissorRect& a, const GFXScissorRect& b) {
    return a.mLeft == b.mLeft && a.mTop == b.mTop && a.mWidth == b.mWidth && a.mHeight == b.mHeight;
}

// The parameter buffer's size class: buffers of (m + 1) x 256 bytes.
uint32_t ConstantClass(uint32_t units) { return (((units + 63) & ~63u) * 4 - 1) / 256; }

// A primitive type without a case becomes Undefined, which Draw takes as the signal to issue no
// draw.
gpu::PrimitiveTopology TopologyOf(int32_t type) {
    switch (type) {
        case eGFXPlatformPrimitive_Points:
            return gpu::PrimitiveTopology::PointList;
        case eGFXPlatformPrimitive_Lines:
            return gpu::PrimitiveTopology::LineList;
        case eGFXPlatformPrimitive_LineStrip:
            return gpu::PrimitiveTopology::LineStrip;
        case eGFXPlatformPrimitive_Triangles:
            return gpu::PrimitiveTopology::TriangleList;
        case eGFXPlatformPrimitive_TriangleStrip:
            return gpu::PrimitiveTopology::TriangleStrip;
        case eGFXPlatformPrimitive_TrianglesAdjacency:
            return gpu::PrimitiveTopology::TriangleListAdj;
        default:
            return gpu::PrimitiveTopology::Undefined;
    }
}

// Byte position of the copy currently in use, inside a device buffer that holds several copies
// back to back. With copies of 256 bytes and slot 2 current the result is 512. Null gives 0, so
// SetVertexState can pass the null it keeps for single-copy buffers.
uint32_t SlotOffset(const GFXPlatformBuffer_DX11* buffer) {
    return buffer ? buffer->mCurrentSlot * buffer->mByteSize : 0;
}

}  // namespace

GFXPlatformContext_DX11::GFXPlatformContext_DX11() {
    // All ones stands for "nothing applied yet": the first ApplyRenderState finds its block
    // different from this one and sends the full state to the device. EndFrame puts the same
    // pattern back.
    std::memset(mLastRenderState.mData, 0xFF, sizeof mLastRenderState.mData);
}

GFXPlatformContext_DX11::~GFXPlatformContext_DX11() { ReleaseCaches(); }

void GFXPlatformContext_DX11::ReleaseCaches() {
    for (ConstantBufferClass& c : mConstantBuffers) {
        // A pool buffer sits in exactly one of the two lists and carries the single reference from
        // its creation, so one Release for each list entry is enough.
        for (gpu::Buffer* b : c.mFree)
            b->Release();
        for (gpu::Buffer* b : c.mInUse)
            b->Release();
        c.mFree.clear();
        c.mInUse.clear();
    }
    for (FenceSlot& f : mFences)
        SafeRelease(f.mpQuery);
    SafeRelease(mpFrameFence);
    for (SamplerState& s : mSamplers)
        SafeRelease(s.mpSampler);
    mSamplers.clear();
    for (RenderState& r : mRenderStates) {
        SafeRelease(r.mpRasterizer);
        SafeRelease(r.mpBlend);
        SafeRelease(r.mpDepthStencil);
    }
    mRenderStates.clear();
    // Forgetting the failed keys also means that a state which fails again after this is logged
    // again.
    mFailedStates.clear();
    // With nothing pending, a later PollFrameFences leaves its loop at once and does not look at
    // the queries released above.
    mPendingFences = 0;
}

uint32_t GFXPlatformContext_DX11::GetConstantBufferPoolSize(uint32_t sizeClass, bool inUse) const {
    // There is one pool for each of 256 size classes; a class past the end reports an empty pool
    // instead of indexing outside the array.
    if (sizeClass >= 256) return 0;
    return uint32_t(inUse ? mConstantBuffers[sizeClass].mInUse.size()
                          : mConstantBuffers[sizeClass].mFree.size());
}

size_t GFXPlatformContext_DX11::GetTargetStackDepth() const { return size_t(DX11State().mTargetStack.GetSize()); }
bool GFXPlatformContext_DX11::IsBackBufferBound() const { return DX11State().mbBackBufferBound; }

// ---- Frame fence ----

GFXPlatformContext_DX11::FenceBackOffStep GFXPlatformContext_DX11::GetFenceBackOffStep(uint32_t attempt) {
    // Attempts 0 to 999 spin, 1000 to 1009 yield, 1010 to 1019 sleep for no time, and from 1020 on
    // each attempt sleeps a millisecond. Short waits thus end with little delay, while long ones
    // stop burning a core.
    if (attempt < 1000) return eBackOff_Pause;
    if (attempt < 1010) return eBackOff_Yield;
    if (attempt < 1020) return eBackOff_Sleep0;
    return eBackOff_Sleep1ms;
}

void GFXPlatformContext_DX11::FenceBackOff(uint32_t attempt) {
    switch (GetFenceBackOffStep(attempt)) {
        case eBackOff_Pause:
#if defined(__x86_64__) || defined(__i386__)
            // Processors without this instruction spin through the same attempts with no pause in
            // between.
            __builtin_ia32_pause();
#endif
            break;
        case eBackOff_Yield:
            os::YieldThread();
            break;
        case eBackOff_Sleep0: {
            const timespec none{0, 0};
            nanosleep(&none, nullptr);
            break;
        }
        case eBackOff_Sleep1ms: {
            const timespec millisecond{0, 1000000};
            // The result is ignored on purpose of the loop around it: a sleep cut short by a
            // signal only makes WaitFenceSlot ask again sooner.
            nanosleep(&millisecond, nullptr);
            break;
        }
    }
}

// The slot's query decides if there is one, then the frame fence. With neither, the frame counts
// as complete at once, because there is nothing that could report it.
bool GFXPlatformContext_DX11::FenceSlotComplete(const FenceSlot& slot, bool flush) {
    if (slot.mpQuery) {
        uint32_t done = 0;
        // Only the result code is used; the value written to done is not read. Without flush the
        // call merely looks, and does not push queued commands to the GPU.
        const gpu::Result r = mpDeviceContext->GetData(slot.mpQuery, &done, sizeof done,
                                                       flush ? 0u : uint32_t(gpu::GetDataFlag::DoNotFlush));
        // A failed query (a lost device) never completes; waiting on it would not end.
        return r != gpu::Result::NotReady;
    }
    // EndFrame signals frame N as N + 1, so frame 0 needs the value 1 and is not mistaken for
    // finished while the fence still reads 0. The cast comes before the addition to keep the sum
    // in 64 bits.
    if (mpFrameFence) return mpFrameFence->GetCompletedValue() >= uint64_t(slot.mFrame) + 1;
    return true;
}

// A wait repeats the query (flushing) with the back-off. A device that could
// make no query tracks its frames through the frame fence alone, waited for
// in the driver.
void GFXPlatformContext_DX11::WaitFenceSlot(const FenceSlot& slot) {
    if (!slot.mpQuery) {
        if (mpFrameFence) mpFrameFence->WaitForValue(uint64_t(slot.mFrame) + 1, -1);
        return;
    }
    // The flush matters here: if the commands that end the query were still queued on the CPU
    // side, the loop would wait for work the GPU had not been given.
    for (uint32_t attempt = 0; !FenceSlotComplete(slot, true); ++attempt)
        FenceBackOff(attempt);
}

// Retires frames from the oldest on. The four slots form a ring with mFenceRead at the oldest
// pending frame, and a polling pass stops at the first unfinished one, so frames are reported
// complete in the order they were submitted.
void GFXPlatformContext_DX11::PollFrameFences(FencePoll mode, bool flush) {
    if (!mpDeviceContext) return;
    while (mPendingFences > 0) {
        FenceSlot& slot = mFences[mFenceRead];
        // The test is made anew for each slot. With four frames pending, eFence_WaitWhenFull waits
        // for the oldest, which leaves three, and the remaining ones are only polled.
        const bool wait = mode == eFence_WaitAll || (mode == eFence_WaitWhenFull && mPendingFences == 4);
        if (wait)
            WaitFenceSlot(slot);
        else if (!FenceSlotComplete(slot, flush))
            break;
        mLastCompletedFrame = slot.mFrame;
        mbAnyFrameCompleted = true;
        mFenceRead = (mFenceRead + 1) % 4;
        --mPendingFences;
    }
}

// ---- Shaders, programs, vertex states ----

GFXPlatformShader_DX11* GFXPlatformContext_DX11::CreateShader(const GFXPlatformShaderParams& params) {
    gpu::Device* device = DX11State().mpDevice;
    GFXShaderStreamContents contents;
    std::string why;
    // The stream is parsed before the device is checked, so a malformed stream is reported with
    // its own reason even when there is no device.
    if (!ReadShaderStream(params.mpData, params.mSize, params.mStage, &contents, &why)) {
        RenderLog("CreateShader: %s", why.c_str());
        return nullptr;
    }
    if (!device) {
        RenderLog("CreateShader: there is no device");
        return nullptr;
    }
    auto* shader = new GFXPlatformShader_DX11;
    shader->mStage = params.mStage;
    // Only vertex shaders keep the mask; CreateVertexState uses it to pick the attributes the
    // shader reads.
    shader->mVertexInputMask = params.mStage == 0 ? contents.mVertexInputMask : 0;
    std::memcpy(shader->mEntries, contents.mEntries, sizeof shader->mEntries);
    // A refusal by the device is not a failure of this method: the object is returned with a null
    // mpShader. CreateProgram then leaves that stage out, and CreateVertexState fails if it needs
    // a layout for it.
    if (gpu::Failed(device->CreateShader(DeviceStage(params.mStage), contents.mpCode, contents.mCodeSize,
                                         &shader->mpShader)))
        shader->mpShader = nullptr;
    if (GFXPlatform::GetContext())
        RenderMemoryRecord::Set(&GFXPlatform::GetMemoryStats(), &shader->mMemory, eRenderMemory_EffectProgram,
                                contents.mCodeSize, 16);
    return shader;
}

// Merges the parameter tables of up to three shaders into one table with a row for each parameter,
// so the binding methods look up all graphics stages at once. The program takes its own references
// on the device shaders, which therefore outlive a DestroyShader on their platform objects.
GFXPlatformProgram_DX11* GFXPlatformContext_DX11::CreateProgram(const GFXPlatformProgramParams& params) {
    auto* program = new GFXPlatformProgram_DX11;
    // A stage that is absent, or whose device shader is null, leaves its pointer null and its
    // columns at their defaults.
    if (GFXPlatformShader_DX11* vs = params.mpVertexShader; vs && vs->mpShader) {
        // Borrowed, unlike mpVertex below: no reference is taken on the platform object.
        program->mpVertexShaderObject = vs;
        program->mpVertex = vs->mpShader;
        program->mpVertex->AddRef();
        for (uint32_t i = 0; i < kGFXParameterCount; ++i) {
            program->mEntries[i].mVertexSize = vs->mEntries[i].mSize;
            program->mEntries[i].mVertexSlotA = vs->mEntries[i].mSlotA;
            program->mEntries[i].mVertexSlotB = vs->mEntries[i].mSlotB;
        }
    }
    if (GFXPlatformShader_DX11* ps = params.mpPixelShader; ps && ps->mpShader) {
        program->mpPixel = ps->mpShader;
        program->mpPixel->AddRef();
        for (uint32_t i = 0; i < kGFXParameterCount; ++i) {
            program->mEntries[i].mPixelSize = ps->mEntries[i].mSize;
            program->mEntries[i].mPixelSlotA = ps->mEntries[i].mSlotA;
            program->mEntries[i].mPixelSlotB = ps->mEntries[i].mSlotB;
            // Slot C is copied for the pixel stage alone among the graphics stages; EntriesOf
            // supplies it for compute.
            program->mEntries[i].mPixelSlotC = ps->mEntries[i].mSlotC;
        }
    }
    if (GFXPlatformShader_DX11* gs = params.mpGeometryShader; gs && gs->mpShader) {
        program->mpGeometry = gs->mpShader;
        program->mpGeometry->AddRef();
        for (uint32_t i = 0; i < kGFXParameterCount; ++i) {
            program->mEntries[i].mGeometrySize = gs->mEntries[i].mSize;
            program->mEntries[i].mGeometrySlotA = gs->mEntries[i].mSlotA;
            program->mEntries[i].mGeometrySlotB = gs->mEntries[i].mSlotB;
        }
    }
    return program;
}

GFXPlatformVertexState_DX11* GFXPlatformContext_DX11::CreateVertexState(
    const GFXPlatformVertexStateParams& p) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device) return nullptr;
    // Without a vertex shader the mask is 0, every attribute is skipped and the state ends up with
    // no layout and no vertex buffers.
    const uint64_t mask = p.mpVertexShader ? p.mpVertexShader->mVertexInputMask : 0;
    // Both counts are cut to the sizes of the fixed arrays below, so entries beyond the maximum
    // are ignored.
    const uint32_t buffers = std::min(p.mBufferCount, kGFXPlatformMaxVertexBuffers);
    const uint32_t attributes = std::min(p.mAttributeCount, kGFXPlatformMaxAttributes);
    gpu::InputElementDesc elements[kGFXPlatformMaxAttributes];
    uint32_t elementCount = 0;
    int32_t slotBuffer[kGFXPlatformMaxVertexBuffers];
    uint32_t slotCount = 0;
    for (uint32_t i = 0; i < attributes; ++i) {
        const GFXPlatformAttributeParams& a = p.mAttributes[i];
        // An attribute outside the tables is skipped, not treated as an error. The check has to
        // come first, since both numbers go into the shift below and mAttribute also indexes the
        // semantic names.
        if (a.mAttribute < 0 || a.mAttribute >= int32_t(kGFXPlatformVertexSemanticCount) ||
            a.mAttributeIndex < 0 || a.mAttributeIndex >= 8)
            continue;
        // The mask has eight bits for each attribute index: attribute 3 with index 1 is bit 1 * 8
        // + 3 = 11. What the shader does not read is dropped before its buffer is checked, so an
        // unused attribute may name a buffer that does not exist.
        if (!((mask >> (a.mAttributeIndex * 8 + a.mAttribute)) & 1)) continue;
        if (a.mBufferIndex < 0 || uint32_t(a.mBufferIndex) >= buffers) {
            RenderLog("CreateVertexState: attribute %u reads buffer %d of %u", i, a.mBufferIndex, buffers);
            return nullptr;
        }
        // Buffers are renumbered in the order of their first use, so the device slots have no
        // gaps. Attributes reading buffers 2, 0, 2 get slots 0, 1, 0, and slotBuffer becomes {2,
        // 0}.
        uint32_t slot = 0;
        while (slot < slotCount && slotBuffer[slot] != a.mBufferIndex)
            ++slot;
        if (slot == slotCount) slotBuffer[slotCount++] = a.mBufferIndex;
        gpu::InputElementDesc& e = elements[elementCount++];
        e.semanticName = kGFXPlatformVertexSemantics[a.mAttribute].mName;
        e.semanticIndex = uint32_t(a.mAttributeIndex);
        e.format = GFXPlatformFormatToDevice(a.mFormat);
        e.inputSlot = slot;
        e.alignedByteOffset = uint32_t(a.mBufferOffset);
        e.inputSlotClass = gpu::InputClassification::PerVertex;
        e.instanceDataStepRate = 0;
    }
    gpu::InputLayout* layout = nullptr;
    // With no attribute left the layout stays null and the state is still made, for draws whose
    // shader needs no vertex input.
    if (elementCount) {
        gpu::Shader* vs = p.mpVertexShader ? p.mpVertexShader->mpShader : nullptr;
        // The device checks the elements against the vertex shader, so a shader object without a
        // device shader cannot have a layout. All failing returns come before the allocation and
        // the AddRefs below, so they have nothing to undo.
        if (!vs || gpu::Failed(device->CreateInputLayout(elements, elementCount, vs, &layout)))
            return nullptr;
    }
    auto* state = new GFXPlatformVertexState_DX11;
    state->mpLayout = layout;
    state->mSlotCount = slotCount;
    for (uint32_t s = 0; s < slotCount; ++s) {
        const GFXPlatformVertexStateParams::VertexBuffer& vb = p.mVertexBuffers[slotBuffer[s]];
        GFXPlatformVertexState_DX11::Slot& slot = state->mSlots[s];
        slot.mpBuffer = vb.mpBuffer ? vb.mpBuffer->mpBuffer : nullptr;
        // The state holds a reference on each device buffer until DestroyVertexState, which
        // matches it with one release for each slot.
        if (slot.mpBuffer) slot.mpBuffer->AddRef();
        slot.mStride = vb.mStride;
        slot.mOffset = vb.mOffset;
        // Kept only for buffers with several copies, where SetVertexState must add the offset of
        // the current copy. A single copy starts at 0 and needs no lookup. The pointer is
        // borrowed.
        slot.mpPlatformBuffer = vb.mpBuffer && vb.mpBuffer->mSlotCount > 1 ? vb.mpBuffer : nullptr;
    }
    if (GFXPlatformBuffer_DX11* ib = p.mpIndexBuffer; ib && ib->mpBuffer) {
        state->mpIndexBuffer = ib->mpBuffer;
        state->mpIndexBuffer->AddRef();
        state->mIndexFormat = GFXPlatformFormatToDevice(p.mIndexFormat);
        state->mpIndexPlatformBuffer = ib->mSlotCount > 1 ? ib : nullptr;
    }
    return state;
}

void GFXPlatformContext_DX11::DestroyShader(GFXPlatformShader_DX11* shader) {
    if (!shader) return;
    // EntriesOf reads the parameter table through mpComputeProgram, so the pointer must be dropped
    // before the object is deleted.
    if (GFXPlatformContext_DX11* c = GetInstance(); c && c->mpComputeProgram == shader)
        c->mpComputeProgram = nullptr;
    SafeRelease(shader->mpShader);
    RenderMemoryRecord::Untrack(&shader->mMemory);
    delete shader;
}

void GFXPlatformContext_DX11::DestroyProgram(GFXPlatformProgram_DX11* program) {
    if (!program) return;
    // A later program at the same address must not pass for the bound one.
    if (GFXPlatformContext_DX11* c = GetInstance(); c && c->mpProgram == program) c->mpProgram = nullptr;
    SafeRelease(program->mpVertex);
    SafeRelease(program->mpPixel);
    SafeRelease(program->mpGeometry);
    // The memory record is a member of the program, so it leaves the tracking before the delete
    // frees it.
    RenderMemoryRecord::Untrack(&program->mMemory);
    delete program;
}

void GFXPlatformContext_DX11::DestroyVertexState(GFXPlatformVertexState_DX11* state) {
    if (!state) return;
    // A state that is still bound is flushed while its slots and buffers are intact; the releases
    // follow.
    if (GFXPlatformContext_DX11* c = GetInstance(); c && c->mpVertexState == state) c->FlushBindings();
    SafeRelease(state->mpLayout);
    SafeRelease(state->mpIndexBuffer);
    for (uint32_t s = 0; s < state->mSlotCount; ++s)
        SafeRelease(state->mSlots[s].mpBuffer);
    RenderMemoryRecord::Untrack(&state->mMemory);
    delete state;
}

// The result is borrowed. It is null for a null program and for one created without a usable
// vertex shader.
GFXPlatformShader_DX11* GFXPlatformContext_DX11::GetVertexShaderObject(
    const GFXPlatformProgram_DX11* program) {
    return program ? program->mpVertexShaderObject : nullptr;
}

// ---- Buffers ----

bool GFXPlatformContext_DX11::UpdateBuffer(GFXPlatformBuffer_DX11* buffer,
                                           const GFXPlatformBufferWrite& write) {
    if (!buffer || !buffer->mpBuffer || !mpDeviceContext) return false;
    // Out-of-range writes are cut, not refused. For a copy of 256 bytes, offset 200 with size 100
    // writes 56 bytes; offset 300 becomes 256, leaves 0 and returns true. Clamping the offset
    // first keeps the subtraction below from wrapping.
    const uint32_t offset = std::min(write.mOffset, buffer->mByteSize);
    const uint32_t n = std::min(write.mSize, buffer->mByteSize - offset);
    if (n == 0) return true;
    if (buffer->mDeviceUsage != gpu::Usage::Dynamic && buffer->mDeviceUsage != gpu::Usage::Staging) {
        // For a buffer the box counts bytes and its right edge is exclusive: offset 16 with 32
        // bytes covers 16 up to 48. Height and depth are 1 because a buffer is a single row.
        gpu::Box box{offset, 0, 0, offset + n, 1, 1};
        mpDeviceContext->UpdateSubresource(buffer->mpBuffer, 0, &box, write.mpData, 0, 0);
        return true;
    }
    gpu::MapType type = gpu::MapType::Write;
    if (buffer->mDeviceUsage == gpu::Usage::Dynamic) {
        // Dynamic buffers take only the discarding and the no-overwrite map: a
        // write of the whole buffer discards it, a write of a part keeps the rest.
        const bool whole = offset == 0 && n == buffer->mByteSize;
        // With eGFXPlatformAccess_DynamicDiscard even a partial write discards, so the bytes
        // outside the written range are undefined afterwards. In the other modes a partial write
        // must not touch bytes the GPU may still be reading, as no-overwrite does not wait for it.
        type = buffer->mAccessMode == eGFXPlatformAccess_DynamicDiscard || whole
                   ? gpu::MapType::WriteDiscard
                   : gpu::MapType::WriteNoOverwrite;
    }
    gpu::MappedSubresource mapped;
    if (gpu::Failed(mpDeviceContext->Map(buffer->mpBuffer, 0, type, 0, &mapped))) return false;
    // The map returns the start of the whole device buffer, so the current copy's offset is added
    // before the caller's offset within that copy.
    std::memcpy(static_cast<uint8_t*>(mapped.data) + SlotOffset(buffer) + offset, write.mpData, n);
    mpDeviceContext->Unmap(buffer->mpBuffer, 0);
    return true;
}

bool GFXPlatformContext_DX11::ReadBuffer(GFXPlatformBuffer_DX11* buffer, const GFXPlatformBufferRead& read) {
    if (!buffer || !buffer->mpBuffer || !mpDeviceContext) return false;
    gpu::MappedSubresource mapped;
    if (gpu::Failed(mpDeviceContext->Map(buffer->mpBuffer, 0, gpu::MapType::Read, 0, &mapped))) return false;
    // The read stays inside the buffer's copy whatever the caller asks.
    const uint32_t offset = std::min(read.mOffset, buffer->mByteSize);
    const uint32_t n = std::min(read.mSize, buffer->mByteSize - offset);
    const uint8_t* source = static_cast<const uint8_t*>(mapped.data) + SlotOffset(buffer) + offset;
    // The callback is called even when n is 0, whereas the plain copy is skipped. It must finish
    // with the source pointer before it returns, because the memory is unmapped right after.
    if (read.mpCallback)
        read.mpCallback(read.mpDestination, source, n);
    else if (n)
        std::memcpy(read.mpDestination, source, n);
    mpDeviceContext->Unmap(buffer->mpBuffer, 0);
    return true;
}

void GFXPlatformContext_DX11::CopyBuffer(GFXPlatformObject* destination, GFXPlatformObject* source) {
    // The kind check is what makes the two static casts below valid; an object of another kind
    // makes the call do nothing.
    if (!destination || !source || destination->mKind != eGFXPlatformObject_Buffer ||
        source->mKind != eGFXPlatformObject_Buffer || !mpDeviceContext)
        return;
    auto* d = static_cast<GFXPlatformBuffer_DX11*>(destination);
    auto* sb = static_cast<GFXPlatformBuffer_DX11*>(source);
    if (d->mByteSize == sb->mByteSize) {
        mpDeviceContext->CopyResource(d->mpBuffer, sb->mpBuffer);
        return;
    }
    // Buffers of different sizes share the bytes of the smaller.
    gpu::Box box;
    // With 1024 and 256 bytes only the first 256 are copied, and the rest of a larger destination
    // keeps its contents.
    box.right = d->mByteSize < sb->mByteSize ? d->mByteSize : sb->mByteSize;
    box.bottom = box.back = 1;
    mpDeviceContext->CopySubresourceRegion(d->mpBuffer, 0, 0, 0, 0, sb->mpBuffer, 0, &box);
}

// ---- Programs and state ----

void GFXPlatformContext_DX11::SetProgram(GFXPlatformProgram_DX11* program) {
    // Compute and graphics programs exclude each other: this method takes compute down first, and
    // SetComputeProgram does the same for graphics. That is why EntriesOf finds at most one of
    // them set.
    if (mpComputeProgram) {
        mpDeviceContext->SetShader(gpu::Stage::Compute, nullptr);
        mpBoundShaders[uint32_t(gpu::Stage::Compute)] = nullptr;
        FlushBindings();
        mpComputeProgram = nullptr;
    }
    // This early return must stay below the compute teardown; otherwise SetProgram(nullptr) after
    // a compute pass would find mpProgram already null and leave the compute shader bound.
    if (program == mpProgram) return;
    gpu::Shader* const want[3] = {program ? program->mpVertex : nullptr, program ? program->mpPixel : nullptr,
                                  program ? program->mpGeometry : nullptr};
    const gpu::Stage stages[3] = {gpu::Stage::Vertex, gpu::Stage::Pixel, gpu::Stage::Geometry};
    for (int i = 0; i < 3; ++i) {
        gpu::Shader*& bound = mpBoundShaders[uint32_t(stages[i])];
        // Programs often share a stage, so each shader is compared by itself and only those that
        // differ reach the device. A null program unbinds all three.
        if (bound == want[i]) continue;
        mpDeviceContext->SetShader(stages[i], want[i]);
        bound = want[i];
    }
    mpProgram = program;
}

void GFXPlatformContext_DX11::SetComputeProgram(GFXPlatformShader_DX11* shader) {
    // Runs on every call, even when the same compute shader is set again.
    FlushBindings();
    if (mpProgram) {
        for (gpu::Stage s : {gpu::Stage::Vertex, gpu::Stage::Pixel, gpu::Stage::Geometry}) {
            mpDeviceContext->SetShader(s, nullptr);
            // The record follows the device call; if it kept the old shader, the next SetProgram
            // with that shader would skip the bind and draw without it.
            mpBoundShaders[uint32_t(s)] = nullptr;
        }
        mpProgram = nullptr;
    }
    mpComputeProgram = shader;
    gpu::Shader* cs = shader ? shader->mpShader : nullptr;
    gpu::Shader*& bound = mpBoundShaders[uint32_t(gpu::Stage::Compute)];
    if (cs != bound) {
        mpDeviceContext->SetShader(gpu::Stage::Compute, cs);
        bound = cs;
    }
}

void GFXPlatformContext_DX11::ApplyRenderState(const K7RenderStateBlock& state,
                                               const GFXScissorRect& scissor) {
    // mbScissorSet is false until the first call and again after EndFrame, so the first draw of a
    // frame sends its rectangle even if it equals the last one.
    if (!mbScissorSet || !SameScissor(scissor, mLastScissor)) {
        // The device wants edges, not a size: left 10 with width 100 gives right 110. The casts
        // make the additions 32 bits wide.
        const gpu::Rect r{scissor.mLeft, scissor.mTop, int32_t(scissor.mLeft) + scissor.mWidth,
                          int32_t(scissor.mTop) + scissor.mHeight};
        mpDeviceContext->SetScissorRects(1, &r);
        mLastScissor = scissor;
        mbScissorSet = true;
    }
    // This compares the whole block, stencil reference included, so a change of the reference
    // alone still gets to the device calls below.
    if (state == mLastRenderState) return;
    K7RenderStateBlock key = state;
    // The reference is passed separately to SetDepthStencilState and is not part of a state
    // object. Clearing it in the key lets blocks that differ only in the reference share one cache
    // entry.
    K7RenderStateBlock::ClearField(key, eRenderState_StencilRef);
    const uint64_t sum = SortKey(key);
    auto it = std::lower_bound(mRenderStates.begin(), mRenderStates.end(), sum,
                               [](const RenderState& r, uint64_t s) { return r.mSortKey < s; });
    // lower_bound stops at the first entry with this sum; the loop then passes over other blocks
    // that happen to have the same sum.
    while (it != mRenderStates.end() && it->mSortKey == sum && !(it->mKey == key))
        ++it;
    // On a miss the iterator stands behind all entries with this sum, or at the end, which is just
    // where an insertion keeps the vector sorted.
    if (it == mRenderStates.end() || it->mSortKey != sum) {
        RenderState made;
        made.mpRasterizer = CreateRasterizerState(key);
        made.mpBlend = CreateBlendState(key);
        made.mpDepthStencil = CreateDepthStencilState(key);
        made.mKey = key;
        made.mSortKey = sum;
        // An entry goes into the cache with all three objects or not at all; whatever was made for
        // an incomplete one is released here.
        if (!made.mpRasterizer || !made.mpBlend || !made.mpDepthStencil) {
            SafeRelease(made.mpRasterizer);
            SafeRelease(made.mpBlend);
            SafeRelease(made.mpDepthStencil);
            // Nothing is applied, but the state counts as applied: the draws
            // that follow with it keep the previous device state, and it is
            // tried again only once another state came in between.
            if (std::find(mFailedStates.begin(), mFailedStates.end(), key) == mFailedStates.end()) {
                mFailedStates.push_back(key);
                RenderLog(
                    "the render state %08X %08X %08X has no state objects; draws keep the previous state",
                    key.mData[0], key.mData[1], key.mData[2]);
            }
            mLastRenderState = state;
            return;
        }
        // The cache takes over the three references and keeps them until ReleaseCaches. The
        // insertion may move the vector, so the iterator is replaced by the returned one.
        it = mRenderStates.insert(it, made);
    }
    mpDeviceContext->SetRasterizerState(it->mpRasterizer);
    mpDeviceContext->SetDepthStencilState(it->mpDepthStencil,
                                          K7RenderStateBlock::GetField(state, eRenderState_StencilRef));
    mpDeviceContext->SetBlendState(it->mpBlend, nullptr, 0xFFFFFFFFu);
    mLastRenderState = state;
}

// Copies one parameter's slots for graphics and for compute. The side with no program bound gets
// default entries, so callers need not ask which kind is active.
void GFXPlatformContext_DX11::EntriesOf(uint32_t parameter, GFXProgramEntry* graphics,
                                        ComputeEntry* compute) const {
    *graphics = mpProgram ? mpProgram->mEntries[parameter] : GFXProgramEntry{};
    if (mpComputeProgram) {
        const GFXShaderParameterEntry& e = mpComputeProgram->mEntries[parameter];
        *compute = ComputeEntry{e.mSize, e.mSlotA, e.mSlotB, e.mSlotC};
    } else {
        *compute = ComputeEntry{};
    }
}

bool GFXPlatformContext_DX11::SetConstantData(uint32_t parameter, const void* data, uint32_t units16) {
    // True is also the answer for an unknown parameter or a missing context; the result does not
    // tell the caller that data was bound.
    if (parameter >= kGFXParameterCount || !mpDeviceContext) return true;
    GFXProgramEntry g;
    ComputeEntry c;
    EntriesOf(parameter, &g, &c);
    // Tested before a pool buffer is taken, so a parameter that no bound shader uses costs neither
    // a buffer nor a map.
    if (g.mVertexSlotA == kGFXNoSlot && g.mPixelSlotA == kGFXNoSlot && g.mGeometrySlotA == kGFXNoSlot &&
        c.mSlotA == kGFXNoSlot)
        return true;
    // One buffer serves all stages, so it must be as large as the stage that needs most. Sizes of
    // 20, 36, 0 and 0 give 36 units of 4 bytes.
    const uint32_t size = std::max(
        {uint32_t(g.mVertexSize), uint32_t(g.mPixelSize), uint32_t(g.mGeometrySize), uint32_t(c.mSize)});
    // Only parameter buffers have a size; nothing else is constant data.
    if (size == 0 || size > kGFXMaxParameterBufferUnits) return true;
    // The size is rounded up to 64 units, that is 256 bytes. Size 64 gives class 0 and a buffer of
    // 256 bytes; size 65 rounds to 128 units, or 512 bytes, and gives class 1. Size 0 would wrap
    // in this calculation, hence the check above.
    const uint32_t m = ConstantClass(size);
    ConstantBufferClass& pool = mConstantBuffers[m];
    gpu::Buffer* buffer = nullptr;
    // A buffer taken here stays in mInUse until EndFrame, so each call in a frame gets a different
    // one and data bound for an earlier draw is not overwritten.
    if (!pool.mFree.empty()) {
        buffer = pool.mFree.back();
        pool.mFree.pop_back();
    } else {
        gpu::BufferDesc d;
        d.byteWidth = (m + 1) * 256;
        d.usage = gpu::Usage::Dynamic;
        d.bindFlags = gpu::BindFlag::ConstantBuffer;
        d.cpuAccessFlags = gpu::CpuAccess::Write;
        if (gpu::Failed(DX11State().mpDevice->CreateBuffer(d, nullptr, &buffer))) return true;
    }
    pool.mInUse.push_back(buffer);
    gpu::MappedSubresource mapped;
    if (gpu::Succeeded(mpDeviceContext->Map(buffer, 0, gpu::MapType::WriteDiscard, 0, &mapped))) {
        // The two limits have different units: the size counts 4 bytes, the caller's data 16. Size
        // 20 with units16 4 copies min(80, 64) = 64 bytes, so neither the source is overread nor
        // the shader's size exceeded.
        std::memcpy(mapped.data, data, std::min(size * 4, units16 * 16));
        mpDeviceContext->Unmap(buffer, 0);
    }
    if (g.mVertexSlotA != kGFXNoSlot)
        mpDeviceContext->SetConstantBuffers(gpu::Stage::Vertex, g.mVertexSlotA, 1, &buffer);
    if (g.mPixelSlotA != kGFXNoSlot)
        mpDeviceContext->SetConstantBuffers(gpu::Stage::Pixel, g.mPixelSlotA, 1, &buffer);
    if (g.mGeometrySlotA != kGFXNoSlot)
        mpDeviceContext->SetConstantBuffers(gpu::Stage::Geometry, g.mGeometrySlotA, 1, &buffer);
    if (c.mSlotA != kGFXNoSlot)
        mpDeviceContext->SetConstantBuffers(gpu::Stage::Compute, c.mSlotA, 1, &buffer);
    return true;
}

// Unlike SetConstantData this copies nothing: it binds a window of the caller's buffer, which
// therefore has to keep its contents until the draws that use it are done.
bool GFXPlatformContext_DX11::SetConstantBufferRange(uint32_t parameter, GFXPlatformBuffer_DX11* buffer,
                                                     uint32_t offsetUnits4, uint32_t limitUnits16) {
    if (parameter >= kGFXParameterCount || !buffer || !buffer->mpBuffer || !mpDeviceContext) return true;
    GFXProgramEntry g;
    ComputeEntry c;
    EntriesOf(parameter, &g, &c);
    // Counted in constants of 16 bytes. A copy of 1024 bytes in slot 2 with offsetUnits4 64 starts
    // at 64 * 2 + 16 = 144. The division rounds down, and the device expects a multiple of 16
    // constants, so offsets should be multiples of 64 units.
    const uint32_t first = buffer->mByteSize / 16 * buffer->mCurrentSlot + offsetUnits4 / 4;
    auto bind = [&](gpu::Stage stage, uint8_t slot, uint32_t stageSize) {
        if (slot == kGFXNoSlot) return;
        // The device takes constant counts in multiples of 16. A stage size of 70 units needs 18
        // constants; with a limit of 32 that stays 18 and is rounded up to 32.
        const uint32_t count = ((std::min((stageSize + 3) / 4, limitUnits16) + 15) & ~15u);
        mpDeviceContext->SetConstantBuffers(stage, slot, 1, &buffer->mpBuffer, &first, &count);
    };
    bind(gpu::Stage::Vertex, g.mVertexSlotA, g.mVertexSize);
    bind(gpu::Stage::Pixel, g.mPixelSlotA, g.mPixelSize);
    bind(gpu::Stage::Geometry, g.mGeometrySlotA, g.mGeometrySize);
    bind(gpu::Stage::Compute, c.mSlotA, c.mSize);
    return true;
}

// Finds or makes the sampler for a key in a vector sorted by key. The cache owns the only
// reference, so callers must not release the result.
gpu::SamplerState* GFXPlatformContext_DX11::GetSamplerState(uint32_t key) {
    auto it = std::lower_bound(mSamplers.begin(), mSamplers.end(), key,
                               [](const SamplerState& s, uint32_t k) { return s.mKey < k; });
    if (it != mSamplers.end() && it->mKey == key) return it->mpSampler;
    gpu::Device* device = DX11State().mpDevice;
    if (!device) return nullptr;
    const K7SamplerStateBlock block{key};
    auto address = [](uint32_t v) {
        return v == 1 ? gpu::AddressMode::Wrap : v == 2 ? gpu::AddressMode::Border : gpu::AddressMode::Clamp;
    };
    gpu::SamplerDesc d;
    d.addressU = address(K7SamplerStateBlock::GetField(block, eSamplerState_AddressU));
    d.addressV = address(K7SamplerStateBlock::GetField(block, eSamplerState_AddressV));
    d.addressW = gpu::AddressMode::Clamp;
    // The field counts quarter levels towards sharper mips: a value of 4 gives a bias of -1.0.
    d.mipLODBias = float(K7SamplerStateBlock::GetField(block, eSamplerState_MipBias)) * -0.25f;
    d.minLOD = 0;
    d.maxLOD = FLT_MAX;
    const float border = K7SamplerStateBlock::GetField(block, eSamplerState_BorderColor) == 1 ? 1.0f : 0.0f;
    for (float& c : d.borderColor)
        c = border;
    // SetShaderResources puts these bits into the key on top of the caller's block. As part of the
    // key, they give the same block separate samplers for comparison and for anisotropy.
    const bool compare = (key >> 28) & 1;
    const uint32_t anisotropy = (key >> 29) & 3;
    // Unfiltered means point sampling whatever the anisotropy bits say. Anisotropic filtering
    // needs the value 1 and no comparison; every other filtered key is linear.
    if (!K7SamplerStateBlock::GetField(block, eSamplerState_Filtered))
        d.filter = gpu::Filter::MinMagMipPoint;
    else if (!compare && anisotropy == 1)
        d.filter = gpu::Filter::Anisotropic;
    else
        d.filter = gpu::Filter::MinMagMipLinear;
    d.maxAnisotropy = d.filter == gpu::Filter::Anisotropic ? 16 : 1;
    d.comparisonFunc = gpu::Comparison::NeverPass;
    if (compare) {
        // Comparison filters lie 0x80 above their plain counterparts in the device's filter
        // enumeration. Only point and linear get here, as the branch above keeps anisotropic away
        // from comparison samplers.
        d.filter = gpu::Filter(uint32_t(d.filter) + 0x80);
        d.comparisonFunc = gpu::Comparison::Less;
    }
    gpu::SamplerState* sampler = nullptr;
    // A failure is not cached, so the next request for this key tries the device again.
    if (gpu::Failed(device->CreateSamplerState(d, &sampler))) return nullptr;
    // Nothing has changed the vector since the search, so the iterator is still the place that
    // keeps it sorted.
    mSamplers.insert(it, SamplerState{sampler, key});
    return sampler;
}

bool GFXPlatformContext_DX11::SetShaderResources(uint32_t parameter, K7Texture* texture,
                                                 K7SamplerStateBlock sampler, const ResourceViewDesc& view) {
    if (parameter >= kGFXParameterCount || !mpDeviceContext) return true;
    GFXProgramEntry g;
    ComputeEntry c;
    EntriesOf(parameter, &g, &c);
    // Samplers are looked up only if some stage has a sampler slot for this parameter; the views
    // below are bound independently of that.
    if (g.mVertexSlotB != kGFXNoSlot || g.mPixelSlotB != kGFXNoSlot || g.mGeometrySlotB != kGFXNoSlot ||
        c.mSlotB != kGFXNoSlot) {
        uint32_t key = sampler.mData;
        if (K7SamplerStateBlock::GetField(sampler, eSamplerState_Filtered)) {
            const AnisotropyQuery query = DX11State().mAnisotropy;
            // The query is asked only for filtered samplers and may be unset, which counts as 0.
            // Masking to two bits keeps its answer inside bits 29 and 30 of the key.
            key |= ((query ? query(parameter) : 0) & 3u) << 29;
        }
        // These depth formats are sampled through a depth comparison, so bit 28 asks
        // GetSamplerState for a comparison sampler.
        if (texture && (texture->mSurfaceFormat == eSurface_DepthPCF16 ||
                        texture->mSurfaceFormat == eSurface_DepthPCF24))
            key |= 1u << 28;
        gpu::SamplerState* s = GetSamplerState(key);
        if (g.mVertexSlotB != kGFXNoSlot)
            mpDeviceContext->SetSamplers(gpu::Stage::Vertex, g.mVertexSlotB, 1, &s);
        if (g.mPixelSlotB != kGFXNoSlot)
            mpDeviceContext->SetSamplers(gpu::Stage::Pixel, g.mPixelSlotB, 1, &s);
        if (g.mGeometrySlotB != kGFXNoSlot)
            mpDeviceContext->SetSamplers(gpu::Stage::Geometry, g.mGeometrySlotB, 1, &s);
        if (c.mSlotB != kGFXNoSlot) mpDeviceContext->SetSamplers(gpu::Stage::Compute, c.mSlotB, 1, &s);
    }
    // A null texture is not an early exit: it goes on to BindResource with null views.
    gpu::ShaderResourceView* srv =
        texture ? texture->GetShaderResourceView(view, RenderConfig::IsLinearLighting()) : nullptr;
    gpu::UnorderedAccessView* uav = texture ? texture->GetUnorderedAccessView(view) : nullptr;
    BindResource(parameter, g, c, texture, srv, uav);
    return true;
}

bool GFXPlatformContext_DX11::SetBufferResource(uint32_t parameter, GFXPlatformBuffer_DX11* buffer,
                                                const ResourceViewDesc& view) {
    if (parameter >= kGFXParameterCount || !mpDeviceContext) return true;
    GFXProgramEntry g;
    ComputeEntry c;
    EntriesOf(parameter, &g, &c);
    BindResource(parameter, g, c, buffer, GFXPlatformBuffer_DX11::GetShaderResourceView(buffer, view),
                      GFXPlatformBuffer_DX11::GetUnorderedAccessView(buffer, view));
    return true;
}

// ---- Targets and viewports ----

void GFXPlatformContext_DX11::ClearBoundTargets(const GFXClearParams& clear, uint32_t depthFlags) {
    DX11DeviceState& st = DX11State();
    // Without flags the depth view is left alone; SetRenderTargets passes 0 when it did not bind
    // depth.
    if (st.mpBoundDepth && depthFlags)
        mpDeviceContext->ClearDepthStencilView(st.mpBoundDepth, depthFlags, clear.mDepth, clear.mStencil);
    if (!clear.mbClearColor) return;
    // The caller's colour applies to slot 0 only; the other bound slots are cleared to zero.
    static const float kZero[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < RenderTargetSetDesc::kColorSlots; ++i)
        if (st.mpBoundColor[i])
            mpDeviceContext->ClearRenderTargetView(st.mpBoundColor[i], i == 0 ? clear.mColor : kZero);
}

void GFXPlatformContext_DX11::SetRenderTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear,
                                               bool bindColor, bool bindDepth, bool doClear) {
    DX11DeviceState& st = DX11State();
    if (!mpDeviceContext) return;
    const bool allowSRGB = RenderConfig::IsLinearLighting();
    // Filled only when depth is bound by this call, so BindColorTargets leaves the contents of a
    // kept depth surface untouched even if the parameters ask for a depth clear.
    uint32_t depthFlags = 0;
    if (bindDepth) {
        gpu::DepthStencilView* dsv = nullptr;
        if (K7Texture* t = set.mDepth.mpTexture)
            dsv = t->GetDepthStencilView(set.mDepth.mMip, set.mDepth.mSlice);
        if (clear.mbClearDepth) depthFlags |= gpu::ClearFlag::Depth;
        if (clear.mbClearStencil) depthFlags |= gpu::ClearFlag::Stencil;
        st.mBoundSet.mDepth = set.mDepth;
        // The new view is referenced before the old one is released, since both may be the same
        // view, and the release could otherwise drop its last reference.
        if (dsv) dsv->AddRef();
        SafeRelease(st.mpBoundDepth);
        st.mpBoundDepth = dsv;
    } else if (st.mpBoundDepth && set.mWidth > 0 && set.mHeight > 0) {
        // A depth surface of another size cannot go with these targets. A set
        // with no size (colours unbound before a push) keeps the bound depth:
        // the record of the bound targets still names it, and the pop restores
        // exactly that record.
        const RenderTargetSetDesc::Slot& d = st.mBoundSet.mDepth;
        // A mip outside 1 to 31 counts as 0, because a shift by a negative amount or by 32 and
        // more is undefined.
        const uint32_t shift = d.mMip > 0 && d.mMip < 32 ? uint32_t(d.mMip) : 0;
        // The size of the bound mip, not of the texture: width 1024 at mip 2 is 256. Width 4 at
        // mip 3 would shift to 0 and is held at 1, the smallest size a mip has.
        const int32_t dw = d.mpTexture ? std::max(1, int32_t(d.mpTexture->mWidth >> shift)) : 0;
        const int32_t dh = d.mpTexture ? std::max(1, int32_t(d.mpTexture->mHeight >> shift)) : 0;
        if (set.mWidth != dw && set.mHeight != dh) {
            SafeRelease(st.mpBoundDepth);
            st.mBoundSet.mDepth = RenderTargetSetDesc::Slot{};
        }
    }
    if (bindColor) {
        for (int32_t i = 0; i < RenderTargetSetDesc::kColorSlots; ++i) {
            gpu::RenderTargetView* rtv = nullptr;
            if (K7Texture* t = set.mColor[i].mpTexture)
                rtv = t->GetRenderTargetView(set.mColor[i].mMip, set.mColor[i].mSlice, allowSRGB);
            // Referenced before the release for the same reason as the depth view. An empty slot
            // stores null and so unbinds what was there.
            if (rtv) rtv->AddRef();
            SafeRelease(st.mpBoundColor[i]);
            st.mpBoundColor[i] = rtv;
            st.mBoundSet.mColor[i] = set.mColor[i];
        }
    }
    // Done before the targets are bound, because the device does not allow a texture to be a
    // shader input and a render target at the same time.
    FlushBindings();
    mpDeviceContext->SetRenderTargets(RenderTargetSetDesc::kColorSlots, st.mpBoundColor, st.mpBoundDepth);
    if (doClear) ClearBoundTargets(clear, depthFlags);
    // Each change of targets resets the viewport to their full size, so a caller that wants
    // another one has to set it after this method.
    RenderDevice::SetViewport(0, 0, set.mWidth, set.mHeight, 0.0f, 1.0f);
    st.mBoundSet.mWidth = set.mWidth;
    st.mBoundSet.mHeight = set.mHeight;
}

void GFXPlatformContext_DX11::BindRenderTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear) {
    DX11State().mbBackBufferBound = false;
    SetRenderTargets(set, clear, true, true, true);
}

// Keeps the bound depth surface if its size suits the new targets, and unlike BindRenderTargets
// leaves the back buffer flag as it is.
void GFXPlatformContext_DX11::BindColorTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear) {
    SetRenderTargets(set, clear, true, false, true);
}

void GFXPlatformContext_DX11::BindBackBuffer(const GFXClearParams& clear) {
    DX11DeviceState& st = DX11State();
    RenderTargetSetDesc set(st.mpBackBuffer);
    set.SetDepth(st.mpDepthStencil);
    SetRenderTargets(set, clear, true, true, true);
    int32_t x = 0, y = 0, w = 0, h = 0;
    // The game viewport can be smaller than the back buffer. It must be set after
    // SetRenderTargets, which has just put the full size in place.
    RenderDevice::GetGameViewportOffset(x, y);
    RenderDevice::GetGameViewportSize(w, h);
    GFXViewport v;
    v.Set(w, h, x, y, 0.0f, 1.0f);
    SetViewport(v);
    st.mbBackBufferBound = true;
}

void GFXPlatformContext_DX11::PushRenderTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear) {
    DX11DeviceState& st = DX11State();
    // Saved first, since SetRenderTargets overwrites both the bound set and the viewport. The
    // entry holds descriptions, not views; the pop fetches the views again.
    st.mTargetStack.PushBack(RenderDevice::RenderTargetStackEntry{st.mBoundSet, st.mViewport});
    SetRenderTargets(set, clear, true, true, true);
}

void GFXPlatformContext_DX11::PopRenderTargets() {
    DX11DeviceState& st = DX11State();
    if (st.mTargetStack.IsEmpty()) return;
    // A copy, because PopBack removes the element while its set and viewport are still needed.
    const RenderDevice::RenderTargetStackEntry saved = st.mTargetStack[st.mTargetStack.GetSize() - 1];
    st.mTargetStack.PopBack();
    // Binds without clearing, so what was drawn into the targets before the push survives.
    SetRenderTargets(saved.mTargetSet, GFXClearParams{}, true, true, false);
    SetViewport(saved.mViewport);
}

void GFXPlatformContext_DX11::ClearTargets(const GFXClearParams& clear) {
    if (!mpDeviceContext) return;
    uint32_t flags = 0;
    if (clear.mbClearDepth) flags |= gpu::ClearFlag::Depth;
    if (clear.mbClearStencil) flags |= gpu::ClearFlag::Stencil;
    ClearBoundTargets(clear, flags);
}

void GFXPlatformContext_DX11::SetViewport(const GFXViewport& viewport) {
    DX11DeviceState& st = DX11State();
    // Stored even without a device context, so GetViewport and PushRenderTargets still see the
    // last value set.
    st.mViewport = viewport;
    if (!st.mpContext) return;
    const gpu::Viewport vp{float(viewport.mX),      float(viewport.mY), float(viewport.mWidth),
                           float(viewport.mHeight), viewport.mMinDepth, viewport.mMaxDepth};
    st.mpContext->SetViewports(1, &vp);
}

const GFXViewport& GFXPlatformContext_DX11::GetViewport() { return DX11State().mViewport; }

bool GFXPlatformContext_DX11::BeginRendering() {
    DX11DeviceState& st = DX11State();
    // A second begin without an end returns false and leaves the targets as they are.
    if (st.mbRenderingBegun) return false;
    st.mbRenderingBegun = true;
    st.mbBackBufferBound = false;
    // The empty set unbinds every colour slot and depth, so a frame does not start with targets
    // left over from earlier work.
    SetRenderTargets(RenderTargetSetDesc{}, GFXClearParams{}, true, true, true);
    return true;
}

void GFXPlatformContext_DX11::EndRendering() {
    DX11DeviceState& st = DX11State();
    if (!st.mbRenderingBegun) return;
    ResetBoundTargets();
    st.mbRenderingBegun = false;
}

// ---- Draws and frames ----

void GFXPlatformContext_DX11::SetVertexState(GFXPlatformVertexState_DX11* state) {
    static gpu::Buffer* const kNone[kGFXPlatformMaxVertexBuffers] = {};
    static const uint32_t kZeros[kGFXPlatformMaxVertexBuffers] = {};
    GFXPlatformVertexState_DX11* old = mpVertexState;
    const uint32_t oldCount = old ? old->mSlotCount : 0, newCount = state ? state->mSlotCount : 0;
    // Clears only the slots the new state does not fill: going from five buffers to two empties
    // slots 2, 3 and 4.
    if (oldCount > newCount)
        mpDeviceContext->SetVertexBuffers(newCount, oldCount - newCount, kNone, kZeros, kZeros);
    mpDeviceContext->SetInputLayout(state ? state->mpLayout : nullptr);
    if (newCount) {
        gpu::Buffer* buffers[kGFXPlatformMaxVertexBuffers];
        uint32_t strides[kGFXPlatformMaxVertexBuffers], offsets[kGFXPlatformMaxVertexBuffers];
        for (uint32_t i = 0; i < newCount; ++i) {
            buffers[i] = state->mSlots[i].mpBuffer;
            strides[i] = state->mSlots[i].mStride;
            // The offset of the current copy is read at the moment of binding, on top of the fixed
            // offset from creation.
            offsets[i] = state->mSlots[i].mOffset + SlotOffset(state->mSlots[i].mpPlatformBuffer);
        }
        mpDeviceContext->SetVertexBuffers(0, newCount, buffers, strides, offsets);
    }
    // A state without indices unbinds the index buffer only if the previous state had set one.
    if (state && state->mpIndexBuffer)
        mpDeviceContext->SetIndexBuffer(state->mpIndexBuffer, state->mIndexFormat,
                                        SlotOffset(state->mpIndexPlatformBuffer));
    else if (old && old->mpIndexBuffer)
        mpDeviceContext->SetIndexBuffer(nullptr, gpu::Format::R16_UINT, 0);
    mpVertexState = state;
}

void GFXPlatformContext_DX11::Draw(const GFXPlatformDraw& draw) {
    if (!mpDeviceContext) return;
    ApplyRenderState(draw.mRenderState, draw.mScissor);
    if (draw.mpVertexState != mpVertexState) SetVertexState(draw.mpVertexState);
    const gpu::PrimitiveTopology topology = TopologyOf(draw.mPrimitiveType);
    // An unknown primitive type draws nothing, though render state and vertex state have been
    // applied by now.
    if (topology == gpu::PrimitiveTopology::Undefined) return;
    if (topology != mTopology) {
        mpDeviceContext->SetPrimitiveTopology(topology);
        mTopology = topology;
    }
    // Whether a draw is indexed follows from the bound vertex state; the draw itself has no flag
    // for it.
    const bool indexed = mpVertexState && mpVertexState->mpIndexBuffer;
    // The GPU reads counts and starts from the argument buffer, so mCount, mStart, mBaseVertex and
    // mInstanceCount are ignored here.
    if (draw.mpIndirectArgs) {
        if (indexed)
            mpDeviceContext->DrawIndexedInstancedIndirect(draw.mpIndirectArgs->mpBuffer,
                                                          draw.mIndirectOffset);
        else
            mpDeviceContext->DrawInstancedIndirect(draw.mpIndirectArgs->mpBuffer, draw.mIndirectOffset);
        return;
    }
    if (indexed) {
        // An instance count of 0 takes the plain call just like 1, so a draw that leaves it at 0
        // still draws once.
        if (draw.mInstanceCount < 2)
            mpDeviceContext->DrawIndexed(draw.mCount, draw.mStart, draw.mBaseVertex);
        else
            mpDeviceContext->DrawIndexedInstanced(draw.mCount, draw.mInstanceCount, draw.mStart,
                                                  draw.mBaseVertex, 0);
    } else {
        if (draw.mInstanceCount < 2)
            mpDeviceContext->Draw(draw.mCount, draw.mStart);
        else
            mpDeviceContext->DrawInstanced(draw.mCount, draw.mInstanceCount, draw.mStart, 0);
    }
}

void GFXPlatformContext_DX11::Dispatch(const GFXPlatformDispatch& dispatch) {
    if (!mpDeviceContext) return;
    // With an argument buffer the GPU reads the group counts from it, and mGroups is ignored.
    if (dispatch.mpIndirectArgs)
        mpDeviceContext->DispatchIndirect(dispatch.mpIndirectArgs->mpBuffer, dispatch.mIndirectOffset);
    else
        mpDeviceContext->Dispatch(dispatch.mGroups[0], dispatch.mGroups[1], dispatch.mGroups[2]);
}

// The device has no hull or domain stages to unbind.
void GFXPlatformContext_DX11::BeginFrame() {}

void GFXPlatformContext_DX11::EndFrame() {
    if (!mpDeviceContext) return;
    FlushBindings();
    mbScissorSet = false;
    mpProgram = nullptr;
    mpComputeProgram = nullptr;
    // Device and record are cleared together for every stage, compute included, so the next frame
    // binds its shaders afresh.
    for (uint32_t s = 0; s < gpu::kStageCount; ++s) {
        mpDeviceContext->SetShader(gpu::Stage(s), nullptr);
        mpBoundShaders[s] = nullptr;
    }
    std::memset(mLastRenderState.mData, 0xFF, sizeof mLastRenderState.mData);
    mTopology = gpu::PrimitiveTopology::Undefined;
    static gpu::RenderTargetView* const kNoTargets[RenderTargetSetDesc::kColorSlots] = {};
    mpDeviceContext->SetRenderTargets(RenderTargetSetDesc::kColorSlots, kNoTargets, nullptr);

    for (ConstantBufferClass& c : mConstantBuffers) {
        // The GPU may still be reading these buffers. Reuse is possible all the same because
        // SetConstantData maps with discard, which gives the CPU new memory and leaves the old
        // contents to the GPU.
        c.mFree.insert(c.mFree.end(), c.mInUse.begin(), c.mInUse.end());
        c.mInUse.clear();
    }

    // Makes room before a slot is taken: with all four pending it waits for the oldest frame,
    // which is the one mFenceWrite points at. The CPU thus gets at most four frames ahead.
    PollFrameFences(eFence_WaitWhenFull, false);
    FenceSlot& slot = mFences[mFenceWrite];
    slot.mFrame = mFrameNumber;
    ++mFrameNumber;
    // The query ends after all other commands of the frame, so its completion means the GPU has
    // finished the whole frame.
    if (slot.mpQuery) mpDeviceContext->End(slot.mpQuery);
    if (mpFrameFence) mpDeviceContext->Signal(mpFrameFence, uint64_t(slot.mFrame) + 1);
    mFenceWrite = (mFenceWrite + 1) % 4;
    ++mPendingFences;
}
