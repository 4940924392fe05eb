// What the sound system takes from the rest of the engine, in one place: the
// log line, resource locations and streams by name Symbol, the engine frame
// and clock, the user-language index, the voice tag, the middleware's
// memory figure and the thread service. Later areas set the values here.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

class Thread;
struct ThreadParams;

// One line (at most 511 characters) to the engine log (core/log/log.h) from the
// source "sound".
__attribute__((format(printf, 1, 2))) void SoundLog(const char* format, ...);

namespace SoundSystemInternal {

// The name Symbol of the first concrete location under the root that holds
// the file; false when none does.
bool FindLocationHolding(Symbol fileName, Symbol* locationName);
// Whether the name still resolves to the location of that name.
bool ResourceResolvesTo(Symbol name, Symbol locationName);

// A read stream of a resource in a location, found by the two Symbols alone,
// so that no lookup waits for the main thread.
struct SoundFileStream;
SoundFileStream* OpenSoundFile(Symbol locationName, Symbol fileName, uint64_t* size);
// A synchronous read; false when the stream refuses it.
bool ReadSoundFile(SoundFileStream* stream, uint64_t offset, uint32_t size, void* destination,
                   uint32_t* done);
void CloseSoundFile(SoundFileStream* stream);
// Creates the container chunk cache when it does not exist; every file read
// of the middleware asks first.
void EnsureContainerCache();

// The engine frame counter and the accumulated engine time in seconds that
// the sample cache measures keep-alive requests against.
int32_t GetEngineFrame();
void SetEngineFrame(int32_t frame);
float GetEngineTime();
void SetEngineTime(float seconds);

// The user-language index events read through "UserLanguageInt"; 0 until set.
int32_t GetUserLanguageIndex();
void SetUserLanguageIndex(int32_t index);

// The address stored as user data on every sound handed to a dialog event.
void* GetVoiceTag();

// The middleware's bytes in use; a test may answer in its place (null restores).
using MemoryFigure = int64_t (*)();
// Test double's entry: the engine never calls this; tests inject their own memory figure.
void SetMemoryInUseOverride(MemoryFigure figure);
int64_t QueryMemoryInUse();

// Thread creation; a test may stand in for it (null restores).
using ThreadCreator = Thread* (*)(const ThreadParams& params);
// Test double's entry: the engine never calls this; tests inject their own thread creation.
void SetThreadCreator(ThreadCreator creator);
Thread* CreateEngineThread(const ThreadParams& params);

// Engine heap blocks for the middleware's pool.
void* AllocatePoolMemory(uint64_t bytes);
void FreePoolMemory(void* block);
// Engine heap bytes the middleware's pools hold now (the pool is one fixed
// block its budget is taken from; its pages are touched only as it fills).
int64_t GetPoolMemoryHeld();

// A middleware thread's first read gives it an engine thread context; true
// when it had none, and then the context must be handed back.
bool AttachThreadContext(void** context);
void ReleaseThreadContext(void* context);

}  // namespace SoundSystemInternal
