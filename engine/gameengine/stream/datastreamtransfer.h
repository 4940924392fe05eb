// Result codes of every stream transfer and I/O job, and the handle an
// asynchronous read, write or copy returns.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobhandle.h"

struct DataStreamOp;

// The job results the I/O jobs set. A job whose dependency failed takes
// that dependency's code without running.
enum DataStreamTransferResult : int32_t {
    eDataStreamTransfer_Pending = eJobResult_Pending,
    eDataStreamTransfer_Ok = eJobResult_Ok,
    eDataStreamTransfer_Cancelled = eJobResult_Cancelled,
    eDataStreamTransfer_Failed = eJobResult_Failed,      // the transfer, codec or delete failed
    eDataStreamTransfer_NoBuffer = eJobResult_NoMemory,  // a buffer could not be allocated
};

// The job of an asynchronous transfer: its result data is the job's own copy
// of the op (mDone, and mpBuffer when the job allocated it), valid once the
// handle is complete. A buffer the job allocated lives until the job's last
// handle is released.
using DataStreamTransferHandle = JobHandle<DataStreamOp>;
