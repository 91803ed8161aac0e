/*
 * Fills a list with a fixed English row and one row for each usable translation file, preselects
 * the row nearest to the current language and stores the choice on OK. Each row carries its
 * language code as user data, and the choice is stored and compared by that code, not by the
 * visible text. When it differs from the preselected code, the user may restart, which closes the
 * main window first and starts the new process after it.
 */
#include <View/Dialogs/LanguageDialog.h>

#include <Libraries/View/Helpers/Language.h>
#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegExp>

namespace Vistrel::View::Dialogs {

LanguageDialog::LanguageDialog(QWidget* parent)
    : Dialog(parent), m_okButton(new QPushButton(tr("OK"))), m_cancelButton(new QPushButton(tr("Cancel"))),
      m_languageList(new QListWidget)
{
    setWindowTitle(tr("Select Language"));
    QGridLayout* grid = layout();
    grid->setHorizontalSpacing(12);
    Libraries::View::Helpers::addLabel(tr("Available Languages:"), Qt::AlignLeft | Qt::AlignVCenter, grid, 1, 0, 1,
                                       false);
    m_languageList->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->addWidget(m_languageList, 0, 1, 3, 1);
    grid->setRowStretch(2, 1);

    // Taken before createButtonLayout(), so that it is the index of the first row below those used
    // so far.
    const int buttonRow = grid->rowCount();
    createButtonLayout();
    grid->setRowStretch(buttonRow, 0);
    m_okButton->setDefault(true);
    buttonLayout()->addWidget(m_okButton);
    buttonLayout()->addWidget(m_cancelButton);

    connect(m_languageList, &QListWidget::itemSelectionChanged, this, &LanguageDialog::onItemSelectionChanged);
    connect(m_languageList, &QListWidget::itemDoubleClicked, this, &LanguageDialog::onOkButtonClicked);
    connect(m_okButton, &QPushButton::clicked, this, &LanguageDialog::onOkButtonClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    fillLanguageList();
    selectCurrentLanguage();
}

void LanguageDialog::fillLanguageList()
{
    auto* english = new QListWidgetItem(QLocale::languageToString(QLocale::English), m_languageList);
    english->setData(Qt::UserRole, QStringLiteral("en"));

    // Directories list their entries in no particular order here; name order
    // keeps the list stable from run to run.
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/Translations"));
    const QStringList files =
        folder.entryList({QStringLiteral("Vistrel_*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    // The code is what lies between the first underscore and the next dot: "Vistrel_de_DE.qm"
    // gives "de_DE". "Vistrel_.qm" passes the file filter but holds no code and is skipped.
    const QRegExp pattern(QStringLiteral("^[^_]*_([^\\.]+).*$"), Qt::CaseSensitive, QRegExp::RegExp2);
    for (const QString& file : files) {
        if (!pattern.exactMatch(file))
            continue;
        const QString code = pattern.cap(1);
        const QLocale locale(code);
        // English already has its row, so a file for it would only add a second one.
        if (locale.language() == QLocale::English)
            continue;
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 (%2)").arg(locale.nativeLanguageName(), QLocale::languageToString(locale.language())),
            m_languageList);
        item->setData(Qt::UserRole, code);
    }
}

// A row matching both language and country wins, else the first row of the same language: with
// de_AT current and only de_DE listed, de_DE is selected.
void LanguageDialog::selectCurrentLanguage()
{
    const QLocale current(QString::fromStdWString(Libraries::View::Helpers::currentLanguage()));
    QListWidgetItem* selected = nullptr;
    QListWidgetItem* sameLanguage = nullptr;
    for (int row = 0; row < m_languageList->count() && !selected; ++row) {
        QListWidgetItem* item = m_languageList->item(row);
        const QLocale locale(item->data(Qt::UserRole).toString());
        if (locale.language() != current.language())
            continue;
        if (locale.country() == current.country())
            selected = item;
        else if (!sameLanguage)
            sameLanguage = item;
    }
    // Row 0 is the last resort. fillLanguageList() puts English there whatever the folder holds,
    // so selected is not null below.
    if (!selected)
        selected = sameLanguage ? sameLanguage : m_languageList->item(0);
    m_languageList->setCurrentItem(selected);
    // The row's code is kept, not the current language's name: accepting a preselected de_DE while
    // de_AT is current then asks for no restart.
    m_initialLanguage = selected->data(Qt::UserRole).toString();
    onItemSelectionChanged();
}

void LanguageDialog::onItemSelectionChanged()
{
    m_okButton->setEnabled(m_languageList->selectedItems().size() == 1);
}

void LanguageDialog::onOkButtonClicked()
{
    // A double click arrives here without passing through the OK button and its enabled state, so
    // the selection is checked again.
    const QList<QListWidgetItem*> selection = m_languageList->selectedItems();
    if (selection.size() != 1)
        return;
    const QString code = selection.front()->data(Qt::UserRole).toString();
    Libraries::View::Helpers::setCurrentLanguage(code.toStdWString());
    accept();
    if (code == m_initialLanguage)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        Libraries::View::Helpers::mainWindow(), tr("Restart"),
        tr("The application must be restarted for the changes to take effect. Do you want to restart the "
           "application now?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        restartApplication();
}

bool restartApplication()
{
    QMainWindow* window = Libraries::View::Helpers::mainWindow();
    if (!window)
        return false;
    // The program ends once the new one has started or the user was told it
    // could not; closing the last window must not end it before that.
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Runs the main window's closeEvent(), so its geometry and state are written before the new
    // process can read them.
    const bool closed = window->close();
    // Restored before the result is looked at, so that after a refused close the program still
    // ends with its last window as before.
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
    if (!closed)
        return false;
    // The program's own file, since the first argument may name it relative to
    // a working folder that is no longer the current one.
    const bool started =
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    if (!started)
        QMessageBox::critical(nullptr, QString(),
                              QCoreApplication::translate("Vistrel::View::Dialogs::LanguageDialog",
                                                          "The application could not be restarted. Please start it "
                                                          "again."),
                              QMessageBox::Ok);
    // The main window closed while quitting was switched off, so that close did not end the event
    // loop; it is ended here, also after a failed start. If quitting on the last window was
    // already off on entry, the ending is left to the caller.
    if (quitOnClose)
        QCoreApplication::quit();
    return started;
}

} // namespace Vistrel::View::Dialogs
