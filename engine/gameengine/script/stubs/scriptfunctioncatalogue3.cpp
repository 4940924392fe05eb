// The catalogue of published script function names, lists 31 to 48 (one of
// four files, by list number): every name the engine publishes that the
// script area does not build itself. Each is there from the first state on,
// bound to a stub that logs "not implemented: <name>" once and returns nothing,
// until the area that builds the function binds it to the name
// (ScriptFunctionLists::Bind), as every area does at the engine's start. A list
// the script area builds whole has no entry here, and one it builds in part
// names only the rest.

#include "gameengine/script/stubs/scriptfunctionstubs.h"

// 31. Subtitles.
QV_SCRIPT_FUNCTION_STUBS(Subtitles, "AdvanceActiveSubtitles", "SubtitleAdvanceToEnd",
                         "SubtitleBindDisplayAgent", "SubtitleGetAgentName", "SubtitleGetContribution",
                         "SubtitleGetController", "SubtitleGetDlgInstanceID", "SubtitleGetLangResID",
                         "SubtitleGetLength", "SubtitleGetPrefix", "SubtitleGetText",
                         "SubtitleGetTextComments", "SubtitleSetBeginSequenceCallback",
                         "SubtitleSetCreateCallback", "SubtitleSetDestroyCallback",
                         "SubtitleSetEndSequenceCallback", "SubtitleUnbindDisplayAgent")

// 32. Containers.
QV_SCRIPT_FUNCTION_STUBS(Containers, "ContainerClear", "ContainerGetElement", "ContainerGetElementName",
                         "ContainerGetNumElements", "ContainerInsertElement", "ContainerRemoveElement",
                         "ContainerSetElement")

// 33. Meshes.
QV_SCRIPT_FUNCTION_STUBS(Meshes, "MeshGetAlphaMode", "MeshGetDiffuseTexture", "MeshGetGlobalLODScale",
                         "MeshGetMaterials", "MeshGetVertCount", "MeshSetAlphaMode", "MeshSetDiffuseTexture",
                         "MeshSetGlobalLODScale")

// 34. Game logic.
QV_SCRIPT_FUNCTION_STUBS(GameLogic, "GameLogicClear", "GameLogicGet", "GameLogicSet", "GameLogicSetAgent",
                         "GameLogicSetChangedCallback")

// 35. Rules.
QV_SCRIPT_FUNCTION_STUBS(Rules, "RuleExecute", "RuleGetActions", "RuleGetConditions", "RuleGetElse",
                         "RulePerformActions", "RuleTestCondition", "RulesAddAgentSelectionFilter",
                         "RulesEdit", "RulesExecute", "RulesSetActive")

// 36. Path agents.
QV_SCRIPT_FUNCTION_STUBS(PathAgents, "PathAgentDoesPathReachDestination", "PathAgentFaceAgent",
                         "PathAgentFaceCamera", "PathAgentFacePos", "PathAgentGetPathDistanceRemaining",
                         "PathAgentGetSpeedScale", "PathAgentGetUsePosition", "PathAgentGetWalkBoxes",
                         "PathAgentIsBlocked", "PathAgentIsPathing", "PathAgentMatchAgent",
                         "PathAgentSamplePath", "PathAgentSetMaxPathLength", "PathAgentSetSpeedScale",
                         "PathAgentStop", "PathAgentTo", "PathAgentToAndWait", "PathAgentWait")

// 37. Photos and textures.
QV_SCRIPT_FUNCTION_STUBS(PhotosTextures, "Photo_CapturePhoto", "Photo_GetPhotoTexture", "Photo_IsPhotoReady",
                         "Photo_IsSlotUsed", "Photo_LoadPhotos", "Photo_SavePhotos", "TextureGetMipMapping",
                         "TextureGetPixel", "TextureGetVisibleRectangle", "TextureSetFiltering",
                         "TextureTestCollision", "TextureTestCollision2")

// 38. Debugging and memory.
QV_SCRIPT_FUNCTION_STUBS(DebugMemory, "BreakIntoDebugger", "DebugPrintLuaMemoryStats", "DisableStats",
                         "Trace", "TrackK7Object", "ValidateMemory")

