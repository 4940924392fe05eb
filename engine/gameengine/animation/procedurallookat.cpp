// Procedural_LookAt stand-in: the stored form it refuses.
#include "gameengine/animation/procedurallookat.h"

#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metalog.h"
#include "gameengine/meta/metastream.h"

// Refuses serialization in both directions with a logged failure: the stream is consulted just to
// word the message, nothing is read from or written to it, and a null stream is reported as a
// read.
int32_t Procedural_LookAt::MetaOperation_Serialize(void*, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    MetaLog("Procedural_LookAt: its stored form cannot be %s yet",
            stream && stream->IsWrite() ? "written" : "read");
    return eMetaOp_Fail;
}
