// The indirect-lighting (GI) agent modules: the GI object module
// EnlightenModule of "module_enlighten.prop" (it marks a GI object; the
// object's settings stay in its property set), the four GI volume kinds
// (probe, automatic probe, adaptive probe volumes and cubemaps, each
// following the size key) and the GI system module (its name and
// settings). Volumes and systems sit in the scene light manager's list of
// their kind. EnlightenModule also holds the precompute tool's functions:
// the tool file, the "Auto" and "Use Default" resolution rules and the
// settings digest.
#pragma once

#include <cstdint>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/lighting/lightmanagermodule.h"

class Agent;
class LightManager;
class PropertySet;
class RenderObject_Mesh;
class ResourceConcreteLocation;
class Scene;

// What the precompute rules read of a mesh: its name text, its render
// category masked by its enable word, its local box and its total scale.
struct EnlightenMeshInfo {
    String mName;
    uint32_t mCategory = 0;
    Vector3 mBoxMin{0.0f, 0.0f, 0.0f};
    Vector3 mBoxMax{0.0f, 0.0f, 0.0f};
    Vector3 mScale{1.0f, 1.0f, 1.0f};

    // A mesh's (its agent's name stands for its name, which keeps no text).
    // Specified with no engine user named (what the precompute rules read of a mesh).
    static EnlightenMeshInfo FromMesh(const RenderObject_Mesh& mesh);
};

class EnlightenModule : public WeakPointerID, public ListNode<EnlightenModule, 0> {
public:
    // The GI enumerations, each registered as "struct EnlightenModule::<name>".
    using EnumeQuality = EnlightenModuleEnums::EnumeQuality;
    using EnumeQualityWithDefault = EnlightenModuleEnums::EnumeQualityWithDefault;
    using EnumeInstanceType = EnlightenModuleEnums::EnumeInstanceType;
    using EnumeUpdateMethod = EnlightenModuleEnums::EnumeUpdateMethod;
    using EnumeUpdateMethodWithDefault = EnlightenModuleEnums::EnumeUpdateMethodWithDefault;
    using EnumeProbeResolution = EnlightenModuleEnums::EnumeProbeResolution;
    using EnumeProbeResolutionWithDefault = EnlightenModuleEnums::EnumeProbeResolutionWithDefault;
    using EnumeDisplayQuality = EnlightenModuleEnums::EnumeDisplayQuality;
    using EnumeRadiositySampleRate = EnlightenModuleEnums::EnumeRadiositySampleRate;
    using EnumeSimplifyMode = EnlightenModuleEnums::EnumeSimplifyMode;
    using EnumeAutoUVSimplificationMode = EnlightenModuleEnums::EnumeAutoUVSimplificationMode;
    using EnumeBackfaceType = EnlightenModuleEnums::EnumeBackfaceType;
    using EnumeProbeSampleMethod = EnlightenModuleEnums::EnumeProbeSampleMethod;
    using EnumeAgentUsage = EnlightenModuleEnums::EnumeAgentUsage;
    using EnumeDistributedBuildSystem = EnlightenModuleEnums::EnumeDistributedBuildSystem;
    using EnumeSceneOptimisationMode = EnlightenModuleEnums::EnumeSceneOptimisationMode;
    using EnlightenPrimitiveSettings = EnlightenModuleRecords::EnlightenPrimitiveSettings;
    using EnlightenMeshSettings = EnlightenModuleRecords::EnlightenMeshSettings;
    using EnlightenLightSettings = EnlightenModuleRecords::EnlightenLightSettings;
    using EnlightenSystemSettings = EnlightenModuleRecords::EnlightenSystemSettings;
    using EnlightenSettings = EnlightenModuleRecords::EnlightenSettings;
    using EnlightenBuildSettings = EnlightenModuleRecords::EnlightenBuildSettings;

    static constexpr const char* kModuleFile = "module_enlighten.prop";
    static constexpr const char* kToolFile = "tool_enlighten.prop";
    // The settings keys of GI objects, meshes and lights.
    static constexpr Symbol kPrimitiveSettingsKey = Symbol(0x0E1ECDC8B84FD231ull);
    static constexpr Symbol kMeshSettingsKey = Symbol(0xB8459793CE36A468ull);
    static constexpr Symbol kLightSettingsKey = Symbol(0x1C6A26FDA808B5F3ull);
    // The tool file's keys.
    static constexpr Symbol kBuildSettingsKey = Symbol(0x665B6214B43DD198ull);
    static constexpr Symbol kSettingsKey = Symbol(0xEC2E1BE231F9C67Full);

