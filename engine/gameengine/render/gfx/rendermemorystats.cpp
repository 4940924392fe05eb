// RenderMemoryStats and RenderMemoryRecord: totals by kind and by memory category.
#include "gameengine/render/gfx/rendermemorystats.h"

#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/render/gfx/gfxplatform.h"

namespace {

// Keeps running totals of device memory per usage kind and per memory category. The record setters
// take a record out of the totals, change it, and put it back, so Track and Untrack see the same
// size, kind and category for one booking. The overall and per-kind counters are relaxed atomics,
// while the category map is guarded by mLock. A record with size 0 counts as unbooked, and both
// sides skip it.
const char* const kUsageNames[] = {
    "Unknown",          "Render Target",    "Shadow Map",    "Diffuse Texture", "Normalmap Texture",
    "Lightmap Texture", "Detail Texture",   "AO Texture",    "Font Texture",    "Particle Texture",
    "Misc Texture",     "Static Mesh",      "Text Mesh",     "NPR Line Mesh",   "Bokeh Mesh",
    "Dynamic Mesh",     "Generic Buffer",   "Particle Mesh", "Effect Program",  "Effect Shader",
    "Uniform Buffer",   "Streaming Uniform"};

// A kind outside the statistics' room is booked under kind 0 rather than past the arrays.
uint32_t KindSlot(uint32_t kind) { return kind < eRenderMemory_KindCount ? kind : 0; }

// Rounds up to a multiple of a power-of-two alignment, since the mask trick works for powers of
// two only: 100 at 256 gives (100 + 255) & ~255 = 256. An alignment of 0 or 1 leaves the size
// alone. The sum is taken in 64 bits so adding the alignment cannot wrap before the mask.
uint32_t Align(uint32_t size, uint32_t alignment) {
    if (alignment <= 1) return size;
    return uint32_t((uint64_t(size) + alignment - 1) & ~(uint64_t(alignment) - 1));
}

// The category current at the first booking sticks to the record. A later resize under another
// scope keeps it, so Untrack finds the entry that Track added to.
void GiveCategory(RenderMemoryRecord* record) {
    if (record->mCategory.IsEmpty()) record->mCategory = MemoryCategoryScope::GetCurrent();
}

}  // namespace

// The name table ends at Streaming Uniform (21) while the statistics have room for 23 kinds, so
// the upper bound here is the last name and not the kind count. Kind 22 is counted but reads
// "Unknown".
const char* GetRenderMemoryUsageName(uint32_t kind) {
    return kind >= 1 && kind <= eRenderMemory_StreamingUniform ? kUsageNames[kind] : "Unknown";
}

// Multiplying by 265 stands for key + (key << 3) + (key << 8), and by 21 for key + (key << 2) +
// (key << 4). The arithmetic is unsigned, so overflow simply wraps.
size_t RenderMemoryStats::CategoryHash::operator()(uint64_t key) const {
    key = ~key + (key << 21);
    key ^= key >> 24;
    key *= 265;
    key ^= key >> 14;
    key *= 21;
    key ^= key >> 28;
    key += key << 31;
    return size_t(key);
}

RenderMemoryStats::RenderMemoryStats() : mCategories(16) { mCategories.max_load_factor(1.0f); }

// The record must not be booked already, as nothing here detects a second call. The global
// counters are updated before the lock and separately from each other, so a reader on another
// thread may see one changed and the next not yet.
void RenderMemoryStats::Track(const RenderMemoryRecord* record) {
    if (record->mSize == 0) return;
    const uint32_t k = KindSlot(record->mUsage);
    mTotalBytes.fetch_add(record->mSize, std::memory_order_relaxed);
    mBytesByUsage[k].fetch_add(record->mSize, std::memory_order_relaxed);
    mRecordsByUsage[k].fetch_add(1, std::memory_order_relaxed);
    if (record->mCategory.IsEmpty()) return;
    os::ScopedLock lock(mLock);
    const uint64_t owner = record->mCategory.GetCRC();
    CategoryEntry& e = mCategories[owner];
    // A new entry comes from operator[] with an empty name, so the name is formatted once in the
    // entry's life and later bookings skip the cost.
    if (e.mName.empty()) e.mName = String::Format("%llu", static_cast<unsigned long long>(owner));
    e.mTotalBytes += record->mSize;
    e.mBytesByUsage[k] += record->mSize;
    e.mRecordsByUsage[k] += 1;
}

