/*
 * Lets the user pick one row of a popup list and hands the shared item behind it back to a caller
 * that blocks meanwhile. Rows are added first, because placement measures them before the popup is
 * shown. chooseItem then spins a nested event loop, which a committed row or a close event ends;
 * the choice travels through m_chosen, and null there means the popup went away without one. A
 * committed "All" or "Cancel" row comes back as an item as well, so the caller has to look at its
 * kind.
 */
#include <Libraries/Materials/DropHandling/MaterialMenu.h>

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/DropHandling/MaterialMenuItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/Thumbnails/ThumbnailPixmap.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <QVariant>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace Libraries::Materials::DropHandling {

namespace {

// One rectangle for the whole process, returned by reference so that the setter writes into it;
// while it is empty, screenRectangle asks the real screen.
std::optional<QRect>& testScreen()
{
    static std::optional<QRect> rectangle;
    return rectangle;
}

QScreen* applicationScreen()
{
    QWidget* window = Libraries::View::Helpers::mainWindow();
    QScreen* screen = window ? Libraries::View::Helpers::screenOf(window) : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

std::shared_ptr<QPixmap> MaterialMenuItem::pixmap(int width, int height)
{
    // The first pixmap made wins: later calls get it whatever width and height they ask for.
    if (cachedPixmap)
        return cachedPixmap;
    if (!descriptor)
        return nullptr;
    cachedPixmap = Thumbnails::createPixmap(descriptor->bestThumbnail(width, height),
                                            MaterialListViews::screenColorSpace(applicationScreen()));
    return cachedPixmap;
}

MaterialMenu::MaterialMenu(QWidget* parent) : QWidget(parent, Qt::Popup), m_list(new QListWidget(this))
{
    Descriptor::registerMaterialMetaTypes();
    setProperty("style", "dropMaterialMenu");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // setItemDelegate takes no ownership; the list owns the delegate only because it is passed as
    // its parent.
    m_list->setItemDelegate(new MaterialMenuItemDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setViewMode(QListView::ListMode);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    // The list holds the focus while the popup is open, so its keys have to be caught here before
    // it handles them itself.
    m_list->installEventFilter(this);
    // A click commits the row under the pointer; keys move the current row
    // and only Return commits it, so that browsing with the arrows does not
    // drop the first material the selection passes.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { commit(item); });
}

MaterialMenu::~MaterialMenu()
{
    m_loop.exit(0);
    hide();
}

void MaterialMenu::addItem(int kind, const Descriptor::MaterialDescriptorPtr& descriptor)
{
    auto menuItem = std::make_shared<MaterialMenuItem>();
    menuItem->kind = kind;
    menuItem->descriptor = descriptor;
    auto* item = new QListWidgetItem();
    // The variant holds a shared pointer, so every reader of the row reaches the same item, and a
    // pixmap cached during one paint is still there for the next.
    item->setData(Qt::UserRole, QVariant::fromValue(menuItem));
    if (kind == MaterialMenuItem::Separator)
        item->setFlags(Qt::NoItemFlags);
    m_list->addItem(item);
}

QRect MaterialMenu::screenRectangle()
{
    if (testScreen())
        return *testScreen();
    QScreen* screen = applicationScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

void MaterialMenu::setScreenRectangleForTesting(std::optional<QRect> rectangle)
{
    testScreen() = rectangle;
}

QRect MaterialMenu::placement(const QPoint& cursor) const
{
    const int w0 = m_list->sizeHintForColumn(0);
    int h0 = 0;
    for (int row = 0; row < m_list->count(); ++row)
        h0 += std::max(0, m_list->sizeHintForRow(row));
    const QRect screen = screenRectangle();
    // The lower bound of 180 is applied last and wins even on a narrow screen. On a screen 1920
    // wide the cap is min(950, 500) = 500, so a hint of 300 stays 300 and one of 700 becomes 500.
    const int width = std::max(180, std::min(w0, std::min(screen.width() / 2 - 10, 500)));
    const int height = std::min(h0, screen.height() / 2 - 10);
    // QRect's right and bottom are the last pixels inside.
    const int right = screen.x() + screen.width();
    const int bottom = screen.y() + screen.height();
    // The popup opens to the right, or flips to the left when it would come within 10 pixels of
    // the edge; the cursor is inside it either way. With a right edge of 1920, a width of 300 and
    // the cursor at 1900, x is 1601 and the last column is 1900, right under the cursor.
    const int x = cursor.x() + width < right - 10 ? cursor.x() - 1 : cursor.x() + 1 - width;
    const int y = cursor.y() + height < bottom - 10 ? cursor.y() - 1 : cursor.y() + 1 - height;
    return QRect(x, y, width, height);
}

MaterialMenuItemPtr MaterialMenu::chooseItem()
{
    return chooseItem(QCursor::pos());
}

MaterialMenuItemPtr MaterialMenu::chooseItem(const QPoint& cursor)
{
    const QRect geometry = placement(cursor);
    setFixedSize(geometry.size());
    move(geometry.topLeft());
    // Forgets the choice of an earlier run, which a cancelled run would otherwise return again.
    m_chosen = nullptr;
    show();
    m_list->setFocus(Qt::PopupFocusReason);
    // An exit sent before exec has no effect on it, so a popup already closed during show must not
    // enter a loop that its close event can no longer end.
    if (isVisible())
        m_loop.exec();
    hide();
    if (!m_chosen)
        return nullptr;
    return m_chosen->data(Qt::UserRole).value<MaterialMenuItemPtr>();
}

std::vector<Descriptor::MaterialDescriptorPtr> MaterialMenu::allDescriptors() const
{
    std::vector<Descriptor::MaterialDescriptorPtr> descriptors;
    for (int row = 0; row < m_list->count(); ++row) {
        const auto menuItem = m_list->item(row)->data(Qt::UserRole).value<MaterialMenuItemPtr>();
        if (menuItem && menuItem->descriptor)
            descriptors.push_back(menuItem->descriptor);
    }
    return descriptors;
}

void MaterialMenu::commit(QListWidgetItem* item)
{
    // Return may arrive with no current row, and separators carry no flags; in both cases the menu
    // simply stays open.
    if (!item || !(item->flags() & Qt::ItemIsSelectable) || !(item->flags() & Qt::ItemIsEnabled))
        return;
    m_chosen = item;
    m_loop.exit(0);
}

void MaterialMenu::closeEvent(QCloseEvent* event)
{
    m_loop.exit(0);
    QWidget::closeEvent(event);
}

bool MaterialMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit(m_list->currentItem());
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_chosen = nullptr;
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Libraries::Materials::DropHandling
