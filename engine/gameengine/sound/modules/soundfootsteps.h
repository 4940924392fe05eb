// The footsteps agent modules. Both watch named foot nodes of their agent
// and react when a foot comes down: its height above the agent's origin,
// along the agent's up axis, must rise above the upper height and then fall
// below the lower one (a hysteresis, so a foot counts once per lift); the
// material comes from the footstep walk boxes' triangle under the agent.
//   FootSteps  ("module_footsteps.prop"): sound-data lists per material,
//              played in turn, one sound per module and frame; optionally
//              only while the agent's walk animator walks.
//   Footsteps2 ("module_footsteps2.prop"): one event per material, played at
//              each landing foot's position.
// Both are Periodic objects the engine updates once per frame; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/sound/resources/sounddata.h"

class PropertySet;
class ResourceConcreteLocation;

namespace SoundFootsteps {

using EnumMaterial = SoundFootstepsEnums::EnumMaterial;
// Material 1 doubles as "none found": a bank's own list or event.
constexpr int32_t kDefaultMaterial = 1;

// The material of the scene's footstep walk boxes under the agent's origin;
// Default when the scene has none, they do not load, or no enabled triangle
// lies under it.
int32_t MaterialUnderAgent(Agent* agent);
// Whether the agent's scene runs this frame: active, and its time scale
// times the engine's frame time at least 1e-6.
bool SceneRuns(Agent* agent);

// What a frame's foot tests need of one agent, found once per module and
// frame for the module's own agent (the usual owner of every foot).
struct BodyFrame {
    Agent* mpAgent = nullptr;
    bool mbRuns = false;
    bool mbHasBody = false;
    Quaternion mInverseRotation;
    Vector3 mOrigin;

    void Take(Agent* agent);
    float HeightOf(Node* foot) const;
};

}  // namespace SoundFootsteps

template <>
struct std::less<SoundFootstepsEnums::EnumMaterial> {
    bool operator()(SoundFootstepsEnums::EnumMaterial a, SoundFootstepsEnums::EnumMaterial b) const {
        return a.mVal < b.mVal;
    }
};

using FootstepSoundList = DCArray<Handle<SoundData>>;
using FootstepMaterialSounds = Map<SoundFootsteps::EnumMaterial, FootstepSoundList>;
using FootstepMaterialEvents = Map<SoundFootsteps::EnumMaterial, SoundEventName<0>>;

class FootSteps : public Periodic {
public:
    static constexpr const char* kModuleFile = "module_footsteps.prop";
    static constexpr Symbol kFootNodesKey = Symbol(uint64_t(0xED90181F61284D2Full));
    static constexpr Symbol kDefaultSoundsKey = Symbol(uint64_t(0xC4A82F085B98F554ull));
    static constexpr Symbol kDefaultMaterialSoundsKey = Symbol(uint64_t(0xEEB02E07E59360FAull));
    static constexpr Symbol kVolumeKey = Symbol(uint64_t(0x31C5146FA2639975ull));
    static constexpr Symbol kFootDownHeightKey = Symbol(uint64_t(0xEB7167E8F0F7DB04ull));
    static constexpr Symbol kFootUpHeightKey = Symbol(uint64_t(0xCB805DEBB746366Eull));
    static constexpr Symbol kOnlyWhenWalkingKey = Symbol(uint64_t(0x833A07DD404A3860ull));
    static constexpr Symbol kPreloadKey = Symbol(uint64_t(0x5C357343848A5097ull));
    static constexpr Symbol kBusKey = Symbol(uint64_t(0x74F547075F393CA1ull));
    static constexpr Symbol kBankNameKey = Symbol(uint64_t(0x97BCF9F5EEC321DAull));
    static constexpr Symbol kBanksKey = Symbol(uint64_t(0xF9DCA16C9AA25644ull));
    // The walk animator's forward contribution below which nobody walks.
    static constexpr float kWalkingContribution = 0.9f;

    struct FootstepBank {
        FootstepSoundList mSounds;                // the Default list
        FootstepMaterialSounds mMaterialFootsteps;  // one list per other material
        // Not stored: the next index into each list.
        int32_t mNextSound = 0;
        std::map<int32_t, int32_t> mNextMaterialSound;  // by material value

