/*
 * Turns requests to load, save or render into controllers and queues them on one control thread,
 * while results and errors come back through a shared signals object. A scene read ahead is held
 * only until the next queued request, which takes it if it loads the same path and otherwise drops
 * it. Questions to the user are put on a copy of the message, from which only the answer fields
 * return. Stopping disconnects the listeners first, then closes the questions, then stops the
 * thread.
 */
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <Libraries/Control/Base/GuiQuestions.h>
#include <Libraries/ViewerLibrary/Control/Controllers/EnvironmentMapControllers.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadEnvironmentObjectsController.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadMaterialDataController.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadObjectsController.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneFileControllers.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <vector>

namespace Libraries::ViewerLibrary::Control {

using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;
using Messages::LoadObjectMessage;
using Messages::LoadObjectMessagePtr;

namespace {

void askLoadObject(Libraries::Control::Base::GuiQuestions& questions, const LoadObjectMessagePtr& message,
                   const Libraries::Control::Base::AnswerThread& thread,
                   std::function<void(const LoadObjectMessagePtr&)> askUser)
{
    // Only the three answer fields are taken over; kind, filePath and size stay as the controller
    // filled them. The last function sets abort alone, because answer defaults to true and would
    // otherwise let the object be added without a reply.
    Libraries::Control::Base::askOnCopy(
        questions, message, thread, std::move(askUser),
        [](const LoadObjectMessage& answer, LoadObjectMessage& target) {
            target.answer = answer.answer;
            target.applyToAll = answer.applyToAll;
            target.abort = answer.abort;
        },
        [](LoadObjectMessage& target) { target.abort = true; });
}

} // namespace

// The error handler captures the shared signals rather than this object, so it keeps them alive by
// itself and does not depend on the control's lifetime.
ScenesControl::ScenesControl()
    : m_signals(std::make_shared<ScenesControlSignals>()), m_questions(std::make_shared<Libraries::Control::Base::GuiQuestions>())
{
    // Errors that escape a controller arrive where the item errors do.
    m_controlThread.errorOccurred().connect(
        [reports = m_signals](const ErrorMessagePtr& message) { reports->errorOccurred(message); });
}

// An earlier stop() does no harm, since the repeated call skips the disconnecting and closing.
ScenesControl::~ScenesControl()
{
    stop();
}

// Every request goes through here, which is what keeps a read ahead from outliving the request
// that follows it. Callers that want to use or set m_readAhead must therefore do so around this
// call, in the right order.
void ScenesControl::post(std::shared_ptr<Libraries::Control::Base::Controller> controller)
{
    // A read ahead serves only the request right after it.
    m_readAhead.reset();
    m_controlThread.enqueue(std::move(controller));
}

void ScenesControl::loadSceneData(const std::wstring& path, const Data::EnvironmentSettings& environment)
{
    // Taken out before post() runs, because post() clears the member. It also means a second load
    // of the same path finds nothing here and reads the file again.
    std::shared_ptr<Controllers::SceneReadAhead> readAhead = std::move(m_readAhead);
    // A read ahead of a.scene is no use to a load of b.scene: the controller then gets null and
    // reads its own file.
    if (readAhead && readAhead->path != path)
        readAhead.reset();
    post(std::make_shared<Controllers::LoadSceneDataController>(
        m_signals, path, Controllers::LoadSceneDataController::Read, std::wstring(), environment, std::move(readAhead)));
}

void ScenesControl::readSceneDataAhead(const std::wstring& path, const Data::EnvironmentSettings& environment)
{
    auto readAhead = std::make_shared<Controllers::SceneReadAhead>(path);
    // The controller shares this object with the member set below, so what it fills in on the
    // control thread is what the following load receives.
    post(std::make_shared<Controllers::ReadSceneAheadController>(readAhead, environment));
    // Must come after post(), which would reset it at once.
    m_readAhead = std::move(readAhead);
}

void ScenesControl::createSceneData(const std::wstring& templatePath, const std::wstring& name,
                                    const Data::EnvironmentSettings& environment)
{
    // No read ahead is passed: a new scene is always read from its template, and post() drops one
    // that is waiting.
    post(std::make_shared<Controllers::LoadSceneDataController>(
        m_signals, templatePath, Controllers::LoadSceneDataController::NewScene, name, environment));
}

void ScenesControl::saveSceneData(const Scenes::Descriptor::SceneDataDescriptorPtr& sceneData,
                                  const std::wstring& path, const Data::EnvironmentSettings& environment)
{
    post(std::make_shared<Controllers::SaveSceneDataController>(m_signals, sceneData, path, environment));
}

void ScenesControl::loadObjects(const Data::SceneRequestPtr& request)
{
    post(std::make_shared<Controllers::LoadObjectsController>(m_signals, request));
}

void ScenesControl::loadMaterialData(const Data::SceneRequestPtr& request)
{
    post(std::make_shared<Controllers::LoadMaterialDataController>(m_signals, request));
}

void ScenesControl::loadEnvironmentMap(const std::wstring& path)
{
    post(std::make_shared<Controllers::LoadEnvironmentMapController>(m_signals, path));
}

void ScenesControl::saveScreenshot(const std::shared_ptr<LUMERIX::utils::TextureBase>& image,
                                   const std::wstring& path)
{
    post(std::make_shared<Controllers::SaveScreenshotController>(m_signals, image, path));
}

void ScenesControl::loadEnvironmentObjects(const std::wstring& path)
{
    post(std::make_shared<Controllers::LoadEnvironmentObjectsController>(m_signals, path));
}

namespace {

// Works through the list one object at a time and reports each thumbnail as soon as it is done, so
// listeners need not wait for the whole list. A stop is checked before and after each render, and
// what was already reported stays reported.
class RenderObjectThumbnailsController : public Libraries::Control::Base::Controller {
public:
    RenderObjectThumbnailsController(ScenesControlSignalsPtr reports,
                                     Scenes::Descriptor::SceneObjectDescriptorListPtr objects)
        : m_reports(std::move(reports)), m_objects(std::move(objects))
    {
    }

