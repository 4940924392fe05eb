// The sequence node: each time a run reaches it, it plays one of its
// elements' chains as a nested run, walking its elements in authored or
// shuffled order, each a set number of times, then looping, stopping for
// good or repeating the last. The play order, the cursor and the uses left
// live in the run's dialog-state set under the node's state keys, so later
// visits (and saved games) continue where the last visit left off.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/nodes/organizer/dlgorganizer.h"
#include "gameengine/meta/system/containers/dcarray.h"

class DlgNodeSequence final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x62;
    enum PlaybackMode : int32_t { eSequential = 1, eShuffle = 2 };
    enum LifetimeMode : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

    class Element final : public DlgChild {
    public:
        enum Repeat : int32_t {
            eIndefinitely = 1,
            eOne = 2,
            eTwo = 3,
            eThree = 4,
            eFour = 5,
            eFive = 6,
            eSix = 7,
            eMaxPlusOne = 8,
        };
        enum PlayPosition : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3 };

        Element() = default;
        Element(const Element&) = default;
        ~Element() override;
        MetaClassDescription* GetMetaClassDescription() const override;
        int32_t GetClassNumber() const override { return eChildSequenceElement; }
        Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                             const WeakPtr<DlgNode>& parent) override;
        // Specified with no engine user named.
        const String& GetLabel() const override;
        // The uses one pass grants: -1 (unlimited) for eIndefinitely, 1 to 6
        // for eOne to eSix; eMaxPlusOne and values outside the list give one.
        int32_t GetUses() const;

        int32_t mRepeat = eOne;
        int32_t mPlayPosition = eUnspecified;
    };
    using DlgChildSetElement = DlgChildSetOf<Element>;

    DlgNodeSequence();
    DlgNodeSequence(const DlgNodeSequence& other);
    ~DlgNodeSequence() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeSequence>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeSequence; }
    int32_t CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) override;
    // Specified with no engine user named.
    DlgChildSet* GetChildSet() override { return &mElements; }

    DlgChildSetElement mElements;
    int32_t mPlaybackMode = eSequential;
    int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
    // Stored and copied; the run-time play order does not consult it.
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeInstanceSequence final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    // The state key indexes on the node (3 is not used).
    enum StateKey : int32_t {
        eKeyCompleteCycles = 1,
        eKeyCurElemIndex = 2,
        eKeyFinished = 4,
        eKeyFinalShuffle = 5,
        eKeyElemData = 6,
        eKeyElemUsesInCycle = 7,
    };

    // The stored form of one element instance.
    struct ElemInstanceData {
        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
        bool operator==(const ElemInstanceData&) const = default;
    };

    // An element's instance. A non-empty Dlg handle replaces the context's Dlg.
    class ElemInstance final : public DlgChildInstance {
    public:
        ElemInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* parent,
                     const DlgObjID& element, int32_t uses);
        // Visible, with uses left (or unlimited), and an element.
        bool IsPlayable();

        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };

    DlgNodeInstanceSequence(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNodeSequence* node);
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    void Init() override;
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetActiveInstance() override { return GetNestedActiveInstance(); }
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;
    void Retire() override;
    Ptr<DlgInstance> GetChildDlgInstance() override { return mExecutor.GetSoleInstance(); }
    bool HasChildToRun(DlgObjID& child) override { return SelectsChildToRun(child); }
    void LoadState() override;
    void SaveState() override;
    bool HasSavedState() override;
    void RegisterStateKeys() override;
    // The node's own visibility, and not finished.
    bool Evaluate(DlgStatePropKeyOwner* keys, const Ptr<DlgContext>& context) override;
    void SelectChild(DlgObjID& start, int32_t mode, DlgObjID& child, bool notify, bool record,
                     Handle<Dlg>* ioDlg) override;

    // A new play order with fresh uses from its start; cycles, the finished
    // mark and the last shuffle's end stay (the script function
    // DlgResetSequenceNodeElements calls it too).
    void ResetElements();

    ElemInstance* GetCurrentElemInstance() const;
    bool IsCurrentElemPlayable();
    bool ConsumeCurrentElemUse(bool record);
    bool AdvanceToNextPlayableElem();
    void BuildElemOrder();
    bool IsSavedStateStale() const;

    int32_t mCurElemIndex = 0;
    int32_t mCompleteCycles = 0;
    bool mbFinished = false;
    int32_t mElemUsesInCycle = 0;
    DlgObjID mFinalShuffle;
    // The play order.
    std::vector<Ptr<ElemInstance>> mElemInstances;

private:
    DlgNodeSequence* GetSequence() const { return dynamic_cast<DlgNodeSequence*>(GetNode()); }
    Ptr<ElemInstance> MakeElemInstance(const DlgObjID& element, int32_t uses);
};

using DlgSequenceElemData = DCArray<DlgNodeInstanceSequence::ElemInstanceData>;

QV_META_TYPE_NAME(DlgNodeSequence, "class DlgNodeSequence");
QV_META_TYPE_NAME(DlgNodeSequence::Element, "class DlgNodeSequence::Element");
QV_META_TYPE_NAME(DlgNodeSequence::DlgChildSetElement, "class DlgNodeSequence::DlgChildSetElement");
QV_META_TYPE_NAME(DlgNodeInstanceSequence::ElemInstanceData,
                  "struct DlgNodeInstanceSequence::ElemInstanceData");
QV_META_DECLARE_TYPE(DlgNodeSequence);
QV_META_DECLARE_TYPE(DlgNodeSequence::Element);
QV_META_DECLARE_TYPE(DlgNodeSequence::DlgChildSetElement);
QV_META_DECLARE_TYPE(DlgNodeInstanceSequence::ElemInstanceData);
QV_DECLARE_CONTAINER(DCArray<DlgNodeInstanceSequence::ElemInstanceData>);
