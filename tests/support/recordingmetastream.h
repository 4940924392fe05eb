// RecordingMetaStream: a memory-backed stream that also records the object
// calls a serializer makes, the structure the JSON stream builds from them.
#pragma once

#include <vector>

#include "gameengine/core/base/string.h"
#include "support/memorymetastream.h"

class RecordingMetaStream : public MemoryMetaStream {
public:
    using MemoryMetaStream::MemoryMetaStream;

    // "begin <name>", "begin #<symbol value>", "end <name>", "end #<value>",
    // "array", "element", "end element".
    void BeginObject(const char* name, const void* tag) override;
    void BeginObjectBySymbol(const Symbol& name, const void* tag) override;
    void EndObject(const char* name) override;
    void EndObjectBySymbol(const Symbol& name) override;
    uint32_t BeginAnonObject(const void* tag) override;
    void EndAnonObject(uint32_t token) override;
    void SetObjectAsArrayType() override;

    std::vector<String> mEvents;
};

// The events of an array object `name` of `count` anonymous elements.
std::vector<String> ArrayEvents(const char* name, size_t count);
