// The indirect-lighting kit: binding blocks in place, refusing blocks that
// are not ours, direct lighting against the analytic irradiance, the bounce a
// white wall adds, material changes, the direction image's direction and
// directionality, and the same bytes on every run.
#include "platform/lighting/gikit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/lighting/giblocks.h"
#include "platform/lighting/gitest.h"

namespace {

// A 16-byte aligned copy of a block, bound in place.
struct AlignedBlock {
    uint8_t* mpData = nullptr;
    // The byte count before rounding. Binding compares it with the total computed from the block's
    // lengths, so it must not be the allocated size.
    size_t mSize = 0;
    AlignedBlock() = default;
    explicit AlignedBlock(const std::vector<uint8_t>& bytes) : mSize(bytes.size()) {
        // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
        // The bytes past mSize are left unset.
        mpData = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 15) & ~size_t(15)));
        std::memcpy(mpData, bytes.data(), bytes.size());
    }
    // Not copyable: the destructor frees mpData, and binding writes addresses of this very
    // allocation into the block, which would be wrong in a copy.
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    ~AlignedBlock() { std::free(mpData); }
};

// One built system with everything needed to light and solve it: bound copies of its blocks, the
// run-time buffers and the material workspace. A frame is Light, then Solve. Solve takes the input
// lighting of all systems, so with several of them each one is lit before any is solved.
struct KitSystem {
    std::unique_ptr<AlignedBlock> mCore, mInput, mMaterial, mVisibility;
    // Owns the memory behind the mp pointers below, apart from the blocks. A pointer such as
    // mpInput, when handed to another system's Solve, is valid only while this object lives.
    std::vector<std::unique_ptr<uint8_t[], void (*)(void*)>> mOwned;
    void *mpIncident = nullptr, *mpInput = nullptr, *mpBounce = nullptr, *mpAlbedo = nullptr,
         *mpEmissive = nullptr, *mpTransparency = nullptr, *mpMaterials = nullptr, *mpPersistent = nullptr;
    std::vector<uint8_t> mScratch;

    // Returns 16-byte aligned memory of at least 16 bytes, so a size of 0 still gives a usable
    // pointer. The 0xCD fill makes a buffer whose creation leaves bytes unset show up as odd
    // values, where zeroed memory would hide it. The deleter is free, to match aligned_alloc.
    void* Take(size_t size) {
        void* p = std::aligned_alloc(16, (std::max<size_t>(size, 16) + 15) & ~size_t(15));
        std::memset(p, 0xCD, size);
        mOwned.emplace_back(static_cast<uint8_t*>(p), &std::free);
        return p;
    }

