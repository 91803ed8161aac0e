/*
 * Reads the header of a BTF file: a signature, a versioned block of fixed fields and XML, the view
 * and light directions, the texture size and, for some signatures, a list of records. The
 * versioned block can be read on its own by callers whose data has no signature. Counts from the
 * file are checked against the stream before memory is sized by them.
 */
#include <LUMERIX/legacy/BtfHeader.h>

#include "LegacyStream.h"

#include <LUMERIX/utils/core/Error.h>

#include <cstring>
#include <istream>

namespace LUMERIX::legacy::common {

namespace {

constexpr std::size_t kDirectionBytes = 8;
constexpr std::size_t kRecordBytes = 12;

} // namespace

// version is set first because the size depends on it: version 3 with empty XML gives 268 + 0 + 4
// = 272, the 4 being the XML length field. Directions, records and the texture size are not
// touched.
void BtfHeader::reset()
{
    version = 3;
    text1.fill('\0');
    text2.fill('\0');
    text3.fill('\0');
    value0 = 9.752381f;
    values = {1.0f, 1.0f, 1.0f};
    flags = 0;
    xml.clear();
    extra.clear();
    headerSize = (version < 2 ? 264u : 268u) + (version > 2 ? std::uint32_t(xml.size()) + 4u : 0u);
}

// On a match the stream stands behind the signature; on a mismatch it is moved back, so another
// signature can be tried. A stream too short for the signature gives false and stays in its failed
// state.
bool BtfHeader::checkSignature(std::istream& in, const std::string& signature)
{
    if (signature.size() >= 255)
        return false;
    char bytes[255];
    in.read(bytes, static_cast<std::streamsize>(signature.size()));
    if (!in)
        return false;
    if (std::memcmp(bytes, signature.data(), signature.size()) == 0)
        return true;
    in.seekg(-static_cast<std::streamoff>(signature.size()), std::ios::cur);
    return false;
}

void BtfHeader::readHeaderPart(std::istream& in)
{
    LegacyStream s(in);
    const std::uint64_t start = s.position();
    headerSize = s.u32();
    // The header part cannot be longer than the rest of the file.
    if (headerSize > s.left() + 4)
        corrupt("headerSize");
    version = s.u32();
    s.bytes(text1.data(), text1.size());
    s.bytes(text2.data(), text2.size());
    s.bytes(text3.data(), text3.size());
    value0 = s.f32();
    for (float& v : values)
        v = s.f32();
    // Version 2 added the flags and version 3 the XML, so older headers are shorter here.
    flags = version >= 2 ? s.u32() : 0u;
    xml.clear();
    if (version >= 3) {
        const std::uint32_t n = s.u32();
        s.require(n, 1, "XML length");
        xml.resize(n);
        s.bytes(xml.data(), n);
    }
    // Signed: a header that claims fewer bytes than its fields continues
    // right after them.
    const std::int64_t rest = std::int64_t(start) + std::int64_t(headerSize) - std::int64_t(s.position());
    extra.clear();
    if (rest > 0) {
        s.require(std::uint64_t(rest), 1, "headerSize");
        extra.resize(std::size_t(rest));
        s.bytes(extra.data(), extra.size());
    }
}

void BtfHeader::read(std::istream& in, const std::string& signature)
{
    if (!checkSignature(in, signature))
        LX_THROW_RUNTIME_ERROR("Signature check failed: not a BTF file");
    readHeaderPart(in);
    LegacyStream s(in);
    views.clear();
    lights.clear();
    const std::uint32_t viewCount = s.u32();
    // Every view needs its direction and its light count.
    s.require(viewCount, kDirectionBytes + 4, "view count");
    views.reserve(viewCount);
    std::vector<Direction> scratch;
    for (std::uint32_t v = 0; v < viewCount; ++v) {
        Direction d;
        d[0] = s.f32();
        d[1] = s.f32();
        views.push_back(d);
        const std::uint32_t lightCount = s.u32();
        s.require(lightCount, kDirectionBytes, "light count");
        scratch.resize(lightCount);
        for (Direction& l : scratch) {
            l[0] = s.f32();
            l[1] = s.f32();
        }
        // The first light list that is not empty is kept for all views. Later lists are still
        // read, to move the stream on, and then dropped.
        if (lights.empty())
            lights.swap(scratch);
    }
    width = s.u32();
    height = s.u32();
    records.clear();
    // Only signatures ending in R are followed by records.
    if (!signature.empty() && signature.back() == 'R') {
        const std::uint32_t recordCount = s.u32();
        s.require(recordCount, kRecordBytes, "record count");
        records.resize(recordCount);
        for (Record& r : records)
            for (float& f : r)
                f = s.f32();
    }
}

} // namespace LUMERIX::legacy::common
