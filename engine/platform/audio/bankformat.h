// Audio layer: the bank file format of the studio layer, and its reader.
//
// A bank holds events and snapshots with their timelines, parameters, user properties and cues,
// buses, audio tables, path strings and the audio itself. All integers are little-endian; there is
// no padding. A GUID is stored as u32, u16, u16 and 8 bytes.
//
//   Header, 16 bytes:  char[4] "QVBK" | u32 version (1) | u32 section count (1..16) | u32 0
//   Section table:     count x { char[4] tag | u32 offset from the file's start | u32 size }
//
// Sections (each at most once; "BANK" and "STRS" are required):
//   "BANK"  guid id | u32 name (string index)
//   "STRS"  u32 count | count x { u32 length | length bytes | one zero byte }
//   "BUSS"  u32 count | count x { guid id | u32 path | guid parent (all zero: none) | f32 volume dB }
//   "EVNT"  u32 count | count x event
//   "TABL"  u32 count | count x { u32 key (string index) | u32 sound index }
//   "SNDC"  the sound container: "QVSC" | u32 count | count x { u32 offset | u32 size } | files;
//           every file is a WAV or an Ogg Vorbis file, offsets count from the container's start
//
// An event:
//   guid id | u32 path ("event:/..." or "snapshot:/...") | u32 flags (1 3D, 2 snapshot)
//   guid output bus (all zero: the master bus "bus:/") | f32 volume dB
//   f32 min distance | f32 max distance (3D events attenuate linear-square between them)
//   u32 length ms
//   i32 loop start ms (-1: no loop region) | i32 loop end ms
//   i32 loop parameter (index into the event's parameters; -1: the region always loops)
//   f32 loop bound (the region loops while the parameter's value is below it)
//   i32 sustain point ms (-1: none; a cue releases it)
//   u32 parameter count    | x { u32 name | u32 type (0 game-controlled) | f32 min | f32 max | f32 default }
//   u32 property count     | x { u32 name | u32 type (0 int, 1 bool, 2 float, 3 string) | u32 value
//                                (the int, 0/1, the float's bits or a string index) }
//   u32 instrument count   | x { u32 start ms | i32 sound (index into the container; -1 programmer)
//                                | u32 name (string index: the programmer instrument's key)
//                                | f32 volume dB | u32 length ms }
//   u32 bus offset count   | x { guid bus | f32 offset dB }  (snapshots: applied in full at
//                                "Intensity" 100, in proportion below)
//
// The reader checks every count against the bytes that remain, every index against its table and
// every float for being finite; a bank that fails any check is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audio.h"
#include "platform/audio/decoder.h"
#include "platform/audio/memorypool.h"

namespace audio::detail {

constexpr uint32_t kBankVersion = 1;
constexpr uint32_t kEventFlag3D = 1;
constexpr uint32_t kEventFlagSnapshot = 2;

struct BankGuid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};
bool operator==(const BankGuid& a, const BankGuid& b);
bool IsZero(const BankGuid& g);
// The id the builder gives an object that names none: a 128-bit FNV-1a hash of its path.
BankGuid GuidFromPath(const char* path);
// Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; false for any other text.
bool ParseGuidText(const char* text, BankGuid* guid);

struct BankString {
    const char* text;  // zero-terminated inside the bank's bytes
    uint32_t length;
};
struct BankBus {
    BankGuid id;
    uint32_t path;
    BankGuid parent;
    float volumeDb;
};
struct BankParameter {
    uint32_t name;
    uint32_t type;
    float minimum, maximum, defaultValue;
};
struct BankProperty {
    uint32_t name;
    uint32_t type;
    uint32_t value;
};
struct BankInstrument {
    uint32_t startMs;
    int32_t sound;
    uint32_t name;
    float volumeDb;
    uint32_t lengthMs;
};
struct BankBusOffset {
    BankGuid bus;
    float offsetDb;
};
struct BankEvent {
    BankGuid id;
    uint32_t path;
    uint32_t flags;
    BankGuid bus;
    float volumeDb, minDistance, maxDistance;
    uint32_t lengthMs;
    int32_t loopStartMs, loopEndMs, loopParameter;
    float loopBound;
    int32_t sustainMs;
    uint32_t firstParameter, parameterCount;
    uint32_t firstProperty, propertyCount;
    uint32_t firstInstrument, instrumentCount;
    uint32_t firstOffset, offsetCount;
};
struct BankTableEntry {
    uint32_t key;
    int32_t sound;
};

// The parsed bank; its strings and audio point into the bytes it was read from.
struct BankData {
    BankGuid id{};
    uint32_t name = 0;
    PoolVec<BankString> strings;
    PoolVec<BankBus> buses;
    PoolVec<BankEvent> events;
    PoolVec<BankParameter> parameters;
    PoolVec<BankProperty> properties;
    PoolVec<BankInstrument> instruments;
    PoolVec<BankBusOffset> offsets;
    PoolVec<BankTableEntry> table;
    PoolVec<ContainerEntry> sounds;
    const uint8_t* container = nullptr;
    uint32_t containerSize = 0;
};

// kErrBankCorrupt (with the reason in `error`) for a bank that fails a check, kErrMemory when the
// pool runs out.
Result ParseBank(const uint8_t* data, size_t size, BankData* out, char* error, size_t errorLength);

}  // namespace audio::detail
