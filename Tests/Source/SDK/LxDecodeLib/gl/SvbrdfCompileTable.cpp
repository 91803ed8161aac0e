// The SVBRDF compile table's bodies, compiled once for the decoders' GL suites.
#include "SvbrdfCompileTable.h"

#include <LUMERIX/decode/SvbrdfShaderSources.h>
#include <LUMERIX/decode/SvbrdfTextures.h>
#include <LUMERIX/mview/core/HiddenContext.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <tuple>

namespace svbrdftest {

const std::vector<int>& modelIds()
{
    // Every id the decoder can produce (0 to 50; the Ward ids 21 to 44 are
    // the Fresnel blocks), and 51, an id beyond the shader's list.
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (int id = 0; id <= 51; ++id)
            v.push_back(id);
        return v;
    }();
    return ids;
}

const std::vector<GaussLayout>& gaussLayouts()
{
    static const std::vector<GaussLayout> layouts = [] {
        std::vector<GaussLayout> l = {{0, 0, 0}};
        for (int kind : {1, 2})
            for (int params : {0, 2, 4})
                for (int integrals : {0, 1, 19})
                    l.push_back({kind, params, integrals});
        return l;
    }();
    return layouts;
}

// Dimension sizes, in the order of rowFromValues.
std::vector<int> dimensionSizes()
{
    return {static_cast<int>(modelIds().size()), 2, 3, 5, static_cast<int>(gaussLayouts().size()), 2, 2, 2, 2, 5,
            2, 2, 2};
}

Row rowFromValues(const std::vector<int>& v)
{
    Row r;
    r.model = modelIds()[static_cast<std::size_t>(v[0])];
    r.anisotropic = v[1] != 0;
    r.fresnel = v[2];
    r.shadow = v[3];
    r.gauss = gaussLayouts()[static_cast<std::size_t>(v[4])];
    r.engine.prefilteredDiffuse = v[5] != 0;
    r.engine.prefilteredGauss = v[6] != 0;
    r.engine.cubeMap = v[7] != 0;
    r.engine.ambient = v[8] != 0;
    r.engine.lightKind = v[9];
    r.clearcoat = v[10] != 0;
    r.sss = v[11] != 0;
    r.alpha = v[12] != 0;
    return r;
}

std::string describe(const Row& r)
{
    static const char* const gaussKinds[] = {"analytic", "old Gaussian", "Gaussian2"};
    std::string s = "model " + std::to_string(r.model) + (r.anisotropic ? " anisotropic" : "") +
                    ", Fresnel " + std::to_string(r.fresnel) + ", shadow " + std::to_string(r.shadow) + ", " +
                    gaussKinds[r.gauss.kind] + " " + std::to_string(r.gauss.params) + "/" +
                    std::to_string(r.gauss.integrals) + ", " + describe(r.engine);
    if (r.clearcoat)
        s += ", clear coat";
    if (r.sss)
        s += ", SSS";
    if (r.alpha)
        s += ", alpha";
    return s;
}

Expectation expectation(const Row& r)
{
    const int m = r.model;
    const bool known = m >= 0 && m <= 50;
    if (!known)
        return {false, "unknown model"};
    const GaussLayout& g = r.gauss;
    const bool old = g.kind == 1;
    const bool layoutValid =
        g.params == 4 || (g.params == 2 && !old) || (g.params == 0 && g.integrals == 0 && !old);
    if (!layoutValid)
        return {false, "invalid value for NUM_GAUSSIAN_PARAMS (or NUM_INTEGRAL_THETA_ANGLES)"};
    const bool ggx = m >= 45 && m <= 48;
    if (r.engine.prefilteredGauss && !old && g.integrals > 0 && !ggx)
        return {false, "precalculated integrals not supported for given model"};
    const bool analyticTerm = !old && !r.engine.prefilteredGauss;
    const bool phong = m == 0 || m == 2 || m == 4;
    const bool cookTorrance = (m >= 17 && m <= 20) || m == 49 || m == 50;
    if (analyticTerm && r.anisotropic && phong)
        return {false, "Anisotropic Phong BRDF not supported."};
    if (analyticTerm && r.anisotropic && cookTorrance)
        return {false, "Anisotropic Cook-Torrance BRDF not supported yet for point-light rendering."};
    if (r.sss && r.engine.lightKind == 3)
        return {false, "SSS not supported yet!"};
    if (r.shadow == 4)
        return {false, ""};
    return {};
}

