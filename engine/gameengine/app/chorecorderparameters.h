// Chorecorder parameters: the saved options of the chore-recording tool
// (the agents to record, the chores the recording goes to, the camera and
// the named option bits), described for serializing, copying and showing.
#pragma once

#include <strings.h>

#include <cstdint>

#include "gameengine/core/handle.h"
#include "gameengine/core/string.h"
#include "gameengine/meta/flags.h"
#include "gameengine/meta/metatypename.h"
#include "gameengine/meta/set.h"

class Chore;
class MetaClassDescription;

// Orders texts without regard to ASCII case.
struct StringCompareCaseInsensitive {
    bool operator()(const String& a, const String& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
QV_META_TYPE_NAME(StringCompareCaseInsensitive, "struct StringCompareCaseInsensitive");

class ChorecorderParameters {
public:
    // The named bits of mFlags, in declaration order.
    enum : uint32_t {
        eSelectAgentsToChorecord = 0x1,
        eCreateNewCut = 0x2,
        eRecordCamera = 0x4,
        eSplitAnimsAtCameraCuts = 0x8,
        eSplitAnimsAtGuides = 0x80000,
        eCheckInFiles = 0x10,
        eMakeJiraPolishTask = 0x20,
        eEditJiraPolishTask = 0x100000,
        eDynamicsOnly = 0x40,
        eAddCameraAnimsToChore = 0x80,
        eAddAnimsToChore = 0x100,
        eSetNewCutAsMaster = 0x200,
        eExtendTimeKeys = 0x400,
        eOnlyRecordVisibleAgents = 0x800,
        eVisibleInShadowView = 0x1000,
        eShowAllChoreAgents = 0x2000,
        eSkipInverseKinematics = 0x4000,
        eIncludeAllExceptDynamics = 0x8000,
        eAutoSelectAgents = 0x10000,
        eUnityExport = 0x20000,
        eUnityExportAs = 0x200000,
        eUnityMayaExport = 0x40000,
        eDynamicsHairOnly = 0x800000,
        eAddAnimsToChoreAndNewCut = 0x1000000,
        eResourceOutFacialAnimation = 0x2000000,
        eAllowPhonemeAnimation = 0x4000000,
        eAllowLookAtAnimation = 0x8000000,
    };

    struct FlagName {
        const char* mpName;
        uint32_t mValue;
    };
    // The 27 names in declaration order.
    static const FlagName kFlagNames[27];

    Flags mFlags;
    Handle<Chore> mhDialogChore;
    Handle<Chore> mhCutChore;
    String mNewCutName;
    String mCameraAgentToUse;
    Set<String, StringCompareCaseInsensitive> mAgentsToChorecord;
    String mChorecordingName;

    // Fills the description: the standard operations, the seven members in
    // order (the two chores of `choreHandleType`, the description of
    // Handle<Chore> its owner provides) and the flag names of mFlags, the
    // last declared at the head. Fills the first description it is given;
    // false for any later one.
    static bool RegisterMetaClass(MetaClassDescription* description, MetaClassDescription* choreHandleType);
};
QV_META_TYPE_NAME(ChorecorderParameters, "class ChorecorderParameters");
QV_DECLARE_CONTAINER(Set<String, StringCompareCaseInsensitive>);
