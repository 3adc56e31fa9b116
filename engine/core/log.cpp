/*
 * Hands each log text to the living captures first and then to a coloured stderr logger, unless a
 * capture asks for quiet or the level is too low. Captures enter a shared list when constructed
 * and leave it when destroyed.
 */
#include "core/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace Vantorel::Engine {
namespace {
// Built on first use, so logging works even while other globals are still being constructed.
std::vector<LogCapture*>& Captures() {
    static std::vector<LogCapture*> c;
    return c;
}
LogLevel& MinLevel() {
    static LogLevel l = LogLevel::Info;
    return l;
}
spdlog::logger& Stderr() {
    static auto logger = [] {
        auto l = spdlog::stderr_color_mt("vantorel");
        l->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
        l->set_level(spdlog::level::trace);
        return l;
    }();
    return *logger;
}
} // namespace

void Log::SetMinimumLevel(LogLevel level) { MinLevel() = level; }

void Log::Write(LogLevel level, std::string_view text) {
    bool quiet = false;
    for (auto* c : Captures()) {
        c->_records.push_back({level, std::string(text)});
        quiet = quiet || c->_quiet;
    }
    // Checked after recording, so captures also hold texts below the minimum level; one quiet
    // capture is enough to silence the echo.
    if (quiet || level < MinLevel()) return;
    switch (level) {
    // Passing the text as an argument keeps braces in it from being read as a format.
    case LogLevel::Debug: Stderr().debug("{}", text); break;
    case LogLevel::Info: Stderr().info("{}", text); break;
    case LogLevel::Warning: Stderr().warn("{}", text); break;
    case LogLevel::Error: Stderr().error("{}", text); break;
    }
}

LogCapture::LogCapture(bool quiet) : _quiet(quiet) { Captures().push_back(this); }
LogCapture::~LogCapture() { std::erase(Captures(), this); }

bool LogCapture::Contains(LogLevel level, std::string_view fragment) const {
    return std::any_of(_records.begin(), _records.end(),
                       [&](const LogRecord& r) { return r.level == level && r.text.find(fragment) != std::string::npos; });
}
std::size_t LogCapture::Count(LogLevel level) const {
    return std::count_if(_records.begin(), _records.end(), [&](const LogRecord& r) { return r.level == level; });
}

} // namespace Vantorel::Engine
