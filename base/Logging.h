#pragma once
// Process-wide severity-and-channel loggers. The first logger that is built
// switches the logging core off and the system never switches it on again, so
// a logging site costs one check and its message is never formatted. Tests may
// attach a CaptureSink to see the records.
//
// A logging site:
//     BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning) << "File is read-only.";

#include "SmartEnum.h"

#include <iosfwd>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace base::logging {

struct ESeverityBase {
    static constexpr const char* kNames[] = {"trace", "debug", "info", "warning", "error", "fatal"};
};
struct EChannelBase {
    static constexpr const char* kNames[] = {"Wvf", "decode"};
};
using ESeverity = SmartEnum<ESeverityBase>;
using EChannel = SmartEnum<EChannelBase>;

// Severity positions, as passed to logging sites. Scoped, so that names such as
// `error` and `info` stay out of the namespace; the value cast to int is the
// position (the severity enumeration's index).
enum class SeverityLevel : int { trace = 0, debug = 1, info = 2, warning = 3, error = 4, fatal = 5 };

// A multi-thread-safe logger with a fixed channel (possibly none). Opaque: the
// logging library stays out of the callers' headers.
class Logger {
public:
    explicit Logger(EChannel channel);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    EChannel channel() const noexcept { return m_channel; }

    // Whether a record of this severity would be written: false while the core
    // is switched off, which is always the case outside tests.
    bool enabled(int severity) const;
    bool enabled(SeverityLevel severity) const { return enabled(static_cast<int>(severity)); }
    // Writes one record; call only when enabled() said true.
    void push(int severity, const std::string& message);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    EChannel m_channel;
};

// The logger of the SDK's utilities, engine, models, decoders and legacy readers (no channel).
Logger& defaultLogger();
// The logger of the material file code (channel "Wvf").
Logger& wvfLogger();
// The logger of the application libraries (channel "LUMERIX", entered at first use).
Logger& lumerixLogger();
// The global logger of the decoding library (channel "decode").
Logger& decodeLogger();
// A new logger of the given channel, for objects that own one.
std::unique_ptr<Logger> makeLogger(EChannel channel);

// Holds the logging core; made once per process by the first logger, which
// switches logging off.
class LogCoreHolder {
public:
    static LogCoreHolder& instance();
    bool loggingEnabled() const;

private:
    LogCoreHolder();
    friend class CaptureSink;
    void setEnabled(bool enabled);
};

// One captured record.
struct Record {
    int severity = -1;       // index of the severity, -1 when the record had none
    std::wstring channel;    // empty when the logger has no channel
    std::string message;
};

// Test hook: while it lives, the core is on and every record goes to it.
class CaptureSink {
public:
    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    std::vector<Record> records() const;
    std::size_t count() const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Collects one record's text and pushes it when destroyed. Wide text is
// written as UTF-8. The string stream lives in the source file so that every
// logging site does not compile <sstream>; a record stream is only made when
// the logger is enabled.
class RecordStream {
public:
    RecordStream(Logger& logger, int severity);
    RecordStream(Logger& logger, SeverityLevel severity) : RecordStream(logger, static_cast<int>(severity)) {}
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    template <class T>
    RecordStream& operator<<(const T& value)
    {
        stream() << value;
        return *this;
    }
    RecordStream& operator<<(const std::wstring& value);
    RecordStream& operator<<(const wchar_t* value);

private:
    std::ostream& stream();

    Logger& m_logger;
    int m_severity;
    std::unique_ptr<std::ostringstream> m_text;
};

} // namespace base::logging

// Streams a message into a record only when the logger would write it.
#define BASE_LOG(logger, severity)                                                        \
    if (!(logger).enabled(severity)) {                                                    \
    } else                                                                                \
        ::base::logging::RecordStream((logger), (severity))
