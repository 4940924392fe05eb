// qvmeta-convert: turns the JSON object-stream text of a described type
// (a scene, a property set, any type with a file extension) into the binary
// file the engine reads, and a binary file back into that text. The type
// follows the binary file's extension ("town.scene", "class_lamp.prop").
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "gameengine/animation/styleguide.h"
#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/meta/metastreamjson.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/resource/archiverecords.h"
#include "gameengine/scene/scene.h"
#include "gameengine/script/locationinfo.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

constexpr char kUsage[] =
    "usage: qvmeta-convert IN.json OUT.<ext>   JSON object-stream text to the binary file\n"
    "       qvmeta-convert IN.<ext> OUT.json   a binary file to its JSON text\n"
    "The type is the one whose files carry <ext> (scene, prop, ...).\n";

int Fail(const char* format, const char* a, const char* b = "") {
    std::fprintf(stderr, "qvmeta-convert: ");
    std::fprintf(stderr, format, a, b);
    std::fprintf(stderr, "\n");
    return 1;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The extension after the last dot of the file name.
std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return path.substr(dot + 1);
}

std::vector<uint8_t> Contents(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> out(stream ? size_t(stream->GetSize()) : 0);
    if (out.empty()) return out;
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = uint32_t(out.size());
    op.mOffset = 0;
    if (!stream->Read(op)) return {};
    out.resize(op.mDone);
    return out;
}

void StartEngine() {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    // The catalogues of the areas above meta come first, so that the
    // registration reaches every type a stored value may name.
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    // The descriptions found by extension are those registered by now.
    GetMetaClassDescription<Scene>();
    GetMetaClassDescription<PropertySet>();
    GetMetaClassDescription<LocationInfo>();
    // The style-guide override map is registered on first use, not at start-up.
    GetMetaClassDescription<StyleGuideMapper>();
    HandleObjectTable::Initialize();
    HandleObjectInfo::CreateEmptyInfo();
}

// An object of the type read from the stream: the serialize operation, then
// the finish pass, as a load does.
void* ReadObject(MetaClassDescription* type, MetaStream& stream) {
    void* object = type->mTypeFunctions && type->mTypeFunctions->New ? type->mTypeFunctions->New() : nullptr;
    if (!object) return nullptr;
    if (Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream) != eMetaOp_Succeed ||
        Meta::PerformOperation(object, type, nullptr, MetaOperation_SerializeFinish, &stream) !=
            eMetaOp_Succeed) {
        type->mTypeFunctions->Delete(object);
        return nullptr;
    }
    return object;
}

int Convert(const std::string& input, const std::string& output) {
    const bool toBinary = EndsWith(input, ".json");
    if (toBinary == EndsWith(output, ".json"))
        return Fail("one of \"%s\" and \"%s\" must be a .json file", input.c_str(), output.c_str());
    const std::string binaryName = toBinary ? output : input;
    const std::string extension = ExtensionOf(binaryName);
    MetaClassDescription* type =
        extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
    if (!type)
        return Fail("no described type has files ending in \"%s\" (%s)", extension.c_str(),
                    binaryName.c_str());

    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadFile(input, &bytes)) return Fail("cannot read \"%s\"", input.c_str());
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("qvmeta-convert"), bytes.data(), bytes.size());
    std::unique_ptr<MetaStream> reader =
        toBinary ? std::unique_ptr<MetaStream>(new MetaStream_JSON()) : std::make_unique<MetaStream>();
    bool compress = false;
    if (!source || !reader->Attach(source, MetaStream::eMode_Read, &compress))
        return Fail("\"%s\" is not a %s stream", input.c_str(), toBinary ? "JSON object" : "binary object");
    void* object = ReadObject(type, *reader);
    reader->Close();
    if (!object) return Fail("\"%s\" does not read as %s", input.c_str(), type->GetCleanTypeName().c_str());

    std::unique_ptr<MetaStream> writer =
        toBinary ? std::make_unique<MetaStream>() : std::unique_ptr<MetaStream>(new MetaStream_JSON());
    compress = false;
    Ptr<DataStream> written;
    const bool wrote = writer->BeginWrite(nullptr, &compress) &&
                       Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, writer.get()) ==
                           eMetaOp_Succeed;
    if (wrote) writer->CloseAndDetachStream(written);
    type->mTypeFunctions->Delete(object);
    PropertySet::FlushPendingCallbacks();
    const std::vector<uint8_t> out = Contents(written);
    if (!wrote || out.empty())
        return Fail("\"%s\" could not be written as %s", input.c_str(), toBinary ? "binary" : "JSON");
    if (!toolfiles::ReplaceFile(output, out)) return Fail("cannot write \"%s\"", output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    StartEngine();
    return Convert(argv[1], argv[2]);
}
