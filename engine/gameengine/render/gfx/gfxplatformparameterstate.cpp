// GFXPlatformParameterState: the binding primitives, list binding with the
// defaults behind it, and the default parameter buffer.
#include "gameengine/render/gfx/gfxplatformparameterstate.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframestats.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// Puts the parameters of a draw on the device and skips binds that repeat what a slot already
// holds. BindDrawParameters drives it: starting from the program's mask, the draw's own list and
// then its parent clear the ids they bind, and BindDefault fills the rest. The slot arrays are the
// shared state; the bind methods compare with them, store, then call the context, so they must
// mirror the device. ForgetUnboundViews and ResetBindings empty them when they no longer do.
// Default resources and the default parameter buffer are process-wide and must be set up before
// draws that fall back on them.
std::atomic<const GFXPlatformParameterState::DefaultResources*> gDefaults{nullptr};

// Holds the default blocks of all buffer ids in one buffer. The offsets count 32-bit words and
// mean something only while mpBuffer is set.
struct DefaultBuffer {
    K7EffectParameterBuffer* mpBuffer = nullptr;
    int32_t mOffsets[kK7EffectParameterBufferCount];
};
DefaultBuffer gDefaultBuffer;

// A buffer's size in words: its elements at their stride (or format size) rounded up.
uint32_t BufferWords(const K7GFXBuffer* buffer) {
    uint32_t size = buffer->mStride;
    if (size == 0) size = GetGFXPlatformFormatInfo(buffer->mBufferFormat).mByteSize;
    // Multiplied in 64 bits so large buffers cannot wrap: 0x40000000 elements of 16 bytes are
    // 0x400000000 bytes, which 32 bits would cut to 0. That makes 0x100000000 words, clamped below
    // to 0xFFFFFFFF. At the small end, 3 elements of 2 bytes round up from 6 bytes to 2 words.
    const uint64_t bytes = uint64_t(buffer->mCount) * size;
    const uint64_t words = (bytes + 3) / 4;
    return words > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(words);
}

}  // namespace

// ---- Defaults ----

void GFXPlatformParameterState::SetDefaultResources(const DefaultResources* defaults) {
    // The release store pairs with the acquire load in BindDefault, so a thread that sees the
    // pointer also sees the struct filled in before it. Only the pointer is kept: the struct must
    // outlive its use here.
    gDefaults.store(defaults, std::memory_order_release);
}

bool GFXPlatformParameterState::CreateDefaultParameterBuffer() {
    if (gDefaultBuffer.mpBuffer) return true;
    // Counts as success without a buffer: on such a device BindDefault binds the CPU default
    // blocks directly.
    if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) return true;
    K7EffectParameterMask all;
    for (uint32_t id = 0; id < kK7EffectParameterBufferCount; ++id)
        all.Set(id);
    auto* buffer = new K7EffectParameterBuffer;
    const uint32_t total =
        buffer->ConfigureForMask(all, gDefaultBuffer.mOffsets, K7EffectParameterBuffer::eUsage_Immutable);
    // Starts as zeros, so ids without a default block and gaps between blocks upload as 0.
    std::vector<uint32_t> data(total, 0);
    for (uint32_t id = 0; id < kK7EffectParameterBufferCount; ++id) {
        const uint32_t* block = K7EffectParameterTable::GetDefaultBlock(id);
        const uint32_t size = K7EffectParameterTable::GetEntry(id).mSize;
        // Sizes are in words, hence the factor 4. The size test also guards the index: the offset
        // of an empty block can be the end of the data, where there is no element to address.
        if (block && size) std::memcpy(&data[size_t(gDefaultBuffer.mOffsets[id])], block, size_t(size) * 4);
    }
    buffer->ModifyRefCount(1);
    ParameterBufferUploadList list;
    if (!K7EffectParameterBuffer::Update(list, nullptr, buffer, data.data(), total * 4, 0) ||
        !buffer->GetPlatformBuffer()) {
        // Reached also when the update succeeds but leaves no platform buffer. The list is emptied
        // while the reference is still held, before the buffer can go away.
        K7EffectParameterBuffer::ClearDirtyList(list);
        buffer->ModifyRefCount(-1);
        RenderLog("the default parameter buffer of %u words could not be made", total);
        return false;
    }
    // Set only after a complete upload, so a non-null pointer means offsets and contents are
    // ready, and a failed attempt can be repeated.
    gDefaultBuffer.mpBuffer = buffer;
    return true;
}

