/*
 * Sets up a page's grid and switches signal blocking for the widgets in it; a caller that blocks
 * must unblock again afterwards.
 */
#include <Libraries/View/Base/GridPage.h>

#include <QGridLayout>

namespace Libraries::View::Base {

GridPage::GridPage() : QWidget(nullptr), m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(30, 5, 10, 10);
    m_layout->setHorizontalSpacing(8);
}

void GridPage::blockChildSignals(bool block)
{
    // widget() is null for spacers and nested layouts, so those items are passed over.
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* widget = m_layout->itemAt(i)->widget())
            widget->blockSignals(block);
}

} // namespace Libraries::View::Base
