<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Libraries::Materials::Descriptor::MaterialRepresentationTypeText</name>
    <message>
        <source>SVBRDF</source>
        <translation>SVBRDF</translation>
    </message>
    <message>
        <source>CPA</source>
        <translation>CPA</translation>
    </message>
    <message>
        <source>CPA2</source>
        <translation>CPA2</translation>
    </message>
    <message>
        <source>FBTF</source>
        <translation>FBTF</translation>
    </message>
    <message>
        <source>Layered</source>
        <translation>Mehrschichtig</translation>
    </message>
    <message>
        <source>???</source>
        <translation>???</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::DropHandling::MaterialMenuItemDelegate</name>
    <message>
        <source>Layered</source>
        <translation>Mehrschichtig</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::MaterialListViews::MaterialListAdapter</name>
    <message>
        <source>Material</source>
        <translation>Material</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Wvf Catalog</source>
        <translation>Wvf-Katalog</translation>
    </message>
    <message>
        <source>File System Folder</source>
        <translation>Ordner im Dateisystem</translation>
    </message>
    <message>
        <source>This file could not be checked this time; it is listed again once the file checker works.</source>
        <translation>Diese Datei konnte diesmal nicht geprüft werden; sie wird erneut aufgeführt, sobald die Dateiprüfung wieder funktioniert.</translation>
    </message>
    <message>
        <source>Not Supported</source>
        <translation>Nicht unterstützt</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Origin</source>
        <translation>Herkunft</translation>
    </message>
    <message>
        <source>Embedded in Scene</source>
        <translation>In Szene eingebettet</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Speicherort</translation>
    </message>
    <message>
        <source>KSR</source>
        <translation>KSR</translation>
    </message>
    <message>
        <source>SVBRDF</source>
        <translation>SVBRDF</translation>
    </message>
    <message>
        <source>Representation</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>%1 (Version %2)</source>
        <translation>%1 (Version %2)</translation>
    </message>
    <message>
        <source>Wvf Version</source>
        <translation>Wvf-Version</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::MetaData::ImportStatisticsDialog</name>
    <message>
        <source>Summary</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Import Statistics</source>
        <translation>Importstatistik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::NavigationView::NavigationToolBar</name>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>Up to the folder</source>
        <translation>Hinauf zum Ordner</translation>
    </message>
    <message>
        <source>Dark background</source>
        <translation>Dunkler Hintergrund</translation>
    </message>
    <message>
        <source>Light background</source>
        <translation>Heller Hintergrund</translation>
    </message>
    <message>
        <source>Checkerboard behind the thumbnails</source>
        <translation>Schachbrettmuster hinter den Miniaturansichten</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::NavigationView::NavigationView</name>
    <message>
        <source>Loading materials (%1 of %2)</source>
        <translation>Materialien werden geladen (%1 von %2)</translation>
    </message>
    <message>
        <source>Reloading materials (%1 of %2)</source>
        <translation>Materialien werden neu geladen (%1 von %2)</translation>
    </message>
    <message>
        <source>No materials</source>
        <translation>Keine Materialien</translation>
    </message>
    <message>
        <source>%1 material</source>
        <translation>%1 Material</translation>
    </message>
    <message>
        <source>%1 materials</source>
        <translation>%1 Materialien</translation>
    </message>
    <message>
        <source>No items</source>
        <translation>Keine Einträge</translation>
    </message>
    <message>
        <source>%1 item</source>
        <translation>%1 Eintrag</translation>
    </message>
    <message>
        <source>%1 items</source>
        <translation>%1 Einträge</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfBoolConverter</name>
    <message>
        <source>Not Set</source>
        <translation>Nicht gesetzt</translation>
    </message>
    <message>
        <source>Please enter a value</source>
        <translation>Bitte geben Sie einen Wert ein</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfDateTimeConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation>Bitte geben Sie einen Wert ein</translation>
    </message>
    <message>
        <source>Please enter a correct date/time value like &quot;%1&quot;</source>
        <translation>Bitte geben Sie einen gültigen Datums-/Zeitwert wie „%1“ ein</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfEnumerationConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation>Bitte geben Sie einen Wert ein</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfFloatConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation>Bitte geben Sie einen Wert ein</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfIntConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation>Bitte geben Sie einen Wert ein</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfStringConverter</name>
    <message>
        <source>Please enter a value</source>
        <translation>Bitte geben Sie einen Wert ein</translation>
    </message>
    <message>
        <source>Please enter exactly %1 characters</source>
        <translation>Bitte geben Sie genau %1 Zeichen ein</translation>
    </message>
    <message>
        <source>Please enter a minimum of %1 characters</source>
        <translation>Bitte geben Sie mindestens %1 Zeichen ein</translation>
    </message>
    <message>
        <source>Please enter a maximum of %1 characters</source>
        <translation>Bitte geben Sie höchstens %1 Zeichen ein</translation>
    </message>
