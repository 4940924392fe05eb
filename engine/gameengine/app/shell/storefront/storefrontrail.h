// RailAchievementManager: the Rail adapter's achievements by name, its
// three events, the requested and reported achievement states and the two
// pending stores.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "platform/storefront/storefront.h"

class RailAchievementManager final : public storefront::EventHandler {
public:
    // Stored member by member (identifier, then both flags).
    struct Achievement {
        String mAchievementID;
        bool mbAchieved = false;        // as Rail reports it
        bool mbAchievedClient = false;  // what the game asked for last
    };

    explicit RailAchievementManager(storefront::EventClient& client) : mClient(client) {}

    // Asks for the player's achievements, then statistics; false when a
    // request was refused.
    bool RequestData() {
        if (mClient.AsyncRequestAchievement() != storefront::kEventResultOK) return false;
        return mClient.AsyncRequestStats() == storefront::kEventResultOK;
    }

    void OnEvent(int32_t eventId, const void*) override { OnRailEvent(eventId); }
    void OnRailEvent(int32_t eventId) {
        switch (eventId) {
            case storefront::kEventStatsReceived:
                mStatsReceived = true;
                break;
            case storefront::kEventAchievementsReceived:
                mAchievementsReceived = true;
                for (auto& [name, achievement] : mAchievements)
                    Refresh(achievement);
                break;
            // What was asked for is what Rail now holds.
            case storefront::kEventAchievementsStored:
                for (auto& [name, achievement] : mAchievements)
                    achievement.mbAchieved = achievement.mbAchievedClient;
                break;
            default:
                break;
        }
    }

    // A store Rail refuses stays pending for the next frame.
    void Flush() {
        if (mAchievementStorePending && mClient.AsyncStoreAchievement() == storefront::kEventResultOK)
            mAchievementStorePending = false;
        if (mStatsStorePending && mClient.AsyncStoreStats() == storefront::kEventResultOK)
            mStatsStorePending = false;
    }

    bool Apply(Achievement& achievement) {
        if (!mAchievementsReceived) return false;
        const int32_t result = achievement.mbAchievedClient
                                   ? mClient.MakeAchievement(achievement.mAchievementID.c_str())
                                   : mClient.CancelAchievement(achievement.mAchievementID.c_str());
        if (result != storefront::kEventResultOK) return false;
        mAchievementStorePending = true;
        return true;
    }

    Achievement& FindOrAdd(const String& name) {
        auto [it, added] = mAchievements.try_emplace(name);
        if (added) {
            it->second.mAchievementID = name;
            Refresh(it->second);
        }
        return it->second;
    }

    storefront::EventClient& mClient;
    bool mAchievementsReceived = false;
    bool mAchievementStorePending = false;
    bool mStatsReceived = false;
    bool mStatsStorePending = false;
    Map<String, Achievement> mAchievements;

private:
    void Refresh(Achievement& achievement) {
        if (mAchievementsReceived)
            mClient.HasAchieved(achievement.mAchievementID.c_str(), &achievement.mbAchieved);
    }
};

QV_META_TYPE_NAME(RailAchievementManager::Achievement, "struct RailAchievementManager::Achievement");
QV_META_DECLARE_TYPE(RailAchievementManager::Achievement);
QV_DECLARE_CONTAINER(Map<String, RailAchievementManager::Achievement>);
