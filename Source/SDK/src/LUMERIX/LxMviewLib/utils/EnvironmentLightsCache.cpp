/*
 * Writes a set of environment lights as text and reads it back with checks. The text is a version
 * line, one line per light, and a last line that names the source and extractor and ends in a
 * checksum of all the text before it. The reader takes the numbers of lights and channels from its
 * caller, not from the file, and throws on a file that is too large, too old, damaged or made from
 * something else. It fills the lights before the last checks, so after a throw they may hold
 * values from a refused file.
 */
#include <LUMERIX/mview/utils/EnvironmentLightsCache.h>

#include "CacheChecksum.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace LUMERIX::mview {

namespace {

// The longest float the default formatting writes ("-1.17549e-38" is 12)
// with its separator, generously.
constexpr std::uint64_t kNumberBytes = 24;

// The source goes in as a checksum, which keeps the stamp on one line whatever the source
// contains. Writer and reader both build the stamp here, so they agree on it byte for byte.
std::string stampLine(const std::string& source)
{
    return "source " + checksumText(cacheChecksum(source.data(), source.size())) + " extractor " +
        std::to_string(kEnvironmentLightsExtractorVersion) + " checksum ";
}

} // namespace

// For 2 lights with 3 channels the limit is 16 + 2 * 7 * 24 + 128 = 480 bytes.
std::uint64_t environmentLightsCacheSizeLimit(std::size_t n, std::size_t channels)
{
    // The version line, n lines of 3 + channels + 1 numbers, the last line.
    return 16 + std::uint64_t(n) * (std::uint64_t(channels) + 4) * kNumberBytes + 128;
}

std::string environmentLightsCacheText(const EnvironmentLightSet& lights, const std::string& source)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    out << 2 << '\n';
    for (std::size_t k = 0; k < lights.directions.size(); ++k) {
        out << lights.directions[k][0] << ' ' << lights.directions[k][1] << ' ' << lights.directions[k][2];
        for (float v : lights.colors[k])
            out << '\t' << v;
        out << '\t' << lights.solidAngles[k] << '\n';
    }
    // The checksum covers the stamp as well, up to and including the word before the checksum
    // itself.
    std::string text = out.str() + stampLine(source);
    const std::string checksum = checksumText(cacheChecksum(text.data(), text.size()));
    return text + checksum + '\n';
}

void readEnvironmentLightsCache(const std::string& path, std::size_t n, std::size_t channels,
                                const std::string& source, EnvironmentLightSet& lights)
{
    // The size on disk first: a file far larger than its lights (a sparse
    // file of gigabytes, say) is never read.
    boost::system::error_code ec;
    const std::uint64_t size = boost::filesystem::file_size(boost::filesystem::path(path), ec);
    if (ec)
        throw std::runtime_error("Cannot read " + path);
    if (size > environmentLightsCacheSizeLimit(n, channels))
        throw std::runtime_error("Cache file is too large");
    std::string text;
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            throw std::runtime_error("Cannot read " + path);
        text.resize(static_cast<std::size_t>(size));
        file.read(text.data(), static_cast<std::streamsize>(size));
        // If the file got shorter since its size was taken, only the bytes really read are kept.
        text.resize(static_cast<std::size_t>(file.gcount()));
    }

    std::istringstream in(text);
    in.imbue(std::locale::classic());
    int version = 0;
    in >> version;
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    if (version < 2)
        throw std::runtime_error("Cache is too old");
    lights.directions.assign(n, {0.0f, 0.0f, 0.0f});
    lights.colors.assign(n, std::vector<float>(channels, 0.0f));
    lights.solidAngles.assign(n, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
        in >> lights.directions[k][0] >> lights.directions[k][1] >> lights.directions[k][2];
        for (std::size_t j = 0; j < channels; ++j)
            in >> lights.colors[k][j];
        in >> lights.solidAngles[k];
    }
    // One test after the loop is enough, because a stream that has failed stays failed and later
    // reads do nothing.
    if (!in)
        throw std::runtime_error("Cannot read " + path);

    // The last line follows the lights' line end, is whole, and matches
    // both its checksum and what this file must have been made from.
    const std::streamoff position = in.tellg();
    // The next character must be the line end. With n = 1 and a file that holds one channel more
    // than asked for, it is a tab instead.
    if (position < 0 || static_cast<std::size_t>(position) >= text.size() || text[std::size_t(position)] != '\n')
        throw std::runtime_error("Cache is damaged");
    const std::size_t stampAt = static_cast<std::size_t>(position) + 1;
    const std::size_t word = text.find(" checksum ", stampAt);
    if (word == std::string::npos)
        throw std::runtime_error("Cache is damaged");
    // 10 is the length of " checksum ". After it come 16 digits and a line end, hence the 17
    // below, and the exact size means that nothing may follow them.
    const std::size_t checksumAt = word + 10;
    if (text.size() != checksumAt + 17 || text.back() != '\n'
        || text.compare(checksumAt, 16, checksumText(cacheChecksum(text.data(), checksumAt))) != 0)
        throw std::runtime_error("Cache is damaged");
    // Compared only after the checksum has matched, so this error means a whole file with the
    // wrong origin and not a damaged one.
    const std::string stamp = stampLine(source);
    if (checksumAt - stampAt != stamp.size() || text.compare(stampAt, stamp.size(), stamp) != 0)
        throw std::runtime_error("Cache was made from another environment or extractor");
}

} // namespace LUMERIX::mview
