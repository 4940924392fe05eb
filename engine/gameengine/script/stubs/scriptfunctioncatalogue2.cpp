// The catalogue of published script function names, lists 17 to 30 (one of
// four files, by list number): every name the engine publishes that the
// script area does not build itself. Each is there from the first state on,
// bound to a stub that logs "not implemented: <name>" once and returns nothing,
// until the area that builds the function binds it to the name
// (ScriptFunctionLists::Bind), as every area does at the engine's start. A list
// the script area builds whole has no entry here, and one it builds in part
// names only the rest.

#include "gameengine/script/stubs/scriptfunctionstubs.h"

// 17. Playback controllers.
QV_SCRIPT_FUNCTION_STUBS(Controllers, "ControllerDisableTimeSync", "ControllerDrift", "ControllerFadeIn",
                         "ControllerFadeOut", "ControllerFadeTo", "ControllerFind", "ControllerGetChore",
                         "ControllerGetContribution", "ControllerGetLength", "ControllerGetParent",
                         "ControllerGetPriority", "ControllerGetTime", "ControllerGetTimeScale",
                         "ControllerIsPaused", "ControllerIsPlaying", "ControllerKill", "ControllerPause",
                         "ControllerPlay", "ControllerSetAmbient", "ControllerSetBeginPause",
                         "ControllerSetContribution", "ControllerSetEndPause", "ControllerSetLanguage",
                         "ControllerSetLength", "ControllerSetLooping", "ControllerSetMirrored",
                         "ControllerSetMusic", "ControllerSetName", "ControllerSetPriority",
                         "ControllerSetScene", "ControllerSetSoundVolume", "ControllerSetTime",
                         "ControllerSetTimePercent", "ControllerSetTimeScale", "ControllerSetVoice",
                         "ControllerSetVolume", "ControllerStop", "ControllerWait")

// 18. Property sets.
QV_SCRIPT_FUNCTION_STUBS(PropertySets, "PropertyAddGlobal", "PropertyAddKeyCallback",
                         "PropertyAddMultiKeyCallback", "PropertyClearGlobals", "PropertyClearKeyCallbacks",
                         "PropertyClearKeys", "PropertyCreate", "PropertyDontSaveInSaveGames",
                         "PropertyExists", "PropertyGet", "PropertyGetGlobals", "PropertyGetKeyPropertySet",
                         "PropertyGetKeyType", "PropertyGetKeys", "PropertyGetValuePropertySet",
                         "PropertyHasGlobal", "PropertyHasKeyCallback", "PropertyImportKeyValues",
                         "PropertyImportLocalKeyValues", "PropertyIsContainer", "PropertyIsLocal",
                         "PropertyKeys", "PropertyMakeLocal", "PropertyMoveGlobalToFront", "PropertyNumKeys",
                         "PropertyRemove", "PropertyRemoveGlobal", "PropertyRemoveKeyCallback",
                         "PropertyRemoveMultiKeyCallback", "PropertySet", "PropertySetIsRuntime",
                         "PropertySetModified")

// 19. Resources: the application binds SavePrefs.
QV_SCRIPT_FUNCTION_REST_STUBS(Resources, "SavePrefs")

// 22. Rollovers.
QV_SCRIPT_FUNCTION_STUBS(Rollovers, "RolloverEnableRolloverMesh", "RolloverEnableTextBackgroundColor",
                         "RolloverEnableTextColor", "RolloverGetText", "RolloverResetStatus",
                         "RolloverSetRolledOffCallback", "RolloverSetRolledOnCallback")

