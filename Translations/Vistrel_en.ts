<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Libraries::Materials::Descriptor::MaterialRepresentationTypeText</name>
    <message>
        <source>SVBRDF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CPA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CPA2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FBTF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>???</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <name>Libraries::Materials::MaterialListViews::MaterialListAdapter</name>
    <message>
        <source>Material</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wvf Catalog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File System Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file could not be checked this time; it is listed again once the file checker works.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Supported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Origin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Embedded in Scene</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KSR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SVBRDF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Representation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (Version %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wvf Version</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::MetaData::ImportStatisticsDialog</name>
    <message>
        <source>Summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::NavigationView::NavigationToolBar</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up to the folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Light background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checkerboard behind the thumbnails</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::NavigationView::NavigationView</name>
    <message>
        <source>Loading materials (%1 of %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reloading materials (%1 of %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No materials</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 material</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 materials</source>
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
    <name>Libraries::Scenes::ObjectListViews::SceneObjectListAdapter</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 x %2 x %3 cm</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::View::Dialogs::ErrorDialog</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not show again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::DefaultErrorHandler</name>
    <message>
        <source>Unhandled exception.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unhandled %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::ErrorHandler</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::FileFormatErrorHandler</name>
    <message>
        <source>The file has an invalid format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; has an invalid format</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::FilesystemErrorHandler</name>
    <message>
        <source>The system cannot find the file specified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system cannot find the path specified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system cannot open the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access is denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system cannot find the drive specified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The directory cannot be removed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The media is write protected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk is full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network path was not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file or directory cannot be created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file or folder &quot;%1&quot; was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is write protected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be copied to &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file or folder &quot;%1&quot; could not be deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No unique filename found for &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File system exception %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is too large to open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be checked this time and was not opened.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::WvfErrorHandler</name>
    <message>
        <source>The file &quot;%1&quot; is not a valid Wvf file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Wvf file &quot;%1&quot; could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Wvf format of the file &quot;%1&quot; is not supported any more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Wvf file &quot;%1&quot; has version %2. Editing and other manipulations are only supported for Wvf file versions 1.0 and above.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Material &quot;%1&quot; not found in file &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No representation found for material &quot;%1&quot; in file &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The material name &quot;%1&quot; already exists in the file &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The material &quot;%1&quot; could not be added to the file &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The material &quot;%1&quot; could not be renamed to &quot;%2&quot; in the file &quot;%3&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The material &quot;%1&quot; could not be removed from the file &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview image for &quot;%1&quot; could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wvf exception %1.</source>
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
    <name>Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController</name>
    <message>
        <source>no object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an index points past the vertices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an index points past the texture coordinates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an index points past the normals</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a vertex is not a finite number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a normal is not a finite number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a texture coordinate is not a finite number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its content cannot be read as an object</source>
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
    <name>Libraries::ViewerLibrary::View::Scene::SceneRenderingMainView</name>
    <message>
        <source>No scene</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading environment objects...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading %1 (%2 of %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filtering the environment for the lighting (%1 of %2)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the filtered environment (%1 of %2)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filtering the environment for the lighting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Scene</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Scene</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scene Files (*%1);;All Files (*.*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Scene As</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scene Files (*%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshot.hdr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Screenshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High Dynamic Range Images (*.hdr);;OpenEXR Images (*.exr);;PNG Images (*.png);;JPEG Images (*.jpg);;Bitmap Images (*.bmp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file extension &quot;%1&quot; is not supported.</source>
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
    <name>Vistrel::View::MainWindow</name>
    <message>
        <source>LUMERIX Vistrel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Menus::MainMenu</name>
    <message>
        <source>Language...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Documentation...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patents and Acknowledgements...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Program</name>
    <message>
        <source>Initializing user interface...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentListAdapter</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Point Light</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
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
<context>
    <name>Vistrel::Viewer::View::Rendering::RenderingView</name>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::SceneMenu</name>
    <message>
        <source>Anti-Aliasing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flip Texture Coordinates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshot...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::SceneRenderingView</name>
    <message>
        <source>&quot;%1&quot; is a material catalog: it holds several materials, and an object wears one. Open the catalog with a double-click in the materials list, then drag one of its materials onto the object.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::SceneToolBar</name>
    <message>
        <source>Texture Scale:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::ViewerMainView</name>
    <message>
        <source>Show Vistrel menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Materials</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Objects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Environments</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
