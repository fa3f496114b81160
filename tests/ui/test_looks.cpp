// How the program fits the desktop: the outcome colours as drawn under a light and a dark
// palette, the colour legend and the colours page, the all-or-nothing choice of the icon sets,
// the notebook on a small screen, the stored placement pulled onto the screen, and the views'
// radio marks.

#include "core/KestrinApp.h"
#include "core/OutcomeColors.h"
#include "dialogs/ColorLegendDlg.h"
#include "dialogs/SettingsPages.h"
#include "dialogs/SettingsSheet.h"
#include "engine/CompareFlags.h"
#include "platform/Profile.h"
#include "platform/ReadableColors.h"
#include "resources/CommandTable.h"
#include "resources/Images.h"
#include "support/EventLoop.h"
#include "ui/DriveImages.h"
#include "ui/FileListModel.h"
#include "ui/KesFilesView.h"
#include "ui/MainFrm.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using engine::FileEntry;
using platform::ColorRef;
using platform::ContrastRatio;
using platform::Rgb;
using A = AppState;

// The desktop's palette for the length of a test.
class PaletteScope {
public:
    // The old palette is saved before the body replaces it. With dark false nothing is changed, so
    // the light tests run under the palette the application already has.
    explicit PaletteScope(bool dark) : saved_(QApplication::palette()) {
        if (dark) {
            // setColor without a group sets the colour for active, inactive and disabled widgets
            // alike, so an unfocused list is drawn dark too.
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(45, 45, 48));
            palette.setColor(QPalette::WindowText, QColor(225, 225, 225));
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(225, 225, 225));
            palette.setColor(QPalette::Button, QColor(50, 50, 54));
            palette.setColor(QPalette::ButtonText, QColor(225, 225, 225));
            palette.setColor(QPalette::Highlight, QColor(38, 79, 120));
            palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
            QApplication::setPalette(palette);
        }
    }
    ~PaletteScope() { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

// The size comes from the caller, and the remaining two values are the same for each entry, so
// what a row looks like depends on its flags and not on its data.
FileEntry Entry(const std::string& path, std::uint64_t size, std::uint32_t flags) {
    FileEntry entry(path, FileEntry::NameOffsetOf(path), size, 0, 116444736000000000ULL);
    entry.flags = flags;
    return entry;
}

// The colours a cell was drawn in: its background at the end away from its text, and, of the
// text's pixels, the one that stands out most from it (a glyph's solid middle).
struct DrawnCell {
    ColorRef background;
    ColorRef text;
};

DrawnCell ReadCell(const QImage& image, QRect cell, bool textAtLeft) {
    // A cell may reach past the edge of the picture, and pixels outside it have no colour to read.
    cell = cell.intersected(image.rect());
    // One pixel inside the cell's far edge. In a cell from 0 to 99 that is x = 98 when the text is
    // at the left, and x = 1 when it is at the right.
    const int x = textAtLeft ? cell.right() - 1 : cell.left() + 1;
    const ColorRef background = platform::FromQColor(image.pixelColor(x, cell.center().y()));
    // The text starts out equal to the background, with a contrast of 1. A cell without any text
    // therefore keeps that ratio and fails the readability checks, instead of passing unnoticed.
    DrawnCell drawn{background, background};
    double best = 1.0;
    // Leaves a margin of two pixels on each side, so that lines drawn at the cell's border are not
    // taken for text. For rows 0 to 19 it reads 2 to 17.
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y) {
        for (int px = cell.left() + 2; px < cell.right() - 1; ++px) {
            const ColorRef pixel = platform::FromQColor(image.pixelColor(px, y));
            const double contrast = ContrastRatio(pixel, background);
            // The softened edge of a glyph is a blend of text and background and stands out less
            // than its middle, so the highest contrast belongs to the text's real colour.
            if (contrast > best) {
                best = contrast;
                drawn.text = pixel;
            }
        }
    }
    return drawn;
}

// One row of the drawn list: the flags that give it its outcome, the column that shows the
// outcome's colours, and the two settings that hold them. The settings are pointers to members, so
// a test reads a stored colour with app.*c.text.
struct OutcomeCase {
    const char* word;
    std::uint32_t flags;
    int column;
    settings::ColorField text;
    settings::ColorField background;
};

