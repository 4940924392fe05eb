// Reading into a PropertySet, from its stored form or from JSON, while the
// keys it sets run callbacks: a callback that removes or replaces the key
// being read, or destroys the set being filled, must leave the reader with
// nothing freed to touch. Under the address sanitizer freed key records and
// sets are poisoned.
#include <functional>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "meta/propertysetfixture.h"
#include "support/memorymetastream.h"

using golden::Join;
using golden::U32;
using propset_test::IntOf;
using propset_test::PropertySetTest;
using propset_test::Serialize;
using Log = std::vector<std::string>;

namespace {

constexpr uint32_t kAfterSet = 0xABCD;

// The stored form of a set with int32 keys a = 1 and b = 2, a String key
// c = "x" and an embedded set e holding x = 3, followed by a marker. A read
// takes the stored flags: both sets run their callbacks immediately.
MemoryMetaStream::Bytes StoredSet() {
    PropertySet inner;
    inner.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    inner.SetKeyValue<int32_t>("x", 3);
    PropertySet source;
    source.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    source.SetKeyValue<int32_t>("a", 1);
    source.SetKeyValue<int32_t>("b", 2);
    source.SetKeyValue<String>("c", String("x"));
    source.SetKeyValue("e", inner);
    MemoryMetaStream w;
    EXPECT_EQ(Serialize(source, w), eMetaOp_Succeed);
    return Join({w.GetBytes(), U32(kAfterSet)});
}

// The reader stands after the set's block.
void ExpectMarkerNext(MemoryMetaStream& r) {
    uint32_t after = 0;
    EXPECT_TRUE(r.serialize_uint32(after));
    EXPECT_EQ(after, kAfterSet);
}

bool ReadJson(PropertySet* set, const std::string& text) {
    return PropertySet::ReadJSONText(set, text.data(), text.size());
}

// Where the callback that acts on the set being read sits.
enum class From {
    kOwnImmediate,  // an immediate callback of the set for the key
    kChild,         // an immediate callback of a child that inherits the key
    kQueuedChild,   // a child's queued callback, run by the set's pass as the key is made
};

struct Hook {
    PropertySet child;

    // Makes `action` run when the reader sets key `key` of `set`.
    void Arm(PropertySet& set, From from, Symbol key, std::function<void()> action,
             const std::function<void(PropertySet&, Symbol, std::function<void()>)>& watch) {
        switch (from) {
            case From::kOwnImmediate:
                set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
                watch(set, key, std::move(action));
                break;
            case From::kChild:
                child.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
                child.AddParent(set.GetHandleToSelf());
                watch(child, key, std::move(action));
                break;
            case From::kQueuedChild:
                set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
                watch(set, key, {});
                child.AddParent(set.GetHandleToSelf());
                watch(child, "owed", std::move(action));
                child.SetKeyValue<int32_t>("owed", 1);
                break;
        }
    }
};

const char* NameOf(From from) {
    switch (from) {
        case From::kOwnImmediate:
            return "own immediate callback";
        case From::kChild:
            return "child's callback";
        case From::kQueuedChild:
            return "child's queued callback";
    }
    return "?";
}

class PropertySetReadTest : public PropertySetTest {
protected:
    std::function<void(PropertySet&, Symbol, std::function<void()>)> Watcher() {
        return [this](PropertySet& set, Symbol key, std::function<void()> action) {
            Watch(set, key, "cb", std::move(action));
        };
    }
};

// The key being read is removed, or given a value of another type, by a
// callback that runs when the reader makes it or gives it its first value:
// the stored value is passed over and the keys after it are read.
TEST_F(PropertySetReadTest, AStoredKeyACallbackRemovesOrRetypesIsPassedOver) {
    struct Case {
        From from;
        bool retype;  // else removed
    };
    const Case cases[] = {
        {From::kOwnImmediate, false}, {From::kOwnImmediate, true}, {From::kChild, false},
        {From::kChild, true},         {From::kQueuedChild, false},
    };
    const MemoryMetaStream::Bytes stored = StoredSet();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.from)) + (c.retype ? ", retyped" : ", removed"));
        PropertySet set;
        Hook hook;
        hook.Arm(
            set, c.from, "a",
            [&] {
                if (c.retype)
                    set.SetKeyValue<String>("a", String("retyped"));
                else
                    set.RemoveKey("a");
            },
            Watcher());
        Calls();
        MemoryMetaStream r(stored);
        EXPECT_EQ(Serialize(set, r), eMetaOp_Succeed);
        ExpectMarkerNext(r);
        if (c.retype) {
            const String* a = set.GetKeyValue<String>("a", false);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(*a, String("retyped"));
        } else {
            EXPECT_FALSE(set.ExistKey("a", false));
        }
        EXPECT_EQ(IntOf(set, "b"), 2);
        const String* text = set.GetKeyValue<String>("c", false);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, String("x"));
        PropertySet* e = set.GetKeyPropertySetValue("e", false);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(IntOf(*e, "x"), 3);
        EXPECT_FALSE(Calls().empty());
        PropertySet::FlushPendingCallbacks();
        Calls();
    }
}

