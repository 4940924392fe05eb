// Audio layer: libFuzzer target for the bank reader (and the WAV files of a bank's container).
// Built and run by scripts/fuzz-audio-bank.sh.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/audio/bankformat.h"
#include "platform/audio/decoder.h"

// Feeds arbitrary bytes to ParseBank and, when they are accepted, follows the indices, offsets and
// strings of the result as a user of the bank would. A bad reference then shows up as an invalid
// memory access under a sanitizer. WAV entries of the container are decoded too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace audio::detail;
    // The static initialiser runs once per process, so the log is silenced before the first parse.
    static bool quiet = (audio::SetLogHandler([](const char*) {}), true);
    (void)quiet;
    BankData bank;
    char error[160];
    if (ParseBank(data, size, &bank, error, sizeof error) != audio::kOk) return 0;
    // Everything the reader accepted must be safe to use as it is.
    size_t sum = 0;
    for (const BankString& s : bank.strings)
        sum += std::strlen(s.text) + s.length;
    for (const BankEvent& e : bank.events) {
        sum += std::strlen(bank.strings[e.path].text);
        for (uint32_t k = 0; k < e.instrumentCount; ++k) {
            const BankInstrument& in = bank.instruments[e.firstInstrument + k];
            sum += std::strlen(bank.strings[in.name].text);
            // A negative index means no sound; cast to size_t it would point far outside the list.
            if (in.sound >= 0) sum += bank.sounds[size_t(in.sound)].size;
        }
        for (uint32_t k = 0; k < e.parameterCount; ++k)
            sum += bank.strings[bank.parameters[e.firstParameter + k].name].length;
        for (uint32_t k = 0; k < e.propertyCount; ++k)
            sum += bank.properties[e.firstProperty + k].type;
    }
    for (const BankTableEntry& t : bank.table)
        sum += bank.sounds[size_t(t.sound)].offset + std::strlen(bank.strings[t.key].text);
    for (const ContainerEntry& c : bank.sounds) {
        const uint8_t* file = bank.container + c.offset;
        if (SniffKind(file, c.size) != FileKind::kWav) continue;
        PcmData pcm;
        PoolVec<SyncPoint> syncs;
        // Decoded samples belong to the caller and go back to the pool.
        if (DecodeWav(file, c.size, &pcm, &syncs) == audio::kOk) PoolFree(pcm.samples);
    }
    // The result is 0 whatever sum holds.
    return int(sum & 0);
}