</context>
<context>
    <name>Libraries::Materials::PropertyTreeView::WvfStructureConverter</name>
    <message>
        <source> for %1</source>
        <translation> für %1</translation>
    </message>
</context>
<context>
    <name>Libraries::Scenes::ObjectListViews::SceneObjectListAdapter</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>%1 x %2 x %3 cm</source>
        <translation>%1 × %2 × %3 cm</translation>
    </message>
</context>
<context>
    <name>Libraries::View::Dialogs::ErrorDialog</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Do not show again</source>
        <translation>Nicht mehr anzeigen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::DefaultErrorHandler</name>
    <message>
        <source>Unhandled exception.</source>
        <translation>Unbehandelte Ausnahme.</translation>
    </message>
    <message>
        <source>Internal error: %1</source>
        <translation>Interner Fehler: %1</translation>
    </message>
    <message>
        <source>Unhandled %1.</source>
        <translation>Unbehandelte Ausnahme %1.</translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::ErrorHandler</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::FileFormatErrorHandler</name>
    <message>
        <source>The file has an invalid format</source>
        <translation>Die Datei hat ein ungültiges Format</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; has an invalid format</source>
        <translation>Die Datei &quot;%1&quot; hat ein ungültiges Format</translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::FilesystemErrorHandler</name>
    <message>
        <source>The system cannot find the file specified</source>
        <translation>Das System kann die angegebene Datei nicht finden</translation>
    </message>
    <message>
        <source>The system cannot find the path specified</source>
        <translation>Das System kann den angegebenen Pfad nicht finden</translation>
    </message>
    <message>
        <source>The system cannot open the file</source>
        <translation>Das System kann die Datei nicht öffnen</translation>
    </message>
    <message>
        <source>Access is denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>The system cannot find the drive specified</source>
        <translation>Das System kann das angegebene Laufwerk nicht finden</translation>
    </message>
    <message>
        <source>The directory cannot be removed</source>
        <translation>Das Verzeichnis kann nicht entfernt werden</translation>
    </message>
    <message>
        <source>The media is write protected</source>
        <translation>Der Datenträger ist schreibgeschützt</translation>
    </message>
    <message>
        <source>The disk is full</source>
        <translation>Der Datenträger ist voll</translation>
    </message>
    <message>
        <source>The network path was not found</source>
        <translation>Der Netzwerkpfad wurde nicht gefunden</translation>
    </message>
    <message>
        <source>The file exists</source>
        <translation>Die Datei ist bereits vorhanden</translation>
    </message>
    <message>
        <source>The file or directory cannot be created</source>
        <translation>Die Datei oder das Verzeichnis kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; was not found.</source>
        <translation>Die Datei &quot;%1&quot; wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; was not found.</source>
        <translation>Der Ordner &quot;%1&quot; wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The file or folder &quot;%1&quot; was not found.</source>
        <translation>Die Datei oder der Ordner &quot;%1&quot; wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is write protected.</source>
        <translation>Die Datei &quot;%1&quot; ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be read.</source>
        <translation>Die Datei &quot;%1&quot; konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be written.</source>
        <translation>Die Datei &quot;%1&quot; konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be copied to &quot;%2&quot;.</source>
        <translation>Die Datei &quot;%1&quot; konnte nicht nach &quot;%2&quot; kopiert werden.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be deleted.</source>
        <translation>Die Datei &quot;%1&quot; konnte nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>The file or folder &quot;%1&quot; could not be deleted.</source>
        <translation>Die Datei oder der Ordner &quot;%1&quot; konnte nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be created.</source>
        <translation>Der Ordner &quot;%1&quot; konnte nicht erstellt werden.</translation>
    </message>
    <message>
        <source>No unique filename found for &quot;%1&quot;.</source>
        <translation>Für &quot;%1&quot; wurde kein eindeutiger Dateiname gefunden.</translation>
    </message>
    <message>
        <source>File system exception %1.</source>
        <translation>Dateisystemausnahme %1.</translation>
    </message>
    <message>
        <source>%1 %2.</source>
        <translation>%1 %2.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is too large to open.</source>
        <translation>Die Datei &quot;%1&quot; ist zu groß, um sie zu öffnen.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be checked this time and was not opened.</source>
        <translation>Die Datei &quot;%1&quot; konnte diesmal nicht geprüft werden und wurde nicht geöffnet.</translation>
    </message>
