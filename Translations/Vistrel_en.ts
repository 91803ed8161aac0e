<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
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
</TS>
