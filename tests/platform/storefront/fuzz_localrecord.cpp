// Storefront layer: libFuzzer target for the local back end's record reader.
// What it accepts must come back the same through the writer; a refused file
// yields nothing; nothing it is given may crash it. Built and run by
// scripts/fuzz.sh from the seeds in tests/data/storefront/record-fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/storefront/localclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    storefront::LocalRecord record;
    std::string error;
    if (storefront::ParseLocalRecord(text, size, &record, &error)) {
        const std::string written = storefront::FormatLocalRecord(record);
        storefront::LocalRecord again;
        if (!storefront::ParseLocalRecord(written.data(), written.size(), &again, &error) ||
            !(again == record))
            std::abort();
    } else if (!(record == storefront::LocalRecord()) || error.empty()) {
        std::abort();
    }
    return 0;
}
