// Resource streams: opening the stream of a named resource for the areas
// below the location tree, through the opener the resource area installs.
#include "gameengine/stream/resourcestreams.h"

#include <atomic>

namespace {

std::atomic<const ResourceStreamOpener*> gpOpener{nullptr};

}  // namespace

namespace ResourceStreams {

void Install(const ResourceStreamOpener& opener) { gpOpener.store(&opener, std::memory_order_release); }

Ptr<DataStream> OpenByName(Symbol name, bool* found) {
    *found = false;
    const ResourceStreamOpener* opener = gpOpener.load(std::memory_order_acquire);
    return opener && opener->mpOpenByName ? opener->mpOpenByName(name, found) : Ptr<DataStream>();
}

Ptr<DataStream> OpenAt(const ResourceAddressString& address, int32_t mode, bool* found) {
    *found = false;
    const ResourceStreamOpener* opener = gpOpener.load(std::memory_order_acquire);
    return opener && opener->mpOpenAt ? opener->mpOpenAt(address, mode, found) : Ptr<DataStream>();
}

}  // namespace ResourceStreams
