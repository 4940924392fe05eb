// QVFacebook: the social-network sharing interface scripts sign in and ask
// for an access token through, and QVFacebook_Browser, the one
// implementation: enabled, every token request granted at once, never a
// token. No network traffic takes place.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

class QVFacebook {
public:
    // Names the script thread that asked; an implementation may suspend it
    // until the token arrives.
    struct TokenRequest {
        void* mpScriptThread = nullptr;
    };

    QVFacebook() = default;
    QVFacebook(const QVFacebook&) = delete;
    QVFacebook& operator=(const QVFacebook&) = delete;
    virtual ~QVFacebook() = default;

    virtual bool RequestAccessToken(String& token, const TokenRequest& request) = 0;
    virtual const String& GetAccessToken() = 0;
    // Specified with no engine user named.
    virtual bool ReservedQuery() { return false; }
    // Specified with no engine user named.
    virtual void ReservedAction() {}
    virtual bool IsEnabled() { return true; }

    // Start-up: makes the browser stub unless an instance exists.
    static void CreateInstance();
    // Test double's entry: drops the instance the process otherwise keeps.
    static void ReleaseInstance();
    static QVFacebook* Get() { return sInstance; }
    // The number "%lld%c" reads at the front of the text; 0 when none.
    static int64_t ParseAppId(const String& text);

    int64_t mAppId = 0;
    String mPermissions;

private:
    static QVFacebook* sInstance;
};

class QVFacebook_Browser final : public QVFacebook {
public:
    // True at once; the token stays as it was and the thread runs on.
    bool RequestAccessToken(String& token, const TokenRequest& request) override;
    const String& GetAccessToken() override;
};
