// QVGMail: the in-game mail service (contacts, e-mails being written, the
// mailbox) and its records. This engine's platform class, QVGMailLinux, has
// no mail back end: every operation does nothing and answers its empty value
// (false, 0, an empty text, a null pointer or the invalid id). One service
// object lives from static initialization to process exit; engine shutdown
// calls its Shutdown. The maps and their operations work all the same.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/hosted/uid.h"

class QVGContact : public UID::Owner {
public:
    // Specified with no engine user named.
    QVGContact();
    ~QVGContact() override = 0;
    virtual String GetName() = 0;

    // Released after the set it names (members go in reverse order).
    Handle<PropertySet> mhProperties;
    PropertySet mProperties;
    int32_t mAddressType = 0;
};

class QVGAuthoredEmail : public UID::Owner {
public:
    // Specified with no engine user named.
    explicit QVGAuthoredEmail(int32_t kind) : mKind(kind) {}
    ~QVGAuthoredEmail() override = 0;
    virtual void ClearRecipients() = 0;
    virtual void ClearAttachments() = 0;
    virtual bool GetSize(uint64_t& out) = 0;
    // The file to attach.
    virtual bool AddAttachment(HandleBase file) = 0;
    virtual bool IsReady() = 0;
    // Specified with no engine user named.
    virtual bool IsEditable() { return true; }
    virtual bool Send() = 0;

    int32_t mKind;
};

class QVGMailboxEmail : public UID::Owner {
public:
    QVGMailboxEmail() = default;
    ~QVGMailboxEmail() override = 0;
    virtual String GetSubject() = 0;
    virtual String GetText() = 0;
    virtual int32_t GetAttachmentCount() = 0;
    virtual bool SaveAttachment(int32_t index, const String& destination) = 0;
};

QV_META_TYPE_NAME(QVGContact, "class QVGContact");
QV_META_TYPE_NAME(QVGAuthoredEmail, "class QVGAuthoredEmail");

// Mail records are not counted: the service owns its contacts and authored
// e-mails, a mailbox record's holder owns it.
inline void PtrModifyRefCount(QVGContact*, int) {}
inline void PtrModifyRefCount(QVGAuthoredEmail*, int) {}
inline void PtrModifyRefCount(QVGMailboxEmail*, int) {}

class QVGMail : public UID::Generator {
public:
    QVGMail() = default;
    // Deletes every authored e-mail and every contact.
    ~QVGMail() override = 0;

    // Specified with no engine user named.
    virtual void Initialize() {}
    // Called by engine shutdown.
    virtual void Shutdown() {}
    // Specified with no engine user named.
    virtual bool IsInitialized() { return false; }
    // Specified with no engine user named.
    virtual bool IsSessionOpen() { return false; }
    virtual int32_t BeginSession() = 0;
    // The new e-mail's id.
    virtual int32_t CreateEmail() = 0;
    virtual bool SendAllEmails() = 0;
    // Specified with no engine user named.
    virtual int32_t GetMailboxEmailCount() { return 0; }
    // Specified with no engine user named.
    virtual int32_t GetUnreadCount(int32_t& out) {
        out = 0;
        return 0;
    }
    virtual Ptr<QVGMailboxEmail> GetMailboxEmail() = 0;
    virtual bool RefreshContacts() = 0;
    virtual void EndSession() = 0;

    // Specified with no engine user named.
    QVGContact* GetContact(int32_t id);
    // Specified with no engine user named.
    QVGAuthoredEmail* GetAuthoredEmail(int32_t id);
    // Empties the set, then adds every contact's id.
    // Specified with no engine user named.
    void GetAllContactIDs(Set<int32_t>& ids);
    // Specified with no engine user named.
    void DeleteAuthoredEmail(int32_t id);
    void DeleteAllAuthoredEmails();
    void DeleteAllContacts();
    // The records are the service's from here on.
    // Test double's entry: the engine never calls this; tests hand the service records through it (nothing in the engine makes one).
    void AddContact(QVGContact* contact);
    // Test double's entry: the engine never calls this; tests hand the service records through it (nothing in the engine makes one).
    void AddAuthoredEmail(QVGAuthoredEmail* email);

    static QVGMail* Get();

protected:
    Map<int32_t, Ptr<QVGContact>> mContacts;
    Map<int32_t, Ptr<QVGAuthoredEmail>> mAuthoredEmails;
};

class QVGContactLinux final : public QVGContact {
public:
    ~QVGContactLinux() override = default;
    // Specified with no engine user named.
    String GetName() override { return String(); }
};

class QVGAuthoredEmailLinux final : public QVGAuthoredEmail {
public:
    // Specified with no engine user named.
    explicit QVGAuthoredEmailLinux(int32_t kind) : QVGAuthoredEmail(kind) {}
    ~QVGAuthoredEmailLinux() override = default;
    // Specified with no engine user named.
    void ClearRecipients() override {}
    // Specified with no engine user named.
    void ClearAttachments() override {}
    // Specified with no engine user named.
    bool GetSize(uint64_t& out) override {
        out = 0;
        return false;
    }
    // Specified with no engine user named.
    bool AddAttachment(HandleBase file) override {
        file.Clear();
        return false;
    }
    // Specified with no engine user named.
    bool IsReady() override { return false; }
    // Specified with no engine user named.
    bool Send() override { return false; }
};

class QVGMailboxEmailLinux final : public QVGMailboxEmail {
public:
    ~QVGMailboxEmailLinux() override = default;
    // Specified with no engine user named.
    String GetSubject() override { return String(); }
    // Specified with no engine user named.
    String GetText() override { return String(); }
    // Specified with no engine user named.
    int32_t GetAttachmentCount() override { return 0; }
    // Specified with no engine user named.
    bool SaveAttachment(int32_t, const String&) override { return false; }
};

class QVGMailLinux final : public QVGMail {
public:
    ~QVGMailLinux() override = default;
    // Specified with no engine user named.
    int32_t BeginSession() override { return 0; }
    // Specified with no engine user named.
    int32_t CreateEmail() override { return UID::GetInvalidID(); }
    // Specified with no engine user named.
    bool SendAllEmails() override { return false; }
    // Specified with no engine user named.
    Ptr<QVGMailboxEmail> GetMailboxEmail() override { return Ptr<QVGMailboxEmail>(); }
    // Specified with no engine user named.
    bool RefreshContacts() override { return false; }
    // Specified with no engine user named.
    void EndSession() override {}
};

QV_DECLARE_CONTAINER(Map<int32_t, Ptr<QVGContact>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<QVGAuthoredEmail>>);

// The platform module's hooks around the mail service: start-up, shutdown,
// the frame (its answer is not used) and the frame's render work; and a
// setting nothing reads. All empty here.
namespace QVGMailPlatform {
void OnEngineStart();
void OnEngineShutdown();
bool OnFrame();
void OnRender(void* renderContext);
// Specified with no engine user named.
bool GetSetting();
// Specified with no engine user named.
void SetSetting(bool on);
}  // namespace QVGMailPlatform
