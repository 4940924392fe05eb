// Meta operations: the ids, the user-data records each id receives, the
// default implementations and the one call pattern every caller follows.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/description/metaclassdescription.h"

class AnimationMixerBase;
class ComputedValueBase;
class MetaStream;

enum MetaOperationId : int32_t {
    MetaOperation_ChoreResourceDefaults = 2,
    MetaOperation_AddToPlaybackController = 3,
    MetaOperation_ValueTypeMarker = 4,  // answers 1 on some value and enumeration types; nobody asks
    MetaOperation_ConvertFrom = 6,
    MetaOperation_CreateAnimMixer = 7,
    MetaOperation_CreateAttachmentValue = 8,  // a new animated value for a chore attachment key
    MetaOperation_Equivalence = 9,
    MetaOperation_FromString = 10,
    MetaOperation_GetLength = 11,
    MetaOperation_Lerp = 12,
    MetaOperation_LoadDependentResources = 13,
    MetaOperation_ScalarMarker = 14,  // answers 1 on int32, float and bool; nobody asks
    MetaOperation_ObjectCrc = 15,
    MetaOperation_GlobalResourceMarker = 16,  // answers 1 on game-wide mapper and language resources
    MetaOperation_ScriptLock = 18,
    MetaOperation_ScriptUnlock = 19,
    MetaOperation_GetVersionCrc = 21,
    MetaOperation_SetObjectName = 22,
    MetaOperation_ToString = 23,
    MetaOperation_GetObjectName = 24,
    MetaOperation_Load = 25,
    MetaOperation_CollectObjectsOfType = 28,
    MetaOperation_VoiceDataMarker = 29,  // answers 1 on voice data; nobody asks
    MetaOperation_GetSoundCode = 30,     // a sound type writes its code (an int32) to the user data
    MetaOperation_RenewDlgObjIDs = 31,
    MetaOperation_GetDlgObjID = 36,
    MetaOperation_CollectDependencyNames = 37,
    MetaOperation_Comparison = 41,
    MetaOperation_Arithmetic = 42,
    MetaOperation_StringSearch = 45,
    MetaOperation_CreateComputedValue = 48,
    MetaOperation_PreloadDependentResources = 54,
    MetaOperation_ReleaseDependencies = 59,
    MetaOperation_CollectHandles = 62,
    MetaOperation_Save = 68,
    MetaOperation_GetStorageKind = 69,  // sound data and event storage pages write their kind (int32)
    MetaOperation_Rename = 70,
    MetaOperation_Delete = 71,
    MetaOperation_AddToCache = 72,
    MetaOperation_RemoveFromCache = 73,
    MetaOperation_Serialize = 74,
    MetaOperation_SerializeFinish = 75,
    MetaOperation_Destroy = 76,
    MetaOperation_GetSize = 77,
    MetaOperation_DeleteObject = 78,  // deletes the object, as Destroy does
    MetaOperation_PropertyValueLoaded = 79,
    MetaOperation_PropertyValueSaving = 80,
    MetaOperation_ChoreDlgNotify = 82,  // asked of chores and dialogs, which answer 1
};

// Ids run from 0 to kMetaOperationIdLimit - 1.
inline constexpr int32_t kMetaOperationIdLimit = 96;

// User data of MetaOperation_Comparison; the caller clears the three flags.
struct ComparisonResult {
    bool mbEqual = false;
    bool mbGreater = false;  // the object is greater than the other value
    bool mbLess = false;
    const void* mpOther = nullptr;
};

enum ArithmeticOp : int32_t {
    eArithmetic_Add = 0,
    eArithmetic_Subtract = 1,  // object - other
    eArithmetic_Multiply = 2,
    eArithmetic_Maximum = 3,
    eArithmetic_Minimum = 4,
    eArithmetic_Divide = 5,  // object / other
};

// User data of MetaOperation_Arithmetic; the result has the object's type.
struct ArithmeticRequest {
    int32_t mOp = eArithmetic_Add;
    const void* mpOther = nullptr;
    void* mpResult = nullptr;
};

// User data of MetaOperation_ConvertFrom: the value the object is assigned from.
struct ConvertFromRequest {
    const void* mpSource = nullptr;
    MetaClassDescription* mpSourceType = nullptr;
};

// User data of MetaOperation_Lerp: the object is the start and the result.
struct LerpRequest {
    float mT = 0.0f;
    const void* mpTarget = nullptr;
};

// User data of MetaOperation_ObjectCrc: a CRC-32 chained over the leaves.
struct ObjectCrcState {
    uint32_t mCrc = 0;
    bool mbTrace = false;
};

