/*
 * Lays out a side bar, a three-pane splitter and a second side bar in one row, and keeps them in
 * step with one selected entry per side. Button clicks and restoreState change only that
 * selection; updateSideViews then derives pages, handles and button checks from it and ends in
 * adjustSplitterSize, which turns the entries' remembered widths into pane sizes. In the other
 * direction, dragging a handle writes the pane sizes back into the selected entries. Views must be
 * added before restoreState, which matches stored names against the entries present at that
 * moment.
 */
#include <Libraries/View/Layout/LayoutView.h>

#include <Libraries/View/Helpers/ToolkitMetaTypes.h>
#include <Libraries/View/Helpers/WindowHelpers.h>
#include <Libraries/View/Widgets/DragPushButton.h>
#include <Libraries/View/Widgets/ScrollBox.h>

#include <QGridLayout>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Libraries::View::Layout {

using Widgets::VerticalDragPushButton;

namespace {

// The enumerators 0 and 1 also index the two-element member arrays.
const SideViewPosition kSides[] = {Left, Right};

// The splitter pane of a side: 0 left, 2 right.
int paneOf(SideViewPosition side)
{
    return side == Left ? 0 : 2;
}

} // namespace

// The base gets no parent because shared pointers own the entry; a Qt parent would delete it a
// second time.
SideViewEntry::SideViewEntry(QWidget* widget, const QString& title, const QString& name,
                             VerticalDragPushButton* button)
    : QWidget(nullptr), widget(widget), title(title), name(name), button(button)
{
}

SideViewEntry::~SideViewEntry() = default;

LayoutView::LayoutView(QWidget* parent, QWidget* centralWidget, const QString& settingsName,
                       const QString& defaultSideViewName, bool sideBarTopMargin)
    : QWidget(parent), m_centralWidget(centralWidget), m_settingsName(settingsName),
      m_defaultSideViewName(defaultSideViewName), m_sideBarTopMargin(sideBarTopMargin)
{
    // Queued and spied signals carry the side pane's position.
    Helpers::registerToolkitMetaTypes();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);

    m_splitter = new QSplitter(this);
    m_splitter->setOrientation(Qt::Horizontal);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(5);
    m_splitter->setProperty("style", "sideBarSplitter");
    connect(m_splitter, &QSplitter::splitterMoved, this, &LayoutView::onSplitterMoved);

    // The stacks must exist before the scroll boxes below wrap them.
    for (SideViewPosition side : kSides)
        m_stacks[side] = new QStackedWidget();

    for (SideViewPosition side : kSides) {
        auto* bar = new QWidget(this);
        bar->setProperty("style", "sideBar");
        auto* layout = new QVBoxLayout(bar);
        layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        layout->setContentsMargins(8, m_sideBarTopMargin ? 8 : 0, 8, 8);
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
        m_sideBars[side] = bar;
    }

    // The order of these three calls fixes the pane indices 0, 1 and 2 that paneOf and the size
    // lists rely on.
    m_splitter->addWidget(new Widgets::ScrollBox<QStackedWidget>(m_stacks[Left]));
    m_splitter->addWidget(m_centralWidget);
    m_splitter->addWidget(new Widgets::ScrollBox<QStackedWidget>(m_stacks[Right]));

    grid->addWidget(m_sideBars[Left], 0, 0);
    grid->addWidget(m_splitter, 0, 1);
    grid->addWidget(m_sideBars[Right], 0, 2);
    // Only the splitter column stretches, so extra width never goes to the side bars.
    grid->setColumnStretch(1, 1);

    // With no entries or menu buttons yet, this hides both bars and both side panes.
    updateSideViews();
}

LayoutView::~LayoutView() = default;

// For example, settings name "Main", the left side and rest "Current" give
// "Main/SideViews/Left/Current".
QString LayoutView::settingsKey(SideViewPosition side, const QString& rest) const
{
    return m_settingsName + "/SideViews/" + (side == Left ? "Left" : "Right") + "/" + rest;
}

