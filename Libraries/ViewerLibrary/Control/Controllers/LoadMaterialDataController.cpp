/*
 * Walks a request's materials in order, makes a loaded copy of each and passes the results on in
 * batches. Wrong kinds and missing files are caught in the loop, failures while copying, reading
 * or rendering in makeMaterialData; both report an item error and leave null, so that one bad
 * entry does not stop the rest. An abort is looked for before each item and again before its file
 * is read, and the results gathered by then are still emitted.
 */
#include <Libraries/ViewerLibrary/Control/Controllers/LoadMaterialDataController.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <boost/filesystem/operations.hpp>

namespace Libraries::ViewerLibrary::Control::Controllers {

namespace Ex = Basics::Exceptions;
using Materials::Descriptor::MaterialDescriptorListPtr;
using Materials::Descriptor::MaterialDescriptorPtr;
using Materials::Descriptor::SingleMaterialDescriptor;
using Materials::Descriptor::WvfFileMaterialOrigin;

// The base is built first, so the type is read before `request` is moved into m_request. A null
// request gives kind 0, and work() then loads nothing.
LoadMaterialDataController::LoadMaterialDataController(ScenesControlSignalsPtr reports,
                                                       Data::SceneRequestPtr request,
                                                       ResultBatch<MaterialDescriptorPtr>::Clock clock)
    : SceneController(std::move(reports), request ? request->type : 0, std::wstring()),
      m_request(std::move(request)),
      m_batch(std::move(clock))
{
}

LoadMaterialDataController::~LoadMaterialDataController() = default;

void LoadMaterialDataController::work()
{
    if (m_request && m_request->materials)
        loadMaterials();
    // The loop sends a batch only when it is due, so the last results may still be waiting. A null
    // batch means that nothing is left.
    int firstIndex = 0;
    if (const auto rest = m_batch.takeRest(&firstIndex))
        emitBatch(rest, firstIndex);
}

// Entry k of the batch belongs to position firstIndex + k of the request: three entries from index
// 4 answer materials 4, 5 and 6.
void LoadMaterialDataController::emitBatch(const MaterialDescriptorListPtr& batch, int firstIndex)
{
    reports().materialDataLoaded(batch, firstIndex, m_request);
}

// Needs a request with a material list, which work() has tested before the call.
void LoadMaterialDataController::loadMaterials()
{
    const auto& materials = *m_request->materials;
    const int count = static_cast<int>(materials.size());
    for (int i = 0; i < count && !isAborted(); ++i) {
        MaterialDescriptorPtr result;
        try {
            const auto* descriptor = dynamic_cast<const SingleMaterialDescriptor*>(materials[std::size_t(i)].get());
            // A null entry, a descriptor of another kind and an origin that is no material file
            // all end as a null origin, and so in the same error.
            const auto* origin =
                descriptor ? dynamic_cast<const WvfFileMaterialOrigin*>(descriptor->origin().get()) : nullptr;
            if (!origin)
                throw Ex::InternalException(L"Invalid material type");
            reportItem(i, count, origin->path());
            boost::system::error_code error;
            if (!boost::filesystem::exists(Basics::toFileSystemPath(origin->path()), error))
                throw Ex::FilesystemException(Ex::FilesystemExceptionCode::FileNotFound, origin->path());
            result = makeMaterialData(*descriptor, *origin);
        } catch (const std::exception& caught) {
            reportItemError(caught);
        }
        // Outside the try block, so a failed item is added too, as null. If the second of three
        // fails, the batch holds material, null, material and the positions still match the
        // request.
        m_batch.addItem(i, std::move(result));
        int firstIndex = 0;
        if (const auto due = m_batch.takeIfDue(&firstIndex))
            emitBatch(due, firstIndex);
    }
}

// Reports its own failures and returns null, so the loop's handler does not report the same item
// twice. An abort also returns null, but without an error.
MaterialDescriptorPtr LoadMaterialDataController::makeMaterialData(const SingleMaterialDescriptor& descriptor,
                                                                   const WvfFileMaterialOrigin& origin)
{
    if (isAborted())
        return nullptr;
    try {
        // The material goes into a clone, and the request's descriptor stays as it was. A clone of
        // another kind is thrown to the handler below and reported as an invalid file.
        auto copy = std::dynamic_pointer_cast<SingleMaterialDescriptor>(descriptor.clone());
        if (!copy)
            throw std::runtime_error("descriptor copy of another kind");
        auto material = std::make_shared<LUMERIX::mview::WvfMaterial>();
        material->load(origin.path(), origin.nodeName(), descriptor.preferredRepresentation(), &m_progress, true);
        copy->setMaterial(material);
        // The name read from the file wins; the display name only fills in for an empty one.
        if (material->getName().empty() && !descriptor.displayName().empty())
            material->setName(descriptor.displayName());
        // The clone may have brought thumbnails along; they spare the rendering unless the
        // request's type asks for new ones. Rendering needs the material, so it follows the load.
        const auto& thumbnails = copy->thumbnails();
        if (!thumbnails || thumbnails->empty() ||
            m_request->type == Data::SceneRequest::CreateMaterialDataWithThumbnails)
            copy->setThumbnail(Scenes::renderMaterialThumbnail(material));
        return copy;
    } catch (const std::exception& caught) {
        // A file the checker could not check this time is not damaged: the
        // user is told it was not opened this time. Whatever the engine's
        // other reasons, the user is told that this file's material cannot
        // be read.
        const auto* filesystem = dynamic_cast<const Ex::FilesystemException*>(&caught);
        if (filesystem && filesystem->code() == Ex::FilesystemExceptionCode::FileNotChecked)
            reportItemError(Ex::FilesystemException(Ex::FilesystemExceptionCode::FileNotChecked, origin.path()));
        else
            reportItemError(Ex::WvfException(Ex::WvfExceptionCode::InvalidFile, origin.path(), std::wstring(),
                                             std::wstring(), std::wstring()));
        return nullptr;
    }
}

} // namespace Libraries::ViewerLibrary::Control::Controllers
