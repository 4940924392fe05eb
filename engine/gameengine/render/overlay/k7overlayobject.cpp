// The overlay objects: their tracks and the state the tracks animate, and
// the sprite, text and background kinds' resources and draws.
#include "gameengine/render/overlay/k7overlayobject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/utilitytext.h"
#include "gameengine/scene/world/agents/loadingprogress.h"
#include "platform/os/sync.h"

namespace {

// Animates the pieces of an overlay and draws them through the function pointers of an
// OverlayDrawer. FindTracks picks up an object's tracks from a chore, ApplyTracks mixes them into
// its state, and GetDrawParams turns that state into the units Draw takes. AcquireResources has to
// run before Draw, which draws nothing while the texture or font pointer is null. The sources
// stored here are shared by all objects and read during acquisition, so they have to be set before
// it.
OverlaySources gSources;

constexpr float kDegreesToRadians = 0.017453292f;

bool DrawQuad(RenderPass* pass, const RenderUtilityDrawParams& params) {
    return RenderUtility::DrawTexturedQuad(pass, params, false, false);
}

// Only the resolved glyphs, line height and page go on; mpText and mLength are left for drawers
// that want the characters themselves.
bool DrawText(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
              const OverlayText& text) {
    return RenderUtility::DrawGlyphs(pass, params, position, text.mpGlyphs, text.mGlyphCount,
                                     text.mLineHeight, text.mpPage);
}

RenderFrame* CurrentRenderFrame() {
    return RenderThread::Exists() ? RenderThread::GetCurrentFrame() : nullptr;
}

// The track's value at `time` into a mix record of its type.
template <class T>
AnimatedValueResult<T> Evaluate(AnimationValueInterfaceBase* track, float time) {
    AnimatedValueResult<T> result;
    const float weight = 1.0f;
    track->ComputeValue(&result, nullptr, time, &weight);
    return result;
}

// p = (value - p) c + p + additive.
float Mix(float p, float value, float additive, float contribution) {
    // With p 2, value 6, contribution 0.25 and additive 1 this gives 4 x 0.25 + 2 + 1 = 4. A
    // contribution of 0 keeps p and still adds the additive part.
    return (value - p) * contribution + p + additive;
}

MetaClassDescription* TypeOfTrack(int32_t track) {
    switch (track) {
        case K7OverlayObject::eTrack_Rotation:
        case K7OverlayObject::eTrack_Alpha:
            return GetMetaClassDescription<float>();
        case K7OverlayObject::eTrack_Color:
            return GetMetaClassDescription<Color>();
        case K7OverlayObject::eTrack_Visible:
            return GetMetaClassDescription<bool>();
        // Position and the three scale tracks are all Vector3, matching the type ApplyTracks
        // evaluates them as; the two have to change together.
        default:
            return GetMetaClassDescription<Vector3>();
    }
}

// The draw colour of sprites and texts: the object's colour at the alpha it is drawn with.
Color WithAlpha(Color color, float alpha) {
    // Replaces the colour's own alpha, so an alpha animated by the colour track shows only if the
    // caller worked it into the product.
    color.a = alpha;
    return color;
}

}  // namespace

// The eight track keys; chores made for these names animate overlays.
const char* const K7OverlayObject::kTrackKeys[eTrackCount] = {
    "Overlay Position", "Overlay Scale X", "Overlay Scale Y", "Overlay Scale",
    "Overlay Rotation", "Overlay Color",   "Overlay Alpha",   "Overlay Visible",
};

// ---- the drawer ----

const OverlayDrawer& OverlayDrawer::GetRenderUtility() {
    static const OverlayDrawer drawer = [] {
        OverlayDrawer d;
        d.mpFullScreenQuad = &DrawQuad;
        d.mpBillboard = &RenderUtility::DrawBillboard;
        d.mpText = &DrawText;
        return d;
    }();
    return drawer;
}

int32_t OverlaySpriteData::FindAnimation(Symbol name) const {
    for (size_t i = 0; i < mAnimations.size(); ++i)
        if (mAnimations[i].mName == name) return int32_t(i);
    return -1;
}

// ---- the base ----

K7OverlayObject::K7OverlayObject(int32_t kind, Symbol name, const Vector2& position)
    : mKind(kind), mName(name), mPosition(position.x, position.y, 0.0f) {}

K7OverlayObject::~K7OverlayObject() { DropTracks(); }

