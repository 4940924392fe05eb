// Scene: the resource that describes a place (its agent descriptions, the
// scenes it references, its settings), the list of open scenes in priority
// order, the requests that open, add and remove scenes over frames, and the
// descriptions' operations; the scene module's per-agent record.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "gameengine/core/handles/clockregistry.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/containers/symboltree.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scenemeshes.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/script/runtime/values/luaref.h"

class Camera;
class HandleObjectInfo;
class MetaStream;
class Node;
class ParticleManager;
class PhysicsData;
class PhysicsWorld;
class RenderObject_Mesh;
class Scene;
class SoundEventNameBase;

// Scenes live in the object cache; counted pointers to them count nothing.
inline void PtrModifyRefCount(Scene*, int) {}

// Main thread only.
class Scene : public WeakPointerID, public ListNode<Scene, 0> {
public:
    using SceneList = LinkedList<Scene, 0>;

    // Keys of a description's scene property set.
    static constexpr uint64_t kVisibleAtStartKey = Agent::kVisibleAtStartKey;
    static constexpr uint64_t kRuntimeCreatedKey = 0xC120B5E7442846DAull;
    static constexpr uint64_t kStartLocationKey = Agent::kAttachmentKey;
    static constexpr uint64_t kQualitySettingsKey = 0x349D77B9827E1962ull;
    static constexpr uint64_t kExtraKeysKey = 0xAC7123FFEFB60093ull;
    static constexpr Symbol kExportsToContentSceneKey = Symbol("Scene Exports to Content Scene");
    static constexpr uint64_t kLegacyStartPositionKey = 0xA1FB3B4404D8C439ull;
    static constexpr uint64_t kLegacyStartOrientationKey = 0x53F29BE330D2D613ull;
    static constexpr uint64_t kLegacyAttachedKey = 0x9ABEF281E8A46346ull;
    static constexpr uint64_t kLegacyAttachmentAgentKey = 0x42BF5BF71E37A541ull;
    static constexpr uint64_t kLegacyAttachmentNodeKey = 0x990221055FE50803ull;

    // PropertySet::mPropertyFlags bits the scene code gives sets.
    enum : uint32_t {
        ePropsSceneProperties = 0x1,  // a description's scene property set
        ePropsUseParents = 0x2,       // as a description's parent, stands for its own parents
    };

    // mFlags bits.
    enum : uint32_t { eExcludeFromSaveGames = 0x1 };

    // Progress states of an async add (0 to 4) and remove (5 to 7).
    enum : int32_t {
        eProgress_CreateAgents = 0,
        eProgress_SetupPass1 = 1,
        eProgress_SetupPass2 = 2,
        eProgress_Callbacks = 3,
        eProgress_Added = 4,
        eProgress_RemovePass1 = 5,
        eProgress_RemovePass2 = 6,
        eProgress_Removed = 7,
    };

    // A stored value: a flag word whose bit 1 is "Exclude from Low Quality Builds".
    struct AgentQualitySettings {
        Flags mFlags;
    };

    // What to call when an open or add has finished: a script function's
    // text and one optional text argument. A text without "(" is resolved as
    // Lua reads it (a global, a.b.c, or a:b with a as self) and called with
    // the argument; a text with "(" is the script's own code, run as it is,
    // or, given an argument, evaluated and its result called with it. The
    // argument is never pasted into Lua text.
    struct CompletionCallback {
        String mFunction;
        String mArgument;
        bool mbHasArgument = false;

        bool IsEmpty() const { return mFunction.empty(); }
        void Clear() { *this = CompletionCallback(); }
        // On a new script thread; false when nothing could be called.
        bool Run() const;
    };

    // One agent description.
    struct AgentInfo : ListNode<AgentInfo, 0> {
        // The record of the scene's agent map.
        using MapEntry = NameMapEntry<AgentInfo>;

        AgentInfo();
        // Its description's copy: in no scene's list or name index and of no
        // scene until its owner links it; the agent shared, the name and its
        // Symbol copied, the scene property set copied as a set, both
        // handles held once more.
        AgentInfo(const AgentInfo& other);
        AgentInfo& operator=(const AgentInfo&) = delete;
        ~AgentInfo();

