#include <Libraries/ViewerLibrary/Control/Controllers/LoadObjectsController.h>
#include <Libraries/ViewerLibrary/Control/Controllers/ObjectFileErrors.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/operations.hpp>

#include <QCoreApplication>

#include <memory>
#include <new>
#include <vector>

namespace Libraries::ViewerLibrary::Control::Controllers {

namespace Ex = Basics::Exceptions;
using Scenes::Descriptor::SceneObjectDescriptor;
using Scenes::Descriptor::SceneObjectDescriptorList;
using Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Scenes::Descriptor::SceneObjectDescriptorPtr;

namespace {

bool entryExists(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    // Any kind of entry counts, also a link whose target is gone.
    return boost::filesystem::symlink_status(path, error).type() != boost::filesystem::file_not_found &&
           !error;
}

bool hasObjExtension(const std::wstring& file)
{
    return boost::algorithm::to_lower_copy(Basics::fromFileSystemPath(Basics::toFileSystemPath(file).extension())) ==
           L".obj";
}

// The groups of the file. What the engine's reader finds wrong with the file
// is told as a format error of the file the user gave, in the user's words
// (objectFileError).
std::vector<std::shared_ptr<LUMERIX::mview::TriangleMeshObject>> readObjects(const std::wstring& file)
{
    try {
        return LUMERIX::mview::loadTriangleMeshGroups(file, true);
    } catch (const Ex::Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& caught) {
        throw objectFileError(file, caught);
    }
}

} // namespace

LoadObjectsController::LoadObjectsController(ScenesControlSignalsPtr reports, Data::SceneRequestPtr request,
                                             ResultBatch<SceneObjectDescriptorPtr>::Clock clock)
    : SceneController(std::move(reports), request ? request->type : 0, std::wstring()),
      m_request(std::move(request)),
      m_batch(std::move(clock))
{
}

LoadObjectsController::~LoadObjectsController() = default;

void LoadObjectsController::work()
{
    const bool loading =
        m_request && m_request->type == Data::SceneRequest::LoadObjectFiles && m_request->objectFiles;
    if (loading)
        loadFiles();
    // The rest always ends the request, also after an abort. Only the batch
    // marked completed puts the objects into the scene, so a request whose
    // last files added nothing (or that added nothing at all) still ends with
    // one, empty.
    m_completed = true;
    auto rest = m_batch.takeRest();
    if (!rest && loading && !m_ended)
        rest = std::make_shared<SceneObjectDescriptorList>();
    if (rest)
        emitBatch(rest);
}

void LoadObjectsController::emitBatch(const SceneObjectDescriptorListPtr& batch)
{
    reports().objectsLoaded(batch, m_continued, m_completed, m_request);
    m_continued = true;
    m_ended = m_ended || m_completed;
}

void LoadObjectsController::loadFiles()
{
    const auto& files = *m_request->objectFiles;
    const int count = static_cast<int>(files.size());
    for (int i = 0; i < count && !isAborted(); ++i) {
        const std::wstring file =
            files[std::size_t(i)] ? Basics::fromFileSystemPath(*files[std::size_t(i)]) : std::wstring();
        reportItem(i, count, file);
        SceneObjectDescriptorList accepted;
        if (!file.empty() && entryExists(Basics::toFileSystemPath(file))) {
            if (hasObjExtension(file))
                accepted = loadFile(file);
            else
                reportItemError(Ex::FileFormatException(file, std::wstring()));
        } else {
            reportItemError(Ex::FilesystemException(Ex::FilesystemExceptionCode::FileNotFound, file));
        }
        m_completed = i == count - 1;
        m_batch.addItem(i, accepted.begin(), accepted.end());
        if (const auto due = m_batch.takeIfDue())
            emitBatch(due);
    }
}

SceneObjectDescriptorList LoadObjectsController::loadFile(const std::wstring& file)
{
    SceneObjectDescriptorList accepted;
    if (isAborted())
        return accepted;
    try {
        const auto objects = readObjects(file);
        // A file without any face gives no object: that is a broken file, not
        // an empty success.
        if (objects.empty())
            throw Ex::FileFormatException(
                file, QCoreApplication::translate("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                                  "no object")
                          .toStdWString());
        for (const auto& object : objects) {
            if (isAborted())
                break;
            auto descriptor = std::make_shared<SceneObjectDescriptor>();
            object->setDoubleSided(true);
            descriptor->sceneObject = object;
            descriptor->name = object->getName();
            descriptor->filePath = file;
            const auto& box = object->getLocalBoundingBox();
            for (int axis = 0; axis < 3; ++axis)
                descriptor->size[std::size_t(axis)] = double(box.max[axis]) - double(box.min[axis]);
            // The render asks the stop while it waits for its turn at the
            // hidden context; a stop ends the load without an error.
            if (!m_request->skipThumbnails)
                descriptor->thumbnail = Scenes::renderObjectThumbnail(object, progressListener());
            if (checkObjectSize(*descriptor, file))
                accepted.push_back(std::move(descriptor));
        }
    } catch (const std::exception& caught) {
        accepted.clear();
        if (!isAborted())
            reportItemError(caught);
    }
    return accepted;
}

bool LoadObjectsController::checkObjectSize(const SceneObjectDescriptor& descriptor, const std::wstring& file)
{
    int small = 0;
    int large = 0;
    for (const double extent : descriptor.size) {
        small += extent < kSmallExtent ? 1 : 0;
        large += extent > kLargeExtent ? 1 : 0;
    }
    if (small <= 1 && large <= 1)
        return true;
    if (m_rememberedAnswer)
        return *m_rememberedAnswer;
    auto message = std::make_shared<Messages::LoadObjectMessage>(
        small <= 1 ? Messages::LoadObjectMessage::TooLarge : Messages::LoadObjectMessage::TooSmall, file);
    message->size = descriptor.size;
    reports().objectQuestionOccurred(message);
    // The listener has answered when the emission returns.
    if (message->abort) {
        abort();
        return false;
    }
    if (message->applyToAll)
        m_rememberedAnswer = message->answer;
    return message->answer;
}

} // namespace Libraries::ViewerLibrary::Control::Controllers
