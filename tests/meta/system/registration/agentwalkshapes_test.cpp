// The stored shapes of the agent, walk, blend-graph, mesh, acting and
// keyframed-location descriptions: class flags, extension, each member's
// name, type and flags in list order, value and flag-name lists in the order
// they were defined, and the operations in install order. Files load by
// these, so each row is the layout as files hold it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/core/text/symbol.h"
#include "support/goldennames.h"

namespace agentwalkshapes_test {

// Both tests ask for descriptions by name, and this fixture puts in place the two things those
// lookups rest on: the catalogues that lead from a clean name to a getter, and the registered
// engine types. It holds no state of its own and has no TearDown, so the fixture does not take out
// again what SetUp has installed.
class AgentWalkShapes : public ::testing::Test {
protected:
    // Google Test makes a new fixture object and runs SetUp for each TEST_F, so with two tests in
    // one process both calls below run twice. They must stand being repeated, and in return each
    // test can run alone or in either order.
    void SetUp() override {
        // Needed before Meta::FindCatalogueEntry is asked for anything. If an area's catalogue
        // were left out, its types would have no entry and the lookup would fall back on
        // descriptions that happen to be built already; the result would then depend on what ran
        // before.
        Meta::InstallAreaCatalogues();
        // A row's text holds the names of its members' types too, for example Vector3 and float in
        // the Sphere row. TypeInfoNames makes this same call before it expects such names from the
        // descriptions.
        Meta::RegisterEngineTypes();
    }
};




// One expected description per row. Both fields point to string literals, so the table owns
// nothing. To cover a further type, add a row; if no catalogue lists the type, its getter must
// also be called before the loop, as is done for PlaybackController and Style. Change an existing
// row only when the stored layout is meant to change, since files load by it.
struct ShapeRow {
    // Serves three times: for the catalogue lookup, for the Symbol in the fallback lookup, and as
    // the message of a failed row. It is written without a leading "class" or "struct", with "::"
    // for nested types and with template arguments spelled out, as in
    // "KeyframedValue<LocationInfo>::Sample". One wrong character makes it another name, and the
    // row fails as not found, not as a mismatch.
    const char* mType;  // the clean name files know the type by
    // Parts are joined by " | ". First come the class flags in hex and the extension, or "-" for
    // none; then each member as name, type and flags, with any named values in square brackets;
    // last "ops" and the operation numbers, or "ops" alone. The AnimOrChore row thus reads as
    // class flags 0x4, no extension, two members with flags 0x0, and the operations 6,10,9,13,54,
    // listed as installed and not sorted.
    const char* mShape;
};

// Walks the table, gets each type's description, has golden::Shape write it out as one line of
// text and compares that with the row. Because the whole line is compared, a member added,
// dropped, renamed, retyped or moved fails the row, as does a changed flag or an operation
// installed in another place. Offsets and sizes do not appear in the text, so moving a field in
// memory without touching the member list goes unnoticed here.
TEST_F(AgentWalkShapes, DescriptionsHoldTheirStoredShapes) {
    // A base class is listed like a member, named Baseclass_ plus the base, with flag 0x10, and
    // its place counts: PathSegment has it first, the enum rows have it after mVal. Bracketed
    // values are stored numbers, not positions: EnumK7LightEnvGroup begins at -2 and jumps from 7
    // to 16. In flag lists they are bits: for mEaseInStartFlags A is 1, B is 2, C is 4 and P, the
    // sixteenth, is 32768. Adjacent literals join with nothing between them, so a continued piece
    // must bring its own separator.
    const ShapeRow rows[] = {
        {"Agent",
         "0x0 - | mName String 0x0 | mNameSymbol Symbol 0x0 | mpNode Ptr<PtrBase> 0x0 | mpScene Ptr<PtrBase> 0x0"
         " | mhAgentProps HandleLock<PropertySet> 0x0 | mAgentTransientProps PropertySet 0x0"
         " | mhRuntimeProps HandleLock<PropertySet> 0x0 | mbHidden bool 0x0 | mbReferenced bool 0x0"
         " | mScriptLockCount int32 0x0 | mDoesSceneExportToContentScene bool 0x0 | ops 18,19,24"},
        {"PlaybackController",
         "0x0 - | mName Symbol 0x0 | mLength float 0x0 | mTime float 0x0 | mTimeScale float 0x0"
         " | mContribution float 0x0 | mSoundVolume float 0x0 | mAdditiveMix float 0x0 | mFlags Flags 0x0"
         " | mLoops int32 0x0 | mPriority int32 0x0 | ops 18,19,24"},
        {"Selectable",
         "0x0 - | mbGameSelectable bool 0x0 | mSelectionOrder int32 0x0 | mBoundingBox BoundingBox 0x0 | ops"},
        {"SkeletonInstance",
         "0x0 - | mpAgent Ptr<PtrBase> 0x0 | mhSkeleton HandleLock<Skeleton> 0x0"
         " | mNodes DCArray<SklNodeData> 0x0 | ops 54,62"},
        {"WeakPtr<Agent>", "0x0 - | ops"},
        {"AnimOrChore", "0x4 - | mhAnim Handle<Animation> 0x0 | mhChore Handle<Chore> 0x0 | ops 6,10,9,13,54"},
        {"PathBase", "0x100000 - | ops"},
        {"PathSegment",
         "0x0 - | Baseclass_PathBase PathBase 0x10 | mStart Vector3 0x0 | mEnd Vector3 0x0"
         " | mStartNodeId uint32 0x0 | mEndNodeId uint32 0x0 | ops 74"},
        {"HermiteCurvePathSegment",
         "0x0 - | Baseclass_PathBase PathBase 0x10 | mStart Vector3 0x0 | mEnd Vector3 0x0"
         " | mStartDir Vector3 0x0 | mEndDir Vector3 0x0 | mStartNodeId uint32 0x0 | mEndNodeId uint32 0x0 | ops 74"},
        {"AnimationDrivenPathSegment",
         "0x0 - | Baseclass_PathBase PathBase 0x10 | mStart Vector3 0x0 | mEnd Vector3 0x0"
         " | mStartDirection Vector3 0x0 | mEndDirection Vector3 0x0"
         " | mAnimType AnimationDrivenPathSegment::EnumAnimatedPathSegmentType 0x0 | ops 74"},
        {"AnimationDrivenPathSegment::EnumAnimatedPathSegmentType",
         "0x8008 - | mVal int32 0x40 [eStartType=1,eLoopType=2,eStopType=3] | Baseclass_EnumBase EnumBase 0x10"
         " | ops 6,10,23,9"},
        {"PathMover",
         "0x0 - | Baseclass_Animation Animation 0x10 | mpAgent Ptr<PtrBase> 0x0 | mpPath Ptr<PtrBase> 0x0"
         " | mpController Ptr<PtrBase> 0x0 | mbRun bool 0x0 | mScale float 0x0 | mSpeed float 0x0"
         " | mDistanceAlongPath float 0x0 | mMaxDistanceToTravel float 0x0 | ops"},
        {"WalkAnimator",
         "0x0 - | mpAgent Ptr<PtrBase> 0x0 | mpIdleController Ptr<PtrBase> 0x0"
         " | mpFaceIdleController Ptr<PtrBase> 0x0 | mpEyeController Ptr<PtrBase> 0x0"
         " | mpTalkController Ptr<PtrBase> 0x0 | mpForwardController Ptr<PtrBase> 0x0 | mPrevPos Vector3 0x0"
         " | mPrevQuat Quaternion 0x0 | mIdleScaleRange TRange<float> 0x0 | mIdleForceStart float 0x0"
         " | ops 54,62"},
        {"WalkBoxes::Tri",
         "0x0 - | mFootstepMaterial SoundFootsteps::EnumMaterial 0x0 | mFlags Flags 0x0 | mNormal int32 0x0"
         " | mQuadBuddy int32 0x0 | mMaxRadius float 0x0 | mVerts SArray<int,3> 0x0"
         " | mEdgeInfo SArray<WalkBoxes::Edge,3> 0x0 | mVertOffsets SArray<int,3> 0x0"
         " | mVertScales SArray<float,3> 0x0 | ops"},
        {"SoundFootsteps::EnumMaterial",
         "0x8008 - | mVal int32 0x40 [Default=1,Carpet=2,Concrete=3,Concrete (Wet)=4,Dirt=5,Grass=6,"
         "Grass (Tall)=7,Gravel=8,Leaves=9,Linoleum=10,Metal (Thick)=11,Metal (Thin)=12,Mud=13,Puddle=14,"
         "Sand=15,Snow=16,Tile (Hard)=17,Wood=18] | Baseclass_EnumBase EnumBase 0x10 | ops 6,10,23,9"},
        {"EnumK7LightEnvGroup",
         "0x8008 - | mVal int32 0x40 [eLightEnvGroup_None=-2,eLightEnvGroup_Default=-1,eLightEnvGroup_Group0=0,"
         "eLightEnvGroup_Group1=1,eLightEnvGroup_Group2=2,eLightEnvGroup_Group3=3,eLightEnvGroup_Group4=4,"
         "eLightEnvGroup_Group5=5,eLightEnvGroup_Group6=6,eLightEnvGroup_Group7=7,"
         "eLightEnvGroup_AmbientGroup0=16,eLightEnvGroup_AmbientGroup1=17,eLightEnvGroup_AmbientGroup2=18,"
         "eLightEnvGroup_AmbientGroup3=19] | Baseclass_EnumBase EnumBase 0x10 | ops 6,10,23,9"},
        {"BlendGraph",
         "0x0 bgh | mParameters DCArray<Symbol> 0x0 | mFrozenParameterNames DCArray<Symbol> 0x0"
         " | mDampeningConstants DCArray<float> 0x0 | mEntries DCArray<BlendEntry> 0x0"
         " | mBlendGraphType BlendGraph::EnumBlendGraphType 0x0 | mDampen bool 0x0 | mfTimeScale float 0x0"
         " | mComment String 0x0 | mhBlendGraphAuxiliaryChore Handle<Chore> 0x0 | mbInvertParameters int32 0x20"
         " | mVersion int32 0x20 | mNumGeometryDimensions int32 0x20 | mNumDimensions int32 0x20"
         " | mParameterOrder DCArray<int> 0x20 | ops 74"},
        {"BlendGraph::EnumBlendGraphType",
         "0x8008 - | mVal int32 0x40 [eBlendgraph_Looping=0,eBlendgraph_NonLooping=1]"
         " | Baseclass_EnumBase EnumBase 0x10 | ops 6,10,23,9"},
        {"BlendEntry",
         "0x0 - | mParameterValues Vector3 0x0 | mAnimOrChore AnimOrChore 0x0"
         " | mCorrespondencePoints DCArray<CorrespondencePoint> 0x0 | mfAnimOrChoreLength float 0x20"
         " | mComment String 0x0 | ops"},
        {"BlendGraphManager",
         "0x0 bgm | mfTransitionTime float 0x0 | mIdleAnimOrChore AnimOrChore 0x0"
         " | mbUseAnimationMoverData bool 0x0 | mhFreewalkStartGraph Handle<BlendGraph> 0x0"
         " | mhFreewalkLoopGraph Handle<BlendGraph> 0x0 | mhFreewalkStopGraph Handle<BlendGraph> 0x0"
         " | mhTurnToFaceGraph Handle<BlendGraph> 0x0 | mVersion int32 0x20 | mbUseAlgorithmicHeadTurn bool 0x0"
         " | mfMaxManualSteeringVelocityInDegrees float 0x0 | mfMinManualSteeringVelocityInDegrees float 0x0"
         " | mfMaxLeanInPercentVelocity float 0x0 | mfMinLeanInPercentVelocity float 0x0"
         " | mfWalkSpeedScale float 0x0 | mfRunSpeedScale float 0x0 | ops"},
        {"AnimatedValueInterface<Transform>",
         "0x0 - | Baseclass_AnimationValueInterfaceBase AnimationValueInterfaceBase 0x10 | ops"},
        {"BGM_HeadTurn_Value",
         "0x0 - | Baseclass_AnimatedValueInterface<Transform> AnimatedValueInterface<Transform> 0x10 | ops 74"},
        {"TransitionMap::TransitionMapInfo", "0x0 - | mRemapper TransitionRemapper 0x0 | ops"},
        {"TransitionRemapper", "0x0 - | mRemapKeys KeyframedValue<float> 0x0 | ops"},
        {"AgentMap", "0x0 amap | maAgents Map<String,AgentMap::AgentMapEntry,less<String> > 0x0 | ops"},
        {"AgentMap::AgentMapEntry",
         "0x0 - | mzName String 0x0 | mzActor String 0x0 | mazModels Set<String,less<String> > 0x0"
         " | mazGuides Set<String,less<String> > 0x0 | mazStyleIdles Set<String,less<String> > 0x0 | ops"},
        {"D3DMesh",
         "0x200000 d3dmesh | mName String 0x0 | mVersion int32 0x0 | mMeshData K7MeshData 0x1"
         " | mInternalResources DCArray<HandleBase> 0x1 | mToolProps ToolProps 0x20"
         " | mLightmapGlobalScale float 0x0 | mLightmapTexCoordVersion int32 0x0 | mLODParamCRC uint64 0x0"
         " | ops 72,74,75,54,77,62,37"},
        {"K7MeshData",
         "0x0 - | mLODs DCArray<K7MeshLOD> 0x0 | mTextures DCArray<K7MeshTexture> 0x0"
         " | mMaterials DCArray<K7MeshMaterial> 0x0 | mMaterialOverrides DCArray<K7MeshMaterialOverride> 0x0"
         " | mBones DCArray<K7MeshBoneEntry> 0x0 | mLocalTransforms DCArray<K7MeshLocalTransformEntry> 0x0"
         " | mMaterialRequirements K7MaterialRequirements 0x0 | mVertexStreams BitSetBase<1> 0x0"
         " | mBoundingBox BoundingBox 0x0 | mBoundingSphere Sphere 0x0 | mEndianType int32 0x40"
         " | mPositionScale Vector3 0x0 | mPositionWScale Vector3 0x0 | mPositionOffset Vector3 0x0"
         " | mLightmapTexelAreaPerSurfaceArea float 0x0 | mPropertyKeyBase Symbol 0x0 | mVertexCount uint32 0x0"
         " | mFlags Flags 0x0 | mMeshPreload DCArray<K7MeshEffectPreload> 0x0 | ops 74,75"},
        {"K7MaterialRequirements",
         "0x0 - | mPasses BitSetBase<1> 0x0 | mChannels BitSetBase<2> 0x0 | mInputs BitSetBase<3> 0x0 | ops"},
        {"K7MeshLOD",
         "0x0 - | mBatches[0] DCArray<K7MeshBatch> 0x0 | mBatches[1] DCArray<K7MeshBatch> 0x0"
         " | mVertexStreams BitSetBase<1> 0x0 | mBoundingBox BoundingBox 0x0 | mBoundingSphere Sphere 0x0"
         " | mFlags Flags 0x0 | mVertexStateIndex uint32 0x0 | mNumPrimitives uint32 0x0 | mNumBatches uint32 0x0"
         " | mVertexStart uint32 0x0 | mVertexCount uint32 0x0 | mTextureAtlasWidth uint32 0x0"
         " | mTextureAtlasHeight uint32 0x0 | mPixelSize float 0x0 | mDistance float 0x0"
         " | mBones DCArray<Symbol> 0x0 | ops 74,75"},
        {"K7MeshBatch",
         "0x0 - | mBoundingBox BoundingBox 0x0 | mBoundingSphere Sphere 0x0 | mBatchUsage Flags 0x0"
         " | mMinVertIndex uint32 0x0 | mMaxVertIndex uint32 0x0 | mBaseIndex uint32 0x0 | mStartIndex uint32 0x0"
         " | mNumPrimitives uint32 0x0 | mNumIndices uint32 0x0 | mTextureIndices K7MeshTextureIndices 0x0"
         " | mMaterialIndex int32 0x0 | mAdjacencyStartIndex uint32 0x0 | ops"},
        {"K7MeshTextureIndices", "0x0 - | ops 74"},
        {"K7MeshTexture",
         "0x0 - | mTextureType int32 0x40 | mhTexture Handle<K7Texture> 0x0 | mNameSymbol Symbol 0x0"
         " | mBoundingBox BoundingBox 0x0 | mBoundingSphere Sphere 0x0 | mMaxObjAreaPerUVArea float 0x0"
         " | mAverageObjAreaPerUVArea float 0x0 | ops"},
        {"K7MeshMaterial",
         "0x0 - | mhMaterial Handle<PropertySet> 0x0 | mBaseMaterialName Symbol 0x0"
         " | mLegacyRenderTextureProperty Symbol 0x0 | mBoundingBox BoundingBox 0x0"
         " | mBoundingSphere Sphere 0x0 | mFlags Flags 0x0 | ops 74"},
        {"K7MeshMaterialOverride",
         "0x0 - | mhOverrideMaterial Handle<PropertySet> 0x0 | mMaterialIndex uint32 0x0 | ops"},
        {"K7MeshBoneEntry",
         "0x0 - | mBoneName Symbol 0x0 | mBoundingBox BoundingBox 0x0 | mBoundingSphere Sphere 0x0"
         " | mNumVerts int32 0x0 | ops"},
        {"K7MeshLocalTransformEntry", "0x0 - | mTransform Transform 0x0 | mCameraFacingType int32 0x40 | ops"},
        {"K7MeshEffectPreload",
         "0x0 - | mEffectQuality int32 0x0 | mEntries DCArray<K7MeshEffectPreloadEntry> 0x0"
         " | mTotalEffectCount uint32 0x0 | ops"},
        {"K7MeshEffectPreloadEntry",
         "0x0 - | mEffectType uint32 0x0 | mStaticEffectFeatures BitSetBase<3> 0x0 | mMaterialCRC uint64 0x0"
         " | mDynamicEffectFeatures DCArray<K7MeshEffectPreloadDynamicFeatures> 0x0 | ops"},
        {"K7MeshEffectPreloadDynamicFeatures",
         "0x0 - | mDynamicFeatures BitSetBase<1> 0x0 | mPriority int32 0x0 | ops"},
        {"RenderObject_Mesh::MeshInstance",
         "0x0 - | mhD3DMesh Handle<D3DMesh> 0x0 | mhSceneProperties HandleLock<PropertySet> 0x0"
         " | mBoundingSphere Sphere 0x0 | mBoundingBox BoundingBox 0x0"
         " | mLODs DCArray<RenderObject_Mesh::MeshLODInstance> 0x0"
         " | mVertexAnimationInstances DCArray<RenderObject_Mesh::VertexAnimationInstance> 0x0"
         " | mbDeformable bool 0x0 | mbVisible bool 0x0 | ops"},
        {"RenderObject_Mesh::MeshLODInstance", "0x0 - | ops"},
        {"RenderObject_Mesh::MeshVertexStateInstance", "0x0 - | ops"},
        {"RenderObject_Mesh::TextureInstance", "0x0 - | ops"},
        {"RenderObject_Mesh::TriangleSetInstance", "0x0 - | ops"},
        {"RenderObject_Mesh::VertexAnimationInstance", "0x0 - | ops"},
        {"LightGroupInstance", "0x0 - | ops"},
        {"LightGroupInstance::SHLightEntry", "0x0 - | ops"},
        {"CameraFacingTypes", "0x8000 - | mCameraFacingType int32 0x0 | ops 4"},
        {"ZTestFunction", "0x8000 - | mZTestType int32 0x0 | ops 4"},
        {"EnumMeshDebugRenderType",
         "0x8008 - | mVal int32 0x40 [eMeshRender_Solid=1,eMeshRender_Wirefame=2]"
         " | Baseclass_EnumBase EnumBase 0x10 | ops 6,10,23,9"},
        {"ActingOverridablePropOwner", "0x0 - | mSerializationFlags Flags 0x0 | ops 74,75"},
        {"ActingResource",
         "0x0 - | Baseclass_ActingOverridablePropOwner ActingOverridablePropOwner 0x10"
         " | mResource AnimOrChore 0x20 | mValidIntensityRange TRange<float> 0x0 | ops"},
        {"ActingPaletteGroup::ActingPaletteTransition",
         "0x0 - | mTransition String 0x0 | mTransitionIn AnimOrChore 0x0 | mCenterOffset float 0x0"
         " | mPreDelay float 0x0 | mPostDelay float 0x0 | mFadeTime float 0x0 | ops"},
        {"ActingPalette::EnumActiveDuring",
         "0x8008 - | mVal int32 0x40 [always=1,talking=2,listening=3] | Baseclass_EnumBase EnumBase 0x10"
         " | ops 6,10,23,9"},
        {"ActingPalette::EnumEndRelativeTo",
         "0x8008 - | mVal int32 0x40 [beginning=1,end=2,transition=3] | Baseclass_EnumBase EnumBase 0x10"
         " | ops 6,10,23,9"},
        {"ActingPalette::EnumEndOffsetRelativeTo",
         "0x8008 - | mVal int32 0x40 [langres=1,mood=2,both=3] | Baseclass_EnumBase EnumBase 0x10"
         " | ops 6,10,23,9"},
        {"ActingPalette::EnumOverrun",
         "0x8008 - | mVal int32 0x40 [disallowed=0,allowed=1] | Baseclass_EnumBase EnumBase 0x10"
         " | ops 6,10,23,9"},
        {"ActingAccentPalette::EnumOverrun",
         "0x8008 - | mVal int32 0x40 [disallowed=0,allowed=1] | Baseclass_EnumBase EnumBase 0x10"
         " | ops 6,10,23,9"},
        {"ActingPaletteGroup::EnumIdleTransition",
         "0x8008 - | mVal int32 0x40 [transitionLinear=1,transitionEaseInOut=2,transitionUnused=3]"
         " | Baseclass_EnumBase EnumBase 0x10 | ops 6,10,23,9"},
        {"BoundingBox", "0x2 - | mMin Vector3 0x0 | mMax Vector3 0x0 | ops"},
        {"Sphere", "0x0 - | mCenter Vector3 0x0 | mRadius float 0x0 | ops"},
        {"LocationInfo",
         "0x0 - | mAttachmentAgent String 0x1000 | mAttachmentNode Symbol 0x0"
         " | mInitialLocalTransform Transform 0x0 | ops"},
        {"ResourceGroupInfo", "0x4 - | mColor Color 0x0 | mPriority int32 0x0 | ops"},
        {"ResourceGroups", "0x20 - | mGroups Map<Symbol,float,less<Symbol> > 0x0 | ops 4"},
        {"EnumeTangentModes",
         "0x8008 - | mVal int32 0x40 [eTangentUnknown=0,eTangentStepped=1,eTangentKnot=2,eTangentSmooth=3,"
         "eTangentFlat=4] | Baseclass_EnumBase EnumBase 0x10 | ops 6,10,23,9"},
        {"KeyframedValue<LocationInfo>::Sample",
         "0x0 - | mTime float 0x0 | mbInterpolateToNextKey bool 0x2000"
         " | mTangentMode int32 0x40 [eTangentUnknown=0,eTangentStepped=1,eTangentKnot=2,eTangentSmooth=3,"
         "eTangentFlat=4] | mValue LocationInfo 0x0 | mRecipTimeToNextSample float 0x2021 | ops"},
        {"KeyframedValue<LocationInfo>",
         "0x0 - | Baseclass_AnimatedValueInterface<T> AnimatedValueInterface<LocationInfo> 0x10"
         " | Baseclass_KeyframedValueInterface KeyframedValueInterface 0x10 | mMinVal LocationInfo 0x0"
         " | mMaxVal LocationInfo 0x0 | mSamples DCArray<KeyframedValue<LocationInfo>::Sample> 0x0 | ops 74"},
        {"AnimatedValueInterface<LocationInfo>",
         "0x0 - | Baseclass_AnimationValueInterfaceBase AnimationValueInterfaceBase 0x10 | ops"},
        {"RenderObject_Mesh",
         "0x0 - | Baseclass_RenderObjectInterface RenderObjectInterface 0x10"
         " | mMeshInstanceList DCArray<RenderObject_Mesh::MeshInstance> 0x0"
         " | mTextureInstances DCArray<RenderObject_Mesh::TextureInstance> 0x0"
         " | mLightGroupInstances DCArray<LightGroupInstance> 0x0 | mbDraw bool 0x0"
         " | mLODScale float 0x0 | mbCameraFacing bool 0x0"
         " | mCamFacingType CameraFacingTypes 0x0 | mbZTest bool 0x0 | mbZWrite bool 0x0"
         " | mbZWriteAlpha bool 0x0 | mbZ3DAlpha bool 0x0 | mZFunc ZTestFunction 0x0"
         " | mbColorWrite bool 0x0 | mbCulling bool 0x0 | mbShowNormals bool 0x0"
         " | mbShowTangents bool 0x0 | mbShowBitangents bool 0x0 | mbShowBounds bool 0x0"
         " | mObjectScale float 0x0 | mAxisScale Vector3 0x0 | mbPreparedToDraw bool 0x0"
         " | mbCastShadows bool 0x0 | mbReceiveShadowsNew bool 0x0"
         " | mbRecieveShadowsDecal bool 0x0 | mbRecieveShadowsDoublesided bool 0x0"
         " | mRecShadowsIntensity float 0x0 | mbConstantAlpha bool 0x0"
         " | mbRenderToonOutline bool 0x0 | mbOverrideToonOutlineColor bool 0x0"
         " | mToonOutlineColor Color 0x0 | mNPRLineFalloff float 0x0 | mNPRLineBias float 0x0"
         " | mNPRLineFalloffBiasOverride float 0x0 | mNPRLineAlphaFalloff float 0x0"
         " | mNPRLineAlphaBias float 0x0 | mNPRLineAlphaFalloffBiasOverride float 0x0"
         " | mSSLineEnable bool 0x0 | mAlphaStreamValue float 0x0 | mAlphaMultiply float 0x0"
         " | mbForceAsAlpha bool 0x0 | mbHasGlow bool 0x0 | mbHasAlpha bool 0x0"
         " | mbFXColorActive bool 0x0 | mConstantEmission Color 0x0"
         " | mLightGroupInstances DCArray<LightGroupInstance> 0x0"
         " | mLightGroups Map<Symbol,Symbol,less<Symbol> > 0x0"
         " | mDebugRender EnumMeshDebugRenderType 0x0 | mbDebugRenderBoneBounds bool 0x0"
         " | mOffsetPosition Vector3 0x0 | mOffsetScale Vector3 0x0 | ops 54,62,37"},
        {"ActingPalette",
         "0x0 - | Baseclass_ActingOverridablePropOwner ActingOverridablePropOwner 0x10"
         " | Baseclass_UID::Owner UID::Owner 0x10 | mName String 0x20"
         " | mActiveDuring ActingPalette::EnumActiveDuring 0x0"
         " | mTimeBetweenActions TRange<float> 0x0 | mFirstActionDelayRange TRange<float> 0x0"
         " | mSpilloutBufPreRange TRange<float> 0x20 | mSpilloutBufPostRange TRange<float> 0x0"
         " | mLatestStartOffsetRange TRange<float> 0x0 | mValidIntensityRange TRange<float> 0x0"
         " | mResourcePtrs DCArray<ActingResource * __ptr64> 0x21 | mGroupMembershipUID int32 0x20"
         " | mFlags Flags 0x20 | mFirstActionEndRel ActingPalette::EnumEndRelativeTo 0x0"
         " | mEndOffsetRel ActingPalette::EnumEndOffsetRelativeTo 0x0"
         " | mLatestStartOffsetRel ActingPalette::EnumEndOffsetRelativeTo 0x0"
         " | mOverrunAllowed ActingPalette::EnumOverrun 0x20"
         " | mMoodOverrunAllowed ActingPalette::EnumOverrun 0x0 | mDisableAct bool 0x0"
         " | mJunket int32 0x20 | ops 74,75,13"},
        {"ActingAccentPalette",
         "0x0 - | Baseclass_ActingOverridablePropOwner ActingOverridablePropOwner 0x10"
         " | Baseclass_UID::Owner UID::Owner 0x10 | mName String 0x20"
         " | mStartOffsetRange TRange<float> 0x0"
         " | mMoodOverrunAllowed ActingAccentPalette::EnumOverrun 0x0 | mDisableAct bool 0x0"
         " | mValidIntensityRange TRange<float> 0x0 | mSpilloutBufPostRange TRange<float> 0x0"
         " | mRandomChance float 0x0 | mTrackID int32 0x40 [Body=1,Face=2,Head 1=3,Head 2=4]"
         " | mResourcePtrs DCArray<ActingResource * __ptr64> 0x21 | mGroupMembershipUID int32 0x20"
         " | mFlags Flags 0x20 | mVersion int32 0x20 | ops 74,75,13"},
        {"ActingPaletteGroup",
         "0x0 - | Baseclass_UID::Owner UID::Owner 0x10 | mName String 0x20"
         " | mIdle AnimOrChore 0x0 | mTalkingIdle AnimOrChore 0x20"
         " | mMumbleMouth AnimOrChore 0x20 | mWeight float 0x20"
         " | mTransitionIn AnimOrChore 0x20 | mTransitionOut AnimOrChore 0x20"
         " | mTransitions List<ActingPaletteGroup::ActingPaletteTransition> 0x20"
         " | mIdleTransitionTimeOverride float 0x0"
         " | mhIdleTransitionMap Handle<TransitionMap> 0x0"
         " | mIdleTransitionKind ActingPaletteGroup::EnumIdleTransition 0x0"
         " | mRandomAutoMin float 0x0 | mRandomAutoMax float 0x0 | ops 74"},
        {"ActingPaletteClass",
         "0x0 - | Baseclass_UID::Generator UID::Generator 0x10"
         " | Baseclass_UID::Owner UID::Owner 0x10"
         " | Baseclass_ActingOverridablePropOwner ActingOverridablePropOwner 0x10"
         " | mName String 0x20 | mPalettePtrs DCArray<Ptr<ActingPalette> > 0x21"
         " | mAccentPalettePtrs DCArray<Ptr<ActingAccentPalette> > 0x21"
         " | mPaletteGroupPtrs DCArray<Ptr<ActingPaletteGroup> > 0x21"
         " | mAlternateNames DCArray<String> 0x0 | mDefaultPaletteGroupID int32 0x20"
         " | mFlags Flags 0x20 | mInstantChange bool 0x20 | ops 13,74,75"},
        {"StyleGuide",
         "0x0 style | Baseclass_UID::Generator UID::Generator 0x10"
         " | Baseclass_ActingOverridablePropOwner ActingOverridablePropOwner 0x10"
         " | mDefPaletteClassID int32 0x0 | mbGeneratesLookAts bool 0x0"
         " | mPaletteClassPtrs DCArray<Ptr<ActingPaletteClass> > 0x1 | mFlags Flags 0x0"
         " | mPaletteClasses DCArray<ActingPaletteClass> 0x20 | mDefPaletteClassIndex int32 0x20"
         " | ops 13,74,75"},
        {"CorrespondencePoint",
         "0x0 -"
         " | mFlags Flags 0x40000 [Left Foot Down=2,Right Foot Down=4,Force End=8,Start Position Lerp=16,End Position Lerp=32]"
         " | mEaseOutStartFlags Flags 0x40000 [Ease Out A Open=1,Ease Out B Open=2,Ease Out C Open=4,Ease Out D Open=8,Ease Out E Open=16,Ease Out F Open=32,Ease Out G Open=64,Ease Out H Open=128,Ease Out I Open=256,Ease Out J Open=512,Ease Out K Open=1024,Ease Out L Open=2048,Ease Out M Open=4096,Ease Out N Open=8192,Ease Out O Open=16384,Ease Out P Open=32768]"
         " | mEaseOutEndFlags Flags 0x40000 [Ease Out A Close=1,Ease Out B Close=2,Ease Out C Close=4,Ease Out D Close=8,Ease Out E Close=16,Ease Out F Close=32,Ease Out G Close=64,Ease Out H Close=128,Ease Out I Close=256,Ease Out J Close=512,Ease Out K Close=1024,Ease Out L Close=2048,Ease Out M Close=4096,Ease Out N Close=8192,Ease Out O Close=16384,Ease Out P Close=32768]"
         " | mEaseInStartFlags Flags 0x40000 [Ease In A Open=1,Ease In B Open=2,Ease In C Open=4,Ease In D Open=8,Ease In E Open=16,Ease In F Open=32,Ease In G Open=64,Ease In H Open=128,Ease In I Open=256,Ease In J Open=512,Ease In K Open=1024,Ease In L Open=2048,Ease In M Open=4096,Ease In N Open=8192,Ease In O Open=16384,Ease In P Open=32768]"
         " | mEaseInEndFlags Flags 0x40000 [Ease In A Close=1,Ease In B Close=2,Ease In C Close=4,Ease In D Close=8,Ease In E Close=16,Ease In F Close=32,Ease In G Close=64,Ease In H Close=128,Ease In I Close=256,Ease In J Close=512,Ease In K Close=1024,Ease In L Close=2048,Ease In M Close=4096,Ease In N Close=8192,Ease In O Close=16384,Ease In P Close=32768]"
         " | mSteeringFlags Flags 0x40000 [Manual Steering On=1,Manual Steering Off=2]"
         " | mTransitionFlags Flags 0x40000 [Transition Window Open=1,Transition Window Closed=2]"
         " | mfTime float 0x0 | mComment String 0x0 | ops"},
        {"ChoreInst", "0x0 - | ops"},
        {"Style", "0x0 - | ops"},
    };
    // Two the catalogues do not list: built by their getters here.
    GetMetaClassDescription<PlaybackController>();
    // The loop's fallback, FindByTypeSymbol, needs a description that has already been built.
    // Style has no catalogue entry to build it on demand, so without this call its row would
    // depend on some earlier test having asked for the type. The returned pointer is not needed;
    // the call is made for its effect.
    GetMetaClassDescription<Style>();
    // A row that fails does not stop those after it. Each failure prints row.mType, because the
    // source position in the report is the same for every row and would not tell which type went
    // wrong.
    for (const ShapeRow& row : rows) {
        // Built on first use by its getter, which the areas' catalogues reach.
        const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry(row.mType);
        // Two ways to a description. With a catalogue entry the getter is called, which builds the
        // description if this is the first request. Without one the clean name is turned into a
        // Symbol and looked up among the descriptions already known; PlaybackController and Style
        // go this way. The catalogue is asked first so that a row does not rest on another row or
        // test having built its type.
        const MetaClassDescription* d =
            entry ? entry->mGetter() : MetaClassDescription::FindByTypeSymbol(Symbol(row.mType));
        // EXPECT and not ASSERT: a missing type is reported and the loop goes on, so one run lists
        // the types that are missing along with those that differ. Null here means that the name
        // has neither a catalogue entry nor a built description, for example because the row's
        // name is misspelled.
        EXPECT_NE(d, nullptr) << row.mType;
        // The check above does not leave the loop when it fails, so without this test a missing
        // type would pass null on to golden::Shape.
        if (d) {
            // On a mismatch both lines are printed with the type's name. Read them part by part
            // between the bars, from the left: one member inserted early moves all that follow, so
            // the first difference is the one to look into. Names are compared letter by letter as
            // the descriptions hold them, eMeshRender_Wirefame included, so tidying a spelling in
            // the row alone fails it.
            EXPECT_EQ(golden::Shape(d, true), row.mShape) << row.mType;
        }
    }
}

// An agent is made and freed by the agent code alone: through its
// description nothing is made, and Delete, Destroy, Construct and
// CopyConstruct leave the memory they are given as it was.
TEST_F(AgentWalkShapes, AgentTypeFunctionsNeverMakeCopyOrFreeAnAgent) {
    // The lookup is the same as in the table test and is repeated here, not shared, so that this
    // test also works when it is run alone. Nothing has to be built beforehand as long as the
    // catalogue lists the type.
    const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry("Agent");
    const MetaClassDescription* d =
        entry ? entry->mGetter() : MetaClassDescription::FindByTypeSymbol(Symbol("Agent"));
    // ASSERT this time: everything below calls through this pointer, so going on with null would
    // bring down the whole test program instead of failing one test.
    ASSERT_NE(d, nullptr);
    // Code that creates objects through a description must allow for null from New, or treat this
    // type apart, before it constructs in or uses the result. The HandleLock description behaves
    // otherwise: in HandleLockMovesOneLock its New hands out memory that is then filled and given
    // back through Delete.
    EXPECT_EQ(d->New(), nullptr);
    // Raw bytes on the stack, with no Agent ever built in them. Passing them in works only because
    // the four functions do nothing: a Destroy that did its usual work would take the pattern
    // bytes for members, and a Delete that did so would try to free stack memory.
    alignas(16) unsigned char block[512];
    alignas(16) unsigned char source[512];
    // The two fills are bitwise opposites: 0xA5 is 10100101 and 0x5A is 01011010. Each byte of
    // source therefore differs from its counterpart in block, so even one copied byte shows.
    // Neither value is zero, so clearing the block would show as well.
    std::memset(block, 0xA5, sizeof block);
    std::memset(source, 0x5A, sizeof source);
    // The four calls share one block, with no check in between. Delete can come first only because
    // it leaves the memory alone; after a Delete that freed it, the block could not be handed to
    // the other three.
    d->Delete(block);
    d->Destroy(block);
    // A caller that constructs in place through the description is left with the bytes it brought,
    // 0xA5 here, and must not take the memory for an Agent.
    d->Construct(block);
    // Of the four calls only this one takes a second address. If it copied, 0x5A bytes would stand
    // in block and the loop below would stop at the first of them.
    d->CopyConstruct(block, source);
    // Goes through all 512 bytes, so a write near the end counts as much as one at the start.
    // ASSERT leaves the test at the first changed byte, which gives one failure instead of up to
    // 512. A failure shows that the memory was written but not which of the four calls wrote it;
    // to find out, run the same loop after each call.
    for (unsigned char byte : block)
        ASSERT_EQ(byte, 0xA5);
}

}  // namespace agentwalkshapes_test
