// Stub modules: a module whose functions the script area does not build
// publishes every name bound to a stub of its own, which logs "not
// implemented: <name>" once and returns nothing, so that every published name
// exists from the start, until the area that builds the function binds it
// (ScriptFunctionLists::Bind); a module the script area builds in part
// publishes stubs for the rest. The names are the catalogue,
// scriptfunctioncatalogue1.cpp to scriptfunctioncatalogue4.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "gameengine/script/runtime/functions/scriptfunctionlist.h"

namespace script_stubs {

// Logs the name unless `*reported` holds the current round of reports, then
// sets it to that round.
void ReportNotImplemented(const char* name, unsigned* reported);
// Starts a new round: every stub logs its name again on its next call, as in
// a new process (what a test of the log line starts with).
// Test double's entry: the engine never calls this; tests start their log checks through it.
void ResetReports();

template <const char* const* Names, size_t I>
int Stub(lua_State*) {
    static unsigned reported = 0;
    ReportNotImplemented(Names[I], &reported);
    return 0;
}

template <const char* const* Names, size_t... I>
constexpr std::array<ScriptFunctionNode, sizeof...(I)> MakeNodes(std::index_sequence<I...>) {
    return {{ScriptFunctionNode(&Stub<Names, I>, Names[I])...}};
}

}  // namespace script_stubs

// Defines stub nodes and a link function of the given name for them.
#define QV_SCRIPT_FUNCTION_STUB_NODES(Module, LinkFunction, ...)                                      \
    namespace {                                                                                       \
    constexpr const char* kStubNames_##Module[] = {__VA_ARGS__};                                      \
    constinit std::array<ScriptFunctionNode, std::size(kStubNames_##Module)> gStubNodes_##Module =    \
        script_stubs::MakeNodes<kStubNames_##Module>(                                                 \
            std::make_index_sequence<std::size(kStubNames_##Module)>());                              \
    }                                                                                                 \
    void LinkFunction(ScriptFunctionList& list) {                                                     \
        list.LinkAll(gStubNodes_##Module.data(), gStubNodes_##Module.size());                         \
        ScriptFunctionLists::RecordStubNodes(gStubNodes_##Module.data(), gStubNodes_##Module.size()); \
    }

// Defines the module's stub nodes and its link function.
#define QV_SCRIPT_FUNCTION_STUBS(Module, ...) \
    QV_SCRIPT_FUNCTION_STUB_NODES(Module, LinkScriptFunctions_##Module, __VA_ARGS__)

// A module whose functions are partly built: the stubs of the names not built
// yet, linked by LinkScriptFunctionStubs_<Module>, which the module's own link
// function calls after linking its built functions.
#define QV_SCRIPT_FUNCTION_REST_STUBS(Module, ...) \
    QV_SCRIPT_FUNCTION_STUB_NODES(Module, LinkScriptFunctionStubs_##Module, __VA_ARGS__)
#define QV_DECLARE_SCRIPT_FUNCTION_REST_STUBS(Module) \
    void LinkScriptFunctionStubs_##Module(ScriptFunctionList& list)