// 39. SQL.
QV_SCRIPT_FUNCTION_STUBS(SQL, "SQLConnect", "SQLDisconnect", "SQLSetLanguage", "SQLSetProjectName")

// 40. Math, quaternions and vectors.
QV_SCRIPT_FUNCTION_STUBS(Math, "MathDoRayAndPlaneIntersect", "MathGetEulars", "MathPointLineDistance",
                         "MathRayAgentIntersect", "MathRayPlaneIntersect", "MathRaySceneIntersect",
                         "MathRotateAroundAxis", "Quaternion", "QuaternionComposite", "QuaternionGetEuler",
                         "QuaternionGetForward", "QuaternionSlerp", "Vector", "VectorAdd", "VectorAddInPlace",
                         "VectorClamp", "VectorClampInPlace", "VectorCompare", "VectorCross",
                         "VectorCrossInPlace", "VectorDistance", "VectorDistanceSq", "VectorDot",
                         "VectorGetPitchDelta", "VectorGetRollDelta", "VectorGetYawDelta", "VectorIsFinite",
                         "VectorLength", "VectorLengthSq", "VectorNegate", "VectorNegateInPlace",
                         "VectorNormalize", "VectorNormalizeInPlace", "VectorProject", "VectorScale",
                         "VectorScaleInPlace", "VectorSet", "VectorSetLength", "VectorSetLengthInPlace",
                         "VectorSubtract", "VectorSubtractInPlace")

// 41. Installation.
QV_SCRIPT_FUNCTION_STUBS(Installation, "InstallGetLanguage", "InstallGetManual", "InstallGetPath",
                         "InstallGetReadme", "InstallGetUninstaller")

// 42. Engine callbacks and version.
QV_SCRIPT_FUNCTION_STUBS(EngineCallbacks, "EngineAddOnAgentSetupCallback", "EngineFlushCache",
                         "EngineGetFrameNumber", "EngineGetVersion", "EngineRemoveOnAgentSetupCallback")

// 43. Physics movement.
QV_SCRIPT_FUNCTION_STUBS(Physics, "PhysicsEnableCollision", "PhysicsGetMovingAgentPos", "PhysicsMoveAgent",
                         "PhysicsMoveAgentThroughBySpeed", "PhysicsMoveAgentThroughByTime",
                         "PhysicsMoveAgentToBySpeed", "PhysicsMoveAgentToByTime", "PhysicsRegisterCollision",
                         "PhysicsSetDoneMovingCallback", "PhysicsStopAllMovingAgents",
                         "PhysicsStopMovingAgent")

