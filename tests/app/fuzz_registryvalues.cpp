// Registry values: libFuzzer target for the reader of the values file. What
// it accepts must come back the same through the writer; nothing it is
// given may crash it. Built and run by scripts/fuzz.sh from the seeds in
// tests/data/app/registry-fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gameengine/app/shell/platform/registryvalues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    RegistryValues::Values values;
    std::string error;
    if (RegistryValues::Parse(text, size, &values, &error)) {
        const std::string written = RegistryValues::Format(values);
        RegistryValues::Values again;
        if (!RegistryValues::Parse(written.data(), written.size(), &again, &error) || again != values)
            std::abort();
    } else if (!values.empty()) {
        std::abort();  // a refused file yields nothing
    }
    size_t units = 0;
    RegistryValues::CountUtf16Units(std::string(text, size), &units);
    return 0;
}
