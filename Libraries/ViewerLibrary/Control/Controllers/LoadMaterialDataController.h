#pragma once
// Makes renderable engine materials for material descriptors dropped onto the
// scene: each descriptor of a material file becomes a copy that carries the
// material read from that file, with a thumbnail when it had none (or always,
// for requests of type 6). Runs in the scenes control's run frame with the
// request's type as status kind; a failing descriptor is an item error and
// an empty entry, and the results go out in batches of consecutive positions.

#include <Libraries/Basics/Progress/ProgressHandler.h>
#include <Libraries/ViewerLibrary/Control/Controllers/ResultBatch.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>

namespace Libraries::Materials::Descriptor {
class SingleMaterialDescriptor;
class WvfFileMaterialOrigin;
} // namespace Libraries::Materials::Descriptor

namespace Libraries::ViewerLibrary::Control::Controllers {

class LoadMaterialDataController : public SceneController {
public:
    LoadMaterialDataController(ScenesControlSignalsPtr reports, Data::SceneRequestPtr request,
                               ResultBatch<Materials::Descriptor::MaterialDescriptorPtr>::Clock clock =
                                   &std::chrono::steady_clock::now);
    ~LoadMaterialDataController() override;

protected:
    void work() override;

private:
    void loadMaterials();
    Materials::Descriptor::MaterialDescriptorPtr
    makeMaterialData(const Materials::Descriptor::SingleMaterialDescriptor& descriptor,
                     const Materials::Descriptor::WvfFileMaterialOrigin& origin);
    void emitBatch(const Materials::Descriptor::MaterialDescriptorListPtr& batch, int firstIndex);

    Data::SceneRequestPtr m_request;
    // Handed to the engine while a material is read; nobody listens.
    Basics::Progress::ProgressHandler m_progress;
    ResultBatch<Materials::Descriptor::MaterialDescriptorPtr> m_batch;
};

} // namespace Libraries::ViewerLibrary::Control::Controllers
