// A loaded Dlg's indexes, its lookups by id and name, and its walks. Stored
// graphs are chains without loops, but a damaged or hand-made file may link
// back into a chain: every walk and every link follower tests the path it is
// on and stops there (logged), so what a well-formed graph gives stays the
// same and a node reached along several paths is still visited each time.
#include <unordered_map>
#include <unordered_set>

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"

namespace {

// Answers questions about a loaded Dlg's objects by id, name and link. The index methods fill
// three maps (id to node, name to nodes, child to owner) and most lookups read them, so a node or
// child that was not indexed is not found that way. FindOwner is the hub: a child's id leads to
// the node or folder holding it, which then searches its own children. Chain lookups step along
// mPrev and mNext under a LinkFollower. FindPath, WalkFromNode and WalkObjectTree give PathWalk
// one callback that lists what follows an object and one that handles it.
struct WalkFrame {
    DlgObjID mID;
    DlgObjIDList mNext;
    size_t mAt = 0;
};

// A depth-first walk in the order of each object's successors. `expand`
// appends an object's successors and answers whether the id names an object
// at all; `enter` sees each object reached and answers true to end the walk.
class PathWalk {
public:
    // Specified with no engine user named: the walk of FindPath, WalkFromNode and WalkObjectTree.
    explicit PathWalk(const char* what) : mpWhat(what) {}

    // Specified with no engine user named: the walk of FindPath, WalkFromNode and WalkObjectTree.
    template <class Expand, class Enter>
    bool Run(const DlgObjID& start, Expand&& expand, Enter&& enter) {
        DlgObjIDList next;
        // An unknown start ends the walk before enter is called, so false means either that or a
        // walk that ran to its end.
        if (!expand(start, next)) return false;
        // enter runs before the object is pushed: AppendPath called from it gives the ancestors
        // only, and the caller adds the object itself.
        if (enter(start, *this)) return true;
        Push(start, std::move(next));
        while (!mFrames.empty()) {
            WalkFrame& top = mFrames.back();
            if (top.mAt == top.mNext.size()) {
                Pop();
                continue;
            }
            // The id is copied and the position moved on before the descent, because Push below
            // can reallocate mFrames and leave top dangling. When the walk comes back to this
            // frame it goes on with the next successor.
            const DlgObjID id = top.mNext[top.mAt++];
            // Only ids on the current path are refused. With A leading to B and C, and both
            // leading to D, D is entered twice; with A leading to B and B back to A, the second A
            // is logged and skipped.
            if (mOnPath.count(id.mID.GetCRC())) {
                ReportLoop(id);
                continue;
            }
            DlgObjIDList successors;
            // An id that names no object ends its own branch only. The successors are gathered
            // before enter sees the object, so links that enter changes on it do not alter where
            // the walk goes from it.
            if (!expand(id, successors)) continue;
            if (enter(id, *this)) return true;
            Push(id, std::move(successors));
        }
        return false;
    }

    // The ids of the objects the walk is inside, outermost first.
    // Specified with no engine user named: FindPath's path.
    void AppendPath(DlgObjIDList& out) const {
        for (const WalkFrame& frame : mFrames)
            out.push_back(frame.mID);
    }

private:
    // Specified with no engine user named: a step of the walk.
    void Push(const DlgObjID& id, DlgObjIDList&& next) {
        // A frame and its count in mOnPath come and go together; the loop test relies on the two
        // matching.
        mFrames.push_back(WalkFrame{id, std::move(next), 0});
        ++mOnPath[id.mID.GetCRC()];
    }
    // Specified with no engine user named: a step of the walk.
    void Pop() {
        // The key is read first, because pop_back destroys the frame it comes from.
        const uint64_t key = mFrames.back().mID.mID.GetCRC();
        if (--mOnPath[key] <= 0) mOnPath.erase(key);
        mFrames.pop_back();
    }
    // Specified with no engine user named: a step of the walk.
    void ReportLoop(const DlgObjID& id) {
        // One message per walk, however many links lead back.
        if (mbReported) return;
        mbReported = true;
        EngineLog("Dialog", "%s: the link to %s leads back into its own path; the walk does not follow it", mpWhat,
                  id.mID.AsDebugString());
    }

