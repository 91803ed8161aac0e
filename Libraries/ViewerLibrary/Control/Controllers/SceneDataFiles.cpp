/*
 * Carries scenes between files on disk and descriptors, and lists an engine scene's objects and
 * materials for display. Reading tries the preview beside the file, loads the engine scene and
 * supplies a default environment map when the file names none. Writing checks permissions, saves,
 * and only then renews the descriptor's name, origin and preview, so these describe the saved
 * file. Both directions use the same preview path rule and loader. No state is kept between calls;
 * results live in the descriptor.
 */
#include <Libraries/ViewerLibrary/Control/Controllers/SceneDataFiles.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Basics/Images/ImageBudget.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Materials/Thumbnails/Thumbnail.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>
#include <Libraries/ViewerLibrary/Control/Data/EnvironmentSettings.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <base/Logging.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace Libraries::ViewerLibrary::Control::Controllers {

using Basics::Exceptions::FilesystemException;
using Basics::Exceptions::FilesystemExceptionCode;
using Scenes::Descriptor::SceneDataDescriptor;
using Scenes::Descriptor::SceneDataDescriptorPtr;
using Data::EnvironmentSettings;

namespace {

// Each mark serves both for the prefix test and, by its length, for cutting the prefix off the
// displayed name, so changing it here keeps the two in step.
const std::wstring kProtectedMark = L"#Protected#";
const std::wstring kSlotMark = L"Slot";

std::wstring stemOf(const std::wstring& path)
{
    return Basics::fromFileSystemPath(Basics::toFileSystemPath(path).stem());
}

// Uses the overload that reports through an error code: a path that cannot be looked up counts as
// missing instead of throwing.
bool exists(const std::wstring& path)
{
    boost::system::error_code error;
    return boost::filesystem::exists(Basics::toFileSystemPath(path), error) && !error;
}

// The file's modification time in UTC. When it cannot be read the result is a default ptime, which
// is not_a_date_time, so callers must not assume a real date.
boost::posix_time::ptime lastWriteTime(const std::wstring& path)
{
    boost::system::error_code error;
    const std::time_t time = boost::filesystem::last_write_time(Basics::toFileSystemPath(path), error);
    return error ? boost::posix_time::ptime() : boost::posix_time::from_time_t(time);
}

// Whether the calling thread may write `path`, asked with its own
// (effective) identity; sets errno when not.
bool mayWrite(const std::wstring& path)
{
    // AT_FDCWD resolves a relative path against the working directory, which is what lets
    // writeSceneDataFile ask about "." for a bare file name.
    return ::faccessat(AT_FDCWD, Basics::toFileSystemPath(path).c_str(), W_OK, AT_EACCESS) == 0;
}

// Maps a linear colour value to 0..255 with a gamma of 2.2 (the exponent is 1/2.2). Values outside
// 0..1 are clamped first, so bright HDR pixels become 255 rather than overflow. The result is cut,
// not rounded: 0.25 gives about 135.8 and so 135.
int toByte(float value)
{
    const float clamped = std::min(std::max(value, 0.0f), 1.0f);
    return static_cast<int>(std::pow(clamped, 0.45454545454545453f) * 255.0f);
}

} // namespace

std::wstring previewFileOf(const std::wstring& path)
{
    // Only the last extension is replaced, so "a.b.vsc" gives "a.b.exr". replace_extension changes
    // the path it is called on, hence the copy of the const path.
    const boost::filesystem::path file = Basics::toFileSystemPath(path);
    if (boost::algorithm::iequals(file.extension().string(), ".vsc"))
        return Basics::fromFileSystemPath(boost::filesystem::path(file).replace_extension(".exr"));
    return path + L".exr";
}

// Decodes into a local image and bitmap and assigns the descriptor at the very end, so a throw on
// the way leaves its previous thumbnail and path as they were.
void loadScenePreview(const std::wstring& path, SceneDataDescriptor& descriptor)
{
    const std::wstring file = previewFileOf(path);
    if (!exists(file)) {
        descriptor.thumbnail = nullptr;
        descriptor.thumbnailPath.clear();
        return;
    }
    LUMERIX::utils::Texture<float> image;
    try {
        // Only a picture of the scene: held to a thumbnail's pixels.
        Basics::Images::readWithinPixelBudget(file, [&] {
            LUMERIX::utils::LoadOpenEXR(file, image, nullptr, LUMERIX::utils::kThumbnailPixelBudget);
        });
    } catch (const FilesystemException&) {
        // Must stand before the general handler, which would otherwise turn a more exact code such
        // as FileTooLarge into FileNotReadable.
        throw;
    } catch (const std::exception&) {
        throw FilesystemException(FilesystemExceptionCode::FileNotReadable, file);
    }
    const int channels = static_cast<int>(image.channels());
    // The loop below reads texel[0] to texel[2] unconditionally, so fewer channels would mean
    // reading past the pixel.
    if (channels < 3)
        throw Basics::Exceptions::InternalException(L"Unsupported EXR format");
    const int width = static_cast<int>(image.width());
    const int height = static_cast<int>(image.height());
    auto bitmap = std::make_shared<Basics::Images::Bitmap>();
    bitmap->allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float* texel = image.texel(std::size_t(x), std::size_t(y), 0);
            Basics::Images::PixelColor color;
            color.red = toByte(texel[0]);
            color.green = toByte(texel[1]);
            color.blue = toByte(texel[2]);
            // Three channels carry no alpha and become opaque; with four or more the fourth is
            // used and any further ones are ignored.
            color.alpha = channels == 3 ? 255 : toByte(texel[3]);
            bitmap->setPixelColor(x, y, color);
        }
    }
    // Thumbnails leave here at 256 x 256 whatever the file's size; a 512 x 256 preview is rescaled
    // to a square too.
    if (width != 256 || height != 256)
        bitmap->rescale(256, 256, true);
    descriptor.thumbnail = bitmap;
    descriptor.thumbnailPath = file;
}

