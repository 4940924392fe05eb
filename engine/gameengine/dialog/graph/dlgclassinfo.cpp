// The node and child class registries: one record per class, filled in the
// fixed order when the dialog manager is made and emptied when it goes.
#include "gameengine/dialog/graph/dlgclassinfo.h"

#include <array>

#include "gameengine/dialog/graph/dlgnode.h"

namespace {

// Register uses mNumber unchecked as an index into gNodeRecords and gNodeProviders, so a row's
// number must lie between 1 and 19.
struct NodeClassRow {
    int32_t mNumber;
    const char* mTypeName;
    // A combination of DlgNodeClassFlag bits. Exchange's 0x51, for example, is Presentable (0x40),
    // Line (0x10) and Action (0x01).
    int32_t mFlags;
};

// Registration order of the node classes.
constexpr NodeClassRow kNodeClasses[] = {
    {eNodeCancelChoices, "Cancel Choices", 0x01}, {eNodeChoices, "Choices", 0x61},
    {eNodeConditional, "Conditional", 0x62},      {eNodeChore, "Chore", 0x01},
    {eNodeExchange, "Exchange", 0x51},            {eNodeExit, "Exit", 0x01},
    {eNodeIdle, "Idle", 0x01},                    {eNodeJump, "Jump", 0x02},
    {eNodeLogic, "Logic", 0x01},                  {eNodeNotes, "Notes", 0x48},
    {eNodeMarker, "Marker", 0x01},                {eNodeScript, "Script", 0x01},
    {eNodeSequence, "Sequence", 0x62},            {eNodeParallel, "Parallel", 0x62},
    {eNodeStart, "Start", 0x42},                  {eNodeStats, "Stats", 0x62},
    {eNodeText, "Text", 0x54},                    {eNodeWait, "Wait", 0x01},
    {eNodeStoryBoard, "StoryBoard", 0x08},
};
// Sizes the node registry and its Symbol array, so a new row in the table makes room for itself.
constexpr int32_t kNodeClassCount = int32_t(sizeof kNodeClasses / sizeof kNodeClasses[0]);

struct ChildClassRow {
    int32_t mNumber;
    const char* mTypeName;
    // The number of the node class that this child class belongs to.
    int32_t mParent;
};

// Registration order of the child classes; the folder child is not among them.
constexpr ChildClassRow kChildClasses[] = {
    {eChildChoice, "Choice", eNodeChoices},
    {eChildPreChoice, "Pre-Choice", eNodeChoices},
    {eChildPostChoice, "Post-Choice", eNodeChoices},
    {eChildCase, "Case", eNodeConditional},
    {eChildSequenceElement, "Element", eNodeSequence},
    {eChildParallelElement, "PElement", eNodeParallel},
    {eChildCohort, "Cohort", eNodeStats},
};
constexpr int32_t kChildClassCount = int32_t(sizeof kChildClasses / sizeof kChildClasses[0]);
constexpr int32_t kFirstChildClass = eChildChoice;
// 107 - 100 + 1 gives 8 records for the 7 rows above; the extra one is the folder child's.
constexpr int32_t kChildRecordCount = eChildCohort - eChildChoice + 1;

// The folder child's record holds its name and numbers from the start: the
// folder child answers it although it never joins the registry.
constexpr std::array<DlgChildClassInfo, kChildRecordCount> InitialChildRecords() {
    std::array<DlgChildClassInfo, kChildRecordCount> records{};
    // Slot 105 - 100 = 5; the other seven stay at their defaults until Register fills them.
    DlgChildClassInfo& folder = records[eChildFolder - kFirstChildClass];
    folder.mTypeSymbol = Symbol("Folder Child");
    folder.mClassNumber = eChildFolder;
    folder.mParentClassNumber = eNodeClassInvalid;
    return records;
}

// Indexed by class number itself, so slot 0 is never handed out.
DlgNodeClassInfo gNodeRecords[eNodeClassLast];
// constinit has the record built at compile time, so the folder child can be read even while other
// static objects are being constructed.
constinit std::array<DlgChildClassInfo, kChildRecordCount> gChildRecords = InitialChildRecords();
// Clear leaves the providers in place, so a later Register works from the same ones.
DlgNodeClassProvider gNodeProviders[eNodeClassLast];
DlgChildClassProvider gChildProviders[kChildRecordCount];

// The registries in registration order, and the node registry's type
// Symbols beside it, so that a lookup by name reads one packed array.
DlgNodeClassInfo* gNodeRegistry[kNodeClassCount];
// Entry i belongs to gNodeRegistry[i]; the two arrays must be written and cleared together.
uint64_t gNodeSymbols[kNodeClassCount];
int32_t gNodeCount = 0;
DlgChildClassInfo* gChildRegistry[kChildClassCount];
int32_t gChildCount = 0;

// Both bounds are exclusive, which leaves 1 to 19: the markers 20 to 22 and the values 23 and 24
// are refused.
bool IsNodeClass(int32_t number) { return number > eNodeClassStart && number < eNodeClassLast; }
bool IsChildClass(int32_t number) { return number >= kFirstChildClass && number <= eChildCohort; }

}  // namespace

