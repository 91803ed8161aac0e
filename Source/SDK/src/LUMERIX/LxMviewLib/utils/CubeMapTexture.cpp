/*
 * Turns latitude-longitude float images into OpenGL cube maps and prefilters environments with a
 * diffuse, GGX or Gaussian kernel, keeping the results in an EXR cache on disk. A caller takes a
 * pyramid from makePyramid and then hands it to prefilter; that order matters, because prefilter
 * starts by releasing the images and the texture makePyramid reads from. Level 0 lives in
 * m_latLongImage and level k in m_levelImages[k - 1], and createGL later resamples them onto six
 * faces per mip level. A level whose texture is empty counts as still to be computed, which is how
 * a refused cache file leads back to the filters.
 */
#include <LUMERIX/mview/utils/CubeMapTexture.h>

#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLFormatTraits.h>

#include "CacheChecksum.h"

#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/Progress.h>
#include <base/Paths/PathOperations.h>
#include <base/Logging.h>
#include <base/ReplaceFile.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <GL/glew.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

namespace LUMERIX::mview {

namespace {

constexpr float kPiF = base::kPiF;

// A point on a face is forward + a * right + b * up with a and b between -1 and 1. The three
// vectors are orthonormal, so latLongFromFaces can recover a and b with dot products; fillFace and
// it must share this table to stay inverses of each other.
struct FaceFrame {
    float forward[3], up[3], right[3];
};

// Image-space frames of the six GL faces (image z is the scene's y).
constexpr FaceFrame kFaces[6] = {
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
};

void log(base::logging::SeverityLevel severity, const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(severity))
        logger.push(static_cast<int>(severity), text);
}

// Converts through the path type, as wide() does in the other direction, so a cache name survives
// the trip from wide to narrow text and back.
std::string utf8(const std::wstring& text)
{
    return Libraries::Basics::toFileSystemPath(text).string();
}

std::wstring wide(const std::string& text)
{
    return Libraries::Basics::fromFileSystemPath(boost::filesystem::path(text));
}

// printf's "%0<width>.4f" without the locale.
std::string fixed4(float value, std::size_t width)
{
    // The largest float has 39 integer digits; with sign, point and four decimals that is 45
    // characters, so the buffer cannot run out and the result needs no error test.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text(buffer, result.ptr);
    // Width counts the point and the decimals: 1 at width 7 becomes "01.0000", and 0.15 at width 6
    // is already "0.1500". A longer number is not cut, so 128 gives "128.0000".
    if (text.size() < width)
        text.insert(text.begin(), width - text.size(), '0');
    return text;
}

// Samples the image in the direction (x, y, z), which must have unit length because the polar
// angle is taken from z alone. Row 0 lies at z = +1, and the columns run with the angle from +x
// towards +y.
void lookupLatLong(const utils::Texture<float>& image, float x, float y, float z, float* out)
{
    // Rounding can push z of a normalized vector slightly past 1, where acos would return NaN.
    const float theta = std::acos(std::clamp(z, -1.0f, 1.0f));
    float phi = std::atan2(y, x);
    // atan2 yields -pi to pi while the columns span 0 to 2 pi, so -pi/2 becomes 3 pi/2.
    if (phi < 0.0f)
        phi += 2.0f * kPiF;
    // Texel centres sit at whole coordinates, hence the half-texel shift: in a 64-wide image phi =
    // pi gives 32 - 0.5 = 31.5, midway between columns 31 and 32.
    const float u = phi / (2.0f * kPiF) * static_cast<float>(image.width()) - 0.5f;
    const float v = theta / kPiF * static_cast<float>(image.height()) - 0.5f;
    utils::sampleBilinear(image, u, v, out, true, false, image.channels());
}

// The header attributes of a cache file. The entry names what it holds:
// the file's own name, that is the environment key (name and pixel hash) with
// the kind and the filter's parameters, so that a file copied or renamed from
// another entry, or any other image, is not used. The others say what it was
// made from and by, and carry a checksum of the texels: a file of the right
// name written by another version of the filters, or damaged in its pixels
// with its structure intact, is made again.
const char* const kEntryAttribute = "prefilteredEnvironment";
const char* const kSourceAttribute = "prefilterSource";
const char* const kFilterAttribute = "prefilterFilter";
// Compared with kFilterVersion for equality, so a file from a newer version is refused just like
// one from an older.
const char* const kVersionAttribute = "prefilterVersion";
const char* const kChecksumAttribute = "prefilterChecksum";

// Drops the directory, so a cache folder moved as a whole keeps its entries valid while a renamed
// file does not match its stamp.
std::string entryName(const std::string& path)
{
    return boost::filesystem::path(path).filename().string();
}

// Hashes the floats as raw bytes, so the texels must come back from the file bit for bit; even 0
// and -0 count as different.
std::string texelChecksum(const utils::Texture<float>& image)
{
    return checksumText(cacheChecksum(image.data(), image.elementCount() * sizeof(float)));
}

std::string sizeText(std::size_t width, std::size_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Reads a cached level; true when it was used. A file that is missing,
// damaged, stale or foreign leaves `target` empty.
bool readCachedLevel(const std::string& path, const CubeMapTexture::CacheEntryStamp& stamp,
                     utils::Texture<float>& target, std::size_t w, std::size_t h, std::size_t channels)
{
    // The error code keeps exists() from throwing: a path that cannot be queried counts as a
    // missing file.
    boost::system::error_code ec;
    if (!boost::filesystem::exists(boost::filesystem::path(path), ec))
        return false;
    // Logged before the entry is checked, so the message says that a file is there, not that its
    // texels were used.
    log(base::logging::SeverityLevel::info,
        "Found cached prefiltered environment" + utf8(Libraries::Basics::quotedPath(wide(path), false)));
    return CubeMapTexture::readCacheEntry(wide(path), stamp, target, w, h, channels);
}

// Writes beside the target and renames over it; a failure is a warning only,
// as the level in memory is good.
void writeCachedLevel(const std::string& path, const CubeMapTexture::CacheEntryStamp& stamp,
                      const utils::Texture<float>& image, int compression)
{
    // Creating the folder, and the EXR writer, may throw; catching here lets prefilter go on with
    // the level it has in memory.
    try {
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
        if (!base::replaceFile(path, [&](const std::string& temporary) {
                // The stamp was made from the final path by the caller. Naming the entry after the
                // temporary file instead would make the reader refuse it once renamed.
                CubeMapTexture::writeCacheEntry(wide(temporary), stamp, image, compression);
                return true;
            }))
            log(base::logging::SeverityLevel::warning, "Cannot write prefiltered environment " + path);
    } catch (const std::exception& e) {
        log(base::logging::SeverityLevel::warning,
            "Cannot write prefiltered environment " + path + ": " + e.what());
    }
}

// Wall time spent computing prefiltered levels (not reading them), summed
// over the process.
std::atomic<std::int64_t> g_filteringNanoseconds{0};

// Adds its lifetime to the sum.
class FilteringTime {
public:
    FilteringTime() : m_start(std::chrono::steady_clock::now()) {}
    // Runs on an exception too, so a canceled filter still counts the time it took. Instances on
    // several threads each add their own span, and the sum can then exceed the elapsed time.
    ~FilteringTime()
    {
        g_filteringNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - m_start)
                                      .count();
    }
    // A copy would add the same span a second time.
    FilteringTime(const FilteringTime&) = delete;
    FilteringTime& operator=(const FilteringTime&) = delete;

private:
    std::chrono::steady_clock::time_point m_start;
};

} // namespace

