// Overlay instances: what the builder makes of an overlay (background,
// sprites, texts, missing resources left out), the display timing, the
// chore's tracks mixed into each object, the alpha each object is drawn
// with, sprite cells, the background's colour, the texts' display text and
// the loading percentage.
#include <cmath>
#include <memory>

#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/scene/world/agents/loadingprogress.h"
#include "render/overlaytest.h"

namespace overlayinstance_test {

using overlaytest::Draws;

// A track that answers one fixed mix record.
template <class T>
class FixedTrack final : public AnimationValueInterfaceBase {
public:
    // The three arguments are the whole mix record: the value, what is added on top of it, and the
    // contribution that weighs the value against the object's current state. A contribution of 1
    // replaces the state and 0.5 goes half way.
    FixedTrack(T value, T additive, float contribution) {
        mResult.mValue = value;
        mResult.mAdditiveValue = additive;
        mResult.mContribution = contribution;
    }
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<T>(); }
    // The answer is the same at whatever time is asked, so a test's expected numbers depend on the
    // mix alone. The caller must pass a result record of the same T, since the cast is unchecked.
    void ComputeValue(void* result, PlaybackController*, float time, const float*) override {
        *static_cast<AnimatedValueResult<T>*>(result) = mResult;
        // Keeping the time lets a test see which chore time the instance asked for, and how often
        // it asked.
        mTimes.push_back(time);
    }
    AnimatedValueResult<T> mResult;
    std::vector<float> mTimes;
};

// The sprites the seam knows: "flame.sprite", a 4 x 2 grid with two
// animations ("idle", 4 frames from 0; "burn", 3 frames from 5).
const Symbol kFlame("flame.sprite");
// This is a global because GetSprite is handed over as a plain function pointer and cannot reach
// the fixture's members. SetUp fills it and TearDown clears it.
Handle<K7Texture> gFlameTexture;

// The match goes by object name alone, so a handle whose sprite was never loaded still gets an
// answer. That is why the tests can pass a Missing handle for "flame.sprite". Any other name
// returns false and leaves out untouched.
bool GetSprite(const HandleBase& sprite, OverlaySpriteData* out) {
    if (sprite.GetObjectName() != kFlame) return false;
    out->mhTexture = gFlameTexture;
    out->mTextureX = 4;
    out->mTextureY = 2;
    out->mSpriteSize = Vector2(0.5f, 0.25f);
    out->mBlendMode = BlendMode::eAdd;
    // The order matters: "idle" is index 0 and "burn" index 1, which tests compare with. "burn"
    // covers cells 5, 6 and 7, the last being the final cell of the 8 in the grid.
    out->mAnimations = {{Symbol("idle"), 0, 4}, {Symbol("burn"), 5, 3}};
    return true;
}

// Texts of the dialog "story.dlog": its node "line" holds "Once upon a time".
bool GetDlgNodeText(const HandleBase& dlg, Symbol node, String* out) {
    // Both names must match. An unset node name fails here too, which the dialog text test relies
    // on.
    if (dlg.GetObjectName() != Symbol("story.dlog") || node != Symbol("line")) return false;
    *out = "Once upon a time";
    return true;
}