// Judges a program in both compilers against its expected outcome.
void judge(const std::string& program, const Expectation& e)
{
    judgeAll({program}, {e}, {std::string()});
}

void judgeAll(const std::vector<std::string>& programs, const std::vector<Expectation>& expected,
              const std::vector<std::string>& names)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    ASSERT_EQ(programs.size(), expected.size());
    ASSERT_EQ(programs.size(), names.size());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Expectation& e = expected[i];
        const Verdict driver = mesa(programs[i]);
        EXPECT_EQ(driver.ok, e.ok) << driver.log;
        if (!e.ok && !e.message.empty()) {
            EXPECT_TRUE(mentions(driver.log, "#error " + e.message) || mentions(driver.log, e.message)) << driver.log;
        }
    }
    if (!lxtest::haveOracleProgram("glslangValidator"))
        return;
    const std::vector<Verdict> reference = glslangAll(programs);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Expectation& e = expected[i];
        EXPECT_EQ(reference[i].ok, e.ok) << reference[i].log;
        if (!e.ok && !e.message.empty()) {
            EXPECT_TRUE(mentions(reference[i].log, e.message)) << reference[i].log;
        }
    }
}

// The channel ranges the packing gives such an SVBRDF, in packing order.
LUMERIX::decode::ShaderParameterMap uniformsOf(const Row& r)
{
    LUMERIX::decode::ShaderParameterMap u;
    int offset = 0;
    auto add = [&](const char* key, int channels) {
        u[key] = std::vector<int>{offset, offset + channels};
        offset += channels;
    };
    add("PARAM_DIFFUSEMODEL_NORMAL", 3);
    add("PARAM_DIFFUSEMODEL_COLOR", 3);
    add("PARAM_SPECULARMODEL_COLOR", 3);
    add("PARAM_SPECULARMODEL_LOBE", r.anisotropic ? 2 : 1);
    if (r.anisotropic)
        add("PARAM_SPECULARMODEL_ANISOROT", 1);
    if (r.fresnel)
        add("PARAM_SPECULARMODEL_FRESNEL", 1);
    if (r.alpha)
        add("PARAM_TRANSPARENCY_ALPHA", 1);
    return u;
}

// The decoder's preamble for the row with the given channel ranges, in the
// decoder's order, then the texts.
std::string decoderText(const Row& r, const LUMERIX::decode::ShaderParameterMap& uniforms)
{
    std::string t = LUMERIX::decode::parameterDefines(uniforms);
    t += "#define MODEL " + std::to_string(r.model) + "\n";
    t += "#define SHADOWMODEL " + std::to_string(r.shadow) + "\n";
    t += "#define GLOBAL_CHROMA 0\n";
    t += "#define NUM_GAUSSIAN_PARAMS " + std::to_string(r.gauss.kind ? r.gauss.params : 0) + "\n";
    if (r.gauss.kind) {
        if (r.gauss.kind == 1)
            t += "#define OLD_GAUSSIAN_MODEL\n";
        t += "#define NUM_GAUSSIANS 2\n#define NUM_GAUSSIAN_THETA_ANGLES 3\n";
        t += "#define NUM_INTEGRAL_THETA_ANGLES " + std::to_string(r.gauss.integrals) + "\n";
    }
    if (r.clearcoat)
        t += "#define CLEARCOAT_WVF_1_1\n";
    if (r.sss)
        t += "#define SSS_SIMPLE_V1 1\n";
    if (r.anisotropic)
        t += "#define IS_ANISOTROPIC\n";
    if (r.fresnel)
        t += "#define HAS_FRESNEL_SCHLICK\n";
    if (r.fresnel == 2)
        t += "#define HAS_NORMALIZED_FRESNEL\n";
    if (r.alpha)
        t += "#define HAS_ALPHA\n";
    return t + LUMERIX::decode::svbrdfBrdfShaderBody + LUMERIX::decode::svbrdfLightingShaderBody;
}

