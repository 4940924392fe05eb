// Archives: opening and reading 1 KiB of 10,000 small entries in random
// order through an archive location against the same bytes in 10,000 loose
// files of a folder location; and extracting every entry of a 256 MiB
// archive against reading the container's whole range and against inflating
// its chunks straight from the file. The data is made in a temporary folder
// when the program starts and removed when it ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/archives/qvarchivebuilder.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/datastreamfile.h"
#include "platform/os/file.h"
#include "stream/chunkcorpus.h"

namespace {

// Each entry holds twice what one read takes, so a timed step touches only the first half of a
// 2,048-byte entry.
constexpr int32_t kSmallEntries = 10000;
constexpr uint32_t kSmallEntryBytes = 2048;
constexpr uint32_t kSmallRead = 1024;
// The printed storage ratio and the benchmark names take 256 MiB as given, so the product of this
// count and kLargeEntryBytes has to stay 256 MiB.
constexpr int32_t kLargeEntries = 256;
constexpr uint32_t kLargeEntryBytes = 0x100000;  // 256 entries of 1 MiB
constexpr uint32_t kLargeRead = 0x100000;

// Being noreturn, it lets callers use a pointer or result straight after the check that calls it.
[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "archive bench: %s\n", what);
    std::exit(1);
}

// Zero padding makes each name 13 characters long for indices up to 99999: 7 gives
// "res_00007.dat". The computation of largeDataStart depends on this equal length, since it
// multiplies the length of one name by the entry count.
std::string EntryName(int32_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "res_%05d.dat", i);
    return name;
}

// Fills the buffer in pieces of at most 64 KiB, the kind of data cycling through five values. A
// 2,048-byte entry is one piece of kind i % 5; a 1 MiB entry is 16 pieces, so entry 3 runs through
// kinds 3, 4, 0, 1 and so on. The generator is passed by reference and its state carries over, so
// the bytes depend on the order of the calls as well as on the arguments.
std::vector<uint8_t> Content(uint32_t size, int32_t i, std::mt19937& rng) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t at = 0; at < size; at += 0x10000)
        FillChunk(bytes.data() + at, std::min<uint32_t>(0x10000, size - at), int((i + at / 0x10000) % 5),
                  rng);
    return bytes;
}

// Returns the size the builder reports, where 0 means failure. Any failure, including that of the
// final commit, ends the program, so a caller never sees a 0.
uint64_t WriteArchiveFile(const std::string& path, const std::vector<QVArchiveSource>& sources) {
    Ptr<DataStream> out = DataStreamFile_Linux::Open(String(path.c_str()), kFileStreamRead | kFileStreamWrite,
                                                     eFileStream_CreateOrReplace);
    if (!out) Die("cannot write an archive");
    const uint64_t size =
        QVArchiveBuilder::Create(out, sources.data(), int32_t(sources.size()), QVArchiveBuildOptions());
    if (size == 0 || !out->Commit()) Die("cannot build an archive");
    return size;
}

// A short read counts as a failure, so callers must not ask for bytes past the end. The stream
// must not be null, and the buffer must hold at least size bytes.
bool ReadInto(const Ptr<DataStream>& stream, uint64_t offset, uint8_t* buffer, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mOffset = offset;
    return stream->Read(op) && op.mDone == size;
}

// Everything the benchmarks share, built once by Get(). The constructor starts the engine
// services, writes the files and only then opens the archives over them; the destructor goes the
// other way.
struct Fixture {
    std::string root;
    // Random access.
    Ptr<ResourceConcreteLocation> loose;
    Ptr<ResourceConcreteLocation> smallArchive;
    std::vector<Symbol> order;  // every small entry once, shuffled
    // Extraction.
    std::string largePath;
    Ptr<QVArchive2> largeArchive;
    // Names sorted by the offset of their data, so that extraction moves forward through the
    // archive as the two baselines do.
    std::vector<Symbol> largeInDataOrder;
    // An offset into the container's unpacked contents, not into the file on disk. For 256 entries
    // with 13-character names, each with one more byte, it is 12 + 7168 + 3584 = 10764.
    uint64_t largeDataStart = 0;

