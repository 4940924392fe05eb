// Audio layer: sounds: WAV and Ogg opening, file callbacks, damaged files, failed reads, non-blocking
// and open-only opens, sync points, sub-sounds, streams, user PCM, release while playing, the memory
// pool and SDL output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "audiotestutil.h"
#include "gameengine/core/base/memory.h"
#include "platform/audio/decoder.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

using namespace audio;
using namespace audiotest;

namespace {

// In-memory files served through the file-system callbacks, with an optional gate that holds
// every read until it opens.
struct MemoryFiles {
    // Keyed by the name given to createSound. Open handles point at the vectors, so an entry must
    // stay in place and unchanged while its file is open.
    std::map<std::string, std::vector<uint8_t>> files;
    // Starts open, since most tests read without touching it. Reset holds readers and Set lets
    // them go on.
    os::Event gate{true, true};
    // Counts successful opens only; a name that is not found leaves it alone. Atomic, like the
    // others, because the loader thread runs the callbacks too.
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    // Reads of an open file from this one on answer 13 (a failed read); -1 never.
    std::atomic<int> failFromRead{-1};
};
// The file callbacks reach the files through this global. WithFiles sets it and clears it, so only
// one WithFiles can be in use at a time.
MemoryFiles* gFiles = nullptr;

struct OpenFile {
    // Not owned: points into MemoryFiles::files.
    const std::vector<uint8_t>* data;
    unsigned pos;
    // Counted per open file, and only while failFromRead is set.
    int reads;
};

// Looks the name up and hands out a new OpenFile, which FileClose deletes.
Result FileOpen(const char* name, unsigned* size, void** handle, void*) {
    auto it = gFiles->files.find(name);
    if (it == gFiles->files.end()) return kErrFileNotFound;
    // Counted past the lookup, so that each counted open has a handle that must be closed.
    ++gFiles->opens;
    *size = unsigned(it->second.size());
    *handle = new OpenFile{&it->second, 0, 0};
    return kOk;
}
Result FileClose(void* handle, void*) {
    ++gFiles->closes;
    delete static_cast<OpenFile*>(handle);
    return kOk;
}
// Copies what is left of the file, up to size. With 10 bytes left and 16 asked for, it delivers 10
// with kErrFileEof.
Result FileRead(void* handle, void* buffer, unsigned size, unsigned* read, void*) {
    // Blocks the calling thread while the gate is shut. A blocking open would hang the test
    // itself, so the gate is shut only around non-blocking opens.
    gFiles->gate.Wait();
    OpenFile* f = static_cast<OpenFile*>(handle);
    const int failFrom = gFiles->failFromRead.load();
    // Reads are numbered from 0: with failFrom at 1 the first read succeeds, and the second and
    // later ones fail. The short circuit leaves the count alone when no failure is wanted.
    if (failFrom >= 0 && f->reads++ >= failFrom) {
        *read = 0;
        return kErrFileBad;
    }
    // The comparison comes before the subtraction, as the position may lie past the end, where an
    // unsigned difference would wrap to a huge count.
    const unsigned have = f->pos < f->data->size() ? unsigned(f->data->size()) - f->pos : 0;
    *read = size < have ? size : have;
    // An empty file's vector may have a null data pointer, which memcpy must not be given.
    if (*read) std::memcpy(buffer, f->data->data() + f->pos, *read);
    // Moves by the size asked for, so after a short read the position lies past the end and the
    // next read finds nothing left.
    f->pos += size;
    // A read that ends exactly at the end of the file is still kOk; the one after it reports the
    // end.
    return *read < size ? kErrFileEof : kOk;
}
// Accepts positions past the end too; FileRead then delivers no bytes.
Result FileSeek(void* handle, unsigned pos, void*) {
    static_cast<OpenFile*>(handle)->pos = pos;
    return kOk;
}

// Points the system at the in-memory files for the length of a test. Declared after the system, it
// is destroyed first, so no read may still be running on the loader thread when the test ends.
class WithFiles {
public:
    explicit WithFiles(System* sys) {
        // Set before the callbacks are installed, because they use it without a null check.
        gFiles = &files;
        EXPECT_EQ(sys->setFileSystem(FileOpen, FileClose, FileRead, FileSeek, nullptr, nullptr, -1), kOk);
    }
    ~WithFiles() { gFiles = nullptr; }
    MemoryFiles files;
};

// Collects the layer's log lines while alive; lines may come from the loader thread.
class LogLines {
public:
    LogLines() {
        // The lines are static and outlive each object, so those of an earlier test are dropped
        // before the handler goes in.
        Clear();
        SetLogHandler(&LogLines::OnLine);
    }
    ~LogLines() { SetLogHandler(nullptr); }
    // True if a single line contains the text; a match does not span lines.
    bool Contains(const std::string& text) {
        std::lock_guard<std::mutex> hold(Lock());
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().clear();
    }

private:
    // The log handler is a plain function with no user argument, so the lock and the lines are
    // static and shared by all instances.
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    // To be used with Lock() held, as each caller here does.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void OnLine(const char* line) {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().emplace_back(line);
    }
};

TEST(AudioSound, WavOpensWithItsFormatAndLength) {
    OfflineSystem sys;
    WavOptions o;
    o.rate = 22050;
    o.channels = 2;
    // Interleaved stereo: 2 * 22050 samples make 22050 frames, which is one second at this rate.
    Sound s = sys.FromMemory(MakeWav(Constant(0.25f, 2 * 22050), o));
    unsigned ms = 0, pcm = 0;
    ASSERT_EQ(s.getLength(&ms, kTimeUnitMs), kOk);
    ASSERT_EQ(s.getLength(&pcm, kTimeUnitPcm), kOk);
    EXPECT_EQ(ms, 1000u);
    EXPECT_EQ(pcm, 22050u);
    SoundType type;
    int channels = 0, bits = 0;
    ASSERT_EQ(s.getFormat(&type, nullptr, &channels, &bits), kOk);
    EXPECT_EQ(type, kSoundTypeWav);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    OpenState state;
    ASSERT_EQ(s.getOpenState(&state), kOk);
    EXPECT_EQ(state, kOpenReady);
}