// The fixture owns one overlay handle and one instance at a time. A test fills a data object,
// passes it to Build, shows the instance and calls DrawFor, then reads the recorded draws. Build
// replaces the instance, so object pointers taken from an earlier one must not be used afterwards.
class OverlayInstances : public overlaytest::OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        gFlameTexture = Cached("flame.d3dtx", new K7Texture());
        OverlaySources sources;
        sources.mpGetSprite = &GetSprite;
        sources.mpGetDlgNodeText = &GetDlgNodeText;
        // The sources are set before a test builds anything, because the builder already asks for
        // a sprite when it decides whether to make the object.
        K7OverlayObject::SetSources(sources);
        font = Cached("plain.font", new Font());
    }
    void TearDown() override {
        // The instance goes first, while the font and texture handles it may draw from are still
        // held, and before the base class takes down what lies beneath.
        instance.reset();
        gFlameTexture.Clear();
        font.Clear();
        OverlayTest::TearDown();
    }

    // The font is filled in here because a text whose font is missing gets no object. Tests of
    // that case overwrite mhFont afterwards.
    K7OverlayObjectData_Text Text(const char* name, const char* text, Vector2 at = Vector2()) {
        K7OverlayObjectData_Text t;
        t.mName = Symbol(name);
        t.mParams.mhFont = font;
        t.mParams.mText = text;
        t.mParams.mInitialPosition = at;
        return t;
    }
    K7OverlayObjectData_Sprite Sprite(const char* name, const Handle<ParticleSprite>& sprite,
                                      const char* animation) {
        K7OverlayObjectData_Sprite s;
        s.mName = Symbol(name);
        s.mParams.mhSprite = sprite;
        s.mParams.mAnimation = Symbol(animation);
        s.mParams.mSize = Vector2(1.0f, 1.0f);
        s.mParams.mInitialPosition = Vector2(0.5f, 0.5f);
        return s;
    }
    // The overlay built and its resources acquired; each under a name of its own.
    OverlayInstance* Build(K7OverlayData* data, const char* name = nullptr) {
        // The counter gives "test1.overlay", "test2.overlay" and so on, so a test that builds in a
        // loop does not reuse the name of an overlay cached a moment before.
        const std::string own = name ? name : "test" + std::to_string(++mBuilt) + ".overlay";
        overlay = Cached(own.c_str(), data);
        // The new instance is built before reset destroys the previous one. A null from the
        // builder leaves the member null, which the next line and the callers check for.
        instance.reset(OverlayBuilder::Build(overlay));
        if (instance) instance->AcquireResources();
        return instance.get();
    }
    // One text, shown.
    OverlayInstance* ShownText(const char* text = "Loading") {
        auto* data = new K7OverlayData();
        data->mTextObjects.PushBack(Text("label", text));
        OverlayInstance* built = Build(data);
        if (built) built->SetShowing(true);
        return built;
    }
    // The draws are added to the recorded list, which is not emptied here. A test that counts the
    // draws of a single pass after an earlier one has to clear the list itself.
    void DrawFor(float seconds, float overlayAlpha = 1.0f, float backgroundAlpha = 1.0f) {
        OverlayInstance::DrawParams p;
        p.mFrameTime = seconds;
        p.mOverlayAlpha = overlayAlpha;
        p.mBackgroundAlpha = backgroundAlpha;
        instance->Draw(pass, p);
    }

    Handle<Font> font;
    Handle<K7OverlayData> overlay;
    std::unique_ptr<OverlayInstance> instance;
    int32_t mBuilt = 0;
};

TEST_F(OverlayInstances, TheBuilderMakesTheBackgroundThenSpritesThenTextsLeavingOutWhatIsMissing) {
    auto* data = new K7OverlayData();
    data->mParams.mhBackgroundTexture = Cached("back.d3dtx", new K7Texture());
    data->mParams.mMinDisplayTime = 2.0f;
    data->mParams.mFadeTime = 0.25f;
    // The sprite resource itself is absent, yet GetSprite knows the name, so "fire" and "ember"
    // are made. "smoke" has a name it does not know and gets no object.
    const auto sprite = Missing<ParticleSprite>("flame.sprite");
    data->mSpriteObjects.PushBack(Sprite("fire", sprite, "burn"));
    data->mSpriteObjects.PushBack(Sprite("smoke", Missing<ParticleSprite>("smoke.sprite"), "idle"));
    data->mSpriteObjects.PushBack(Sprite("ember", sprite, "no such animation"));
    data->mTextObjects.PushBack(Text("title", "Chapter 1", Vector2(0.1f, 0.2f)));
    K7OverlayObjectData_Text lost = Text("lost", "no font");
    // Only the font differs from a valid text here, so its absence is what drops the object.
    lost.mParams.mhFont = Missing<Font>("missing.font");
    data->mTextObjects.PushBack(lost);
    OverlayInstance* built = Build(data, "chapter.overlay");
    ASSERT_NE(built, nullptr);

    EXPECT_EQ(built->mName, Symbol("chapter.overlay"));
    EXPECT_TRUE(built->mbHasBackground);
    EXPECT_EQ(built->mMinDisplayTime, 2.0f);
    EXPECT_EQ(built->mFadeTime, 0.25f);
    struct Expected {
        int32_t mKind;
        const char* mName;
        Vector2 mAt;
    } const expected[] = {
        {K7OverlayObject::eKind_Background, "Background", Vector2(0, 0)},
        {K7OverlayObject::eKind_Sprite, "fire", Vector2(0.5f, 0.5f)},
        {K7OverlayObject::eKind_Sprite, "ember", Vector2(0.5f, 0.5f)},
        {K7OverlayObject::eKind_Text, "title", Vector2(0.1f, 0.2f)},
    };
    // Six things are declared: a background, three sprites and two texts. Without "smoke" and
    // "lost" four remain. The count is asserted first, so the walk below has an object for each
    // expected row.
    ASSERT_EQ(built->GetObjects().GetCount(), 4);
    K7OverlayObject* o = built->GetObjects().GetHead();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.mName);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->mKind, e.mKind);
        EXPECT_EQ(o->mName, Symbol(e.mName));
        EXPECT_EQ(o->mPosition.x, e.mAt.x);
        EXPECT_EQ(o->mPosition.y, e.mAt.y);
        EXPECT_EQ(o->mPosition.z, 0.0f);
        o = LinkedList<K7OverlayObject, 0>::Next(o);
    }
    K7OverlayObject* fire = LinkedList<K7OverlayObject, 0>::Next(built->GetObjects().GetHead());
    // "burn" is the second entry of the sprite's animations, hence 1. The index is looked up once
    // by name and kept in the object.
    EXPECT_EQ(static_cast<K7OverlayObject_Sprite*>(fire)->mAnimationIndex, 1);
    EXPECT_EQ(
        static_cast<K7OverlayObject_Sprite*>(LinkedList<K7OverlayObject, 0>::Next(fire))->mAnimationIndex, 0)
        << "an animation name the sprite lacks is its first";

    // Without a background texture there is no background, and no overlay at all gives no instance.
    auto* plain = new K7OverlayData();
    plain->mParams.mhBackgroundTexture = Missing<K7Texture>("gone.d3dtx");
    // This build destroys the first instance, so built, o and fire are dangling from here on.
    OverlayInstance* bare = Build(plain, "plain.overlay");
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->mbHasBackground);
    EXPECT_EQ(bare->GetObjects().GetCount(), 0);
    // Both an empty handle and a named one whose overlay cannot be loaded must give null and not
    // an empty instance.
    EXPECT_EQ(OverlayBuilder::Build(Handle<K7OverlayData>()), nullptr);
    EXPECT_EQ(OverlayBuilder::Build(Missing<K7OverlayData>("missing.overlay")), nullptr);
}

