/*
 * Checks how shader source text is built from small symbolic expressions, comparing exact strings
 * without compiling any GLSL. The cases climb from numbers written as text, through products and
 * sums that simplify on 0 and 1, to matrices of expressions and finally the whole generated
 * lighting function. Each layer relies on the simplifications of the one below, so a formatting
 * change in numbers or operators also shows up in the later cases.
 */
#include <LUMERIX/mview/materials/ShaderExpression.h>

#include <LUMERIX/mview/RenderSettings.h>

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>

using namespace LUMERIX::mview;

TEST(ShaderExpression, NumbersAreWrittenWithFourDecimalsOrNone)
{
    struct Case {
        double value;
        const char* text;
    };
    // Rounding comes before the choice of form: 0.99999 rounds to 1.0000 and is written "1", while
    // 0.00005 still rounds up to "0.0001". A negative value that rounds to zero loses its sign, so
    // -0.00001 gives "0".
    const Case cases[] = {
        {0.5, "0.5000"},      {2.0, "2"},     {-0.00001, "0"},    {0.70710678, "0.7071"},
        {1.0, "1"},           {0.0, "0"},     {-1.0, "-1"},       {-0.25, "-0.2500"},
        {0.99999, "1"},       {0.00004, "0"}, {0.00005, "0.0001"}, {-2.5, "-2.5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toShaderExpression(c.value).text(), c.text);
    }
}

TEST(ShaderExpression, NumbersDoNotFollowTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    const std::string half = toShaderExpression(0.5).text();
    RenderSettings settings;
    settings.shOrder = 2;
    const std::string text = generateSHLightingFunction(settings, "f", "vec3");
    // Restored before the expectations, so the last one compares text made under the German
    // locale, with its decimal comma, against text made under the saved one.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(half, "0.5000");
    EXPECT_EQ(text, generateSHLightingFunction(settings, "f", "vec3"));
}

TEST(ShaderExpression, MultiplicationAndAdditionDropNeutralElements)
{
    struct Case {
        const char* a;
        const char* b;
        const char* product;
        const char* sum;
    };
    // Zero wins over one in a product, and constants are not folded: 1+1 stays "1+1". A sum adds
    // no parentheses, which is why a product wraps both operands: a+b times -c must give
    // (a+b)*(-c).
    const Case cases[] = {
        {"1", "x", "x", "1+x"},           {"x", "1", "x", "x+1"},     {"x", "y", "(x)*(y)", "x+y"},
        {"x", "0", "0", "x"},             {"0", "x", "0", "x"},       {"0", "1", "0", "1"},
        {"1", "0", "0", "1"},             {"1", "1", "1", "1+1"},     {"a+b", "-c", "(a+b)*(-c)", "a+b+-c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ((ShaderExpression(c.a) * ShaderExpression(c.b)).text(), c.product);
        EXPECT_EQ((ShaderExpression(c.a) + ShaderExpression(c.b)).text(), c.sum);
        ShaderExpression compound(c.a);
        compound *= ShaderExpression(c.b);
        EXPECT_EQ(compound.text(), c.product);
    }
    EXPECT_EQ(ShaderExpression(0).text(), "0");
    EXPECT_EQ(ShaderExpression(1).text(), "1");
    EXPECT_TRUE(ShaderExpression(1).isOne());
    EXPECT_TRUE(ShaderExpression().isZero());
    // Zero is recognised by its exact text "0", not by numeric value.
    EXPECT_FALSE(ShaderExpression("0.0").isZero());
}

TEST(ShaderExpression, ZRotationPlacesCosinesAndSinesPerBand)
{
    // Three levels need 1 + 3 + 5 = 9 coefficients. Entry m of band l sits at l*(l+1)+m, so band 2
    // with m = -2 and 2 takes 4 and 8, and the positive sine stands in row -m, column m.
    ShaderExpressionMatrix r(9, 9);
    makeSHZRotation(3, r, ".x");
    // Band 1 centred at 2, band 2 at 6.
    EXPECT_EQ(r(0, 0).text(), "1");
    EXPECT_EQ(r(2, 2).text(), "1");
    EXPECT_EQ(r(6, 6).text(), "1");
    EXPECT_EQ(r(3, 3).text(), "c1.x");
    EXPECT_EQ(r(1, 1).text(), "c1.x");
    EXPECT_EQ(r(1, 3).text(), "s1.x");
    EXPECT_EQ(r(3, 1).text(), "-s1.x");
    EXPECT_EQ(r(8, 8).text(), "c2.x");
    EXPECT_EQ(r(4, 4).text(), "c2.x");
    EXPECT_EQ(r(4, 8).text(), "s2.x");
    EXPECT_EQ(r(8, 4).text(), "-s2.x");
    EXPECT_EQ(r(5, 7).text(), "s1.x");
    EXPECT_EQ(r(7, 5).text(), "-s1.x");
    // Counting the non-zero entries catches stray terms that the checks above do not name.
    int nonZero = 0;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            nonZero += r(i, j).isZero() ? 0 : 1;
    EXPECT_EQ(nonZero, 9 + 6); // the whole diagonal and two sines per (band, m)
    ShaderExpressionMatrix wrong(4, 4);
    EXPECT_THROW(makeSHZRotation(3, wrong, ".y"), std::invalid_argument);
}

TEST(ShaderExpression, ProductSumsOverTheInnerIndexInOrder)
{
    ShaderExpressionMatrix a(1, 3), b(3, 1);
    // The three terms take different paths: a0 with b0 is a full product, 1 with b1 leaves b1, and
    // 0 with b2 becomes 0 and vanishes from the sum.
    a << ShaderExpression("a0"), ShaderExpression("1"), ShaderExpression("0");
    b << ShaderExpression("b0"), ShaderExpression("b1"), ShaderExpression("b2");
    const ShaderExpressionMatrix p = multiply(a, b);
    ASSERT_EQ(p.rows(), 1);
    ASSERT_EQ(p.cols(), 1);
    EXPECT_EQ(p(0, 0).text(), "(a0)*(b0)+b1");
    EXPECT_THROW(multiply(a, a), std::invalid_argument);
}

TEST(SHLightingFunction, OneLevelIsASingleProduct)
{
    RenderSettings settings;
    settings.shOrder = 1;
    EXPECT_EQ(generateSHLightingFunction(settings, "evaluateSHLighting", "vec3"),
              "vec3 evaluateSHLighting(vec3 BRDF[1], vec3 Light[1], vec3 t, vec3 b, vec3 n)\n{\n"
              "\tvec3 sum = vec3(0.0);\n"
              "\tvec3 eulers = computeEulers(t,b,n);\n"
              "\tsum += ((1)*BRDF[0])*Light[0];\n"
              "\treturn sum;\n"
              "}\n\n");
    // No levels means no function at all, rather than one with arrays of size zero.
    settings.shOrder = 0;
    EXPECT_EQ(generateSHLightingFunction(settings, "evaluateSHLighting", "vec3"), "");
}

TEST(SHLightingFunction, TwoLevelsDeclareTheFirstAnglesAndFourRows)
{
    RenderSettings settings;
    settings.shOrder = 2;
    const std::string text = generateSHLightingFunction(settings, "evaluateSHLighting", "float");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("float evaluateSHLighting(float BRDF[4], float Light[4], vec3 t, vec3 b, vec3 n)\n{\n"
                         "\tfloat sum = float(0.0);\n"
                         "\tvec3 eulers = computeEulers(t,b,n);\n"
                         "\tvec3 c1 = cos(-1.0*eulers);\n"
                         "\tvec3 s1 = sin(-1.0*eulers);\n"
                         "\tsum += ((1)*BRDF[0])*Light[0];\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("c2"), std::string::npos);
    // Starts at 1 because the prefix above already covers row 0.
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(text.find(")*Light[" + std::to_string(i) + "];\n"), std::string::npos) << i;
    EXPECT_EQ(text.find("Light[4]"), text.find("Light[4], vec3"));
    // The band-0 row touches only BRDF[0]; no band-1 row touches it.
    EXPECT_EQ(text.find("BRDF[0]", text.find("Light[0];")), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 16), "\treturn sum;\n}\n\n");
    EXPECT_EQ(text.find("()"), std::string::npos);
}
