// Audio layer: the channel, channel group and DSP handles.
#include <cmath>
#include <cstdio>

#include "platform/audio/log.h"
#include "platform/audio/systemimpl.h"

namespace audio {

using detail::Access;
using detail::ChannelObj;
using detail::ControlState;
using detail::DspObj;
using detail::GroupObj;
using detail::SystemImpl;

namespace {

// Runs f(sys, channel or null, group or null, control state) under the system's lock.
template <class F>
Result WithControl(const ChannelControl& h, F&& f) {
    // The system pointer comes from the handle, since its lock cannot be taken without it. The id
    // is looked up only once the lock is held, so f works on an object that was found under that
    // same lock.
    SystemImpl* sys = Access::Sys(h);
    if (!sys) return kErrInvalidHandle;
    os::ScopedLock hold(sys->lock);
    ChannelObj* c = nullptr;
    GroupObj* g = nullptr;
    // Only one of the two lookups runs, so at most one of c and g is set, and f can tell the kind
    // of handle by which one is non-null.
    if (Access::IsGroup(h))
        g = sys->group(Access::Id(h));
    else
        c = sys->channel(Access::Id(h));
    if (!c && !g) return kErrInvalidHandle;
    // Channels and groups both carry a ctl. Passing it by reference lets one setter body serve
    // both kinds.
    return f(sys, c, g, c ? c->ctl : g->ctl);
}

// Narrows WithControl to channels: f runs under the same lock, and a group handle gives
// kErrInvalidHandle even when its group exists.
template <class F>
Result WithChannel(const ChannelControl& h, F&& f) {
    return WithControl(h, [&](SystemImpl* sys, ChannelObj* c, GroupObj*, ControlState&) {
        return c ? f(sys, c) : kErrInvalidHandle;
    });
}

// The counterpart for groups: a channel handle is refused with kErrInvalidHandle and f is not
// called.
template <class F>
Result WithGroup(const ChannelControl& h, F&& f) {
    return WithControl(h, [&](SystemImpl* sys, ChannelObj*, GroupObj* g, ControlState&) {
        return g ? f(sys, g) : kErrInvalidHandle;
    });
}

// A DSP has no ControlState to pass on, so this takes the lock and looks up the id itself instead
// of going through WithControl.
template <class F>
Result WithDsp(const Dsp& h, F&& f) {
    SystemImpl* sys = Access::Sys(h);
    if (!sys) return kErrInvalidHandle;
    os::ScopedLock hold(sys->lock);
    DspObj* d = sys->dsp(Access::Id(h));
    return d ? f(sys, d) : kErrInvalidHandle;
}

bool Finite(float v) { return std::isfinite(v); }

// Converts with the sound's own rate and channel count, so c must have a sound. The result counts
// only when *ok is true.
uint32_t ToFrames(const ChannelObj* c, unsigned int value, TimeUnit unit, bool* ok) {
    uint32_t frames = 0;
    *ok = detail::UnitToFrames(c->sound->rate, c->sound->channels, value, unit, &frames);
    return frames;
}

unsigned int FromFrames(const ChannelObj* c, double frames, TimeUnit unit, bool* ok) {
    unsigned int value = 0;
    *ok = detail::FramesToUnit(c->sound->rate, c->sound->channels, frames, unit, &value);
    return value;
}

// Leaves nextSync at the first sync point at or after position. The scan stops at the first offset
// that is not below position, so the list must be in ascending order: offsets 100, 500 and 900
// with position 500 give nextSync 1, and the point at 500 is still ahead. Behind the last point,
// nextSync equals the list's size.
void ResetSyncCursor(ChannelObj* c) {
    c->nextSync = 0;
    if (!c->sound) return;
    while (c->nextSync < c->sound->syncs.size() && double(c->sound->syncs[c->nextSync].offset) < c->position)
        ++c->nextSync;
}

// Tests the group's own channels before its subgroups and stops at the first hit. The recursion
// needs a tree without cycles, which addGroup keeps up.
bool GroupTreeHas(GroupObj* g, bool (*test)(ChannelObj*)) {
    for (ChannelObj* c = g->head; c; c = c->groupNext)
        if (test(c)) return true;
    for (GroupObj* child : g->children)
        if (GroupTreeHas(child, test)) return true;
    return false;
}

void StopGroupTree(SystemImpl* sys, GroupObj* g) {
    // Takes the head anew each time instead of following groupNext, so it never steps on from a
    // channel that has just been stopped. The loop relies on stopChannel taking the channel out of
    // g's list; if it stayed linked, this would not end.
    while (g->head)
        sys->stopChannel(g->head, true);
    for (size_t i = 0; i < g->children.size(); ++i)
        StopGroupTree(sys, g->children[i]);
}

// Number of links on the longest path down from g: 0 without children, 2 when a child has a child
// of its own.
int DepthBelow(const GroupObj* g) {
    int depth = 0;
    for (const GroupObj* child : g->children) {
        const int d = 1 + DepthBelow(child);
        if (d > depth) depth = d;
    }
    return depth;
}

// Counts the parents above g, so a group without a parent has depth 0.
int DepthOf(const GroupObj* g) {
    int depth = 0;
    for (const GroupObj* p = g->parent; p; p = p->parent)
        ++depth;
    return depth;
}

}  // namespace

Result ChannelControl::setVolume(float volume) {
    // Only NaN and infinity are refused; negative volumes and volumes above 1 are stored as given.
    if (!Finite(volume)) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.volume = volume;
        return kOk;
    });
}

