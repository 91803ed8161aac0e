/*
 * Builds a dialog with two stacked pages and a pair of tool buttons that switch between them. The
 * constructor assembles the layout, opens on the summary page and routes both buttons into one
 * slot. That slot moves the stacked widget to the page of the clicked button, then derives both
 * checked marks from its index.
 */
#include <Libraries/Materials/MetaData/ImportStatisticsDialog.h>

#include <QGridLayout>
#include <QVariant>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace Libraries::Materials::MetaData {

namespace {

QToolButton* pageButton(const QString& text)
{
    auto* button = new QToolButton();
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setProperty("style", "toolBoxButton");
    return button;
}

} // namespace

ImportStatisticsDialog::ImportStatisticsDialog(QWidget* parent)
    : Dialog(parent), m_pages(new QStackedWidget()), m_summaryPage(new QWidget()), m_detailsPage(new QWidget()),
      m_summaryButton(pageButton(tr("Summary"))), m_detailsButton(pageButton(tr("Details")))
{
    setWindowTitle(tr("Import Statistics"));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    buttons->addWidget(m_summaryButton);
    buttons->addWidget(m_detailsButton);
    buttons->addStretch(1);
    layout()->addLayout(buttons, 0, 0);
    // The order of adding fixes the indexes the slot relies on: summary is 0, details is 1.
    m_pages->addWidget(m_summaryPage);
    m_pages->addWidget(m_detailsPage);
    layout()->addWidget(m_pages, 1, 0);

    createButtonLayout();
    auto* close = new QPushButton(tr("Close"));
    close->setDefault(true);
    buttonLayout()->addWidget(close);
    connect(close, &QPushButton::clicked, this, &ImportStatisticsDialog::onOkButtonClicked);

    connect(m_summaryButton, &QToolButton::clicked, this, &ImportStatisticsDialog::onToolButtonClicked);
    connect(m_detailsButton, &QToolButton::clicked, this, &ImportStatisticsDialog::onToolButtonClicked);
    m_pages->setCurrentIndex(0);
    m_summaryButton->setChecked(true);
}

ImportStatisticsDialog::~ImportStatisticsDialog() = default;

void ImportStatisticsDialog::onToolButtonClicked()
{
    // Without a signal behind the call, sender() is null and the details page is chosen.
    m_pages->setCurrentIndex(sender() == m_summaryButton ? 0 : 1);
    // A click has already toggled its button, so clicking the current page's button would leave it
    // unchecked if the marks were not set again here.
    m_summaryButton->setChecked(m_pages->currentIndex() == 0);
    m_detailsButton->setChecked(m_pages->currentIndex() == 1);
}

} // namespace Libraries::Materials::MetaData