double CubeMapTexture::filteringSeconds()
{
    return static_cast<double>(g_filteringNanoseconds.load()) * 1e-9;
}

// The image is allocated empty here and later emptied with clear() rather than reset, so the other
// methods dereference it without a null test. The angle is in degrees and must be above zero,
// since prefilter divides by it.
CubeMapTexture::CubeMapTexture(float initialGaussianAngle)
    : m_latLongImage(std::make_unique<utils::Texture<float>>()), m_initialGaussianAngle(initialGaussianAngle)
{
    m_target = GL_TEXTURE_CUBE_MAP;
}

CubeMapTexture::~CubeMapTexture() = default;

void CubeMapTexture::setLatLongImage(const utils::Texture<float>& image)
{
    // createGL does nothing while a texture name exists, so the old texture has to go before a new
    // image can show.
    releaseGL();
    *m_latLongImage = image;
}

void CubeMapTexture::releaseGL()
{
    GLTexture::releaseGL();
    // A zero format is uploadFace's signal to choose the format again, which lets the next texture
    // have another channel count.
    m_internalFormat = 0;
    m_pixelFormat = 0;
    m_pixelType = 0;
}

void CubeMapTexture::release()
{
    releaseGL();
    releaseFaceData();
}

// Empties the images in memory and leaves the GL texture alone, so a texture already uploaded
// remains usable.
void CubeMapTexture::releaseFaceData()
{
    m_latLongImage->clear();
    m_levelImages.clear();
}

