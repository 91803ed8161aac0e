/*
 * Turns a display profile held in memory into a half-float lookup table, a 4x4 matrix and three
 * gamma values, all read from a LUT object that Chromadex builds. The object goes to the caller
 * through lutObject, who passes it in again on the next call or ends it with
 * releaseDisplayLUTObject. On failure the table becomes 256 black entries of kind 0, and the
 * matrix and gamma keep their old contents.
 */
#include <LUMERIX/mview/utils/DisplayLUT.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <Chromadex/Chromadex.h>

#include <base/Logging.h>

#include <string>

namespace LUMERIX::mview {

namespace {

void logError(const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(base::logging::SeverityLevel::error))
        logger.push(static_cast<int>(base::logging::SeverityLevel::error), text);
}

bool fallback(utils::Texture<half>& lut, int& lutKind)
{
    lut.resize(256, 1, 1, 3);
    const half zero(0.0f);
    for (std::size_t i = 0; i < lut.elementCount(); ++i)
        lut.data()[i] = zero;
    lutKind = 0;
    return false;
}

} // namespace

bool matrixAndLUTFromProfile(const void* profile, std::uint32_t profileSize, utils::Texture<half>& lut,
                             float* matrix, int& lutKind, float* gamma, DisplayLUTObject& lutObject, int intent,
                             float toneMap0, float toneMap1, float toneMap2)
{
    if (!profile) {
        logError("matrixAndLUTFromProfile: no profile given");
        return fallback(lut, lutKind);
    }
    // The object of an earlier call is released before the pointer is overwritten. The return for
    // a missing profile comes first, so in that case the caller still holds the old object.
    if (lutObject) {
        releaseLUTObject(static_cast<CXLUTObject*>(lutObject));
        lutObject = nullptr;
    }
    lut.clear();

    const int gridSize[3] = {64, 64, 64};
    CXLUTObjectSettings* settings = createLUTObjectSettings(2, 0, gridSize);
    CXToneMapSettings* toneMap = nullptr;
    // A single zero among the three parameters is enough to build without tone mapping.
    if (toneMap0 != 0.0f && toneMap1 != 0.0f && toneMap2 != 0.0f)
        toneMap = CXCreateSimpleHSVToneMapSettings(toneMap0, toneMap1, toneMap2);
    const void* profiles[1] = {profile};
    const std::uint64_t sizes[1] = {profileSize};
    const int profileFlags = 0;
    const bool blackPointCompensation = false;
    CXLUTObject* object = createLUTObject(1, profiles, sizes, settings, toneMap, &intent, &profileFlags,
                                          &blackPointCompensation);
    if (toneMap)
        CXReleaseToneMapSettings(toneMap);
    releaseLUTObjectSettings(settings);
    // Stored before the checks, so the caller holds the object, and has to release it, even when
    // its type is refused below.
    lutObject = object;

    if (!object) {
        logError("matrixAndLUTFromProfile: LUT object creation failed");
        return fallback(lut, lutKind);
    }
    const int type = getLUTType(object);
    if (type == 0) {
        logError("matrixAndLUTFromProfile: unsupported LUT object type");
        return fallback(lut, lutKind);
    }
    // Types 1 to 3 carry a table and are reported as kinds 2 to 4, which leaves 0 for the
    // fallback. The copy writes the three channels of a texel together, with x running fastest,
    // then y, then z.
    if (type >= 1 && type <= 3) {
        const int n0 = getLUTSize(object, 0), n1 = getLUTSize(object, 1), n2 = getLUTSize(object, 2);
        if (n0 > 0 && n1 > 0 && n2 > 0) {
            lut.resize(static_cast<std::size_t>(n0), static_cast<std::size_t>(n1), static_cast<std::size_t>(n2), 3);
            half* out = lut.data();
            for (int z = 0; z < n2; ++z)
                for (int y = 0; y < n1; ++y)
                    for (int x = 0; x < n0; ++x)
                        for (int c = 0; c < 3; ++c)
                            *out++ = half(getLUTValue(object, x, y, z, c));
        }
        lutKind = type + 1;
    }
    for (int c = 0; c < 3; ++c)
        gamma[c] = getGamma(object, c);
    // Stored row by row: row 1, column 2 lands at index 1 * 4 + 2 = 6.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            matrix[r * 4 + c] = getMatrixValue(object, r, c);
    return true;
}

void releaseDisplayLUTObject(DisplayLUTObject lutObject)
{
    if (lutObject)
        releaseLUTObject(static_cast<CXLUTObject*>(lutObject));
}

} // namespace LUMERIX::mview
