// Acting commands: libFuzzer target for the command parser over arbitrary
// text. The input up to its first newline is the speaker, the rest the
// command. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/animation/fuzzacting are commands of every kind.
//
// Whatever the text, the context holds one of the known channels and kinds,
// and the parameter reads answer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "animation/fuzzengine.h"
#include "gameengine/animation/acting/actingcommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    const char* text = reinterpret_cast<const char*>(data);
    const void* newline = std::memchr(text, '\n', size);
    const size_t speakerLength = newline ? size_t(static_cast<const char*>(newline) - text) : 0;
    const size_t commandAt = newline ? speakerLength + 1 : 0;
    const String speaker(text, speakerLength);
    const String command(text + commandAt, size - commandAt);
    ActingCommandSequence::Context context(command, speaker);
    const int32_t channel = context.mCommandChannel;
    if (channel != 0 && channel != 1 && channel != 3) __builtin_trap();
    if (context.mCommandKind < 0 || context.mCommandKind > 4) __builtin_trap();
    for (const auto& [name, value] : context.mCommandParams) {
        int32_t i = 0;
        float f = 0.0f;
        String s;
        if (!context.GetIntParameter(name, i) || !context.GetFloatParameter(name, f) ||
            !context.GetStringParameter(name, s) || s != value)
            __builtin_trap();
    }
    ActingCommandSequence sequence;
    sequence.InsertByPosition(context);
    sequence.InsertByPosition(context);
    sequence.ResolveStopChannels();
    return 0;
}
