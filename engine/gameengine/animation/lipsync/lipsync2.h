// LipSync2: the lip-sync player voiced lines use. It turns a line
// animation's "Phoneme" track into a generated chore of weighted mouth
// shapes from the agent's phoneme table (cached by line and table), plays
// it under the line's lip-sync controller, and fades or blends the tables
// when the phoneme table changes, following the style guide's transitions.
// Also the project settings of "project_lipsync2.prop".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/description/metatype.h"

class Agent;
class ChoreAgentInst;
class ChoreInst;
class PropertySet;
class ResourceConcreteLocation;
struct ChoreResourceContext;

// The nineteen project settings, in file order; they exist only as their
// 64-bit values.
namespace LipSync2Keys {
inline constexpr const char* kSettingsFile = "project_lipsync2.prop";
inline constexpr Symbol kUseLipSync2{uint64_t(0x0162F6B2AD505CEAull)};
inline constexpr Symbol kOwnController{uint64_t(0x54AB5A870BE5AA9Full)};
inline constexpr Symbol kIgnoredTime{uint64_t(0x72FB9C3C99094535ull)};
inline constexpr Symbol kExtraTime{uint64_t(0x9D8425E3898F04D7ull)};
inline constexpr Symbol kReservedTime{uint64_t(0x305238A587A34C0Dull)};
inline constexpr Symbol kTableFadeTime{uint64_t(0x5510F797FBE75A5Dull)};
inline constexpr Symbol kIgnoredValue{uint64_t(0x4209373985136092ull)};
inline constexpr Symbol kDefaultFadeInStartWeight{uint64_t(0x6EDE6986F60DF487ull)};
inline constexpr Symbol kDefaultFadeInEndWeight{uint64_t(0xB7DB601F00A4D295ull)};
inline constexpr Symbol kDefaultFadeInTime{uint64_t(0x88F00B2FCBA5B925ull)};
inline constexpr Symbol kDefaultFadeOutStartWeight{uint64_t(0x27ABB973BE29E4CAull)};
inline constexpr Symbol kDefaultFadeOutEndWeight{uint64_t(0xFEAEB0EA4880C2D8ull)};
inline constexpr Symbol kDefaultFadeOutTime{uint64_t(0x48D50599CC93B3DFull)};
inline constexpr Symbol kBlendJumpLimit{uint64_t(0x901027FE310D8374ull)};
inline constexpr Symbol kReservedFlag{uint64_t(0x86C5D89DC080B931ull)};
inline constexpr Symbol kOverrideDefaultFadeIn{uint64_t(0xE9B794FE8EBC0BE9ull)};
inline constexpr Symbol kDefaultFadeInOverrideTime{uint64_t(0x6E6ED04AB5C1E32Eull)};
inline constexpr Symbol kReservedFlag2{uint64_t(0x1FCEBBBC66E647F3ull)};
inline constexpr Symbol kReservedValue{uint64_t(0x99782A60E936991Cull)};
// A key of the agent's style-idle sets.
inline constexpr Symbol kIdleTransitionTime{uint64_t(0xFBF49D080300DD41ull)};
inline constexpr const char* kStyleIdle = "Style Idle";
// The style guide slot's transition keys, its name and a suffix joined by
// ConcatWithColon.
inline constexpr const char* kStyleGuideSlot = "Style Guide";
inline constexpr const char* kIncomingContribution = "Style Guide:Incoming Contribution";
inline constexpr const char* kOutgoingContribution = "Style Guide:Outgoing Contribution";
inline constexpr const char* kTransition = "Style Guide:Transition";
// A chore track's range and weight curve.
inline constexpr Symbol kResourceRange{uint64_t(0xEE35ABE9F75875D2ull)};
inline constexpr Symbol kWeightCurve = Symbol("contribution");
}  // namespace LipSync2Keys

// a, a colon, then b: the names of the keys LipSync2 watches.
String ConcatWithColon(String a, String b);

// The process-wide settings the preferences' callbacks copy in; start
// values until the first callback.
struct LipSync2Settings {
    bool mbUseLipSync2 = false;
    bool mbOwnController = false;
    float mExtraTime = 0.0f;
    float mReservedTime = -1.0f;
    float mTableFadeTime = 0.25f;
    float mDefaultFadeInStartWeight = 0.0f;
    float mDefaultFadeInEndWeight = 1.0f;
    float mDefaultFadeInTime = 0.25f;
    float mDefaultFadeOutStartWeight = 1.0f;
    float mDefaultFadeOutEndWeight = 0.0f;
    float mDefaultFadeOutTime = 0.25f;
    float mBlendJumpLimit = 0.5f;
    bool mbReservedFlag = false;
    bool mbOverrideDefaultFadeIn = false;
    float mDefaultFadeInOverrideTime = 0.0f;
    bool mbReservedFlag2 = false;
    float mReservedValue = 0.0f;
};

// Object data of the agent's node (empty name). Main thread only.
class LipSync2 : public Periodic {
public:
    static constexpr int32_t kTablePriority = 11000;

