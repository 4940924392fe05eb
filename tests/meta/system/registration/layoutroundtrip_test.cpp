// The round trip of every table-described type that can be made: a new
// object, each member given a value unlike its default, written and read back
// through the binary and the JSON stream, then compared by the equivalence
// operation and by what it writes. Members that are never stored (flagged not
// serialized, or of a type never serialized) and types whose serializer only
// reports success come back at their defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/sarray.h"
#include "gameengine/resource/archives/archiverecords.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "meta/propertysetfixture.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"

namespace layoutroundtrip_test {

// Which members a fill reaches: all of them, or only those a stream stores.
enum class Reach { kAll, kStored };

// Flagged never serialized, a serializer that only reports success, or no
// members and no serializer of its own.
bool StoresNothing(MetaClassDescription* d) {
    const MetaOperation serialize = d->FindOperation(MetaOperation_Serialize);
    return d->HasFlags(MetaFlag_NotSerialized) || serialize == &Meta::ReturnSuccess ||
           (!d->mFirstMember && !serialize);
}

// Containers, the deques among them (whose descriptions carry no container
// flag).
bool IsContainer(MetaClassDescription* d) {
    return d->HasFlags(MetaFlag_Container) || std::strncmp(d->GetCleanTypeName().c_str(), "Deque<", 6) == 0;
}

bool IsPlainArray(MetaClassDescription* d) {
    return std::strncmp(d->GetCleanTypeName().c_str(), "DArray<", 7) == 0;
}

// A plain array of raw pointers, which stores only its count.
bool IsPointerArray(MetaClassDescription* d) {
    const String& name = d->GetCleanTypeName();
    const std::string text(name.c_str());
    return IsPlainArray(d) && text.size() > 10 && text.compare(text.size() - 10, 10, "* __ptr64>") == 0;
}

// A container whose elements (values, for a map) or whose keys store
// nothing: raw pointer keys come back from no stream.
bool ElementsStoreNothing(MetaClassDescription* d) {
    if (!IsContainer(d)) return false;
    void* object = d->New();
    if (!object) return false;
    auto* c = static_cast<ContainerInterface*>(
        d->CastToBase(object, GetMetaClassDescription<ContainerInterface>()));
    MetaClassDescription* value = c ? c->GetValueClassDescription() : nullptr;
    MetaClassDescription* key = c && c->IsKeyed() ? c->GetKeyClassDescription() : nullptr;
    d->Delete(object);
    return (value && StoresNothing(value)) || (key && StoresNothing(key));
}

template <class T>
bool Is(MetaClassDescription* d) {
    return d == GetMetaClassDescription<T>();
}

template <class T>
void Bump(void* object, T by) {
    *static_cast<T*>(object) = T(*static_cast<T*>(object) + by);
}

// The fixed arrays: each element a number unlike the new one's.
template <class T, int N>
bool BumpArray(void* object, MetaClassDescription* d) {
    if (!Is<SArray<T, N>>(d)) return false;
    auto& array = *static_cast<SArray<T, N>*>(object);
    for (int i = 0; i < N; ++i)
        array[i] = T(array[i] + T(i + 1));
    return true;
}

// Gives the object of type `d` values unlike a new object's; false (with the
// type named in `missing`) where it knows no way to.
class Filler {
public:
    explicit Filler(Reach reach) : mReach(reach) {}

    bool Fill(void* object, MetaClassDescription* d) {
        if (mReach == Reach::kStored && StoresNothing(d)) return true;
        if (FillLeaf(object, d)) return true;
        if (Is<SArray<WalkBoxes::Edge, 3>>(d)) {
            // A fixed array of records: each record filled.
            auto& edges = *static_cast<SArray<WalkBoxes::Edge, 3>*>(object);
            for (int i = 0; i < 3; ++i)
                if (!Fill(&edges[i], GetMetaClassDescription<WalkBoxes::Edge>())) return false;
            return true;
        }
        if (d->HasFlags(MetaFlag_Handle) || Is<HandleBase>(d) ||
            std::strncmp(d->GetCleanTypeName().c_str(), "HandleLock<", 11) == 0)
            return FillHandle(object, d);
        if (IsContainer(d)) return FillContainer(object, d);
        // A plain array's size and capacity are its storage's: left empty.
        if (IsPlainArray(d)) return true;
        // Nothing of its own to fill and nothing stored (an interface part).
        if (!d->mFirstMember) return StoresNothing(d) || Missing(d);
        Filling filling(mFilling, d);
        for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
            if (mReach == Reach::kStored && (m->mFlags & MetaFlag_NotSerialized)) continue;
            void* part = static_cast<char*>(object) + m->mOffset;
            if (m->mValues && Is<int32_t>(m->mMemberType)) {
                // An enumerated number: another of its listed values.
                for (MetaEnumDescription* v = m->mValues; v; v = v->mNext)
                    if (v->mValue != *static_cast<int32_t*>(part)) {
                        *static_cast<int32_t*>(part) = v->mValue;
                        break;
                    }
                continue;
            }
            if (!Fill(part, m->mMemberType)) return false;
        }
        return true;
    }