    // The order matters. Blocks are bound first because the size and creation calls read them.
    // Materials are made dynamic before their colours are set, and the albedo, emissive and
    // transparency buffers are filled last, from those colours. The checks are EXPECT because
    // gtest's ASSERT can't be used in a constructor.
    explicit KitSystem(const gi::BuiltSystem& built) {
        mCore = std::make_unique<AlignedBlock>(built.mRadSystemCore);
        mInput = std::make_unique<AlignedBlock>(built.mInputWorkspace);
        mMaterial = std::make_unique<AlignedBlock>(built.mClusterMaterial);
        mVisibility = std::make_unique<AlignedBlock>(built.mVisibility);
        EXPECT_TRUE(gi::BindBlock(mCore->mpData, int64_t(mCore->mSize), gi::GetBlockLayout(gi::eBlock_RadSystemCore)));
        EXPECT_TRUE(gi::BindBlock(mInput->mpData, int64_t(mInput->mSize), gi::GetBlockLayout(gi::eBlock_InputWorkspace)));
        EXPECT_TRUE(
            gi::BindBlock(mMaterial->mpData, int64_t(mMaterial->mSize), gi::GetBlockLayout(gi::eBlock_ClusterMaterial)));
        EXPECT_TRUE(gi::AcceptVisibilityBlock(mVisibility->mpData, int64_t(mVisibility->mSize)));
        const void* ws = mInput->mpData;
        mpIncident = gi::CreateIncidentLightingBuffer(Take(gi::CalcIncidentLightingBufferSize(ws, 0)), ws, 0);
        mpInput = gi::CreateInputLightingBuffer(Take(gi::CalcInputLightingBufferSize(ws, 0)), ws, 0);
        mpBounce = gi::CreateBounceBuffer(Take(gi::CalcBounceBufferSize(ws, 0)), ws, 0);
        mpAlbedo = gi::CreateAlbedoBuffer(Take(gi::CalcAlbedoBufferSize(ws)), ws);
        mpEmissive = gi::CreateEmissiveBuffer(Take(gi::CalcEmissiveBufferSize(ws)), ws);
        mpTransparency = gi::CreateTransparencyBuffer(Take(gi::CalcTransparencyBufferSize(ws)), ws);
        mpMaterials = gi::CreateDynamicMaterialWorkspace(
            Take(gi::CalcDynamicMaterialWorkspaceSize(mMaterial->mpData)), mMaterial->mpData);
        mpPersistent = Take(gi::CalcRequiredPersistentDataSize(mCore->mpData));
        // No creation call sets up the persistent data, so the 0xCD fill from Take is replaced by
        // zeros here. The first solve then starts from an empty history.
        std::memset(mpPersistent, 0, gi::CalcRequiredPersistentDataSize(mCore->mpData));
        mScratch.resize(gi::CalcMaterialGuidsLookupWorkspaceSize(mMaterial->mpData));
        const gi::Guid any = gi::Guid::Any();
        // The wildcard in all three places has to match at least one material, hence a result
        // above 0.
        EXPECT_GT(gi::InitialiseMaterialAlbedoAsDynamic(mpMaterials, any, any, any, mScratch.data(), mScratch.size()), 0);
        gi::InitialiseMaterialEmissiveAsDynamic(mpMaterials, any, any, any, mScratch.data(), mScratch.size());
        gi::InitialiseMaterialTransparencyAsDynamic(mpMaterials, any, any, any, mScratch.data(), mScratch.size());
        SetAlbedo(any, 0.5f);
        const float black[4] = {0, 0, 0, 1};
        gi::SetMaterialEmissiveColour(mpMaterials, any, any, any, black, mScratch.data(), mScratch.size());
        gi::SetMaterialTransparency(mpMaterials, any, any, any, 1.0f, mScratch.data(), mScratch.size());
        EXPECT_TRUE(gi::InitialiseAlbedoBufferFromMaterialWorkspace(mpMaterials, mMaterial->mpData, mpAlbedo));
        EXPECT_TRUE(gi::InitialiseEmissiveBufferFromMaterialWorkspace(mpMaterials, mMaterial->mpData, mpEmissive));
        EXPECT_TRUE(gi::InitialiseTransparencyBufferFromMaterialWorkspace(mpMaterials, mMaterial->mpData, mpTransparency));
    }
    // Changes the material workspace only. The albedo buffer that the lighting reads follows at
    // the next Light, or in the constructor through the initialisation that comes after this call.
    void SetAlbedo(const gi::Guid& material, float grey) {
        const float c[4] = {grey, grey, grey, 1.0f};
        gi::SetMaterialAlbedoColour(mpMaterials, gi::Guid::Any(), gi::Guid::Any(), material, c, mScratch.data(),
                                    mScratch.size());
    }
    // One frame's input lighting of this system.
    void Light(const std::vector<gi::LightRecord>& lights) {
        // Carries albedo changes made since the last frame into the buffer. Emissive colours have
        // no such step here, so a test that changes them calls UpdateEmissiveBuffer itself.
        if (gi::IsAlbedoChanged(mpMaterials)) gi::UpdateAlbedoBuffer(mpMaterials, mMaterial->mpData, mpAlbedo);
        // The kit takes an array of pointers. They point into `lights`, which outlives the calls
        // below. An empty list is a valid input: the direction test lights its system with
        // emission alone.
        std::vector<const gi::LightRecord*> pointers;
        for (const auto& l : lights)
            pointers.push_back(&l);
        std::vector<uint8_t> scratch(gi::CalcDirectInputLightingScratchSize(pointers.data(), int32_t(pointers.size())));
        gi::DirectInputLightingParameters p;
        p.mpInputWorkspace = mInput->mpData;
        p.mppLights = pointers.data();
        p.mLightCount = int32_t(pointers.size());
        p.mpIncidentLighting = mpIncident;
        // ASSERT leaves this function and not the calling test, which goes on with the old input
        // lighting after the failure is recorded.
        ASSERT_TRUE(gi::DoDirectInputLighting(p, scratch.data(), scratch.size()));
        const float scale[4] = {0.9f, 0.9f, 0.9f, 0.9f};
        // Turns the fresh incident light, the bounce left by the last Solve and the material
        // buffers into mpInput, the buffer that the solves read. It therefore has to follow the
        // direct lighting.
        ASSERT_TRUE(gi::DoIndirectInputLightingInternal(mInput->mpData, mpIncident, mpBounce, mpAlbedo, mpEmissive,
                                                        mpTransparency, mpInput, scale));
    }
    // The solve from all systems' input lighting; the bounce refreshed.
    std::vector<uint8_t> Solve(const std::vector<const void*>& all) {
        int32_t w = 0, h = 0;
        EXPECT_TRUE(gi::GetOutputSize(mCore->mpData, &w, &h));
        // Holds two RGBA8 images one after the other, 4 bytes per texel each: irradiance in the
        // first half, direction in the second. For a 1 x 1 output that is 8 bytes, with the
        // direction in bytes 4 to 7.
        std::vector<uint8_t> images(size_t(w) * size_t(h) * 8, 0);
        std::vector<const void*> list(size_t(gi::GetInputWorkspaceListLength(mCore->mpData)));
        // The core knows which systems it receives light from. This picks their buffers out of
        // `all`, in the order the solve expects, into a list whose length the core gives.
        gi::PrepareInputLightingList(mCore->mpData, all.data(), int32_t(all.size()), list.data());
        gi::IrradianceOutput out;
        out.mpIrradiance = images.data();
        out.mpDirection = images.data() + size_t(w) * size_t(h) * 4;
        out.mPitch = uint32_t(w) * 4;
        EXPECT_TRUE(gi::SolveIrradianceTask(mCore->mpData, list.data(), mpPersistent, gi::eOutput_Rgba8, 1.0f, 0.125f, out));
        // Writes the irradiance just solved back to mpBounce, from where the next Light takes it.
        // Each further frame thus adds one more reflection.
        EXPECT_TRUE(gi::DoResampleBounce(mCore->mpData, mpPersistent, mpBounce, images.data(), w, h, out.mPitch,
                                         gi::eOutput_Rgba8, 1.0f, 0.125f, 1.0f));
        return images;
    }
};