</context>
<context>
    <name>Libraries::View::Exceptions::WvfErrorHandler</name>
    <message>
        <source>The file &quot;%1&quot; is not a valid Wvf file.</source>
        <translation>Die Datei &quot;%1&quot; ist keine gültige Wvf-Datei.</translation>
    </message>
    <message>
        <source>The Wvf file &quot;%1&quot; could not be created.</source>
        <translation>Die Wvf-Datei &quot;%1&quot; konnte nicht erstellt werden.</translation>
    </message>
    <message>
        <source>The Wvf format of the file &quot;%1&quot; is not supported any more.</source>
        <translation>Das Wvf-Format der Datei &quot;%1&quot; wird nicht mehr unterstützt.</translation>
    </message>
    <message>
        <source>The Wvf file &quot;%1&quot; has version %2. Editing and other manipulations are only supported for Wvf file versions 1.0 and above.</source>
        <translation>Die Wvf-Datei &quot;%1&quot; hat die Version %2. Bearbeiten und andere Änderungen werden nur für Wvf-Dateien ab Version 1.0 unterstützt.</translation>
    </message>
    <message>
        <source>Material &quot;%1&quot; not found in file &quot;%2&quot;.</source>
        <translation>Das Material &quot;%1&quot; wurde in der Datei &quot;%2&quot; nicht gefunden.</translation>
    </message>
    <message>
        <source>No representation found for material &quot;%1&quot; in file &quot;%2&quot;.</source>
        <translation>Für das Material &quot;%1&quot; wurde in der Datei &quot;%2&quot; keine Repräsentation gefunden.</translation>
    </message>
    <message>
        <source>The material name &quot;%1&quot; already exists in the file &quot;%2&quot;.</source>
        <translation>Der Materialname &quot;%1&quot; ist in der Datei &quot;%2&quot; bereits vorhanden.</translation>
    </message>
    <message>
        <source>The material &quot;%1&quot; could not be added to the file &quot;%2&quot;.</source>
        <translation>Das Material &quot;%1&quot; konnte der Datei &quot;%2&quot; nicht hinzugefügt werden.</translation>
    </message>
    <message>
        <source>The material &quot;%1&quot; could not be renamed to &quot;%2&quot; in the file &quot;%3&quot;.</source>
        <translation>Das Material &quot;%1&quot; konnte in der Datei &quot;%3&quot; nicht in &quot;%2&quot; umbenannt werden.</translation>
    </message>
    <message>
        <source>The material &quot;%1&quot; could not be removed from the file &quot;%2&quot;.</source>
        <translation>Das Material &quot;%1&quot; konnte nicht aus der Datei &quot;%2&quot; entfernt werden.</translation>
    </message>
    <message>
        <source>Preview image for &quot;%1&quot; could not be created.</source>
        <translation>Das Vorschaubild für &quot;%1&quot; konnte nicht erstellt werden.</translation>
    </message>
    <message>
        <source>Wvf exception %1.</source>
        <translation>Wvf-Ausnahme %1.</translation>
    </message>
</context>
<context>
    <name>Libraries::View::Helpers::DesktopHelper</name>
    <message>
        <source>The file &quot;%1&quot; cannot be opened.</source>
        <translation>Die Datei „%1“ kann nicht geöffnet werden.</translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController</name>
    <message>
        <source>no object</source>
        <translation>kein Objekt</translation>
    </message>
    <message>
        <source>an index points past the vertices</source>
        <translation>ein Index verweist über die Eckpunkte hinaus</translation>
    </message>
    <message>
        <source>an index points past the texture coordinates</source>
        <translation>ein Index verweist über die Texturkoordinaten hinaus</translation>
    </message>
    <message>
        <source>an index points past the normals</source>
        <translation>ein Index verweist über die Normalen hinaus</translation>
    </message>
    <message>
        <source>a vertex is not a finite number</source>
        <translation>ein Eckpunkt ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>a normal is not a finite number</source>
        <translation>eine Normale ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>a texture coordinate is not a finite number</source>
        <translation>eine Texturkoordinate ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>its content cannot be read as an object</source>
        <translation>ihr Inhalt kann nicht als Objekt gelesen werden</translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer</name>
    <message>
        <source>Please make sure that the latest graphics drivers are installed.</source>
        <translation>Bitte stellen Sie sicher, dass die neuesten Grafiktreiber installiert sind.</translation>
    </message>
    <message>
        <source>OpenGL/GLEW initialization error: %1</source>
        <translation>OpenGL/GLEW-Initialisierungsfehler: %1</translation>
    </message>
    <message>
        <source>No OpenGL-%1-capable graphics hardware available.
