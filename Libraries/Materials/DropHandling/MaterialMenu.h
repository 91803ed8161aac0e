#pragma once
// The popup list from which a material drop with the right button picks one
// material (or all of them): one row per material with its thumbnail, "All",
// separators and "Cancel". It runs in a local event loop while the drop
// handler waits. A click or Return commits the current row; the arrow keys
// only move; Escape or a click outside the popup cancels.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

#include <QEventLoop>
#include <QMetaType>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QPixmap;

namespace Libraries::Materials::DropHandling {

struct MaterialMenuItem {
    enum Kind { Material = 0, All = 1, Cancel = 2, Separator = 3 };

    int kind = Material;
    Descriptor::MaterialDescriptorPtr descriptor;
    std::shared_ptr<QPixmap> cachedPixmap;

    // The descriptor's best thumbnail as a pixmap for the main window's
    // screen, made on first use and kept; null without descriptor.
    std::shared_ptr<QPixmap> pixmap(int width, int height);
};

using MaterialMenuItemPtr = std::shared_ptr<MaterialMenuItem>;

class MaterialMenu : public QWidget {
public:
    explicit MaterialMenu(QWidget* parent);
    ~MaterialMenu() override;

    void addItem(int kind, const Descriptor::MaterialDescriptorPtr& descriptor);
    // Shows the menu at the cursor and waits for a choice; null when nothing
    // single was chosen.
    MaterialMenuItemPtr chooseItem();
    MaterialMenuItemPtr chooseItem(const QPoint& cursor);
    std::vector<Descriptor::MaterialDescriptorPtr> allDescriptors() const;

    QListWidget* list() const noexcept { return m_list; }

    // The rectangle of the screen that shows the main window; tests may set
    // another one (an empty optional restores the real screen).
    static QRect screenRectangle();
    static void setScreenRectangleForTesting(std::optional<QRect> rectangle);
    // The menu's geometry for the cursor position, as chooseItem places it.
    QRect placement(const QPoint& cursor) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit(QListWidgetItem* item);

    QListWidget* m_list;
    QEventLoop m_loop;
    QListWidgetItem* m_chosen = nullptr;
};

} // namespace Libraries::Materials::DropHandling

Q_DECLARE_METATYPE(Libraries::Materials::DropHandling::MaterialMenuItemPtr)