    std::string mMissing;

private:
    bool Missing(MetaClassDescription* d) {
        mMissing = d->GetCleanTypeName().c_str();
        return false;
    }

    bool FillLeaf(void* object, MetaClassDescription* d) {
        if (Is<bool>(d)) {
            *static_cast<bool*>(object) = !*static_cast<bool*>(object);
        } else if (Is<int8_t>(d)) {
            Bump<int8_t>(object, 3);
        } else if (Is<uint8_t>(d)) {
            Bump<uint8_t>(object, 3);
        } else if (Is<int16_t>(d)) {
            Bump<int16_t>(object, 5);
        } else if (Is<uint16_t>(d)) {
            Bump<uint16_t>(object, 5);
        } else if (Is<int32_t>(d)) {
            Bump<int32_t>(object, 7);
        } else if (Is<uint32_t>(d)) {
            Bump<uint32_t>(object, 7);
        } else if (Is<int64_t>(d)) {
            Bump<int64_t>(object, 11);
        } else if (Is<uint64_t>(d)) {
            Bump<uint64_t>(object, 11);
        } else if (Is<float>(d)) {
            Bump<float>(object, 1.25f);
        } else if (Is<double>(d)) {
            Bump<double>(object, 2.5);
        } else if (Is<String>(d)) {
            static_cast<String*>(object)->append("filled");
        } else if (Is<Symbol>(d)) {
            *static_cast<Symbol*>(object) = Symbol("filled symbol");
        } else if (Is<Matrix4>(d)) {
            for (int i = 0; i < 16; ++i)
                static_cast<Matrix4*>(object)->m[i / 4][i % 4] += float(i) + 0.5f;
        } else if (Is<BinaryBuffer>(d)) {
            const uint8_t bytes[] = {0xB1, 0x11, 0xE7, 0x00, 0x42};
            static_cast<BinaryBuffer*>(object)->Allocate(int32_t(sizeof(bytes)), bytes);
        } else if (Is<PropertySet>(d)) {
            static_cast<PropertySet*>(object)->SetKeyValue<int32_t>(Symbol("filled key"), 17);
        } else if (BumpArray<int32_t, 3>(object, d) || BumpArray<int32_t, 4>(object, d) ||
                   BumpArray<float, 3>(object, d) || BumpArray<float, 9>(object, d) ||
                   BumpArray<uint32_t, 3>(object, d) || BumpArray<uint8_t, 32>(object, d)) {
        } else if (std::strncmp(d->GetCleanTypeName().c_str(), "BitSetBase<", 11) == 0) {
            auto* words = static_cast<uint32_t*>(object);
            for (uint32_t i = 0; i < d->mSize / 4; ++i)
                words[i] ^= 0x5u << i;
        } else {
            return false;
        }
        return true;
    }

    bool FillHandle(void* object, MetaClassDescription* d) {
        // A typed handle takes a name through its conversion from text; the
        // untyped one is given a named property set. One name per handle
        // type: the table keeps one type per name.
        String name("filled ");
        name.append(d->GetCleanTypeName().c_str());
        ConvertFromRequest request{&name, GetMetaClassDescription<String>()};
        if (Meta::PerformOperation(object, d, nullptr, MetaOperation_ConvertFrom, &request) ==
                eMetaOp_Succeed &&
            !static_cast<HandleBase*>(object)->IsEmpty())
            return true;
        static_cast<HandleBase*>(object)->SetObjectAddress(ResourceAddress(Symbol(name)),
                                                           GetMetaClassDescription<PropertySet>());
        return !static_cast<HandleBase*>(object)->IsEmpty();
    }

