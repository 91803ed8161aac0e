#pragma once
// The controllers that move scenes between files and memory: reading a scene
// file (mode 0) or making a new, unsaved scene from a template (mode 1), and
// writing a scene file. Both run in the scenes control's run frame.

#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>
#include <Libraries/ViewerLibrary/Control/Data/EnvironmentSettings.h>

#include <string>

namespace Libraries::ViewerLibrary::Control::Controllers {

class LoadSceneDataController : public SceneController {
public:
    enum Mode : int { Read = 0, NewScene = 1 };

    // `name` is the new scene's name (mode 1; empty in mode 0).
    LoadSceneDataController(ScenesControlSignalsPtr reports, std::wstring path, int mode, std::wstring name,
                            Data::EnvironmentSettings environment);
    ~LoadSceneDataController() override;

protected:
    // FilesystemException FileNotFound for a missing file; the reader's
    // FilesystemException as it is; every other failure a
    // FileFormatException naming the file. Emits sceneDataLoaded.
    void work() override;

private:
    std::wstring m_path;
    int m_mode;
    std::wstring m_name;
    Data::EnvironmentSettings m_environment;
};

class SaveSceneDataController : public SceneController {
public:
    SaveSceneDataController(ScenesControlSignalsPtr reports, Scenes::Descriptor::SceneDataDescriptorPtr sceneData,
                            std::wstring path, Data::EnvironmentSettings environment);
    ~SaveSceneDataController() override;

protected:
    // Writes the file, announces the saved scene to the data monitor and
    // emits sceneDataSaved with the descriptor and true.
    void work() override;
    // sceneDataSaved with a null descriptor and false.
    void onFailure() override;

private:
    Scenes::Descriptor::SceneDataDescriptorPtr m_sceneData;
    std::wstring m_path;
    Data::EnvironmentSettings m_environment;
};

} // namespace Libraries::ViewerLibrary::Control::Controllers
