// Mixer utilities of the audio thread: the studio path of an object and the
// walkers over core channel-group trees.
#include <vector>

#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/common/soundengine.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;

// Asks twice: once without a buffer for the length, then for the text. The result of the first
// call is not tested, because a length still at 0 already ends the lookup. The buffer is zeroed
// and one byte larger than asked for, so the text is terminated.
String AudioThread::LookupStudioPath(const studio::Guid& id) {
    int length = 0;
    if (!mpStudio) return String();
    mpStudio->lookupPath(&id, nullptr, 0, &length);
    if (length <= 0) return String();
    std::vector<char> buffer(size_t(length) + 1, 0);
    if (mpStudio->lookupPath(&id, buffer.data(), length + 1, &length) != kOk) return String();
    return String(buffer.data());
}

namespace {

// Child groups first, in index order, then the group's own channels.
template <class Visit>
bool WalkChannels(ChannelGroup group, Visit&& visit) {
    // A visitor that returns true ends the whole walk, through all levels of recursion; false goes
    // on to the next channel. An empty group counts as nothing found.
    if (!group) return false;
    int groups = 0;
    group.getNumGroups(&groups);
    for (int i = 0; i < groups; ++i) {
        ChannelGroup child;
        if (group.getGroup(i, &child) == kOk && WalkChannels(child, visit)) return true;
    }
    int channels = 0;
    group.getNumChannels(&channels);
    for (int i = 0; i < channels; ++i) {
        audio::Channel channel;
        if (group.getChannel(i, &channel) == kOk && channel && visit(channel)) return true;
    }
    return false;
}

// The tag sits on the sound, not the channel, and is compared as a pointer. A channel whose sound
// or user data cannot be read counts as unmarked.
bool CarriesVoiceTag(audio::Channel channel) {
    Sound sound;
    void* user = nullptr;
    return channel.getCurrentSound(&sound) == kOk && sound.getUserData(&user) == kOk && user == GetVoiceTag();
}

}  // namespace

// The visitor returns false even after a hit, so every marked channel in the tree is moved.
void AudioThread::SetMarkedSoundPosition(ChannelGroup group, float seconds) {
    WalkChannels(group, [seconds](audio::Channel channel) {
        if (CarriesVoiceTag(channel)) channel.setPosition(unsigned(int(seconds * 1000.0f)), kTimeUnitMs);
        return false;
    });
}

// Reports the first marked channel in walk order, so one in a child group wins over one in the
// group itself. Without a match, *seconds is left unchanged.
bool AudioThread::GetMarkedSoundPosition(ChannelGroup group, float* seconds) {
    return WalkChannels(group, [seconds](audio::Channel channel) {
        if (!CarriesVoiceTag(channel)) return false;
        unsigned int ms = 0;
        channel.getPosition(&ms, kTimeUnitMs);
        *seconds = float(ms) * 0.001f;
        return true;
    });
}

// Marked channels are not stopped: they finish the current pass and do not loop again.
bool AudioThread::PlayMarkedSoundsOnce(ChannelGroup group) {
    bool found = false;
    WalkChannels(group, [&found](audio::Channel channel) {
        if (!CarriesVoiceTag(channel)) return false;
        channel.setLoopCount(0);
        channel.setMode(kModeLoopOff);
        found = true;
        return false;
    });
    return found;
}

// Matches are collected first and stopped after the walk, since stopping a channel can take it out
// of its group and shift the indices the walk relies on.
void AudioThread::StopChannelsPlayingSound(ChannelGroup group, Sound sound) {
    std::vector<audio::Channel> matches;
    WalkChannels(group, [&](audio::Channel channel) {
        Sound current;
        if (channel.getCurrentSound(&current) == kOk && current == sound) matches.push_back(channel);
        return false;
    });
    for (audio::Channel& channel : matches)
        channel.stop();
}

}  // namespace SoundSystemInternal
