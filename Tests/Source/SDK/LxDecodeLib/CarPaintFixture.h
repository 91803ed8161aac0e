#pragma once
// First-generation car paint material files written through our node API,
// for the car paint decoders' tests and fuzzing seeds: a sliced colour table,
// a diffuse value and Cook-Torrance lobes, optional flakes (views, lights,
// patches and synthesis maps given by functions) and an optional default
// preset. Nothing here depends on the test framework: writing answers an
// error text, empty on success. The bodies are compiled once, in the test
// fixture library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wvf {
class WvfBaseNode;
class WvfCarpaintNode;
} // namespace wvf

namespace decodetest::paint {

struct Lobe {
    float coefficient;
    float spread;
    float f0;
};

struct Flakes {
    std::vector<std::array<float, 3>> views;
    std::vector<std::array<float, 3>> lights;
    std::size_t patchCount = 1;
    std::size_t patchSize = 4;
    std::size_t channels = 3;
    std::uint32_t synthColumns = 2;
    std::uint32_t synthRows = 2;
    // Value of patch p at texel (x, y), channel c.
    std::function<float(std::size_t p, std::size_t x, std::size_t y, std::size_t c)> patchValue =
        [](std::size_t p, std::size_t, std::size_t, std::size_t) { return 0.1f * static_cast<float>(p + 1); };
    // Patch index of entry i of synthesis map k (view * L + light).
    std::function<std::int32_t(std::size_t k, std::size_t i)> entry = [](std::size_t, std::size_t) { return 0; };
};

struct Options {
    float binderIor = 1.5f;
    bool solidAngleCompression = false;
    // Sliced colour table: theta_h x theta_d x phi_d cells of `channels`.
    std::array<std::uint64_t, 4> tableShape = {4, 3, 8, 3};
    std::function<float(std::size_t th, std::size_t td, std::size_t pd, std::size_t c)> tableValue =
        [](std::size_t, std::size_t, std::size_t, std::size_t) { return 1.0f; };
    float diffuse = 0.5f;
    std::vector<Lobe> lobes = {{0.5f, 0.2f, 0.04f}};
    bool withFlakes = false;
    Flakes flakes;
    // Float values of the default preset (names as written).
    std::vector<std::pair<std::string, float>> preset;
};

// Views straight up and at the given polar angles (radians) towards +x.
std::vector<std::array<float, 3>> viewsAt(const std::vector<double>& thetas);

// The zenith and a ring of `count` lights at polar angle theta.
std::vector<std::array<float, 3>> ringLights(std::size_t count, double theta);

bool writeFloats(wvf::WvfBaseNode* node, const std::string& name, const std::vector<float>& values,
                 std::vector<std::uint64_t> shape = {});

std::string writeFlakes(wvf::WvfCarpaintNode* paint, const Flakes& f);

// Writes a new file with material "M" holding one car paint representation.
std::string writePaint(const std::string& path, const Options& o);

} // namespace decodetest::paint