using gitest::Square;

// A 4 x 4 floor at y = 0 facing up (v cross u points along +y).
std::vector<gi::TrianglePatch> Floor(int32_t n) {
    const float c[3] = {-2, 0, -2}, u[3] = {0, 0, 4}, v[3] = {4, 0, 0};
    return Square(c, u, v, n, 0);
}

gi::LightRecord PointLight(float x, float y, float z, float intensity, float radius, float exponent) {
    gi::LightRecord l;
    l.mType = gi::eLight_Point;
    l.mPosition[0] = x;
    l.mPosition[1] = y;
    l.mPosition[2] = z;
    l.mColour[0] = l.mColour[1] = l.mColour[2] = intensity;
    l.mColour[3] = 1.0f;
    l.mRadius = radius;
    // The exponent shapes the fade towards the radius. For exponent 1 the floor test expects 1 - t
    // x t, where t is distance over radius.
    gi::GenerateFalloffTable(exponent, &l.mFalloff);
    return l;
}

gi::Guid MaterialGuid(uint8_t tag) {
    // Zeroes the bytes first, so two guids made here differ in byte 15 alone.
    gi::Guid g{};
    g.mBytes[15] = tag;
    return g;
}

TEST(GiKitBlocks, BindBlockPlacesSubBlocksAndAcceptsOnlyTheStoredTotal) {
    // Each kit layout with sub-blocks of lengths 5, 0, 20, -3, 1 (as many as
    // the layout holds): starts at 16-byte boundaries, absent ones null.
    for (int32_t kind : {gi::eBlock_RadSystemCore, gi::eBlock_InputWorkspace, gi::eBlock_ClusterMaterial,
                         gi::eBlock_ProbeSetCore}) {
        const gi::BlockLayout& l = gi::GetBlockLayout(kind);
        const int32_t lengths[5] = {5, 0, 20, -3, 1};
        // Works out the expected places independently of the kit. With a 112-byte header the first
        // lengths 5, 0 and 20 give a start of 112, an absent sub-block, and a start of 128, since
        // 117 rounds up to 128. The cursor then stands at 148.
        int64_t cursor = l.mHeaderBytes;
        std::vector<int64_t> starts;
        for (int32_t i = 0; i < l.mSubBlockCount; ++i) {
            if (lengths[i] < 1) {
                starts.push_back(-1);
                continue;
            }
            const int64_t s = (cursor + 15) & ~int64_t(15);
            starts.push_back(s);
            cursor = s + lengths[i];
        }
        // The exact end and the end padded to 16 bytes are both accepted, 148 and 160 in that
        // example. One more 16-byte step, one byte less than the end, or less than a header is
        // refused.
        const int64_t total = cursor, rounded = (cursor + 15) & ~int64_t(15);
        const struct {
            int64_t size;
            bool accepted;
        } sizes[] = {{total, true}, {rounded, true}, {rounded + 16, false}, {total - 1, false}, {l.mHeaderBytes - 1, false}};
        for (const auto& c : sizes) {
            // The 64 spare bytes keep the header and descriptors inside the allocation, even when
            // the size passed to BindBlock is smaller than the header.
            std::vector<uint8_t> bytes(size_t(std::max<int64_t>(c.size, 0)) + 64, 0);
            // A descriptor holds the sub-block's pointer in its first 8 bytes and its length in
            // the 4 bytes at offset 8. The pointers stay zero here, so the values checked below
            // come from BindBlock.
            for (int32_t i = 0; i < l.mSubBlockCount && c.size >= l.mHeaderBytes; ++i)
                std::memcpy(bytes.data() + l.mDescriptors[i] + 8, &lengths[i], 4);
            AlignedBlock block(bytes);
            const bool bound = gi::BindBlock(block.mpData, c.size, l);
            EXPECT_EQ(bound, c.accepted) << "kind " << kind << " size " << c.size << " total " << total;
            if (!bound || c.size < l.mHeaderBytes) continue;
            for (int32_t i = 0; i < l.mSubBlockCount; ++i) {
                uintptr_t p;
                // The slot is read with memcpy, as an integer, because it lies in a plain byte
                // buffer. A present sub-block must hold the block's own address plus the expected
                // start.
                std::memcpy(&p, block.mpData + l.mDescriptors[i], sizeof p);
                if (starts[size_t(i)] < 0)
                    EXPECT_EQ(p, 0u) << "kind " << kind << " sub-block " << i;
                else
                    EXPECT_EQ(p, reinterpret_cast<uintptr_t>(block.mpData) + uintptr_t(starts[size_t(i)]))
                        << "kind " << kind << " sub-block " << i;
            }
        }
    }
    const int32_t headers[] = {112, 80, 48, 208};
    for (int32_t kind = 0; kind < 4; ++kind)
        EXPECT_EQ(gi::GetBlockLayout(kind).mHeaderBytes, headers[kind]);

    // A length that overruns or wraps leaves the block missing, every slot cleared.
    const gi::BlockLayout& core = gi::GetBlockLayout(gi::eBlock_RadSystemCore);
    // 200 runs past the 160-byte block without any overflow. 0x7FFFFFF0 is 15 below the largest
    // 32-bit signed value, so adding a start of 16 or more wraps in 32-bit arithmetic and could
    // look small enough to fit.
    for (int32_t huge : {0x7FFFFFF0, 200}) {
        std::vector<uint8_t> bytes(160, 0);
        const int32_t first = 16;
        std::memcpy(bytes.data() + core.mDescriptors[0] + 8, &first, 4);
        std::memcpy(bytes.data() + core.mDescriptors[1] + 8, &huge, 4);
        // Junk in the third pointer slot. The bad length is in the second sub-block, so this shows
        // that slots after the failing one are cleared too, and that no earlier pointer is left
        // set.
        std::memset(bytes.data() + core.mDescriptors[2], 0xAB, 8);
        AlignedBlock block(bytes);
        EXPECT_FALSE(gi::BindBlock(block.mpData, 160, core)) << huge;
        for (int32_t i = 0; i < core.mSubBlockCount; ++i) {
            uintptr_t p;
            std::memcpy(&p, block.mpData + core.mDescriptors[i], sizeof p);
            EXPECT_EQ(p, 0u) << huge << " sub-block " << i;
        }
    }
}