bool CubeMapTexture::hasData() const
{
    return m_name != 0 || m_latLongImage->elementCount() != 0;
}

void CubeMapTexture::createCubeTexture(unsigned levels)
{
    // Reads off an error left by earlier GL calls, which the check below would otherwise blame on
    // glEnable.
    glGetError();
    glEnable(GL_TEXTURE_CUBE_MAP);
    checkGLError("Cannot enable cube map texturing");
    // Has to come before glGenTextures, which overwrites m_name; it also clears the format for the
    // first uploadFace.
    releaseGL();
    glGenTextures(1, &m_name);
    checkGLError("Cannot generate cube map texture");
    m_target = GL_TEXTURE_CUBE_MAP;
    TextureBindingGuard bind(*this);
    if (levels <= 1) {
        m_minFilter = GL_LINEAR;
    } else {
        // The prefiltered chain stops before 1x1, and with a mipmap filter GL treats a texture
        // with missing levels as incomplete. Five levels set the maximum to 4.
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
        m_minFilter = GL_LINEAR_MIPMAP_LINEAR;
    }
    m_wrapS = m_wrapT = m_wrapR = GL_MIRRORED_REPEAT;
    m_magFilter = GL_LINEAR;
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, m_minFilter);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, m_magFilter);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, m_wrapS);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, m_wrapT);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, m_wrapR);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    checkGLError("Cannot set cube map texture parameters");
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

void CubeMapTexture::uploadFace(int face, const utils::Texture<float>& image, int level)
{
    // The first face after releaseGL fixes the format for the whole texture, so later faces and
    // levels must have the same channel count.
    if (m_internalFormat == 0) {
        const GLFormat format = GLFormatTraits<float>::get(static_cast<int>(image.channels()));
        m_internalFormat = format.internalFormat;
        m_pixelFormat = format.pixelFormat;
        m_pixelType = format.pixelType;
        m_channels = static_cast<int>(image.channels());
        m_elementSize = 4;
    }
    // Mip levels leave the recorded size alone, as latLongFromFaces derives its image size from
    // that of level 0.
    if (level == 0)
        m_faceSize = image.width();
    glGetError();
    // The caller's enable state is remembered and put back after the upload.
    const bool wasEnabled = glIsEnabled(GL_TEXTURE_CUBE_MAP) == GL_TRUE;
    if (!wasEnabled) {
        glEnable(GL_TEXTURE_CUBE_MAP);
        checkGLError("Cannot enable cube map texturing");
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    {
        TextureBindingGuard bind(*this);
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), level,
                     static_cast<GLint>(m_internalFormat), static_cast<GLsizei>(image.width()),
                     static_cast<GLsizei>(image.height()), 0, m_pixelFormat, m_pixelType, image.data());
        checkGLError("Cannot upload cube map face");
    }
    if (!wasEnabled)
        glDisable(GL_TEXTURE_CUBE_MAP);
}

// Takes one bilinear sample per face texel, with no averaging. The face image must be square and
// already sized, since its width scales both axes.
void CubeMapTexture::fillFace(int face, const utils::Texture<float>& latLong, utils::Texture<float>& faceImage)
{
    const FaceFrame& f = kFaces[face];
    const std::size_t n = faceImage.width();
    for (std::size_t m = 0; m < faceImage.height(); ++m) {
        // Row 0 is the edge towards `up`, hence the minus sign. With n = 4 the rows give b = 0.75,
        // 0.25, -0.25 and -0.75, and the columns give a in the opposite order.
        const float b = -2.0f * ((static_cast<float>(m) + 0.5f) / static_cast<float>(n) - 0.5f);
        for (std::size_t i = 0; i < n; ++i) {
            const float a = 2.0f * ((static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f);
            float d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = f.forward[k] + a * f.right[k] + b * f.up[k];
            // Away from the face centre the vector is longer than 1, up to about 1.73 near a
            // corner, and lookupLatLong needs unit length.
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len != 0.0f) {
                for (float& v : d)
                    v /= len;
            }
            lookupLatLong(latLong, d[0], d[1], d[2], faceImage.texel(i, m));
        }
    }
}

