// ContainerInterface: the base of every engine container the meta system can
// see, with its element protocol, change callbacks and script-mirror flag.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/description/metatype.h"

// Code that knows nothing of the element type counts, reads, names, walks,
// adds, sets and removes elements through these slots. Indices are int32 from
// 0; the slots do not check them against the count (their callers do).
class ContainerInterface {
public:
    // An iteration state and the function that frees it; the base state is a
    // heap cell holding an int32 index.
    struct Iterator {
        void* mpState = nullptr;
        void (*mpDeleter)(void* state) = nullptr;
    };

    ContainerInterface() = default;
    // Copies never take the callbacks or the script-mirror flag.
    ContainerInterface(const ContainerInterface&) {}
    ContainerInterface& operator=(const ContainerInterface&) { return *this; }
    // Releases the script object that mirrors the container, then deletes
    // every change callback (ReleaseBase, unless the derived class ran it).
    virtual ~ContainerInterface();

    virtual MetaClassDescription* GetValueClassDescription() = 0;
    virtual int32_t GetNumElements() = 0;
    virtual void GetElementName(String& out, int32_t index) = 0;
    virtual void* GetElement(int32_t index) = 0;

    // Containers whose elements are not indexable in constant time override
    // all seven iterator slots together.
    virtual Iterator CreateIterator();
    virtual void ResetIterator(Iterator& iterator);
    virtual bool IteratorAtEnd(const Iterator& iterator);
    virtual bool IteratorNext(Iterator& iterator);
    // Specified with no engine user named.
    virtual void IteratorGetElementName(const Iterator& iterator, String& out);
    virtual void* IteratorGetElement(const Iterator& iterator);
    virtual void* IteratorGetKey(const Iterator& iterator);

    virtual bool IsKeyed();
    virtual void* GetKey(int32_t index);
    virtual MetaClassDescription* GetKeyClassDescription();
    // Every container answers true.
    // Specified with no engine user named.
    virtual bool IsContainer();
    // Makes room for `count` elements and sets the count; false when the
    // container cannot.
    virtual bool AllocateElements(int32_t count);
    // Removes every element from the last to the first, calling the change
    // callbacks after each removal.
    virtual void ClearElements();
    virtual void RemoveElement(int32_t index) = 0;
    virtual void AddElement(int32_t index, const void* key, const void* value,
                            MetaClassDescription* valueType) = 0;
    virtual void SetElement(int32_t index, const void* key, const void* value,
                            MetaClassDescription* valueType) = 0;
    virtual MetaClassDescription* GetContainerClassDescription();
    virtual void* GetContainerObject();

    // Editing wrappers: each runs its slot and then every change callback
    // with the container; the count is the callbacks called.
    bool AllocateElementsAndNotify(int32_t count);
    // Specified with no engine user named.
    int32_t ClearAndNotify();
    int32_t RemoveElementAndNotify(int32_t index);
    int32_t AddElementAndNotify(int32_t index, const void* key, const void* value,
                                MetaClassDescription* valueType);
    int32_t SetElementAndNotify(int32_t index, const void* key, const void* value,
                                MetaClassDescription* valueType);
    // Calls every change callback once with the container, handed as a
    // counted pointer to it.
    int32_t NotifyChange();

    // Operations of the ContainerInterface description, also reached through
    // the Baseclass_ContainerInterface member of every container.
    static int32_t MetaOperation_ScriptLock(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_ScriptUnlock(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData);
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // A keyed container is left alone; any other is emptied. The text makes no element.
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    // Produces no text.
    static int32_t MetaOperation_ToString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData);

    // Set by the script layer: finds the script object that mirrors an engine
    // object and deletes it.
    using ScriptMirrorRelease = void (*)(void* object);
    static void SetScriptMirrorRelease(ScriptMirrorRelease release);

    CallbackList mChangeCallbacks;
    bool mbScriptLocked = false;

protected:
    // What destroying the base does: the mirroring script object released,
    // then every change callback deleted. Maps and sets run it before their
    // nodes go, so the base is gone first; a second run does nothing.
    void ReleaseBase();
};

QV_META_TYPE_NAME(ContainerInterface, "class ContainerInterface");

template <>
struct MetaType<ContainerInterface> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