TEST(GiKitBlocks, BlocksThatAreNotOursAreRefused) {
    const auto built = gi::BuildSystems({gi::MakeTriangleSystem(7, Floor(2), {})});
    KitSystem ours(built[0]);
    EXPECT_TRUE(gi::IsKitBlock(ours.mCore->mpData, gi::eBlock_RadSystemCore));
    EXPECT_TRUE(gi::IsKitBlock(ours.mInput->mpData, gi::eBlock_InputWorkspace));
    EXPECT_TRUE(gi::IsKitBlock(ours.mMaterial->mpData, gi::eBlock_ClusterMaterial));
    EXPECT_FALSE(gi::IsKitBlock(ours.mInput->mpData, gi::eBlock_RadSystemCore)) << "another kind";

    // Another writer's block of the same length binds (the layout is shared)
    // but the kit takes none of it: no sizes, no buffers.
    const struct {
        const char* what;
        size_t offset;
        uint8_t value;
    } faults[] = {{"block magic", 0, 'X'}, {"block version", 4, 9}, {"sub-block magic", 80, 'Z'}};
    for (const auto& f : faults) {
        std::vector<uint8_t> bytes = built[0].mInputWorkspace;
        bytes[f.offset] = f.value;
        AlignedBlock block(bytes);
        // Binding must succeed here, so the refusals below come from the block's marks and not
        // from its layout.
        ASSERT_TRUE(gi::BindBlock(block.mpData, int64_t(block.mSize), gi::GetBlockLayout(gi::eBlock_InputWorkspace)));
        EXPECT_FALSE(gi::IsKitBlock(block.mpData, gi::eBlock_InputWorkspace)) << f.what;
        // The two functions report a refused block differently: the buffer size is 0, the
        // visibility workspace size is -1. A caller has to test for the right one.
        EXPECT_EQ(gi::CalcInputLightingBufferSize(block.mpData, 0), 0u) << f.what;
        EXPECT_EQ(gi::CalcPrecomputedVisibilityWorkspaceSize(block.mpData, nullptr), -1) << f.what;
    }
    std::vector<uint8_t> vis = built[0].mVisibility;
    // Flipping a bit changes the byte whatever its value was. In the short case below the length
    // of 8 ends before this byte, so the size check alone has to refuse it.
    vis[8] ^= 1;
    EXPECT_EQ(gi::GetPrecomputedVisibilityDataSize(vis.data(), vis.size()), -1);
    EXPECT_EQ(gi::GetPrecomputedVisibilityDataSize(vis.data(), 8), -1) << "too short to read";
}