void LayoutView::addSideView(QWidget* widget, const QString& title, const QString& name, SideViewPosition side)
{
    auto* button = new VerticalDragPushButton(title);
    button->setCheckable(true);
    button->setProperty("style", "sideBarExpansionButton");
    m_sideBars[side]->layout()->addWidget(button);
    // The bar was hidden while it had no content, and updateSideViews never shows it again, so
    // whoever adds content must.
    m_sideBars[side]->show();
    m_entries[side].push_back(std::make_shared<SideViewEntry>(widget, title, name, button));
    m_stacks[side]->addWidget(widget);
    connect(button, &QPushButton::clicked, this, &LayoutView::onExpansionButtonClicked);
}

void LayoutView::addMenuButton(SideViewPosition side, int spacing, const QString& toolTip)
{
    if (m_menuButtons[side])
        return;
    auto* button = new QPushButton();
    button->setProperty("style", "menuButtonDefault");
    button->setToolTip(toolTip);
    if (auto* layout = qobject_cast<QVBoxLayout*>(m_sideBars[side]->layout()))
        layout->addSpacing(spacing);
    m_sideBars[side]->layout()->addWidget(button);
    m_sideBars[side]->show();
    m_menuButtons[side] = button;
    connect(button, &QPushButton::clicked, this, &LayoutView::onMenuButtonClicked);
}

void LayoutView::setSideViewMinimumWidth(SideViewPosition side, int width)
{
    const int pane = paneOf(side);
    if (pane < m_splitter->count())
        m_splitter->widget(pane)->setMinimumWidth(width);
}

// Relies on sender(), so it has an effect only when invoked through a button's signal.
void LayoutView::onExpansionButtonClicked()
{
    for (SideViewPosition side : kSides) {
        for (const auto& entry : m_entries[side]) {
            if (entry->button != sender())
                continue;
            // Clicking the selected view clears the selection, which collapses the side; any other
            // view of that side replaces it. The other side is untouched.
            m_current[side] = m_current[side] == entry ? nullptr : entry;
            updateSideViews();
            return;
        }
    }
}

void LayoutView::onMenuButtonClicked()
{
    for (SideViewPosition side : kSides) {
        QPushButton* button = m_menuButtons[side];
        if (!button || button != sender())
            continue;
        const QRect r = button->geometry();
        // The button's geometry is relative to its side bar, so the bar does the mapping to global
        // coordinates.
        emit menuButtonClicked(side, QRect(m_sideBars[side]->mapToGlobal(r.topLeft()), r.size()));
        return;
    }
}

void LayoutView::onSplitterMoved()
{
    const QList<int> sizes = m_splitter->sizes();
    // Only a side with a selected view records its width, so a collapsed pane's 0 never overwrites
    // a remembered one.
    if (m_current[Left] && sizes.size() >= 1)
        m_current[Left]->expandedWidth = sizes[0];
    if (m_current[Right] && sizes.size() >= 3)
        m_current[Right]->expandedWidth = sizes[2];
}

void LayoutView::updateSideViews()
{
    for (SideViewPosition side : kSides) {
        // QStackedWidget can only switch to a page it contains, hence the index check.
        if (m_current[side] && m_stacks[side]->indexOf(m_current[side]->widget) >= 0)
            m_stacks[side]->setCurrentWidget(m_current[side]->widget);
    }
    if (m_splitter->count() > 1) {
        // Handle 1 lies between left pane and centre, handle 2 between centre and right pane; each
        // is draggable only while its side has a view.
        m_splitter->handle(1)->setEnabled(m_current[Left] != nullptr);
        m_splitter->setCollapsible(0, m_current[Left] == nullptr);
    }
    if (m_splitter->count() > 2) {
        m_splitter->handle(2)->setEnabled(m_current[Right] != nullptr);
        m_splitter->setCollapsible(2, m_current[Right] == nullptr);
    }
    for (SideViewPosition side : kSides) {
        // Checks are set again from the selection because a click has already toggled the
        // checkable button, and the previously selected one must be released.
        for (const auto& entry : m_entries[side])
            entry->button->setChecked(entry == m_current[side]);
        if (m_entries[side].empty() && !m_menuButtons[side])
            m_sideBars[side]->hide();
    }
    adjustSplitterSize();
}

