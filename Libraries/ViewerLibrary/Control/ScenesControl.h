#pragma once
// The one entry through which the scene view models get slow scene work done
// away from the GUI thread. Every request becomes a controller on the
// control's own ControlThread; requests run strictly in the order posted and
// are never canceled by later ones. Results, statuses and errors come back on
// the eleven signals, emitted on the worker thread.
//
// Two reports need the user's answer before the controller can go on: the
// object-size question and item errors. Their listeners hand them to the GUI
// thread with askOnGuiThread(), which waits for the answer unless the control
// stops first: then the question is answered with abort, so that a stop on
// the GUI thread never waits for the GUI thread.

#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/ViewerLibrary/Control/Data/EnvironmentSettings.h>
#include <Libraries/ViewerLibrary/Control/ScenesControlSignals.h>

#include <functional>
#include <memory>
#include <string>

namespace Libraries::Control::Base {
class GuiQuestions;
struct AnswerThread;
} // namespace Libraries::Control::Base

namespace LUMERIX::utils {
class TextureBase;
}

namespace Libraries::ViewerLibrary::Control {

namespace Controllers {
struct SceneReadAhead;
}

class ScenesControl {
public:
    // Makes the signals, starts the control thread, and passes the errors
    // that escape controllers on to errorOccurred.
    ScenesControl();
    // Stops, when stop() was not called.
    ~ScenesControl();
    ScenesControl(const ScenesControl&) = delete;
    ScenesControl& operator=(const ScenesControl&) = delete;

    // Queues a controller of this control's requests behind every request
    // posted before. GUI thread; returns at once.
    void post(std::shared_ptr<Libraries::Control::Base::Controller> controller);

    // The scene requests. Each queues one controller, which keeps a copy of
    // the strings and of the environment settings. GUI thread.
    // Reads a scene file: sceneDataLoaded, load statuses of kind 0.
    void loadSceneData(const std::wstring& path, const Data::EnvironmentSettings& environment);
    // Reads a scene file ahead of its load, quietly (no status, result or
    // error): the next request, when it is loadSceneData of the same path,
    // takes what the read gave (or reads the file itself, as always, when
    // the read failed); any other request drops it.
    void readSceneDataAhead(const std::wstring& path, const Data::EnvironmentSettings& environment);
    // A new scene named `name` from a template scene file: as loadSceneData,
    // the scene without origin.
    void createSceneData(const std::wstring& templatePath, const std::wstring& name,
                         const Data::EnvironmentSettings& environment);
    // Writes the scene: sceneDataSaved, save statuses of kind 1.
    void saveSceneData(const Scenes::Descriptor::SceneDataDescriptorPtr& sceneData, const std::wstring& path,
                       const Data::EnvironmentSettings& environment);
    // Reads the object files of a request of type 4: objectsLoaded in
    // batches, objectQuestionOccurred for objects of unusual size, item
    // errors on errorOccurred, load statuses of the request's type.
    void loadObjects(const Data::SceneRequestPtr& request);
    // Engine materials for the descriptors of a request of type 5 or 6:
    // materialDataLoaded in batches, item errors on errorOccurred, load
    // statuses of the request's type.
    void loadMaterialData(const Data::SceneRequestPtr& request);
    // An image as environment map: environmentMapLoaded, load statuses of
    // kind 2.
    void loadEnvironmentMap(const std::wstring& path);
    // Writes `image` (Texture<float> or Texture<unsigned char>) in the format
    // of the extension of `path`: save statuses of kind 7.
    void saveScreenshot(const std::shared_ptr<LUMERIX::utils::TextureBase>& image, const std::wstring& path);
    // The light booth's parts: environmentObjectsLoaded, load statuses of
    // kind 3.
    void loadEnvironmentObjects(const std::wstring& path);
    // Renders the thumbnails of the descriptors that have a thumbnailSource,
    // one by one (an abort or stop ends it between objects, and within one
    // while it waits for its turn at the hidden context or prepares): for each
    // objectThumbnailsRendered with a copy, thumbnail set and source
    // dropped. No status; an object that cannot be rendered is left out.
    void renderObjectThumbnails(const Scenes::Descriptor::SceneObjectDescriptorListPtr& objects);

    // Disconnects all eleven signals, answers every question still waiting for
    // the GUI thread with abort, stops the running controller and waits for
    // the worker (at most 5 seconds). GUI thread; later calls do nothing
    // more. True when the worker has ended, false when the wait gave up.
    bool stop();

    // For listeners of errorOccurred and objectQuestionOccurred, on the
    // worker thread: runs `ask` on `thread` (the GUI thread, made of a
    // receiving object by the interface toolkit's answerThreadOf) with a copy
    // of the message and waits until it returned, then copies the answer
    // into `message`. When the control stops first, or nothing can be queued
    // to `thread` (no receiver, a released one, a receiver gone before it
    // could ask), `message` is answered with abort instead and `ask` does not
    // run (or its answer is dropped). Called on that thread itself, `ask`
    // runs at once on the message itself.
    void askOnGuiThread(const Libraries::Control::Messages::ErrorMessagePtr& message,
                        const Libraries::Control::Base::AnswerThread& thread,
                        std::function<void(const Libraries::Control::Messages::ErrorMessagePtr&)> ask);
    void askOnGuiThread(const Messages::LoadObjectMessagePtr& message,
                        const Libraries::Control::Base::AnswerThread& thread,
                        std::function<void(const Messages::LoadObjectMessagePtr&)> ask);

    // The signals, shared with the controllers of this control.
    const ScenesControlSignalsPtr& reports() const noexcept { return m_signals; }

    ScenesControlSignals::SceneDataLoaded& sceneDataLoaded() noexcept { return m_signals->sceneDataLoaded; }
    ScenesControlSignals::SceneDataSaved& sceneDataSaved() noexcept { return m_signals->sceneDataSaved; }
    ScenesControlSignals::EnvironmentMapLoaded& environmentMapLoaded() noexcept
    {
        return m_signals->environmentMapLoaded;
    }
    ScenesControlSignals::EnvironmentObjectsLoaded& environmentObjectsLoaded() noexcept
    {
        return m_signals->environmentObjectsLoaded;
    }
    ScenesControlSignals::ObjectsLoaded& objectsLoaded() noexcept { return m_signals->objectsLoaded; }
    ScenesControlSignals::ObjectQuestionOccurred& objectQuestionOccurred() noexcept
    {
        return m_signals->objectQuestionOccurred;
    }
    ScenesControlSignals::MaterialDataLoaded& materialDataLoaded() noexcept { return m_signals->materialDataLoaded; }
    ScenesControlSignals::ObjectThumbnailsRendered& objectThumbnailsRendered() noexcept
    {
        return m_signals->objectThumbnailsRendered;
    }
    ScenesControlSignals::StatusChanged& loadStatusChanged() noexcept { return m_signals->loadStatusChanged; }
    ScenesControlSignals::StatusChanged& saveStatusChanged() noexcept { return m_signals->saveStatusChanged; }
    ScenesControlSignals::ErrorOccurred& errorOccurred() noexcept { return m_signals->errorOccurred; }

    Libraries::Control::Base::ControlThread& controlThread() noexcept { return m_controlThread; }

private:
    ScenesControlSignalsPtr m_signals;
    std::shared_ptr<Libraries::Control::Base::GuiQuestions> m_questions;
    Libraries::Control::Base::ControlThread m_controlThread;
    std::shared_ptr<Controllers::SceneReadAhead> m_readAhead;
    bool m_stopped = false;
};

} // namespace Libraries::ViewerLibrary::Control
