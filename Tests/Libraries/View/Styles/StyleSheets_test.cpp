// The embedded style bundles and the style sheet helpers: every image the
// sheets and the 3D view name is there, sheets load, append and combine in
// order, a missing file is named in one message, and the common sheet's
// rules reach a widget.
#include <Libraries/View/Helpers/StyleSheets.h>
#include <Libraries/View/Styles/StyleResources.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using namespace Libraries::View;

const QString kCommon = ":/Libraries/View/Styles/Common/CommonStylesheet.qss";

// One embedded image folder and the base names expected in it. The test joins folder, name and
// ".png" without a separator, so the folder must end in a slash.
struct Bundle {
    const char* folder;
    const char* names;   // blank-separated
    // Cross-checks the list itself: adjacent string literals are joined as they stand, so a line
    // that lost its trailing blank would fuse two names into one and the split would yield one
    // name fewer.
    int count;
};

// The names the sheets and the code refer to.
const Bundle kBundles[] = {
    {":/Libraries/View/Styles/Common/Images/",
     "CheckBox CheckBoxChecked CheckBoxCheckedDisabled CheckBoxCheckedHover CheckBoxDisabled CheckBoxHover "
     "Close-icon-13x13 ComboBoxArrow ComboBoxArrowDisabled DateEditArrow DateEditArrowHover DateEditArrowPressed "
     "EditBox Header HeaderArrowDown HeaderArrowUp HeaderHover HorizontalDivider ListView ListViewCheckBox "
     "ListViewCheckBoxChecked LoggingDefault LoggingError LoggingWarning MenuButton PushButton PushButtonDisabled "
     "PushButtonHover PushButtonPressed RadioButton RadioButtonChecked RadioButtonCheckedDisabled "
     "RadioButtonCheckedHover RadioButtonDisabled RadioButtonHover ReadOnlyEditBox SliderBackground "
     "SliderBackgroundDisabled SliderBackgroundHover SliderBorder SliderBorderDisabled SliderBorderHover "
     "SliderHandle SliderHandleDisabled SliderHandleHover SpinArrowDown SpinArrowDownDisabled SpinArrowDownHover "
     "SpinArrowDownPressed SpinArrowLeft SpinArrowLeftDisabled SpinArrowLeftHover SpinArrowLeftPressed "
     "SpinArrowRight SpinArrowRightDisabled SpinArrowRightHover SpinArrowRightPressed SpinArrowUp "
     "SpinArrowUpDisabled SpinArrowUpHover SpinArrowUpPressed SpinBackgroundRound StateCurrent StateFailed "
     "StateNone StatePassed StateResumed StateSuspended StateWarning ToolBarArrowDown ToolBarArrowRight "
     "ToolBarArrowRightDisabled ToolBoxArrowDown ToolBoxArrowRight TreeArrowDown TreeArrowDownDisabled "
     "TreeArrowDownHover TreeArrowRight TreeArrowRightDisabled TreeArrowRightHover TreeViewCheckBox "
     "TreeViewCheckBoxChecked TreeViewCheckBoxCheckedDisabled TreeViewCheckBoxCheckedHover "
     "TreeViewCheckBoxDisabled TreeViewCheckBoxHover TreeViewCheckBoxIndeterminate "
     "TreeViewCheckBoxIndeterminateHover VerticalDivider",
     89},
    {":/Libraries/View/Images/Cursors/",
     "MoveCursor MoveObjectCursor MovePointLightCursor RollCursor RollObjectCursor RollPointLightCursor "
     "RotateCursorBottom RotateCursorBottomLeft RotateCursorBottomRight RotateCursorLeft RotateCursorRight "
     "RotateCursorTop RotateCursorTopLeft RotateCursorTopRight SetCenterCursor TurnCursor TurnObjectCursor "
     "TurnPointLightCursor ZoomCursor",
     19},
    {":/Libraries/View/Styles/ThumbnailLists/Images/",
     "BackButton BackButtonDisabled CheckerboardBackgroundButton DarkBackgroundButtonDark "
     "DarkBackgroundButtonLight ForwardButton ForwardButtonDisabled LargeThumbnailsDark LargeThumbnailsLight "
     "LightBackgroundButton ListViewLight PathSeparatorDark PathSeparatorLight SmallThumbnailsDark "
     "SmallThumbnailsLight UpButton UpButtonDisabled",
     17},
    {":/Libraries/View/Styles/NavigationButtons/Images/",
     "CameraButton CameraButtonChecked CropButton CropButtonChecked DragButton DragButtonChecked FullScreenButton "
     "FullScreenButtonChecked HomeButton HomeButtonPressed MoveButton MoveButtonChecked ObjectButton "
     "ObjectButtonChecked PointLightButton PointLightButtonChecked PointLightButtonDisabled RollButton "
     "RollButtonChecked ScrollDownNavigationButton ScrollDownNavigationButtonDisabled "
     "ScrollDownNavigationButtonPressed ScrollUpNavigationButton ScrollUpNavigationButtonDisabled "
     "ScrollUpNavigationButtonPressed SelectButton SelectButtonChecked SetCenterButton SetCenterButtonChecked "
     "SpotLightButton SpotLightButtonChecked SpotLightButtonDisabled StraightenHorizontallyButton "
     "StraightenHorizontallyButtonChecked StraightenVerticallyButton StraightenVerticallyButtonChecked TileButton "
     "TileButtonChecked TurnButton TurnButtonChecked ZoomButton ZoomButtonChecked",
     42},
};

