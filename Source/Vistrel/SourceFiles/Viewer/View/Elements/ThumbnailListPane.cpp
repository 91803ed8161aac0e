/*
 * Stacks a tool bar over a list in a one-column grid and has the style paint the background.
 */
#include <Viewer/View/Elements/ThumbnailListPane.h>

#include <QGridLayout>
#include <QPainter>
#include <QStyleOption>

namespace Vistrel::Viewer::View {

ThumbnailListPane::ThumbnailListPane() : QWidget(nullptr), m_grid(new QGridLayout(this))
{
    setProperty("style", "thumbnailListView");
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(0);
}

ThumbnailListPane::~ThumbnailListPane() = default;

void ThumbnailListPane::placeParts(QWidget* toolBar, QWidget* listView)
{
    // The grid reparents both widgets to this pane, which then deletes them.
    m_grid->addWidget(toolBar, 0, 0);
    m_grid->addWidget(listView, 1, 0);
}

void ThumbnailListPane::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A QWidget subclass with Q_OBJECT shows no style sheet background unless it draws PE_Widget
    // itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace Vistrel::Viewer::View
