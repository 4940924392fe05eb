// Agent modules: the registry of module files, the two set-up phases in their
// fixed order, the mesh preparation between them and the module-file locks.
#include "gameengine/scene/world/agents/agentmodules.h"

#include <cstring>
#include <functional>
#include <set>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Turns the property files an agent inherits from into calls of set-up routines. Initialize binds
// a handle for each file name and notes which handle each routine depends on; after that, a phase
// walks the routine table and calls the filled routines whose file is among the agent's parents.
// Subsystems plug in through SetSetupRoutine, SetMeshServices and SetProjectSettingsReader, and
// the routine table, the mesh slots and the registry are global state shared by all agents. Phase
// 1 comes first, then the mesh preparation, then phase 2. Until Initialize has run, and again
// after Shutdown, the handles are empty and the phases call nothing.
const char* const kModuleFiles[AgentModules::kModuleCount] = {
    "module_scene.prop",
    "module_light.prop",
    "module_camera.prop",
    "module_selectable.prop",
    "module_enlighten.prop",
    "module_enlightenprobevolume.prop",
    "module_enlightenautoprobevolume.prop",
    "module_enlightenadaptiveprobevolume.prop",
    "module_enlightencubemap.prop",
    "module_enlightensystem.prop",
    "module_skeleton.prop",
    "module_animation_constraints.prop",
    "module_renderable.prop",
    "module_path_to.prop",
    "module_vfx_group.prop",
    "module_nav_cam.prop",
    "module_text.prop",
    "module_text2.prop",
    "module_rollover.prop",
    "module_trigger.prop",
    "module_dialog.prop",
    "module_footsteps.prop",
    "module_footsteps2.prop",
    "module_walk_animator.prop",
    "module_style.prop",
    "module_cursor.prop",
    "module_lipsync.prop",
    "module_movieplayer.prop",
    "module_hls.prop",
    "module_sound_3d.prop",
    "module_base_particleemitter.prop",
    "module_particleemitter.prop",
    "module_material_particleemitter.prop",
    "module_particleaffector.prop",
    "module_physicsobject.prop",
    "module_soundsnapshot.prop",
    "module_soundevent_emitter.prop",
    "module_sound_ambience_interface.prop",
    "module_sound_listener_interface.prop",
    "module_sound_music_interface.prop",
    "module_sound_reverb_interface.prop",
    "module_sound_sfx_interface.prop",
    "module_sound_event_preload_interface.prop",
    "module_voicespeaker.prop",
    "module_viewport.prop",
    "module_lightprobe.prop",
    "module_env_light.prop",
    "module_cin_light.prop",
    "module_cin_lightrig.prop",
    "module_cin_rigLightRotation.prop",
    "module_environment.prop",
    "module_env_tile.prop",
    "module_env_lightgroup.prop",
    "module_agent_state.prop",
    "module_decal.prop",
    "module_post_effect.prop",
};

// One row of the call table. mpFile must also stand in kModuleFiles, because its index there is
// looked up once and later used without a range check. Two rows may share a file: LipSync and
// LipSync2 both hang on module_lipsync.prop, and an agent that inherits it gets both calls.
struct Routine {
    const char* mpName;
    const char* mpFile;
    int32_t mPhase;
    AgentModules::SetupRoutine mpRoutine;
};

// Built-in routine of the SceneInstData row; SetSetupRoutine puts it back when that row is given
// null.
void SceneRoutine(Agent* agent, const Handle<PropertySet>& moduleProps) {
    Scene::SetUpSceneModule(agent, moduleProps);
}

