#pragma once
// What the list halves of the thumbnail panes (materials, objects,
// environments) share: the widget that holds a pane's tool bar above its
// thumbnail list, styled as "thumbnailListView" and painted by the style
// sheet, and whether the pane's folder is being loaded, which the pane's
// actions follow. GUI thread only.

#include <QWidget>

class QGridLayout;

namespace Vistrel::Viewer::View {

class ThumbnailListPane : public QWidget {
    Q_OBJECT

public:
    ~ThumbnailListPane() override;

    bool loading() const noexcept { return m_loading; }

protected:
    ThumbnailListPane();

    // Puts the tool bar (or the box around it) on top and the list below.
    void placeParts(QWidget* toolBar, QWidget* listView);
    // Draws the style sheet's background.
    void paintEvent(QPaintEvent* event) override;

    bool m_loading = false;

private:
    QGridLayout* m_grid;
};

} // namespace Vistrel::Viewer::View
