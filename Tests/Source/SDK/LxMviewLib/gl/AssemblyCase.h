#pragma once
// A diffuse material assembled in a scene built from a table of options:
// light counts per type, SH order, displacement (tessellated, or per vertex
// under a reported GLSL 3.3), spectral rendering, ambient point lights, the
// environment cube map with or without parallax correction, and point-light
// attenuation. Used by the pairwise table of the default run and by the full
// product. The bodies are compiled once, in the test fixture library.
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/core/LightingCode.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include "TestSupport.h"

#include <array>
#include <memory>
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

std::string describe(const AssemblyOptions& o);

// Levels of each option, in the order of the fields above (5 light counts,
// then the rest).
constexpr int kFactorCount = 11;
const std::array<int, kFactorCount>& factorLevels();

AssemblyOptions optionsOf(const std::array<int, kFactorCount>& v);

// A pairwise covering table: every pair of levels of every two options occurs
// in some row. Greedy: each row is the best of a fixed number of random
// candidates, completed until every pair is covered; deterministic.
std::vector<AssemblyOptions> pairwiseOptions();

// The product of all levels.
std::vector<AssemblyOptions> allOptions();

void addLights(LUMERIX::mview::Scene& scene, const std::array<int, 5>& counts);

LUMERIX::utils::Texture<half> displacementMap();

// The scene, settings and material of one row; prepareGL assembles and links.
struct AssembledCase {
    explicit AssembledCase(const AssemblyOptions& o);
    ~AssembledCase();

    // Every stage text of the program and of the point-light shadow stages,
    // with the file extension glslangValidator takes the stage from.
    std::vector<std::pair<std::string, std::string>> stages() const;

    LUMERIX::mview::Scene scene;
    LUMERIX::mview::RenderSettings settings;
    VersionedDiffuse material;
};

// glslangValidator over the given stages in one run; true when it accepts
// them all.
bool referenceCompilerAccepts(const std::vector<std::pair<std::string, std::string>>& stages,
                              std::string& output);

// glslangValidator over several programs' stages in one run (a run spends
// most of its time setting up the language's built-in declarations): for each
// program, whether it accepts every stage, and its messages on them.
std::vector<ShaderVerdict>
referenceCompilerVerdicts(const std::vector<std::vector<std::pair<std::string, std::string>>>& programs);

} // namespace lxtest
