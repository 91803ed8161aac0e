#include "PointerDrag.h"

#include "TestPatience.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QProcess>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <optional>

// Last: Xlib's macros (None, Bool, Status, KeyPress...) would rename Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace lxtest {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

namespace {

// The pointer of the display the test runs on ($DISPLAY, as Qt's), through
// a connection of its own: each request is answered by the server before the
// call returns, so what the widgets see next follows what was asked.
class XPointer {
public:
    XPointer()
    {
        m_display = XOpenDisplay(nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    ~XPointer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;

    bool valid() const { return m_display != nullptr; }

    void move(const QPoint& p)
    {
        XTestFakeMotionEvent(m_display, -1, p.x(), p.y(), CurrentTime);
        XSync(m_display, False);
    }
    void button(unsigned int button, bool down)
    {
        XTestFakeButtonEvent(m_display, button, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    // Whether the server holds the button down.
    bool isDown(unsigned int button)
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask))
            return false;
        return button >= 1 && button <= 5 && (mask & (Button1Mask << (button - 1))) != 0;
    }

private:
    Display* m_display = nullptr;
};

// What the widgets have seen of the pointer: every event of the application
// passes here first, before the widget it is for. A drag's own filter comes
// before this one and keeps the pointer's moves and release to itself; the
// drag's events at the windows under the pointer come here all the same.
// Each event of the pointer or the drag wakes the driver once it has been
// handled (a queued call runs after the event's delivery, in whichever event
// loop runs then, the drag's too).
class PointerWatch : public QObject {
public:
    explicit PointerWatch(std::function<void()> wake) : m_wake(std::move(wake))
    {
        qApp->installEventFilter(this);
    }
    ~PointerWatch() override { qApp->removeEventFilter(this); }

    // Forgets what was seen; what comes after was caused by what is sent next.
    void reset()
    {
        pressAt.reset();
        releaseSeen = false;
        moveAt.reset();
        dragAt.reset();
    }

    std::optional<QPoint> pressAt;  // of the last press seen
    bool releaseSeen = false;
    std::optional<QPoint> moveAt;   // of the last move seen, drag or not
    std::optional<QPoint> dragAt;   // of the last drag event seen at a window

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            pressAt = static_cast<QMouseEvent*>(event)->globalPos();
            break;
        case QEvent::MouseButtonRelease:
            releaseSeen = true;
            break;
        case QEvent::MouseMove:
            moveAt = static_cast<QMouseEvent*>(event)->globalPos();
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            const QPoint local = static_cast<QDropEvent*>(event)->pos();
            if (receiver->isWidgetType())
                dragAt = static_cast<QWidget*>(receiver)->mapToGlobal(local);
            else if (receiver->isWindowType())
                dragAt = static_cast<QWindow*>(receiver)->mapToGlobal(local);
            break;
        }
        case QEvent::DragLeave:
        case QEvent::Drop:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::Show:
        case QEvent::Hide:
            break;
        default:
            return false;
        }
        if (!m_wakePosted) {
            m_wakePosted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_wakePosted = false;
                    m_wake();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_wake;
    bool m_wakePosted = false;
};

} // namespace

