#pragma once
// The common beginning of the legacy bidirectional texture files (BWF, DFMF,
// DPVF) and of the legacy SVBRDF file: a format signature, a fixed header
// with an optional XML text, the view and light directions of the
// measurement, the size in texels and a list of 12-byte records.
//
// Everything here comes from the file. Every read is checked, and every
// count and size is compared in 64 bits with the bytes left in the stream
// before anything is allocated or looped over, so a hostile header fails
// with "Legacy file truncated" or "Legacy file corrupt: <field>" instead of
// allocating what the file does not hold.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace LUMERIX::legacy::common {

class BtfHeader {
public:
    // A direction as stored: (theta, phi) in radians.
    using Direction = std::array<float, 2>;
    using Record = std::array<float, 3>;

    BtfHeader() { reset(); }

    // Reads the signature and the header from `in` (binary). On return the
    // stream is at the first byte of the format's own data. Raises the SDK
    // error "Signature check failed: not a BTF file" for another signature
    // (the stream is then where it was) and the errors above for a header
    // that does not fit the stream.
    void read(std::istream& in, const std::string& signature);

    // Only the header part (headerSize up to the extra bytes), as a car
    // paint file's META chunk holds it; the same checks.
    void readHeaderPart(std::istream& in);

    // The defaults: version 3, text fields zeroed, the float 9.752381, the
    // three floats 1, the unsigned value 0, no XML text, no extra bytes, and
    // headerSize recomputed from version and XML length (272).
    void reset();

    // true when the next bytes of `in` are `signature` (and consumes them);
    // otherwise false, and the stream is moved back unless it failed.
    static bool checkSignature(std::istream& in, const std::string& signature);

    std::uint32_t headerSize = 0;
    std::uint32_t version = 3;
    std::array<char, 80> text1{};
    std::array<char, 80> text2{};
    std::array<char, 80> text3{};
    float value0 = 9.752381f;
    std::array<float, 3> values{1.0f, 1.0f, 1.0f};
    std::uint32_t flags = 0;
    std::string xml;
    std::vector<unsigned char> extra;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Direction> views;
    std::vector<Direction> lights;
    std::vector<Record> records;
};

} // namespace LUMERIX::legacy::common
