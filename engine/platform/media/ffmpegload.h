// Media layer: FFmpeg's libraries, opened on first use. Linked at build time
// they came with every program that links the engine, well over a hundred
// libraries with what they need in turn, and cost each start several times
// what most tools and tests do after it; opened here they cost only the
// programs that play or write a movie. The FFmpeg functions the layer and
// its tests call are defined by forwarders (QV_FFMPEG_FORWARD) under their
// own names, so callers keep calling them as FFmpeg's headers declare them.
#pragma once

#include <cerrno>
#include <type_traits>

namespace media::ffmpeg {

// In the order they open: each needs only those before it.
enum class Library { Util, Resample, Scale, Codec, Format };

// Whether all of FFmpeg's libraries open. The first call opens them (a
// failure is logged once); later calls answer the same.
bool Load();
// The library's function of that name; null (logged) when the libraries do
// not open or the function is not there.
void* Find(Library library, const char* name);

// What a forwarder whose function is missing returns: nothing, null, or
// FFmpeg's error for a function that is not implemented.
template <class Result>
Result Missing() {
    if constexpr (std::is_void_v<Result>)
        return;
    else if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else
        return Result(-ENOSYS);
}

}  // namespace media::ffmpeg

// Defines FFmpeg's function `name`, declared by its header as returning
// `result` and taking `params`, to call the opened library's function with
// `args` (the parameters' names).
#define QV_FFMPEG_FORWARD(library, result, name, params, args)                                           \
    extern "C" result name params {                                                                      \
        using Function = result(*) params;                                                               \
        static const Function real =                                                                     \
            reinterpret_cast<Function>(::media::ffmpeg::Find(::media::ffmpeg::Library::library, #name)); \
        if (!real) return ::media::ffmpeg::Missing<result>();                                            \
        return real args;                                                                                \
    }
