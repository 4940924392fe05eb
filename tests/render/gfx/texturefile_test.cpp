// The d3dtx format: textures written and read back mip by mip (rows padded
// to their stored pitch, block formats, cubes, arrays), the region headers
// from the smallest mip up, the stored defaults of a region header, which
// loads queue for streaming, what is not written, and one small file per
// check the reader makes, each refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "render/texturetest.h"

namespace texturefile_test {

using namespace texturetest;

// The offset of the first run of these stored words.
size_t Find(const Bytes& b, const std::vector<int32_t>& words) {
    // The scan moves one byte at a time, so a run is found at any alignment. The bound keeps the
    // last word inside the buffer, and a buffer shorter than the run is never read. The first
    // match wins, so callers pass enough words to make the run distinctive.
    for (size_t at = 0; at + 4 * words.size() <= b.size(); ++at) {
        bool same = true;
        for (size_t i = 0; same && i < words.size(); ++i)
            same = WordAt(b, at + 4 * i) == words[i];
        if (same) return at;
    }
    // ADD_FAILURE marks the test failed but lets it go on, so callers then work with offset 0. The
    // fatal ASSERT macros cannot be used in a function that returns a value.
    ADD_FAILURE() << "the words are not stored";
    return 0;
}

// Where the stream header of a written texture without auxiliary records lies.
size_t HeaderAt(const Written& w, int32_t regions) { return w.mMembers.size() - 12 - 24 * size_t(regions); }

class TextureFiles : public TextureTest {};

// Each case is checked twice: first the stored bytes, header words and padding included, then a
// round trip through the reader and the streaming code. A writer and reader sharing the same
// mistake would pass the second check alone. Only the R8 case has rows that need padding.
TEST_F(TextureFiles, WrittenTexturesReadBackEveryMipOnceStreamed) {
    const struct {
        const char* mName;
        K7Texture::CreateParams mParams;
    } kCases[] = {
        {"RGBA8 5 x 3", Params(eSurface_RGBA8, 5, 3)},
        {"R8 5 x 3, rows padded to 4", Params(eSurface_R8, 5, 3)},
        {"BC1 8 x 8", Params(eSurface_DXT1, 8, 8)},
        {"cube", Params(eSurface_RGBA8, 4, 4, 0, eTextureLayout_Cube)},
        {"2D array of 3", Params(eSurface_RGBA8, 4, 4, 0, eTextureLayout_2DArray, 3)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        K7Texture source;
        ASSERT_TRUE(MakeFilled(source, c.mParams));
        const Written w = Write(source);
        ASSERT_EQ(w.mResult, eMetaOp_Succeed);
        EXPECT_EQ(source.mVersion, 9);
        EXPECT_EQ(WordAt(w.mMembers, 0), 9);  // mVersion leads the members

        const int32_t faces = int32_t(source.GetNumFaces()), mips = int32_t(source.mNumMipLevels);
        const int32_t count = faces * mips;
        // The stream header is three words (region count, auxiliary record count, total region
        // bytes) followed by one header of six words per region. With 3 regions it starts 12 + 72
        // = 84 bytes before the end of the members.
        const size_t header = HeaderAt(w, count);
        EXPECT_EQ(WordAt(w.mMembers, header), count);
        EXPECT_EQ(WordAt(w.mMembers, header + 4), 0);
        EXPECT_EQ(WordAt(w.mMembers, header + 8), int32_t(w.mAsync.size()));
        // Smallest mip first, faces in order; every row padded with zeros to its pitch.
        size_t at = 0;
        for (int32_t i = 0; i < count; ++i) {
            const size_t r = header + 12 + 24 * size_t(i);
            // Faces vary fastest and the mip index counts down. For the 4 x 4 cube, with 6 faces
            // and 3 mips, region 7 is face 1 of mip 3 - 1 - 1 = 1.
            const int32_t face = i % faces, mip = mips - 1 - i / faces;
            const Shape s = ShapeOf(source, mip);
            // Rounds the row up to a multiple of four: a 5 byte R8 row is stored in 8 bytes, a 2
            // byte row in 4, and a 16 byte row stays as it is.
            const int32_t pitch = int32_t((s.mRowBytes + 3) & ~size_t(3));
            EXPECT_EQ(WordAt(w.mMembers, r), face) << i;
            EXPECT_EQ(WordAt(w.mMembers, r + 4), mip) << i;
            EXPECT_EQ(WordAt(w.mMembers, r + 8), 1) << i;
            // The data size covers all rows of all slices at the stored pitch, padding included.
            // The top mip of the 5 x 3 R8 texture takes 8 * 3 = 24 bytes, not 15.
            EXPECT_EQ(WordAt(w.mMembers, r + 12), pitch * int32_t(s.mRows * s.mSlices)) << i;
            EXPECT_EQ(WordAt(w.mMembers, r + 16), pitch) << i;
            EXPECT_EQ(WordAt(w.mMembers, r + 20), pitch * int32_t(s.mRows)) << i;
            const std::vector<uint8_t> texels = Pattern(source, mip, face);
            // The two sides advance differently: the file by the padded pitch, the expected texels
            // by the tight row size. The file offset carries over from region to region, which
            // requires the regions to lie back to back.
            for (size_t row = 0; row < s.mRows * s.mSlices; ++row, at += size_t(pitch)) {
                // Fatal, because the comparisons below would otherwise read past the end of the
                // section.
                ASSERT_LE(at + size_t(pitch), w.mAsync.size());
                EXPECT_EQ(0, std::memcmp(&w.mAsync[at], &texels[row * s.mRowBytes], s.mRowBytes)) << i;
                for (size_t pad = s.mRowBytes; pad < size_t(pitch); ++pad)
                    EXPECT_EQ(w.mAsync[at + pad], 0) << i;
            }
        }
        // Nothing may follow the last region.
        EXPECT_EQ(at, w.mAsync.size());

        K7Texture back;
        ASSERT_EQ(Read(w.File(), back), eMetaOp_Succeed);
        EXPECT_EQ(back.mVersion, 9);
        EXPECT_EQ(back.mWidth, source.mWidth);
        EXPECT_EQ(back.mSurfaceFormat, source.mSurfaceFormat);
        EXPECT_EQ(back.mTextureLayout, source.mTextureLayout);
        EXPECT_EQ(back.mArraySize, source.mArraySize);
        // Reading the file brings in only the description and the region headers. There is no
        // device texture and no loaded surface until streaming runs.
        EXPECT_EQ(back.mNumSurfacesLoaded, 0u);
        EXPECT_FALSE(back.IsCreated());
        EXPECT_TRUE(back.HasRegionData());
        back.StreamAllNow();
        EXPECT_TRUE(back.IsFullyStreamed());
        EXPECT_FALSE(back.HasRegionData());  // dropped once everything arrived
        EXPECT_EQ(back.mNumSurfacesLoaded, uint32_t(count));
        for (int32_t face = 0; face < faces; ++face)
            for (int32_t mip = 0; mip < mips; ++mip)
                EXPECT_EQ(ReadSurface(back, mip, face), Pattern(source, mip, face)) << face << " " << mip;
    }
}

TEST_F(TextureFiles, AStoredMipCountOfZeroAndSlicePitchOfZeroAreOneMipOfItsDataSize) {
    K7Texture source;
    ASSERT_TRUE(MakeFilled(source, Params(eSurface_RGBA8, 4, 4)));
    Written w = Write(source);
    const size_t header = HeaderAt(w, 3);
    for (size_t i = 0; i < 3; ++i) {
        // Offsets 8 and 20 within a region header are its third and sixth words, the mip count and
        // the slice pitch.
        SetWord(w.mMembers, header + 12 + 24 * i + 8, 0);
        SetWord(w.mMembers, header + 12 + 24 * i + 20, 0);
    }
    K7Texture back;
    ASSERT_EQ(Read(w.File(), back), eMetaOp_Succeed);
    ASSERT_EQ(back.mRegionHeaders.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.mRegionHeaders[i].mMipCount, 1);
        // The reader replaces the stored zeros while loading, so the streaming code sees usable
        // values. A single slice spans the whole region, which here gives 4, 16 and 64 bytes.
        EXPECT_EQ(back.mRegionHeaders[i].mSlicePitch, back.mRegionHeaders[i].mDataSize);
    }
    back.StreamAllNow();
    for (int32_t mip = 0; mip < 3; ++mip)
        EXPECT_EQ(ReadSurface(back, mip, 0), Pattern(source, mip, 0)) << mip;
}

TEST_F(TextureFiles, RegionsHoldingNoBytesStreamToTheEnd) {
    K7Texture source;
    ASSERT_TRUE(MakeFilled(source, Params(eSurface_RGBA8, 4, 4)));
    Written w = Write(source);
    // The section keeps its bytes; the regions claim none of them.
    const size_t header = HeaderAt(w, 3);
    // Zeroes the data size, row pitch and slice pitch of each region. The total in the stream
    // header stays at 84, so regions adding up to less than the total are accepted.
    for (size_t i = 0; i < 3; ++i)
        for (size_t word : {12, 16, 20})
            SetWord(w.mMembers, header + 12 + 24 * i + word, 0);
    K7Texture back;
    ASSERT_EQ(Read(w.File(), back), eMetaOp_Succeed);
    ASSERT_TRUE(back.HasRegionData());
    back.StreamAllNow();
    // Completion is counted in surfaces, not bytes: all three count as loaded although nothing was
    // transferred.
    EXPECT_TRUE(back.IsFullyStreamed());
    EXPECT_EQ(back.mNumSurfacesLoaded, 3u);
    EXPECT_EQ(back.GetBytesStreamed(), 0u);
}

TEST_F(TextureFiles, OnlyAVersionedLoadWithRegionsIsQueuedForStreaming) {
    K7Texture source;
    ASSERT_TRUE(MakeFilled(source, Params(eSurface_RGBA8, 4, 4)));
    Written w = Write(source);
    {
        // The inner scope matters: the texture has to be destroyed before the queue is counted
        // again below.
        K7Texture queued;
        ASSERT_EQ(Read(w.File(), queued), eMetaOp_Succeed);
        EXPECT_EQ(queued.mStreamQueuedCount.load(), 1);
        EXPECT_EQ(TextureStreamQueue::GetCount(), 1);
    }
    EXPECT_EQ(TextureStreamQueue::GetCount(), 0);  // the texture leaves the queue with its end
    // The first word of the members is mVersion. At zero the file still loads and keeps its region
    // data, but the texture is not put on the queue.
    SetWord(w.mMembers, 0, 0);
    K7Texture unversioned;
    ASSERT_EQ(Read(w.File(), unversioned), eMetaOp_Succeed);
    EXPECT_TRUE(unversioned.HasRegionData());
    EXPECT_EQ(unversioned.mStreamQueuedCount.load(), 0);
    EXPECT_EQ(TextureStreamQueue::GetCount(), 0);
}

TEST_F(TextureFiles, WhatCannotBeWrittenWholeIsNotWritten) {
    // Mips missing from the device texture: not applicable, nothing written.
    K7Texture partial;
    // The texture is first described with its full mip chain, then its device resources are
    // released and made again by EnsureCreated(2), which leaves the device texture without some of
    // the mips the description promises.
    ASSERT_TRUE(partial.Create(Params(eSurface_RGBA8, 16, 16)));
    partial.K7Texture_DX11::ReleaseResources();
    ASSERT_TRUE(partial.EnsureCreated(2));
    const Written missing = Write(partial);
    // This result differs from the eMetaOp_Fail expected below: an incomplete texture is turned
    // down before any member is written, while an unreadable surface is an error that is also
    // logged.
    EXPECT_EQ(missing.mResult, eMetaOp_Invalid);
    EXPECT_TRUE(missing.mMembers.empty());
    EXPECT_EQ(partial.mVersion, 9);

    // Surfaces nothing can read back (multisampled): the write fails rather than storing made-up texels.
    K7Texture samples;
    K7Texture::CreateParams p =
        Params(eSurface_RGBA8, 8, 8, 1, eTextureLayout_2D, 1, eResourceUsage_RenderTarget);
    p.mMultisample = eSurfaceMultisample_4x;
    ASSERT_TRUE(samples.Create(p));
    mLog.Clear();
    EXPECT_EQ(Write(samples).mResult, eMetaOp_Fail);
    EXPECT_EQ(mLog.Count("cannot be read; not written"), 1);
}

TEST_F(TextureFiles, FilesFailingAReadCheckDoNotLoad) {
    // 4 x 4 RGBA8, 3 mips (regions of 4, 16 and 64 bytes), one auxiliary record.
    K7Texture source;
    ASSERT_TRUE(MakeFilled(source, Params(eSurface_RGBA8, 4, 4)));
    auto* aux = new K7Texture::AuxiliaryNode;
    aux->mData.mType = Symbol("extra");
    const uint8_t extra[3] = {1, 2, 3};
    ASSERT_TRUE(aux->mData.mData.Allocate(3, extra, BinaryBuffer::kDefaultAlignment));
    source.mAuxiliaryData.AddTail(aux);
    const Written base = Write(source);
    ASSERT_EQ(base.mResult, eMetaOp_Succeed);
    {
        // The unpatched file has to load, so that each refusal below can be put down to its patch
        // alone.
        K7Texture whole;
        ASSERT_EQ(Read(base.File(), whole), eMetaOp_Succeed);
        ASSERT_EQ(whole.mAuxiliaryData.GetCount(), 1);
        EXPECT_EQ(whole.mAuxiliaryData.GetHead()->mData.mType, Symbol("extra"));
        EXPECT_EQ(whole.mAuxiliaryData.GetHead()->mData.mData.mDataSize, 3);
    }
    const size_t sizes = Find(base.mMembers, {3, 4, 4, 1, 1});  // mips, width, height, depth, array size
    // Three regions, one auxiliary record and 4 + 16 + 64 = 84 bytes. The header is searched for
    // because HeaderAt counts back from the end of the members, which does not hold once there are
    // auxiliary records.
    const size_t header = Find(base.mMembers, {3, 1, 84});
    // The words of a region header are 0 face, 1 mip, 2 mip count, 3 data size, 4 row pitch and 5
    // slice pitch. Region 0 is the smallest mip and region 2 the 4 x 4 one.
    const auto region = [header](int32_t i, int32_t word) {
        return header + 12 + 24 * size_t(i) + 4 * size_t(word);
    };
    using Patch = std::function<void(Written&)>;
    // Each case changes one word, or cuts the members short, and names the log text of the check
    // that must catch it. For the widened row pitch, the 4 x 4 mip has four rows of 16 bytes; at a
    // pitch of 32 the last one ends at 3 * 32 + 16 = 112, past its 64 bytes. A total of 80 is less
    // than the 84 the regions add up to, and 184 is more than the section holds.
    const struct {
        const char* mName;
        Patch mPatch;
        const char* mLog;
    } kCases[] = {
        {"more mips than the sides hold", [&](Written& w) { SetWord(w.mMembers, sizes, 4); },
         "4 mips for 4 x 4"},
        {"more regions than surfaces", [&](Written& w) { SetWord(w.mMembers, header, 4); },
         "4 regions for 3"},
        {"a negative region count", [&](Written& w) { SetWord(w.mMembers, header, -1); }, "a negative count"},
        {"a negative total", [&](Written& w) { SetWord(w.mMembers, header + 8, -84); }, "a negative count"},
        {"headers cut off", [&](Written& w) { w.mMembers.resize(header + 12); }, "do not fit the stream"},
        {"a face past the layout", [&](Written& w) { SetWord(w.mMembers, region(0, 0), 1); },
         "outside 1 faces"},
        {"a negative face", [&](Written& w) { SetWord(w.mMembers, region(1, 0), -1); }, "outside 1 faces"},
        {"a mip past the chain", [&](Written& w) { SetWord(w.mMembers, region(0, 1), 3); },
         "outside 1 faces"},
        {"mips running past the chain", [&](Written& w) { SetWord(w.mMembers, region(0, 2), 2); },
         "outside 1 faces"},
        {"a negative data size", [&](Written& w) { SetWord(w.mMembers, region(1, 3), -16); },
         "negative size"},
        {"rows reaching past the data", [&](Written& w) { SetWord(w.mMembers, region(2, 4), 32); },
         "places 112 bytes from 64"},
        {"regions past the total", [&](Written& w) { SetWord(w.mMembers, header + 8, 80); }, "the header 80"},
        {"a total past the section", [&](Written& w) { SetWord(w.mMembers, header + 8, 184); },
         "184 bytes of regions are not in the stream"},
        {"more records than the block holds", [&](Written& w) { SetWord(w.mMembers, header + 4, 5); },
         "5 auxiliary records do not fit"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        // A fresh copy for each case keeps the patches from adding up.
        Written w = base;
        c.mPatch(w);
        mLog.Clear();
        K7Texture back;
        EXPECT_EQ(Read(w.File(), back), eMetaOp_Fail);
        // A refused file must leave nothing half loaded: headers and records read before the
        // failing check are dropped, and the texture is not queued.
        EXPECT_FALSE(back.HasRegionData());
        EXPECT_EQ(back.mRegionHeaders.GetSize(), 0);
        EXPECT_TRUE(back.mAuxiliaryData.IsEmpty());
        EXPECT_EQ(back.mStreamQueuedCount.load(), 0);
        const std::vector<std::string> lines = mLog.Lines();
        // The expected line must appear exactly once; otherwise the last logged line is printed to
        // show which check answered instead.
        EXPECT_EQ(mLog.Count(c.mLog), 1) << (lines.empty() ? std::string("no log line") : lines.back());
    }

    // A volume's depth slices at their stored pitch: 2 x 2 x 2, one region of 32 bytes.
    K7Texture volume;
    // The parameters are built in a lambda called on the spot because the depth is set separately
    // from the Params call.
    ASSERT_TRUE(MakeFilled(volume, [] {
        K7Texture::CreateParams p = Params(eSurface_RGBA8, 2, 2, 1, eTextureLayout_3D);
        p.mDepth = 2;
        return p;
    }()));
    Written deep = Write(volume);
    ASSERT_EQ(deep.mResult, eMetaOp_Succeed);
    // Finds the volume's only region header: face 0, mip 0, one mip, 32 bytes, row pitch 8, slice
    // pitch 16. Adding 20 gives the offset of the slice pitch.
    const size_t slice = Find(deep.mMembers, {0, 0, 1, 32, 8, 16}) + 20;
    {
        K7Texture whole;
        ASSERT_EQ(Read(deep.File(), whole), eMetaOp_Succeed);
        whole.StreamAllNow();
        EXPECT_EQ(ReadSurface(whole, 0, 0), Pattern(volume, 0, 0));
    }
    // With a slice pitch of 32 the second slice starts where the data ends, and its two 8 byte
    // rows reach 32 + 16 = 48.
    SetWord(deep.mMembers, slice, 32);
    mLog.Clear();
    K7Texture past;
    EXPECT_EQ(Read(deep.File(), past), eMetaOp_Fail);
    EXPECT_EQ(mLog.Count("places 48 bytes from 32"), 1);

    // No width: an invalid texture that streams nothing, its headers read past.
    Written flat = base;
    // The run found at sizes begins with the mip count, so the width is the next word.
    SetWord(flat.mMembers, sizes + 4, 0);
    K7Texture invalid;
    // Unlike the refused files above, this load succeeds; callers have to ask IsInvalid to tell.
    EXPECT_EQ(Read(flat.File(), invalid), eMetaOp_Succeed);
    EXPECT_TRUE(invalid.IsInvalid());
    EXPECT_FALSE(invalid.HasRegionData());
    EXPECT_EQ(invalid.mRegionHeaders.GetSize(), 0);
    EXPECT_EQ(invalid.mStreamQueuedCount.load(), 0);
}

}  // namespace texturefile_test
