// Engine values on the Lua stack: every Lua form PushValue makes and every
// conversion GetValue takes, the typed conversions, dialog ids, resource
// handles from arguments and the values of property-set keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/system/types/trange.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptmetatables.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "script/scriptresourcetest.h"

namespace scriptvalues_test {

// Counts its live copies; copied into class userdata.
struct Counted {
    // One counter for all copies, so a test can see when Lua creates or destroys one. Assignment
    // leaves it alone, since no object begins or ends there.
    static inline int sLive = 0;
    int32_t mValue = 0;
    Counted() { ++sLive; }
    Counted(const Counted& other) : mValue(other.mValue) { ++sLive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --sLive; }
};

// An object scripts see by reference: it has a script-lock operation.
struct Shared {
    int32_t mLocks = 0;
    int32_t mUnlocks = 0;
};

// Text-flagged: held as one String.
struct Text {
    String mValue;
};

}  // namespace scriptvalues_test

using scriptvalues_test::Counted;
using scriptvalues_test::Shared;
using scriptvalues_test::Text;

QV_META_TYPE_NAME(Counted, "class ScriptValuesCounted");
template <>
struct MetaType<Counted> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Just the function table is set. Without a script-lock operation PushValue copies a
        // Counted into class userdata, and without a FromString no text converts to it.
        d->mTypeFunctions = &MetaTypeFunctionsOf<Counted>::kTable;
    }
};

QV_META_TYPE_NAME(Shared, "class ScriptValuesShared");
template <>
struct MetaType<Shared> {
    static int32_t Lock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++static_cast<Shared*>(object)->mLocks;
        return eMetaOp_Succeed;
    }
    static int32_t Unlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++static_cast<Shared*>(object)->mUnlocks;
        return eMetaOp_Succeed;
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        // The array is static, so its entries outlive this call however the description refers to
        // them.
        static MetaOperationDescription sOperations[] = {{MetaOperation_ScriptLock, &Lock},
                                                         {MetaOperation_ScriptUnlock, &Unlock}};
        d->mTypeFunctions = &MetaTypeFunctionsOf<Shared>::kTable;
        // Having these operations is what makes PushValue hand a Shared over by reference instead
        // of copying it.
        d->InstallOperations(sOperations);
    }
};

QV_META_TYPE_NAME(Text, "class ScriptValuesText");
template <>
struct MetaType<Text> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<Text>::kTable;
        // With this flag a Text is pushed as a Lua string, taken from its String member, and not
        // as class userdata.
        d->AddFlags(MetaFlag_ScriptEnum);
    }
};

namespace scriptvalues_test {

template <class T>
MetaClassDescription* TypeOf() {
    return GetMetaClassDescription<T>();
}

class ScriptValues : public ScriptResourceTest {
protected:
    void SetUp() override {
        ScriptResourceTest::SetUp();
        // The counter is static and outlives a test, so it is zeroed here. The tests compare it
        // with exact numbers.
        Counted::sLive = 0;
    }

    // Pushes the value, runs `check` on the Lua form, pops it.
    template <class T>
    std::string PushedAs(const T& value) {
        T copy = value;
        ScriptManager::PushValue(L, &copy, TypeOf<T>());
        lua_setglobal(L, "v");
        return Run1("return type(v)");
    }

    // Converts the value the Lua expression gives into `out`.
    template <class T>
    bool From(const std::string& expression, T& out) {
        // The stack is emptied before and after the conversion, so a test that needs a value
        // across calls keeps it in a global. For "-2.75" the chunk "return -2.75" is compiled and
        // run, and its one result at index -1 is converted.
        ExpectStack();
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), LUA_OK);
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns bool.
        EXPECT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        const bool ok = ScriptManager::GetValue(L, -1, &out, TypeOf<T>());
        lua_settop(L, 0);
        return ok;
    }
    void ExpectStack() { lua_settop(L, 0); }
};

TEST_F(ScriptValues, NoValueOrNoTypeIsNil) {
    int32_t v = 3;
    ScriptManager::PushValue(L, nullptr, TypeOf<int32_t>());
    ScriptManager::PushValue(L, &v, nullptr);
    // A missing value or type still pushes one nil, so the stack grows by one for both calls:
    // index 1 for the first, index 2 for the second.
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));
}

TEST_F(ScriptValues, NumbersAreSinglePrecision) {
    // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold. It comes back
    // rounded to 16777216.
    int32_t big = 16777217;
    ScriptManager::PushValue(L, &big, TypeOf<int32_t>());
    EXPECT_EQ(lua_tonumberx(L, -1, nullptr), 16777216.0f);
    uint32_t top = 4000000000u;
    ScriptManager::PushValue(L, &top, TypeOf<uint32_t>());
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    float f = 0.25f;
    ScriptManager::PushValue(L, &f, TypeOf<float>());
    EXPECT_EQ(lua_tonumberx(L, -1, nullptr), 0.25f);
    bool b = true;
    ScriptManager::PushValue(L, &b, TypeOf<bool>());
    EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
}

TEST_F(ScriptValues, NumberTargets) {
    int32_t i = 0;
    EXPECT_TRUE(From("-2.75", i));
    // The fraction is cut toward zero: -2.75 gives -2, where rounding down would give -3.
    EXPECT_EQ(i, -2);
    uint32_t u = 0;
    EXPECT_TRUE(From("-1", u));
    // A negative number wraps modulo 2^32 into an unsigned target, so -1 becomes 4294967295.
    EXPECT_EQ(u, 4294967295u);
    float f = 0;
    EXPECT_TRUE(From("1.5", f));
    EXPECT_EQ(f, 1.5f);
    String s;
    EXPECT_TRUE(From("12", s));
    EXPECT_EQ(s, "12");
    bool b = false;
    // Lua's notion of truth is not applied. 1 and {} count as true in a Lua condition, yet neither
    // converts to bool, and true does not convert to a number.
    EXPECT_FALSE(From("1", b));
    Vector3 v;
    EXPECT_FALSE(From("{}", b));
    EXPECT_FALSE(From("true", i));
    EXPECT_TRUE(From("true", b));
    EXPECT_TRUE(b);
    (void)v;
}

