// Stored property files: reading and writing whole sets through the object
// stream, and the default files of modules and tools.
#include "gameengine/app/prefs/propertyfiles.h"

#include "gameengine/app/base/applog.h"
#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/metaresource.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace PropertyFiles {

// Null locations and streams that do not open return false before anything touches `out`. A read
// that fails later does not roll `out` back, so callers should not rely on its keys after a false
// result.
bool ReadSet(ResourceConcreteLocation* location, Symbol name, PropertySet& out) {
    if (!location) return false;
    const Ptr<DataStream> source = location->OpenStream(name, kResourceStreamRead, 0);
    if (!source) return false;
    MetaStream stream;
    // The && order matters: nothing is deserialized from a stream that did not attach, and both
    // failures end in the same log line below.
    bool whole =
        stream.Attach(source, MetaStream::eMode_Read, nullptr) &&
        Meta::SerializeObject(&stream, &out, GetMetaClassDescription<PropertySet>()) == eMetaOp_Succeed;
    stream.Close();
    if (!whole)
        AppLog("property file %s of %s does not read as a property set",
               DebugNameTable::Describe(name).c_str(), DebugNameTable::Describe(location->GetName()).c_str());
    return whole;
}

// The set is not const because the same SerializeObject call serves both directions, reading and
// writing, through a pointer to the object.
bool WriteSet(ResourceConcreteLocation* location, const String& name, PropertySet& set) {
    if (!location) return false;
    const Ptr<DataStream> destination =
        ResourceConcreteLocation::OpenResource(location, name, kResourceStreamWrite);
    MetaStream stream;
    bool compress = false;
    if (!destination || !stream.Attach(destination, MetaStream::eMode_Write, &compress)) {
        AppLog("property file \"%s\" could not be opened for writing in %s", name.c_str(),
               ResourceConcreteLocation_Directory::PlaceOf(location).c_str());
        return false;
    }
    if (Meta::SerializeObject(&stream, &set, GetMetaClassDescription<PropertySet>()) != eMetaOp_Succeed) {
        // The stream is detached here instead of closed, since Close is the step that commits.
        // Calling Close on this path would commit a partly serialized set over the old content.
        stream.DetachFinishedStream(nullptr);
        AppLog("property file \"%s\" did not serialize; it keeps its old content", name.c_str());
        return false;
    }
    // Close writes everything and commits; 0 when the bytes did not all arrive.
    if (stream.Close() == 0) {
        AppLog("property file \"%s\" could not be written; it keeps its old content", name.c_str());
        return false;
    }
    return true;
}

}  // namespace PropertyFiles

// True means the stored file is up to date, whether or not a write was needed. An absent file is
// created from the defaults alone; an existing one is loaded, merged and written back.
bool PropertySet::CreateOrMergePropFile(ResourceConcreteLocation* location, const String& fileName,
                                        const PropertySet& defaults) {
    if (!location) return false;
    const Symbol name(fileName);
    if (!location->HasResource(name)) {
        // WriteSet takes a non-const set, so the const defaults are copied first.
        PropertySet written(defaults);
        return PropertyFiles::WriteSet(location, fileName, written);
    }
    // The cached object, when one is loaded, is the one brought up to date.
    const Handle<PropertySet> stored(location->GetAddress().MakeChild(name),
                                     GetMetaClassDescription<PropertySet>());
    PropertySet* set = stored.GetObject();
    if (!set) {
        AppLog("property file \"%s\" could not be loaded; its defaults were not merged", fileName.c_str());
        return false;
    }
    // A false result from the merge means there is nothing to store, so the file is left untouched
    // and the call still succeeds.
    if (!set->MergeKeysFrom(defaults)) return true;
    return PropertyFiles::WriteSet(location, fileName, *set);
}
