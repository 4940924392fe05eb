// Style: the run-time object of an agent's style module. It follows the
// agent's five style slots (idle, style guide and refresh keys), lets an
// animation carrying style values own a slot while it plays, plays the base
// idle while "Style Idle Active" is true, and hands idle requests to its
// StyleIdleManager (the new style idles) or to the palette class statuses.
#pragma once

#include <cstdint>

#include "gameengine/animation/acting/styleidlemanager.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class Agent;
class AnimOrChore;
class AnimationValueInterfaceBase;
class PlaybackController;
class FunctionBase;
class PropertySet;
class ResourceConcreteLocation;
class StyleGuide;
class ActingPaletteClass;

// Object data of the agent's node under the empty name. Main thread only.
class Style {
public:
    // What the older path (new style idles off) plays through: the palette
    // class statuses (acting/paletteclassstatus.h), called directly; the
    // first three slots are a test double's entry (the engine sets none),
    // each set standing in for its call. The current dialog id is the
    // dialog area's, which registers it (-1 while unset).
    struct LegacyServices {
        // An animation or chore in a slot, owned by the dialog of `ownerID`.
        bool (*mpPlayAnimOrChore)(int32_t slot, Style* style, const AnimOrChore& idle, bool refresh,
                                  int32_t ownerID) = nullptr;
        // A palette class (null stops the slot's status) with a group id.
        bool (*mpPlayPaletteClass)(int32_t slot, Style* style, const Handle<StyleGuide>& guide,
                                   ActingPaletteClass* paletteClass, bool refresh, int32_t groupID,
                                   int32_t ownerID) = nullptr;
        // The owner id of the slot's current status for the agent key; false
        // when there is none.
        bool (*mpCurrentStatusOwner)(int32_t slot, const String& agentKey, int32_t* ownerID) = nullptr;
        // The legacy dialog manager's current dialog id (-1 for none).
        int32_t (*mpCurrentDialogID)() = nullptr;
    };
    static void SetLegacyServices(const LegacyServices& services);
    static const LegacyServices& GetLegacyServices();

    static constexpr int32_t kSlotCount = StyleIdleKeys::kSlotCount;

    Style();
    // Shares the agent and every controller; the copy's idle manager names
    // the copy. The description's CopyConstruct.
    Style(const Style& other);
    Style& operator=(const Style&) = delete;
    ~Style();

    // The module's keys and defaults in file order.
    static void FillModuleDefaults(PropertySet& defaults);
    // "module_style.prop" with the module's keys and defaults in order.
    static void RegisterModuleProperties(ResourceConcreteLocation* location);
    // The module's set-up routine: an agent inheriting the module gets one.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The agent's Style, or null.
    static Style* Find(Agent* agent);
    // Fills the module routine, the module writer, the animation manager's
    // style consumer and the preference binding (engine start).
    static void Install();

    // The cached "Use New Style Idles" (true until bound); BindUseNewStyleIdles
    // reads it from the loaded preferences and follows the key.
    static void BindUseNewStyleIdles();
    static void UnbindUseNewStyleIdles();
    static bool UseNewStyleIdles();
    static void SetUseNewStyleIdles(bool on);

    // Process-wide switches: index < 0 sets all five slots, 0..4 one slot.
    static void SetPersistentBehavior(bool on, int32_t index);
    static bool IsPersistent(int32_t slot);
    static void SetManualControl(bool on);
    static bool IsManualControl();
    // Both switches back to off (tests and engine shutdown).
    // Test double's entry: the engine never calls this; tests put both switches back between cases.
    static void ResetSwitches();

    void SetStyleIdleActive(PropertySet* agentProps, bool value);
    bool AddStyleController(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void RemoveStyleController(PlaybackController* controller);
    bool ApplyIdle(int32_t slot, const String& guideName, const String& idleValue, bool refresh);
    void ClearSlot(int32_t slot);
    void RefreshPersistentSlots();
    void PlayBaseIdle();
    void FadeOutBaseIdle();
    // "<agent name>:<scene name>".
    String GetAgentKey() const;
    String ResolveIdleName(const String& value) const;
    // Whether an idle may be applied now: with the new style idles while the
    // agent's "Style Idle Active" is on or the idle is none (" "); with the
    // old path only while it is on.
    bool CanApplyIdle(bool useNew, const String& idle) const;

    Agent* GetAgent() const { return mpAgent.get(); }
    StyleIdleManager& GetIdleManager() { return mIdleManager; }
    // Test double's entry: the engine never calls this; tests read the base idle's controller.
    PlaybackController* GetBaseIdleController() const { return mpBaseIdleController.get(); }
    // Test double's entry: the engine never calls this; tests read a slot's idle controller.
    PlaybackController* GetIdleController(int32_t slot) const;
    const String& GetGuideName(int32_t slot) const;
    bool IsBeingDestroyed() const { return mbDestroying; }

private:
    template <int32_t Slot>
    void OnIdleChanged(const String& value);
    template <int32_t Slot>
    void OnGuideChanged(const String& value);
    void OnRefresh(const String& value);
    void OnActiveChanged(bool value);
    void IdleChanged(int32_t slot, const String& value);
    void GuideChanged(int32_t slot, const String& value);
    using StringKeySetter = void (Style::*)(const String&);
    static StringKeySetter IdleSetter(int32_t slot);
    static StringKeySetter GuideSetter(int32_t slot);
    // Binds (or takes away) the slot's idle or guide key to its setter.
    void RegisterIdle(PropertySet* props, int32_t slot);
    void RegisterGuide(PropertySet* props, int32_t slot);
    void UnregisterIdle(PropertySet* props, int32_t slot);
    void UnregisterGuide(PropertySet* props, int32_t slot);
    void ReleaseLegacySlot(PropertySet* props, int32_t slot);
    PropertySet* AgentProps() const;

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpBaseIdleController;
    String mGuideNames[kSlotCount];
    Ptr<PlaybackController> mIdleControllers[kSlotCount];
    Ptr<PlaybackController> mGuideControllers[kSlotCount];
    StyleIdleManager mIdleManager;
    bool mbDestroying = false;
};

// A new delegate of a Style member function taking a String key value; it
// is registered nowhere (null when no delegate could be made).
FunctionBase* MakeStyleStringCallback(Style* object, void (Style::*method)(const String&));

QV_META_TYPE_NAME(Style, "class Style");
QV_META_DECLARE_TYPE(Style);
