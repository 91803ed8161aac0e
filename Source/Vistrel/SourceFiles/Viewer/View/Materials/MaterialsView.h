#pragma once
// The materials pane: the path of a folder or an opened material file, typed
// (applied 1 s after the last key, or on Return) or browsed to, the
// thumbnail list of its materials with its tool bar, and a collapsible panel
// with the metadata of the one selected material. The path is kept in the
// settings as typed.

#include <Libraries/View/Base/GridPage.h>

#include <QTimer>

class QLineEdit;
class QPushButton;
class QSplitter;

namespace Libraries::Materials::PropertyTreeView {
class WvfPropertyTreeView;
}

namespace Vistrel::Viewer::ViewModel::Materials {
class MaterialsViewModel;
}

namespace Vistrel::Viewer::ViewModel::Rendering {
class RenderingViewModel;
}

namespace Vistrel::Viewer::View::Materials {

class MaterialsListView;

class MaterialsView : public Libraries::View::Base::GridPage {
    Q_OBJECT

public:
    // The rendering view model is kept for the panes' common shape, not used.
    MaterialsView(ViewModel::Materials::MaterialsViewModel* viewModel,
                  ViewModel::Rendering::RenderingViewModel* renderingViewModel);

    // Loads the path the edit holds (the stored one) when it is not empty.
    void start();

    QLineEdit* pathEdit() const noexcept { return m_pathEdit; }
    QPushButton* browseButton() const noexcept { return m_browseButton; }
    MaterialsListView* listView() const noexcept { return m_listView; }
    Libraries::Materials::PropertyTreeView::WvfPropertyTreeView* propertyView() const noexcept { return m_propertyView; }
    QWidget* propertiesPanel() const noexcept { return m_propertiesPanel; }
    QPushButton* propertiesButton() const noexcept { return m_propertiesButton; }

private:
    void applyTypedPath();
    void browse();
    void onCurrentPathChanged();
    void onPropertiesButtonClicked();
    void onSelectionChanged();

    ViewModel::Materials::MaterialsViewModel* m_viewModel;
    ViewModel::Rendering::RenderingViewModel* m_renderingViewModel;
    QLineEdit* m_pathEdit;
    QPushButton* m_browseButton;
    QTimer m_pathTimer;
    bool m_applying = false;
    QSplitter* m_splitter;
    MaterialsListView* m_listView;
    Libraries::Materials::PropertyTreeView::WvfPropertyTreeView* m_propertyView;
    QWidget* m_propertiesPanel;
    QPushButton* m_propertiesButton;
};

} // namespace Vistrel::Viewer::View::Materials
