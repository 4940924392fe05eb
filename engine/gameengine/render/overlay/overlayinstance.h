// OverlayInstance: one overlay resource built into its drawable objects
// (background, sprites, texts, drawn in that order) with the timing that
// decides how long it stays on screen, and OverlayBuilder, which builds it.
// Built and acquired on the main thread, drawn on the render thread; the
// overlay system hands it between the two.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/overlay/k7overlayobject.h"

class Chore;
class K7OverlayData;

class OverlayInstance {
public:
    // What one draw of the instance gets.
    struct DrawParams {
        float mFrameTime = 0.0f;  // seconds since the last draw
        float mOverlayAlpha = 1.0f;
        float mBackgroundAlpha = 1.0f;
    };
    // A chore's length is at least this much, so its time can wrap.
    static constexpr float kMinimumChoreLength = 0.000001f;

    OverlayInstance() = default;
    // Every object (front to back), the handles and the lock on the overlay go.
    ~OverlayInstance();
    OverlayInstance(const OverlayInstance&) = delete;
    OverlayInstance& operator=(const OverlayInstance&) = delete;

    // Once until released: the chore (locked) and its tracks, each object's resources.
    void AcquireResources();
    void ReleaseResources();
    // Test double's entry: the engine never calls this; tests read whether the resources are held.
    bool IsAcquired() const { return mbAcquired; }

    // Keeps the overlay drawn for at least `seconds`; a hidden, timed-out
    // instance first gets its minimum display time.
    void Bump(float seconds);
    void SetShowing(bool on);
    bool IsShowing() const { return mbShowing; }
    void Reset();
    // Drawn while showing or while time remains.
    bool IsActive() const { return mRemainingTime > 0.0f || mbShowing; }

    void Draw(OverlayPass& pass, const DrawParams& params);

    void Append(K7OverlayObject* object) { mObjects.AddTail(object); }
    // Test double's entry: the engine draws through Draw; tests read the built objects.
    const LinkedList<K7OverlayObject, 0>& GetObjects() const { return mObjects; }

    Symbol mName;
    HandleLock<K7OverlayData> mhOverlay;
    Handle<K7Texture> mhBackgroundTexture;
    Handle<Chore> mhChore;
    HandleLock<Chore> mhChoreLock;  // while acquired
    float mMinDisplayTime = 0.0f;
    float mFadeTime = 0.0f;
    float mChoreLength = kMinimumChoreLength;
    float mRemainingTime = 0.0f;
    float mElapsedTime = 0.0f;
    bool mbHasBackground = false;
    bool mbShowing = false;
    bool mbAcquired = false;

private:
    LinkedList<K7OverlayObject, 0> mObjects;
};

namespace OverlayBuilder {

// The overlay brought in through its handle (loaded now when needed) built
// into a new instance, owned by the caller; null without the overlay.
// Objects whose resource cannot be brought in are left out.
OverlayInstance* Build(const Handle<K7OverlayData>& overlay);

}  // namespace OverlayBuilder