    EnlightenModule() = default;
    // The copy keeps the agent, takes neither weak-pointer slot nor links.
    EnlightenModule(const EnlightenModule& other)
        : WeakPointerID(), ListNode<EnlightenModule, 0>(), mpAgent(other.mpAgent) {}
    EnlightenModule& operator=(const EnlightenModule&) = delete;
    virtual ~EnlightenModule();

    // The set-up routine "EnlightenModule".
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static EnlightenModule* FindForAgent(Agent* agent);
    void SetAgent(Agent* agent);
    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent; }
    // The writer "enlighten".
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);

    // ---- precompute tool functions ----------------------------------------------------

    // "tool_enlighten.prop" with the build settings and the settings.
    // Tool's routine (the lighting editor).
    static void CreateToolPropFile(ResourceConcreteLocation* location);
    // "Auto" resolved by the mesh's kind: static, deformable, else dynamic.
    // Specified with no engine user named.
    static EnumeInstanceType GetLightingMode(const EnlightenPrimitiveSettings& settings,
                                             const EnlightenMeshInfo* mesh,
                                             const EnlightenSettings::AutoLightMode& modes);
    // Specified with no engine user named.
    static bool IsRadiosity(const EnlightenPrimitiveSettings& settings, const EnlightenMeshInfo* mesh);
    // "Use Default" takes the default; "Auto" the matte rule, then the size rule.
    // Specified with no engine user named.
    static EnumeQuality GetQuality(const EnlightenPrimitiveSettings& settings, const EnlightenMeshInfo* mesh,
                                   const EnlightenSettings& levels, EnumeQuality defaultQuality);
    // The running digest (additions wrap).
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, int32_t value);
    // Value x 10000 truncated toward zero; a NaN adds 0, beyond 64 bits saturates.
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, float value);
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, const Vector2& value);
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, const Vector3& value);
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, const Vector4& value);
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, const EnlightenSettings::Quality::System& value);
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, const EnlightenSettings::Quality& value);
    // Specified with no engine user named.
    static void AddToSettingsHash(uint64_t& hash, const EnlightenSettings::QualityLevels& value);

private:
    Agent* mpAgent = nullptr;
};

// The part the four volume kinds share: scene, agent, manager and size.
class EnlightenVolume {
public:
    // Every kind's size key.
    static constexpr Symbol kSizeKey = Symbol(0x4B8F414F5FF37F07ull);

    EnlightenVolume() = default;
    // A copy takes the size only: no list, callbacks, agent or manager.
    EnlightenVolume(const EnlightenVolume& other) : mSize(other.mSize) {}
    EnlightenVolume& operator=(const EnlightenVolume&) = delete;
    virtual ~EnlightenVolume();
    // Drops the callbacks and the agent (the kinds also leave their list).
    virtual void Detach();

    // Takes scene, manager and agent and follows the size key.
    void SetAgent(Agent* agent);
    // The size key's callback (a member delegate on the volume).
    void SetSize(const Vector3& size) { mSize = size; }
    // Specified with no engine user named (the volume's extent).
    const Vector3& GetSize() const { return mSize; }
    // Empty, the identity and false for a detached volume.
    // Specified with no engine user named.
    String GetName() const;
    // Specified with no engine user named.
    Quaternion GetRotation() const;
    // Specified with no engine user named.
    bool IsVisible() const;
    // Test double's entry: the engine never calls this; tests read the agent the module took.
    Agent* GetAgent() const { return mpAgent; }
    // Test double's entry: the engine never calls this; tests read the light manager the module registered with.
    LightManager* GetLightManager() const { return mpLightManager; }

protected:
    void DropAgent();

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    Vector3 mSize{0.0f, 0.0f, 0.0f};
};

