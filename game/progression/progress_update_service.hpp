#pragma once
// ProgressUpdateService: reports finished levels and completed Grand Tour stages through
// the offline cache. Offline, the report is stored for a later replay and answered on the
// device at once, so progress and coins advance offline as they would online.
#include "backend/request_sender.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

#include <functional>

namespace Vantorel {

class CoinService;
namespace Backend {
class RequestCacheService;
}

class ProgressUpdateService : public Engine::Object {
public:
    using TrackSuccess = std::function<void(const Backend::CompleteTrackLevelResponse&)>;
    using StageSuccess = std::function<void(const Backend::CompleteStageResponse&)>;
    using Failure = std::function<void(const Backend::BackendResponse&)>;

    // A level report was answered (by the backend or on the device).
    Engine::Event<const Backend::CompleteTrackLevelResponse&> CompletedTrack;
    Engine::Event<const Backend::CompleteStageResponse&> CompletedStage;

    // One pair of callback slots per kind: a second report before the first answer takes
    // both answers (the events still fire once per answer).
    void SendCompleteTrackData(const Backend::CompleteTrackLevelData& levelData, TrackSuccess successCallback, Failure failureCallback);
    void SendCompleteStageData(const Backend::CompleteStageData& stageData, StageSuccess successCallback, Failure failureCallback);

    // The answers made on the device while offline.
    static Backend::CompleteTrackLevelResponse DeviceAnswer(const Backend::CompleteTrackLevelData& levelData, std::int64_t balance);
    static Backend::CompleteStageResponse DeviceAnswer(const Backend::CompleteStageData& stageData, std::int64_t balance);

private:
    void SendTrackDataSuccess(const Backend::CompleteTrackLevelResponse& response);
    void SendTrackDataFailure(const Backend::BackendResponse& response);
    void SendCompleteStageDataSuccess(const Backend::CompleteStageResponse& response);
    void SendCompleteStageDataFailure(const Backend::BackendResponse& response);
    std::int64_t currentBalance();
    Backend::RequestCacheService* cache();

    TrackSuccess onCompleteTrackSuccess;
    Failure onFailedTrackSuccess;
    StageSuccess onCompleteStageSuccess;
    Failure onFailedStageSuccess;
    Engine::Ref<CoinService> coinService;
    Engine::Ref<Backend::RequestCacheService> requestCacheService;
};

} // namespace Vantorel
