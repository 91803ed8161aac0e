#pragma once
// A material list shown as a wrapping grid of thumbnails with names: several
// materials can be selected, one double-clicked, and the selection dragged
// out as MaterialListMimeData. The selection is reported back to the list.
//
// GUI thread only. The view does not own the list and must not outlive it.

#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/View/Widgets/ThumbnailListView.h>

#include <memory>

#include <vector>

class QScreen;

namespace LUMERIX::utils {
class ColorSpaceNonlinear;
}

namespace Libraries::Materials::MaterialListViews {

// The display colour space of a screen as the list views draw with it (the
// monitor's profile, else the sRGB profile beside the program, else sRGB),
// made once per screen and shared.
std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> screenColorSpace(QScreen* screen);

class MaterialListItemDelegate;

class MaterialListView : public Libraries::View::Widgets::ThumbnailListView {
    Q_OBJECT

public:
    explicit MaterialListView(MaterialLists::MaterialList* materialList, QWidget* parent = nullptr);
    ~MaterialListView() override;

    // Enables dragging with these actions (Qt drop actions).
    void setDragMode(int dragActions);
    // The delegate's cell size; the layout is announced as changed around it.
    void setThumbnailSize(int width, int height, bool final);
    // A BackgroundImageType.
    void setBackgroundImage(int backgroundImage);

    MaterialListAdapter* adapter() noexcept { return &m_adapter; }
    MaterialListItemDelegate* materialItemDelegate() const noexcept { return m_delegate; }

    // The drag image shows the items without the checkerboard behind them.
    QDrag* createDrag() override;

signals:
    void materialDoubleClicked(const Libraries::Materials::MaterialLists::MaterialListEntry* entry);
    void materialsReselected();
    void materialsAboutToBeDropped(const Libraries::Materials::MaterialListViews::MaterialListMimeData* mimeData,
                                   const Libraries::Materials::MaterialLists::MaterialListEntry* entry, bool& accept,
                                   bool& move);
    void filesAboutToBeDropped(const QMimeData* mimeData, bool& accept);
    void materialsDropped(const Libraries::Materials::MaterialListViews::MaterialListMimeData* mimeData, int position,
                          const Libraries::Materials::MaterialLists::MaterialListEntry* entry);
    void materialsRearranged();
    void filesDropped(const QMimeData* mimeData, int position);

public slots:
    void onDoubleClicked(const QModelIndex& index);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onSelectMaterialsRequested(std::vector<int> indexes, bool clearPreviousSelection);
    void onSortOrderChanged();
    void onMaterialsRearranged(std::vector<int> indexes);
    void onScreenChanged(QScreen* screen);

protected:
    void itemsReselected() override;
    bool acceptsFiles(const QMimeData* data) override;
    bool rearrangesItems() const override;
    bool answerDrop(const QMimeData* data, const QModelIndex& target, bool& accept, bool& move) override;
    // The hover look follows the cursor again.
    void dragEnded() override;
    // Follows the screen of the window from the first show on.
    void showEvent(QShowEvent* event) override;

private:
    void reportSelection();
    void refreshHover();

    MaterialLists::MaterialList* m_materialList;
    MaterialListAdapter m_adapter;
    MaterialListItemDelegate* m_delegate;
    bool m_followingScreen = false;
};

} // namespace Libraries::Materials::MaterialListViews