// Call order: phase 1 in table order, then phase 2 in its own order (the
// physics object before the walk animator, the environment tile and light
// group before the environment light).
Routine gRoutines[] = {
    {"SceneInstData", "module_scene.prop", 1, &SceneRoutine},
    {"LightInstance", "module_light.prop", 1, nullptr},
    {"Camera", "module_camera.prop", 1, nullptr},
    {"Selectable", "module_selectable.prop", 1, nullptr},
    {"EnlightenModule", "module_enlighten.prop", 1, nullptr},
    {"EnlightenProbeVolume", "module_enlightenprobevolume.prop", 1, nullptr},
    {"EnlightenAutoProbeVolume", "module_enlightenautoprobevolume.prop", 1, nullptr},
    {"EnlightenAdaptiveProbeVolume", "module_enlightenadaptiveprobevolume.prop", 1, nullptr},
    {"EnlightenCubemap", "module_enlightencubemap.prop", 1, nullptr},
    {"EnlightenSystem", "module_enlightensystem.prop", 1, nullptr},
    {"SkeletonInstance", "module_skeleton.prop", 1, nullptr},
    {"AnimationConstraintParameters", "module_animation_constraints.prop", 1, nullptr},
    {"RenderObject_Mesh", "module_renderable.prop", 1, nullptr},
    {"PathTo", "module_path_to.prop", 2, nullptr},
    {"VfxGroup", "module_vfx_group.prop", 2, nullptr},
    {"NavCam", "module_nav_cam.prop", 2, nullptr},
    {"RenderObject_Text", "module_text.prop", 2, nullptr},
    {"RenderObject_Text2", "module_text2.prop", 2, nullptr},
    {"Rollover", "module_rollover.prop", 2, nullptr},
    {"Trigger", "module_trigger.prop", 2, nullptr},
    {"dialog", "module_dialog.prop", 2, nullptr},
    {"FootSteps", "module_footsteps.prop", 2, nullptr},
    {"Footsteps2", "module_footsteps2.prop", 2, nullptr},
    {"PhysicsObject", "module_physicsobject.prop", 2, nullptr},
    {"WalkAnimator", "module_walk_animator.prop", 2, nullptr},
    {"Style", "module_style.prop", 2, nullptr},
    {"LipSync", "module_lipsync.prop", 2, nullptr},
    {"LipSync2", "module_lipsync.prop", 2, nullptr},
    {"RenderObject_HLSMovie", "module_hls.prop", 2, nullptr},
    {"Sound3dInstance", "module_sound_3d.prop", 2, nullptr},
    {"ParticleEmitter", "module_particleemitter.prop", 2, nullptr},
    {"ParticleAffector", "module_particleaffector.prop", 2, nullptr},
    {"SoundSnapshotInstance", "module_soundsnapshot.prop", 2, nullptr},
    {"SoundEventEmitterInstance", "module_soundevent_emitter.prop", 2, nullptr},
    {"SoundAmbienceInterface", "module_sound_ambience_interface.prop", 2, nullptr},
    {"SoundListenerInterface", "module_sound_listener_interface.prop", 2, nullptr},
    {"SoundMusicInterface", "module_sound_music_interface.prop", 2, nullptr},
    {"SoundReverbInterface", "module_sound_reverb_interface.prop", 2, nullptr},
    {"SoundSfxInterface", "module_sound_sfx_interface.prop", 2, nullptr},
    {"SoundEventPreloadInterface", "module_sound_event_preload_interface.prop", 2, nullptr},
    {"VoiceSpeaker", "module_voicespeaker.prop", 2, nullptr},
    {"RenderObject_Viewport", "module_viewport.prop", 2, nullptr},
    {"LightProbe", "module_lightprobe.prop", 2, nullptr},
    {"EnvironmentTile", "module_env_tile.prop", 2, nullptr},
    {"EnvironmentLightGroup", "module_env_lightgroup.prop", 2, nullptr},
    {"EnvironmentLight", "module_env_light.prop", 2, nullptr},
    {"CinematicLight", "module_cin_light.prop", 2, nullptr},
    {"CinematicLightRig", "module_cin_lightrig.prop", 2, nullptr},
    {"cin_rigLightRotation", "module_cin_rigLightRotation.prop", 2, nullptr},
    {"Environment", "module_environment.prop", 2, nullptr},
    {"AgentState", "module_agent_state.prop", 2, nullptr},
    {"RenderObject_Decal", "module_decal.prop", 2, nullptr},
    {"RenderObject_PostMaterial", "module_post_effect.prop", 2, nullptr},
};

// Taken from the table itself, so a new row also enlarges mRoutineModule in the registry.
constexpr int32_t kRoutineCount = int32_t(std::size(gRoutines));

struct Registry {
    Handle<PropertySet> mModules[AgentModules::kModuleCount];
    int32_t mRoutineModule[kRoutineCount] = {};
    Handle<PropertySet> mAnimGroup;
};

// Created on first use and never deleted, so no destructor releases the handles at process exit;
// Shutdown is what clears them.
Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

// Starts with null slots, which PrepareMesh takes as no mesh work.
AgentModules::MeshServices gMesh;

void (*gProjectSettingsReaders[AgentModules::eReaderCount])() = {};

