// K7GFXVertexState: the engine's vertex input state, a GPU resource holding
// references to its index and vertex buffers, its attribute slots and the
// interned platform layout of each index-buffer slot; building, merging and
// compacting states, their queries, their stored form and the jobs that create
// their buffers (K7MeshVertexStateCreateJob). Also the vertex format
// conversions and the table of named platform attribute slots.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobowner.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/renderframe.h"

struct GFXPlatformVertexState_DX11;
class MetaClassDescription;
struct MetaMemberDescription;

// What GetAttributeData hands out: the attribute's first value in its buffer's CPU copy.
struct K7GFXVertexAttributeData {
    const uint8_t* mpData = nullptr;
    uint32_t mFormat = 0;
    uint32_t mStride = 0;
};

// What GetIndexData hands out: an index buffer's CPU copy and its index format.
struct K7GFXIndexData {
    const uint8_t* mpData = nullptr;
    int32_t mFormat = 0;
};

// The input form of an attribute: vertex format code, attribute kind, index within the kind.
struct K7GFXVertexAttributeDesc {
    uint32_t mFormat = 0;
    int32_t mAttribute = -1;
    uint32_t mAttributeIndex = 0;
};

class K7GFXVertexState : public K7GFXResource {
public:
    static constexpr uint32_t kMaxIndexBuffers = 4;
    static constexpr uint32_t kFreshFormat = 4;  // the format of an unused slot

    // Every slot {-1, 4, 0, 0, 0, 0}, no buffers, layouts or base.
    K7GFXVertexState();
    // The effect cache forgets the programs bound to it, then the buffers and the base go.
    ~K7GFXVertexState() override;

    K7GFXResourceJobOwner& GetJobOwner() { return mJobOwner; }

    // A new state (no reference taken) over the source's attributes, buffers and layouts, the source its
    // base (referenced); mVertexCountPerInstance stays 0. Counts past the limits are cut to them.
    static K7GFXVertexState* Clone(K7GFXVertexState* source);

    // A vertex buffer of the descriptors' interleaved attributes (each rounded up to 4 bytes), appended
    // and held by the state; the attributes named are re-pointed to it (appended when absent), their
    // slots stored in `slots` when given. Null, the state unchanged, when the descriptors are more than
    // 32, the state already has 32 vertex buffers, or the new attributes would pass 32.
    K7GFXBuffer* AddVertexBuffer(uint32_t vertexCount, const K7GFXVertexAttributeDesc* descs, uint32_t count,
                                 int32_t resourceUsage, int32_t step, uint32_t usageFlags,
                                 int32_t* slots = nullptr);
    // A one-element buffer (usage 0x81) holding the value in the descriptor's format, read by every
    // vertex; the (kind, index) attribute points at it. Null, the state unchanged, at the limits.
    K7GFXBuffer* AddConstantAttribute(const K7GFXVertexAttributeDesc& desc, const float value[4]);
    // Merges the other state's vertex buffers and attributes (its data wins where both have an
    // attribute) and its non-empty index buffers. Merges nothing when the result would pass the limits.
    void CopyBuffersFrom(K7GFXVertexState* other);
    // The slot of (newKind, newIndex), appended as a copy of (kind, index) when absent; -1 when
    // (kind, index) is absent or no slot is left.
    int32_t DuplicateAttribute(int32_t kind, uint32_t index, int32_t newKind, uint32_t newIndex);
    // Drops the vertex buffers no used attribute reads and renumbers the rest (layouts not rebuilt).
    void RemoveUnusedVertexBuffers();
    // The slot of (kind, index), appended when absent (layouts not rebuilt); -1 when no slot is left.
    int32_t FindOrAddAttribute(int32_t kind, uint32_t index);
    // The buffer's position, appended (referenced) when absent; -1 for null or when full.
    int32_t FindOrAddIndexBuffer(K7GFXBuffer* buffer);
    int32_t FindOrAddVertexBuffer(K7GFXBuffer* buffer);
    // The layout of each index-buffer slot below mIndexBufferCount, interned by the effect cache (none
    // without a cache or without index buffers).
    void RebuildVertexLayouts();
    // Specified with no engine user named.
    const GFXPlatformVertexLayout* GetVertexLayout(uint32_t indexSlot) const {
        return indexSlot < kMaxIndexBuffers ? mpLayouts[indexSlot] : nullptr;
    }
    // The used slot holding (kind, index), or -1.
    int32_t FindAttribute(int32_t kind, uint32_t index) const;
    // Specified with no engine user named.
    int32_t FindIndexBuffer(const K7GFXBuffer* buffer) const;
    int32_t FindVertexBuffer(const K7GFXBuffer* buffer) const;
    // Over all 32 slots: the first of (kind, index) whose buffer exists and has every bit of the mask.
    const GFXPlatformAttributeParams* FindAttributeWithUsage(uint32_t usageMask, int32_t kind,
                                                             uint32_t index) const;
    K7GFXBuffer* FindAttributeBufferWithUsage(uint32_t usageMask, int32_t kind, uint32_t index) const;
    // Specified with no engine user named.
    K7GFXBuffer* FindVertexBufferWithUsage(uint32_t usageMask) const;
    // The largest element count among the vertex buffers.
    // Specified with no engine user named.
    uint32_t GetMaxVertexCount() const;
    // The bytes of every vertex and index buffer (platform size when known, else count x stride).
    uint64_t GetByteSize() const;
    // The attribute's values in its buffer's CPU copy, once the buffer's jobs succeeded.
    // Specified with no engine user named.
    bool GetAttributeData(int32_t kind, uint32_t index, K7GFXVertexAttributeData* out);
    // Specified with no engine user named.
    bool GetIndexData(uint32_t slot, K7GFXIndexData* out);