// The same with the packing's ranges for the row.
std::string decoderText(const Row& r)
{
    return decoderText(r, uniformsOf(r));
}

// A greedy all-pairs cover of the dimensions: every pair of values of every
// two dimensions appears in some row.
std::vector<std::vector<int>> pairwiseRows(const std::vector<int>& sizes)
{
    const std::size_t n = sizes.size();
    std::set<std::tuple<std::size_t, int, std::size_t, int>> open;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            for (int a = 0; a < sizes[i]; ++a)
                for (int b = 0; b < sizes[j]; ++b)
                    open.insert({i, a, j, b});
    std::vector<std::vector<int>> rows;
    while (!open.empty()) {
        const auto [i0, a0, j0, b0] = *open.begin();
        std::vector<int> row(n, -1);
        row[i0] = a0;
        row[j0] = b0;
        for (std::size_t k = 0; k < n; ++k) {
            if (row[k] >= 0)
                continue;
            int best = 0;
            int bestGain = -1;
            for (int v = 0; v < sizes[k]; ++v) {
                int gain = 0;
                for (std::size_t o = 0; o < n; ++o) {
                    if (o == k || row[o] < 0)
                        continue;
                    const auto key = o < k ? std::make_tuple(o, row[o], k, v) : std::make_tuple(k, v, o, row[o]);
                    gain += static_cast<int>(open.count(key));
                }
                if (gain > bestGain) {
                    bestGain = gain;
                    best = v;
                }
            }
            row[k] = best;
        }
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                open.erase({i, row[i], j, row[j]});
        rows.push_back(row);
    }
    return rows;
}

// Rows that isolate each failure, beside the pairwise cover (in which an
// earlier rule may hide a later one): values per dimension as in
// rowFromValues; model ids by position in modelIds().
std::vector<std::vector<int>> isolatedRows()
{
    auto position = [](int id) {
        const auto& ids = modelIds();
        return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    };
    // model, aniso, fresnel, shadow, gauss, prefD, prefG, cube, ambient, light, cc, sss, alpha
    return {
        {position(51), 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0},  // unknown model
        {position(21), 0, 1, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0},  // Ward 1992 with Schlick Fresnel
        {position(22), 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Duer 2006 with Schlick Fresnel
        {position(44), 1, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0},  // anisotropic VRay Ward, normalised Schlick
        {position(8), 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0},   // old Gaussian without parameters
        {position(8), 0, 0, 0, 14, 0, 1, 0, 0, 4, 0, 0, 0},  // Gaussian2 Ward, 2 parameters, 1 integral angle
        {position(45), 0, 1, 0, 14, 0, 1, 0, 0, 4, 0, 0, 0}, // the same for GGX is valid
        {position(2), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // anisotropic Phong
        {position(2), 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},   // ... valid with prefiltered Gaussian maps
        {position(18), 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // anisotropic Cook-Torrance
        {position(8), 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0},   // SSS with a quad light
        {position(8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},   // SSS with a point light is valid
        {position(8), 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0},   // shadow model 4
        {position(48), 1, 2, 2, 18, 1, 1, 1, 1, 4, 1, 0, 1}, // anisotropic GGX Gaussian2 with integrals
    };
}

std::vector<std::vector<int>> tableRows()
{
    std::vector<std::vector<int>> rows = pairwiseRows(dimensionSizes());
    for (auto& r : isolatedRows())
        rows.push_back(r);
    return rows;
}

} // namespace svbrdftest
