// Sound agent modules: the life cycle every sound module shares (an agent
// gets the module when its set inherits the module's file; the object goes
// to the front of the agent node's object data under the empty name, so the
// one set up last is found first; its destruction goes with the node), the
// module lookup, and SoundGenericPlaybackModuleInstance<T>, behind the
// modules that play one sound asset for their agent: a property change only
// raises the instance's pending level and queues it, and the sound update's
// module pass stops, starts and updates its controllers once per frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"

// The agent's first module object of type T, or null.
template <class T>
T* FindAgentModule(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<T>(Symbol(), false) : nullptr;
}

namespace SoundAgentModules {

// Whether the agent's set inherits the module's file (parents searched).
bool Inherits(Agent* agent, const Handle<PropertySet>& moduleProps);

// Registers the object's member function as the key's callback on the set.
template <class C, class B, class A>
void Watch(PropertySet* props, Symbol key, C* object, void (B::*method)(A)) {
    if (!props) return;
    if (FunctionBase* callback = MakeMethodDelegate(object, method)) props->AddKeyCallback(key, callback);
}

// Attaches the object at the front of the agent node's object data; when it
// cannot be attached it is deleted and false is answered.
template <class T>
bool Attach(Agent* agent, T* object) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node && node->AddObjDataAtFront(object, Symbol())) return true;
    delete object;
    return false;
}

// The set-up routine of module T (T(Agent*) constructs it): nothing for an
// agent that does not inherit the module's file.
template <class T>
void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    if (Inherits(agent, moduleProps)) Attach(agent, new T(agent));
}

}  // namespace SoundAgentModules

// The type functions of a module that can be made and copied by type: made
// with the plain new its set-up uses, so the object list's Delete matches.
template <class T>
struct SoundModuleTypeFunctions {
    static void* New() { return new T(); }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Construct(void* address) { new (address) T(); }
    static void CopyConstruct(void* destination, const void* source) {
        new (destination) T(*static_cast<const T*>(source));
    }
    static void Destroy(void* address) { static_cast<T*>(address)->~T(); }
    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

// The module pass of the sound update: the pending queues of the playback
// modules in their fixed order. Each module type fills its slot when it is
// installed; an empty slot is passed over.
namespace SoundModulePass {

enum Queue : int32_t {
    eQueue_Sound3d = 0,
    eQueue_Snapshot = 1,
    eQueue_EventEmitter = 2,
    eQueueCount = 3,
};
using ProcessQueue = void (*)();
void SetQueue(Queue queue, ProcessQueue process);
void Run();

}  // namespace SoundModulePass

// T derives from SoundGenericPlaybackModuleInstance<T> (first) and gives
//   HandleAndSoundEventName GetPlayRecord();
//   void FillPlayOptions(ThreePtrRecord& options);
//   void UpdateController(PlayingSound& sound);
// Main thread only; nothing here is locked.
template <class T>
class SoundGenericPlaybackModuleInstance : public ListNode<T, 0> {
public:
    struct PlayingSound {
        Ptr<PlaybackController> mpController;
        int32_t mChannelId = -1;
    };
    using PendingQueue = LinkedList<T, 0>;

    // Pending levels, lowest first.
    enum : int32_t {
        eNothingPending = 0,
        eUpdate = 1,       // volume, loop flag and T's settings to every playing controller
        eReplay = 2,       // stop or start as play and loop say, then update
        eSourceChange = 3  // stop everything, then replay
    };

    // Queued at the source-change level, so the first pass plays what the
    // keys say even when no key callback fires.
    explicit SoundGenericPlaybackModuleInstance(Agent* agent) : mpAgent(agent) {
        GetPendingQueue().AddTail(Self());
    }
    SoundGenericPlaybackModuleInstance(const SoundGenericPlaybackModuleInstance&) = delete;
    SoundGenericPlaybackModuleInstance& operator=(const SoundGenericPlaybackModuleInstance&) = delete;
    ~SoundGenericPlaybackModuleInstance() {
        if (Agent* agent = mpAgent.get())
            if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        for (PlayingSound& sound : mPlaying)
            if (PlaybackController* controller = sound.mpController.get()) {
                controller->GetStopCallbacks().RemoveByTarget(this);
                controller->SetFlags(PlaybackController::eEnded);
            }
        mPlaying.clear();
        ClearPending();
        mpAgent = nullptr;
    }

    static PendingQueue& GetPendingQueue() { return sPending; }

