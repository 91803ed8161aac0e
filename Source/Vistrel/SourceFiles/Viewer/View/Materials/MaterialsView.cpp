/*
 * Lays out the materials pane and moves one path between the edit, the settings and the view
 * model. Typed text goes through applyTypedPath, a browsed folder goes straight to setCurrentPath,
 * and currentPathChanged leads to onCurrentPathChanged, which stores the edit's text. The edit's
 * modified flag marks typing not yet applied, and m_applying marks a change that came from the
 * edit itself. Selection changes in the material list reach the property view only while its panel
 * is shown.
 */
#include <Viewer/View/Materials/MaterialsView.h>

#include <Viewer/View/Materials/MaterialsListView.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Materials/PropertiesViewModel.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeView.h>
#include <Libraries/View/Helpers/PathConversions.h>
#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <QVariant>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

namespace Vistrel::Viewer::View::Materials {

namespace {

const QString pathKey = QStringLiteral("Materials/Path");

} // namespace

MaterialsView::MaterialsView(ViewModel::Materials::MaterialsViewModel* viewModel,
                             ViewModel::Rendering::RenderingViewModel* renderingViewModel)
    : m_viewModel(viewModel),
      m_renderingViewModel(renderingViewModel),
      m_pathEdit(new QLineEdit()),
      m_browseButton(new QPushButton(tr("Browse..."))),
      m_splitter(new QSplitter(Qt::Vertical)),
      m_listView(new MaterialsListView(viewModel)),
      m_propertyView(new Libraries::Materials::PropertyTreeView::WvfPropertyTreeView(
          &viewModel->propertiesViewModel()->propertyTree(), false)),
      m_propertiesPanel(new QWidget()),
      m_propertiesButton(new QPushButton(tr("Properties")))
{
    QGridLayout* grid = layout();
    grid->setContentsMargins(0, 8, 0, 8);
    Libraries::View::Helpers::addTitleLabel(tr("Materials"), grid, 0, 0, 2, 0, 7);
    grid->addWidget(m_pathEdit, 1, 0);
    m_browseButton->setProperty("style", "flatPushButton");
    grid->addWidget(m_browseButton, 1, 1);
    grid->setRowMinimumHeight(2, 4);

    // Neither half can be dragged down to nothing, so the properties panel goes away only through
    // its button.
    m_splitter->setChildrenCollapsible(false);
    auto* listHolder = new QWidget();
    auto* listBox = new QVBoxLayout(listHolder);
    listBox->setContentsMargins(0, 0, 0, 5);
    listBox->addWidget(m_listView);
    auto* propertiesBox = new QVBoxLayout(m_propertiesPanel);
    propertiesBox->setContentsMargins(0, 5, 0, 5);
    propertiesBox->addWidget(m_propertyView);
    m_splitter->addWidget(listHolder);
    m_splitter->addWidget(m_propertiesPanel);
    // The indexes follow the order of the addWidget calls above: 0 is the list, 1 the properties
    // panel.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    m_propertiesPanel->hide();
    grid->addWidget(m_splitter, 3, 0, 1, 2);
    grid->setRowStretch(3, 1);

    m_propertiesButton->setProperty("style", "flatPushButton");
    m_propertiesButton->setCheckable(true);
    m_propertiesButton->setChecked(false);
    grid->addWidget(m_propertiesButton, 4, 1);

    m_pathTimer.setSingleShot(true);
    // Each edit restarts the single-shot timer, so a path typed without a pause of 1000 ms is
    // applied once, not per key.
    connect(m_pathEdit, &QLineEdit::textEdited, this, [this] {
        if (m_pathEdit->isModified())
            m_pathTimer.start(1000);
    });
    connect(&m_pathTimer, &QTimer::timeout, this, [this] {
        if (m_pathEdit->isModified())
            applyTypedPath();
    });
    // Also emitted when the edit loses focus. Return followed by a focus change applies the path
    // once, because applyTypedPath clears the modified flag.
    connect(m_pathEdit, &QLineEdit::editingFinished, this, [this] {
        if (m_pathEdit->isModified())
            applyTypedPath();
        m_pathTimer.stop();
    });
    connect(m_browseButton, &QPushButton::clicked, this, [this] { browse(); });
    connect(m_propertiesButton, &QPushButton::clicked, this, [this] { onPropertiesButtonClicked(); });

    const QString documents = QString::fromStdWString(Libraries::Basics::documentsDirectory());
    // setText leaves the modified flag clear, so the restored path counts as untyped and waits for
    // start().
    m_pathEdit->setText(QSettings().value(pathKey, QDir::toNativeSeparators(documents)).toString());

    connect(m_viewModel, &ViewModel::Materials::MaterialsViewModel::currentPathChanged, this,
            [this] { onCurrentPathChanged(); });
    connect(m_viewModel->materialList().get(), &Libraries::Materials::MaterialLists::MaterialList::selectedMaterialsChanged,
            this, [this] { onSelectionChanged(); });
}

void MaterialsView::start()
{
    if (m_pathEdit->text().isEmpty())
        return;
    m_viewModel->setCurrentPath(Libraries::View::Helpers::toPath(m_pathEdit->text()));
    m_pathEdit->setModified(false);
}

// Keeps m_applying set during setCurrentPath, so that a currentPathChanged emitted within the call
// does not rewrite the text under the user's cursor.
void MaterialsView::applyTypedPath()
{
    m_applying = true;
    m_viewModel->setCurrentPath(Libraries::View::Helpers::toPath(m_pathEdit->text()));
    m_pathEdit->setModified(false);
    m_applying = false;
}

void MaterialsView::browse()
{
    const QString folder = QFileDialog::getExistingDirectory(Libraries::View::Helpers::topLevelWidget(this),
                                                             tr("Select Materials Folder"),
                                                             m_pathEdit->text().trimmed(), QFileDialog::ShowDirsOnly);
    // The dialog returns an empty string when cancelled; the current path then stays.
    if (!folder.isEmpty())
        m_viewModel->setCurrentPath(Libraries::View::Helpers::toPath(folder));
}

void MaterialsView::onCurrentPathChanged()
{
    if (!m_applying) {
        const QSignalBlocker blocker(m_pathEdit);
        // setText also clears the modified flag, so typing still waiting for the timer is dropped
        // in favour of the new path.
        m_pathEdit->setText(Libraries::View::Helpers::toQString(m_viewModel->currentPath()));
    }
    QSettings().setValue(pathKey, m_pathEdit->text());
}

void MaterialsView::onPropertiesButtonClicked()
{
    m_propertiesPanel->setVisible(m_propertiesButton->isChecked());
    // Selection changes are ignored while the panel is hidden, so opening it has to catch up with
    // the current selection.
    if (!m_propertiesPanel->isHidden())
        m_viewModel->propertiesViewModel()->showSelection(m_viewModel->materialList()->selection());
}

void MaterialsView::onSelectionChanged()
{
    // isHidden tells whether the panel itself was hidden; isVisible would also be false while a
    // parent is not shown, and the update would be lost.
    if (!m_propertiesPanel->isHidden())
        m_viewModel->propertiesViewModel()->showSelection(m_viewModel->materialList()->selection());
}

} // namespace Vistrel::Viewer::View::Materials
