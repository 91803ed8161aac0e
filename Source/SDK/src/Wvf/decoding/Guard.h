#pragma once
// The boundary of every function of the flat interface: no exception leaves
// it; each one is logged on the file layer's logger and turned into the
// function's failure value.

namespace base::logging {
class Logger;
}

namespace wvf::decoding::v1_5::detail {

// The logger of the decoder handles (channel "decode"), built on first use.
base::logging::Logger& decodingApiLogger();

// Logs the exception being handled as "wvf::decoding::v1_5::<function>():
// <text>" on the logger. Call only inside a catch block.
void logCurrentException(base::logging::Logger& logger, const char* function) noexcept;

template <class Result, class Body>
Result guardedOn(base::logging::Logger& logger, const char* function, Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        logCurrentException(logger, function);
    }
    return failure;
}

// Logs the exception being handled as "wvf::decoding::v1_5::<function>():
// <text>" (or "(): Unknown internal error" for one that is no
// std::exception). Call only inside a catch block.
void logCurrentException(const char* function) noexcept;

template <class Result, class Body>
Result guarded(const char* function, Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        logCurrentException(function);
    }
    return failure;
}

} // namespace wvf::decoding::v1_5::detail