// 44. Platform services.
QV_SCRIPT_FUNCTION_STUBS(
    Platform, "DbgPlatformForceGPUQuality", "GetGenericTextBoxResults", "GetPasswordBoxResults", "IsChromeOS",
    "IsGenericTextBoxFinished", "IsPasswordBoxFinished", "IsPasswordBoxSupported", "IsRunningFromPack",
    "PlatformCanOpenURL", "PlatformChunkCheckETA", "PlatformChunkCheckProgress", "PlatformChunkGetNumber",
    "PlatformChunkPrioritize", "PlatformChunkSetSpeed", "PlatformEnableExternalScreenCutoff",
    "PlatformFlushStats", "PlatformGetAchievements", "PlatformGetBuildVersion", "PlatformGetDeviceModel",
    "PlatformGetDeviceName", "PlatformGetDeviceType", "PlatformGetFreeDiskSpace", "PlatformGetFriends",
    "PlatformGetGPUDescription", "PlatformGetGPUDeviceID", "PlatformGetGPUMemory",
    "PlatformGetGPUMemoryQuality", "PlatformGetGPUQuality", "PlatformGetIOSDeviceType",
    "PlatformGetLaunchURL", "PlatformGetMachineID", "PlatformGetOsString", "PlatformGetRegion",
    "PlatformGetShowNetworkDisconnectMessage", "PlatformGetStat", "PlatformGetStatsByRank",
    "PlatformGetStatsByXUID", "PlatformGetStatsByXUIDList", "PlatformGetTextureFormat", "PlatformGetUserID",
    "PlatformGetUserName", "PlatformGlobalData_Get", "PlatformGlobalData_Set", "PlatformHasGooglePlayGames",
    "PlatformHideActivityIndicator", "PlatformHideKeyboard", "PlatformIsAgeRestricted",
    "PlatformIsConnectedToInternet", "PlatformIsDiscBootGame", "PlatformIsDocked",
    "PlatformIsSystemUpdateRequired", "PlatformIsTitleUpdateRequired", "PlatformIsUserSignedIn",
    "PlatformIsUserSpaceAvailable", "PlatformLaunchProcess", "PlatformMountExternalUserSpace",
    "PlatformOpenAccountPickerUI", "PlatformOpenAchievementUI", "PlatformOpenAchivementUI",
    "PlatformOpenHelpUI", "PlatformOpenStore", "PlatformOpenURL", "PlatformPlayerSessionEnd",
    "PlatformPlayerSessionPause", "PlatformPlayerSessionResume", "PlatformPlayerSessionStart",
    "PlatformRatingEventNotify", "PlatformRatingSetParameters", "PlatformRatingSetStrings",
    "PlatformRegisterNotification", "PlatformReportEpisodesCompleted", "PlatformReportIncrementChoiceMade",
    "PlatformReportIncrementTimesDied", "PlatformReportProgress", "PlatformRequestExternalUserResource",
    "PlatformRequestSignIn", "PlatformResetStatsAndAchievements", "PlatformSetDockedStateCallback",
    "PlatformSetExternalScreenCutoff", "PlatformSetShowNetworkDisconnectMessage", "PlatformSetStat",
    "PlatformSetUserContext", "PlatformShowActivityIndicator", "PlatformShowKeyboard",
    "PlatformSonyShowStoreIcon", "PlatformStartVideoRecording", "PlatformSupportsHLSVideo",
    "PlatformUnlockAchievement", "PlatformUpdateActivityIndicator", "PlatformUpdateNotification",
    "PlatformUpdateStats", "PlatformVideoRecordingReady", "PlatformXBOneEnableKinect", "ShowGamerCardUI",
    "ShowGenericTextBox", "ShowPasswordBox", "StartExternalPlatforms", "pgdg", "pgds")

// 45. Localization.
QV_SCRIPT_FUNCTION_STUBS(Localization, "LocalizationClearAll", "LocalizationGetAll",
                         "LocalizationGetAllInstalledLanguages", "LocalizationGetAudioResourceSetName",
                         "LocalizationGetAudioSyncFSLocation", "LocalizationGetAudioSyncFSLocations",
                         "LocalizationGetAudioVersionNumber", "LocalizationGetDisplayText",
                         "LocalizationGetDownloadableLanguages", "LocalizationGetEnabled",
                         "LocalizationGetFlags", "LocalizationGetLanguageStringName",
                         "LocalizationGetScriptedProperties", "LocalizationGetSubgroupResourceSetName",
                         "LocalizationGetSyncFSLocation", "LocalizationGetTextVersionNumber",
                         "LocalizationIsBidirectional", "LocalizationSetEnabled", "LocalizationSetInstalled",
                         "LocalizationUpdateLanguages")

// 46. Save and load.
QV_SCRIPT_FUNCTION_STUBS(SaveLoad, "CacheSaveGameImage", "DbgListSaveData", "GetSaveGameImage", "IsSaving",
                         "LoadGame", "NewGame", "ResetGame", "SaveGame", "SaveGameIncremental",
                         "SaveGameToBundle", "SaveLoadClearRuntimeProperties", "SaveLoadCreateBanner",
                         "SaveLoadGetRuntimeProperties", "SaveLoadGetSystemWriteOpUnderwayMessage",
                         "SaveLoadHasAvailableSpace", "SaveLoadPostSave", "SaveLoadPreSave",
                         "SaveLoadRemoveUserFiles", "SaveLoadSetSaveDisplayName", "SetSaveFinishedCallback",
                         "SetSaveIndicatorColors", "SetupSaveIndicatorDisplay", "SetupSaveIndicatorFlipBook",
                         "SetupSaveIndicatorSpinner")