TEST(AudioSound, OggOpensAsSampleAndAsStreamWithTheSameSamples) {
    OfflineSystem sys;
    const std::string path = DataPath("tone.ogg");
    Sound sample, stream;
    ASSERT_EQ(sys->createSound(path.c_str(), kModeCreateCompressedSample, nullptr, &sample), kOk);
    ASSERT_EQ(sys->createStream(path.c_str(), kModeDefault, nullptr, &stream), kOk);
    unsigned a = 0, b = 0;
    ASSERT_EQ(sample.getLength(&a, kTimeUnitPcm), kOk);
    ASSERT_EQ(stream.getLength(&b, kTimeUnitPcm), kOk);
    EXPECT_EQ(a, 44100u);
    EXPECT_EQ(b, 44100u);
    SoundType type;
    int channels = 0;
    ASSERT_EQ(stream.getFormat(&type, nullptr, &channels, nullptr), kOk);
    EXPECT_EQ(type, kSoundTypeOggVorbis);
    EXPECT_EQ(channels, 2);

    Channel ch;
    ASSERT_EQ(sys->playSound(sample, ChannelGroup(), false, &ch), kOk);
    // 40000 output frames are about 0.83 s, less than the one-second file, so both renders stay
    // inside the tone.
    const std::vector<float> fromSample = sys.Render(40000);
    ASSERT_EQ(ch.stop(), kOk);
    ASSERT_EQ(sys->playSound(stream, ChannelGroup(), false, &ch), kOk);
    const std::vector<float> fromStream = sys.Render(40000);
    // The tone has a 16-bit amplitude of 12000, so its RMS is 12000 / 32768 / sqrt(2), about 0.26.
    EXPECT_NEAR(Rms(fromSample, 0), 12000.0 / 32768 / std::sqrt(2.0), 0.02);
    // The largest difference over all samples: a single bad block in the stream fails the test,
    // where an average could hide it.
    double maxDiff = 0;
    for (size_t i = 0; i < fromSample.size(); ++i)
        maxDiff = std::max(maxDiff, double(std::fabs(fromSample[i] - fromStream[i])));
    EXPECT_LT(maxDiff, 1e-4);
}

TEST(AudioSound, MissingFileIsNotFoundThroughEitherFileSystem) {
    OfflineSystem sys;
    Sound s;
    EXPECT_EQ(sys->createSound("/nonexistent/folder/missing.wav", kModeDefault, nullptr, &s),
              kErrFileNotFound);
    EXPECT_FALSE(s);
    // From here on names are looked up by FileOpen instead of the default file system.
    WithFiles fs(sys.sys);
    EXPECT_EQ(sys->createSound("1f/2e", kModeDefault, nullptr, &s), kErrFileNotFound);
    EXPECT_EQ(sys->createStream("1f/2e", kModeDefault, nullptr, &s), kErrFileNotFound);
}

TEST(AudioSound, DamagedFilesFailOrKeepWhatTheyHaveWithoutACrash) {
    OfflineSystem sys;
    WithFiles fs(sys.sys);
    MemoryFiles& files = fs.files;
    const std::vector<uint8_t> wav = MakeWav(Constant(0.5f, 4800));
    const std::vector<uint8_t> ogg = ReadFile(DataPath("tone.ogg"));
    ASSERT_FALSE(ogg.empty());
    // Half the bytes of 4800 16-bit frames leave somewhat under 2400 whole frames, which explains
    // the bounds checked below.
    files.files["wav/half"] = std::vector<uint8_t>(wav.begin(), wav.begin() + long(wav.size() / 2));
    // 30 bytes end inside the format chunk, which in a plain WAV runs to byte 36.
    files.files["wav/header"] = std::vector<uint8_t>(wav.begin(), wav.begin() + 30);
    files.files["ogg/half"] = std::vector<uint8_t>(ogg.begin(), ogg.begin() + long(ogg.size() / 2));
    // The first Ogg page takes 58 bytes, so 60 leave only two bytes of the second.
    files.files["ogg/header"] = std::vector<uint8_t>(ogg.begin(), ogg.begin() + 60);
    files.files["noise"] = std::vector<uint8_t>(500, 0x5A);
    files.files["empty"] = {};

    Sound s;
    ASSERT_EQ(sys->createSound("wav/half", kModeDefault, nullptr, &s), kOk);
    unsigned frames = 0;
    ASSERT_EQ(s.getLength(&frames, kTimeUnitPcm), kOk);
    EXPECT_LT(frames, 4800u);
    EXPECT_GT(frames, 2000u);
    Channel ch;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);
    // The length reported for the shortened file is exactly what plays.
    EXPECT_EQ(AudibleFrames(sys.Render(9600)), int(frames));

    EXPECT_EQ(sys->createSound("wav/header", kModeDefault, nullptr, &s), kErrFormat);
    EXPECT_EQ(sys->createSound("ogg/header", kModeDefault, nullptr, &s), kErrFormat);
    EXPECT_EQ(sys->createSound("noise", kModeDefault, nullptr, &s), kErrFormat);
    EXPECT_EQ(sys->createSound("empty", kModeDefault, nullptr, &s), kErrFormat);
    // Half an Ogg file decodes what is there.
    Result r = sys->createSound("ogg/half", kModeDefault, nullptr, &s);
    // Both outcomes are accepted: an open that succeeds has to survive being played, and one that
    // fails has to report kErrFormat.
    if (r == kOk) {
        ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);
        sys.Render(48000);
    } else {
        EXPECT_EQ(r, kErrFormat);
    }
    r = sys->createStream("ogg/half", kModeDefault, nullptr, &s);
    if (r == kOk) {
        ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);
        sys.Render(48000);
    }
}

