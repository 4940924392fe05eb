// Chorecorder parameters: the flag-name table and the type description.
#include "gameengine/app/tools/chorecorderparameters.h"

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/containers/setimpl.h"

// Describes the saved options of the recording tool to the meta system, so that generic code can
// reach the fields by name and offset. Registration takes a description to fill, attaches the
// type's operations, then adds the members in order, with the flag names hung on the first member.
// The member and flag records are static and belong to the single description that gets filled.
// Default text and assignment sit beside it, and the probe object used for measuring offsets is
// itself built through that default text.
QV_INSTANTIATE_CONTAINER(Set<String, StringCompareCaseInsensitive>);

// Rows follow the enum's declaration order, not the bit order: 0x80000 stands between 0x8 and
// 0x10. Bit 0x400000 has no row. The count 27 is repeated in the registration's array and loop, so
// a new flag must change all three; a row missing here would leave a null name.
const ChorecorderParameters::FlagName ChorecorderParameters::kFlagNames[27] = {
    {"Select Agents to Chorecord", eSelectAgentsToChorecord},
    {"Create New Cut", eCreateNewCut},
    {"Record Camera", eRecordCamera},
    {"Split Anims At Camera Cuts", eSplitAnimsAtCameraCuts},
    {"Split Anims At Guides", eSplitAnimsAtGuides},
    {"Check in files", eCheckInFiles},
    {"Make Jira Polish Task", eMakeJiraPolishTask},
    {"Edit Jira Polish Task", eEditJiraPolishTask},
    {"Dynamics Only", eDynamicsOnly},
    {"Add Camera Anims to Chore", eAddCameraAnimsToChore},
    {"Add Anims To Chore", eAddAnimsToChore},
    {"Set new cut as Master", eSetNewCutAsMaster},
    {"Extend time keys to the start and end of each block", eExtendTimeKeys},
    {"Only record visible agents (for each cut)", eOnlyRecordVisibleAgents},
    {"Treat agents as visible if they are only visible in a shadow view", eVisibleInShadowView},
    {"Show all chore agents in selection list", eShowAllChoreAgents},
    {"Skip recording inverse kinematics", eSkipInverseKinematics},
    {"Include All Except Dynamics", eIncludeAllExceptDynamics},
    {"Auto Select Agents", eAutoSelectAgents},
    {"Unity Export", eUnityExport},
    {"Unity Export As", eUnityExportAs},
    {"Unity Maya Export", eUnityMayaExport},
    {"Dynamics Hair Only", eDynamicsHairOnly},
    {"Add Anims to Both Chore and New Cut", eAddAnimsToChoreAndNewCut},
    {"Resource Out Facial Animation", eResourceOutFacialAnimation},
    {"Allow phoneme animation", eAllowPhonemeAnimation},
    {"Allow look-At animation", eAllowLookAtAnimation},
};

// The text is built on the first call, so a record constructed during static initialization of
// another source file still finds it ready.
const String& ChorecorderParameters::DefaultNewCutName() {
    static const String sName("Chorecording");
    return sName;
}

ChorecorderParameters& ChorecorderParameters::operator=(ChorecorderParameters&& other) {
    // Without this check a self-move would clear the set below and then swap it with itself,
    // losing the names.
    if (this == &other) return *this;
    // Texts and chores are copied; the set, which keeps its own change
    // callbacks, then takes the source's names.
    *this = static_cast<const ChorecorderParameters&>(other);
    // The copy above also filled this set, so it is emptied first; the swap then hands the source
    // an empty set rather than a duplicate of the names.
    mAgentsToChorecord.clear();
    mAgentsToChorecord.swap(other.mAgentsToChorecord);
    return *this;
}

bool ChorecorderParameters::RegisterMetaClass(MetaClassDescription* d,
                                              MetaClassDescription* choreHandleType) {
    using D = ChorecorderParameters;
    static MetaMemberDescription sMembers[7];
    static MetaEnumDescription sFlagNames[27];
    // The first member's host doubles as the mark that registration has happened. Null arguments
    // are refused before anything is written, so a failed call does not use up the one
    // registration.
    if (!d || !choreHandleType || sMembers[0].mHost) return false;
    // A real object is needed only to measure offsets: each is taken from the address of a member
    // within this one instance.
    const D probe;
    d->mTypeFunctions = &MetaTypeFunctionsOf<D>::kTable;
    MetaMemberDescription* flags =
        d->AddMember(&sMembers[0], "mFlags", Meta::MemberOffset(probe, &probe.mFlags), MetaFlag_FlagBits,
                     GetMetaClassDescription<Flags>());
    // Each value goes in at the head, so the finished list runs backwards: "Allow look-At
    // animation" comes first and "Select Agents to Chorecord" last.
    for (int32_t i = 0; i < 27; ++i)
        flags->AddValue(&sFlagNames[i], kFlagNames[i].mpName, int32_t(kFlagNames[i].mValue));
    d->AddMember(&sMembers[1], "mhDialogChore", Meta::MemberOffset(probe, &probe.mhDialogChore), 0,
                 choreHandleType);
    d->AddMember(&sMembers[2], "mhCutChore", Meta::MemberOffset(probe, &probe.mhCutChore), 0,
                 choreHandleType);
    d->AddMember(&sMembers[3], "mNewCutName", Meta::MemberOffset(probe, &probe.mNewCutName), 0,
                 GetMetaClassDescription<String>());
    d->AddMember(&sMembers[4], "mCameraAgentToUse", Meta::MemberOffset(probe, &probe.mCameraAgentToUse), 0,
                 GetMetaClassDescription<String>());
    d->AddMember(&sMembers[5], "mAgentsToChorecord", Meta::MemberOffset(probe, &probe.mAgentsToChorecord), 0,
                 GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>());
    d->AddMember(&sMembers[6], "mChorecordingName", Meta::MemberOffset(probe, &probe.mChorecordingName), 0,
                 GetMetaClassDescription<String>());
    return true;
}