    bool FillContainer(void* object, MetaClassDescription* d) {
        auto* c = static_cast<ContainerInterface*>(
            d->CastToBase(object, GetMetaClassDescription<ContainerInterface>()));
        if (!c) return Missing(d);
        MetaClassDescription* valueType = c->GetValueClassDescription();
        if (c->GetNumElements() > 0) {
            // A fixed array: each element in place.
            for (int32_t i = 0; i < c->GetNumElements(); ++i)
                if (!Fill(c->GetElement(i), valueType)) return false;
            return true;
        }
        // A type that holds a container of itself (a group of groups) gets
        // one level of elements.
        for (MetaClassDescription* outer : mFilling)
            if (outer == valueType) return true;
        // One element (and key) filled before it goes in: sets and maps order by it.
        void* value = valueType->New();
        if (!value) return Missing(valueType);
        bool ok = Fill(value, valueType);
        void* key = nullptr;
        MetaClassDescription* keyType = c->IsKeyed() ? c->GetKeyClassDescription() : nullptr;
        if (ok && keyType) {
            key = keyType->New();
            ok = key ? Fill(key, keyType) : Missing(keyType);
        }
        if (ok) c->AddElement(0, key, value, valueType);
        if (key) keyType->Delete(key);
        valueType->Delete(value);
        return ok && c->GetNumElements() == 1;
    }

    // The types whose members are being filled, outermost first.
    struct Filling {
        Filling(std::vector<MetaClassDescription*>& stack, MetaClassDescription* d) : mStack(stack) {
            mStack.push_back(d);
        }
        ~Filling() { mStack.pop_back(); }
        std::vector<MetaClassDescription*>& mStack;
    };

    Reach mReach;
    std::vector<MetaClassDescription*> mFilling;
};

golden::Bytes WriteBinary(void* object, MetaClassDescription* d) {
    golden::Writer writer;
    EXPECT_EQ(Meta::PerformOperation(object, d, nullptr, MetaOperation_Serialize, &writer.Stream()),
              eMetaOp_Succeed);
    return writer.Written();
}

String WriteJson(void* object, MetaClassDescription* d) {
    golden::JsonWriter writer;
    EXPECT_EQ(Meta::PerformOperation(object, d, nullptr, MetaOperation_Serialize, &writer.Stream()),
              eMetaOp_Succeed);
    return writer.Close();
}

bool Equivalent(void* a, void* b, MetaClassDescription* d) {
    EquivalenceRequest request{false, b};
    Meta::PerformOperation(a, d, nullptr, MetaOperation_Equivalence, &request);
    return request.mbEqual;
}

// An object of the type that deletes itself.
class Made {
public:
    explicit Made(MetaClassDescription* d) : mpType(d), mpObject(d->New()) {}
    ~Made() {
        if (mpObject) mpType->Delete(mpObject);
    }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    void* Get() const { return mpObject; }

private:
    MetaClassDescription* mpType;
    void* mpObject;
};

class LayoutRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallTypeCatalogue(MetaCatalogue_resource());
        Meta::InstallTypeCatalogue(MetaCatalogue_scene());
        Meta::InstallTypeCatalogue(MetaCatalogue_app());
        Meta::RegisterEngineTypes();
    }

    // Every emitted description that has a New, of the meta area's catalogue
    // and the three installed here. Other tests of this program install more
    // catalogues, whose types the area tests round-trip themselves; the set
    // walked here is the same whatever ran before.
    static std::vector<MetaClassDescription*> Emitted() {
        std::vector<MetaClassDescription*> out;
        for (MetaTypeCatalogue* c : {MetaCatalogue_meta(), MetaCatalogue_resource(), MetaCatalogue_scene(),
                                     MetaCatalogue_app()})
            for (size_t i = 0; i < c->mCount; ++i) {
                if (!c->mEntries[i].mbEmitted) continue;
                MetaClassDescription* d = c->mEntries[i].mGetter();
                Made probe(d);
                if (probe.Get()) out.push_back(d);
            }
        return out;
    }

    propset_test::HandleTableScope mHandles;
};