    const char* mpWhat;
    std::vector<WalkFrame> mFrames;
    std::unordered_map<uint64_t, int32_t> mOnPath;
    bool mbReported = false;
};

// Follows one link at a time; true when the id was seen before (a loop).
class LinkFollower {
public:
    // Specified with no engine user named: the loop guard of the chain lookups.
    explicit LinkFollower(const char* what) : mpWhat(what) {}
    // Specified with no engine user named: the loop guard of the chain lookups.
    bool Loops(const DlgObjID& id) {
        // Ids are not taken out again, so a node may be tested once per chain followed: a second
        // test of the same node counts as a loop.
        if (mSeen.insert(id.mID.GetCRC()).second) return false;
        EngineLog("Dialog", "%s: the chain through %s loops; following stops there", mpWhat, id.mID.AsDebugString());
        return true;
    }

private:
    const char* mpWhat;
    std::unordered_set<uint64_t> mSeen;
};

// Specified with no engine user named: the callbacks of WalkFromNode and WalkObjectTree.
void CallWith(CallbackList& callbacks, const DlgObjID& id) {
    // The callbacks get a pointer to a local copy, so what they write through it does not reach
    // the graph, and the pointer must not be kept after the call.
    DlgObjID value = id;
    callbacks.Call(&value, GetMetaClassDescription<DlgObjID>());
}

}  // namespace

// ---- indexes ---------------------------------------------------------------------------

void Dlg::IndexNode(DlgNode* node) {
    // While indexing is suspended nothing is entered, and the node stays unknown to the lookups
    // until it is indexed later. The id map keeps the last node entered under an id, while the
    // name map appends, so entering a node twice would list it twice under its name.
    if (!node || mIndexSuspendCount > 0) return;
    mNodeIndex[node->mDlgObjID.mID.GetCRC()] = node;
    mNodeNameIndex[node->mName.GetCRC()].PushBack(Ptr<DlgNode>(node));
}

// The owner may be a node or a folder; FindOwner works out which. A later entry for the same child
// replaces the earlier one.
void Dlg::IndexChild(const DlgObjID& child, const DlgObjID& owner) {
    if (mIndexSuspendCount > 0) return;
    mChildOwnerIndex[child.mID.GetCRC()] = owner;
}

void Dlg::RebuildChildIndex() {
    if (mIndexSuspendCount > 0) return;
    // Folders go first and nodes second, so a child id held by both ends up with the node as its
    // owner.
    for (const Ptr<DlgFolder>& folder : mFolders) {
        for (int32_t i = 0; i < folder->GetNumChildren(); ++i) {
            if (DlgChild* child = folder->GetChild(i)) IndexChild(child->mDlgObjID, folder->mDlgObjID);
        }
    }
    for (const Ptr<DlgNode>& node : mNodes) {
        if (!(node->GetClassFlags() & eClassFlag_HasChildSets)) continue;
        DCArray<Ptr<DlgChild>> children;
        node->CollectChildren(children);
        for (const Ptr<DlgChild>& child : children)
            IndexChild(child->mDlgObjID, node->mDlgObjID);
    }
}

// ---- lookups -----------------------------------------------------------------------------

DlgNode* Dlg::FindNodeByID(const DlgObjID& id) const {
    const auto entry = mNodeIndex.find(id.mID.GetCRC());
    return entry == mNodeIndex.end() ? nullptr : entry->second;
}

// Several nodes may share a name; the one indexed first is returned.
DlgNode* Dlg::FindNodeByName(Symbol name) const {
    const auto entry = mNodeNameIndex.find(name.GetCRC());
    return entry == mNodeNameIndex.end() || entry->second.GetSize() == 0 ? nullptr : entry->second[0].get();
}

// Null means that no node was entered under the name. The list is the index's own, not a copy, so
// it grows when another node of that name is indexed.
const DCArray<Ptr<DlgNode>>* Dlg::FindNodesByName(Symbol name) const {
    const auto entry = mNodeNameIndex.find(name.GetCRC());
    return entry == mNodeNameIndex.end() ? nullptr : &entry->second;
}