void GFXPlatformParameterState::ReleaseDefaultParameterBuffer() {
    K7EffectParameterBuffer* b = gDefaultBuffer.mpBuffer;
    gDefaultBuffer.mpBuffer = nullptr;
    if (b) b->ModifyRefCount(-1);
}

K7EffectParameterBuffer* GFXPlatformParameterState::GetDefaultParameterBuffer() {
    return gDefaultBuffer.mpBuffer;
}

int32_t GFXPlatformParameterState::GetDefaultParameterOffset(uint32_t parameter) {
    // -1 means there is no offset to use: the buffer was not made, was released, or the id is not
    // a parameter buffer.
    if (!gDefaultBuffer.mpBuffer || parameter >= kK7EffectParameterBufferCount) return -1;
    return gDefaultBuffer.mOffsets[parameter];
}

// ---- State ----

GFXPlatformParameterState::GFXPlatformParameterState(uint32_t frameNumber, uint32_t platformFrameNumber)
    : mFrameNumber(frameNumber),
      mPlatformFrameNumber(platformFrameNumber),
      mpContext(GFXPlatform::GetContext()) {
    // 0xFFFFFFFF marks an unused entry; ClearWrittenTargets puts the same value back.
    for (uint32_t& w : mWrittenTargets)
        w = 0xFFFFFFFFu;
    // Starting from the present count keeps the first bind from treating earlier unbinds as new
    // ones.
    if (mpContext) mSeenViewUnbinds = mpContext->GetViewUnbindCount();
}

void GFXPlatformParameterState::ForgetUnboundViews() {
    // Both callers have checked mpContext. Taking the new count here makes the next bind trust the
    // slots again until the context unbinds more views.
    mSeenViewUnbinds = mpContext->GetViewUnbindCount();
    for (uint32_t id = kK7EffectFirstBufferResource; id < kK7EffectFirstTexture; ++id)
        mBufferSlots[id] = BufferSlot{};
    for (TextureSlot& t : mTextureSlots) {
        // Only the view part is forgotten; the sampler overrides in the slot stay. The next real
        // texture no longer matches and reaches the device, while a null bind with key 0 still
        // matches and is rightly skipped.
        t.mpTexture = nullptr;
        t.mViewKey = 0;
    }
}

bool GFXPlatformParameterState::BindBufferBlock(RenderFrameStats* stats, uint32_t parameter,
                                                K7EffectParameterBuffer* buffer, uint32_t wordOffset) {
    if (parameter >= kK7EffectParameterBufferCount) return false;
    BufferSlot& slot = mBufferSlots[parameter];
    // The result tells whether the slot changed, not whether the device was called: a new null
    // buffer, or a bind without a context, still returns true.
    if (slot.mpResource == buffer && slot.mValue == wordOffset) return false;
    slot.mpResource = buffer;
    slot.mValue = wordOffset;
    if (!buffer || !mpContext) return true;
    K7GFXResource::RaiseGpuFrame(buffer, mPlatformFrameNumber);
    const uint32_t size = buffer->GetSize();
    // Converts the words left after the offset to four-word units, rounded up: size 70 at offset
    // 64 leaves 6 words, so 2 units. An offset at or past the end gives 0 instead of wrapping
    // around.
    const uint32_t units = wordOffset < size ? (size - wordOffset + 3) / 4 : 0;
    bool changed = false;
    // The platform buffer is preferred; the CPU copy serves only while there is none, and then
    // only for a non-empty range.
    if (GFXPlatformBuffer_DX11* platform = buffer->GetPlatformBuffer())
        changed = mpContext->SetConstantBufferRange(parameter, platform, wordOffset, units);
    else if (const void* copy = buffer->GetCPUCopy(); copy && units)
        changed =
            mpContext->SetConstantData(parameter, static_cast<const uint32_t*>(copy) + wordOffset, units);
    if (changed && stats) ++stats->mConstantBufferBinds;
    return true;
}

