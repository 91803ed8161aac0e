#pragma once
// The frame of the main window: a central widget between a collapsible side
// pane on the left and one on the right. Each side holds side views; a narrow
// side bar along its outer edge has one checkable expansion button per view
// (a drag resting on it opens the view) and optionally a menu button.
// Clicking a view's button expands it, or collapses the pane when it is the
// expanded one. The width the user gives each view is remembered per view;
// restoreState and saveState keep them, with the expanded view of each side,
// in the application's settings.
//
// GUI thread only.

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QPushButton;
class QSplitter;
class QStackedWidget;

namespace Libraries::View::Widgets {
class VerticalDragPushButton;
}

namespace Libraries::View::Layout {

enum SideViewPosition { Left = 0, Right = 1 };

// One side view (made without parent and never shown; it only holds the
// view's data).
class SideViewEntry : public QWidget {
    Q_OBJECT

public:
    SideViewEntry(QWidget* widget, const QString& title, const QString& name,
                  Widgets::VerticalDragPushButton* button);
    ~SideViewEntry() override;

    // The view's page.
    QWidget* widget;
    // The text of its expansion button.
    QString title;
    // Its untranslated key in the settings.
    QString name;
    Widgets::VerticalDragPushButton* button;
    // The side pane's width while this view is expanded.
    int expandedWidth = 0;
};

using SideViewEntryPtr = std::shared_ptr<SideViewEntry>;

class LayoutView : public QWidget {
    Q_OBJECT

public:
    // Settings keys start with settingsName; defaultSideViewName names the
    // view expanded on a side for which nothing is stored; sideBarTopMargin
    // gives the side bars a top margin of 8.
    LayoutView(QWidget* parent, QWidget* centralWidget, const QString& settingsName, const QString& defaultSideViewName,
               bool sideBarTopMargin);
    ~LayoutView() override;

    // Adds a view with its expansion button; the panes follow with the next
    // restoreState or update.
    void addSideView(QWidget* widget, const QString& title, const QString& name, SideViewPosition side);
    // One menu button per side, after `spacing` pixels of space.
    void addMenuButton(SideViewPosition side, int spacing, const QString& toolTip);
    void setSideViewMinimumWidth(SideViewPosition side, int width);

    void restoreState();
    // Nothing before restoreState has run.
    void saveState();

    // The splitter sizes for side widths `left` and `right` from the current
    // sizes (left, centre, right): the centre takes the rest, at least 100.
    // Empty when the sizes are to stay: a pane wider than 0 would get 0
    // (hiding it gives its room to the centre instead).
    static QList<int> splitterSizes(const QList<int>& current, int left, int right);

    QSplitter* splitter() const noexcept { return m_splitter; }
    QWidget* centralWidget() const noexcept { return m_centralWidget; }
    QWidget* sideBar(SideViewPosition side) const { return m_sideBars[side]; }
    QStackedWidget* stack(SideViewPosition side) const { return m_stacks[side]; }
    QPushButton* menuButton(SideViewPosition side) const { return m_menuButtons[side]; }
    const std::vector<SideViewEntryPtr>& sideViewEntries(SideViewPosition side) const { return m_entries[side]; }
    const SideViewEntryPtr& currentEntry(SideViewPosition side) const { return m_current[side]; }

signals:
    // A side's menu button was clicked; the button's rectangle in global
    // screen coordinates.
    void menuButtonClicked(Libraries::View::Layout::SideViewPosition position, QRect menuButtonRect);

public slots:
    void onExpansionButtonClicked();
    void onMenuButtonClicked();
    void onSplitterMoved();
    void adjustSplitterSize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSideViews();
    QString settingsKey(SideViewPosition side, const QString& rest) const;

    QWidget* m_centralWidget;
    std::array<std::vector<SideViewEntryPtr>, 2> m_entries;
    std::array<SideViewEntryPtr, 2> m_current;
    std::array<QPushButton*, 2> m_menuButtons{{nullptr, nullptr}};
    std::array<QStackedWidget*, 2> m_stacks{{nullptr, nullptr}};
    std::array<QWidget*, 2> m_sideBars{{nullptr, nullptr}};
    QSplitter* m_splitter = nullptr;
    QString m_settingsName;
    QString m_defaultSideViewName;
    bool m_sideBarTopMargin;
    bool m_stateRestored = false;
};

} // namespace Libraries::View::Layout

Q_DECLARE_METATYPE(Libraries::View::Layout::SideViewPosition)
