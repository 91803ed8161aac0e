#pragma once
// Helpers of the document suite: captured log records and a global locale
// whose numbers use a decimal comma and digit grouping, to show that document
// texts never follow the process locale.

#include "TestSupport.h"

#include <base/Logging.h>

#include <locale>
#include <string>
#include <vector>

namespace doctest {

using Severity = base::logging::SeverityLevel;

// The texts of the captured records of one severity, in order.
inline std::vector<std::string> messages(const base::logging::CaptureSink& sink, Severity severity)
{
    std::vector<std::string> texts;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(severity))
            texts.push_back(r.message);
    return texts;
}

template <class CharT>
struct CommaNumbers : std::numpunct<CharT> {
    CharT do_decimal_point() const override { return CharT(','); }
    CharT do_thousands_sep() const override { return CharT('.'); }
    std::string do_grouping() const override { return "\3"; }
};

// Installs the comma locale as the global locale while it lives.
class CommaLocale {
public:
    CommaLocale()
        : m_old(std::locale::global(std::locale(std::locale(std::locale::classic(), new CommaNumbers<char>),
                                                new CommaNumbers<wchar_t>)))
    {
    }
    ~CommaLocale() { std::locale::global(m_old); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

private:
    std::locale m_old;
};

} // namespace doctest
