<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Libraries::Materials::DropHandling::MaterialMenuItemDelegate</name>
    <message>
        <source>Layered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfBoolConverter</name>
    <message>
        <source>Not Set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfDateTimeConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a correct date/time value like &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfEnumerationConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfFloatConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfIntConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfStringConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter exactly %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a minimum of %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a maximum of %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfStructureConverter</name>
    <message>
        <source> for %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::View::Helpers::DesktopHelper</name>
    <message>
        <source>The file &quot;%1&quot; cannot be opened.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer</name>
    <message>
        <source>Please make sure that the latest graphics drivers are installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenGL/GLEW initialization error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No OpenGL-%1-capable graphics hardware available.
Please make sure that your primary display device supports OpenGL version %1
or higher and that the latest graphics drivers are installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics hardware does not support multi-texturing.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics hardware does not support depth textures.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics hardware does not support 3D textures.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics hardware does not support cube map textures.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics hardware does not support vertex buffer objects.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics hardware does not support multi-sample textures.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics hardware does not support GLSL.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::View::Basics::ScrollableNavigationBar</name>
    <message>
        <source>Scroll buttons up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scroll buttons down</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::View::Scene::SceneRenderingToolBar</name>
    <message>
        <source>Show menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exposure:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QStyledItemDelegate</name>
    <message>
        <source>Point Light</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::AboutDialog</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LUMERIX Vistrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright © %1 Orvex. LUMERIX and Vistrel are trademarks of Orvex.</source>
        <comment>Legal notice; %1 is the range of years</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All rights reserved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::AcknowledgementsDialog</name>
    <message>
        <source>Patents and Acknowledgements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::LanguageDialog</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available Languages:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The application must be restarted for the changes to take effect. Do you want to restart the application now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The application could not be restarted. Please start it again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::SplashScreen</name>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright © %1 Orvex. LUMERIX and Vistrel are trademarks of Orvex.</source>
        <comment>Legal notice; %1 is the range of years</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All rights reserved</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsListPopupMenu</name>
    <message>
        <source>View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsListToolBar</name>
    <message>
        <source>Show menu</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsListView</name>
    <message>
        <source>No environments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 environment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 environments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsView</name>
    <message>
        <source>Environments</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsListPopupMenu</name>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsListToolBar</name>
    <message>
        <source>Show menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Navigate one level up</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsListView</name>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 items</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsView</name>
    <message>
        <source>Browse...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Materials</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Materials Folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsListPopupMenu</name>
    <message>
        <source>View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsListToolBar</name>
    <message>
        <source>Show menu</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsListView</name>
    <message>
        <source>No objects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 objects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsView</name>
    <message>
        <source>Objects</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::NavigationBar</name>
    <message>
        <source>Manipulate camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manipulate object (Ctrl)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manipulate point light source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Roll (Left mouse button)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn (Shift + left mouse button)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move (Right mouse button)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select (Alt + left mouse button)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom (Wheel or middle mouse button)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore initial state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Screen Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal Mode (ESC)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
