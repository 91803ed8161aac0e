#pragma once
// Answers a pane's popup menu in the pane tests (materials, objects,
// environments), which open it modally, and waits as those tests do; asks
// for a pane's menus, counts its view model's loads and closes a pane over a
// control as those tests do.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QTimer>

#include <TestPatience.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Waits, with the event loop running, until `condition` holds; false when it
// never did (within the tests' patience unless told).
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = lxtest::kPatienceMs)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// A menu's visible actions as text and enabled state, separators left out.
using MenuRows = std::vector<std::pair<QString, bool>>;

// Answers the next popup menu from a timer: records its rows, then triggers
// the action named `trigger` or, without one, closes it with Escape.
class MenuAnswer {
public:
    explicit MenuAnswer(QString trigger = QString()) : m_trigger(std::move(trigger)), m_live(std::make_shared<bool>(true))
    {
        poll();
    }
    ~MenuAnswer() { *m_live = false; }
    MenuAnswer(const MenuAnswer&) = delete;
    MenuAnswer& operator=(const MenuAnswer&) = delete;

    MenuRows rows;
    int separators = 0;
    bool answered = false;

private:
    void poll()
    {
        QTimer::singleShot(10, [this, live = m_live] {
            if (!*live)
                return;
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) {
                poll();
                return;
            }
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) {
                    ++separators;
                    continue;
                }
                rows.emplace_back(action->text(), action->isEnabled());
                if (action->text() == m_trigger)
                    chosen = action;
            }
            answered = true;
            if (chosen) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
    }

    QString m_trigger;
    std::shared_ptr<bool> m_live;
};

// A context menu request near the bottom right corner of a thumbnail list,
// which leaves its context menus to the pane. The menu opens modally: make a
// MenuAnswer first.
inline void requestContextMenuOver(QAbstractItemView* list)
{
    const QPoint at = list->viewport()->rect().bottomRight() - QPoint(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
}

// Chooses `action` from the menu that `menuButton` opens, then waits until
// `finished` has grown: the load the action started has ended. False when no
// menu was answered or no load ended within the tests' patience.
inline bool chooseAndAwaitLoad(QWidget* menuButton, const QString& action, const int& finished)
{
    MenuAnswer answer(action);
    const int before = finished;
    QTest::mouseClick(menuButton, Qt::LeftButton);
    return answer.answered && waitFor([&] { return finished > before; });
}

// Counts the loads the view model announces: `started` on status 0,
// `finished` on status 2.
template <typename ViewModel>
void countLoads(ViewModel* viewModel, int& started, int& finished)
{
    QObject::connect(viewModel, &ViewModel::loadStatusChanged, [&started, &finished](const auto& status) {
        if (status->state == 0)
            ++started;
        if (status->state == 2)
            ++finished;
    });
}

// Closes a pane over a control: the view first, then the control's thread,
// then the view model and the control.
template <typename View, typename ViewModel, typename Control>
void closePane(View& view, ViewModel& viewModel, Control& control)
{
    view.reset();
    control->stop();
    viewModel.reset();
    control.reset();
}
