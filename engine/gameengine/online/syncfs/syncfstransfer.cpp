// SyncFs::CopyResource and SyncFs::DeleteResource.
#include "gameengine/online/syncfs/syncfstransfer.h"

#include "gameengine/core/log/log.h"
#include "gameengine/render/engine/resourceunload.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"

namespace SyncFs {

// Copies, moves and deletes single resources between concrete locations, holding the streams and
// location references only for the length of one call. A copy counts as done only when the number
// of bytes copied and committed equals the source's size, and a move deletes its source only after
// that. Deletion also tries to unload the engine's object of the same name.
bool CopyResource(Ptr<ResourceConcreteLocation> source, Symbol sourceName,
                  Ptr<ResourceConcreteLocation> destination, String destinationName, bool move) {
    bool copied = false;
    Ptr<DataStream> input;
    if (source && destination) input = source->OpenStream(sourceName, kResourceStreamRead, 0);
    if (input) {
        Ptr<DataStream> output =
            ResourceConcreteLocation::OpenResource(destination.get(), destinationName, kResourceStreamWrite);
        if (output) {
            const uint64_t size = input->GetSize();
            // An empty source copies nothing; committing makes the empty destination.
            copied = size == 0 ? output->Commit() : DataStream::CopyAllAndCommit(input, output) == size;
            if (!copied)
                EngineLog("SyncFs", "copy to \"%s\" failed while written%s", destinationName.c_str(),
                          move ? "; the source is kept" : "");
            // The output is dropped before the source is touched, so a move deletes nothing while
            // the destination is still being written.
            output.Clear();
        }
    }
    if (copied && move) {
        // The source stream closes before its resource goes.
        input.Clear();
        source->DeleteResource(sourceName);
    }
    input.Clear();
    source.Clear();
    destination.Clear();
    return copied;
}

void DeleteResource(Ptr<ResourceConcreteLocation> location, String name) {
    const Symbol symbol(name);
    if (location && location->HasResource(symbol)) location->DeleteResource(symbol);
    // Runs even when the location lacks the resource, since an object of that name may still be
    // loaded.
    UnloadResourceIfPossible(String(name));
    location.Clear();
    name = String();
}

}  // namespace SyncFs