// The comment header's lengths are checked against its own packet before
// the decoder sees them: one that runs past it (the fuzz target's finding,
// kept as damaged-comment.ogg, and a vendor length near 4 GB written into
// the tone) is refused, as a sound and as a stream, where the decoder
// wrote far outside its memory.
TEST(AudioSound, AnOggFileWhoseCommentLengthRunsPastItsPacketIsRefused) {
    OfflineSystem sys;
    WithFiles fs(sys.sys);
    std::vector<uint8_t> vendor = ReadFile(DataPath("tone.ogg"));
    ASSERT_GT(vendor.size(), 200u);
    // The identification header's page is 58 bytes; the comment packet
    // starts after the second page's header and segment table, its vendor
    // length after the packet type and "vorbis".
    const size_t page = 58;
    ASSERT_EQ(std::memcmp(vendor.data() + page, "OggS", 4), 0);
    // An Ogg page header has 27 bytes, the last of them the number of segments, followed by a
    // table with one byte per segment. The packet starts after that table.
    const size_t packet = page + 27 + vendor[page + 26];
    // Packet type 3 marks the comment header; this stops the test if the file's layout ever
    // differs.
    ASSERT_EQ(vendor[packet], 3);
    // Writes F0 FF FF FF, little-endian for 0xFFFFFFF0. The offset 7 skips the type byte and the
    // six letters of "vorbis".
    for (int i = 0; i < 4; ++i)
        vendor[packet + 7 + size_t(i)] = i == 0 ? 0xF0 : 0xFF;
    fs.files.files["ogg/vendor"] = vendor;
    fs.files.files["ogg/found"] = ReadFile(DataPath("damaged-comment.ogg"));
    // An empty file is refused with kErrFormat as well, so missing test data would otherwise pass
    // unnoticed.
    ASSERT_FALSE(fs.files.files["ogg/found"].empty());
    for (const char* name : {"ogg/vendor", "ogg/found"}) {
        SCOPED_TRACE(name);
        Sound s;
        EXPECT_EQ(sys->createSound(name, kModeDefault, nullptr, &s), kErrFormat);
        EXPECT_NE(sys->createStream(name, kModeDefault, nullptr, &s), kOk);
    }
}

// The middleware takes its memory from its one pool: opening an Ogg sound,
// comment-header check included, takes no block from the general heap.
TEST(AudioSound, OpeningAnOggTakesNothingOutsideThePool) {
    OfflineSystem sys;
    const std::vector<uint8_t> data = ReadFile(DataPath("tone.ogg"));
    ASSERT_FALSE(data.empty());
    Result result = kErrFormat;
    // The count is per thread, so allocations made by other threads do not disturb it.
    const uint64_t before = Memory::GetThreadAllocationCount();
    detail::VorbisStream* stream = detail::VorbisOpen(data.data(), data.size(), &result);
    // Taken before the assertions, which may allocate from the general heap themselves.
    const uint64_t after = Memory::GetThreadAllocationCount();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(detail::VorbisChannels(stream), 2);
    detail::VorbisClose(stream);
    EXPECT_EQ(after, before);
}

// Written by the open callback on the loader thread and polled by the tests, hence atomic. Tests
// set the count back to 0 before they open anything.
std::atomic<int> gOpened{0};
std::atomic<int> gOpenResult{-1};
Result OnOpened(Sound, Result result) {
    // Stored before the count goes up, so a test that sees the new count also reads the result
    // that belongs to it.
    gOpenResult = result;
    ++gOpened;
    return kOk;
}

TEST(AudioLoaderThreads, NonBlockingOpenAnswersNotReadyUntilItIsReady) {
    OfflineSystem sys;
    WithFiles fs(sys.sys);
    MemoryFiles& files = fs.files;
    files.files["a/b"] = MakeWav(Constant(0.5f, 4800));
    files.files["bad/format"] = std::vector<uint8_t>(200, 1);
    // Shut before the open, so the loader is held in its first read and the loading state can be
    // observed reliably.
    files.gate.Reset();
    gOpened = 0;
    CreateSoundExInfo ex;
    ex.nonBlockCallback = OnOpened;
    Sound s;
    ASSERT_EQ(sys->createSound("a/b", kModeNonBlocking | kModeCreateCompressedSample, &ex, &s), kOk);
    OpenState state;
    ASSERT_EQ(s.getOpenState(&state), kOk);
    EXPECT_EQ(state, kOpenLoading);
    unsigned length = 0;
    int subs = 0;
    Channel ch;
    // While loading, calls that need the sound's data answer kErrNotReady at once instead of
    // waiting.
    EXPECT_EQ(s.getLength(&length, kTimeUnitMs), kErrNotReady);
    EXPECT_EQ(s.getNumSubSounds(&subs), kErrNotReady);
    EXPECT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kErrNotReady);
    int opens = -1;
    ASSERT_EQ(sys->getPendingOpens(&opens), kOk);
    EXPECT_EQ(opens, 1) << "held at the gate";
    EXPECT_EQ(sys->getPendingOpens(nullptr), kErrInvalidParam);
    files.gate.Set();
    // Counted until its callback has returned.
    while (sys->getPendingOpens(&opens) == kOk && opens > 0)
        os::SleepMs(1);
    EXPECT_EQ(opens, 0);
    // Needs no wait of its own: the pending count reached 0 only after the callback had returned.
    EXPECT_EQ(gOpened.load(), 1);
    EXPECT_EQ(gOpenResult.load(), kOk);
    ASSERT_EQ(s.getOpenState(&state), kOk);
    EXPECT_EQ(state, kOpenReady);
    ASSERT_EQ(s.getLength(&length, kTimeUnitMs), kOk);
    // 4800 frames at 48 kHz.
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);

    // Another format opens into the error state.
    Sound bad;
    ASSERT_EQ(sys->createSound("bad/format", kModeNonBlocking, &ex, &bad), kOk);
    while (gOpened.load() < 2)
        os::SleepMs(1);
    EXPECT_EQ(gOpenResult.load(), kErrFormat);
    ASSERT_EQ(bad.getOpenState(&state), kOk);
    EXPECT_EQ(state, kOpenError);
    // A failed open still leaves a valid handle that has to be released.
    EXPECT_EQ(bad.release(), kOk);

    // Released while still opening: freed once the open ends, without a callback.
    files.gate.Reset();
    Sound pending;
    ASSERT_EQ(sys->createSound("a/b", kModeNonBlocking, &ex, &pending), kOk);
    // Returns without waiting for the loader, which is still held at the gate, and the handle is
    // invalid from then on.
    EXPECT_EQ(pending.release(), kOk);
    EXPECT_EQ(pending.getOpenState(&state), kErrInvalidHandle);
    files.gate.Set();
    // The loader may still be reading the released sound: the system goes
    // (and its loader with it) before the files do.
    EXPECT_EQ(sys->release(), kOk);
    // Cleared because the system has just been released here and must not be used through the
    // wrapper again.
    sys.sys = nullptr;
}

