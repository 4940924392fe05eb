// LegacyDlgTest: SceneTest with the legacy dialog element defaults made, an
// "english.langdb" of the test's lines as the current database, resources
// the object cache knows by name, the stored form written and read back,
// engine preferences of the test's own, and a fake acting parser: a command parses when it starts with "ok",
// "k0" (kind 0), "k1" (kind 1) or "s1" (secondary value 1); "k0 2" lasts 2 s.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "scene/scenetest.h"

namespace legacydlgtest {

struct Line {
    int32_t id;
    const char* prefix;
    const char* text;
};

inline bool FakeParse(const String& command, const String&, ActingCommandInfo* info) {
    const std::string text = command.c_str();
    if (text.rfind("k0", 0) == 0) {
        info->mKind = 0;
    } else if (text.rfind("k1", 0) == 0) {
        info->mKind = 1;
    } else if (text.rfind("s1", 0) == 0) {
        info->mSecondary = 1;
    } else if (text.rfind("ok", 0) != 0) {
        return false;
    }
    if (text.size() > 3) info->mDuration = float(std::atof(text.c_str() + 3));
    return true;
}

// The stored form of a described object (a resource or one element).
template <class T>
containertest::Bytes Stored(T& object) {
    return scenetest::FileOfObject(&object, GetMetaClassDescription<T>(), false);
}

// The object read from stored bytes (serialize and serialize-finish, as a
// load runs them); false when the read fails. *flags gets the stream's flags.
template <class T>
bool ReadInto(T& object, const containertest::Bytes& bytes, uint32_t* flags = nullptr) {
    MetaStream stream;
    if (!stream.Attach(containertest::MemoryOf(bytes), MetaStream::eMode_Read, nullptr)) return false;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    const bool ok =
        Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed &&
        Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream) ==
            eMetaOp_Succeed;
    if (flags) *flags = stream.GetFlags();
    stream.Close();
    return ok;
}

// The engine log's lines while it lives.
class LogLines {
public:
    LogLines() { SetEngineLogSink(&mSink); }
    ~LogLines() { SetEngineLogSink(nullptr); }
    bool Has(const std::string& part) const {
        for (const std::string& line : mLines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    static void Write(const char*, const char* line, void* user) {
        static_cast<LogLines*>(user)->mLines.push_back(line);
    }
    std::vector<std::string> mLines;
    const EngineLogSink mSink{&Write, this};
};

// The preferences the legacy dialogs read, for the test's lifetime.
inline PropertySet* gPrefs = nullptr;

}  // namespace legacydlgtest

class LegacyDlgTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        DialogResource::CreateDefaultElementPropSets();
        LegacyDialogHooks hooks;
        hooks.mpParseActingCommand = &legacydlgtest::FakeParse;
        LegacyDialogServices::SetHooks(hooks);
        legacydlgtest::gPrefs = &prefs;
        EnginePreferences::SetSource([] { return legacydlgtest::gPrefs; });
    }
    void TearDown() override {
        for (Handle<DialogResource>& handle : cached)
            handle.Clear();
        cached.clear();
        LanguageDatabase::ReleaseCurrent();
        Localization::Shutdown();
        LegacyDialogServices::SetHooks(LegacyDialogHooks());
        EnginePreferences::SetSource(nullptr);
        legacydlgtest::gPrefs = nullptr;
        SceneTest::TearDown();
    }

    // A new resource the object cache holds (and owns) under the name.
    DialogResource* Cached(const char* name) {
        auto* resource = new DialogResource();
        resource->SetName(String(name));
        Handle<DialogResource> handle;
        ObjCacheMgr::AddCachedObject(handle, ResourceAddress(String(name)), resource,
                                     GetMetaClassDescription<DialogResource>());
        cached.push_back(handle);
        return resource;
    }

    // "english.langdb" holding the lines, made the current database.
    void UseLines(const std::vector<legacydlgtest::Line>& lines, const char* name = "english.langdb") {
        LanguageDatabase database;
        database.mName = String(name);
        for (const legacydlgtest::Line& line : lines) {
            LanguageResource& record = database.mLanguageResources[line.id];
            record.mId = line.id;
            record.mPrefix = String(line.prefix);
            record.SetText(String(line.text));
        }
        WriteFile(name,
                  scenetest::FileOfObject(&database, GetMetaClassDescription<LanguageDatabase>(), false));
        LanguageDatabase::SetCurrent(String(name));
    }

    std::vector<Handle<DialogResource>> cached;
    // The engine preferences while the test runs (empty unless it sets keys).
    PropertySet prefs;
};
