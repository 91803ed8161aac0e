#pragma once
// The about dialog: the maker's and the sister brand's logos over the
// product's name, version and legal lines.

#include <QDialog>

namespace Vistrel::View::Dialogs {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace Vistrel::View::Dialogs
