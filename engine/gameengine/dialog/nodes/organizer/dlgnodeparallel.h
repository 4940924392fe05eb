// The parallel node: runs the chains of all its elements visible when the
// run reaches it side by side, each as a nested run in an executor of its
// own, and completes once every one of them has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/system/description/metatype.h"

class DlgNodeParallel final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x62;

    class PElement final : public DlgChild {
    public:
        PElement() = default;
        PElement(const PElement&) = default;
        ~PElement() override;
        MetaClassDescription* GetMetaClassDescription() const override;
        int32_t GetClassNumber() const override { return eChildParallelElement; }
        Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                             const WeakPtr<DlgNode>& parent) override;
        // Specified with no engine user named.
        const String& GetLabel() const override;
    };
    using DlgChildSetElement = DlgChildSetOf<PElement>;

    DlgNodeParallel();
    DlgNodeParallel(const DlgNodeParallel& other);
    ~DlgNodeParallel() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeParallel>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeParallel; }
    int32_t CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) override;
    // Specified with no engine user named.
    DlgChildSet* GetChildSet() override { return &mPElements; }

    DlgChildSetElement mPElements;
    // Stored and copied; the run-time does not consult it.
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeInstanceParallel final : public DlgNodeInstance {
public:
    // The stored form of one element instance.
    struct ElemInstanceData {
        DlgObjID mElemID;
        bool operator==(const ElemInstanceData&) const = default;
    };

    // An element's instance: the parent context of its element's run. A
    // non-empty Dlg handle replaces the context's Dlg.
    class ElemInstance final : public DlgChildInstance {
    public:
        ElemInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* parent,
                     const DlgObjID& element);
        DlgObjID mElemID;
    };

    DlgNodeInstanceParallel(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNodeParallel* node);
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    void Init() override;
    int32_t Update() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;
    void Retire() override;
    void Pause() override;
    void Resume() override;
    Ptr<DlgInstance> GetChildDlgInstance() override;
    bool EvaluateDownstream() override;

    // The elements visible now take part, each with its executor.
    void BuildElements();

    std::vector<Ptr<ElemInstance>> mElemInstances;
    std::vector<std::unique_ptr<DlgExecutor>> mExecutors;
};

// The type functions of a parallel element's stored record: New and
// Construct give it the null dialog object id, a copy takes the id, New is
// null when the heap cannot give one.
struct DlgParallelElemDataTypeFunctions {
    using Data = DlgNodeInstanceParallel::ElemInstanceData;
    static void* New();
    static void Delete(void* object);
    static void Construct(void* address);
    static void CopyConstruct(void* destination, const void* source);
    static void Destroy(void*) {}
    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

QV_META_TYPE_NAME(DlgNodeParallel, "class DlgNodeParallel");
QV_META_TYPE_NAME(DlgNodeParallel::PElement, "class DlgNodeParallel::PElement");
QV_META_TYPE_NAME(DlgNodeParallel::DlgChildSetElement, "class DlgNodeParallel::DlgChildSetElement");
QV_META_TYPE_NAME(DlgNodeInstanceParallel::ElemInstanceData,
                  "struct DlgNodeInstanceParallel::ElemInstanceData");
QV_META_DECLARE_TYPE(DlgNodeParallel);
QV_META_DECLARE_TYPE(DlgNodeParallel::PElement);
QV_META_DECLARE_TYPE(DlgNodeParallel::DlgChildSetElement);
QV_META_DECLARE_TYPE(DlgNodeInstanceParallel::ElemInstanceData);
QV_DECLARE_CONTAINER(DCArray<DlgNodeInstanceParallel::ElemInstanceData>);