void CubeMapTexture::createGL()
{
    // Safe to call repeatedly: an existing texture is kept, and without an image nothing is
    // created.
    if (m_name != 0 || m_latLongImage->elementCount() == 0)
        return;
    const unsigned levels = 1 + static_cast<unsigned>(m_levelImages.size());
    createCubeTexture(levels);
    // Three quarters of the height, so a 2048x1024 map gets faces of 768 texels; from a height of
    // 2048 on, the limit of 1536 holds.
    std::size_t d = std::clamp<std::size_t>(3 * m_latLongImage->height() / 4, 1, 1536);
    for (unsigned k = 0; k < levels; ++k) {
        const utils::Texture<float>& source = k == 0 ? *m_latLongImage : m_levelImages[k - 1];
        utils::Texture<float> faceImage;
        faceImage.resize(std::max<std::size_t>(d, 1), std::max<std::size_t>(d, 1), 1, source.channels());
        for (int f = 0; f < 6; ++f) {
            fillFace(f, source, faceImage);
            uploadFace(f, faceImage, static_cast<int>(k));
        }
        // GL expects each mip level to be half the one before, rounded down and at least 1,
        // whatever size the source image has. Faces of 135 go on with 67, 33 and 16.
        d /= 2;
    }
}

// Rebuilds a latitude-longitude image from the level 0 faces of the GL texture. It needs the GL
// context for the read-back, which is finished before the parallel loop; the workers touch memory
// only, each writing its own rows.
void CubeMapTexture::latLongFromFaces(utils::Texture<float>& out)
{
    utils::Texture<float> faces[6];
    for (int f = 0; f < 6; ++f)
        readBack(faces[f], 0, static_cast<int>(GL_TEXTURE_CUBE_MAP_POSITIVE_X) + f);
    // Reverses the 3/4 ratio of createGL: faces of 768 give third = 256 and an image of 2048x1024.
    // Faces smaller than 3 give an empty image, which makePyramid turns into a null result.
    const std::size_t third = static_cast<std::size_t>(m_faceSize / 3);
    const std::size_t w = 8 * third, h = 4 * third;
    out.resize(w, h, 1, faces[0].channels());
    if (out.elementCount() == 0)
        return;
    utils::detail::LoopSplit split;
    split.chunk = 1;
    utils::detail::parallelFor(0, static_cast<std::ptrdiff_t>(h), split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t j = first; j < last; ++j) {
            const float theta = (static_cast<float>(j) + 0.5f) * kPiF / static_cast<float>(h);
            for (std::size_t i = 0; i < w; ++i) {
                const float phi = (static_cast<float>(i) + 0.5f) * 2.0f * kPiF / static_cast<float>(w);
                const float d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
                const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
                int face;
                // Picks the face along the largest component; a tie goes to x first, then y. The
                // chosen component is therefore never zero for a unit vector, which the division
                // by l below relies on.
                if (az > ax && az > ay)
                    face = d[2] >= 0.0f ? 2 : 3;
                else if (ax >= ay)
                    face = d[0] >= 0.0f ? 0 : 1;
                else
                    face = d[1] >= 0.0f ? 4 : 5;
                const FaceFrame& fr = kFaces[face];
                const utils::Texture<float>& img = faces[face];
                const float l = d[0] * fr.forward[0] + d[1] * fr.forward[1] + d[2] * fr.forward[2];
                const float r = d[0] * fr.right[0] + d[1] * fr.right[1] + d[2] * fr.right[2];
                const float u = d[0] * fr.up[0] + d[1] * fr.up[1] + d[2] * fr.up[2];
                // r / l runs from -1 to 1 across the face: 0.5 on a face of 768 gives x = 768 *
                // 0.75 = 576. The y axis is flipped because row 0 is the `up` edge.
                const float x = static_cast<float>(img.width()) * (r / l * 0.5f + 0.5f);
                const float y = static_cast<float>(img.height()) * (0.5f - u / l * 0.5f);
                utils::sampleBilinear(img, x, y, out.texel(i, static_cast<std::size_t>(j)), false, false,
                                      out.channels());
            }
        }
    });
}

