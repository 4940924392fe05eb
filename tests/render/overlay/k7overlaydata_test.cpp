// The overlay resource's stored form: a golden stream of every member (the
// sprite and text records, the parameters), read back and written again to
// the same bytes; the defaults of a new overlay; its description; and the
// resource's name set as its mName.
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "render/overlaytest.h"
#include "support/fuzzseeds.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace k7overlaydata_test {

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

// Names are stored as the symbol's 64-bit CRC rather than as text, so each takes 8 bytes.
Bytes Sym(const char* name) { return U64(Symbol(name).GetCRC()); }
// A member block: its length (itself included), then what it holds.
Bytes Block(std::initializer_list<Bytes> parts) {
    const Bytes inner = Join(parts);
    // The 4 added is the length field itself: a handle's 8-byte name makes a block whose length
    // reads 12.
    return Join({U32(uint32_t(inner.size() + 4)), inner});
}
// A handle: the block of its name.
Bytes HandleOf(const char* name) { return Block({name ? Sym(name) : U64(0)}); }
Bytes Vec2(float x, float y) { return Join({F32(x), F32(y)}); }

class OverlayData : public overlaytest::OverlayTest {
protected:
    // The base fixture is set up first, then the engine's types are registered, since the tests
    // below look up class descriptions by type and by file extension.
    void SetUp() override {
        OverlayTest::SetUp();
        Meta::RegisterEngineTypes();
    }
};

// The vectors have differing x and y, and the fractions are ones a float holds exactly, so a
// swapped pair shows and the comparisons can be exact. Both directions are checked against a
// hand-built answer, because a writer and a reader that had changed in the same way would still
// agree with each other.
TEST_F(OverlayData, EveryMemberIsStoredInOrderAndReadsBackToTheSameBytes) {
    K7OverlayData data;
    data.mName = "intro.overlay";
    K7OverlayObjectData_Sprite sprite;
    sprite.mName = Symbol("flame");
    sprite.mParams.mhSprite = Handle<ParticleSprite>(Symbol("flame.sprite"));
    sprite.mParams.mInitialPosition = Vector2(0.25f, 0.5f);
    sprite.mParams.mSize = Vector2(2.0f, 3.0f);
    sprite.mParams.mAnimation = Symbol("burn");
    sprite.mParams.mAnimationSpeed = 12.0f;
    sprite.mParams.mFlags.Set(K7OverlaySpriteParams::eOverlaySprite_AnimationLoop);
    data.mSpriteObjects.PushBack(sprite);
    K7OverlayObjectData_Text text;
    text.mName = Symbol("percent");
    text.mParams.mhFont = Handle<Font>(Symbol("default.font"));
    text.mParams.mhDlg = Handle<Dlg>(Symbol("intro.dlog"));
    text.mParams.mDlgNodeName = Symbol("hint");
    text.mParams.mText = "%PROGRESS%";
    text.mParams.mInitialPosition = Vector2(0.5f, 0.875f);
    data.mTextObjects.PushBack(text);
    data.mParams.mhBackgroundTexture = Handle<K7Texture>(Symbol("intro.d3dtx"));
    data.mParams.mhChore = Handle<Chore>(Symbol("intro.chore"));
    data.mParams.mMinDisplayTime = 1.5f;
    data.mParams.mFadeTime = 0.25f;

    // Four blocks in member order: name, sprites, texts, parameters. Arrays begin with their
    // count, and each record is a bare name followed by a block of parameters. Handles and strings
    // have blocks of their own, while symbols, vectors, floats and flags do not. The sprite's
    // parameters hold 12 + 8 + 8 + 8 + 4 + 4 = 44 bytes, so their length reads 48, and the sprite
    // array's reads 4 + 4 + 8 + 48 = 64.
    const Bytes expected = Join({
        Block({Text("intro.overlay")}),
        Block({U32(1), Sym("flame"),
               Block({HandleOf("flame.sprite"), Vec2(0.25f, 0.5f), Vec2(2.0f, 3.0f), Sym("burn"), F32(12.0f),
                      U32(1)})}),
        Block({U32(1), Sym("percent"),
               Block({HandleOf("default.font"), HandleOf("intro.dlog"), Sym("hint"),
                      Block({Text("%PROGRESS%")}), Vec2(0.5f, 0.875f)})}),
        Block({HandleOf("intro.d3dtx"), HandleOf("intro.chore"), F32(1.5f), F32(0.25f)}),
    });
    golden::Writer writer;
    ASSERT_EQ(Perform(data, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), expected);

    K7OverlayData back;
    // Reads the hand-built bytes, not the writer's, so loading is judged by itself.
    golden::Reader reader(expected);
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    // A member that was not read would leave its bytes here.
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(back.mName, "intro.overlay");
    ASSERT_EQ(back.mSpriteObjects.GetSize(), 1);
    const K7OverlaySpriteParams& s = back.mSpriteObjects[0].mParams;
    EXPECT_EQ(back.mSpriteObjects[0].mName, Symbol("flame"));
    EXPECT_EQ(s.mhSprite.GetObjectName(), Symbol("flame.sprite"));
    EXPECT_EQ(s.mSize.y, 3.0f);
    EXPECT_EQ(s.mAnimation, Symbol("burn"));
    EXPECT_EQ(s.mAnimationSpeed, 12.0f);
    EXPECT_TRUE(s.mFlags.Test(K7OverlaySpriteParams::eOverlaySprite_AnimationLoop));
    ASSERT_EQ(back.mTextObjects.GetSize(), 1);
    const K7OverlayTextParams& t = back.mTextObjects[0].mParams;
    EXPECT_EQ(t.mhFont.GetObjectName(), Symbol("default.font"));
    EXPECT_EQ(t.mhDlg.GetObjectName(), Symbol("intro.dlog"));
    EXPECT_EQ(t.mDlgNodeName, Symbol("hint"));
    EXPECT_EQ(t.mText, "%PROGRESS%");
    EXPECT_EQ(t.mInitialPosition.y, 0.875f);
    EXPECT_EQ(back.mParams.mhChore.GetObjectName(), Symbol("intro.chore"));
    EXPECT_EQ(back.mParams.mMinDisplayTime, 1.5f);
    // Writing the loaded overlay again covers the members not compared above, such as the fade
    // time, the background texture and the sprite's position.
    golden::Writer again;
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &again.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(again.Written(), expected);
}