TEST_F(LayoutRoundTrip, EveryEmittedDescriptionWithANewComesBackThroughBothStreams) {
    const std::vector<MetaClassDescription*> types = Emitted();
    // The meta tables' rows and the archive table's two.
    EXPECT_GE(types.size(), 91u);
    for (MetaClassDescription* d : types) {
        SCOPED_TRACE(d->GetCleanTypeName().c_str());
        // A bundle's serializer stores its unflagged table and its entries'
        // bytes in the async section, which the JSON stream lacks; the
        // resource tests check its form.
        if (d->GetCleanTypeName() == "ResourceBundle") continue;
        // A rule set marks its flags at every read and write; the scene
        // tests check its file form (tests/scene/logic/rules_test.cpp).
        if (d->GetCleanTypeName() == "Rules") continue;
        // Walk boxes turn their quads into triangles at every read and write
        // (and refuse corners past their vertices); the scene tests check
        // their file form (tests/scene/world/walk/walkboxes_test.cpp).
        if (d->GetCleanTypeName() == "WalkBoxes") continue;
        // Shells without members store nothing, and their bytes (padding,
        // the addresses of the sets and callbacks they hold) are no measure
        // of sameness; the scene record tests check them
        // (tests/scene/world/scenes/scenerecords_test.cpp).
        if (!d->mFirstMember && StoresNothing(d)) continue;
        // Description pointers are keys no stream holds: every read entry
        // lands on the null key (tests/meta/system/registration/registeredcontainers_test.cpp).
        if (d->GetCleanTypeName() ==
            "Map<MetaClassDescription const * __ptr64,int,less<MetaClassDescription const * __ptr64> >")
            continue;
        // Containers of elements that store nothing (counted, weak and raw
        // pointers) carry only their counts, and those of counted pointers
        // report their writes as failed, as stored files expect; the
        // container instance tests check their forms.
        if (ElementsStoreNothing(d) || IsPointerArray(d)) continue;
        Made filled(d);
        Made expected(d);
        Made fresh(d);
        Filler all(Reach::kAll);
        Filler stored(Reach::kStored);
        if (!all.Fill(filled.Get(), d) || !stored.Fill(expected.Get(), d)) {
            ADD_FAILURE() << "no fill for " << all.mMissing << stored.mMissing;
            continue;
        }
        // The fill changed what is stored, unless the type stores nothing.
        const golden::Bytes bytes = WriteBinary(filled.Get(), d);
        if (!StoresNothing(d)) {
            EXPECT_NE(bytes, WriteBinary(fresh.Get(), d));
        }

        Made fromBinary(d);
        golden::Reader reader(bytes);
        EXPECT_EQ(
            Meta::PerformOperation(fromBinary.Get(), d, nullptr, MetaOperation_Serialize, &reader.Stream()),
            eMetaOp_Succeed);
        EXPECT_EQ(reader.Left(), 0u);
        EXPECT_TRUE(Equivalent(fromBinary.Get(), expected.Get(), d));
        EXPECT_EQ(WriteBinary(fromBinary.Get(), d), WriteBinary(expected.Get(), d));

        const String text = WriteJson(filled.Get(), d);
        Made fromJson(d);
        golden::JsonReader json(text);
        ASSERT_TRUE(json.Attached()) << text.c_str();
        EXPECT_EQ(Meta::PerformOperation(fromJson.Get(), d, nullptr, MetaOperation_Serialize, &json.Stream()),
                  eMetaOp_Succeed)
            << text.c_str();
        // A keyframed value read member-wise rebuilds its keys' data, which
        // makes every bool key stepped.
        Made fromText(d);
        Filler again(Reach::kStored);
        again.Fill(fromText.Get(), d);
        const String name = d->GetCleanTypeName();
        if (std::strncmp(name.c_str(), "KeyframedValue<", 15) == 0 && name.c_str()[name.size() - 1] == '>')
            static_cast<KeyframedValueInterface*>(fromText.Get())->RecomputeKeys();
        EXPECT_TRUE(Equivalent(fromJson.Get(), fromText.Get(), d)) << text.c_str();
        EXPECT_EQ(WriteBinary(fromJson.Get(), d), WriteBinary(fromText.Get(), d)) << text.c_str();
    }
}

TEST_F(LayoutRoundTrip, UnstoredMembersComeBackAtTheirDefaults) {
    // The sample's reciprocal is never stored: filled, it still reads back as new.
    MetaClassDescription* d = GetMetaClassDescription<KeyframedValue<String>::Sample>();
    Made filled(d);
    Made fresh(d);
    Filler all(Reach::kAll);
    ASSERT_TRUE(all.Fill(filled.Get(), d));
    auto* sample = static_cast<KeyframedValue<String>::Sample*>(filled.Get());
    EXPECT_NE(sample->mRecipTimeToNextSample, 1.0f);
    Made back(d);
    golden::Reader reader(WriteBinary(filled.Get(), d));
    ASSERT_EQ(Meta::PerformOperation(back.Get(), d, nullptr, MetaOperation_Serialize, &reader.Stream()),
              eMetaOp_Succeed);
    EXPECT_EQ(static_cast<KeyframedValue<String>::Sample*>(back.Get())->mRecipTimeToNextSample,
              static_cast<KeyframedValue<String>::Sample*>(fresh.Get())->mRecipTimeToNextSample);
    EXPECT_EQ(static_cast<KeyframedValue<String>::Sample*>(back.Get())->mValue, sample->mValue);
}

}  // namespace layoutroundtrip_test