// Replaces both functions at once, so code that installs one has to start from GetSources to keep
// the other.
void K7OverlayObject::SetSources(const OverlaySources& sources) { gSources = sources; }
const OverlaySources& K7OverlayObject::GetSources() { return gSources; }

// Looks up the agent by mName and leaves the tracks as they are when the chore, agent or resource
// is absent. Otherwise every slot is overwritten without deleting what it held, so tracks from an
// earlier call need DropTracks first.
void K7OverlayObject::FindTracks(Chore* chore) {
    if (!chore) return;
    const int32_t index = chore->FindAgent(mName);
    ChoreAgent* agent = index >= 0 ? chore->GetAgent(index) : nullptr;
    ChoreResource* resource = agent ? agent->GetAgentResource() : nullptr;
    if (!resource) return;
    Animation& animation = resource->GetControlAnimation();
    for (int32_t t = 0; t < eTrackCount; ++t)
        mpTracks[t] = animation.FindValue(Symbol(kTrackKeys[t]), TypeOfTrack(t), 5, 0);
}

void K7OverlayObject::DropTracks() {
    for (AnimationValueInterfaceBase*& track : mpTracks) {
        // Tracks without the owned flag are not this object's to delete. Clearing each slot keeps
        // a later call, such as the destructor's, from deleting a track twice.
        if (track && (track->mFlags & eAnimValue_OwnedByHolder)) delete track;
        track = nullptr;
    }
}

bool K7OverlayObject::ApplyTracks(float time) {
    // Visibility comes first because a hidden object skips the other tracks and keeps their last
    // mixed values until it is shown again. A bool cannot be blended, so the track's value counts
    // only from a contribution of 0.5; below that the old state stays.
    if (AnimationValueInterfaceBase* track = mpTracks[eTrack_Visible]) {
        const AnimatedValueResult<bool> r = Evaluate<bool>(track, time);
        if (r.mContribution >= 0.5f) mbVisible = r.mValue;
    }
    if (!mbVisible) return false;
    if (AnimationValueInterfaceBase* track = mpTracks[eTrack_Position]) {
        const AnimatedValueResult<Vector3> r = Evaluate<Vector3>(track, time);
        mPosition.x = Mix(mPosition.x, r.mValue.x, r.mAdditiveValue.x, r.mContribution);
        mPosition.y = Mix(mPosition.y, r.mValue.y, r.mAdditiveValue.y, r.mContribution);
        mPosition.z = Mix(mPosition.z, r.mValue.z, r.mAdditiveValue.z, r.mContribution);
    }
    // The order has to match eTrack_ScaleX, eTrack_ScaleY and eTrack_Scale, since the track is
    // picked by adding i to the first.
    float* const scales[] = {&mScaleX, &mScaleY, &mScale};
    for (int32_t i = 0; i < 3; ++i)
        if (AnimationValueInterfaceBase* track = mpTracks[eTrack_ScaleX + i]) {
            const AnimatedValueResult<Vector3> r = Evaluate<Vector3>(track, time);
            *scales[i] = Mix(*scales[i], r.mValue.x, r.mAdditiveValue.x, r.mContribution);
        }
    float* const floats[] = {&mRotation, &mAlpha};
    const int32_t floatTracks[] = {eTrack_Rotation, eTrack_Alpha};
    for (int32_t i = 0; i < 2; ++i)
        if (AnimationValueInterfaceBase* track = mpTracks[floatTracks[i]]) {
            const AnimatedValueResult<float> r = Evaluate<float>(track, time);
            *floats[i] = Mix(*floats[i], r.mValue, r.mAdditiveValue, r.mContribution);
        }
    if (AnimationValueInterfaceBase* track = mpTracks[eTrack_Color]) {
        const AnimatedValueResult<Color> r = Evaluate<Color>(track, time);
        const float c = r.mContribution;
        mColor.r = (r.mValue.r - mColor.r) * c + mColor.r;
        mColor.g = (r.mValue.g - mColor.g) * c + mColor.g;
        mColor.b = (r.mValue.b - mColor.b) * c + mColor.b;
        mColor.a = (r.mValue.a - mColor.a) * c + mColor.a;
    }
    return true;
}

K7OverlayObject::DrawParams K7OverlayObject::GetDrawParams(float elapsedTime) const {
    DrawParams p;
    p.mElapsedTime = elapsedTime;
    p.mPosition = Vector2(mPosition.x, mPosition.y);
    p.mSize = Vector2(mScale * mScaleX, mScale * mScaleY);
    p.mColor = mColor;
    p.mRotation = mRotation * kDegreesToRadians;
    p.mAlpha = mAlpha;
    return p;
}

