// DataStreamFactory: creation of the memory, buffer and null streams.
#include "gameengine/stream/datastreamfactory.h"

#include "gameengine/stream/datastreambuffer.h"
#include "gameengine/stream/datastreammemory.h"

namespace DataStreamFactory {

namespace {

// Creates the concrete stream objects and hands them out as counted pointers to the base class.
// The overloads that take a Symbol turn the name into a memory-kind address and forward, so both
// forms end in the same constructors.
ResourceAddress MemoryAddress(Symbol name) { return ResourceAddress(name, eResourceAddress_Memory); }

}  // namespace

Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize,
                                   QVAllocator* allocator) {
    // Neither argument is checked here: the constructor takes the async allocator for a null one
    // and rounds an unsuitable page size up, so 0x5000 becomes 0x8000.
    return Ptr<DataStream>(new DataStreamMemory(address, pageSize, allocator));
}

Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, QVAllocator* allocator) {
    return CreateMemoryStream(address, DataStreamMemory::kDefaultPageSize, allocator);
}

Ptr<DataStream> CreateMemoryStream(Symbol name, QVAllocator* allocator) {
    return CreateMemoryStream(MemoryAddress(name), DataStreamMemory::kDefaultPageSize, allocator);
}

Ptr<DataStream> CreateMemoryStream(Symbol name, uint64_t pageSize, QVAllocator* allocator) {
    return CreateMemoryStream(MemoryAddress(name), pageSize, allocator);
}

Ptr<DataStream> CreateBufferStream(const ResourceAddress& address, void* data, uint64_t size) {
    // A block without bytes still yields a stream object, so DataStreamBuffer gets a non-null
    // pointer and a size above 0 from here.
    if (!data || size == 0) return CreateNullStream(address);
    return Ptr<DataStream>(new DataStreamBuffer(address, static_cast<uint8_t*>(data), size));
}

Ptr<DataStream> CreateMemoryBufferStream(Symbol name, void* data, uint64_t size) {
    return CreateBufferStream(MemoryAddress(name), data, size);
}

Ptr<DataStream> CreateNullStream(Symbol name) { return CreateNullStream(MemoryAddress(name)); }

Ptr<DataStream> CreateNullStream(const ResourceAddress& address) {
    return Ptr<DataStream>(new DataStreamNull(address));
}

}  // namespace DataStreamFactory
