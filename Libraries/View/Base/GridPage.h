#pragma once
// The base of the application's pages and side views: a widget with a grid
// layout with the toolkit's page margins.

#include <QWidget>

class QGridLayout;

namespace Libraries::View::Base {

class GridPage : public QWidget {
public:
    // Without parent and window flags.
    GridPage();

    // Margins 30, 5, 10, 10 (left, top, right, bottom), horizontal spacing 8.
    QGridLayout* layout() const noexcept { return m_layout; }

    // Blocks or unblocks the signals of the widgets the grid holds directly
    // (those inside nested layouts are left alone), so that a page can fill its
    // controls from a model without echoing the changes.
    void blockChildSignals(bool block);

private:
    QGridLayout* m_layout;
};

} // namespace Libraries::View::Base