// Drawn in steps of 0.25 s: an instance with R seconds left is drawn in the
// steps that leave time, R / 0.25 - 1 of them, and is inactive after.
TEST_F(OverlayInstances, BumpsShowingAndTheMinimumDisplayTimeDecideHowLongItIsDrawn) {
    struct Case {
        const char* mWhat;
        float mMinDisplay;
        // The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*mpStart)(OverlayInstance&);
        float mSeconds;  // how long it stays on screen
    } const cases[] = {
        {"a minimum of 2 s, shown and at once hidden", 2.0f,
         [](OverlayInstance& i) {
             i.SetShowing(true);
             i.SetShowing(false);
         },
         2.0f},
        {"a 3 s bump on a hidden overlay without minimum", 0.0f, [](OverlayInstance& i) { i.Bump(3.0f); },
         3.0f},
        {"a 1 s bump on a hidden overlay with a minimum of 2 s", 2.0f,
         [](OverlayInstance& i) { i.Bump(1.0f); }, 2.0f},
        {"a bump while showing without minimum", 0.0f,
         [](OverlayInstance& i) {
             i.SetShowing(true);
             i.Bump(0.5f);
             i.SetShowing(false);
         },
         0.5f},
        {"time left: the minimum is not added again", 2.0f,
         [](OverlayInstance& i) {
             i.Bump(0.5f);
             // Setting the remaining time by hand stands for a bump that has partly run down. The
             // next bump of 0.25 s is shorter than the 0.5 s left, so it changes nothing: two
             // steps, one draw.
             i.mRemainingTime = 0.5f;
             i.Bump(0.25f);
         },
         0.5f},
        {"a reset ends it at once", 2.0f,
         [](OverlayInstance& i) {
             i.SetShowing(true);
             i.Reset();
         },
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ASSERT_NE(ShownText(), nullptr);
        // The hide comes before the case's minimum is set, so the show and hide done by the
        // preparation do not run under that minimum.
        instance->SetShowing(false);
        instance->mMinDisplayTime = c.mMinDisplay;
        c.mpStart(*instance);
        Draws().clear();
        // The bound of 40 steps, or 10 s, ends the loop even if the instance stays active. The
        // longest case needs 12.
        for (int32_t step = 0; step < 40 && instance->IsActive(); ++step)
            DrawFor(0.25f);
        // Adding 0.5 rounds to the nearest whole step: 3 s / 0.25 s gives 12, so 11 draws are
        // expected. The reset case gives 0 steps, and the check below keeps that from becoming -1.
        const int32_t steps = int32_t(c.mSeconds / 0.25f + 0.5f);
        EXPECT_EQ(Draws().size(), size_t(steps > 0 ? steps - 1 : 0));
        EXPECT_FALSE(instance->IsActive());
        EXPECT_EQ(instance->mRemainingTime, 0.0f);
    }
}

TEST_F(OverlayInstances, TracksMixIntoEachObjectsStateAtTheChoreTime) {
    ASSERT_NE(ShownText(), nullptr);
    K7OverlayObject* o = instance->GetObjects().GetHead();
    // The starting state is chosen to differ from the track values on each axis, so x, y and z
    // show separate results of the mix.
    o->mPosition = Vector3(0.25f, 0.5f, 0.0f);
    o->mColor = Color{0.0f, 0.5f, 1.0f, 1.0f};
    // Worked for x: (1 - 0.25) x 0.5 + 0.25 + 0.1 = 0.725. On y and z nothing is added: (1 - 0.5)
    // x 0.5 + 0.5 = 0.75, and 0.5 for z.
    FixedTrack<Vector3> position(Vector3(1, 1, 1), Vector3(0.1f, 0, 0), 0.5f);
    // The 9s in y and z are there to show up in the result if a component other than x were used.
    FixedTrack<Vector3> scaleX(Vector3(3, 9, 9), Vector3(), 1.0f);
    FixedTrack<Vector3> scale(Vector3(2, 9, 9), Vector3(), 0.5f);
    FixedTrack<float> rotation(90.0f, 0.0f, 1.0f);
    // Worked from the colour above: red goes 0 to 0.5, green 0.5 to 0.75, blue 1 to 0.5 and alpha
    // 1 to 0.75, each half way to the track's value.
    FixedTrack<Color> color(Color{1, 1, 0, 0.5f}, Color{}, 0.5f);
    FixedTrack<bool> visible(false, false, 0.49f);
    // The objects get bare pointers to locals of this test, and the instance lives on until
    // TearDown. That is why the end of the test sets the tracks back to null.
    o->mpTracks[K7OverlayObject::eTrack_Position] = &position;
    o->mpTracks[K7OverlayObject::eTrack_ScaleX] = &scaleX;
    o->mpTracks[K7OverlayObject::eTrack_Scale] = &scale;
    o->mpTracks[K7OverlayObject::eTrack_Rotation] = &rotation;
    o->mpTracks[K7OverlayObject::eTrack_Color] = &color;
    o->mpTracks[K7OverlayObject::eTrack_Visible] = &visible;
    instance->mChoreLength = 2.0f;
    // With the 1 s drawn next the elapsed time is 2.5 s, which in a chore of 2 s is 0.5 s. The
    // draw therefore advances the time before it samples the tracks.
    instance->mElapsedTime = 1.5f;
    DrawFor(1.0f);
    ASSERT_EQ(Draws().size(), 1u) << "a visible track below 0.5 leaves the object visible";
    ASSERT_EQ(position.mTimes.size(), 1u);
    EXPECT_FLOAT_EQ(position.mTimes[0], 0.5f) << "the elapsed time wraps at the chore's length";
    // (v - p) c + p + a
    EXPECT_FLOAT_EQ(o->mPosition.x, 0.725f);
    EXPECT_FLOAT_EQ(o->mPosition.y, 0.75f);
    EXPECT_FLOAT_EQ(o->mPosition.z, 0.5f);
    EXPECT_FLOAT_EQ(o->mScaleX, 3.0f) << "the x component drives each scale";
    EXPECT_FLOAT_EQ(o->mScale, 1.5f);
    EXPECT_FLOAT_EQ(o->mScaleY, 1.0f) << "no track";
    // (v - c) contribution + c
    EXPECT_FLOAT_EQ(o->mColor.r, 0.5f);
    EXPECT_FLOAT_EQ(o->mColor.g, 0.75f);
    EXPECT_FLOAT_EQ(o->mColor.b, 0.5f);
    EXPECT_FLOAT_EQ(o->mColor.a, 0.75f);
    const overlaytest::Draw& d = Draws()[0];
    EXPECT_FLOAT_EQ(d.mPosition.x, 0.725f);
    EXPECT_FLOAT_EQ(d.mParams.mColor.a, 0.75f);
    const K7OverlayObject::DrawParams params = o->GetDrawParams(2.5f);
    // The common scale multiplies the scale of each axis: 3 x 1.5 = 4.5 across and 1 x 1.5 = 1.5
    // down.
    EXPECT_FLOAT_EQ(params.mSize.x, 4.5f);
    EXPECT_FLOAT_EQ(params.mSize.y, 1.5f);
    // The track's value is in degrees and the drawing wants radians, so the factor is pi / 180.
    EXPECT_FLOAT_EQ(params.mRotation, 90.0f * 0.017453292f);

    // At a contribution of 0.5 the visible track's value holds: the object is skipped.
    visible.mResult.mContribution = 0.5f;
    Draws().clear();
    DrawFor(0.1f);
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(o->mbVisible);
    // The loop variable is a reference to the pointer, so this clears the object's own array and
    // not a copy.
    for (AnimationValueInterfaceBase*& track : o->mpTracks)
        track = nullptr;
}

TEST_F(OverlayInstances, ChoreTracksAreFoundByTheObjectsNameAndLetGoOnRelease) {
    auto* chore = new Chore();
    chore->SetLength(4.0f);
    ASSERT_GE(chore->FindOrAddAgent(String("label")), 0);
    // The resource is added under the agent's name, and that name equals the text object's. This
    // is the link by which the object finds its tracks.
    const int32_t track =
        chore->AddResource(Symbol("label"), nullptr, Chore::eAdd_AgentResource, HandleBase());
    ASSERT_GE(track, 0);
    auto* alpha = new KeyframedValue<float>();
    // The track is recognised by this name, so changing it would leave the object's alpha slot
    // null.
    alpha->mName = Symbol("Overlay Alpha");
    alpha->SetType(5);
    // Two keys, 0 at 0 s and 0.5 at 4 s, make a straight ramp. At 2 s it reads 0.25, the alpha
    // expected below.
    for (float t : {0.0f, 4.0f}) {
        KeyframedValueSample<float> sample;
        sample.mTime = t;
        sample.mValue = t / 8.0f;
        alpha->mSamples.PushBack(sample);
    }
    alpha->RecomputeKeys();
    AnimationValueInterfaceBase* value = alpha;
    chore->GetResource(track)->GetControlAnimation().AddValue(&value);

    auto* data = new K7OverlayData();
    data->mParams.mhChore = Cached("fade.chore", chore);
    data->mTextObjects.PushBack(Text("label", "Saving"));
    // The second text has no agent in the chore and serves as the control: it must keep an alpha
    // of 1 while "label" fades.
    data->mTextObjects.PushBack(Text("other", "Other"));
    ASSERT_NE(Build(data), nullptr);
    instance->SetShowing(true);
    EXPECT_FLOAT_EQ(instance->mChoreLength, 4.0f);
    K7OverlayObject* label = instance->GetObjects().GetHead();
    K7OverlayObject* other = LinkedList<K7OverlayObject, 0>::Next(label);
    EXPECT_EQ(label->mpTracks[K7OverlayObject::eTrack_Alpha], alpha);
    EXPECT_EQ(label->mpTracks[K7OverlayObject::eTrack_Position], nullptr) << "no such track";
    EXPECT_EQ(other->mpTracks[K7OverlayObject::eTrack_Alpha], nullptr) << "no chore agent of its name";

    DrawFor(2.0f);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_FLOAT_EQ(label->mAlpha, 0.25f);
    EXPECT_FLOAT_EQ(Draws()[0].mParams.mColor.a, 0.25f);
    EXPECT_FLOAT_EQ(Draws()[1].mParams.mColor.a, 1.0f);

    // The slots point into the chore's animation, so they have to be emptied when the chore is let
    // go. The objects themselves stay, which is why label can still be read.
    instance->ReleaseResources();
    EXPECT_EQ(label->mpTracks[K7OverlayObject::eTrack_Alpha], nullptr);
    instance->AcquireResources();
    EXPECT_EQ(label->mpTracks[K7OverlayObject::eTrack_Alpha], alpha) << "found again on the next acquire";
}

TEST_F(OverlayInstances, ObjectsAreDrawnWithTheProductOfTheirAlphasAndTheirLayersAlpha) {
    auto* data = new K7OverlayData();
    data->mParams.mhBackgroundTexture = Cached("back.d3dtx", new K7Texture());
    data->mTextObjects.PushBack(Text("label", "Hello"));
    ASSERT_NE(Build(data), nullptr);
    instance->SetShowing(true);
    K7OverlayObject* background = instance->GetObjects().GetHead();
    K7OverlayObject* label = LinkedList<K7OverlayObject, 0>::Next(background);
    background->mColor = Color{0.5f, 1.0f, 0.25f, 1.0f};
    label->mAlpha = 0.5f;
    label->mColor.a = 0.5f;

    // The overlay alpha is 0.8 and the background alpha 0.4. The text gets 0.5 x 0.5 x 0.8 = 0.2,
    // and the background's red gets 0.5 x 0.4 = 0.2.
    DrawFor(0.1f, 0.8f, 0.4f);
    ASSERT_EQ(Draws().size(), 2u);
    // This and the text below are references into the recorded list, valid until the list is
    // cleared further down.
    const overlaytest::Draw& back = Draws()[0];
    EXPECT_EQ(back.mKind, "quad");
    // (r a, g a, b a, 1), opaque: the background sinks into black with its alpha.
    EXPECT_FLOAT_EQ(back.mParams.mColor.r, 0.2f);
    EXPECT_FLOAT_EQ(back.mParams.mColor.g, 0.4f);
    EXPECT_FLOAT_EQ(back.mParams.mColor.b, 0.1f);
    EXPECT_FLOAT_EQ(back.mParams.mColor.a, 1.0f);
    EXPECT_EQ(back.mParams.mBlendMode, int32_t(BlendMode::eNormal));
    EXPECT_NE(back.mParams.mpTexture, nullptr);
    const overlaytest::Draw& text = Draws()[1];
    EXPECT_EQ(text.mKind, "text");
    EXPECT_FLOAT_EQ(text.mParams.mColor.a, 0.5f * 0.5f * 0.8f);
    EXPECT_LT(back.mParams.mSortKey, text.mParams.mSortKey) << "drawn in list order";

    // An alpha of 0 for a layer draws nothing of it.
    Draws().clear();
    // The two layers are independent: a background alpha of 0 removes the quad and keeps the text,
    // and the next pass shows the reverse.
    DrawFor(0.1f, 1.0f, 0.0f);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].mKind, "text");
    Draws().clear();
    DrawFor(0.1f, 0.0f, 1.0f);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].mKind, "quad");
}