Result ChannelControl::getVolume(float* volume) {
    // A null pointer is refused before the lock is taken. With a bad handle *volume keeps its old
    // value, unlike the getters that clear their output first.
    if (!volume) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        *volume = s.volume;
        return kOk;
    });
}

Result ChannelControl::setPaused(bool paused) {
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.paused = paused;
        return kOk;
    });
}

Result ChannelControl::getPaused(bool* paused) {
    if (!paused) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        *paused = s.paused;
        return kOk;
    });
}

Result ChannelControl::setPitch(float pitch) {
    // Zero is a valid pitch here; negative values are not.
    if (!Finite(pitch) || pitch < 0) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.pitch = pitch;
        return kOk;
    });
}

Result ChannelControl::getPitch(float* pitch) {
    if (!pitch) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        *pitch = s.pitch;
        return kOk;
    });
}

Result ChannelControl::setPan(float pan) {
    if (!Finite(pan)) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        // Pans out of range are clamped, not refused: 1.5 is stored as 1 and -3 as -1. NaN would
        // slip through both comparisons, which is why the finite check has to come first.
        s.pan = pan < -1 ? -1 : (pan > 1 ? 1 : pan);
        return kOk;
    });
}

Result ChannelControl::setMute(bool mute) {
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.mute = mute;
        return kOk;
    });
}

Result ChannelControl::getMute(bool* mute) {
    if (!mute) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        *mute = s.mute;
        return kOk;
    });
}

// Either pointer may be null to leave that part of the state as it was.
Result ChannelControl::set3DAttributes(const Vector3* position, const Vector3* velocity) {
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        if (position) s.position = *position;
        if (velocity) s.velocity = *velocity;
        return kOk;
    });
}

Result ChannelControl::set3DMinMaxDistance(float minDistance, float maxDistance) {
    // Equal distances are accepted, so a range of zero width can reach the code that reads these
    // two fields.
    if (!Finite(minDistance) || !Finite(maxDistance) || minDistance < 0 || maxDistance < minDistance)
        return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.minDistance = minDistance;
        s.maxDistance = maxDistance;
        return kOk;
    });
}

// A caller who wants just one of the distances may pass null for the other.
Result ChannelControl::get3DMinMaxDistance(float* minDistance, float* maxDistance) {
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        if (minDistance) *minDistance = s.minDistance;
        if (maxDistance) *maxDistance = s.maxDistance;
        return kOk;
    });
}

Result ChannelControl::setReverbProperties(int instance, float wet) {
    // Instance 0 is the only one accepted. The wet level has no upper limit here.
    if (instance != 0 || !Finite(wet) || wet < 0) return kErrInvalidParam;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.reverbWet = wet;
        return kOk;
    });
}