// The order is relied upon: tests pick cells[2] for Larger and cells[4] for Attrs, and the first
// six must match the start of the legend. Identical has no flag and borrows the colours of Bytes,
// which needs HilightIdentical to be on. Moved and Name carry a second flag each, and the row must
// still be drawn as moved or as a name difference.
const OutcomeCase kOutcomes[] = {
    {"Newer", engine::CmpNewer, filelist::DateColumn, &A::ClrNewerFilesText,
     &A::ClrNewerFilesTextBk},
    {"Older", engine::CmpOlder, filelist::DateColumn, &A::ClrOlderFilesText,
     &A::ClrOlderFilesTextBk},
    {"Larger", engine::CmpLarger, filelist::SizeColumn, &A::ClrLargerFilesText,
     &A::ClrLargerFilesTextBk},
    {"Smaller", engine::CmpSmaller, filelist::SizeColumn, &A::ClrSmallerFilesText,
     &A::ClrSmallerFilesTextBk},
    {"Attrs", engine::CmpAttrs, filelist::NameColumn, &A::ClrAttrsDiffFilesText,
     &A::ClrAttrsDiffFilesTextBk},
    {"Bytes", engine::CmpBytes, filelist::SizeColumn, &A::ClrBytesDiffFilesText,
     &A::ClrBytesDiffFilesTextBk},
    {"Identical", 0, filelist::NameColumn, &A::ClrBytesDiffFilesText, &A::ClrBytesDiffFilesTextBk},
    {"Moved", engine::CmpUnique | engine::CmpMoved, filelist::NameColumn, &A::ClrMovedFilesText,
     &A::ClrMovedFilesTextBk},
    {"Name", engine::CmpName | engine::CmpAttrs, filelist::NameColumn, &A::ClrNameDiffFilesText,
     &A::ClrNameDiffFilesTextBk},
};

class OutcomeColorsTest : public testing::TestWithParam<bool> {
protected:
    OutcomeColorsTest() : palette(GetParam()) {
        // Settings saved by an earlier run would replace the defaults, so the file goes before
        // LoadSettings reads it.
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        // The defaults as a first start reads them, under this palette.
        app.LoadSettings();
        // Set after loading, which would otherwise overwrite it. Without it, identical files would
        // be drawn as plain rows and not in the colours of Bytes.
        app.HilightIdentical = 1;
        // Three characters is the length of "/l/", the start of each path that DrawList makes.
        app.LeftRootLength = 3;
    }

    // The list drawn with a large bold font, so that its glyphs have solid pixels.
    QImage DrawList() {
        // The font is set before the list is built, so that the list is made with it.
        app.FntLeftFiles.faceName = QApplication::font().family().toStdString();
        app.FntLeftFiles.height = -26;
        app.FntLeftFiles.weight = 700;
        auto* list = new CKesFilesView(app, Side::Left, &host);
        auto* layout = new QHBoxLayout(&host);
        layout->addWidget(list);
        host.resize(780, 560);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Slightly less than the 780 pixels of the host, so that the columns read below lie within
        // the view.
        list->InitialUpdate(740);
        std::vector<FileEntry> rows;
        for (const OutcomeCase& c : kOutcomes) {
            // The wide capitals in front give each name broad strokes, so that ReadCell finds
            // pixels of pure text colour.
            rows.push_back(Entry("/l/MWHIMW" + std::string(c.word), 1234567, c.flags));
        }
        list->rows().AppendRows(std::move(rows));
        // The appended rows have to be in the list before it is drawn and its cells are looked up.
        list->rows().Flush();
        // A focused list may mark its current row, which would change the colours read from that
        // cell.
        list->clearFocus();
        cells.clear();
        // Taken from the viewport and not from the whole list, because visualRect gives its
        // rectangles in the viewport's coordinates. With the header included, each cell would be
        // read too high.
        const QImage image = list->viewport()->grab().toImage();
        for (std::size_t row = 0; row < std::size(kOutcomes); ++row) {
            const int column = kOutcomes[row].column;
            const QRect cell =
                list->visualRect(list->model()->index(static_cast<int>(row), column));
            // Names stand at the left of their cell, dates and sizes at the right, so the
            // background is sampled at the opposite end. The result lands at the same index as its
            // outcome in kOutcomes.
            cells.push_back(ReadCell(image, cell, column == filelist::NameColumn));
        }
        return image;
    }