struct SyncLog {
    std::vector<std::pair<int, unsigned>> hits;  // sync index, channel position when it fired
};
// Points at the running test's local log. It is set before the channel starts and cleared at the
// end.
SyncLog* gSync = nullptr;

// For a sync point, data1 carries the index as an integer in a pointer, not an address.
Result OnSync(Channel channel, ChannelCallbackType type, void* data1, void*) {
    // Other events, such as the end of the sound, reach the same callback and are not recorded.
    if (type != kChannelCallbackSyncPoint) return kOk;
    unsigned pos = 0;
    channel.getPosition(&pos, kTimeUnitPcm);
    gSync->hits.push_back({int(reinterpret_cast<intptr_t>(data1)), pos});
    return kOk;
}

TEST(AudioSound, SyncPointCallbackFiresAtTheCue) {
    OfflineSystem sys;
    WavOptions o;
    o.cues = {1000, 3000};
    Sound s = sys.FromMemory(MakeWav(Constant(0.5f, 4800), o));
    int count = 0;
    ASSERT_EQ(s.getNumSyncPoints(&count), kOk);
    EXPECT_EQ(count, 2);
    unsigned offset = 0;
    ASSERT_EQ(s.getSyncPointInfo(1, nullptr, 0, &offset, kTimeUnitPcm), kOk);
    EXPECT_EQ(offset, 3000u);
    SyncLog log;
    gSync = &log;
    Channel ch;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), true, &ch), kOk);
    ASSERT_EQ(ch.setCallback(OnSync), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    // Plays frames 0 to 998, which stops just short of the cue at 1000.
    sys.Render(999);
    EXPECT_TRUE(log.hits.empty());
    sys.Render(6000);
    ASSERT_EQ(log.hits.size(), 2u);
    EXPECT_EQ(log.hits[0].first, 0);
    // The position is the cue itself although it falls in the middle of a long render, so a
    // callback sees the channel at the exact frame.
    EXPECT_EQ(log.hits[0].second, 1000u);
    EXPECT_EQ(log.hits[1].second, 3000u);
    gSync = nullptr;
}

// A looping sound that leaves its loop at the next sync point, as a soft stop does.
Result JumpToEnd(Channel channel, ChannelCallbackType type, void*, void*) {
    if (type != kChannelCallbackSyncPoint) return kOk;
    // Frame 2000 is the first one after the loop region 0 to 1999.
    channel.setPosition(2000, kTimeUnitPcm);
    // Removed from inside its own call, so it acts once.
    channel.setCallback(nullptr);
    return kOk;
}

TEST(AudioSound, SyncPointCallbackCanMoveTheChannel) {
    OfflineSystem sys;
    WavOptions o;
    o.cues = {500};
    o.loopStart = 0;
    o.loopEnd = 1999;
    Sound s = sys.FromMemory(MakeWav(Constant(0.5f, 3000), o), kModeLoopNormal);
    Channel ch;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), true, &ch), kOk);
    // Looping is switched off for this channel, so after the jump it runs to the end of the file.
    // Without the jump all 3000 frames would play.
    ASSERT_EQ(ch.setMode(kModeLoopOff), kOk);
    ASSERT_EQ(ch.setCallback(JumpToEnd), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    // 500 frames to the sync point, then the tail from 2000 to 3000.
    EXPECT_EQ(AudibleFrames(sys.Render(4000)), 1500);
}

TEST(AudioSound, ReleasingAPlayingSoundStopsItsChannels) {
    OfflineSystem sys;
    Sound s = sys.FromMemory(MakeWav(Constant(0.5f, 48000)), kModeLoopNormal);
    Channel a, b;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &a), kOk);
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &b), kOk);
    sys.Render(1000);
    ASSERT_EQ(s.release(), kOk);
    bool playing = true;
    // Only one handle is tested here; the count of playing channels below covers the other.
    EXPECT_EQ(a.isPlaying(&playing), kErrInvalidHandle);
    EXPECT_FALSE(playing);
    int n = -1;
    ASSERT_EQ(sys->getChannelsPlaying(&n), kOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(AudibleFrames(sys.Render(1000)), 0);
    // A second release is reported as an error, and so is playing through the old handle.
    EXPECT_EQ(s.release(), kErrInvalidHandle);
    Channel c;
    EXPECT_EQ(sys->playSound(s, ChannelGroup(), false, &c), kErrInvalidHandle);
}

// Builds a container: the tag, the number of files, an offset and a size for each file, then the
// files themselves back to back.
std::vector<uint8_t> Container(const std::vector<std::vector<uint8_t>>& files) {
    std::vector<uint8_t> b;
    PutTag(b, "QVSC");
    Put32(b, uint32_t(files.size()));
    // The first file follows the 8-byte header and the table of 8 bytes per file. With three files
    // that is 8 + 24 = 32, counted from the start of the container.
    uint32_t offset = uint32_t(8 + 8 * files.size());
    for (const auto& f : files) {
        Put32(b, offset);
        Put32(b, uint32_t(f.size()));
        offset += uint32_t(f.size());
    }
    for (const auto& f : files)
        b.insert(b.end(), f.begin(), f.end());
    return b;
}

