/*
 * Checks the irradiance of point, sphere and directional lights against values worked out from
 * distance and angle, then the type numbers and the cloning of a light. The tests compare each
 * channel with the light's colour times one geometric factor, so a case needs only that factor.
 * Position, radius and direction are floats while the results are doubles, which decides how tight
 * the tolerances can be.
 */
#include <LUMERIX/mview/Light.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace LUMERIX::mview;
using base::Vector3d;
using base::Vector3f;

namespace {

// A radius of 0 selects the ideal point light, a positive one the sphere formula. The tests pass 0
// for exact inverse-square results.
std::shared_ptr<PointLight> pointLightAt(Vector3f position, float radius, std::vector<float> color)
{
    auto light = PointLight::create();
    light->position = position;
    light->radius = radius;
    light->color = std::move(color);
    return light;
}

} // namespace

TEST(Lights, PointLightFollowsTheClosedForms)
{
    const std::vector<float> rgb{1.0f, 2.0f, 0.5f};
    const Vector3f up(0, 0, 1);
    struct Case {
        const char* name;
        Vector3f lightPosition;
        float radius;
        bool attenuate;
        double factor;   // irradiance / colour
    };
    // Light at (3, 0, 4) from the origin: d = 5, cos = 4/5.
    const double d2 = 25.0, cosine = 0.8;
    const double r = 0.5, r2 = r * r;
    // In the sphere row r2 = 0.25, so the factor is 2 (1 - sqrt(25 / 25.25)) / 0.25 * 0.8, about
    // 0.03176, just below the ideal point's 0.032.
    const Case cases[] = {
        {"ideal point", {3, 0, 4}, 0.0f, true, cosine / d2},
        {"sphere", {3, 0, 4}, 0.5f, true, 2.0 * (1.0 - std::sqrt(d2 / (d2 + r2))) / r2 * cosine},
        {"no attenuation", {3, 0, 4}, 0.5f, false, cosine},
        {"facing away", {3, 0, -4}, 0.0f, true, 0.0},
        {"grazing", {3, 0, 0}, 0.0f, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3d e = pointLightAt(c.lightPosition, c.radius, rgb)->irradiance({0, 0, 0}, up, c.attenuate);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(e[i], rgb[i] * c.factor, 1e-7 * rgb[i]);
    }
}

TEST(Lights, SphereLightTendsToThePointLightFarAway)
{
    const std::vector<float> white{1.0f, 1.0f, 1.0f};
    for (double d : {10.0, 100.0, 1000.0}) {
        SCOPED_TRACE(d);
        const double point = pointLightAt({0, 0, float(d)}, 0.0f, white)->irradiance({0, 0, 0}, {0, 0, 1}, true)[0];
        // At d = 10 the sphere gives about 0.99256 of the point light, a gap of 0.0074 that fits
        // the tolerance 1 / d^2 = 0.01.
        const double sphere = pointLightAt({0, 0, float(d)}, 1.0f, white)->irradiance({0, 0, 0}, {0, 0, 1}, true)[0];
        EXPECT_DOUBLE_EQ(point, 1.0 / (d * d));
        // 2 (1 - (1 + 1/d^2)^-1/2) = 1/d^2 - 3/(4 d^4) + ...
        EXPECT_NEAR(sphere / point, 1.0, 1.0 / (d * d));
    }
}

TEST(Lights, DirectionalLight)
{
    const std::vector<float> rgb{0.25f, 0.5f, 1.0f};
    struct Case {
        const char* name;
        Vector3f direction;
        double cosine;
    };
    // The direction points towards the light: equal to the normal it gives the full cosine,
    // opposite to it nothing.
    const Case cases[] = {
        {"along the normal", {0, 0, 1}, 1.0},
        {"against the normal", {0, 0, -1}, 0.0},
        {"parallel to the surface", {1, 0, 0}, 0.0},
        {"oblique", {0, 0.6f, 0.8f}, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto light = DirectionalLight::create();
        light->direction = c.direction;
        light->color = rgb;
        const Vector3d e = light->irradiance({5, 5, 5}, {0, 0, 1}, true);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(e[i], rgb[i] * c.cosine, 1e-7);
    }
}

TEST(Lights, ColoursOtherThanRgbGiveNoIrradiance)
{
    // The counts lie on both sides of three. The lights face the surface, so a zero result can
    // come only from the colour's size.
    for (std::size_t n : {0u, 1u, 4u}) {
        SCOPED_TRACE(n);
        const std::vector<float> color(n, 1.0f);
        auto direct = DirectionalLight::create();
        direct->direction = Vector3f(0, 0, 1);
        direct->color = color;
        EXPECT_EQ(direct->irradiance({0, 0, 0}, {0, 0, 1}, false), Vector3d());
        EXPECT_EQ(pointLightAt({0, 0, 1}, 0.0f, color)->irradiance({0, 0, 0}, {0, 0, 1}, true), Vector3d());
    }
}

TEST(Lights, TypesAndClones)
{
    auto light = pointLightAt({1, 2, 3}, 0.25f, {1, 1, 1});
    light->extent = 2.0f;
    light->castsShadow = true;
    EXPECT_EQ(light->getType(), 0);
    EXPECT_EQ(DirectionalLight::create()->getType(), 4);
    const std::shared_ptr<Light> copy = light->clone();
    auto* clone = dynamic_cast<PointLight*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, light.get());
    EXPECT_EQ(clone->position, light->position);
    EXPECT_EQ(clone->radius, 0.25f);
    EXPECT_EQ(clone->color, light->color);
    EXPECT_EQ(clone->extent, 2.0f);
    EXPECT_TRUE(clone->castsShadow);
    // Moving the original afterwards shows that the clone holds its own position.
    light->position = Vector3f(9, 9, 9);
    EXPECT_EQ(clone->position, Vector3f(1, 2, 3));
}
