// Test support for material instances: a stand-in owner that records what
// the instance asks of it, stand-ins for the utility textures and the
// indirect lighting, and a fixture that loads a material from a builder
// description, binds an instance to the owner and points its blocks at
// scalars of the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "render/materialtest.h"
#include "render/renderframetest.h"

namespace materialinstancetest {

class StandInOwner : public RenderObjectInterface {
public:
    explicit StandInOwner(Scene* scene = nullptr) : RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0) {}
    bool QueryMaterialUse(K7MaterialInstance*, const Handle<PropertySet>&) override {
        ++mQueries;
        return mbAccept;
    }
    void UpdateLightEnvGroups() override { ++mLightEnvUpdates; }
    bool mbAccept = true;
    int32_t mQueries = 0;
    int32_t mLightEnvUpdates = 0;
};

class StandInServices : public K7MaterialInstanceServices {
public:
    StandInServices() {
        for (int32_t i = 0; i < 4; ++i) MakeValid(&mBlack[i], i);
        MakeValid(&mRamp, 0);
    }
    static void MakeValid(K7Texture* t, int32_t layout) {
        t->mWidth = t->mHeight = 4;
        t->mNumMipLevels = 1;
        t->mTextureLayout = layout;
    }
    K7Texture* GetDefaultLayoutTexture(int32_t layout, RenderFrame*) override {
        return layout >= 0 && layout < 4 ? &mBlack[layout] : nullptr;
    }
    K7Texture* GetToonRampTexture(int32_t shades, RenderFrame*) override {
        mRampShades = shades;
        return &mRamp;
    }
    void ReleaseSharedBlock(int16_t block) override { mReleasedBlocks.push_back(block); }
    void BuildTransformMatrix(const float values[17], float matrix[4], float translation[2]) override {
        // Scale and move only, enough to see which component went where.
        matrix[0] = values[2];
        matrix[1] = values[6];
        matrix[2] = values[7];
        matrix[3] = values[3];
        translation[0] = values[0];
        translation[1] = values[1];
    }
    bool HasIndirectLighting(Scene*) override { return mbIndirect; }
    void QueueMaterialAlbedo(Scene*, Symbol, Symbol, const float c[4]) override { Queue("albedo", c[3]); }
    void QueueMaterialEmissive(Scene*, Symbol, Symbol, const float c[4]) override { Queue("emissive", c[3]); }
    void QueueMaterialTransparency(Scene*, Symbol, Symbol, float t) override { Queue("transparency", t); }
    void Queue(const char* what, float value) { mQueued.push_back(std::string(what) + " " + std::to_string(value)); }

    K7Texture mBlack[4];
    K7Texture mRamp;
    int32_t mRampShades = -1;
    bool mbIndirect = false;
    std::vector<int16_t> mReleasedBlocks;
    std::vector<std::string> mQueued;
};

// The render log's lines while the fixture runs.
inline void CollectLine(const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); }

// The instance, its owner, the services, a frame heap and the blocks: what
// a test of instances needs beside the material environment. Start after the
// environment is up; `ownGfx` makes the GPU resource manager for a test
// without a device.
struct InstanceRig {
    void Start(bool ownGfx) {
        if (ownGfx) mScope.emplace();
        DeclareParameterBuffers();
        SetMaterialInstanceServices(&mServices);
        SetRenderLogHandler(&CollectLine, &mLog);
        mOwnerSet = new PropertySet();
        mhOwnerSet = materialtest::Named("owner.prop", mOwnerSet);
    }
    void Stop() {
        mInstance.Reset();
        SetRenderLogHandler(nullptr, nullptr);
        SetMaterialInstanceServices(nullptr);
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        mhOwnerSet.Clear();
    }

