/*
 * Carries diagnostic text into Boost.Log and lets tests read it back. A RecordStream gathers text
 * and hands it to its Logger when destroyed; the Logger opens a record in the process-wide core
 * and drops the message if the core refuses it. Creating the LogCoreHolder switches the core off,
 * and a CaptureSink switches it on while it lives. One mutex guards that switch, another the
 * captured records.
 */
#include "Logging.h"

#include <base/Text/Utf8.h>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/mutable_constant.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>

#include <mutex>
#include <sstream>

namespace base::logging {
namespace bl = boost::log;

using BoostLogger = bl::sources::severity_channel_logger_mt<ESeverity, EChannel>;

struct Logger::Impl {
    explicit Impl(EChannel channel) : logger(bl::keywords::channel = channel) {}
    BoostLogger logger;
};

namespace {

struct CoreState {
    std::mutex mutex;
    boost::shared_ptr<bl::core> core;
};

CoreState& coreState()
{
    static CoreState state;
    return state;
}

} // namespace

LogCoreHolder::LogCoreHolder()
{
    CoreState& state = coreState();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.core = bl::core::get();
    // Logging starts switched off, so messages are dropped until someone calls setEnabled(true).
    state.core->set_logging_enabled(false);
}

LogCoreHolder& LogCoreHolder::instance()
{
    static LogCoreHolder holder;
    return holder;
}

bool LogCoreHolder::loggingEnabled() const
{
    return coreState().core->get_logging_enabled();
}

void LogCoreHolder::setEnabled(bool enabled)
{
    CoreState& state = coreState();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.core->set_logging_enabled(enabled);
}

Logger::Logger(EChannel channel) : m_impl(std::make_unique<Impl>(channel)), m_channel(channel)
{
    // Forces the holder into being, so the core has its initial "off" state before this logger can
    // push anything.
    LogCoreHolder::instance();
}

Logger::~Logger() = default;

// The answer is the same for every severity: just the core's global switch.
bool Logger::enabled(int /*severity*/) const
{
    return bl::core::get()->get_logging_enabled();
}

void Logger::push(int severity, const std::string& message)
{
    BoostLogger& lg = m_impl->logger;
    bl::record rec = lg.open_record(bl::keywords::severity = ESeverity::fromIndex(severity));
    // The record is empty when logging is off or no sink accepts it; the text is then dropped
    // without an error.
    if (!rec)
        return;
    bl::record_ostream stream(rec);
    stream << message;
    // The stream buffers its text, so it must reach the record before the record is moved away.
    stream.flush();
    lg.push_record(std::move(rec));
}

Logger& defaultLogger()
{
    static Logger logger{EChannel()};
    return logger;
}

Logger& wvfLogger()
{
    static Logger logger{EChannel::fromIndex(0)};
    return logger;
}

Logger& lumerixLogger()
{
    static Logger logger{EChannel::fromString(L"LUMERIX")};
    return logger;
}

Logger& decodeLogger()
{
    static Logger logger{EChannel::fromIndex(1)};
    return logger;
}

std::unique_ptr<Logger> makeLogger(EChannel channel)
{
    return std::make_unique<Logger>(channel);
}

// ---- test capture -------------------------------------------------------------

namespace {

class CaptureBackend : public bl::sinks::basic_sink_backend<bl::sinks::synchronized_feeding> {
public:
    void consume(const bl::record_view& rec)
    {
        // An attribute missing from the record leaves the default value of its field.
        Record r;
        if (auto sev = bl::extract<ESeverity>("Severity", rec))
            r.severity = sev.get().index();
        if (auto ch = bl::extract<EChannel>("Channel", rec))
            r.channel = ch.get().name();
        if (auto msg = bl::extract<std::string>("Message", rec))
            r.message = msg.get();
        // Boost serialises the calls to consume, but records(), count() and clear() bypass the
        // sink frontend, so the list needs its own lock.
        std::lock_guard<std::mutex> guard(mutex);
        records.push_back(std::move(r));
    }
    mutable std::mutex mutex;
    std::vector<Record> records;
};

} // namespace

struct CaptureSink::Impl {
    boost::shared_ptr<CaptureBackend> backend;
    boost::shared_ptr<bl::sinks::synchronous_sink<CaptureBackend>> sink;
};

CaptureSink::CaptureSink() : m_impl(std::make_unique<Impl>())
{
    m_impl->backend = boost::make_shared<CaptureBackend>();
    m_impl->sink = boost::make_shared<bl::sinks::synchronous_sink<CaptureBackend>>(m_impl->backend);
    // The holder is fetched before logging is enabled because its first creation switches logging
    // off, which would otherwise undo the setting.
    LogCoreHolder& holder = LogCoreHolder::instance();
    // Added before logging is enabled: with no sink registered, Boost.Log sends records to its
    // default sink, the console.
    bl::core::get()->add_sink(m_impl->sink);
    holder.setEnabled(true);
}

CaptureSink::~CaptureSink()
{
    // The reverse order of the constructor, so records do not fall through to the default sink
    // once this one is removed.
    LogCoreHolder::instance().setEnabled(false);
    bl::core::get()->remove_sink(m_impl->sink);
}

std::vector<Record> CaptureSink::records() const
{
    std::lock_guard<std::mutex> guard(m_impl->backend->mutex);
    // Returns a copy made under the lock, so the caller can read it while logging goes on.
    return m_impl->backend->records;
}

std::size_t CaptureSink::count() const
{
    std::lock_guard<std::mutex> guard(m_impl->backend->mutex);
    return m_impl->backend->records.size();
}

void CaptureSink::clear()
{
    std::lock_guard<std::mutex> guard(m_impl->backend->mutex);
    m_impl->backend->records.clear();
}

// ---- record stream ------------------------------------------------------------

RecordStream::RecordStream(Logger& logger, int severity)
    : m_logger(logger), m_severity(severity), m_text(std::make_unique<std::ostringstream>())
{
}

// The collected text becomes one record here, however many pieces were streamed in, so it appears
// only when the stream goes out of scope.
RecordStream::~RecordStream()
{
    try {
        m_logger.push(m_severity, m_text->str());
    } catch (...) {
        // A diagnostic must never turn into a failure of the operation it describes.
    }
}

RecordStream& RecordStream::operator<<(const std::wstring& value)
{
    std::string utf8;
    // If the text cannot be encoded, the fallback appends one byte per wchar_t: ASCII stays and
    // anything from 0x80 up becomes '?', so the message survives in readable form.
    if (!Libraries::Basics::text::encodeUtf8(value, utf8)) {
        for (wchar_t ch : value)
            utf8.push_back(static_cast<unsigned long>(ch) < 0x80 ? static_cast<char>(ch) : '?');
    }
    *m_text << utf8;
    return *this;
}

std::ostream& RecordStream::stream()
{
    return *m_text;
}

RecordStream& RecordStream::operator<<(const wchar_t* value)
{
    // A null pointer is logged as empty text.
    return *this << std::wstring(value ? value : L"");
}

} // namespace base::logging

BASE_SMART_ENUM_BUILD_AT_STARTUP(base::logging::ESeverityBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(base::logging::EChannelBase)
