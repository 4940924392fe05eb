// EnlightenData ("enl"): a scene's precomputed indirect lighting, one
// EnlightenSystemData per lighting system and one EnlightenProbeData per
// probe set. The kit's blocks are held as byte buffers and bound in place
// after a read: each block's sub-block addresses are written into its own
// header (BindKitBlocks), so nothing is copied or rebuilt. A block that
// fails its size test stays unbound (null); the record still loads.
#pragma once

#include <cstdint>

#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/records/recordcatalogue.h"

class MetaClassDescription;
struct MetaMemberDescription;

class EnlightenSystemData {
public:
    EnlightenSystemData() = default;
    // Copies the symbols and duplicates the buffers, then binds the copy to
    // its own buffers (never to the source's).
    EnlightenSystemData(const EnlightenSystemData& other);
    EnlightenSystemData& operator=(const EnlightenSystemData& other);
    ~EnlightenSystemData() = default;

    // Binds the four buffers: the three relocated blocks by their layouts,
    // the visibility by the kit's own size of it.
    void BindKitBlocks();
    // The default serializer; a successful read binds the buffers. A write
    // stores the blocks with their pointer slots zero (no addresses in files).
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Symbol mName;
    Symbol mEnvTileName;
    BinaryBuffer mRadSystemCore;
    BinaryBuffer mInputWorkspace;
    BinaryBuffer mClusterAlbedoWorkspaceMaterial;
    BinaryBuffer mPrecomputedVisibility;
    // The bound kit objects in member order, or null.
    void* mpRadSystemCore = nullptr;
    void* mpInputWorkspace = nullptr;
    void* mpClusterAlbedoWorkspaceMaterial = nullptr;
    void* mpPrecomputedVisibility = nullptr;
};

class EnlightenProbeData {
public:
    EnlightenProbeData() = default;
    EnlightenProbeData(const EnlightenProbeData& other);
    EnlightenProbeData& operator=(const EnlightenProbeData& other);
    ~EnlightenProbeData() = default;

    void BindKitBlocks();
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Symbol mEnvTileName;
    BinaryBuffer mRadProbeSetCore;
    void* mpRadProbeSetCore = nullptr;
};

QV_META_TYPE_NAME(EnlightenSystemData, "class EnlightenSystemData");
QV_META_TYPE_NAME(EnlightenProbeData, "class EnlightenProbeData");
QV_META_DECLARE_TYPE(EnlightenSystemData);
QV_META_DECLARE_TYPE(EnlightenProbeData);
QV_DECLARE_CONTAINER(DCArray<EnlightenSystemData>);
QV_DECLARE_CONTAINER(DCArray<EnlightenProbeData>);

class EnlightenData {
public:
    EnlightenSignature mSignature;
    String mName;
    DCArray<EnlightenSystemData> mSystemData;
    DCArray<EnlightenProbeData> mProbeData;

    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                 void* userData);
    static int32_t MetaOperation_GetSize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData);
};

QV_META_TYPE_NAME(EnlightenData, "class EnlightenData");
QV_META_DECLARE_TYPE(EnlightenData);