TEST_F(OverlayInstances, SpriteCellsFollowTheAnimationSpeedAndGrid) {
    OverlaySpriteData sprite;
    GetSprite(Missing<ParticleSprite>("flame.sprite"), &sprite);
    struct Case {
        const char* mWhat;
        int32_t mAnimation;
        float mSpeed;
        bool mLoop;
        float mElapsed;
        // The frame is speed x elapsed rounded down. 10 x 0.45 gives 4, which wraps to 0 in a loop
        // of 4 frames and is held at 3 otherwise. For "burn" 2 x 1.1 gives frame 2, and its start
        // of 5 makes that cell 7.
        int32_t mCell;  // -1: nothing drawn
    } const cases[] = {
        {"4 frames at 10 after 0.45 s, looping", 0, 10.0f, true, 0.45f, 0},
        {"4 frames at 10 after 0.45 s, clamped", 0, 10.0f, false, 0.45f, 3},
        {"the second frame", 0, 10.0f, true, 0.15f, 1},
        {"an animation starting at cell 5", 1, 2.0f, true, 1.1f, 7},
        {"an animation that is not there", 2, 10.0f, true, 0.45f, -1},
        {"a negative index", -1, 10.0f, true, 0.45f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        int32_t cell = -1;
        Vector2 uvMin, uvMax;
        const bool drawn = K7OverlayObject_Sprite::GetCell(sprite, c.mAnimation, c.mSpeed, c.mLoop,
                                                           c.mElapsed, &cell, &uvMin, &uvMax);
        EXPECT_EQ(drawn ? cell : -1, c.mCell);
    }
    // Cells run row by row over 4 columns and 2 rows: cell 5 is column 1 of row 1.
    Vector2 uvMin, uvMax;
    // The cell pointer may be null when just the corners are wanted. A speed of 0 stays on the
    // first frame, cell 5, so the corners run from 1/4 to 2/4 across and from 1/2 to 2/2 down.
    ASSERT_TRUE(K7OverlayObject_Sprite::GetCell(sprite, 1, 0.0f, true, 0.0f, nullptr, &uvMin, &uvMax));
    EXPECT_FLOAT_EQ(uvMin.x, 0.25f);
    EXPECT_FLOAT_EQ(uvMin.y, 0.5f);
    EXPECT_FLOAT_EQ(uvMax.x, 0.5f);
    EXPECT_FLOAT_EQ(uvMax.y, 1.0f);

    // No frames, no columns or no rows: nothing to divide by, nothing drawn.
    for (int32_t broken = 0; broken < 3; ++broken) {
        // A fresh copy per round keeps each case down to a single broken value.
        OverlaySpriteData bad = sprite;
        if (broken == 0) bad.mAnimations[0].mFrameCount = 0;
        if (broken == 1) bad.mTextureX = 0;
        if (broken == 2) bad.mTextureY = 0;
        EXPECT_FALSE(K7OverlayObject_Sprite::GetCell(bad, 0, 10.0f, true, 0.45f, nullptr, &uvMin, &uvMax))
            << broken;
    }
}

TEST_F(OverlayInstances, ASpriteIsABillboardOfItsCellSizedByTheBackBuffer) {
    auto* data = new K7OverlayData();
    K7OverlayObjectData_Sprite fire =
        Sprite("fire", Missing<ParticleSprite>("flame.sprite"), "idle");
    fire.mParams.mSize = Vector2(0.5f, 2.0f);
    fire.mParams.mAnimationSpeed = 10.0f;
    fire.mParams.mFlags.Set(K7OverlaySpriteParams::eOverlaySprite_AnimationLoop);
    data->mSpriteObjects.PushBack(fire);
    ASSERT_NE(Build(data), nullptr);
    instance->SetShowing(true);
    // At speed 10 this is frame 1, the second cell of the top row, so its left edge lies at 1/4
    // and its top at 0.
    DrawFor(0.15f);
    ASSERT_EQ(Draws().size(), 1u);
    const overlaytest::Draw& d = Draws()[0];
    EXPECT_EQ(d.mKind, "billboard");
    EXPECT_FLOAT_EQ(d.mParams.mUVMin.x, 0.25f) << "frame 1";
    EXPECT_FLOAT_EQ(d.mParams.mUVMin.y, 0.0f);
    EXPECT_EQ(d.mParams.mBlendMode, int32_t(BlendMode::eAdd));
    EXPECT_EQ(d.mParams.mpTexture, gFlameTexture.GetObject());
    // mSize x draw size x sprite size x back buffer.
    EXPECT_FLOAT_EQ(d.mSize.x, 0.5f * 0.5f * 800.0f);
    EXPECT_FLOAT_EQ(d.mSize.y, 2.0f * 0.25f * 600.0f);
    EXPECT_FLOAT_EQ(d.mPosition.x, 0.5f);
    EXPECT_EQ(d.mParams.mViewportWidth, 800);
}

TEST_F(OverlayInstances, TextsShowTheirTextElseTheirDialogNodesLine) {
    struct Case {
        const char* mWhat;
        const char* mText;
        const char* mDlg;
        const char* mNode;
        const char* mShown;  // empty: nothing drawn
    } const cases[] = {
        {"the text", "Chapter 1", "", "", "Chapter 1"},
        {"the dialog node's line", "", "story.dlog", "line", "Once upon a time"},
        {"both: the text wins", "Chapter 1", "story.dlog", "line", "Chapter 1"},
        {"a node the dialog lacks", "", "story.dlog", "no such node", ""},
        {"no node name", "", "story.dlog", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        auto* data = new K7OverlayData();
        K7OverlayObjectData_Text text = Text("label", c.mText, Vector2(0.25f, 0.75f));
        // The handle carries just the dialog's name. That is enough, as GetDlgNodeText compares
        // names and loads nothing.
        if (*c.mDlg) text.mParams.mhDlg = Handle<Dlg>(Symbol(c.mDlg));
        if (*c.mNode) text.mParams.mDlgNodeName = Symbol(c.mNode);
        data->mTextObjects.PushBack(text);
        ASSERT_NE(Build(data), nullptr);
        instance->SetShowing(true);
        Draws().clear();
        DrawFor(0.1f);
        auto* object = static_cast<K7OverlayObject_Text*>(instance->GetObjects().GetHead());
        EXPECT_EQ(std::string(object->GetDisplayText().c_str()), c.mShown);
        ASSERT_EQ(Draws().size(), *c.mShown ? 1u : 0u);
        // With nothing drawn there is no first draw to look at, so the remaining checks would read
        // past the list.
        if (!*c.mShown) continue;
        EXPECT_EQ(Draws()[0].mText, c.mShown);
        EXPECT_EQ(Draws()[0].mParams.mpFont, font.GetObject());
        EXPECT_EQ(Draws()[0].mParams.mViewportWidth, 800) << "laid out in the back buffer's frame";
        EXPECT_FLOAT_EQ(Draws()[0].mPosition.y, 0.75f);
    }
}

TEST_F(OverlayInstances, TheProgressTextShowsTheLoadingPercentage) {
    ASSERT_NE(ShownText(K7OverlayObject_Text::kProgressText), nullptr);
    // One agent of four is a quarter of the first half: 12.5, cut to 12.
    LoadingProgress::Begin(4);
    LoadingProgress::AddDone();
    DrawFor(0.1f);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].mText, "12%");
    // The progress text is laid out in a fixed frame of 1920 x 1080, unlike other texts, which
    // take the back buffer's size.
    EXPECT_EQ(Draws()[0].mParams.mViewportWidth, 1920);
    EXPECT_EQ(Draws()[0].mParams.mViewportHeight, 1080);
    // The progress is shared by the whole process, so it is set back to no agents for the tests
    // that follow.
    LoadingProgress::Begin(0);
}

