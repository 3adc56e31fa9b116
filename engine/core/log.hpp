#pragma once
// The platform log. Game code logs almost only warnings and errors with fixed texts;
// tests capture what was logged with LogCapture.
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Engine {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogRecord {
    LogLevel level;
    std::string text;
};

namespace Log {
void Write(LogLevel level, std::string_view text);
inline void Debug(std::string_view t) { Write(LogLevel::Debug, t); }
inline void Info(std::string_view t) { Write(LogLevel::Info, t); }
inline void Warning(std::string_view t) { Write(LogLevel::Warning, t); }
inline void Error(std::string_view t) { Write(LogLevel::Error, t); }
template <class... A> void Debugf(fmt::format_string<A...> f, A&&... a) { Write(LogLevel::Debug, fmt::format(f, std::forward<A>(a)...)); }
template <class... A> void Infof(fmt::format_string<A...> f, A&&... a) { Write(LogLevel::Info, fmt::format(f, std::forward<A>(a)...)); }
template <class... A> void Warningf(fmt::format_string<A...> f, A&&... a) { Write(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...)); }
template <class... A> void Errorf(fmt::format_string<A...> f, A&&... a) { Write(LogLevel::Error, fmt::format(f, std::forward<A>(a)...)); }
// Messages below this level are dropped (the capture still sees warnings and errors).
void SetMinimumLevel(LogLevel level);
} // namespace Log

// Collects every record written while it lives (nested captures each see them all).
// Echo to stderr stays on unless `quiet`.
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogRecord>& records() const { return _records; }
    bool Contains(LogLevel level, std::string_view fragment) const;
    std::size_t Count(LogLevel level) const;
    void Clear() { _records.clear(); }

private:
    friend void Log::Write(LogLevel, std::string_view);
    std::vector<LogRecord> _records;
    bool _quiet;
};

} // namespace Vantorel::Engine
