// How every tool answers on its command line: "--help" anywhere prints the
// usage on standard output and answers 0; a wrong argument (an unknown
// option, a missing or bad value, too few or too many files) prints what is
// wrong, "<tool>: <what>", then the usage on standard error and answers 2.
// Failures of the work itself (a file that cannot be read) stay the tool's
// own, answered 1.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace toolusage {

constexpr int kHelpAnswer = 0;
constexpr int kWrongAnswer = 2;

// Whether "--help" is among the arguments (argv[1..argc-1]).
inline bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

// Whether the argument looks like an option ("-x", "--x"); "-" alone is not one.
inline bool IsOption(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// The usage on standard output; the answer to "--help".
inline int Help(const std::string& usage) {
    std::fputs(usage.c_str(), stdout);
    return kHelpAnswer;
}

// The usage alone on standard error; the answer to arguments of no form it shows.
inline int Wrong(const std::string& usage) {
    std::fputs(usage.c_str(), stderr);
    return kWrongAnswer;
}

// What is wrong, then the usage, on standard error.
__attribute__((format(printf, 3, 4))) inline int Wrong(const char* tool, const std::string& usage,
                                                       const char* format, ...) {
    std::fprintf(stderr, "%s: ", tool);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return Wrong(usage);
}

// A usage text with values put in (printf's format), of any length.
__attribute__((format(printf, 1, 2))) inline std::string Formatted(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The answer of a tool that takes no options and `count` files: "--help",
// an option (none is known), a wrong count (what the files are: `files`);
// -1 when the arguments are right.
inline int AnswerForFiles(int argc, char** argv, const char* tool, const std::string& usage, int count,
                          const char* files) {
    if (AsksForHelp(argc, argv)) return Help(usage);
    for (int i = 1; i < argc; ++i)
        if (IsOption(argv[i])) return Wrong(tool, usage, "unknown option \"%s\"", argv[i]);
    if (argc - 1 != count) return Wrong(tool, usage, "%s are needed", files);
    return -1;
}

}  // namespace toolusage
