#pragma once
// A diffuse material assembled in a scene built from a table of options:
// light counts per type, SH order, displacement (tessellated, or per vertex
// under a reported GLSL 3.3), spectral rendering, ambient point lights, the
// environment cube map with or without parallax correction, and point-light
// attenuation. Used by the pairwise table of the default run and by the full
// product.
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/core/LightingCode.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/TextureHalf.h>

#include "TestSupport.h"

#include <array>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lxtest {

// Lights filed under the codes the engine has no class for.
template <int Code>
class CodedLight : public LUMERIX::mview::AbstractPointLight {
public:
    int getType() const override { return Code; }
    std::shared_ptr<LUMERIX::mview::Light> clone() const override { return std::make_shared<CodedLight>(*this); }
    base::Vector3d irradiance(const base::Vector3f&, const base::Vector3f&, bool) const override
    {
        return base::Vector3d();
    }
};

// A diffuse material that can claim an older shading language.
class VersionedDiffuse : public LUMERIX::mview::DiffuseMaterial {
public:
    double reportedVersion = 0.0;   // 0: the driver's
    double shadingLanguageVersion() const override
    {
        return reportedVersion > 0.0 ? reportedVersion : DiffuseMaterial::shadingLanguageVersion();
    }
};

enum class Displacement { None, Tessellated, PerVertex };
enum class Environment { None, CubeMap, Parallax };

struct AssemblyOptions {
    std::array<int, 5> lights{};   // per type code
    int shOrder = 0;
    Displacement displacement = Displacement::None;
    bool spectral = false;
    bool ambient = false;
    Environment environment = Environment::None;
    bool noAttenuation = false;
};

inline std::string describe(const AssemblyOptions& o)
{
    std::string text = "lights";
    for (int n : o.lights)
        text += " " + std::to_string(n);
    text += " sh " + std::to_string(o.shOrder) + " displacement " + std::to_string(int(o.displacement)) +
            " spectral " + std::to_string(o.spectral) + " ambient " + std::to_string(o.ambient) + " environment " +
            std::to_string(int(o.environment)) + " noatt " + std::to_string(o.noAttenuation);
    return text;
}

// Levels of each option, in the order of the fields above (5 light counts,
// then the rest).
constexpr int kFactorCount = 11;
inline const std::array<int, kFactorCount>& factorLevels()
{
    static const std::array<int, kFactorCount> levels = {3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 2};
    return levels;
}

inline AssemblyOptions optionsOf(const std::array<int, kFactorCount>& v)
{
    static const int lightCounts[3] = {0, 1, 3};
    static const int shOrders[3] = {0, 2, 3};
    AssemblyOptions o;
    for (int t = 0; t < 5; ++t)
        o.lights[t] = lightCounts[v[t]];
    o.shOrder = shOrders[v[5]];
    o.displacement = Displacement(v[6]);
    o.spectral = v[7] != 0;
    o.ambient = v[8] != 0;
    o.environment = Environment(v[9]);
    o.noAttenuation = v[10] != 0;
    return o;
}

// A pairwise covering table: every pair of levels of every two options occurs
// in some row. Greedy: each row is the best of a fixed number of random
// candidates, completed until every pair is covered; deterministic.
inline std::vector<AssemblyOptions> pairwiseOptions()
{
    const auto& levels = factorLevels();
    using Pair = std::array<int, 4>;   // factor a, level a, factor b, level b
    std::set<Pair> uncovered;
    for (int a = 0; a < kFactorCount; ++a)
        for (int b = a + 1; b < kFactorCount; ++b)
            for (int la = 0; la < levels[a]; ++la)
                for (int lb = 0; lb < levels[b]; ++lb)
                    uncovered.insert({a, la, b, lb});
    std::mt19937 random(20261214);
    std::vector<AssemblyOptions> rows;
    while (!uncovered.empty()) {
        // Start from an uncovered pair so that every row makes progress.
        const Pair seed = *uncovered.begin();
        std::array<int, kFactorCount> best{};
        std::size_t bestGain = 0;
        for (int attempt = 0; attempt < 60; ++attempt) {
            std::array<int, kFactorCount> row{};
            for (int f = 0; f < kFactorCount; ++f)
                row[f] = std::uniform_int_distribution<int>(0, levels[f] - 1)(random);
            row[seed[0]] = seed[1];
            row[seed[2]] = seed[3];
            std::size_t gain = 0;
            for (int a = 0; a < kFactorCount; ++a)
                for (int b = a + 1; b < kFactorCount; ++b)
                    gain += uncovered.count({a, row[a], b, row[b]});
            if (gain > bestGain) {
                bestGain = gain;
                best = row;
            }
        }
        for (int a = 0; a < kFactorCount; ++a)
            for (int b = a + 1; b < kFactorCount; ++b)
                uncovered.erase({a, best[a], b, best[b]});
        rows.push_back(optionsOf(best));
    }
    return rows;
}

