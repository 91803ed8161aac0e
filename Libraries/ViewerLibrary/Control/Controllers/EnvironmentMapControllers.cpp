/*
 * Does two image jobs in the scenes control's run frame: one reads an environment map, checks it
 * and emits it, the other writes an image held in memory to disk. Each gets its data in the
 * constructor and does the job in work(), where a refusal is thrown instead of returned. The map's
 * tests run from existence through pixel budget, float data and channels to colour data, and the
 * signal comes last, so receivers only get a map that passed them all.
 */
#include <Libraries/ViewerLibrary/Control/Controllers/EnvironmentMapControllers.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/Images/ImageBudget.h>
#include <base/Paths/PathOperations.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <boost/filesystem/operations.hpp>

#include <cerrno>

namespace Libraries::ViewerLibrary::Control::Controllers {

namespace Ex = Basics::Exceptions;
namespace fs = boost::filesystem;

LoadEnvironmentMapController::LoadEnvironmentMapController(ScenesControlSignalsPtr reports, std::wstring path)
    : SceneController(std::move(reports), Data::SceneStatus::LoadEnvironmentMap, path), m_path(std::move(path))
{
}

LoadEnvironmentMapController::~LoadEnvironmentMapController() = default;

void LoadEnvironmentMapController::work()
{
    boost::system::error_code error;
    // The error code overload does not throw by itself, so a missing file leaves as the library's
    // own exception, with the path in it.
    if (!fs::exists(Basics::toFileSystemPath(m_path), error))
        throw Ex::FilesystemException(Ex::FilesystemExceptionCode::FileNotFound, m_path);
    auto texture = std::make_shared<LUMERIX::mview::Texture>();
    // Held to an environment's pixels from the header, before a reader sizes
    // anything by it: a header of a few bytes could otherwise cost gigabytes
    // and seconds, only to fail on the missing pixels. A load that fails
    // without throwing leaves no float data, which the next test rejects.
    Basics::Images::readWithinPixelBudget(
        m_path, [&] { texture->load(m_path, true, nullptr, LUMERIX::utils::kEnvironmentPixelBudget); });
    if (texture->floatImage().elementCount() == 0 && texture->halfImage().elementCount() == 0)
        throw Ex::FileFormatException(m_path, std::wstring());
    // Takes the count from a buffer that holds pixels. The test above leaves at least one of half
    // and float filled, so the float count is reached only when there is float data.
    const std::size_t channels = texture->byteImage().elementCount() != 0   ? texture->byteImage().channels()
                                 : texture->halfImage().elementCount() != 0 ? texture->halfImage().channels()
                                                                          : texture->floatImage().channels();
    if (channels > 4)
        throw Ex::FileFormatException(m_path, std::wstring());
    if (channels < 3)
        texture->setChannelCount(3);
    // The scene would refuse the map later on the GUI thread; refused here,
    // the user gets the reason and the scene keeps its map.
    if (!LUMERIX::mview::Scene().acceptsEnvironmentColorSpec(texture->metaData))
        throw Ex::FileFormatException(m_path, std::wstring());
    reports().environmentMapLoaded(texture, Basics::toFileSystemPath(m_path));
}

// Shares ownership of `image`, so the pixels stay alive until work() has written them. The base is
// built first and gets `path` before the move into m_path empties it.
SaveScreenshotController::SaveScreenshotController(ScenesControlSignalsPtr reports,
                                                   std::shared_ptr<LUMERIX::utils::TextureBase> image,
                                                   std::wstring path)
    : SceneController(std::move(reports), Data::SceneStatus::WriteScreenshot, path),
      m_image(std::move(image)),
      m_path(std::move(path))
{
}

SaveScreenshotController::~SaveScreenshotController() = default;

void SaveScreenshotController::work()
{
    const fs::path target = Basics::toFileSystemPath(m_path);
    boost::system::error_code error;
    const fs::file_status status = fs::status(target, error);
    // Only an existing file without the owner's write bit stops here, such as one with mode 0444.
    // A missing target, or one whose status cannot be read, goes on, and the write decides.
    if (!error && fs::exists(status) && (status.permissions() & fs::owner_write) == 0)
        throw Ex::FilesystemException(Ex::FilesystemExceptionCode::FileWriteProtected, m_path);
    // Cleared so that an EACCES found after a failed write is not left over from an earlier call.
    errno = 0;
    bool written = false;
    // The pixel type selects the overload that writes it. A null image fails both casts and ends
    // in the exception, like any other pixel type.
    if (const auto* floats = dynamic_cast<const LUMERIX::utils::Texture<float>*>(m_image.get()))
        written = LUMERIX::utils::saveImageFreeImage(m_path, *floats);
    else if (const auto* bytes = dynamic_cast<const LUMERIX::utils::Texture<unsigned char>*>(m_image.get()))
        written = LUMERIX::utils::saveImageFreeImage(m_path, *bytes);
    else
        throw Ex::InternalException(L"Invalid screenshot format");
    // A failure that leaves errno at 0 or at another value than EACCES counts as not writable.
    if (!written)
        throw Ex::FilesystemException(errno == EACCES ? Ex::FilesystemExceptionCode::FileWriteProtected
                                                      : Ex::FilesystemExceptionCode::FileNotWritable,
                                      m_path);
}

} // namespace Libraries::ViewerLibrary::Control::Controllers