    // The order of the members matters. The palette is in place before the app and the widgets are
    // made, and on the way out the host deletes the list while the app it refers to still exists;
    // the palette goes back last.
    PaletteScope palette;
    CKestrinApp app;
    QWidget host;
    std::vector<DrawnCell> cells;
};

TEST_P(OutcomeColorsTest, DefaultColoursAreDrawnReadableInTheirOwnHue) {
    const bool dark = GetParam();
    // If the palette had not taken effect, the checks below would pass or fail for the wrong
    // reason, so the test stops here.
    ASSERT_EQ(outcome::DarkPalette(), dark);
    DrawList();
    for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
        const OutcomeCase& c = kOutcomes[i];
        const DrawnCell& drawn = cells[i];
        EXPECT_GE(ContrastRatio(drawn.text, drawn.background), platform::kReadableContrast)
            << c.word << (dark ? " in the dark palette" : " in the light palette");
        // Ties the pixels on the screen to the function that works out the colours, which shows
        // that the list really uses it.
        const outcome::ColorPair expected = outcome::Drawn(app, c.text, c.background);
        EXPECT_EQ(drawn.background, expected.background) << c.word;
        const QColor stored = platform::ToQColor(app.*c.text).toHsl();
        const QColor shown = platform::ToQColor(drawn.text).toHsl();
        // Black, white and greys have no hue, and Qt reports -1 for them, so there is nothing to
        // compare. For the rest a few degrees of difference are allowed, since a change of
        // lightness is rounded to whole colour values.
        if (stored.hslHue() >= 0 && stored.hslSaturation() > 0) {
            EXPECT_NEAR(shown.hslHue(), stored.hslHue(), 8) << c.word << ": the same hue";
        }
        if (dark) {
            EXPECT_LT(platform::RelativeLuminance(drawn.background), 0.2)
                << c.word << ": no light cell in a dark list";
        }
    }
    // The light palette keeps what already reads well; only the pure green on silver moves.
    if (!dark) {
        // The extra parentheses around the pair keep the macro from taking the comma inside the
        // braces for the start of another argument.
        EXPECT_EQ(outcome::Drawn(app, &A::ClrAttrsDiffFilesText, &A::ClrAttrsDiffFilesTextBk),
                  (outcome::ColorPair{app.ClrAttrsDiffFilesText, app.ClrAttrsDiffFilesTextBk}));
        EXPECT_EQ(outcome::Drawn(app, &A::ClrNewerFilesText, &A::ClrNewerFilesTextBk).text,
                  app.ClrNewerFilesText);
        EXPECT_NE(outcome::Drawn(app, &A::ClrLargerFilesText, &A::ClrLargerFilesTextBk).text,
                  app.ClrLargerFilesText);
    }
}

TEST_P(OutcomeColorsTest, ColoursTheUserChoseAreDrawnAsChosen) {
    // Navy on silver, chosen: one step off the defaults, unreadable in a dark list or not.
    app.ClrAttrsDiffFilesText = Rgb(0, 0, 126);
    app.ClrAttrsDiffFilesTextBk = Rgb(192, 192, 193);
    // Here just one half of the pair is chosen. The background must stay, while the text is still
    // a default and may be moved to remain readable on it.
    app.ClrLargerFilesTextBk = Rgb(255, 255, 255); // a chosen background under a default text
    DrawList();
    const DrawnCell& attrs = cells[4];
    // Readability is not asked of this pair: colours that were chosen are drawn exactly, even
    // where they are hard to read.
    EXPECT_EQ(attrs.background, app.ClrAttrsDiffFilesTextBk);
    EXPECT_EQ(outcome::Drawn(app, &A::ClrAttrsDiffFilesText, &A::ClrAttrsDiffFilesTextBk),
              (outcome::ColorPair{app.ClrAttrsDiffFilesText, app.ClrAttrsDiffFilesTextBk}));
    const DrawnCell& larger = cells[2];
    EXPECT_EQ(larger.background, app.ClrLargerFilesTextBk) << "the chosen background stays";
    EXPECT_GE(ContrastRatio(larger.text, larger.background), platform::kReadableContrast)
        << "the default text on it is made readable";
}

