/*
 * Builds an error dialog on the base class's grid and button row and records how the user left it.
 * The constructor places the content, asks for the button row and connects the two buttons. Each
 * slot settles m_doNotShowAgain before it closes the dialog, so a caller can read the answer once
 * exec() has returned.
 */
#include <Libraries/View/Dialogs/ErrorDialog.h>

#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Widgets/WrapLabel.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace Libraries::View::Dialogs {

ErrorDialog::ErrorDialog(QWidget* parent, const QString& message, bool abortable)
    : Base::Dialog(parent), m_message(message)
{
    setWindowTitle(tr("Error"));
    QGridLayout* grid = layout();
    // The dialog takes its size from the layout's size hint and follows it, so the user cannot
    // resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);

    auto* icon = new QLabel;
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize, iconSize));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

    m_messageLabel = new Widgets::WrapLabel(m_message);
    grid->addWidget(m_messageLabel, 0, 2);
    m_doNotShowAgainCheckBox = Helpers::addCheckBox(tr("Do not show again"), grid, 1, 2, 1);
    m_doNotShowAgainCheckBox->setChecked(false);

    // Comes after the content in rows 0 and 1, so that the stretch row is row 2, the one whose
    // minimum height is cleared next.
    createButtonLayout();
    // The button row's stretch row would only add empty height to a dialog
    // that cannot be resized.
    grid->setRowMinimumHeight(2, 0);

    m_okButton = new QPushButton(tr("OK"));
    m_abortButton = new QPushButton(tr("Abort"));
    m_okButton->setDefault(true);
    m_abortButton->setVisible(abortable);
    buttonLayout()->addWidget(m_okButton);
    buttonLayout()->addWidget(m_abortButton);

    connect(m_okButton, &QPushButton::clicked, this, &ErrorDialog::onOkButtonClicked);
    connect(m_abortButton, &QPushButton::clicked, this, &ErrorDialog::onAbortButtonClicked);
}

void ErrorDialog::onOkButtonClicked()
{
    m_doNotShowAgain = m_doNotShowAgainCheckBox->isChecked();
    accept();
}

void ErrorDialog::onAbortButtonClicked()
{
    // Closing with Escape goes to reject() without this slot; the member then still has its
    // initial false, so both ways give the same answer.
    m_doNotShowAgain = false;
    reject();
}

} // namespace Libraries::View::Dialogs
