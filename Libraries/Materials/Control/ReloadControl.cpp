/*
 * Reads descriptors again from their files and hands back old and new ones as matching lists.
 * reload() queues a controller with its own list; run() walks that list, reread() picks the way of
 * reading by descriptor type and origin class, and sendBatch() cuts the matching slice out of the
 * old list. The slice is found by start and length alone, so each entry handled must take its
 * place in the batch, even when the result is null.
 */
#include <Libraries/Materials/Control/ReloadControl.h>

#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>

namespace Libraries::Materials::Control {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Files::WvfMaterialHandler;

namespace {

std::wstring filePathOf(const MaterialDescriptor& descriptor)
{
    const auto* origin = dynamic_cast<const FileOrigin*>(descriptor.origin().get());
    return origin ? origin->path() : std::wstring();
}

} // namespace

ReloadControl::ReloadControl()
    : m_signals(std::make_shared<Signals>()), m_thread(std::make_shared<Libraries::Control::Base::ControlThread>())
{
    registerMaterialMetaTypes();
}

ReloadControl::~ReloadControl()
{
    stop();
}

void ReloadControl::reload(Requester requester, const MaterialDescriptorListPtr& descriptors, bool convert)
{
    // A null or empty list queues nothing, so no status is reported for it either.
    if (!descriptors || descriptors->empty())
        return;
    // The controller works on its own copy of the list: the caller's may
    // change while the reload waits in the queue.
    auto copy = std::make_shared<MaterialDescriptorList>(*descriptors);
    m_thread->enqueue(std::make_shared<ReloadController>(requester, copy, convert, m_signals, m_batchInterval));
}

void ReloadControl::stop()
{
    // With the receivers gone first, a controller still finishing passes its raw requester pointer
    // to nobody.
    m_signals->reloaded.disconnect_all_slots();
    m_signals->statusChanged.disconnect_all_slots();
    m_thread->stop();
}

ReloadController::ReloadController(ReloadControl::Requester requester, MaterialDescriptorListPtr descriptors,
                                   bool convert, ReloadControl::SignalsPtr reports,
                                   std::chrono::milliseconds batchInterval)
    : m_requester(requester), m_descriptors(std::move(descriptors)), m_convert(convert),
      m_signals(std::move(reports)), m_lastSent(std::chrono::steady_clock::now()), m_batchInterval(batchInterval)
{
}

ReloadController::~ReloadController() = default;

MaterialDescriptorPtr ReloadController::reread(const MaterialDescriptor& old, bool convert)
{
    const MaterialOrigin* origin = old.origin().get();
    // The type picks the case, but the origin must also be of the class that case expects, or the
    // result is null. Types 1 (unsupported) and 6 (slot) have no case and give null too.
    switch (old.descriptorType()) {
    case 0:
    case 4:
    case 5:
        if (const auto* material = dynamic_cast<const WvfFileMaterialOrigin*>(origin)) {
            WvfMaterialHandler handler(material->path(), true, true);
            // Without convert, the material is looked up by its node name, however many others the
            // file now holds.
            if (convert && handler.materialCount() >= 2)
                return handler.createCatalogDescriptor();
            return handler.newMaterialDescriptorFor(material->nodeName());
        }
        break;
    case 3:
        if (const auto* layered = dynamic_cast<const WvfMultiLayeredFileOrigin*>(origin)) {
            WvfMaterialHandler handler(layered->path(), true, true);
            // The file may have changed its kind since it was listed: one that is no longer
            // multi-layered comes back as a catalog.
            return handler.isMultiLayeredFile() ? handler.createMaterialDescriptor()
                                                : handler.createCatalogDescriptor();
        }
        break;
    case 2:
        if (const auto* catalog = dynamic_cast<const WvfCatalogFileOrigin*>(origin)) {
            WvfMaterialHandler handler(catalog->path(), true, true);
            // The kind can change the other way as well: a catalog file that is now multi-layered
            // yields a multi-layered material.
            if (handler.materialCount() > 1)
                return handler.isMultiLayeredFile() ? handler.createMaterialDescriptor()
                                                    : handler.createCatalogDescriptor();
            // One material left (or none): the catalog becomes that material.
            return handler.newMaterialDescriptorFor(std::string());
        }
        break;
    case 7:
        if (const auto* folder = dynamic_cast<const FileOrigin*>(origin))
            return WvfMaterialHandler::createFolderDescriptor(folder->path());
        break;
    default:
        break;
    }
    return nullptr;
}

void ReloadController::run()
{
    const int count = static_cast<int>(m_descriptors->size());
    emitStatus(ReloadStatus::Started, std::wstring(), 0);
    try {
        for (int i = 0;; ++i) {
            if (isAborted() || i >= count) {
                // The end of the list and an abort both leave here, so an aborted run still
                // delivers what it has read. Entries it did not reach appear in neither list.
                sendBatch();
                break;
            }
            const MaterialDescriptorPtr& old = (*m_descriptors)[static_cast<std::size_t>(i)];
            emitStatus(ReloadStatus::InProgress, old ? filePathOf(*old) : std::wstring(), i);
            MaterialDescriptorPtr fresh;
            try {
                if (old)
                    fresh = reread(*old, m_convert);
            } catch (...) {
                // A material that cannot be read again leaves the list.
                fresh = nullptr;
            }
            // reread() hands only the path and node name to the handler, so the sync parameters
            // are carried over here. They are copied, so that changing those of one descriptor
            // leaves the other alone.
            if (fresh && old && old->syncParameters())
                fresh->setSyncParameters(std::make_shared<MaterialSyncParameters>(*old->syncParameters()));
            if (!m_batch) {
                m_batch = std::make_shared<MaterialDescriptorList>();
                // Marks where the batch begins in the old list. With four entries and a batch sent
                // after the second, the next one starts at 2 and is paired with old entries 2 and
                // 3.
                m_batchStart = i;
            }
            // A null is added too; leaving it out would pair the later results of this batch with
            // the wrong old descriptors.
            m_batch->push_back(fresh);
            // The clock starts when the controller is built, so waiting in the queue counts: after
            // more than 500 ms there, the first material is sent on its own.
            if (std::chrono::steady_clock::now() - m_lastSent >= m_batchInterval) {
                sendBatch();
                m_lastSent = std::chrono::steady_clock::now();
            }
        }
    } catch (...) {
        // Receivers see the progress end even when a slot throws; the exception then goes on to
        // the caller of run().
        emitStatus(ReloadStatus::Finished, std::wstring(), count);
        throw;
    }
    emitStatus(ReloadStatus::Finished, std::wstring(), count);
}

void ReloadController::sendBatch()
{
    if (!m_batch)
        return;
    const MaterialDescriptorListPtr batch = std::move(m_batch);
    m_batch.reset();
    const std::size_t start = static_cast<std::size_t>(m_batchStart);
    // Keeps the slice below inside the old list: start plus batch length may equal its size but
    // not exceed it.
    if (batch->empty() || m_descriptors->size() < start + batch->size())
        return;
    const auto first = m_descriptors->begin() + static_cast<std::ptrdiff_t>(start);
    auto toReload = std::make_shared<MaterialDescriptorList>(first, first + static_cast<std::ptrdiff_t>(batch->size()));
    m_signals->reloaded(m_requester, toReload, batch);
}

void ReloadController::emitStatus(int state, std::wstring path, int index)
{
    m_signals->statusChanged(
        std::make_shared<ReloadStatus>(state, std::move(path), index, static_cast<int>(m_descriptors->size())));
}

} // namespace Libraries::Materials::Control