// Prefers the image in memory and reads the texture back when there is only that. Returns null
// when there is neither, so callers must test the result.
std::unique_ptr<LatLongPyramid> CubeMapTexture::makePyramid()
{
    if (m_name != 0 && m_latLongImage->elementCount() == 0) {
        utils::Texture<float> image;
        latLongFromFaces(image);
        if (image.elementCount() == 0)
            return nullptr;
        return std::make_unique<LatLongPyramid>(makeLatLongPyramid(image));
    }
    if (m_latLongImage->elementCount() == 0)
        return nullptr;
    return std::make_unique<LatLongPyramid>(makeLatLongPyramid(*m_latLongImage));
}

void CubeMapTexture::completePyramid(LatLongPyramid& pyramid, utils::ProgressListener* progress)
{
    completeLatLongPyramid(pyramid, progress);
}

std::uint64_t CubeMapTexture::cacheEntrySizeLimit(std::size_t width, std::size_t height, std::size_t channels)
{
    // Compressed chunks are stored raw when compressing does not pay, so no
    // chunk exceeds its texels. Per scan line at most an 8-byte table entry
    // and an 8-byte chunk head; the header with its stamp, channel list and
    // the attributes of every file gets a generous 64 KiB.
    const std::uint64_t texels = std::uint64_t(width) * height * channels;
    // For 64x32 with 3 channels this is 24576 + 512 + 65536 = 90624 bytes. The first factor is
    // widened to 64 bits so that the product is not formed in a narrower type.
    return texels * sizeof(float) + std::uint64_t(height) * 16 + (std::uint64_t(1) << 16);
}

// Returns true with a filled target or false with an empty one, and lets no exception out. The
// caller can thus treat a refused file just like a missing one.
bool CubeMapTexture::readCacheEntry(const std::wstring& file, const CacheEntryStamp& stamp,
                                    utils::Texture<float>& target, std::size_t width, std::size_t height,
                                    std::size_t channels)
{
    target.clear();
    try {
        // First the size on disk, then the header: a file of another size
        // or content is refused before a texel is read or allocated.
        const std::uint64_t size = boost::filesystem::file_size(Libraries::Basics::toFileSystemPath(file));
        if (size > cacheEntrySizeLimit(width, height, channels))
            return false;
        utils::ImageHeaderInfo header;
        utils::readOpenEXRHeader(file, header);
        const auto version = header.attributes.find(kVersionAttribute);
        const std::string checksum = header.textAttribute(kChecksumAttribute);
        if (header.textAttribute(kEntryAttribute) != stamp.entry
            || header.textAttribute(kSourceAttribute) != stamp.source
            || header.textAttribute(kFilterAttribute) != stamp.filter || version == header.attributes.end()
            || version->second.value != utils::ImageAttributeValue::Value(kFilterVersion) || checksum.size() != 16)
            return false;
        // Ours holds 32-bit floats (a file of halves has bit 0 set), has the
        // size and channel count its level must have.
        if ((header.pixelFlags & 1) != 0 || header.channelNames.size() != channels
            || header.dataWindow[2] < 0 || header.dataWindow[3] < 0
            || std::size_t(header.dataWindow[2]) != width || std::size_t(header.dataWindow[3]) != height)
            return false;
        utils::LoadOpenEXR(file, target, nullptr);
        // The loader's result is checked again, since the header was read in a separate pass. The
        // checksum comes last and is computed only when the shape fits.
        if (target.channels() != channels || target.width() != width || target.height() != height
            || target.depth() != 1 || texelChecksum(target) != checksum) {
            target.clear();
            return false;
        }
        return true;
    } catch (...) {
        target.clear();
        return false;
    }
}

// Stores the attributes that readCacheEntry compares, so a change to one must be made in both.
// Failures are thrown to the caller, here writeCachedLevel.
void CubeMapTexture::writeCacheEntry(const std::wstring& file, const CacheEntryStamp& stamp,
                                     const utils::Texture<float>& image, int compression)
{
    utils::ImageHeaderInfo header;
    header.attributes[kEntryAttribute].value = stamp.entry;
    header.attributes[kSourceAttribute].value = stamp.source;
    header.attributes[kFilterAttribute].value = stamp.filter;
    header.attributes[kVersionAttribute].value = kFilterVersion;
    header.attributes[kChecksumAttribute].value = texelChecksum(image);
    utils::writeOpenEXR(file, image, header, compression);
}