// Both outputs are cleared first and at most one is filled. An indexed owner that is neither a
// known node nor a folder gives false. A caller that passes no outFolder can get true with a null
// node, which means that a folder owns the child.
bool Dlg::FindOwner(const DlgObjID& child, DlgNode** outNode, DlgFolder** outFolder) const {
    if (outNode) *outNode = nullptr;
    if (outFolder) *outFolder = nullptr;
    const auto entry = mChildOwnerIndex.find(child.mID.GetCRC());
    if (entry == mChildOwnerIndex.end()) return false;
    const DlgObjID owner = entry->second;
    if (DlgNode* node = FindNodeByID(owner)) {
        if (outNode) *outNode = node;
        return true;
    }
    if (DlgFolder* folder = FindFolderByID(owner)) {
        if (outFolder) *outFolder = folder;
        return true;
    }
    return false;
}

DlgChild* Dlg::FindChildByID(const DlgObjID& id) const {
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    if (!FindOwner(id, &node, &folder)) return nullptr;
    if (node) return node->FindChild(id);
    // FindOwner answered true without a node, so folder is set here.
    return folder->FindChild(id);
}

// Searches the nodes' children in the order of mNodes; the children of folders are not looked at.
DlgChild* Dlg::FindChildByName(Symbol name) const {
    for (const Ptr<DlgNode>& node : mNodes) {
        if (!(node->GetClassFlags() & eClassFlag_HasChildSets)) continue;
        if (DlgChild* child = node->FindChildByName(name)) return child;
    }
    return nullptr;
}

// Null for an unknown child and also for one that a folder owns.
DlgObjID Dlg::GetParentNodeID(const DlgObjID& child) const {
    DlgNode* node = nullptr;
    FindOwner(child, &node, nullptr);
    return node ? node->mDlgObjID : DlgObjID::GetNull();
}

// For the first node of a chain this is the id of the child heading it, because mPrev holds that
// child there.
DlgObjID Dlg::GetPrevID(const DlgObjID& node) const {
    const DlgNode* found = FindNodeByID(node);
    return found ? found->mPrev.mDlgObjID : DlgObjID::GetNull();
}

DlgObjID Dlg::GetNextID(const DlgObjID& id) const {
    if (const DlgNode* node = FindNodeByID(id)) return node->mNext.mDlgObjID;
    if (const DlgChild* child = FindChildByID(id)) return child->mLink.mDlgObjID;
    return DlgObjID::GetNull();
}

DlgFolder* Dlg::FindFolderByID(const DlgObjID& id, int32_t* outIndex) const {
    for (int32_t i = 0; i < mFolders.GetSize(); ++i) {
        if (mFolders[i]->mDlgObjID == id) {
            if (outIndex) *outIndex = i;
            return mFolders[i].get();
        }
    }
    if (outIndex) *outIndex = -1;
    return nullptr;
}

DlgFolder* Dlg::FindFolderByName(const String& name) const {
    const Symbol wanted(name);
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (folder->mName == wanted) return folder.get();
    }
    return nullptr;
}

DlgFolder* Dlg::GetDefaultFolder() const { return FindFolderByID(mDefFolderID); }

DlgFolder* Dlg::FindFolderOfChild(const DlgObjID& child) const {
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (folder->FindChild(child)) return folder.get();
    }
    return nullptr;
}

// Matches only a node that a folder's child links to directly; a node further along the same chain
// gives null.
DlgFolder* Dlg::FindFolderOfChainHead(const DlgObjID& node) const {
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (folder->FindChildByLink(node)) return folder.get();
    }
    return nullptr;
}

DlgChild* Dlg::FindChildHeadingNode(const DlgObjID& nodeID) const {
    DlgNode* node = FindNodeByID(nodeID);
    // The first node of a chain names its heading child in mPrev, so the index answers at once,
    // and a miss there is final.
    if (node && node->mFlags.Test(DlgNode::eFirstInChain)) return FindChildByID(node->mPrev.mDlgObjID);
    // Without that mark the child is searched for by its link, in the folders first and then in
    // the nodes' child sets.
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (DlgChild* child = folder->FindChildByLink(nodeID)) return child;
    }
    for (const Ptr<DlgNode>& owner : mNodes) {
        if (!(owner->GetClassFlags() & eClassFlag_HasChildSets)) continue;
        DCArray<Ptr<DlgChildSet>> sets;
        owner->CollectChildSetsInto(sets);
        for (const Ptr<DlgChildSet>& set : sets) {
            if (DlgChild* child = set ? set->FindChildByLink(nodeID) : nullptr) return child;
        }
    }
    return nullptr;
}

