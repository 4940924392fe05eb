// The engine log's lines while a test's capture lives: a sink that keeps
// each line, installed by the constructor and removed by the destructor.
#pragma once

#include <string>
#include <vector>

#include "gameengine/core/log/log.h"

namespace testsupport {

class LogCapture {
public:
    LogCapture() { SetEngineLogSink(&mSink); }
    ~LogCapture() { SetEngineLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whether a line holds `part`.
    bool Has(const std::string& part) const {
        for (const std::string& line : mLines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> mLines;

private:
    static void Record(const char*, const char* line, void* self) {
        static_cast<LogCapture*>(self)->mLines.push_back(line);
    }
    const EngineLogSink mSink{&Record, this};
};

}  // namespace testsupport
