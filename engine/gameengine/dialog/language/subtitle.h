// Subtitle: the on-screen side of one playing line. It follows its line's
// playback controller every frame and tells the scripts, through four
// callback lists called with its id, when the line is shown and when it
// stops being shown; lines of one chore form sequences with callbacks of
// their own.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/scene/world/agents/agent.h"

class HandleObjectInfo;

// The legacy dialog instance's object-data record: the run a controller plays for.
namespace DialogInstanceRecords {
struct InstanceID {
    int32_t mID = -1;
};

// A new record of that run, for the dialog code to attach to a controller
// (its description makes none); null when no memory can be had. The
// controller's object data deletes it through the description.
InstanceID* NewInstanceID(int32_t id);

// The record's type functions: New gives no object (the dialog code
// attaches records it made itself), Delete frees one; a construction in
// place gives id -1 and a copy copies the id, so no record holds an
// indeterminate id.
struct InstanceIDTypeFunctions {
    static void* New() { return nullptr; }
    static constexpr MetaTypeFunctions kTable{&New,
                                              &MetaTypeFunctionsOf<InstanceID>::Delete,
                                              &MetaTypeFunctionsOf<InstanceID>::Construct,
                                              &MetaTypeFunctionsOf<InstanceID>::CopyConstruct,
                                              &MetaTypeFunctionsOf<InstanceID>::Destroy,
                                              nullptr};
};
}  // namespace DialogInstanceRecords

// What subtitles ask of systems built elsewhere; each answers its neutral
// value until registered.
struct SubtitleHooks {
    // The agent's text render object (the first or, failing it, the second
    // generation) is given the controller (null: let go) and, for the second
    // generation, the right-to-left flag. False when the agent has neither.
    bool (*mpBindTextObject)(Agent* agent, PlaybackController* controller, bool rightToLeft) = nullptr;
    // The agent's second-generation text render object, when it has one,
    // takes the right-to-left flag; its controller is left as it is.
    void (*mpSetTextRightToLeft)(Agent* agent, bool rightToLeft) = nullptr;
    // Whether the legacy dialog run of that id notifies its end: 1 yes, 0 no,
    // -1 no such run.
    int32_t (*mpGetRunNotifyEnd)(int32_t runID) = nullptr;
};

class Subtitle : public Periodic, public ListNode<Subtitle, 0> {
public:
    enum : uint32_t { eBeginsSequence = 1, eEndsSequence = 2 };
    static constexpr const char* kAnonNameFormat = "anon%p";

    Subtitle();
    // A new subtitle (listed last, its own id) on the source's controller
    // (one more reference), with its lines and database record (locked
    // again), dialog run, chore name and sequence flags. It takes neither the
    // display agent (its end would unbind the source's text) nor a pending
    // advance (the line would be skipped twice), and has not been shown.
    Subtitle(const Subtitle& other);
    Subtitle& operator=(const Subtitle&) = delete;
    ~Subtitle() override;

    static void SetHooks(const SubtitleHooks& hooks);
    static const SubtitleHooks& GetHooks();
    // Registers the text objects' side of the display binding and binds the
    // subtitle script functions (luasubtitle.cpp).
    static void Install();

    void DisplayLanguageResource(const Ptr<PlaybackController>& controller,
                                 const Handle<LanguageResource>& line);
    void DisplayLanguageRes(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line,
                            LanguageDB* database);
    void SetDatabaseInfo(HandleObjectInfo* info);
    void EndDisplay();
    void SetDisplayAgent(Agent* agent);
    void RequestAdvance() { mbAdvanceRequested = true; }
    bool HasDisplayText();
    bool IsHidden();
    void Update() override;
    // The name of this subtitle's object-data entry on its controller.
    Symbol GetAnonName() const;

    static void AdvanceActive();
    static Subtitle* FindById(int32_t id);
    static Subtitle* FindByDlgInstance(int32_t dialogInstanceID);
    static void ResetAll();
    static void ClearOpenSequences();
    // Test double's entry: the engine never calls this; tests read the open sequences.
    static bool IsSequenceOpen(const String& choreName);
    // Test double's entry: the engine never calls this; tests count the live subtitles.
    static int32_t GetCount();
    // Tests and engine restart: the next subtitle's id.
    // Test double's entry: the engine never calls this; tests set the next subtitle's id.
    static void SetNextID(int32_t id);

    static CallbackList& GetCreateCallback();
    static CallbackList& GetDestroyCallback();
    static CallbackList& GetBeginSequenceCallback();
    static CallbackList& GetEndSequenceCallback();

    // The agent showing the line; scripts destroy it as the line goes (often
    // from the destroy callback itself), so it is watched, not owned.
    WeakPtr<Agent> mpDisplayAgent;
    Ptr<PlaybackController> mpController;
    // The line's controller with one more reference in `out`; null (and no
    // count changed) without one.
    void GetController(Ptr<PlaybackController>* out) const;
    HandleLock<LanguageResource> mhLanguageResource;
    HandleLock<LanguageRes> mhLanguageRes;
    LanguageDB* mpLanguageDB = nullptr;
    HandleObjectInfo* mhLanguageDBInfo = nullptr;  // locked while held
    int32_t mID = 0;
    int32_t mDlgInstanceID = -1;
    bool mbAdvanceRequested = false;
    String mChoreName;
    uint32_t mSequenceFlags = 0;
    float mShownContribution = 0.0f;

private:
    friend struct MetaType<Subtitle>;
    enum class Probe { eProbe };
    // Neither listed nor numbered: the description measures its members on it.
    explicit Subtitle(Probe) {}

    void DisplayCommon(const Ptr<PlaybackController>& controller);
    void OnControllerStopped(PlaybackController* controller);
    void Link();
};

QV_META_TYPE_NAME(DialogInstanceRecords::InstanceID, "struct DialogInstance::InstanceID");
QV_META_DECLARE_TYPE(DialogInstanceRecords::InstanceID);
QV_META_TYPE_NAME(Subtitle, "class Subtitle");
QV_META_DECLARE_TYPE(Subtitle);
