// Audio layer: the bank builder: a description (or its JSON text) and audio files into a bank.
//
// JSON description (every key but "name" may be left out):
//   {
//     "name": "Master Bank",
//     "buses":  [ { "path": "bus:/SFX", "parent": "bus:/", "volume": -3.0 } ],
//     "audio":  [ { "name": "tone", "file": "tone.wav" } ],          file names relative to the JSON
//     "events": [ { "path": "event:/Loop", "bus": "bus:/SFX", "volume": 0, "3d": true,
//                   "minDistance": 1, "maxDistance": 20, "length": 1500,
//                   "parameters": [ { "name": "Stop Trigger", "min": 0, "max": 1, "default": 0 } ],
//                   "properties": { "IgnorePlayerOrigin": true, "Priority": 3, "Kind": "loop" },
//                   "instruments": [ { "start": 0, "sound": "tone", "volume": 0 },
//                                    { "start": 0, "programmer": "line", "length": 500 } ],
//                   "loop": { "start": 0, "end": 1000, "parameter": "Stop Trigger", "below": 0.5 },
//                   "cue": 500 } ],
//     "snapshots": [ { "path": "snapshot:/Quiet", "buses": { "bus:/Music": -12 } } ],
//     "tables": { "line1": "tone" }                                   audio table key -> audio name
//   }
// A bank that lists buses also lists the master bus "bus:/". Ids are derived from paths unless an "id"
// ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}") is given. An event's length defaults to the end of its last
// instrument, loop region or cue; snapshots get the parameter "Intensity" (0..100, default 100).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio::bank {

struct Bus {
    std::string path;
    std::string parent = "bus:/";
    std::string id;
    float volumeDb = 0;
};

struct Parameter {
    std::string name;
    float minimum = 0, maximum = 1, defaultValue = 0;
};

struct Property {
    enum Type { kInteger = 0, kBoolean = 1, kFloat = 2, kString = 3 };
    std::string name;
    Type type = kInteger;
    int intValue = 0;
    float floatValue = 0;
    std::string text;
};

struct Instrument {
    uint32_t startMs = 0;
    std::string sound;       // an audio name; empty for a programmer instrument
    std::string programmer;  // the programmer instrument's key
    float volumeDb = 0;
    uint32_t lengthMs = 0;  // programmer instruments: the length to expect
};

struct Event {
    std::string path;  // "event:/..." or "snapshot:/..."
    std::string id;
    std::string bus;
    float volumeDb = 0;
    bool is3D = false;
    float minDistance = 1, maxDistance = 20;
    int lengthMs = -1;  // -1: computed
    std::vector<Parameter> parameters;
    std::vector<Property> properties;
    std::vector<Instrument> instruments;
    int loopStartMs = -1, loopEndMs = -1;
    std::string loopParameter;
    float loopBelow = 0.5f;
    int cueMs = -1;
    std::vector<std::pair<std::string, float>> busOffsets;  // snapshots
};

struct Audio {
    std::string name;
    std::vector<uint8_t> file;  // a WAV or Ogg Vorbis file
};

struct Description {
    std::string name;
    std::string id;
    std::vector<Bus> buses;
    std::vector<Event> events;
    std::vector<Audio> audio;
    std::vector<std::pair<std::string, std::string>> tables;  // key, audio name
};

bool Build(const Description& description, std::vector<uint8_t>* bank, std::string* error);
bool BuildFromJson(const std::string& json, const std::string& baseDir, std::vector<uint8_t>* bank,
                   std::string* error);

}  // namespace audio::bank
