/*
 * Builds an error report with platform, texts and UTC time, and posts it as JSON. No callbacks are
 * passed, so the caller never learns the outcome, and without a sender the report is dropped.
 */
#include "backend/account/logger_service.hpp"

#include "backend/device_info.hpp"
#include "backend/endpoints.hpp"

#include <foundation/service_container.hpp>

#include <ctime>

namespace Vantorel::Backend {

std::string LoggerService::FormatUtc(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // The _r form fills the local tm rather than a static one shared between threads.
    gmtime_r(&t, &tm);
    // A four-digit year gives 20 characters, as in "2024-03-05T07:08:09Z", plus the terminator.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

ErrorRequestData LoggerService::MakeReport(const std::string& bug, const std::string& reason, std::chrono::system_clock::time_point when) {
    ErrorRequestData report;
    report.platform = DeviceInfo::GetPlatform();
    report.data.bug = bug;
    report.data.reason = reason;
    report.createdAt = FormatUtc(when);
    return report;
}

void LoggerService::SendError(const std::string& bug, const std::string& reason) {
    auto* sender = DependencyManager::Get<IRequestSender>();
    if (!sender) return;
    const std::string body = Engine::ToJson(MakeReport(bug, reason, std::chrono::system_clock::now())).dump();
    sender->SendRequest(MakeRequest<BackendResponse>(URI::LoggerURI::Error(), body, nullptr, nullptr), 0);
}

} // namespace Vantorel::Backend