Result ChannelControl::addDSP(int index, Dsp dsp) {
    return WithControl(*this, [&](SystemImpl* sys, ChannelObj* c, GroupObj* g, ControlState& s) {
        // The DSP must belong to the same system: its id is looked up in this system's table,
        // where an id from another system could match an unrelated DSP, and only this system's
        // lock is held.
        if (Access::Sys(dsp) != sys) return kErrInvalidHandle;
        DspObj* d = sys->dsp(Access::Id(dsp));
        if (!d) return kErrInvalidHandle;
        // A DSP has one pair of owner fields and so belongs to one chain at a time; it leaves its
        // present one first. The size below is read after that.
        sys->detachDsp(d);
        // An index out of range appends: with 2 DSPs in the chain, -1 and 5 both become 2, while 0
        // puts the DSP in front.
        if (index < 0 || size_t(index) > s.dsps.size()) index = int(s.dsps.size());
        if (!s.dsps.insert(size_t(index), d)) return kErrMemory;
        // One of c and g is null, so the two fields together say which kind of control holds the
        // DSP.
        d->ownerChannel = c;
        d->ownerGroup = g;
        d->dirty = true;
        // A default filter replaces the old one, so no filter state carries over from where the
        // DSP was used before.
        d->filter = detail::OnePole();
        return kOk;
    });
}

Result ChannelControl::getDSP(int index, Dsp* dsp) {
    // The output is cleared before the lookup, so a bad handle or index leaves an empty Dsp there
    // and not the caller's previous one.
    if (!dsp) return kErrInvalidParam;
    *dsp = Dsp();
    return WithControl(*this, [&](SystemImpl* sys, ChannelObj*, GroupObj*, ControlState& s) {
        if (index < 0 || size_t(index) >= s.dsps.size()) return kErrInvalidParam;
        *dsp = Access::Make<Dsp>(sys, s.dsps[size_t(index)]->id);
        return kOk;
    });
}

// For a group this stops the channels of the whole tree below it, while the groups themselves stay
// in place and can be used again.
Result ChannelControl::stop() {
    return WithControl(*this, [&](SystemImpl* sys, ChannelObj* c, GroupObj* g, ControlState&) {
        if (c)
            sys->stopChannel(c, true);
        else
            StopGroupTree(sys, g);
        return kOk;
    });
}

// A group counts as playing when one channel anywhere in its tree is active. The paused flag is
// not looked at, so an active channel that is paused still gives true.
Result ChannelControl::isPlaying(bool* playing) {
    if (!playing) return kErrInvalidParam;
    *playing = false;
    return WithControl(*this, [&](SystemImpl*, ChannelObj* c, GroupObj* g, ControlState&) {
        *playing = c ? c->active : GroupTreeHas(g, [](ChannelObj* ch) { return ch->active; });
        return kOk;
    });
}

Result ChannelControl::getAudibility(float* audibility) {
    if (!audibility) return kErrInvalidParam;
    *audibility = 0;
    return WithControl(*this, [&](SystemImpl* sys, ChannelObj* c, GroupObj* g, ControlState&) {
        if (c) {
            *audibility = sys->audibilityOf(c);
            return kOk;
        }
        // A group is as audible as its loudest channel.
        struct Walk {
            SystemImpl* sys;
            // Levels are compared, not added up: channels at 0.2 and 0.7 give 0.7. A tree without
            // channels gives the starting value 0.
            float best = 0;
            // Specified with no engine user named: getAudibility's walk over a group.
            void visit(GroupObj* grp) {
                for (ChannelObj* ch = grp->head; ch; ch = ch->groupNext) {
                    const float a = sys->audibilityOf(ch);
                    if (a > best) best = a;
                }
                for (GroupObj* child : grp->children)
                    visit(child);
            }
        } walk{sys};
        walk.visit(g);
        *audibility = walk.best;
        return kOk;
    });
}

Result ChannelControl::setCallback(ChannelCallback callback) {
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.callback = callback;
        return kOk;
    });
}

