#pragma once
// The behaviour the thumbnail lists (materials, scene objects, environments)
// share: a wrapping grid of items with several selectable, a press that
// selects nothing new reported as a reselection, drags of files and of the
// list's own kind answered by the list, and a drag of the selection that
// shows the selected items the user can see, half transparent, framed as
// selected and placed as they are in the view.
//
// A list derives from it, keeps its model and delegate, and says in the
// hooks below what is its own: its reselection signal, whether it takes files
// and rearranges its items, and what its users answer to a drop of its kind.
//
// GUI thread only.

#include <QListView>

#include <vector>

class QDrag;
class QPainter;

namespace Libraries::View::Widgets {

class ThumbnailListView : public QListView {
    Q_OBJECT

public:
    explicit ThumbnailListView(QWidget* parent = nullptr);
    ~ThumbnailListView() override;

    // The drag of the selected items as startDrag executes it: all selected
    // items in its data (the model's), the visible ones in its image; null
    // without a selection or data. The caller owns it.
    virtual QDrag* createDrag();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Files are refused unless acceptsFiles agrees.
    void dragEnterEvent(QDragEnterEvent* event) override;
    // A move within the list when it rearranges its items; for data that
    // answerDrop knows, what its users answer; else a copy.
    void dragMoveEvent(QDragMoveEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

    // A press that leaves the selection as it was.
    virtual void itemsReselected() = 0;
    // Whether the dragged files may come in; none by default.
    virtual bool acceptsFiles(const QMimeData* data);
    // Whether a drag from this list itself rearranges its items.
    virtual bool rearrangesItems() const { return false; }
    // False for data not of the list's kind; else asks the list's users
    // whether it may drop on `target`'s entry and whether as a move.
    virtual bool answerDrop(const QMimeData* data, const QModelIndex& target, bool& accept, bool& move);
    // Sets up the painter and the items' option before the drag image is
    // painted: by default the option's font and text colour on the painter.
    virtual void prepareDragImage(QPainter& painter, QStyleOptionViewItem& option);
    // After a drag has ended (the drag ran its own event loop).
    virtual void dragEnded() {}

    // Whether an answered drop also accepts or ignores the event, or only
    // sets its action over the view's own acceptance. Accepts by default.
    void setDropAnswerSettles(bool settles) noexcept { m_dropAnswerSettles = settles; }
    // Where the last press was, in the content's coordinates.
    QPoint pressPosition() const noexcept { return m_pressPosition; }
    // The rows of the selected items, in the selection model's order.
    std::vector<int> selectedRows() const;
    // Makes each row the current item and selects it, after clearing the
    // selection when `clearPrevious`.
    void selectRows(const std::vector<int>& rows, bool clearPrevious);

private:
    QPoint m_pressPosition;
    bool m_dropAnswerSettles = true;
};

} // namespace Libraries::View::Widgets
