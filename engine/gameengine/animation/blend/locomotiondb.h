// LocomotionDB: the locomotion database (resource "ldb"), the walk, run,
// start, stop and turn clips of a character with their measured motion, and
// the choice of a clip by category, distance and turn angle.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class MetaStream;

class LocomotionDB {
public:
    enum Category : int32_t {
        Category_None = -1,
        Category_Idle = 0,
        Category_Start = 1,
        Category_Move = 2,
        Category_Stop = 3,
        Category_Turn = 4,
        Category_TurnAndStart = 5,
        Category_MoveAndTurn = 6,
        Category_StopAndTurn = 7,
        Category_Unknown = 8,
        Category_Number = 9,
    };

    struct AnimationInfo {
        uint64_t mu64TimeStamp = 0;
        String mzName;
        int32_t meCategory = Category_Idle;
        float mfDuration = 0.0f;
        float mfStartSpeed = 0.0f;
        float mfEndSpeed = 0.0f;
        float mfTurnAngle = 0.0f;  // radians
        float mfMoveDistance = 0.0f;
        bool mbMoveStart = false;
        bool mbMoveStop = false;
        bool mbMove = false;
        bool mbTurnLeft = false;
        bool mbTurnRight = false;
        bool mbTurn = false;
    };

    // The preference naming the database.
    static constexpr const char* kPreferenceKey = "Locomotion DataBase";
    // Clips whose turn is this close to the wanted angle are candidates.
    static constexpr float kAngleTolerance = 0.43633232f;

    // The database the preferences name, once its resource is found. The
    // first call after start only arms the loader and answers nothing.
    // Specified with no engine user named.
    static Handle<LocomotionDB> GetDatabase();
    // Forgets that the loader was armed.
    // Test double's entry: the engine never calls this; tests start each case unarmed.
    static void ResetLoader();

    // A clip of the category (0 to 8) whose name starts with the prefix:
    // one of the fitting clips at random, else the closest one; null when
    // the category has none or is outside 0 to 8.
    // Specified with no engine user named.
    const AnimationInfo* FindAnimation(int32_t category, float distance, float angle,
                                       const String* prefix = nullptr) const;
    // Specified with no engine user named.
    void Clear();
    // The entries of a category (0 to 8) in name order, which decides ties;
    // entries of no category (None, Number or any other value) are listed
    // nowhere. Made from the entries as they are now, so a read, a copy or an
    // edit of the map never leaves a list pointing at entries that went.
    // Test double's entry: the engine never calls this; tests read the category lists.
    std::vector<const AnimationInfo*> GetCategoryList(int32_t category) const;

    // The only stored member: the database's description installs no
    // operation of its own, so the default serializer reads and writes it.
    Map<String, AnimationInfo> maAnimInfoList;
};

QV_META_TYPE_NAME(LocomotionDB, "class LocomotionDB");
QV_META_DECLARE_TYPE(LocomotionDB);
QV_META_TYPE_NAME(LocomotionDB::AnimationInfo, "struct LocomotionDB::AnimationInfo");
QV_META_DECLARE_TYPE(LocomotionDB::AnimationInfo);
QV_DECLARE_CONTAINER(Map<String, LocomotionDB::AnimationInfo>);
// The entry pointers the category lists hold: described bare, never stored.
QV_META_DECLARE_TYPE(LocomotionDB::AnimationInfo*);
QV_META_DECLARE_TYPE(const LocomotionDB::AnimationInfo*);
QV_DECLARE_CONTAINER(DCArray<LocomotionDB::AnimationInfo*>);
QV_DECLARE_CONTAINER(DCArray<const LocomotionDB::AnimationInfo*>);
