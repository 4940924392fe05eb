// qvmeta-convert: turns the JSON object-stream text of a described type
// (a scene, a property set, any type with a file extension) into the binary
// file the engine reads, and a binary file back into that text. The type
// follows the binary file's extension ("town.scene", "class_lamp.prop").
// The stream's keys are the decimal values of the Symbols of its objects'
// names; in a step of its own the tool turns the keys the descriptions know
// (their members' names) into those names, for reading and editing by hand,
// and names back into keys. Text with names converts to the binary file as
// it is: the names go back to keys before it is read.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "common/toolusage.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/archives/archiverecords.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

constexpr char kUsage[] =
    "usage: qvmeta-convert IN.json OUT.<ext>           JSON object-stream text to the binary file\n"
    "       qvmeta-convert IN.<ext> OUT.json           a binary file to its JSON text (keys)\n"
    "       qvmeta-convert --names IN.json OUT.json    the keys the descriptions know as their names\n"
    "       qvmeta-convert --keys IN.json OUT.json     names back to keys, as the engine writes them\n"
    "       qvmeta-convert --help\n"
    "The type is the one whose files carry <ext> (scene, prop, ...). The text's keys are the\n"
    "decimal values of the Symbols of its objects' names; text with names converts as it is.\n";

constexpr char kStreamData[] = "Stream Data";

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

// ---- keys and names ----

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string KeyOf(const std::string& name) { return Symbol::AsDebugString(Symbol(name.c_str()).GetCRC()); }

// The names the descriptions know, by their keys: every member of every
// registered description, and the version table's two. A name of digits
// alone (it would read as a key) or the values' own member is left out.
std::map<std::string, std::string> KnownNames() {
    std::map<std::string, std::string> names;
    auto add = [&names](const char* name) {
        if (!name || !*name || AllDigits(name) || std::strcmp(name, kStreamData) == 0) return;
        names.emplace(KeyOf(name), name);
    };
    add("_metaVersionInfo");
    add("DCArray");
    for (MetaClassDescription* d = MetaClassDescription::GetFirstRegistered(); d; d = d->mNext)
        for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
            add(m->mName);
    return names;
}

// The text with each object key passed through `change`; everything else,
// white space included, stays byte for byte. False when a string does not end.
template <class Change>
bool RewriteKeys(const std::string& in, std::string* out, Change change) {
    out->clear();
    out->reserve(in.size());
    size_t at = 0;
    while (at < in.size()) {
        if (in[at] != '"') {
            out->push_back(in[at++]);
            continue;
        }
        size_t end = at + 1;
        bool escaped = false;
        while (end < in.size() && in[end] != '"') {
            escaped = escaped || in[end] == '\\';
            end += in[end] == '\\' ? 2 : 1;
        }
        if (end >= in.size()) return false;
        size_t after = end + 1;
        while (after < in.size() && std::isspace(static_cast<unsigned char>(in[after])))
            ++after;
        const std::string text = in.substr(at + 1, end - at - 1);
        const bool key = after < in.size() && in[after] == ':' && !escaped;
        out->push_back('"');
        out->append(key ? change(text) : text);
        out->push_back('"');
        at = end + 1;
    }
    return true;
}

std::string NamesToKeys(const std::string& text, bool* ok) {
    std::string out;
    *ok = RewriteKeys(text, &out, [](const std::string& key) {
        return AllDigits(key) || key == kStreamData ? key : KeyOf(key);
    });
    return out;
}

int ConvertKeys(const std::string& input, const std::string& output, bool toNames) {
    std::string text;
    if (!toolfiles::ReadFile(input, &text)) return Fail("cannot read \"%s\"", input.c_str());
    std::string out;
    bool ok = false;
    if (toNames) {
        const std::map<std::string, std::string> names = KnownNames();
        ok = RewriteKeys(text, &out, [&names](const std::string& key) {
            const auto it = names.find(key);
            return it == names.end() ? key : it->second;
        });
    } else {
        out = NamesToKeys(text, &ok);
    }
    if (!ok) return Fail("\"%s\" is not JSON text (a string does not end)", input.c_str());
    if (!toolfiles::ReplaceFile(output, std::vector<uint8_t>(out.begin(), out.end())))
        return Fail("cannot write \"%s\"", output.c_str());
    return 0;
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
    if (toBinary) {
        // Names written by hand (or by --names) go back to keys first.
        bool ok = false;
        const std::string keys = NamesToKeys(std::string(bytes.begin(), bytes.end()), &ok);
        if (!ok) return Fail("\"%s\" is not JSON text (a string does not end)", input.c_str());
        bytes.assign(keys.begin(), keys.end());
    }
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
    const toolusage::CommandLine line(argc, argv, "qvmeta-convert", kUsage, {{"--names", false}, {"--keys", false}});
    if (line.Answer() >= 0) return line.Answer();
    const bool names = line.Has("--names"), keys = line.Has("--keys");
    if (names && keys) return line.Wrong("--names and --keys do not go together");
    if (const int answer = line.NeedFiles(2, "an input and an output file are needed"); answer >= 0) return answer;
    StartEngine();
    if (names || keys) return ConvertKeys(line.Files()[0], line.Files()[1], names);
    return Convert(line.Files()[0], line.Files()[1]);
}