TEST_F(ScriptValues, ANumberReadAsTextKeepsItsSlotANumber) {
    // lua_tolstring turns a number in the stack into a string in place, which would, for instance,
    // confuse lua_next when the slot holds a key. GetValue must therefore read the text without
    // changing the slot.
    lua_pushnumber(L, 12.0f);
    String s;
    ASSERT_TRUE(ScriptManager::GetValue(L, 1, &s, TypeOf<String>()));
    EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
}

TEST_F(ScriptValues, EnumsTakeOnlyTheirListedValues) {
    EnumHBAOBlurQuality e;
    e.mVal = 1;
    ScriptManager::PushValue(L, &e, TypeOf<EnumHBAOBlurQuality>());
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 1);
    lua_settop(L, 0);
    EXPECT_TRUE(From("4", e));
    EXPECT_EQ(e.mVal, 4);
    // 5 is not among the listed values, so the conversion fails and the target keeps the 4 from
    // the step before.
    EXPECT_FALSE(From("5", e));
    EXPECT_EQ(e.mVal, 4);
    // A listed name is accepted as well as its number, and this one stands for the value 1.
    EXPECT_TRUE(From("'eHBAOBlurQualityNarrow'", e));
    EXPECT_EQ(e.mVal, 1);
}

TEST_F(ScriptValues, TextKeepsItsExactBytes) {
    // The length is passed because a plain C string would end at the zero byte. Lua must report 3
    // bytes, not 1.
    String s("a\0b", 3);
    ScriptManager::PushValue(L, &s, TypeOf<String>());
    size_t length = 0;
    lua_tolstring(L, -1, &length);
    EXPECT_EQ(length, 3u);
    Text t{String("flagged")};
    ScriptManager::PushValue(L, &t, TypeOf<Text>());
    EXPECT_STREQ(lua_tostring(L, -1), "flagged");
}

TEST_F(ScriptValues, StringsGoThroughTheTargetsFromString) {
    int32_t i = 0;
    EXPECT_TRUE(From("'42'", i));
    EXPECT_EQ(i, 42);
    Vector3 v;
    EXPECT_TRUE(From("'1, 2, 3'", v));
    EXPECT_EQ(v, Vector3(1, 2, 3));
    // Counted has no FromString.
    Counted c;
    EXPECT_FALSE(From("'x'", c));
}

TEST_F(ScriptValues, SymbolsAreEightByteUserdata) {
    Symbol s("Hello");
    ScriptManager::PushValue(L, &s, TypeOf<Symbol>());
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    // For a userdata lua_rawlen gives the size of its block, which fixes the form: 8 bytes for a
    // Symbol, 12 for a Vector3.
    EXPECT_EQ(lua_rawlen(L, -1), 8u);
    EXPECT_TRUE(ScriptManager::IsSymbol(L, -1));
    Symbol back;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &back, TypeOf<Symbol>()));
    EXPECT_EQ(back, s);
    // A Symbol converts to nothing else.
    int32_t i = 0;
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &i, TypeOf<int32_t>()));
    // This getter is looser than GetValue. It takes a Symbol userdata or plain text, and both give
    // the same Symbol. For the boolean below it answers the empty Symbol, so a caller cannot tell
    // a wrong type from an empty name.
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), s);
    lua_pushstring(L, "Hello");
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), s);
    lua_pushboolean(L, 1);
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), Symbol());
}

TEST_F(ScriptValues, Vector3IsTwelveByteUserdata) {
    Vector3 v(1, 2, 3);
    ScriptManager::PushValue(L, &v, TypeOf<Vector3>());
    EXPECT_TRUE(ScriptManager::IsVector3Userdata(L, -1));
    EXPECT_EQ(lua_rawlen(L, -1), 12u);
    Vector2 two;
    // A Vector2 may be read from the three-component userdata. The z is dropped: (1, 2, 3) gives
    // (1, 2).
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &two, TypeOf<Vector2>()));
    EXPECT_EQ(two, Vector2(1, 2));
    lua_settop(L, 0);
    // The target still holds (1, 2, 3) from above, so the zeros in y and z show that missing
    // fields are written as 0 and not left as they were.
    EXPECT_TRUE(From("{x = 1}", v));
    EXPECT_EQ(v, Vector3(1, 0, 0));
}

TEST_F(ScriptValues, TextOrTableBecomesAVector3UserdataInItsSlot) {
    // Index 1 holds text, index 2 a table with just a "y" field, and index 3 a boolean that cannot
    // become a vector.
    lua_pushstring(L, "4, 5, 6");
    lua_newtable(L);
    lua_pushnumber(L, 7);
    lua_setfield(L, -2, "y");
    lua_pushboolean(L, 1);
    // The result points into memory that Lua owns. It is valid while the userdata stays reachable,
    // which the replaced stack slot ensures here.
    float* a = ScriptManager::ToVector3Userdata(L, 1);
    float* b = ScriptManager::ToVector3Userdata(L, 2);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(ScriptManager::IsVector3Userdata(L, 1));
    EXPECT_TRUE(ScriptManager::IsVector3Userdata(L, 2));
    EXPECT_EQ(a[2], 6.0f);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[1], 7.0f);
    // A value that cannot be converted gives null. The stack still holds three entries, so the
    // conversions replaced slots and left nothing on top.
    EXPECT_EQ(ScriptManager::ToVector3Userdata(L, 3), nullptr);
    EXPECT_EQ(lua_gettop(L), 3);
}