TEST_F(OverlayData, ANewOverlayHasNoObjectsNoMinimumAndAHalfSecondFade) {
    K7OverlayData data;
    EXPECT_TRUE(data.mName.empty());
    EXPECT_EQ(data.mSpriteObjects.GetSize(), 0);
    EXPECT_EQ(data.mTextObjects.GetSize(), 0);
    EXPECT_TRUE(data.mParams.mhBackgroundTexture.IsEmpty());
    EXPECT_TRUE(data.mParams.mhChore.IsEmpty());
    EXPECT_EQ(data.mParams.mMinDisplayTime, 0.0f);
    EXPECT_EQ(data.mParams.mFadeTime, 0.5f);
    // Empty members still take up space: each array stores a block of length 8 with a count of 0,
    // and an empty handle stores a zero name, so the parameter block's length is 4 + 12 + 12 + 4 +
    // 4 = 36.
    const Bytes stored = Join({Block({Text("")}), Block({U32(0)}), Block({U32(0)}),
                               Block({HandleOf(nullptr), HandleOf(nullptr), F32(0.0f), F32(0.5f)})});
    golden::Writer writer;
    ASSERT_EQ(Perform(data, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), stored);
}

// A sprite record added with no value (the container's default element) is
// unit-sized at the corner and plays at one frame per second.
TEST_F(OverlayData, ANewSpriteRecordIsUnitSizedAtOneFramePerSecond) {
    K7OverlayData data;
    data.mSpriteObjects.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(data.mSpriteObjects.GetSize(), 1);
    const K7OverlayObjectData_Sprite& sprite = data.mSpriteObjects[0];
    EXPECT_EQ(sprite.mName, Symbol());
    EXPECT_TRUE(sprite.mParams.mhSprite.IsEmpty());
    EXPECT_EQ(sprite.mParams.mInitialPosition.x, 0.0f);
    EXPECT_EQ(sprite.mParams.mInitialPosition.y, 0.0f);
    EXPECT_EQ(sprite.mParams.mSize.x, 1.0f);
    EXPECT_EQ(sprite.mParams.mSize.y, 1.0f);
    EXPECT_EQ(sprite.mParams.mAnimation, Symbol());
    EXPECT_EQ(sprite.mParams.mAnimationSpeed, 1.0f);
    // The loop bit is clear, so looping has to be asked for.
    EXPECT_EQ(sprite.mParams.mFlags.mFlags, 0u);
}