// Gives the lookups below something to return by reference when no module matches; it has to
// outlive the call, hence the static.
const Handle<PropertySet>& EmptyHandle() {
    static const Handle<PropertySet> empty;
    return empty;
}

Handle<PropertySet> Bind(const char* file) {
    return Handle<PropertySet>(ResourceAddress(Symbol(file)), GetMetaClassDescription<PropertySet>());
}

// Both phases scan the whole table and pick out their own rows, so the order of the rows is the
// order of the calls. A null agent, or one without a property set, gets no calls.
void RunPhase(Agent* agent, int32_t phase) {
    if (!agent) return;
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    Registry& registry = TheRegistry();
    for (int32_t i = 0; i < kRoutineCount; ++i) {
        const Routine& routine = gRoutines[i];
        // A routine nobody filled creates nothing: the inheritance test is
        // its first step, so it is skipped with it.
        if (routine.mPhase != phase || !routine.mpRoutine) continue;
        // Before Initialize every index here is 0 and that handle is empty, so the test below
        // skips the row.
        const Handle<PropertySet>& module = registry.mModules[registry.mRoutineModule[i]];
        if (module.IsEmpty() || !props->IsMyParent(module, true)) continue;
        routine.mpRoutine(agent, module);
        // A routine may have deleted the agent's property set (rebuilds).
        props = agent->mhAgentProps.GetObject();
        // With the set gone there is nothing left to test inheritance against, so the rest of the
        // phase is dropped.
        if (!props) return;
    }
}

// Specified with no engine user named.
void ForEachAncestor(PropertySet* set, std::set<PropertySet*>& seen,
                     const std::function<void(const Handle<PropertySet>&, PropertySet*)>& visit) {
    // Visits once per parent link, not once per set. If A and B are both parents of the start and
    // both inherit C, C is visited twice: first under A, then under B.
    for (const PropertySet::ParentInfo& p : set->GetParentList()) {
        PropertySet* parent = p.mhParent.GetObject();
        visit(p.mhParent, parent);
        // The seen set stops only the second descent, not the visit above. It keeps a shared
        // branch from being walked again and ends the recursion if the parent links form a loop.
        if (parent && seen.insert(parent).second) ForEachAncestor(parent, seen, visit);
    }
}

}  // namespace

