/*
 * Turns a navigation request into status, batch and error signals emitted from a worker thread.
 * The control owns the queue and shares the signals; each request gets its own controller, which
 * opens the file through WvfMaterialHandler, collects descriptors in a batch and emits it once the
 * interval has passed. What is left in the batch goes out just before the finished status. Slots
 * run synchronously on the emitting thread, so a slow receiver holds up the reading.
 */
#include <Libraries/Materials/Control/NavigationControl.h>

#include <Libraries/Basics/Exceptions/WvfException.h>
#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>

namespace Libraries::Materials::Control {

using namespace Libraries::Materials::Descriptor;
using Libraries::Basics::Exceptions::WvfException;
using Libraries::Basics::Exceptions::WvfExceptionCode;
using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::Materials::Files::WvfMaterialHandler;

namespace {

// The result points into the origin held by the descriptor, so it is valid only while that origin
// lives. Null means a null descriptor, no origin, or an origin that is not a file.
const FileOrigin* fileOriginOf(const MaterialDescriptorPtr& descriptor)
{
    return descriptor ? dynamic_cast<const FileOrigin*>(descriptor->origin().get()) : nullptr;
}

// Handed to reportError() as a value rather than thrown, so an obsolete file reaches receivers by
// the same route as a failed read.
WvfException obsoleteFile(const std::wstring& path)
{
    return WvfException(WvfExceptionCode::FormatNotSupported, path, std::wstring(), std::wstring(), std::wstring());
}

} // namespace

NavigationControl::NavigationControl()
    : m_signals(std::make_shared<Signals>()), m_thread(std::make_shared<Libraries::Control::Base::ControlThread>())
{
    registerMaterialMetaTypes();
    // What escapes a controller goes out on the control's own error signal.
    std::weak_ptr<Signals> reports = m_signals;
    // The slot does not capture this and holds the signals weakly, so it neither reaches into a
    // destroyed control nor prolongs the life of the signals.
    m_thread->errorOccurred().connect([reports](const ErrorMessagePtr& message) {
        if (const SignalsPtr s = reports.lock())
            s->errorOccurred(message);
    });
}

NavigationControl::~NavigationControl()
{
    shutdown();
}

void NavigationControl::navigate(const NavigationRequestPtr& request)
{
    // Aborting has to come first, or the new controller would be cancelled with the old ones. A
    // null request therefore only cancels.
    m_thread->abort();
    if (request)
        m_thread->enqueue(std::make_shared<NavigationController>(request, m_signals, m_batchInterval));
}

void NavigationControl::stop()
{
    m_thread->abort();
    m_signals->statusChanged(std::make_shared<NavigationStatus>(NavigationStatus::Finished, std::wstring(), 0, 0));
}

void NavigationControl::shutdown()
{
    // Receivers are cut off before the thread stops, so a controller still winding down emits to
    // nobody.
    m_signals->loaded.disconnect_all_slots();
    m_signals->statusChanged.disconnect_all_slots();
    m_signals->errorOccurred.disconnect_all_slots();
    m_thread->stop();
}

NavigationController::NavigationController(NavigationRequestPtr request, NavigationControl::SignalsPtr reports,
                                           std::chrono::milliseconds batchInterval)
    : m_request(std::move(request)), m_signals(std::move(reports)), m_lastSent(std::chrono::steady_clock::now()),
      m_batchInterval(batchInterval)
{
}

NavigationController::~NavigationController() = default;

void NavigationController::run()
{
    // The request is dereferenced unchecked: navigate() queues controllers for non-null requests
    // only.
    const FileOrigin* origin = fileOriginOf(m_request->descriptor);
    const std::wstring path = origin ? origin->path() : std::wstring();
    emitStatus(NavigationStatus::Started, path, 0, 0);
    try {
        if (m_request->navigationType == NavigationRequest::OpenCatalog)
            openCatalog();
        else if (m_request->navigationType == NavigationRequest::LoadMaterial)
            loadMaterial();
    } catch (const std::exception& e) {
        // The error goes out before the leftover batch: if the sixth material fails, receivers get
        // the message first, then those of the first five not yet sent.
        reportError(e);
    }
    // What was read before an abort or a failure still goes out.
    if (m_batch && !m_batch->empty())
        sendBatch();
    emitStatus(NavigationStatus::Finished, path, 0, 0);
}

void NavigationController::openCatalog()
{
    const FileOrigin* origin = fileOriginOf(m_request->descriptor);
    if (!origin)
        return;
    const std::wstring path = origin->path();
    WvfMaterialHandler handler(path, true, true);
    if (handler.isObsoleteVersion()) {
        reportError(obsoleteFile(path));
        return;
    }
    const std::vector<std::string> names = handler.materialNames();
    const int count = static_cast<int>(names.size());
    // The index counts from 0, so three names report 0, 1 and 2 of 3. Aborting is checked between
    // materials, and a null descriptor is skipped, so the batches can hold fewer entries than
    // count.
    for (int i = 0; i < count; ++i) {
        if (isAborted())
            return;
        emitStatus(NavigationStatus::InProgress, path, i, count);
        if (MaterialDescriptorPtr descriptor = handler.newMaterialDescriptorFor(names[static_cast<std::size_t>(i)]))
            addToBatch(descriptor);
    }
}

void NavigationController::loadMaterial()
{
    const FileOrigin* origin = fileOriginOf(m_request->descriptor);
    const auto* material = m_request->material
                               ? dynamic_cast<const WvfFileMaterialOrigin*>(m_request->material->origin().get())
                               : nullptr;
    // The material must name the same file as the open catalog, compared as exact strings;
    // otherwise the run ends without a batch or an error. Unlike openCatalog(), this path sends no
    // in-progress status.
    if (!origin || !material || origin->path() != material->path())
        return;
    WvfMaterialHandler handler(origin->path(), true, true);
    if (handler.isObsoleteVersion()) {
        reportError(obsoleteFile(origin->path()));
        return;
    }
    if (MaterialDescriptorPtr descriptor = handler.newMaterialDescriptorFor(material->nodeName()))
        addToBatch(descriptor);
}

void NavigationController::addToBatch(const MaterialDescriptorPtr& descriptor)
{
    if (!m_batch)
        m_batch = std::make_shared<MaterialDescriptorList>();
    m_batch->push_back(descriptor);
    // With 500 ms and materials that take 200 ms each, a run that starts at once sends after the
    // third, at 600 ms. The clock is read again after sending, so time spent in receivers does not
    // count toward the next interval.
    if (std::chrono::steady_clock::now() - m_lastSent >= m_batchInterval) {
        sendBatch();
        m_lastSent = std::chrono::steady_clock::now();
    }
}

void NavigationController::sendBatch()
{
    // The list is given away and the next add starts a new one, so a receiver's list does not grow
    // later. Callers make sure that a batch exists.
    const MaterialDescriptorListPtr batch = std::move(m_batch);
    m_batch.reset();
    m_signals->loaded(m_request, batch, m_continued);
    m_continued = true;
}

void NavigationController::reportError(const std::exception& caught)
{
    if (m_request->silent)
        return;
    auto message = std::make_shared<ErrorMessage>(caught, true, false);
    m_signals->errorOccurred(message);
    // The slots have returned by now, so a receiver must have put its answer into the message
    // before returning.
    if (message->isAborted())
        abort();
}

void NavigationController::emitStatus(int state, std::wstring path, int index, int count)
{
    m_signals->statusChanged(std::make_shared<NavigationStatus>(state, std::move(path), index, count));
}

} // namespace Libraries::Materials::Control