    // The set of a one-set description, in the cache under `name`.
    Handle<PropertySet> Material(const std::string& description, const char* name) {
        std::unique_ptr<PropertySet> set = materialtest::LoadSet(description);
        if (!set) return Handle<PropertySet>();
        return materialtest::Named(name, set.release());
    }
    // Binds the instance to the owner and the material.
    void Bind(const Handle<PropertySet>& material, bool withOwnerSet = true) {
        mInstance.mpOwner = &mOwner;
        if (withOwnerSet) mInstance.mhOwnerProperties = mhOwnerSet;
        mInstance.mhBaseMaterial = material;
        mInstance.mhMaterial = material;
        mInstance.mKeyPrefix = Symbol("Body");
    }
    // What an owner does after a set-up: blocks (main at scalar 64), group,
    // current values.
    void Attach() {
        mInstance.mBaseBlock.mpData = mBase;
        mInstance.mMainBlock.mpData = mMain;
        mInstance.mMainBlock.mScalarOffset = 64;
        mInstance.mPreShaderBlock.mpData = mPre;
        mInstance.mpParameterGroup = K7EffectParameterGroup::Create(&mHeap, mInstance.mParameterMask);
        mInstance.ClearTextureHandles();
        mInstance.ApplyOverride();
    }
    bool SetUpAndAttach(int32_t quality = 1, int32_t domain = 0) {
        K7MaterialInstanceParams params;
        params.mQuality = quality;
        params.mDomain = domain;
        if (!mInstance.Setup(params, mOverrides)) return false;
        Attach();
        return true;
    }
    template <class T>
    void Change(PropertySet* set, const char* key, const T& value) {
        set->SetKeyValue(Symbol(key), value);
        PropertySet::FlushPendingCallbacks();
    }
    // One frame: the update, what it recorded, then processing.
    void Frame(const float* time = nullptr, K7EffectParameterBuffer* buffer = nullptr) {
        RenderFrame frame(&mHeap, &mPool, ++mFrameNumber, 0);
        mInstance.Update(&frame, buffer ? buffer : &mBuffer, mFrameOverrides, time);
        mConstantUpdates = frame.GetCount(RenderFrame::eList_ConstantUpdates);
        mBaseBytes = frame.GetKindBytes(28);
        mMainBytes = frame.GetKindBytes(29);
        // Texture streams a frame asks for may take a few attempts.
        int32_t result = 1;
        for (int32_t attempt = 0; attempt < 400 && result == 1; ++attempt) {
            result = frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, mFrameNumber, 1, attempt);
            if (result == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(result, 0);
    }
    // The texture the group binds to the slot's parameter; null when unbound.
    K7Texture* BoundTexture(int32_t slot) {
        K7EffectParameterGroup* g = mInstance.mpParameterGroup;
        const int32_t entry = g->FindEntry(115 + uint32_t(slot));
        if (entry < 0 || g->GetEntry(uint32_t(entry)).mKind != eEffectBinding_Texture) return nullptr;
        return static_cast<K7Texture*>(g->GetBoundResource(115 + uint32_t(slot)));
    }
    int32_t CountLog(const char* text) const {
        int32_t n = 0;
        for (const std::string& line : mLog) n += line.find(text) != std::string::npos;
        return n;
    }

    std::optional<renderframetest::ScopedGfxResources> mScope;
    StandInServices mServices;
    std::vector<std::string> mLog;
    PropertySet* mOwnerSet = nullptr;
    Handle<PropertySet> mhOwnerSet;
    StandInOwner mOwner;
    K7MaterialTextureOverrides mOverrides;
    K7MaterialFrameOverrides mFrameOverrides;
    LinearHeap mHeap{0x80000};
    K7GFXBufferPoolContext mPool;
    K7EffectParameterBuffer mBuffer;
    uint32_t mFrameNumber = 10;
    int32_t mConstantUpdates = 0;
    uint32_t mBaseBytes = 0, mMainBytes = 0;
    float mBase[64] = {};
    float mMain[64] = {};
    float mPre[64] = {};
    K7MaterialInstance mInstance;
};

class InstanceTest : public materialtest::MaterialTest, public InstanceRig {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        Start(true);
    }
    void TearDown() override {
        Stop();
        MaterialTest::TearDown();
    }
};

}  // namespace materialinstancetest
