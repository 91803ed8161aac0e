/*
 * Sets up a dialog's content grid and, on request, a button row beneath it, with overridable slots
 * that close the dialog as accepted or rejected.
 */
#include <Libraries/View/Base/Dialog.h>

#include <QGridLayout>
#include <QHBoxLayout>

namespace Libraries::View::Base {

Dialog::Dialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(20, 20, 15, 15);
    m_layout->setHorizontalSpacing(8);
}

void Dialog::createButtonLayout()
{
    if (m_buttonLayout)
        return;
    // The row and the column span come from the grid as it is now, so content goes in first: with
    // content in rows 0 and 1, row is 2 and the buttons land in row 3.
    const int row = m_layout->rowCount();
    m_layout->setRowMinimumHeight(row, 10);
    m_layout->setRowStretch(row, 1);
    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->addStretch(0);
    m_buttonLayout->setSpacing(2);
    m_layout->addLayout(m_buttonLayout, row + 1, 0, 1, m_layout->columnCount());
}

void Dialog::onOkButtonClicked()
{
    accept();
}

void Dialog::onCancelButtonClicked()
{
    reject();
}

} // namespace Libraries::View::Base