bool GFXPlatformParameterState::BindCpuBlock(RenderFrameStats* stats, uint32_t parameter, const void* address,
                                             uint32_t words) {
    if (parameter >= kK7EffectParameterBufferCount) return false;
    BufferSlot& slot = mBufferSlots[parameter];
    // Compares address and length, not contents. A block rewritten in place counts as already
    // bound, so new contents need another address or a ResetBindings in between.
    if (slot.mpResource == address && slot.mValue == words) return false;
    slot.mpResource = address;
    slot.mValue = words;
    // A material buffer has no default block: it stays bound empty.
    if (!address || !words || !mpContext) return true;
    if (mpContext->SetConstantData(parameter, address, (words + 3) / 4) && stats)
        ++stats->mConstantBufferBinds;
    return true;
}

bool GFXPlatformParameterState::BindBufferResource(RenderFrameStats* stats, uint32_t parameter,
                                                   K7GFXBuffer* buffer, ResourceViewDesc view) {
    if (parameter < kK7EffectFirstBufferResource || parameter >= kK7EffectFirstTexture) return false;
    // Views the context has unbound by itself leave the slots out of date. This must come before
    // the comparison below, or a matching slot would skip a bind the device needs.
    if (mpContext && mpContext->GetViewUnbindCount() != mSeenViewUnbinds) ForgetUnboundViews();
    // {first, count} as one word, as for textures.
    uint64_t key = view.Key();
    // A count of 0 means the rest of the buffer: first 20 of 100 words becomes count 80. Resolving
    // it before the comparison lets {20, 0} and {20, 80} match the same slot. A first word past
    // the end leaves the count at 0.
    if (buffer && (key >> 32) == 0) {
        const uint32_t words = BufferWords(buffer), first = uint32_t(key);
        key |= uint64_t(first < words ? words - first : 0) << 32;
    }
    BufferSlot& slot = mBufferSlots[parameter];
    if (slot.mpResource == buffer && slot.mValue == key) return false;
    slot.mpResource = buffer;
    slot.mValue = key;
    // The resolved key is copied back so the device gets the same range the slot remembers.
    std::memcpy(static_cast<void*>(&view), &key, sizeof key);
    if (buffer) K7GFXResource::RaiseGpuFrame(buffer, mPlatformFrameNumber);
    // The statistics pointer is tested last, so the resource is bound even when nobody counts. A
    // null buffer goes through as well and clears the device slot.
    if (mpContext &&
        mpContext->SetBufferResource(parameter, buffer ? buffer->GetPlatformBuffer() : nullptr, view) &&
        stats)
        ++stats->mBufferResourceBinds;
    return true;
}