TEST(AudioSound, ContainerGivesSubSoundsAndHonoursTheInclusionList) {
    OfflineSystem sys;
    const std::vector<uint8_t> c = Container(
        {MakeWav(Constant(0.5f, 100)), MakeWav(Constant(0.5f, 200)), ReadFile(DataPath("tone.ogg"))});
    CreateSoundExInfo ex;
    ex.length = unsigned(c.size());
    // Indices of the sub-sounds to open; the others stay unavailable.
    const int only[] = {1};
    ex.inclusionList = only;
    ex.inclusionListNum = 1;
    Sound parent;
    ASSERT_EQ(sys->createSound(reinterpret_cast<const char*>(c.data()), kModeOpenMemoryPoint, &ex, &parent),
              kOk);
    int n = 0;
    ASSERT_EQ(parent.getNumSubSounds(&n), kOk);
    // The count covers the whole container, not just the included entries.
    EXPECT_EQ(n, 3);
    Sound sub;
    // Index 0 exists in the container but was left out of the list, so asking for it is an invalid
    // parameter.
    EXPECT_EQ(parent.getSubSound(0, &sub), kErrInvalidParam);
    ASSERT_EQ(parent.getSubSound(1, &sub), kOk);
    unsigned frames = 0;
    ASSERT_EQ(sub.getLength(&frames, kTimeUnitPcm), kOk);
    EXPECT_EQ(frames, 200u);
    Channel ch;
    // The container itself has no frames to play; its sub-sounds do.
    EXPECT_EQ(sys->playSound(parent, ChannelGroup(), false, &ch), kErrInvalidParam);
    ASSERT_EQ(sys->playSound(sub, ChannelGroup(), false, &ch), kOk);
    EXPECT_EQ(AudibleFrames(sys.Render(1000)), 200);

    ex.inclusionList = nullptr;
    ex.inclusionListNum = 0;
    Sound all;
    ASSERT_EQ(sys->createSound(reinterpret_cast<const char*>(c.data()), kModeOpenMemory, &ex, &all), kOk);
    ASSERT_EQ(all.getSubSound(2, &sub), kOk);
    ASSERT_EQ(sub.getLength(&frames, kTimeUnitPcm), kOk);
    EXPECT_EQ(frames, 44100u);
    ASSERT_EQ(parent.release(), kOk);
    ASSERT_EQ(all.release(), kOk);

    // A container whose table points past its end is refused.
    std::vector<uint8_t> broken = c;
    // The table starts at byte 8 with the first file's offset, so bytes 12 and 13 are the low half
    // of its size. The size becomes 65535, where the file has a few hundred bytes.
    broken[12] = 0xFF;
    broken[13] = 0xFF;
    ex.length = unsigned(broken.size());
    EXPECT_EQ(sys->createSound(reinterpret_cast<const char*>(broken.data()), kModeOpenMemory, &ex, &all),
              kErrFormat);
}

// The frames a sound plays from its start, on a channel stopped afterwards.
std::vector<float> PlayAndRender(OfflineSystem& sys, Sound s, int frames) {
    Channel ch;
    // Expected rather than asserted: the ASSERT macros return without a value and so only compile
    // in void functions.
    EXPECT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);
    std::vector<float> out = sys.Render(frames);
    ch.stop();
    return out;
}

// Vectors of different length give at least 1, which fails the small limits used by the callers
// even if the common part matches.
double MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double d = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max(d, double(std::fabs(a[i] - b[i])));
    return d;
}

// Sounds opened without loading (alone and with the stream bit) are measured from their headers
// and play the samples a loaded sound plays, sub-sounds of a container included.
TEST(AudioSound, OpenOnlySoundsMeasureAndPlay) {
    OfflineSystem sys;
    WithFiles fs(sys.sys);
    const std::vector<uint8_t> ogg = ReadFile(DataPath("tone.ogg"));
    ASSERT_FALSE(ogg.empty());
    const std::vector<uint8_t> wav = MakeWav(Sine(440, 0.5, 48000, 4800));
    fs.files.files["1/wav"] = wav;
    fs.files.files["1/ogg"] = ogg;
    fs.files.files["1/bank"] = Container({wav, ogg});
    struct Case {
        const char* name;
        Mode mode;
        int subSound;  // -1: the sound itself
        unsigned frames;
        SoundType type;
        int channels;
    } cases[] = {
        {"1/wav", kModeOpenOnly, -1, 4800, kSoundTypeWav, 1},
        // A WAV opened as a stream is decoded whole; it plays from those frames.
        {"1/wav", kModeCreateStream, -1, 4800, kSoundTypeWav, 1},
        {"1/ogg", kModeOpenOnly, -1, 44100, kSoundTypeOggVorbis, 2},
        {"1/ogg", kModeOpenOnly | kModeCreateStream, -1, 44100, kSoundTypeOggVorbis, 2},
        {"1/bank", kModeOpenOnly | kModeCreateStream, 0, 4800, kSoundTypeWav, 1},
        {"1/bank", kModeOpenOnly | kModeCreateStream, 1, 44100, kSoundTypeOggVorbis, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode) + " sub-sound " +
                     std::to_string(c.subSound));
        CreateSoundExInfo ex;
        // Names the container type up front for the bank cases and leaves the others to be
        // recognised.
        ex.suggestedSoundType = c.subSound >= 0 ? kSoundTypeContainer : kSoundTypeUnknown;
        Sound opened, loaded;
        ASSERT_EQ(sys->createSound(c.name, c.mode, &ex, &opened), kOk);
        // The same file loaded in full is the reference for the samples.
        ASSERT_EQ(sys->createSound(c.name, kModeDefault, nullptr, &loaded), kOk);
        OpenState state;
        ASSERT_EQ(opened.getOpenState(&state), kOk);
        EXPECT_EQ(state, kOpenReady);
        // These are handles. For a container both are replaced by the sub-sound, while opened and
        // loaded stay the parents that get released.
        Sound playOpened = opened, playLoaded = loaded;
        if (c.subSound >= 0) {
            int subs = 0;
            ASSERT_EQ(opened.getNumSubSounds(&subs), kOk);
            EXPECT_EQ(subs, 2);
            ASSERT_EQ(opened.getSubSound(c.subSound, &playOpened), kOk);
            ASSERT_EQ(loaded.getSubSound(c.subSound, &playLoaded), kOk);
        }
        unsigned frames = 0, ms = 0;
        ASSERT_EQ(playOpened.getLength(&frames, kTimeUnitPcm), kOk);
        ASSERT_EQ(playOpened.getLength(&ms, kTimeUnitMs), kOk);
        EXPECT_EQ(frames, c.frames);
        // Whole milliseconds: 4800 * 1000 / 48000 = 100 for the WAV and 44100 * 1000 / 44100 =
        // 1000 for the Ogg.
        EXPECT_EQ(ms, c.frames * 1000 / (c.type == kSoundTypeWav ? 48000 : 44100));
        SoundType type;
        int channels = 0;
        ASSERT_EQ(playOpened.getFormat(&type, nullptr, &channels, nullptr), kOk);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(channels, c.channels);

        // For the WAV the extra 2000 frames take in its end and the silence after it. The Ogg's
        // 44100 frames last 48000 at the output rate, so its render of 46100 stops a little before
        // the end.
        const int render = int(c.frames) + 2000;
        const std::vector<float> fromLoaded = PlayAndRender(sys, playLoaded, render);
        const std::vector<float> fromOpened = PlayAndRender(sys, playOpened, render);
        // Two silent renders would also agree, so the level is checked as well.
        EXPECT_GT(Rms(fromOpened, 0), 0.2);
        EXPECT_LT(MaxDifference(fromOpened, fromLoaded), 1e-4);
        ASSERT_EQ(opened.release(), kOk);
        ASSERT_EQ(loaded.release(), kOk);
    }
}