// A callback that destroys the set being read stops the read with a
// failure; the stream is left after the set's block.
TEST_F(PropertySetReadTest, AStoredSetDestroyedByACallbackWhileReadFailsTheRead) {
    const MemoryMetaStream::Bytes stored = StoredSet();
    for (From from : {From::kOwnImmediate, From::kChild, From::kQueuedChild}) {
        SCOPED_TRACE(NameOf(from));
        auto* set = new PropertySet;
        Hook hook;
        hook.Arm(
            *set, from, "a",
            [&] {
                delete set;
                set = nullptr;
            },
            Watcher());
        Calls();
        MemoryMetaStream r(stored);
        EXPECT_EQ(Serialize(*set, r), eMetaOp_Fail);
        EXPECT_EQ(set, nullptr);
        ExpectMarkerNext(r);
        EXPECT_EQ(hook.child.GetNumParents(), 0);
        PropertySet::FlushPendingCallbacks();
        Calls();
    }
}

// The embedded set being read is destroyed by a callback of its own keys:
// its read fails, which fails the read of the set that held it; the keys
// read before stay and the stream is left after the outer block.
TEST_F(PropertySetReadTest, AnEmbeddedSetDestroyedWhileItIsReadFailsTheOuterRead) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "removed");
        PropertySet set;
        set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        Watch(set, "e", "e", [&] {
            PropertySet* e = set.GetKeyPropertySetValue("e", false);
            if (!e || e->HasKeyCallback("x")) return;
            e->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
            Watch(*e, "x", "x", [&] {
                if (replace)
                    set.SetKeyValue<int32_t>("e", 9);
                else
                    set.RemoveKey("e");
            });
        });
        MemoryMetaStream r(StoredSet());
        EXPECT_EQ(Serialize(set, r), eMetaOp_Fail);
        ExpectMarkerNext(r);
        if (replace) {
            EXPECT_EQ(IntOf(set, "e"), 9);
        } else {
            EXPECT_FALSE(set.ExistKey("e", false));
        }
        PropertySet::FlushPendingCallbacks();
        Calls();
    }
}

// JSON: the embedded set an object fills is removed or replaced by a
// callback, as it is stored or while its values are stored. Its values are
// passed over (never put into a parent's set of that name, nor into the
// replacement) and the read goes on with the keys after it.
TEST_F(PropertySetReadTest, AJsonObjectWhoseSetACallbackRemovesIsPassedOver) {
    enum class When { kAsStored, kWhileFilled };
    struct Case {
        const char* name;
        When when;
        bool replace;  // else removed
    };
    const Case cases[] = {
        {"removed as it is stored", When::kAsStored, false},
        {"removed while it is filled", When::kWhileFilled, false},
        {"replaced while it is filled", When::kWhileFilled, true},
    };
    const std::string doc = R"({"o": {"x": 1, "y": 2, "p": {"q": 3}, "r": [4, 5], "z": 6}, "after": 7})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet parent;
        PropertySet inherited;
        inherited.SetKeyValue<int32_t>("kept", 1);
        parent.SetKeyValue("o", inherited);
        PropertySet set;
        set.AddParent(parent.GetHandleToSelf());
        set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        const auto act = [&] {
            if (c.replace)
                set.SetKeyValue("o", PropertySet());
            else
                set.RemoveKey("o");
        };
        Watch(set, "o", "o", [&] {
            if (c.when == When::kAsStored) {
                act();
                return;
            }
            PropertySet* o = set.GetKeyPropertySetValue("o", false);
            if (!o || o->HasKeyCallback("x")) return;
            o->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
            Watch(*o, "x", "x", act);
        });

        EXPECT_TRUE(ReadJson(&set, doc));
        EXPECT_EQ(IntOf(set, "after"), 7);
        PropertySet* theirs = parent.GetKeyPropertySetValue("o", false);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(theirs->GetKeyCount(), 1);
        EXPECT_EQ(IntOf(*theirs, "kept"), 1);
        for (const char* key : {"x", "y", "p", "r", "z", "q"})
            EXPECT_FALSE(set.ExistKey(key, false)) << key;
        if (c.replace) {
            PropertySet* mine = set.GetKeyPropertySetValue("o", false);
            ASSERT_NE(mine, nullptr);
            EXPECT_EQ(mine->GetKeyCount(), 0);
        } else {
            EXPECT_FALSE(set.ExistKey("o", false));
        }
        PropertySet::FlushPendingCallbacks();
        Calls();
    }
}

// JSON: a callback that destroys the target set, at its top level or while
// an embedded set of it is filled, stops the read with a failure.
TEST_F(PropertySetReadTest, AJsonReadWhoseTargetACallbackDestroysFails) {
    struct Case {
        const char* name;
        From from;
        bool nested;
    };
    const Case cases[] = {
        {"own immediate callback", From::kOwnImmediate, false},
        {"child's callback", From::kChild, false},
        {"child's queued callback", From::kQueuedChild, false},
        {"callback of an embedded set being filled", From::kOwnImmediate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* set = new PropertySet;
        const auto destroy = [&] {
            delete set;
            set = nullptr;
        };
        Hook hook;
        if (c.nested) {
            hook.Arm(
                *set, c.from, "o",
                [&] {
                    PropertySet* o = set->GetKeyPropertySetValue("o", false);
                    if (!o || o->HasKeyCallback("x")) return;
                    o->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
                    Watch(*o, "x", "x", destroy);
                },
                Watcher());
        } else {
            hook.Arm(*set, c.from, "o", destroy, Watcher());
        }
        Calls();
        EXPECT_FALSE(ReadJson(set, R"({"o": {"x": 1, "y": {"z": 2}, "w": [3]}, "after": 4})"));
        EXPECT_EQ(set, nullptr);
        EXPECT_EQ(hook.child.GetNumParents(), 0);
        PropertySet::FlushPendingCallbacks();
        Calls();
    }
}

}  // namespace
