/*
 * Builds the environments pane as a two-row grid, with the title above the list view, and hands
 * both view models on to that list view.
 */
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>

#include <Viewer/View/Environments/EnvironmentsView.h>

#include <Viewer/View/Environments/EnvironmentsListView.h>

#include <Libraries/View/Helpers/WidgetFactory.h>

#include <QGridLayout>

namespace Vistrel::Viewer::View::Environments {

EnvironmentsView::EnvironmentsView(
    ViewModel::Environments::EnvironmentsViewModel* viewModel,
    ViewModel::Rendering::RenderingViewModel* renderingViewModel)
    : m_viewModel(viewModel),
      m_renderingViewModel(renderingViewModel),
      m_listView(new EnvironmentsListView(viewModel, renderingViewModel))
{
    QGridLayout* grid = layout();
    grid->setContentsMargins(0, 8, 0, 8);
    Libraries::View::Helpers::addTitleLabel(tr("Environments"), grid, 0, 0, 1, 0, 8);
    grid->addWidget(m_listView, 1, 0);
    // Row 1 alone is given stretch, so spare height goes to the list and not to the title.
    grid->setRowStretch(1, 1);
}

} // namespace Vistrel::Viewer::View::Environments
