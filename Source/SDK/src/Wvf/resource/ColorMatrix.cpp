/*
 * Computes the 3x3 matrix that takes colours of a colour spec to a named linear colour space. The
 * node variant first obtains the completed spec and then calls the other. Callers always get a
 * usable matrix: every failure is logged as an error and answered with the identity, so the result
 * alone does not reveal it.
 */
#include <Wvf/resource/ColorMatrix.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/SpectralProjectionSpec.h>
#include <base/Logging.h>

namespace wvf::resource {

namespace {

constexpr ColorMatrix3 kIdentity = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

void logUnsupportedTarget(const std::string& text)
{
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
        << "Invalid/unsupported target color space string '" << text << "'";
}

void logUnsupportedSource()
{
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
        << "Invalid/unsupported source color spec";
}

} // namespace

ColorMatrix3 colorMatrixFromSpec(const std::shared_ptr<const ColorSpec>& source, const std::string& colorSpace)
{
    // An empty name asks for no conversion and gives the identity without an error.
    if (colorSpace.empty())
        return kIdentity;
    LUMERIX::utils::ColorSpaceLinear space;
    if (!LUMERIX::utils::ColorSpaceLinear::parse(colorSpace, space, false)) {
        logUnsupportedTarget(colorSpace);
        return kIdentity;
    }
    if (!source) {
        logUnsupportedSource();
        return kIdentity;
    }
    const ColorTransformPtr transform = source->transformTo(makeSpectralProjectionSpec(space, false), false);
    ColorMatrix3 m;
    // The matrix has no initial values, so it is returned only once getMatrix3x3 has reported
    // success.
    if (transform && transform->getMatrix3x3(m.data()))
        return m;
    logUnsupportedSource();
    return kIdentity;
}

ColorMatrix3 colorMatrixFromSpecNode(WvfColorSpecNode* node, const std::string& colorSpace)
{
    return colorMatrixFromSpec(getColorSpec(node, true), colorSpace);
}

} // namespace wvf::resource
