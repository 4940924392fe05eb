// The response-header sink and the download sink's write path over reply
// bytes of any kind: the input is cut into lines as libcurl hands header
// lines over, and the rest streams into a resource of a memory-backed
// folder location in blocks whose sizes the input chooses.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "gameengine/online/http/httpsinks.h"
#include "online/fuzzfolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder rig("qvhttpfuzz", "<HttpFuzz>/");
    const char* text = reinterpret_cast<const char*>(data);
    // Header lines up to the first empty line.
    Map<String, String> headers;
    HttpHeaderSink headerSink(headers);
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        const size_t line = (end < size ? end + 1 : end) - at;
        HttpHeaderSink::Write(text + at, 1, line, &headerSink);
        at += line;
        if (line <= 2) break;
    }
    // The body in blocks: each block's size is its first byte plus one.
    // Resumed runs append: the file is started again before it grows large.
    std::error_code ignored;
    const std::string file = rig.File("fuzz.bin");
    if (std::filesystem::file_size(file, ignored) > 65536) std::filesystem::remove(file, ignored);
    ResourceDirectory::RefreshAll();
    String mirror;
    Ptr<ResourceConcreteLocation> location = rig.location;
    HttpResourceSink sink(location, String("fuzz.bin"), &mirror);
    if (size && (data[0] & 1)) sink.ResumeFromExisting();
    while (at < size) {
        const size_t block = std::min<size_t>(size - at, size_t(data[at]) + 1);
        HttpResourceSink::Write(text + at, 1, block, &sink);
        at += block;
    }
    sink.Close();
    if (mirror.size() > HttpResourceSink::kMirrorBytes) __builtin_trap();
    return 0;
}
