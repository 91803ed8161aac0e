<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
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
</TS>
