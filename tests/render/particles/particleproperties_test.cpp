// The particle properties and sprite resources: the stored form read back
// and written again byte for byte (textures in the flagged slots, sample
// tables), the sample lookup, the refused files, the sprite's defaults and
// description, and the fuzz targets' seeds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/base/renderlog.h"
#include "meta/propertysetfixture.h"
#include "support/fuzzseeds.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"

namespace particleproperties_test {

using Bytes = MemoryMetaStream::Bytes;

// Sits in the first float of the first sample, so searching the written bytes for its pattern
// finds the start of the sample table. No other value Fill sets may equal it, because Find stops
// at the first match.
constexpr float kMarker = 12345.0f;

// Two animations (a table of three samples, an empty table), textures in
// slots 0 and 2.
void Fill(ParticleProperties& p) {
    p.mName = "smoke.particle";
    ParticleProperties::Animation* a = p.mAnimations.AddDefault();
    a->mName = Symbol("rise");
    a->mParams.mPositionMax = Vector3{1.0f, 2.0f, 3.0f};
    a->mDataFlags = Flags(ParticleProperties::eData_Samples);
    a->mpSamples = new ParticlePropertySamples();
    a->mpSamples->Allocate(3);
    // Each value encodes its own position as 10 * i + k, so a misplaced float shows up as a wrong
    // number: sample 2, value 11 holds 31. The marker replaces the value at 0, 0 only.
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t k = 0; k < ParticlePropertySamples::kFloatsPerSample; ++k)
            a->mpSamples->GetData()[i].mValues[k] = i == 0 && k == 0 ? kMarker : float(10 * i + k);
    ParticleProperties::Animation* b = p.mAnimations.AddDefault();
    b->mName = Symbol("fall");
    b->mDataFlags = Flags(ParticleProperties::eData_Samples | ParticleProperties::eData_Chore);
    // Left without Allocate: the flag asks for a table, and this one exists but holds no samples,
    // which is a different case from a null pointer.
    b->mpSamples = new ParticlePropertySamples();
    auto* chore = new Chore();
    chore->mName = "fall.chore";
    chore->mLength = 2.5f;
    // A fixed name, registered again by each call. The tests here keep one filled object alive at
    // a time, so two chores do not compete for it.
    const Symbol name("fill.chore");
    HandleObjectTable::AddCacheObject(b->mhEmbeddedChore, chore, GetMetaClassDescription<Chore>(), true, &name);
    // Bits 0 and 2 are set, matching the two slots filled below. Flags and pointers have to be
    // changed together, since a flagged slot without a texture makes finishing fail.
    p.mTextureFlags = Flags(0b0101);
    p.mpTextures[0] = new K7Texture();
    p.mpTextures[2] = new K7Texture();
}

Bytes Write(ParticleProperties& p) {
    golden::Writer writer;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a failure the caller still gets whatever bytes were written.
    EXPECT_EQ(Meta::PerformOperation(&p, GetMetaClassDescription<ParticleProperties>(), nullptr,
                                     MetaOperation_Serialize, &writer.Stream()),
              eMetaOp_Succeed);
    return writer.Written();
}

// The bytes a writer leaves whatever it answers.
Bytes WriteAnyway(ParticleProperties& p) {
    golden::Writer writer;
    Meta::PerformOperation(&p, GetMetaClassDescription<ParticleProperties>(), nullptr, MetaOperation_Serialize,
                           &writer.Stream());
    return writer.Written();
}

// Hands the operation's result back unchecked, so the same helper serves the tests that want
// success and those that want a refusal.
int32_t Read(const Bytes& bytes, ParticleProperties& out) {
    golden::Reader reader(bytes);
    return Meta::PerformOperation(&out, GetMetaClassDescription<ParticleProperties>(), nullptr,
                                  MetaOperation_Serialize, &reader.Stream());
}

size_t Find(const Bytes& bytes, float value) {
    uint8_t pattern[4];
    std::memcpy(pattern, &value, 4);
    // Tries every byte offset, since the float need not be aligned in the stream. Writing the
    // bound as i + 4 <= size keeps a buffer shorter than four bytes from wrapping the unsigned
    // subtraction.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, pattern, 4) == 0) return i;
    return std::string::npos;
}