bool GFXPlatformParameterState::BindTexture(RenderFrameStats* stats, uint32_t parameter, K7Texture* texture,
                                            ResourceViewDesc view) {
    if (parameter < kK7EffectFirstTexture || parameter >= kK7EffectParameterCount) return false;
    if (mpContext && mpContext->GetViewUnbindCount() != mSeenViewUnbinds) ForgetUnboundViews();
    // Completed and compared as one word: field stores followed by a wide
    // load of the same bytes would stall every cached bind.
    uint64_t key = view.Key();
    if (texture) {
        // The top byte holds the mip count and bits 16 to 31 the slice count, 0 standing for the
        // texture's full number. A zero key on a texture with 10 mips and 6 slices becomes
        // 0x0A00000000060000. The clamps to 255 and 0xFFFF keep large counts out of neighbouring
        // fields.
        if ((key >> 56) == 0)
            key |= uint64_t(texture->mNumMipLevels > 255 ? 255 : texture->mNumMipLevels) << 56;
        if (((key >> 16) & 0xFFFF) == 0) {
            const uint32_t slices = texture->GetNumSlices();
            key |= uint64_t(slices > 0xFFFF ? 0xFFFF : slices) << 16;
        }
    }
    TextureSlot& slot = mTextureSlots[parameter - kK7EffectFirstTexture];
    if (slot.mpTexture == texture && slot.mViewKey == key) return false;
    slot.mpTexture = texture;
    slot.mViewKey = key;
    std::memcpy(static_cast<void*>(&view), &key, sizeof key);
    if (texture) K7RenderResource::SetGpuFrame(texture, mPlatformFrameNumber);
    // The sampler is worked out only when a bind gets this far, so overrides have to be applied
    // before the texture is bound; the comparison above does not look at them.
    if (mpContext &&
        mpContext->SetShaderResources(parameter, texture, ComputeSampler(parameter, texture), view) && stats)
        ++stats->mTextureBinds;
    return true;
}

K7SamplerStateBlock GFXPlatformParameterState::ComputeSampler(uint32_t parameter,
                                                              const K7Texture* texture) const {
    if (parameter < kK7EffectFirstTexture || parameter >= kK7EffectParameterCount)
        return K7SamplerStateBlock::sDefault;
    const TextureSlot& slot = mTextureSlots[parameter - kK7EffectFirstTexture];
    // The texture's own state is the base, or the default state without a texture, and the slot's
    // override is merged over it.
    K7SamplerStateBlock sampler = K7SamplerStateBlock::Merge(
        texture ? texture->mSamplerState : K7SamplerStateBlock::sDefault,
        K7SamplerStateBlock{slot.mOverrideValue}, K7SamplerStateBlock{slot.mOverrideMask});
    // Added after the merge, so the bias lands on the overridden state too. Both ends of the
    // material input range are included.
    if (texture && mMaterialInputMipBias && parameter >= kMaterialInputFirst &&
        parameter <= kMaterialInputLast)
        K7SamplerStateBlock::AddMipBias(sampler, mMaterialInputMipBias);
    return sampler;
}

