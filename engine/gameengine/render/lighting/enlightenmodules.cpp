// The GI object, volume and system modules: set-up for an agent, the
// followed keys, registration with the scene light manager, the module
// files, and the precompute tool's resolution rules and settings digest.
#include "gameengine/render/lighting/enlightenmodules.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

using namespace EnlightenModuleRecords;

namespace {

// Gate for the SetupAgent routines. The node test matters beyond this function, because
// AttachToNode uses the agent's node without checking it again. A null agent gives null props, so
// the later agent access is never reached.
bool Inherits(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    return props && agent->GetNode() && !moduleProps.IsEmpty() && props->IsMyParent(moduleProps, true);
}

// Looks the module up by type under the same Symbol() that AttachToNode stores it with; the two
// must stay in step. Gives null for a null agent or one without a node.
template <class T>
T* FindFor(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<T>(Symbol(), false) : nullptr;
}

// The module goes first among the node's objects; deleted when the node refuses it.
template <class T>
void AttachToNode(Agent* agent, T* module) {
    // SetAgent has already run by now, so a refused volume or system may be registered and have
    // callbacks. Deleting it runs the destructor, which undoes both.
    if (!agent->GetNode()->AddObjDataAtFront(module, Symbol())) delete module;
}

// The settings type differs per volume kind, so it comes in as a function pointer to an
// AddSettings instance, and this writer need not be a template.
void WriteVolumeFile(ResourceConcreteLocation* location, const char* file, Symbol settingsKey,
                     void (*addSettings)(PropertySet&, Symbol)) {
    PropertySet d;
    // The file's default is a unit box, while a new volume in memory has size zero until the size
    // key's callback sets it.
    d.SetKeyValue(EnlightenVolume::kSizeKey, Vector3(1, 1, 1));
    addSettings(d, settingsKey);
    PropertySet::CreateOrMergePropFile(location, String(file), d);
}

template <class Settings>
void AddSettings(PropertySet& set, Symbol key) {
    set.SetKeyValue(key, Settings());
}

}  // namespace

// ---- the GI object module ------------------------------------------------------------

EnlightenModule::~EnlightenModule() { mpAgent = nullptr; }

// An agent that fails the gate gets no module and no error is reported. The agent is set before
// attaching, so the module is complete when the node receives it.
void EnlightenModule::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    if (!Inherits(agent, moduleProps)) return;
    auto* module = new EnlightenModule();
    module->SetAgent(agent);
    AttachToNode(agent, module);
}

EnlightenModule* EnlightenModule::FindForAgent(Agent* agent) { return FindFor<EnlightenModule>(agent); }

// Null is accepted here and clears the agent, unlike in the volumes and the system, where a null
// agent changes nothing.
void EnlightenModule::SetAgent(Agent* agent) {
    mpAgent = agent;
    // No key targets the module; its owed callbacks are none.
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr) props->CallAllCallbacks(this);
}

void EnlightenModule::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kPrimitiveSettingsKey, EnlightenPrimitiveSettings());
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void EnlightenModule::CreateToolPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kBuildSettingsKey, EnlightenBuildSettings());
    d.SetKeyValue(kSettingsKey, EnlightenSettings());
    PropertySet::CreateOrMergePropFile(location, String(kToolFile), d);
}

// ---- the precompute rules ------------------------------------------------------------

namespace {

// The "Auto" value, shared by the lighting mode and the quality enumerations; both must keep it at
// 4 for the rules below to work.
constexpr int32_t kAuto = 4;
// This and the next constant are bits 19 and 20 of the mesh category. Where both are set, the
// rules below test static first, so static wins.
constexpr uint32_t kStaticBit = 0x80000;
constexpr uint32_t kDeformableBit = 0x100000;

}  // namespace

EnlightenMeshInfo EnlightenMeshInfo::FromMesh(const RenderObject_Mesh& mesh) {
    EnlightenMeshInfo info;
    // A mesh without an agent keeps an empty name and so can never match the matte rule in
    // GetQuality.
    if (Agent* agent = mesh.mpAgent.get()) info.mName = agent->GetName();
    info.mCategory = mesh.GetEffectiveCategory();
    info.mBoxMin = mesh.mBoundingBox.mMin;
    info.mBoxMax = mesh.mBoundingBox.mMax;
    info.mScale = mesh.mCombinedScale;
    return info;
}

EnlightenModule::EnumeInstanceType EnlightenModule::GetLightingMode(
    const EnlightenPrimitiveSettings& settings, const EnlightenMeshInfo* mesh,
    const EnlightenSettings::AutoLightMode& modes) {
    // Any value other than 4 is an explicit choice and is returned as it stands, without a range
    // check.
    if (settings.mEnlightenLightingMode.mVal != kAuto) return settings.mEnlightenLightingMode;
    // Category 0x180000 has both bits and gives mStatic; 0x100000 alone gives mDeformable. Neither
    // bit, or no mesh at all, gives mDynamic.
    if (mesh) {
        if (mesh->mCategory & kStaticBit) return modes.mStatic;
        if (mesh->mCategory & kDeformableBit) return modes.mDeformable;
    }
    return modes.mDynamic;
}

