// qvmeta-convert: turns the JSON object-stream text of a described type
// (a scene, a property set, any type with a file extension) into the binary
// file the engine reads, and a binary file back into that text. The type
// follows the binary file's extension ("town.scene", "class_lamp.prop").
// The stream's keys are the decimal values of the Symbols of its objects'
// names; in a step of its own the tool turns the keys the descriptions know
// (their members' names) into those names, for reading and editing by hand,
// and names back into keys. Text with names converts to the binary file as
// it is: the names go back to keys before it is read. Nothing of the text is
// dropped silently: a key the read leaves unused (a misspelt member, a key
// nothing asks for) refuses the conversion, named with its line, column and
// JSON pointer in the text as written, and so does text that is not JSON,
// at its line and column with the line quoted.
#include <algorithm>
#include <cctype>
#include <cstddef>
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
#include "gameengine/core/text/json.h"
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

// Where the keys a rewrite changed stand in the text it wrote and in the
// text it read, so that a place in the one is found in the other.
class KeyPlaces {
public:
    void Add(size_t out, size_t outLength, size_t in, size_t inLength) {
        mChanges.push_back({out, outLength, in, inLength});
    }
    // The offset in the text read of an offset in the text written; within a
    // changed key, the key's own start.
    size_t InputOffset(size_t out) const {
        ptrdiff_t delta = 0;  // how much further on the written text is
        for (const Change& c : mChanges) {
            if (out < c.mOut) break;
            if (out < c.mOut + c.mOutLength) return c.mIn;
            delta += ptrdiff_t(c.mOutLength) - ptrdiff_t(c.mInLength);
        }
        return size_t(ptrdiff_t(out) - delta);
    }

private:
    struct Change {
        size_t mOut, mOutLength, mIn, mInLength;
    };
    std::vector<Change> mChanges;
};

// The text with each object key passed through `change`; everything else,
// white space included, stays byte for byte. False when a string does not end.
// `places` (when given) learns where the changed keys are.
template <class Change>
bool RewriteKeys(const std::string& in, std::string* out, Change change, KeyPlaces* places = nullptr) {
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
        const std::string changed = key ? change(text) : text;
        if (places && changed != text) places->Add(out->size(), changed.size() + 2, at, text.size() + 2);
        out->push_back('"');
        out->append(changed);
        out->push_back('"');
        at = end + 1;
    }
    return true;
}

// The text with names turned into keys; `places` and `names` (when given)
// learn where the changed keys are and, by each key made, the name it was.
std::string NamesToKeys(const std::string& text, bool* ok, KeyPlaces* places = nullptr,
                        std::map<std::string, std::string>* names = nullptr) {
    std::string out;
    *ok = RewriteKeys(
        text, &out,
        [names](const std::string& key) {
            if (AllDigits(key) || key == kStreamData) return key;
            std::string made = KeyOf(key);
            if (names) names->emplace(made, key);
            return made;
        },
        places);
    return out;
}

// ---- the modder's text: places, syntax, keys the read left unused ----

// Where a byte offset of a text is: its line and column (from 1; the column
// counts characters), and the line.
struct Place {
    size_t mLine = 1, mColumn = 1;
    std::string mLineText;
};

Place PlaceOf(const std::string& text, size_t offset) {
    Place place;
    if (offset > text.size()) offset = text.size();
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++place.mLine;
            lineStart = i + 1;
        }
    for (size_t i = lineStart; i < offset; ++i)
        place.mColumn += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;  // not a UTF-8 continuation
    const size_t lineEnd = text.find('\n', lineStart);
    place.mLineText = text.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
    if (!place.mLineText.empty() && place.mLineText.back() == '\r') place.mLineText.pop_back();
    return place;
}

// The line of the place and a caret under its column, each indented; of a
// long line (the stream's own text is one line) the characters around the
// column, "..." standing for the rest.
std::string Quoted(const Place& place) {
    constexpr size_t kAround = 40;
    // The line's characters, each as its bytes.
    std::vector<std::string> characters;
    for (unsigned char c : place.mLineText) {
        if ((c & 0xC0) == 0x80 && !characters.empty())
            characters.back().push_back(char(c));
        else
            characters.emplace_back(1, char(c));
    }
    const size_t column = std::min(place.mColumn - 1, characters.size());
    const size_t first = column > kAround ? column - kAround : 0;
    const size_t last = std::min(characters.size(), column + kAround);
    std::string line = first > 0 ? "..." : "", caret(first > 0 ? 3 : 0, ' ');
    for (size_t i = first; i < last; ++i) {
        line += characters[i];
        if (i < column) caret.push_back(characters[i] == "\t" ? '\t' : ' ');
    }
    if (last < characters.size()) line += "...";
    return "    " + line + "\n    " + caret + "^\n";
}

// The start of the token the parser stopped in or just after (it reports
// an offset inside a string it refused): a string's opening quote, a
// number's or word's first character; `offset` itself otherwise.
size_t TokenStart(const std::string& text, size_t offset) {
    offset = std::min(offset, text.size());
    bool inString = false;
    size_t opened = offset;
    for (size_t i = 0; i < offset; ++i) {
        if (inString) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                inString = false;
        } else if (text[i] == '"') {
            inString = true;
            opened = i;
        }
    }
    if (inString || (offset > 0 && text[offset - 1] == '"')) return opened;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-'; };
    while (offset > 0 && word(text[offset - 1]))
        --offset;
    return offset;
}

