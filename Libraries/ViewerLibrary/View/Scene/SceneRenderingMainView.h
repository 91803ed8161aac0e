#pragma once
// The page that shows the 3-D scene: the scene tool bar above the
// interactive view. It turns the user's scene commands (new, open, save,
// save as, screenshot, close, full screen, exposure) into calls on the scene
// view model, keeps the chosen folders and the exposure in the settings, and
// turns load, save and preparation reports into progress texts on the tool
// bar.
//
// A base class: the derived page creates the tool bar and the view, puts
// them into the grid, hands them over with setToolBar and setRenderingView,
// builds the scene menu on the slots below and connects the tool bar's
// exposureChanged, the view's preparationStatusChanged and the navigation
// view's fullScreenModeTriggered to the slots of the same names. GUI thread
// only.

#include <Libraries/View/Base/GridPage.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationStatus.h>
#include <Libraries/ViewerLibrary/ViewModel/Basics/ToneMappingSettings.h>

#include <QPointer>
#include <QScreen>
#include <QString>

#include <optional>

namespace Libraries::ViewerLibrary::ViewModel::Rendering {
class SceneRenderingBaseViewModel;
}

namespace Libraries::ViewerLibrary::View::Rendering {
class SceneRenderingBaseView;
}

namespace Libraries::ViewerLibrary::View::Scene {

class SceneRenderingToolBar;

class SceneRenderingMainView : public Libraries::View::Base::GridPage {
    Q_OBJECT

public:
    // Progress ids on the tool bar (the lower one is shown first).
    static constexpr int kSceneProgressId = 1;
    static constexpr int kPreparationProgressId = 6;
    static constexpr int kProgressDelayMilliseconds = 1000;

    explicit SceneRenderingMainView(ViewModel::Rendering::SceneRenderingBaseViewModel* viewModel);
    ~SceneRenderingMainView() override;

    // Once at start-up, after the main window is shown: the stored exposure
    // into the tool bar, the main window's screen followed, the exposure
    // applied.
    void initialize();
    void restoreExposure();
    void saveExposure();
    // Stops the view's preparation thread; the application calls it when it
    // closes. False when the thread has not ended within the stop's limit
    // (PreparationThread::stop): a preparation still runs, and may still
    // read the scene's files.
    bool stopPreparation();

    // The tool bar's text for what the scene's preparation reports it is
    // doing (the engine's status text, English): the environment's
    // prefiltering and the reading of its prefiltered levels by name and
    // step, anything else as "Preparing...".
    static QString preparationText(const std::wstring& engineStatus);

    ViewModel::Rendering::SceneRenderingBaseViewModel* viewModel() const noexcept { return m_viewModel; }
    SceneRenderingToolBar* toolBar() const noexcept { return m_toolBar; }
    Rendering::SceneRenderingBaseView* renderingView() const noexcept { return m_renderingView; }
    QScreen* screen() const noexcept { return m_screen.data(); }
    bool exposureRestored() const noexcept { return m_exposureRestored; }

public slots:
    void onSceneUpdated();
    virtual void onLoadStatusChanged(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr loadStatus);
    void onSaveStatusChanged(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr saveStatus);
    void onPreparationStatusChanged(Libraries::ViewerLibrary::View::Rendering::PreparationStatusPtr preparationStatus);
    void onExposureChanged();
    void onNewActionTriggered();
    void onOpenActionTriggered();
    void onSaveActionTriggered();
    void onSaveAsActionTriggered();
    void onScreenshotActionTriggered();
    void onCloseActionTriggered();
    void onScreenChanged(QScreen* screen);
    void onFullScreenModeTriggered(bool fullScreenMode);

protected:
    // For the derived page's constructor; the widgets belong to the page's
    // widget tree.
    void setToolBar(SceneRenderingToolBar* toolBar) noexcept { m_toolBar = toolBar; }
    // Also puts the full-screen switches asked for during a preparation off
    // until it hands the view's context back.
    void setRenderingView(Rendering::SceneRenderingBaseView* renderingView);

private:
    // "%1/<key>" of the view model's settings group.
    QString settingsKey(const char* key) const;
    // The application's main window, else this page's window.
    QWidget* mainWindowWidget() const;
    // The display part of the tone mapping for the followed screen.
    ViewModel::Basics::ToneMappingSettings screenToneMappingSettings() const;
    // Moves the view into a window of its own over the whole screen, or back.
    void applyFullScreenMode(bool fullScreenMode);
    void onPreparationHandedBack();

    ViewModel::Rendering::SceneRenderingBaseViewModel* m_viewModel;
    SceneRenderingToolBar* m_toolBar = nullptr;
    Rendering::SceneRenderingBaseView* m_renderingView = nullptr;
    QPointer<QScreen> m_screen;
    bool m_exposureRestored = false;
    // The last full-screen switch asked for while a preparation held the
    // view's context (the switch re-creates the context, which would have
    // to wait for it with the whole window unpainted).
    std::optional<bool> m_deferredFullScreen;
};

} // namespace Libraries::ViewerLibrary::View::Scene