Please make sure that your primary display device supports OpenGL version %1
or higher and that the latest graphics drivers are installed.</source>
        <translation>Keine OpenGL-%1-fähige Grafikhardware vorhanden.
Bitte stellen Sie sicher, dass Ihr primäres Anzeigegerät OpenGL-Version %1
oder höher unterstützt und die neuesten Grafiktreiber installiert sind.</translation>
    </message>
    <message>
        <source>Graphics hardware does not support multi-texturing.
</source>
        <translation>Die Grafikhardware unterstützt kein Multitexturing.
</translation>
    </message>
    <message>
        <source>Graphics hardware does not support depth textures.
</source>
        <translation>Die Grafikhardware unterstützt keine Tiefentexturen.
</translation>
    </message>
    <message>
        <source>Graphics hardware does not support 3D textures.
</source>
        <translation>Die Grafikhardware unterstützt keine 3D-Texturen.
</translation>
    </message>
    <message>
        <source>Graphics hardware does not support cube map textures.
</source>
        <translation>Die Grafikhardware unterstützt keine Cube-Map-Texturen.
</translation>
    </message>
    <message>
        <source>Graphics hardware does not support vertex buffer objects.
</source>
        <translation>Die Grafikhardware unterstützt keine Vertex-Buffer-Objekte.
</translation>
    </message>
    <message>
        <source>Graphics hardware does not support multi-sample textures.
</source>
        <translation>Die Grafikhardware unterstützt keine Multisample-Texturen.
</translation>
    </message>
    <message>
        <source>Graphics hardware does not support GLSL.
</source>
        <translation>Die Grafikhardware unterstützt kein GLSL.
</translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::View::Basics::ScrollableNavigationBar</name>
    <message>
        <source>Scroll buttons up</source>
        <translation>Schaltflächen nach oben blättern</translation>
    </message>
    <message>
        <source>Scroll buttons down</source>
        <translation>Schaltflächen nach unten blättern</translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::View::Scene::SceneRenderingMainView</name>
    <message>
        <source>No scene</source>
        <translation>Keine Szene</translation>
    </message>
    <message>
        <source>Loading environment objects...</source>
        <translation>Umgebungsobjekte werden geladen...</translation>
    </message>
    <message>
        <source>Loading %1</source>
        <translation>%1 wird geladen</translation>
    </message>
    <message>
        <source>Loading %1 (%2 of %3)</source>
        <translation>%1 wird geladen (%2 von %3)</translation>
    </message>
    <message>
        <source>Saving %1</source>
        <translation>%1 wird gespeichert</translation>
    </message>
    <message>
        <source>Filtering the environment for the lighting (%1 of %2)...</source>
        <translation>Umgebung wird für die Beleuchtung gefiltert (%1 von %2)...</translation>
    </message>
    <message>
        <source>Reading the filtered environment (%1 of %2)...</source>
        <translation>Gefilterte Umgebung wird gelesen (%1 von %2)...</translation>
    </message>
    <message>
        <source>Filtering the environment for the lighting...</source>
        <translation>Umgebung wird für die Beleuchtung gefiltert...</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Wird vorbereitet...</translation>
    </message>
    <message>
        <source>New Scene</source>
        <translation>Neue Szene</translation>
    </message>
    <message>
        <source>Open Scene</source>
        <translation>Szene öffnen</translation>
    </message>
    <message>
        <source>Scene Files (*%1);;All Files (*.*)</source>
        <translation>Szenendateien (*%1);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Save Scene As</source>
        <translation>Szene speichern unter</translation>
    </message>
    <message>
        <source>Scene Files (*%1)</source>
        <translation>Szenendateien (*%1)</translation>
    </message>
    <message>
        <source>Screenshot.hdr</source>
        <translation>Bildschirmfoto.hdr</translation>
    </message>
    <message>
        <source>Save Screenshot</source>
        <translation>Bildschirmfoto speichern</translation>
    </message>
    <message>
        <source>High Dynamic Range Images (*.hdr);;OpenEXR Images (*.exr);;PNG Images (*.png);;JPEG Images (*.jpg);;Bitmap Images (*.bmp)</source>
        <translation>High-Dynamic-Range-Bilder (*.hdr);;OpenEXR-Bilder (*.exr);;PNG-Bilder (*.png);;JPEG-Bilder (*.jpg);;Bitmap-Bilder (*.bmp)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>The file extension &quot;%1&quot; is not supported.</source>
        <translation>Die Dateiendung &quot;%1&quot; wird nicht unterstützt.</translation>
    </message>