// Built from the iterator range, so zero bytes inside the data are kept and do not end the string.
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace particleproperties_test

using namespace particleproperties_test;

class ParticleResources : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // A texture's sampler word starts from the default graphics start-up
        // fills in: the files written here hold the word a running engine
        // writes, whether or not a device test ran before in this process.
        K7SamplerStateBlock::InitializeFieldTable();
        // The lambda captures nothing, so it counts into a static member. The count survives from
        // one test to the next and is therefore cleared here as well.
        SetRenderLogHandler([](const char*, void*) { ++gLines; }, nullptr);
        gLines = 0;
        // The embedded chores are cache objects.
        mTable = std::make_unique<propset_test::HandleTableScope>();
    }
    void TearDown() override {
        SetRenderLogHandler(nullptr, nullptr);
        // The test body's locals are already destroyed when this runs, so their chore handles are
        // released while the table still exists.
        mTable.reset();
    }
    std::unique_ptr<propset_test::HandleTableScope> mTable;
    static inline int32_t gLines = 0;
};

TEST_F(ParticleResources, PropertiesReadBackAndWriteTheSameBytes) {
    ParticleProperties p;
    Fill(p);
    const Bytes bytes = Write(p);
    ParticleProperties back;
    ASSERT_EQ(Read(bytes, back), eMetaOp_Succeed);
    EXPECT_EQ(back.mName, "smoke.particle");
    ASSERT_EQ(back.GetAnimationCount(), 2);
    EXPECT_EQ(back.FindAnimation(Symbol("fall")), 1);
    EXPECT_EQ(back.mAnimations[0].mParams.mPositionMax, (Vector3{1.0f, 2.0f, 3.0f}));
    ASSERT_NE(back.mAnimations[0].mpSamples, nullptr);
    EXPECT_EQ(back.mAnimations[0].mpSamples->GetCount(), 3);
    // 10 * 2 + 11 = 31, from the formula in Fill.
    EXPECT_EQ(back.mAnimations[0].mpSamples->GetData()[2].mValues[11], 31.0f);
    ASSERT_NE(back.mAnimations[1].mpSamples, nullptr);
    EXPECT_EQ(back.mAnimations[1].mpSamples->GetCount(), 0);  // no sample bytes
    // The chore is a persistent cache object named after its owner and animation.
    const Chore* chore = back.mAnimations[1].mhEmbeddedChore.GetObject();
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->mLength, 2.5f);
    // The expected name is the owner's address in decimal, a colon, the CRC of the animation's
    // name and the extension: an owner at 4096 and a CRC of 77 would give "4096:77.chore". It
    // depends on the address of this very object, so it must be computed from back and not from p.
    const std::string name = std::to_string(uintptr_t(&back)) + ":" + std::to_string(Symbol("fall").GetCRC()) + ".chore";
    EXPECT_EQ(back.mAnimations[1].mhEmbeddedChore.GetObjectName(), Symbol(name));
    EXPECT_TRUE(back.mAnimations[1].mhEmbeddedChore.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    // The first animation does not carry the chore flag, so its handle stays empty.
    EXPECT_EQ(back.mAnimations[0].mhEmbeddedChore.GetObject(), nullptr);
    EXPECT_NE(back.GetTexture(0), nullptr);
    EXPECT_EQ(back.GetTexture(1), nullptr);
    EXPECT_NE(back.GetTexture(2), nullptr);
    EXPECT_EQ(back.GetTexture(3), nullptr);
    // Slot 3 is a valid slot without its flag, while 9 lies beyond the default count of four; both
    // answer null.
    EXPECT_EQ(back.GetTexture(9), nullptr);
    // Catches any stored member the checks above do not name. The two chores have different cache
    // names by now, so equal bytes also show that the cache name does not reach the file.
    EXPECT_EQ(Write(back), bytes);
    EXPECT_EQ(gLines, 0);
}

