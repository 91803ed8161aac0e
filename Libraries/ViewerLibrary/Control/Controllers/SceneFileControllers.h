#pragma once
// The controllers that move scenes between files and memory: reading a scene
// file (mode 0) or making a new, unsaved scene from a template (mode 1), and
// writing a scene file. Both run in the scenes control's run frame. A scene
// file can also be read ahead of its load (the program's default scene,
// while the window is still being built): the load that follows takes what
// the read gave instead of reading the file again.

#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>
#include <Libraries/ViewerLibrary/Control/Data/EnvironmentSettings.h>

#include <memory>
#include <string>

namespace Libraries::ViewerLibrary::Control::Controllers {

// What a read ahead of a scene file gave. Filled by the read's controller and
// emptied by the load's, both on the control thread, one after the other:
// the GUI thread only hands it from one to the other.
struct SceneReadAhead {
    explicit SceneReadAhead(std::wstring file) : path(std::move(file)) {}
    const std::wstring path;
    // Null when the read failed or was stopped: the load then reads the file
    // itself and reports as it always does.
    Scenes::Descriptor::SceneDataDescriptorPtr descriptor;
    Scenes::Descriptor::SceneObjectDescriptorListPtr objects;
    Materials::Descriptor::MaterialDescriptorListPtr materials;
};

// Reads the file of `readAhead` into it, with no status, report or error: a
// failure leaves it empty for the load to meet again.
class ReadSceneAheadController : public Libraries::Control::Base::Controller {
public:
    ReadSceneAheadController(std::shared_ptr<SceneReadAhead> readAhead, Data::EnvironmentSettings environment);
    ~ReadSceneAheadController() override;
    void run() override;

private:
    std::shared_ptr<SceneReadAhead> m_readAhead;
    Data::EnvironmentSettings m_environment;
};

class LoadSceneDataController : public SceneController {
public:
    enum Mode : int { Read = 0, NewScene = 1 };

    // `name` is the new scene's name (mode 1; empty in mode 0).
    // `readAhead` (may be null) is a read ahead of the same file in mode 0,
    // queued before this controller.
    LoadSceneDataController(ScenesControlSignalsPtr reports, std::wstring path, int mode, std::wstring name,
                            Data::EnvironmentSettings environment,
                            std::shared_ptr<SceneReadAhead> readAhead = nullptr);
    ~LoadSceneDataController() override;

protected:
    // FilesystemException FileNotFound for a missing file; FileNotChecked
    // naming the scene file when a material it carries could not be checked
    // this time; the reader's other FilesystemExceptions as they are; every
    // other failure a FileFormatException naming the file. Emits
    // sceneDataLoaded.
    void work() override;

private:
    std::wstring m_path;
    int m_mode;
    std::wstring m_name;
    Data::EnvironmentSettings m_environment;
    std::shared_ptr<SceneReadAhead> m_readAhead;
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