    void run() override
    {
        for (const Scenes::Descriptor::SceneObjectDescriptorPtr& object : *m_objects) {
            if (isAborted())
                return;
            // Without a source there is nothing to render, so the object is passed over and no
            // report is sent for it.
            if (!object || !object->thumbnailSource)
                continue;
            // The thumbnail goes into a copy, so the descriptor that others may be reading is not
            // changed from the control thread. The copy drops its source, while the render below
            // uses the original's.
            auto copy = std::make_shared<Scenes::Descriptor::SceneObjectDescriptor>(*object);
            copy->thumbnailSource = nullptr;
            try {
                // The render asks the stop while it waits for its turn at the
                // hidden context, which another list's thumbnail may hold for
                // seconds on a busy machine, and between its own steps.
                copy->thumbnail = Scenes::renderObjectThumbnail(object->thumbnailSource, progressListener());
            } catch (const std::exception&) {
                // A stopped render may end in an exception too; that ends the whole list instead
                // of moving on to the next object.
                if (isAborted())
                    return;
                // Listed without a thumbnail, as before.
                continue;
            }
            if (isAborted())
                return;
            // The arguments make a list of one element, the finished copy.
            m_reports->objectThumbnailsRendered(
                std::make_shared<Scenes::Descriptor::SceneObjectDescriptorList>(1, std::move(copy)));
        }
    }

private:
    ScenesControlSignalsPtr m_reports;
    Scenes::Descriptor::SceneObjectDescriptorListPtr m_objects;
};

} // namespace

// A null or empty list queues nothing, so a waiting read ahead also survives it.
void ScenesControl::renderObjectThumbnails(const Scenes::Descriptor::SceneObjectDescriptorListPtr& objects)
{
    if (objects && !objects->empty())
        post(std::make_shared<RenderObjectThumbnailsController>(m_signals, objects));
}

bool ScenesControl::stop()
{
    if (m_stopped)
        return m_controlThread.stop();
    // Set before the steps below so that they run once. Listeners go first, so controllers still
    // finishing no longer reach them; the questions close before the thread is stopped, as a
    // controller may be waiting there for an answer.
    m_stopped = true;
    m_signals->disconnectAll();
    m_questions->close();
    return m_controlThread.stop();
}

void ScenesControl::askOnGuiThread(const ErrorMessagePtr& message,
                                   const Libraries::Control::Base::AnswerThread& thread,
                                   std::function<void(const ErrorMessagePtr&)> askUser)
{
    // Only the aborted and suppressed marks return from the copy. The last function marks the
    // message aborted and leaves its suppressed mark alone.
    Libraries::Control::Base::askOnCopy(
        *m_questions, message, thread, std::move(askUser),
        [](const ErrorMessage& answer, ErrorMessage& target) {
            target.setAborted(answer.isAborted());
            target.setSuppressed(answer.isSuppressed());
        },
        [](ErrorMessage& target) { target.setAborted(true); });
}

void ScenesControl::askOnGuiThread(const LoadObjectMessagePtr& message,
                                   const Libraries::Control::Base::AnswerThread& thread,
                                   std::function<void(const LoadObjectMessagePtr&)> askUser)
{
    askLoadObject(*m_questions, message, thread, std::move(askUser));
}

} // namespace Libraries::ViewerLibrary::Control