TEST_F(ScriptValues, MathRecordsAreTablesWithInternedKeys) {
    // The records go into globals because Run1 reads them by name and because From empties the
    // stack.
    Vector2 v2(1, 2);
    ScriptManager::PushValue(L, &v2, TypeOf<Vector2>());
    lua_setglobal(L, "v2");
    Color c{0.5f, 0.25f, 1.0f, 0.75f};
    ScriptManager::PushValue(L, &c, TypeOf<Color>());
    lua_setglobal(L, "c");
    // The Lua field names differ from the members: mR is read as "r", mTheta as "yaw" and mPhi as
    // "pitch".
    Polar p;
    p.mR = 2;
    p.mTheta = 3;
    p.mPhi = 4;
    ScriptManager::PushValue(L, &p, TypeOf<Polar>());
    lua_setglobal(L, "p");
    TRange<float> r;
    r.min = -1;
    r.max = 5;
    ScriptManager::PushValue(L, &r, TypeOf<TRange<float>>());
    lua_setglobal(L, "r");
    // The factor 10 tells the fields apart: 1 + 2 * 10 is 21, while swapped fields would give 12.
    EXPECT_EQ(Run1("return v2.x + v2.y * 10"), "21");
    EXPECT_EQ(Run1("return c.r + c.g + c.b + c.a"), "2.5");
    EXPECT_EQ(Run1("return p.r .. ' ' .. p.yaw .. ' ' .. p.pitch"), "2 3 4");
    EXPECT_EQ(Run1("return r.min .. ' ' .. r.max"), "-1 5");

    Color back{};
    EXPECT_TRUE(From("c", back));
    EXPECT_EQ(back.b, 1.0f);
    Polar pb;
    EXPECT_TRUE(From("p", pb));
    EXPECT_EQ(pb.mPhi, 4.0f);
    TRange<float> rb;
    EXPECT_TRUE(From("r", rb));
    EXPECT_EQ(rb.max, 5.0f);
    Vector2 vb;
    // The absent "y" reads as 0, as with Vector3.
    EXPECT_TRUE(From("{x = 3}", vb));
    EXPECT_EQ(vb, Vector2(3, 0));

    Quaternion q(0, 0, 0, 1);
    ScriptManager::PushQuaternion(L, q);
    // All four components start at 1, so the 0 found in x shows that the target was written.
    Quaternion qb(1, 1, 1, 1);
    ScriptManager::GetQuaternion(L, -1, qb);
    EXPECT_EQ(qb.w, 1.0f);
    EXPECT_EQ(qb.x, 0.0f);
    lua_pushboolean(L, 1);
    ScriptManager::GetQuaternion(L, -1, qb);
    EXPECT_EQ(qb.w, 1.0f);
    // 9 is no value a boolean could plausibly yield, so finding it again in r shows that GetColor
    // leaves its target alone when the stack value is of the wrong type.
    Color untouched{9, 9, 9, 9};
    ScriptManager::GetColor(L, -1, untouched);
    EXPECT_EQ(untouched.r, 9.0f);
}

TEST_F(ScriptValues, ValuesWithoutScriptLockAreCopiedIntoClassUserdata) {
    {
        Counted c;
        c.mValue = 7;
        ScriptManager::PushValue(L, &c, TypeOf<Counted>());
        // Two are alive: the local and the copy inside the userdata.
        EXPECT_EQ(Counted::sLive, 2);
        EXPECT_EQ(ScriptManager::GetClassUserdataType(L, -1), TypeOf<Counted>());
        // The 15 spare bytes leave room to move the value up to the next multiple of 16 wherever
        // Lua places the block. A block at an address ending in 8 holds the value 8 bytes in. The
        // value may therefore not start at the userdata's own address, and ClassUserdata::Get has
        // to be asked for it.
        EXPECT_EQ(lua_rawlen(L, -1), sizeof(Counted) + 15);
        const void* at = ClassUserdata::Get(L, -1, TypeOf<Counted>());
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % 16, 0u);
        Counted back;
        EXPECT_TRUE(ScriptManager::GetValue(L, -1, &back, TypeOf<Counted>()));
        EXPECT_EQ(back.mValue, 7);
        // A class userdata converts only to its own class.
        Vector3 v;
        EXPECT_FALSE(ScriptManager::GetValue(L, -1, &v, TypeOf<Vector3>()));
        // Moving the userdata into a global keeps it reachable after the block ends, so the next
        // count is not disturbed by a collection.
        lua_setglobal(L, "u");
    }
    // The local and the value read back have gone with the block. What remains is the copy held by
    // "u".
    EXPECT_EQ(Counted::sLive, 1);
    // Scripts reach "__gc" by hand: the value is destroyed once.
    EXPECT_EQ(Run("local gc = getmetatable(u).__gc; gc(u); gc(u)").size(), 0u);
    EXPECT_EQ(Counted::sLive, 0);
    // The collector now runs the finalizer once more on a value already destroyed by hand. The
    // count must stay at 0 and not fall to -1.
    Run("u = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Counted::sLive, 0);
}

TEST_F(ScriptValues, ClassUserdataIsDestroyedByTheCollector) {
    Counted c;
    ScriptManager::PushValue(L, &c, TypeOf<Counted>());
    // Clearing the stack makes the userdata unreachable but destroys nothing yet. The count is
    // still 2 until the full collection below brings it to 1.
    lua_settop(L, 0);
    EXPECT_EQ(Counted::sLive, 2);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Counted::sLive, 1);
}

