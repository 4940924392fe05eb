// The mesh object's test doubles' entries: replacements for the steps it
// starts itself, the recorder of its draws and dispatches, and the effect
// cache's entries it uses.
#pragma once

#include <cstdint>

struct GFXDispatch;
struct GFXDrawCall;
class JobHandleBase;
struct K7EffectCacheProgram;
struct K7EffectFeatures;
class RenderFrame;
class RenderObjectJobList;
class RenderObject_Mesh;
class RenderView;

// Replacements for what the object starts itself, for tests only: the
// bounds job of PrepareDrawJobs (with its cull flag; null: the object's
// LaunchBoundsJob) and a step after the batch parameters of a rebuild (null: none).
struct MeshDrawHooks {
    void (*mpLaunchBoundsJob)(RenderObject_Mesh* mesh, RenderObjectJobList* jobList, bool cull) = nullptr;
    void (*mpBuildBatchParameters)(RenderObject_Mesh* mesh) = nullptr;
};

// Where the mesh's draws and compute dispatches go. Without a recorder a
// draw goes into the view's pass (RenderView::AddDrawCallToPass), only when
// it has a program, and a dispatch into the frame's compute list; tests
// record them, program or not, with the program slot and the feature word
// each program was chosen with. AddDraw
// answers the recorded copy (or null), which the draw code then completes
// in place: program, render-state changes and sort key.
class MeshDrawRecorder {
public:
    virtual ~MeshDrawRecorder() = default;
    virtual GFXDrawCall* AddDraw(RenderView* view, int32_t pass, int32_t slot, uint32_t features,
                                 const GFXDrawCall& draw) = 0;
    virtual GFXDispatch* AddDispatch(RenderView* view, int32_t slot, const GFXDispatch& dispatch) = 0;
};

// The effect cache's entries the mesh uses, replaceable (a test-only hook)
// so that the recorded work can be checked without programs. By default the
// engine's cache (null and false without one).
struct MeshEffectHooks {
    K7EffectCacheProgram* (*mpGetProgramByType)(RenderFrame* frame, int32_t type, const char* name) = nullptr;
    bool (*mpPreloadEffect)(int32_t type, const K7EffectFeatures& features, uint64_t materialKey,
                            JobHandleBase* handle) = nullptr;
};
