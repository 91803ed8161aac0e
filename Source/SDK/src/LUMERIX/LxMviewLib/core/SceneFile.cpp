// The scene file: saving a whole scene to a ".mvs" file and reading it back,
// and the operations that empty a scene and free its texture copies.
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/materials/Material.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <base/Paths/PathOperations.h>
#include <base/Text/Utf8.h>

#include <base/ReplaceFile.h>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace LUMERIX::mview {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr char kMagic[4] = {'M', 'V', 'S', 'C'};
constexpr std::size_t kMaxDisplayNameBytes = 2048;
// The camera block: its fields before the meta data, and the most it may hold.
constexpr std::uint32_t kCameraFieldBytes = 72;
constexpr std::uint32_t kCameraBlockBytes = 144;

std::string narrow(const std::wstring& path)
{
    return Libraries::Basics::toFileSystemPath(path).string();
}

// UTF-8 of the display name; a unit that is no Unicode scalar value (a lone
// surrogate) becomes U+FFFD rather than failing the save.
std::string toUtf8(const std::wstring& text)
{
    std::string out;
    if (Libraries::Basics::text::encodeUtf8(text, out))
        return out;
    out.clear();
    for (const wchar_t c : text) {
        const unsigned long code = static_cast<unsigned long>(c);
        const bool scalar = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        Libraries::Basics::text::appendUtf8(out, scalar ? code : 0xFFFDul);
    }
    return out;
}

// The stored display name; malformed bytes become U+FFFD each, so that a
// damaged name still reads.
std::wstring fromUtf8(const std::string& bytes)
{
    std::wstring out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t bad = Libraries::Basics::text::firstInvalidUtf8(bytes, start);
        const std::size_t end = bad == std::string::npos ? bytes.size() : bad;
        std::wstring part;
        if (end > start && Libraries::Basics::text::decodeUtf8(bytes.substr(start, end - start), part))
            out += part;
        if (bad == std::string::npos)
            break;
        out += wchar_t(0xFFFD);
        start = bad + 1;
    }
    return out;
}

void writeVector(std::ostream& out, const base::Vector3f& v)
{
    for (int i = 0; i < 3; ++i)
        writeF32(out, v[i]);
}

base::Vector3f readVector(std::istream& in)
{
    base::Vector3f v;
    for (int i = 0; i < 3; ++i)
        v[i] = readF32(in);
    return v;
}

// The 72 bytes of the camera meta data, field by field (little-endian,
// whatever the record's layout in memory).
std::string metaDataBytes(const CameraMetaData& m)
{
    std::ostringstream out;
    for (const float v : {m.IODistance, m.physicalScreenWidth, m.filmWidth, m.filmHeight, m.focalLength})
        writeF32(out, v);
    writeVector(out, m.pivotPoint);
    writeU8(out, m.useScreenProjection ? 1 : 0);
    for (int i = 0; i < 3; ++i)
        writeU8(out, 0);
    writeVector(out, m.screenLowerLeft);
    writeVector(out, m.screenLowerRight);
    writeVector(out, m.screenUpperLeft);
    return out.str();
}

CameraMetaData metaDataFromBytes(const std::string& bytes)
{
    std::istringstream in(bytes);
    CameraMetaData m;
    for (float* v : {&m.IODistance, &m.physicalScreenWidth, &m.filmWidth, &m.filmHeight, &m.focalLength})
        *v = readF32(in);
    m.pivotPoint = readVector(in);
    // Any non-zero byte is a set flag; the reserved bytes are ignored.
    m.useScreenProjection = readU8(in) != 0;
    for (int i = 0; i < 3; ++i)
        readU8(in);
    m.screenLowerLeft = readVector(in);
    m.screenLowerRight = readVector(in);
    m.screenUpperLeft = readVector(in);
    return m;
}

void writeCamera(std::ostream& out, const Camera& camera)
{
    writeU32(out, kCameraBlockBytes);
    writeVector(out, camera.position);
    writeVector(out, camera.viewDirection);
    writeVector(out, camera.upVector);
    writeVector(out, camera.rightVector);
    writeF32(out, camera.zNear);
    writeF32(out, camera.zFar);
    writeF32(out, camera.horizontalFieldOfView);
    writeF32(out, camera.fieldOfView);
    writeU32(out, static_cast<std::uint32_t>(camera.screenWidth));
    writeU32(out, static_cast<std::uint32_t>(camera.screenHeight));
    const std::string meta = metaDataBytes(camera);
    writeExact(out, meta.data(), meta.size());
}

