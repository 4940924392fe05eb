// DeleteJob: the I/O job that deletes a resource of a concrete location.
#include "gameengine/resource/locations/deletejob.h"

#include "gameengine/core/text/symbol.h"

QV_DEFINE_SIZE_CLASS_ALLOCATION(DeleteJob)

DeleteJob::DeleteJob(const DeleteJobRequest& request, int32_t flags)
    : DataStreamIOJob(eJobQueue_Default, JobPriority{request.mPriority, request.mDeadline, 0}, flags),
      mRequest(request) {}

DeleteJob::~DeleteJob() = default;

// Flow: a location that takes over the request through QueryLocationFlag supplies its own handle,
// and only otherwise is a DeleteJob queued.
JobHandleBase DeleteJob::Create(const DeleteJobRequest& request, int32_t flags) {
    // The failed handle is already complete, so a caller can wait on it as on a submitted job, and
    // Run can use the location without a null test.
    if (!request.mpLocation) return JobScheduler::GetCompletedHandle(eJobResult_Failed);
    JobHandleBase own;
    if (request.mpLocation->QueryLocationFlag(request, &own)) return own;
    return SubmitIOJob(new DeleteJob(request, flags), nullptr);
}

Job* DeleteJob::Run(JobWorker*) {
    SetResult(mRequest.mpLocation->DeleteResource(Symbol(mRequest.mName)) ? eJobResult_Ok
                                                                          : eJobResult_Failed);
    return nullptr;
}
