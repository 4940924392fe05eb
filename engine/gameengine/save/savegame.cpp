// SaveGame: its serialize operation.
#include "gameengine/save/savegame.h"

#include "gameengine/meta/system/stream/memberserializer.h"

// Passes all four arguments straight to the default member serializer, whose result goes back to
// the caller.
int32_t SaveGame::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData) {
    return Meta::DefaultSerialize(object, d, m, userData);
}
