#include <View/Dialogs/AcknowledgementsDialog.h>

#include "DialogParts.h"

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/View/Helpers/Language.h>

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCodec>
#include <QVBoxLayout>
#include <QVariant>

namespace Vistrel::View::Dialogs {

namespace {

// The page in the user interface's language when one exists (de_DE: first
// "_de_DE", then "_de"), else the page itself. Its text is decoded as its
// byte order mark or <meta charset> says, UTF-8 when it says nothing, and
// images by relative name are found beside it through the browser's search
// path. A page that cannot be read leaves the browser empty.
void loadPage(QTextBrowser* browser)
{
    const std::wstring page = Libraries::Basics::localizedFilePath(
        Libraries::Basics::pathInExecutableDirectory(L"Licenses/All-Licenses.htm"),
        Libraries::View::Helpers::currentLanguage(), L"_");
    QFile file(QString::fromStdWString(page));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    const QTextCodec* codec = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("UTF-8"));
    browser->setSearchPaths({QFileInfo(file).absolutePath()});
    QString text = codec->toUnicode(bytes);
    // The UTF-16 decoders keep the byte order mark.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    browser->setHtml(text);
}

} // namespace

AcknowledgementsDialog::AcknowledgementsDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), m_textBrowser(new QTextBrowser)
{
    setWindowTitle(tr("Patents and Acknowledgements"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Parts::createLogoBar());

    auto* text = new QGridLayout;
    text->setContentsMargins(15, 12, 15, 0);
    m_textBrowser->setProperty("style", QStringLiteral("acknowledmentTextArea"));
    m_textBrowser->setOpenExternalLinks(true);
    m_textBrowser->setMinimumSize(800, 496);
    text->addWidget(m_textBrowser, 0, 0);
    layout->addLayout(text);

    QPushButton* ok = nullptr;
    layout->addWidget(Parts::createButtonBar(tr("OK"), 6, &ok));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    loadPage(m_textBrowser);
}

} // namespace Vistrel::View::Dialogs
