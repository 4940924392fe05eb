// LipSync: the lip-sync module of agents ("module_lipsync.prop") and its
// first player, which raises, holds and lowers one mouth-shape animation of
// the agent's phoneme table per key of the agent's "Phoneme" property along
// a smooth envelope, newer keys mixed above older ones.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metatype.h"

class Agent;
class Node;
class PropertySet;
class ResourceConcreteLocation;

// The module's keys. Most exist only as their 64-bit value.
namespace LipSyncKeys {
inline constexpr const char* kModuleFile = "module_lipsync.prop";
inline constexpr Symbol kPhoneme = Symbol("Phoneme");
inline constexpr Symbol kPhoneme2{uint64_t(0x897169E25D17F0A4ull)};
inline constexpr Symbol kPhonemeTable{uint64_t(0x1641E320E6AB658Dull)};
inline constexpr Symbol kLipSyncEnabled{uint64_t(0x03A705213E7CB2A7ull)};
inline constexpr Symbol kMumbleMouthAnimation = Symbol("Mumble Mouth Animation");
inline constexpr Symbol kTalkAnimation{uint64_t(0x70B9C4B9E5879A67ull)};
}  // namespace LipSyncKeys

// Object data of the agent's node (empty name). Main thread only.
class LipSync : public Periodic {
public:
    static constexpr int32_t kIdlePriority = 11000;
    static constexpr int32_t kFirstKeyPriority = 11100;
    static constexpr int32_t kPriorityStep = 100;

    // One playable instance of one phoneme: idle (times 0, contribution 0,
    // priority 11000, stopped) or active (following its envelope).
    struct PhonemeState : ListNode<PhonemeState, 0> {
        PhonemeState() = default;
        PhonemeState(const PhonemeState&) = delete;
        PhonemeState& operator=(const PhonemeState&) = delete;
        // All times 0, the target and the controller's contribution one value.
        // Specified with no engine user named. The players do not use the constant weight.
        void SetConstantWeight(float weight);
        void SetPriority(int32_t priority);

        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        float mElapsed = 0.0f;
        float mFadeInTime = 0.0f;
        float mHoldTime = 0.0f;
        float mFadeOutTime = 0.0f;
        float mTargetContribution = 0.0f;
    };

    // One per phoneme table in use: the mixing animation applied to the
    // agent once, its controller, and the states by phoneme.
    struct TableEntry {
        TableEntry() = default;
        TableEntry(const TableEntry&) = delete;
        TableEntry& operator=(const TableEntry&) = delete;
        // Kills the controllers (a state's unless it carries flag 0x2) and
        // unlocks the table.
        ~TableEntry();

        PhonemeState* CreatePhonemeState(Symbol phoneme, Agent* agent);
        // The first idle state of the phoneme, or a new one, playing at the
        // tail of the active list; null when the phoneme gives no state.
        PhonemeState* ActivatePhoneme(Symbol phoneme, Agent* agent);
        // Every active state along its envelope by the frame's time.
        void Update(float delta);
        void RetireState(PhonemeState* state);
        // The mixing animation applied to the agent under the controller.
        void Apply(Agent* agent);
        bool HasActiveStates() const { return mActiveStates.GetCount() > 0; }

        HandleLock<PhonemeTable> mhTable;
        Animation mAnimation;
        Ptr<PlaybackController> mpController;
        std::multimap<Symbol, PhonemeState*> mIdleStates;  // owned; null states kept
        LinkedList<PhonemeState, 0> mActiveStates;         // owned

    private:
        void AddToMixer(PhonemeState* state, AnimationValueInterfaceBase* value, int32_t typeCode);
    };

    // The envelope's contribution at `elapsed` for target, fade-in, hold
    // and fade-out; zero-length phases are passed over.
    static float Envelope(float target, float fadeIn, float hold, float fadeOut, float elapsed);

    LipSync();
    // A copy is a periodic object of its own with the source's agent, key,
    // priority and switch, bound to no keys; it starts with no table
    // entries (each entry has one owner), so with no current table.
    LipSync(const LipSync& other);
    LipSync& operator=(const LipSync&) = delete;
    // Destroys the entries, leaves the agent and sweeps the controllers.
    ~LipSync() override;

    // Callbacks on the agent's keys, fired once with the current values.
    void SetAgent(Agent* agent);
    void ClearAgent();
    // Specified with no engine user named.
    Agent* GetAgent() const;

    void OnPhonemeKey(const PhonemeKey& key);
    void OnPhonemeTable(const Handle<PhonemeTable>& table);
    void OnEnabled(bool enabled);

    void Update() override;
    // Advances by the given frame time (Update takes the engine's).
    void UpdateBy(float delta);

    TableEntry* CreateTableEntry(const Handle<PhonemeTable>& table);

    // Test double's entry: the engine never calls this; tests read the table in use.
    TableEntry* GetCurrentTable() const { return mCurrentTable; }
    // The entries by phoneme table name; the lip sync owns and deletes them
    // (the map's pointers take no reference).
    using TableMap = Map<Symbol, Ptr<TableEntry>>;
    // Test double's entry: the engine never calls this; tests read the table entries.
    const TableMap& GetTables() const { return mTables; }
    // Test double's entry: the engine never calls this; tests read the priority the next state takes.
    int32_t GetNextPriority() const { return mNextPriority; }
    // Test double's entry: the engine never calls this; tests read the last phoneme key.
    const PhonemeKey& GetCurrentKey() const { return mCurrentKey; }

    // The module file with its six keys.
    static void CreateModuleProps(ResourceConcreteLocation* location);
    // A LipSync for an agent that inherits the module file.
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find an agent's module.
    static LipSync* FindForAgent(Agent* agent);
    // The agent's node when the agent inherits the module file, else null:
    // both players attach only there.
    static Node* ModuleNode(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The set-up routine "LipSync" and the "lipsync" writer.
    static void Install();

private:
    friend struct MetaType<LipSync>;

    WeakPtr<Agent> mAgent;
    TableEntry* mCurrentTable = nullptr;
    TableMap mTables;
    int32_t mNextPriority = kFirstKeyPriority;
    PhonemeKey mCurrentKey;
    bool mbEnabled = true;
};

QV_META_TYPE_NAME(LipSync, "class LipSync");
QV_META_DECLARE_TYPE(LipSync);
QV_META_TYPE_NAME(LipSync::TableEntry, "struct LipSync::TableEntry");
inline void PtrModifyRefCount(LipSync::TableEntry*, int32_t) {}
QV_DECLARE_CONTAINER(Map<Symbol, Ptr<LipSync::TableEntry>>);
