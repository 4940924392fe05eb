// qvarch-pack: packs the files of a folder tree into a resource archive
// under their file names, lists an archive's entries and extracts them back
// into a folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/toolusage.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/archives/qvarchive2.h"
#include "gameengine/resource/archives/qvarchivebuilder.h"
#include "gameengine/resource/tree/resourcedirectorylinux.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/datastreamfile.h"
#include "platform/os/file.h"

namespace {

constexpr char kUsage[] =
    "usage: qvarch-pack SRC_FOLDER OUT.qvarch2 [--version 0|1|2]\n"
    "       qvarch-pack --list ARCHIVE\n"
    "       qvarch-pack --extract ARCHIVE OUT_FOLDER\n"
    "       qvarch-pack --help\n";

// Returns the exit code 1, so that a caller can print and leave with "return Fail(...)". Both
// strings are passed to printf even when the format uses one; surplus arguments are ignored, but a
// format must not ask for more than two strings.
int Fail(const char* format, const char* a, const char* b = "") {
    std::fprintf(stderr, "qvarch-pack: ");
    std::fprintf(stderr, format, a, b);
    std::fprintf(stderr, "\n");
    return 1;
}

// The same message for functions that return bool, such as ReadListing, whose callers then return
// 1 without printing again.
bool Refuse(const char* format, const char* a, const char* b = "") {
    Fail(format, a, b);
    return false;
}

// The || stops at the first failure, so the job scheduler is not started without the heap, nor the
// codecs and the container cache without the scheduler.
bool StartEngine() {
    Thread::InitMainThread();
    Memory::InitializeAllocators();
    if (!AsyncHeap::Create() || !JobScheduler::Initialize()) return false;
    Codec::Initialize();
    return DataStreamContainerCache::Initialize();
}

// Takes down the cache before the scheduler, the reverse of the order in which StartEngine brought
// them up.
void StopEngine() {
    DataStreamContainerCache::Shutdown();
    JobScheduler::Shutdown();
}

// Makes a prefix that a file name can be appended to: "out" becomes "out/", and "out/" stays as it
// is. The empty test comes first so that back() is not asked of an empty string.
String WithSlash(const char* folder) {
    String path(folder);
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

int Pack(const char* source, const char* output, int32_t version) {
    os::FileAttributes attributes;
    if (!os::GetFileAttributes(source, &attributes) || !attributes.isDirectory)
        return Fail("\"%s\" is not a folder", source);
    // Written beside the old file, which it replaces only when complete.
    Ptr<DataStream> out = DataStreamFile_Linux::Open(String(output), kFileStreamRead | kFileStreamWrite,
                                                     eFileStream_CreateOrReplace);
    if (!out) return Fail("cannot write \"%s\"", output);
    QVArchiveBuildOptions options;
    options.mVersion = version;
    const uint64_t size = QVArchiveBuilder::CreateFromFolder(out, WithSlash(source), options);
    // A size of 0 is how the builder reports failure. Returning here skips Commit, so the
    // unfinished archive is not put in place of the old one.
    if (size == 0) return Fail("could not pack \"%s\" into \"%s\"", source, output);
    if (!out->Commit()) return Fail("could not put \"%s\" in place", output);
    std::printf("qvarch-pack: wrote %s (%llu bytes, version %d)\n", output, (unsigned long long)size,
                version);
    return 0;
}

// names[i] and sizes[i] belong to the same entry, so the two lists must grow together. The archive
// is kept as well, so that Extract reads from the one whose names were checked.
struct Listing {
    Ptr<QVArchive2> archive;
    std::vector<String> names;
    std::vector<uint64_t> sizes;
};

// Every entry by name, or a message on stderr and false.
bool ReadListing(const char* path, Listing* listing) {
    Ptr<DataStream> file =
        DataStreamFile_Linux::Open(String(path), kFileStreamRead, eFileStream_OpenExisting);
    if (!file) return Refuse("cannot open \"%s\"", path);
    listing->archive = QVArchive2::Create(file, ResourceAddress());
    QVArchive2* archive = listing->archive.get();
    if (!archive || !archive->IsOpen()) return Refuse("\"%s\" is not a readable archive", path);
    // A set holds each name once, so names that occur twice show up as a shortfall in the count
    // below.
    Set<String> names;
    if (!archive->GetResourceNames(names, nullptr)) return Refuse("the names of \"%s\" cannot be read", path);
    for (const String& name : names) {
        uint64_t size = 0;
        // A name must lead back to its own entry.
        if (name.empty() || !archive->GetResourceInfo(Symbol(name), &size, nullptr))
            return Refuse("\"%s\" holds a name that does not match its entry (\"%s\")", path, name.c_str());
        listing->names.push_back(name);
        listing->sizes.push_back(size);
    }
    // Each entry must have yielded its own name: an archive of 10 entries with 9 distinct names is
    // refused, where otherwise an entry would be left out of the listing without a word.
    if (listing->names.size() != archive->GetEntryCount())
        return Refuse("\"%s\" holds entries without readable names", path);
    return true;
}

int PrintContents(const char* path) {
    Listing listing;
    // The whole listing is read before the first line is printed, so a bad archive leaves standard
    // output empty.
    if (!ReadListing(path, &listing)) return 1;
    for (size_t i = 0; i < listing.names.size(); ++i)
        std::printf("%s\t%llu\n", listing.names[i].c_str(), (unsigned long long)listing.sizes[i]);
    return 0;
}

int Extract(const char* path, const char* folder) {
    Listing listing;
    if (!ReadListing(path, &listing)) return 1;
    const String target = WithSlash(folder);
    // Resource names are flat: one that would leave the folder refuses the
    // whole extraction before anything is written.
    for (const String& name : listing.names)
        if (!ResourceDirectory_Linux::IsAcceptableName(target, name))
            return Fail("\"%s\" holds the entry name \"%s\", which cannot be a file in the output folder",
                        path, name.c_str());
    // A false from CreateFolders is accepted if the path is there anyway.
    if (!os::CreateFolders(target.c_str()) && !os::PathExists(target.c_str()))
        return Fail("cannot make the folder \"%s\"", folder);
    for (size_t i = 0; i < listing.names.size(); ++i) {
        const String& name = listing.names[i];
        const String file = target + name;
        Ptr<DataStream> in = listing.archive->OpenResource(Symbol(name));
        Ptr<DataStream> out =
            DataStreamFile_Linux::Open(file, kFileStreamRead | kFileStreamWrite, eFileStream_CreateOrReplace);
        if (!in || !out) return Fail("cannot write \"%s\"", file.c_str());
        // For an entry of 0 bytes there is no count to go by, so the result of Commit decides. For
        // others the copied bytes must match the listed size: 900 of 1000 is a failure. Files
        // extracted before a failure stay in the folder.
        const bool written =
            listing.sizes[i] == 0 ? out->Commit() : DataStream::CopyAllAndCommit(in, out) == listing.sizes[i];
        if (!written) return Fail("the entry \"%s\" of \"%s\" cannot be read whole", name.c_str(), path);
    }
    std::printf("qvarch-pack: extracted %zu entries into %s\n", listing.names.size(), folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "qvarch-pack", kUsage,
                                      {{"--list", false}, {"--extract", false}, {"--version", true}});
    // An answer of 0 or more is the exit code of a command line already dealt with; a negative one
    // means to go on. NeedFiles below follows the same rule.
    if (line.Answer() >= 0) return line.Answer();
    const bool list = line.Has("--list"), extract = line.Has("--extract");
    const std::vector<std::string>& files = line.Files();
    if (list && extract) return line.Wrong("--list and --extract do not go together");
    if ((list || extract) && line.Has("--version"))
        return line.Wrong("--version is for packing only");
    if (const int answer = list      ? line.NeedFiles(1, "one archive to list is needed")
                           : extract ? line.NeedFiles(2, "an archive and an output folder are needed")
                                     : line.NeedFiles(2, "a source folder and an output archive are needed");
        answer >= 0)
        return answer;
    int32_t version = 2;
    if (const char* v = line.Value("--version")) {
        // v[1] is read only if v[0] is a digit from 0 to 2, so an empty value is refused without
        // reading past its end. "10" fails on its second character, and "1" gives '1' - '0', which
        // is 1.
        if (v[0] < '0' || v[0] > '2' || v[1] != '\0') return line.Wrong("the version \"%s\" is not 0, 1 or 2", v);
        version = v[0] - '0';
    }
    if (!StartEngine()) {
        std::fprintf(stderr, "qvarch-pack: the engine's memory and job scheduler could not start\n");
        return 1;
    }
    // The result is kept instead of returned so that StopEngine runs after failures too. The
    // streams and the archive are locals of these functions, so their references are gone before
    // the engine stops.
    const int result = list      ? PrintContents(files[0].c_str())
                       : extract ? Extract(files[0].c_str(), files[1].c_str())
                                 : Pack(files[0].c_str(), files[1].c_str(), version);
    StopEngine();
    return result;
}
