#pragma once
// The end of a listing as a user sees it: the materials list has painted
// after the last batch of a run. Shared by the materials pane's benchmarks.

#include <Libraries/Materials/MaterialLists/MaterialList.h>

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace benchpane {

// Ends the wait once the list has painted after the last batch of a run.
class PaintAfterLastBatch : public QObject {
public:
    PaintAfterLastBatch(QWidget* viewport, Libraries::Materials::MaterialLists::MaterialList* list, QEventLoop* loop)
        : m_loop(loop)
    {
        viewport->installEventFilter(this);
        connect(list, &Libraries::Materials::MaterialLists::MaterialList::materialsAdded, this, [this] { m_dirty = true; });
    }
    void finish()
    {
        m_finished = true;
        if (!m_dirty)
            quit();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            m_dirty = false;
            // The paint runs after this filter; the loop ends after it.
            if (m_finished)
                QTimer::singleShot(0, this, [this] { quit(); });
        }
        return false;
    }

private:
    void quit()
    {
        if (!m_quit) {
            m_quit = true;
            m_loop->quit();
        }
    }

    QEventLoop* m_loop;
    bool m_dirty = false;
    bool m_finished = false;
    bool m_quit = false;
};

} // namespace benchpane
