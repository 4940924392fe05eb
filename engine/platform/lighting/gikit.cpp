// The kit's solver: block readers, run-time buffers, direct and indirect
// input lighting, the irradiance and probe solves and the bounce resample.
#include "platform/lighting/gikit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/lighting/giblocks.h"

namespace gi {
namespace {

// Null means messages are dropped. The pointer is atomic, with a release store in SetLogFunction
// and an acquire load in Log, so a logger may be swapped while another thread is solving.
std::atomic<LogFunction> gLog{nullptr};

void Log(const char* message) {
    // The pointer is loaded once into a local, so a logger cleared between the test and the call
    // cannot turn into a call through null.
    if (LogFunction f = gLog.load(std::memory_order_acquire)) f(message);
}

// Packs the first character into the lowest byte, so on a little-endian machine the tag's bytes
// lie in memory in reading order. The uint8_t casts keep a negative char from sign-extending over
// the higher bytes.
constexpr uint32_t Magic(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Run-time buffers: a 32-byte head {magic, version, count, reserved, id u64,
// reserved u64}, then count entries.
constexpr uint32_t kInputLightingMagic = Magic('G', 'I', 'I', 'L');
constexpr uint32_t kIncidentMagic = Magic('G', 'I', 'I', 'N');
constexpr uint32_t kBounceMagic = Magic('G', 'I', 'B', 'B');
constexpr uint32_t kAlbedoMagic = Magic('G', 'I', 'A', 'L');
constexpr uint32_t kEmissiveMagic = Magic('G', 'I', 'E', 'M');
constexpr uint32_t kTransparencyMagic = Magic('G', 'I', 'T', 'R');
constexpr uint32_t kVisibilityWorkspaceMagic = Magic('G', 'I', 'V', 'W');
constexpr uint32_t kMaterialWorkspaceMagic = Magic('G', 'I', 'M', 'W');
constexpr uint32_t kPersistentMagic = Magic('G', 'I', 'P', 'D');
constexpr size_t kBufferHead = 32;
constexpr size_t kMaterialRecord = 96;

// Bits used in two places: a material record's word at 84 says which parts may be set at run time,
// and the material workspace's word at 12 says which parts changed since the last fill.
enum : uint32_t { eChanged_Albedo = 1, eChanged_Emissive = 2, eChanged_Transparency = 4 };

// Goes through memcpy because fields are addressed by byte offset into raw memory, where a cast
// pointer could break alignment or aliasing rules. The offset is not checked, so callers validate
// the range first.
template <class T>
T Read(const void* p, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof(T));
    return v;
}
template <class T>
void Write(void* p, size_t offset, const T& v) {
    std::memcpy(static_cast<uint8_t*>(p) + offset, &v, sizeof(T));
}

// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32.
size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }

struct Sub {
    const uint8_t* mpData = nullptr;  // the payload
    uint32_t mCount = 0;
};

// The bound sub-block `index` of a block of `kind`; false when absent or inconsistent.
bool GetSub(const void* block, int32_t kind, int32_t index, Sub* out) {
    // The address comes from the descriptor's pointer slot, so a block has to go through BindBlock
    // before this can succeed. An unbound or absent sub-block shows up as a zero address or a
    // length too short for its head.
    const BlockLayout& l = GetBlockLayout(kind);
    if (!block || index >= l.mSubBlockCount) return false;
    const uintptr_t address = Read<uintptr_t>(block, size_t(l.mDescriptors[index]));
    const int32_t length = Read<int32_t>(block, size_t(l.mDescriptors[index]) + 8);
    if (!address || length < int32_t(sizeof(SubBlockHead))) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(address);
    const SubBlockHead h = Read<SubBlockHead>(p, 0);
    if (h.mMagic != l.mSubMagic[index] || h.mVersion != kBlockVersion || h.mStride != l.mSubStride[index])
        return false;
    // Worked in 64 bits, because a corrupt count times the stride could wrap in 32 bits and pass.
    // The length may exceed the payload, but never the other way round.
    if (uint64_t(sizeof(SubBlockHead)) + uint64_t(h.mCount) * h.mStride > uint64_t(length)) return false;
    out->mpData = p + sizeof(SubBlockHead);
    out->mCount = h.mCount;
    return true;
}

bool HasHeader(const void* block, int32_t kind) {
    return block && Read<uint32_t>(block, 0) == GetBlockLayout(kind).mMagic &&
           Read<uint32_t>(block, 4) == kBlockVersion;
}

struct Workspace {
    Sub mPositions, mNormals, mClusters;
    uint64_t mId = 0;
};
// Fills w only as far as it gets, so its fields mean something only when this returns true.
// Success guarantees one normal per position and that each cluster's point range lies inside the
// arrays, which lets the lighting loops index without further checks.
bool ReadWorkspace(const void* ws, Workspace* w) {
    if (!HasHeader(ws, eBlock_InputWorkspace)) return false;
    if (!GetSub(ws, eBlock_InputWorkspace, 0, &w->mPositions) || !GetSub(ws, eBlock_InputWorkspace, 1, &w->mNormals) ||
        !GetSub(ws, eBlock_InputWorkspace, 2, &w->mClusters))
        return false;
    if (w->mPositions.mCount != w->mNormals.mCount) return false;
    for (uint32_t c = 0; c < w->mClusters.mCount; ++c) {
        // Held in 64 bits so that first + count cannot wrap: a first of 4294967295 with a count of
        // 2 has to fail rather than look like 1.
        const uint64_t first = Read<uint32_t>(w->mClusters.mpData, c * 16);
        const uint64_t count = Read<uint32_t>(w->mClusters.mpData, c * 16 + 4);
        if (first + count > w->mPositions.mCount) return false;
    }
    w->mId = Read<uint64_t>(ws, 8);
    return true;
}

struct Core {
    Sub mDeps, mOffsets, mEntries, mBounce;
    uint64_t mId = 0;
    uint32_t mWidth = 0, mHeight = 0, mClusters = 0;
};
// Checks everything the solves index by, apart from an entry's cluster number. That one belongs to
// another system, whose cluster count is known only from its lighting buffer, so ExitanceOf checks
// it during the solve. The cost grows with texels and entries, and it is paid on each call that
// takes a core.
bool ReadCore(const void* core, Core* c) {
    if (!HasHeader(core, eBlock_RadSystemCore)) return false;
    for (int32_t i = 0; i < 4; ++i) {
        Sub* s[] = {&c->mDeps, &c->mOffsets, &c->mEntries, &c->mBounce};
        if (!GetSub(core, eBlock_RadSystemCore, i, s[i])) return false;
    }
    c->mId = Read<uint64_t>(core, 8);
    c->mWidth = Read<uint32_t>(core, 16);
    c->mHeight = Read<uint32_t>(core, 20);
    c->mClusters = Read<uint32_t>(core, 24);
    const uint64_t texels = uint64_t(c->mWidth) * c->mHeight;
    // The cap of 16777216 texels keeps texel numbers within int32, the type of the bounce table.
    // There is one offset more than there are texels, so the last texel also has an end.
    if (!c->mWidth || !c->mHeight || texels > (1u << 24) || c->mOffsets.mCount != texels + 1 ||
        c->mBounce.mCount != c->mClusters)
        return false;
    uint32_t last = 0;
    // Texel t owns the entries from offset t up to, but not including, offset t + 1. Offsets 0, 3,
    // 3, 5 give texel 0 entries 0 to 2, texel 1 none and texel 2 entries 3 and 4. Offsets that
    // never fall and stay within the entry count make each such range valid.
    for (uint64_t t = 0; t <= texels; ++t) {
        const uint32_t o = Read<uint32_t>(c->mOffsets.mpData, size_t(t) * 4);
        if (o < last || o > c->mEntries.mCount) return false;
        last = o;
    }
    for (uint32_t e = 0; e < c->mEntries.mCount; ++e)
        if (Read<uint32_t>(c->mEntries.mpData, size_t(e) * 16) >= c->mDeps.mCount) return false;
    for (uint32_t k = 0; k < c->mClusters; ++k) {
        // -1 marks a cluster that takes no bounce from the lightmap; anything else has to name a
        // texel of this system.
        const int32_t t = Read<int32_t>(c->mBounce.mpData, size_t(k) * 4);
        if (t < -1 || (t >= 0 && uint64_t(t) >= texels)) return false;
    }
    return true;
}

struct ClusterMaterials {
    Sub mIndex, mMaterials;
};
bool ReadClusterMaterials(const void* block, ClusterMaterials* m) {
    if (!HasHeader(block, eBlock_ClusterMaterial)) return false;
    if (!GetSub(block, eBlock_ClusterMaterial, 0, &m->mIndex) || !GetSub(block, eBlock_ClusterMaterial, 1, &m->mMaterials))
        return false;
    // Each cluster's material number is checked here, so FillFromMaterials can turn it straight
    // into a record address.
    for (uint32_t c = 0; c < m->mIndex.mCount; ++c)
        if (Read<uint32_t>(m->mIndex.mpData, size_t(c) * 4) >= m->mMaterials.mCount) return false;
    return true;
}

struct ProbeCore {
    Sub mPositions, mDeps, mOffsets, mEntries;
    uint32_t mProbes = 0, mOutputSize = 0;
};
bool ReadProbeCore(const void* block, ProbeCore* p) {
    if (!HasHeader(block, eBlock_ProbeSetCore)) return false;
    Sub* s[] = {&p->mPositions, &p->mDeps, &p->mOffsets, &p->mEntries};
    for (int32_t i = 0; i < 4; ++i)
        if (!GetSub(block, eBlock_ProbeSetCore, i, s[i])) return false;
    p->mProbes = Read<uint32_t>(block, 8);
    p->mOutputSize = Read<uint32_t>(block, 12);
    // The output size must be 64 bytes a probe, which is what SolveEntireProbeSetTask writes to
    // its first output. As the size is a 32-bit field, this also holds the probe count below
    // 67108864, so the inclusive loop over the offsets cannot wrap.
    if (p->mPositions.mCount != p->mProbes || p->mOffsets.mCount != uint64_t(p->mProbes) + 1 ||
        uint64_t(p->mOutputSize) != uint64_t(p->mProbes) * 64)
        return false;
    uint32_t last = 0;
    // Same scheme as a core's texel offsets: probe i owns the entries from offset i up to offset i
    // + 1.
    for (uint32_t i = 0; i <= p->mProbes; ++i) {
        const uint32_t o = Read<uint32_t>(p->mOffsets.mpData, size_t(i) * 4);
        if (o < last || o > p->mEntries.mCount) return false;
        last = o;
    }
    for (uint32_t e = 0; e < p->mEntries.mCount; ++e)
        if (Read<uint32_t>(p->mEntries.mpData, size_t(e) * 24) >= p->mDeps.mCount) return false;
    return true;
}

// ---- Run-time buffers ----

void* MakeBuffer(void* memory, uint32_t magic, uint32_t count, uint64_t id, size_t stride) {
    if (!memory) return nullptr;
    std::memset(memory, 0, kBufferHead + size_t(count) * stride);
    Write<uint32_t>(memory, 0, magic);
    Write<uint32_t>(memory, 4, kBlockVersion);
    Write<uint32_t>(memory, 8, count);
    Write<uint64_t>(memory, 16, id);
    return memory;
}

// Reads the first 8 bytes, so any non-null pointer passed here must have that much readable
// memory. The entry count is not compared with the real allocation; callers compare it with the
// workspace's count instead.
bool IsBuffer(const void* b, uint32_t magic) {
    return b && Read<uint32_t>(b, 0) == magic && Read<uint32_t>(b, 4) == kBlockVersion;
}
uint32_t CountOf(const void* b) { return Read<uint32_t>(b, 8); }
// Cluster buffers hold four floats an entry, so cluster c starts at float c x 4 of this pointer.
float* Entries(void* b) { return reinterpret_cast<float*>(static_cast<uint8_t*>(b) + kBufferHead); }
const float* Entries(const void* b) { return reinterpret_cast<const float*>(static_cast<const uint8_t*>(b) + kBufferHead); }

// Test double's entry: the engine never calls this; the tests' readers of cluster buffers do.
bool IsClusterBuffer(const void* b) {
    if (!b) return false;
    const uint32_t m = Read<uint32_t>(b, 0);
    // The buffer's own magic is handed to IsBuffer, which leaves that call to test just the
    // version; the list after it does the real choosing. Visibility and material workspaces are
    // left out because their entries are not four floats.
    return IsBuffer(b, m) && (m == kInputLightingMagic || m == kIncidentMagic || m == kBounceMagic ||
                              m == kAlbedoMagic || m == kEmissiveMagic || m == kTransparencyMagic);
}

// Zero stands for an invalid workspace as well as for one without clusters, so callers that must
// tell them apart need ReadWorkspace.
uint32_t ClusterCount(const void* ws) {
    Workspace w;
    return ReadWorkspace(ws, &w) ? w.mClusters.mCount : 0;
}

size_t ClusterBufferSize(const void* ws) {
    Workspace w;
    return ReadWorkspace(ws, &w) ? kBufferHead + size_t(w.mClusters.mCount) * 16 : 0;
}

// Stamps the workspace's system id into the head. PrepareInputLightingList later finds a system's
// input lighting by that id.
void* CreateClusterBuffer(void* memory, const void* ws, uint32_t magic) {
    Workspace w;
    if (!ReadWorkspace(ws, &w)) return nullptr;
    return MakeBuffer(memory, magic, w.mClusters.mCount, w.mId, 16);
}

// ---- Materials ----

Guid GuidAt(const void* p, size_t offset) { return Read<Guid>(p, offset); }

// The wildcard works from both sides: an Any in the query or in the record matches whatever stands
// opposite. A query of Any, Any and one material identity therefore reaches each record with that
// material, whatever its instance and mesh.
bool Matches(const void* record, const Guid& instance, const Guid& mesh, const Guid& material) {
    const Guid g[3] = {GuidAt(record, 0), GuidAt(record, 16), GuidAt(record, 32)};
    const Guid* q[3] = {&instance, &mesh, &material};
    for (int32_t i = 0; i < 3; ++i)
        if (!q[i]->IsAny() && !g[i].IsAny() && !(*q[i] == g[i])) return false;
    return true;
}

uint8_t* MaterialRecord(void* ws, uint32_t i) { return static_cast<uint8_t*>(ws) + kBufferHead + size_t(i) * kMaterialRecord; }

// Part offsets in a record: albedo 48, emissive 64, transparency 80, dynamic flags 84.
template <class F>
int32_t ForMatching(void* ws, const Guid& instance, const Guid& mesh, const Guid& material, size_t scratchSize,
                    const F& f) {
    // The scratch memory itself is never used here, but its size must still reach what
    // CalcMaterialGuidsLookupWorkspaceSize reports: 10 materials need 16 + 40 = 56 bytes. A
    // smaller size gives 0, the same result as no match.
    if (!IsBuffer(ws, kMaterialWorkspaceMagic)) return 0;
    const uint32_t count = CountOf(ws);
    if (scratchSize < 16 + size_t(count) * 4) return 0;
    int32_t touched = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* r = MaterialRecord(ws, i);
        if (Matches(r, instance, mesh, material) && f(r)) ++touched;
    }
    // Counts the records for which the callback returned true, so a record that matches but is
    // refused by the callback is not included.
    return touched;
}

int32_t MakeDynamic(void* ws, const Guid& i, const Guid& m, const Guid& mat, size_t scratch, uint32_t part) {
    return ForMatching(ws, i, m, mat, scratch, [&](uint8_t* r) {
        // ORed in, so making one part dynamic keeps the others as they were. The workspace's
        // change bits stay untouched, since no value has changed yet.
        Write<uint32_t>(r, 84, Read<uint32_t>(r, 84) | part);
        return true;
    });
}

int32_t SetPart(void* ws, const Guid& i, const Guid& m, const Guid& mat, size_t scratch, uint32_t part,
                size_t offset, const float* values, int32_t n) {
    const int32_t touched = ForMatching(ws, i, m, mat, scratch, [&](uint8_t* r) {
        // A part takes new values only after the matching Initialise...AsDynamic call has set its
        // bit. Other matching records keep their values and are not counted.
        if (!(Read<uint32_t>(r, 84) & part)) return false;
        std::memcpy(r + offset, values, size_t(n) * sizeof(float));
        return true;
    });
    // Raised only when at least one record took the value, so a set that reaches nothing does not
    // cause a refill. Setting the same value again does raise it.
    if (touched) Write<uint32_t>(ws, 12, Read<uint32_t>(ws, 12) | part);
    return touched;
}

bool FillFromMaterials(void* ws, const void* clusterMaterial, void* buffer, uint32_t magic, uint32_t part,
                       size_t offset, int32_t n) {
    ClusterMaterials cm;
    // The block must have the material count the workspace was made with and the cluster count of
    // the target buffer. On a mismatch nothing is written and the change bit stays up, so the
    // update is still pending.
    if (!IsBuffer(ws, kMaterialWorkspaceMagic) || !IsBuffer(buffer, magic) ||
        !ReadClusterMaterials(clusterMaterial, &cm) || cm.mMaterials.mCount != CountOf(ws) ||
        cm.mIndex.mCount != CountOf(buffer))
        return false;
    float* out = Entries(buffer);
    for (uint32_t c = 0; c < cm.mIndex.mCount; ++c) {
        const uint8_t* r = MaterialRecord(ws, Read<uint32_t>(cm.mIndex.mpData, size_t(c) * 4));
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(v, r + offset, size_t(n) * sizeof(float));
        // A single value (transparency) is spread over all four floats, so the entry has the same
        // shape as the colour buffers.
        if (n == 1) v[1] = v[2] = v[3] = v[0];
        std::memcpy(out + size_t(c) * 4, v, sizeof v);
    }
    // The bit belongs to the workspace, not to a buffer: one successful fill clears it for
    // everybody. The fill itself does not look at the bit, so further buffers can still be filled
    // from the same workspace afterwards.
    Write<uint32_t>(ws, 12, Read<uint32_t>(ws, 12) & ~part);
    return true;
}

// ---- Encoding ----

uint8_t ToByte(float v) {
    // Written as a negated comparison so that NaN also becomes 0 and never reaches the rounding.
    // In range, values round to the nearest byte: 0.5 x 255 = 127.5 gives 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return uint8_t(std::lround(v * 255.0f));
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The irradiance one light gives a point with this normal.
float LightAt(const LightRecord& l, const float* p, const float* n) {
    // A directional light has no position, radius or falloff. Its direction is the way the light
    // travels, hence the minus: a normal facing straight against it gives 1, and surfaces turned
    // away give 0.
    if (l.mType == eLight_Directional) return std::max(0.0f, -Dot3(n, l.mDirection));
    float d[3] = {l.mPosition[0] - p[0], l.mPosition[1] - p[1], l.mPosition[2] - p[2]};
    const float dist = std::sqrt(Dot3(d, d));
    // A point on top of the light has no usable direction, and a tiny radius would spoil the
    // division by it below. At or past the radius the light is simply off.
    if (dist <= 1e-6f || l.mRadius <= 1e-6f || dist >= l.mRadius) return 0.0f;
    for (float& c : d)
        c /= dist;
    const float cosine = Dot3(n, d);
    if (cosine <= 0.0f) return 0.0f;
    // Cosine x falloff / squared distance. Facing the light at distance 2 with a falloff of 0.96
    // gives 1 x 0.96 / 4 = 0.24. The floor of 0.0001 on the squared distance stops points closer
    // than 0.01 from blowing up. Types other than directional and spot end with this result.
    float e = cosine * SampleFalloff(l.mFalloff, dist / l.mRadius) / std::max(dist * dist, 1e-4f);
    if (l.mType == eLight_Spot) {
        // d points from the surface to the light while the light's direction points out of it, so
        // the minus gives the cosine of the angle off the axis. The cones are therefore angles
        // from the axis, in degrees.
        const float cosAxis = -Dot3(d, l.mDirection);
        constexpr float kDeg = 3.14159265358979f / 180.0f;
        const float cosOuter = std::cos(l.mOuterCone * kDeg);
        // Taking the smaller cone keeps cosInner at or above cosOuter, so the blend below never
        // runs backwards when the inner cone is set wider than the outer.
        const float cosInner = std::cos(std::min(l.mInnerCone, l.mOuterCone) * kDeg);
        if (cosAxis <= cosOuter) return 0.0f;
        if (cosAxis < cosInner) {
            // A smooth step between the two cones, worked in cosines: 0 at the outer edge, 1 at
            // the inner. A quarter of the way in, 0.0625 x 2.5 = 0.156 of the light is left. The
            // floor covers equal cones.
            const float t = (cosAxis - cosOuter) / std::max(cosInner - cosOuter, 1e-6f);
            e *= t * t * (3.0f - 2.0f * t);
        }
    }
    return e;
}

}  // namespace

void SetLogFunction(LogFunction function) { gLog.store(function, std::memory_order_release); }

Guid Guid::Any() {
    Guid g;
    std::memset(g.mBytes, 0xFF, sizeof g.mBytes);
    return g;
}
bool Guid::IsAny() const {
    for (uint8_t b : mBytes)
        if (b != 0xFF) return false;
    return true;
}
bool Guid::operator==(const Guid& o) const { return std::memcmp(mBytes, o.mBytes, sizeof mBytes) == 0; }

// ---- Falloff ----

void GenerateFalloffTable(float exponent, FalloffTable* table) {
    if (!table) return;
    // Zero, negative and NaN exponents all become 0, which gives a flat table of ones.
    const float e = exponent > 0.0f ? exponent : 0.0f;
    for (int32_t i = 0; i < kFalloffEntries; ++i) {
        const float t = float(i) / float(kFalloffEntries - 1);
        // The curve is (1 - t squared) to the exponent, with t the distance as a share of the
        // radius. Halfway out with exponent 2 it is 0.75 x 0.75 = 0.5625.
        table->mValues[i] = std::pow(std::max(0.0f, 1.0f - t * t), e);
    }
    table->mValues[kFalloffEntries - 1] = e > 0.0f ? 0.0f : 1.0f;
}

float SampleFalloff(const FalloffTable& table, float t) {
    // The negated test sends NaN to the start of the table along with negative values, so the
    // conversion to an index below gets a usable number.
    if (!(t >= 0.0f)) t = 0.0f;
    // Beyond the table the light is off, even for a flat table whose last entry is 1.
    if (t >= 1.0f) return 0.0f;
    const float x = t * float(kFalloffEntries - 1);
    // Held one below the last entry, because rounding in the product could land on the last index
    // and i + 1 would then read past the table.
    const int32_t i = std::min(int32_t(x), kFalloffEntries - 2);
    const float f = x - float(i);
    return table.mValues[i] + (table.mValues[i + 1] - table.mValues[i]) * f;
}

size_t CalcDirectInputLightingScratchSize(const LightRecord* const* lights, int32_t count) {
    static constexpr size_t kPerType[eLightTypeCount] = {1024, 416, 80, 128, 512, 1120};
    // A base, 36 bytes for each light and an amount by type: one light of type 0 needs 496 + 36 +
    // 1024 = 1556. Null lights and unknown types add just their 36 bytes. DoDirectInputLighting
    // refuses a scratch size below this.
    size_t n = 496 + 36 * size_t(std::max(count, 0));
    for (int32_t i = 0; i < count; ++i)
        if (lights && lights[i] && lights[i]->mType >= 0 && lights[i]->mType < eLightTypeCount)
            n += kPerType[lights[i]->mType];
    return n;
}

// ---- Blocks ----

bool IsKitBlock(const void* block, int32_t kind) {
    switch (kind) {
        case eBlock_RadSystemCore: {
            Core c;
            return ReadCore(block, &c);
        }
        case eBlock_InputWorkspace: {
            Workspace w;
            return ReadWorkspace(block, &w);
        }
        case eBlock_ClusterMaterial: {
            ClusterMaterials m;
            return ReadClusterMaterials(block, &m);
        }
        case eBlock_ProbeSetCore: {
            ProbeCore p;
            return ReadProbeCore(block, &p);
        }
        case eBlock_Visibility:
            // Only the 16-byte header is vouched for here. Whether the cluster bytes behind it are
            // present is settled by AcceptVisibilityBlock, which knows the buffer's size.
            return GetPrecomputedVisibilityDataSize(block, 16) > 0;
        default:
            return false;
    }
}

int32_t GetNumberOfPointsInInputWorkspace(const void* ws) {
    Workspace w;
    return ReadWorkspace(ws, &w) ? int32_t(w.mPositions.mCount) : 0;
}
int32_t GetNumberOfClustersInInputWorkspace(const void* ws) { return int32_t(ClusterCount(ws)); }
uint64_t GetInputWorkspaceSystemId(const void* ws) {
    Workspace w;
    return ReadWorkspace(ws, &w) ? w.mId : 0;
}
// Points into the workspace block itself, four floats a point, so it lives only as long as the
// block stays in place. Null when the workspace is not valid.
const float* GetInputWorkspacePositionArray(const void* ws) {
    Workspace w;
    return ReadWorkspace(ws, &w) ? reinterpret_cast<const float*>(w.mPositions.mpData) : nullptr;
}
const float* GetInputWorkspaceNormalArray(const void* ws) {
    Workspace w;
    return ReadWorkspace(ws, &w) ? reinterpret_cast<const float*>(w.mNormals.mpData) : nullptr;
}

// Reads nothing past the first 16 bytes and returns the object's own size, which the caller still
// has to compare with its buffer. The stored size must be 16 + the cluster count, so 20 clusters
// mean exactly 36; anything else gives -1.
int64_t GetPrecomputedVisibilityDataSize(const void* vis, size_t available) {
    if (!vis || available < 16 || !HasHeader(vis, eBlock_Visibility)) return -1;
    const uint32_t size = Read<uint32_t>(vis, 8);
    const uint32_t clusters = Read<uint32_t>(vis, 12);
    if (uint64_t(size) != 16 + uint64_t(clusters)) return -1;
    return int64_t(size);
}

// ---- Sizes ----

int64_t CalcPrecomputedVisibilityWorkspaceSize(const void* ws, const void* vis) {
    Workspace w;
    if (!ReadWorkspace(ws, &w)) return -1;
    // Visibility is optional, but when given it must cover exactly this workspace's clusters.
    if (vis) {
        // The visibility was accepted against its buffer when it was bound.
        if (GetPrecomputedVisibilityDataSize(vis, 16) < 0 || Read<uint32_t>(vis, 12) != w.mClusters.mCount)
            return -1;
    }
    // One byte a cluster, padded to 16: 20 clusters take 32 + 32 = 64 bytes.
    return int64_t(kBufferHead + Align16(w.mClusters.mCount));
}
size_t CalcInputLightingBufferSize(const void* ws, int32_t) { return ClusterBufferSize(ws); }
size_t CalcIncidentLightingBufferSize(const void* ws, int32_t) { return ClusterBufferSize(ws); }
size_t CalcBounceBufferSize(const void* ws, int32_t) { return ClusterBufferSize(ws); }
size_t CalcAlbedoBufferSize(const void* ws) { return ClusterBufferSize(ws); }
size_t CalcEmissiveBufferSize(const void* ws) { return ClusterBufferSize(ws); }
size_t CalcTransparencyBufferSize(const void* ws) { return ClusterBufferSize(ws); }
size_t CalcDynamicMaterialWorkspaceSize(const void* cm) {
    ClusterMaterials m;
    return ReadClusterMaterials(cm, &m) ? kBufferHead + size_t(m.mMaterials.mCount) * kMaterialRecord : 0;
}
size_t CalcMaterialGuidsLookupWorkspaceSize(const void* cm) {
    ClusterMaterials m;
    return ReadClusterMaterials(cm, &m) ? 16 + size_t(m.mMaterials.mCount) * 4 : 0;
}
size_t CalcRequiredPersistentDataSize(const void* core) {
    Core c;
    return ReadCore(core, &c) ? 32 : 0;
}
size_t CalcLightVisibilitySize(const void* ws, int32_t type) {
    if (type < 0 || type >= eLightTypeCount) return 0;
    Workspace w;
    // The same for each valid type: a 16-byte head whose first word is the cluster count, then a
    // byte a cluster padded to 16. 20 clusters take 48 bytes.
    return ReadWorkspace(ws, &w) ? 16 + Align16(w.mClusters.mCount) : 0;
}
size_t GetProbeSetOutputSize(const void* core) {
    ProbeCore p;
    return ReadProbeCore(core, &p) ? p.mOutputSize : 0;
}
int32_t GetProbeSetProbeCount(const void* core) {
    ProbeCore p;
    return ReadProbeCore(core, &p) ? int32_t(p.mProbes) : 0;
}
bool GetOutputSize(const void* core, int32_t* width, int32_t* height) {
    Core c;
    if (!ReadCore(core, &c)) return false;
    if (width) *width = int32_t(c.mWidth);
    if (height) *height = int32_t(c.mHeight);
    return true;
}

// ---- Creation ----

void* CreatePrecomputedVisibilityWorkspace(void* memory, const void* ws, const void* vis) {
    // The size function doubles as the check of both inputs, so the copy below can rely on vis
    // holding one byte for each cluster.
    if (!memory || CalcPrecomputedVisibilityWorkspaceSize(ws, vis) < 0) return nullptr;
    const uint32_t clusters = ClusterCount(ws);
    MakeBuffer(memory, kVisibilityWorkspaceMagic, clusters, GetInputWorkspaceSystemId(ws), 1);
    auto* bytes = static_cast<uint8_t*>(memory) + kBufferHead;
    if (vis)
        std::memcpy(bytes, static_cast<const uint8_t*>(vis) + 16, clusters);
    else
        std::memset(bytes, 255, clusters);
    return memory;
}
void* CreateInputLightingBuffer(void* memory, const void* ws, int32_t) {
    return CreateClusterBuffer(memory, ws, kInputLightingMagic);
}
void* CreateIncidentLightingBuffer(void* memory, const void* ws, int32_t) {
    return CreateClusterBuffer(memory, ws, kIncidentMagic);
}
void* CreateBounceBuffer(void* memory, const void* ws, int32_t) { return CreateClusterBuffer(memory, ws, kBounceMagic); }
void* CreateAlbedoBuffer(void* memory, const void* ws) { return CreateClusterBuffer(memory, ws, kAlbedoMagic); }
void* CreateEmissiveBuffer(void* memory, const void* ws) { return CreateClusterBuffer(memory, ws, kEmissiveMagic); }
void* CreateTransparencyBuffer(void* memory, const void* ws) {
    return CreateClusterBuffer(memory, ws, kTransparencyMagic);
}
void* CreateDynamicMaterialWorkspace(void* memory, const void* cm) {
    ClusterMaterials m;
    if (!memory || !ReadClusterMaterials(cm, &m)) return nullptr;
    MakeBuffer(memory, kMaterialWorkspaceMagic, m.mMaterials.mCount, 0, kMaterialRecord);
    for (uint32_t i = 0; i < m.mMaterials.mCount; ++i) {
        uint8_t* r = MaterialRecord(memory, i);
        // The three 16-byte identities keep the order Matches reads them in: instance, mesh,
        // material.
        std::memcpy(r, m.mMaterials.mpData + size_t(i) * 48, 48);
        // Starting values: transparency 1, then the fourth floats of albedo (60) and emissive (76)
        // at 1. Their colours stay black from MakeBuffer, and no part is dynamic until an
        // Initialise...AsDynamic call.
        Write<float>(r, 80, 1.0f);
        Write<float>(r, 60, 1.0f);
        Write<float>(r, 76, 1.0f);
    }
    return memory;
}

// ---- Materials ----

int32_t InitialiseMaterialAlbedoAsDynamic(void* ws, const Guid& i, const Guid& m, const Guid& mat, void*, size_t s) {
    return MakeDynamic(ws, i, m, mat, s, eChanged_Albedo);
}
int32_t InitialiseMaterialEmissiveAsDynamic(void* ws, const Guid& i, const Guid& m, const Guid& mat, void*, size_t s) {
    return MakeDynamic(ws, i, m, mat, s, eChanged_Emissive);
}
int32_t InitialiseMaterialTransparencyAsDynamic(void* ws, const Guid& i, const Guid& m, const Guid& mat, void*,
                                                size_t s) {
    return MakeDynamic(ws, i, m, mat, s, eChanged_Transparency);
}
int32_t SetMaterialAlbedoColour(void* ws, const Guid& i, const Guid& m, const Guid& mat, const float colour[4], void*,
                                size_t s) {
    return SetPart(ws, i, m, mat, s, eChanged_Albedo, 48, colour, 4);
}
int32_t SetMaterialEmissiveColour(void* ws, const Guid& i, const Guid& m, const Guid& mat, const float colour[4], void*,
                                  size_t s) {
    return SetPart(ws, i, m, mat, s, eChanged_Emissive, 64, colour, 4);
}
int32_t SetMaterialTransparency(void* ws, const Guid& i, const Guid& m, const Guid& mat, float t, void*, size_t s) {
    return SetPart(ws, i, m, mat, s, eChanged_Transparency, 80, &t, 1);
}
bool IsAlbedoChanged(const void* ws) {
    return IsBuffer(ws, kMaterialWorkspaceMagic) && (Read<uint32_t>(ws, 12) & eChanged_Albedo);
}
bool IsEmissiveChanged(const void* ws) {
    return IsBuffer(ws, kMaterialWorkspaceMagic) && (Read<uint32_t>(ws, 12) & eChanged_Emissive);
}
bool IsTransparencyChanged(const void* ws) {
    return IsBuffer(ws, kMaterialWorkspaceMagic) && (Read<uint32_t>(ws, 12) & eChanged_Transparency);
}
bool UpdateAlbedoBuffer(void* ws, const void* cm, void* b) {
    return FillFromMaterials(ws, cm, b, kAlbedoMagic, eChanged_Albedo, 48, 4);
}
bool UpdateEmissiveBuffer(void* ws, const void* cm, void* b) {
    return FillFromMaterials(ws, cm, b, kEmissiveMagic, eChanged_Emissive, 64, 4);
}
bool UpdateTransparencyBuffer(void* ws, const void* cm, void* b) {
    return FillFromMaterials(ws, cm, b, kTransparencyMagic, eChanged_Transparency, 80, 1);
}
// Just an update under another name: it fills without asking whether anything changed, and it
// clears the change bit as well.
bool InitialiseAlbedoBufferFromMaterialWorkspace(void* ws, const void* cm, void* b) { return UpdateAlbedoBuffer(ws, cm, b); }
bool InitialiseEmissiveBufferFromMaterialWorkspace(void* ws, const void* cm, void* b) {
    return UpdateEmissiveBuffer(ws, cm, b);
}
bool InitialiseTransparencyBufferFromMaterialWorkspace(void* ws, const void* cm, void* b) {
    return UpdateTransparencyBuffer(ws, cm, b);
}

// ---- Frame work ----

bool SetDirectionalVisibility(const void* vis, const void* visWorkspace, const void* ws, void* out, size_t outSize,
                              const float*) {
    const uint32_t clusters = ClusterCount(ws);
    if (!out || !IsBuffer(visWorkspace, kVisibilityWorkspaceMagic) || CountOf(visWorkspace) != clusters ||
        outSize < CalcLightVisibilitySize(ws, eLight_Directional))
        return false;
    (void)vis;  // the workspace holds the precomputed visibility's copy
    // Clears the caller's whole output, including the padding after the last cluster byte. The
    // head's first word gets the cluster count, which DoDirectInputLighting compares before it
    // trusts the bytes.
    std::memset(out, 0, outSize);
    Write<uint32_t>(out, 0, clusters);
    std::memcpy(static_cast<uint8_t*>(out) + 16, static_cast<const uint8_t*>(visWorkspace) + kBufferHead, clusters);
    return true;
}

bool FillLightVisibility(const void* ws, void* out, size_t outSize, uint8_t visibility) {
    const uint32_t clusters = ClusterCount(ws);
    // The point type stands in for any light here, since CalcLightVisibilitySize gives the same
    // answer for each valid type. A count of 0 is refused, so an invalid workspace fails at this
    // test.
    if (!out || !clusters || outSize < CalcLightVisibilitySize(ws, eLight_Point)) return false;
    std::memset(out, 0, outSize);
    Write<uint32_t>(out, 0, clusters);
    std::memset(static_cast<uint8_t*>(out) + 16, visibility, clusters);
    return true;
}

bool DoDirectInputLighting(const DirectInputLightingParameters& p, void* scratch, size_t scratchSize) {
    Workspace w;
    const bool valid = ReadWorkspace(p.mpInputWorkspace, &w) && IsBuffer(p.mpIncidentLighting, kIncidentMagic) &&
                       CountOf(p.mpIncidentLighting) == w.mClusters.mCount && p.mLightCount >= 0 &&
                       (p.mLightCount == 0 || p.mppLights) && scratch &&
                       scratchSize >= CalcDirectInputLightingScratchSize(p.mppLights, p.mLightCount);
    // Two steps on purpose: the light pointers are followed only once the array and the count are
    // known to be good. All checks finish before the first write, so a failed call leaves the
    // incident lighting as it was.
    bool lightsValid = valid;
    for (int32_t i = 0; lightsValid && i < p.mLightCount; ++i)
        lightsValid = p.mppLights[i] && p.mppLights[i]->mType >= 0 && p.mppLights[i]->mType < eLightTypeCount;
    if (!lightsValid) {
        Log("DoDirectInputLighting - invalid DirectInputLightingParameters");
        return false;
    }
    const auto* pos = reinterpret_cast<const float*>(w.mPositions.mpData);
    const auto* nrm = reinterpret_cast<const float*>(w.mNormals.mpData);
    float* out = Entries(p.mpIncidentLighting);
    for (uint32_t c = 0; c < w.mClusters.mCount; ++c) {
        const uint32_t first = Read<uint32_t>(w.mClusters.mpData, size_t(c) * 16);
        const uint32_t count = Read<uint32_t>(w.mClusters.mpData, size_t(c) * 16 + 4);
        double sum[3] = {0.0, 0.0, 0.0};
        for (int32_t l = 0; l < p.mLightCount; ++l) {
            const LightRecord& light = *p.mppLights[l];
            float visible = 1.0f;
            // A visibility table whose cluster count differs is passed over rather than treated as
            // an error, and the light then counts as fully visible.
            if (p.mppVisibility && p.mppVisibility[l] && Read<uint32_t>(p.mppVisibility[l], 0) == w.mClusters.mCount)
                visible = float(static_cast<const uint8_t*>(p.mppVisibility[l])[16 + c]) / 255.0f;
            if (visible <= 0.0f) continue;
            double e = 0.0;
            for (uint32_t k = 0; k < count; ++k)
                e += LightAt(light, pos + size_t(first + k) * 4, nrm + size_t(first + k) * 4);
            // The mean over the cluster's points, so a cluster with more sample points is not
            // brighter. A cluster without points keeps 0 instead of dividing by zero.
            if (count) e /= double(count);
            for (int32_t ch = 0; ch < 3; ++ch)
                sum[ch] += e * visible * light.mColour[ch];
        }
        for (int32_t ch = 0; ch < 3; ++ch)
            out[size_t(c) * 4 + ch] = float(sum[ch]);
        out[size_t(c) * 4 + 3] = 1.0f;
    }
    return true;
}

bool DoIndirectInputLightingInternal(const void* ws, const void* incident, const void* bounce, const void* albedo,
                                     const void* emissive, const void* transparency, void* inputLighting,
                                     const float bounceScale[4]) {
    const uint32_t n = ClusterCount(ws);
    const void* parts[] = {incident, bounce, albedo, emissive, transparency};
    const uint32_t magics[] = {kIncidentMagic, kBounceMagic, kAlbedoMagic, kEmissiveMagic, kTransparencyMagic};
    // The order of magics matches that of parts. Buffers swapped by the caller fail here instead
    // of giving wrong light, as they all share one entry layout.
    for (int32_t i = 0; i < 5; ++i)
        if (!IsBuffer(parts[i], magics[i]) || CountOf(parts[i]) != n) return false;
    if (!IsBuffer(inputLighting, kInputLightingMagic) || CountOf(inputLighting) != n || !bounceScale) return false;
    const float *e = Entries(incident), *b = Entries(bounce), *a = Entries(albedo), *m = Entries(emissive),
                *t = Entries(transparency);
    float* out = Entries(inputLighting);
    for (size_t c = 0; c < n; ++c) {
        for (size_t ch = 0; ch < 3; ++ch) {
            const size_t k = c * 4 + ch;
            // Albedo x (incident + scaled bounce) + emissive. With albedo 0.5, incident 1, bounce
            // 0.25 at scale 2 and emissive 0.1 this is 0.5 x 1.5 + 0.1 = 0.85. Emission is added
            // last, so a black surface can still glow.
            out[k] = a[k] * (e[k] + bounceScale[ch] * b[k]) + m[k];
        }
        // Transparency travels in the fourth float, and ExitanceOf multiplies the colour by it
        // when the solves read this buffer.
        out[c * 4 + 3] = std::clamp(t[c * 4], 0.0f, 1.0f);
    }
    return true;
}

bool GetClusterValue(const void* buffer, int32_t cluster, float out[4]) {
    if (!IsClusterBuffer(buffer) || cluster < 0 || uint32_t(cluster) >= CountOf(buffer) || !out) return false;
    std::memcpy(out, Entries(buffer) + size_t(cluster) * 4, 16);
    return true;
}
int32_t GetBufferClusterCount(const void* buffer) { return IsClusterBuffer(buffer) ? int32_t(CountOf(buffer)) : 0; }

// The number of slots PrepareInputLightingList writes for the same core, so it is the size to
// allocate for that list. Takes either a system core or a probe-set core, told apart by their
// magics.
int32_t GetInputWorkspaceListLength(const void* core) {
    Core c;
    if (ReadCore(core, &c)) return int32_t(c.mDeps.mCount);
    ProbeCore p;
    return ReadProbeCore(core, &p) ? int32_t(p.mDeps.mCount) : 0;
}

int32_t PrepareInputLightingList(const void* core, const void* const* buffers, int32_t count, const void** out) {
    Core c;
    ProbeCore p;
    const Sub* deps = nullptr;
    if (ReadCore(core, &c))
        deps = &c.mDeps;
    else if (ReadProbeCore(core, &p))
        deps = &p.mDeps;
    // out needs a slot for each dependency, however few buffers are passed in.
    if (!deps || !out) return 0;
    int32_t found = 0;
    for (uint32_t d = 0; d < deps->mCount; ++d) {
        const uint64_t id = Read<uint64_t>(deps->mpData, size_t(d) * 8);
        // The list keeps dependency order, because solve entries refer to systems by dependency
        // number. A system without a buffer leaves null in its slot, and the solve then goes on
        // without its light. If two buffers carry the same id, the first is taken.
        out[d] = nullptr;
        for (int32_t i = 0; i < count && buffers; ++i)
            if (IsBuffer(buffers[i], kInputLightingMagic) && Read<uint64_t>(buffers[i], 16) == id) {
                out[d] = buffers[i];
                ++found;
                break;
            }
    }
    return found;
}

namespace {

// The exitance (alpha-weighted) of an entry's cluster; false when absent.
bool ExitanceOf(const void* const* list, uint32_t dep, uint32_t cluster, float rgb[3]) {
    // dep was checked against the dependency count when the core was read, so the list must be
    // that long. Its slots must be null or input lighting buffers, as PrepareInputLightingList
    // leaves them; the magic is not tested again in this inner loop.
    const void* b = list[dep];
    if (!b || cluster >= CountOf(b)) return false;
    const float* v = Entries(b) + size_t(cluster) * 4;
    for (int32_t ch = 0; ch < 3; ++ch)
        rgb[ch] = v[ch] * v[3];
    return true;
}

}  // namespace

bool SolveIrradianceTask(const void* core, const void* const* inputList, void* persistent, int32_t format,
                         float scale, float, const IrradianceOutput& output) {
    Core c;
    // One pitch serves both images, and it must hold at least four bytes for each texel of a row.
    if (!ReadCore(core, &c) || !inputList || format != eOutput_Rgba8 || !output.mpIrradiance ||
        output.mPitch < c.mWidth * 4)
        return false;
    for (uint32_t y = 0; y < c.mHeight; ++y)
        for (uint32_t x = 0; x < c.mWidth; ++x) {
            const size_t t = size_t(y) * c.mWidth + x;
            const uint32_t begin = Read<uint32_t>(c.mOffsets.mpData, t * 4);
            const uint32_t end = Read<uint32_t>(c.mOffsets.mpData, t * 4 + 4);
            // The luminance-weighted sum of the directions towards the
            // sources, and the luminance they bring.
            double e[3] = {0.0, 0.0, 0.0}, dir[3] = {0.0, 0.0, 0.0}, total = 0.0;
            for (uint32_t k = begin; k < end; ++k) {
                const uint8_t* entry = c.mEntries.mpData + size_t(k) * 16;
                float rgb[3];
                if (!ExitanceOf(inputList, Read<uint32_t>(entry, 0), Read<uint32_t>(entry, 4), rgb)) continue;
                const float w = Read<float>(entry, 8);
                // Luminance decides how strongly a source pulls the texel's main direction, so a
                // bright source outweighs a dim one with the same form factor.
                const double lum = w * (0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]);
                for (int32_t ch = 0; ch < 3; ++ch) {
                    e[ch] += double(w) * rgb[ch];
                    dir[ch] += lum * double(int8_t(entry[12 + ch])) / 127.0;
                }
                // The magnitude is summed, so negative light cannot shrink the total and make the
                // result look more directional than it is.
                total += std::abs(lum);
            }
            uint8_t* px = static_cast<uint8_t*>(output.mpIrradiance) + size_t(y) * output.mPitch + size_t(x) * 4;
            for (int32_t ch = 0; ch < 3; ++ch)
                px[ch] = ToByte(float(e[ch]) * scale);
            px[3] = 255;
            if (output.mpDirection) {
                const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                uint8_t* d = static_cast<uint8_t*>(output.mpDirection) + size_t(y) * output.mPitch + size_t(x) * 4;
                for (int32_t ch = 0; ch < 3; ++ch)
                    d[ch] = ToByte(len > 1e-12 ? float(0.5 + 0.5 * dir[ch] / len) : 0.5f);
                // How directional the light is: 1 from one way, 0 from all
                // round (or none at all). A stored direction is unit to its
                // bytes' rounding (within 0.7%), so light from one way gives
                // 253 to 255; a per-entry length would make it exact at a
                // fifth more solve time.
                d[3] = ToByte(len > 1e-12 && total > 1e-12 ? float(std::min(len / total, 1.0)) : 0.0f);
            }
        }
    if (persistent) {
        Write<uint32_t>(persistent, 0, kPersistentMagic);
        // Counts the solves made with this persistent data; the solve itself keeps no other state
        // between calls.
        Write<uint32_t>(persistent, 4, Read<uint32_t>(persistent, 4) + 1);
    }
    return true;
}