    // The per-line state: one generated chore per phoneme table playing
    // under its own table controller, tied to the line's lip-sync
    // controller and to the timeline of the chore that plays the line.
    class PhonemeAnimationData {
    public:
        PhonemeAnimationData() = default;
        explicit PhonemeAnimationData(LipSync2* owner) : mpOwner(owner) {}
        // A copy holds one more reference to each controller and the
        // line's animation, and none of the source's callbacks: clearing
        // or destroying it releases what it holds and leaves the playing
        // chores to the source.
        PhonemeAnimationData(const PhonemeAnimationData& other);
        PhonemeAnimationData& operator=(const PhonemeAnimationData& other);
        // From a temporary the table maps are exchanged, the rest copied.
        PhonemeAnimationData& operator=(PhonemeAnimationData&& other) noexcept;
        // Takes its callbacks off the controllers and releases them; the
        // owner clears a line's data (its chores go) before it goes.
        ~PhonemeAnimationData();

        void Init(Agent* agent, PlaybackController* line, PlaybackController* lipSync,
                  const Handle<Animation>& lineAnimation, const ChoreResourceContext* request);
        void SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to, bool immediate);
        void Crossfade(const Handle<PhonemeTable>& from, float outgoing, const Handle<PhonemeTable>& to,
                       float incoming);
        // The fades step by the frame's time first.
        void Blend(const Handle<PhonemeTable>& from, float outgoing, const Handle<PhonemeTable>& to,
                   float incoming, float delta);
        void SettleTables(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to);
        // Steps the table controllers that fade (a paused controller's
        // fade moves only here).
        void UpdateFades(float delta);
        void ResetPriority(const Handle<PhonemeTable>& table);
        void OnFadeDone(PlaybackController* controller);
        PlaybackController* PlayTable(const Handle<PhonemeTable>& table);
        Handle<Chore> BuildPhonemeChore(const Handle<PhonemeTable>& table, Map<String, String>& remap);
        void BindPhonemeResource(Chore* chore, const AnimOrChore& shape, std::map<String, int32_t>& agents,
                                 Map<String, String>& remap, int32_t resource);
        Handle<Chore> ReuseChore(const Handle<Chore>& chore);
        void SetupSyncCurves(float start, float end);
        void Clear();
        void OnLipSyncControllerStopped(PlaybackController* controller);

        PlaybackController* FindTableController(const Handle<PhonemeTable>& table) const;
        PlaybackController* GetLipSyncController() const { return mpLipSyncController.get(); }
        // Test double's entry: the engine never calls this; tests read a line's table controllers.
        const std::map<Handle<PhonemeTable>, Ptr<PlaybackController>>& GetTableControllers() const {
            return mTableControllers;
        }
        // Test double's entry: the engine never calls this; tests read a line's time curve.
        const KeyframedValue<float>& GetTimeCurve() const { return mTimeCurve; }
        // Test double's entry: the engine never calls this; tests read a line's active curve.
        const KeyframedValue<float>& GetActiveCurve() const { return mActiveCurve; }
        // Test double's entry: the engine never calls this; tests read a line's span.
        float GetStartTime() const { return mStartTime; }
        // The generated chore's resource name for a line and a table.
        static String ChoreName(const HandleBase& lineAnimation, const HandleBase& table);
        void SetOwner(LipSync2* owner) { mpOwner = owner; }

    private:
        void CopyFrom(const PhonemeAnimationData& other);
        void TakeCallbacksOff();

        // The chore agent instance while its chore instance lives.
        ChoreAgentInst* LiveAgentInst() const;
        // The current style idle's set of the agent's style-idle sets, or null.
        PropertySet* CurrentIdleSet() const;

