/*
 * Passes error messages to the handler and checks which window opens, what it shows and which
 * flags come back in the message. The handler blocks in a modal window, so answering() starts a
 * timer first; its callback runs inside that window's event loop, records what is shown in a Shown
 * and then closes the window in the way the Answer asks. A suppressible message is expected in the
 * error dialog, others in a message box, and abortable decides whether Abort is offered. The flags
 * are read only after the window has gone.
 */
#include <Libraries/View/Dialogs/ErrorDialog.h>
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Control/Messages/ErrorMessage.h>

#include "../ViewTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::View::Dialogs::ErrorDialog;
using Libraries::View::Exceptions::DefaultErrorHandler;
using viewtest::buttonWithText;

// Escape and Close end the window without a button click, so they test its own reject path. The
// trace prints the values as numbers, from 0 for Ok to 3 for Close.
enum class Answer { Ok, Abort, Escape, Close };

// What the modal window showed, and whether one was answered at all.
struct Shown {
    // Stays false if the action returns without a modal window having been seen; the other fields
    // then hold only their defaults.
    bool answered = false;
    bool dialog = false; // the error dialog, else a message box
    QString title;
    QString text;
    // For a message box this means that the button exists, for the error dialog that it is
    // visible.
    bool abortOffered = false;
    bool okIsDefault = false;
    QWidget* parent = nullptr;
};

// Runs `action`, which opens one modal window, and answers that window from a
// timer as a user would: a button, the Escape key or the window's close.
// `tick` ticks "Do not show again" first.
Shown answering(const std::function<void()>& action, Answer answer, bool tick)
{
    // The callback captures this by reference. It is declared before the timer and so destroyed
    // after it, which keeps the reference valid for as long as the timer can fire.
    Shown shown;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || shown.answered)
            return;
        // Set before the answer is given, because the timer repeats: a further tick during or
        // after the answer then returns at once and cannot click a second time.
        shown.answered = true;
        shown.title = modal->windowTitle();
        shown.parent = modal->parentWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown.text = box->text();
            shown.abortOffered = box->button(QMessageBox::Abort) != nullptr;
            // Without the first test, a box with neither a default button nor an OK button would
            // compare null with null and count as true.
            shown.okIsDefault = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::Ok);
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->buttons().size(), shown.abortOffered ? 2 : 1);
            if (answer == Answer::Ok)
                box->button(QMessageBox::Ok)->click();
            else if (answer == Answer::Abort)
                box->button(QMessageBox::Abort)->click();
            else if (answer == Answer::Escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        } else if (auto* dialog = qobject_cast<ErrorDialog*>(modal)) {
            shown.dialog = true;
            shown.text = dialog->message();
            QPushButton* ok = buttonWithText(dialog, "OK");
            QPushButton* abort = buttonWithText(dialog, "Abort");
            EXPECT_NE(ok, nullptr);
            EXPECT_NE(abort, nullptr);
            // The dialog keeps a hidden Abort button when aborting is not offered, so finding it
            // is not enough.
            shown.abortOffered = abort && abort->isVisible();
            shown.okIsDefault = ok && ok->isDefault();
            auto* check = dialog->findChild<QCheckBox*>();
            EXPECT_NE(check, nullptr);
            if (tick && check)
                QTest::mouseClick(check, Qt::LeftButton);
            if (answer == Answer::Ok)
                QTest::mouseClick(ok, Qt::LeftButton);
            else if (answer == Answer::Abort)
                QTest::mouseClick(abort, Qt::LeftButton);
            else if (answer == Answer::Escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        } else {
            ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
            modal->close();
        }
    });
    // Has to come before the action, which does not return until the window is closed.
    timer.start();
    action();
    return shown;
}

class ErrorHandlerTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

// The first four fields set up the message and the answer; aborted and suppressed are the flags
// expected in the message afterwards.
struct FlagCase {
    bool abortable;
    bool suppressible;
    Answer answer;
    bool tick;
    bool aborted;
    bool suppressed;
};