bool DoResampleBounce(const void* core, void*, void* bounce, const void* irradiance, int32_t width, int32_t height,
                      uint32_t pitch, int32_t format, float scale, float, float blend) {
    Core c;
    // The image must have exactly the core's output size, since the bounce table holds texel
    // numbers in that grid. A scale of zero, below zero or NaN is refused because it is divided by
    // below.
    if (!ReadCore(core, &c) || !IsBuffer(bounce, kBounceMagic) || CountOf(bounce) != c.mClusters || !irradiance ||
        format != eOutput_Rgba8 || width != int32_t(c.mWidth) || height != int32_t(c.mHeight) ||
        pitch < c.mWidth * 4 || !(scale > 0.0f))
        return false;
    float* out = Entries(bounce);
    const float b = std::clamp(blend, 0.0f, 1.0f);
    for (uint32_t k = 0; k < c.mClusters; ++k) {
        const int32_t t = Read<int32_t>(c.mBounce.mpData, size_t(k) * 4);
        for (int32_t ch = 0; ch < 3; ++ch) {
            float v = 0.0f;
            if (t >= 0) {
                // A texel number splits into row and column by the width: texel 13 in a width of 5
                // is row 2, column 3.
                const auto* px = static_cast<const uint8_t*>(irradiance) + size_t(uint32_t(t) / c.mWidth) * pitch +
                                 size_t(uint32_t(t) % c.mWidth) * 4;
                // Turns the stored byte back into irradiance: 128 at scale 0.5 is about 0.502 /
                // 0.5 = 1.004.
                v = float(px[ch]) / 255.0f / scale;
            }
            // Moves the old value towards the new one, so bounced light settles over several
            // calls. From 0.4 towards 1.0 at blend 0.25 it becomes 0.3 + 0.25 = 0.55; blend 1
            // replaces it. Clusters without a bounce texel fade towards 0.
            out[size_t(k) * 4 + ch] = out[size_t(k) * 4 + ch] * (1.0f - b) + v * b;
        }
        out[size_t(k) * 4 + 3] = 1.0f;
    }
    return true;
}