// The engine's open of a bank's sound file: non-blocking, open only and streamed, through the
// file callbacks. Once the callback reports it ready, its sub-sounds measure and play.
TEST(AudioLoaderThreads, OpenOnlyNonBlockingContainerPlaysItsSubSounds) {
    OfflineSystem sys;
    WithFiles fs(sys.sys);
    const std::vector<uint8_t> ogg = ReadFile(DataPath("tone.ogg"));
    ASSERT_FALSE(ogg.empty());
    fs.files.files["1f/2e"] = Container({MakeWav(Constant(0.5f, 4800)), ogg});
    fs.files.gate.Reset();
    gOpened = 0;
    CreateSoundExInfo ex;
    ex.nonBlockCallback = OnOpened;
    ex.suggestedSoundType = kSoundTypeContainer;
    Sound bank;
    ASSERT_EQ(sys->createSound("1f/2e", kModeNonBlocking | kModeOpenOnly | kModeCreateStream, &ex, &bank),
              kOk);
    int subs = 0;
    // Even the number of sub-sounds is unknown until the table has been read, which the gate
    // prevents here.
    EXPECT_EQ(bank.getNumSubSounds(&subs), kErrNotReady);
    fs.files.gate.Set();
    // Bounded to 10000 waits of a millisecond, so an open that never reports back fails the
    // assertion below instead of hanging the run.
    for (int waits = 0; waits < 10000 && gOpened.load() == 0; ++waits)
        os::SleepMs(1);
    ASSERT_EQ(gOpened.load(), 1);
    EXPECT_EQ(gOpenResult.load(), kOk);
    ASSERT_EQ(bank.getNumSubSounds(&subs), kOk);
    ASSERT_EQ(subs, 2);
    Sound dc, tone;
    ASSERT_EQ(bank.getSubSound(0, &dc), kOk);
    ASSERT_EQ(bank.getSubSound(1, &tone), kOk);
    unsigned frames = 0;
    ASSERT_EQ(dc.getLength(&frames, kTimeUnitPcm), kOk);
    EXPECT_EQ(frames, 4800u);
    ASSERT_EQ(tone.getLength(&frames, kTimeUnitPcm), kOk);
    EXPECT_EQ(frames, 44100u);
    // Rendered for twice its length, so an exact count shows that the sound neither loops nor ends
    // early.
    EXPECT_EQ(AudibleFrames(PlayAndRender(sys, dc, 9600)), 4800);
    EXPECT_NEAR(Rms(PlayAndRender(sys, tone, 40000), 0), 12000.0 / 32768 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(bank.release(), kOk);
}

// A read that fails (result 13) ends the open with 13 and a log line naming the file, whether it
// fails at once or after a first block: the file is closed, nothing of the open stays allocated,
// and the same file opens once the reads work.
TEST(AudioSound, FailedReadIsAnErrorWithALogLine) {
    OfflineSystem sys;
    WithFiles fs(sys.sys);
    LogLines log;
    fs.files.files["2/long"] = MakeWav(Constant(0.5f, 48000));  // 96 kB: more than one read
    Sound s;
    ASSERT_EQ(sys->createSound("2/long", kModeDefault, nullptr, &s), kOk);  // also grows the handle table
    ASSERT_EQ(s.release(), kOk);
    struct Case {
        // 0 fails the very first read; 1 lets one block through, so there is already memory and an
        // open file to clean up.
        Mode mode;
        int failFromRead;
    } cases[] = {{kModeDefault, 0},
                 {kModeDefault, 1},
                 {kModeCreateCompressedSample, 1},
                 {kModeCreateStream, 0},
                 {kModeOpenOnly | kModeCreateStream, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", failing from read " +
                     std::to_string(c.failFromRead));
        log.Clear();
        fs.files.failFromRead = c.failFromRead;
        // Different starting values, so a call that wrote nothing could not make the two compare
        // equal.
        int before = -1, after = -2;
        ASSERT_EQ(MemoryGetStats(&before, nullptr, false), kOk);
        const int opens = fs.files.opens.load(), closes = fs.files.closes.load();
        EXPECT_EQ(sys->createSound("2/long", c.mode, nullptr, &s), kErrFileBad);
        EXPECT_FALSE(s);
        EXPECT_TRUE(log.Contains("reading \"2/long\" failed"));
        EXPECT_EQ(fs.files.opens.load(), opens + 1);
        // Exactly one close for the one open: a handle that is leaked or closed twice fails here.
        EXPECT_EQ(fs.files.closes.load(), closes + 1);
        ASSERT_EQ(MemoryGetStats(&after, nullptr, false), kOk);
        EXPECT_EQ(after, before);
    }
    // Reads work again, and the same name now opens and plays all its 48000 frames.
    fs.files.failFromRead = -1;
    ASSERT_EQ(sys->createSound("2/long", kModeDefault, nullptr, &s), kOk);
    EXPECT_EQ(AudibleFrames(PlayAndRender(sys, s, 50000)), 48000);
}

// A failed read on the loader thread leaves a non-blocking open in the error state with 13, which
// the callback, the sound's calls and playSound report.
TEST(AudioLoaderThreads, FailedReadEndsANonBlockingOpenInError) {
    OfflineSystem sys;
    WithFiles fs(sys.sys);
    LogLines log;
    fs.files.files["3/a"] = MakeWav(Constant(0.5f, 48000));
    // Set before the open, since the loader may start reading at once.
    fs.files.failFromRead = 1;
    gOpened = 0;
    CreateSoundExInfo ex;
    ex.nonBlockCallback = OnOpened;
    Sound s;
    ASSERT_EQ(sys->createSound("3/a", kModeNonBlocking | kModeOpenOnly | kModeCreateStream, &ex, &s), kOk);
    for (int waits = 0; waits < 10000 && gOpened.load() == 0; ++waits)
        os::SleepMs(1);
    ASSERT_EQ(gOpened.load(), 1);
    EXPECT_EQ(gOpenResult.load(), kErrFileBad);
    OpenState state;
    ASSERT_EQ(s.getOpenState(&state), kOk);
    EXPECT_EQ(state, kOpenError);
    unsigned length = 0;
    // After a failure the calls repeat the open's own error, not kErrNotReady, so a caller can
    // tell failed from still loading.
    EXPECT_EQ(s.getLength(&length, kTimeUnitPcm), kErrFileBad);
    Channel ch;
    EXPECT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kErrFileBad);
    EXPECT_FALSE(ch);
    EXPECT_TRUE(log.Contains("reading \"3/a\" failed"));
    // The file is already closed by the time the callback has reported.
    EXPECT_EQ(fs.files.closes.load(), fs.files.opens.load());
    EXPECT_EQ(s.release(), kOk);
}