// Steps back along mPrev to the node marked first, whose mPrev is the heading child. With child C
// heading N1 and N1 followed by N2, asking for N2 goes to N1 and returns C. An id that is no node
// is looked up as a child and returned itself. A broken or looping chain gives null.
DlgChild* Dlg::FindChainHeadChild(const DlgObjID& id) const {
    DlgNode* node = FindNodeByID(id);
    if (!node) return FindChildByID(id);
    LinkFollower follow("FindChainHeadChild");
    while (!node->mFlags.Test(DlgNode::eFirstInChain)) {
        if (follow.Loops(node->mDlgObjID)) return nullptr;
        node = FindNodeByID(node->mPrev.mDlgObjID);
        if (!node) return nullptr;
    }
    return FindChildByID(node->mPrev.mDlgObjID);
}

// The start may be a node or a child, whose linked node then begins the search. The target is
// tested before the stop, so a target equal to the stop is still found; nothing beyond the stop is
// looked at.
DlgNode* Dlg::FindNodeInChain(const DlgObjID& target, const DlgObjID& start, const DlgObjID& stop) const {
    DlgNode* node = FindNodeByID(start);
    if (!node) {
        const DlgChild* child = FindChildByID(start);
        node = child ? FindNodeByID(child->mLink.mDlgObjID) : nullptr;
    }
    LinkFollower follow("FindNodeInChain");
    while (node) {
        if (node->mDlgObjID == target) return node;
        if (node->mDlgObjID == stop || follow.Loops(node->mDlgObjID)) return nullptr;
        node = FindNodeByID(node->mNext.mDlgObjID);
    }
    return nullptr;
}

// A next id that names no node ends the chain at the last node found. In a loop of A to B and back
// to A the result is B, the last node before the repeat. An unknown start gives a null id.
DlgObjID Dlg::GetLastNodeOfChain(const DlgObjID& nodeID) const {
    DlgNode* node = FindNodeByID(nodeID);
    DlgObjID last = node ? node->mDlgObjID : DlgObjID::GetNull();
    LinkFollower follow("GetLastNodeOfChain");
    while (node && !follow.Loops(node->mDlgObjID)) {
        last = node->mDlgObjID;
        node = FindNodeByID(node->mNext.mDlgObjID);
    }
    return last;
}

// Replaces the contents of out, also when the node is unknown. Only the node's direct children are
// entered, by the hash of their ids.
void Dlg::CollectChildIDs(const DlgObjID& nodeID, std::set<uint64_t>& out) const {
    out.clear();
    DlgNode* node = FindNodeByID(nodeID);
    if (!node) return;
    DlgObjIDList ids;
    node->CollectChildIDs(ids, false);
    for (const DlgObjID& id : ids)
        out.insert(id.mID.GetCRC());
}

MetaClassDescription* Dlg::GetObjectClassDescription(const DlgObjID& id) {
    if (id == mDlgObjID) return GetMetaClassDescription();
    if (DlgNode* node = FindNodeByID(id)) return node->GetMetaClassDescription();
    if (FindFolderByID(id)) return ::GetMetaClassDescription<DlgFolder>();
    if (DlgChild* child = FindChildByID(id)) return child->GetMetaClassDescription();
    return nullptr;
}

// Climbs out of nested chains to the first node of the chain that a folder's child heads. Say a
// folder's child heads N1, N2 follows it, and a child of N2 heads N3. From N3 the owner of its
// heading child is N2, which steps back to N1, whose heading child belongs to the folder, so N1 is
// returned. A child's id starts at the node owning it; a folder's own child has no such node and
// gives null.
DlgNode* Dlg::FindChainFirstNode(const DlgObjID& id) const {
    DlgNode* node = FindNodeByID(id);
    if (!node) FindOwner(id, &node, nullptr);
    LinkFollower follow("FindChainFirstNode");
    while (node) {
        if (follow.Loops(node->mDlgObjID)) return nullptr;
        if (!node->mFlags.Test(DlgNode::eFirstInChain)) {
            node = FindNodeByID(node->mPrev.mDlgObjID);
            continue;
        }
        DlgNode* owner = nullptr;
        DlgFolder* folder = nullptr;
        if (!FindOwner(node->mPrev.mDlgObjID, &owner, &folder)) return nullptr;
        if (folder) return node;
        node = owner;
    }
    return nullptr;
}