// Runs the finishing operation on its own, without serializing first. The result turns on whether
// each part the flags promise is present, so every case starts from a whole object and breaks one
// thing.
TEST_F(ParticleResources, FinishingVisitsEveryEmbeddedPart) {
    struct Case {
        const char* what;
        void (*spoil)(ParticleProperties&);
        int32_t expected;
    };
    const Case cases[] = {
        {"whole", [](ParticleProperties&) {}, eMetaOp_Succeed},
        {"a flagged texture slot is empty",
         [](ParticleProperties& p) {
             delete p.mpTextures[2];
             // Cleared so that nothing reaches the deleted texture later. Bit 2 of the texture
             // flags stays set, and that mismatch is what has to fail.
             p.mpTextures[2] = nullptr;
         },
         eMetaOp_Fail},
        {"a flagged chore is missing",
         [](ParticleProperties& p) {
             // The chore's cache entry goes with the handle, as the properties'
             // own release would take it.
             HandleObjectInfo* info = p.mAnimations[1].mhEmbeddedChore.GetObjectInfo();
             // The entry is fetched before this line because the emptied handle no longer leads to
             // it, and it can be removed only after the handle has let go. Otherwise the next
             // case's Fill would meet an entry of the same name.
             p.mAnimations[1].mhEmbeddedChore = Handle<Chore>();
             EXPECT_TRUE(HandleObjectTable::RemoveIfUnused(info));
         },
         eMetaOp_Fail},
        {"a flagged sample table is missing",
         [](ParticleProperties& p) {
             delete p.mAnimations[0].mpSamples;
             p.mAnimations[0].mpSamples = nullptr;
         },
         eMetaOp_Fail},
        {"unflagged parts are not asked for",
         [](ParticleProperties& p) {
             // The counterpart of the empty slot case: the same texture goes, but its bit goes
             // too, leaving only slot 0 asked for, so finishing succeeds.
             p.mTextureFlags = Flags(0b0001);
             delete p.mpTextures[2];
             p.mpTextures[2] = nullptr;
         },
         eMetaOp_Succeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleProperties p;
        Fill(p);
        c.spoil(p);
        golden::Writer writer;
        EXPECT_EQ(Meta::PerformOperation(&p, GetMetaClassDescription<ParticleProperties>(), nullptr,
                                         MetaOperation_SerializeFinish, &writer.Stream()),
                  c.expected);
    }
}

TEST_F(ParticleResources, RefusedFilesSayWhyOnce) {
    struct Case {
        const char* what;
        void (*change)(ParticleProperties& p, Bytes& bytes);
    };
    const Case cases[] = {
        // The writer stores the members and refuses too; a reader meets them.
        {"five texture slots", [](ParticleProperties& p, Bytes& bytes) {
             // One more than the four slots. Write would report the writer's refusal as a test
             // failure, so the bytes are taken with WriteAnyway.
             p.mTextureCount = 5;
             bytes = WriteAnyway(p);
         }},
        {"a negative sample count", [](ParticleProperties& p, Bytes& bytes) {
             bytes = Write(p);
             const size_t at = Find(bytes, kMarker);
             // Leaves only the lambda when it fails; the loop then goes on to read the unpatched
             // bytes.
             ASSERT_NE(at, std::string::npos);
             const int32_t negative = -2;
             // The sample count is the 32-bit integer directly before the first sample, hence four
             // bytes back from the marker.
             std::memcpy(bytes.data() + at - 4, &negative, 4);
         }},
        {"a sample table past the end", [](ParticleProperties& p, Bytes& bytes) {
             bytes = Write(p);
             const size_t at = Find(bytes, kMarker);
             ASSERT_NE(at, std::string::npos);
             // The samples have at least 12 floats, so this count claims 48 million bytes or more
             // where the file holds three samples. The reader has to refuse it by comparing it
             // with what is left.
             const int32_t many = 1000000;
             std::memcpy(bytes.data() + at - 4, &many, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleProperties p;
        Fill(p);
        Bytes bytes;
        c.change(p, bytes);
        // Cleared after the change, so that lines logged while writing the refused object are not
        // counted against the reader.
        gLines = 0;
        ParticleProperties back;
        EXPECT_NE(Read(bytes, back), eMetaOp_Succeed);
        EXPECT_EQ(gLines, 1);
    }
}

TEST_F(ParticleResources, SampleLookup) {
    ParticlePropertySamples two;
    ASSERT_TRUE(two.Allocate(2));
    for (int32_t k = 0; k < ParticlePropertySamples::kFloatsPerSample; ++k) {
        two.GetData()[0].mValues[k] = 0.0f;
        two.GetData()[1].mValues[k] = 2.0f * float(k);
    }
    struct Case {
        float position;
        float value5;
    };
    // Positions count in samples, and value 5 runs from 0 to 2 * 5 = 10. Halfway gives 5, while -3
    // and 7.5 are clamped to the first and last sample.
    const Case cases[] = {{-3.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 5.0f}, {1.0f, 10.0f}, {7.5f, 10.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(two.Sample(c.position).mValues[5], c.value5) << c.position;
    EXPECT_FALSE(two.Allocate(-1));
    // A refused Allocate does not keep the old table: the count drops from 2 to 0.
    EXPECT_EQ(two.GetCount(), 0);

    ParticleProperties empty;
    EXPECT_EQ(empty.FindAnimation(Symbol("any")), -1);
    EXPECT_EQ(empty.mTextureCount, 4);
}

TEST_F(ParticleResources, SpriteDefaultsAndDescription) {
    ParticleSprite sprite;
    EXPECT_EQ(sprite.mTextureX, 1);
    EXPECT_EQ(sprite.mTextureY, 1);
    EXPECT_EQ(sprite.mSpriteSize, (Vector2{1.0f, 1.0f}));
    EXPECT_EQ(sprite.mBlendMode.mVal, 1);
    EXPECT_EQ(sprite.FindAnimation(Symbol("burn")), -1);
    MetaClassDescription* d = GetMetaClassDescription<ParticleSprite>();
    EXPECT_STREQ(d->mExtension, "sprite");
    std::vector<std::string> members;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        members.emplace_back(m->mName);
    // Compares the order as well as the names, so moving a member in the description fails here
    // too.
    EXPECT_EQ(members, (std::vector<std::string>{"mName", "mhTexture", "mTextureX", "mTextureY", "mSpriteSize",
                                                 "mBlendMode", "mAnimations"}));
    EXPECT_EQ(d->mFirstMember->mFlags, 0x20u);
    // A sprite is stored by the generic member serializer alone.
    EXPECT_EQ(d->FindOperation(MetaOperation_Serialize), &Meta::DefaultSerialize);
    EXPECT_NE(d->FindOperation(MetaOperation_SetObjectName), nullptr);
    EXPECT_STREQ(GetMetaClassDescription<ParticleProperties>()->mExtension, "particle");
}

TEST_F(ParticleResources, TheFuzzSeedsAreTheFilesWrittenHere) {
    ParticleProperties p;
    Fill(p);
    // The seed is compared with what Fill produces, so a change to Fill or to the stored form
    // needs the committed file renewed with it.
    ExpectCommittedSeed("render/fuzzparticle", "full.particle",
                        AsString(golden::ObjectFile(&p, GetMetaClassDescription<ParticleProperties>())));
    ParticleProperties empty;
    // Covers the other extreme, an object with no animations and no flagged textures.
    ExpectCommittedSeed("render/fuzzparticle", "empty.particle",
                        AsString(golden::ObjectFile(&empty, GetMetaClassDescription<ParticleProperties>())));
    ParticleSprite sprite;
    sprite.mTextureX = 4;
    sprite.mTextureY = 2;
    // The handle is made from a name alone; no texture is registered under it in this test.
    sprite.mhTexture[0] = Handle<K7Texture>(Symbol("fuzz.d3dtx"));
    ParticleSprite::Animation* run = sprite.mAnimations.AddDefault();
    run->mName = Symbol("burn");
    // A run of five from frame 2 ends at frame 6, within the 4 * 2 = 8 cells of the sheet set
    // above.
    run->mStartFrame = 2;
    run->mFrameCount = 5;
    ExpectCommittedSeed("render/fuzzsprite", "full.sprite",
                        AsString(golden::ObjectFile(&sprite, GetMetaClassDescription<ParticleSprite>())));
}
