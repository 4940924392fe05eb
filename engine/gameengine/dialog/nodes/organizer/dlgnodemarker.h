// The node kinds a run only passes: the marker, notes (a note carried in
// the graph), storyboard (a storyboard image by name) and stats nodes (the
// data of a statistics display, with its cohorts). Each lets the run's
// visitors see it, counts its execution and completes in the step it is
// reached; their data is only loaded and saved with the graph.
#pragma once

#include <cstdint>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/base/string.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/language/languageres.h"

template <int32_t Number, uint32_t Flags>
class DlgNodePassThrough : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = Flags;
    DlgNodePassThrough() : DlgNode(eDlgCCUnspecified) {}
    uint32_t GetClassFlags() const override { return Flags; }
    int32_t GetClassNumber() const override { return Number; }
};

class DlgNodeMarker final : public DlgNodePassThrough<eNodeMarker, 0x01> {
public:
    DlgNodeMarker();
    DlgNodeMarker(const DlgNodeMarker&) = default;
    ~DlgNodeMarker() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeMarker>::Get(); }
};

class DlgNodeNotes final : public DlgNodePassThrough<eNodeNotes, 0x48> {
public:
    DlgNodeNotes();
    DlgNodeNotes(const DlgNodeNotes&) = default;
    ~DlgNodeNotes() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeNotes>::Get(); }

    String mNoteText;
};

class DlgNodeStoryBoard final : public DlgNodePassThrough<eNodeStoryBoard, 0x08> {
public:
    DlgNodeStoryBoard();
    DlgNodeStoryBoard(const DlgNodeStoryBoard&) = default;
    ~DlgNodeStoryBoard() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeStoryBoard>::Get(); }

    Symbol mStoryBoardImage;
};

class DlgNodeStats final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x62;
    enum StatsType : int32_t { kChoices = 1, kExtended = 2, kCrowdPlay = 3, kRelationships = 4 };

    // One cohort of the display; never runs.
    class Cohort final : public DlgChild {
    public:
        Cohort() = default;
        Cohort(const Cohort&) = default;
        ~Cohort() override;
        MetaClassDescription* GetMetaClassDescription() const override;
        // The registered record's number: 107 once registered, 0 before.
        int32_t GetClassNumber() const override;
        Ptr<DlgChildClassInfo> GetClassInfo() const override;
        Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                             const WeakPtr<DlgNode>& parent) override;
        // Specified with no engine user named.
        const String& GetLabel() const override;

        Handle<K7Texture> mhImage;
        LanguageResProxy mDisplayText1;
        LanguageResProxy mDisplayText2;
        String mLayout;
        LanguageResProxy mSummaryDisplayText;
    };
    using DlgChildSetCohort = DlgChildSetOf<Cohort>;

    DlgNodeStats();
    DlgNodeStats(const DlgNodeStats& other);
    ~DlgNodeStats() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeStats>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    // The registered record's number: 19 once registered, 0 before.
    int32_t GetClassNumber() const override;
    DlgNodeClassInfo* GetClassInfo() const override;
    int32_t CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) override;
    // Specified with no engine user named.
    DlgChildSet* GetChildSet() override { return &mCohorts; }

    int32_t mStatsType = kChoices;
    DlgChildSetCohort mCohorts;
    Handle<K7Texture> mhImage;
    LanguageResProxy mDisplayText;
};

class DlgNodeInstanceMarker final : public DlgNodeInstancePassThrough {
public:
    using DlgNodeInstancePassThrough::DlgNodeInstancePassThrough;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
};

class DlgNodeInstanceNotes final : public DlgNodeInstancePassThrough {
public:
    using DlgNodeInstancePassThrough::DlgNodeInstancePassThrough;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
};

class DlgNodeInstanceStoryBoard final : public DlgNodeInstancePassThrough {
public:
    using DlgNodeInstancePassThrough::DlgNodeInstancePassThrough;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
};

class DlgNodeInstanceStats final : public DlgNodeInstancePassThrough {
public:
    using DlgNodeInstancePassThrough::DlgNodeInstancePassThrough;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
};

QV_META_TYPE_NAME(DlgNodeMarker, "class DlgNodeMarker");
QV_META_TYPE_NAME(DlgNodeNotes, "class DlgNodeNotes");
QV_META_TYPE_NAME(DlgNodeStoryBoard, "class DlgNodeStoryBoard");
QV_META_TYPE_NAME(DlgNodeStats, "class DlgNodeStats");
QV_META_TYPE_NAME(DlgNodeStats::Cohort, "class DlgNodeStats::Cohort");
QV_META_TYPE_NAME(DlgNodeStats::DlgChildSetCohort, "class DlgNodeStats::DlgChildSetCohort");
QV_META_DECLARE_TYPE(DlgNodeMarker);
QV_META_DECLARE_TYPE(DlgNodeNotes);
QV_META_DECLARE_TYPE(DlgNodeStoryBoard);
QV_META_DECLARE_TYPE(DlgNodeStats);
QV_META_DECLARE_TYPE(DlgNodeStats::Cohort);
QV_META_DECLARE_TYPE(DlgNodeStats::DlgChildSetCohort);
