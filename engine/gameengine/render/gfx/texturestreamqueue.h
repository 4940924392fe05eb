// TextureStreamQueue: the global queue of textures waiting to stream in,
// which frames feed and the render thread services a few milliseconds per
// engine frame; and K7TextureStreaming, the streaming calls the frame layer
// makes.
#pragma once

#include <cstdint>

class K7Texture;

// The frame layer's calls into texture streaming: resident is fully
// streamed, busy is queued or reading, streaming at a priority asks for
// that many mips, streaming completely and finishing load and wait for
// everything (K7Texture). Tests may install hooks in their place.
class K7TextureStreaming {
public:
    struct Hooks {
        bool (*mpIsFullyResident)(K7Texture* texture) = nullptr;
        bool (*mpIsBusy)(K7Texture* texture) = nullptr;
        bool (*mpStreamAtPriority)(K7Texture* texture, float priority) = nullptr;
        bool (*mpStreamCompletely)(K7Texture* texture) = nullptr;
        bool (*mpFinish)(K7Texture* texture) = nullptr;
        bool (*mpCreateGradient)(K7Texture* texture, const float start[4], const float end[4],
                                 int32_t steps) = nullptr;
    };
    // Null restores the texture's own calls. Not owned.
    // Test double's entry: the engine never calls this; tests inject stand-ins for the texture's own calls.
    static void SetHooks(const Hooks* hooks);

    static bool IsFullyResident(K7Texture* texture);
    static bool IsBusy(K7Texture* texture);
    static bool StreamAtPriority(K7Texture* texture, float priority);
    static bool StreamCompletely(K7Texture* texture);
    static bool Finish(K7Texture* texture);
    static bool CreateGradient(K7Texture* texture, const float start[4], const float end[4], int32_t steps);

    // The streaming frame counter the render thread advances once per pass;
    // the queue is serviced at most once per value.
    static uint32_t GetStreamFrame();
    static void AdvanceStreamFrame();
};

class TextureStreamQueue {
public:
    // Seconds a service may stream before it only stamps what is left.
    static constexpr double kServiceSeconds = 0.003;

    // Specified with no engine user named.
    static void Init();
    // Raises the texture's queued count; under the lock.
    static void Push(K7Texture* texture, float priority);
    // Every entry of the texture goes, order kept; nothing when it has none queued.
    static void Remove(K7Texture* texture);
    // Engine shutdown.
    static void Clear();
    // Render thread: from the newest entry, streams for up to 3 ms.
    static void Service();
    // True when Service already ran for the current stream frame.
    static bool ServicedThisFrame();
    // Test double's entry: the engine never asks; tests count the queued textures.
    static int32_t GetCount();
};