// Answers from the raw setting and does not consult the AutoLightMode table, so under "Auto" the
// result does not depend on what GetLightingMode would pick.
bool EnlightenModule::IsRadiosity(const EnlightenPrimitiveSettings& settings, const EnlightenMeshInfo* mesh) {
    switch (settings.mEnlightenLightingMode.mVal) {
        case kAuto:
            if (!mesh || (mesh->mCategory & kStaticBit)) return true;
            // Only a deformable mesh without the static bit is refused under "Auto": category
            // 0x100000 gives false, category 0 gives true.
            return !(mesh->mCategory & kDeformableBit);
        case 0:  // "Radiosity"
        case 3:  // "Probe Radiosity"
            return true;
        default:
            return false;
    }
}

// The first rule that decides wins: explicit level, caller's default, matte or other level by
// name, then size. Level 0 is mBackground, 1 is mLow, 2 is mMedium and 3 is the highest.
EnlightenModule::EnumeQuality EnlightenModule::GetQuality(const EnlightenPrimitiveSettings& settings,
                                                          const EnlightenMeshInfo* mesh,
                                                          const EnlightenSettings& levels,
                                                          EnumeQuality defaultQuality) {
    const int32_t quality = settings.mEnlightenQuality.mVal;
    if (quality >= 0 && quality <= 3) return EnumeQuality(quality);
    // Reached with "Auto" or a value outside 0 to 4. With quality 5 and a default of 2 the result
    // is 2; with a default of 4 the default is itself "Auto", so the rules below decide, just as
    // for quality 4.
    if (quality != kAuto && defaultQuality.mVal != kAuto) return defaultQuality;
    // The matte test: the name, lower-cased over ASCII only.
    std::string name = mesh ? std::string(mesh->mName.c_str()) : std::string();
    // Done by hand so that the result does not depend on the locale; bytes outside A to Z stay as
    // they are. "BG_Obj_Matte01" becomes "bg_obj_matte01", which matches, as the text may stand
    // anywhere in the name.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    const EnlightenSettings::AutoQualityLevels& autoLevels = levels.mAutoQualityLevels;
    const EnumeQuality candidate =
        name.find("obj_matte") != std::string::npos ? autoLevels.mMatte : autoLevels.mOther;
    // A fixed level set for matte or other objects ends the search here; only "Auto" in that table
    // leads on to the size rule.
    if (candidate.mVal != kAuto) return candidate;
    // The size rule: the scaled diagonal in output pixels.
    float n = std::numeric_limits<float>::quiet_NaN();
    // Without a mesh n stays NaN. Every >= comparison below is then false, so the result is level
    // 3.
    if (mesh) {
        const float x = (mesh->mBoxMax.x - mesh->mBoxMin.x) * mesh->mScale.x;
        const float y = (mesh->mBoxMax.y - mesh->mBoxMin.y) * mesh->mScale.y;
        const float z = (mesh->mBoxMax.z - mesh->mBoxMin.z) * mesh->mScale.z;
        // A scaled box of 3 by 4 by 0 has a diagonal of 5; with mAutoOutputPixels at 0.5, n is 10.
        // Squaring drops the sign, so a mirrored (negative) scale gives the same size.
        n = std::sqrt(x * x + y * y + z * z) / autoLevels.mAutoOutputPixels;
    }
    const EnlightenSettings::QualityLevels& q = levels.mQualityLevels;
    // The tests run from background to medium and the first hit wins, so the sizes are expected to
    // fall in that order. With 8, 4 and 2, n = 10 gives 0, n = 5 gives 1, n = 2 gives 2 and n = 1
    // gives 3. The high level's own size is never compared.
    if (n >= q.mBackground.mSystem.mOutputPixelSize) return EnumeQuality(0);
    if (n >= q.mLow.mSystem.mOutputPixelSize) return EnumeQuality(1);
    if (n >= q.mMedium.mSystem.mOutputPixelSize) return EnumeQuality(2);
    return EnumeQuality(3);
}

// The value is sign-extended before it becomes unsigned, so -1 lowers the digest by one modulo
// 2^64. The digest is a plain sum, so the order of the calls does not affect it.
void EnlightenModule::AddToSettingsHash(uint64_t& hash, int32_t value) { hash += uint64_t(int64_t(value)); }