TEST_F(ScriptValues, ObjectsWithScriptLockArePassedByReference) {
    Shared s;
    ScriptObject* so = ScriptManager::PushValue(L, &s, TypeOf<Shared>());
    ASSERT_NE(so, nullptr);
    EXPECT_TRUE(ScriptManager::IsScriptObject(L, -1));
    EXPECT_EQ(s.mLocks, 1);
    // A second push finds the script object that already stands for this address. Both pushes
    // leave the same Lua value, so scripts can compare two references with ==.
    EXPECT_EQ(ScriptManager::PushValue(L, &s, TypeOf<Shared>()), so);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // The object itself comes back, and its text.
    Shared copy;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &copy, TypeOf<Shared>()));
    String text;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &text, TypeOf<String>()));
    // The object converts to its own type and to text, but not to a number, even though its
    // members are integers.
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &copy.mLocks, TypeOf<int32_t>()));
    lua_settop(L, 0);
    // The script object refers to a local of this test, so it is deleted while that local still
    // exists. Deleting it runs the unlock operation, which balances the one lock taken by the
    // push.
    DeleteObject(so);
    EXPECT_EQ(s.mUnlocks, 1);
}

TEST_F(ScriptValues, ContainersAreScriptLockedScriptObjects) {
    DCArray<int32_t> numbers;
    numbers.PushBack(5);
    ScriptObject* so = ScriptManager::PushValue(L, &numbers, TypeOf<DCArray<int32_t>>());
    ASSERT_NE(so, nullptr);
    EXPECT_TRUE(so->GetFlags() & ScriptObject::eCollectable);
    // The recorded type is the common ContainerInterface and not the concrete array. That goes
    // with the shared container metatable checked next.
    EXPECT_EQ(so->GetType(), TypeOf<ContainerInterface>());
    lua_getmetatable(L, -1);
    EXPECT_EQ(lua_topointer(L, -1), ScriptManager::GetMetatable(ScriptManager::eMeta_Container));
    lua_settop(L, 0);
    // The container copies itself into a target of its concrete type.
    ScriptManager::PushValue(L, &numbers, TypeOf<DCArray<int32_t>>());
    DCArray<int32_t> copy;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &copy, TypeOf<DCArray<int32_t>>()));
    ASSERT_EQ(copy.GetSize(), 1);
    EXPECT_EQ(copy[0], 5);
    lua_settop(L, 0);
}

TEST_F(ScriptValues, APlainTableFillsALocationInfo) {
    LocationInfo info;
    // Each known field goes to its own member: text for the agent, a Symbol for the node, and a
    // nested table for the translation of the local transform. The unknown field "other" is
    // ignored and does not make the conversion fail.
    EXPECT_TRUE(From("{agent = 'Clem', node = 'head', position = {x = 1, y = 2, z = 3}, other = 4}", info));
    EXPECT_EQ(info.mAttachmentAgent, "Clem");
    EXPECT_EQ(info.mAttachmentNode, Symbol("head"));
    EXPECT_EQ(info.mInitialLocalTransform.mTrans, Vector3(1, 2, 3));
}

TEST_F(ScriptValues, APlainTableToATypeWithoutFieldSetterFails) {
    Counted c;
    // 11 differs from both the default 0 and the 3 in the table, so it shows that a failed
    // conversion leaves the target untouched.
    c.mValue = 11;
    EXPECT_FALSE(From("{mValue = 3}", c));
    EXPECT_EQ(c.mValue, 11);
    Quaternion q(1, 2, 3, 4);
    // GetValue takes no plain table for a Quaternion, although GetQuaternion exists as a function
    // of its own. x keeps its 1 and does not take the 0.
    EXPECT_FALSE(From("{x = 0}", q));
    EXPECT_EQ(q.x, 1.0f);
}

TEST_F(ScriptValues, NilFunctionsAndLightUserdataFail) {
    int32_t i = 9;
    EXPECT_FALSE(From("nil", i));
    EXPECT_FALSE(From("print", i));
    // The pointer leads to a real int32_t, yet it is not followed: a light userdata carries no
    // type, so nothing tells GetValue what it points to.
    lua_pushlightuserdata(L, &i);
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &i, TypeOf<int32_t>()));
    EXPECT_EQ(i, 9);
}

TEST_F(ScriptValues, DialogIdsAndNames) {
    // An id travels as text because Lua's numbers are single precision here and could not carry 64
    // bits exactly.
    ScriptManager::PushDlgObjID(L, 42);
    EXPECT_STREQ(lua_tostring(L, -1), "dlg_id: 42");
    uint64_t id = 0;
    // Just the output that fits is written. An id text sets the id and leaves this name at
    // "unset".
    Symbol name("unset");
    ScriptManager::GetDlgObjIDOrName(L, -1, &id, &name);
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(name, Symbol("unset"));

    // Text in the form of a braced GUID is taken as neither an id nor a name, so both outputs keep
    // what they held.
    lua_pushstring(L, "{01234567-89ab-cdef-0123-456789abcdef}");
    id = 7;
    ScriptManager::GetDlgObjIDOrName(L, -1, &id, &name);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(name, Symbol("unset"));

    ScriptManager::PushSymbol(L, Symbol("node"));
    ScriptManager::GetDlgObjIDOrName(L, -1, &id, &name);
    EXPECT_EQ(name, Symbol("node"));
    lua_pushstring(L, "intro");
    ScriptManager::GetDlgObjIDOrName(L, -1, &id, &name);
    EXPECT_EQ(name, Symbol("intro"));
    // A plain number is not read as an id. Its text "12" becomes the name.
    lua_pushnumber(L, 12);
    ScriptManager::GetDlgObjIDOrName(L, -1, &id, &name);
    EXPECT_EQ(name, Symbol("12"));
    // Any earlier name is overwritten here: a boolean sets the empty name, while the id stays at
    // 7.
    lua_pushboolean(L, 1);
    ScriptManager::GetDlgObjIDOrName(L, -1, &id, &name);
    EXPECT_EQ(name, Symbol(""));
    EXPECT_EQ(id, 7u);

    // Ids with the top bit set (the null id among them) come back unchanged.
    for (const uint64_t wide : {0x988D0903F713877Bull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull}) {
        // 0x8000000000000000 is 2^63, one more than the largest signed 64-bit value. Reading the
        // text back through a signed type that clamps would change it.
        ScriptManager::PushDlgObjID(L, wide);
        uint64_t back = 0;
        ScriptManager::GetDlgObjIDOrName(L, -1, &back, &name);
        EXPECT_EQ(back, wide);
    }
}

