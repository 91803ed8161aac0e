#pragma once
// The boundary of every function of the flat interface: no exception leaves
// it; each one is logged on the file layer's logger and turned into the
// function's failure value.

namespace wvf::decoding::v1_5::detail {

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
