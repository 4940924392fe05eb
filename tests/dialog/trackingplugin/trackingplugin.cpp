// A tracking plug-in for the tests: its TrackingCount appends one line per
// call ("event|value|flag|version") to the file that the environment
// variable QV_TEST_TRACKING_LOG names, so calls stay counted across loads
// and unloads of the library.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int TrackingCount(const char* event, const char* value,
                                                                    const char* flag, const char* version) {
    const char* path = std::getenv("QV_TEST_TRACKING_LOG");
    if (!path) return 0;
    std::FILE* file = std::fopen(path, "a");
    if (!file) return 0;
    std::fprintf(file, "%s|%s|%s|%s\n", event ? event : "(null)", value ? value : "(null)", flag ? flag : "(null)",
                 version ? version : "(null)");
    std::fclose(file);
    return 1;
}