Result ReadRamp(Sound, void* data, unsigned bytes) {
    int16_t* s = static_cast<int16_t*>(data);
    // bytes / 2 samples of 16 bits, each 16384, which is 0.5 of full scale.
    for (unsigned i = 0; i < bytes / 2; ++i)
        s[i] = 16384;
    return kOk;
}

// A looping mono open-user stream of 16-bit frames, played paused.
Channel PlayUserStream(OfflineSystem& sys, unsigned frames, unsigned decodeFrames,
                       SoundPcmReadCallback read) {
    CreateSoundExInfo ex;
    ex.numChannels = 1;
    ex.defaultFrequency = 48000;
    ex.format = kFormatPcm16;
    // In bytes: one channel of 16-bit samples takes two bytes per frame.
    ex.length = frames * 2;
    // In frames, unlike length. A window smaller than the sound makes the stream call back several
    // times per pass.
    ex.decodeBufferSize = decodeFrames;
    ex.pcmReadCallback = read;
    // A handle only: the sound goes on existing after it leaves scope, and the returned channel
    // keeps playing it.
    Sound s;
    Channel ch;
    EXPECT_EQ(sys->createSound(nullptr, kModeOpenUser | kModeLoopNormal | kModeCreateStream, &ex, &s), kOk);
    // Paused, so the caller can set the loop count before the first frame.
    EXPECT_EQ(sys->playSound(s, ChannelGroup(), true, &ch), kOk);
    return ch;
}

TEST(AudioSound, OpenUserStreamPullsFromTheReadCallbackAndLoops) {
    OfflineSystem sys;
    Channel ch = PlayUserStream(sys, 4800, 1024, ReadRamp);
    ASSERT_EQ(ch.setLoopCount(2), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    const std::vector<float> out = sys.Render(20000);
    // Two repeats after the first pass, 14400 frames, well within the 20000 rendered.
    EXPECT_EQ(AudibleFrames(out), 3 * 4800);
    EXPECT_NEAR(out[2000], 0.5, 1e-3);
}

int gUserReads = 0;
// Fills call number n with 3277 * n, about 0.1 * n of full scale, so the level of a frame tells
// which call produced it. The value fits 16 bits up to the ninth call.
Result ReadCounted(Sound, void* data, unsigned bytes) {
    ++gUserReads;
    int16_t* s = static_cast<int16_t*>(data);
    for (unsigned i = 0; i < bytes / 2; ++i)
        s[i] = int16_t(3277 * gUserReads);
    return kOk;
}

// A looping open-user sound that fits in its decode window is read again on
// every pass: its frames are the callback's, not a copy of the first pass.
TEST(AudioSound, AShortOpenUserLoopIsReadAgainOnEveryPass) {
    OfflineSystem sys;
    gUserReads = 0;
    // Length and decode window are both 480 frames, so one call fills a whole pass.
    Channel ch = PlayUserStream(sys, 480, 480, ReadCounted);
    // -1 repeats without end.
    ASSERT_EQ(ch.setLoopCount(-1), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    const std::vector<float> out = sys.Render(480 * 3);
    EXPECT_GE(gUserReads, 3);
    // Looks at the left sample of frame 100 in each of the three passes. A stream that replayed
    // its first block would show 0.1 in all of them.
    EXPECT_NEAR(out[2 * 100], 0.1, 1e-3);
    EXPECT_NEAR(out[2 * (480 + 100)], 0.2, 1e-3);
    EXPECT_NEAR(out[2 * (960 + 100)], 0.3, 1e-3);
}

TEST(AudioSound, SoundsFollowTheirPlaybackModes) {
    OfflineSystem sys;
    // Without loop bits a sound plays once; a channel set to loop plays on.
    Sound s = sys.FromMemory(MakeWav(Constant(0.5f, 500)));
    Channel ch;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);
    EXPECT_EQ(AudibleFrames(sys.Render(2000)), 500);
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), true, &ch), kOk);
    // Changes this channel only; the sound itself was opened without loop bits.
    ASSERT_EQ(ch.setMode(kModeLoopNormal), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    EXPECT_EQ(AudibleFrames(sys.Render(2000)), 2000);
    Mode mode = 0;
    ASSERT_EQ(ch.getMode(&mode), kOk);
    // Tested as a bit, because the mode may carry other flags.
    EXPECT_TRUE(mode & kModeLoopNormal);
}

