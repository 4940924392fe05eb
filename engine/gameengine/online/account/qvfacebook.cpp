// QVFacebook and its browser stub.
#include "gameengine/online/account/qvfacebook.h"

#include <cstdio>

// Keeps the single sharing object: CreateInstance makes it once, and after ReleaseInstance it can
// be made anew.
QVFacebook* QVFacebook::sInstance = nullptr;

void QVFacebook::CreateInstance() {
    if (!sInstance) sInstance = new QVFacebook_Browser;
}

void QVFacebook::ReleaseInstance() {
    delete sInstance;
    sInstance = nullptr;
}

// One conversion is enough, so "12" and "12x" both give 12.
int64_t QVFacebook::ParseAppId(const String& text) {
    long long value = 0;
    char next = 0;
    return std::sscanf(text.c_str(), "%lld%c", &value, &next) >= 1 ? int64_t(value) : 0;
}

bool QVFacebook_Browser::RequestAccessToken(String&, const TokenRequest&) { return true; }

const String& QVFacebook_Browser::GetAccessToken() {
    static const String kEmpty;
    return kEmpty;
}