bool runPointerDrag(const PointerDrag& drag, const std::function<bool()>& finished, int timeoutMs)
{
    XPointer pointer;
    if (!pointer.valid()) {
        std::fprintf(stderr, "runPointerDrag: no X display with the XTest extension\n");
        return false;
    }
    const unsigned int button = drag.button.toUInt();
    // A step whose effect is not seen within this time sends its input again
    // (or the next move about the same place): an input of the same kind more
    // does no harm, whereas a release that is not the drag's own would drop.
    constexpr qint64 kStallMs = 1000;
    // Moves the source handles without starting a drag before the press is
    // taken as astray.
    constexpr int kMovesBeforeAstray = 4;
    // A press this soon after the last one would be a double click.
    const qint64 pressGapMs = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;

    enum Step { Press, Pressed, AwaitDrag, Restart, Approach, OverTarget, Released, Done };
    Step step = Press;
    QElapsedTimer overall, sinceInput, sincePress;
    overall.start();
    sinceInput.start();
    QPoint expected;      // where the last move went
    int movesWithoutDrag = 0;
    bool running = false, buttonDown = false, everPressed = false;
    int presses = 0;

    const auto moveTo = [&](const QPoint& p) {
        expected = p;
        pointer.move(p);
        sinceInput.restart();
    };
    const auto setButton = [&](bool down) {
        pointer.button(button, down);
        buttonDown = down;
        sinceInput.restart();
        if (down) {
            sincePress.restart();
            everPressed = true;
            ++presses;
        }
    };
    PointerWatch* watchPtr = nullptr;
    const auto seenDragAt = [&](const QPoint& p) { return watchPtr->dragAt && *watchPtr->dragAt == p; };
    const auto stalled = [&] { return sinceInput.elapsed() > kStallMs; };

    const std::function<void()> advance = [&] {
        // A predicate or a click of the test's may deliver events; the step
        // in hand ends first.
        if (running || step == Done)
            return;
        running = true;
        PointerWatch& watch = *watchPtr;
        if (overall.elapsed() > timeoutMs) {
            // Let go, so that a drag still running returns to the test.
            if (buttonDown || pointer.isDown(button))
                setButton(false);
            step = Done;
            running = false;
            return;
        }
        switch (step) {
        case Press:
            if (everPressed && sincePress.elapsed() < pressGapMs)
                break;
            if (drag.beforePress)
                drag.beforePress();
            watch.reset();
            moveTo(drag.from);
            setButton(true);
            step = Pressed;
            break;
        case Pressed:
            // Once the source has had the press (the move before it put the
            // pointer there first), or after a stall.
            if ((watch.pressAt && *watch.pressAt == drag.from) || stalled()) {
                // Two moves: the first makes the item view ready to drag, the
                // second beyond the drag distance starts it.
                watch.reset();
                movesWithoutDrag = 0;
                moveTo(drag.from + QPoint(10, 10));
                step = AwaitDrag;
            }
            break;
        case AwaitDrag:
            if (drag.dragStarted()) {
                watch.reset();
                moveTo(drag.to - QPoint(20, 20));
                step = Approach;
            } else if (watch.moveAt && *watch.moveAt == expected) {
                // The move was handled and no drag started from it.
                watch.moveAt.reset();
                if (++movesWithoutDrag > kMovesBeforeAstray) {
                    watch.reset();
                    setButton(false);
                    step = Restart;
                } else {
                    moveTo(drag.from + (expected == drag.from + QPoint(40, 40) ? QPoint(60, 40) : QPoint(40, 40)));
                }
            } else if (stalled()) {
                moveTo(drag.from + (expected == drag.from + QPoint(40, 40) ? QPoint(60, 40) : QPoint(40, 40)));
            }
            break;
        case Restart:
            // The release was a click on the source; once it has been handled
            // the next press starts afresh.
            if (watch.releaseSeen || stalled())
                step = Press;
            break;
        case Approach:
            // The drag's moves towards `to`, each once the windows under the
            // pointer have seen the one before.
            if (!seenDragAt(expected) && !stalled())
                break;
            if (expected != drag.to) {
                moveTo(drag.to);
                break;
            }
            step = OverTarget;
            [[fallthrough]];
        case OverTarget:
            if (drag.releaseNow()) {
                watch.reset();
                setButton(false);
                step = Released;
            } else {
                // Away and back, each move to a new position, so that the
                // target hears of the drag again.
                moveTo(drag.to + QPoint(5, 5));
                step = Approach;
            }
            break;
        case Released:
            if (drag.afterRelease) {
                if (drag.afterRelease())
                    step = Done;
            } else if (!drag.dragStarted()) {
                step = Done;
            } else if (stalled() && pointer.isDown(button)) {
                setButton(false);
            }
            break;
        case Done: break;
        }
        running = false;
    };

    PointerWatch watch(advance);
    watchPtr = &watch;
    // For what no event announces (a predicate of the test's turning true):
    // only the predicates are asked here; input waits for its effect.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, advance);
    poll.start();
    QTimer::singleShot(0, &watch, advance);
    const bool done = QTest::qWaitFor([&] { return step == Done && finished(); }, timeoutMs);
    poll.stop();
    if (pointer.isDown(button))
        pointer.button(button, false);
    if (!done) {
        static const char* const names[] = {"press",    "pressed",     "awaiting the drag", "restart",
                                            "approach", "over target", "released",          "done"};
        std::fprintf(stderr, "runPointerDrag: not finished after %lld ms, %d press(es), at step \"%s\"\n",
                     static_cast<long long>(overall.elapsed()), presses, names[step]);
    }
    return done;
}

bool dragTwoItemsOnto(QAbstractItemView* list, const QPoint& first, const QPoint& second, QWidget* target,
                      const std::function<bool()>& entered, const std::function<bool()>& dropped)
{
    target->setGeometry(1000, 100, 200, 200);
    target->show();
    if (!QTest::qWaitForWindowExposed(target, lxtest::kPatienceMs))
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
    return runPointerDrag(drag, dropped, kPatienceMs);
}

} // namespace lxtest