// Registers the four resource bundles before each test and offers a temporary folder for sheets
// written on the fly. The resources belong to the process rather than to the fixture, so a test
// that removes a bundle affects later tests unless it is registered again.
class StyleSheetsTest : public ::testing::Test {
protected:
    // Runs for each test, so when several tests share a process the init functions are called
    // repeatedly; they have to tolerate that. The closing assertion is fatal, which makes
    // GoogleTest skip the test body when there is no folder to write to.
    void SetUp() override
    {
        viewtest::ensureApplication();
        initCommonStyleResources();
        initCursorResources();
        initThumbnailListStyleResources();
        initNavigationButtonStyleResources();
        ASSERT_TRUE(scratch.isValid());
    }

    // Writes the bytes unchanged into the scratch folder and returns the full path. The QFile is
    // closed by its destructor on return, which flushes the data, so the caller can read the sheet
    // at once. The check is an EXPECT because GoogleTest's ASSERT macros need a function returning
    // void.
    QString writeSheet(const QString& name, const QByteArray& text)
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Deletes the folder with its sheets when the fixture is destroyed, so the same file names can
    // be used in several tests.
    QTemporaryDir scratch;
};

} // namespace

TEST_F(StyleSheetsTest, EveryListedImageIsEmbeddedAndDrawn)
{
    for (const Bundle& bundle : kBundles) {
        // Skipping empty parts keeps a doubled blank from counting as a name.
        const QStringList names = QString(bundle.names).split(' ', Qt::SkipEmptyParts);
        EXPECT_EQ(names.size(), bundle.count) << bundle.folder;
        // Only the cursor folder has a fixed image size to check; the other bundles hold images of
        // various uses.
        const bool cursors = QString(bundle.folder).contains("Cursors");
        for (const QString& name : names) {
            const QImage image(bundle.folder + name + ".png");
            // QImage is null when the file is absent or cannot be decoded, so this covers both.
            // Being fatal, it ends the whole test at the first such image; the checks after it
            // merely record a failure and go on.
            ASSERT_FALSE(image.isNull()) << bundle.folder << name.toStdString();
            if (cursors) {
                EXPECT_EQ(image.size(), QSize(32, 32)) << name.toStdString();
            }
            // A drawing, not an empty canvas.
            EXPECT_GT(viewtest::colourCount(image), 1) << name.toStdString();
        }
    }
}

TEST_F(StyleSheetsTest, EveryImageTheSheetsNameIsEmbedded)
{
    const QStringList sheets = {kCommon, ":/Libraries/View/Styles/ThumbnailLists/ThumbnailListStylesheet.qss",
                                ":/Libraries/View/Styles/NavigationButtons/NavigationButtonStylesheet.qss"};
    // The group captures everything between the parentheses. A path written in quotes would be
    // captured with them and then fail the existence check, so the sheets have to name their
    // images unquoted.
    const QRegularExpression url("url\\(([^)]+)\\)");
    int urls = 0;
    for (const QString& sheet : sheets) {
        QFile file(sheet);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sheet.toStdString();
        const QString text = QString::fromLocal8Bit(file.readAll());
        // Each pass consumes one match through next() and the loop header counts it, so the total
        // runs on over all three sheets. An image named twice counts twice.
        for (auto match = url.globalMatch(text); match.hasNext(); ++urls) {
            const QString path = match.next().captured(1);
            EXPECT_TRUE(QFile::exists(path)) << sheet.toStdString() << " names " << path.toStdString();
        }
    }
    // Keeps the test from passing emptily: were the expression to match nothing, no path would
    // have been checked above.
    EXPECT_GT(urls, 100);
}

TEST_F(StyleSheetsTest, RegisteringTwiceKeepsOneBundle)
{
    // SetUp has registered the bundle already, so these are the second and third registrations. If
    // they piled up, the single clean-up below would leave the sheet reachable.
    initCommonStyleResources();
    initCommonStyleResources();
    EXPECT_TRUE(QFile::exists(kCommon));
    // Present once: one clean-up removes it, one registration brings it back.
    cleanupCommonStyleResources();
    EXPECT_FALSE(QFile::exists(kCommon));
    // Registration has to work again after a clean-up, so whatever keeps repeated calls from
    // adding up must be reset by the clean-up.
    initCommonStyleResources();
    EXPECT_TRUE(QFile::exists(kCommon));
}

