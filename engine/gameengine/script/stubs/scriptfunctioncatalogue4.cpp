// The catalogue of published script function names, lists 49 to 64 (one of
// four files, by list number): every name the engine publishes that the
// script area does not build itself. Each is there from the first state on,
// bound to a stub that logs "not implemented: <name>" once and returns nothing,
// until the area that builds the function binds it to the name
// (ScriptFunctionLists::Bind), as every area does at the engine's start. A list
// the script area builds whole has no entry here, and one it builds in part
// names only the rest.

#include "gameengine/script/stubs/scriptfunctionstubs.h"

// 49. Idle slot defaults.
QV_SCRIPT_FUNCTION_STUBS(IdleSlots, "IdleGetSlotDefaults", "IdleSetSlotDefaultsBasePriority",
                         "IdleSetSlotDefaultsFriendlyName", "IdleSetSlotDefaultsTransitionStyle",
                         "IdleSetSlotDefaultsTransitionTime")

// 52. Streaming install.
QV_SCRIPT_FUNCTION_STUBS(StreamingInstall, "StreamingInstall_UpdateResourceSets")

// 53. Particle emitters.
QV_SCRIPT_FUNCTION_STUBS(ParticleEmitters, "ParticleEmitterGetAndResetSpawnCounter",
                         "ParticleEmitterGetCount")

// 54. Network API and cloud.
QV_SCRIPT_FUNCTION_STUBS(NetworkAPI, "DbgListCloudData", "GameAnalytics_SendEventImmediately",
                         "NetworkAPIAddCredential", "NetworkAPIClearCredential", "NetworkAPICloudCancelAll",
                         "NetworkAPICloudCheckLocalSize", "NetworkAPICloudGetPatchPath",
                         "NetworkAPICloudMountAllContent", "NetworkAPICloudMountContent",
                         "NetworkAPICloudSyncContent", "NetworkAPICloudSyncProcessLocation",
                         "NetworkAPICloudSyncResolveLocationConflict", "NetworkAPICloudSyncUserData",
                         "NetworkAPIGetCredential", "NetworkAPIGetCredentialList",
                         "NetworkAPIGetQVGAccountURLToken", "NetworkAPILoadCredentials",
                         "NetworkAPIPerformServicesGetRequest", "NetworkAPISetCustomerCohort",
                         "NetworkAPIUpdateCredential", "NetworkAPIUploadCredentials",
                         "NetworkAPIWriteCredentials", "NetworkCloudErase", "NetworkResourceUploadJSON")

// 55. Meta-described objects.
QV_SCRIPT_FUNCTION_STUBS(MetaObjects, "MetaDescribedObjectGetMember", "MetaDescribedObjectSetMember")

// 56. Overlay.
QV_SCRIPT_FUNCTION_STUBS(Overlay, "OverlayBump", "OverlayBumpOnHitch", "OverlayIsLoadingScreenShowing",
                         "OverlayIsShowing", "OverlaySetText", "OverlayShow", "OverlayShowLoadingScreen")

// 57. Profiler.
QV_SCRIPT_FUNCTION_STUBS(Profiler, "ProfilerToggleDisplay", "ProfilerTogglePause")

// 58. Effects.
QV_SCRIPT_FUNCTION_STUBS(Effects, "EffectDevResetEffect", "EffectDevSetFeature", "EffectDevToggleFeature",
                         "EffectEnableDevFeatures", "EffectGetDevFeatures", "EffectGetPendingCount",
                         "EffectHasDeveloperOptions")

// 59. Materials.
QV_SCRIPT_FUNCTION_STUBS(Materials, "MaterialGetCrcs")

// 60. Facebook.
QV_SCRIPT_FUNCTION_STUBS(Facebook, "FacebookEnabled", "FacebookGetAccessToken", "FacebookRequestAccessToken",
                         "FacebookSetAppId", "FacebookSetPermissions")

// 61. Sync file system.
QV_SCRIPT_FUNCTION_STUBS(SyncFs, "SyncFsAsync", "SyncFsCancel", "SyncFsErase", "SyncFsLoad",
                         "SyncFsRefreshAsync", "SyncFsSize")

// 62. HTTP and downloads.
QV_SCRIPT_FUNCTION_STUBS(Http, "DownloadDocumentRetrieve", "DownloadDocumentsFromServer",
                         "GetQuorvaneApplicationID", "HttpDeleteAndWait", "HttpDeleteAsync", "HttpGetAndWait",
                         "HttpGetAsync", "HttpGetLastError", "HttpParseJson", "HttpPostAndWait",
                         "HttpPostAsync", "HttpSignedGetAndWait", "HttpSignedGetAsync",
                         "HttpSignedPostAndWait", "HttpSignedPostAsync", "HttpToJson",
                         "SaveDownloadedDocumentAsPropertySet", "SerializeDownloadedObject",
                         "UploadCachedObjectToServer", "UploadPendingObjectsToServer")

// 63. Network voting.
QV_SCRIPT_FUNCTION_STUBS(NetworkVoting, "QuorNetConnect", "QuorNetDisconnect", "QuorNetEndVotingSession",
                         "QuorNetGetWebClientList", "QuorNetGetWebClientVotingResults", "QuorNetInEpisode",
                         "QuorNetIsConnected", "QuorNetIsVoting", "QuorNetPostBallot", "QuorNetPostEpisode",
                         "QuorNetSetPauseState")

// 64. Platform users, storage, achievements and stats.
QV_SCRIPT_FUNCTION_STUBS(PlatformUsers, "GameRelaunched", "GetAchievements", "GetConnectionStatus",
                         "GetCurrentUserXUID", "GetFriends", "GetPrefsLoaded", "GetProfile", "GetStats",
                         "GetStatsMeta", "InputEnableJoystick", "InputIsJoystickEnabled",
                         "InputSetCursorLimits", "InputSetJoystickDeadzone", "IsSaveGameCorrupt",
                         "IsStorageSelected", "IsSystemUIShowing", "IsUserOnline", "IsUserSignedIn",
                         "SetContentName", "SetContentSize", "SetMessagesWhileLoading", "SetNotifyPositionUI",
                         "SetRichPresenceGameState", "ShowAchievementsUI", "ShowMarketplaceUI",
                         "ShowSignInUI", "ShowStorageDeviceSelectionUI", "ShowSystemMessageUI",
                         "StartPlayingGame", "StopPlayingGame", "StorageDeviceErrorOnRemoval",
                         "UpdateAchievementsAndWait", "UpdateFriendsAndWait", "UpdateProfileAndWait",
                         "UpdateStatInt64", "UpdateStatsAndWait", "WriteAchievement", "WriteGamerPicture")
