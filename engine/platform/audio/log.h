// Audio layer: the log line of the layer.
#pragma once

namespace audio::detail {

// One line, "audio: " first, to the installed handler or standard error.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace audio::detail