TEST_F(ScriptValues, OneBasedIndex) {
    for (auto [value, expected] :
         {std::pair{0.0f, 1}, {1.9f, 2}, {3.5f, 4}, {4.0f, 0}, {-0.5f, 1}, {-1.0f, 0}}) {
        // The expected values match cutting the fraction and then adding 1: 1.9 becomes 1 and
        // gives 2, and -0.5 becomes 0 and gives 1. Whole parts of 4 and -1 fall outside the range
        // and give 0, which is never a valid one-based index. Text that is no number gives 0 too.
        lua_pushnumber(L, value);
        EXPECT_EQ(ScriptManager::GetOneBasedIndex(L, -1), expected) << value;
    }
    lua_pushstring(L, "x");
    EXPECT_EQ(ScriptManager::GetOneBasedIndex(L, -1), 0);
}

// ---- handles and property sets ------------------------------------------------

TEST_F(ScriptValues, HandlesArePushedAsTheirRecordsScriptObject) {
    PropertySet stored;
    stored.SetKeyValue<int32_t>("level", 3);
    StoreSet("things.prop", stored);

    Handle<PropertySet> handle = scripttest::NamedSet("things.prop");
    ScriptObject* so = ScriptManager::PushValue(L, &handle, TypeOf<Handle<PropertySet>>());
    ASSERT_NE(so, nullptr);
    // The script object stands for the handle's record and not for the set itself. The metatable
    // still follows the resource type, so scripts get the behaviour of a property set.
    EXPECT_EQ(so->GetType(), TypeOf<HandleObjectInfo>());
    EXPECT_EQ(so->GetObject(), handle.GetObjectInfo());
    EXPECT_EQ(so->GetTypeName(), "Handle<PropertySet>");
    lua_getmetatable(L, -1);
    EXPECT_EQ(lua_topointer(L, -1), ScriptManager::GetMetatable(ScriptManager::eMeta_PropertySet));
    // The metatable is removed so that index -1 is the script object again for the conversions
    // below.
    lua_pop(L, 1);

    // Back into a handle: from the script object, from a name with or without
    // its extension.
    Handle<PropertySet> back;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &back, TypeOf<Handle<PropertySet>>()));
    EXPECT_EQ(back.GetObjectInfo(), handle.GetObjectInfo());
    // The record's resource type is the target: the loaded set is copied.
    PropertySet copy;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &copy, TypeOf<PropertySet>()));
    EXPECT_EQ(propset_test::IntOf(copy, "level"), 3);
    lua_settop(L, 0);
    Handle<PropertySet> named;
    EXPECT_TRUE(From("'things.prop'", named));
    EXPECT_EQ(named.GetObjectInfo(), handle.GetObjectInfo());
    Handle<PropertySet> bare;
    EXPECT_TRUE(From("'things'", bare));
    EXPECT_EQ(bare.GetObjectInfo(), handle.GetObjectInfo());

    // A handle whose object cannot be had is nil.
    Handle<PropertySet> missing = scripttest::NamedSet("missing.prop");
    EXPECT_EQ(missing.GetObject(), nullptr);
    // The return value is null because there is no script object, but one nil is still pushed, so
    // the stack grows by one as for other values.
    EXPECT_EQ(ScriptManager::PushValue(L, &missing, TypeOf<Handle<PropertySet>>()), nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    Handle<PropertySet> empty;
    ScriptManager::PushValue(L, &empty, TypeOf<Handle<PropertySet>>());
    EXPECT_TRUE(lua_isnil(L, -1));
}

// A name the handle table already holds as another type is no handle of the
// target type: the conversion fails and the target keeps no record.
TEST_F(ScriptValues, ANameHeldAsAnotherTypeIsNoHandle) {
    // The record is created first, so the name is already bound to Counted when the conversions
    // ask for a PropertySet under it.
    HandleObjectInfo* other = HandleObjectTable::FindOrCreate(ResourceAddress("taken.prop"), TypeOf<Counted>());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->mpType, TypeOf<Counted>());
    struct Case {
        const char* expression;
        bool converts;
    };
    // "taken" fails as well because it gets the extension and meets the same record. "free.prop"
    // converts although the test stores no such set: a handle needs a record, not a loaded object.
    const Case cases[] = {{"'taken.prop'", false}, {"'taken'", false}, {"'free.prop'", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Handle<PropertySet> handle;
        EXPECT_EQ(From(c.expression, handle), c.converts);
        EXPECT_EQ(handle.IsEmpty(), !c.converts);
        if (c.converts) {
            EXPECT_EQ(handle.GetTypeDescription(), TypeOf<PropertySet>());
        }
    }
    // The count is lowered after the loop, so the record occupies its name through all the cases.
    other->AdjustRefCount(-1);
}

