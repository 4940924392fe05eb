// Chorecorder parameters: the saved options of the chore-recording tool
// (the agents to record, the chores the recording goes to, the camera and
// the named option bits), described for serializing, copying and showing.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/containers/set.h"

class Chore;
class MetaClassDescription;

// Orders texts by their lower-cased copies (String::ToLower: only "A" to "Z"
// map to "a" to "z", bytes from 0x80 on never, whatever the language) under
// the String order: bytes compare unsigned over the shorter length, and on a
// tie the shorter text comes first.
struct StringCompareCaseInsensitive {
    bool operator()(const String& a, const String& b) const { return a.ToLower() < b.ToLower(); }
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

    // A new record creates a new cut named "Chorecording" and records the
    // camera "cam_cutscene".
    ChorecorderParameters() = default;
    ChorecorderParameters(const ChorecorderParameters&) = default;
    ChorecorderParameters& operator=(const ChorecorderParameters&) = default;
    // As the copy, but the agent set takes over the source's names and leaves
    // the source's set empty; the source keeps its texts and chores.
    ChorecorderParameters& operator=(ChorecorderParameters&& other);
    ~ChorecorderParameters() = default;

    // The one text every new record's mNewCutName copies.
    static const String& DefaultNewCutName();

    Flags mFlags{eCreateNewCut | eRecordCamera};
    Handle<Chore> mhDialogChore;
    Handle<Chore> mhCutChore;
    String mNewCutName = DefaultNewCutName();
    String mCameraAgentToUse = String("cam_cutscene");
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
