// Engine commands: the command objects a command text names ("Run",
// "LoadScript", "SetLanguageDatabase") and the builders that make them, kept
// in one list from engine initialization to shutdown.
#pragma once

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"

class GameEngineCommand : public ListNode<GameEngineCommand, 0> {
public:
    GameEngineCommand() = default;
    GameEngineCommand(const GameEngineCommand&) = delete;
    GameEngineCommand& operator=(const GameEngineCommand&) = delete;
    // True on success; the strings for the caller go to the results.
    virtual bool Execute(DCArray<String>& arguments) = 0;
    virtual ~GameEngineCommand() = default;

    bool mbRunOnOwnThread = false;
    DCArray<String> mResults;
};

// "Run": a game body without a command text.
class Cmd_GameEngineRun final : public GameEngineCommand {
public:
    bool Execute(DCArray<String>& arguments) override;
};

// "LoadScript <name>": the boot script becomes the name, then a game body.
class Cmd_LoadScript final : public GameEngineCommand {
public:
    bool Execute(DCArray<String>& arguments) override;
};

// "SetLanguageDatabase <name>": the script global LanguageSetDatabase is
// called with the name as its one argument (never spliced into script text).
class Cmd_SetLanguageDatabase final : public GameEngineCommand {
public:
    bool Execute(DCArray<String>& arguments) override;
};

class CommandBuilder : public ListNode<CommandBuilder, 0> {
public:
    CommandBuilder() = default;
    CommandBuilder(const CommandBuilder&) = delete;
    CommandBuilder& operator=(const CommandBuilder&) = delete;
    virtual ~CommandBuilder() = default;
    virtual String GetName() const = 0;
    // A new command, owned by the caller.
    virtual GameEngineCommand* Create() const = 0;
};

template <class T>
class CommandBuilder_Typed final : public CommandBuilder {
public:
    explicit CommandBuilder_Typed(const char* name) : mName(name) {}
    String GetName() const override { return mName; }
    GameEngineCommand* Create() const override { return new T(); }

private:
    String mName;
};

namespace EngineCommands {

// The builder list, in registration order.
// Test double's entry: the engine never calls this; tests append their own builders.
LinkedList<CommandBuilder, 0>& GetBuilders();
// The first builder of that exact name; null when none has it.
CommandBuilder* FindBuilder(const String& name);
// The results of the last command run.
DCArray<String>& GetArguments();
// The results' count and the text of one ("" past the end).
// Specified with no engine user named.
int32_t GetArgumentCount();
// Specified with no engine user named.
const char* GetArgument(int32_t index);

}  // namespace EngineCommands
