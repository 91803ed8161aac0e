#pragma once
// GLSL expression texts as a scalar type. Spherical-harmonics lighting rotates
// the material's coefficients from the surface frame into the world frame per
// fragment; the rotation is written out once, symbolically, as one GLSL
// function. Matrices of these texts multiply like numeric ones, but the
// operators drop the neutral elements "0" and "1", so the generated text holds
// no zero term and no multiplication by one.

#include <Eigen/Core>

#include <string>

namespace LUMERIX::mview {

struct RenderSettings;

class ShaderExpression {
public:
    ShaderExpression() : m_text("0") {}
    // The integer in decimal: the dense-matrix code makes its zero and one so.
    ShaderExpression(int value) : m_text(std::to_string(value)) {}
    ShaderExpression(std::string text) : m_text(std::move(text)) {}
    ShaderExpression(const char* text) : m_text(text) {}

    const std::string& text() const noexcept { return m_text; }
    bool isZero() const noexcept { return m_text == "0"; }
    bool isOne() const noexcept { return m_text == "1"; }

    ShaderExpression& operator*=(const ShaderExpression& other);
    ShaderExpression& operator+=(const ShaderExpression& other);

    bool operator==(const ShaderExpression& other) const noexcept { return m_text == other.m_text; }
    bool operator!=(const ShaderExpression& other) const noexcept { return m_text != other.m_text; }

private:
    std::string m_text;
};

inline ShaderExpression operator*(ShaderExpression a, const ShaderExpression& b) { return a *= b; }
inline ShaderExpression operator+(ShaderExpression a, const ShaderExpression& b) { return a += b; }

} // namespace LUMERIX::mview

namespace Eigen {
template <>
struct NumTraits<LUMERIX::mview::ShaderExpression> : GenericNumTraits<LUMERIX::mview::ShaderExpression> {
    using Real = LUMERIX::mview::ShaderExpression;
    using NonInteger = LUMERIX::mview::ShaderExpression;
    using Nested = LUMERIX::mview::ShaderExpression;
    using Literal = LUMERIX::mview::ShaderExpression;
    enum {
        IsComplex = 0,
        IsInteger = 0,
        IsSigned = 1,
        RequireInitialization = 1,
        ReadCost = 1,
        AddCost = 10,
        MulCost = 10
    };
};
} // namespace Eigen

namespace LUMERIX::mview {

// Column-major dense matrix of expression texts.
using ShaderExpressionMatrix = Eigen::Matrix<ShaderExpression, Eigen::Dynamic, Eigen::Dynamic>;

// "%.4f" in the classic locale; the decimals are dropped when they are all
// zero, and "-0" becomes "0" (0.5 -> "0.5000", 2.0 -> "2", 0.70710678 -> "0.7071").
ShaderExpression toShaderExpression(double value);

// The dense product a * b; each element sums over the inner index in ascending
// order with the operators above. Raises std::invalid_argument on a size mismatch.
ShaderExpressionMatrix multiply(const ShaderExpressionMatrix& a, const ShaderExpressionMatrix& b);

// The spherical-harmonics rotation about z for `levels` bands, its cosines and
// sines named c<m><suffix> and s<m><suffix>. `rotation` must already be
// levels^2 x levels^2 (std::invalid_argument otherwise).
void makeSHZRotation(int levels, ShaderExpressionMatrix& rotation, const std::string& suffix);

// The GLSL function
//   T name(T BRDF[N], T Light[N], vec3 t, vec3 b, vec3 n)
// that returns sum_i Light[i] * sum_j R(i, j) BRDF[j], R the rotation from the
// frame (t, b, n) into the world by the angles of computeEulers, for
// L = settings.shOrder bands (N = L^2). Empty for L < 1.
std::string generateSHLightingFunction(const RenderSettings& settings, const std::string& name,
                                       const std::string& typeName);

} // namespace LUMERIX::mview
