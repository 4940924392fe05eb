// The social-sharing browser stub: app ids, permissions, token requests.
#include "gameengine/online/account/qvfacebook.h"

#include <gtest/gtest.h>

namespace qvfacebook_test {
namespace {

// As with scanf, leading blanks are skipped and reading stops at the first character that is no
// digit; without a number the id is 0. The first id needs more than 32 bits.
TEST(QVFacebookStub, ParsesAppIdsAsTheScanfPatternDoes) {
    const std::pair<const char*, int64_t> cases[] = {
        {"1234567890123", 1234567890123LL}, {"123abc", 123}, {"abc", 0}, {"", 0}, {"  42", 42}, {"-7", -7}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(QVFacebook::ParseAppId(String(text)), expected) << text;
}

TEST(QVFacebookStub, GrantsTokenRequestsWithoutAToken) {
    // Starts from no instance, whatever ran earlier in the process.
    QVFacebook::ReleaseInstance();
    QVFacebook::CreateInstance();
    QVFacebook* first = QVFacebook::Get();
    ASSERT_NE(first, nullptr);
    QVFacebook::CreateInstance();
    EXPECT_EQ(QVFacebook::Get(), first) << "one instance";
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_EQ(first->mAppId, 0);
    first->mPermissions = "email";
    // A second assignment replaces the permissions and does not add to them.
    first->mPermissions = "publish_actions";
    EXPECT_EQ(first->mPermissions, String("publish_actions"));

    String token;
    // True does not mean that a token was delivered: the string stays empty, so callers must check
    // it as well.
    EXPECT_TRUE(first->RequestAccessToken(token, QVFacebook::TokenRequest()));
    EXPECT_TRUE(token.empty());
    EXPECT_TRUE(first->GetAccessToken().empty());
    EXPECT_FALSE(first->ReservedQuery());
    first->ReservedAction();

    QVFacebook::ReleaseInstance();
    EXPECT_EQ(QVFacebook::Get(), nullptr);
}

}  // namespace
}  // namespace qvfacebook_test