// 47. Bundles.
QV_SCRIPT_FUNCTION_STUBS(Bundles, "BundleCreateResource", "BundleGetResource", "BundleGetResources",
                         "BundleRemoveResource")

// 48. Dialog graphs.
QV_SCRIPT_FUNCTION_STUBS(
    DialogGraphs, "DlgAddCallbackChoicesAvailable", "DlgAddCallbackChoicesChanged",
    "DlgAddCallbackDialogBegin", "DlgAddCallbackDialogEnd", "DlgAddExchangeText", "DlgAddNode",
    "DlgChoiceLeadsToUnplayedNode", "DlgChoicesGetDisplayProps", "DlgClearExchangeChoreAgentRemap",
    "DlgClearNodeCallbacks", "DlgClearRuntimeState", "DlgCollectAllNodesInChain", "DlgCollectNodesOfType",
    "DlgEnable20System", "DlgEvaluateGetNextChore", "DlgEvaluateToNode", "DlgEvaluateToNodeMultiType",
    "DlgExchangeGetChore", "DlgFindAliases", "DlgFindNode", "DlgForceSequenceNodeConditional",
    "DlgGetActorAgentNames", "DlgGetChainHeadNodes", "DlgGetChoices", "DlgGetCurPlaybackController",
    "DlgGetCurrentDialog", "DlgGetCurrentNode", "DlgGetExchangeNodeSpeakerNames",
    "DlgGetExchangeNodeSpeakers", "DlgGetExchangeNodeText", "DlgGetExchangeNodeTextIDs", "DlgGetFolderNames",
    "DlgGetJumpBehavior", "DlgGetNodeName", "DlgGetObjUserPropsValue", "DlgGetSequenceNodeData",
    "DlgGetTextNodeText", "DlgGetTimeCondition", "DlgGetUserTable", "DlgGetVisibilityConditions",
    "DlgInsertNode", "DlgIs20SystemEnabled", "DlgIsObjVisible", "DlgIsRunning", "DlgNodeGetChildNodes",
    "DlgNodeGetJumpTarget", "DlgNodeGetNextNode", "DlgNodeGetParentNode", "DlgNodeGetPrevNode",
    "DlgNodeLogicGetRule", "DlgNodeSetBoolRuleVisibility", "DlgNodeSetFloatRuleVisibility",
    "DlgNodeSetIntRuleVisibility", "DlgNodeSetScriptRuleVisibility", "DlgObjectLeadsToUnplayedNode",
    "DlgObjectPropsGetProductionProps", "DlgObjectPropsGetToolProps", "DlgObjectPropsGetUserProps",
    "DlgPause", "DlgPreSelectChoice", "DlgPreload", "DlgPreloadAll", "DlgResetConditionNodeElements",
    "DlgResetSequenceNodeElements", "DlgResume", "DlgRun", "DlgRunAndWait", "DlgSelectChoice",
    "DlgSetBehaviorAllowEndlessLangAliasChain", "DlgSetBoolRuleCondition", "DlgSetCallbackNodeBegin",
    "DlgSetCallbackNodeEnd", "DlgSetChore", "DlgSetConditionNodeConditionalData",
    "DlgSetExchangeChoreAgentRemap", "DlgSetJumpData", "DlgSetNodeIdle", "DlgSetNodeName",
    "DlgSetObjUserPropsValue", "DlgSetScriptNodeBlockingDefault", "DlgSetScriptText",
    "DlgSetSequenceNodeConditionalData", "DlgSetSequenceNodeData", "DlgSetTimeCondition", "DlgSetTrace",
    "DlgStartGetOutputIndex", "DlgStop", "DlgStopAfterNodeCompletes", "DlgTextNodeSetText",
    "DlgUserPropIsLocal", "DlgWait")
