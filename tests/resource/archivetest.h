// Shared set-up of the archive tests: the container start-up with the
// location tree, sample entries, archives written by the builder (whole, or
// as raw bytes to tamper with before they go into a container), and readers
// of whole streams.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gameengine/resource/archives/qvarchive2.h"
#include "gameengine/resource/archives/qvarchivebuilder.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "stream/containertest.h"

namespace archivetest {

using containertest::Bytes;

// Entries by name; the builder sorts them unless told otherwise.
using Entries = std::vector<std::pair<std::string, Bytes>>;

inline std::vector<QVArchiveSource> Sources(const Entries& entries) {
    std::vector<QVArchiveSource> sources;
    for (const auto& [name, bytes] : entries)
        sources.push_back(QVArchiveSource{String(name.c_str()), containertest::MemoryOf(bytes)});
    return sources;
}

// The archive's own bytes, without a container.
inline Bytes RawArchive(const Entries& entries, const QVArchiveBuildOptions& options) {
    const std::vector<QVArchiveSource> sources = Sources(entries);
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("raw"), nullptr);
    EXPECT_TRUE(QVArchiveBuilder::WriteArchive(out, sources.data(), int32_t(sources.size()), options));
    return containertest::ReadWhole(out);
}

inline QVArchiveBuildOptions Version(int32_t version) {
    QVArchiveBuildOptions options;
    options.mVersion = version;
    return options;
}

// Raw archive bytes in a stored container (no chunks, so patched bytes stay
// where they were written).
inline Bytes Stored(const Bytes& raw) {
    Bytes out(12 + raw.size());
    const uint32_t tag = eContainerTag_Stored;
    const uint64_t size = raw.size();
    std::memcpy(out.data(), &tag, 4);
    std::memcpy(out.data() + 4, &size, 8);
    std::copy(raw.begin(), raw.end(), out.begin() + 12);
    return out;
}

// A whole archive through QVArchiveBuilder::Create.
inline Bytes Archive(const Entries& entries, const QVArchiveBuildOptions& options) {
    const std::vector<QVArchiveSource> sources = Sources(entries);
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("archive"), nullptr);
    const uint64_t size = QVArchiveBuilder::Create(out, sources.data(), int32_t(sources.size()), options);
    EXPECT_GT(size, 0u);
    return containertest::ReadWhole(out);
}

#ifdef QV_QVARCH_PACK
// Packs the folder (its path) into the archive file (its path) with the built
// qvarch-pack.
inline ::testing::AssertionResult PackWithTool(const std::string& folder, const std::string& archive) {
    const std::string command =
        std::string("'") + QV_QVARCH_PACK + "' '" + folder + "' '" + archive + "' >/dev/null";
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command;
}
#endif

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string Read(const Ptr<DataStream>& stream) {
    if (!stream) return "<null>";
    const Bytes bytes = containertest::ReadWhole(stream);
    return std::string(bytes.begin(), bytes.end());
}

inline void Patch32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
inline void Patch64(Bytes& bytes, size_t at, uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }

// Entries of several kinds: text, records, an empty one, and names in mixed case.
inline Entries SampleEntries() {
    return {
        {"Intro.scene", Text("the intro scene")},
        {"clem.prop", containertest::Records(3000, 1)},
        {"empty.txt", Bytes()},
        {"Music.Bank", containertest::Random(700, 2)},
        {"z_last.dlog", Text("last")},
    };
}

// The container start-up, interned addresses and the location root.
class ArchiveTest : public containertest::ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
    }
    void TearDown() override {
        ResourceShutdownLocations();
        ContainerTest::TearDown();
    }

    static Ptr<QVArchive2> Open(const Bytes& container) {
        return QVArchive2::Create(containertest::MemoryOf(container), ResourceAddress());
    }
};

}  // namespace archivetest
