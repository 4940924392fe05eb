// PointOfInterestBlocking ("poiblocking"): the empty chore resource whose
// control animation keys a point of interest (location, offset and scale
// tracks); played on an agent it makes the agent's point-of-interest value.
// The creators of both point-of-interest values live here too: the chore
// resource's (ChoreResource::CreatePOIBlockingValue) and the one of any
// animation carrying the look-at location track
// (Animation::CreateLookAtBlockingValue), which the chore instances call
// for an animation's look-at track (MakeLookAtBlocking).
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class Animation;
class AnimationValueInterfaceBase;
class ChoreAgentInst;

class PointOfInterestBlocking {
public:
    // The tracks' names, known by their values.
    static constexpr Symbol kResourceLocation{uint64_t(0x61FAE3CC00BF36E0ull)};
    static constexpr Symbol kResourceOffset{uint64_t(0xD018ACA4A3C726F0ull)};
    static constexpr Symbol kResourceScale{uint64_t(0xFDD95D1052D4961Eull)};
    static constexpr Symbol kAnimationLocation{uint64_t(0x7F4CF374C5BF53ABull)};
    static constexpr Symbol kAnimationOffset{uint64_t(0x85DB97FE2564A1FFull)};
    static constexpr Symbol kAnimationScale{uint64_t(0x4EB28F2E4D6717D0ull)};
    // Every point-of-interest value's name; its flags and type code.
    static constexpr Symbol kValueName{uint64_t(0xE469742866DA9111ull)};
    static constexpr uint32_t kValueFlags = 0x80000 | 0x4000;
    static constexpr int32_t kValueTypeCode = 4;
    static constexpr const char* kOwnTrackSuffix = " POI Blocking";

    // The chore agent's value added to its agent instance (user data:
    // ChoreResourceContext); false without a chore agent.
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // A chore's animation played by a chore agent instance: the look-at
    // blocking value for the agent made from the animation's look-at track
    // (owned by the caller, flag 0x4000), or null when none can be made.
    static AnimationValueInterfaceBase* MakeLookAtBlocking(ChoreAgentInst* instance, Animation* animation,
                                                           AnimationValueInterfaceBase* track);
};

QV_META_TYPE_NAME(PointOfInterestBlocking, "class PointOfInterestBlocking");
QV_META_DECLARE_TYPE(PointOfInterestBlocking);
