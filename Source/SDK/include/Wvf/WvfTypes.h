#pragma once
// Small types shared by the Wvf file and node interfaces: the native memory
// types callers pass to the raw dataset reads and writes, and the column values
// of table datasets. No HDF5 identifier appears here; the implementation maps
// these onto HDF5's own types.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace wvf {

// The native memory types of the raw dataset reads and writes.
enum class NativeType : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double };

// The native memory types under the names callers use.
constexpr NativeType nativeInt8Type() noexcept { return NativeType::Int8; }
constexpr NativeType nativeUInt8Type() noexcept { return NativeType::UInt8; }
constexpr NativeType nativeInt16Type() noexcept { return NativeType::Int16; }
constexpr NativeType nativeUInt16Type() noexcept { return NativeType::UInt16; }
constexpr NativeType nativeInt32Type() noexcept { return NativeType::Int32; }
constexpr NativeType nativeUInt32Type() noexcept { return NativeType::UInt32; }
constexpr NativeType nativeInt64Type() noexcept { return NativeType::Int64; }
constexpr NativeType nativeUInt64Type() noexcept { return NativeType::UInt64; }
constexpr NativeType nativeFloatType() noexcept { return NativeType::Float; }
constexpr NativeType nativeDoubleType() noexcept { return NativeType::Double; }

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