// 23. Scenes.
QV_SCRIPT_FUNCTION_STUBS(Scenes, "DbgSceneDumpLightInfo", "SceneAdd", "SceneAddAgent",
                         "SceneAddOnCameraChangeCallback", "SceneAddReference", "SceneAddWithOptions",
                         "SceneCallOnAgentSetupCallbacks", "SceneCaptureAgentInfo", "SceneDeleteAgent",
                         "SceneFind", "SceneGetActiveSceneNames", "SceneGetAgentAttachAgent",
                         "SceneGetAgentNames", "SceneGetAgentPriority", "SceneGetAgentScenePropNames",
                         "SceneGetAgentSceneProps", "SceneGetAgents", "SceneGetBottomScene", "SceneGetCamera",
                         "SceneGetPreloadVram", "SceneGetPreloadVramCombo", "SceneGetReferencedScene",
                         "SceneGetSceneAgent", "SceneGetSceneCamera", "SceneGetSelectableAgents",
                         "SceneGetSelectableAgentsInCamera", "SceneHide", "SceneIsActive",
                         "SceneIsActiveByName", "SceneIsAsyncLoading", "SceneIsHidden", "SceneOpen",
                         "ScenePreload", "ScenePrepareToRender", "SceneRemove", "SceneRemoveAll",
                         "SceneRemoveAsync", "SceneRemoveOnCameraChangeCallback", "SceneRestoreAllAgents",
                         "SceneSetAgentPriorities", "SceneSetAgentStartPosition",
                         "SceneSetAgentStartQuaternion", "SceneSetAsyncAddSpeed", "SceneSetAsyncRemoveSpeed",
                         "SceneSetRenderPriority", "SceneSetSkipRenderResroucesDuringPreload",
                         "SceneSetWalkBoxes")

// 24. Lights and shaders.
QV_SCRIPT_FUNCTION_STUBS(LightsShaders, "DbgListShaders", "LightAddGroup", "LightRemoveGroup",
                         "ShaderAdjustAlphaBuffer", "ShaderGetAverageAlphaBuffer", "ShaderHideTexture",
                         "ShaderOverrideAllTextures", "ShaderOverrideAllToonOutlineColors",
                         "ShaderOverrideLightMapTexture", "ShaderOverrideLightMapTextures",
                         "ShaderOverrideLightMapTexturesInScene", "ShaderOverrideTexture",
                         "ShaderRestoreAllTextures", "ShaderRestoreAllTexturesFromTable",
                         "ShaderRestoreAllToonOutlineColorsFromTable", "ShaderSetAlphaBuffer",
                         "ShaderSetLightGroup", "ShaderSetMoveU", "ShaderSetMoveV", "ShaderSetRenderScale",
                         "ShaderSetRotate", "ShaderSetScaleU", "ShaderSetScaleV", "ShaderSetToonOutlineColor",
                         "ShaderSwapTexture")

// 25. Language database.
QV_SCRIPT_FUNCTION_STUBS(LanguageDatabase, "LangAdvanceCurrentLine", "LangGetCurLanguage",
                         "LangGetPrefixFromID", "LangGetTextFromID", "LangSetCurLanguage",
                         "LanguageDatabaseAdd", "LanguageGetCurLanguage", "LanguageGetDatabase",
                         "LanguageGetIDFromFile", "LanguageGetPrefixFromFile",
                         "LanguageGetRecordLipSyncIgnoreText", "LanguageGetResource",
                         "LanguageGetTextFromFile", "LanguageGetTextFromID", "LanguageSetAnimationFile",
                         "LanguageSetDatabase", "PhonemeTableAddAnimation")

// 26. Text.
QV_SCRIPT_FUNCTION_STUBS(Text, "TextAdvancePage", "TextCreatePlaybackController", "TextEnableBackground",
                         "TextGet", "TextGetBackgroundColor", "TextGetCurPage", "TextGetExtents",
                         "TextGetHeight", "TextGetLineHeight", "TextGetLines", "TextGetMinWidth",
                         "TextGetNumLines", "TextGetNumPages", "TextGetPageEnd", "TextGetPageStart",
                         "TextGetWidth", "TextRefreshRenderedText", "TextRenderEmptyChars", "TextSet",
                         "TextSetBackgroundColor", "TextSetColor", "TextSetCurPage", "TextSetFont",
                         "TextSetHorizAlign", "TextSetKerning", "TextSetMinWidth",
                         "TextSetPlaybackController", "TextSetScale", "TextSetVertAlign", "TextSetWidth")

