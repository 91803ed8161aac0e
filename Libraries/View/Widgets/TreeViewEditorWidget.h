#pragma once
// The container of a composite item editor inside a tree view (a check box
// beside a label, a row of fields). An item delegate closes and commits an
// editor when the editor itself loses focus; a plain container never holds the
// focus, its children do. This widget therefore reports the focus entering or
// leaving its whole subtree as focus events to itself, and hands the focus it
// is given to its first focusable child, so the delegate sees one editor that
// gains and loses focus as a whole.

#include <QWidget>

namespace Libraries::View::Widgets {

class TreeViewEditorWidget : public QWidget {
    Q_OBJECT

public:
    // Made without a parent: the item delegate reparents its editor. Needs a
    // QApplication (it follows the application's focus changes).
    TreeViewEditorWidget();

    // A FocusIn while the focus is not inside the subtree (the delegate
    // focusing the editor) gives the focus to the first child whose focus
    // policy is not Qt::NoFocus.
    bool event(QEvent* event) override;

public slots:
    // Sends this widget a FocusOut when the focus moves from inside its subtree
    // to outside, a FocusIn when it moves from outside to inside; moves within
    // the subtree send nothing.
    void onFocusChanged(QWidget* oldFocusWidget, QWidget* newFocusWidget);

protected:
    // Drawn as a plain widget primitive, so that style sheets can give the
    // editor a background.
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Libraries::View::Widgets
