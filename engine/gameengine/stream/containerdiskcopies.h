// ContainerDiskCopies: what a compressed container asks of the disk cache
// that keeps copies of containers on disk. The resource area's
// ContainerDiskCache installs itself while it exists.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/stream/datastream.h"

class DataStreamContainerImpl;

// What a container registers: the stream it was opened on, under its address.
struct ContainerDiskCacheRequest {
    ResourceAddress mSourceAddress;
    Ptr<DataStream> mpSource;
    int32_t mMode = 2;  // 1: within the next Update; 2: in the background
};

class ContainerDiskCopies {
public:
    // The installed disk cache, or null (no cache modes then).
    static ContainerDiskCopies* Get();
    static void Install(ContainerDiskCopies* copies);

    // Queues a copy of the container's source; false when it cannot be made.
    virtual bool Request(DataStreamContainerImpl* impl, const ContainerDiskCacheRequest& request) = 0;
    // Removes every request of the container; it reads its opening source again.
    virtual void RemoveRequest(DataStreamContainerImpl* impl) = 0;
    virtual bool IsWaiting(const DataStreamContainerImpl* impl) const = 0;
    virtual void MakeSynchronous(const DataStreamContainerImpl* impl) = 0;
    // The last view of the container closed.
    virtual void CloseContainer(DataStreamContainerImpl* impl) = 0;

protected:
    ~ContainerDiskCopies() = default;
};