void EnlightenModule::AddToSettingsHash(uint64_t& hash, float value) {
    // Four decimal places survive: 1.5 adds 15000, while 0.00005 scales to about 0.5 and adds 0.
    const float scaled = value * 10000.0f;
    int64_t add = 0;
    // NaN has to be caught first, since it fails both range tests and converting it to an integer
    // is undefined. The upper bound rounds to 2^63 as a float, one more than int64_t can hold,
    // hence >= rather than >.
    if (std::isnan(scaled))
        add = 0;
    else if (scaled >= 9223372036854775807.0f)
        add = std::numeric_limits<int64_t>::max();
    else if (scaled <= -9223372036854775808.0f)
        add = std::numeric_limits<int64_t>::min();
    else
        add = int64_t(scaled);
    hash += uint64_t(add);
}

// The components go into the same sum as single floats: (1, 2) adds 10000 + 20000 = 30000.
void EnlightenModule::AddToSettingsHash(uint64_t& hash, const Vector2& v) {
    AddToSettingsHash(hash, v.x);
    AddToSettingsHash(hash, v.y);
}

void EnlightenModule::AddToSettingsHash(uint64_t& hash, const Vector3& v) {
    AddToSettingsHash(hash, v.x);
    AddToSettingsHash(hash, v.y);
    AddToSettingsHash(hash, v.z);
}

void EnlightenModule::AddToSettingsHash(uint64_t& hash, const Vector4& v) {
    AddToSettingsHash(hash, v.x);
    AddToSettingsHash(hash, v.y);
    AddToSettingsHash(hash, v.z);
    AddToSettingsHash(hash, v.w);
}

// Each member's declared type selects the overload. An int32_t of 4 adds 4 but a float of 4 adds
// 40000, so changing a member's type changes the digest even when its value stays the same.
void EnlightenModule::AddToSettingsHash(uint64_t& hash, const EnlightenSettings::Quality::System& v) {
    AddToSettingsHash(hash, v.mOutputPixelSize);
    AddToSettingsHash(hash, v.mClusterSize);
    AddToSettingsHash(hash, v.mSamplesPerCluster);
    AddToSettingsHash(hash, v.mRadiosityBudget);
}

void EnlightenModule::AddToSettingsHash(uint64_t& hash, const EnlightenSettings::Quality& v) {
    AddToSettingsHash(hash, v.mSystem);
    AddToSettingsHash(hash, v.mProbe.mRadiosityBudget);
}

// Covers the four levels only; the automatic quality levels and light modes are not part of this
// sum.
void EnlightenModule::AddToSettingsHash(uint64_t& hash, const EnlightenSettings::QualityLevels& v) {
    AddToSettingsHash(hash, v.mBackground);
    AddToSettingsHash(hash, v.mLow);
    AddToSettingsHash(hash, v.mMedium);
    AddToSettingsHash(hash, v.mHigh);
}

// ---- the volumes --------------------------------------------------------------------

EnlightenVolume::~EnlightenVolume() {
    // The kind's destructor has already run its own Detach, so this normally finds no agent. It
    // covers a volume whose class does not detach itself.
    DropAgent();
    mpLightManager = nullptr;
    mpScene = nullptr;
}

// Leaves mpLightManager set on purpose: the kinds' overrides call this first and then still need
// the manager to leave its list.
void EnlightenVolume::Detach() { DropAgent(); }

void EnlightenVolume::DropAgent() {
    if (!mpAgent) return;
    // The callbacks point at this volume, so they must go before it does, or a later key change
    // would call into a destroyed object.
    if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mpAgent = nullptr;
}