std::string CubeMapTexture::diffuseCacheSuffix()
{
    return ".diffuse.exr";
}

std::string CubeMapTexture::ggxCacheSuffix(float alpha)
{
    return ".ggx_offset." + fixed4(alpha, 6) + ".exr";
}

std::string CubeMapTexture::gaussCacheSuffix(float sigmaDegrees)
{
    return ".gauss." + fixed4(sigmaDegrees, 7) + ".exr";
}

std::string CubeMapTexture::filteredGaussCacheSuffix(float sigmaDegrees)
{
    return ".gauss_filtered." + fixed4(sigmaDegrees, 7) + ".exr";
}

void CubeMapTexture::prefilter(LatLongPyramid& pyramid, int kind, const std::wstring& cacheBase,
                               bool filterWideLevels, utils::ProgressListener* progress)
{
    // Old levels must not linger: an image that is not empty would be taken for a cache hit below.
    release();
    if (pyramid.empty())
        LX_THROW_RUNTIME_ERROR("prefilter: empty pyramid");
    const std::size_t channels = pyramid[0].channels();
    const std::string base = utf8(cacheBase);
    // What every level is made from: the environment key (its file name and
    // pixel hash) and the size of the map the pyramid holds.
    const std::string source = entryName(base) + " " + sizeText(pyramid[0].width(), pyramid[0].height()) + "x" +
        std::to_string(channels);

    // A canceled or failed prefilter leaves no levels: a texture half made
    // would pass for the filtered environment. Levels already written to the
    // cache are complete, so they stay there.
    struct DropLevelsUnlessDone {
        CubeMapTexture& texture;
        bool done;
        // Dropping the images is enough, as the GL texture was released at the start and prefilter
        // creates none.
        ~DropLevelsUnlessDone()
        {
            if (!done)
                texture.releaseFaceData();
        }
    } dropLevels{*this, false};

    if (kind >= 1 && kind <= 3) {
        const float alpha = kind == 2 ? 0.15f : 0.6f;
        std::string file;
        CacheEntryStamp stamp;
        if (!cacheBase.empty()) {
            file = base + (kind == 1 ? diffuseCacheSuffix() : ggxCacheSuffix(alpha));
            stamp = {entryName(file), source,
                     (kind == 1 ? std::string("diffuse ") : "ggx alpha " + fixed4(alpha, 6) + " ") + sizeText(64, 32)};
            // The result can be ignored because a refused file leaves the image empty, which the
            // next test looks at.
            readCachedLevel(file, stamp, *m_latLongImage, 64, 32, channels);
        }
        if (m_latLongImage->elementCount() == 0) {
            const FilteringTime timed;
            if (progress)
                progress->setStatusText(kind == 1 ? L"Prefiltering environment with diffuse kernel..."
                                                  : L"Prefiltering environment with GGX kernel...");
            m_latLongImage->resize(64, 32, 1, channels);
            {
                utils::SubProgress sub(progress, 0.0, 0.25);
                // The pyramid is completed only when a level has to be computed, so a start served
                // wholly from the cache skips that work.
                completePyramid(pyramid, progress ? &sub : nullptr);
            }
            utils::SubProgress sub(progress, 0.25, 0.9);
            if (kind == 1)
                SphericalFilter::diffuse(pyramid, *m_latLongImage, progress ? &sub : nullptr);
            else
                SphericalFilter::ggx(pyramid, *m_latLongImage, static_cast<double>(alpha * alpha),
                                     progress ? &sub : nullptr);
            if (!file.empty())
                writeCachedLevel(file, stamp, *m_latLongImage, 3);
        }
    } else if (kind == 0) {
        const double sigma0 = m_initialGaussianAngle;
        const std::size_t w0 = pyramid[0].width();
        // Aims at one texel per sigma: 1 degree gives 360 columns, limited by the source width and
        // never below 64. A sigma of 10 degrees would give 36 and is raised to 64.
        std::size_t w = std::max<std::size_t>(
            std::min<std::size_t>(w0, static_cast<std::uint64_t>(std::floor(360.0 / sigma0 + 0.5))), 64);
        std::size_t hh = w / 2;
        // The base-2 logarithm of the height, rounded down: 180 rows give 7 levels with heights
        // 180, 90, 45, 22, 11, 5 and 2. Halving therefore never reaches zero.
        const std::size_t levels =
            std::max<std::size_t>(static_cast<std::size_t>(std::floor(std::log(static_cast<double>(w / 2)) / std::log(2.0))), 1);
        m_levelImages.assign(levels - 1, utils::Texture<float>());
        float sigma = static_cast<float>(sigma0);
        for (std::size_t i = 0; i < levels; ++i) {
            // Levels read from the cache or resampled run no filter that
            // would ask; a new request stops the chain between levels too.
            if (progress && progress->isCanceled())
                LX_THROW_RUNTIME_ERROR("Prefiltering canceled");
            utils::SubProgress level(progress, static_cast<double>(i) / levels, static_cast<double>(i + 1) / levels);
            utils::ProgressListener* levelProgress = progress ? &level : nullptr;
            const GaussianKernel kernel(sigma / 180.0 * base::kPi);
            utils::Texture<float>& target = i == 0 ? *m_latLongImage : m_levelImages[i - 1];
            // Every level is cached, level 0 too: it is the largest to
            // filter and the one a later start would otherwise pay for. A
            // wide level filtered instead of resampled holds other texels, so
            // it has a name of its own.
            const bool resampled = w > 1024 && !filterWideLevels;
            std::string file;
            CacheEntryStamp stamp;
            if (!cacheBase.empty()) {
                file = base + (w > 1024 && filterWideLevels ? filteredGaussCacheSuffix(sigma) : gaussCacheSuffix(sigma));
                // For sigma 1 this reads "gaussian sigma 01.0000 degrees 360x180". The word
                // "resampled" keeps the two ways of making a wide level apart in the stamp as
                // well.
                stamp = {entryName(file), source,
                         "gaussian sigma " + fixed4(sigma, 7) + (resampled ? " degrees resampled " : " degrees ") +
                             sizeText(w, hh)};
                if (progress)
                    progress->setStatusText(L"Loading prefiltered environment (" + std::to_wstring(i + 1) + L"/" +
                                            std::to_wstring(levels) + L")...");
                readCachedLevel(file, stamp, target, w, hh, channels);
            }
            if (target.elementCount() == 0) {
                const FilteringTime timed;
                if (progress)
                    progress->setStatusText(L"Prefiltering environment (" + std::to_wstring(i + 1) + L"/" +
                                            std::to_wstring(levels) + L")...");
                if (!resampled) {
                    target.resize(w, hh, 1, channels);
                    {
                        utils::SubProgress sub(levelProgress, 0.0, 0.1);
                        completePyramid(pyramid, levelProgress ? &sub : nullptr);
                    }
                    utils::SubProgress sub(levelProgress, 0.1, 0.9);
                    SphericalFilter::gaussian(pyramid, target, kernel, levelProgress ? &sub : nullptr);
                } else {
                    {
                        utils::SubProgress sub(levelProgress, 0.0, 0.5);
                        completePyramid(pyramid, levelProgress ? &sub : nullptr);
                    }
                    // Takes the first entry no wider than the level, or the last if all are wider.
                    // Given widths of 4096, 2048 and 1024, a level of 3600 is made from the 2048
                    // one.
                    std::size_t from = pyramid.size() - 1;
                    for (std::size_t k = 0; k < pyramid.size(); ++k) {
                        if (pyramid[k].width() <= w) {
                            from = k;
                            break;
                        }
                    }
                    utils::resampleBox(pyramid[from], w, hh, target);
                }
                if (!file.empty())
                    writeCachedLevel(file, stamp, target, 0);
            }
            // Brings the bar to the end of this level's share, also when the level came from the
            // cache and no filter reported progress.
            if (levelProgress)
                level.setProgress(1.0);
            w /= 2;
            hh /= 2;
            // Sigma doubles as the width halves, which keeps the ratio of blur to texel size about
            // constant along the mip chain.
            sigma *= 2.0f;
        }
    }
    // Set before the last progress call, so that an exception from the listener could not discard
    // finished levels.
    dropLevels.done = true;
    if (progress)
        progress->setProgress(1.0);
}

} // namespace LUMERIX::mview
