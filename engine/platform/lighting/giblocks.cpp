// The kit's block layouts, their binding in place and the block builder.
#include "platform/lighting/giblocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gi {
namespace {

// Packs the first character into the lowest byte, so a little-endian machine stores the tag in
// reading order: 'Q','G','R','C' gives 0x43524751. The uint8_t casts keep a negative char from
// spilling sign bits into the other three.
constexpr uint32_t Magic(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Rows are indexed by block kind, so their order must follow the eBlock enumeration. Descriptors
// sit 16 bytes apart and the last one ends where the header does, as 96 + 16 = 112 in the first
// row. The last row has no sub-blocks.
const BlockLayout kLayouts[eBlockKindCount] = {
    {Magic('Q', 'G', 'R', 'C'), 112, 4, {48, 64, 80, 96, 0},
     {Magic('R', 'C', 'D', 'P'), Magic('R', 'C', 'T', 'O'), Magic('R', 'C', 'T', 'E'), Magic('R', 'C', 'B', 'T'), 0},
     {8, 4, 16, 4, 0}},
    {Magic('Q', 'G', 'I', 'W'), 80, 4, {16, 32, 48, 64, 0},
     {Magic('I', 'W', 'P', 'S'), Magic('I', 'W', 'N', 'M'), Magic('I', 'W', 'C', 'L'), Magic('I', 'W', 'X', 'X'), 0},
     {16, 16, 16, 16, 0}},
    {Magic('Q', 'G', 'C', 'M'), 48, 2, {16, 32, 0, 0, 0}, {Magic('C', 'M', 'I', 'X'), Magic('C', 'M', 'M', 'T'), 0, 0, 0},
     {4, 48, 0, 0, 0}},
    {Magic('Q', 'G', 'P', 'S'), 208, 5, {128, 144, 160, 176, 192},
     {Magic('P', 'S', 'P', 'S'), Magic('P', 'S', 'D', 'P'), Magic('P', 'S', 'O', 'F'), Magic('P', 'S', 'E', 'N'),
      Magic('P', 'S', 'X', 'X')},
     {16, 8, 4, 24, 16}},
    {Magic('Q', 'G', 'P', 'V'), 16, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};

// Goes through memcpy so that the offset needs no alignment. Nothing grows here: offset +
// sizeof(T) must already lie inside the vector.
template <class T>
void Put(std::vector<uint8_t>& v, size_t offset, const T& value) {
    std::memcpy(v.data() + offset, &value, sizeof(T));
}

// Lays out a block: the header, then each sub-block (a head and its payload)
// at the next 16-byte boundary, its length in its descriptor.
class BlockWriter {
public:
    explicit BlockWriter(int32_t kind) : mLayout(GetBlockLayout(kind)), mBytes(size_t(mLayout.mHeaderBytes), 0) {
        Put(mBytes, 0, mLayout.mMagic);
        Put(mBytes, 4, kBlockVersion);
    }
    // T sets how many bytes are written, which is why callers spell it out, as in Field<uint64_t>.
    template <class T>
    void Field(size_t offset, const T& value) {
        Put(mBytes, offset, value);
    }
    // Payload of `count` entries of the layout's stride for sub-block `index`
    // (sub-blocks in order; one not added stays absent).
    uint8_t* Sub(int32_t index, uint32_t count) {
        // The returned pointer lasts only until the next Sub or Finish, since either may
        // reallocate the bytes; fill one payload before asking for the next. A count of 0 still
        // writes a head and a nonzero length, so an empty sub-block differs from an absent one.
        const uint32_t stride = mLayout.mSubStride[index];
        const size_t start = (mBytes.size() + 15) & ~size_t(15);
        const size_t length = sizeof(SubBlockHead) + size_t(count) * stride;
        mBytes.resize(start + length, 0);
        const SubBlockHead head{mLayout.mSubMagic[index], kBlockVersion, count, stride};
        Put(mBytes, start, head);
        // The length covers head and payload but not the padding in front of the next sub-block.
        // The address half of the descriptor stays zero until BindBlock fills it.
        Put(mBytes, size_t(mLayout.mDescriptors[index]) + 8, int32_t(length));
        return mBytes.data() + start + sizeof(SubBlockHead);
    }
    // Pads the tail to 16 bytes without touching any length; BindBlock accepts that rounded size.
    // The bytes are moved out, so the writer is spent afterwards.
    std::vector<uint8_t> Finish() {
        mBytes.resize((mBytes.size() + 15) & ~size_t(15), 0);
        return std::move(mBytes);
    }

private:
    const BlockLayout& mLayout;
    std::vector<uint8_t> mBytes;
};

template <class T>
void Set(uint8_t* p, size_t offset, const T& value) {
    std::memcpy(p + offset, &value, sizeof(T));
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The unoccluded form factor from a cluster to a receiving point, and the
// direction towards the cluster.
float FormFactor(const BuildCluster& c, const float* p, const float* n, float dir[3], float* solidAngle) {
    float d[3] = {c.mCentre[0] - p[0], c.mCentre[1] - p[1], c.mCentre[2] - p[2]};
    const float r2 = Dot(d, d);
    const float r = std::sqrt(r2);
    // A point on the cluster's centre has no direction; leaving here avoids the division by zero,
    // with dir and solidAngle unwritten.
    if (r <= 1e-6f) return 0.0f;
    for (int32_t i = 0; i < 3; ++i)
        dir[i] = d[i] / r;
    // dir points at the cluster, so the sign is flipped to get the cosine on its side. Clusters
    // send light from their front only.
    const float cosSource = -Dot(c.mNormal, dir);
    if (cosSource <= 0.0f) return 0.0f;
    *solidAngle = c.mArea * cosSource / (r2 + c.mArea / 3.14159265f);
    // A null normal means a receiver open to all directions, as the probes are. solidAngle is
    // already set by now, even if the receiver faces away and the result is 0.
    const float cosReceiver = n ? Dot(n, dir) : 1.0f;
    if (cosReceiver <= 0.0f) return 0.0f;
    // Adding the area to pi * r2 keeps the factor bounded close up. Area 1 at distance 1, both
    // sides facing: 1 / (3.1416 + 1) = 0.241.
    return c.mArea * cosReceiver * cosSource / (3.14159265f * r2 + c.mArea);
}

// Maps -1..1 to -127..127, so -128 never occurs and both signs have the same scale; 0.5 becomes
// 64.
int8_t Snorm(float v) { return int8_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f)); }

}  // namespace

// A kind out of range gets the visibility layout, which has no sub-blocks, so the table is never
// indexed outside its rows.
const BlockLayout& GetBlockLayout(int32_t kind) {
    return kLayouts[kind >= 0 && kind < eBlockKindCount ? kind : eBlock_Visibility];
}

// Sub-blocks carry no stored offsets: their places follow from the lengths in descriptor order.
// With an aligned base, a 48-byte header and lengths 28 and 60, they span 48..76 and 80..140, and
// a size of 140 or 144 is accepted. Lengths are left intact, so a block copied elsewhere can be
// bound again. Each descriptor must lie within the header.
bool BindBlock(uint8_t* data, int64_t size, int32_t headerBytes, const int32_t* descriptors, int32_t count) {
    if (!data || size < headerBytes || headerBytes < 0) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(data);
    uint64_t cursor = uint64_t(headerBytes);  // offsets from the block's start
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        int32_t length;
        std::memcpy(&length, data + descriptors[i] + 8, sizeof length);
        uintptr_t address = 0;
        if (length >= 1) {
            // Rounds the absolute address rather than the offset, so the payload is aligned in
            // memory; the result therefore depends on where the block itself lies.
            const uint64_t start = ((uint64_t(base) + cursor + 15) & ~uint64_t(15)) - uint64_t(base);
            const uint64_t end = start + uint64_t(length);
            if (end > uint64_t(size)) {
                ok = false;
                break;
            }
            address = base + uintptr_t(start);
            cursor = end;
        }
        // A length below 1 stores a null address and leaves the cursor where it was, which is how
        // an absent sub-block reads.
        std::memcpy(data + descriptors[i], &address, sizeof address);
    }
    if (ok) {
        // The sub-blocks must account for the whole size, give or take the tail padding; leftover
        // bytes refuse the block as an overrun does.
        const uint64_t rounded = (cursor + 15) & ~uint64_t(15);
        ok = cursor == uint64_t(size) || rounded == uint64_t(size);
    }
    if (!ok) {
        // Earlier passes may have stored addresses already, so all of them are cleared and a
        // refused block keeps no half-finished binding.
        for (int32_t i = 0; i < count; ++i) {
            const uintptr_t none = 0;
            std::memcpy(data + descriptors[i], &none, sizeof none);
        }
    }
    return ok;
}