// The glyphs are resolved in the font when the text is acquired, on the
// main thread; the draws take them from there. A character the font lacks
// has no glyph.
TEST_F(OverlayInstances, TextGlyphsAreResolvedInTheFontWhenAcquired) {
    auto* glyphFont = new Font();
    glyphFont->mName = "glyphs.font";
    glyphFont->mHeight = 12.0f;
    glyphFont->mBase = 10.0f;
    glyphFont->mBasePointSize = 12.0f;
    // The set is chosen to lack "c" and "6", so each of the two texts below has one character
    // without a glyph.
    for (uint32_t c : {'a', 'b', '1', '2', '%'}) {
        Font::GlyphInfo& g = glyphFont->mGlyphInfo[c];
        g.mGlyph = {0.0f, 0.5f, 0.0f, 0.5f};
        g.mWidth = g.mHeight = 8.0f;
        g.mXAdvance = 10.0f;
    }
    const Handle<Font> glyphs = Cached("glyphs.font", glyphFont);
    for (const char* shown : {"abc", K7OverlayObject_Text::kProgressText}) {
        SCOPED_TRACE(shown);
        auto* data = new K7OverlayData();
        K7OverlayObjectData_Text text = Text("label", shown);
        text.mParams.mhFont = glyphs;
        data->mTextObjects.PushBack(text);
        ASSERT_NE(Build(data), nullptr);
        instance->SetShowing(true);
        // Twelve of a hundred agents are 12% of the first half, hence "6%". The plain text ignores
        // the progress.
        LoadingProgress::Begin(100);
        for (int32_t i = 0; i < 12; ++i)
            LoadingProgress::AddDone();
        Draws().clear();
        DrawFor(0.1f);
        ASSERT_EQ(Draws().size(), 1u);
        if (std::string(shown) == "abc") {
            EXPECT_EQ(Draws()[0].mText, "abc");
            EXPECT_EQ(Draws()[0].mGlyphs, 2u) << "\"c\" has none";
        } else {
            EXPECT_EQ(Draws()[0].mText, "6%");
            EXPECT_EQ(Draws()[0].mGlyphs, 1u) << "the font lacks \"6\"";
        }
        auto* object = static_cast<K7OverlayObject_Text*>(instance->GetObjects().GetHead());
        instance->ReleaseResources();
        EXPECT_TRUE(object->mGlyphs.empty()) << "let go with the font";
    }
    LoadingProgress::Begin(0);
}

