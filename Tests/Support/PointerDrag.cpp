#include "PointerDrag.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QItemSelectionModel>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace lxtest {

namespace {
QStringList moveTo(const QPoint& p)
{
    return {"mousemove", QString::number(p.x()), QString::number(p.y())};
}
} // namespace

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool runPointerDrag(const PointerDrag& drag, const std::function<bool()>& finished, int timeoutMs)
{
    enum Step { Press, Leave, AwaitDrag, OverTarget, Released, Done };
    Step step = Press;
    int waited = 0;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        switch (step) {
        case Press:
            if (drag.beforePress)
                drag.beforePress();
            xdotool(moveTo(drag.from));
            xdotool({"mousedown", drag.button});
            step = Leave;
            break;
        case Leave:
            xdotool(moveTo(drag.from + QPoint(10, 10)));
            xdotool(moveTo(drag.from + QPoint(40, 40)));
            waited = 0;
            step = AwaitDrag;
            break;
        case AwaitDrag:
            if (drag.dragStarted()) {
                xdotool(moveTo(drag.to - QPoint(20, 20)));
                xdotool(moveTo(drag.to));
                step = OverTarget;
            } else if (++waited > 200) {
                xdotool({"mouseup", drag.button});
                step = Press;
            } else {
                xdotool(moveTo(drag.from + QPoint(60, 40)));
                xdotool(moveTo(drag.from + QPoint(40, 40)));
            }
            break;
        case OverTarget:
            if (drag.releaseNow()) {
                xdotool({"mouseup", drag.button});
                waited = 0;
                step = Released;
            } else {
                xdotool(moveTo(drag.to + QPoint(5, 5)));
                xdotool(moveTo(drag.to));
            }
            break;
        case Released:
            if (drag.afterRelease) {
                if (drag.afterRelease())
                    step = Done;
            } else if (!drag.dragStarted()) {
                step = Done;
            } else if (++waited > 200) {
                // Still dragging two seconds after the release: the release
                // went astray. Once more, at the same place.
                xdotool(moveTo(drag.to));
                xdotool({"mouseup", drag.button});
                waited = 0;
            }
            break;
        case Done: break;
        }
    });
    driver.start();
    const bool done = QTest::qWaitFor([&] { return step == Done && finished(); }, timeoutMs);
    driver.stop();
    return done;
}

bool dragTwoItemsOnto(QAbstractItemView* list, const QPoint& first, const QPoint& second, QWidget* target,
                      const std::function<bool()>& entered, const std::function<bool()>& dropped)
{
    target->setGeometry(1000, 100, 200, 200);
    target->show();
    if (!QTest::qWaitForWindowExposed(target))
        return false;
    const auto selectTwo = [&] {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, second);
    };
    selectTwo();
    if (list->selectionModel()->selectedIndexes().size() != 2)
        return false;
    PointerDrag drag;
    drag.from = list->viewport()->mapToGlobal(second);
    drag.to = target->mapToGlobal(target->rect().center());
    drag.beforePress = selectTwo;
    drag.dragStarted = [list] { return list->findChild<QDrag*>() != nullptr; };
    drag.releaseNow = entered;
    return runPointerDrag(drag, dropped, 60000);
}

} // namespace lxtest
