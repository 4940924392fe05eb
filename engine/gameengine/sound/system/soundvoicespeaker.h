// VoiceSpeaker ("module_voicespeaker.prop"): the agent module of a character
// who speaks dialog. Its keys name the speaker's voice event, an alternate
// voice event, and the dialog banks that hold its voice; the module keeps the
// sound system's bank references for the speaker (the agent's name) in step
// with that set. Voice lines read the two event names from the agent's
// properties when they play. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/sound/voice/soundbankset.h"

class PropertySet;
class ResourceConcreteLocation;

class VoiceSpeaker {
public:
    static constexpr const char* kModuleFile = "module_voicespeaker.prop";
    static constexpr Symbol kVoiceEventKey = Symbol(uint64_t(0x411CE4475A2E6970ull));
    static constexpr Symbol kAltVoiceEventKey = Symbol(uint64_t(0xD52DDACB4E5A16F5ull));
    static constexpr Symbol kBanksKey = Symbol(uint64_t(0x58847C4C01DB5A87ull));

    VoiceSpeaker() = default;
    // A copy holds the agent and the event names but no bank: the banks'
    // references stay the original's, so destroying the copy releases none.
    VoiceSpeaker(const VoiceSpeaker& other);
    VoiceSpeaker& operator=(const VoiceSpeaker&) = delete;
    // Releases every bank it holds and its key callbacks.
    ~VoiceSpeaker();

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);

    // Watches the agent's keys and starts from their values.
    void SetAgent(Agent* agent);

    // The key callbacks.
    void SetVoiceEvent(const SoundEventName<2>& name);
    void SetAltVoiceEvent(const SoundEventName<2>& name);
    // Releases the banks the new set lacks, then takes the ones it adds;
    // banks in both are untouched.
    void SetBanks(const SoundBankSet& banks);

    Ptr<Agent> mpAgent;
    SoundEventName<2> mVoiceEvent;
    SoundEventName<2> mAltVoiceEvent;
    SoundBankSet mBanks;

private:
    Symbol Speaker() const;
};

QV_META_TYPE_NAME(VoiceSpeaker, "class VoiceSpeaker");
QV_META_DECLARE_TYPE(VoiceSpeaker);