TEST_F(ErrorHandlerTest, AnswersAreWrittenBackIntoTheMessage)
{
    const FlagCase cases[] = {
        // A message box with OK only.
        {false, false, Answer::Ok, false, false, false},
        {false, false, Answer::Escape, false, false, false},
        {false, false, Answer::Close, false, false, false},
        // A message box with OK and Abort; Escape and the close button are
        // the box's Abort.
        {true, false, Answer::Ok, false, false, false},
        {true, false, Answer::Abort, false, true, false},
        {true, false, Answer::Escape, false, true, false},
        {true, false, Answer::Close, false, true, false},
        // The error dialog without Abort: only an accepted tick counts.
        {false, true, Answer::Ok, false, false, false},
        {false, true, Answer::Ok, true, false, true},
        {false, true, Answer::Escape, true, false, false},
        {false, true, Answer::Close, true, false, false},
        // The error dialog with Abort: rejecting aborts, the tick is dropped.
        {true, true, Answer::Ok, false, false, false},
        {true, true, Answer::Ok, true, false, true},
        {true, true, Answer::Abort, true, true, false},
        {true, true, Answer::Abort, false, true, false},
        {true, true, Answer::Escape, true, true, false},
        {true, true, Answer::Close, false, true, false},
    };
    const std::runtime_error failure("The work failed.");
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "abortable " << c.abortable << ", suppressible " << c.suppressible
                                        << ", answer " << int(c.answer) << ", tick " << c.tick);
        // A new message for each case, since the handler writes its flags into it and an earlier
        // answer would otherwise show through.
        const auto message = std::make_shared<ErrorMessage>(failure, c.abortable, c.suppressible);
        const Shown shown = answering([&] { DefaultErrorHandler::handle(nullptr, message); }, c.answer, c.tick);
        // Stops here if no window appeared, as the comparisons below would only see default
        // values.
        ASSERT_TRUE(shown.answered);
        EXPECT_EQ(shown.dialog, c.suppressible);
        EXPECT_EQ(shown.title, "Error");
        EXPECT_EQ(shown.text, "The work failed.");
        EXPECT_EQ(shown.abortOffered, c.abortable);
        // A box with OK alone is left out, so its default button is not held to either value.
        if (c.abortable || c.suppressible) {
            EXPECT_TRUE(shown.okIsDefault);
        }
        EXPECT_EQ(message->isAborted(), c.aborted);
        EXPECT_EQ(message->isSuppressed(), c.suppressed);
        // A window left open would be picked up by the timer of the next case and answered in
        // place of the new one.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The worker's exception travels as the message's copy and keeps its type,
// so the text is the one of its kind; the window belongs to the parent.
TEST_F(ErrorHandlerTest, ShowsTheTextOfTheCarriedExceptionOverTheParent)
{
    // Declared outside the loop so that it outlives both windows opened over it.
    QWidget parent;
    parent.show();
    using Libraries::Basics::Exceptions::FilesystemException;
    using Libraries::Basics::Exceptions::FilesystemExceptionCode;
    // Runs once through the message box and once through the error dialog, so both have to show
    // the same text and take the same parent.
    for (const bool suppressible : {false, true}) {
        const auto message = std::make_shared<ErrorMessage>(
            FilesystemException(FilesystemExceptionCode::FolderNotFound, L"a/b"), false, suppressible);
        const Shown shown = answering([&] { DefaultErrorHandler::handle(&parent, message); }, Answer::Ok, false);
        ASSERT_TRUE(shown.answered);
        // The path a/b given to the exception appears in quotes within the text for
        // FolderNotFound. Had the message kept only a plain base exception, this wording would be
        // lost.
        EXPECT_EQ(shown.text, "The folder \"a/b\" was not found.");
        EXPECT_EQ(shown.parent, &parent);
    }
}

} // namespace