</context>
<context>
    <name>Libraries::ViewerLibrary::View::Scene::SceneRenderingToolBar</name>
    <message>
        <source>Show menu</source>
        <translation>Menü anzeigen</translation>
    </message>
    <message>
        <source>Exposure:</source>
        <translation>Belichtung:</translation>
    </message>
</context>
<context>
    <name>QStyledItemDelegate</name>
    <message>
        <source>Point Light</source>
        <translation>Punktlicht</translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::AboutDialog</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>LUMERIX Vistrel</source>
        <translation>LUMERIX Vistrel</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Copyright © %1 Orvex. LUMERIX and Vistrel are trademarks of Orvex.</source>
        <comment>Legal notice; %1 is the range of years</comment>
        <translation>Copyright © %1 Orvex. LUMERIX und Vistrel sind Marken von Orvex.</translation>
    </message>
    <message>
        <source>All rights reserved</source>
        <translation>Alle Rechte vorbehalten</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::AcknowledgementsDialog</name>
    <message>
        <source>Patents and Acknowledgements</source>
        <translation>Patente und Danksagungen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::LanguageDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Select Language</source>
        <translation>Sprache auswählen</translation>
    </message>
    <message>
        <source>Available Languages:</source>
        <translation>Verfügbare Sprachen:</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neustart</translation>
    </message>
    <message>
        <source>The application must be restarted for the changes to take effect. Do you want to restart the application now?</source>
        <translation>Die Anwendung muss neu gestartet werden, damit die Änderungen wirksam werden. Möchten Sie die Anwendung jetzt neu starten?</translation>
    </message>
    <message>
        <source>The application could not be restarted. Please start it again.</source>
        <translation>Die Anwendung konnte nicht neu gestartet werden. Bitte starten Sie sie erneut.</translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Dialogs::SplashScreen</name>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Copyright © %1 Orvex. LUMERIX and Vistrel are trademarks of Orvex.</source>
        <comment>Legal notice; %1 is the range of years</comment>
        <translation>Copyright © %1 Orvex. LUMERIX und Vistrel sind Marken von Orvex.</translation>
    </message>
    <message>
        <source>All rights reserved</source>
        <translation>Alle Rechte vorbehalten</translation>
    </message>