TEST_P(OutcomeColorsTest, LegendAndColoursPageShowTheColoursInUse) {
    // A snapshot taken while identical names are highlighted. The checks further down compare with
    // it, so the setting has to be the same again when the dialog and the page are built.
    const std::vector<outcome::LegendEntry> legend = outcome::Legend(app);
    std::vector<std::string> words;
    for (const outcome::LegendEntry& entry : legend) {
        words.push_back(entry.word);
        EXPECT_FALSE(entry.meaning.empty()) << entry.word;
        EXPECT_GE(ContrastRatio(entry.colors.text, entry.colors.background),
                  platform::kReadableContrast)
            << entry.word;
    }
    // Fixes the order as well as the words, because the indices below depend on it: 5 is Bytes, 6
    // Unique, 7 Missing, 8 Identical, 9 Moved and 10 Name.
    EXPECT_EQ(words,
              (std::vector<std::string>{"Newer", "Older", "Larger", "Smaller", "Attrs", "Bytes",
                                        "Unique", "Missing", "Identical", "Moved", "Name"}));
    // Stops at six because the two lists part there. The legend goes on with Unique and Missing,
    // which kOutcomes lacks, so Moved is at 9 in the legend but at 7 in kOutcomes.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(legend[i].colors, outcome::Drawn(app, kOutcomes[i].text, kOutcomes[i].background))
            << legend[i].word;
    }
    EXPECT_EQ(legend[8].colors, legend[5].colors) << "identical names, highlighted, in Bytes";
    EXPECT_EQ(legend[9].colors,
              outcome::Drawn(app, &A::ClrMovedFilesText, &A::ClrMovedFilesTextBk));
    EXPECT_EQ(legend[10].colors,
              outcome::Drawn(app, &A::ClrNameDiffFilesText, &A::ClrNameDiffFilesTextBk));
    // The fill for a missing file has no setting of its own here; it is worked out from the
    // background and text of unique rows, and must still differ from their background.
    EXPECT_EQ(legend[7].colors.background,
              outcome::MissingFill(legend[6].colors.background, legend[6].colors.text))
        << "the missing side as the lists fill it";
    EXPECT_NE(legend[7].colors.background, legend[6].colors.background);
    // Switched off for a single check. Legend is called again because the vector above does not
    // follow the setting.
    app.HilightIdentical = 0;
    EXPECT_EQ(outcome::Legend(app)[8].colors, legend[6].colors) << "else plain, as unique rows";
    app.HilightIdentical = 1;

    CColorLegendDlg dialog(app);
    // Fatal, since the loop below uses the same index in both lists.
    ASSERT_EQ(dialog.Samples().size(), legend.size());
    for (std::size_t i = 0; i < legend.size(); ++i) {
        const QLabel* sample = dialog.Samples()[i];
        EXPECT_EQ(sample->text().toStdString(), legend[i].word);
        EXPECT_EQ(platform::FromQColor(sample->palette().color(QPalette::Window)),
                  legend[i].colors.background);
        EXPECT_EQ(platform::FromQColor(sample->palette().color(QPalette::WindowText)),
                  legend[i].colors.text);
    }

    // The page works on a draft made from the app's settings, so the samples show the app's
    // colours without the page touching the app itself.
    SettingsDraft draft(app);
    CFilesColorsPage page(draft, SettingsChoosers{});
    // Pairs of a control's number on the page and an index in the legend. The first six run in
    // step; the last jumps to 9 because Unique, Missing and Identical are not among the samples
    // checked here.
    const std::pair<int, std::size_t> samples[] = {{8690, 0}, {8691, 1}, {8692, 2}, {8693, 3},
                                                   {8694, 4}, {8695, 5}, {8696, 9}};
    for (const auto& [control, i] : samples) {
        const QPalette shown = page.Sample(control)->palette();
        EXPECT_EQ(platform::FromQColor(shown.color(QPalette::WindowText)), legend[i].colors.text)
            << legend[i].word;
        EXPECT_EQ(platform::FromQColor(shown.color(QPalette::Window)), legend[i].colors.background)
            << legend[i].word;
    }
}