        // The chain of same-named descriptions along the referenced scenes
        // becomes parents of this description's scene property set.
        void LinkReferencedProperties();
        void UnlinkReferencedProperties();
        // Runtime set: keys equal to the inherited ones go; a set left with
        // nothing worth saving (or of a runtime-created description) is let go.
        void ReleaseRuntimeProperties(Scene* scene);
        bool IsRuntimeCreated();

        static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);

        MapEntry mMapEntry;
        Ptr<Agent> mpAgent;
        String mAgentName;
        Symbol mAgentNameSymbol;
        PropertySet mAgentSceneProps;
        Handle<PropertySet> mhRuntimeProps;
        // For an agent instantiated from a referenced scene: the scene that defines it.
        Handle<Scene> mhSourceScene;
        // The scene that holds the description (null for one not in a scene).
        Scene* mpScene = nullptr;
    };
    using AgentInfoList = LinkedList<AgentInfo, 0>;

    struct AddSceneInfo {
        ResourceAddress mSceneAddress;
        CompletionCallback mCompletion;
        int32_t mAgentPriority = 1000;
        bool mbCallCallbacks = true;
        bool mbAsync = false;
    };

    struct RemoveSceneInfo {
        Symbol mSceneName;
        bool mbAsync = false;
        LuaRef mCallback;
    };

    // The per-scene parts that other subsystems own: camera layers, light
    // groups and the light, particle and physics managers, the preload
    // package, sound banks, the acting and dialog state torn down with all
    // scenes. Each does nothing until its subsystem registers it.
    struct Services {
        void (*mpAddCameraLayer)(Scene* scene) = nullptr;      // Begin open
        void (*mpDeleteCameraLayers)(Scene* scene) = nullptr;  // Close
        // Finish open: the "default" light group, the light manager and its
        // indirect-lighting data.
        void (*mpPrepareLighting)(Scene* scene) = nullptr;
        // Close and destruction: light groups, the particle, light and
        // physics managers.
        void (*mpReleaseLighting)(Scene* scene) = nullptr;
        void (*mpDeleteManagers)(Scene* scene) = nullptr;
        void (*mpUnloadSoundBanks)(Scene* scene) = nullptr;
        // Exclusive open, before every scene closes: the sound buses take
        // their settings again.
        void (*mpReloadSoundBuses)() = nullptr;
        // Exclusive open: the shader cache is told a scene is being loaded
        // (its busy flag up, a new preload generation) before the scene's
        // handle is taken, and told it is over once the open has finished,
        // also when the scene did not load.
        void (*mpBeginSceneLoad)() = nullptr;
        void (*mpEndSceneLoad)() = nullptr;
        // Exclusive open: the preload package found and its cached
        // resources kept (before the flush), then preloaded (after the open).
        void (*mpPreloadBeforeOpen)(Scene* scene) = nullptr;
        void (*mpPreloadAfterOpen)(Scene* scene) = nullptr;
        // Exclusive open, after its "EngineOnSceneOpenFinished" script
        // callbacks: the subtitles' open sequences are cleared.
        void (*mpOpenFinished)(Scene* scene) = nullptr;
        // Add: the package's background preload.
        void (*mpPreloadOnAdd)(Scene* scene) = nullptr;
        // The scene module's record binds the scene property callbacks.
        void (*mpBindSceneProperties)(Scene* scene, Agent* sceneAgent) = nullptr;
        void (*mpUnbindSceneProperties)(Scene* scene, Agent* sceneAgent) = nullptr;
        // A new time scale: the scene's playback controllers rescale.
        void (*mpTimeScaleChanged)(Scene* scene) = nullptr;
        // The physics world: the scene's (made when missing and `create` is
        // set), its deletion at close (before the agents go), the import of
        // the scene's physics data into it (made when missing), one step by
        // the delta given (nothing without a world).
        PhysicsWorld* (*mpGetPhysicsWorld)(Scene* scene, bool create) = nullptr;
        void (*mpDeletePhysicsWorld)(Scene* scene) = nullptr;
        bool (*mpLoadPhysicsData)(Scene* scene, const PhysicsData& data) = nullptr;
        void (*mpStepPhysics)(Scene* scene, float dt) = nullptr;
    };
    static void SetServices(const Services& services);
    static const Services& GetServices();
    // A step of the teardown of all scenes (acting registries, dialogs,
    // triggers, physics moves), run in the order added; a step added again
    // (an area installed twice) is kept once.
    static void AddTeardownStep(void (*step)());

    Scene();
    // Scenes are not copied; the meta-type copy makes a new empty scene.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    virtual ~Scene();

    // The callback of the scene key at `Key` of the scene's key table: it is
    // handed the key's value as the key's callback declares it (A) and
    // carries it into the scene's settings. Bound by the scene's
    // property-callback set-up, one member delegate per key.
    template <int32_t Key, class A>
    void OnPropertyKey(A value);

    // ---- the scene list and lookups ---------------------------------------------

    static SceneList& GetSceneList();
    static SceneList& GetAddingList();
    static SceneList& GetRemovingList();
    static Scene* GetBottomScene();
    static String GetBottomSceneName();
    // Specified with no engine user named.
    static String GetFirstSceneName();
    static Scene* FindSceneBySymbol(const Symbol& name);
    static bool IsSceneActive(const Symbol& name);
    const String& GetName() const { return mName; }
    int32_t GetAgentCount() const { return mAgentList.GetCount(); }
    Agent* GetSceneAgent();
    // The scene's particle manager, made on first use (the render area makes
    // it; null before the particle system is installed).
    ParticleManager* GetParticleManager();
    // The depth span of the focus-range objects the camera sees: near is the
    // smallest view depth minus radius (from the camera's far clip), far the
    // largest view depth plus radius (from -1); near >= far: none was seen.
    void GetVisibleDepthRange(Camera* camera, float& zNear, float& zFar);
    // The reverb's event name, which the sound area answers (the name's type
    // lives above scenes); `out` is left as it is until it registers.
    using ReverbDefinitionQuery = void (*)(Scene* scene, SoundEventNameBase& out);
    static void SetReverbDefinitionQuery(ReverbDefinitionQuery query);
    void GetReverbDefinition(SoundEventNameBase& out);
    int32_t GetPriority() const { return mScenePriority; }
    void SetPriority(int32_t priority);
    void SetTimeScale(float scale);
    void SetExcludeFromSaveGames(bool exclude);
    bool IsExcludedFromSaveGames() const { return (mFlags & eExcludeFromSaveGames) != 0; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    bool IsHidden() const { return mbHidden; }
    bool IsActive() const { return mbActive; }
    int32_t GetAgentPriority() const { return mAgentPriority; }
    void SetAgentPriority(int32_t priority) { mAgentPriority = priority; }
    float GetTimeScale() const { return mTimeScale; }
    float GetRunningTime() const { return mRunningTime.mValue.load(std::memory_order_relaxed); }
    int32_t GetRunningTimeId() const { return mRunningTime.mId; }
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    float GetClock() const { return mClock; }
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    HandleObjectInfo* GetOwnHandleInfo() const { return mpOwnHandle; }
    Handle<Scene> GetHandle() const;
    // The scale of every scene's running time besides its own.
    // Test double's entry: tests set the scale the scene step multiplies by; the
    // engine's frame delta carries the time scale already (GameEngine::SetTimeScale).
    static void SetGlobalTimeScale(float scale);
    static float GetGlobalTimeScale();
    static void SetUpSceneModule(Agent* agent, const Handle<PropertySet>& moduleProps);
    bool RenameSceneAgent(const String& newName);

    // ---- requests and the frame step --------------------------------------------

    static void RequestOpen(const ResourceAddress& address, const CompletionCallback& completion,
                            int32_t agentPriority);
    static bool IsOpenPending();
    // The resource name with its extension; a protected call, never a thread.
    static void FireScenePreOpen(const String& sceneName);
    // Queues an add-scene request for the next scene step; a request for an
    // address already pending is dropped.
    static void QueueAddScene(const ResourceAddress& address, const CompletionCallback& completion,
                              int32_t agentPriority, bool callCallbacks, bool async);
    static void QueueRemove(const Symbol& name, bool async, const LuaRef& callback);
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    static int32_t GetQueuedAddCount();
    // Test double's entry: the engine never calls this; tests read the queued removes through it.
    static int32_t GetQueuedRemoveCount();
    static void UpdateSceneQueues(float dt);
    static void RemoveAllScenes();
    // Each open scene's physics world by dt times its time scale (0 while
    // inactive): the frame's physics step (scene/physics/physics.cpp).
    static void StepPhysicsAll(float dt);
    static void CompletePendingAdd(Scene* scene);
    static bool IsAsyncLoading(const Scene* scene);
    static void SetAsyncAddSpeed(float speed);
    static void SetAsyncRemoveSpeed(float speed);
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    static float GetAsyncAddSpeed();
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    static float GetAsyncRemoveSpeed();
    // Forgets the requests and resets the speeds (engine shutdown, tests).
    static void ResetRequests();
    static void Close(Scene* scene);
    SceneList* GetOwnerList() const { return mpOwnerList; }

    // ---- descriptions -------------------------------------------------------------

    AgentInfo* AddAgentInfoEx(const String& name, const Handle<PropertySet>& parent, const Vector3& position,
                              const Quaternion& orientation, bool runtimeCreated, bool hidden,
                              const std::map<String, String>* keys);
    AgentInfo* AddAgentInfo(const String& name, const Handle<PropertySet>& parent);
    void SetAgentInfoParentProperties(AgentInfo* info, const Handle<PropertySet>& parent);
    AgentInfo* FindAgentInfo(const Symbol& name) const;
    void GetAgentNames(std::set<String>& out) const;
    // SceneGetAgentSceneProps and SceneGetAgentScenePropNames read it.
    Handle<PropertySet> GetAgentSceneProperties(const String& name);
    // Specified with no engine user named.
    Handle<PropertySet> GetAgentRuntimePropertiesHandle(const String& name);
    bool RenameAgentInfo(const Symbol& oldName, const String& newName);
    bool MoveAgentInfoBefore(const String& name, const String& otherName);
    // List order (the order agents are created and set up in): to a position
    // counted from 1 (past the end: the end), to the front or the back, one
    // place earlier or later; false when no description has the name.
    // Specified with no engine user named.
    bool MoveAgentInfoToPosition(const String& name, int32_t position);
    // Specified with no engine user named.
    bool MoveAgentInfoToFront(const String& name);
    // Specified with no engine user named.
    bool MoveAgentInfoToBack(const String& name);
    // Specified with no engine user named.
    bool MoveAgentInfoEarlier(const String& name);
    // Specified with no engine user named.
    bool MoveAgentInfoLater(const String& name);
    // The scene agent's description (named like the scene) goes last.
    // Specified with no engine user named.
    void MoveSceneAgentInfoToEnd();
    // Copies the descriptions of `other` (all, or the one named `only`) that
    // this scene lacks and that are no scene agents (their scene properties
    // do not inherit "module_scene.prop"): name, keys and parents, runtime
    // and source handles; each is appended and, while this scene is open,
    // given its agent. Answers the names copied.
    // Specified with no engine user named.
    std::set<String> ImportAgentInfos(Scene* other, const String* only = nullptr);
    // The first description not from a referenced scene whose scene
    // properties inherit `set`, or null.
    // Specified with no engine user named.
    AgentInfo* FindAgentInfoInheriting(const Handle<PropertySet>& set) const;
    // The scene's name, and the description of its scene agent under it.
    // Specified with no engine user named.
    AgentInfo* SetNameWithSceneAgent(const String& name, const Handle<PropertySet>& parent);
    // Every agent captured; a description without an agent is deleted.
    // Specified with no engine user named.
    void CaptureAllAgentInfo(uint32_t flags);
    // The agent's modules made anew, then everything restored.
    // Specified with no engine user named.
    void RestoreAgentCompletely(Agent* agent);
    // Agents whose node holds a camera, and descriptions without an agent
    // whose scene properties inherit "module_camera.prop".
    // Specified with no engine user named.
    void GetCameraNames(std::set<String>& out) const;
    void CaptureAgentInfo(Agent* agent, uint32_t flags);
    void RestoreAgent(Agent* agent, uint32_t flags);
    void RestoreAllAgents(uint32_t flags);
    void CallOnAgentSetupCallbacks();
    // Deletes the description (and its agent) at once.
    bool DeleteAgentInfo(const Symbol& name);
    // Links a description read from a file into the agent map; answers the
    // description that holds the name and whether this one was linked.
    std::pair<AgentInfo*, bool> IndexAgentInfo(AgentInfo* info);
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    static int32_t GetIndexedAgentInfoCount();
    const AgentInfoList& GetAgentInfoList() const { return mAgentList; }
    // The scene's mesh render objects: each joins as it is made in the scene
    // and leaves as it goes.
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    const SceneMeshSet& GetMeshes() const { return mMeshes; }
    void AddMesh(RenderObject_Mesh* mesh) { mMeshes.insert(mesh); }
    void RemoveMesh(RenderObject_Mesh* mesh) { mMeshes.erase(mesh); }
    static String BuildAgentName(const String& agent, const String& scene, const char* suffix);
    static String BuildAgentRuntimePropertiesName(const Scene* scene, const AgentInfo* info);
    // Specified with no engine user named.
    static String BuildAgentScenePropertiesName(const Scene* scene, const AgentInfo* info);

    // ---- agents -------------------------------------------------------------------

    static void CreateAgent(Scene* scene, AgentInfo* info, bool callCallbacks);
    static Ptr<Agent> AddAgent(Scene* scene, const String& name, const Handle<PropertySet>& props,
                               const Vector3& position, const Quaternion& orientation, bool runtimeCreated,
                               bool hidden, const std::map<String, String>* keys);
    // The name function, when given, makes the name from the source's.
    using NameFunction = String (*)(const String& sourceName, void* user);
    // base + "_" + the source's name, or that directly followed by 1, 2 ...:
    // the first that no agent of `scene` (the scene only) bears.
    static String MakeUniqueAgentName(Scene* scene, const String& sourceName, const String& base);
    static Ptr<Agent> DuplicateAgent(Scene* scene, Agent* source, const String& name, const String& baseName,
                                     bool withChildren, bool copySceneProperties, bool allClassProperties,
                                     bool useReferencedProperties, Node* parentNode,
                                     NameFunction nameFunction = nullptr, void* nameUser = nullptr);
    static void DestroyAgent(Scene* scene, Agent* agent);
    static void ProcessDeferredAgentDeletions(Scene* scene);
    // Test double's entry: the engine never calls this; tests read the scene's state through it.
    int32_t GetDeferredDeletionCount() const { return int32_t(mAgentsToDelete.size()); }

    // ---- referenced scenes ----------------------------------------------------------

    bool AddReferencedScene(const Handle<Scene>& scene);
    // Specified with no engine user named.
    bool RemoveReferencedScene(const Handle<Scene>& scene);
    // Puts a referenced scene first and the others after it in their order,
    // each once (a repeated entry and the locks an open took through it go);
    // false, with nothing changed, for a scene this one does not reference.
    // Specified with no engine user named.
    bool PutReferencedSceneFirst(const Handle<Scene>& scene);
    // Whether `other` is this scene or is reached through its references.
    bool ReferencesScene(const Scene* other) const;
    void LockReferencedScenes();
    void UnlockReferencedScenes();
    void InstantiateReferencedSceneAgents(Scene* referenced);
    const DCArray<HandleLock<Scene>>& GetReferencedScenes() const { return mReferencedScenes; }

    // ---- meta operations ------------------------------------------------------------

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_GetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);
    // Reads or writes the descriptions inside one block.
    static int32_t SerializeAgentList(AgentInfoList& list, MetaStream* stream);
    static void ClearAgentList(AgentInfoList& list);

    // Camera-change callbacks: a global function's name and whether it is
    // passed the scene's name too.
    struct CameraChangeCallback {
        String mFunction;
        bool mbPassSceneName = false;
    };
    std::vector<CameraChangeCallback> mCameraChangeCallbacks;

    // Open and close state.
    bool mbCallCallbacks = false;
    bool mbAsyncPending = false;
    bool mbModuleSetupInProgress = false;
    int32_t mProgressState = 0;
    int32_t mProgressCounter = 0;
    AgentInfo* mpDescriptionCursor = nullptr;
    Agent* mpAgentCursor = nullptr;
    Agent::SetupList mSetupList;
    AgentModuleSliceState mSliceState;
    CompletionCallback mCompletion;
    LuaRef mRemovalCallback;

    float mTimeScale = 1.0f;
    bool mbActive = false;
    bool mbHidden = false;
    bool mbInputEnabled = true;
    bool mbClosing = false;
    bool mbPreloadable = false;
    bool mbPreloadShaders = true;
    // The scene asks for linear depth: particles that draw into the
    // linear-depth pass do so in its views (a view's camera may ask too).
    bool mbLinearDepthRequest = false;
    String mName;
    AgentInfoList mAgentList;
    DCArray<HandleLock<Scene>> mReferencedScenes;
    uint32_t mFlags = 0;
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mScenePriority = 0;
    int32_t mRenderLayer = 0;
    int32_t mAgentPriority = 0;
    // The agents that carry the scene's sound interface modules, each name
    // written by its module (set up last wins; its destruction empties it).
    enum SoundAgent : int32_t {
        eSoundAgent_Ambience = 0,
        eSoundAgent_Music = 1,
        eSoundAgent_Reverb = 2,
        eSoundAgent_Listener = 3,
        eSoundAgent_Effects = 4,
        eSoundAgent_EventPreload = 5,
        eSoundAgentCount = 6,
    };
    Symbol mSoundAgentNames[eSoundAgentCount];
    // What the scene agent's keys set, and the render lists and lights.
    SceneSettings mSettings;
    SceneRenderState mRender;