</context>
<context>
    <name>Vistrel::View::MainWindow</name>
    <message>
        <source>LUMERIX Vistrel</source>
        <translation>LUMERIX Vistrel</translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Menus::MainMenu</name>
    <message>
        <source>Language...</source>
        <translation>Sprache...</translation>
    </message>
    <message>
        <source>Documentation...</source>
        <translation>Dokumentation...</translation>
    </message>
    <message>
        <source>Patents and Acknowledgements...</source>
        <translation>Patente und Danksagungen...</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>Vistrel::View::Program</name>
    <message>
        <source>Initializing user interface...</source>
        <translation>Benutzeroberfläche wird initialisiert...</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentListAdapter</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Point Light</source>
        <translation>Punktlicht</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsListPopupMenu</name>
    <message>
        <source>View</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsListToolBar</name>
    <message>
        <source>Show menu</source>
        <translation>Menü anzeigen</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsListView</name>
    <message>
        <source>No environments</source>
        <translation>Keine Umgebungen</translation>
    </message>
    <message>
        <source>%1 environment</source>
        <translation>%1 Umgebung</translation>
    </message>
    <message>
        <source>%1 environments</source>
        <translation>%1 Umgebungen</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Environments::EnvironmentsView</name>
    <message>
        <source>Environments</source>
        <translation>Umgebungen</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsListPopupMenu</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsListToolBar</name>
    <message>
        <source>Show menu</source>
        <translation>Menü anzeigen</translation>
    </message>
    <message>
        <source>Navigate one level up</source>
        <translation>Eine Ebene nach oben</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsListView</name>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
    <message>
        <source>No items</source>
        <translation>Keine Einträge</translation>
    </message>
    <message>
        <source>%1 item</source>
        <translation>%1 Eintrag</translation>
    </message>
    <message>
        <source>%1 items</source>
        <translation>%1 Einträge</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Materials::MaterialsView</name>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
    <message>
        <source>Materials</source>
        <translation>Materialien</translation>
    </message>
    <message>
        <source>Select Materials Folder</source>
        <translation>Materialordner auswählen</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsListPopupMenu</name>
    <message>
        <source>View</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsListToolBar</name>
    <message>
        <source>Show menu</source>
        <translation>Menü anzeigen</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsListView</name>
    <message>
        <source>No objects</source>
        <translation>Keine Objekte</translation>
    </message>
    <message>
        <source>%1 object</source>
        <translation>%1 Objekt</translation>
    </message>
    <message>
        <source>%1 objects</source>
        <translation>%1 Objekte</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Objects::ObjectsView</name>
    <message>
        <source>Objects</source>
        <translation>Objekte</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::NavigationBar</name>
    <message>
        <source>Manipulate camera</source>
        <translation>Kamera bewegen</translation>
    </message>
    <message>
        <source>Manipulate object (Ctrl)</source>
        <translation>Objekt bewegen (Strg)</translation>
    </message>
    <message>
        <source>Manipulate point light source</source>
        <translation>Punktlichtquelle bewegen</translation>
    </message>
    <message>
        <source>Roll (Left mouse button)</source>
        <translation>Rollen (linke Maustaste)</translation>
    </message>
    <message>
        <source>Turn (Shift + left mouse button)</source>
        <translation>Drehen (Umschalt + linke Maustaste)</translation>
    </message>
    <message>
        <source>Move (Right mouse button)</source>
        <translation>Verschieben (rechte Maustaste)</translation>
    </message>
    <message>
        <source>Select (Alt + left mouse button)</source>
        <translation>Auswählen (Alt + linke Maustaste)</translation>
    </message>
    <message>
        <source>Zoom (Wheel or middle mouse button)</source>
        <translation>Zoomen (Mausrad oder mittlere Maustaste)</translation>
    </message>
    <message>
        <source>Restore initial state</source>
        <translation>Ausgangszustand wiederherstellen</translation>
    </message>
    <message>
        <source>Full Screen Mode</source>
        <translation>Vollbildmodus</translation>
    </message>
    <message>
        <source>Normal Mode (ESC)</source>
        <translation>Normalmodus (Esc)</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::RenderingView</name>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::SceneMenu</name>
    <message>
        <source>Anti-Aliasing</source>
        <translation>Kantenglättung</translation>
    </message>
    <message>
        <source>Flip Texture Coordinates</source>
        <translation>Texturkoordinaten spiegeln</translation>
    </message>
    <message>
        <source>Screenshot...</source>
        <translation>Bildschirmfoto...</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::SceneRenderingView</name>
    <message>
        <source>&quot;%1&quot; is a material catalog: it holds several materials, and an object wears one. Open the catalog with a double-click in the materials list, then drag one of its materials onto the object.</source>
        <translation>„%1“ ist ein Materialkatalog: Er enthält mehrere Materialien, ein Objekt trägt aber nur eines. Öffnen Sie den Katalog mit einem Doppelklick in der Materialliste und ziehen Sie dann eines seiner Materialien auf das Objekt.</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::Rendering::SceneToolBar</name>
    <message>
        <source>Texture Scale:</source>
        <translation>Texturskalierung:</translation>
    </message>
</context>
<context>
    <name>Vistrel::Viewer::View::ViewerMainView</name>
    <message>
        <source>Show Vistrel menu</source>
        <translation>Vistrel-Menü anzeigen</translation>
    </message>
    <message>
        <source>Materials</source>
        <translation>Materialien</translation>
    </message>
    <message>
        <source>Objects</source>
        <translation>Objekte</translation>
    </message>
    <message>
        <source>Environments</source>
        <translation>Umgebungen</translation>
    </message>
</context>
</TS>