// A record's script object converts to a handle of its own resource type and
// to the untyped handle, never to a handle of another resource type.
TEST_F(ScriptValues, ARecordsScriptObjectIsNoHandleOfAnotherType) {
    PropertySet stored;
    StoreSet("record.prop", stored);
    Handle<PropertySet> set = scripttest::NamedSet("record.prop");
    ScriptManager::PushHandleObjectInfo(L, set.GetObjectInfo());
    Handle<PropertySet> same;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &same, TypeOf<Handle<PropertySet>>()));
    EXPECT_EQ(same.GetObjectInfo(), set.GetObjectInfo());
    Handle<K7Texture> texture;
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &texture, TypeOf<Handle<K7Texture>>()));
    // The refused conversion must not leave the foreign record in the target.
    EXPECT_TRUE(texture.IsEmpty());
    lua_settop(L, 0);
}

TEST_F(ScriptValues, APropertySetIsPushedThroughItsHandleToSelf) {
    PropertySet set;
    set.SetKeyValue<int32_t>("n", 4);
    ScriptObject* so = ScriptManager::PushValue(L, &set, TypeOf<PropertySet>());
    ASSERT_NE(so, nullptr);
    // Even a set that was never stored as a resource has a record, reached through its handle to
    // itself, and the script object refers to that record.
    EXPECT_EQ(so->GetObject(), set.GetHandleToSelf().GetObjectInfo());
    lua_setglobal(L, "s");
    EXPECT_EQ(Run1("return s.n"), "4");
    // The set is a local and ends before the fixture's Lua state does, so the script's reference
    // to it is dropped first.
    Run("s = nil");
}

TEST_F(ScriptValues, ResourceHandlesFollowTheTypesExtension) {
    PropertySet stored;
    StoreSet("hero.prop", stored);
    MetaClassDescription* type = TypeOf<PropertySet>();
    lua_pushstring(L, "hero");
    HandleBase bare = ScriptManager::GetResourceHandle(L, -1, type);
    EXPECT_EQ(bare.GetObjectName(), Symbol("hero.prop"));
    lua_pushstring(L, "hero.prop");
    HandleBase full = ScriptManager::GetResourceHandle(L, -1, type);
    EXPECT_EQ(full.GetObjectInfo(), bare.GetObjectInfo());
    // Another type's extension (or an unknown one) gives the empty handle.
    lua_pushstring(L, "hero.lua");
    EXPECT_TRUE(ScriptManager::GetResourceHandle(L, -1, type).IsEmpty());
    lua_pushstring(L, "hero.nothing");
    EXPECT_TRUE(ScriptManager::GetResourceHandle(L, -1, type).IsEmpty());
    // A Symbol names the resource through the locations.
    ScriptManager::PushSymbol(L, Symbol("hero.prop"));
    EXPECT_EQ(ScriptManager::GetResourceHandle(L, -1, type).GetObjectInfo(), bare.GetObjectInfo());
    ScriptManager::PushSymbol(L, Symbol("nowhere.prop"));
    EXPECT_TRUE(ScriptManager::GetResourceHandle(L, -1, type).IsEmpty());
    // A handle record's script object gives its handle, for its own type
    // only.
    ScriptManager::PushHandleObjectInfo(L, bare.GetObjectInfo());
    EXPECT_EQ(ScriptManager::GetResourceHandle(L, -1, type).GetObjectInfo(), bare.GetObjectInfo());
    // The record's script object is checked against the requested type, and a mismatch gives the
    // empty handle, not one of the record's own type.
    EXPECT_TRUE(ScriptManager::GetResourceHandle(L, -1, TypeOf<int32_t>()).IsEmpty());
    EXPECT_EQ(ScriptManager::GetHandleFromStack(L, -1).GetObjectInfo(), bare.GetObjectInfo());
    // GetHandleFromStack is given no type, so the text carries its full extension here.
    lua_pushstring(L, "hero.prop");
    EXPECT_EQ(ScriptManager::GetHandleFromStack(L, -1).GetObjectInfo(), bare.GetObjectInfo());
    lua_pushboolean(L, 1);
    EXPECT_TRUE(ScriptManager::GetResourceHandle(L, -1, type).IsEmpty());
    lua_settop(L, 0);
}

TEST_F(ScriptValues, TypesOfLaterAreasAnswerNothingUntilRegistered) {
    lua_pushstring(L, "somewhere.scene");
    Handle<Scene> sceneHandle;
    ScriptManager::GetSceneHandle(sceneHandle, L, -1);
    EXPECT_TRUE(sceneHandle.IsEmpty());
    EXPECT_EQ(ScriptManager::GetSceneFromStack(L, -1), nullptr);
    // This relies on no texture type being registered at this point, so the getter has no class to
    // make a handle of and answers with an empty one.
    Handle<K7Texture> texture;
    ScriptManager::GetTextureHandleFromStack(texture, L, -1);
    EXPECT_TRUE(texture.IsEmpty());
    EXPECT_EQ(ScriptManager::GetIdleSlotDefaultsFromStack(L, -1), nullptr);
}

TEST_F(ScriptValues, TextureArgumentsAreHandlesOfTheRenderAreasTexture) {
    // The render area's description of the texture registers it as the type of texture arguments.
    MetaClassDescription* type = GetMetaClassDescription<K7Texture>();
    // The description is built once a process: a repeated run puts back what
    // the first run found registered (and took back at its end).
    static MetaClassDescription* const registered = ScriptHooks::GetType(ScriptHooks::eType_K7Texture);
    ScriptHooks::RegisterType(ScriptHooks::eType_K7Texture, registered);
    ASSERT_EQ(ScriptHooks::GetType(ScriptHooks::eType_K7Texture), type);
    Handle<K7Texture> texture;
    lua_pushstring(L, "brick");
    ScriptManager::GetTextureHandleFromStack(texture, L, -1);
    // The extension comes from the registered type. No texture of this name is stored, so the
    // check concerns the name and type of the handle and not a loaded texture.
    EXPECT_EQ(texture.GetObjectName(), Symbol("brick.d3dtx"));
    EXPECT_EQ(texture.GetTypeDescription(), type);
    lua_pushstring(L, "brick.prop");
    ScriptManager::GetTextureHandleFromStack(texture, L, -1);
    // The handle still named "brick.d3dtx" before this call. A wrong extension empties it and does
    // not leave the earlier texture in place.
    EXPECT_TRUE(texture.IsEmpty());
    lua_settop(L, 0);
    // The hook outlives this test, and TypesOfLaterAreasAnswerNothingUntilRegistered needs it
    // empty.
    ScriptHooks::RegisterType(ScriptHooks::eType_K7Texture, nullptr);
}

