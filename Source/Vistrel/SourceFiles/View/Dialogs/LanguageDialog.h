#pragma once
// Picks the user interface language among the translations installed in the
// "Translations" folder beside the executable, stores it under "Language"
// and offers to restart the program, since a run keeps the language it
// started with.

#include <Libraries/View/Base/Dialog.h>

#include <QString>

class QListWidget;
class QPushButton;

namespace Vistrel::View::Dialogs {

class LanguageDialog : public Libraries::View::Base::Dialog {
    Q_OBJECT

public:
    explicit LanguageDialog(QWidget* parent = nullptr);

    QListWidget* languageList() const noexcept { return m_languageList; }
    QPushButton* okButton() const noexcept { return m_okButton; }

public slots:
    void onItemSelectionChanged();
    // Stores the selected language and, when it differs from the one of this
    // run, asks whether to restart now.
    void onOkButtonClicked() override;

private:
    void fillLanguageList();
    void selectCurrentLanguage();

    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QListWidget* m_languageList;
    QString m_initialLanguage;
};

// Closes the main window (which saves its state) and starts the running
// program again, detached, with the arguments it was given: its own file, not
// its first argument, since that may be relative to a working folder that has
// changed since. The running program then ends when it quits on its last
// window. False when there is no main window, it refused to close, or the new
// process could not be started; the last is reported to the user before the
// program ends.
bool restartApplication();

} // namespace Vistrel::View::Dialogs
