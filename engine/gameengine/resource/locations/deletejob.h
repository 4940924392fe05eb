// DeleteJob: the I/O job that deletes a resource of a concrete location.
#pragma once

#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/iojobs.h"

struct DeleteJobRequest {
    Ptr<ResourceConcreteLocation> mpLocation;
    String mName;
    DataStreamPriority mPriority = eDataStreamPriority_Normal;
    float mDeadline = 0.0f;
};

// Deletes a resource of a concrete location.
class DeleteJob final : public DataStreamIOJob {
public:
    DeleteJob(const DeleteJobRequest& request, int32_t flags);
    ~DeleteJob() override;

    static JobHandleBase Create(const DeleteJobRequest& request, int32_t flags);

    Job* Run(JobWorker* worker) override;
    void* GetResultData() override { return &mRequest; }
    DataStreamJobBuffer GetOutput() override { return {}; }

    QV_POOLED_ALLOCATION();

private:
    DeleteJobRequest mRequest;
};
