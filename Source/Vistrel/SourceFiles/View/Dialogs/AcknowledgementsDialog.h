#pragma once
// The licences of everything the program ships and its patent notices, from
// the page "Licenses/All-Licenses.htm" beside the executable, in the user
// interface's language when a translated page exists.

#include <QDialog>

class QTextBrowser;

namespace Vistrel::View::Dialogs {

class AcknowledgementsDialog : public QDialog {
    Q_OBJECT

public:
    explicit AcknowledgementsDialog(QWidget* parent = nullptr);

    QTextBrowser* textBrowser() const noexcept { return m_textBrowser; }

private:
    QTextBrowser* m_textBrowser;
};

} // namespace Vistrel::View::Dialogs