bool SolveEntireProbeSetTask(const void* probeCore, const void* const* inputList, int32_t format, void* outputA,
                             void* outputB, float scale, float) {
    ProbeCore p;
    // Both outputs are required: the first needs 64 bytes a probe, as GetProbeSetOutputSize
    // reports, the second 48.
    if (!ReadProbeCore(probeCore, &p) || !inputList || format != eOutput_ProbeFloat || !outputA || !outputB) return false;
    for (uint32_t i = 0; i < p.mProbes; ++i) {
        const uint32_t begin = Read<uint32_t>(p.mOffsets.mpData, size_t(i) * 4);
        const uint32_t end = Read<uint32_t>(p.mOffsets.mpData, size_t(i) * 4 + 4);
        double sh[4][3] = {};
        for (uint32_t k = begin; k < end; ++k) {
            const uint8_t* entry = p.mEntries.mpData + size_t(k) * 24;
            float rgb[3];
            if (!ExitanceOf(inputList, Read<uint32_t>(entry, 0), Read<uint32_t>(entry, 4), rgb)) continue;
            // Each entry carries one weight for each of the four SH coefficients, and the weight
            // applies to all three colour channels. Entries of a missing system are skipped, so
            // its light just drops out.
            for (int32_t b = 0; b < 4; ++b) {
                const float w = Read<float>(entry, 8 + size_t(b) * 4);
                for (int32_t ch = 0; ch < 3; ++ch)
                    sh[b][ch] += double(w) * rgb[ch];
            }
        }
        float a[16], bOut[12];
        for (int32_t b = 0; b < 4; ++b) {
            for (int32_t ch = 0; ch < 3; ++ch) {
                // The same coefficients in two layouts: four floats each with the last set to 1,
                // and three floats tightly packed. Coefficient 2 green sits at float 9 of the
                // first and float 7 of the second.
                a[b * 4 + ch] = float(sh[b][ch]) * scale;
                bOut[b * 3 + ch] = float(sh[b][ch]) * scale;
            }
            a[b * 4 + 3] = 1.0f;
        }
        std::memcpy(static_cast<uint8_t*>(outputA) + size_t(i) * 64, a, sizeof a);
        std::memcpy(static_cast<uint8_t*>(outputB) + size_t(i) * 48, bOut, sizeof bOut);
    }
    return true;
}

}  // namespace gi