DlgNodeFactory::~DlgNodeFactory() = default;

// The address is of static storage, so it stays valid across Clear and a new Register.
DlgNodeClassInfo* DlgNodeClassInfo::GetRecord(int32_t classNumber) {
    return IsNodeClass(classNumber) ? &gNodeRecords[classNumber] : nullptr;
}

// Searches the registry rather than the records, so before Register and after Clear it answers
// null where GetRecord still gives a record.
DlgNodeClassInfo* DlgNodeClassInfo::Find(int32_t classNumber) {
    for (int32_t i = 0; i < gNodeCount; ++i) {
        if (gNodeRegistry[i]->mClassNumber == classNumber) return gNodeRegistry[i];
    }
    return nullptr;
}

DlgNodeClassInfo* DlgNodeClassInfo::GetRegistered(int32_t index) {
    return index >= 0 && index < gNodeCount ? gNodeRegistry[index] : nullptr;
}

// Compares the Symbols' CRCs in registration order; an empty registry gives eNodeClassInvalid.
int32_t DlgNodeClassInfo::FindNumberBySymbol(Symbol typeSymbol) {
    const uint64_t wanted = typeSymbol.GetCRC();
    for (int32_t i = 0; i < gNodeCount; ++i) {
        if (gNodeSymbols[i] == wanted) return gNodeRegistry[i]->mClassNumber;
    }
    return eNodeClassInvalid;
}

DlgChildClassInfo* DlgChildClassInfo::GetRecord(int32_t classNumber) {
    return IsChildClass(classNumber) ? &gChildRecords[classNumber - kFirstChildClass] : nullptr;
}

DlgChildClassInfo* DlgChildClassInfo::Find(int32_t classNumber) {
    for (int32_t i = 0; i < gChildCount; ++i) {
        if (gChildRegistry[i]->mClassNumber == classNumber) return gChildRegistry[i];
    }
    return nullptr;
}

int32_t DlgChildClassInfo::GetRegisteredCount() { return gChildCount; }

namespace DlgClassRegistry {

// Keeps a copy that only Register reads. A provider set while the registries are filled takes
// effect after a Clear and another Register. Numbers out of range are ignored.
void SetNodeProvider(int32_t classNumber, const DlgNodeClassProvider& provider) {
    if (IsNodeClass(classNumber)) gNodeProviders[classNumber] = provider;
}

void SetChildProvider(int32_t classNumber, const DlgChildClassProvider& provider) {
    if (IsChildClass(classNumber)) gChildProviders[classNumber - kFirstChildClass] = provider;
}

void Register() {
    // Without this check a second call would write past the end of the registry arrays, which have
    // exactly one slot per row.
    if (gNodeCount > 0 || gChildCount > 0) return;
    for (const NodeClassRow& row : kNodeClasses) {
        DlgNodeClassInfo& record = gNodeRecords[row.mNumber];
        const DlgNodeClassProvider& provider = gNodeProviders[row.mNumber];
        record.mTypeSymbol = Symbol(row.mTypeName);
        record.mClassNumber = row.mNumber;
        record.mpFactory = provider.mpGetFactory ? provider.mpGetFactory() : nullptr;
        record.mClassFlagBits = row.mFlags;
        // Made once and kept: nothing frees a prototype.
        if (!record.mpPrototype && provider.mpMakePrototype) record.mpPrototype = provider.mpMakePrototype();
        // Must come before the increment below, so that the Symbol and the record share one index.
        gNodeSymbols[gNodeCount] = record.mTypeSymbol.GetCRC();
        gNodeRegistry[gNodeCount++] = &record;
    }
    for (const ChildClassRow& row : kChildClasses) {
        DlgChildClassInfo& record = gChildRecords[row.mNumber - kFirstChildClass];
        const DlgChildClassProvider& provider = gChildProviders[row.mNumber - kFirstChildClass];
        // Runs before the record's number and names are set, unlike in the node loop; on the first
        // registration the maker still finds number 0 here. The node records are already complete
        // by now.
        if (!record.mpPrototype && provider.mpMakePrototype) record.mpPrototype = provider.mpMakePrototype();
        record.mTypeSymbol = Symbol(row.mTypeName);
        record.mClassNumber = row.mNumber;
        record.mParentClassNumber = row.mParent;
        gChildRegistry[gChildCount++] = &record;
    }
}

// Leaves prototypes in their records, so the next Register reuses them instead of making new ones.
void Clear() {
    for (int32_t i = 0; i < gNodeCount; ++i) {
        gNodeRegistry[i] = nullptr;
        gNodeSymbols[i] = 0;
    }
    for (int32_t i = 0; i < gChildCount; ++i)
        gChildRegistry[i] = nullptr;
    // Reset after the loops, which need the old counts; zero in both is also what lets Register
    // run again.
    gNodeCount = 0;
    gChildCount = 0;
}

// The node count speaks for both registries, since Register fills them together and Clear empties
// them together.
bool IsRegistered() { return gNodeCount > 0; }

}  // namespace DlgClassRegistry