// The preview comes first and may fail with a FilesystemException without harm; a failure of the
// scene or of the default environment map ends the call, and no descriptor is returned.
SceneDataDescriptorPtr readSceneDataFile(const std::wstring& path, const EnvironmentSettings& environment,
                                         LUMERIX::utils::ProgressListener* progress)
{
    auto descriptor = std::make_shared<SceneDataDescriptor>();
    descriptor->name = stemOf(path);
    descriptor->origin = std::make_shared<Scenes::Descriptor::FileSceneOrigin>(path, lastWriteTime(path));
    try {
        loadScenePreview(path, *descriptor);
    } catch (const FilesystemException& e) {
        // The preview is only a picture of the scene: the scene itself is
        // still worth loading.
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::warning)
            << "Scene preview not loaded: " << e.what();
        descriptor->thumbnail = nullptr;
        descriptor->thumbnailPath.clear();
    }

    auto scene = std::make_shared<LUMERIX::mview::Scene>();
    // Handed to the load and read again at the end for the file's camera, so it has to outlive the
    // environment step.
    LUMERIX::mview::SceneFileOptions options;
    scene->load(path, options, progress);
    scene->setDisplayName(descriptor->name);
    descriptor->scene = scene;

    // Only a scene without an environment file name gets the default map; one that names its own
    // is left alone, even if the settings hold another.
    if (scene->environmentFileName().empty()) {
        const std::wstring map = Basics::pathInExecutableDirectory(environment.defaultEnvironmentMap);
        LUMERIX::mview::Texture texture;
        // Two kinds of failure meet in this flag: load() returning false and load() throwing
        // something other than a FilesystemException. Both end in the same FileNotReadable error
        // naming the map.
        bool loaded = false;
        try {
            Basics::Images::readWithinPixelBudget(
                map, [&] { loaded = texture.load(map, true, nullptr, LUMERIX::utils::kEnvironmentPixelBudget); });
        } catch (const FilesystemException&) {
            throw;
        } catch (const std::exception&) {
            loaded = false;
        }
        if (!loaded)
            throw FilesystemException(FilesystemExceptionCode::FileNotReadable, map);
        scene->setEnvironmentMap(texture, map);
    }
    // Without a camera in the file the descriptor keeps the camera it was constructed with.
    if (options.hasCamera)
        descriptor->camera = options.camera;
    return descriptor;
}

// The order matters: permission check, save, then name, origin and preview. A refused or failed
// save throws before the descriptor's own fields are touched.
void writeSceneDataFile(const std::wstring& path, const SceneDataDescriptorPtr& descriptor,
                        const EnvironmentSettings& environment)
{
    if (!descriptor || !descriptor->scene)
        throw Basics::Exceptions::InternalException(L"No scene to save");
    LUMERIX::mview::SceneFileOptions options;
    // The camera is saved in every case; only the environment map depends on the settings.
    options.saveCamera = true;
    options.saveEnvironment = environment.saveEnvironmentMap;
    options.camera = descriptor->camera;

    // A file or folder we may not write is refused before anything is
    // written: the engine writes beside the file and renames over it, which
    // would replace a write-protected file.
    const std::wstring folder =
        Basics::fromFileSystemPath(Basics::toFileSystemPath(path).parent_path());
    // A file that does not exist yet is judged by its folder alone, and a missing folder passes
    // here and is left to the save. A bare name such as "x.vsc" has an empty parent path, which
    // stands for the working directory. Short-circuiting makes the failing mayWrite() the last
    // check run, so errno below belongs to it.
    if ((exists(path) && !mayWrite(path)) || (exists(folder.empty() ? L"." : folder) &&
                                              !mayWrite(folder.empty() ? L"." : folder))) {
        throw FilesystemException(errno == EACCES || errno == EPERM || errno == EROFS
                                      ? FilesystemExceptionCode::FileWriteProtected
                                      : FilesystemExceptionCode::FileNotWritable,
                                  path);
    }

    // The handler below chooses its code from errno, so a value left over from the checks above
    // must not be mistaken for the save's own failure.
    errno = 0;
    try {
        LUMERIX::mview::Scene& scene = *descriptor->scene;
        // Set on the engine scene before saving and copied back into the descriptor afterwards,
        // which keeps the two names equal.
        scene.setDisplayName(stemOf(path));
        scene.resetFileVersion();
        scene.save(path, options, nullptr);
    } catch (const std::exception&) {
        throw FilesystemException(errno == EACCES ? FilesystemExceptionCode::FileWriteProtected
                                                  : FilesystemExceptionCode::FileNotWritable,
                                  path);
    }
    descriptor->name = descriptor->scene->displayName();
    // Built after the save so that the origin carries the write time of the new file, not of the
    // one it replaced.
    descriptor->origin = std::make_shared<Scenes::Descriptor::FileSceneOrigin>(path, lastWriteTime(path));
    updateScenePreview(path, *descriptor, environment);
}

