#pragma once
// Turns the object files of a request into scene object descriptors whose
// engine objects are ready for a scene: every file is checked before it is
// read, unreadable files are reported without stopping, and objects of
// unusual size are only added when the user agrees. Runs in the scenes
// control's run frame with the request's type as status kind; the accepted
// objects go out in batches while the loading goes on.

#include <Libraries/ViewerLibrary/Control/Controllers/ResultBatch.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>

#include <optional>
#include <string>

namespace Libraries::ViewerLibrary::Control::Controllers {

class LoadObjectsController : public SceneController {
public:
    // Extents below this many millimetres count as small, above the larger
    // one as large.
    static constexpr double kSmallExtent = 20.0;
    static constexpr double kLargeExtent = 400.0;

    LoadObjectsController(ScenesControlSignalsPtr reports, Data::SceneRequestPtr request,
                          ResultBatch<Scenes::Descriptor::SceneObjectDescriptorPtr>::Clock clock =
                              &std::chrono::steady_clock::now);
    ~LoadObjectsController() override;

    // Whether `descriptor`, read from `file`, may be added: objects with at
    // most one small and at most one large extent are; for the others the
    // user is asked, unless an answer for all was given before.
    bool checkObjectSize(const Scenes::Descriptor::SceneObjectDescriptor& descriptor, const std::wstring& file);

protected:
    void work() override;

private:
    void loadFiles();
    Scenes::Descriptor::SceneObjectDescriptorList loadFile(const std::wstring& file);
    void emitBatch(const Scenes::Descriptor::SceneObjectDescriptorListPtr& batch);

    Data::SceneRequestPtr m_request;
    ResultBatch<Scenes::Descriptor::SceneObjectDescriptorPtr> m_batch;
    bool m_continued = false;
    bool m_completed = false;
    // A batch marked completed has gone out.
    bool m_ended = false;
    std::optional<bool> m_rememberedAnswer;
};

} // namespace Libraries::ViewerLibrary::Control::Controllers
