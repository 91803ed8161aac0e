<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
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
    <name>Libraries::View::Helpers::DesktopHelper</name>
    <message>
        <source>The file &quot;%1&quot; cannot be opened.</source>
        <translation>Die Datei „%1“ kann nicht geöffnet werden.</translation>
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
</TS>