void EnlightenVolume::SetAgent(Agent* agent) {
    if (!agent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    PropertySet* props = agent->mhAgentProps.GetObject();
    // Scene, manager and agent are already taken, so a volume whose agent has no property set can
    // still be registered by its kind; it just keeps its present size.
    if (!props) return;
    // The volume's own member function: an optimized delegate on the volume.
    props->AddKeyCallback(kSizeKey, this, &EnlightenVolume::SetSize, true);
    // Has to follow AddKeyCallback, so that SetSize is among the callbacks being run.
    props->CallAllCallbacks(this);
}

String EnlightenVolume::GetName() const { return mpAgent ? mpAgent->GetName() : String(); }
Quaternion EnlightenVolume::GetRotation() const {
    return mpAgent ? Agent::GetGlobalRotation(mpAgent) : Quaternion{};
}
bool EnlightenVolume::IsVisible() const { return mpAgent && !mpAgent->mbHidden; }

// Generates one kind's definitions. Add and Remove are macro parameters, so
// mpLightManager->Add(this) becomes, for example, AddProbeVolume(this). SetAgent hides the base's
// non-virtual version and registers once the base has found the manager. Detach clears the manager
// after leaving the list, so a second call, such as the destructor's after DetachFromLightManager,
// does nothing. A // comment inside the body would swallow the joined lines after it.
#define QV_ENLIGHTEN_VOLUME_KIND_IMPL(Kind, file, key, Settings, Add, Remove)         \
    const char* const Kind::kModuleFile = file;                                       \
    const Symbol Kind::kSettingsKey = Symbol(key);                                    \
    Kind::~Kind() { Kind::Detach(); }                                                 \
    void Kind::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {     \
        if (!Inherits(agent, moduleProps)) return;                                    \
        auto* volume = new Kind();                                                    \
        volume->SetAgent(agent);                                                      \
        AttachToNode(agent, volume);                                                  \
    }                                                                                 \
    Kind* Kind::FindForAgent(Agent* agent) { return FindFor<Kind>(agent); }           \
    void Kind::CreateDefaultPropFile(ResourceConcreteLocation* location) {            \
        WriteVolumeFile(location, kModuleFile, kSettingsKey, &AddSettings<Settings>); \
    }                                                                                 \
    void Kind::SetAgent(Agent* agent) {                                               \
        EnlightenVolume::SetAgent(agent);                                             \
        if (mpLightManager) mpLightManager->Add(this);                                \
    }                                                                                 \
    void Kind::Detach() {                                                             \
        EnlightenVolume::Detach();                                                    \
        if (mpLightManager) {                                                         \
            mpLightManager->Remove(this);                                             \
            mpLightManager = nullptr;                                                 \
        }                                                                             \
    }

// Each use ties a kind to its file, settings key, settings type and manager list. The Add and
// Remove names must belong to the same list, and the kind must also be declared through the
// header's macro.
QV_ENLIGHTEN_VOLUME_KIND_IMPL(EnlightenProbeVolume, "module_enlightenprobevolume.prop", 0xEC718C1B9414D964ull,
                              EnlightenProbeVolumeSettings, AddProbeVolume, RemoveProbeVolume)
QV_ENLIGHTEN_VOLUME_KIND_IMPL(EnlightenAutoProbeVolume, "module_enlightenautoprobevolume.prop",
                              0x3ABC88039998DD88ull, EnlightenAutoProbeVolumeSettings, AddAutoProbeVolume,
                              RemoveAutoProbeVolume)
QV_ENLIGHTEN_VOLUME_KIND_IMPL(EnlightenAdaptiveProbeVolume, "module_enlightenadaptiveprobevolume.prop",
                              0xFF6CC7DDEE0F0158ull, EnlightenAdaptiveProbeVolumeSettings,
                              AddAdaptiveProbeVolume, RemoveAdaptiveProbeVolume)
QV_ENLIGHTEN_VOLUME_KIND_IMPL(EnlightenCubemap, "module_enlightencubemap.prop", 0x80FE8CA6872A775Aull,
                              EnlightenCubemapSettings, AddCubemap, RemoveCubemap)
#undef QV_ENLIGHTEN_VOLUME_KIND_IMPL

// ---- the system module ----------------------------------------------------------------

EnlightenSystem::~EnlightenSystem() {
    // Must run while the object is still whole, because both the property set and the light
    // manager hold references to it.
    Detach();
    mpScene = nullptr;
}

void EnlightenSystem::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    if (!Inherits(agent, moduleProps)) return;
    auto* system = new EnlightenSystem();
    system->SetAgent(agent);
    // If the node refuses the system, its destructor takes it off the manager again.
    AttachToNode(agent, system);
}

EnlightenSystem* EnlightenSystem::FindForAgent(Agent* agent) { return FindFor<EnlightenSystem>(agent); }

void EnlightenSystem::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    // Only the file carries the name "Default"; a new system in memory has an empty name until
    // SetName is called.
    d.SetKeyValue(kNameKey, String("Default"));
    d.SetKeyValue(kSettingsKey, EnlightenSystemSettings());
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void EnlightenSystem::SetAgent(Agent* agent) {
    if (!agent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    // On a new system mName and mSettings still hold their defaults here, so the manager cannot
    // rely on them while adding it. Standing before the property set test, this also registers a
    // system whose agent has no properties.
    if (mpLightManager) mpLightManager->AddEnlightenSystem(this);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    props->AddKeyCallback(kNameKey, this, &EnlightenSystem::SetName, true);
    props->AddKeyCallback(kSettingsKey, this, &EnlightenSystem::SetSettings, true);
    props->CallAllCallbacks(this);
}

// The agent half and the manager half are guarded separately and each clears its pointer, so the
// destructor and DetachFromLightManager may both come through here in either order.
void EnlightenSystem::Detach() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        mpAgent = nullptr;
    }
    if (mpLightManager) {
        mpLightManager->RemoveEnlightenSystem(this);
        mpLightManager = nullptr;
    }
}

Quaternion EnlightenSystem::GetRotation() const {
    return mpAgent ? Agent::GetGlobalRotation(mpAgent) : Quaternion{};
}
