// wvf_sample_material: writes one procedural sample material into a new Wvf file.
//
//   wvf_sample_material <output.wvf> <texels> <millimetres> <seed> <variant>
//   wvf_sample_material --samples <folder>
//   wvf_sample_material --benchmark <folder> <count>
//
// --samples writes the browsing samples (previews rendered by the decoders);
// --benchmark writes <count> small material files for load benchmarks.
// variant: ward | ward-aniso | ggx-fresnel. Exit code 0 on success, 1 for bad
// arguments, 2 when the file could not be written.

#include <WvfSample/SampleFile.h>
#include <WvfSample/SampleMaterial.h>
#include <WvfSamplePreview/RenderedPreview.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

template <class T>
bool parseNumber(const char* text, T& value)
{
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && ptr != text;
}

int usage(const char* message)
{
    std::fprintf(stderr, "wvf_sample_material: %s\n"
                         "usage: wvf_sample_material <output.wvf> <texels> <millimetres> <seed> "
                         "<ward|ward-aniso|ggx-fresnel>\n",
                 message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--samples") == 0) {
        std::string error;
        if (!wvf::sample::writeSampleFolder(argv[2], &wvf::sample::renderPreviews, error)) {
            std::fprintf(stderr, "wvf_sample_material: %s\n", error.c_str());
            return 2;
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--benchmark") == 0) {
        int count = 0;
        if (!parseNumber(argv[3], count) || count < 1)
            return usage("count must be a positive whole number");
        std::string error;
        if (!wvf::sample::writeBenchmarkFolder(argv[2], count, error)) {
            std::fprintf(stderr, "wvf_sample_material: %s\n", error.c_str());
            return 2;
        }
        return 0;
    }
    if (argc != 6)
        return usage("expected five arguments");
    wvf::sample::SampleOptions options;
    unsigned long long texels = 0;
    if (!parseNumber(argv[2], texels) || texels == 0 || texels > 8192)
        return usage("texels must be a whole number from 1 to 8192");
    options.texels = static_cast<std::size_t>(texels);
    double millimetres = 0.0;
    if (!parseNumber(argv[3], millimetres) || !(millimetres > 0.0))
        return usage("millimetres must be a positive number");
    options.millimetres = millimetres;
    if (!parseNumber(argv[4], options.seed))
        return usage("seed must be a whole number from 0 to 4294967295");
    if (!wvf::sample::variantFromName(argv[5], options.variant))
        return usage("variant must be ward, ward-aniso or ggx-fresnel");
    std::string error;
    if (!wvf::sample::writeSampleMaterial(argv[1], options, error)) {
        std::fprintf(stderr, "wvf_sample_material: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