// The text is JSON as the stream reads it (comments allowed, UTF-8 not
// checked); false, with the line and column of the fault and the modder's
// line quoted, when it is not.
bool CheckSyntax(const std::string& input, const std::string& text) {
    Json::ParserConfig config;
    config.allowComments = true;
    config.checkUTF8 = false;
    Json::Parser* parser = Json::Alloc(nullptr, &config, nullptr);
    if (!parser) {
        Fail("no memory to parse \"%s\"", input.c_str());
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const Json::Status status = Json::Parse(parser, bytes, text.size());
    const bool atEnd = status == Json::eStatus_OK;
    const bool ok = atEnd && Json::ParseComplete(parser) == Json::eStatus_OK;
    if (!ok) {
        std::string why = Json::GetError(parser, false, bytes, text.size()).c_str();
        if (why.rfind("parse error: ", 0) == 0) why.erase(0, 13);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        // A text that ends too soon fails at its end.
        const Place place = PlaceOf(text, atEnd ? text.size() : TokenStart(text, Json::GetBytesConsumed(parser)));
        std::fprintf(stderr, "qvmeta-convert: %s:%zu:%zu: %s\n%s", input.c_str(), place.mLine, place.mColumn,
                     atEnd ? "the text ends before its JSON does" : why.c_str(), Quoted(place).c_str());
    }
    Json::Free(parser);
    return ok;
}

// The key or element the text holds at `offset`: the key's text when a
// string followed by ':' stands there, else empty (an element's value).
std::string KeyAt(const std::string& text, size_t offset) {
    if (offset >= text.size() || text[offset] != '"') return std::string();
    size_t end = offset + 1;
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    size_t after = end + 1;
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
        ++after;
    if (end >= text.size() || after >= text.size() || text[after] != ':') return std::string();
    return text.substr(offset + 1, end - offset - 1);
}

// A JSON pointer of the keys as the stream parsed them, with each key the
// names made given back as the name it was.
std::string NamedPointer(const std::string& pointer, const std::map<std::string, std::string>& names) {
    std::string out;
    size_t at = 0;
    while (at < pointer.size() && pointer[at] == '/') {
        const size_t end = std::min(pointer.find('/', at + 1), pointer.size());
        const std::string token = pointer.substr(at + 1, end - at - 1);
        const auto it = names.find(token);
        out += '/';
        if (it == names.end()) {
            out += token;
        } else {
            for (char c : it->second)
                out += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
        }
        at = end;
    }
    return out;
}

// Refuses a text the read left keys of unused (a misspelt member's value
// would be silently gone): each one named with its line, column and JSON
// pointer in the modder's text. True when the read used every key.
bool CheckAllUsed(const std::string& input, const std::string& text, const KeyPlaces& places,
                  const std::map<std::string, std::string>& names, const MetaStream_JSON& reader,
                  MetaClassDescription* type) {
    const std::vector<MetaStream_JSON::UnreadObject> unread = reader.GetUnreadObjects();
    if (unread.empty()) return true;
    const std::string typeName = type->GetCleanTypeName().c_str();
    // The first few are named: a key missing early may leave many behind it unread.
    constexpr size_t kNamed = 10;
    for (size_t i = 0; i < unread.size() && i < kNamed; ++i) {
        const MetaStream_JSON::UnreadObject& object = unread[i];
        const size_t offset = places.InputOffset(size_t(object.mOffset));
        const Place place = PlaceOf(text, offset);
        const std::string key = KeyAt(text, offset);
        const std::string pointer = NamedPointer(object.mPointer.c_str(), names);
        if (!key.empty())
            std::fprintf(stderr, "qvmeta-convert: %s:%zu:%zu: the key \"%s\" (%s) is not used by the read of %s\n%s",
                         input.c_str(), place.mLine, place.mColumn, key.c_str(), pointer.c_str(), typeName.c_str(),
                         Quoted(place).c_str());
        else
            std::fprintf(stderr, "qvmeta-convert: %s:%zu:%zu: the element %s is not used by the read of %s\n%s",
                         input.c_str(), place.mLine, place.mColumn, pointer.c_str(), typeName.c_str(),
                         Quoted(place).c_str());
    }
    if (unread.size() > kNamed) std::fprintf(stderr, "qvmeta-convert: ... and %zu more\n", unread.size() - kNamed);
    std::fprintf(stderr,
                 "qvmeta-convert: \"%s\" is not converted: %zu key%s the read did not use (a misspelt or "
                 "unknown member?) would be lost\n",
                 input.c_str(), unread.size(), unread.size() == 1 ? "" : "s");
    return false;
}

int ConvertKeys(const std::string& input, const std::string& output, bool toNames) {
    std::string text;
    if (!toolfiles::ReadFile(input, &text)) return Fail("cannot read \"%s\"", input.c_str());
    if (!CheckSyntax(input, text)) return 1;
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
    // The modder's text, its changed keys' places and the names they were.
    const std::string text = toBinary ? std::string(bytes.begin(), bytes.end()) : std::string();
    KeyPlaces places;
    std::map<std::string, std::string> names;
    if (toBinary) {
        if (!CheckSyntax(input, text)) return 1;
        // Names written by hand (or by --names) go back to keys first.
        bool ok = false;
        const std::string keys = NamesToKeys(text, &ok, &places, &names);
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
    const bool allUsed = !object || !toBinary ||
                         CheckAllUsed(input, text, places, names, static_cast<MetaStream_JSON&>(*reader), type);
    reader->Close();
    if (!object) return Fail("\"%s\" does not read as %s", input.c_str(), type->GetCleanTypeName().c_str());
    if (!allUsed) {
        type->mTypeFunctions->Delete(object);
        PropertySet::FlushPendingCallbacks();
        return 1;
    }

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