// The pointer is only stored; nothing here reads or frees what it points to.
Result ChannelControl::setUserData(void* userData) {
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        s.userData = userData;
        return kOk;
    });
}

Result ChannelControl::getUserData(void** userData) {
    if (!userData) return kErrInvalidParam;
    *userData = nullptr;
    return WithControl(*this, [&](SystemImpl*, ChannelObj*, GroupObj*, ControlState& s) {
        *userData = s.userData;
        return kOk;
    });
}

Result ChannelControl::getSystemObject(System** system) {
    if (!system) return kErrInvalidParam;
    *system = nullptr;
    return WithControl(*this, [&](SystemImpl* sys, ChannelObj*, GroupObj*, ControlState&) {
        *system = sys->facade;
        return kOk;
    });
}

// Changes only the families of flags that mode mentions. A family with no bit set in mode keeps
// its setting, and bits outside the three families are ignored.
Result Channel::setMode(Mode mode) {
    return WithChannel(*this, [&](SystemImpl*, ChannelObj* c) {
        if (mode & (kModeLoopOff | kModeLoopNormal)) {
            // Both bits are cleared first so that just one of the pair is left. When both are
            // passed kModeLoopNormal wins, and in the next block kMode3D wins over kMode2D in the
            // same way.
            c->mode &= ~(kModeLoopOff | kModeLoopNormal);
            c->mode |= (mode & kModeLoopNormal) ? kModeLoopNormal : kModeLoopOff;
        }
        if (mode & (kMode2D | kMode3D)) {
            c->mode &= ~(kMode2D | kMode3D);
            c->mode |= (mode & kMode3D) ? kMode3D : kMode2D;
        }
        const Mode rolloff = kMode3DInverseRolloff | kMode3DLinearRolloff | kMode3DLinearSquareRolloff;
        // The rolloff bits are copied as passed, with no order of preference, so passing two of
        // them stores both.
        if (mode & rolloff) c->mode = (c->mode & ~rolloff) | (mode & rolloff);
        return kOk;
    });
}

Result Channel::getMode(Mode* mode) {
    if (!mode) return kErrInvalidParam;
    return WithChannel(*this, [&](SystemImpl*, ChannelObj* c) {
        *mode = c->mode;
        return kOk;
    });
}

Result Channel::setLoopCount(int count) {
    // -1 is the only negative count accepted.
    if (count < -1) return kErrInvalidParam;
    return WithChannel(*this, [&](SystemImpl*, ChannelObj* c) {
        c->loopCount = count;
        return kOk;
    });
}

Result Channel::getLoopCount(int* count) {
    if (!count) return kErrInvalidParam;
    return WithChannel(*this, [&](SystemImpl*, ChannelObj* c) {
        *count = c->loopCount;
        return kOk;
    });
}

Result Channel::setPosition(unsigned int position, TimeUnit unit) {
    return WithChannel(*this, [&](SystemImpl*, ChannelObj* c) {
        bool ok;
        const uint32_t frame = ToFrames(c, position, unit, &ok);
        if (!ok) return kErrInvalidParam;
        // A sound with a non-zero length takes frames 0 to length - 1: of 1000 frames, 999 is
        // accepted and 1000 is not. A length of 0 turns the check off.
        if (c->sound->frames && frame >= c->sound->frames) return kErrInvalidPosition;
        c->position = double(frame);
        // After a jump the old cursor no longer fits: points that were jumped over would still
        // count as ahead, and points jumped back over would count as passed.
        ResetSyncCursor(c);
        return kOk;
    });
}

Result Channel::getPosition(unsigned int* position, TimeUnit unit) {
    if (!position) return kErrInvalidParam;
    return WithChannel(*this, [&](SystemImpl*, ChannelObj* c) {
        bool ok;
        *position = FromFrames(c, c->position, unit, &ok);
        return ok ? kOk : kErrInvalidParam;
    });
}

Result Channel::getCurrentSound(Sound* sound) {
    if (!sound) return kErrInvalidParam;
    *sound = Sound();
    return WithChannel(*this, [&](SystemImpl* sys, ChannelObj* c) {
        *sound = sys->soundHandle(c->sound);
        return kOk;
    });
}

