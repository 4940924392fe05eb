// LightManager's registry: construction from the baked data, the registration lists, the selections by group, the indirect-lighting data, destruction.
#include "gameengine/render/lighting/lightmanager.h"

#include <algorithm>

#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightprobe.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

// LightManager: construction from the scene agent's baked data, the
// registration lists, the selections by group, the indirect-lighting data
// and destruction in its fixed order.

const Symbol LightManager::kInternalDataKey("LightEnv - Internal Data");

namespace {

// What the selections are told: by default the selections themselves; tests
// set a double in their place.
void SelectionLightChanged(ObjectLightSelection* selection, EnvironmentLight* light) {
    // The type is passed beside the light, so a selection gets the kind that changed without
    // reading it from the light.
    if (selection && light) selection->OnLightChanged(light->mType, light);
}
void SelectionClear(ObjectLightSelection* selection) {
    if (selection) selection->Invalidate();
}
// The manager goes away; it unlinks the selection itself right after.
void SelectionDetach(ObjectLightSelection* selection) {
    if (selection) selection->Detach(nullptr);
}
// The initialisers go by position: light changed, clear, detach, as LightSelectionHandler declares
// its slots. A slot added or moved there must be matched here.
const LightSelectionHandler kSelectionsThemselves{&SelectionLightChanged, &SelectionClear, &SelectionDetach};
// One handler for the whole process: every scene's manager calls through it.
LightSelectionHandler gSelectionHandler = kSelectionsThemselves;
IndirectLightingFactory* gIndirectFactory = nullptr;
// The factory that made the runtimes still alive: they go through it even
// after it was taken out.
IndirectLightingFactory* gRuntimeFactory = nullptr;

// The lists of environment lights: 0..2 local by mobility, 3 directional, 4 ambient.
constexpr int32_t kDirectionalList = 3;
// These indices are also what a light keeps in mListedIn. An index below kDirectionalList is a
// local list, whose lights are counted in localLightCount; 3 and 4 are not counted.
constexpr int32_t kAmbientList = 4;

// Unlinks only what the list holds: a module linked nowhere is left alone.
template <class T>
bool Unlink(LinkedList<T, 0>& list, T* node) {
    return node && list.Remove(node);
}

// Calls detach on every module of the list, reading the next one first (the
// detach unlinks); a detach that leaves its module linked is unlinked here.
// A list that takes new modules at its front goes from the tail, so the
// oldest module goes first there too.
template <class T>
void DetachAll(LinkedList<T, 0>& list, bool newestAtFront = false) {
    // Modules A, B, C added at the front stand as C, B, A; walked from the tail they detach as A,
    // B, C. As `next` is held across the detach, a module's detach must not unlink or destroy its
    // neighbour.
    for (T* node = newestAtFront ? list.GetTail() : list.GetHead(); node;) {
        T* next = newestAtFront ? LinkedList<T, 0>::Prev(node) : LinkedList<T, 0>::Next(node);
        node->DetachFromLightManager();
        list.Remove(node);
        node = next;
    }
}

}  // namespace

// The baked data is read while the manager is being built, so the scene must already have its
// agent and the agent its properties. Otherwise internalData keeps its defaults.
LightManager::LightManager(Scene* owner) : scene(owner) { ReadInternalData(); }

// Copies the baked data out of the scene agent's properties. A missing scene, agent, property set
// or key, or a value of another type, leaves internalData as it was, with no error reported.
void LightManager::ReadInternalData() {
    Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    MetaClassDescription* wanted = GetMetaClassDescription<K7LightSceneInternalData>();
    MetaClassDescription* stored = props->GetKeyType(kInternalDataKey);
    // GetKeyValuePtr hands back an untyped pointer, so this check is what makes the cast below
    // valid. It has to stay ahead of the copy.
    if (!stored || !PrefsValueTypes::IsCompatible(stored, wanted)) return;
    if (const void* value = props->GetKeyValuePtr(kInternalDataKey))
        internalData = *static_cast<const K7LightSceneInternalData*>(value);
}