TEST(GiKitSolver, DirectLightOnAFloorMatchesTheAnalyticIrradiance) {
    const gi::BuildSystem floor = gi::MakeTriangleSystem(1, Floor(8), {});
    KitSystem sys(gi::BuildSystems({floor})[0]);
    const gi::LightRecord light = PointLight(0.3f, 2.0f, -0.4f, 3.0f, 10.0f, 1.0f);
    sys.Light({light});
    // The index c serves both the build description and the incident buffer, so this also relies
    // on the build keeping the clusters in order.
    for (size_t c = 0; c < floor.mClusters.size(); ++c) {
        const float* p = floor.mClusters[c].mCentre;
        const float d[3] = {light.mPosition[0] - p[0], light.mPosition[1] - p[1], light.mPosition[2] - p[2]};
        const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float t = dist / light.mRadius;
        // Intensity x cosine x falloff / squared distance. The floor's normal is +y, so the cosine
        // is d[1] / dist. Straight below the light the distance is 2 and t is 0.2, which gives 3 x
        // 1 x 0.96 / 4 = 0.72. The kit may differ by 5 percent.
        const float analytic = 3.0f * (d[1] / dist) * (1.0f - t * t) / (dist * dist);
        float got[4];
        ASSERT_TRUE(gi::GetClusterValue(sys.mpIncident, int32_t(c), got));
        EXPECT_NEAR(got[0], analytic, 0.05f * analytic) << "cluster " << c;
        // The light is grey, so red and blue go through the same arithmetic and must match
        // exactly.
        EXPECT_EQ(got[0], got[2]);
    }

    // A spot pointing away and a directional light from below give nothing;
    // one from above gives the cosine.
    gi::LightRecord spot = light;
    spot.mType = gi::eLight_Spot;
    // The direction is the way the light travels. The spot sits above the floor and points up, so
    // the floor is outside its cone.
    spot.mDirection[1] = 1.0f;
    spot.mDirection[2] = 0.0f;
    spot.mInnerCone = 20.0f;
    spot.mOuterCone = 30.0f;
    gi::LightRecord below;
    below.mType = gi::eLight_Directional;
    below.mDirection[2] = 0.0f;
    below.mDirection[1] = 1.0f;
    below.mColour[0] = below.mColour[1] = below.mColour[2] = 1.0f;
    gi::LightRecord above = below;
    above.mDirection[1] = -1.0f;
    const struct {
        const char* what;
        gi::LightRecord light;
        float expected;
    } cases[] = {{"spot away", spot, 0.0f}, {"directional from below", below, 0.0f}, {"directional from above", above, 1.0f}};
    for (const auto& c : cases) {
        // Each call has to replace the incident light of the one before. The zero cases would fail
        // if light from an earlier call were left in the buffer.
        sys.Light({c.light});
        float got[4];
        ASSERT_TRUE(gi::GetClusterValue(sys.mpIncident, 3, got));
        EXPECT_NEAR(got[1], c.expected, 1e-5f) << c.what;
    }

    // Missing parts are refused with the kit's message.
    static std::vector<std::string> messages;
    messages.clear();
    gi::SetLogFunction([](const char* m) { messages.emplace_back(m); });
    gi::DirectInputLightingParameters p;
    // The workspace is set and the incident buffer is not. With scratch memory supplied as well,
    // the refusal comes from the parameters.
    p.mpInputWorkspace = sys.mInput->mpData;
    uint8_t scratch[1024];
    EXPECT_FALSE(gi::DoDirectInputLighting(p, scratch, sizeof scratch));
    // Removes the hook before the checks, so messages from later code don't end up in this list.
    gi::SetLogFunction(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "DoDirectInputLighting - invalid DirectInputLightingParameters");
}

