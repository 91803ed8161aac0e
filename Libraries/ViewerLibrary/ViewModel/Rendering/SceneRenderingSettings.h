#pragma once
// The configuration the application hands to the scene view model; it
// travels with every scene load, creation and save.

#include <Libraries/ViewerLibrary/Control/Data/EnvironmentSettings.h>

#include <QString>

#include <string>

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

struct SceneRenderingSettings {
    // Read only by the scene file controllers.
    Control::Data::EnvironmentSettings environment;
    // The settings group of the scene page ("%1/Exposure") and of the
    // tone-mapping options.
    QString settingsGroup;
    // Extension of scene files, with its dot.
    std::wstring sceneFileExtension;
    // The template of new scenes, relative to the executable's folder.
    std::wstring templateScenePath;
    // Configuration file of the environment objects; empty: none are ever
    // loaded.
    std::wstring environmentObjectsFile;
};

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering
