// How every tool answers on its command line, through one reader of it
// (CommandLine): "--help" anywhere prints the usage on standard output and
// answers 0; a wrong argument (an unknown option, a missing or bad value,
// too few or too many files) prints what is wrong, "<tool>: <what>", then
// the usage on standard error and answers 2. Failures of the work itself (a
// file that cannot be read) stay the tool's own, answered 1.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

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

// What is wrong, "<tool>: <what>", then the usage, on standard error; the
// wrong answer (2).
inline int WrongV(const char* tool, const std::string& usage, const char* format, va_list args) {
    std::fprintf(stderr, "%s: ", tool);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    return Wrong(usage);
}

__attribute__((format(printf, 3, 4))) inline int Wrong(const char* tool, const std::string& usage,
                                                       const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int answer = WrongV(tool, usage, format, args);
    va_end(args);
    return answer;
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

// An option a tool knows: its name ("--frames") and whether a value (the
// next argument, whatever it is) follows it.
struct Option {
    const char* mName;
    bool mbValue;
};

// A tool's command line, read as every tool reads it: "--help" anywhere
// answers first; then, left to right, an option the tool does not know
// ("unknown option \"--x\"") or one whose value is missing ("--x needs a
// value") is a wrong argument; every other argument is a file, in order.
// What the tool then checks itself (the files' count, a value's form,
// options that do not go together) it refuses with Wrong, in the same form.
class CommandLine {
public:
    CommandLine(int argc, char** argv, const char* tool, std::string usage, std::initializer_list<Option> options)
        : mTool(tool), mUsage(std::move(usage)) {
        if (AsksForHelp(argc, argv)) {
            mAnswer = Help(mUsage);
            return;
        }
        for (int i = 1; i < argc; ++i) {
            if (!IsOption(argv[i])) {
                mFiles.emplace_back(argv[i]);
                continue;
            }
            const Option* known = nullptr;
            for (const Option& option : options)
                if (std::strcmp(option.mName, argv[i]) == 0) known = &option;
            if (!known) {
                mAnswer = Wrong("unknown option \"%s\"", argv[i]);
                return;
            }
            if (known->mbValue && i + 1 >= argc) {
                mAnswer = Wrong("%s needs a value", argv[i]);
                return;
            }
            mGiven.push_back({known->mName, known->mbValue ? argv[++i] : ""});
        }
    }

    // -1 when the tool goes on with its work; else what it answers now.
    int Answer() const { return mAnswer; }
    bool Has(const char* name) const { return Value(name) != nullptr; }
    // The value of the option's last use (empty for one that takes none);
    // null when it is not given.
    const char* Value(const char* name) const {
        const char* value = nullptr;
        for (const Given& given : mGiven)
            if (std::strcmp(given.mName, name) == 0) value = given.mValue.c_str();
        return value;
    }
    // The values of every use of the option, in order.
    std::vector<std::string> Values(const char* name) const {
        std::vector<std::string> values;
        for (const Given& given : mGiven)
            if (std::strcmp(given.mName, name) == 0) values.push_back(given.mValue);
        return values;
    }
    const std::vector<std::string>& Files() const { return mFiles; }
    // -1 when there are `count` files; else the wrong answer, with `what`
    // ("an input and an output file are needed") and the usage on standard error.
    int NeedFiles(size_t count, const char* what) const {
        return mFiles.size() == count ? -1 : Wrong("%s", what);
    }
    // What is wrong and the usage on standard error; the wrong answer (2).
    __attribute__((format(printf, 2, 3))) int Wrong(const char* format, ...) const {
        va_list args;
        va_start(args, format);
        const int answer = WrongV(mTool, mUsage, format, args);
        va_end(args);
        return answer;
    }
    const std::string& Usage() const { return mUsage; }

private:
    struct Given {
        const char* mName;
        std::string mValue;
    };
    const char* mTool;
    std::string mUsage;
    std::vector<std::string> mFiles;
    std::vector<Given> mGiven;
    int mAnswer = -1;
};

// The answer of a tool that takes no options and `count` files: "--help",
// an option (none is known), a wrong count (what the files are: `files`);
// -1 when the arguments are right.
inline int AnswerForFiles(int argc, char** argv, const char* tool, const std::string& usage, int count,
                          const char* files) {
    const CommandLine line(argc, argv, tool, usage, {});
    return line.Answer() >= 0 ? line.Answer() : line.NeedFiles(size_t(count), (std::string(files) + " are needed").c_str());
}

}  // namespace toolusage