// Runs each test of the suite twice, with false for the light palette and true for the dark one.
// The function turns the value into a readable ending for the test's name.
INSTANTIATE_TEST_SUITE_P(Palettes, OutcomeColorsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

// An icon theme in a folder of its own, with a solid square for each name given.
class TestIconTheme {
public:
    // Saves the current search paths and theme name first, then writes the theme and switches to
    // it. The order counts: the files have to be complete before Qt is told to look for them.
    TestIconTheme(const QString& name, const QStringList& icons, QColor color)
        : savedPaths_(QIcon::themeSearchPaths()), savedName_(QIcon::themeName()) {
        const QString folder = dir_.filePath(name + "/16x16/apps");
        QDir().mkpath(folder);
        QFile index(dir_.filePath(name + "/index.theme"));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        // Qt takes a folder for a theme by its index.theme. The entry under Directories must be
        // the same relative path as the folder the pictures are saved in, and the size must be
        // that of the squares.
        index.write("[Icon Theme]\nName=" + name.toUtf8() +
                    "\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
        // Closing writes the text out, so it is on disk when the theme is read.
        index.close();
        QImage square(16, 16, QImage::Format_ARGB32);
        square.fill(color);
        for (const QString& icon : icons) {
            EXPECT_TRUE(square.save(folder + "/" + icon + ".png"));
        }
        // Replaces the search paths instead of adding to them. With the old ones still there, an
        // installed theme could supply an image that the test left out.
        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setThemeName(name);
    }
    // Qt is pointed away from the temporary folder first; the folder itself is removed afterwards,
    // when the members are destroyed.
    ~TestIconTheme() {
        QIcon::setThemeSearchPaths(savedPaths_);
        QIcon::setThemeName(savedName_);
    }

private:
    QTemporaryDir dir_;
    QStringList savedPaths_;
    QString savedName_;
};

// The squares are solid, so one pixel in the middle tells whether an icon comes from the test's
// theme. An icon without a picture gives an invalid colour, which equals no theme colour.
QColor CentreOf(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

TEST(IconSets, EveryButtonAndTreeImageHasItsOwnDistinctPicture) {
    // Shared by the buttons and the tree images, so a picture used in both places is also
    // reported.
    std::set<QByteArray> seen;
    const auto distinct = [&seen](const QImage& image, const std::string& what) {
        EXPECT_FALSE(image.isNull()) << what;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Counts the pixels that are more than half opaque. At 16 by 16 there are 256, and
                // 256 / 10 gives 25, so at least 26 must be inked for the picture to count as
                // drawn.
                inked += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, image.width() * image.height() / 10) << what << " draws something";
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()),
                               static_cast<qsizetype>(image.sizeInBytes()));
        // Compares the raw pixels, so two pictures clash only when they are the same throughout.
        // insert() reports false when the bytes are already in the set.
        EXPECT_TRUE(seen.insert(bytes).second) << what << " looks like another image";
    };
    int buttons = 0;
    for (int id : res::ToolbarButtons()) {
        // A zero in the list stands for no button and has no picture, so it is left out of the
        // count.
        if (id != 0) {
            ++buttons;
            // Fatal, because the name is used to build a path on the next line.
            ASSERT_NE(res::ToolbarIconName(id), nullptr) << id;
            EXPECT_TRUE(res::HasOwnIcon(QStringLiteral("toolbar/") + res::ToolbarIconName(id)));
            distinct(res::DrawToolbarImage(id, 16), "button " + std::to_string(id));
            EXPECT_EQ(res::DrawToolbarImage(id, 32).size(), QSize(32, 32));
        }
    }
    // With the count of buttons this shows that the list of names, from which the theme test
    // builds its icons, covers as many images as the toolbar shows.
    EXPECT_EQ(res::ToolbarIconNames().size(), buttons);
    for (int i = 0; i < kTreeImageCount; ++i) {
        distinct(DrawTreeImage(static_cast<TreeImage>(i), 16), TreeImageName(TreeImage(i)));
    }
    // Either no picture or an empty one will do. The null check comes first, so that no pixel is
    // read from an image that has none.
    EXPECT_TRUE(res::DrawToolbarImage(8034, 16).isNull() ||
                res::DrawToolbarImage(8034, 16).pixelColor(8, 8).alpha() == 0)
        << "a command without a button has no picture";
}