// One volume kind: its file, settings key and list in the manager.
#define QV_ENLIGHTEN_VOLUME_KIND(Kind)                                                                 \
    class Kind : public EnlightenVolume, public LightManagerModule, public ListNode<Kind, 0> {         \
    public:                                                                                            \
        static const char* const kModuleFile;                                                          \
        static const Symbol kSettingsKey;                                                              \
        Kind() = default;                                                                              \
        Kind(const Kind& other) : EnlightenVolume(other), LightManagerModule(), ListNode<Kind, 0>() {} \
        ~Kind() override;                                                                              \
        static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);                  \
        static Kind* FindForAgent(Agent* agent);                                                       \
        static void CreateDefaultPropFile(ResourceConcreteLocation* location);                         \
        void SetAgent(Agent* agent);                                                                   \
        void Detach() override;                                                                        \
        void DetachFromLightManager() override { Detach(); }                                           \
    }

QV_ENLIGHTEN_VOLUME_KIND(EnlightenProbeVolume);
QV_ENLIGHTEN_VOLUME_KIND(EnlightenAutoProbeVolume);
QV_ENLIGHTEN_VOLUME_KIND(EnlightenAdaptiveProbeVolume);
QV_ENLIGHTEN_VOLUME_KIND(EnlightenCubemap);
#undef QV_ENLIGHTEN_VOLUME_KIND

// The GI system module: a GI object's mSystemId names it.
class EnlightenSystem : public LightManagerModule, public ListNode<EnlightenSystem, 0> {
public:
    static constexpr const char* kModuleFile = "module_enlightensystem.prop";
    static constexpr Symbol kNameKey = Symbol(0xB2F7300923DE227Bull);
    static constexpr Symbol kSettingsKey = Symbol(0x57049AB0DDBD43DAull);

    EnlightenSystem() = default;
    // A copy takes name and settings only: no list, callbacks, agent or manager.
    EnlightenSystem(const EnlightenSystem& other)
        : LightManagerModule(),
          ListNode<EnlightenSystem, 0>(),
          mSettings(other.mSettings),
          mName(other.mName) {}
    EnlightenSystem& operator=(const EnlightenSystem&) = delete;
    ~EnlightenSystem() override;

    // The set-up routine "EnlightenSystem".
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static EnlightenSystem* FindForAgent(Agent* agent);
    // The writer "enlightensystem".
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // Registers (before the callbacks), then follows name and settings.
    void SetAgent(Agent* agent);
    void Detach();
    void DetachFromLightManager() override { Detach(); }

    // The key callbacks (member delegates on the system).
    void SetName(const String& name) { mName = name; }
    void SetSettings(EnlightenModuleRecords::EnlightenSystemSettings& settings) { mSettings = settings; }
    // Specified with no engine user named.
    const String& GetName() const { return mName; }
    // Specified with no engine user named.
    const EnlightenModuleRecords::EnlightenSystemSettings& GetSettings() const { return mSettings; }
    // Specified with no engine user named.
    Quaternion GetRotation() const;
    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent; }
    // Test double's entry: the engine never calls this; tests read the light manager the module registered with.
    LightManager* GetLightManager() const { return mpLightManager; }

    EnlightenModuleRecords::EnlightenSystemSettings mSettings;

private:
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    String mName;
};

QV_META_TYPE_NAME(EnlightenModule, "class EnlightenModule");
QV_META_TYPE_NAME(EnlightenProbeVolume, "class EnlightenProbeVolume");
QV_META_TYPE_NAME(EnlightenAutoProbeVolume, "class EnlightenAutoProbeVolume");
QV_META_TYPE_NAME(EnlightenAdaptiveProbeVolume, "class EnlightenAdaptiveProbeVolume");
QV_META_TYPE_NAME(EnlightenCubemap, "class EnlightenCubemap");
QV_META_TYPE_NAME(EnlightenSystem, "class EnlightenSystem");
QV_META_DECLARE_TYPE(EnlightenModule);
QV_META_DECLARE_TYPE(EnlightenProbeVolume);
QV_META_DECLARE_TYPE(EnlightenAutoProbeVolume);
QV_META_DECLARE_TYPE(EnlightenAdaptiveProbeVolume);
QV_META_DECLARE_TYPE(EnlightenCubemap);
QV_META_DECLARE_TYPE(EnlightenSystem);