TEST_F(OverlayInstances, TheLoadingPercentageReachesHalfWithTheAgentsThenRisesAsTheJobQueueDrains) {
    LoadingProgress::Begin(0);
    // With a total of 0 there is nothing to divide by, and the answer is 0.
    EXPECT_EQ(K7OverlayObject_Text::UpdateProgressPercent(0), 0) << "no agents being set up";
    LoadingProgress::Begin(4);
    const struct Step {
        int32_t mAgentsDone;  // added before the step
        int32_t mQueued;
        int32_t mPercent;
    } steps[] = {
        {0, 0, 0},     {2, 5000, 25},  // the agent stage
        {2, 5000, 55},                 // all agents set up: half, and the queue's start
        {0, 2500, 80}, {0, 3500, 80},  // draining; a longer queue again never lowers it
        {0, 0, 100},   {0, 5000, 100},
    };
    for (const Step& s : steps) {
        for (int32_t i = 0; i < s.mAgentsDone; ++i)
            LoadingProgress::AddDone();
        EXPECT_EQ(K7OverlayObject_Text::UpdateProgressPercent(s.mQueued), s.mPercent)
            << s.mAgentsDone << " more agents, " << s.mQueued << " jobs";
    }
    // The peak is the longest queue seen in the pass, and the draining is measured against it.
    EXPECT_EQ(LoadingProgress::Read().mPeak, 5000);
    // The next pass starts again from 0.
    LoadingProgress::Begin(10);
    EXPECT_EQ(K7OverlayObject_Text::UpdateProgressPercent(0), 0);
    EXPECT_EQ(LoadingProgress::Read().mPeak, 0);
    LoadingProgress::Begin(0);
}