    // ---- Frame use and creation ----
    // Raises the last-used frame; this state and its bases still creating or failed register
    // RetryBufferCreation with the frame.
    void UseInFrame(RenderFrame* frame) {
        if (!frame) return;
        MarkUsedInFrame(this, frame->GetFrameNumber());
        CheckCreationInFrame(frame);
    }
    // UseInFrame without raising the last-used frame: for the one owner of a state that raises
    // it itself, to the last frame it drew the state in, before it lets the state go.
    void CheckCreationInFrame(RenderFrame* frame) {
        if (!frame) return;
        // A ready chain costs one atomic load a state; the locked questions only when one may not be ready.
        for (K7GFXVertexState* s = this; s; s = s->mpBase.get())
            if (s->mJobOwner.MayNeedAttention()) {
                RegisterRetries(frame);
                return;
            }
    }
    // Queues the render-thread job creating the platform buffers from their CPU copies.
    // Specified with no engine user named.
    bool LaunchCreateJob(RenderFrame* frame);
    // The frame callback (user: the state owning the job owner): new creation jobs for the buffers
    // whose creation failed; true when it started some.
    static bool RetryBufferCreation(JobOwnerBase* owner, void* user);

    // The four counts, the attribute records, then the index and vertex buffers; a read starts the
    // buffers' load jobs. A stored state past the limits or with attributes its buffers cannot hold
    // fails the read with its counts 0.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);