void updateScenePreview(const std::wstring& path, SceneDataDescriptor& descriptor,
                        const EnvironmentSettings& environment)
{
    const std::wstring file = previewFileOf(path);
    // renderPreview makes a preview in any case; updatePreview alone only renews one that already
    // exists. With neither, the descriptor's current thumbnail stays. The renderer is given the
    // scene's path rather than the engine scene, so the scene must be saved before this is called.
    if (environment.renderPreview || (environment.updatePreview && exists(file))) {
        Scenes::renderScenePreview(path, file, environment.defaultEnvironmentMap);
        loadScenePreview(path, descriptor);
    }
}

// The descriptors share the engine's objects instead of copying them, so a change made through
// sceneObject is a change to the scene itself.
Scenes::Descriptor::SceneObjectDescriptorListPtr describeSceneObjects(const SceneDataDescriptorPtr& descriptor,
                                                                      bool renderThumbnails)
{
    if (!descriptor || !descriptor->scene)
        return nullptr;
    auto list = std::make_shared<Scenes::Descriptor::SceneObjectDescriptorList>();
    for (const std::shared_ptr<LUMERIX::mview::SceneObject>& object : descriptor->scene->objects()) {
        auto described = std::make_shared<Scenes::Descriptor::SceneObjectDescriptor>();
        const std::wstring& name = object->getName();
        // "#Protected#Lamp" is listed as "Lamp" with isProtected set. The engine object keeps its
        // full name.
        if (boost::algorithm::starts_with(name, kProtectedMark)) {
            described->name = name.substr(kProtectedMark.size());
            described->isProtected = true;
        } else {
            described->name = name;
        }
        // The clone belongs to the descriptor alone, so a later thumbnail render can work on it
        // without touching the object in the scene.
        if (renderThumbnails)
            described->thumbnail = Scenes::renderObjectThumbnail(object);
        else
            described->thumbnailSource.reset(object->clone());
        described->sceneObject = object;
        const LUMERIX::mview::BoundingBox& box = object->getLocalBoundingBox();
        // Edge lengths of the object's local box: a minimum of -5 and a maximum of 15 give 20.
        // Converting before subtracting does the arithmetic in double.
        for (int i = 0; i < 3; ++i)
            described->size[std::size_t(i)] = double(box.max[i]) - double(box.min[i]);
        list->push_back(described);
    }
    return list;
}

Materials::Descriptor::MaterialDescriptorListPtr describeSceneMaterials(const SceneDataDescriptorPtr& descriptor)
{
    if (!descriptor || !descriptor->scene)
        return nullptr;
    auto list = std::make_shared<Materials::Descriptor::MaterialDescriptorList>();
    for (const std::shared_ptr<LUMERIX::mview::Material>& material : descriptor->scene->materials()) {
        const std::wstring& name = material->getName();
        // Tested before isDefault, so a default material whose name begins with the mark is still
        // listed as a slot. "Slot12" is shown as "12".
        if (boost::algorithm::starts_with(name, kSlotMark)) {
            auto slot = std::make_shared<Materials::Descriptor::MaterialSlotDescriptor>();
            slot->setDisplayName(name.substr(kSlotMark.size()));
            slot->setThumbnail(Scenes::renderMaterialThumbnail(material));
            slot->setSlotMaterial(material);
            // Only a diffuse material has an albedo to show. For other materials, or an albedo of
            // fewer than three values, the slot keeps the colour it was made with.
            if (const auto diffuse = std::dynamic_pointer_cast<LUMERIX::mview::DiffuseMaterial>(material)) {
                const std::vector<float> albedo = diffuse->getAlbedo();
                if (albedo.size() >= 3)
                    slot->setSlotColor({albedo[0], albedo[1], albedo[2]});
            }
            // Default materials without the slot mark fall through both branches, so the list can
            // be shorter than the scene's and its indices need not match.
            list->push_back(slot);
        } else if (!material->isDefault) {
            auto single = std::make_shared<Materials::Descriptor::SingleMaterialDescriptor>();
            single->setDisplayName(name);
            single->setThumbnail(Scenes::renderMaterialThumbnail(material));
            single->setMaterial(material);
            single->setOrigin(std::make_shared<Materials::Descriptor::SceneFileOrigin>());
            list->push_back(single);
        }
    }
    return list;
}

} // namespace Libraries::ViewerLibrary::Control::Controllers