TEST(GiKitSolver, AWhiteWallAddsBounceToTheFloorAndMaterialsChangeIt) {
    // The first edge crossed with the second gives (0, 4, 0) x (4, 0, 0) = (0, 0, -16), which
    // points from the wall back over the floor.
    const float wc[3] = {-2, 0, 2}, wu[3] = {0, 4, 0}, wv[3] = {4, 0, 0};
    std::vector<gi::TrianglePatch> withWall = Floor(4);
    for (const auto& t : Square(wc, wu, wv, 4, 1))
        withWall.push_back(t);
    // The wall at z = 2 faces the floor (-z).
    const std::vector<gi::BuildMaterial> materials = {{gi::Guid::Any(), gi::Guid::Any(), MaterialGuid(1)},
                                                      {gi::Guid::Any(), gi::Guid::Any(), MaterialGuid(2)}};
    const gi::LightRecord light = PointLight(0.0f, 2.0f, 1.0f, 4.0f, 20.0f, 1.0f);
    auto floorTexels = [&](const std::vector<gi::TrianglePatch>& patches, float wallAlbedo) {
        gi::BuildSystem s = gi::MakeTriangleSystem(5, patches, materials);
        KitSystem sys(gi::BuildSystems({s})[0]);
        // The floor keeps the 0.5 grey from the KitSystem constructor; the wall's patches use the
        // second material and are the ones this changes. In the floor-only run no patch uses it,
        // so the value makes no difference there.
        sys.SetAlbedo(MaterialGuid(2), wallAlbedo);
        double sum = 0.0;
        std::vector<uint8_t> image;
        // The solve's bounce reaches the input lighting one frame later, so three frames let light
        // pass between wall and floor more than once. The last image is the one summed.
        for (int32_t frame = 0; frame < 3; ++frame) {
            sys.Light({light});
            image = sys.Solve({sys.mpInput});
        }
        // Floor(4) has 4 x 4 cells of two triangles, 32 patches with a texel each. They come
        // before the wall's in both lists, so the same texels are summed with and without the
        // wall.
        for (int32_t c = 0; c < 32; ++c)
            sum += image[size_t(c) * 4] + image[size_t(c) * 4 + 1];
        return sum;
    };
    const std::vector<gi::TrianglePatch> floorOnly = Floor(4);
    const double alone = floorTexels(floorOnly, 1.0f);
    const double white = floorTexels(withWall, 1.0f);
    const double black = floorTexels(withWall, 0.0f);
    // The floor is lit directly and still reads 0: the solved image holds light arriving from
    // other surfaces, not the direct light. Exact zeros can therefore be expected here and for the
    // black wall.
    EXPECT_EQ(alone, 0.0) << "a flat floor sees none of itself";
    EXPECT_GT(white, 0.0) << "the lit white wall bounces onto the floor";
    EXPECT_EQ(black, 0.0) << "a black wall reflects nothing";
}

