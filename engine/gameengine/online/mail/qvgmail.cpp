// QVGMail: the service's maps and the empty Linux service.
#include "gameengine/online/mail/qvgmail.h"

#include "gameengine/meta/system/containers/mapimpl.h"

// Keeps contacts and authored e-mails in two maps keyed by id, and supplies the one service object
// the process uses. Adding a record gives it a fresh id, which is then its key for lookup and
// deletion. The maps' Ptr values do no counting, so a record is freed only by the explicit deletes
// here.
QV_INSTANTIATE_CONTAINER(Map<int32_t, Ptr<QVGContact>>);
QV_INSTANTIATE_CONTAINER(Map<int32_t, Ptr<QVGAuthoredEmail>>);

// Set in the body because mhProperties is declared before mProperties: in an initializer the set
// would not be constructed yet.
QVGContact::QVGContact() { mhProperties = mProperties.GetHandleToSelf(); }
// A pure virtual destructor still needs a definition, since derived destructors call it.
QVGContact::~QVGContact() = default;
QVGAuthoredEmail::~QVGAuthoredEmail() = default;
QVGMailboxEmail::~QVGMailboxEmail() = default;

QVGMail::~QVGMail() {
    DeleteAllAuthoredEmails();
    DeleteAllContacts();
}

QVGContact* QVGMail::GetContact(int32_t id) {
    auto it = mContacts.find(id);
    return it == mContacts.end() ? nullptr : it->second.get();
}

QVGAuthoredEmail* QVGMail::GetAuthoredEmail(int32_t id) {
    auto it = mAuthoredEmails.find(id);
    return it == mAuthoredEmails.end() ? nullptr : it->second.get();
}

void QVGMail::GetAllContactIDs(Set<int32_t>& ids) {
    ids.clear();
    for (const auto& [id, contact] : mContacts)
        ids.insert(id);
}

void QVGMail::DeleteAuthoredEmail(int32_t id) {
    auto it = mAuthoredEmails.find(id);
    if (it == mAuthoredEmails.end()) return;
    QVGAuthoredEmail* email = it->second.get();
    // The entry goes while the record still exists, so its Ptr never outlives what it points to.
    mAuthoredEmails.erase(it);
    delete email;
}

void QVGMail::DeleteAllAuthoredEmails() {
    // Detach takes the record out of its Ptr first, so clear() handles no pointer to a deleted
    // object.
    for (auto& [id, email] : mAuthoredEmails)
        delete email.Detach();
    mAuthoredEmails.clear();
}

void QVGMail::DeleteAllContacts() {
    for (auto& [id, contact] : mContacts)
        delete contact.Detach();
    mContacts.clear();
}

void QVGMail::AddContact(QVGContact* contact) {
    if (!contact) return;
    contact->miUniqueID = GetNextUniqueID(true);
    mContacts[contact->miUniqueID] = contact;
}

void QVGMail::AddAuthoredEmail(QVGAuthoredEmail* email) {
    if (!email) return;
    email->miUniqueID = GetNextUniqueID(true);
    mAuthoredEmails[email->miUniqueID] = email;
}

namespace {
// Made during static initialization, before the engine starts; gone at
// process exit, after the engine has shut down.
QVGMailLinux gMailService;
bool gMailSetting = true;
}  // namespace

// The same static object on every call, never null; callers must not delete it.
QVGMail* QVGMail::Get() { return &gMailService; }

void QVGMailPlatform::OnEngineStart() {}
void QVGMailPlatform::OnEngineShutdown() {}
bool QVGMailPlatform::OnFrame() { return false; }
void QVGMailPlatform::OnRender(void*) {}
bool QVGMailPlatform::GetSetting() { return gMailSetting; }
void QVGMailPlatform::SetSetting(bool on) { gMailSetting = on; }
