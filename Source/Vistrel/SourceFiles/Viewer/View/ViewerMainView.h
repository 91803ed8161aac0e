#pragma once
// The main window's central page: a collapsible side bar with the
// materials, objects and environments panes beside the rendering pane. It
// owns the viewer view model (and through it the view models and the
// controls), starts the viewer's loads, shows the workers' errors one at a
// time with a beep, and stops every thread when the window closes.
//
// The side bar's state (the pane shown, the widths) is kept under the
// settings keys "Rendering/SideViews/Left/..." and ".../Right/...". The
// views go before the view model and the controls: the destructor deletes
// the 3-D view first, then the other child views.
//
// GUI thread.

#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/View/Base/GridPage.h>
#include <Libraries/View/Layout/LayoutView.h>

#include <QRect>

#include <functional>
#include <memory>

namespace Vistrel::Viewer::ViewModel {
class ViewerViewModel;
}

namespace Vistrel::Viewer::View {

namespace Materials {
class MaterialsView;
}
namespace Objects {
class ObjectsView;
}
namespace Environments {
class EnvironmentsView;
}
namespace Rendering {
class RenderingView;
}

class ViewerMainView : public Libraries::View::Base::GridPage {
    Q_OBJECT

public:
    // How an error is put before the user (on the GUI thread, with this page
    // as parent); it writes the answer into the message before it returns.
    using ErrorDisplay = std::function<void(QWidget* parent, const Libraries::Control::Messages::ErrorMessagePtr&)>;

    // Without parent; the control threads run (idle) from here on.
    ViewerMainView();
    ~ViewerMainView() override;

    // Once, after the window is shown: loads the metadata definitions, then
    // starts the materials pane (its stored folder), the 3-D view and the
    // view model's loads (default scene, objects, environments). Every step
    // runs also when an earlier one failed; each failure is shown once.
    void start();
    // Before start(), as early as may be: the default scene's file is read
    // on the scene thread while the window is still being built and shown.
    void readDefaultSceneAhead();
    // When the window closes: saves the side bar's state, stops the view
    // model (no error dialog is waited for from here on) and the 3-D view's
    // preparation thread. True when every control thread and the
    // preparation thread have ended within their limits.
    bool shutdown();

    // Replaces the error display (the default error handler by default).
    void setErrorDisplay(ErrorDisplay display);

    const std::shared_ptr<ViewModel::ViewerViewModel>& viewModel() const noexcept { return m_viewModel; }
    Libraries::View::Layout::LayoutView* layoutView() const noexcept { return m_layoutView; }
    Materials::MaterialsView* materialsView() const noexcept { return m_materialsView; }
    Objects::ObjectsView* objectsView() const noexcept { return m_objectsView; }
    Environments::EnvironmentsView* environmentsView() const noexcept { return m_environmentsView; }
    Rendering::RenderingView* renderingView() const noexcept { return m_renderingView; }

signals:
    // The left side bar's menu button was clicked; its rectangle in global
    // screen coordinates.
    void mainMenuButtonClicked(QRect menuButtonRect);

public slots:
    void onLayoutMenuButtonClicked(Libraries::View::Layout::SideViewPosition position, QRect menuButtonRect);
    // Beeps and shows the error; returns when the user has answered.
    void onErrorOccurred(Libraries::Control::Messages::ErrorMessagePtr errorMessage);

private:
    std::shared_ptr<ViewModel::ViewerViewModel> m_viewModel;
    Libraries::View::Layout::LayoutView* m_layoutView = nullptr;
    Materials::MaterialsView* m_materialsView = nullptr;
    Objects::ObjectsView* m_objectsView = nullptr;
    Environments::EnvironmentsView* m_environmentsView = nullptr;
    Rendering::RenderingView* m_renderingView = nullptr;
    ErrorDisplay m_errorDisplay;
};

} // namespace Vistrel::Viewer::View