void readCamera(std::istream& in, Camera& camera)
{
    const std::uint32_t size = readU32(in);
    if (size < kCameraFieldBytes || size > kCameraBlockBytes)
        throw std::runtime_error("Sizeof camera does not match");
    camera.position = readVector(in);
    camera.viewDirection = readVector(in);
    camera.upVector = readVector(in);
    camera.rightVector = readVector(in);
    camera.zNear = readF32(in);
    camera.zFar = readF32(in);
    camera.horizontalFieldOfView = readF32(in);
    camera.fieldOfView = readF32(in);
    camera.screenWidth = static_cast<std::int32_t>(readU32(in));
    camera.screenHeight = static_cast<std::int32_t>(readU32(in));
    // The stored part of the meta data goes over the start of what the
    // fields of view imply; a block of 72 bytes keeps all of the latter.
    std::string meta = metaDataBytes(deriveCameraMetaData(camera.horizontalFieldOfView, camera.fieldOfView,
                                                          base::Vector3f()));
    readExact(in, meta.data(), size - kCameraFieldBytes);
    static_cast<CameraMetaData&>(camera) = metaDataFromBytes(meta);
}

// Steps of the whole file: materials, objects, the environment and the camera
// (the last is counted but never advanced, as in the file's first writers).
struct Steps {
    utils::StepProgress counter;

    Steps(utils::ProgressListener* listener, std::size_t total)
    {
        counter.parent = listener;
        counter.steps = static_cast<int>(std::min<std::size_t>(total, 0x7fffffff));
    }
    utils::ProgressListener* next(utils::SubProgress& sub) const
    {
        if (!counter.parent)
            return nullptr;
        utils::makeStepProgress(counter, sub, 1);
        return &sub;
    }
    // After each part: a canceled listener ends the read or write here, so
    // that a stop need not wait for the rest of a large scene.
    void step()
    {
        if (counter.parent && counter.parent->isCanceled())
            LX_THROW_RUNTIME_ERROR("Scene file canceled");
        if (counter.done < counter.steps)
            ++counter.done;
        if (counter.parent && counter.steps > 0)
            counter.parent->setProgress(double(counter.done) / double(counter.steps));
    }
};

} // namespace

// ---------------------------------------------------------------- emptying

void Scene::clear(bool removeLights)
{
    Guard guard(m_mutex);
    releaseGL();
    clearEnvironment();
    clearMaterials();
    removeAllObjects();
    if (removeLights)
        removeAllLights();
    clearEnvironmentLights();
}

void Scene::releaseTextureData()
{
    Guard guard(m_mutex);
    std::set<GLTexture*> textures;
    textures.insert(&m_environment->map);
    for (const std::shared_ptr<SceneObject>& object : m_collections->objects->list())
        textures.insert(object->glTextures.begin(), object->glTextures.end());
    for (const std::shared_ptr<Material>& material : m_collections->materials->list())
        textures.insert(material->glTextures.begin(), material->glTextures.end());
    // The cube map's own texels are its lat-long and level images, which
    // are no part of this copy and stay.
    for (GLTexture* texture : textures)
        if (texture)
            texture->GLTexture::releaseData();
    m_environment->pyramid.reset();
}

// ---------------------------------------------------------------- writing

