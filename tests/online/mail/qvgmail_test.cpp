// The mail service: every operation of the empty Linux service answers its
// empty value; the maps' operations; destroying a service deletes its records.
#include "gameengine/online/mail/qvgmail.h"

#include <gtest/gtest.h>

namespace qvgmail_test {
namespace {

// Checks the mail service from two sides: the shared Linux service, whose operations do nothing
// and answer fixed values, and a local QVGMailLinux that is given real records. The counting
// records below raise this counter in their destructors, which makes ownership visible: whoever
// holds a record must delete it exactly once. The map test sets the counter to zero before it
// starts.
int gDeletedRecords = 0;

class CountedContact final : public QVGContact {
public:
    ~CountedContact() override { ++gDeletedRecords; }
    String GetName() override { return String("c"); }
};

// Every operation succeeds trivially, since the maps only need an object they can hold and delete.
class CountedEmail final : public QVGAuthoredEmail {
public:
    CountedEmail() : QVGAuthoredEmail(3) {}
    ~CountedEmail() override { ++gDeletedRecords; }
    void ClearRecipients() override {}
    void ClearAttachments() override {}
    bool GetSize(uint64_t&) override { return true; }
    bool AddAttachment(HandleBase) override { return true; }
    bool IsReady() override { return true; }
    bool Send() override { return true; }
};

TEST(QVGMailLinux, EveryOperationAnswersItsEmptyValue) {
    QVGMail* mail = QVGMail::Get();
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(QVGMail::Get(), mail) << "one service";
    mail->Initialize();
    mail->Shutdown();
    EXPECT_FALSE(mail->IsInitialized());
    EXPECT_FALSE(mail->IsSessionOpen());
    EXPECT_EQ(mail->BeginSession(), 0);
    EXPECT_EQ(mail->CreateEmail(), -1);
    EXPECT_FALSE(mail->SendAllEmails());
    EXPECT_EQ(mail->GetMailboxEmailCount(), 0);
    // Starts at a value other than zero so that the check proves the call writes its output; size
    // below does the same with 77.
    int32_t unread = 9;
    EXPECT_EQ(mail->GetUnreadCount(unread), 0);
    EXPECT_EQ(unread, 0);
    EXPECT_FALSE(mail->GetMailboxEmail());
    EXPECT_FALSE(mail->RefreshContacts());
    mail->EndSession();

    QVGContactLinux contact;
    EXPECT_TRUE(contact.GetName().empty());
    EXPECT_EQ(contact.miUniqueID, -1) << "no id until given one";
    EXPECT_EQ(contact.mAddressType, 0);
    QVGAuthoredEmailLinux email(5);
    EXPECT_EQ(email.mKind, 5);
    email.ClearRecipients();
    email.ClearAttachments();
    uint64_t size = 77;
    EXPECT_FALSE(email.GetSize(size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(email.AddAttachment(HandleBase()));
    EXPECT_FALSE(email.IsReady());
    // The email can be edited although it is neither ready nor sendable.
    EXPECT_TRUE(email.IsEditable());
    EXPECT_FALSE(email.Send());
    QVGMailboxEmailLinux received;
    EXPECT_TRUE(received.GetSubject().empty());
    EXPECT_TRUE(received.GetText().empty());
    EXPECT_EQ(received.GetAttachmentCount(), 0);
    EXPECT_FALSE(received.SaveAttachment(0, String("x")));
    // This answer is true, unlike most of the others.
    EXPECT_TRUE(QVGMailPlatform::GetSetting());
    EXPECT_FALSE(QVGMailPlatform::OnFrame());
}

TEST(QVGMailMaps, IdsListsAndDeletion) {
    gDeletedRecords = 0;
    {
        QVGMailLinux mail;
        Set<int32_t> ids;
        // A leftover id that must vanish, which shows that the set is cleared before it is filled.
        ids.insert(41);
        mail.GetAllContactIDs(ids);
        EXPECT_TRUE(ids.empty()) << "emptied even without contacts";
        auto* first = new CountedContact();
        auto* second = new CountedContact();
        mail.AddContact(first);
        mail.AddContact(second);
        EXPECT_EQ(first->miUniqueID, 1);
        EXPECT_EQ(second->miUniqueID, 2);
        mail.GetAllContactIDs(ids);
        EXPECT_EQ(ids, (Set<int32_t>{1, 2}));
        EXPECT_EQ(mail.GetContact(2), second);
        EXPECT_EQ(mail.GetContact(7), nullptr);
        auto* email = new CountedEmail();
        mail.AddAuthoredEmail(email);
        mail.AddAuthoredEmail(new CountedEmail());
        // The first email is found under 3, the number after the contacts' ids 1 and 2. The second
        // email has another id, as nothing is left under 3 after the deletion below.
        EXPECT_EQ(mail.GetAuthoredEmail(3), email);
        mail.DeleteAuthoredEmail(99);
        EXPECT_EQ(gDeletedRecords, 0) << "an unknown id changes nothing";
        mail.DeleteAuthoredEmail(3);
        EXPECT_EQ(gDeletedRecords, 1);
        EXPECT_EQ(mail.GetAuthoredEmail(3), nullptr);
    }
    // One email was deleted by hand; the destructor adds the other email and the two contacts, 1 +
    // 1 + 2 = 4. The block's end is what runs it.
    EXPECT_EQ(gDeletedRecords, 4) << "the service deletes what it holds";
}

}  // namespace
}  // namespace qvgmail_test