// A small scene (the demo's): every agent set up and the job queue never a
// thousand jobs long, so the queue's share stays below one percent
// (0.2 x peak / 10000) and the text rests at half, as a run shows it.
TEST_F(OverlayInstances, ForASmallSceneTheLoadingPercentageRestsAtHalf) {
    // The order counts. The cases with 12 agents share one pass, so the last one has an empty
    // queue but still a peak of 999. That peak gives 0.2 x 999 / 10000 of the second half, 0.999
    // points, which the whole percentage drops.
    const struct {
        int32_t mAgents;
        int32_t mQueued;
        int32_t mPercent;
    } cases[] = {{1, 0, 50}, {12, 0, 50}, {12, 40, 50}, {12, 999, 50}, {12, 0, 50}};
    for (const auto& c : cases) {
        // A case of another agent count is a new set-up pass.
        if (LoadingProgress::Read().mTotal != c.mAgents) {
            LoadingProgress::Begin(c.mAgents);
            for (int32_t i = 0; i < c.mAgents; ++i)
                LoadingProgress::AddDone();
        }
        EXPECT_EQ(K7OverlayObject_Text::UpdateProgressPercent(c.mQueued), c.mPercent)
            << c.mAgents << " agents, " << c.mQueued << " jobs";
    }
    EXPECT_EQ(LoadingProgress::Read().mPeak, 999) << "the peak stays for the pass";
    LoadingProgress::Begin(0);
}

}  // namespace overlayinstance_test
