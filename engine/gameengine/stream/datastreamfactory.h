// DataStreamFactory: creation of the memory, buffer and null streams.
#pragma once

#include "gameengine/stream/datastream.h"

// Every engine caller passes no allocator (the async allocator then serves
// memory pages). Object-stream sections use 0x40000-byte pages, everything
// else 0x10000.
namespace DataStreamFactory {

Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize, QVAllocator* allocator);
Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, QVAllocator* allocator);
// Under the memory-kind address of the name.
Ptr<DataStream> CreateMemoryStream(Symbol name, QVAllocator* allocator);
Ptr<DataStream> CreateMemoryStream(Symbol name, uint64_t pageSize, QVAllocator* allocator);

// A stream over the caller's block; a null stream when the block is null or empty.
Ptr<DataStream> CreateBufferStream(const ResourceAddress& address, void* data, uint64_t size);
Ptr<DataStream> CreateMemoryBufferStream(Symbol name, void* data, uint64_t size);

Ptr<DataStream> CreateNullStream(Symbol name);
Ptr<DataStream> CreateNullStream(const ResourceAddress& address);

}  // namespace DataStreamFactory