TEST(IconSets, AThemeWithEveryImageGivesTheWholeSetElseOursDoes) {
    const QColor themed(200, 0, 200);
    // The toolbar's and the tree's names together, so that one theme can serve both sets.
    QStringList everything = res::ToolbarIconNames() + TreeImageNames();
    for (const bool complete : {true, false}) {
        QStringList icons = everything;
        if (!complete) {
            // Two names are taken out so that the toolbar and the tree each lack an image. Each
            // set is judged as a whole, and one gap must turn it back to the program's own
            // pictures.
            icons.removeAll(QStringLiteral("edit-copy"));
            icons.removeAll(QStringLiteral("media-optical"));
        }
        // Lives for one pass of the loop, so the icon settings are restored before the next theme
        // is made.
        TestIconTheme theme(complete ? QStringLiteral("AllThere") : QStringLiteral("OneMissing"),
                            icons, themed);
        const res::IconSet expected = complete ? res::IconSet::Theme : res::IconSet::Ours;
        EXPECT_EQ(res::ToolbarIconSet(), expected) << complete;
        EXPECT_EQ(TreeIconSet(), expected) << complete;

        CKestrinApp app;
        // Built while the theme is in force, so the toolbar's icons are chosen under it.
        CMainFrame frame(app);
        for (QAction* action : frame.ToolBar()->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            // The theme's solid squares, or none of them at all.
            EXPECT_EQ(CentreOf(action->icon()) == themed, complete) << action->text().toStdString();
        }
        // The same demand on the tree: with the full theme each image is the solid square, and
        // with a gap not one is, so the two styles are never mixed.
        for (int i = 0; i < kTreeImageCount; ++i) {
            EXPECT_EQ(CentreOf(TreeIcon(static_cast<TreeImage>(i))) == themed, complete)
                << TreeImageName(static_cast<TreeImage>(i));
        }
    }
}

TEST(SettingsNotebook, FitsASmallScreenAndShowsEveryTabOnALargeOne) {
    CKestrinApp app;
    CSettingsSheet sheet(app, SettingsEffects{});
    sheet.FitTabsTo(1024);
    // All three widths are checked, because a sheet that has the right size now could still grow
    // past the screen if its layout asked for more or refused to be so narrow.
    EXPECT_LE(sheet.width(), 1024);
    EXPECT_LE(sheet.minimumSizeHint().width(), 1024);
    EXPECT_LE(sheet.sizeHint().width(), 1024);
    // The same sheet is fitted again, so what was done for the small screen has to be undone when
    // there is room.
    sheet.FitTabsTo(4000);
    EXPECT_FALSE(sheet.Tabs()->usesScrollButtons()) << "room for the whole tab row";
    EXPECT_GE(sheet.width(), sheet.Tabs()->tabBar()->sizeHint().width());
    EXPECT_EQ(sheet.Tabs()->elideMode(), Qt::ElideNone) << "tab texts are never cut";
}

TEST(StoredPlacement, IsPulledWhollyOntoTheScreen) {
    // The expected values are worked out from the real screen, so the test does not depend on one
    // resolution. The unchanged case does need a screen whose free area takes in the rectangle
    // from 10, 20 to 309, 219.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = area.width();
    const int h = area.height();
    struct Case {
        const char* what;
        QRect stored;
        QRect expected;
    };
    // A QRect's right() is its last column, hence the + 1. On an area from 0 to 1919, the second
    // case is stored at 1919 + 500 = 2419 and must move to 1919 + 1 - 600 = 1320, so that its last
    // column is 1919. Sizes shrink only where they exceed the area: the last case loses width and
    // moves left, but keeps its top and height.
    const Case cases[] = {
        {"fits: unchanged", QRect(10, 20, 300, 200), QRect(10, 20, 300, 200)},
        {"beyond the right edge", QRect(area.right() + 500, 40, 600, 400),
         QRect(area.right() + 1 - 600, 40, 600, 400)},
        {"above and left of the screen", QRect(-900, -50, 300, 200),
         QRect(area.left(), area.top(), 300, 200)},
        {"stored at twice the scale", QRect(100, 100, 2 * w, 2 * h), area},
        {"wider only", QRect(50, 10, w + 300, 100), QRect(area.left(), 10, w, 100)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMainFrame::PulledOntoScreen(c.stored, nullptr), c.expected) << c.what;
    }
}