bool BindBlock(uint8_t* data, int64_t size, const BlockLayout& layout) {
    return BindBlock(data, size, layout.mHeaderBytes, layout.mDescriptors, layout.mSubBlockCount);
}

bool AcceptVisibilityBlock(const uint8_t* data, int64_t size) {
    // Tested before the cast to size_t, which would turn a negative size into a huge one.
    if (size < 0) return false;
    const int64_t own = GetPrecomputedVisibilityDataSize(data, size_t(size));
    // The block's own size may be given exact or padded: 21 matches a size of 21 or 32.
    return own >= 0 && (own == size || ((own + 15) & ~int64_t(15)) == size);
}

// Result s belongs to systems[s]. Each system lists all systems, itself included, as dependencies,
// so a dependency index in an entry is simply the position in `systems`. The work grows with used
// texels times the clusters of all systems.
std::vector<BuiltSystem> BuildSystems(const std::vector<BuildSystem>& systems) {
    std::vector<BuiltSystem> out(systems.size());
    const uint32_t deps = uint32_t(systems.size());
    for (size_t s = 0; s < systems.size(); ++s) {
        const BuildSystem& sys = systems[s];
        const uint32_t clusters = uint32_t(sys.mClusters.size());
        uint32_t points = 0;
        for (const BuildCluster& c : sys.mClusters)
            points += uint32_t(c.mPoints.size());

        BlockWriter ws(eBlock_InputWorkspace);
        ws.Field<uint64_t>(8, sys.mId);
        uint8_t* pos = ws.Sub(0, points);
        // Points are flattened cluster by cluster. Positions, normals and the ranges in the
        // cluster table must follow this same order to stay matched.
        uint32_t k = 0;
        for (const BuildCluster& c : sys.mClusters)
            for (const BuildPoint& p : c.mPoints) {
                const float v[4] = {p.mPosition[0], p.mPosition[1], p.mPosition[2], 1.0f};
                std::memcpy(pos + size_t(k++) * 16, v, 16);
            }
        uint8_t* nrm = ws.Sub(1, points);
        k = 0;
        for (const BuildCluster& c : sys.mClusters)
            for (const BuildPoint& p : c.mPoints) {
                const float v[4] = {p.mNormal[0], p.mNormal[1], p.mNormal[2], 0.0f};
                std::memcpy(nrm + size_t(k++) * 16, v, 16);
            }
        uint8_t* cl = ws.Sub(2, clusters);
        uint32_t first = 0;
        for (uint32_t c = 0; c < clusters; ++c) {
            // First point and point count: two clusters of 4 points give (0, 4) and (4, 4). The
            // other 8 bytes of the entry stay zero.
            Set<uint32_t>(cl, size_t(c) * 16, first);
            Set<uint32_t>(cl, size_t(c) * 16 + 4, uint32_t(sys.mClusters[c].mPoints.size()));
            first += uint32_t(sys.mClusters[c].mPoints.size());
        }
        out[s].mInputWorkspace = ws.Finish();

        BlockWriter cm(eBlock_ClusterMaterial);
        cm.Field<uint64_t>(8, sys.mId);
        // At least one material is written, a default one if need be, so the clamp below has a
        // valid range and each cluster index names an entry. With 3 materials, -1 becomes 0 and 7
        // becomes 2.
        const uint32_t materials = uint32_t(std::max<size_t>(sys.mMaterials.size(), 1));
        uint8_t* index = cm.Sub(0, clusters);
        for (uint32_t c = 0; c < clusters; ++c)
            Set<uint32_t>(index, size_t(c) * 4,
                          uint32_t(std::clamp<int32_t>(sys.mClusters[c].mMaterial, 0, int32_t(materials) - 1)));
        uint8_t* mats = cm.Sub(1, materials);
        for (uint32_t m = 0; m < materials; ++m) {
            const BuildMaterial bm = m < sys.mMaterials.size() ? sys.mMaterials[m] : BuildMaterial();
            std::memcpy(mats + size_t(m) * 48, bm.mInstance.mBytes, 16);
            std::memcpy(mats + size_t(m) * 48 + 16, bm.mMesh.mBytes, 16);
            std::memcpy(mats + size_t(m) * 48 + 32, bm.mMaterial.mBytes, 16);
        }
        out[s].mClusterMaterial = cm.Finish();

        // Texel entries from every cluster of every system.
        const uint32_t texels = uint32_t(sys.mWidth) * uint32_t(sys.mHeight);
        // One more offset than texels: the entries of texel t run from offsets[t] up to offsets[t
        // + 1]. Counts of 2, 0 and 3 give 0, 2, 2, 5, so an unused texel is an empty range.
        std::vector<uint32_t> offsets(texels + 1, 0);
        std::vector<uint8_t> entries;
        for (uint32_t t = 0; t < texels; ++t) {
            offsets[t] = uint32_t(entries.size() / 16);
            if (t >= sys.mTexels.size() || !sys.mTexels[t].mbUsed) continue;
            const BuildTexel& tx = sys.mTexels[t];
            for (uint32_t d = 0; d < deps; ++d)
                for (size_t c = 0; c < systems[d].mClusters.size(); ++c) {
                    float dir[3], omega = 0.0f;
                    const float f = FormFactor(systems[d].mClusters[c], tx.mPosition, tx.mNormal, dir, &omega);
                    // Drops clusters that face away or add next to nothing, which keeps the entry
                    // list short.
                    if (f <= 1e-7f) continue;
                    // Entry layout: dependency index, cluster index, form factor, then the
                    // direction as three signed bytes; byte 15 stays zero.
                    uint8_t e[16] = {};
                    Set<uint32_t>(e, 0, d);
                    Set<uint32_t>(e, 4, uint32_t(c));
                    Set<float>(e, 8, f);
                    for (int32_t i = 0; i < 3; ++i)
                        e[12 + i] = uint8_t(Snorm(dir[i]));
                    entries.insert(entries.end(), e, e + 16);
                }
        }
        offsets[texels] = uint32_t(entries.size() / 16);
        BlockWriter core(eBlock_RadSystemCore);
        core.Field<uint64_t>(8, sys.mId);
        core.Field<uint32_t>(16, uint32_t(sys.mWidth));
        core.Field<uint32_t>(20, uint32_t(sys.mHeight));
        core.Field<uint32_t>(24, clusters);
        uint8_t* dp = core.Sub(0, deps);
        for (uint32_t d = 0; d < deps; ++d)
            Set<uint64_t>(dp, size_t(d) * 8, systems[d].mId);
        std::memcpy(core.Sub(1, texels + 1), offsets.data(), offsets.size() * 4);
        uint8_t* ep = core.Sub(2, uint32_t(entries.size() / 16));
        // An empty vector may hand out a null pointer, which memcpy must not get even for zero
        // bytes. The sub-block is still present with count 0.
        if (!entries.empty()) std::memcpy(ep, entries.data(), entries.size());
        // The texel whose light each cluster sends on, or -1 where the system names none.
        uint8_t* bt = core.Sub(3, clusters);
        for (uint32_t c = 0; c < clusters; ++c)
            Set<int32_t>(bt, size_t(c) * 4, c < sys.mBounceTexel.size() ? sys.mBounceTexel[c] : -1);
        out[s].mRadSystemCore = core.Finish();

        // Built by hand, as this kind has no sub-blocks: a 16-byte header, then one byte of 255
        // per cluster. The size field leaves out the padding: 5 clusters record 21 while the
        // vector grows to 32.
        std::vector<uint8_t> vis(16 + clusters, 255);
        Put(vis, 0, GetBlockLayout(eBlock_Visibility).mMagic);
        Put(vis, 4, kBlockVersion);
        Put(vis, 8, uint32_t(16 + clusters));
        Put(vis, 12, clusters);
        vis.resize((vis.size() + 15) & ~size_t(15), 0);
        out[s].mVisibility = std::move(vis);
    }
    return out;
}