QList<int> LayoutView::splitterSizes(const QList<int>& current, int left, int right)
{
    if (current.size() <= 2)
        return {};
    if ((current[0] > 0 && left == 0) || (current[2] > 0 && right == 0))
        return {};
    // Sizes 250, 700, 250 with left 300 and right 250 total 1200 and give 300, 650, 250. If the
    // sides leave less than 100, the centre still gets 100 and the sum exceeds the total.
    const int total = current[0] + current[1] + current[2];
    return {left, std::max(total - left - right, 100), right};
}

void LayoutView::adjustSplitterSize()
{
    const int left = m_current[Left] ? m_current[Left]->expandedWidth : 0;
    const int right = m_current[Right] ? m_current[Right]->expandedWidth : 0;
    // Panes to be shown are shown before the sizes are handed over: a hidden
    // pane's handle is hidden too, and showing both afterwards would take
    // the handle's width off the sizes just set. Panes to be hidden go
    // afterwards, giving their room to the centre.
    const auto paneShown = [this](SideViewPosition side) { return m_current[side] && !m_entries[side].empty(); };
    for (SideViewPosition side : kSides) {
        const int pane = paneOf(side);
        if (pane < m_splitter->count() && paneShown(side))
            m_splitter->widget(pane)->setVisible(true);
    }
    const QList<int> wanted = splitterSizes(m_splitter->sizes(), left, right);
    if (!wanted.isEmpty())
        m_splitter->setSizes(wanted);
    for (SideViewPosition side : kSides) {
        const int pane = paneOf(side);
        if (pane < m_splitter->count() && !paneShown(side))
            m_splitter->widget(pane)->setVisible(false);
    }
}

void LayoutView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        adjustSplitterSize();
    else
        QMetaObject::invokeMethod(this, "adjustSplitterSize", Qt::QueuedConnection);
}

void LayoutView::restoreState()
{
    QSettings settings;
    QWidget* window = Helpers::enclosingMainWindow(this);
    // A quarter of the window's width but at least 200: 1600 gives 400, while 600 gives 150 and is
    // raised to 200.
    const int defaultWidth = std::max((window ? window->width() : width()) / 4, 200);
    for (SideViewPosition side : kSides) {
        const QString key = settingsKey(side, "Current");
        QString name = settings.value(key).toString();
        // A stored empty name keeps the side collapsed.
        if (name.isEmpty() && !settings.contains(key))
            name = m_defaultSideViewName;
        // A name matching no entry leaves the side collapsed; among entries sharing a name the
        // last one wins.
        m_current[side] = nullptr;
        for (const auto& entry : m_entries[side]) {
            if (entry->name == name)
                m_current[side] = entry;
        }
        for (const auto& entry : m_entries[side])
            entry->expandedWidth = settings.value(settingsKey(side, entry->name + "/ExpandedWidth"), defaultWidth).toInt();
    }
    m_stateRestored = true;
    updateSideViews();
}

void LayoutView::saveState()
{
    // Saving earlier would replace the stored selection and widths with initial values.
    if (!m_stateRestored)
        return;
    QSettings settings;
    for (SideViewPosition side : kSides) {
        // A collapsed side is stored as an empty name, which restoreState tells apart from a
        // missing key.
        settings.setValue(settingsKey(side, "Current"), m_current[side] ? m_current[side]->name : QString());
        for (const auto& entry : m_entries[side])
            settings.setValue(settingsKey(side, entry->name + "/ExpandedWidth"), entry->expandedWidth);
    }
}

} // namespace Libraries::View::Layout