// Stand-ins for the registered services of the chores' area.
ScriptObject* PushChore(lua_State* L, void*) {
    // Like a real push it leaves one value on the stack. The value is plain text, so there is no
    // script object to return.
    lua_pushstring(L, "chore");
    return nullptr;
}
bool ChoreFromInfo(void* value, HandleObjectInfo* info) {
    *static_cast<Counted*>(value) = Counted();
    // 1 records that a handle record reached this function, 0 that it got null. The target must
    // already be a constructed Counted, since it is assigned to.
    static_cast<Counted*>(value)->mValue = info ? 1 : 0;
    return true;
}

TEST_F(ScriptValues, RegisteredTypesOfLaterAreasTakeTheirRows) {
    // A text type of the languages' area: its ToString text.
    ScriptHooks::RegisterType(ScriptHooks::eType_LanguageResProxy, TypeOf<Vector3>());
    Vector3 v(1, 2, 3);
    ScriptManager::PushValue(L, &v, TypeOf<Vector3>());
    // The registered type is tested before the built-in form for Vector3, so the same value that
    // is normally a userdata becomes text. Taking the registration back restores the userdata.
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    ScriptHooks::RegisterType(ScriptHooks::eType_LanguageResProxy, nullptr);
    ScriptManager::PushValue(L, &v, TypeOf<Vector3>());
    EXPECT_TRUE(ScriptManager::IsVector3Userdata(L, -1));
    lua_settop(L, 0);

    // The chores' type: nil and failure until its services are there.
    ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, TypeOf<Counted>());
    Counted c;
    c.mValue = 9;
    ScriptManager::PushValue(L, &c, TypeOf<Counted>());
    // Once registered as this type, a Counted no longer falls back to class userdata. Without a
    // push service it is nil.
    EXPECT_TRUE(lua_isnil(L, -1));
    PropertySet stored;
    StoreSet("chore.prop", stored);
    ScriptManager::PushHandleObjectInfo(L, scripttest::NamedSet("chore.prop").GetObjectInfo());
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &c, TypeOf<Counted>()));
    ScriptHooks::AnimOrChoreServices services;
    services.mpPush = &PushChore;
    services.mpSetFromInfo = &ChoreFromInfo;
    ScriptHooks::SetAnimOrChoreServices(services);
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &c, TypeOf<Counted>()));
    // The 9 set earlier has become 1, so the service was called and received the record of
    // "chore.prop".
    EXPECT_EQ(c.mValue, 1);
    ScriptManager::PushValue(L, &c, TypeOf<Counted>());
    EXPECT_STREQ(lua_tostring(L, -1), "chore");
    // Services and type are both taken back, because other tests expect a Counted to be pushed as
    // class userdata.
    ScriptHooks::SetAnimOrChoreServices({});
    ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
    lua_settop(L, 0);
}

class ScriptPropertyKeys : public ScriptValues {
protected:
    void SetUp() override {
        ScriptValues::SetUp();
        PropertySet parent;
        parent.SetKeyValue<int32_t>("inherited", 5);
        StoreSet("parent.prop", parent);
        // The set is an optional so that it can be built after the base SetUp and destroyed at a
        // chosen point in TearDown.
        holder.emplace();
        holder->SetKeyValue<int32_t>("own", 1);
        holder->SetKeyValue<Vector3>("where", Vector3(1, 1, 1));
        // A fatal failure in SetUp makes the test body be skipped, so no test runs without the
        // inherited key.
        ASSERT_TRUE(holder->AddParent(scripttest::NamedSet("parent.prop")));
    }
    void TearDown() override {
        // Scripts are shut down while the set still exists, because script objects left over from
        // a test may refer to it.
        ScriptManager::Shutdown();
        holder.reset();
        ScriptValues::TearDown();
    }
    // Works as From does, but writes to a key of the set and empties the stack just at the end.
    // The returned flag is the setter's own answer.
    bool Set(const char* key, const std::string& expression) {
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), LUA_OK);
        EXPECT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        const bool ok = ScriptManager::SetPropertyKeyFromStack(L, &*holder, Symbol(key), -1);
        lua_settop(L, 0);
        return ok;
    }
    std::optional<PropertySet> holder;
};

TEST_F(ScriptPropertyKeys, AParentsKeyIsOverriddenInTheChild) {
    ScriptManager::PushPropertyKeyValue(L, &*holder, Symbol("inherited"));
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 5);
    lua_settop(L, 0);
    // The key is found through the parent, but the value goes into the child: the child reads 8
    // while the stored parent keeps its 5.
    EXPECT_TRUE(Set("inherited", "8"));
    EXPECT_EQ(propset_test::IntOf(*holder, "inherited"), 8);
    EXPECT_FALSE(holder->ExistKeyInParents(Symbol("missing")));
    Handle<PropertySet> parent = scripttest::NamedSet("parent.prop");
    EXPECT_EQ(propset_test::IntOf(*parent.GetObject(), "inherited"), 5);
    EXPECT_TRUE(holder->mPropertyFlags.Test(PropertySet::eChangedByScript));
}