TEST_F(StyleSheetsTest, SheetsLoadAppendAndCombineInOrder)
{
    const QString first = writeSheet("first.qss", "QLabel { color: red; }\n");
    const QString second = writeSheet("second.qss", "QLabel { color: blue; }\n");
    QWidget widget;
    // The helpers report errors in a message box. Running them in here keeps an unexpected box
    // from blocking the test, and its text would then show up in the list checked at the end.
    QStringList boxes = viewtest::closingMessageBoxes([&] {
        Helpers::loadStyleSheet(&widget, first);
        EXPECT_EQ(widget.styleSheet(), "QLabel { color: red; }\n");
        Helpers::appendStyleSheet(&widget, second);
        // The same file a second time: appending does not filter out a sheet that is already
        // there, so the blue rule appears twice.
        Helpers::appendStyleSheet(&widget, second);
        EXPECT_EQ(widget.styleSheet(),
                  "QLabel { color: red; }\nQLabel { color: blue; }\nQLabel { color: blue; }\n");
        // Replaces the three rules gathered so far instead of adding to them. The files are
        // swapped on purpose: blue before red shows that the argument order decides, which matters
        // because a later rule of equal specificity wins.
        Helpers::loadStyleSheets(&widget, second, first);
        EXPECT_EQ(widget.styleSheet(), "QLabel { color: blue; }\nQLabel { color: red; }\n");
    });
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(StyleSheetsTest, MissingFileIsNamedOnceAndChangesNothing)
{
    const QString present = writeSheet("present.qss", "QLabel { color: red; }\n");
    const QString missing = scratch.filePath("missing.qss");
    const QString before = "QWidget { color: green; }";
    // One way of calling a helper with a file that does not exist: a label for failure output, the
    // call, and the path its message must name.
    struct Case {
        const char* what;
        std::function<void(QWidget*)> call;
        QString named;
    };
    // In the "specific missing" case the first file is readable, yet the widget must keep its old
    // sheet. So loadStyleSheets may not apply the common part before it knows that the specific
    // one can be read.
    const Case cases[] = {
        {"common missing", [&](QWidget* w) { Helpers::loadStyleSheets(w, missing, present); }, missing},
        {"specific missing", [&](QWidget* w) { Helpers::loadStyleSheets(w, present, missing); }, missing},
        {"load", [&](QWidget* w) { Helpers::loadStyleSheet(w, missing); }, missing},
        {"append", [&](QWidget* w) { Helpers::appendStyleSheet(w, missing); }, missing},
    };
    for (const Case& c : cases) {
        QWidget widget;
        // A sheet that is not empty lets the last check tell "left alone" from "cleared".
        widget.setStyleSheet(before);
        const QStringList boxes = viewtest::closingMessageBoxes([&] { c.call(&widget); });
        ASSERT_EQ(boxes.size(), 1) << c.what;
        EXPECT_EQ(boxes.front(), QString("Unable to open style sheet '%1'").arg(c.named)) << c.what;
        EXPECT_EQ(widget.styleSheet(), before) << c.what;
    }
    // With both missing only the common file is named: the specific one is
    // not tried.
    QWidget widget;
    const QStringList boxes = viewtest::closingMessageBoxes(
        [&] { Helpers::loadStyleSheets(&widget, missing, scratch.filePath("other.qss")); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains("missing.qss"));
}

TEST_F(StyleSheetsTest, TitleLabelIsBoldOnItsGreyOnceTheCommonSheetIsApplied)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel("Title", &window);
    // Set before the sheet is applied, because Qt does not re-evaluate property selectors by
    // itself when a property changes later.
    title->setProperty("style", "titleLabel");
    auto* plain = new QLabel("Plain", &window);
    layout->addWidget(title);
    layout->addWidget(plain);
    const QStringList boxes =
        viewtest::closingMessageBoxes([&] { Helpers::loadStyleSheet(&window, kCommon); });
    ASSERT_TRUE(boxes.isEmpty());
    window.resize(200, 80);
    // The window is never shown, so polishing, the step in which a sheet's fonts and colours reach
    // a widget, is requested explicitly before they are read.
    window.ensurePolished();
    title->ensurePolished();
    plain->ensurePolished();
    EXPECT_TRUE(title->font().bold());
    EXPECT_FALSE(plain->font().bold());
    const QImage shot = window.grab().toImage();
    viewtest::saveScreenshot(shot, "StyleSheets_titleLabel.png");
    // Grabbed by itself so that pixel coordinates count from the label's own corner, wherever the
    // layout has put it.
    const QImage titleShot = title->grab().toImage();
    // The padding corner of the title, and the window's own background.
    EXPECT_EQ(QColor(titleShot.pixel(1, 1)), QColor(100, 100, 100));
    // In a shot 80 pixels high this is column 1, row 78: the layout's margin, clear of both
    // labels.
    EXPECT_EQ(QColor(shot.pixel(1, shot.height() - 2)), QColor(80, 80, 80));
    // White text on it.
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
}
