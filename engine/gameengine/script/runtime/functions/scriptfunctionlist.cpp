// Script function registration: the 64 lists, their linking and the record
// of stub nodes.
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"

#include <cstring>

#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Only the first list targets a table: the standard "table" library.
constinit ScriptFunctionList gLists[ScriptFunctionLists::kListCount] = {ScriptFunctionList("table")};

// Expands to the address of one module's link function, so the table below follows the order of
// the module list, and a module's place there decides which list it fills.
#define QV_SCRIPT_FUNCTION_MODULE_ENTRY(Module) &LinkScriptFunctions_##Module,
constexpr ScriptFunctionLists::LinkFunction kLinkFunctions[] = {
    QV_SCRIPT_FUNCTION_MODULES(QV_SCRIPT_FUNCTION_MODULE_ENTRY)};
#undef QV_SCRIPT_FUNCTION_MODULE_ENTRY
// LinkAll uses one index for both tables, so a module added to or taken from the list without
// changing kListCount has to stop the build here.
static_assert(sizeof(kLinkFunctions) / sizeof(kLinkFunctions[0]) == ScriptFunctionLists::kListCount);

// A run of adjacent nodes in a module's own array, kept as a pointer and a count, not a copy; the
// array has to outlive the record.
struct StubRange {
    const ScriptFunctionNode* mpFirst;
    size_t mCount;
};
StubRange gStubRanges[ScriptFunctionLists::kListCount] = {};
int32_t gStubRangeCount = 0;
bool gLinked = false;

}  // namespace

namespace ScriptFunctionLists {

void LinkAll() {
    // Starting again from zero makes a repeated LinkAll record the same ranges instead of adding
    // them a second time.
    gStubRangeCount = 0;
    for (int32_t i = 0; i < kListCount; ++i) {
        // Dropping the head is enough to empty a list, because Link rewrites each node's mpNext as
        // it pushes it.
        gLists[i].mpFirst = nullptr;
        kLinkFunctions[i](gLists[i]);
    }
    gLinked = true;
}

void EnsureLinked() {
    if (!gLinked) LinkAll();
}

ScriptFunctionList* Get(int32_t index) { return index >= 0 && index < kListCount ? &gLists[index] : nullptr; }

// Goes by the node's address: a range of 3 nodes covers mpFirst + 0 to mpFirst + 2. Binding leaves
// the node in its range, so mbBound is what turns the answer to false.
bool IsStub(const ScriptFunctionNode* node) {
    for (int32_t i = 0; i < gStubRangeCount; ++i) {
        const StubRange& range = gStubRanges[i];
        if (node >= range.mpFirst && node < range.mpFirst + range.mCount) return !node->mbBound;
    }
    return false;
}

bool Bind(const char* name, ScriptCFunction function) {
    if (!name || !function) return false;
    // Until the modules have linked, the lists are empty and no name would be found.
    EnsureLinked();
    bool bound = false;
    // The search goes on after a match, so a name published in several lists is bound in each of
    // them.
    for (ScriptFunctionList& list : gLists)
        for (ScriptFunctionNode* node = list.mpFirst; node; node = node->mpNext)
            if (std::strcmp(node->mpName, name) == 0) {
                // Saved before the node is overwritten, because the replacement in the open state
                // needs to know which function the entry held until now.
                const ScriptCFunction previous = node->mpFunction;
                node->mpFunction = function;
                node->mbBound = true;
                bound = true;
                ScriptManager::ReplaceRegisteredFunction(list.mpTableName, node->mpName, previous, function);
            }
    return bound;
}

// A bound node of that name does not end the search; another node with the same name may still be
// on its stub.
bool IsStubName(const char* name) {
    if (!name) return false;
    EnsureLinked();
    for (const ScriptFunctionList& list : gLists)
        for (const ScriptFunctionNode* node = list.mpFirst; node; node = node->mpNext)
            if (std::strcmp(node->mpName, name) == 0 && IsStub(node)) return true;
    return false;
}

void RecordStubNodes(const ScriptFunctionNode* nodes, size_t count) {
    if (gStubRangeCount < kListCount) gStubRanges[gStubRangeCount++] = {nodes, count};
}

}  // namespace ScriptFunctionLists
