// The dialog graph's node and child classes: their numbers, the one record
// per class (type Symbol, number, flags, factory, prototype), the two
// registries the dialog manager fills and empties, the node factories and
// the lookup of a class number by type name.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"

class DlgChild;
class DlgNode;
class MetaClassDescription;

// Node class numbers; the value is the position in this list.
enum DlgNodeClass : int32_t {
    eNodeClassStart = 0,
    eNodeChoices = 1,
    eNodeConditional = 2,
    eNodeChore = 3,
    eNodeExchange = 4,
    eNodeExit = 5,
    eNodeIdle = 6,
    eNodeJump = 7,
    eNodeLogic = 8,
    eNodeScript = 9,
    eNodeSequence = 10,
    eNodeStart = 11,
    eNodeText = 12,
    eNodeWait = 13,
    eNodeNotes = 14,
    eNodeCancelChoices = 15,
    eNodeParallel = 16,
    eNodeMarker = 17,
    eNodeStoryBoard = 18,
    eNodeStats = 19,
    eNodeClassLast = 20,
    eNodeClassInvalid = 21,
    eNodeClassAll = 22,
    eChildChoices = 23,
    eChildConditional = 24,
};

// Child class numbers.
enum DlgChildClass : int32_t {
    eChildChoice = 100,
    eChildPreChoice = 101,
    eChildPostChoice = 102,
    eChildSequenceElement = 103,
    eChildCase = 104,
    eChildFolder = 105,
    eChildParallelElement = 106,
    eChildCohort = 107,
};

// Class flags: the low nibble holds one of the first four bits.
enum DlgNodeClassFlag : uint32_t {
    eClassFlag_Action = 0x01,     // the default chain context becomes action
    eClassFlag_Organizer = 0x02,  // read by the chain contexts
    eClassFlag_Data = 0x04,       // the default chain context becomes data
    eClassFlag_Notes = 0x08,
    eClassFlag_Line = 0x10,
    eClassFlag_HasChildSets = 0x20,
    eClassFlag_Presentable = 0x40,
};

// Makes a new node of one class, already fixed up as loading fixes nodes.
class DlgNodeFactory {
public:
    virtual ~DlgNodeFactory();
    virtual Ptr<DlgNode> Create() const = 0;
};

// The factory of a node class T: one object per class for the program's
// life, which the class's GetFactory answers.
template <class T>
class DlgNodeFactoryOf final : public DlgNodeFactory {
public:
    // Specified with no engine user named: the node registry's factories; no engine code reads a record's factory.
    Ptr<DlgNode> Create() const override;
    static const DlgNodeFactoryOf& Get() {
        static const DlgNodeFactoryOf sFactory;
        return sFactory;
    }
};

class DlgNodeCancelChoices;
class DlgNodeChoices;
class DlgNodeConditional;
class DlgNodeChore;
class DlgNodeExchange;
class DlgNodeExit;
class DlgNodeIdle;
class DlgNodeJump;
class DlgNodeLogic;
class DlgNodeNotes;
class DlgNodeMarker;
class DlgNodeScript;
class DlgNodeSequence;
class DlgNodeParallel;
class DlgNodeStart;
class DlgNodeStats;
class DlgNodeText;
class DlgNodeWait;
class DlgNodeStoryBoard;