void GFXPlatformParameterState::BindParameterList(RenderFrameStats* stats, K7EffectParameterMask* needed,
                                                  const K7EffectParameterList* list,
                                                  RenderTargetTable* targets) {
    if (!needed) return;
    // A local copy: the slot stores below could otherwise alias it and force reloads.
    K7EffectParameterMask need = *needed;
    for (const K7EffectParameterList* node = list; node; node = node->mpNext) {
        // Ends the walk instead of skipping one node, so a node's mask must also cover the nodes
        // behind it; otherwise their entries would be missed. It also stops the walk once nothing
        // is needed any more.
        if (!node->mMask.Intersects(need)) break;
        const K7EffectParameterGroup* group = node->mpGroup;
        if (!group) continue;
        for (uint32_t i = 0; i < group->GetCount(); ++i) {
            const K7EffectParameterGroup::Entry& e = group->GetEntry(i);
            const uint32_t id = e.mParameter;
            // Bound ids have been cleared from the mask, so the first usable entry wins over later
            // entries and later nodes.
            if (!need.Test(id)) continue;
            const uint8_t* slot = group->SlotOf(i);
            // Stays false for an empty slot. The id then remains needed and can still be met by a
            // later node, the parent list or the default.
            bool bound = false;
            switch (e.mKind) {
                case eEffectBinding_Buffer:
                    if (auto* b = ReadSlot<K7EffectParameterBuffer*>(slot, 0)) {
                        // Buffer and CPU-block slots begin with the pointer and keep the offset or
                        // word count at byte 8. The resource, texture and target slots are the
                        // other way round: view first, pointer or target id at byte 8.
                        const uint64_t offset = ReadSlot<uint64_t>(slot, 8);
                        BindBufferBlock(stats, id, b, uint32_t(offset));
                        bound = true;
                    }
                    break;
                case eEffectBinding_CpuBlock: {
                    const void* address = ReadSlot<const void*>(slot, 0);
                    const uint32_t words = ReadSlot<uint32_t>(slot, 8);
                    if (address && words) {
                        BindCpuBlock(stats, id, address, words);
                        bound = true;
                    }
                    break;
                }
                case eEffectBinding_BufferResource:
                    if (auto* b = ReadSlot<K7GFXBuffer*>(slot, 8)) {
                        BindBufferResource(stats, id, b, ReadSlot<ResourceViewDesc>(slot, 0));
                        bound = true;
                    }
                    break;
                case eEffectBinding_Texture:
                    if (auto* t = ReadSlot<K7Texture*>(slot, 8)) {
                        BindTexture(stats, id, t, ReadSlot<ResourceViewDesc>(slot, 0));
                        bound = true;
                    }
                    break;
                case eEffectBinding_TargetRead:
                case eEffectBinding_TargetWrite: {
                    const int32_t target = int32_t(ReadSlot<uint32_t>(slot, 8));
                    const bool write = e.mKind == eEffectBinding_TargetWrite;
                    // List entries name targets by id, and the texture is looked up only now, in
                    // the table passed in. The same list can thus serve different tables; a target
                    // without a texture leaves the id to the fallbacks.
                    K7Texture* t = write ? RenderTargetTable::GetTextureForBinding(targets, target, 0, 0,
                                                                                   mPlatformFrameNumber)
                                         : RenderTargetTable::GetTexture(targets, target);
                    if (!t) break;
                    // Emptied after every draw, in which each id binds once; the bound guards a caller that
                    // never empties it.
                    if (write && mWrittenTargetCount < kTextureSlots)
                        mWrittenTargets[mWrittenTargetCount++] = uint32_t(target);
                    BindTexture(stats, id, t, ReadSlot<ResourceViewDesc>(slot, 0));
                    bound = true;
                    break;
                }
                default:
                    break;
            }
            if (bound) need.Clear(id);
        }
    }
    *needed = need;
}

void GFXPlatformParameterState::ApplyProgramSamplerOverrides(const K7SamplerOverride* overrides,
                                                             uint32_t count) {
    for (uint32_t i = 0; overrides && i < count; ++i) {
        const K7SamplerOverride& o = overrides[i];
        // An index outside the slot array is skipped; the remaining overrides still apply.
        if (o.mTextureIndex >= kTextureSlots) continue;
        mTextureSlots[o.mTextureIndex].mOverrideValue = o.mValue;
        mTextureSlots[o.mTextureIndex].mOverrideMask = o.mMask;
    }
}

void GFXPlatformParameterState::BindDefault(RenderFrameStats* stats, uint32_t id) {
    const K7EffectParameterDesc& desc = K7EffectParameterTable::GetEntry(id);
    const DefaultResources* defaults = gDefaults.load(std::memory_order_acquire);
    switch (desc.mKind) {
        case eEffectParameter_Buffer:
            if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges))
                BindCpuBlock(stats, id, K7EffectParameterTable::GetDefaultBlock(id), desc.mSize);
            else if (gDefaultBuffer.mpBuffer && desc.mSize)
                BindBufferBlock(stats, id, gDefaultBuffer.mpBuffer, uint32_t(gDefaultBuffer.mOffsets[id]));
            else if (gDefaultBuffer.mpBuffer)
                // A block without defaults (the material blocks) has no words in the default
                // buffer: its offset is the buffer's end, a range no slot can take. It stays
                // bound empty, as without constant-buffer ranges.
                BindBufferBlock(stats, id, nullptr, 0);
            break;
        case eEffectParameter_Texture: {
            // Index 0 means no default. The null texture is still bound, which clears whatever an
            // earlier draw left in the slot.
            const uint32_t index = uint32_t(desc.mDefaultIndex);
            K7Texture* t = index && defaults && defaults->mpGetTexture
                               ? defaults->mpGetTexture(index, mFrameNumber)
                               : nullptr;
            BindTexture(stats, id, t, ZeroResourceView());
            break;
        }
        case eEffectParameter_BufferResource: {
            const uint32_t index = uint32_t(desc.mDefaultIndex);
            K7GFXBuffer* b =
                index && defaults && defaults->mpGetBuffer ? defaults->mpGetBuffer(index) : nullptr;
            // Marked before the bind, which returns early for a repeat, so a default buffer that
            // stays bound still counts as used in this frame.
            if (b) K7GFXResource::MarkUsedInFrame(b, mFrameNumber);
            BindBufferResource(stats, id, b, ZeroResourceView());
            break;
        }
        default:
            break;
    }
}

