#pragma once
// An error message with a "Do not show again" check box, and an Abort button
// when the work that failed can stop.

#include <Libraries/View/Base/Dialog.h>

#include <QString>

class QCheckBox;
class QPushButton;

namespace Libraries::View::Widgets {
class WrapLabel;
}

namespace Libraries::View::Dialogs {

class ErrorDialog : public Base::Dialog {
    Q_OBJECT

public:
    // A fixed-size dialog titled "Error": the critical icon, the message, the
    // unchecked check box, OK (the default) and, when `abortable`, Abort.
    ErrorDialog(QWidget* parent, const QString& message, bool abortable);

    const QString& message() const noexcept { return m_message; }
    // The check box's state when the dialog was accepted with OK; false
    // otherwise.
    bool doNotShowAgain() const noexcept { return m_doNotShowAgain; }

public slots:
    // Keeps the check box's state, then accepts.
    void onOkButtonClicked() override;
    // Rejects; the check box does not count.
    void onAbortButtonClicked();

private:
    Widgets::WrapLabel* m_messageLabel;
    QCheckBox* m_doNotShowAgainCheckBox;
    QPushButton* m_okButton;
    QPushButton* m_abortButton;
    QString m_message;
    bool m_doNotShowAgain = false;
};

} // namespace Libraries::View::Dialogs
