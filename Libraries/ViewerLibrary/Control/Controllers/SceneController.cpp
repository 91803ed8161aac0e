/*
 * Runs a controller's work between a started and a finished status and sends item errors to the
 * listener. Both rely on signals being answered synchronously: the message object is read again
 * right after the emission, and the answer changes whether this run goes on or stays quiet.
 */
#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>

namespace Libraries::ViewerLibrary::Control::Controllers {

using Data::SceneStatus;

SceneController::SceneController(ScenesControlSignalsPtr reports, int kind, std::wstring startPath)
    : m_signals(std::move(reports)), m_kind(kind), m_startPath(std::move(startPath))
{
}

SceneController::~SceneController() = default;

void SceneController::emitStatus(int state, const std::wstring& path, int index, int count)
{
    auto status = std::make_shared<SceneStatus>(m_kind, state, path);
    status->index = index;
    status->count = count;
    // The kind is fixed at construction, so one controller's statuses stay on one signal.
    const bool write = m_kind == SceneStatus::WriteScene || m_kind == SceneStatus::WriteScreenshot;
    (write ? m_signals->saveStatusChanged : m_signals->loadStatusChanged)(status);
}

void SceneController::run()
{
    // The started status is inside the try as well, so an exception from its listener also reaches
    // onFailure().
    try {
        emitStatus(SceneStatus::Started, m_startPath);
        work();
        emitStatus(SceneStatus::Finished, std::wstring());
    } catch (...) {
        onFailure();
        emitStatus(SceneStatus::Finished, std::wstring());
        throw;
    }
}

void SceneController::reportItem(int index, int count, const std::wstring& path)
{
    emitStatus(SceneStatus::Item, path, index, count);
}

void SceneController::reportItemError(const std::exception& caught)
{
    // Once silenced, no message is made, so later item errors cannot ask for an abort either.
    if (m_errorsSuppressed)
        return;
    auto message = std::make_shared<Libraries::Control::Messages::ErrorMessage>(caught, true, true);
    m_signals->errorOccurred(message);
    // The listener has answered when the emission returns.
    if (message->isAborted())
        abort();
    // Read independently of the abort answer; one reply can do both.
    if (message->isSuppressed())
        m_errorsSuppressed = true;
}

} // namespace Libraries::ViewerLibrary::Control::Controllers
