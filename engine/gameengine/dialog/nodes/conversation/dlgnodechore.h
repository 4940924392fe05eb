// The chore node (plays a chore as a step of a dialog, holding the run until
// the chore ends or reaches its crossfade point), the idle node (sets the
// idle of one idle slot of the run's idle group and goes on), and the chore
// player the chore and exchange instances share: a controller of its own,
// the crossfade point read from the chore, pause, resume and stop.
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/system/containers/map.h"

class DlgNodeChore final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x01;
    DlgNodeChore();
    DlgNodeChore(const DlgNodeChore& other) = default;
    ~DlgNodeChore() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeChore>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeChore; }

    // The member-wise form; any other answer than success is a failure.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // Asks for the chore with the priority of the user data (an int32) when
    // the handle is set; always succeeds.
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);

    Handle<Chore> mChore;
    int32_t mPriority = 100;
    bool mLooping = false;
};

class DlgNodeIdle final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x01;
    enum OverrideOption : int32_t { eUseDefaults = 1, eOverride = 2 };
    DlgNodeIdle();
    DlgNodeIdle(const DlgNodeIdle& other) = default;
    ~DlgNodeIdle() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeIdle>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeIdle; }

    // The style and time the idle is set with: the overrides where their
    // option says so, else 1 (the slot's default style) and -1 (its time).
    int32_t GetTransitionStyle() const { return mOverrideOptionStyle == eOverride ? mTransitionStyleOverride : 1; }
    float GetTransitionTime() const { return mOverrideOptionTime == eOverride ? mTransitionTimeOverride : -1.0f; }

    Handle<Chore> mhIdle;
    int32_t mOverrideOptionTime = eUseDefaults;
    int32_t mOverrideOptionStyle = eUseDefaults;
    float mTransitionTimeOverride = 0.25f;
    int32_t mTransitionStyleOverride = 4;
    int32_t mIdleSlot = 1;
};

class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
    static constexpr float kFadeInTime = 0.25f;

    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceChorePlayer() override;

    void Pause() override;
    void Resume() override;
    // Stops and kills an unfinished controller, then lets it go.
    void Stop() override;
    virtual Handle<Chore> GetChore() = 0;

    // The time of the last "Chore Crossfade" sample of the chore's ".scene"
    // agents (later agents win); unchanged without one.
    void ReadCrossfadeTime();
    // Once the controller reaches the crossfade point: done, the controller
    // a priority higher, fading out over the rest of the chore.
    void CheckCrossfade();

    PlaybackController* GetController() const { return mpController.get(); }
    // Test double's entry: the engine never calls this; tests read the crossfade time read from the chore.
    float GetCrossfadeTime() const { return mCrossfadeTime; }

protected:
    // Plays the chore under a new controller (on the bottom scene when there
    // is one) with the run's id as the instancing run for the call's length;
    // false, holding no controller, when the chore did not instance.
    // `generated` is attached to the controller as its generated chore first.
    bool StartChore(Chore* chore, int32_t priority, const Map<String, String>* remap, uint32_t controllerFlags,
                    Chore* generated);

    Ptr<PlaybackController> mpController;
    float mCrossfadeTime = -1.0f;
};

class DlgNodeInstanceChore final : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    Handle<Chore> GetChore() override;
};

class DlgNodeInstanceIdle final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

QV_META_TYPE_NAME(DlgNodeChore, "class DlgNodeChore");
QV_META_TYPE_NAME(DlgNodeIdle, "class DlgNodeIdle");
QV_META_DECLARE_TYPE(DlgNodeChore);
QV_META_DECLARE_TYPE(DlgNodeIdle);
