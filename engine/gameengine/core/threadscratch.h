// Thread scratch: the calling thread's bump buffer, lent out whole or in pieces.
#pragma once

#include <cstdint>

namespace ThreadScratch {

// Free bytes of the calling thread's buffer; 0 while it is lent out or absent.
uint64_t GetFreeBytes();
// Lends out the whole remaining space and returns its address (null without a buffer).
void* Acquire();
// Ends the loan of Acquire.
void Release();

}  // namespace ThreadScratch