// 28. Outliner.
QV_SCRIPT_FUNCTION_STUBS(Outliner, "OutlinerAddAgentScriptCommand", "OutlinerAddSceneScriptCommand")

// 29. Walk boxes.
QV_SCRIPT_FUNCTION_STUBS(WalkBoxes, "WalkBoxesDisableAreaAroundAgent", "WalkBoxesDisableTri",
                         "WalkBoxesEnableAll", "WalkBoxesEnableAreaAroundAgent", "WalkBoxesGetClickPos",
                         "WalkBoxesPosOnWalkBoxes", "WalkBoxesSetVertexPos", "WalkBoxesValidatePosition")

// 30. Rendering.
QV_SCRIPT_FUNCTION_STUBS(
    Rendering, "Render", "RenderAfterEffectsOnOff", "RenderBeginEffectPreloadRecording", "RenderDelay",
    "RenderEffectPreloadPackage", "RenderEffectPreloadRecordScene", "RenderEnable",
    "RenderEndEffectPreloadRecording", "RenderEnlighten", "RenderEnlightenTexture",
    "RenderForce_16_by_9_AspectRatio", "RenderFullscreenTexture", "RenderGetAntiAliasingEnabled",
    "RenderGetAntiAliasingType", "RenderGetAspectRatio", "RenderGetCurQualityLevel",
    "RenderGetDebugRenderEnabled", "RenderGetDebugRenderMode", "RenderGetDebugRenderModes",
    "RenderGetDecalVisibleDistance", "RenderGetDeviceResolution", "RenderGetDisplayResolutions",
    "RenderGetFeatureEnabled", "RenderGetFeatureSupported", "RenderGetFeatures", "RenderGetGamma",
    "RenderGetHDREnabled", "RenderGetIntensity", "RenderGetLightVisibilityThreshold",
    "RenderGetMidLevelIntensity", "RenderGetQualityForPlatform", "RenderGetQualityLevel",
    "RenderGetQualityLevels", "RenderGetScale", "RenderGetScaledVerticalResolution",
    "RenderGetScreenResolution", "RenderGetShadowVisibilityThreshold", "RenderGetVisibilityThreshold",
    "RenderIsRendering", "RenderLightmaps", "RenderPassDisable", "RenderPreloadShader", "RenderReset",
    "RenderSetAgentSelectableAE", "RenderSetAspectRatio", "RenderSetCurQualityLevel", "RenderSetDebugMode",
    "RenderSetDecalVisibleDistance", "RenderSetEffectPreloadAutoRecordingEnabled",
    "RenderSetEffectPreloadRecordingEnabled", "RenderSetFXShadowsRenderingQuality",
    "RenderSetFXToonRenderingQuality", "RenderSetFeatureEnabled", "RenderSetGamma",
    "RenderSetHDRColorBufferScale", "RenderSetHDRSurfaceFormat", "RenderSetIntensity",
    "RenderSetIphoneEmulation", "RenderSetLightVisibilityThreshold", "RenderSetMultithreadEnable",
    "RenderSetQualityForPlatform", "RenderSetQualityLevel", "RenderSetRebootTexture", "RenderSetScale",
    "RenderSetScaleForResolution", "RenderSetScreenSize", "RenderSetSelectDimAmountAE",
    "RenderSetShadowQuality", "RenderSetShadowVisibilityThreshold", "RenderSetTextureQuality",
    "RenderSetVisibilityThreshold", "RenderTargetDebugDump", "RenderToggleFeature",
    "RenderUseLightsRadiusForDistances", "ResetShaderEmulation", "ScreenShot", "TestResolution")
