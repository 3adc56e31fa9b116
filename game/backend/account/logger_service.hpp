#pragma once
// LoggerService: error reports to the backend's logger, fire and forget.
#include "backend/request_sender.hpp"

#include <core/object.hpp>

#include <chrono>
#include <string>

namespace Vantorel::Backend {

class LoggerService : public Engine::Object {
public:
    void SendError(const std::string& bug, const std::string& reason);
    // "yyyy-MM-ddTHH:mm:ssZ" in UTC.
    static std::string FormatUtc(std::chrono::system_clock::time_point when);
    // The body SendError sends at `when`.
    static ErrorRequestData MakeReport(const std::string& bug, const std::string& reason, std::chrono::system_clock::time_point when);
};

} // namespace Vantorel::Backend
