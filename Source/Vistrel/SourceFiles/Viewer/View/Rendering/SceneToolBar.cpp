#include <Viewer/View/Rendering/SceneToolBar.h>

#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/LogarithmicSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QGridLayout>
#include <QHBoxLayout>

#include <algorithm>
#include <vector>

namespace Vistrel::Viewer::View::Rendering {

namespace Helpers = Libraries::View::Helpers;
using Libraries::View::Widgets::DoubleSlider;

namespace {

constexpr int kShift = 4;

// Moves every item of the grid from `firstColumn` on `shift` columns to the
// right; each column's minimum width and stretch go along, and the columns
// left behind keep none.
void shiftColumns(QGridLayout* layout, int firstColumn, int shift)
{
    struct Moved {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Moved> moved;
    for (int index = layout->count() - 1; index >= 0; --index) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        layout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        if (column >= firstColumn)
            moved.push_back({layout->takeAt(index), row, column, rowSpan, columnSpan});
    }
    const int lastColumn = layout->columnCount() - 1;
    for (int column = lastColumn; column >= firstColumn; --column) {
        layout->setColumnMinimumWidth(column + shift, layout->columnMinimumWidth(column));
        layout->setColumnStretch(column + shift, layout->columnStretch(column));
        layout->setColumnMinimumWidth(column, 0);
        layout->setColumnStretch(column, 0);
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        layout->addItem(it->item, it->row, it->column + shift, it->rowSpan, it->columnSpan, it->item->alignment());
}

} // namespace

SceneToolBar::SceneToolBar()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // No scene name: the scene is always the viewer's one.
    sceneNameLabel()->hide();
    grid->setColumnMinimumWidth(1, 2);

    int row = 0, e = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(exposureSlider()), &row, &e, &rowSpan, &columnSpan);
    shiftColumns(grid, e - 2, kShift);

    Helpers::addLabel(tr("Texture Scale:"), Qt::AlignLeft | Qt::AlignVCenter, grid, row, e - 2, 1, false);
    m_textureScaleSlider = Helpers::addLogarithmicSlider(0.1, 1000.0, 1.0, 10.0, 1.0, grid, row, e, 1);
    m_textureScaleSlider->setMaximumWidth(exposureSlider()->maximumWidth());
    grid->setColumnMinimumWidth(e - 1, grid->columnMinimumWidth(e + 3));
    grid->setColumnMinimumWidth(e, grid->columnMinimumWidth(e + kShift));
    grid->setColumnStretch(e, grid->columnStretch(e + kShift));
    grid->setColumnMinimumWidth(e + 1, 10);

    // The progress on a row of its own under the controls, across the whole
    // width: beside two sliders the pane's default width would leave its
    // label a few pixels, too few for "Loading..." or for what a preparation
    // says it is doing. The row keeps its height while idle, so that the
    // 3-D view does not change size when a progress starts or ends.
    grid->removeWidget(progressIndicator());
    grid->removeWidget(progressLabel());
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(2);
    progressRow->addWidget(progressIndicator(), 0, Qt::AlignVCenter);
    progressRow->addWidget(progressLabel(), 1);
    grid->addLayout(progressRow, row + 1, 0, 1, grid->columnCount());
    grid->setVerticalSpacing(2);

    connect(m_textureScaleSlider, &DoubleSlider::sliderValueChanged, this, &SceneToolBar::textureScaleChanged);
}

SceneToolBar::~SceneToolBar() = default;

double SceneToolBar::textureScale() const
{
    return m_textureScaleSlider->doubleValue();
}

void SceneToolBar::setTextureScale(double scale)
{
    m_textureScaleSlider->setDoubleValue(scale);
}

void SceneToolBar::setTextureScaleEnabled(bool enabled)
{
    m_textureScaleSlider->setEnabled(enabled);
}

} // namespace Vistrel::Viewer::View::Rendering