// ---- sprites ----

K7OverlayObject_Sprite::K7OverlayObject_Sprite(Symbol name, const K7OverlaySpriteParams& params,
                                               int32_t animationIndex)
    : K7OverlayObject(eKind_Sprite, name, params.mInitialPosition),
      mParams(params),
      mAnimationIndex(animationIndex) {}

K7OverlayObject_Sprite::~K7OverlayObject_Sprite() { ReleaseResources(); }

void K7OverlayObject_Sprite::AcquireResources() {
    if (mbAcquired) return;
    // Set before anything can fail, so a sprite that cannot be brought in is not asked for again
    // until ReleaseResources, and the lock taken next is still cleared there.
    mbAcquired = true;
    mhSpriteLock = mParams.mhSprite;
    if (!gSources.mpGetSprite || !gSources.mpGetSprite(mParams.mhSprite, &mSprite)) return;
    mhTextureLock = mSprite.mhTexture;
    mpTexture = mhTextureLock.GetObject();
    if (mpTexture) mpTexture->MarkUsedInFrame(CurrentRenderFrame());
}

void K7OverlayObject_Sprite::ReleaseResources() {
    if (!mbAcquired) return;
    mbAcquired = false;
    mpTexture = nullptr;
    mhTextureLock.Clear();
    mhSpriteLock.Clear();
    mSprite = OverlaySpriteData();
}

// Speed 10 at 0.75 seconds is 7.5, so 7 steps. With 5 frames starting at 4 in a grid of 4 by 4, a
// loop shows frame 7 % 5 = 2, which is cell 6, column 2, row 1 and texture corners (0.5, 0.25) to
// (0.75, 0.5). Without the loop it stops on the last frame, 4, which is cell 8.
bool K7OverlayObject_Sprite::GetCell(const OverlaySpriteData& sprite, int32_t animationIndex, float speed,
                                     bool loop, float elapsedTime, int32_t* cell, Vector2* uvMin,
                                     Vector2* uvMax) {
    if (animationIndex < 0 || size_t(animationIndex) >= sprite.mAnimations.size()) return false;
    const OverlaySpriteData::Animation& animation = sprite.mAnimations[size_t(animationIndex)];
    // No frames or no grid: nothing to divide by.
    if (animation.mFrameCount <= 0 || sprite.mTextureX <= 0 || sprite.mTextureY <= 0) return false;
    // Truncated, and kept within what the frame arithmetic holds.
    const double t = std::trunc(double(speed) * double(elapsedTime));
    // The negated test sends NaN as well as negative times to step 0, and the cap keeps the
    // conversion to an integer within range.
    const int64_t steps = !(t > 0.0) ? 0 : t > 1e15 ? int64_t(1e15) : int64_t(t);
    const int64_t frame =
        loop ? steps % animation.mFrameCount : std::min<int64_t>(steps, animation.mFrameCount - 1);
    // Added in 64 bits because the start frame plus the frame can pass the 32-bit range; only the
    // reported cell is clamped back.
    const int64_t at = int64_t(animation.mStartFrame) + frame;
    // Cells run row by row, so the row counts whole rows of columns.
    const int64_t column = at % sprite.mTextureX;
    const int64_t row = at / sprite.mTextureX;
    const float w = 1.0f / float(sprite.mTextureX), h = 1.0f / float(sprite.mTextureY);
    if (cell)
        *cell = int32_t(std::clamp<int64_t>(at, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()));
    if (uvMin) *uvMin = Vector2(float(column) * w, float(row) * h);
    if (uvMax) *uvMax = Vector2(float(column) * w + w, float(row) * h + h);
    return true;
}