Result Channel::setChannelGroup(ChannelGroup group) {
    return WithChannel(*this, [&](SystemImpl* sys, ChannelObj* c) {
        // The group is looked up only if it belongs to the channel's own system; one from another
        // system ends as kErrInvalidHandle.
        GroupObj* g = Access::Sys(group) == sys ? sys->group(Access::Id(group)) : nullptr;
        if (!g) return kErrInvalidHandle;
        // Returning early keeps startClock for a channel that stays where it is; a real move sets
        // it to 0.
        if (g == c->group) return kOk;
        // The channel has a single groupNext link and can sit in one group's list only, so it must
        // leave the old list before it joins the new one.
        sys->detachFromGroup(c);
        sys->attachToGroup(c, g);
        c->startClock = 0;
        return kOk;
    });
}

Result Channel::getChannelGroup(ChannelGroup* group) {
    if (!group) return kErrInvalidParam;
    return WithChannel(*this, [&](SystemImpl* sys, ChannelObj* c) {
        *group = sys->groupHandle(c->group);
        return kOk;
    });
}

Result ChannelGroup::addGroup(ChannelGroup child) {
    return WithGroup(*this, [&](SystemImpl* sys, GroupObj* g) {
        GroupObj* k = Access::Sys(child) == sys ? sys->group(Access::Id(child)) : nullptr;
        if (!k) return kErrInvalidHandle;
        // The walk starts at g itself, so adding a group to itself is refused along with adding
        // one of its ancestors.
        for (GroupObj* p = g; p; p = p->parent)
            if (p == k) return kErrInvalidParam;  // would make a cycle
        // This is the depth at which the lowest group of k's subtree would land. With g at depth 2
        // and one level of children below k it is 2 + 1 + 1 = 4, which passes only if maxDepth is
        // 5 or more.
        if (DepthOf(g) + 1 + DepthBelow(k) >= sys->maxDepth) return kErrInvalidParam;
        if (k->parent == g) return kOk;
        // Room is made before k leaves its old parent, so running out of memory changes nothing
        // and the push below needs no check.
        if (!g->children.reserve(g->children.size() + 1)) return kErrMemory;
        if (k->parent) k->parent->children.remove(k);
        k->parent = g;
        g->children.push(k);
        return kOk;
    });
}

Result ChannelGroup::getNumGroups(int* count) {
    if (!count) return kErrInvalidParam;
    return WithGroup(*this, [&](SystemImpl*, GroupObj* g) {
        *count = int(g->children.size());
        return kOk;
    });
}

Result ChannelGroup::getGroup(int index, ChannelGroup* group) {
    if (!group) return kErrInvalidParam;
    *group = ChannelGroup();
    return WithGroup(*this, [&](SystemImpl* sys, GroupObj* g) {
        if (index < 0 || size_t(index) >= g->children.size()) return kErrInvalidParam;
        *group = sys->groupHandle(g->children[size_t(index)]);
        return kOk;
    });
}

Result ChannelGroup::getNumChannels(int* count) {
    if (!count) return kErrInvalidParam;
    return WithGroup(*this, [&](SystemImpl*, GroupObj* g) {
        *count = g->numChannels;
        return kOk;
    });
}

Result ChannelGroup::getChannel(int index, Channel* channel) {
    if (!channel) return kErrInvalidParam;
    *channel = Channel();
    return WithGroup(*this, [&](SystemImpl* sys, GroupObj* g) {
        // The walk below follows groupNext without a null check and relies on numChannels matching
        // the length of the list. Channels in subgroups cannot be reached by this index.
        if (index < 0 || index >= g->numChannels) return kErrInvalidParam;
        ChannelObj* c = g->head;
        for (int i = 0; i < index; ++i)
            c = c->groupNext;
        *channel = sys->channelHandle(c);
        return kOk;
    });
}