// Mirrors Track and must run while the record still holds the values it was booked with; changing
// the size or kind first would subtract from the wrong slot.
void RenderMemoryStats::Untrack(const RenderMemoryRecord* record) {
    if (record->mSize == 0) return;
    const uint32_t k = KindSlot(record->mUsage);
    mTotalBytes.fetch_sub(record->mSize, std::memory_order_relaxed);
    mBytesByUsage[k].fetch_sub(record->mSize, std::memory_order_relaxed);
    mRecordsByUsage[k].fetch_sub(1, std::memory_order_relaxed);
    if (record->mCategory.IsEmpty()) return;
    os::ScopedLock lock(mLock);
    auto it = mCategories.find(record->mCategory.GetCRC());
    if (it == mCategories.end()) return;
    CategoryEntry& e = it->second;
    e.mTotalBytes -= record->mSize;
    e.mBytesByUsage[k] -= record->mSize;
    e.mRecordsByUsage[k] -= 1;
    // An entry lives only as long as it holds bytes, which is what lets GetCategory report an
    // empty category as false. Resizing the sole record of a category therefore erases its entry
    // and makes it again.
    if (e.mTotalBytes == 0) mCategories.erase(it);
}

uint64_t RenderMemoryStats::GetBytes(uint32_t kind) const {
    return kind < eRenderMemory_KindCount ? mBytesByUsage[kind].load(std::memory_order_relaxed) : 0;
}

int32_t RenderMemoryStats::GetRecordCount(uint32_t kind) const {
    return kind < eRenderMemory_KindCount ? mRecordsByUsage[kind].load(std::memory_order_relaxed) : 0;
}

// Copies the entry out under the lock, because a pointer into the map could dangle once another
// thread's Untrack erases it.
bool RenderMemoryStats::GetCategory(Symbol category, CategoryEntry* out) {
    os::ScopedLock lock(mLock);
    auto it = mCategories.find(category.GetCRC());
    if (it == mCategories.end()) return false;
    *out = it->second;
    return true;
}

int32_t RenderMemoryStats::GetCategoryCount() {
    os::ScopedLock lock(mLock);
    return int32_t(mCategories.size());
}

void RenderMemoryRecord::SetSize(RenderMemoryStats* stats, RenderMemoryRecord* record, uint32_t size,
                                 uint32_t alignment) {
    size = Align(size, alignment);
    // Compares the aligned size with the stored one, which was aligned too: going from 100 to 200
    // bytes at alignment 256 is 256 both times and touches no counter.
    if (size == record->mSize) return;
    stats->Untrack(record);
    record->mSize = size;
    GiveCategory(record);
    stats->Track(record);
}

void RenderMemoryRecord::SetUsage(RenderMemoryStats* stats, RenderMemoryRecord* record, uint32_t kind) {
    if (kind == record->mUsage) return;
    stats->Untrack(record);
    record->mUsage = kind;
    GiveCategory(record);
    stats->Track(record);
}

void RenderMemoryRecord::Set(RenderMemoryStats* stats, RenderMemoryRecord* record, uint32_t kind,
                             uint32_t size, uint32_t alignment) {
    stats->Untrack(record);
    record->mUsage = kind;
    record->mSize = Align(size, alignment);
    GiveCategory(record);
    stats->Track(record);
}

// Picks a kind from the bind flags when the caller names none. The constant flag wins over the
// others; a buffer with neither vertex nor index use is generic; the rest are meshes, static if
// immutable and dynamic otherwise. An immutable index buffer, for instance, is booked as Static
// Mesh.
void RenderMemoryRecord::SetForBuffer(RenderMemoryStats* stats, RenderMemoryRecord* record,
                                      const GFXPlatformBufferParams& params, uint32_t alignment) {
    uint32_t kind = params.mMemoryUsage;
    if (kind == 0) {
        if (params.mUsage & eGFXPlatformBuffer_Constant)
            kind = eRenderMemory_UniformBuffer;
        else if (!(params.mUsage & (eGFXPlatformBuffer_Vertex | eGFXPlatformBuffer_Index)))
            kind = eRenderMemory_GenericBuffer;
        else if (params.mAccessMode == eGFXPlatformAccess_Immutable)
            kind = eRenderMemory_StaticMesh;
        else
            kind = eRenderMemory_DynamicMesh;
    }
    Set(stats, record, kind, params.mByteSize, alignment);
}

void RenderMemoryRecord::Untrack(RenderMemoryRecord* record) {
    // Without a context nothing is tracked, and the stand-in statistics stay zero.
    if (GFXPlatform::GetContext()) GFXPlatform::GetMemoryStats().Untrack(record);
    // A record untracked twice must not be subtracted twice.
    record->mSize = 0;
}
