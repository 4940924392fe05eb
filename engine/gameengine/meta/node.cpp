// The description of Node.
#include "gameengine/meta/node.h"

#include "gameengine/meta/metamath.h"

namespace {

// Fills three slots of the table below, so a call through any of them leaves the node as it was.
void Nothing(void*) {}
// Returns nothing and leaves the destination unchanged, so a caller copying through the table is
// not told that no copy was made.
void CopyNothing(void*, const void*) {}

// New answers null: a node is never made through its description.
constexpr MetaTypeFunctions kNodeFunctions{nullptr, &Nothing, &Nothing, &CopyNothing, &Nothing, nullptr};

}  // namespace

void MetaType<Node>::RegisterMetaClass(MetaClassDescription* d) {
    // Static storage keeps the addresses given to AddMember valid after this function returns.
    static MetaMemberDescription sName, sFlags, sLocal, sGlobal;
    d->mTypeFunctions = &kNodeFunctions;
    d->AddMember(&sName, "mName", offsetof(Node, mName), 0, GetMetaClassDescription<Symbol>());
    d->AddMember(&sFlags, "mFlags", offsetof(Node, mFlags), 0, GetMetaClassDescription<uint16_t>());
    d->AddMember(&sLocal, "mLocalXform", offsetof(Node, mLocalXform), 0,
                 GetMetaClassDescription<Transform>());
    d->AddMember(&sGlobal, "mGlobalXform", offsetof(Node, mGlobalXform), 0,
                 GetMetaClassDescription<Transform>());
}
