/*
 * Builds GLSL source by doing algebra on pieces of text. The operators of ShaderExpression drop
 * zeros and ones as they go, multiply applies them to whole matrices, and makeSHZRotation supplies
 * matrices whose entries name shader variables. generateSHLightingFunction multiplies these with
 * constant rotations and prints the remaining terms as a function that rotates BRDF coefficients
 * and sums their products with the light's. The variable names in the matrices must match the
 * locals which that function declares.
 */
#include <LUMERIX/mview/materials/ShaderExpression.h>

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/utils/SphericalHarmonics.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace LUMERIX::mview {

ShaderExpression& ShaderExpression::operator*=(const ShaderExpression& other)
{
    if (other.isOne())
        return *this;
    if (isZero() || other.isZero()) {
        m_text = "0";
        return *this;
    }
    if (isOne()) {
        m_text = other.m_text;
        return *this;
    }
    // Either side may be a sum, so both get parentheses: "a+b" times "c" becomes "(a+b)*(c)".
    m_text = "(" + m_text + ")*(" + other.m_text + ")";
    return *this;
}

ShaderExpression& ShaderExpression::operator+=(const ShaderExpression& other)
{
    if (other.isZero())
        return *this;
    if (isZero()) {
        m_text = other.m_text;
        return *this;
    }
    // No parentheses are needed, since operator*= adds them when a sum becomes a factor. A
    // negative term gives text like "c1.x+-s1.x", which GLSL accepts.
    m_text += "+" + other.m_text;
    return *this;
}

// Rounds to four decimals and shortens whole numbers, so that 1.0 becomes "1" and 0.00004 becomes
// "0", while 0.5 stays "0.5000". Numerical noise in a matrix thus turns into exact zeros that
// later products can drop. A value too long for the buffer also gives "0".
ShaderExpression toShaderExpression(double value)
{
    // to_chars with a fixed precision gives "%.4f" without the locale's
    // decimal separator, which GLSL would not parse.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
    const std::size_t point = text.find('.');
    if (point != std::string::npos && std::atoi(text.c_str() + point + 1) == 0)
        text.erase(point);
    // A small negative value such as -0.00001 is printed as "-0.0000" and cut to "-0", which has
    // to read as plain zero.
    if (text == "-0")
        text = "0";
    return ShaderExpression(std::move(text));
}

ShaderExpressionMatrix multiply(const ShaderExpressionMatrix& a, const ShaderExpressionMatrix& b)
{
    if (a.cols() != b.rows())
        throw std::invalid_argument("multiply: inner sizes of the expression matrices differ");
    ShaderExpressionMatrix out(a.rows(), b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < b.cols(); ++j) {
            // Starting from "0" lets the first term that is not zero replace the text, so no
            // leading "0+" appears.
            ShaderExpression sum("0");
            for (Eigen::Index k = 0; k < a.cols(); ++k)
                sum += a(i, k) * b(k, j);
            out(i, j) = sum;
        }
    return out;
}

void makeSHZRotation(int levels, ShaderExpressionMatrix& rotation, const std::string& suffix)
{
    const Eigen::Index n = static_cast<Eigen::Index>(levels) * levels;
    // The sign needs its own test, because levels = -2 also squares to 4 and would pass the size
    // check.
    if (levels < 0 || rotation.rows() != n || rotation.cols() != n)
        throw std::invalid_argument("makeSHZRotation: the matrix is not levels^2 x levels^2");
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            rotation(i, j) = ShaderExpression("0");
    if (n == 0)
        return;
    rotation(0, 0) = ShaderExpression("1");
    for (int l = 1; l < levels; ++l) {
        // Band l fills the indices from l*l to l*l + 2l, with g in the middle. For l = 1, g is 2
        // and m = 1 couples the entries 1 and 3; the middle entry itself is left unchanged by the
        // rotation.
        const int g = l * l + l;
        rotation(g, g) = ShaderExpression("1");
        for (int m = 1; m <= l; ++m) {
            const std::string index = std::to_string(m) + suffix;
            rotation(g + m, g + m) = ShaderExpression("c" + index);
            rotation(g - m, g - m) = ShaderExpression("c" + index);
            rotation(g - m, g + m) = ShaderExpression("s" + index);
            rotation(g + m, g - m) = ShaderExpression("-s" + index);
        }
    }
}

namespace {

ShaderExpressionMatrix toExpressions(const boost::numeric::ublas::matrix<double>& numeric)
{
    ShaderExpressionMatrix out(static_cast<Eigen::Index>(numeric.size1()), static_cast<Eigen::Index>(numeric.size2()));
    for (std::size_t i = 0; i < numeric.size1(); ++i)
        for (std::size_t j = 0; j < numeric.size2(); ++j)
            out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = toShaderExpression(numeric(i, j));
    return out;
}

} // namespace

// Returns an empty string for an order below 1. The generated text calls computeEulers, which the
// surrounding shader must define.
std::string generateSHLightingFunction(const RenderSettings& settings, const std::string& name,
                                       const std::string& typeName)
{
    const int levels = settings.shOrder;
    if (levels < 1)
        return std::string();
    const utils::SphericalHarmonics<double> harmonics(levels, 256);
    const int n = harmonics.coefficientCount();

    boost::numeric::ublas::matrix<double> numeric;
    harmonics.rotationMatrix(numeric, harmonics.rotationPlus90());
    // The numbers are turned into text at once, because the same numeric matrix is filled again
    // for the opposite rotation.
    const ShaderExpressionMatrix plus90 = toExpressions(numeric);
    harmonics.rotationMatrix(numeric, harmonics.rotationMinus90());
    const ShaderExpressionMatrix minus90 = toExpressions(numeric);

    ShaderExpressionMatrix zx(n, n), zy(n, n), zz(n, n);
    makeSHZRotation(levels, zx, ".x");
    makeSHZRotation(levels, zy, ".y");
    makeSHZRotation(levels, zz, ".z");
    // Read from right to left, as the BRDF coefficients are multiplied from the right: zx acts
    // first. The constant quarter turns around zy let the middle angle also be written as a z
    // rotation, whose matrix is sparse.
    const ShaderExpressionMatrix rotation = multiply(multiply(multiply(multiply(zz, minus90), zy), plus90), zx);

    const std::string count = std::to_string(n);
    std::string text = typeName + " " + name + "(" + typeName + " BRDF[" + count + "], " + typeName + " Light[" +
                       count + "], vec3 t, vec3 b, vec3 n)\n{\n";
    text += "\t" + typeName + " sum = " + typeName + "(0.0);\n";
    text += "\tvec3 eulers = computeEulers(t,b,n);\n";
    // Each vec3 holds the cosines or sines of one multiple of all three angles, so "c2.y" is the
    // cosine for m = 2 and the second angle. Order 1 needs none of them.
    for (int i = 1; i < levels; ++i) {
        const std::string k = std::to_string(i);
        text += "\tvec3 c" + k + " = cos(-" + k + ".0*eulers);\n";
        text += "\tvec3 s" + k + " = sin(-" + k + ".0*eulers);\n";
    }
    for (int i = 0; i < n; ++i) {
        text += "\tsum += (";
        bool first = true;
        for (int j = 0; j < n; ++j) {
            const ShaderExpression& element = rotation(i, j);
            if (element.isZero())
                continue;
            if (!first)
                text += "\n\t\t+ ";
            first = false;
            text += "(" + element.text() + ")*BRDF[" + std::to_string(j) + "]";
        }
        text += ")*Light[" + std::to_string(i) + "];\n";
    }
    text += "\treturn sum;\n";
    text += "}\n\n";
    return text;
}

} // namespace LUMERIX::mview
