// StyleIdleManager: the style idles of one styled agent, one looping idle per
// style-guide slot, each new idle cross-faded over the one it replaces. It is
// embedded in the agent's Style and updated once per frame as a Periodic.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"

class Agent;
class FunctionBase;
class AnimationManager;
class AnimOrChore;
class PlaybackController;
class PropertySet;
class Style;
class StyleIdleTransitionsResInst;
class TransitionMap;

// Main thread only.
class StyleIdleManager : public Periodic {
public:
    // Object data of an idle controller (empty name): the controller it
    // replaced, faded out once this one has fully faded in, and its slot.
    struct FadeData {
        Ptr<PlaybackController> mpPrevious;
        Symbol mSlot;
    };
    // What CreateIdleController makes a controller for.
    struct StyleIdleRequest {
        const AnimOrChore* mpIdle = nullptr;
        Ptr<Agent> mpAgent;
        const Symbol* mpSlot = nullptr;
        int32_t mPriority = 0;
        const Handle<TransitionMap>* mpTransitionMap = nullptr;
        AnimationManager* mpAnimationManager = nullptr;
    };

    // A replaced idle, and an idle stopped without successor, fade out so.
    static constexpr float kQuickFadeOut = 0.01f;
    static constexpr float kDefaultTransitionTime = 0.5f;

    explicit StyleIdleManager(Style* style = nullptr);
    // The copy joins the Periodic list too; its Style then sets the owner.
    StyleIdleManager(const StyleIdleManager& other);
    StyleIdleManager& operator=(const StyleIdleManager&) = delete;
    // Stops and kills every controller it holds.
    ~StyleIdleManager() override;

    // A style's copy names itself its manager's owner.
    void SetStyle(Style* style) { mpStyle = style; }
    Style* GetStyle() const { return mpStyle; }

    // The maps' key of a slot: "Style Guide" for 1, "Style Guide2" for 2,
    // the empty Symbol for any other.
    static Symbol SlotKey(int32_t slot);
    // An idle chore's agent names: "default", "Default" and "DEFAULT" as the agent.
    static Map<String, String> DefaultChoreAgentNames(Agent* agent);
    // "<guide file name without extension>-IDLES.prop".
    static String StyleGuideIdlesName(const String& styleGuideName);

    // Starts `toIdle` (a resource file, or an idle of the agent's style-idle
    // set; " " or empty clears the slot first) in the slot; false when a
    // style-guide idle cannot be found. A transition time below 0 asks for
    // the idle's own.
    // `transitions` is the instance in charge of the slot, or null.
    bool PlayStyleIdle(int32_t slot, const String& fromIdle, const String& toIdle, Ptr<Agent> agent,
                       const String& agentName, float transitionTime,
                       StyleIdleTransitionsResInst* transitions = nullptr);
    Ptr<PlaybackController> StartIdle(const AnimOrChore& from, const AnimOrChore& to, int32_t priority,
                                      Ptr<Agent> agent, float transitionTime, bool eased,
                                      const Handle<TransitionMap>& map, Symbol slot, bool syncPhase,
                                      StyleIdleTransitionsResInst* transitions = nullptr);
    Ptr<PlaybackController> CreateIdleController(const StyleIdleRequest& request);
    void InstallIdleController(Symbol slot, Ptr<PlaybackController> controller, bool syncPhase,
                               StyleIdleTransitionsResInst* transitions = nullptr);
    // The idle's "Idle Transition Time": itself when not negative, else the
    // preference (the value as given when that is missing). Without the key
    // `time` is left as it is.
    static void GetTransitionTime(float& time, PropertySet* idleProps);
    // Fades out (agent's "Idle Fade Out Time", 0.5 without) and forgets the
    // current and outgoing idles of slots 1 and 2.
    void FadeOutAll();
    void Update() override;

    void OnFadeComplete(PlaybackController* controller);
    void OnControllerStopped(PlaybackController* controller);

    // ---- the transitions instances (a slot's key is the Symbol of the
    // instance resource's guide name) ----------------------------------------

    // Puts the instance in charge of the slot (the one in charge before it
    // stands by) and hands it this manager.
    void AttachTransitions(Symbol slot, StyleIdleTransitionsResInst* transitions);
    // Takes it out of the slot and its standby list; the pointer is cleared.
    void RemoveTransitions(Symbol slot, StyleIdleTransitionsResInst*& transitions);
    void ActivateTransitions(Symbol slot, StyleIdleTransitionsResInst* transitions);
    void DeactivateTransitions(Symbol slot);
    // Writes "<source>:End Transition" into the instance's transition key.
    void StoreEndTransition(StyleIdleTransitionsResInst* transitions);
    void PlayTransitionIdle(Symbol slot, const String& agentName, const String& fromIdle, const String& toIdle);
    void EndTransitionControl(Symbol slot);
    // Specified with no engine user named.
    bool IsTransitionControlled(const String& guideKeyName) const;
    // The instance in charge of the slot (null when none).
    StyleIdleTransitionsResInst* GetTransitions(Symbol slot) const;
    // Test double's entry: the engine never calls this; tests read the standby transition instances.
    std::vector<StyleIdleTransitionsResInst*> GetStandbyTransitions(Symbol slot) const;
    // Specified with no engine user named.
    void ReleaseTransitionsOf(PropertySet* props);

    PlaybackController* GetCurrentController(Symbol slot) const;
    void SetCurrentController(Symbol slot, Ptr<PlaybackController> controller);
    // Specified with no engine user named.
    Symbol GetCurrentIdleName(Symbol slot) const;
    bool CanReuseKeptIdle(Symbol idleName, Symbol slot) const;
    // The slot's outgoing controllers, oldest first (empty when none).
    // Test double's entry: the engine never calls this; tests read the outgoing controllers.
    std::vector<PlaybackController*> GetFadingIdles(Symbol slot) const;
    // Test double's entry: the engine never calls this; tests read the kept idle.
    PlaybackController* GetKeptIdle(Symbol slot) const;

private:
    void RemoveDelegates(PlaybackController* controller);
    void StopAndKill(PlaybackController* controller);
    Agent* GetAgent() const;

    std::map<Symbol, Ptr<PlaybackController>> mCurrentIdles;
    std::map<Symbol, Ptr<PlaybackController>> mKeptIdles;
    std::map<Symbol, std::vector<Ptr<PlaybackController>>> mFadingIdles;
    std::map<Symbol, StyleIdleTransitionsResInst*> mTransitions;
    std::map<Symbol, std::vector<StyleIdleTransitionsResInst*>> mStandbyTransitions;
    Style* mpStyle = nullptr;
};

// A new delegate of a StyleIdleManager member function for a controller's
// callback list: the optimized form when the function needs no object
// adjustment, the complex form otherwise; null when none could be made.
FunctionBase* MakeIdleManagerControllerCallback(StyleIdleManager* object,
                                                void (StyleIdleManager::*method)(PlaybackController*));

QV_META_TYPE_NAME(StyleIdleManager::FadeData, "struct StyleIdleManager::FadeData");
QV_META_DECLARE_TYPE(StyleIdleManager::FadeData);
