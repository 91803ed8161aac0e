/*
 * Builds the 3x3 matrix that takes colours of a source colour spec to a target space given as
 * text. The node variant resolves its spec and passes it on.
 */
#include <LUMERIX/carpaint/ColorMatrix.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>

#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/SpectralProjectionSpec.h>

#include <base/Logging.h>

#include <cstring>

namespace LUMERIX::carpaint {

void colorMatrixFromSpec(const std::shared_ptr<const wvf::resource::ColorSpec>& source,
                         const std::string& targetColorSpace, float m[9])
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Written before the checks so that an empty target, a text that does not parse or an unusable
    // source still leaves the caller a defined matrix.
    std::memcpy(m, identity, sizeof identity);
    if (targetColorSpace.empty())
        return;
    utils::ColorSpaceLinear space;
    if (!utils::ColorSpaceLinear::parse(targetColorSpace, space, false)) {
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
            << "Invalid/unsupported target color space string '" << targetColorSpace << "'";
        return;
    }
    if (source) {
        const auto projection = wvf::resource::makeSpectralProjectionSpec(space, false);
        const auto transform = source->transformTo(projection, false);
        // Fetched into a local array, so m keeps the identity when the transform gives no matrix.
        float matrix[9];
        if (transform && transform->getMatrix3x3(matrix)) {
            std::memcpy(m, matrix, sizeof matrix);
            return;
        }
    }
    // Reached for a null source, a missing transform or a transform without a 3x3 matrix.
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
        << "Invalid/unsupported source color spec";
}

void colorMatrixFromSpecNode(wvf::WvfColorSpecNode* node, const std::string& targetColorSpace, float m[9])
{
    colorMatrixFromSpec(wvf::getColorSpec(node, true), targetColorSpace, m);
}

} // namespace LUMERIX::carpaint
