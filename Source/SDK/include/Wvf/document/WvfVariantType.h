#pragma once
// The value of one property of a material document: a tagged union over the
// scalar, array, text and small-matrix types in which material files keep
// metadata and parameters, with its text form, the conversion of a text typed
// by a user into a value of a named kind, and the conversion of a new value
// into the alternative an existing value holds.
//
// Texts and numbers never depend on the process locale: numbers are read and
// written in the classic "C" form whatever std::locale::global says.

#include <base/Matrix.h>
#include <base/MultiDimArray.h>
#include <base/SizeT.h>
#include <base/UString.h>
#include <base/Vector.h>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/multi_array.hpp>

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace wvf {

// The alternatives, by index: 0 bool, 1 int, 2 float, 3 int list, 4 float list,
// 5 2-D float table, 6 3-D float table (both in C order), 7 float array of any
// rank, 8 text, 9 text list, 10 3 x 3 float matrix (row by row), 11 float
// 3-vector, 12 pair of ints (such as a width and a height).
using WvfVariantBase =
    std::variant<bool, int, float, std::vector<int>, std::vector<float>, boost::multi_array<float, 2>,
                 boost::multi_array<float, 3>, base::MultiDimArray<float>, base::UString, std::vector<base::UString>,
                 base::Matrix33T<float>, base::VectorT<float, 3>, base::SizeT<int>>;

class WvfVariantType : public WvfVariantBase {
public:
    // A default value holds alternative 0 with the value false.
    WvfVariantType() = default;
    using WvfVariantBase::WvfVariantBase;
    using WvfVariantBase::operator=;

    // The underlying variant, for std::visit and std::get.
    const WvfVariantBase& base() const noexcept { return *this; }
    WvfVariantBase& base() noexcept { return *this; }

    // The text form of the value (what operator<< writes).
    base::UString toText() const;

    // The value a text stands for, given the name of its kind (compared
    // without regard to case): "Boolean" (yes/true/no/false, else the lexical
    // flag; false when it does not convert), "Decimal" (float, 0 when it does
    // not convert), "Integer" (int, 0 when it does not convert), "String" and
    // "Enumeration" (the text). Any other kind, or none, recognises: a float
    // when the text is a number; else a date in one of the formats of
    // parseDateTime, as ISO 8601 extended text (logged as an info record);
    // else the text unchanged. Never throws.
    static WvfVariantType fromText(const base::UString& text, const base::UString& kind);

    // True, with `time` set, when the text is a date and time in one of the
    // formats "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y/%m/%d %H:%M:%S" or
    // "%d-%m-%Y" (midnight), tried in this order; false otherwise. Never throws.
    static bool parseDateTime(const base::UString& text, boost::posix_time::ptime& time);

    // Replaces the content of `target` by `source` converted into the
    // alternative `target` holds now. Conversions that may lose information
    // log a warning naming `name` (the dotted property name). A pair of
    // alternatives without a conversion throws std::runtime_error "type not
    // supported for conversion" and leaves `target` unchanged.
    static void convertInto(WvfVariantType& target, const WvfVariantType& source, const std::string& name);
};

// Writes the text form: numbers in the classic form (floats as printf's "%g"),
// lists as "[a b]" (an empty list writes nothing), 2-D tables row after row
// "[1 2][3 4]", 3-D tables nested "[[[1 2] [3 4]] [[5 6] [7 8]]]", arrays of
// any rank as one flat list, a matrix as three lines, a vector as "x y z" and
// a pair as "(first, second)".
std::wostream& operator<<(std::wostream& out, const WvfVariantType& value);

} // namespace wvf