        // Every counter of the new lists starts at 0; mNextSound is kept.
        void SetMaterialFootsteps(const FootstepMaterialSounds& materials);
        // Every sound in order: the Default list, then the material lists.
        void ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit) const;
    };
    using BankMap = Map<Symbol, FootstepBank>;

    // Made zeroed (also by type); SetFootNodeNames fills each from the module
    // with the foot down.
    struct FootStepMonitor {
        Ptr<Node> mpNode;
        float mfDownHeight = 0.0f;
        float mfUpHeight = 0.0f;
        bool mbFootDown = false;
    };

    // Without an agent: what a made-by-type module is.
    FootSteps();
    explicit FootSteps(Agent* agent);
    // A copy owns nothing: it holds the banks, names and feet, but nothing
    // counts as preloaded, so it releases no sound the original holds; it
    // watches no keys.
    FootSteps(const FootSteps& other);
    FootSteps& operator=(const FootSteps&) = delete;
    ~FootSteps() override;

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);

    void Update() override;
    // Whether the monitor's foot came down this frame; `body` is the frame's
    // view of the module's agent.
    bool UpdateMonitor(FootStepMonitor& monitor, const SoundFootsteps::BodyFrame& body);
    void OnFootDown();
    void PlayStepSound(Symbol bank, int32_t material);

    // The key callbacks.
    void SetFootNodeNames(const DCArray<String>& names);
    void SetDefaultSounds(const FootstepSoundList& sounds);
    void SetDefaultMaterialSounds(const FootstepMaterialSounds& materials);
    void SetVolume(const float& volume) { mfVolume = volume; }
    void SetFootDownHeight(float height);
    void SetFootUpHeight(float height);
    void SetOnlyWhenWalking(bool on) { mbOnlyWhenWalking = on; }
    void SetPreloadSounds(bool preload);
    void SetBusName(const Symbol& bus) { mBusName = bus; }
    void SetBankName(const Symbol& bank) { mBankName = bank; }
    void SetBanks(const BankMap& banks);

    Ptr<Agent> mpAgent;
    bool mbOnlyWhenWalking = true;
    bool mbPreloadSounds = false;
    bool mbSoundsPreloaded = false;
    Symbol mBusName;
    float mfVolume = 0.5f;
    float mfFootDownHeight = 0.05f;
    float mfFootUpHeight = 0.075f;
    DCArray<String> mFootNodeNames;
    FootstepBank mDefaultBank;
    Symbol mBankName;
    BankMap mBanks;
    DCArray<FootStepMonitor> mMonitors;

private:
    // Whether the agent's walking test lets its feet count.
    bool Walks(Agent* agent) const;
    // The default bank, then every bank in key order.
    void ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit) const;
};

class Footsteps2 : public Periodic {
public:
    static constexpr const char* kModuleFile = "module_footsteps2.prop";
    static constexpr Symbol kFootDownHeightKey = Symbol(uint64_t(0xDA9692FADAA859EBull));
    static constexpr Symbol kFootUpHeightKey = Symbol(uint64_t(0xFA67A8F99D19B481ull));
    static constexpr Symbol kVolumeKey = Symbol(uint64_t(0x902A8A9674F6C3CDull));
    static constexpr Symbol kBankNameKey = Symbol(uint64_t(0xAFF34873C39F7D8Aull));
    static constexpr Symbol kFootNodesKey = Symbol(uint64_t(0xDC77ED0D4B77CFC0ull));
    static constexpr Symbol kDefaultBankKey = Symbol(uint64_t(0x91A29F9DD99D9F27ull));
    static constexpr Symbol kBanksKey = Symbol(uint64_t(0xADECC41CDDF23428ull));

    struct FootstepBank {
        SoundEventName<0> mEventName;          // the Default event
        FootstepMaterialEvents mMaterialMap;  // one event per other material
    };
    using BankMap = Map<Symbol, FootstepBank>;

    struct FootState {
        Ptr<Node> mpNode;
        bool mbFootDown = true;
    };

    explicit Footsteps2(Agent* agent);
    Footsteps2(const Footsteps2&) = delete;
    Footsteps2& operator=(const Footsteps2&) = delete;
    ~Footsteps2() override;

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);

    void Update() override;
    void OnFootDown(const Vector3& position);
    void PlayStepEvent(const Vector3& position, Symbol bank, int32_t material);

    // The key callbacks.
    void SetFootDownHeight(float height) { mfFootDownHeight = height; }
    void SetFootUpHeight(float height) { mfFootUpHeight = height; }
    void SetVolume(float volume) { mfVolume = volume; }
    void SetBankName(const Symbol& bank) { mBankName = bank; }
    void SetFootNodeNames(const DCArray<Symbol>& names);
    void SetDefaultBank(const FootstepBank& bank) { mDefaultBank = bank; }
    void SetBanks(const BankMap& banks) { mBanks = banks; }

    Ptr<Agent> mpAgent;
    float mfFootDownHeight = 0.05f;
    float mfFootUpHeight = 0.075f;
    float mfVolume = 1.0f;
    Symbol mBankName;
    DCArray<Symbol> mFootNodeNames;
    FootstepBank mDefaultBank;
    BankMap mBanks;
    std::vector<FootState> mFeet;
};

QV_META_TYPE_NAME(FootSteps::FootStepMonitor, "struct FootSteps::FootStepMonitor");
QV_META_DECLARE_TYPE(FootSteps::FootStepMonitor);
QV_META_TYPE_NAME(FootSteps::FootstepBank, "struct FootSteps::FootstepBank");
QV_META_DECLARE_TYPE(FootSteps::FootstepBank);
QV_META_TYPE_NAME(Footsteps2::FootstepBank, "struct Footsteps2::FootstepBank");
QV_META_DECLARE_TYPE(Footsteps2::FootstepBank);
QV_META_TYPE_NAME(FootSteps, "class FootSteps");
QV_META_DECLARE_TYPE(FootSteps);
QV_META_TYPE_NAME(Footsteps2, "class Footsteps2");
QV_META_DECLARE_TYPE(Footsteps2);
QV_DECLARE_CONTAINER(DCArray<Handle<SoundData>>);
QV_DECLARE_CONTAINER(Map<SoundFootstepsEnums::EnumMaterial, DCArray<Handle<SoundData>>>);
QV_DECLARE_CONTAINER(Map<SoundFootstepsEnums::EnumMaterial, SoundEventName<0>>);
QV_DECLARE_CONTAINER(Map<Symbol, FootSteps::FootstepBank>);
QV_DECLARE_CONTAINER(Map<Symbol, Footsteps2::FootstepBank>);