TEST(ViewsMenu, TheCurrentViewHasARadioMarkAndStandsInTheTitle) {
    CKestrinApp app;
    app.ExeName = "KESTRIN";
    // Set before the frame is made; UpdateCommandStates then carries it over to the check marks
    // and the title.
    app.FilterMode = 6019;
    CMainFrame frame(app);
    frame.UpdateCommandStates();
    std::vector<int> checked;
    // The views have consecutive numbers, 6016 to 6021, so the loop visits all six.
    for (int view = 6016; view <= 6021; ++view) {
        QAction* action = frame.CommandAction(view);
        ASSERT_NE(action, nullptr);
        ASSERT_NE(action->actionGroup(), nullptr) << view;
        // Qt draws a checkable action of an exclusive group with a radio mark instead of a tick,
        // and the group also keeps two views from being checked together.
        EXPECT_TRUE(action->actionGroup()->isExclusive()) << view << " is drawn as a radio item";
        EXPECT_FALSE(action->isIconVisibleInMenu()) << view << ": a mark, not an icon's frame";
        if (action->isChecked()) {
            checked.push_back(view);
        }
    }
    // The whole list is compared, so both a second checked view and none at all would fail. 6019
    // is the view the title calls Unique.
    EXPECT_EQ(checked, std::vector<int>{6019});
    EXPECT_TRUE(frame.windowTitle().startsWith("KESTRIN (view=Unique,"))
        << frame.windowTitle().toStdString();
}

TEST(ColorLegend, IsAHelpMenuCommand) {
    const res::CommandRow* row = res::FindCommand(res::cmd::ColorLegend);
    // Fatal, since the row is read right below and an unknown command has none.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->menuPath, "&Help");
    EXPECT_EQ(row->text, "Colour &Legend...");
    CKestrinApp app;
    CMainFrame frame(app);
    ASSERT_TRUE(frame.Execute(res::cmd::ColorLegend));
    // Execute has returned and the dialog is still there, so it is not modal. It must be a child
    // of the frame for findChild to see it.
    auto* legend = frame.findChild<CColorLegendDlg*>();
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    EXPECT_EQ(legend->Samples().size(), outcome::Legend(app).size());
    // Choosing the command again while the legend is open must still succeed, but without making a
    // second dialog.
    ASSERT_TRUE(frame.Execute(res::cmd::ColorLegend));
    EXPECT_EQ(frame.findChildren<CColorLegendDlg*>().size(), 1) << "one legend at a time";
    legend->close();
}

} // namespace

namespace {

// The legend's picture for the documentation, made only when KESTRIN_DIALOG_SCREENSHOTS names
// a folder (docs/make_dialog_screenshots.sh sets it).
TEST(DialogScreenshots, ColourLegend) {
    const QString folder = QString::fromLocal8Bit(qgetenv("KESTRIN_DIALOG_SCREENSHOTS"));
    // Empty both when the variable is not set and when it is set to nothing, so a normal run skips
    // the test and writes no file.
    if (folder.isEmpty()) {
        GTEST_SKIP() << "KESTRIN_DIALOG_SCREENSHOTS is not set";
    }
    CKestrinApp app;
    // Reads the stored settings first, since the legend takes its colours from the app when it is
    // built.
    app.LoadSettings();
    CColorLegendDlg legend(app);
    legend.show();
    legend.adjustSize();
    // Showing and resizing only queue the layout and paint work, and that work may queue more. A
    // few rounds let it settle before the picture is taken.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    const QString path = QDir(folder).filePath(QStringLiteral("legend.png"));
    // Saving does not create the folder, so a path that does not exist fails here and the message
    // names it.
    EXPECT_TRUE(legend.grab().save(path)) << path.toStdString();
}

} // namespace