    // ---- Preset layouts (dynamicdrawdata.h, DynamicVertexPreset) ----
    // A vertex buffer of the preset's descriptors; null for a kind outside 0..13.
    K7GFXBuffer* AddPresetVertexBuffer(uint32_t vertices, int32_t kind, int32_t usage);
    // The CPU copy of a new immutable preset buffer.
    void* CreatePresetVertexData(int32_t kind, uint32_t vertices);
    // Vertices laid out as a preset: how many, and where they lie.
    struct PresetVertexData {
        const void* mpData = nullptr;
        uint32_t mVertexCount = 0;
    };
    // A new immutable preset buffer whose CPU copy takes the record's vertices;
    // true when that copy reached the device.
    // Specified with no engine user named.
    bool AddPresetVertexBufferFromData(int32_t kind, const PresetVertexData& data);
    // Vertex buffer 0's CPU copy to the device.
    bool UploadVertexData();
    // The CPU copy of index slot 0 (16-bit indices, made on first use), the index-buffer count raised.
    void* CreateIndexData(uint32_t indices);
    bool UploadIndexData();
    void* CreateIndexBufferInSlot(uint32_t slot, uint32_t indices);
    bool UploadBufferInSlot(uint32_t slot);
    // Vertex buffer 0 (a preset buffer of the count when there is none) mapped for the frame.
    void* MapDynamicVertexBuffer(RenderFrame* frame, int32_t kind, uint32_t vertices);

    // FNV over the descriptors' words: from 0x811C9DC5, multiply then XOR for each word.
    static uint32_t HashAttributes(const K7GFXVertexAttributeDesc* descs, uint32_t count);

    Ptr<K7GFXVertexState> mpBase;
    Ptr<K7GFXBuffer> mpIndexBuffers[kMaxIndexBuffers];
    Ptr<K7GFXBuffer> mpVertexBuffers[kGFXPlatformMaxVertexBuffers];
    GFXPlatformVertexLayout* mpLayouts[kMaxIndexBuffers] = {};
    GFXPlatformAttributeParams mAttributes[kGFXPlatformMaxAttributes];
    uint32_t mVertexCountPerInstance = 0;
    uint32_t mIndexBufferCount = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
    GFXPlatformVertexState_DX11* mpPlatformState = nullptr;

private:
    // The frame callbacks of this state and its bases that are creating or failed.
    void RegisterRetries(RenderFrame* frame);

    K7GFXResourceJobOwner mJobOwner{this};
};

// The render-thread job of LaunchCreateJob: every vertex buffer, then every
// index buffer, made from its CPU copy; result 2 when any failed, else 0.
class K7MeshVertexStateCreateJob final : public Job {
public:
    // Specified with no engine user named.
    explicit K7MeshVertexStateCreateJob(K7GFXVertexState* state);
    ~K7MeshVertexStateCreateJob() override;
    Job* Run(JobWorker* worker) override;

private:
    Ptr<K7GFXVertexState> mpState;
};

// Writes one element of the format from x, y, z, w (floats are clamped, then
// truncated toward zero; a NaN converts as 0 except to half floats). Codes it does not convert write nothing.
void ConvertVertexFormat(void* destination, const float value[4], uint32_t format);
// Reads one element of format 6 (half floats), 26 (unorm16) or 32 (bytes / 255); other codes leave `value`.
// Specified with no engine user named.
void ReadVertexValue(const void* source, float value[4], uint32_t format);

// The 32 named platform attribute slots and the (kind, index) each stands for.
struct K7VertexAttributeSlotPair {
    int32_t mAttribute = -1;
    uint32_t mAttributeIndex = 0;
};
// Fills the table the look-ups below read (empty before): once, at the
// render utility's start-up.
void InitVertexAttributeSlots();
// Specified with no engine user named.
const char* GetVertexAttributeName(int32_t slot);  // "" for unnamed or out-of-range slots
// Specified with no engine user named.
int32_t FindVertexAttributeSlot(int32_t kind, uint32_t index);
// Specified with no engine user named.
K7VertexAttributeSlotPair GetVertexAttributeSlotPair(int32_t slot);
// Specified with no engine user named.
uint32_t GetColorAttributeSlotMask();
// Specified with no engine user named.
uint32_t GetTexCoordAttributeSlotMask();

QV_META_TYPE_NAME(K7GFXVertexState, "class K7GFXVertexState");
QV_META_TYPE_NAME(GFXPlatformAttributeParams, "struct GFXPlatformAttributeParams");

template <>
struct MetaType<K7GFXVertexState> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<GFXPlatformAttributeParams> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