bool Dlg::FindPath(DlgObjIDList& path, const DlgObjID& target) const {
    // Below the root: a node leads to its children (in child-set name order)
    // and its next node, a child to the first node of its chain.
    const auto expand = [this](const DlgObjID& id, DlgObjIDList& next) {
        if (DlgNode* node = FindNodeByID(id)) {
            node->CollectChildIDs(next, false);
            if (!node->mNext.mDlgObjID.IsNull()) next.push_back(node->mNext.mDlgObjID);
            return true;
        }
        if (const DlgChild* child = FindChildByID(id)) {
            next.push_back(child->mLink.mDlgObjID);
            return true;
        }
        return false;
    };
    // An empty path searches the whole dialog. The result names the dialog, the folder and then
    // the objects from the head node down; the folder's child is not part of it. For N2 after N1
    // in a folder's chain the path is dialog, folder, N1, N2.
    if (path.empty()) {
        path.push_back(mDlgObjID);
        if (mDlgObjID == target) return true;
        for (const Ptr<DlgFolder>& folder : mFolders) {
            path.push_back(folder->mDlgObjID);
            if (folder->mDlgObjID == target) return true;
            for (int32_t i = 0; i < folder->GetNumChildren(); ++i) {
                const DlgChild* child = folder->GetChild(i);
                if (!child) continue;
                const DlgObjID head = child->mLink.mDlgObjID;
                if (head == target) {
                    path.push_back(head);
                    return true;
                }
                DlgObjIDList found;
                PathWalk walk("FindPath");
                if (walk.Run(head, expand, [&](const DlgObjID& id, PathWalk& at) {
                        if (!(id == target)) return false;
                        at.AppendPath(found);
                        found.push_back(id);
                        return true;
                    })) {
                    path.insert(path.end(), found.begin(), found.end());
                    return true;
                }
            }
            // No chain of this folder holds the target, so its id makes room for the next
            // folder's. After the last one the dialog's id goes too, and a failed search leaves
            // the path empty as it came.
            path.pop_back();
        }
        path.pop_back();
        return false;
    }
    if (path.back() == target) return true;
    const DlgObjID from = path.back();
    // The walk starts at this id and AppendPath reports it again as its outermost object, so it is
    // taken off to avoid a double entry. A failed search puts it back below.
    path.pop_back();
    DlgObjIDList found;
    PathWalk walk("FindPath");
    if (walk.Run(from, expand, [&](const DlgObjID& id, PathWalk& at) {
            if (!(id == target)) return false;
            at.AppendPath(found);
            found.push_back(id);
            return true;
        })) {
        path.insert(path.end(), found.begin(), found.end());
        return true;
    }
    path.push_back(from);
    return false;
}

// ---- walks ---------------------------------------------------------------------------------

void Dlg::WalkFromNode(const DlgObjID& start, NodeVisit visit, void* user) const {
    // Goes through nodes only: CollectSuccessorIDs skips over the children to the nodes they link
    // to. The start must be a node's id, as a child's or folder's id expands to nothing. visit
    // gets a node that was just found, and the walk cannot be ended from it.
    PathWalk walk("WalkFromNode");
    walk.Run(
        start,
        [this](const DlgObjID& id, DlgObjIDList& next) {
            DlgNode* node = FindNodeByID(id);
            if (!node) return false;
            node->CollectSuccessorIDs(next);
            return true;
        },
        [&](const DlgObjID& id, PathWalk&) {
            visit(FindNodeByID(id), user);
            return false;
        });
}

void Dlg::WalkFromNode(const DlgObjID& start, CallbackList& callbacks) {
    WalkFromNode(
        start, [](DlgNode* node, void* user) { CallWith(*static_cast<CallbackList*>(user), node->mDlgObjID); },
        &callbacks);
}