// The product of all levels.
inline std::vector<AssemblyOptions> allOptions()
{
    const auto& levels = factorLevels();
    std::vector<AssemblyOptions> rows;
    std::array<int, kFactorCount> v{};
    for (;;) {
        rows.push_back(optionsOf(v));
        int f = 0;
        while (f < kFactorCount && ++v[f] == levels[f])
            v[f++] = 0;
        if (f == kFactorCount)
            break;
    }
    return rows;
}

inline void addLights(LUMERIX::mview::Scene& scene, const std::array<int, 5>& counts)
{
    using namespace LUMERIX::mview;
    for (int t = 0; t < 5; ++t)
        for (int i = 0; i < counts[t]; ++i) {
            std::shared_ptr<Light> light;
            switch (t) {
            case 0: {
                auto point = PointLight::create();
                point->position = base::Vector3f(float(i), 2.0f, 3.0f);
                point->radius = 0.1f * float(i);
                light = point;
                break;
            }
            case 1: light = std::make_shared<CodedLight<1>>(); break;
            case 2: light = std::make_shared<CodedLight<2>>(); break;
            case 3: light = std::make_shared<CodedLight<3>>(); break;
            default: {
                auto directional = DirectionalLight::create();
                directional->direction = base::Vector3f(0.0f, 0.0f, 1.0f);
                light = directional;
            }
            }
            light->color = {1.0f, 1.0f, 1.0f};
            scene.addLight(light, true);
        }
}

inline LUMERIX::utils::Texture<half> displacementMap()
{
    LUMERIX::utils::Texture<half> image;
    image.resize(4, 4, 1, 1);
    for (std::size_t i = 0; i < 16; ++i)
        image.data()[i] = half(0.01f * float(i));
    return image;
}

// The scene, settings and material of one row; prepareGL assembles and links.
struct AssembledCase {
    explicit AssembledCase(const AssemblyOptions& o)
    {
        addLights(scene, o.lights);
        settings.shOrder = o.shOrder;
        settings.spectralRendering = o.spectral;
        settings.hasAmbient = o.ambient;
        settings.ambientPointLightCount = 2;
        settings.noPointLightAttenuation = o.noAttenuation;
        settings.displacementEnabled = o.displacement != Displacement::None;
        if (o.environment != Environment::None) {
            LUMERIX::mview::Texture environment;
            environment.floatImage.resize(16, 8, 1, 3);
            for (std::size_t i = 0; i < environment.floatImage.elementCount(); ++i)
                environment.floatImage.data()[i] = 0.5f;
            scene.setEnvironmentMap(environment, L"environment.exr");
            settings.environmentLighting = true;
            settings.parallaxCorrectedEnvironment = o.environment == Environment::Parallax;
        }
        if (o.shOrder > 0)
            scene.setSHCoefficients(std::vector<std::vector<float>>(
                3, std::vector<float>(static_cast<std::size_t>(o.shOrder * o.shOrder), 0.1f)));
        scene.setLightingSource(LUMERIX::mview::joinLightingSource(std::string()));
        if (o.displacement != Displacement::None)
            material.displacement = displacementMap();
        if (o.displacement == Displacement::PerVertex)
            material.reportedVersion = 3.3;
    }
    ~AssembledCase() { material.unprepareGL(); }

    // Every stage text of the program and of the point-light shadow stages,
    // with the file extension glslangValidator takes the stage from.
    std::vector<std::pair<std::string, std::string>> stages() const
    {
        std::vector<std::pair<std::string, std::string>> out = {{"vert", material.vertexShader.source},
                                                                {"frag", material.fragmentShader.source}};
        if (material.hasTessellationStages()) {
            out.push_back({"tesc", material.tessControlShader.source});
            out.push_back({"tese", material.tessEvaluationShader.source});
            out.push_back({"tesc", material.pointShadowTessControlShader.source});
            out.push_back({"tese", material.pointShadowTessEvaluationShader.source});
        }
        return out;
    }

    LUMERIX::mview::Scene scene;
    LUMERIX::mview::RenderSettings settings;
    VersionedDiffuse material;
};

// glslangValidator over the given stages in one run; true when it accepts
// them all.
inline bool referenceCompilerAccepts(const std::vector<std::pair<std::string, std::string>>& stages,
                                     std::string& output)
{
    TempDir dir;
    std::string command = "glslangValidator";
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const std::string path = dir.file("stage" + std::to_string(i) + "." + stages[i].first);
        std::ofstream(path) << stages[i].second;
        command += " '" + path + "'";
    }
    const auto result = runCommand(command);
    output = result.output;
    return result.exitCode == 0;
}

} // namespace lxtest
