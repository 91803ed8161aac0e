#pragma once
// The current tone-mapping record of the 3D view and the two persistent
// options about the environment's colour (brightness normalisation and
// chromatic adaptation to the display white). The scene view model derives
// from it; for each frame it gives the record the tone mapper uses. GUI
// thread only.

#include <Libraries/ViewerLibrary/ViewModel/Basics/ToneMappingSettings.h>

#include <QObject>
#include <QSettings>

#include <memory>

class QSize;

namespace LUMERIX::mview {
class Scene;
struct RenderSettings;
} // namespace LUMERIX::mview

namespace Libraries::ViewerLibrary::ViewModel::Basics {

class ToneMappingSettingsModel : public QObject {
    Q_OBJECT
public:
    // Opens `settingsGroup` of the application's settings for the model's
    // lifetime and reads both options (true when not stored). Emits nothing.
    explicit ToneMappingSettingsModel(const QString& settingsGroup);
    ~ToneMappingSettingsModel() override;

    // Each stores the option, writes it and emits toneMappingSettingsChanged,
    // also when the value does not change.
    void setEnvironmentBrightnessNormalization(bool normalize);
    void setEnvironmentChromaticAdaptation(bool adapt);

    void setToneMappingSettings(const ToneMappingSettings& settings);
    const ToneMappingSettings& toneMappingSettings() const noexcept { return m_settings; }

    // The record for one frame: the current one with the scene's environment
    // adaptation matrix when a scene is given and environment lighting is on
    // (else the identity), and the view's size. The stored record stays.
    ToneMappingSettings renderToneMappingSettings(const std::shared_ptr<LUMERIX::mview::Scene>& scene,
                                                  const LUMERIX::mview::RenderSettings& renderSettings,
                                                  const QSize& viewSize) const;

signals:
    void toneMappingSettingsChanged();

private:
    QSettings m_store;
    ToneMappingSettings m_settings;
    bool m_environmentBrightnessNormalization = true;
    bool m_environmentChromaticAdaptation = true;
};

} // namespace Libraries::ViewerLibrary::ViewModel::Basics
