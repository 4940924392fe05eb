// GPU layer: the null device, which draws nothing and records every call.
#pragma once

#include <memory>
#include <string>

#include "platform/gpu/device.h"

namespace gpu {

struct CallRecording;

// Reached from a device made by CreateNullDevice. Every device and context call
// appends one line to the call log ("Draw 3 0", "SetShader pixel Shader#7");
// objects are named by kind and id; data written through maps, updates and
// initial data is logged by its CRC-32, so a golden text pins what was written.
class NullDevice {
public:
    // The null device behind `device`, or null for any other device.
    static NullDevice* From(Device* device);

    // The log so far, leaving it empty.
    virtual std::string TakeCallLog() = 0;

    // Starts a recording of the calls from now on (dropping one under way): each
    // call with its arguments and the bytes it hands the device, to be replayed
    // on another device (see callrecording.h). The recording is shared with the
    // caller, so it outlives the device; every present marks it.
    virtual std::shared_ptr<CallRecording> StartRecording() = 0;
    // Marks the recording here (the start of a frame, say).
    virtual void MarkRecording() = 0;
    // The recording so far, ending it; null when none was started.
    virtual std::shared_ptr<CallRecording> TakeRecording() = 0;

protected:
    ~NullDevice() = default;
};

// CRC-32 (IEEE) of bytes, as the call log prints it.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace gpu