TEST_F(OverlayData, TheDescriptionIsTheOverlayResourceAndItsNameBecomesMName) {
    MetaClassDescription* d = GetMetaClassDescription<K7OverlayData>();
    // Compares pointers: the extension has to lead to the very description the type has.
    EXPECT_EQ(MetaClassDescription::FindByExtension("overlay"), d);
    EXPECT_EQ(d->GetCleanTypeName(), "K7OverlayData");
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "mName");
    EXPECT_EQ(d->mFirstMember->mFlags, 0x20u);
    MetaMemberDescription* flags =
        GetMetaClassDescription<K7OverlaySpriteParams>()->GetMemberDescription("mFlags");
    ASSERT_NE(flags, nullptr);
    ASSERT_NE(flags->mValues, nullptr);
    EXPECT_STREQ(flags->mValues->mName, "eOverlaySprite_AnimationLoop");
    // This is the same 1 that the golden stream stores for the flags and that the seeds below pass
    // as a raw number.
    EXPECT_EQ(flags->mValues->mValue, 1);

    K7OverlayData data;
    String name("saving.overlay");
    // The name travels as a String pointer in the operation's last argument and ends up in mName.
    EXPECT_EQ(Meta::PerformOperation(&data, d, nullptr, MetaOperation_SetObjectName, &name), eMetaOp_Succeed);
    EXPECT_EQ(data.mName, "saving.overlay");
}

// The stream file of an overlay, as a game archive holds it.
std::string FileOf(K7OverlayData& overlay) {
    MetaStream writer;
    bool compress = false;
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(writer.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Perform(overlay, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    // With no stream handed back the result is an empty string, so the seed check gets empty
    // contents and no null pointer is read.
    const Bytes bytes = written ? ReadAll(written) : Bytes{};
    return std::string(bytes.begin(), bytes.end());
}

// The fuzz target's seeds: an overlay of every kind of object naming what
// the target's handle table and sprite source hold (and what they do not),
// and a new overlay.
TEST_F(OverlayData, TheFuzzSeedsAreTheOverlaysWrittenHere) {
    K7OverlayData full;
    full.mParams.mhBackgroundTexture = Handle<K7Texture>(Symbol("fuzz.d3dtx"));
    full.mParams.mMinDisplayTime = 0.5f;
    // The rows differ in what they exercise: a looping animation, another animation without the
    // loop bit, and a different sprite name.
    const struct {
        const char* mName;
        const char* mSprite;
        const char* mAnimation;
        uint32_t mFlags;
    } sprites[] = {{"flame", "fuzz.sprite", "burn", 1},
                   {"still", "fuzz.sprite", "empty", 0},
                   {"gone", "gone.sprite", "burn", 1}};
    for (const auto& s : sprites) {
        K7OverlayObjectData_Sprite sprite;
        sprite.mName = Symbol(s.mName);
        sprite.mParams.mhSprite = Handle<ParticleSprite>(Symbol(s.mSprite));
        sprite.mParams.mSize = Vector2(0.25f, 0.25f);
        sprite.mParams.mAnimation = Symbol(s.mAnimation);
        sprite.mParams.mAnimationSpeed = 8.0f;
        sprite.mParams.mFlags = Flags(s.mFlags);
        full.mSpriteObjects.PushBack(sprite);
    }
    // Each string serves as both the record's name and its text; the middle one is the progress
    // text that K7OverlayObject_Text defines.
    for (const char* shown : {"a1%", K7OverlayObject_Text::kProgressText, ""}) {
        K7OverlayObjectData_Text text;
        text.mName = Symbol(shown);
        text.mParams.mhFont = Handle<Font>(Symbol("fuzz.font"));
        text.mParams.mhDlg = Handle<Dlg>(Symbol("fuzz.dlog"));
        text.mParams.mDlgNodeName = Symbol("line");
        text.mParams.mText = shown;
        text.mParams.mInitialPosition = Vector2(0.5f, 0.5f);
        full.mTextObjects.PushBack(text);
    }
    // The order of the records and the values set above go into these bytes, so an edit here, or
    // to a default left as it is such as the fade time, calls for a new committed seed.
    ExpectCommittedSeed("render/fuzzoverlay", "full.overlay", FileOf(full));
    K7OverlayData empty;
    ExpectCommittedSeed("render/fuzzoverlay", "empty.overlay", FileOf(empty));
}

}  // namespace k7overlaydata_test
