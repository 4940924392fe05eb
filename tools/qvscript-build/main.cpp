// qvscript-build: stores a Lua source file in the engine's enciphered source
// form, or compiles it with this build's Lua and stores the chunk in the
// enciphered compiled form, with the configured legacy cipher.
#include <lauxlib.h>
#include <lua.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/toolfiles.h"
#include "common/toolusage.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/resource/base/containerstorage.h"
#include "gameengine/script/runtime/scriptfileform.h"
#include "gameengine/stream/blowfish.h"

namespace {

constexpr char kUsage[] =
    "usage: qvscript-build [--compile] IN.lua OUT\n"
    "       qvscript-build --help\n"
    "  The cipher is the configured legacy cipher (the file QUORVANE_LEGACY_CIPHER names,\n"
    "  else $XDG_CONFIG_HOME/Quorvane/legacy-cipher.conf).\n";

// The format must hold exactly one %s, because the argument is passed on in each case. The result
// is 1, so main can report and leave in one statement.
int Fail(const char* format, const char* a) {
    std::fprintf(stderr, "qvscript-build: ");
    std::fprintf(stderr, format, a);
    std::fprintf(stderr, "\n");
    return 1;
}

// Lua hands over the chunk in several pieces, which are appended in order. Returning 0 tells
// lua_dump to go on; another value would stop it and make Compile fail.
int DumpWriter(lua_State*, const void* data, size_t size, void* out) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(out);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return 0;
}

// The compiled chunk of the source, with its standard tag; false (with the
// parser's message) when it does not compile.
bool Compile(const std::vector<uint8_t>& source, const char* name, std::vector<uint8_t>* chunk) {
    // No libraries are opened, because the script is parsed and dumped but not run.
    lua_State* L = luaL_newstate();
    if (!L) return false;
    // The leading "@" marks the name as a file name, so parser messages start with the path and
    // line. The "t" mode below accepts source text and refuses a chunk that is already compiled.
    const std::string chunkName = std::string("@") + name;
    bool ok = luaL_loadbufferx(L, reinterpret_cast<const char*>(source.data()), source.size(),
                               chunkName.c_str(), "t") == LUA_OK;
    if (ok)
        ok = lua_dump(L, &DumpWriter, chunk) == 0;
    else
        std::fprintf(stderr, "qvscript-build: %s\n", lua_tostring(L, -1));
    // The state owns the error message, so it may be closed only after the message has been
    // printed.
    lua_close(L);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "qvscript-build", kUsage, {{"--compile", false}});
    if (line.Answer() >= 0) return line.Answer();
    if (const int answer = line.NeedFiles(2, "a script and an output file are needed"); answer >= 0) return answer;
    const bool compile = line.Has("--compile");
    const char* input = line.Files()[0].c_str();
    const char* output = line.Files()[1].c_str();
    Memory::InitializeAllocators();
    // The cipher is settled before the input is read, so a missing configuration ends the run
    // without touching the output.
    if (!ContainerStorage::InitializeLegacyCipher()) return Fail("no legacy cipher is configured%s", "");
    Ptr<Blowfish> cipher = Blowfish::GetInstance();
    if (!cipher) return Fail("no legacy cipher is configured%s", "");

    std::vector<uint8_t> source;
    if (!toolfiles::ReadFile(input, &source)) return Fail("cannot read \"%s\"", input);
    std::vector<uint8_t> stored;
    ScriptFileForm::Form form = ScriptFileForm::eForm_Source;
    if (compile) {
        if (!Compile(source, input, &stored)) return Fail("\"%s\" does not compile", input);
        form = ScriptFileForm::eForm_Compiled;
    } else {
        // Source gets kTagBytes zero bytes in front as room for a tag, whereas a compiled chunk
        // already begins with Lua's own. An empty script therefore still gives a buffer of
        // kTagBytes.
        stored.assign(ScriptFileForm::kTagBytes, 0);
        stored.insert(stored.end(), source.begin(), source.end());
    }
    // Works on the buffer in place; the same vector is then written out. The output is replaced
    // only once reading, compiling and enciphering have all succeeded.
    if (!ScriptFileForm::Encipher(stored.data(), stored.size(), form, *cipher))
        return Fail("cannot encipher \"%s\"", input);
    if (!toolfiles::ReplaceFile(output, stored)) return Fail("cannot write \"%s\"", output);
    // The local handle is let go before the shared cipher is shut down.
    cipher.Clear();
    Blowfish::Shutdown();
    return 0;
}
