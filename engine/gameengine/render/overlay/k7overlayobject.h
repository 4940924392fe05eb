// The drawable objects of an overlay: K7OverlayObject, with the state the
// overlay's chore animates (position, scales, rotation, colour, alpha,
// visibility) through eight tracks found by the object's name, and its three
// kinds: a sprite (a cell of a particle sprite's animation), a text (literal,
// a dialog text node's line, or the loading percentage) and the full-screen
// background. Objects are built and acquire their resources on the main
// thread and draw on the render thread, never both at once.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/draw/renderutility.h"

class AnimationValueInterfaceBase;
class Chore;
class Font;
class K7Texture;
class RenderPass;

// A text as an overlay draws it: its characters and their glyphs, resolved
// in the font on the main thread, so the render thread never touches the
// font.
struct OverlayText {
    const char* mpText = nullptr;
    uint32_t mLength = 0;
    const RenderUtilityGlyph* mpGlyphs = nullptr;
    uint32_t mGlyphCount = 0;
    float mLineHeight = 0.0f;
    K7Texture* mpPage = nullptr;  // bound when no glyph is drawn
};

// The draws an overlay records: the render utility's, or a test's recorder.
struct OverlayDrawer {
    bool (*mpFullScreenQuad)(RenderPass* pass, const RenderUtilityDrawParams& params) = nullptr;
    bool (*mpBillboard)(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                        const Vector2& size, float rotation) = nullptr;
    bool (*mpText)(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                   const OverlayText& text) = nullptr;

    // The render utility's textured quad, billboard and string.
    static const OverlayDrawer& GetRenderUtility();
};

// Where overlays draw in one overlay pass.
struct OverlayPass {
    RenderPass* mpPass = nullptr;
    const OverlayDrawer* mpDrawer = nullptr;
    int32_t mWidth = 0;  // the back buffer
    int32_t mHeight = 0;
    // Draws of one pass run in the order of their keys: each takes the next.
    int64_t mNextSortKey = 0;

    int64_t TakeSortKey() { return mNextSortKey++; }
};

// What a sprite object draws from: the fields of its particle sprite.
struct OverlaySpriteData {
    struct Animation {
        Symbol mName;
        int32_t mStartFrame = 0;
        int32_t mFrameCount = 0;
    };
    Handle<K7Texture> mhTexture;  // the sprite's first texture
    int32_t mTextureX = 0;        // grid columns
    int32_t mTextureY = 0;        // grid rows
    Vector2 mSpriteSize{1.0f, 1.0f};
    int32_t mBlendMode = 1;
    std::vector<Animation> mAnimations;

    // The index of the animation of that name, or -1.
    int32_t FindAnimation(Symbol name) const;
};

// What overlay objects reach in areas that are not built yet or sit above
// render. Each answers false until its owner installs it.
struct OverlaySources {
    // The particle sprite brought in through its handle (loaded now when
    // needed) and its fields; false when it cannot be (the particle area
    // installs it).
    bool (*mpGetSprite)(const HandleBase& sprite, OverlaySpriteData* out) = nullptr;
    // The line, in the current language, of the dialog's node of that name
    // when the dialog can be brought in and the node is a text node; false
    // otherwise. The dialog area installs it.
    bool (*mpGetDlgNodeText)(const HandleBase& dlg, Symbol node, String* out) = nullptr;
};

class K7OverlayObject : public ListNode<K7OverlayObject, 0> {
public:
    enum Kind : int32_t { eKind_Sprite = 0, eKind_Text = 1, eKind_Background = 2 };
    // The tracks, in their order; each is found in the chore agent's
    // animation by its key and value type.
    enum Track : int32_t {
        eTrack_Position = 0,  // Vector3
        eTrack_ScaleX,        // Vector3, x drives the scale
        eTrack_ScaleY,        // Vector3, x drives the scale
        eTrack_Scale,         // Vector3, x drives the scale
        eTrack_Rotation,      // float, degrees
        eTrack_Color,         // Color
        eTrack_Alpha,         // float
        eTrack_Visible,       // bool
        eTrackCount,
    };
    static const char* const kTrackKeys[eTrackCount];

    // Built for one object and frame.
    struct DrawParams {
        float mElapsedTime = 0.0f;  // the instance's
        Vector2 mPosition;          // fractions of the back buffer
        Vector2 mSize{1.0f, 1.0f};  // uniform scale times each axis's
        Color mColor{1, 1, 1, 1};
        float mRotation = 0.0f;  // radians
        float mAlpha = 1.0f;
    };