void Dlg::WalkObjectTree(const DlgObjID& id, CallbackList& callbacks) {
    // Unlike WalkFromNode this walk also reports folders and children. A node comes before its
    // children, each child is followed by its whole chain, and the node's next comes last.
    PathWalk walk("WalkObjectTree");
    walk.Run(
        id,
        [this](const DlgObjID& at, DlgObjIDList& next) {
            if (DlgNode* node = FindNodeByID(at)) {
                DCArray<Ptr<DlgChildSet>> sets;
                node->CollectChildSets(sets);
                for (const Ptr<DlgChildSet>& set : sets) {
                    if (set) set->CollectChildIDs(next);
                }
                if (!node->mNext.mDlgObjID.IsNull()) next.push_back(node->mNext.mDlgObjID);
                return true;
            }
            if (const DlgChild* child = FindChildByID(at)) {
                if (!child->mLink.mDlgObjID.IsNull()) next.push_back(child->mLink.mDlgObjID);
                return true;
            }
            if (const DlgFolder* folder = FindFolderByID(at)) {
                folder->CollectChildIDs(next);
                return true;
            }
            return false;
        },
        [&](const DlgObjID& at, PathWalk&) {
            CallWith(callbacks, at);
            return false;
        });
}

// The walk does not stop at the first match, so the last action or data node visited decides. An
// action node followed by a data node gives data; nodes with neither flag change nothing.
int32_t Dlg::GetChainContextType(const DlgObjID& node) {
    int32_t result = eDlgCCUnspecified;
    WalkFromNode(
        node,
        [](DlgNode* visited, void* user) {
            const uint32_t flags = visited->GetClassFlags();
            if (flags & eClassFlag_Action)
                *static_cast<int32_t*>(user) = eDlgCCAction;
            else if (flags & eClassFlag_Data)
                *static_cast<int32_t*>(user) = eDlgCCData;
        },
        &result);
    return result;
}

// A node answers for itself and a child takes its owner node's answer. A folder's child has no
// owner node, so the chain it links to is asked instead. Other ids, a folder's included, stay
// unspecified.
int32_t Dlg::GetObjectChainContextType(const DlgObjID& id) {
    if (FindNodeByID(id)) return GetChainContextType(id);
    DlgNode* owner = nullptr;
    DlgFolder* folder = nullptr;
    if (FindOwner(id, &owner, &folder)) {
        if (owner) return GetChainContextType(owner->mDlgObjID);
        const DlgChild* child = folder->FindChild(id);
        if (child && FindNodeByID(child->mLink.mDlgObjID)) return GetChainContextType(child->mLink.mDlgObjID);
    }
    return eDlgCCUnspecified;
}

void Dlg::CollectNodesOfClass(std::vector<DlgNode*>& out, int32_t classNumber) {
    out.clear();
    // The visiting lambda captures nothing, so the output and the class number reach it through
    // the user pointer.
    struct Filter {
        std::vector<DlgNode*>* mpOut;
        int32_t mClass;
    } filter{&out, classNumber};
    for (const Ptr<DlgFolder>& folder : mFolders) {
        for (int32_t i = 0; i < folder->GetNumChildren(); ++i) {
            const DlgChild* child = folder->GetChild(i);
            if (!child) continue;
            WalkFromNode(
                child->mLink.mDlgObjID,
                [](DlgNode* node, void* user) {
                    auto* f = static_cast<Filter*>(user);
                    // A number outside the range from eNodeChoices to eNodeStats selects nodes of
                    // any class. Nodes come from walks below the folders, so one reached along two
                    // paths is listed twice.
                    const bool any = f->mClass < eNodeChoices || f->mClass > eNodeStats;
                    if (any || node->GetClassNumber() == f->mClass) f->mpOut->push_back(node);
                },
                &filter);
        }
    }
}

void Dlg::SyncAllUserPropsParents() {
    for (const Ptr<DlgNode>& node : mNodes) {
        node->SyncUserPropsParents();
        DCArray<Ptr<DlgChild>> children;
        node->CollectChildren(children);
        for (const Ptr<DlgChild>& child : children)
            child->SyncUserPropsParents();
    }
}
