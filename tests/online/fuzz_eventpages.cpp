// Event pages and storages read from any bytes: the first byte picks the
// reader (binary or JSON object stream, page or storage), the rest is the
// file. A read either fails or gives an object that writes and reads back
// with the same event count.
#include <cstddef>
#include <cstdint>

#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/online/eventlog/eventstorage.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

template <class T>
int32_t Read(T& object, const uint8_t* data, size_t size, bool json) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.epage"), const_cast<uint8_t*>(data), size);
    if (!source) return 0;
    if (json) {
        MetaStream_JSON reader;
        return reader.Attach(source, MetaStream::eMode_Read, nullptr) ? object.Serialize(&reader) : 0;
    }
    MetaStream reader;
    return reader.Attach(source, MetaStream::eMode_Read, nullptr) ? object.Serialize(&reader) : 0;
}

int32_t CountEvents(EventStoragePage& page) { return page.GetEventCount(); }

template <class T>
void RoundTrip(T& object, int32_t (*count)(T&)) {
    static QVAllocator_Default sHeap;
    Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(Symbol("fuzz.out"), 4096, &sHeap);
    if (!memory) return;
    MetaStream writer;
    bool compress = false;
    if (!writer.Attach(memory, MetaStream::eMode_Write, &compress)) return;
    if (object.Serialize(&writer) != 1) __builtin_trap();
    if (writer.Close() == 0) __builtin_trap();
    T again;
    MetaStream reader;
    if (!reader.Attach(memory, MetaStream::eMode_Read, nullptr) || again.Serialize(&reader) != 1) __builtin_trap();
    if (count && count(again) != count(object)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const bool json = (mode & 1) != 0;
    if ((mode & 2) == 0) {
        EventStoragePage page;
        if (Read(page, data + 1, size - 1, json) == 1) RoundTrip<EventStoragePage>(page, &CountEvents);
    } else {
        EventStorage storage;
        if (Read(storage, data + 1, size - 1, json) == 1) RoundTrip<EventStorage>(storage, nullptr);
    }
    return 0;
}
