#pragma once
// The list half of the materials pane: the tool bar (count or busy display,
// menu and up buttons, thumbnail size), the thumbnail list of the pane's
// material list, and the popup menu that opens catalogs and folders, goes
// up, refreshes and aborts. The thumbnail size is kept in the settings.

#include <Viewer/View/Elements/ThumbnailListPane.h>

#include <memory>

namespace Libraries::Materials::MaterialListViews {
class MaterialListView;
}

namespace Vistrel::Viewer::ViewModel::Materials {
class MaterialsViewModel;
}

namespace Vistrel::Viewer::Control::Data {
struct LoadStatus;
}

namespace Vistrel::Viewer::View::Materials {

class MaterialsListToolBar;
class MaterialsListPopupMenu;

class MaterialsListView : public ThumbnailListPane {
    Q_OBJECT

public:
    explicit MaterialsListView(ViewModel::Materials::MaterialsViewModel* viewModel);
    ~MaterialsListView() override;

    MaterialsListToolBar* toolBar() const noexcept { return m_toolBar; }
    MaterialsListPopupMenu* popupMenu() const noexcept { return m_popupMenu.get(); }
    Libraries::Materials::MaterialListViews::MaterialListView* listView() const noexcept { return m_listView; }

private:
    void onLoadStatusChanged(const std::shared_ptr<Control::Data::LoadStatus>& status);
    void updateActions();
    void updateCountText();
    void open();
    void refresh();

    ViewModel::Materials::MaterialsViewModel* m_viewModel;
    MaterialsListToolBar* m_toolBar;
    std::shared_ptr<MaterialsListPopupMenu> m_popupMenu;
    Libraries::Materials::MaterialListViews::MaterialListView* m_listView;
};

} // namespace Vistrel::Viewer::View::Materials