private:
    friend struct SceneOpen;
    friend struct SceneDescriptions;
    friend struct SceneListAccess;

    void LinkInfo(AgentInfo* info, bool append);
    void UnlinkInfo(AgentInfo* info);
    void DestroyInfo(AgentInfo* info);
    bool LockWalk(int32_t delta, std::vector<const Scene*>& path);
    bool ReferencesOnPath(const Scene* target, std::vector<const Scene*>& path) const;

    // Which of the scene list, the adding list and the removing list holds
    // the scene (null for none).
    SceneList* mpOwnerList = nullptr;
    // The scene time its preloads stamp their records with.
    ObjCacheStampSource mRunningTime;
    SymbolTree mAgentMap;
    Ptr<Agent> mpSceneAgent;
    SceneMeshSet mMeshes;
    // Weak: an agent deleted another way meanwhile is passed over.
    std::vector<WeakPtr<Agent>> mAgentsToDelete;
    HandleObjectInfo* mpOwnHandle = nullptr;
    float mClock = 0.0f;
    // The lock and reference Begin open took on the own handle, and the
    // locks it took on the referenced scenes.
    bool mbHoldsOpenLock = false;
    bool mbHoldsReferenceLocks = false;
};

// The scene module's record on the scene agent's node (under the empty name).
// The scene's key callbacks go with it.
class SceneInstData {
public:
    SceneInstData() = default;
    SceneInstData(Scene* scene, Agent* agent);
    // A copy binds nothing, so it unbinds nothing either.
    SceneInstData(const SceneInstData& other) : mpScene(other.mpScene), mpAgent(other.mpAgent) {}
    SceneInstData& operator=(const SceneInstData&) = delete;
    ~SceneInstData();
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;

private:
    bool mbBound = false;
};

