#pragma once
// Opening a file with the program the desktop associates with it (the user
// guide from the help menu).

#include <boost/filesystem/path.hpp>

#include <QCoreApplication>

class QWidget;

namespace Libraries::View::Helpers {

class DesktopHelper {
    Q_DECLARE_TR_FUNCTIONS(Libraries::View::Helpers::DesktopHelper)

public:
    // Hands the file's URL to the desktop; when the desktop refuses it, shows
    // "The file "<path>" cannot be opened." over the parent. Throws nothing.
    static void openFile(QWidget* parent, const boost::filesystem::path& file);
};

} // namespace Libraries::View::Helpers