// Entries name systems by position in `systems`, so the dependency list written below must keep
// that order. Offsets work as in BuildSystems, with probes in place of texels.
std::vector<uint8_t> BuildProbeSetCore(const BuildProbeSet& set, const std::vector<BuildSystem>& systems) {
    const uint32_t probes = uint32_t(set.mProbes.size());
    std::vector<uint32_t> offsets(probes + 1, 0);
    std::vector<uint8_t> entries;
    for (uint32_t i = 0; i < probes; ++i) {
        offsets[i] = uint32_t(entries.size() / 24);
        for (uint32_t d = 0; d < systems.size(); ++d)
            for (size_t c = 0; c < systems[d].mClusters.size(); ++c) {
                float dir[3], omega = 0.0f;
                // The form factor serves only as a facing test here; the weights come from omega,
                // which is set whenever the result is positive.
                if (FormFactor(systems[d].mClusters[c], set.mProbes[i].mPosition, nullptr, dir, &omega) <= 0.0f ||
                    omega <= 1e-7f)
                    continue;
                // The first two bands of real spherical harmonics, in the order constant, y, z, x.
                const float basis[4] = {0.282095f, 0.488603f * dir[1], 0.488603f * dir[2], 0.488603f * dir[0]};
                uint8_t e[24] = {};
                Set<uint32_t>(e, 0, d);
                Set<uint32_t>(e, 4, uint32_t(c));
                // Weights fill bytes 8 to 23. An omega of 0.314 straight up the y axis gives about
                // 0.028, 0.049, 0, 0.
                for (int32_t b = 0; b < 4; ++b)
                    Set<float>(e, 8 + size_t(b) * 4, omega / 3.14159265f * basis[b]);
                entries.insert(entries.end(), e, e + 24);
            }
    }
    offsets[probes] = uint32_t(entries.size() / 24);
    BlockWriter w(eBlock_ProbeSetCore);
    w.Field<uint32_t>(8, probes);
    w.Field<uint32_t>(12, probes * 64);
    uint8_t* pos = w.Sub(0, probes);
    for (uint32_t i = 0; i < probes; ++i) {
        const float v[4] = {set.mProbes[i].mPosition[0], set.mProbes[i].mPosition[1], set.mProbes[i].mPosition[2], 1.0f};
        std::memcpy(pos + size_t(i) * 16, v, 16);
    }
    uint8_t* dp = w.Sub(1, uint32_t(systems.size()));
    for (size_t d = 0; d < systems.size(); ++d)
        Set<uint64_t>(dp, d * 8, systems[d].mId);
    std::memcpy(w.Sub(2, probes + 1), offsets.data(), offsets.size() * 4);
    uint8_t* ep = w.Sub(3, uint32_t(entries.size() / 24));
    if (!entries.empty()) std::memcpy(ep, entries.data(), entries.size());
    // The layout's fifth sub-block is never added, so its length stays 0 and BindBlock gives it a
    // null address.
    return w.Finish();
}

