// OS layer: threads, thread-local slots, sleeping and the processor count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// Smallest stack a thread is given; smaller requests are raised to it.
constexpr size_t kMinThreadStackBytes = 64 * 1024;
// Longest name the kernel keeps for a thread (longer names are cut).
constexpr size_t kMaxKernelThreadName = 15;

using ThreadEntry = void (*)(void* user);
struct ThreadHandle;

// Starts a thread that waits before running `entry` until ThreadResume.
// Returns null when the thread cannot be created.
ThreadHandle* ThreadCreateSuspended(ThreadEntry entry, void* user, size_t stackBytes);
void ThreadResume(ThreadHandle* thread);
// Waits for the thread to end; timeoutMs < 0 waits without limit. True when it ended.
bool ThreadJoin(ThreadHandle* thread, int timeoutMs = -1);
// Releases the handle; a thread still running carries on, detached.
void ThreadClose(ThreadHandle* thread);
// Test double's entry: the engine never calls this; tests read a thread's id to find its kernel name.
uint32_t ThreadGetId(const ThreadHandle* thread);
// Names a thread for debuggers and tools (cut to kMaxKernelThreadName).
void ThreadSetName(ThreadHandle* thread, const char* name);
void SetCurrentThreadName(const char* name);

uint32_t GetCurrentThreadId();
void YieldThread();
// Sleeps for ms milliseconds; 0 yields the processor.
void SleepMs(int ms);

// Processors the process may run on (sched_getaffinity), or the injected count.
int GetProcessorCount();
// Tests inject a processor count; 0 goes back to the real one.
// Test double's entry: the engine never calls this; tests inject a processor count.
void SetProcessorCountOverride(int count);

// Thread-local slots of one pointer each.
using TlsIndex = uint32_t;
constexpr TlsIndex kTlsInvalid = 0xFFFFFFFFu;
TlsIndex TlsAlloc();
void* TlsGetValue(TlsIndex index);
bool TlsSetValue(TlsIndex index, void* value);
void TlsFree(TlsIndex index);

}  // namespace os
