// The demo's JSON sources as tests check them: a source file of demo/scenes
// is the object-stream text the engine writes for the object a test builds
// (QV_WRITE_DEMO_DATA=1 rewrites it), and qvmeta-convert turns it into the
// binary file and back. The including test target defines QV_DEMO_FOLDER and,
// where the tool is built, QV_QVMETA_CONVERT.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "stream/containertest.h"

namespace demodata {

// The runtime name the town's cobblestone gives its cast-shadow key
// (demo/materials/demo.materials.json): a mesh agent of the material that
// sets it true casts shadows.
inline const char* const kCobblestoneShadowCast = "Cobblestone Shadow Cast";

// The lighting system qvgi-build makes of the faces before any group of its
// OBJ file, the ones it writes as the mesh of their patches: the town's and
// the harbour's grounds are lit by their .enl's system of this name. The
// mesh's indirect-lighting coordinates are the centres of its patches'
// texels in that system's texture, so its UV transform is the identity.
inline const char* const kGroundLightingSystem = "Default";

inline std::string DemoFile(const std::string& name) {
    return std::string(QV_DEMO_FOLDER) + "/scenes/" + name;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void ExpectDemoFile(const std::string& name, const std::string& text) {
    const std::string path = DemoFile(name);
    if (std::getenv("QV_WRITE_DEMO_DATA")) {
        std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
        return;
    }
    EXPECT_TRUE(ReadText(path) == text)
        << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 "
        << "rewrites it)";
}

// The object-stream text of the object.
inline std::string JsonOf(void* object, MetaClassDescription* type) {
    MetaStream_JSON stream;
    bool compress = false;
    EXPECT_TRUE(stream.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> text;
    stream.CloseAndDetachStream(text);
    const containertest::Bytes bytes = text ? containertest::ReadWhole(text) : containertest::Bytes();
    return std::string(bytes.begin(), bytes.end());
}

#ifdef QV_QVMETA_CONVERT
inline int Convert(const std::string& in, const std::string& out) {
    const std::string command = std::string("'") + QV_QVMETA_CONVERT + "' '" + in + "' '" + out + "'";
    return std::system(command.c_str());
}

// The tool turns the demo source `name`.json into `binary`, which must be
// the file the engine writes (`engine`), and that back into the same text.
inline void ExpectConvertsBothWays(const std::string& name, const std::string& json,
                                   const std::string& binary, const containertest::Bytes& engine) {
    const std::string back = binary + ".back.json";
    ASSERT_EQ(Convert(DemoFile(name + ".json"), binary), 0);
    EXPECT_TRUE(ReadText(binary) == std::string(engine.begin(), engine.end()))
        << "the converted file is not the engine's";
    ASSERT_EQ(Convert(binary, back), 0);
    EXPECT_EQ(ReadText(back), json);
}

// The demo source `name`.json is the text the engine writes for the object
// (`engine` its binary file) and converts both ways through `binary`.
inline void ExpectSourceOf(const std::string& name, void* object, MetaClassDescription* type,
                           const std::string& binary, const containertest::Bytes& engine) {
    SCOPED_TRACE(name);
    const std::string json = JsonOf(object, type);
    ASSERT_FALSE(json.empty());
    ExpectDemoFile(name + ".json", json);
    ExpectConvertsBothWays(name, json, binary, engine);
}
#endif

}  // namespace demodata