// Patch i becomes cluster i and texel i, and that shared index ties the three lists together.
BuildSystem MakeTriangleSystem(uint64_t id, const std::vector<TrianglePatch>& patches,
                               const std::vector<BuildMaterial>& materials) {
    BuildSystem s;
    s.mId = id;
    s.mMaterials = materials;
    const int32_t n = int32_t(patches.size());
    // A nearly square grid with room for every patch: 5 patches give width 3 and height (5 + 2) /
    // 3 = 2, leaving one texel over. No patches still give a 1 by 1 grid.
    s.mWidth = std::max(1, int32_t(std::ceil(std::sqrt(double(std::max(n, 1))))));
    s.mHeight = std::max(1, (n + s.mWidth - 1) / s.mWidth);
    s.mTexels.resize(size_t(s.mWidth) * size_t(s.mHeight));
    for (int32_t i = 0; i < n; ++i) {
        const TrianglePatch& t = patches[size_t(i)];
        BuildCluster c;
        float e1[3], e2[3], cr[3];
        for (int32_t k = 0; k < 3; ++k) {
            c.mCentre[k] = (t.mCorners[0][k] + t.mCorners[1][k] + t.mCorners[2][k]) / 3.0f;
            e1[k] = t.mCorners[1][k] - t.mCorners[0][k];
            e2[k] = t.mCorners[2][k] - t.mCorners[0][k];
        }
        // The corner order decides the front side: (0,0,0), (0,0,1), (1,0,0) gives the normal
        // (0,1,0) and an area of 0.5.
        cr[0] = e1[1] * e2[2] - e1[2] * e2[1];
        cr[1] = e1[2] * e2[0] - e1[0] * e2[2];
        cr[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const float len = std::sqrt(Dot(cr, cr));
        c.mArea = 0.5f * len;
        // A triangle without area gets the +y normal instead of a division by zero; its zero area
        // makes its form factor 0, so it sends no light.
        for (int32_t k = 0; k < 3; ++k)
            c.mNormal[k] = len > 0.0f ? cr[k] / len : (k == 1 ? 1.0f : 0.0f);
        c.mMaterial = t.mMaterial;
        BuildPoint centre{};
        for (int32_t k = 0; k < 3; ++k) {
            centre.mPosition[k] = c.mCentre[k];
            centre.mNormal[k] = c.mNormal[k];
        }
        c.mPoints.push_back(centre);
        // Three more points halfway from the centre to each corner, all inside the triangle and
        // sharing its normal, for four per cluster.
        for (const auto& corner : t.mCorners) {
            BuildPoint p = centre;
            for (int32_t k = 0; k < 3; ++k)
                p.mPosition[k] = 0.5f * (c.mCentre[k] + corner[k]);
            c.mPoints.push_back(p);
        }
        BuildTexel& tx = s.mTexels[size_t(i)];
        for (int32_t k = 0; k < 3; ++k) {
            // Just off the surface, so the patch does not see itself edge-on.
            tx.mPosition[k] = c.mCentre[k] + c.mNormal[k] * 1e-3f;
            tx.mNormal[k] = c.mNormal[k];
        }
        tx.mbUsed = true;
        s.mBounceTexel.push_back(i);
        // Must come last, because the move empties c and the texel above still reads from it.
        s.mClusters.push_back(std::move(c));
    }
    return s;
}

}  // namespace gi
