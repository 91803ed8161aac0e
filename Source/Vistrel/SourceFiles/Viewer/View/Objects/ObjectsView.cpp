/*
 * Builds the objects pane as a title above an ObjectsListView, to which it hands both view models;
 * the list view does the remaining work.
 */
#include <Viewer/View/Objects/ObjectsView.h>

#include <Viewer/View/Objects/ObjectsListView.h>

#include <Libraries/View/Helpers/WidgetFactory.h>

#include <QGridLayout>

namespace Vistrel::Viewer::View::Objects {

ObjectsView::ObjectsView(ViewModel::Objects::ObjectsViewModel* viewModel,
                         ViewModel::Rendering::RenderingViewModel* renderingViewModel)
    : m_viewModel(viewModel),
      m_renderingViewModel(renderingViewModel),
      m_listView(new ObjectsListView(viewModel, renderingViewModel))
{
    QGridLayout* grid = layout();
    grid->setContentsMargins(0, 8, 0, 8);
    Libraries::View::Helpers::addTitleLabel(tr("Objects"), grid, 0, 0, 1, 0, 8);
    grid->addWidget(m_listView, 1, 0);
    // The list's row takes the spare height, so the title row does not grow with the pane.
    grid->setRowStretch(1, 1);
}

} // namespace Vistrel::Viewer::View::Objects
