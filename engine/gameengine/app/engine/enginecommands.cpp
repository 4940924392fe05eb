// Engine commands: the command grammar, the three commands, the builder list
// and the stored command line.
#include "gameengine/app/engine/enginecommands.h"

#include <lua.h>

#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/system.h"

namespace {

constexpr const char* kLanguageSetDatabase = "LanguageSetDatabase";

// The list holds raw pointers that it owns: RegisterEngineCommands allocates the builders and
// DestroyEngineCommands deletes them.
LinkedList<CommandBuilder, 0> gBuilders;
// Either null, meaning no text was set, or the buffer of gCommandText, so it must be refreshed
// whenever that string changes.
const char* gpCommandText = nullptr;
String gCommandText;

// A missing first argument is the empty name.
String FirstArgument(const DCArray<String>& arguments) {
    return arguments.IsEmpty() ? String() : arguments[0];
}

}  // namespace

bool Cmd_GameEngineRun::Execute(DCArray<String>&) {
    GameEngine::StartGame(nullptr);
    return true;
}

bool Cmd_LoadScript::Execute(DCArray<String>& arguments) {
    ScriptManager::ChooseBootScript(FirstArgument(arguments));
    GameEngine::StartGame(nullptr);
    return true;
}

bool Cmd_SetLanguageDatabase::Execute(DCArray<String>& arguments) {
    lua_State* L = ScriptManager::GetState();
    // Without a script state the command still counts as done, so RunCommandStep shows no message
    // box for it.
    if (!L) return true;
    const String name = FirstArgument(arguments);
    const int top = lua_gettop(L);
    lua_getglobal(L, kLanguageSetDatabase);
    if (lua_type(L, -1) == LUA_TFUNCTION) {
        lua_pushlstring(L, name.c_str(), name.length());
        ScriptManager::PCallDiscardError(L, 1, 0);
    }
    // Restoring the recorded top also drops a global that was not a function, which the call above
    // would not have consumed.
    lua_settop(L, top);
    return true;
}

namespace EngineCommands {

LinkedList<CommandBuilder, 0>& GetBuilders() { return gBuilders; }

CommandBuilder* FindBuilder(const String& name) {
    for (CommandBuilder* builder = gBuilders.GetHead(); builder; builder = builder->mpNext)
        if (builder->GetName() == name) return builder;
    return nullptr;
}

DCArray<String>& GetArguments() {
    static DCArray<String> arguments;
    return arguments;
}

int32_t GetArgumentCount() { return GetArguments().GetSize(); }

// The pointer refers to a stored result, so use it before the next command runs: ParseCommandLine
// clears this array.
const char* GetArgument(int32_t index) {
    DCArray<String>& arguments = GetArguments();
    return index >= 0 && index < arguments.GetSize() ? arguments[index].c_str() : "";
}

}  // namespace EngineCommands

void GameEngine::SetCommandText(const char* text) {
    if (!text) {
        gpCommandText = nullptr;
        return;
    }
    // The text is copied into a temporary first, so it may even be the pointer GetCommandLine
    // returned.
    gCommandText = String(text);
    gpCommandText = gCommandText.c_str();
}

bool GameEngine::HasCommandLine() { return gpCommandText && *gpCommandText; }

const char* GameEngine::GetCommandLine() { return gpCommandText ? gpCommandText : ""; }

// Nothing checks for builders already present; a second call without DestroyEngineCommands in
// between appends all three again.
void GameEngine::RegisterEngineCommands() {
    gBuilders.AddTail(new CommandBuilder_Typed<Cmd_GameEngineRun>("Run"));
    gBuilders.AddTail(new CommandBuilder_Typed<Cmd_LoadScript>("LoadScript"));
    gBuilders.AddTail(new CommandBuilder_Typed<Cmd_SetLanguageDatabase>("SetLanguageDatabase"));
}

void GameEngine::DestroyEngineCommands() {
    // The head is read afresh after each unlink, so no link of a deleted builder is followed.
    while (CommandBuilder* builder = gBuilders.GetHead()) {
        gBuilders.Remove(builder);
        delete builder;
    }
}

// False means empty text or a command that failed. An unknown command gives true with no results.
// With the words "LoadScript" and "intro", the first picks the builder and the second becomes
// arguments[0].
bool GameEngine::ParseCommandLine(const char* text, DCArray<String>& out) {
    out.Clear();
    if (!text || !*text) return false;
    DCArray<String> words;
    String(text).Split(words);
    if (words.IsEmpty()) return true;
    CommandBuilder* builder = EngineCommands::FindBuilder(words[0]);
    if (!builder) return true;
    DCArray<String> arguments;
    for (int32_t i = 1; i < words.GetSize(); ++i)
        arguments.PushBack(words[i]);
    GameEngineCommand* command = builder->Create();
    const bool result = command->Execute(arguments);
    // The results belong to the command, so they are copied out before it is deleted.
    for (const String& value : command->mResults)
        out.PushBack(value);
    delete command;
    return result;
}

// Creates the command only to read its flag and never executes it. "LoadScript intro" is cut at
// offset 10 to give the name; a leading space gives an empty name.
bool GameEngine::ShouldRunOnThread(const char* text) {
    if (!text || !*text) return false;
    const char* space = std::strchr(text, ' ');
    const String name = space ? String(text, size_t(space - text)) : String(text);
    CommandBuilder* builder = EngineCommands::FindBuilder(name);
    if (!builder) return false;
    GameEngineCommand* command = builder->Create();
    const bool onThread = command->mbRunOnOwnThread;
    delete command;
    return onThread;
}

// "Run " and texts shorter than two characters skip ParseCommandLine, so the earlier results stay
// and decide the exit code.
int GameEngine::RunCommandStep(const char* text, int exitCode) {
    if (!text) return exitCode;
    DCArray<String>& arguments = EngineCommands::GetArguments();
    // "Run " is the plain start; the results of the last command still count.
    if (std::strcmp(text, "Run ") != 0 && std::strlen(text) > 1 && !ParseCommandLine(text, arguments))
        os::ShowMessageBox("Command Line Error", text, os::MessageBoxIcon::eWarning);
    if (!arguments.IsEmpty()) {
        // Only the first result counts: "true" gives 0, "false" gives 1, and anything else keeps
        // the code passed in, even after the warning.
        if (arguments[0] == "true") return 0;
        if (arguments[0] == "false") return 1;
    }
    return exitCode;
}
