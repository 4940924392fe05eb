// Agent modules: the module property files whose inheritance gives an agent
// its modules, the fixed order in which their set-up routines run, and the
// slots through which each module's subsystem fills its routine.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"

class Agent;
class PropertySet;

// The mesh module's sliced preparation, kept by a scene that opens in the
// background.
struct AgentModuleSliceState {
    bool mbStarted = false;
    bool mbWorkPending = false;
    // The mesh module's own build state (its subsystem's).
    void* mpBuild = nullptr;
};

namespace AgentModules {

// A module's set-up routine: called only for an agent that inherits the
// module's file; it creates the module's object and attaches it to the
// agent's node under the empty name.
using SetupRoutine = void (*)(Agent* agent, const Handle<PropertySet>& moduleProps);

// The module files, in table order.
constexpr int32_t kModuleCount = 56;
// Test double's entry: the engine never calls this; tests read the module files through it.
const char* GetModuleFileName(int32_t index);
int32_t FindModule(const char* fileName);
const Handle<PropertySet>& GetModuleHandle(int32_t index);
const Handle<PropertySet>& GetModuleHandle(const char* fileName);
const Handle<PropertySet>& GetAnimGroupPropertiesHandle();

// The routines, named by the object each creates ("Camera", "LipSync2",
// "SceneInstData"; the routines that create nothing by their file: "dialog",
// "cin_rigLightRotation"); false for a name no routine has.
bool SetSetupRoutine(const char* name, SetupRoutine routine);
// Every routine name in call order: phase 1, then phase 2.
// Test double's entry: the engine never calls this; tests save the routines through it and put them back.
int32_t GetRoutineCount();
// Test double's entry: the engine never calls this; tests save the routines through it and put them back.
const char* GetRoutineName(int32_t index);
// Test double's entry: the engine never calls this; tests save the routines through it and put them back.
SetupRoutine GetSetupRoutine(int32_t index);

// The mesh module's preparation between the phases and its release while a
// scene closes over frames; without them there is no mesh work.
struct MeshServices {
    void (*mpPrepareForAgent)(Agent* agent, const Handle<PropertySet>& moduleProps, bool sliced,
                              AgentModuleSliceState* slice) = nullptr;
    bool (*mpContinuePrepare)(AgentModuleSliceState* slice) = nullptr;
    bool (*mpUnloadMeshesStep)(Agent* agent, int32_t step) = nullptr;
};
void SetMeshServices(const MeshServices& services);
const MeshServices& GetMeshServices();

// The modules that read their project-level settings while the registry
// binds (lip sync, walk animator, style, in that order); an empty slot
// reads nothing.
enum ProjectSettingsReader : int32_t {
    eReader_LipSync = 0,
    eReader_WalkAnimator = 1,
    eReader_Style = 2,
    eReaderCount = 3,
};
void SetProjectSettingsReader(ProjectSettingsReader which, void (*reader)());

// Binds every module handle, lets the project-settings readers run, then
// binds the animation-group file's (flag 0x800000).
void Initialize();
void Shutdown();

void SetupPhase1(Agent* agent);
void SetupPhase2(Agent* agent);
void PrepareMesh(Agent* agent, bool sliced, AgentModuleSliceState* slice);
// Specified with no engine user named.
void SetupAll(Ptr<Agent>& agent);
// Specified with no engine user named.
bool PrepareMeshStep(Ptr<Agent>& agent, AgentModuleSliceState* slice);
// A lock (and flag 0x8000) on every ancestor of the agent's scene properties.
// Specified with no engine user named.
void LockModuleFiles(Ptr<Agent>& agent);
// Specified with no engine user named.
void UnlockModuleFiles(Ptr<Agent>& agent);

}  // namespace AgentModules