    // Raises the pending level; an instance joins the queue's tail when it
    // had nothing pending. Constant time, no allocation.
    void MarkDirty(int32_t level) {
        if (mPendingLevel >= level) return;
        if (mPendingLevel == eNothingPending) GetPendingQueue().AddTail(Self());
        mPendingLevel = level;
    }
    // Back to nothing pending, off the queue.
    void ClearPending() {
        if (mPendingLevel == eNothingPending) return;
        mPendingLevel = eNothingPending;
        GetPendingQueue().Remove(Self());
    }

    // A volume that is no number is ignored.
    void SetVolume(float volume) {
        if (volume == mfVolume || std::isunordered(volume, mfVolume)) return;
        mfVolume = volume;
        MarkDirty(eUpdate);
    }
    void SetLooping(bool looping) {
        if (looping == mbLooping) return;
        mbLooping = looping;
        MarkDirty(eReplay);
    }
    void SetPlaying(bool play) {
        if (play == mbPlay) return;
        mbPlay = play;
        MarkDirty(eReplay);
    }

    // Every playing controller ends at its next update; none reports back.
    void StopAll() {
        for (PlayingSound& sound : mPlaying)
            if (PlaybackController* controller = sound.mpController.get()) {
                controller->SetFlags(PlaybackController::eEnded);
                controller->GetStopCallbacks().RemoveByTarget(this);
            }
        mPlaying.clear();
    }

    // The stop callback of every controller this instance started. It takes
    // itself off the controller, which may stop again (a kill after a stop)
    // after this instance is gone.
    void OnControllerStopped(PlaybackController* controller) {
        if (controller) controller->GetStopCallbacks().RemoveByTarget(this);
        std::erase_if(mPlaying, [controller](const PlayingSound& sound) {
            return !sound.mpController || sound.mpController.get() == controller;
        });
    }

    void ProcessPending();

    // T's queue, oldest first; every instance queued when the pass starts
    // is processed once.
    static void ProcessQueue() {
        PendingQueue& queue = GetPendingQueue();
        T* last = queue.GetTail();
        for (T* instance = queue.GetHead(); instance;) {
            T* next = PendingQueue::Next(instance);
            const bool end = instance == last;
            instance->ProcessPending();
            if (end) break;
            instance = next;
        }
    }

    // Test double's entry: the engine never calls this; tests read the module's state.
    int32_t GetPendingLevel() const { return mPendingLevel; }
    // Test double's entry: the engine never calls this; tests read the module's state.
    const std::vector<PlayingSound>& GetPlaying() const { return mPlaying; }
    // Test double's entry: the engine never calls this; tests read the module's state.
    float GetVolume() const { return mfVolume; }
    // Test double's entry: the engine never calls this; tests read the module's state.
    bool IsLooping() const { return mbLooping; }

protected:
    T* Self() { return static_cast<T*>(this); }

    int32_t mPendingLevel = eSourceChange;
    Ptr<Agent> mpAgent;
    std::vector<PlayingSound> mPlaying;
    float mfVolume = 1.0f;
    bool mbLooping = false;
    bool mbPlay = false;

private:
    static inline PendingQueue sPending;
};

template <class T>
void SoundGenericPlaybackModuleInstance<T>::ProcessPending() {
    // Held back until the scenes' event banks are in: stays queued at its level.
    if (!SoundSystem::AreEventBanksReady()) return;
    if (mPendingLevel == eSourceChange) {
        StopAll();
        mPendingLevel = eReplay;
    }
    if (mPendingLevel == eReplay) {
        if (mbLooping || !mbPlay) StopAll();
        if (mbPlay) {
            const HandleAndSoundEventName record = Self()->GetPlayRecord();
            // An unplayable record is not retried: the next key change decides again.
            if (record.IsLoaded() || record.IsNamedEvent()) {
                ThreePtrRecord options;
                options.mpAgent = mpAgent;
                options.mpScene = mpAgent ? mpAgent->GetScene() : nullptr;
                options.mfVolume = mfVolume;
                options.mControllerFlags = PlaybackController::eDisableTimeSync;
                options.mbLooping = mbLooping;
                options.mbPlayNow = true;
                Self()->FillPlayOptions(options);
                const SoundSystem::PlayResult played = SoundSystem::Play(record, options);
                if (PlaybackController* controller = played.mpController.get()) {
                    controller->GetStopCallbacks().Add(
                        MakeMethodDelegate(this, &SoundGenericPlaybackModuleInstance::OnControllerStopped));
                    mPlaying.push_back(PlayingSound{played.mpController, played.mId});
                }
            }
        }
    }
    for (PlayingSound& sound : mPlaying) {
        Self()->UpdateController(sound);
        if (PlaybackController* controller = sound.mpController.get()) {
            controller->SetContribution(mfVolume);
            controller->SetLooping(mbLooping);
        }
    }
    ClearPending();
}