// The direction image of one texel at the origin facing up (+y), lit only by
// small emissive patches facing it: rgb 0.5 + 0.5 x the unit
// luminance-weighted direction towards them, alpha how directional their
// light is (|sum of luminance x direction| / sum of luminance): light from
// one way is 255 (254 where the stored direction's bytes round it short),
// two equal sources at 45 degrees either side of the normal cos 45 (180),
// two on opposite sides (grazing the texel, where it still sees them) about
// 0; without light no direction (0.5) and alpha 0.
TEST(GiKitSolver, TheDirectionImageHoldsWhereTheLightComesFromAndHowDirectionalItIs) {
    // Worked values: the direction (1, 1, 0) has unit components of 0.707, and (0.5 + 0.354) x 255
    // rounds to 218. (1, 1, 1) gives 0.577 each and so 201. The grazing pair keeps an upward part
    // of 0.02, an alpha of about 5, which is why its tolerance is 8.
    const struct {
        const char* mWhat;
        std::vector<std::array<float, 3>> mSources;
        float mEmission;
        int mRgb[3];
        int mAlpha;
        int mAlphaTolerance;
    } cases[] = {
        {"one source up and to the right", {{1.0f, 1.0f, 0.0f}}, 1.0f, {218, 218, 128}, 255, 0},
        {"one source up, right and ahead", {{1.0f, 1.0f, 1.0f}}, 1.0f, {201, 201, 201}, 254, 0},
        {"two equal sources either side above", {{1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}}, 1.0f, {128, 255, 128}, 180, 2},
        {"two equal sources on opposite sides", {{1.0f, 0.02f, 0.0f}, {-1.0f, 0.02f, 0.0f}}, 1.0f, {128, 255, 128}, 0, 8},
        {"the same sources unlit", {{1.0f, 1.0f, 0.0f}}, 0.0f, {128, 128, 128}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        gi::BuildSystem s;
        s.mId = 21;
        for (const auto& at : c.mSources) {
            gi::BuildCluster cluster;
            const float r = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
            for (int32_t i = 0; i < 3; ++i) {
                cluster.mCentre[i] = at[size_t(i)];
                // The negated unit position, so the patch faces the texel at the origin. A source
                // at the origin itself would divide by zero.
                cluster.mNormal[i] = -at[size_t(i)] / r;
            }
            cluster.mArea = 0.1f;
            gi::BuildPoint point{};
            std::memcpy(point.mPosition, cluster.mCentre, sizeof point.mPosition);
            std::memcpy(point.mNormal, cluster.mNormal, sizeof point.mNormal);
            cluster.mPoints.push_back(point);
            s.mClusters.push_back(cluster);
            // One entry per cluster, added together with it so the two lists stay equally long.
            // With -1 no texel feeds light back into the source, and its emission is all it gives.
            s.mBounceTexel.push_back(-1);
        }
        gi::BuildTexel texel;
        texel.mbUsed = true;
        s.mTexels.push_back(texel);
        KitSystem sys(gi::BuildSystems({s})[0]);
        const float emission[4] = {c.mEmission, c.mEmission, c.mEmission, 1.0f};
        gi::SetMaterialEmissiveColour(sys.mpMaterials, gi::Guid::Any(), gi::Guid::Any(), gi::Guid::Any(), emission,
                                      sys.mScratch.data(), sys.mScratch.size());
        // The constructor has already filled the emissive buffer with black. Setting the colour
        // changes the workspace alone, and without this update every case would look unlit.
        ASSERT_TRUE(gi::UpdateEmissiveBuffer(sys.mpMaterials, sys.mMaterial->mpData, sys.mpEmissive));
        sys.Light({});
        const std::vector<uint8_t> images = sys.Solve({sys.mpInput});
        // One texel in two images of 4 bytes. The checks below read the second image: bytes 4 to 6
        // are the direction, byte 7 the directionality.
        ASSERT_EQ(images.size(), 8u);
        for (int32_t ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(images[4 + size_t(ch)]), c.mRgb[ch], 1) << "direction channel " << ch;
        EXPECT_NEAR(int(images[7]), c.mAlpha, c.mAlphaTolerance) << "directionality";
    }
}

TEST(GiKitSolver, TheSameInputsGiveTheSameBytesOnEveryRunAndThread) {
    const float wc[3] = {-2, 0, 2}, wu[3] = {4, 0, 0}, wv[3] = {0, 4, 0};
    std::vector<gi::TrianglePatch> patches = Floor(3);
    for (const auto& t : Square(wc, wu, wv, 3, 0))
        patches.push_back(t);
    const gi::BuildSystem a = gi::MakeTriangleSystem(11, patches, {});
    const gi::BuildSystem b = gi::MakeTriangleSystem(12, Floor(2), {});
    gi::BuildProbeSet probes;
    probes.mProbes.push_back({{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}});
    probes.mProbes.push_back({{1.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f}});
    // Everything is built anew in each run, so the comparison covers the build step as well as
    // lighting and solving. Anything that depended on addresses, uninitialised memory or state
    // left by an earlier run would show as a difference.
    auto run = [&]() {
        const auto built = gi::BuildSystems({a, b});
        const std::vector<uint8_t> probeBytes = gi::BuildProbeSetCore(probes, {a, b});
        KitSystem s0(built[0]), s1(built[1]);
        // Taken from the built bytes and not from the bound copy in s0: binding writes addresses
        // into the block, and those differ from run to run.
        std::vector<uint8_t> out = built[0].mRadSystemCore;
        out.insert(out.end(), probeBytes.begin(), probeBytes.end());
        const gi::LightRecord light = PointLight(0.5f, 1.5f, 0.5f, 2.0f, 8.0f, 2.0f);
        for (int32_t frame = 0; frame < 2; ++frame) {
            // Both systems are lit before either is solved, because each solve may read both input
            // buffers. Solving s0 refreshes its own bounce and leaves the input buffers as they
            // are, so s1 sees the same light. The second frame brings bounce and persistent data
            // into the result.
            s0.Light({light});
            s1.Light({light});
            const std::vector<const void*> all = {s0.mpInput, s1.mpInput};
            for (KitSystem* s : {&s0, &s1}) {
                const std::vector<uint8_t> image = s->Solve(all);
                out.insert(out.end(), image.begin(), image.end());
            }
        }
        AlignedBlock core(probeBytes);
        EXPECT_TRUE(gi::BindBlock(core.mpData, int64_t(core.mSize), gi::GetBlockLayout(gi::eBlock_ProbeSetCore)));
        EXPECT_EQ(gi::GetProbeSetProbeCount(core.mpData), 2);
        std::vector<uint8_t> sh(gi::GetProbeSetOutputSize(core.mpData)), rgb(48 * 2);
        const void* all[] = {s0.mpInput, s1.mpInput};
        const void* list[2];
        // Both systems must be in the probes' list, which also fills the two slots of `list`
        // exactly.
        EXPECT_EQ(gi::PrepareInputLightingList(core.mpData, all, 2, list), 2);
        EXPECT_TRUE(gi::SolveEntireProbeSetTask(core.mpData, list, gi::eOutput_ProbeFloat, sh.data(), rgb.data(), 1.0f, -1.0f));
        out.insert(out.end(), sh.begin(), sh.end());
        // The rgb bytes go last. The check at the end of the test finds them by counting back from
        // the end, so anything appended after them would break it.
        out.insert(out.end(), rgb.begin(), rgb.end());
        return out;
    };
    const std::vector<uint8_t> first = run();
    EXPECT_EQ(run(), first);
    std::vector<uint8_t> threaded;
    // The result is read after join, so there is no race on `threaded`. A fresh thread also starts
    // with fresh thread-local state, which a second run on the main thread would not show.
    std::thread t([&] { threaded = run(); });
    t.join();
    EXPECT_EQ(threaded, first);
    float probeDc;
    // The last 96 bytes are the rgb output, 48 for each of the two probes, so this reads the first
    // float of the first probe. Equal bytes alone would also pass if every run gave nothing but
    // zeros.
    std::memcpy(&probeDc, first.data() + first.size() - 96, 4);
    EXPECT_GT(probeDc, 0.0f) << "the probes see the lit surfaces";
}

}  // namespace