    Fixture() {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        // The operands run left to right, so the scheduler is started only once the heap exists.
        if (!AsyncHeap::Create() || !JobScheduler::Initialize()) Die("no job scheduler");
        Codec::Initialize();
        if (!DataStreamContainerCache::Initialize()) Die("no chunk cache");
        InitializeAddressInterning();
        ResourceCreateRootLocation();

        // The process id keeps runs that overlap in separate folders; the removal that follows
        // clears what an earlier process with the same id may have left.
        root = os::GetTempFolder() + "/qvarch-bench-" + std::to_string(::getpid());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/loose");
        std::filesystem::create_directories(root + "/archives");
        // One generator with a fixed seed feeds the small entries, the shuffle and the large
        // entries, in that order. Another draw anywhere changes all the data made after it.
        std::mt19937 rng(2024);

        for (int32_t i = 0; i < kSmallEntries; ++i) {
            const std::vector<uint8_t> bytes = Content(kSmallEntryBytes, i, rng);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before the folder is packed below.
            std::ofstream(root + "/loose/" + EntryName(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            order.push_back(Symbol(EntryName(i).c_str()));
        }
        std::shuffle(order.begin(), order.end(), rng);
        loose = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Loose>/"),
                                                                  String((root + "/loose/").c_str()), false);
        Ptr<ResourceConcreteLocation> archives = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<Archives>/"), String((root + "/archives/").c_str()), false);
        {
            Ptr<DataStream> out =
                DataStreamFile_Linux::Open(String((root + "/archives/small.qvarch2").c_str()),
                                           kFileStreamRead | kFileStreamWrite, eFileStream_CreateOrReplace);
            // Packs the very files that the loose location serves, so both sides of the
            // small-entry comparison read the same bytes.
            if (!out ||
                QVArchiveBuilder::CreateFromFolder(out, String((root + "/loose/").c_str()),
                                                   QVArchiveBuildOptions()) == 0 ||
                !out->Commit())
                Die("cannot pack the small entries");
        }
        {
            // The sources hold all 256 memory streams until the archive is written, so the whole
            // 256 MiB is in memory at once; the block lets it go before anything is timed.
            std::vector<QVArchiveSource> sources;
            for (int32_t i = 0; i < kLargeEntries; ++i) {
                const std::vector<uint8_t> bytes = Content(kLargeEntryBytes, i, rng);
                Ptr<DataStream> s =
                    DataStreamFactory::CreateMemoryStream(Symbol(EntryName(i).c_str()), nullptr);
                DataStreamOp op;
                // The same field is the destination in ReadInto and the source here, hence the
                // cast.
                op.mpBuffer = const_cast<uint8_t*>(bytes.data());
                op.mSize = kLargeEntryBytes;
                if (!s->Write(op)) Die("no memory for the large entries");
                sources.push_back(QVArchiveSource{String(EntryName(i).c_str()), s});
            }
            largePath = root + "/archives/large.qvarch2";
            const uint64_t size = WriteArchiveFile(largePath, sources);
            std::fprintf(stderr, "archive bench: 256 MiB archive stored in %.1f MiB (%.1f%%)\n",
                         double(size) / 1048576.0, 100.0 * double(size) / (256.0 * 1048576.0));
        }
        // Must come after both archive files are written and before they are opened by name: the
        // archives location was created while its folder was still empty.
        ResourceDirectory::RefreshAll();

        smallArchive = ResourceLocation_QVArchive::Create(
            Symbol("<Small>/"), archives->OpenStream(Symbol("small.qvarch2"), kResourceStreamRead, 0),
            eArchiveCache_None, ResourceAddress());
        Ptr<ResourceConcreteLocation> large = ResourceLocation_QVArchive::Create(
            Symbol("<Large>/"), archives->OpenStream(Symbol("large.qvarch2"), kResourceStreamRead, 0),
            eArchiveCache_None, ResourceAddress());
        smallArchive->Activate();
        large->Activate();
        largeArchive = ResourceLocation_QVArchive::GetArchive(large.get());
        // Checked once here, after activation, so that a bad archive stops the program before any
        // benchmark runs on it.
        if (!largeArchive || largeArchive->GetEntryCount() != uint32_t(kLargeEntries) ||
            !smallArchive->HasResource(order.front()))
            Die("the archives do not open");
        std::vector<std::pair<uint64_t, Symbol>> byOffset;
        for (int32_t i = 0; i < kLargeEntries; ++i) {
            const Symbol name(EntryName(i).c_str());
            uint64_t size = 0, offset = 0;
            largeArchive->GetResourceInfo(name, &size, &offset);
            byOffset.push_back({offset, name});
        }
        std::sort(byOffset.begin(), byOffset.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [offset, name] : byOffset)
            largeInDataOrder.push_back(name);
        // The data section starts after the tables: header, records, names.
        largeDataStart = 12 + 28ull * kLargeEntries + uint64_t(kLargeEntries) * (EntryName(0).size() + 1);
    }
    ~Fixture() {
        // The pointers are dropped before the locations are shut down, and the files go last, when
        // the fixture no longer holds them. The error_code overload keeps a failed removal from
        // throwing out of the destructor.
        largeArchive = nullptr;
        smallArchive = nullptr;
        loose = nullptr;
        ResourceShutdownLocations();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Built on the first call. The benchmarks call it ahead of their timing loops, so the set-up is
// not measured.
Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

// One open and one 1 KiB read per iteration, the entries in shuffled order.
void OpenAndRead(benchmark::State& state, ResourceConcreteLocation* location) {
    const Fixture& f = Get();
    uint8_t buffer[kSmallRead];
    // Starts from the first shuffled name in each run. After index 9999 it wraps to 0, so longer
    // runs open the same entries again.
    size_t next = 0;
    for (auto _ : state) {
        // The stream lives for one iteration, so releasing it is part of the measured time.
        Ptr<DataStream> stream = location->OpenStream(f.order[next], kResourceStreamRead, 0);
        if (!stream || !ReadInto(stream, 0, buffer, kSmallRead)) {
            state.SkipWithError("open or read");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        next = next + 1 == f.order.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Baseline: the loose files through a folder location.
void BM_SmallEntries_LooseFiles(benchmark::State& state) { OpenAndRead(state, Get().loose.get()); }
BENCHMARK(BM_SmallEntries_LooseFiles)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SmallEntries_Archive(benchmark::State& state) { OpenAndRead(state, Get().smallArchive.get()); }
BENCHMARK(BM_SmallEntries_Archive)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Baseline: every chunk of the large archive's file read and inflated in
// turn on this thread, with no jobs and no chunk cache.
void BM_Extract256MiB_InflateChunks(benchmark::State& state) {
    const Fixture& f = Get();
    const int fd = os::FileOpen(f.largePath.c_str(), os::kFileAccessRead, os::kFileOpenExisting);
    if (fd == os::kInvalidFile) {
        state.SkipWithError("open");
        return;
    }
    uint32_t head[3];
    size_t done = 0;
    os::FileReadAt(fd, head, sizeof head, 0, &done);
    // The header gives the unpacked chunk size and the chunk count. The table at byte 12 has one
    // offset more than there are chunks, so that the last chunk has an end too.
    const uint32_t window = head[1], count = head[2];
    std::vector<uint64_t> offsets(count + 1);
    os::FileReadAt(fd, offsets.data(), 8 * offsets.size(), 12, &done);
    std::vector<uint8_t> stored(window), plain(window);
    for (auto _ : state) {
        for (uint32_t c = 0; c < count; ++c) {
            // A chunk's stored size is the gap to the next offset: offsets 100, 400 and 1000 would
            // give chunks of 300 and 600 bytes.
            const uint32_t n = uint32_t(offsets[c + 1] - offsets[c]);
            if (!os::FileReadAt(fd, stored.data(), n, offsets[c], &done) || done != n) {
                state.SkipWithError("read");
                break;
            }
            // A chunk stored at the full window size is held uncompressed and is only copied.
            if (n == window)
                std::memcpy(plain.data(), stored.data(), n);
            else if (!Codec::InflateChunk(plain.data(), window, stored.data(), n))
                state.SkipWithError("inflate");
        }
        benchmark::DoNotOptimize(plain.data());
    }
    os::FileClose(fd);
    // Counts whole windows, the tables at the front included, so the total is somewhat more than
    // the 256 MiB of entry data.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window) * count);
}
BENCHMARK(BM_Extract256MiB_InflateChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Baseline: the container's view of the whole data range, read front to back
// in 1 MiB reads (chunks decode on the workers).
void BM_Extract256MiB_ContainerRange(benchmark::State& state) {
    const Fixture& f = Get();
    Ptr<DataStream> file =
        DataStreamFile_Linux::Open(String(f.largePath.c_str()), kFileStreamRead, eFileStream_OpenExisting);
    Ptr<DataStream> container;
    if (!file || !DataStreamContainer::Open(&container, file, 0)) {
        state.SkipWithError("open");
        return;
    }
    // Leaves out the tables, so this side reads just the bytes of the entries.
    Ptr<DataStream> data =
        container->CreateSubStream(f.largeDataStart, uint64_t(kLargeEntries) * kLargeEntryBytes);
    std::vector<uint8_t> buffer(kLargeRead);
    for (auto _ : state) {
        // Makes 256 reads with no shorter one at the end, which holds only while kLargeRead
        // divides the total evenly.
        for (uint64_t at = 0; at < uint64_t(kLargeEntries) * kLargeEntryBytes; at += kLargeRead)
            if (!ReadInto(data, at, buffer.data(), kLargeRead)) {
                state.SkipWithError("read");
                break;
            }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLargeEntries * int64_t(kLargeEntryBytes));
}
// Wall time is what counts here, as the CPU time of this thread would miss the decoding done on
// the workers.
BENCHMARK(BM_Extract256MiB_ContainerRange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every entry opened through the archive in data order and read whole.
void BM_Extract256MiB_ArchiveEntries(benchmark::State& state) {
    Fixture& f = Get();
    std::vector<uint8_t> buffer(kLargeRead);
    for (auto _ : state) {
        for (Symbol name : f.largeInDataOrder) {
            Ptr<DataStream> entry = f.largeArchive->OpenResource(name);
            const uint64_t size = entry ? entry->GetSize() : 0;
            // One read covers a 1 MiB entry. The minimum trims the last read of other sizes, 1.5
            // MiB being read as 1 MiB and then 0.5, because ReadInto rejects a short read.
            for (uint64_t at = 0; at < size; at += kLargeRead)
                if (!ReadInto(entry, at, buffer.data(),
                              uint32_t(std::min<uint64_t>(kLargeRead, size - at)))) {
                    state.SkipWithError("read");
                    break;
                }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLargeEntries * int64_t(kLargeEntryBytes));
}
BENCHMARK(BM_Extract256MiB_ArchiveEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