// Takes every module off its list without deleting it: the modules belong to others, and the
// manager gives up only its runtime and its buffer references. The indirect-lighting modules
// detach while renderEnlighten is still set, so step 2 has to stay before step 3.
LightManager::~LightManager() {
    // 1. The selections.
    for (std::vector<ObjectLightSelection*>& list : selectionsByGroup) {
        // The swap empties the member list before anyone is told. A selection that calls
        // DetachSelection from its detach then finds nothing to erase, and the loop's own vector
        // stays unchanged.
        std::vector<ObjectLightSelection*> selections;
        selections.swap(list);
        for (ObjectLightSelection* selection : selections)
            if (gSelectionHandler.mpDetach) gSelectionHandler.mpDetach(selection);
    }
    // 2. The indirect-lighting volumes, cubemaps and systems.
    DetachAll(probeVolumes, true);
    DetachAll(autoProbeVolumes, true);
    DetachAll(adaptiveProbeVolumes, true);
    DetachAll(cubemaps, true);
    DetachAll(enlightenSystems, true);
    // 3. The runtime.
    DestroyRenderEnlighten();
    // 4. Probes, tiles, light groups, environments, the lights, cinematic lights and rigs.
    for (LightProbe* probe = lightProbes.GetHead(); probe;) {
        LightProbe* next = LinkedList<LightProbe, 0>::Next(probe);
        // Probes, cinematic lights and rigs leave through Detach, not DetachFromLightManager, so
        // DetachAll cannot serve them and its loop is written out for each.
        probe->Detach();
        lightProbes.Remove(probe);
        probe = next;
    }
    // These three lists are filled at the tail, so the default walk from the head already takes
    // the oldest first.
    DetachAll(environmentTiles);
    DetachAll(environmentLightGroups);
    DetachAll(environments);
    // Covers the three local lists, the directional and the ambient one; ListOf gives a list for
    // each index from 0 to 4, so its result needs no null test.
    for (int32_t i = 0; i < 5; ++i) {
        LinkedList<EnvironmentLight, 0>* list = ListOf(i);
        for (EnvironmentLight* light = list->GetHead(); light;) {
            EnvironmentLight* next = LinkedList<EnvironmentLight, 0>::Next(light);
            light->DetachFromLightManager();
            // A light whose detach already went through RemoveEnvironmentLight has been uncounted
            // there. Remove then answers false, and the count is not lowered twice.
            if (list->Remove(light)) {
                if (i < kDirectionalList) --localLightCount;
                light->mListedIn = -1;
            }
            light = next;
        }
    }
    for (CinematicLight* light = cinematicLights.GetHead(); light;) {
        CinematicLight* next = LinkedList<CinematicLight, 0>::Next(light);
        light->Detach();
        cinematicLights.Remove(light);
        light = next;
    }
    for (CinematicLightRig* rig = cinematicLightRigs.GetHead(); rig;) {
        CinematicLightRig* next = LinkedList<CinematicLightRig, 0>::Next(rig);
        rig->Detach();
        cinematicLightRigs.Remove(rig);
        rig = next;
    }
    // 5. The buffers.
    if (lightsBuffer) lightsBuffer->ModifyRefCount(-1);
    if (lightEnvBuffer) lightEnvBuffer->ModifyRefCount(-1);
    if (cinematicLightBuffer) cinematicLightBuffer->ModifyRefCount(-1);
    // Cleared after the release, as the manager's references are gone and the pointers may no
    // longer be valid.
    lightsBuffer = lightEnvBuffer = nullptr;
    cinematicLightBuffer = nullptr;
    scene = nullptr;
}

LightManager* LightManager::Get(Scene* owner) {
    return static_cast<LightManager*>(owner ? SceneRender::GetLightManager(owner) : nullptr);
}

// Unlike Get, this hands the scene on untested; a null scene is left to SceneRender.
LightManager* LightManager::GetIfAny(const Scene* owner) {
    return static_cast<LightManager*>(SceneRender::GetLightManagerIfAny(owner));
}

