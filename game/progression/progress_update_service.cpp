/*
 * Turns finished levels and stages into cacheable backend requests and passes the answers on.
 * Backend answers and answers built on the device end in the same success method for their kind,
 * so listeners need not know which one they got. A success fires the public event first and then
 * the caller's callback; a failure reaches the callback alone. The callback slots are filled
 * before the request is built, because a missing cache service fails the report within the same
 * call.
 */
#include "progression/progress_update_service.hpp"

#include "backend/endpoints.hpp"
#include "backend/request_cache_service.hpp"
#include "foundation/service_container.hpp"
#include "track/coin_service.hpp"

#include <core/log.hpp>

namespace Vantorel {

using namespace Backend;

// Looked up on first use and again while the reference is empty, so the result can still be null
// and callers must check it.
Backend::RequestCacheService* ProgressUpdateService::cache() {
    if (!requestCacheService) requestCacheService.Reset(DependencyManager::Get<RequestCacheService>());
    return requestCacheService.Get();
}

std::int64_t ProgressUpdateService::currentBalance() {
    if (!coinService) coinService.Reset(DependencyManager::Get<CoinService>());
    return coinService ? coinService->currentCoinsAmount() : 0;
}

CompleteTrackLevelResponse ProgressUpdateService::DeviceAnswer(const CompleteTrackLevelData& d, std::int64_t balance) {
    CompleteTrackLevelResponse r;
    // The answer carries a new total, not a gain: coins 30, reward 50 and balance 200 give 280.
    r.balance = d.coins + d.reward + balance;
    r.level = d.level;
    r.track = d.track;
    r.failed = !d.completed;
    return r;
}

CompleteStageResponse ProgressUpdateService::DeviceAnswer(const CompleteStageData& d, std::int64_t balance) {
    CompleteStageResponse r;
    // A stage adds its reward alone: 500 on a balance of 200 gives 700.
    r.balance = d.reward + balance;
    r.stage = d.stage;
    return r;
}

void ProgressUpdateService::SendCompleteTrackData(const CompleteTrackLevelData& levelData, TrackSuccess successCallback,
                                                  Failure failureCallback) {
    onCompleteTrackSuccess = std::move(successCallback);
    onFailedTrackSuccess = std::move(failureCallback);
    // The callbacks hold this reference and test it, so an answer that arrives after the service
    // is gone is dropped.
    Engine::Ref<ProgressUpdateService> self(this);
    auto request = MakeRequest<CompleteTrackLevelResponse>(
        URI::ScriptURI::CompleteTrackLevelURI(), ArgumentBody(levelData),
        [self](const CompleteTrackLevelResponse& r) {
            if (self) self->SendTrackDataSuccess(r);
        },
        [self](const ErrorResponse& e) {
            if (self) self->SendTrackDataFailure(e);
        });
    auto* c = cache();
    if (!c) {
        Engine::Log::Error("No request cache service: the level report cannot be sent");
        SendTrackDataFailure(ErrorResponse{});
        return;
    }
    c->SendCacheableRequest<CompleteTrackLevelResponse>(
        request,
        [self, levelData] {
            // The level data is captured by value, but the balance is read when this runs, so
            // coins gained since the report was sent are counted.
            if (self) self->SendTrackDataSuccess(DeviceAnswer(levelData, self->currentBalance()));
        },
        0);
}

void ProgressUpdateService::SendTrackDataSuccess(const CompleteTrackLevelResponse& response) {
    CompletedTrack.Invoke(response);
    if (onCompleteTrackSuccess) onCompleteTrackSuccess(response);
}

void ProgressUpdateService::SendTrackDataFailure(const BackendResponse& response) {
    if (onFailedTrackSuccess) onFailedTrackSuccess(response);
}

void ProgressUpdateService::SendCompleteStageData(const CompleteStageData& stageData, StageSuccess successCallback, Failure failureCallback) {
    onCompleteStageSuccess = std::move(successCallback);
    onFailedStageSuccess = std::move(failureCallback);
    Engine::Ref<ProgressUpdateService> self(this);
    auto request = MakeRequest<CompleteStageResponse>(
        URI::ScriptURI::CompleteStageURI(), ArgumentBody(stageData),
        [self](const CompleteStageResponse& r) {
            if (self) self->SendCompleteStageDataSuccess(r);
        },
        [self](const ErrorResponse& e) {
            if (self) self->SendCompleteStageDataFailure(e);
        });
    auto* c = cache();
    if (!c) {
        Engine::Log::Error("No request cache service: the stage report cannot be sent");
        // The caller's failure callback runs before this method returns, and CompletedStage does
        // not fire.
        SendCompleteStageDataFailure(ErrorResponse{});
        return;
    }
    c->SendCacheableRequest<CompleteStageResponse>(
        request,
        [self, stageData] {
            if (self) self->SendCompleteStageDataSuccess(DeviceAnswer(stageData, self->currentBalance()));
        },
        0);
}

void ProgressUpdateService::SendCompleteStageDataSuccess(const CompleteStageResponse& response) {
    CompletedStage.Invoke(response);
    if (onCompleteStageSuccess) onCompleteStageSuccess(response);
}

void ProgressUpdateService::SendCompleteStageDataFailure(const BackendResponse& response) {
    if (onFailedStageSuccess) onFailedStageSuccess(response);
}

} // namespace Vantorel