using DlgNodeFactoryCancelChoices = DlgNodeFactoryOf<DlgNodeCancelChoices>;
using DlgNodeFactoryChoices = DlgNodeFactoryOf<DlgNodeChoices>;
using DlgNodeFactoryConditional = DlgNodeFactoryOf<DlgNodeConditional>;
using DlgNodeFactoryChore = DlgNodeFactoryOf<DlgNodeChore>;
using DlgNodeFactoryExchange = DlgNodeFactoryOf<DlgNodeExchange>;
using DlgNodeFactoryExit = DlgNodeFactoryOf<DlgNodeExit>;
using DlgNodeFactoryIdle = DlgNodeFactoryOf<DlgNodeIdle>;
using DlgNodeFactoryJump = DlgNodeFactoryOf<DlgNodeJump>;
using DlgNodeFactoryLogic = DlgNodeFactoryOf<DlgNodeLogic>;
using DlgNodeFactoryNotes = DlgNodeFactoryOf<DlgNodeNotes>;
using DlgNodeFactoryMarker = DlgNodeFactoryOf<DlgNodeMarker>;
using DlgNodeFactoryScript = DlgNodeFactoryOf<DlgNodeScript>;
using DlgNodeFactorySequence = DlgNodeFactoryOf<DlgNodeSequence>;
using DlgNodeFactoryParallel = DlgNodeFactoryOf<DlgNodeParallel>;
using DlgNodeFactoryStart = DlgNodeFactoryOf<DlgNodeStart>;
using DlgNodeFactoryStats = DlgNodeFactoryOf<DlgNodeStats>;
using DlgNodeFactoryText = DlgNodeFactoryOf<DlgNodeText>;
using DlgNodeFactoryWait = DlgNodeFactoryOf<DlgNodeWait>;
using DlgNodeFactoryStoryBoard = DlgNodeFactoryOf<DlgNodeStoryBoard>;

struct DlgNodeClassInfo {
    Symbol mTypeSymbol;
    int32_t mClassNumber = 0;
    int32_t mClassFlagBits = 0;
    const DlgNodeFactory* mpFactory = nullptr;
    DlgNode* mpPrototype = nullptr;

    // The record of a node class number (1 to 19; null outside), whether
    // registered or not: it holds its values only while registered.
    static DlgNodeClassInfo* GetRecord(int32_t classNumber);
    // The first registered record of the number, or null.
    // Specified with no engine user named.
    static DlgNodeClassInfo* Find(int32_t classNumber);
    // The index-th record in registration order, or null.
    // Test double's entry: the engine never calls this; the class-lookup benchmark builds its scan table through it.
    static DlgNodeClassInfo* GetRegistered(int32_t index);
    // The number of the first registered class of that type Symbol, or
    // eNodeClassInvalid.
    static int32_t FindNumberBySymbol(Symbol typeSymbol);
};

struct DlgChildClassInfo {
    DlgChild* mpPrototype = nullptr;
    Symbol mTypeSymbol;
    int32_t mClassNumber = 0;
    int32_t mParentClassNumber = 0;

    // The record of a child class number (100 to 107; null outside).
    static DlgChildClassInfo* GetRecord(int32_t classNumber);
    // The first registered record of the number, or null (the folder child
    // is never registered).
    // Specified with no engine user named.
    static DlgChildClassInfo* Find(int32_t classNumber);
    // Test double's entry: the engine never calls this; tests read the child registry's size.
    static int32_t GetRegisteredCount();
};

// The records belong to the registry; pointers to them count nothing.
inline void PtrModifyRefCount(DlgChildClassInfo*, int32_t) {}

// The classes built so far: what a class brings to registration. Kinds
// still to come register their names and numbers with no factory or
// prototype until their classes exist.
struct DlgNodeClassProvider {
    const DlgNodeFactory* (*mpGetFactory)() = nullptr;
    DlgNode* (*mpMakePrototype)() = nullptr;
};
struct DlgChildClassProvider {
    DlgChild* (*mpMakePrototype)() = nullptr;
};

namespace DlgClassRegistry {

// Fills both registries in the fixed order; prototypes are made on the
// first registration and kept for the program's life. Registering twice
// without a Clear between changes nothing.
void Register();
// Empties both registries; the records keep their values.
void Clear();
// Test double's entry: the engine never calls this; tests read whether the registries are filled.
bool IsRegistered();

// The provider of a node class number, or of a child class number. The
// dialog manager's start-up sets both (the node, conversation and organizer
// areas' RegisterProviders).
void SetNodeProvider(int32_t classNumber, const DlgNodeClassProvider& provider);
void SetChildProvider(int32_t classNumber, const DlgChildClassProvider& provider);

}  // namespace DlgClassRegistry

