// The assembly cases' bodies, compiled once for the pairwise table of the
// default run and the full product.
#include "AssemblyCase.h"

#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <fstream>
#include <random>
#include <set>

namespace lxtest {

// Turns rows of level indices into option records, builds a scene, settings and material from each
// record, and checks the resulting shader texts with glslangValidator. The row position ties
// everything together: the level table, the decoder and both row generators must agree on the
// order of the factors. Constructing a case only sets up its inputs, so prepareGL has to run on
// its material before the stage texts are collected. Those texts then go to the validator, either
// one program at a time or many programs in one batch.
std::string describe(const AssemblyOptions& o)
{
    std::string text = "lights";
    for (int n : o.lights)
        text += " " + std::to_string(n);
    // Flags print as 0 or 1 and enums as their numeric value, so a row reads back without a lookup
    // table.
    text += " sh " + std::to_string(o.shOrder) + " displacement " + std::to_string(int(o.displacement)) +
            " spectral " + std::to_string(o.spectral) + " ambient " + std::to_string(o.ambient) + " environment " +
            std::to_string(int(o.environment)) + " noatt " + std::to_string(o.noAttenuation);
    return text;
}

const std::array<int, kFactorCount>& factorLevels()
{
    // Positions 0 to 4 are the light counts, then SH order, displacement, spectral, ambient,
    // environment and attenuation. Each number must match what optionsOf can decode: a 4 among the
    // first six would index past its three-entry tables.
    static const std::array<int, kFactorCount> levels = {3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 2};
    return levels;
}

// Takes level indices, not values, and does not check their range. A row starting {2, 0, 0, 0, 0,
// 1} means three lights of code 0 and SH order 2. The two enum casts depend on the enumerators'
// order.
AssemblyOptions optionsOf(const std::array<int, kFactorCount>& v)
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

std::vector<AssemblyOptions> pairwiseOptions()
{
    const auto& levels = factorLevels();
    using Pair = std::array<int, 4>;   // factor a, level a, factor b, level b
    // Factor a is always below b, so each pair has one spelling and the lookups below can find it.
    // The set starts with 408 pairs.
    std::set<Pair> uncovered;
    for (int a = 0; a < kFactorCount; ++a)
        for (int b = a + 1; b < kFactorCount; ++b)
            for (int la = 0; la < levels[a]; ++la)
                for (int lb = 0; lb < levels[b]; ++lb)
                    uncovered.insert({a, la, b, lb});
    // The fixed seed repeats the table from run to run, but the standard leaves the distribution's
    // algorithm open, so another standard library may produce different rows.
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
            // Forcing the seed pair into each candidate makes its gain at least 1. The first
            // attempt therefore always replaces the zeroed best, and the outer loop must end.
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

std::vector<AssemblyOptions> allOptions()
{
    const auto& levels = factorLevels();
    std::vector<AssemblyOptions> rows;
    std::array<int, kFactorCount> v{};
    for (;;) {
        rows.push_back(optionsOf(v));
        int f = 0;
        // Counts like an odometer with factor 0 fastest: {2, 0, ...} overflows to 3, resets to 0
        // and carries, giving {0, 1, ...}. A carry out of the last factor ends the loop, after 3^8
        // * 2^3 = 52488 rows.
        while (f < kFactorCount && ++v[f] == levels[f])
            v[f++] = 0;
        if (f == kFactorCount)
            break;
    }
    return rows;
}

void addLights(LUMERIX::mview::Scene& scene, const std::array<int, 5>& counts)
{
    using namespace LUMERIX::mview;
    for (int t = 0; t < 5; ++t)
        for (int i = 0; i < counts[t]; ++i) {
            std::shared_ptr<Light> light;
            switch (t) {
            case 0: {
                auto point = PointLight::create();
                point->position = base::Vector3f(float(i), 2.0f, 3.0f);
                // The first point light has radius 0 and later ones 0.1 and 0.2, so a count of 3
                // mixes zero and non-zero radii.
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

LUMERIX::utils::Texture<half> displacementMap()
{
    LUMERIX::utils::Texture<half> image;
    image.resize(4, 4, 1, 1);
    for (std::size_t i = 0; i < 16; ++i)
        image.data()[i] = half(0.01f * float(i));
    return image;
}

AssembledCase::AssembledCase(const AssemblyOptions& o)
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
        environment.floatImage().resize(16, 8, 1, 3);
        for (std::size_t i = 0; i < environment.floatImage().elementCount(); ++i)
            environment.floatImage().data()[i] = 0.5f;
        scene.setEnvironmentMap(environment, L"environment.exr");
        settings.environmentLighting = true;
        settings.parallaxCorrectedEnvironment = o.environment == Environment::Parallax;
    }
    // Order n needs n * n coefficients in each of the three vectors: 4 for order 2, 9 for order 3.
    // Order 0 sets none.
    if (o.shOrder > 0)
        scene.setSHCoefficients(std::vector<std::vector<float>>(
            3, std::vector<float>(static_cast<std::size_t>(o.shOrder * o.shOrder), 0.1f)));
    scene.setLightingSource(LUMERIX::mview::joinLightingSource(std::string()));
    if (o.displacement != Displacement::None)
        material.displacement() = displacementMap();
    // Both displacement modes carry the same map; only this reported version separates them, so it
    // must be set before prepareGL.
    if (o.displacement == Displacement::PerVertex)
        material.reportedVersion = 3.3;
}

// Runs while scene and settings still exist, since members are destroyed only after this body.
AssembledCase::~AssembledCase() { material.unprepareGL(); }

std::vector<std::pair<std::string, std::string>> AssembledCase::stages() const
{
    std::vector<std::pair<std::string, std::string>> out = {{"vert", material.vertexShader.source},
                                                            {"frag", material.fragmentShader.source}};
    // The list has two or six entries, and with tessellation "tesc" and "tese" each occur twice,
    // so an extension does not identify an entry.
    if (material.hasTessellationStages()) {
        out.push_back({"tesc", material.tessControlShader.source});
        out.push_back({"tese", material.tessEvaluationShader.source});
        out.push_back({"tesc", material.pointShadowTessControlShader.source});
        out.push_back({"tese", material.pointShadowTessEvaluationShader.source});
    }
    return out;
}

bool referenceCompilerAccepts(const std::vector<std::pair<std::string, std::string>>& stages,
                              std::string& output)
{
    TempDir dir;
    std::string command = "glslangValidator";
    for (std::size_t i = 0; i < stages.size(); ++i) {
        // The index keeps repeated extensions apart, as in stage2.tesc and stage4.tesc.
        const std::string path = dir.file("stage" + std::to_string(i) + "." + stages[i].first);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the command runs.
        std::ofstream(path) << stages[i].second;
        command += " '" + path + "'";
    }
    const auto result = runCommand(command);
    output = result.output;
    return result.exitCode == 0;
}

std::vector<ShaderVerdict>
referenceCompilerVerdicts(const std::vector<std::vector<std::pair<std::string, std::string>>>& programs)
{
    std::vector<ShaderText> shaders;
    for (const auto& stages : programs)
        for (const auto& [stage, text] : stages)
            shaders.push_back({text, stage});
    const std::vector<ShaderVerdict> stageVerdicts = glslangVerdicts(shaders);
    std::vector<ShaderVerdict> verdicts(programs.size());
    // Runs on across programs to undo the flattening, which relies on one verdict per shader in
    // input order. Programs of 2 and 6 stages take verdicts 0 to 1 and 2 to 7.
    std::size_t next = 0;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        verdicts[i].ok = true;
        for (std::size_t k = 0; k < programs[i].size(); ++k, ++next) {
            // A rejected stage does not stop the loop: later logs are still appended, and next
            // stays in step for the following program.
            verdicts[i].ok = verdicts[i].ok && stageVerdicts[next].ok;
            verdicts[i].log += stageVerdicts[next].log;
        }
    }
    return verdicts;
}

} // namespace lxtest