void K7OverlayObject_Sprite::Draw(OverlayPass& pass, const DrawParams& params, float alpha) {
    if (!mpTexture || !pass.mpDrawer || !pass.mpDrawer->mpBillboard) return;
    RenderUtilityDrawParams draw;
    const bool loop = mParams.mFlags.Test(K7OverlaySpriteParams::eOverlaySprite_AnimationLoop);
    if (!GetCell(mSprite, mAnimationIndex, mParams.mAnimationSpeed, loop, params.mElapsedTime, nullptr,
                 &draw.mUVMin, &draw.mUVMax))
        return;
    draw.mSortKey = pass.TakeSortKey();
    draw.SetBlendMode(mSprite.mBlendMode);
    draw.mColor = WithAlpha(params.mColor, alpha);
    draw.mpTexture = mpTexture;
    draw.mViewportWidth = pass.mWidth;
    draw.mViewportHeight = pass.mHeight;
    // Size in pixels: an mSize of 0.5, a scale of 2 and a sprite size of 0.25 on a width of 1920
    // give 480. The position is passed on as a fraction.
    const Vector2 size(mParams.mSize.x * params.mSize.x * mSprite.mSpriteSize.x * float(pass.mWidth),
                       mParams.mSize.y * params.mSize.y * mSprite.mSpriteSize.y * float(pass.mHeight));
    pass.mpDrawer->mpBillboard(pass.mpPass, draw, params.mPosition, size, params.mRotation);
}

// ---- texts ----

K7OverlayObject_Text::K7OverlayObject_Text(Symbol name, const K7OverlayTextParams& params)
    : K7OverlayObject(eKind_Text, name, params.mInitialPosition), mParams(params) {}

K7OverlayObject_Text::~K7OverlayObject_Text() { ReleaseResources(); }

void K7OverlayObject_Text::AcquireResources() {
    mhFontLock = mParams.mhFont;
    mpFont = mhFontLock.GetObject();
    RenderFrame* frame = CurrentRenderFrame();
    if (mpFont) mpFont->MarkUsedInFrame(frame);
    mDisplayText.clear();
    // Literal text wins. The dialog is asked only when a node and a dialog are both named and a
    // source is installed; if that fails the display text stays empty, which draws nothing.
    if (!mParams.mText.empty()) {
        mDisplayText = mParams.mText;
    } else if (!mParams.mDlgNodeName.IsEmpty() && !mParams.mhDlg.IsEmpty() && gSources.mpGetDlgNodeText) {
        String text;
        if (gSources.mpGetDlgNodeText(mParams.mhDlg, mParams.mDlgNodeName, &text)) mDisplayText = text;
    }
    mGlyphs.clear();
    // Flags from an earlier font must not survive, since Draw relies on them to tell which
    // progress glyphs are filled in.
    for (bool& present : mbProgressGlyph)
        present = false;
    if (!mpFont || mDisplayText.empty()) return;
    // Placed now, on the main thread, for the render thread to draw from.
    mLineHeight = mpFont->GetLineHeight(1.0f);
    mpFirstPage = mpFont->GetPageTexture(0);
    // The whole text has to equal the marker; text that merely contains it is laid out as written.
    if (mDisplayText != kProgressText) {
        RenderUtility::ResolveGlyphs(mpFont, frame, mDisplayText.c_str(), uint32_t(mDisplayText.size()),
                                     &mGlyphs);
        return;
    }
    std::vector<RenderUtilityGlyph> one;
    for (int32_t i = 0; i < 11; ++i) {
        RenderUtility::ResolveGlyphs(mpFont, frame, kProgressCharacters + i, 1, &one);
        mbProgressGlyph[i] = !one.empty();
        if (!one.empty()) mProgressGlyphs[i] = one[0];
    }
}

void K7OverlayObject_Text::ReleaseResources() {
    mpFont = nullptr;
    mpFirstPage = nullptr;
    mGlyphs.clear();
    mhFontLock.Clear();
}

// The done fraction and the job queue each supply half of the shown value, and the queue's half
// starts only once everything is done. 5 of 10 done shows 25%. With all done, a peak of 5000 jobs
// and 2500 still queued, the queue's part is 0.2 + 0.8 x 0.5 = 0.6, shown as about 80%.
int32_t K7OverlayObject_Text::UpdateProgressPercent(int32_t queuedJobs) {
    os::ScopedLock lock(LoadingProgress::GetLock());
    LoadingProgress::Values& v = LoadingProgress::GetValues();
    if (v.mTotal <= 0) return 0;
    const float t = std::clamp(float(v.mDone) / float(v.mTotal), 0.0f, 1.0f);
    float value = 0.0f;
    if (t >= 1.0f) {
        const int32_t q = std::max(queuedJobs, 0);
        v.mPeak = std::max(v.mPeak, q);
        // The 64-bit sum keeps a queue near the int32 limit from overflowing. Passing the test
        // also means the peak is above 1000, so the division is never by zero. Until the queue has
        // fallen that far below its peak, the value grows with the peak instead, up to 0.2 at
        // 10000 jobs.
        if (int64_t(q) + 1000 < int64_t(v.mPeak))
            value = 0.2f + 0.8f * (1.0f - std::clamp(float(q) / float(v.mPeak), 0.0f, 1.0f));
        else
            value = 0.2f * std::clamp(float(v.mPeak) * 0.0001f, 0.0f, 1.0f);
    }
    // A growing queue can lower the computed value, so the largest one so far is kept and no call
    // lowers the percentage.
    v.mShown = std::max(v.mShown, (t + value) / 2.0f);
    return std::clamp(int32_t(std::floor(v.mShown * 100.0f)), 0, 100);
}

