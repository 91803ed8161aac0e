#include <Libraries/View/Helpers/DesktopHelper.h>

#include <Libraries/View/Helpers/PathConversions.h>

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace Libraries::View::Helpers {

void DesktopHelper::openFile(QWidget* parent, const boost::filesystem::path& file)
{
    const QString path = toQString(file);
    // fromLocalFile encodes blanks, '#' and other characters that would end
    // or change a URL pasted together from the path.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    QMessageBox::critical(parent, QString(), tr("The file \"%1\" cannot be opened.").arg(path), QMessageBox::Ok);
}

} // namespace Libraries::View::Helpers