    K7OverlayObject(int32_t kind, Symbol name, const Vector2& position);
    virtual ~K7OverlayObject();
    K7OverlayObject(const K7OverlayObject&) = delete;
    K7OverlayObject& operator=(const K7OverlayObject&) = delete;

    virtual void AcquireResources() {}
    virtual void ReleaseResources() {}
    // `alpha` is the product the object is drawn with.
    virtual void Draw(OverlayPass& pass, const DrawParams& params, float alpha) = 0;

    // The chore agent named like the object gives the tracks its animation
    // holds; none without one.
    void FindTracks(Chore* chore);
    // Every track let go (deleted where the object owns it).
    void DropTracks();
    // The tracks at `time` mixed into the state; false when the object is
    // not visible.
    bool ApplyTracks(float time);
    DrawParams GetDrawParams(float elapsedTime) const;

    int32_t mKind;
    Symbol mName;
    AnimationValueInterfaceBase* mpTracks[eTrackCount] = {};
    Vector3 mPosition;
    Color mColor{1, 1, 1, 1};
    float mRotation = 0.0f;  // degrees
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    float mScale = 1.0f;
    float mAlpha = 1.0f;
    bool mbVisible = true;

    static void SetSources(const OverlaySources& sources);
    static const OverlaySources& GetSources();
};

class K7OverlayObject_Sprite final : public K7OverlayObject {
public:
    K7OverlayObject_Sprite(Symbol name, const K7OverlaySpriteParams& params, int32_t animationIndex);
    ~K7OverlayObject_Sprite() override;

    void AcquireResources() override;
    void ReleaseResources() override;
    void Draw(OverlayPass& pass, const DrawParams& params, float alpha) override;

    // The grid cell the animation shows at the elapsed time and its texture
    // rectangle; false (nothing drawn) for an animation that is not there or
    // has no frames, and for a grid without columns or rows.
    static bool GetCell(const OverlaySpriteData& sprite, int32_t animationIndex, float speed, bool loop,
                        float elapsedTime, int32_t* cell, Vector2* uvMin, Vector2* uvMax);

    K7OverlaySpriteParams mParams;
    int32_t mAnimationIndex;
    // While acquired: the sprite and its first texture, each locked.
    HandleLock<ParticleSprite> mhSpriteLock;
    HandleLock<K7Texture> mhTextureLock;
    OverlaySpriteData mSprite;
    K7Texture* mpTexture = nullptr;
    bool mbAcquired = false;
};

class K7OverlayObject_Text final : public K7OverlayObject {
public:
    // The display text replaced by the loading progress.
    static constexpr const char* kProgressText = "%PROGRESS%";
    // The reference frame the progress is laid out in.
    static constexpr int32_t kProgressWidth = 1920;
    static constexpr int32_t kProgressHeight = 1080;

    K7OverlayObject_Text(Symbol name, const K7OverlayTextParams& params);
    ~K7OverlayObject_Text() override;

    void AcquireResources() override;
    void ReleaseResources() override;
    void Draw(OverlayPass& pass, const DrawParams& params, float alpha) override;

    // The shown loading percentage (0 to 100) with this many jobs queued,
    // from the agent set-up pass's progress; the shown fraction and the
    // peak queue kept there are brought up to date.
    static int32_t UpdateProgressPercent(int32_t queuedJobs);

    // Specified with no engine user named.
    const String& GetDisplayText() const { return mDisplayText; }

    K7OverlayTextParams mParams;
    HandleLock<Font> mhFontLock;  // while acquired
    Font* mpFont = nullptr;
    String mDisplayText;
    // While acquired: the display text's glyphs, or for the progress those
    // of the digits and "%" (a character the font lacks has none).
    std::vector<RenderUtilityGlyph> mGlyphs;
    static constexpr const char* kProgressCharacters = "0123456789%";
    RenderUtilityGlyph mProgressGlyphs[11];
    bool mbProgressGlyph[11] = {};
    float mLineHeight = 0.0f;
    K7Texture* mpFirstPage = nullptr;
};

class K7OverlayObject_Background final : public K7OverlayObject {
public:
    explicit K7OverlayObject_Background(const Handle<K7Texture>& texture);
    ~K7OverlayObject_Background() override;

    void AcquireResources() override;
    void ReleaseResources() override;
    void Draw(OverlayPass& pass, const DrawParams& params, float alpha) override;

    Handle<K7Texture> mhTexture;
    HandleLock<K7Texture> mhTextureLock;  // while acquired
    K7Texture* mpTexture = nullptr;
};