// Dissolves the group without stopping anything: its channels go to the master group, its
// subgroups to its parent, and its DSPs live on without an owner. The master cannot be released
// because it is the fallback for the others.
Result ChannelGroup::release() {
    return WithGroup(*this, [&](SystemImpl* sys, GroupObj* g) {
        if (g == sys->master) return kErrInvalidParam;
        GroupObj* parent = g->parent ? g->parent : sys->master;
        // Memory is reserved before anything has moved, so a failure leaves the tree as it was and
        // the pushes below fit.
        if (!parent->children.reserve(parent->children.size() + g->children.size())) return kErrMemory;
        while (ChannelObj* c = g->head) {
            sys->detachFromGroup(c);
            sys->attachToGroup(c, sys->master);
        }
        // Subgroups move up one level to the parent, unlike the channels, which went straight to
        // the master even if the parent is another group.
        for (GroupObj* child : g->children) {
            child->parent = parent;
            parent->children.push(child);
        }
        g->children.clear();
        if (g->parent) g->parent->children.remove(g);
        // The DSPs outlive the group, so their pointer back to it is cleared before it is freed.
        for (DspObj* d : g->ctl.dsps)
            d->ownerGroup = nullptr;
        // The id and the name are read from g, so both steps come before its memory is given back.
        sys->groups.remove(g->id);
        detail::PoolFree(g->name);
        detail::PoolDelete(g);
        return kOk;
    });
}

Result Dsp::setParameterFloat(int index, float value) {
    if (!Finite(value)) return kErrInvalidParam;
    return WithDsp(*this, [&](SystemImpl*, DspObj* d) {
        float lo = 0, hi = 0;
        if (d->type == kDspPan) {
            switch (index) {
                case kPan2DStereoPosition:
                    lo = -100, hi = 100;
                    break;
                case kPan2DDirection:
                    lo = -180, hi = 180;
                    break;
                case kPan2DExtent:
                    lo = 0, hi = 360;
                    break;
                case kPan2DRotation:
                    lo = -180, hi = 180;
                    break;
                case kPan2DLfeLevel:
                    lo = -80, hi = 20;
                    break;
                default:
                    return kErrInvalidParam;
            }
        } else {
            // A DSP that is not a pan has one float parameter, index 0, kept between 10 and 22000.
            if (index != 0) return kErrInvalidParam;
            lo = 10, hi = 22000;
        }
        // Values out of range are clamped, not refused: a kPan2DDirection of 200 is stored as 180.
        d->params[index] = value < lo ? lo : (value > hi ? hi : value);
        d->dirty = true;
        return kOk;
    });
}

Result Dsp::getParameterFloat(int index, float* value) {
    if (!value) return kErrInvalidParam;
    return WithDsp(*this, [&](SystemImpl*, DspObj* d) {
        const int count = d->type == kDspPan ? kPanParameterCount : 1;
        if (index < 0 || index >= count) return kErrInvalidParam;
        *value = d->params[index];
        return kOk;
    });
}

Result Dsp::setParameterInt(int index, int value) {
    return WithDsp(*this, [&](SystemImpl*, DspObj* d) {
        // Only pan DSPs have integer parameters. kPanMode takes any value, while kPan2DStereoMode
        // is limited to 0 and 1.
        if (d->type != kDspPan || (index != kPanMode && index != kPan2DStereoMode)) return kErrInvalidParam;
        if (index == kPan2DStereoMode && value != 0 && value != 1) return kErrInvalidParam;
        d->intParams[index] = value;
        return kOk;
    });
}

Result Dsp::setChannelFormat(uint32_t channelMask, int numChannels, SpeakerMode speakerMode) {
    (void)channelMask;
    (void)speakerMode;
    if (numChannels < 0 || numChannels > 8) return kErrInvalidParam;
    return WithDsp(*this, [&](SystemImpl*, DspObj*) { return kOk; });
}

Result Dsp::release() {
    return WithDsp(*this, [&](SystemImpl* sys, DspObj* d) {
        // The DSP leaves its chain first, since getDSP reads the id through the pointers kept
        // there and would otherwise reach freed memory.
        sys->detachDsp(d);
        sys->dsps.remove(d->id);
        detail::PoolDelete(d);
        return kOk;
    });
}

}  // namespace audio
