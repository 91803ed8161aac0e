// The container of the boolean and structure editors: the toolkit's tree-view
// editor widget, which the delegate sees as one editor gaining and losing
// focus as a whole.

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

#include <Libraries/View/Widgets/TreeViewEditorWidget.h>

namespace Libraries::Materials::PropertyTreeView {

QWidget* WvfPropertyConverter::newEditorContainer()
{
    return new View::Widgets::TreeViewEditorWidget;
}

bool WvfPropertyConverter::isEditorContainer(const QWidget* widget)
{
    return qobject_cast<const View::Widgets::TreeViewEditorWidget*>(widget) != nullptr;
}

} // namespace Libraries::Materials::PropertyTreeView
