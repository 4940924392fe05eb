// Test support for the decal, post-material, viewport and movie objects: a
// scene whose agents inherit their module files (set up by the render
// area's routines), materials made by the material builder, an effect cache
// holding stand-in programs for the decal passes and the movie effect, and
// a frame with views whose passes record the draws.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/renderdecal.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/render/renderobjects/renderpostmaterial.h"
#include "gameengine/render/renderobjects/renderviewport.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/rendermodules/moviemodule.h"
#include "gameengine/scene/rendermodules/viewportmodule.h"
#include "render/materialtest.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"
#include "scene/scenetest.h"
#include "support/renderstreams.h"

namespace renderobjectstest {

// Builds a small running scene and the graphics state around it, so that tests can change agent
// keys and look at the resulting views and draws. The two text builders describe materials,
// Material loads such a text into the property-set cache, and Set puts the handle on an agent and
// runs the callbacks. FrameRig supplies the frame: Begin, then views and passes, then End before
// the next Begin. SetUp goes from graphics state to module files, classes, routines and finally
// the scene, since each step uses the earlier ones.
constexpr const char* kSceneName = "objects.scene";

// A decal material of three decal passes (or those named), its normal
// opacity 0.75.
inline std::string DecalMaterial(const char* file,
                                 const std::string& passes =
                                     R"([{"pass": "DecalGBuffer"}, {"pass": "DecalEmissive"},
                                                           {"pass": "DecalGlow"}])") {
    // Both arguments are pasted in unescaped, so the file name must hold no quotes and the passes
    // must be a complete JSON array. The single compiled entry is for quality 0, the level SetUp
    // selects.
    return std::string(R"({"sets": [{"file": ")") + file +
           R"(", "keys": {"Material - Decal Normal Opacity": 0.75, "Material - Visible": true},
      "material": {"domain": "Decal", "compiled": [{"quality": 0, "variant": 1, "flags": 3,
        "parameterBufferSizes": [16, 16], "passes": )" +
           passes + "}]}}]}";
}

// A post material, with a "Post" pass of the CRC when it is not 0.
inline std::string PostMaterial(const char* file, uint64_t postCrc, const char* domain = "Post") {
    // A CRC of 17 gives [{"pass": "Post", "crc": "17"}], in decimal and quoted, and 0 leaves the
    // empty array. Tests search for this exact text, so a change of spacing here breaks them.
    std::string passes = "[]";
    if (postCrc) passes = R"([{"pass": "Post", "crc": ")" + std::to_string(postCrc) + R"("}])";
    return std::string(R"({"sets": [{"file": ")") + file + R"(", "keys": {"Material - Visible": true},
      "material": {"domain": ")" +
           domain + R"(", "compiled": [{"quality": 0, "variant": 1, "flags": 3,
        "parameterBufferSizes": [16, 16], "passes": )" +
           passes + "}]}}]}";
}

// The views of one frame; each view's passes are the slots asked for.
struct FrameRig {
    // Needs the previous frame to be ended: replacing mpFrame destroys the old frame while old
    // views would still point to it. The frame is made before the views because they take its
    // address.
    void Begin(uint32_t frameNumber) {
        mpFrame = std::make_unique<RenderFrame>(&mHeap, &mPool, frameNumber, 0);
        mpViews = std::make_unique<RenderFrameViews>(&mHeap, frameNumber, mpFrame.get(), &mPool);
        mpViews->Begin();
        mpScene = mpViews->AddEmptyScene();
    }
    // The views are released and destroyed before the frame they point to, and the heap both were
    // given is reset last. May be called with no frame open, as the first Prepare of a test and
    // TearDown do.
    void End() {
        if (mpViews) mpViews->Release();
        mpViews.reset();
        mpFrame.reset();
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        mHeap.Reset();
    }
    // Each slot number is used directly as the pass id, so Draws finds the pass again under the
    // same number. An empty slot list gives a view to which no passes were added here. Returns
    // null when the view could not be added.
    RenderView* AddView(Camera* camera, std::initializer_list<int32_t> slots, int32_t kind = 0,
                        uint32_t flags = 0) {
        RenderViewParams params;
        params.mpCamera = camera;
        params.mKind = kind;
        params.mbExecute = 0;
        RenderView* view = mpViews->AddView(mpScene, params);
        if (!view) return nullptr;
        // Added to the flags the view was created with, not put in their place.
        view->mFlags |= flags;
        for (int32_t slot : slots) {
            RenderPassParams p;
            p.mPassId = slot;
            p.mbBackBuffer = 1;
            view->AddPass(p, nullptr);
        }
        return view;
    }
    static RenderObjectViewList ListOf(std::initializer_list<RenderView*> views) {
        RenderObjectViewList list;
        for (RenderView* v : views) {
            // Only four views are stored here. A fifth is dropped without notice and mCount stays
            // at 4.
            if (list.mCount >= 4) break;
            list.mFirst.mViews[list.mCount++] = reinterpret_cast<uintptr_t>(v);
        }
        return list;
    }
    // Follows the pass's linked list and keeps its order. A null view or a slot without a pass
    // gives an empty result, so callers can check the size without checking the view first. The
    // pointers are borrowed from the frame.
    static std::vector<GFXDrawCall*> Draws(RenderView* view, int32_t slot) {
        std::vector<GFXDrawCall*> out;
        RenderPass* pass = view ? view->GetPass(slot) : nullptr;
        for (GFXDrawCall* d = pass ? pass->mpDraws : nullptr; d; d = d->mpNext)
            out.push_back(d);
        return out;
    }

    // The heap and pool are declared before the frame and views that use them, so they are
    // destroyed after them.
    LinearHeap mHeap{0x200000};
    K7GFXBufferPoolContext mPool;
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<RenderFrameViews> mpViews;
    // Borrowed from mpViews and not cleared by End, so it may be used only between Begin and End.
    RenderSceneData* mpScene = nullptr;
};

// Whether one of the draw's own groups binds the parameter id.
inline bool DrawBinds(const GFXDrawCall* draw, uint32_t parameter) {
    // The first node is embedded in the draw itself and the others hang from it. Nodes without a
    // group are passed over, and entry index 0 counts as found; only a negative index means
    // absent.
    for (const K7EffectParameterList* n = &draw->mParameters; n; n = n->mpNext)
        if (n->mpGroup && n->mpGroup->FindEntry(parameter) >= 0) return true;
    return false;
}

// The scene of the four objects' agents: "decal", "post_a", "post_b",
// "inset" (a viewport), "screen" (a movie), and two plain agents that carry
// cameras, "cam_default" and "cam_other".
class RenderObjectsTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mGfx.emplace();
        K7RenderStateBlock::InitializeFieldTable();
        InitializeMaterialTables();
        rendertest::FreshEffectCache();
        DeclareParameterBuffers();
        // Set before LoadPrograms, which looks up its effects at the current quality.
        RenderConfig::SetQualityLevel(0);
        // An assertion that fails inside LoadPrograms only leaves that function; the wrapper makes
        // it stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(LoadPrograms());
        // Restarts the numbering, so object ids do not depend on the tests that ran before.
        RenderObjectInterface::SetNextObjectId(1);

        // The module files have to exist before the classes below name them as parents.
        DecalModule::WriteDefaultPropFile(location.get());
        PostMaterialModule::WriteDefaultPropFile(location.get());
        Viewport::WriteDefaultPropFile(location.get());
        MovieModule::WriteDefaultPropFile(location.get());
        const struct {
            const char* mClass;
            const char* mModule;
        } classes[] = {{"class_decal.prop", DecalModule::kModuleFile},
                       {"class_post.prop", PostMaterialModule::kModuleFile},
                       {"class_viewport.prop", Viewport::kModuleFile},
                       {"class_movie.prop", MovieModule::kModuleFile}};
        // Each class set holds nothing but its module file as parent. An agent of class_post.prop
        // thus reads the post-material defaults until a test sets a key of its own.
        for (const auto& c : classes) {
            PropertySet set;
            set.AddParent(scripttest::NamedSet(c.mModule));
            StoreSet(c.mClass, set);
        }
        // The routines and object factories go in before the scene is added, so that its agents
        // receive their render objects as they are set up.
        DecalModule::Install();
        PostMaterialModule::Install();
        Viewport::Install();
        MovieModule::Install();
        InstallViewportObjects();
        InstallMovieObjects();

        // This scene is only the source that gets stored. The running one is what AddNow returns,
        // and mpScene points to that.
        auto scene = std::make_unique<Scene>();
        scene->mName = kSceneName;
        scene->AddAgentInfo(String(kSceneName), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* a : {"decal", "post_a", "post_b"})
            scene->AddAgentInfo(String(a),
                                scripttest::NamedSet(a[0] == 'd' ? "class_decal.prop" : "class_post.prop"));
        scene->AddAgentInfo(String("inset"), scripttest::NamedSet("class_viewport.prop"));
        scene->AddAgentInfo(String("screen"), scripttest::NamedSet("class_movie.prop"));
        scene->AddAgentInfo(String("cam_default"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("cam_other"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        mpScene = AddNow(kSceneName);
        ASSERT_NE(mpScene, nullptr);
        // Cameras are attached to the nodes of running agents, so this has to wait until the scene
        // has been added.
        for (const char* name : {"cam_default", "cam_other"})
            AttachCamera(name);
    }
    // The frame is closed and waiting callbacks are run while the scene is still there for them.
    // Routines, factories and the effect cache are cleared only after the base has taken the scene
    // down, and the graphics resources go last.
    void TearDown() override {
        mRig.End();
        PropertySet::FlushPendingCallbacks();
        SceneTest::TearDown();
        // Routines and factories are registered statically, so they would otherwise stay in place
        // for later tests.
        for (const char* routine : {"RenderObject_Decal", "RenderObject_PostMaterial",
                                    "RenderObject_Viewport", "RenderObject_HLSMovie"})
            AgentModules::SetSetupRoutine(routine, nullptr);
        Viewport::SetObjectFactory(Viewport::ObjectFactory());
        MovieModule::SetObjectFactory(MovieModule::ObjectFactory());
        K7EffectCache::Destroy();
        RenderConfig::SetQualityLevel(-1);
        mGfx.reset();
    }

    // Stand-in programs of the decal passes' effects and the movie effect at
    // the current quality, created, so that draws record them.
    void LoadPrograms() {
        K7EffectCache* cache = K7EffectCache::Get();
        ASSERT_NE(cache, nullptr);
        // The positions matter: 0 is the vertex shader and 1 the pixel shader. The code list below
        // uses the same order, and each pass refers to its shaders by these numbers.
        std::vector<K7ShaderPackageShader> shaders(2);
        shaders[0].mStage = eEffectShader_Vertex;
        shaders[1].mStage = eEffectShader_Pixel;
        const std::string vs = renderstreams::ShaderStream(
            0, {},
            renderstreams::GlslBlob(0,
                                    "layout(location = QV_IN_POSITION(0)) in vec2 pos;\n"
                                    "void main() { gl_Position = vec4(pos, 0.0, 1.0); }\n"),
            1);
        const std::string ps =
            renderstreams::ShaderStream(1, {}, renderstreams::GlslBlob(1, renderstreams::kSolidColorPixel));
        std::vector<std::vector<uint8_t>> code = {std::vector<uint8_t>(vs.begin(), vs.end()),
                                                  std::vector<uint8_t>(ps.begin(), ps.end())};
        std::vector<K7ShaderPackageProgram> programs;
        for (int32_t type : {5, 6, 7, RenderObject_HLSMovie::kEffectType}) {
            K7EffectCacheEffect* effect = cache->FindEffect(type, K7EffectStaticFeatures(), 0, -1);
            ASSERT_NE(effect, nullptr);
            K7ShaderPackageProgram p;
            p.mType = uint32_t(type);
            // Taken from the effect that was found, so that the packaged program carries the same
            // quality as the effect it is meant for.
            p.mQuality = uint32_t(effect->mQuality);
            K7ShaderPackagePass pass;
            pass.mShaders[0] = 0;
            pass.mShaders[1] = 1;
            // The third stage is marked as unused, since index 0 would name the vertex shader.
            pass.mShaders[2] = kShaderPackageNoShader;
            p.mPasses.push_back(pass);
            programs.push_back(p);
        }
        // Kept in a member, so the bytes handed to the stream outlive this function.
        mPackage = WriteShaderPackage(196, shaders, code, programs);
        ASSERT_TRUE(cache->LoadShaderPackage(
            DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("objects.k7fxpack")),
                                                  mPackage.data(), mPackage.size()),
            "test"));
        // A second pass over the same types, because the programs are looked up after the package
        // has been loaded. Each is then marked as created by hand.
        for (int32_t type : {5, 6, 7, RenderObject_HLSMovie::kEffectType}) {
            K7EffectCacheProgram* program =
                cache->FindProgram(cache->FindEffect(type, K7EffectStaticFeatures(), 0, -1), 0, false);
            ASSERT_NE(program, nullptr) << type;
            cache->SetProgramState(program, eProgramState_Created);
        }
    }

    void AttachCamera(const char* name) {
        Agent* agent = scenetest::Find(name);
        ASSERT_NE(agent, nullptr);
        auto* camera = new Camera();
        // The camera goes onto the node under the empty name, the same type and name that CameraOf
        // searches for. Removing that entry is how a test destroys the camera.
        ASSERT_TRUE(agent->GetNode()->AddObjDataEntry(camera, GetMetaClassDescription<Camera>(), Symbol()));
    }
    static Camera* CameraOf(const char* name) {
        Agent* agent = scenetest::Find(name);
        return agent ? static_cast<Camera*>(
                           agent->GetNode()->FindObjData(GetMetaClassDescription<Camera>(), Symbol()))
                     : nullptr;
    }
    template <class T>
    static T* ObjectOf(const char* name) {
        // The node is searched by T's description and the result is cast without a further check,
        // so T must be the very type the entry was added with. A missing agent, node or object
        // gives null.
        Agent* agent = scenetest::Find(name);
        return agent && agent->GetNode()
                   ? static_cast<T*>(agent->GetNode()->FindObjData(GetMetaClassDescription<T>(), Symbol()))
                   : nullptr;
    }
    template <class T>
    static void Set(const char* agent, Symbol key, const T& value) {
        // The agent must exist, as the lookup is not checked. T is deduced from the argument, so
        // pass the key's own type: 2.0f for a float key, Symbol("cam_other") for a name.
        scenetest::Find(agent)->mhAgentProps.GetObject()->SetKeyValue(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    // A material set in the cache under its file name.
    Handle<PropertySet> Material(const std::string& description, const char* name) {
        std::unique_ptr<PropertySet> set = materialtest::LoadSet(description);
        // A text that does not load gives an empty handle, which the caller has to check.
        if (!set) return Handle<PropertySet>();
        // Ownership of the set passes to the cache here.
        return materialtest::Named(name, set.release());
    }

    // Optional, so that SetUp and TearDown decide when the resources are made and dropped, and not
    // the fixture's constructor and destructor.
    std::optional<renderframetest::ScopedGfxResources> mGfx;
    std::vector<uint8_t> mPackage;
    Scene* mpScene = nullptr;
    FrameRig mRig;
};

}  // namespace renderobjectstest
