#include <Libraries/ViewerLibrary/Control/Controllers/SceneFileControllers.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Monitoring/DataMonitor.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneDataFiles.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>

#include <LUMERIX/mview/Scene.h>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace Libraries::ViewerLibrary::Control::Controllers {

using Basics::Exceptions::FileFormatException;
using Basics::Exceptions::FilesystemException;
using Basics::Exceptions::FilesystemExceptionCode;
using Data::SceneStatus;

ReadSceneAheadController::ReadSceneAheadController(std::shared_ptr<SceneReadAhead> readAhead,
                                                   Data::EnvironmentSettings environment)
    : m_readAhead(std::move(readAhead)), m_environment(std::move(environment))
{
}

ReadSceneAheadController::~ReadSceneAheadController() = default;

void ReadSceneAheadController::run()
{
    try {
        Scenes::Descriptor::SceneDataDescriptorPtr descriptor =
            readSceneDataFile(m_readAhead->path, m_environment, progressListener());
        if (isAborted())
            return;
        m_readAhead->objects = describeSceneObjects(descriptor, false);
        m_readAhead->materials = describeSceneMaterials(descriptor);
        m_readAhead->descriptor = std::move(descriptor);
    } catch (...) {
        // The load meets the failure again, and reports it.
        m_readAhead->descriptor = nullptr;
        m_readAhead->objects = nullptr;
        m_readAhead->materials = nullptr;
    }
}

LoadSceneDataController::LoadSceneDataController(ScenesControlSignalsPtr reports, std::wstring path, int mode,
                                                 std::wstring name,
                                                 Data::EnvironmentSettings environment,
                                                 std::shared_ptr<SceneReadAhead> readAhead)
    : SceneController(std::move(reports), SceneStatus::ReadScene, path),
      m_path(std::move(path)),
      m_mode(mode),
      m_name(std::move(name)),
      m_environment(std::move(environment)),
      m_readAhead(std::move(readAhead))
{
}

LoadSceneDataController::~LoadSceneDataController() = default;

void LoadSceneDataController::work()
{
    // Read ahead: the file's content as it was moments ago, already read.
    if (m_readAhead && m_readAhead->descriptor && m_mode == Read && m_readAhead->path == m_path) {
        const std::shared_ptr<SceneReadAhead> ahead = std::exchange(m_readAhead, nullptr);
        reports().sceneDataLoaded(std::exchange(ahead->descriptor, nullptr), std::exchange(ahead->objects, nullptr),
                                  std::exchange(ahead->materials, nullptr));
        return;
    }
    boost::system::error_code error;
    const boost::filesystem::file_status status =
        boost::filesystem::status(Basics::toFileSystemPath(m_path), error);
    if (error || !boost::filesystem::exists(status))
        throw FilesystemException(FilesystemExceptionCode::FileNotFound, m_path);

    Scenes::Descriptor::SceneDataDescriptorPtr descriptor;
    try {
        // A stop ends the read after the part being read (materials restore
        // and decode their files: seconds each on a busy machine).
        descriptor = readSceneDataFile(m_path, m_environment, progressListener());
    } catch (const FilesystemException& e) {
        if (e.code() != FilesystemExceptionCode::FileNotChecked)
            throw;
        // A material the scene carries could not be checked this time: the
        // scene is not opened, but neither it nor the material is damaged.
        // The user knows the scene file, not the copy its material was
        // restored into.
        throw FilesystemException(FilesystemExceptionCode::FileNotChecked, m_path);
    } catch (const std::filesystem::filesystem_error& e) {
        // The material files a scene carries are restored into the temporary
        // folder; when that is full the scene file is not to blame.
        if (e.code().value() != ENOSPC && e.code().value() != EDQUOT)
            throw FileFormatException(m_path, std::wstring());
        const boost::filesystem::filesystem_error cause(
            e.what(), boost::filesystem::path(e.path1().string()),
            boost::system::error_code(e.code().value(), boost::system::generic_category()));
        throw FilesystemException(FilesystemExceptionCode::FileNotWritable,
                                  Basics::fromFileSystemPath(boost::filesystem::path(e.path1().string())), &cause);
    } catch (...) {
        if (isAborted())
            return;
        throw FileFormatException(m_path, std::wstring());
    }
    // The objects' thumbnails are rendered after the scene went out (see
    // ScenesControl::renderObjectThumbnails): a scene of many objects shows
    // sooner.
    const auto objects = describeSceneObjects(descriptor, false);
    const auto materials = describeSceneMaterials(descriptor);
    if (m_mode == NewScene && descriptor && descriptor->scene) {
        descriptor->name = m_name;
        descriptor->scene->setDisplayName(m_name);
        descriptor->origin = nullptr;
    }
    reports().sceneDataLoaded(descriptor, objects, materials);
}

SaveSceneDataController::SaveSceneDataController(ScenesControlSignalsPtr reports,
                                                 Scenes::Descriptor::SceneDataDescriptorPtr sceneData,
                                                 std::wstring path,
                                                 Data::EnvironmentSettings environment)
    : SceneController(std::move(reports), SceneStatus::WriteScene, path),
      m_sceneData(std::move(sceneData)),
      m_path(std::move(path)),
      m_environment(std::move(environment))
{
}

SaveSceneDataController::~SaveSceneDataController() = default;

void SaveSceneDataController::work()
{
    writeSceneDataFile(m_path, m_sceneData, m_environment);
    Monitoring::DataMonitor::instance()->notifySceneSaved(m_sceneData);
    reports().sceneDataSaved(m_sceneData, true);
}

void SaveSceneDataController::onFailure()
{
    reports().sceneDataSaved(nullptr, false);
}

} // namespace Libraries::ViewerLibrary::Control::Controllers