namespace AgentModules {

const char* GetModuleFileName(int32_t index) {
    return index >= 0 && index < kModuleCount ? kModuleFiles[index] : nullptr;
}

// Gives -1 for null or an unknown name, which GetModuleHandle turns into the empty handle.
int32_t FindModule(const char* fileName) {
    if (!fileName) return -1;
    const Symbol wanted(fileName);
    for (int32_t i = 0; i < kModuleCount; ++i)
        if (Symbol(kModuleFiles[i]) == wanted) return i;
    return -1;
}

const Handle<PropertySet>& GetModuleHandle(int32_t index) {
    return index >= 0 && index < kModuleCount ? TheRegistry().mModules[index] : EmptyHandle();
}

// An unknown name gives an empty handle rather than a failure, so callers test IsEmpty before
// using it.
const Handle<PropertySet>& GetModuleHandle(const char* fileName) {
    return GetModuleHandle(FindModule(fileName));
}

const Handle<PropertySet>& GetAnimGroupPropertiesHandle() { return TheRegistry().mAnimGroup; }

// Names are matched exactly, including case: the rows are spelled FootSteps and Footsteps2. The
// routine stays in place through Shutdown and a later Initialize, since neither touches the table.
bool SetSetupRoutine(const char* name, SetupRoutine routine) {
    if (!name) return false;
    for (Routine& r : gRoutines) {
        if (std::strcmp(r.mpName, name) != 0) continue;
        // Null empties a row, except for SceneInstData, which falls back to its built-in routine.
        r.mpRoutine = routine ? routine : (std::strcmp(name, "SceneInstData") == 0 ? &SceneRoutine : nullptr);
        return true;
    }
    return false;
}

int32_t GetRoutineCount() { return kRoutineCount; }

const char* GetRoutineName(int32_t index) {
    return index >= 0 && index < kRoutineCount ? gRoutines[index].mpName : nullptr;
}

SetupRoutine GetSetupRoutine(int32_t index) {
    return index >= 0 && index < kRoutineCount ? gRoutines[index].mpRoutine : nullptr;
}

void SetMeshServices(const MeshServices& services) { gMesh = services; }

// Readers run only inside Initialize, so one set later waits for the next Initialize. Null empties
// the slot, and an index outside the enum is ignored.
void SetProjectSettingsReader(ProjectSettingsReader which, void (*reader)()) {
    if (which >= 0 && which < eReaderCount) gProjectSettingsReaders[which] = reader;
}

const MeshServices& GetMeshServices() { return gMesh; }

void Initialize() {
    Registry& registry = TheRegistry();
    for (int32_t i = 0; i < kModuleCount; ++i)
        registry.mModules[i] = Bind(kModuleFiles[i]);
    // Done once here so that a phase needs no name lookups per agent.
    for (int32_t i = 0; i < kRoutineCount; ++i)
        registry.mRoutineModule[i] = FindModule(gRoutines[i].mpFile);
    // Placed after the module handles are bound, so a reader can already fetch them. The animation
    // group handle is bound only afterwards and is still empty during the first Initialize.
    for (void (*reader)() : gProjectSettingsReaders)
        if (reader) reader();
    registry.mAnimGroup = Bind("anim_group_properties.prop");
    if (HandleObjectInfo* info = registry.mAnimGroup.GetObjectInfo()) info->SetFlags(0x800000);
}

// The routine indices stay behind, but with empty handles the phases skip every row.
void Shutdown() {
    Registry& registry = TheRegistry();
    for (Handle<PropertySet>& handle : registry.mModules)
        handle.Clear();
    registry.mAnimGroup.Clear();
}


void SetupPhase1(Agent* agent) { RunPhase(agent, 1); }

void SetupPhase2(Agent* agent) { RunPhase(agent, 2); }

// Unlike the phases, this makes no inheritance test: the service is called for whatever agent is
// passed and receives the renderable module's handle to decide for itself.
void PrepareMesh(Agent* agent, bool sliced, AgentModuleSliceState* slice) {
    if (gMesh.mpPrepareForAgent) {
        gMesh.mpPrepareForAgent(agent, GetModuleHandle("module_renderable.prop"), sliced, slice);
    } else if (slice) {
        // Agent::PrepareMeshSliced reads this flag right after the call and reports done when it
        // is false, so without a mesh service the first step already finishes.
        slice->mbWorkPending = false;
    }
}

// Runs only the modules. The visibility key and the script callbacks that Agent::SetupModules also
// handles are not touched here.
void SetupAll(Ptr<Agent>& agent) {
    SetupPhase1(agent.get());
    PrepareMesh(agent.get(), false, nullptr);
    SetupPhase2(agent.get());
}

// True when the preparation is finished, which with a null slice is at once.
bool PrepareMeshStep(Ptr<Agent>& agent, AgentModuleSliceState* slice) {
    const bool done = Agent::PrepareMeshSliced(agent.get(), slice);
    // The caller's pointer is cleared even when work remains, so it has to be set again before the
    // next step.
    agent = nullptr;
    return done;
}

// Locks the parents and their ancestors, not the scene property set itself. An ancestor reached
// over two links is locked twice, and UnlockModuleFiles walks the links the same way to give both
// locks back.
void LockModuleFiles(Ptr<Agent>& agent) {
    PropertySet* scene = agent ? Agent::GetSceneProperties(agent.get()).GetObject() : nullptr;
    if (!scene) return;
    std::set<PropertySet*> seen;
    ForEachAncestor(scene, seen, [](const Handle<PropertySet>& handle, PropertySet* set) {
        if (!set) return;
        handle.GetObjectInfo()->AdjustLockCount(1);
        set->mPropertyFlags.Set(PropertySet::eKeptOnRead);
    });
}

void UnlockModuleFiles(Ptr<Agent>& agent) {
    PropertySet* scene = agent ? Agent::GetSceneProperties(agent.get()).GetObject() : nullptr;
    if (!scene) return;
    std::set<PropertySet*> seen;
    ForEachAncestor(scene, seen, [](const Handle<PropertySet>& handle, PropertySet* set) {
        if (!set) return;
        // The count is not taken below zero, so an unlock without a matching lock leaves it at 0.
        if (handle.GetObjectInfo()->GetLockCount() > 0) handle.GetObjectInfo()->AdjustLockCount(-1);
        set->mPropertyFlags.Clear(PropertySet::eKeptOnRead);
    });
}

}  // namespace AgentModules
