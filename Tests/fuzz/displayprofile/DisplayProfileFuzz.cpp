/*
 * Takes raw bytes as a monitor's ICC profile, asks the screen helper whether it is usable, then
 * builds a colour space from the same bytes and converts a few colours with it. The two steps are
 * scored separately, so the answer runs from 0 to 2. The seed writer gathers installed profiles
 * and the build's fallback into one folder.
 */
#include "DisplayProfileFuzz.h"

#include <BuildPaths.h>

#include <Libraries/View/Helpers/ScreenHelper.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <exception>
#include <limits>
#include <string>

namespace lxfuzz {

std::size_t runDisplayProfile(const std::uint8_t* data, std::size_t size)
{
    // The profile's size field is filled from 32 bits, so a longer input would be cut to a size
    // that no longer matches its buffer.
    if (size > std::numeric_limits<std::uint32_t>::max())
        return 0;
    Libraries::View::Helpers::ProfileData profile;
    // An empty input leaves the profile without a buffer. The usability test still sees that case,
    // and the function returns before a colour space is made.
    if (size > 0) {
        profile.size = static_cast<std::uint32_t>(size);
        profile.bytes.reset(new unsigned char[size]);
        std::memcpy(profile.bytes.get(), data, size);
    }
    std::size_t read = Libraries::View::Helpers::ScreenHelper::isUsableProfile(profile) ? 1 : 0;
    if (!profile.bytes)
        return read;
    // The colour space as the screen helper makes it (the fallback profile is
    // taken without the usability test, so every input gets this far).
    try {
        LUMERIX::utils::ColorSpaceNonlinear_IccProfile space(
            profile.bytes.get(), profile.size, 1, true, LUMERIX::utils::AdaptationMethod::Bradford, 0.3f, 1.8f, 0.4f,
            LUMERIX::utils::ColorSpaceLinear::sRGB_D65().white);
        space.inputScale = 1.8221188f;
        // Four colours of three channels. The last one, 40, -1 and 3, lies outside 0 to 1 and so
        // exercises the range handling of both conversions.
        const float colours[] = {0.0f, 0.0f, 0.0f, 0.18f, 0.19f, 0.2f, 0.9505f, 1.0f, 1.089f, 40.0f, -1.0f, 3.0f};
        std::uint8_t encoded[12] = {};
        float linear[12] = {};
        space.convert(LUMERIX::utils::StridedRange<float>(colours, colours + 12),
                      LUMERIX::utils::StridedOutput<std::uint8_t>(encoded), nullptr,
                      LUMERIX::utils::AdaptationOptions());
        space.convert(LUMERIX::utils::StridedRange<float>(colours, colours + 12),
                      LUMERIX::utils::StridedOutput<float>(linear), nullptr, LUMERIX::utils::AdaptationOptions());
        // Reached only when the construction and both conversions succeeded: an unusable profile
        // that still converts answers 1, a usable one 2.
        ++read;
    } catch (const std::exception&) {
        // A profile the colour library cannot build its table from.
    }
    return read;
}

int fuzzDisplayProfile(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runDisplayProfile(data, size);
    return 0;
}

const std::vector<Harness>& displayProfileHarnesses()
{
    static const std::vector<Harness> all = {{"displayprofile", runDisplayProfile}};
    return all;
}

std::size_t writeDisplayProfileSeeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    const std::string fallback = std::string(lxbuild::binaryDir()) + "/Data/Profiles/sRGB_v4_ICC_preference_displayclass.icc";
    const char* const kProfiles[] = {
        "/usr/share/color/icc/colord/sRGB.icc",
        "/usr/share/color/icc/colord/AdobeRGB1998.icc",
        "/usr/share/color/icc/colord/Gamma6500K.icc",
        "/usr/share/color/icc/colord/Bluish.icc",
        fallback.c_str(),
    };
    const fs::path target = fs::path(folder) / "displayprofile";
    fs::create_directories(target);
    std::size_t written = 0;
    for (const char* profile : kProfiles) {
        boost::system::error_code error;
        // With an error code the copy does not throw, so a profile that is not installed on this
        // machine is skipped and left out of the count.
        fs::copy_file(profile, target / fs::path(profile).filename(), fs::copy_options::overwrite_existing, error);
        if (!error)
            ++written;
    }
    return written;
}

} // namespace lxfuzz
