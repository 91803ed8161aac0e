#pragma once
// Small types shared by the Wvf file and node interfaces: HDF5 identifiers
// without the HDF5 headers, the native memory types callers pass to the raw
// dataset reads and writes, and the column values of table datasets.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace wvf {

// An HDF5 identifier (hid_t is a 64-bit signed integer from HDF5 1.10 on).
// Negative values are invalid.
using HdfId = std::int64_t;

// The HDF5 native memory types, for callers that do not include HDF5 themselves.
HdfId nativeInt8Type();
HdfId nativeUInt8Type();
HdfId nativeInt16Type();
HdfId nativeUInt16Type();
HdfId nativeInt32Type();
HdfId nativeUInt32Type();
HdfId nativeInt64Type();
HdfId nativeUInt64Type();
HdfId nativeFloatType();
HdfId nativeDoubleType();

// One column of a table dataset: a vector of the column's native number type.
// The alternatives are tried in this order when a member's native type is
// matched, so on LP64 a 64-bit signed member reads as `long`.
using WvfValue = std::variant<std::vector<float>, std::vector<double>, std::vector<signed char>, std::vector<short>,
                              std::vector<int>, std::vector<long>, std::vector<long long>, std::vector<unsigned char>,
                              std::vector<unsigned short>, std::vector<unsigned int>, std::vector<unsigned long>,
                              std::vector<unsigned long long>>;

// Columns of a table by member name.
using WvfValueMap = std::map<std::string, WvfValue>;

} // namespace wvf
