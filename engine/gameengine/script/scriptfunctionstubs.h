// Stub modules: a module whose functions are not built yet publishes every
// name bound to a stub of its own, which logs "not implemented: <name>" once
// and returns nothing, so that every published name exists from the start.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "gameengine/script/scriptfunctionlist.h"

namespace script_stubs {

// Logs the name the first time `*reported` is false, then sets it.
void ReportNotImplemented(const char* name, bool* reported);

template <const char* const* Names, size_t I>
int Stub(lua_State*) {
    static bool reported = false;
    ReportNotImplemented(Names[I], &reported);
    return 0;
}

template <const char* const* Names, size_t... I>
constexpr std::array<ScriptFunctionNode, sizeof...(I)> MakeNodes(std::index_sequence<I...>) {
    return {{ScriptFunctionNode(&Stub<Names, I>, Names[I])...}};
}

}  // namespace script_stubs

// Defines the module's stub nodes and its link function.
#define QV_SCRIPT_FUNCTION_STUBS(Module, ...)                                                         \
    namespace {                                                                                       \
    constexpr const char* kStubNames_##Module[] = {__VA_ARGS__};                                      \
    constinit std::array<ScriptFunctionNode, std::size(kStubNames_##Module)> gStubNodes_##Module =    \
        script_stubs::MakeNodes<kStubNames_##Module>(                                                 \
            std::make_index_sequence<std::size(kStubNames_##Module)>());                              \
    }                                                                                                 \
    void LinkScriptFunctions_##Module(ScriptFunctionList& list) {                                     \
        list.LinkAll(gStubNodes_##Module.data(), gStubNodes_##Module.size());                         \
        ScriptFunctionLists::RecordStubNodes(gStubNodes_##Module.data(), gStubNodes_##Module.size()); \
    }
