// The voice speaker module: its default file, key callbacks and bank references.
#include "gameengine/sound/system/soundvoicespeaker.h"

#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/sound/system/soundmodules.h"
#include "gameengine/sound/system/soundsystem.h"

// Keeps a character's dialog voice in step with its agent's property set. SetupAgent makes the
// module, and SetAgent registers the key callbacks and then fires them, so starting values take
// the same path as later changes. SetBanks turns a new bank set into releases and additions under
// the speaker's name, and the destructor gives back what is still listed. mBanks is the record of
// the references held, so it must change only together with them.
VoiceSpeaker::VoiceSpeaker(const VoiceSpeaker& other)
    : mpAgent(other.mpAgent), mVoiceEvent(other.mVoiceEvent), mAltVoiceEvent(other.mAltVoiceEvent) {}

VoiceSpeaker::~VoiceSpeaker() {
    // Read while mpAgent is still set: the references were taken under the agent's name, and
    // without the agent Speaker() gives an empty symbol.
    const Symbol speaker = Speaker();
    for (const SoundBankFileName& bank : mBanks)
        SoundSystem::ReleaseDialogSampleReference(speaker, bank.mFileName);
    // The callbacks were registered with this pointer; one left behind would call into a destroyed
    // module at the next key change.
    if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        props->RemoveAllCallbacks(this);
    mBanks.clear();
    mpAgent = nullptr;
}

void VoiceSpeaker::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kVoiceEventKey, SoundEventName<2>());
    defaults.SetKeyValue(kAltVoiceEventKey, SoundEventName<2>());
    defaults.SetKeyValue(kBanksKey, SoundBankSet());
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void VoiceSpeaker::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    if (!SoundAgentModules::Inherits(agent, moduleProps)) return;
    auto* speaker = new VoiceSpeaker();
    speaker->SetAgent(agent);
    SoundAgentModules::Attach(agent, speaker);
}

void VoiceSpeaker::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    SoundAgentModules::Watch(props, kVoiceEventKey, this, &VoiceSpeaker::SetVoiceEvent);
    SoundAgentModules::Watch(props, kAltVoiceEventKey, this, &VoiceSpeaker::SetAltVoiceEvent);
    SoundAgentModules::Watch(props, kBanksKey, this, &VoiceSpeaker::SetBanks);
    props->CallAllCallbacks(this);
}

Symbol VoiceSpeaker::Speaker() const { return mpAgent ? mpAgent->GetNameSymbol() : Symbol(); }

void VoiceSpeaker::SetVoiceEvent(const SoundEventName<2>& name) {
    mVoiceEvent.mEventGuid = name.mEventGuid;
    mVoiceEvent.mEventDisplayName = name.mEventDisplayName;
}

void VoiceSpeaker::SetAltVoiceEvent(const SoundEventName<2>& name) {
    mAltVoiceEvent.mEventGuid = name.mEventGuid;
    mAltVoiceEvent.mEventDisplayName = name.mEventDisplayName;
}

void VoiceSpeaker::SetBanks(const SoundBankSet& banks) {
    const Symbol speaker = Speaker();
    // Removals first, so a bank that leaves and comes back is never released.
    for (const SoundBankFileName& bank : SoundBankSets::Difference(mBanks, banks))
        SoundSystem::ReleaseDialogSampleReference(speaker, bank.mFileName);
    // With {A, B} held and {B, C} given, A has been released above and C is added here.
    for (const SoundBankFileName& bank : SoundBankSets::Difference(banks, mBanks))
        SoundSystem::AddDialogSampleReference(speaker, bank.mFileName);
    // Assigned last because both differences compare against the old set. If mBanks itself is
    // passed, both are empty and the copy is skipped.
    if (&banks != &mBanks) mBanks = banks;
}