// The handler is copied, so the caller's struct may go once this returns. Empty slots are allowed
// because every call site tests its slot first.
void LightManager::SetSelectionHandler(const LightSelectionHandler* handler) {
    gSelectionHandler = handler ? *handler : kSelectionsThemselves;
}

// Null stops further loads but leaves gRuntimeFactory alone. Install F, load, then pass null: the
// runtime is still destroyed through F. Only the pointer is kept, so a factory must outlive the
// runtimes it made.
void LightManager::SetIndirectLightingFactory(IndirectLightingFactory* factory) {
    gIndirectFactory = factory;
    if (factory) gRuntimeFactory = factory;
}

IndirectLightingFactory* LightManager::GetIndirectLightingFactory() { return gIndirectFactory; }

// ---- registration -------------------------------------------------------------------

void LightManager::AddLightProbe(LightProbe* probe) {
    // Null is the only case tested in these plain adds. Unlike AddEnvironmentLight, they do not
    // take a module out of its list first.
    if (probe) lightProbes.AddTail(probe);
}
void LightManager::RemoveLightProbe(LightProbe* probe) { Unlink(lightProbes, probe); }
void LightManager::AddProbeVolume(EnlightenProbeVolume* volume) {
    // Adding at the front is tied to the `true` the destructor passes to DetachAll for these five
    // kinds; change one and the detaching order turns round unless the other follows.
    if (volume) probeVolumes.AddHead(volume);
}
// True only when the volume was in the list; null or an unlisted volume answers false.
bool LightManager::RemoveProbeVolume(EnlightenProbeVolume* volume) { return Unlink(probeVolumes, volume); }
void LightManager::AddAutoProbeVolume(EnlightenAutoProbeVolume* volume) {
    if (volume) autoProbeVolumes.AddHead(volume);
}
bool LightManager::RemoveAutoProbeVolume(EnlightenAutoProbeVolume* volume) {
    return Unlink(autoProbeVolumes, volume);
}
void LightManager::AddAdaptiveProbeVolume(EnlightenAdaptiveProbeVolume* volume) {
    if (volume) adaptiveProbeVolumes.AddHead(volume);
}
bool LightManager::RemoveAdaptiveProbeVolume(EnlightenAdaptiveProbeVolume* volume) {
    return Unlink(adaptiveProbeVolumes, volume);
}
void LightManager::AddCubemap(EnlightenCubemap* cubemap) {
    if (cubemap) cubemaps.AddHead(cubemap);
}
bool LightManager::RemoveCubemap(EnlightenCubemap* cubemap) { return Unlink(cubemaps, cubemap); }
void LightManager::AddEnlightenSystem(EnlightenSystem* system) {
    if (system) enlightenSystems.AddHead(system);
}
void LightManager::RemoveEnlightenSystem(EnlightenSystem* system) { Unlink(enlightenSystems, system); }
void LightManager::AddEnvironmentTile(EnvironmentTile* tile) {
    if (tile) environmentTiles.AddTail(tile);
}
void LightManager::RemoveEnvironmentTile(EnvironmentTile* tile) { Unlink(environmentTiles, tile); }
void LightManager::AddEnvironment(Environment* environment) {
    if (environment) environments.AddTail(environment);
}
void LightManager::RemoveEnvironment(Environment* environment) { Unlink(environments, environment); }
void LightManager::AddEnvironmentLightGroup(EnvironmentLightGroup* group) {
    if (group) environmentLightGroups.AddTail(group);
}
void LightManager::RemoveEnvironmentLightGroup(EnvironmentLightGroup* group) {
    Unlink(environmentLightGroups, group);
}
void LightManager::AddCinematicLight(CinematicLight* light) {
    if (light) cinematicLights.AddTail(light);
}
void LightManager::RemoveCinematicLight(CinematicLight* light) { Unlink(cinematicLights, light); }
void LightManager::AddCinematicLightRig(CinematicLightRig* rig) {
    if (rig) cinematicLightRigs.AddTail(rig);
}
void LightManager::RemoveCinematicLightRig(CinematicLightRig* rig) { Unlink(cinematicLightRigs, rig); }

