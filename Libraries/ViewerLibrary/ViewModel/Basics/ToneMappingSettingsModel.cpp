/*
 * Holds the tone-mapping record and two stored environment options, and makes a copy of the record
 * for each frame from them. The settings group opened in the constructor stays open until the
 * destructor, so the setters can write with bare keys. The changes share one signal, and the
 * frame's matrix is worked out at each call instead of being stored.
 */
#include "ToneMappingSettingsModel.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>

#include <QSize>

namespace Libraries::ViewerLibrary::ViewModel::Basics {

namespace {
const char* const kBrightnessKey = "EnvironmentBrightnessNormalization";
const char* const kAdaptationKey = "EnvironmentChromaticAdaptation";
} // namespace

ToneMappingSettingsModel::ToneMappingSettingsModel(const QString& settingsGroup)
{
    // The group has to be open before the reads below, because the keys are relative to it.
    m_store.beginGroup(settingsGroup);
    m_environmentBrightnessNormalization = m_store.value(kBrightnessKey, true).toBool();
    m_environmentChromaticAdaptation = m_store.value(kAdaptationKey, true).toBool();
}

ToneMappingSettingsModel::~ToneMappingSettingsModel()
{
    m_store.endGroup();
}

void ToneMappingSettingsModel::setEnvironmentBrightnessNormalization(bool normalize)
{
    m_environmentBrightnessNormalization = normalize;
    m_store.setValue(kBrightnessKey, normalize);
    emit toneMappingSettingsChanged();
}

void ToneMappingSettingsModel::setEnvironmentChromaticAdaptation(bool adapt)
{
    m_environmentChromaticAdaptation = adapt;
    m_store.setValue(kAdaptationKey, adapt);
    emit toneMappingSettingsChanged();
}

void ToneMappingSettingsModel::setToneMappingSettings(const ToneMappingSettings& settings)
{
    m_settings = settings;
    emit toneMappingSettingsChanged();
}

// The scene's call takes the adaptation option before the brightness option, both plain bools that
// are easily swapped. A view of 1920 by 1080 gives screenWidth 1920 and screenHeight 1080.
ToneMappingSettings ToneMappingSettingsModel::renderToneMappingSettings(
    const std::shared_ptr<LUMERIX::mview::Scene>& scene, const LUMERIX::mview::RenderSettings& renderSettings,
    const QSize& viewSize) const
{
    ToneMappingSettings frame = m_settings;
    if (scene && renderSettings.environmentLighting)
        frame.matrix = scene->environmentAdaptationMatrix(renderSettings, m_environmentChromaticAdaptation,
                                                          m_environmentBrightnessNormalization);
    else
        frame.matrix = base::Matrix33f::identity();
    frame.screenWidth = viewSize.width();
    frame.screenHeight = viewSize.height();
    return frame;
}

} // namespace Libraries::ViewerLibrary::ViewModel::Basics
