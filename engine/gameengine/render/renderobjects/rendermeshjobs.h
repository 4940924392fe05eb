// The mesh render object's skeleton job: made on the frame heap by the
// bounds launch, it brings the skeleton's pose and the skeleton bounds up
// to date on a worker.
#pragma once

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/render/renderobjects/rendermesh.h"

class RenderObject_Mesh::SkeletonAnimationJob final : public Job {
public:
    SkeletonAnimationJob(RenderObject_Mesh* mesh, bool cull)
        : Job(eJobQueue_Default, JobPriority::Now(), eJobFlag_NotRefCounted), mpMesh(mesh), mbCull(cull) {}
    // UpdateBoundsFromRoot on the captured object with the captured flag;
    // the result word is then 0.
    Job* Run(JobWorker*) override {
        mpMesh->UpdateBoundsFromRoot(mbCull);
        SetResult(eJobResult_Ok);
        return nullptr;
    }

    // Test double's entry: the engine never asks; tests read the job's mesh.
    RenderObject_Mesh* GetMesh() const { return mpMesh; }
    // Test double's entry: the engine never asks; tests read whether the job culls.
    bool IsCulling() const { return mbCull; }

private:
    RenderObject_Mesh* mpMesh;
    bool mbCull;
};
