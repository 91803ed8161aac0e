/*
 * Shows an error text in a modal dialog and stores the answer in the message. The message's two
 * flags choose between the application's own dialog and a plain message box. A null message counts
 * as neither abortable nor suppressible, so it gets the box with OK alone and nothing is written
 * back.
 */
#include <Libraries/View/Exceptions/ErrorHandler.h>

#include <Libraries/View/Dialogs/ErrorDialog.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <Libraries/Basics/System/Trace.h>

#include <QMessageBox>

namespace Libraries::View::Exceptions {

void ErrorHandler::showError(QWidget* parent, const Control::Messages::ErrorMessagePtr& errorMessage,
                             const QString& text)
{
    Helpers::alertUser(false);
    // With tracing on, the run's record tells which error the user was shown.
    Libraries::Basics::trace("error dialog: " + text.toStdString());
    const bool abortable = errorMessage && errorMessage->isAbortable();
    const bool suppressible = errorMessage && errorMessage->isSuppressible();
    if (suppressible) {
        Dialogs::ErrorDialog dialog(parent, text, abortable);
        // Leaving the dialog other than by OK, Escape included, aborts the work if it is
        // abortable; otherwise it changes neither flag.
        if (dialog.exec() == QDialog::Accepted)
            errorMessage->setSuppressed(dialog.doNotShowAgain());
        else if (abortable)
            errorMessage->setAborted(true);
    } else if (abortable) {
        const auto answer = QMessageBox::critical(parent, tr("Error"), text, QMessageBox::Ok | QMessageBox::Abort,
                                                  QMessageBox::Ok);
        // Written for both answers, so OK stores false here, whereas the dialog branch above only
        // ever stores true.
        errorMessage->setAborted(answer == QMessageBox::Abort);
    } else {
        QMessageBox::critical(parent, tr("Error"), text, QMessageBox::Ok, QMessageBox::NoButton);
    }
}

} // namespace Libraries::View::Exceptions
