// Container storage: where the legacy cipher's configuration is found, the
// cipher keyed from it, and the object stream's storage functions.
#include "gameengine/resource/base/containerstorage.h"

#include <gtest/gtest.h>

#include <string>

#include "gameengine/stream/datastreamlegacyencrypted.h"
#include "platform/os/system.h"
#include "stream/containertest.h"

using namespace containertest;

namespace {

// Sets or clears an environment variable for one test and restores it.
class ScopedEnv {
public:
    // The old value is copied into a string before the variable changes, because the pointer a
    // getenv-style call returns need not survive a later change to the environment. A null value
    // means the variable is to be absent during the test, which is not the same as empty.
    ScopedEnv(const char* name, const char* value) : mName(name) {
        const char* old = os::GetEnv(name);
        mbHad = old != nullptr;
        if (old) mOld = old;
        if (value)
            os::SetEnv(name, value);
        else
            os::UnsetEnv(name);
    }
    // Restores by mbHad and not by whether mOld is empty, so a variable that was set to an empty
    // string comes back set, and one that was absent is removed again.
    ~ScopedEnv() {
        if (mbHad)
            os::SetEnv(mName, mOld.c_str());
        else
            os::UnsetEnv(mName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as a pointer and read again by the destructor, so the name passed in must outlive this
    // object; the tests pass literals and a class constant.
    const char* mName;
    std::string mOld;
    bool mbHad = false;
};

// The only line naming a stream version is the one for version 3, which is why the test below
// expects variant 2 for it and -1 for versions 1 and 4.
const char kConfigText[] =
    "key = 6B6579\n"
    "round-key-order = 0 1 2 3 4\n"
    "variant2 = 16 2 3\n"
    "stream-version3 = 2\n";

class Storage : public ContainerTest {};

TEST_F(Storage, TheCipherConfigurationIsFoundThroughTheVariableOrTheUserFolder) {
    restest::TempFolder folder;
    folder.Write("named.conf", kConfigText);
    folder.Write("config/Quorvane/legacy-cipher.conf", kConfigText);
    {
        // The variable is tried while XDG_CONFIG_HOME still has its outside value, so the path
        // found here must come from the variable itself.
        ScopedEnv named(ContainerStorage::kLegacyCipherVariable, folder.File("named.conf").c_str());
        EXPECT_EQ(ContainerStorage::FindLegacyCipherConfig(), folder.File("named.conf"));
        ASSERT_TRUE(ContainerStorage::InitializeLegacyCipher());
        const Ptr<Blowfish> cipher = Blowfish::FindInstance();
        ASSERT_TRUE(cipher);
        EXPECT_TRUE(cipher->IsKeyed());
        EXPECT_EQ(cipher->GetStreamVersionVariant(3), 2);
        EXPECT_EQ(cipher->GetStreamVersionVariant(1), -1);
        EXPECT_EQ(cipher->GetStreamVersionVariant(4), -1);
        // The instance is global: without this shutdown the later checks that FindInstance gives
        // nothing would see this cipher.
        Blowfish::Shutdown();
    }
    // Stays in force to the end of the test. The later ScopedEnv for the same variable is
    // destroyed first and puts back "absent", then this one restores the value from before the
    // test.
    ScopedEnv unnamed(ContainerStorage::kLegacyCipherVariable, nullptr);
    {
        ScopedEnv config("XDG_CONFIG_HOME", folder.File("config").c_str());
        EXPECT_EQ(ContainerStorage::FindLegacyCipherConfig(),
                  folder.File("config/Quorvane/legacy-cipher.conf"));
    }
    {
        // Without either there is no cipher, and legacy content is refused.
        ScopedEnv config("XDG_CONFIG_HOME", folder.File("nothing").c_str());
        EXPECT_EQ(ContainerStorage::FindLegacyCipherConfig(), "");
        EXPECT_FALSE(ContainerStorage::InitializeLegacyCipher());
        EXPECT_FALSE(Blowfish::FindInstance());
    }
    // This file can be found and has a key but lacks the other lines of kConfigText; finding a
    // file is not enough, and a failed initialization must leave no instance behind.
    folder.Write("bad.conf", "key = 6B6579\n");
    ScopedEnv bad(ContainerStorage::kLegacyCipherVariable, folder.File("bad.conf").c_str());
    EXPECT_FALSE(ContainerStorage::InitializeLegacyCipher());
    EXPECT_FALSE(Blowfish::FindInstance());
}

TEST_F(Storage, SectionsAreWrittenAsDeflateContainersOfTheDefaultWindow) {
    // One byte past 0x8000. The container reports 0x10000 below, a rounded size and not the
    // content's length, so the bytes read back are cut to the content's size before they are
    // compared.
    const Bytes content = Records(0x8001, 1);
    Ptr<DataStream> packed = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
    const uint64_t size = ContainerStorage::WriteContainer(packed, MemoryOf(content), nullptr);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(packed->GetSize(), size);
    Ptr<DataStream> open = ContainerStorage::OpenContainer(packed);
    ASSERT_TRUE(open);
    EXPECT_EQ(DataStreamContainer::GetCompressionType(open), 0u);
    EXPECT_EQ(open->GetSize(), 0x10000u);
    Bytes back = ReadWhole(open);
    back.resize(content.size());
    EXPECT_EQ(back, content);
    // Bare content that was never packed must give a null stream, not a stream over the raw bytes.
    EXPECT_FALSE(ContainerStorage::OpenContainer(MemoryOf(content)));
}

TEST_F(Storage, LegacyStreamsAreReadInTheVariantConfiguredForTheirVersion) {
    LegacyCipherConfig config = TestCipherConfig();  // version 1 takes variant 0
    ASSERT_TRUE(Blowfish::Initialize(config));
    const Ptr<Blowfish> cipher = Blowfish::FindInstance();
    const Bytes bytes = Records(300, 2);
    const ResourceAddress address("memory:legacy");
    Ptr<DataStream> plain = ContainerStorage::OpenLegacyEnciphered(MemoryOf(bytes), address, cipher, 1, 4);
    ASSERT_TRUE(plain);
    const auto* legacy = dynamic_cast<DataStreamLegacyEncrypted*>(plain.get());
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->GetStart(), 4u);
    // The plain stream begins after the four bytes given as its start: 300 - 4 = 296.
    EXPECT_EQ(plain->GetSize(), 296u);
    // Version 2 has no variant in this configuration, and the next call has a version that is
    // configured but no cipher. Each lacks one thing the successful call had.
    EXPECT_FALSE(ContainerStorage::OpenLegacyEnciphered(MemoryOf(bytes), address, cipher, 2, 4));
    EXPECT_FALSE(ContainerStorage::OpenLegacyEnciphered(MemoryOf(bytes), address, Ptr<Blowfish>(), 1, 4));
}

}  // namespace
