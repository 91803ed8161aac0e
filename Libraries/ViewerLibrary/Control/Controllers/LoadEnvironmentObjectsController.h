#pragma once
// Reads the light booth's configuration and builds its parts: one environment
// object per "Object" entry with its emitting material, placed so that the
// booth's origin lies at the scene's origin. Runs in the scenes control's
// run frame (status kind 3); the first failure ends it without a list.

#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>

#include <string>

namespace Libraries::ViewerLibrary::Control::Controllers {

class LoadEnvironmentObjectsController : public SceneController {
public:
    // The fixed configuration file beside the executable.
    static const wchar_t* const kDefaultConfigurationFile;

    // `path` is the configuration file: a relative path is taken from the
    // executable's folder, an empty one means kDefaultConfigurationFile.
    LoadEnvironmentObjectsController(ScenesControlSignalsPtr reports, std::wstring path);
    ~LoadEnvironmentObjectsController() override;

    // The file this controller reads.
    std::wstring configurationFile() const;

protected:
    // Emits environmentObjectsLoaded once, when every entry was built.
    void work() override;

private:
    std::wstring m_path;
};

} // namespace Libraries::ViewerLibrary::Control::Controllers
