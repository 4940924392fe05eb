// QVArchiveBuilder: writes resource archives (versions 0, 1 and 2) inside a
// compressed container, from named streams or from the files of a folder.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/stream/datastream.h"

class JobWorker;

struct QVArchiveSource {
    String mName;
    Ptr<DataStream> mpStream;  // the entry is its whole content
};

struct QVArchiveBuildOptions {
    int32_t mVersion = 2;
    uint32_t mOption = 0;  // versions 0 and 1 store it; the reader refuses above 15
    // Version 0 only: entries stay in the order given instead of by name
    // symbol (the reader sorts them).
    bool mbUnsorted = false;
    // The container around the archive.
    uint32_t mCompressionType = 0;
    uint32_t mWindow = 0x10000;
    bool mbCompress = true;
};

namespace QVArchiveBuilder {

// Writes the archive's own bytes (no container) at offset 0 of `out`.
// Names must be unique without letter case, not empty, at most 0xFFFF bytes
// and hold no NUL; entries are below 4 GiB. Versions 1 and 2 sort the
// entries by name symbol and place names on 64 KiB pages that no name
// crosses; version 0 writes length-prefixed names. False (logged) on a bad
// name, an unreadable source or a failed write.
bool WriteArchive(const Ptr<DataStream>& out, const QVArchiveSource* sources, int32_t count,
                  const QVArchiveBuildOptions& options);

// The archive written into a container at offset 0 of `destination`; the
// container's size, 0 (logged) on failure. Nothing is committed: a file
// destination is the caller's to commit.
uint64_t Create(const Ptr<DataStream>& destination, const QVArchiveSource* sources, int32_t count,
                const QVArchiveBuildOptions& options, JobWorker* worker = nullptr);

// The same over every regular file below `folder`, at any depth, each
// stored under its file name alone. False (0, logged) without writing when
// two files share a name without letter case, or an entry cannot be packed:
// a link to a folder, a link to no regular file, anything else that is not
// a regular file, or what cannot be read.
uint64_t CreateFromFolder(const Ptr<DataStream>& destination, const String& folder,
                          const QVArchiveBuildOptions& options, JobWorker* worker = nullptr);

}  // namespace QVArchiveBuilder