// Maps a light's mListedIn to its list. The -1 of an unlisted light, like any index outside 0 to
// 4, gives null, which both the adding and the removing of lights rely on.
LinkedList<EnvironmentLight, 0>* LightManager::ListOf(int32_t index) {
    if (index >= 0 && index < kDirectionalList) return &localLights[index];
    if (index == kDirectionalList) return &directionalLights;
    if (index == kAmbientList) return &ambientLights;
    return nullptr;
}

// Also serves to re-list a light whose type or mobility has changed: it leaves the list noted in
// mListedIn, not the one its present type would give, and is then sorted anew.
void LightManager::AddEnvironmentLight(EnvironmentLight* light) {
    if (!light) return;
    // Listed once: a light already in a list leaves it first.
    if (light->mListedIn >= 0) RemoveEnvironmentLight(light);
    int32_t list = -1;
    switch (light->mType) {
        case eLightEnvType_Point:
        case eLightEnvType_Spot:
            // The mobility becomes an index into localLights, so the range is tested first. A
            // point or spot light outside it stays at -1: in no list and not counted, though the
            // selections are still told.
            if (light->mMobility >= eLightEnvMobility_Static &&
                light->mMobility <= eLightEnvMobility_Moveable)
                list = light->mMobility;
            break;
        case eLightEnvType_DirectionalKey:
            list = kDirectionalList;
            break;
        case eLightEnvType_Ambient:
        case eLightEnvType_DirectionalAmbient:
            list = kAmbientList;
            break;
        default:
            break;
    }
    if (LinkedList<EnvironmentLight, 0>* target = ListOf(list)) {
        target->AddTail(light);
        light->mListedIn = list;
        // A point light of mobility 1 goes to localLights[1], gets mListedIn 1 and raises the
        // count; an ambient light gets 4 and leaves the count as it is.
        if (list < kDirectionalList) ++localLightCount;
    }
    // Told after the listing, so a selection that looks at the manager finds the light in its new
    // place. A light moved between lists is told once, since the removal tells nobody.
    NotifySelectionsOfLight(light);
}

void LightManager::RemoveEnvironmentLight(EnvironmentLight* light) {
    if (!light) return;
    LinkedList<EnvironmentLight, 0>* list = ListOf(light->mListedIn);
    // An unlisted light's -1 is also below kDirectionalList; the null list stops the test before
    // that, so the count is untouched. mListedIn is reset only afterwards because both tests read
    // it.
    if (list && list->Remove(light) && light->mListedIn < kDirectionalList) --localLightCount;
    light->mListedIn = -1;
}

// ---- selections ---------------------------------------------------------------------

void LightManager::AttachSelection(ObjectLightSelection* selection, int32_t group) {
    // An invalid group returns before the detach, so the selection keeps the group it had.
    if (!selection || group < 0 || group >= kGroupCount) return;
    // Keeps a selection in one group at most, and in it once. Attaching again to the same group
    // moves it to the end.
    DetachSelection(selection);
    selectionsByGroup[group].push_back(selection);
}

void LightManager::DetachSelection(ObjectLightSelection* selection) {
    for (std::vector<ObjectLightSelection*>& list : selectionsByGroup) {
        auto at = std::find(list.begin(), list.end(), selection);
        if (at != list.end()) {
            // One hit is enough, as AttachSelection never lists a selection twice. The erase keeps
            // the others in attaching order.
            list.erase(at);
            return;
        }
    }
}

void LightManager::NotifySelectionsOfLight(EnvironmentLight* light) {
    if (!light) return;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        // A mask of 0x10005 reaches groups 0 and 2; bit 16, an ambient group, lies past
        // kGroupCount and is not looked at.
        if (!(light->mGroups.mFlags.mFlags & (1u << g))) continue;
        // A copy: a selection may leave while it is told.
        const std::vector<ObjectLightSelection*> selections = selectionsByGroup[g];
        // A selection that leaves during the loop is still in the copy and may yet be called, so
        // it must stay alive until the loop ends. One that attaches to this group meanwhile is not
        // told.
        for (ObjectLightSelection* selection : selections)
            if (gSelectionHandler.mpOnLightChanged) gSelectionHandler.mpOnLightChanged(selection, light);
    }
}