void K7OverlayObject_Text::Draw(OverlayPass& pass, const DrawParams& params, float alpha) {
    if (mDisplayText.empty() || !mpFont || !pass.mpDrawer || !pass.mpDrawer->mpText) return;
    RenderUtilityDrawParams draw;
    draw.mSortKey = pass.TakeSortKey();
    draw.mpFont = mpFont;
    draw.mColor = WithAlpha(params.mColor, alpha);
    draw.mViewportWidth = pass.mWidth;
    draw.mViewportHeight = pass.mHeight;
    OverlayText text;
    text.mLineHeight = mLineHeight;
    text.mpPage = mpFirstPage;
    if (mDisplayText == kProgressText) {
        char percent[8];
        const int32_t n = std::snprintf(percent, sizeof percent, "%d%%",
                                        UpdateProgressPercent(JobScheduler::GetQueuedJobCount()));
        RenderUtilityGlyph glyphs[sizeof percent];
        uint32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Index into kProgressCharacters: the digits come first and the percent sign is at 10.
            // A character the font lacks is skipped, so count can be smaller than n.
            const int32_t at = percent[i] == '%' ? 10 : percent[i] - '0';
            if (at >= 0 && at <= 10 && mbProgressGlyph[at]) glyphs[count++] = mProgressGlyphs[at];
        }
        // percent and glyphs live on this stack frame, so the drawer has to finish with them
        // before it returns.
        text.mpText = percent;
        text.mLength = uint32_t(n);
        text.mpGlyphs = glyphs;
        text.mGlyphCount = count;
        draw.mViewportWidth = kProgressWidth;
        draw.mViewportHeight = kProgressHeight;
        pass.mpDrawer->mpText(pass.mpPass, draw, params.mPosition, text);
        return;
    }
    text.mpText = mDisplayText.c_str();
    text.mLength = uint32_t(mDisplayText.size());
    text.mpGlyphs = mGlyphs.data();
    text.mGlyphCount = uint32_t(mGlyphs.size());
    pass.mpDrawer->mpText(pass.mpPass, draw, params.mPosition, text);
}

// ---- the background ----

K7OverlayObject_Background::K7OverlayObject_Background(const Handle<K7Texture>& texture)
    : K7OverlayObject(eKind_Background, Symbol("Background"), Vector2(0.0f, 0.0f)), mhTexture(texture) {}

K7OverlayObject_Background::~K7OverlayObject_Background() { ReleaseResources(); }

void K7OverlayObject_Background::AcquireResources() {
    mhTextureLock = mhTexture;
    mpTexture = mhTextureLock.GetObject();
    if (mpTexture) mpTexture->MarkUsedInFrame(CurrentRenderFrame());
}

void K7OverlayObject_Background::ReleaseResources() {
    mpTexture = nullptr;
    mhTextureLock.Clear();
}

void K7OverlayObject_Background::Draw(OverlayPass& pass, const DrawParams& params, float alpha) {
    if (!mpTexture || !pass.mpDrawer || !pass.mpDrawer->mpFullScreenQuad) return;
    RenderUtilityDrawParams draw;
    draw.mSortKey = pass.TakeSortKey();
    // Opaque: the background rises from and sinks into black as its alpha changes.
    draw.SetBlendMode(BlendMode::eNormal);
    // Scaling the colour stands in for transparency: white at alpha 0.25 is drawn as opaque (0.25,
    // 0.25, 0.25). The colour's own alpha is not used.
    draw.mColor = Color{params.mColor.r * alpha, params.mColor.g * alpha, params.mColor.b * alpha, 1.0f};
    draw.mpTexture = mpTexture;
    draw.mViewportWidth = pass.mWidth;
    draw.mViewportHeight = pass.mHeight;
    pass.mpDrawer->mpFullScreenQuad(pass.mpPass, draw);
}