// The growable list of object addresses that collection fills.
struct MetaObjectList {
    int32_t mSize = 0;
    int32_t mCapacity = 0;
    void** mpStorage = nullptr;

    MetaObjectList() = default;
    MetaObjectList(const MetaObjectList&) = delete;
    MetaObjectList& operator=(const MetaObjectList&) = delete;
    ~MetaObjectList();
    // Grows by the current capacity (8 from empty); false when memory runs out.
    bool Add(void* object);
};

enum ObjectCollectionFlags : uint32_t {
    eCollect_Recursive = 0x1,  // owners of child objects outside their members (dialog elements) visit them too
    eCollect_Derived = 0x2,    // also types derived from the wanted one, as their wanted-type part
};

// User data of MetaOperation_CollectObjectsOfType.
struct ObjectCollection {
    MetaObjectList* mpList = nullptr;
    MetaClassDescription* mpWantedType = nullptr;
    uint32_t mFlags = 0;
};

// User data of MetaOperation_Equivalence.
struct EquivalenceRequest {
    bool mbEqual = false;
    const void* mpOther = nullptr;
};

// User data of MetaOperation_CreateAnimMixer; every caller passes flag 0.
struct CreateAnimMixerRequest {
    int32_t mFlag = 0;
    AnimationMixerBase* mpMixer = nullptr;
};

// Mixers belong to the animation area. Every animatable type described below
// it carries CreateAnimMixerThroughMaker as its MetaOperation_CreateAnimMixer,
// which asks the maker that area registers for the mixer of the type it is
// run on; until one is registered there is no mixer (still a success).
using AnimMixerMaker = AnimationMixerBase* (*)(MetaClassDescription* valueType);

// User data of MetaOperation_CreateComputedValue.
struct CreateComputedValueRequest {
    ComputedValueBase* mpValue = nullptr;
    const void* mpInitialValue = nullptr;  // copied into the holder when given
    void* mpBuffer = nullptr;              // built in place when it is large enough
    int32_t mBufferSize = 0;
};

namespace Meta {

void SetAnimMixerMaker(AnimMixerMaker maker);
// Test double's entry: tests read the installed maker to put it back.
AnimMixerMaker GetAnimMixerMaker();
int32_t CreateAnimMixerThroughMaker(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);

// The call pattern of every caller: the type's own function for `id`, else
// the default of `id`, else 0.
int32_t PerformOperation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         int32_t id, void* userData);
// The one path that streams a whole object: its serialize operation, then,
// only when that answered 1, its serialize-finish operation (the defaults
// where the type has none); the first answer other than 1, or the finish
// answer.
int32_t SerializeObject(MetaStream* stream, void* object, MetaClassDescription* description);
// The object's size through its size operation; 0 for a type without one.
int32_t GetObjectSize(void* object, MetaClassDescription* description);
// The default of an id; later layers give theirs (serialize, load, save).
MetaOperation GetDefaultOperation(int32_t id);
void SetDefaultOperation(int32_t id, MetaOperation function);

int32_t DefaultComparison(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultArithmetic(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t CollectObjectsOfTypeDefault(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                    void* userData);
int32_t DefaultObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultGetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultSetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultLoadDependentResources(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
int32_t DefaultPreloadDependentResources(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData);
int32_t DefaultGetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultGetSize(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultToString(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultScriptLock(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultScriptUnlock(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultRenewDlgObjIDs(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                              void* userData);
// The member walk of id 36, with itself as the members' default.
int32_t DefaultOperation36(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultCollectHandles(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                              void* userData);
int32_t DeleteObjectOp(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultFromString(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultEquivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t DefaultCreateAnimMixer(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                               void* userData);
int32_t DefaultCreateComputedValue(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                   void* userData);
// Makes no animated value.
int32_t DefaultCreateAttachmentValue(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                     void* userData);
// Answers 1 and does nothing: the markers, the default of ids 79 and 80,
// and every installed operation that only reports success.
int32_t ReturnSuccess(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
// The default of id 82: answers 1 and does nothing.
int32_t DefaultSucceed(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);

// The id 15 function of a property value: {type pointer, 40 bytes of storage}.
int32_t PropertyValueObjectCrc(void* value, MetaClassDescription* d, MetaMemberDescription* m,
                               void* userData);

// How many distinct messages the Comparison (41) or Arithmetic (42) default
// has recorded for types without an implementation.
// Test double's entry: the engine never calls this; tests count the reported messages through it.
int32_t CountReportedMessages(int32_t id);

}  // namespace Meta