void GFXPlatformParameterState::BindDrawParameters(RenderFrameStats* stats, const K7EffectParameterList* own,
                                                   const K7EffectParameterList* parent,
                                                   const K7EffectParameterMask& programMask,
                                                   RenderTargetTable* targets) {
    // Works on a copy, as the program's mask is shared. The own list goes first so that its
    // entries win over the parent's.
    K7EffectParameterMask needed = programMask;
    BindParameterList(stats, &needed, own, targets);
    BindParameterList(stats, &needed, parent, targets);
    if (needed.IsEmpty()) return;
    for (uint32_t w = 0; w < 5; ++w)
        for (uint32_t bits = needed.mWords[w]; bits; bits &= bits - 1) {
            const uint32_t id = w * 32 + uint32_t(__builtin_ctz(bits));
            // Ids rise within a word, so after the first one out of range the rest of the word is
            // too.
            if (id >= kK7EffectParameterCount) break;
            BindDefault(stats, id);
        }
}

void GFXPlatformParameterState::ResetBindings(RenderFrameStats* stats) {
    // Constant-buffer slots are only forgotten, not unbound on the device; the next block bound to
    // one no longer matches and is sent again. Textures and buffer resources below are unbound
    // with null.
    for (uint32_t id = 0; id < kK7EffectParameterBufferCount; ++id)
        mBufferSlots[id] = BufferSlot{};
    for (uint32_t i = 0; i < kTextureSlots; ++i) {
        if (!mTextureSlots[i].mpTexture) continue;
        BindTexture(stats, kK7EffectFirstTexture + i, nullptr, ZeroResourceView());
        mTextureSlots[i].mpTexture = nullptr;
    }
    for (uint32_t id = kK7EffectFirstBufferResource; id < kK7EffectFirstTexture; ++id) {
        if (!mBufferSlots[id].mpResource) continue;
        if (mpContext) mpContext->SetBufferResource(id, nullptr, ZeroResourceView());
        mBufferSlots[id] = BufferSlot{};
        if (stats) ++stats->mBufferResourceBinds;
    }
}

const void* GFXPlatformParameterState::GetBoundResource(uint32_t parameter) const {
    // Buffer blocks and buffer resources share one array indexed by id; texture ids are shifted to
    // start at 0. Ids past the last parameter give null.
    if (parameter < kK7EffectFirstTexture) return mBufferSlots[parameter].mpResource;
    return parameter < kK7EffectParameterCount ? mTextureSlots[parameter - kK7EffectFirstTexture].mpTexture
                                               : nullptr;
}

uint64_t GFXPlatformParameterState::GetBoundValue(uint32_t parameter) const {
    // The meaning follows the last bind: a word offset for a buffer block, a word count for a CPU
    // block, first and count for a buffer resource, the completed view key for a texture.
    if (parameter < kK7EffectFirstTexture) return mBufferSlots[parameter].mValue;
    return parameter < kK7EffectParameterCount ? mTextureSlots[parameter - kK7EffectFirstTexture].mViewKey
                                               : 0;
}

void GFXPlatformParameterState::ClearWrittenTargets() {
    // Entries past the count still hold 0xFFFFFFFF, so resetting the used ones restores the whole
    // array.
    for (uint32_t i = 0; i < mWrittenTargetCount; ++i)
        mWrittenTargets[i] = 0xFFFFFFFFu;
    mWrittenTargetCount = 0;
}
