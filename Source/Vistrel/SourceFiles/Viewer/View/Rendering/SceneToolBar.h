#pragma once
// The rendering pane's tool bar: the scene library's tool bar without the
// scene name, with a texture scale slider before the exposure control and
// the progress on a row of its own below them. The slider acts on the
// selected objects, or on all when none is selected.
// GUI thread only.

#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingToolBar.h>

namespace Libraries::View::Widgets {
class LogarithmicSlider;
}

namespace Vistrel::Viewer::View::Rendering {

class SceneToolBar : public Libraries::ViewerLibrary::View::Scene::SceneRenderingToolBar {
    Q_OBJECT

public:
    // Made without a parent; the slider spans 0.1 to 1000 and starts at 1.
    SceneToolBar();
    ~SceneToolBar() override;

    double textureScale() const;
    // Without textureScaleChanged.
    void setTextureScale(double scale);
    void setTextureScaleEnabled(bool enabled);

    Libraries::View::Widgets::LogarithmicSlider* textureScaleSlider() const noexcept { return m_textureScaleSlider; }

signals:
    // The user moved the slider; read the value with textureScale().
    void textureScaleChanged();

private:
    Libraries::View::Widgets::LogarithmicSlider* m_textureScaleSlider;
};

} // namespace Vistrel::Viewer::View::Rendering
