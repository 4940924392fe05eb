// The installed type catalogues and the lookup of their entries by clean name.
#include "gameengine/meta/system/registration/metacatalogue.h"

#include "platform/os/sync.h"

namespace {

// Installs happen at start-up; the lock keeps a late one from tearing a walk.
constinit os::CriticalSection gCatalogueLock{4000};
MetaTypeCatalogue* gInstalled = nullptr;  // the areas above meta, newest first

}  // namespace

namespace Meta {

void InstallTypeCatalogue(MetaTypeCatalogue* catalogue) {
    if (!catalogue || catalogue == MetaCatalogue_meta()) return;
    os::ScopedLock lock(gCatalogueLock);
    for (MetaTypeCatalogue* c = gInstalled; c; c = c->mNext)
        if (c == catalogue) return;
    catalogue->mNext = gInstalled;
    gInstalled = catalogue;
}

MetaTypeCatalogue* GetFirstCatalogue() {
    MetaTypeCatalogue* own = MetaCatalogue_meta();
    os::ScopedLock lock(gCatalogueLock);
    own->mNext = gInstalled;
    return own;
}

const MetaCatalogueEntry* FindCatalogueEntry(const char* cleanName) {
    if (!cleanName) return nullptr;
    const uint64_t wanted = Symbol(cleanName).GetCRC();
    for (MetaTypeCatalogue* c = GetFirstCatalogue(); c; c = c->mNext) {
        for (size_t i = 0; i < c->mCount; ++i) {
            String name(c->mEntries[i].mRawName);
            CleanTypeName(name);
            if (Symbol(name).GetCRC() == wanted) return &c->mEntries[i];
        }
    }
    return nullptr;
}

}  // namespace Meta
