// Writes the display profile the program falls back to when the display names
// none: LittleCMS's built-in sRGB profile (ICC version 4, display class).
// Usage: lx_write_display_profile <output file>

#include <base/ReplaceFile.h>

#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.icc>\n", argc > 0 ? argv[0] : "lx_write_display_profile");
        return 2;
    }
    const std::filesystem::path target = argv[1];

    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (!profile) {
        std::fprintf(stderr, "cannot create the sRGB profile\n");
        return 1;
    }
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);

    cmsUInt32Number size = 0;
    std::vector<unsigned char> bytes;
    bool ok = cmsSaveProfileToMem(profile, nullptr, &size) && size > 0;
    if (ok) {
        bytes.resize(size);
        ok = cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    cmsCloseProfile(profile);
    if (!ok) {
        std::fprintf(stderr, "cannot serialise the sRGB profile\n");
        return 1;
    }
    // The creation date would make every build's file differ; zero it.
    for (size_t i = 24; i < 36 && i < bytes.size(); ++i)
        bytes[i] = 0;

    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    // Written beside the target and renamed, so an interrupted build never
    // leaves a truncated profile behind.
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!base::replaceFileContents(target.string(), content, ec)) {
        std::fprintf(stderr, "cannot write %s: %s\n", target.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