        LipSync2* mpOwner = nullptr;
        WeakPtr<Agent> mpAgent;
        bool mbInitialized = false;
        ChoreAgentInst* mpChoreAgentInst = nullptr;
        WeakPtr<ChoreInst> mpChoreInst;
        Ptr<PlaybackController> mpChoreController;
        Ptr<PlaybackController> mpLineController;
        Ptr<PlaybackController> mpLipSyncController;
        Handle<Animation> mhLineAnimation;
        std::map<Handle<PhonemeTable>, Ptr<PlaybackController>> mTableControllers;
        KeyframedValue<float> mActiveCurve;
        KeyframedValue<float> mTimeCurve;
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        // The last table's generated chore name.
        Symbol mNamedTable;
        Symbol mChoreName;
        // A copy plays nothing of its own.
        bool mbCopy = false;
    };

    LipSync2();
    // A copy is a periodic object of its own, bound to no agent's keys,
    // holding copies of the per-line entries.
    LipSync2(const LipSync2& other);
    LipSync2& operator=(const LipSync2&) = delete;
    ~LipSync2() override;

    void SetAgent(Agent* agent);
    void ClearAgent();
    // Specified with no engine user named.
    Agent* GetAgent() const;

    void OnPhonemeTable(const Handle<PhonemeTable>& table);
    void OnEnabled(bool enabled);
    void OnIncomingContribution(float value) { mIncomingContribution = value; }
    void OnOutgoingContribution(float value) { mOutgoingContribution = value; }
    void OnTransition(const String& value);
    void BeginTransition();
    void EndTransition();

    void Update() override;
    void UpdateBy(float delta);

    // The line's lip sync on the lip-sync controller (the line controller,
    // or a child of it); the request is the line track's chore context.
    void PlayLipSync(const Handle<Animation>& lineAnimation, PlaybackController* line,
                     PlaybackController* lipSync, const ChoreResourceContext* request);
    PhonemeAnimationData& GetAnimationData(PlaybackController* controller);
    // Test double's entry: the engine never calls this; tests find a line's data.
    PhonemeAnimationData* FindAnimationData(PlaybackController* controller) const;
    void OnControllerStopped(PlaybackController* controller);

    // Test double's entry: the engine never calls this; tests read the table in use.
    const Handle<PhonemeTable>& GetPhonemeTable() const { return mhPhonemeTable; }
    // Test double's entry: the engine never calls this; tests read the table a transition leaves.
    const Handle<PhonemeTable>& GetPreviousTable() const { return mhPreviousTable; }
    const Handle<PropertySet>& GetStyleIdleProps() const { return mhStyleIdleProps; }
    // Test double's entry: the engine never calls this; tests read the transition's state.
    bool IsInTransition() const { return mbInTransition; }
    // Test double's entry: the engine never calls this; tests read the transition's state.
    bool TableChangedInTransition() const { return mbTableChangedInTransition; }
    // Test double's entry: the engine never calls this; tests read the transition's weights.
    float GetIncomingContribution() const { return mIncomingContribution; }
    // Test double's entry: the engine never calls this; tests read the transition's weights.
    float GetOutgoingContribution() const { return mOutgoingContribution; }
    // Test double's entry: the engine never calls this; tests count the lines' entries.
    int32_t GetAnimationDataCount() const { return int32_t(mAnimationData.size()); }
    // The lines' lip-sync controllers, the keys of the per-line entries.
    // Test double's entry: the engine never calls this; tests read the lines' controllers.
    std::vector<PlaybackController*> GetLipSyncControllers() const;

    // The settings.
    static LipSync2Settings& GetSettings();
    static bool GetUseLipSync2() { return GetSettings().mbUseLipSync2; }
    static bool GetOwnController() { return GetSettings().mbOwnController; }
    // Always 0: the ignored-time setting stores nothing.
    static float GetIgnoredTime() { return 0.0f; }
    static float GetExtraTime() { return GetSettings().mExtraTime; }
    // Specified with no engine user named. The engine itself does not read the reserved time.
    static float GetReservedTime() { return GetSettings().mReservedTime; }
    static void CreateSettingsProps(ResourceConcreteLocation* location);
    // Registers one callback per key on the preferences and fires none.
    static void BindSettings();
    static void BindSettingsTo(PropertySet& prefs);

    // The agent's style-idle sets by agent name, read as the agent attaches:
    // the agent map's (ActorMapping::GetStyleIdle).
    using StyleIdleLookup = Handle<PropertySet> (*)(const String& agentName);
    // Test double's entry: a look-up set here stands in for the agent map
    // (the engine sets none).
    static void SetStyleIdleLookup(StyleIdleLookup lookup);
    // Test double's entry: the engine never calls this; tests keep and put back the look-up.
    static StyleIdleLookup GetStyleIdleLookup();

    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static LipSync2* FindForAgent(Agent* agent);
    // The set-up routine "LipSync2", the "project_lipsync2" writer and the
    // settings' binding in start-up slot "46".
    static void Install();

private:
    friend struct MetaType<LipSync2>;

    WeakPtr<Agent> mpAgent;
    Handle<PhonemeTable> mhPhonemeTable;
    Handle<PhonemeTable> mhPreviousTable;
    Handle<PropertySet> mhStyleIdleProps;
    float mIncomingContribution = 0.0f;
    float mOutgoingContribution = 1.0f;
    String mTransition;
    bool mbInTransition = false;
    bool mbTableChangedInTransition = false;
    std::map<PlaybackController*, std::unique_ptr<PhonemeAnimationData>> mAnimationData;
    bool mbEnabled = true;
};

QV_META_TYPE_NAME(LipSync2, "class LipSync2");
QV_META_DECLARE_TYPE(LipSync2);
QV_META_TYPE_NAME(LipSync2::PhonemeAnimationData, "class LipSync2::PhonemeAnimationData");
QV_META_DECLARE_TYPE(LipSync2::PhonemeAnimationData);
// A plain pointer: containers keyed by controllers have a key description.
QV_META_DECLARE_TYPE(PlaybackController*);
QV_DECLARE_CONTAINER(Map<PlaybackController*, LipSync2::PhonemeAnimationData>);
QV_DECLARE_CONTAINER(Map<Handle<PhonemeTable>, Ptr<PlaybackController>>);
