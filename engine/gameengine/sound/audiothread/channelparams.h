// The channel parameter block: the play parameters of one channel with a
// dirty bit per value, and the codes under which single values travel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"

// Dirty bits of mDirtyFlags.
enum ChannelParamBit : uint32_t {
    eChannelParam_StopRequested = 0x2,
    eChannelParam_StartOffset = 0x4,
    eChannelParam_Volume = 0x8,
    eChannelParam_Pitch = 0x10,
    eChannelParam_Position = 0x20,
    eChannelParam_Pan = 0x40,
    eChannelParam_ReverbLevel = 0x80,
    eChannelParam_MinDistance = 0x100,
    eChannelParam_MaxDistance = 0x200,
    eChannelParam_BusName = 0x400,
    eChannelParam_Paused = 0x800,
    eChannelParam_Looping = 0x1000,
    eChannelParam_LowPass = 0x2000,
    eChannelParam_HighPass = 0x4000,
    eChannelParam_LowPassCutoff = 0x8000,
    eChannelParam_HighPassCutoff = 0x10000,
    eChannelParam_PanDsp = 0x20000,
    eChannelParam_PanDirection = 0x40000,
    eChannelParam_PanExtent = 0x80000,
    eChannelParam_PanLfeLevel = 0x100000,
    eChannelParam_SnapshotName = 0x200000,
    eChannelParam_UnscaledVolume = 0x400000,
    eChannelParam_TailTime = 0x800000,
};

// Codes of the single values sent in ChannelTimeControl.
enum ChannelParamCode : int32_t {
    eChannelCode_None = 0,
    eChannelCode_StartOffset = 1,
    eChannelCode_Volume = 2,
    eChannelCode_Pitch = 3,
    eChannelCode_TailTime = 4,
    eChannelCode_Pan = 5,
    eChannelCode_PanDirection = 6,
    eChannelCode_PanExtent = 7,
    eChannelCode_PanLfeLevel = 8,
    eChannelCode_ReverbLevel = 9,
    eChannelCode_MinDistance = 10,
    eChannelCode_MaxDistance = 11,
    eChannelCode_LowPassCutoff = 12,
    eChannelCode_HighPassCutoff = 13,
    eChannelCode_UnscaledVolume = 14,
};

// A plain record: it travels byte for byte inside the create messages, so
// its layout is fixed (checked below) and its padding is zeroed.
struct ChannelParams {
    int32_t mChannelId = -1;
    uint32_t mDirtyFlags = 0;
    int64_t mSyncTime = 0;
    float mfStartOffset = 0.0f;
    float mfPredictedPosition = 0.0f;
    float mfVolume = 1.0f;
    float mfPitch = 1.0f;
    float mfTailTime = 0.5f;
    bool mbStopRequested = false;
    bool mbPaused = false;
    bool mbLooping = false;
    bool mbReportStart = false;
    bool mbKeepUpdating = false;
    bool mb3D = false;
    uint8_t mPadding0[2] = {};
    Vector3 mPosition;
    Symbol mBusName;
    Symbol mSnapshotName;
    bool mbPanDsp = false;
    bool mbLowPass = false;
    bool mbHighPass = false;
    uint8_t mSpare = 0;
    // Starts at unity: it is the weight of the channel's mixer-snapshot
    // registration, and a zero would silence a snapshot never sent a weight.
    float mfUnscaledVolume = 1.0f;
    float mfPan = 0.0f;
    float mfPanDirection = 0.0f;
    float mfPanExtent = 0.0f;
    float mfPanLfeLevel = 0.0f;
    float mfReverbLevel = 1.0f;
    float mfMinDistance = -1.0f;
    float mfMaxDistance = -1.0f;
    float mfLowPassCutoff = -1.0f;
    float mfHighPassCutoff = -1.0f;
    uint8_t mPadding1[4] = {};

    // Takes the performance counter as the sync time.
    ChannelParams();

    static int32_t CodeForBit(uint32_t bit);
    float ValueForBit(uint32_t bit) const;

    // The main thread's setters (sound/system/soundchannel.cpp): each stores only a
    // real change and then raises the value's bit.
    void SetFloat(float& field, float value, uint32_t bit);
    void SetFlag(bool& field, bool value, uint32_t bit);
    void SetVolume(float value) { SetFloat(mfVolume, value, eChannelParam_Volume); }
    void SetUnscaledVolume(float value) { SetFloat(mfUnscaledVolume, value, eChannelParam_UnscaledVolume); }
    void SetPitch(float value) { SetFloat(mfPitch, value, eChannelParam_Pitch); }
    void SetPan(float value) { SetFloat(mfPan, value, eChannelParam_Pan); }
    void SetPanDirection(float value) { SetFloat(mfPanDirection, value, eChannelParam_PanDirection); }
    void SetPanExtent(float value) { SetFloat(mfPanExtent, value, eChannelParam_PanExtent); }
    void SetPanLfeLevel(float value) { SetFloat(mfPanLfeLevel, value, eChannelParam_PanLfeLevel); }
    void SetReverbLevel(float value) { SetFloat(mfReverbLevel, value, eChannelParam_ReverbLevel); }
    void SetLowPassCutoff(float value) { SetFloat(mfLowPassCutoff, value, eChannelParam_LowPassCutoff); }
    void SetHighPassCutoff(float value) { SetFloat(mfHighPassCutoff, value, eChannelParam_HighPassCutoff); }
    void SetDistances(float minDistance, float maxDistance) {
        SetFloat(mfMinDistance, minDistance, eChannelParam_MinDistance);
        SetFloat(mfMaxDistance, maxDistance, eChannelParam_MaxDistance);
    }
    void SetPaused(bool value) { SetFlag(mbPaused, value, eChannelParam_Paused); }
    void SetLooping(bool value) { SetFlag(mbLooping, value, eChannelParam_Looping); }
    void SetLowPass(bool value) { SetFlag(mbLowPass, value, eChannelParam_LowPass); }
    void SetHighPass(bool value) { SetFlag(mbHighPass, value, eChannelParam_HighPass); }
    // Switching the mode sends the pan and the three surround values again.
    void SetSurroundMode(bool value);
    void SetTailTime(float value) { SetFloat(mfTailTime, value, eChannelParam_TailTime); }
    // Only upwards, by more than 1e-6.
    void RaiseTailTime(float value);
    void RequestStop();
    void SetPosition(const Vector3& position);
    void SetBus(Symbol bus);
    void SetSnapshot(Symbol snapshot);
    // Moves the predicted position on by the time since the last sync; sends
    // `target` only when forced or when the prediction drifted a tail time.
    void SyncTimeline(float target, bool force);
};

static_assert(sizeof(ChannelParams) == 120);
static_assert(offsetof(ChannelParams, mSyncTime) == 8);
static_assert(offsetof(ChannelParams, mfStartOffset) == 16);
static_assert(offsetof(ChannelParams, mfTailTime) == 32);
static_assert(offsetof(ChannelParams, mbStopRequested) == 36);
static_assert(offsetof(ChannelParams, mb3D) == 41);
static_assert(offsetof(ChannelParams, mPosition) == 44);
static_assert(offsetof(ChannelParams, mBusName) == 56);
static_assert(offsetof(ChannelParams, mSnapshotName) == 64);
static_assert(offsetof(ChannelParams, mbPanDsp) == 72);
static_assert(offsetof(ChannelParams, mfUnscaledVolume) == 76);
static_assert(offsetof(ChannelParams, mfPan) == 80);
static_assert(offsetof(ChannelParams, mfReverbLevel) == 96);
static_assert(offsetof(ChannelParams, mfHighPassCutoff) == 112);
