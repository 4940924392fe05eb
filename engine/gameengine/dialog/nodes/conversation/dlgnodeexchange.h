// The nodes that carry a conversation's words: the text node (one language
// resource; running it only counts) and the exchange node (an ordered list
// of lines and tool notes and the chore that performs them, played under a
// controller of the instance's own). Also the exchange's line collection
// and the process-wide agent-name remap exchange chores are instanced with.
#pragma once

#include <cstdint>

#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/dialog/notes/note.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/hosted/uid.h"

class DlgLine : public UID::Owner, public DlgObjIDOwner {
public:
    DlgLine() = default;
    DlgLine(const DlgLine&) = default;
    DlgLine& operator=(const DlgLine&) = default;
    ~DlgLine() override;
    // The line's own description and whole object, through either base.
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    LanguageResProxy mLangResProxy;
};

class DlgLineCollection : public UID::Generator {
public:
    DlgLineCollection() = default;
    DlgLineCollection(const DlgLineCollection&) = default;
    DlgLineCollection& operator=(const DlgLineCollection&) = default;
    ~DlgLineCollection() override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // A new line under the next id.
    // Test double's entry: the engine never calls this; tests build exchanges (the step of AddLineEntry).
    DlgLine* AddLine();
    DlgLine* FindLine(int32_t id);
    // Empties the lines and restarts the ids at 1.
    void Clear();

    Map<int32_t, DlgLine> mLines;
};

class DlgNodeText final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x54;
    DlgNodeText();
    DlgNodeText(const DlgNodeText& other) = default;
    ~DlgNodeText() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeText>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeText; }

    LanguageResProxy mLangResProxy;
};

class DlgNodeExchange final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x51;
    static constexpr float kDefaultPriority = 9900.0f;
    // mFlags: which optional collections the node holds.
    enum : uint32_t { eHasNotes = 0x1, eHasLines = 0x2 };

    // A new entry is zeroed: neither a line nor a note until it is filled.
    struct Entry {
        enum Type : int32_t { eLine = 1, eNote = 2 };
        int32_t mID = 0;
        int32_t mType = 0;
    };

    DlgNodeExchange();
    DlgNodeExchange(const DlgNodeExchange& other);
    DlgNodeExchange& operator=(const DlgNodeExchange&) = delete;
    ~DlgNodeExchange() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeExchange>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeExchange; }

    // Appends the ids of the entries of the type, in order; how many.
    int32_t GetEntryIDs(int32_t type, DCArray<int32_t>& out) const;
    DlgLine* GetLine(int32_t id);
    DlgLine* FindLine(int32_t id) const;
    // Specified with no engine user named.
    Note* GetNote(int32_t id);
    Note* FindNote(int32_t id) const;
    DlgLineCollection* GetLines();
    NoteCollection* GetNotes();
    // Test double's entry: the engine never calls this; tests read the note collection without making one.
    NoteCollection* PeekNotes() const { return mpNotes; }
    void ClearLines(bool remove);
    void ClearNotes(bool remove);
    // Drops line and note entries whose line or note does not exist.
    void PurgeDanglingEntries();
    // The display text of the first line entry whose line exists; the
    // string is left as it is without one.
    // Specified with no engine user named.
    void GetFirstLineText(String& out) const;
    // A new line entry (and line) for the language resource; the line id.
    // Test double's entry: the engine never calls this; tests build exchanges with lines.
    int32_t AddLineEntry(const LanguageResProxy& line);

    // Members, then the note collection (bit 0x1), then the line collection
    // (bit 0x2); empty collections are dropped first and never written.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);

    float mPriority = kDefaultPriority;
    Handle<Chore> mhChore;
    DCArray<Entry> mEntries;

private:
    NoteCollection* mpNotes = nullptr;
    DlgLineCollection* mpLines = nullptr;
};

class DlgNodeInstanceText final : public DlgNodeInstancePassThrough {
public:
    using DlgNodeInstancePassThrough::DlgNodeInstancePassThrough;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
};

class DlgNodeInstanceExchange final : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    // Also lets go of a generated chore's own handle.
    void Stop() override;
    Handle<Chore> GetChore() override;
    // A chore speaking the exchange's lines, in the object cache; empty
    // without a node or lines.
    Handle<Chore> BuildGeneratedChore();

private:
    Handle<Chore> mhGenerated;
};

namespace ExchangeChoreAgentRemap {

const Map<String, String>& Get();
void Set(const Map<String, String>& remap);
void Clear();

}  // namespace ExchangeChoreAgentRemap

QV_META_TYPE_NAME(DlgLine, "class DlgLine");
QV_META_TYPE_NAME(DlgLineCollection, "class DlgLineCollection");
QV_META_TYPE_NAME(DlgNodeText, "class DlgNodeText");
QV_META_TYPE_NAME(DlgNodeExchange, "class DlgNodeExchange");
QV_META_TYPE_NAME(DlgNodeExchange::Entry, "struct DlgNodeExchange::Entry");
QV_META_DECLARE_TYPE(DlgLine);
QV_META_DECLARE_TYPE(DlgLineCollection);
QV_META_DECLARE_TYPE(DlgNodeText);
QV_META_DECLARE_TYPE(DlgNodeExchange);
QV_META_DECLARE_TYPE(DlgNodeExchange::Entry);
QV_DECLARE_CONTAINER(Map<int32_t, DlgLine>);
QV_DECLARE_CONTAINER(DCArray<DlgNodeExchange::Entry>);
