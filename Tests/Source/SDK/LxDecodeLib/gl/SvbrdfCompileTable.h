#pragma once
// The compile table of the SVBRDF texts: one row names a model id, the
// anisotropy and Fresnel flags, the shadow model, the Gaussian lobe layout,
// the engine's choices and the optional features; its program text is the
// generated preamble the decoder writes for such an SVBRDF followed by the
// fixed texts. The expected outcome of a row is derived from the rules of the
// shading language texts, not from a compiler run:
//   - a model id outside the shader's list: "unknown model";
//   - a lobe layout other than 4 parameters, 2 parameters (Gaussian2), or
//     none at all without integral angles (Gaussian2 and analytic models):
//     "invalid value for NUM_GAUSSIAN_PARAMS (or NUM_INTEGRAL_THETA_ANGLES)";
//   - integral angles of a Gaussian2 model that is not GGX under prefiltered
//     Gaussian maps: "precalculated integrals not supported for given model";
//   - an anisotropic Phong or Cook-Torrance model lit by lights (neither the
//     old Gaussian model nor prefiltered Gaussian maps replace its term):
//     their messages;
//   - subsurface scattering with quad lights: "SSS not supported yet!";
//   - shadow model 4, which has no shadow function: a failure.
// The first rule that applies gives the row's message. The bodies are
// compiled once, in the test fixture library.

#include "SvbrdfProgram.h"

#include <LUMERIX/decode/core/DecodedTexture.h>

#include <string>
#include <vector>

namespace svbrdftest {

const std::vector<int>& modelIds();

struct GaussLayout {
    int kind = 0; // 0 analytic, 1 old Gaussian, 2 Gaussian2
    int params = 0;
    int integrals = 0;
};

const std::vector<GaussLayout>& gaussLayouts();

struct Row {
    int model = 8;
    bool anisotropic = false;
    int fresnel = 0; // 0 none, 1 Schlick1994, 2 Schlick1994Normalized
    int shadow = 0;
    GaussLayout gauss;
    EngineFlags engine;
    bool clearcoat = false;
    bool sss = false;
    bool alpha = false;
};

// Dimension sizes, in the order of rowFromValues.
std::vector<int> dimensionSizes();

Row rowFromValues(const std::vector<int>& v);

std::string describe(const Row& r);

// The expected outcome: ok, or a failure with its message (empty: any).
struct Expectation {
    bool ok = true;
    std::string message;
};

Expectation expectation(const Row& r);

// Judges a program in both compilers against its expected outcome.
void judge(const std::string& program, const Expectation& e);
// The same for many programs, the validator run once for all; `names` label
// each program's failures.
void judgeAll(const std::vector<std::string>& programs, const std::vector<Expectation>& expected,
              const std::vector<std::string>& names);

// The channel ranges the packing gives such an SVBRDF, in packing order.
LUMERIX::decode::ShaderParameterMap uniformsOf(const Row& r);

// The decoder's preamble for the row with the given channel ranges, in the
// decoder's order, then the texts.
std::string decoderText(const Row& r, const LUMERIX::decode::ShaderParameterMap& uniforms);

// The same with the packing's ranges for the row.
std::string decoderText(const Row& r);

// A greedy all-pairs cover of the dimensions: every pair of values of every
// two dimensions appears in some row.
std::vector<std::vector<int>> pairwiseRows(const std::vector<int>& sizes);

// Rows that isolate each failure, beside the pairwise cover (in which an
// earlier rule may hide a later one): values per dimension as in
// rowFromValues; model ids by position in modelIds().
std::vector<std::vector<int>> isolatedRows();

std::vector<std::vector<int>> tableRows();

} // namespace svbrdftest
