// OverlayInstance: building, resources, timing and drawing.
#include "gameengine/render/overlay/overlayinstance.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/text/font.h"

namespace {

// An object is drawn while its alpha is above this.
constexpr float kDrawnAlpha = 0.000001f;

}  // namespace

// ReleaseResources goes first, while the objects and the chore's lock are still there to be let go
// in order; it does nothing on an instance that holds no resources. Each object is unlinked before
// it is deleted, so the list never leads to freed memory.
OverlayInstance::~OverlayInstance() {
    ReleaseResources();
    while (K7OverlayObject* object = mObjects.GetHead()) {
        mObjects.Remove(object);
        delete object;
    }
    mhChore.Clear();
    mhBackgroundTexture.Clear();
    mhOverlay.Clear();
}

void OverlayInstance::AcquireResources() {
    if (mbAcquired) return;
    mhChoreLock = mhChore;
    Chore* chore = mhChoreLock.GetObject();
    // Without a chore the length keeps the value it had, which starts at kMinimumChoreLength.
    if (chore) mChoreLength = std::max(chore->mLength, kMinimumChoreLength);
    for (K7OverlayObject* o = mObjects.GetHead(); o; o = LinkedList<K7OverlayObject, 0>::Next(o)) {
        if (chore) o->FindTracks(chore);
        o->AcquireResources();
    }
    mbAcquired = true;
}

void OverlayInstance::ReleaseResources() {
    if (!mbAcquired) return;
    // The tracks belong to the chore's animation: they go before the chore's lock.
    for (K7OverlayObject* o = mObjects.GetHead(); o; o = LinkedList<K7OverlayObject, 0>::Next(o)) {
        o->DropTracks();
        o->ReleaseResources();
    }
    mhChoreLock.Clear();
    mbAcquired = false;
}

// Bumps do not add up: the longer time wins. With 3 seconds left, Bump(1) leaves 3. Hidden and
// timed out with a minimum display time of 2, Bump(0.5) gives 2.
void OverlayInstance::Bump(float seconds) {
    if (mMinDisplayTime > 0.0f && !(mRemainingTime > 0.0f) && !mbShowing)
        mRemainingTime = std::max(mRemainingTime, mMinDisplayTime);
    mRemainingTime = std::max(mRemainingTime, seconds);
}

void OverlayInstance::SetShowing(bool on) {
    // The minimum time is set before mbShowing changes, because the test needs the old value. It
    // runs down while the overlay shows, so with a minimum of 2 seconds, a hide after 0.5 still
    // leaves 1.5 seconds of drawing.
    if (on && mMinDisplayTime > 0.0f && !(mRemainingTime > 0.0f) && !mbShowing)
        mRemainingTime = std::max(mRemainingTime, mMinDisplayTime);
    mbShowing = on;
}

void OverlayInstance::Reset() {
    mbShowing = false;
    mRemainingTime = 0.0f;
}

void OverlayInstance::Draw(OverlayPass& pass, const DrawParams& params) {
    // The time runs down before the test, so an instance with 0.01 seconds left and a frame of
    // 0.03 is not drawn any more.
    mRemainingTime = std::max(mRemainingTime - params.mFrameTime, 0.0f);
    if (mRemainingTime == 0.0f && !mbShowing) return;
    // Advances only on drawn frames and is not cleared by Reset, so a later show goes on in the
    // chore from where the last one stopped.
    mElapsedTime += params.mFrameTime;
    // The chore loops: at 5 seconds elapsed, a chore of 2 seconds is sampled at 1.
    const float choreTime = mChoreLength > 0.0f ? std::fmod(mElapsedTime, mChoreLength) : 0.0f;
    for (K7OverlayObject* o = mObjects.GetHead(); o; o = LinkedList<K7OverlayObject, 0>::Next(o)) {
        if (!o->ApplyTracks(choreTime)) continue;
        const K7OverlayObject::DrawParams draw = o->GetDrawParams(mElapsedTime);
        const float layer =
            o->mKind == K7OverlayObject::eKind_Background ? params.mBackgroundAlpha : params.mOverlayAlpha;
        // The three factors multiply, so a layer alpha of 0 hides the object while its tracks
        // still advance.
        const float alpha = o->mAlpha * o->mColor.a * layer;
        if (alpha > kDrawnAlpha) o->Draw(pass, draw, alpha);
    }
}

namespace OverlayBuilder {

OverlayInstance* Build(const Handle<K7OverlayData>& overlay) {
    K7OverlayData* data = overlay.GetObject();
    if (!data) return nullptr;
    MemoryCategoryScope category(overlay.GetObjectName());
    auto* instance = new OverlayInstance();
    instance->mName = overlay.GetObjectName();
    instance->mhOverlay = overlay;
    instance->mhBackgroundTexture = data->mParams.mhBackgroundTexture;
    instance->mhChore = data->mParams.mhChore;
    instance->mMinDisplayTime = data->mParams.mMinDisplayTime;
    instance->mFadeTime = data->mParams.mFadeTime;
    // The background is appended first because Draw follows the list order, and mbHasBackground is
    // what later lets this overlay fade the whole screen.
    if (instance->mhBackgroundTexture.GetObject()) {
        instance->Append(new K7OverlayObject_Background(instance->mhBackgroundTexture));
        instance->mbHasBackground = true;
    }
    const OverlaySources& sources = K7OverlayObject::GetSources();
    for (int32_t i = 0; i < data->mSpriteObjects.GetSize(); ++i) {
        const K7OverlayObjectData_Sprite& sprite = data->mSpriteObjects[i];
        OverlaySpriteData found;
        if (!sources.mpGetSprite || !sources.mpGetSprite(sprite.mParams.mhSprite, &found)) continue;
        // An animation name the sprite does not have falls back to index 0 and does not drop the
        // object.
        const int32_t index = found.FindAnimation(sprite.mParams.mAnimation);
        instance->Append(new K7OverlayObject_Sprite(sprite.mName, sprite.mParams, index < 0 ? 0 : index));
    }
    for (int32_t i = 0; i < data->mTextObjects.GetSize(); ++i) {
        const K7OverlayObjectData_Text& text = data->mTextObjects[i];
        if (!text.mParams.mhFont.GetObject()) continue;
        instance->Append(new K7OverlayObject_Text(text.mName, text.mParams));
    }
    return instance;
}

}  // namespace OverlayBuilder
