#pragma once
// The base of the application's dialogs: a title bar with system menu and
// close button only, a grid layout with the toolkit's margins for the content,
// and a right-aligned button row under it made on demand.

#include <QDialog>

class QGridLayout;
class QHBoxLayout;

namespace Libraries::View::Base {

class Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(QWidget* parent = nullptr);

    // The content grid: margins 20, 20, 15, 15 (left, top, right, bottom),
    // horizontal spacing 8.
    QGridLayout* layout() const noexcept { return m_layout; }
    // Null until createButtonLayout.
    QHBoxLayout* buttonLayout() const noexcept { return m_buttonLayout; }

    // Makes the button row once: the row under the content takes the surplus
    // height, and the row after it holds a box over every column whose leading
    // stretch puts the buttons added later at the right. Subclasses connect
    // their buttons to the slots below.
    void createButtonLayout();

public slots:
    // Accepts; subclasses store their state first.
    virtual void onOkButtonClicked();
    // Rejects.
    virtual void onCancelButtonClicked();

private:
    QGridLayout* m_layout;
    QHBoxLayout* m_buttonLayout = nullptr;
};

} // namespace Libraries::View::Base