TEST(AudioMemory, ExhaustedPoolFailsCleanlyAndFiresTheCallback) {
    static uint8_t small[3 << 20];
    // The pool has to be set before a system exists; with one alive the call is refused.
    ASSERT_EQ(MemoryInitialize(small, int(sizeof small), nullptr, nullptr, nullptr, 0xFFFFFFFF), kOk);
    struct Flag {
        static Result Callback(System*, SystemCallbackType type, void*, void*, void* user) {
            // user is the pointer given to setUserData, here the counter.
            if (type == kSystemCallbackMemoryAllocationFailed) ++*static_cast<int*>(user);
            return kOk;
        }
    };
    int failures = 0;
    {
        // Scoped so that the system and its sounds are gone before the memory count is checked for
        // 0.
        OfflineSystem sys;
        ASSERT_EQ(sys->setUserData(&failures), kOk);
        ASSERT_EQ(sys->setCallback(Flag::Callback, kSystemCallbackMemoryAllocationFailed), kOk);
        int used = 0;
        ASSERT_EQ(MemoryGetStats(&used, nullptr, false), kOk);
        EXPECT_GT(used, 0);
        // 48000 * 40 samples of two bytes are 3,840,000 bytes, more than the whole pool of
        // 3,145,728.
        const std::vector<uint8_t> big = MakeWav(Constant(0.1f, 48000 * 40));  // 3.84 MB decoded
        CreateSoundExInfo ex;
        ex.length = unsigned(big.size());
        Sound s;
        EXPECT_EQ(sys->createSound(reinterpret_cast<const char*>(big.data()), kModeOpenMemoryPoint, &ex, &s),
                  kErrMemory);
        EXPECT_GE(failures, 1);
        // A failed allocation leaves the pool usable for requests that fit.
        Sound ok = sys.FromMemory(MakeWav(Constant(0.1f, 4800)));
        EXPECT_TRUE(ok);
    }
    int current = -1;
    ASSERT_EQ(MemoryGetStats(&current, nullptr, false), kOk);
    EXPECT_EQ(current, 0);  // releasing the system gives everything back
    // Static, because it stays the layer's pool after this test returns and has to outlive it.
    static uint8_t roomy[64 << 20];
    EXPECT_EQ(MemoryInitialize(roomy, int(sizeof roomy), nullptr, nullptr, nullptr, 0xFFFFFFFF), kOk);
}

TEST(AudioMemory, ReleasedPoolIsNoLongerUsedAndAPoolInUseIsKept) {
    std::vector<uint8_t> given(8 << 20);
    ASSERT_EQ(MemoryInitialize(given.data(), int(given.size()), nullptr, nullptr, nullptr, 0xFFFFFFFF), kOk);
    {
        OfflineSystem sys;
        // A living system keeps its pool: the release is refused and the memory stays in use.
        EXPECT_EQ(MemoryRelease(), kErrInitialized);
    }
    ASSERT_EQ(MemoryRelease(), kOk);
    // The owner may now scribble over its block: the layer makes a pool of its own.
    std::fill(given.begin(), given.end(), uint8_t(0xA5));
    given.clear();
    // Asks the vector to give its block back, so that a stray use of the old pool would touch
    // freed or overwritten memory.
    given.shrink_to_fit();
    OfflineSystem sys;
    Sound s = sys.FromMemory(MakeWav(Constant(0.25f, 4800)));
    Channel ch;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);
    EXPECT_GT(Rms(sys.Render(1024), 0), 0.1);
}

TEST(AudioMemory, PoolRefusesAllocationCallbacksAndAPoolInUse) {
    static uint8_t pool[1 << 20];
    int dummy;
    // Any non-null allocation callback is refused; dummy only supplies an address.
    EXPECT_EQ(MemoryInitialize(pool, int(sizeof pool), &dummy, nullptr, nullptr, 0), kErrUnsupported);
    System* sys = nullptr;
    ASSERT_EQ(System::create(&sys), kOk);
    // The same call without callbacks now fails for the other reason, the living system.
    EXPECT_EQ(MemoryInitialize(pool, int(sizeof pool), nullptr, nullptr, nullptr, 0), kErrInitialized);
    sys->release();
}

TEST(AudioSdlThreads, DeviceOutputRunsTheMixerInRealTime) {
    System* sys = nullptr;
    ASSERT_EQ(System::create(&sys), kOk);
    ASSERT_EQ(sys->setOutput(kOutputAuto), kOk);
    ASSERT_EQ(sys->init(64, kInitNormal, nullptr), kOk);
    int drivers = 0;
    ASSERT_EQ(sys->getNumDrivers(&drivers), kOk);
    EXPECT_GE(drivers, 1);
    EXPECT_EQ(sys->setDriver(0), kOk);
    uint32_t version = 0;
    ASSERT_EQ(sys->getVersion(&version), kOk);
    EXPECT_EQ(version, 0x00011002u);
    Sound s;
    CreateSoundExInfo ex;
    const std::vector<uint8_t> wav = MakeWav(Constant(0.5f, 4800));
    // A sound opened from memory needs its size in bytes, since the pointer alone does not tell
    // it.
    ex.length = unsigned(wav.size());
    ASSERT_EQ(sys->createSound(reinterpret_cast<const char*>(wav.data()), kModeOpenMemory, &ex, &s), kOk);
    Channel ch;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), false, &ch), kOk);
    uint64_t start = 0, now = 0;
    sys->getMixClock(&start);
    bool playing = true;
    // At most 400 rounds of 5 ms, two seconds in all, and fewer if the sound ends sooner.
    for (int i = 0; i < 400 && playing; ++i) {
        os::SleepMs(5);
        sys->update();
        ch.isPlaying(&playing);
    }
    EXPECT_FALSE(playing);  // a 0.1 s sound ends within two seconds of real time
    sys->getMixClock(&now);
    // Nothing here calls for a render, so a clock that has moved shows that the device drove the
    // mixer.
    EXPECT_GT(now, start);
    std::vector<float> out(512);
    // With a device as output, rendering by hand is refused.
    EXPECT_EQ(sys->renderOffline(out.data(), 256), kErrUnsupported);
    EXPECT_EQ(sys->release(), kOk);
}

}  // namespace