void Scene::save(const std::wstring& path, const SceneFileOptions& options, utils::ProgressListener* progress) const
{
    Guard guard(m_mutex);
    // The display name is checked before the old file is touched at all.
    const std::string name = toUtf8(m_displayName);
    if (name.size() > kMaxDisplayNameBytes)
        throw std::runtime_error("display name may not be longer than 2048 bytes in UTF8!");

    std::error_code error;
    base::FileReplacement replacement(narrow(path), error);
    if (error)
        throw std::runtime_error("Cannot open " + narrow(path));
    std::ofstream out(replacement.temporaryPath(), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Cannot open " + narrow(path));

    const bool environment = options.saveEnvironment &&
        (m_environment->map.textureId() != 0 || m_environment->map.latLongImage().elementCount() != 0);
    const std::vector<std::shared_ptr<Material>>& materials = m_collections->materials->list();
    const std::vector<std::shared_ptr<SceneObject>>& objects = m_collections->objects->list();

    writeExact(out, kMagic, 4);
    // Always the current version: an older one would drop the display name
    // and, below 2, announce a layout the colour block does not follow.
    writeU32(out, kCurrentFileVersion);
    writeU16(out, static_cast<std::uint16_t>(name.size()));
    writeExact(out, name.data(), name.size());
    writeFlag(out, environment);
    writeU32(out, static_cast<std::uint32_t>(materials.size()));
    writeU32(out, static_cast<std::uint32_t>(objects.size()));
    writeFlag(out, options.saveCamera);

    Steps steps(progress, materials.size() + objects.size() + (environment ? 1 : 0) + (options.saveCamera ? 1 : 0));
    if (environment) {
        if (progress)
            progress->setStatusText(L"Writing environment map...");
        writeTextureBlock(out, m_environment->map.latLongImage());
        writeWideString(out, m_environment->fileName);
        steps.step();
    }
    writeColorMetaDataBlock(out, m_lights->environmentColorMetaData);
    if (options.saveCamera)
        writeCamera(out, options.camera);
    for (const std::shared_ptr<Material>& material : materials) {
        // A class without a key would give a file that no reader opens.
        const std::string key = MaterialRegistry::classKeyOf(material);
        if (key.empty())
            throw std::runtime_error("Unknown material class ");
        writeString(out, key);
        utils::SubProgress sub;
        material->writeBlock(out, steps.next(sub));
        steps.step();
    }
    for (const std::shared_ptr<SceneObject>& object : objects) {
        const std::string key = SceneObjectRegistry::classKeyOf(object);
        if (key.empty())
            throw std::runtime_error("Unknown object class ");
        writeString(out, key);
        utils::SubProgress sub;
        object->writeBlock(out, steps.next(sub));
        writeWideString(out, object->material ? object->material->getName() : std::wstring());
        steps.step();
    }
    out.flush();
    out.close();
    if (out.fail())
        throw std::runtime_error("IO error");
    // Only a complete file replaces the old one.
    replacement.commit(error);
    if (error)
        throw std::runtime_error("Cannot open " + narrow(path));
}

// ---------------------------------------------------------------- reading

void Scene::load(const std::wstring& path, SceneFileOptions& options, utils::ProgressListener* progress)
{
    Guard guard(m_mutex);
    releaseGL();
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_preparation->busy);
    std::ifstream in(Libraries::Basics::toFileSystemPath(path).string(), std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open " + narrow(path));
    read(in, options, false, progress);
}

void Scene::read(std::istream& in, SceneFileOptions& options, bool headerOnly, utils::ProgressListener* progress)
{
    Guard guard(m_mutex);
    char magic[4];
    in.read(magic, 4);
    if (in.gcount() != 4 || std::memcmp(magic, kMagic, 4) != 0)
        throw std::runtime_error("Not a valid scene file");
    const std::uint32_t version = readU32(in);
    if (version > kCurrentFileVersion)
        throw std::runtime_error("Version number too high!");
    m_fileVersion = version;
    if (version >= 5) {
        const std::uint16_t length = readU16(in);
        if (length > kMaxDisplayNameBytes)
            throw std::runtime_error("File corrupted: display name more than 2048 bytes-long!");
        if (length != 0) {
            std::string bytes(length, '\0');
            readExact(in, bytes.data(), length);
            m_displayName = fromUtf8(bytes);
        }
    }

    clear(false);

    const bool environment = readFlag(in);
    const std::uint32_t materialCount = readU32(in);
    const std::uint32_t objectCount = readU32(in);
    const bool camera = readFlag(in);
    options.hasCamera = camera;

    Steps steps(progress, std::size_t(materialCount) + objectCount + (environment ? 1 : 0) + (camera ? 1 : 0));
    if (environment) {
        if (progress)
            progress->setStatusText(L"Reading environment map...");
        if (headerOnly) {
            skipTextureBlock(in);
            readWideString(in, m_environment->fileName);
        } else {
            Texture texture;
            readTextureBlock(in, texture.floatImage());
            texture.metaData.reset();
            std::wstring name;
            readWideString(in, name);
            setEnvironmentMap(texture, name);
        }
        steps.step();
    }
    if (version >= 2) {
        utils::ColorMetaData metaData;
        readColorMetaDataBlock(in, metaData);
        setEnvironmentLightColorSpec(metaData);
    }
    if (camera)
        readCamera(in, options.camera);
    if (headerOnly)
        return;

    for (std::uint32_t i = 0; i < materialCount; ++i) {
        std::string key;
        readString(in, key);
        const std::shared_ptr<Material> material = MaterialRegistry::create(key);
        if (!material)
            throw std::runtime_error("Unknown material class " + key);
        utils::SubProgress sub;
        material->readBlock(in, steps.next(sub));
        m_collections->materials->add(material);
        steps.step();
    }
    for (std::uint32_t i = 0; i < objectCount; ++i) {
        std::string key;
        readString(in, key);
        const std::shared_ptr<SceneObject> object = SceneObjectRegistry::create(key);
        if (!object)
            throw std::runtime_error("Unknown object class " + key);
        utils::SubProgress sub;
        object->readBlock(in, steps.next(sub));
        m_collections->objects->add(object);
        m_preparation->ambientOcclusionStale = true;
        std::wstring materialName;
        readWideString(in, materialName);
        if (!materialName.empty()) {
            // By name, then by prefix, then the default, then the first.
            const MaterialCollection& materials = *m_collections->materials;
            std::shared_ptr<Material> chosen = materials.findByName(materialName, false);
            if (!chosen)
                chosen = materials.findByName(materialName, true);
            if (!chosen)
                chosen = materials.defaultMaterial();
            if (!chosen && !materials.list().empty())
                chosen = materials.list().front();
            if (chosen) {
                object->material = chosen;
                object->notifyMaterialChanged();
            }
        }
        steps.step();
    }
    updateBoundingBox();
}

} // namespace LUMERIX::mview
