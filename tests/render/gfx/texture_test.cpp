// The texture resource: type and layout names, the constructor's
// description, solid colours and gradients as their texels read back,
// copies between formats, the texture-level locks and release.
#include <gtest/gtest.h>

#include <cstdint>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "render/texturetest.h"

namespace texture_test {

using namespace texturetest;

// The name and the memory usage are looked up separately, so a type without a real name need not
// fall into the misc group. Types 36, 37 and 39 answer InvalidMap yet count as lightmap memory,
// while 42, 1000 and -1 answer InvalidMap and count as misc. A change to one lookup must not be
// assumed to carry over to the other.
TEST(TextureNames, TypesLayoutsAndTheirMemoryUsage) {
    const struct {
        int32_t type;
        const char* name;
        uint32_t usage;
    } kTypes[] = {
        {0, "Unknown", eRenderMemory_MiscTexture},
        {1, "LightMapV0", eRenderMemory_LightmapTexture},
        {4, "UNUSED0", eRenderMemory_MiscTexture},
        {11, "SharpDetailMap", eRenderMemory_DetailTexture},
        {15, "DiffuseColorMap", eRenderMemory_DiffuseTexture},
        {19, "ParticleProperties", eRenderMemory_ParticleTexture},
        {20, "BrushNormalMap", eRenderMemory_NormalmapTexture},
        {24, "AmbientOcclusionMap", eRenderMemory_AOTexture},
        {36, "InvalidMap", eRenderMemory_LightmapTexture},
        {37, "InvalidMap", eRenderMemory_LightmapTexture},
        {38, "NormalXYMap", eRenderMemory_MiscTexture},
        {39, "InvalidMap", eRenderMemory_LightmapTexture},
        {41, "ObjectNormalMap", eRenderMemory_MiscTexture},
        {42, "InvalidMap", eRenderMemory_MiscTexture},
        {1000, "InvalidMap", eRenderMemory_MiscTexture},
        {-1, "InvalidMap", eRenderMemory_MiscTexture},
    };
    for (const auto& c : kTypes) {
        EXPECT_STREQ(K7Texture::GetTypeName(c.type), c.name) << c.type;
        EXPECT_EQ(K7Texture::GetMemoryUsageOfType(c.type), c.usage) << c.type;
    }
    const char* kLayouts[] = {"2D", "Cube", "3D", "2DArray", "CubeArray"};
    for (int32_t layout = 0; layout < 5; ++layout)
        EXPECT_STREQ(K7Texture::GetLayoutName(layout), kLayouts[layout]);
    // The values just outside 0 to 4 on both sides must give a name rather than index past the
    // layout names.
    EXPECT_STREQ(K7Texture::GetLayoutName(-1), "Unknown");
    EXPECT_STREQ(K7Texture::GetLayoutName(5), "Unknown");
}

TEST(TextureDescription, TheConstructorsDefaultsAndFacesPerLayout) {
    K7Texture t;
    EXPECT_EQ(t.mType, eTxStandard);
    EXPECT_EQ(t.mSpecularGlossExponent, 8.0f);
    EXPECT_EQ(t.mHDRLightmapScale, 6.0f);
    // The default is negative, so it cannot be mistaken for a cutoff stored by CreateGradient,
    // which is above zero in the cases tested further down.
    EXPECT_EQ(t.mToonGradientCutoff, -1.0f);
    EXPECT_EQ(std::vector<uint8_t>(t.mSwizzle.mSwizzle, t.mSwizzle.mSwizzle + 4),
              (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(t.mAlphaMode, eTxAlphaUnkown);
    EXPECT_EQ(t.mColorMode, eTxColorUnknown);
    EXPECT_EQ(t.mPlatform.mVal, ePlatform_PC);
    EXPECT_EQ(t.mSurfaceFormat, eSurface_Unknown);
    EXPECT_EQ(t.mSurfaceGamma, eSurfaceGamma_Unknown);
    EXPECT_EQ(t.mImportScale, 1.0f);
    EXPECT_EQ(t.mUVScale, Vector2(1.0f, 1.0f));
    EXPECT_TRUE(t.IsInvalid());
    EXPECT_FALSE(t.IsCreated());
    EXPECT_FALSE(t.IsLocked());

    // Every row has array size 3 and depth 4, so the result shows which of the two a layout uses.
    // Depth counts only for 3D, giving 4 slices, and array size only for the two array layouts. A
    // cube array of 3 has 3 x 6 = 18 faces but 3 slices.
    const struct {
        int32_t layout;
        uint32_t arraySize, depth, faces, slices;
    } kLayouts[] = {
        {eTextureLayout_2D, 3, 4, 1, 1},         {eTextureLayout_Cube, 3, 4, 6, 1},
        {eTextureLayout_3D, 3, 4, 1, 4},         {eTextureLayout_2DArray, 3, 4, 3, 3},
        {eTextureLayout_CubeArray, 3, 4, 18, 3},
    };
    for (const auto& c : kLayouts) {
        t.mTextureLayout = c.layout;
        t.mArraySize = c.arraySize;
        t.mDepth = c.depth;
        EXPECT_EQ(t.GetNumFaces(), c.faces) << c.layout;
        EXPECT_EQ(t.GetNumSlices(), c.slices) << c.layout;
    }
}

TEST(TextureDescription, SurfacesAreSizedWithinRangeAndOnlyVolumesHaveSlices) {
    K7Texture t;
    t.mWidth = 8;
    t.mHeight = 8;
    t.mDepth = 3;
    t.mNumMipLevels = 4;
    t.mSurfaceFormat = eSurface_RGBA8;
    K7TextureBase::LockParams mip0, mip1;
    mip1.mMipIndex = 1;
    K7TextureBase::LockContext c;
    // A depth stored with a 2D layout is no slice of the device texture.
    ASSERT_TRUE(t.DescribeSurface(&c, mip0));
    EXPECT_EQ(c.mDepth, 1);
    // The stored depth is still 3; only the layout changes, and now it counts.
    t.mTextureLayout = eTextureLayout_3D;
    ASSERT_TRUE(t.DescribeSurface(&c, mip0));
    EXPECT_EQ(c.mDepth, 3);
    // Depth halves with each mip and rounds down, so 3 becomes 1 at mip 1.
    ASSERT_TRUE(t.DescribeSurface(&c, mip1));
    EXPECT_EQ(c.mDepth, 1);

    // Sizes read from a file can be any 32-bit value; the counts stay in range.
    t.mWidth = 0xFFFFFFFFu;
    // One more than INT32_MAX, so a plain conversion to the signed block count would turn negative
    // instead of stopping at the maximum.
    t.mHeight = 0x80000000u;
    ASSERT_TRUE(t.DescribeSurface(&c, mip0));
    EXPECT_EQ(c.mWidthInBlocks, INT32_MAX);
    EXPECT_EQ(c.mHeightInBlocks, INT32_MAX);
    t.mSurfaceFormat = eSurface_DXT1;
    ASSERT_TRUE(t.DescribeSurface(&c, mip0));
    // DXT1 packs 4 texels per block across, so 0xFFFFFFFF rounds up to 0x40000000 blocks, which
    // fits without clamping. Adding 3 before the division in 32 bits would wrap to 2 and give no
    // blocks at all.
    EXPECT_EQ(c.mWidthInBlocks, 0x40000000);

    // 0x7FFFFFFF cubes of 6 faces need more than 32 bits. A wrapped product would be 0xFFFFFFFA,
    // so the expected 0xFFFFFFFF shows that the count saturates. The streamable count is signed
    // and stops at INT32_MAX.
    t.mTextureLayout = eTextureLayout_CubeArray;
    t.mArraySize = 0x7FFFFFFFu;
    EXPECT_EQ(t.GetNumFaces(), 0xFFFFFFFFu);
    EXPECT_EQ(t.GetStreamableSurfaceCount(), INT32_MAX);
}

class Textures : public TextureTest {};

TEST_F(Textures, AWrittenMipOfABlockRoundedTextureReadsBackAsWritten) {
    // 73 texels wide is made 76 on the device: its mip 1 is 38 wide there, 36 in the description.
    K7Texture t;
    // At mip 1 the device row has 10 blocks for 38 texels and the described row has 9 for 36.
    // Writing and reading must both step by the device's row and move only the described blocks,
    // or the rows after the first would shift.
    ASSERT_TRUE(MakeFilled(t, Params(eSurface_DXT1, 73, 8, 2)));
    for (int32_t mip = 0; mip < 2; ++mip)
        EXPECT_EQ(ReadSurface(t, mip, 0), Pattern(t, mip, 0)) << mip;
}

TEST_F(Textures, ASolidColourIsOneClampedTexelPerFace) {
    K7Texture t;
    // Channels are clamped to 0 to 1, scaled by 255 and truncated: 0.5 gives 127.5 and stores 127,
    // 0.25 gives 63.75 and stores 63.
    ASSERT_TRUE(t.CreateSolidColor(Color{0.5f, 1.5f, -0.25f, 0.25f}, eTextureLayout_Cube));
    EXPECT_EQ(t.mWidth, 1u);
    EXPECT_EQ(t.mNumMipLevels, 1u);
    EXPECT_EQ(t.mSurfaceFormat, eSurface_RGBA8);
    // The texture is marked as having no alpha even though the texel keeps its alpha byte of 63.
    EXPECT_EQ(t.mAlphaMode, eTxNoAlpha);
    EXPECT_EQ(t.mColorMode, eTxColorFull);
    EXPECT_TRUE(t.IsFullyStreamed());
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(ReadSurface(t, 0, face), (std::vector<uint8_t>{127, 255, 0, 63})) << face;
}

TEST_F(Textures, AGradientWritesBandsOfItsStepsAndOneStepStaysAtTheStart) {
    const Color from{0.0f, 0.0f, 0.0f, 1.0f}, to{1.0f, 0.5f, 0.0f, 1.0f};
    // The band is 64 texels divided by the steps, rounded up: 3 steps give 22, so the bands start
    // at texels 0, 22 and 44 and the last has only 20. The cutoff is 1 / steps plus 1/256. Zero
    // steps must behave as one, without dividing by zero.
    const struct {
        int32_t steps;
        int32_t band;
        float cutoff;
    } kCases[] = {{3, 22, 1.0f / 3.0f + 0.00390625f}, {1, 64, 1.00390625f}, {0, 64, 1.00390625f}};
    for (const auto& c : kCases) {
        K7Texture t;
        ASSERT_TRUE(t.CreateGradient(from, to, c.steps)) << c.steps;
        EXPECT_EQ(t.mWidth, 64u);
        EXPECT_EQ(t.mHeight, 1u);
        EXPECT_EQ(t.mType, eTxToonLookup);
        EXPECT_FLOAT_EQ(t.mToonGradientCutoff, c.cutoff);
        EXPECT_EQ(t.mAlphaMode, eTxNoAlpha);
        const std::vector<uint8_t> px = ReadSurface(t, 0, 0);
        ASSERT_EQ(px.size(), 256u);
        for (int32_t i = 0; i < 64; ++i) {
            // Band b holds from + b x (to - from) / (steps - 1).
            const int32_t b = i / c.band;
            // One step would make the divisor zero. Its single band spans all 64 texels, so b is 0
            // and the colour stays at the start.
            const float f = c.steps > 1 ? float(b) / float(c.steps - 1) : float(b);
            EXPECT_EQ(px[4 * i], uint8_t(f * 255.0f)) << c.steps << " texel " << i;
            // Green ends at 0.5, so the middle of three bands holds 0.25 x 255 truncated, which is
            // 63, beside a red of 127.
            EXPECT_EQ(px[4 * i + 1], uint8_t(f * 0.5f * 255.0f)) << c.steps << " texel " << i;
            EXPECT_EQ(px[4 * i + 3], 255) << c.steps << " texel " << i;
        }
    }
}

TEST_F(Textures, CopiesBetweenA8AndL8ReadTheSourceInItsOwnFormat) {
    for (const auto& [from, to] :
         {std::pair{eSurface_A8, eSurface_L8}, std::pair{eSurface_L8, eSurface_A8}}) {
        K7Texture source;
        ASSERT_TRUE(MakeFilled(source, Params(from, 8, 4, 0, eTextureLayout_2D, 1, eResourceUsage_System)));
        // These values differ from the constructor's, such as 2 against a default exponent of 8,
        // so finding them in the copy proves they were carried over.
        source.mName = "ramp";
        source.mType = eTxLookup;
        source.mSpecularGlossExponent = 2.0f;
        source.mAlphaMode = eTxAlphaBlend;
        K7Texture copy;
        ASSERT_TRUE(copy.CopyFrom(source, to));
        EXPECT_EQ(copy.mSurfaceFormat, to);
        EXPECT_EQ(copy.mNumMipLevels, source.mNumMipLevels);
        EXPECT_EQ(copy.mName, String("ramp"));
        EXPECT_EQ(copy.mType, eTxLookup);
        EXPECT_EQ(copy.mSpecularGlossExponent, 2.0f);
        EXPECT_EQ(copy.mAlphaMode, eTxAlphaBlend);
        for (int32_t mip = 0; mip < int32_t(copy.mNumMipLevels); ++mip)
            EXPECT_EQ(ReadSurface(copy, mip, 0), Pattern(source, mip, 0)) << from << " mip " << mip;
        // At most the asked mips; a copy onto itself keeps what it holds.
        K7Texture fewer;
        ASSERT_TRUE(fewer.CopyFrom(source, -1, 2));
        EXPECT_EQ(fewer.mNumMipLevels, 2u);
        EXPECT_TRUE(copy.CopyFrom(copy));
        EXPECT_EQ(ReadSurface(copy, 0, 0), Pattern(source, 0, 0));
    }
}

TEST_F(Textures, OneSurfaceIsLockedAtATimeAndOnlyMipsTheDeviceHolds) {
    K7Texture t;
    ASSERT_TRUE(t.Create(Params(eSurface_RGBA8, 16, 16, 0, eTextureLayout_2D, 1, eResourceUsage_System)));
    K7TextureBase::LockParams p;
    p.mbWrite = true;
    p.mbFlag3 = true;
    K7TextureBase::LockContext first, second;
    ASSERT_NE(t.LockSurface(&first, p), nullptr);
    EXPECT_TRUE(t.IsLocked());
    EXPECT_TRUE(first.mbFlag3);
    EXPECT_EQ(first.mSlicePitch, first.mRowPitch * 16);
    // A different mip is refused too, because the lock belongs to the whole texture and not to one
    // surface.
    p.mMipIndex = 1;
    EXPECT_EQ(t.LockSurface(&second, p), nullptr);
    t.UnlockSurface(&first);
    EXPECT_FALSE(t.IsLocked());
    EXPECT_EQ(first.mSurfaceCount, 0);
    EXPECT_EQ(first.mMip, -1);

    // A device texture of the two smallest mips: the larger ones have no surface.
    t.K7Texture_DX11::ReleaseResources();
    // The qualified release above drops only the device texture. K7Texture's own ReleaseResources
    // would also clear the size and format that EnsureCreated builds from.
    ASSERT_TRUE(t.EnsureCreated(2));
    // The full chain is 16, 8, 4, 2, 1, so the two smallest are mips 3 and 4, and mip 2 is the
    // first one missing. Mip indices keep counting from the full chain.
    p.mMipIndex = 2;
    // A nonzero count is planted so that the zero below shows the failed lock cleared the context.
    second.mSurfaceCount = 7;
    EXPECT_EQ(t.LockSurface(&second, p), nullptr);
    EXPECT_EQ(second.mSurfaceCount, 0);
    EXPECT_FALSE(t.IsLocked());
    p.mMipIndex = 3;
    ASSERT_NE(t.LockSurface(&second, p), nullptr);
    t.UnlockSurface(&second);

    // A surface the device cannot map gives nothing and leaves the texture unlocked.
    K7Texture device;
    ASSERT_TRUE(device.Create(Params(eSurface_RGBA8, 4, 4)));
    // The parameters still ask for mip 3 and a write, so they are reset to make reading the only
    // possible reason for the refusal.
    p = K7TextureBase::LockParams{};
    p.mbRead = true;
    EXPECT_EQ(device.LockSurface(&first, p), nullptr);
    EXPECT_FALSE(device.IsLocked());
    p.mbRead = false;
    p.mbWrite = true;
    ASSERT_NE(device.LockSurface(&first, p), nullptr);
    device.UnlockSurface(&first);
}

TEST_F(Textures, ReleaseDropsTheDeviceTextureAndResetsTheDescription) {
    K7Texture t;
    ASSERT_TRUE(t.Create(Params(eSurface_DXT1, 16, 16)));
    t.mType = eTxNormalMap;
    t.mSwizzle.mSwizzle[0] = 3;
    t.mArrayFrameNames.PushBack(Symbol("frame"));
    auto* aux = new K7Texture::AuxiliaryNode;
    aux->mData.mType = Symbol("extra");
    t.mAuxiliaryData.AddTail(aux);
    // Called through K7Texture, this release covers the description, the frame names and the
    // auxiliary list as well as the device texture. The fields set above hold values other than
    // the reset ones, so each check would notice a skipped field.
    t.ReleaseResources();
    EXPECT_FALSE(t.IsCreated());
    EXPECT_TRUE(t.IsInvalid());
    EXPECT_EQ(t.mWidth, 0u);
    EXPECT_EQ(t.mType, 0);
    EXPECT_EQ(t.mSwizzle.mSwizzle[0], 0);
    EXPECT_EQ(t.mSurfaceFormat, eSurface_Unknown);
    EXPECT_EQ(t.mNumMipLevelsAllocated, 0u);
    EXPECT_EQ(t.mNumSurfacesLoaded, 0u);
    EXPECT_EQ(t.mArrayFrameNames.GetSize(), 0);
    EXPECT_TRUE(t.mAuxiliaryData.IsEmpty());
}

}  // namespace texture_test