// The selections are told to clear but stay attached to their groups; as above, each group's list
// is copied before the calls.
void LightManager::ClearAllSelections() {
    for (const std::vector<ObjectLightSelection*>& list : selectionsByGroup) {
        const std::vector<ObjectLightSelection*> selections = list;
        for (ObjectLightSelection* selection : selections)
            if (gSelectionHandler.mpClear) gSelectionHandler.mpClear(selection);
    }
}

// ---- lookups ------------------------------------------------------------------------

EnlightenSystem* LightManager::FindEnlightenSystem(const String& name) const {
    for (EnlightenSystem* s = enlightenSystems.GetHead(); s; s = LinkedList<EnlightenSystem, 0>::Next(s))
        if (s->GetName() == name) return s;
    return nullptr;
}

CinematicLight* LightManager::FindCinematicLight(Symbol agentName) const {
    // Cinematic lights are added at the tail, so of several with the same agent name the one added
    // first is found. The same holds for rigs.
    for (CinematicLight* l = cinematicLights.GetHead(); l; l = LinkedList<CinematicLight, 0>::Next(l))
        if (l->GetAgentName() == agentName) return l;
    return nullptr;
}

CinematicLightRig* LightManager::FindCinematicLightRig(Symbol agentName) const {
    for (CinematicLightRig* r = cinematicLightRigs.GetHead(); r;
         r = LinkedList<CinematicLightRig, 0>::Next(r))
        if (r->GetAgentName() == agentName) return r;
    return nullptr;
}

// ---- indirect lighting ----------------------------------------------------------------

void LightManager::DestroyRenderEnlighten() {
    if (renderEnlighten) {
        // The installed factory comes first; the remembered one serves when it has been taken out.
        if (IndirectLightingFactory* factory = gIndirectFactory ? gIndirectFactory : gRuntimeFactory)
            factory->Destroy(renderEnlighten);
    }
    renderEnlighten = nullptr;
}

// The old runtime goes before anything is tried, so each failure below leaves renderEnlighten null
// and never a runtime of earlier data.
bool LightManager::LoadEnlightenData() {
    DestroyRenderEnlighten();
    if (!scene) return false;
    String fileName = scene->GetName();
    // Works on a local copy of the name: a scene named "Harbor" asks for "Harbor.enl" and keeps
    // its own name.
    fileName.SetExtension("enl");
    uint32_t magic = 0;
    int32_t version = 0;
    if (!gIndirectFactory || !gIndirectFactory->Load(fileName, magic, version)) return false;
    // Both must match exactly: with kEnlightenVersion at 2, data of version 3 is turned down just
    // like version 1.
    if (magic != kEnlightenMagic || version != kEnlightenVersion) {
        DebugLogf(eDebugLog_Debug,
                  "Enlighten Data Out Of Date. Magic %08X, Version %d. Please Run Precompute.\n",
                  unsigned(magic), version);
        return false;
    }
    // Create builds from the data last loaded, so no other Load may come between the two calls.
    RenderEnlighten* runtime = gIndirectFactory->Create();
    if (!runtime) return false;
    renderEnlighten = runtime;
    return true;
}

void LightManager::DumpLightInfo() {
    // Every shadowed point and spot light gets its shadow record (made here
    // when the light has none yet) and its name is read; nothing is printed.
    for (LinkedList<EnvironmentLight, 0>& list : localLights)
        for (EnvironmentLight* light = list.GetHead(); light; light = LinkedList<EnvironmentLight, 0>::Next(light)) {
            // The call is made for its side effect of creating the record; a light that answers
            // null is passed over.
            if (!light->GetLocalShadowState()) continue;
            (void)light->GetName();
        }
}