QV_META_TYPE_NAME(Scene, "class Scene");
QV_META_TYPE_NAME(Scene::AgentInfo, "struct Scene::AgentInfo");
QV_META_TYPE_NAME(Scene::AgentQualitySettings, "struct Scene::AgentQualitySettings");
QV_META_TYPE_NAME(SceneInstData, "class SceneInstData");
QV_META_TYPE_NAME(Scene::AddSceneInfo, "struct Scene::AddSceneInfo");
QV_META_TYPE_NAME(Scene::RemoveSceneInfo, "struct Scene::RemoveSceneInfo");
QV_META_DECLARE_TYPE(Scene);
QV_META_DECLARE_TYPE(Scene::AgentInfo);
QV_META_DECLARE_TYPE(Scene::AgentQualitySettings);
QV_META_DECLARE_TYPE(SceneInstData);
QV_META_DECLARE_TYPE(Scene::AddSceneInfo);
QV_META_DECLARE_TYPE(Scene::RemoveSceneInfo);
QV_DECLARE_CONTAINER(DCArray<Scene::AddSceneInfo>);
QV_DECLARE_CONTAINER(DCArray<Scene::RemoveSceneInfo>);
QV_DECLARE_HANDLES(Scene);
QV_DECLARE_CONTAINER(DCArray<HandleLock<Scene>>);
QV_DECLARE_CONTAINER(DCArray<Handle<Scene>>);
QV_DECLARE_CONTAINER(List<Handle<Scene>>);
QV_DECLARE_CONTAINER(List<HandleLock<Scene>>);

// The scene area's type catalogue (tools/metagen), for Meta::InstallTypeCatalogue.
struct MetaTypeCatalogue;
MetaTypeCatalogue* MetaCatalogue_scene();
