// GPU layer: a recording of device and context calls, and its replay on another device.
//
// The null device records, when asked (NullDevice::StartRecording), every call
// that passed the front's checks with its arguments and the bytes it hands the
// device: initial data, shader code, updates, and what was written through
// each map (the span of bytes that changed between Map and Unmap). Objects are
// named by the ids the null device gave them. A replayer issues the recorded
// calls again on any device (the GL device in the benchmark and the tests),
// creating each object anew and finding it by its recorded id; swap chains
// are made offscreen and their buffers take the recorded buffers' ids.
//
// Marks split a recording into spans (MarkFrame): the calls before a frame
// build the scene's resources, the frame's own calls can then be replayed
// again and again on the same objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/device.h"

namespace gpu {

class CallReplayer;

// One recorded call: issues itself on the replayer's device.
using RecordedCall = std::function<void(CallReplayer&)>;

struct CallRecording {
    std::vector<RecordedCall> calls;
    // Indices into calls where each mark was set, in order.
    std::vector<size_t> marks;
    // Bytes the recording holds (data it replays), for reports, and what it held at each mark.
    size_t dataBytes = 0;
    std::vector<size_t> markBytes;
};

class CallReplayer {
public:
    // Replays on `device` and its immediate context (both keep a reference of the replayer's).
    // Test double's entry: the engine never calls this; tests and the demo replay benchmark replay recordings.
    CallReplayer(Device* device, Context* context);
    ~CallReplayer();
    CallReplayer(const CallReplayer&) = delete;
    CallReplayer& operator=(const CallReplayer&) = delete;

    // Issues calls [begin, end) of the recording.
    // Test double's entry: the engine never calls this; tests and the demo replay benchmark replay recordings.
    void Run(const CallRecording& recording, size_t begin, size_t end);

    // The replayed object that had `id` when recorded (null when none is alive).
    Object* Find(uint32_t id) const;
    template <class T>
    T* As(uint32_t id) const {
        return static_cast<T*>(Find(id));
    }
    // Takes the reference `object` came with as the object of `id` (releasing one it replaces).
    void Adopt(uint32_t id, Object* object);
    // Releases the object of `id` (the recorded object's count reached 0).
    void Drop(uint32_t id);
    // Notes a replayed call that failed (its creation refused, a map refused).
    void Fail(const char* call);

    Device* GetDevice() const { return device_; }
    Context* GetContext() const { return context_; }
    // Calls that failed so far, and the first one's name.
    // Test double's entry: the engine never calls this; tests and the demo replay benchmark count the calls that failed.
    uint32_t GetFailureCount() const { return failures_; }
    // Test double's entry: the engine never calls this; tests and the demo replay benchmark name the first call that failed.
    const std::string& GetFirstFailure() const { return firstFailure_; }

private:
    Device* device_;
    Context* context_;
    std::unordered_map<uint32_t, Object*> objects_;
    uint32_t failures_ = 0;
    std::string firstFailure_;
};

}  // namespace gpu