TEST_F(ScriptPropertyKeys, MissingKeysNilAndFailedConversionsChangeNothing) {
    // A script can change a key that exists in the set or a parent, but this call does not create
    // a new one.
    EXPECT_FALSE(Set("missing", "3"));
    EXPECT_FALSE(holder->ExistKey(Symbol("missing")));
    // Nil does not remove the key. It counts as a failed write and the value stays.
    EXPECT_FALSE(Set("own", "nil"));
    EXPECT_EQ(propset_test::IntOf(*holder, "own"), 1);
    EXPECT_FALSE(Set("own", "true"));
    EXPECT_EQ(propset_test::IntOf(*holder, "own"), 1);
    // A plain table converts to nothing here: the key keeps its value.
    EXPECT_FALSE(Set("own", "{}"));
    EXPECT_EQ(propset_test::IntOf(*holder, "own"), 1);
    // The vector is replaced, not merged: the old value was (1, 1, 1), and the fields absent from
    // the table become 0.
    EXPECT_TRUE(Set("where", "{y = 2}"));
    EXPECT_EQ(*holder->GetKeyValue<Vector3>("where"), Vector3(0, 2, 0));
    ScriptManager::PushPropertyKeyValue(L, &*holder, Symbol("missing"));
    EXPECT_TRUE(lua_isnil(L, -1));
    ScriptManager::PushPropertyKeyValue(L, nullptr, Symbol("own"));
    EXPECT_TRUE(lua_isnil(L, -1));
}

// Lua takes a plain function pointer, which a lambda with captures cannot become. The set
// therefore reaches the callback through this global.
PropertySet* gDropFrom = nullptr;

TEST_F(ScriptPropertyKeys, AConversionThatRunsScriptsMayRemoveTheKey) {
    gDropFrom = &*holder;
    lua_register(L, "DropWhere", [](lua_State*) {
        // This runs in the middle of the conversion, while the setter is still at work on the same
        // key. A pointer to the value taken before the conversion would be stale afterwards.
        gDropFrom->RemoveKey(Symbol("where"));
        return 0;
    });
    // Reading the table's fields runs its __index, which removes the key.
    EXPECT_FALSE(Set("where", "setmetatable({}, {__index = function() DropWhere() return 1 end})"));
    // The setter reports failure and does not bring the removed key back with the converted value.
    EXPECT_FALSE(holder->ExistKey(Symbol("where")));
    gDropFrom = nullptr;
}

TEST_F(ScriptPropertyKeys, SetsNotSavedInSaveGamesAreNotMarked) {
    holder->mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);
    EXPECT_TRUE(Set("own", "2"));
    EXPECT_FALSE(holder->mPropertyFlags.Test(PropertySet::eChangedByScript));
    holder->mPropertyFlags.Clear(PropertySet::eNotSavedInSaveGames);
    // A set with this bit behaves the same way: the write succeeds and the mark stays off.
    holder->mPropertyFlags.Set(0x10);
    EXPECT_TRUE(Set("own", "3"));
    EXPECT_FALSE(holder->mPropertyFlags.Test(PropertySet::eChangedByScript));
    holder->mPropertyFlags.Clear(0x10);
    EXPECT_FALSE(Set("missing", "3"));
    EXPECT_FALSE(holder->mPropertyFlags.Test(PropertySet::eChangedByScript));
    // The write fails, yet the set is marked, since the key exists. For the missing key above no
    // mark was set, so the mark depends on finding the key and not on a successful conversion.
    EXPECT_FALSE(Set("own", "nil"));
    EXPECT_TRUE(holder->mPropertyFlags.Test(PropertySet::eChangedByScript));
}

TEST_F(ScriptPropertyKeys, AContainerKeyIsHandedByReferenceAndKeepsItsSet) {
    DCArray<int32_t> numbers;
    numbers.PushBack(1);
    holder->SetKeyValue("numbers", numbers);
    ScriptManager::PushPropertyKeyValue(L, &*holder, Symbol("numbers"));
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, -1);
    ASSERT_NE(so, nullptr);
    // The array handed out lives inside the set, so its script object holds a handle to that set
    // for as long as the script may use the array.
    EXPECT_EQ(so->GetHeldHandle().GetObjectInfo(), holder->GetHandleToSelf().GetObjectInfo());
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    holder->GetKeyInfo(Symbol("numbers"), &info, &owner, PropertySet::eKey_SearchParents);
    ASSERT_NE(info, nullptr);
    // The push also marks the key itself, so the set can tell that a script was given direct
    // access to the value.
    EXPECT_TRUE(info->mFlags & PropertySet::KeyInfo::eHandedByReference);
    lua_settop(L, 0);
}

TEST_F(ScriptPropertyKeys, TheHandleFormsLoadTheSet) {
    Handle<PropertySet> parent = scripttest::NamedSet("parent.prop");
    ScriptManager::PushHandlePropertyKeyValue(L, parent, Symbol("inherited"));
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 5);
    // The new value goes on top of the 5 pushed before, and index -1 picks it.
    lua_pushnumber(L, 6);
    EXPECT_TRUE(ScriptManager::SetHandlePropertyKeyFromStack(L, parent, Symbol("inherited"), -1));
    // The write goes to the set behind the handle, so reading through the handle afterwards finds
    // 6.
    EXPECT_EQ(propset_test::IntOf(*parent.GetObject(), "inherited"), 6);
    // An empty handle has no set to write to, and the call answers false.
    EXPECT_FALSE(ScriptManager::SetHandlePropertyKeyFromStack(L, HandleBase(), Symbol("inherited"), -1));
    lua_settop(L, 0);
}

}  // namespace scriptvalues_test
