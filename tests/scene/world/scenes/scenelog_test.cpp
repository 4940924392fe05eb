// The scene area's lines reach the engine log's sink, named "scene", as
// every area's do (nothing written past it to standard error).
#include "gameengine/scene/world/scenes/scenelog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gameengine/core/log/log.h"

namespace scenelog_test {
namespace {

std::vector<std::pair<std::string, std::string>> gLines;

void Keep(const char* source, const char* line, void*) { gLines.emplace_back(source, line); }

TEST(SceneLogLines, GoThroughTheEngineLogFromScene) {
    static const EngineLogSink sink{&Keep, nullptr};
    gLines.clear();
    SetEngineLogSink(&sink);
    SceneLog("logic item \"%s\": action code %d", "door", 7);
    SetEngineLogSink(nullptr);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].first, "scene");
    EXPECT_EQ(gLines[0].second, "logic item \"door\": action code 7");
}

}  // namespace
}  // namespace scenelog_test
