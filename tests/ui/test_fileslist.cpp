// The file lists on their own: cell texts, the row colours, marks by mouse and by worker
// requests under the marking rules, header clicks, scrolling in step, and a worker's fill.

#include "core/KestrinApp.h"
#include "core/OutcomeColors.h"
#include "engine/CompareFlags.h"
#include "platform/Profile.h"
#include "state/UserMessages.h"
#include "support/EventLoop.h"
#include "ui/FileListModel.h"
#include "ui/FileRowDelegate.h"
#include "ui/KesFilesView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLocale>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <any>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

using engine::FileEntry;
using engine::StateChange;
namespace attr = platform::attr;
namespace rowstate = engine::rowstate;

using testsupport::ProcessEventsUntil;

// The constructor takes no compare flags, so they are set on the finished entry. The name offset
// is worked out from the path, and a time left out stays 0, which suits tests that do not look at
// the date column.
FileEntry Entry(const std::string& path, std::uint64_t size, std::uint32_t attributes,
                std::uint32_t flags = 0, platform::FileTime time = 0) {
    FileEntry entry(path, FileEntry::NameOffsetOf(path), size, attributes, time);
    entry.flags = flags;
    return entry;
}

// 2006-01-02 15:04:05 UTC.
constexpr platform::FileTime kTime = 116444736000000000ULL + 1136214245ULL * 10000000ULL;

// American English in UTC, so that the texts do not depend on the machine.
class PinnedLocale {
public:
    // The default locale has to be copied before setDefault replaces it, or the destructor would
    // have nothing to go back to.
    PinnedLocale() : previous_(QLocale()) {
        const char* tz = std::getenv("TZ");
        // The text getenv points to may change or vanish with the setenv below, so it is copied
        // into a string at once. A null pointer becomes nullopt, which keeps "not set" apart from
        // "set to an empty text".
        previousTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // The C library reads TZ into its own state. Without this call a local-time conversion
        // such as localtime_r may go on using the zone it read earlier.
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Undoes the constructor, so that tests run later in the same process see the machine's own
    // locale and zone again. A variable that was absent is removed, not set empty, since the two
    // can mean different zones. The closing tzset makes the restored value take effect.
    ~PinnedLocale() {
        QLocale::setDefault(previous_);
        if (previousTz_) {
            setenv("TZ", previousTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    QLocale previous_;
    // Empty when TZ was not set at all; the destructor chooses between setenv and unsetenv by
    // this.
    std::optional<std::string> previousTz_;
};

// Each row of the table is one call of CellText. Columns 0, 1 and 2 are name, size and date, and
// any other column yields an empty text. The name cases fix the order of the marks: [D] first,
// then [L], then the attribute letters in braces, where the archive letter appears only if the
// caller asks for it.
TEST(FileListTexts, CellsOfOneEntry) {
    // Must live until the loop ends: both the digit grouping in "1,234,567" and the hour in
    // "3:04:05 PM" depend on it.
    PinnedLocale locale;
    struct Case {
        const char* what;
        FileEntry entry;
        int column;
        bool indicateArchived;
        std::string text;
    };
    const Case cases[] = {
        {"plain file", Entry("/root/a.txt", 5, attr::Normal), 0, false, "a.txt"},
        {"hidden read-only directory", Entry("/root/sub/old", 0, attr::Directory | 0x03), 0, false,
         "sub/old[D]{hr}"},
        {"linked folder", Entry("/root/lnk", 0, attr::Directory | attr::SymbolicLink), 0, false,
         "lnk[D][L]"},
        {"read-only file below a linked folder",
         Entry("/root/lnk/deep", 1, attr::Archive | attr::ReadOnly | engine::kBelowLinkAttribute),
         0, false, "lnk/deep[L]{r}"},
        {"archived, not indicated", Entry("/root/a", 1, attr::Archive), 0, false, "a"},
        {"archived, indicated", Entry("/root/a", 1, attr::Archive), 0, true, "a{a}"},
        {"every mark in order", Entry("/root/a", 1, attr::Archive | 0x07), 0, true, "a{ahrs}"},
        {"system file, archive not indicated", Entry("/root/a", 1, attr::Archive | 0x04), 0, false,
         "a{s}"},
        {"size grouped", Entry("/root/a", 1234567, attr::Archive), 1, false, "1,234,567"},
        {"directory size", Entry("/root/d", 4096, attr::Directory), 1, false, "4,096"},
        {"date and time with seconds", Entry("/root/a", 1, 0, 0, kTime), 2, false,
         "1/2/06 3:04:05 PM"},
        {"no fourth column", Entry("/root/a", 1, 0), 3, false, ""},
        {"blank entry, name", FileEntry(), 0, true, ""},
        {"blank entry, size", FileEntry(), 1, true, ""},
        {"blank entry, date", FileEntry(), 2, true, ""},
    };
    for (const Case& c : cases) {
        // 6 is the length of "/root/", the part of the path that is left out, so "/root/sub/old"
        // is shown from "sub/old" on. The case's name is printed on a failure, because the loop
        // gives every case the same source line.
        EXPECT_EQ(filelist::CellText(c.entry, c.column, 6, c.indicateArchived), c.text) << c.what;
    }
}

// With ten units per character the dots alone take 30. "abcdef" needs 60, so 60 shows it whole. At
// 59, "abc..." would need 60 and "ab..." takes 50, which still fits at 50 but not at 49, where
// "a..." with 40 is left. At width 0 even that is too wide, yet one character is kept. An empty
// text is never reported as shortened.
TEST(FileListTexts, ShortenedTextsKeepOneCharacterAndEndInDots) {
    // A made-up measure in place of real font metrics, so that the widths in the table hold on any
    // machine. It counts UTF-16 code units, as QString::size does.
    const auto tenEach = [](const QString& text) { return static_cast<int>(text.size()) * 10; };
    struct Case {
        const char* text;
        int width;
        const char* shown;
        bool shortened;
    };
    const Case cases[] = {
        {"abcdef", 60, "abcdef", false}, {"abcdef", 59, "ab...", true},
        {"abcdef", 50, "ab...", true},   {"abcdef", 49, "a...", true},
        {"abcdef", 0, "a...", true},     {"", 0, "", false},
    };
    for (const Case& c : cases) {
        const filelist::Shortened result = filelist::ShortenToFit(c.text, c.width, tenEach);
        EXPECT_EQ(result.text, QString(c.shown)) << c.text << " in " << c.width;
        EXPECT_EQ(result.shortened, c.shortened) << c.text << " in " << c.width;
    }
    // A character made of two code units is never split.
    const QString wide = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80xyz");
    // Both leading characters take two code units each, so the one character that must be kept is
    // left(2). Cutting after a single unit would leave half a surrogate pair.
    EXPECT_EQ(filelist::ShortenToFit(wide, 0, tenEach).text, wide.left(2) + "...");
}

// A window on the test thread that counts the refresh requests posted to it.
class FrameStandIn {
public:
    // The handler captures this and writes to the counters. They are declared before handle_, and
    // so is owner_, so all of them are built by the time the window is registered. Moving handle_
    // up would let a message reach members that do not exist yet.
    FrameStandIn()
        : handle_(platform::RegisterWindow(&owner_, [this](const platform::Message& message) {
              if (message.id == UWM_REFRESH) {
                  ++refreshes;
              }
              // The pointer form of any_cast gives null when the payload holds another type, so
              // messages without a string pass through here without an exception.
              if (const auto* text = std::any_cast<std::string>(&message.payload);
                  text != nullptr && message.id == UWM_STATUS_TEXT) {
                  statusTexts.push_back(*text);
              }
              return std::intptr_t{0};
          })) {}
    // Unregisters in the destructor's body, while the members the handler writes to are still
    // alive.
    ~FrameStandIn() { platform::UnregisterWindow(handle_); }
    platform::WindowHandle handle() const { return handle_; }
    int refreshes = 0;
    std::vector<std::string> statusTexts;

private:
    QObject owner_;
    platform::WindowHandle handle_;
};

class FilesListTest : public testing::Test {
protected:
    void SetUp() override {
        app.MainWnd = frame.handle();
        // 3 is the length of "/l/" and of "/r/", the roots used in these tests, so "/l/a" is shown
        // as "a".
        app.LeftRootLength = 3;
        app.RightRootLength = 3;
        // The host is the parent and deletes both lists; left and right only point to them.
        left = new CKesFilesView(app, Side::Left, &host);
        right = new CKesFilesView(app, Side::Right, &host);
        auto* layout = new QHBoxLayout(&host);
        layout->addWidget(left);
        layout->addWidget(right);
        // A single call on the left list is enough for both directions: the tests below also
        // scroll or mark on the right and expect the left to take account of it.
        left->SetOtherList(right);
        host.resize(900, 300);
        host.show();
        // Clicks, visualRect and grabbed images need real geometry, which is settled only once the
        // window is on the screen. The ASSERT makes a test stop here instead of failing on
        // positions that mean nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        left->InitialUpdate(450);
        right->InitialUpdate(450);
        QObject::connect(left, &CKesFilesView::marksChanged, [this] { ++leftMarksChanged; });
    }

    // Rows pair up by index, so each caller passes two vectors of equal length, with FileEntry()
    // standing for "nothing on this side". Both lists are flushed before the return, since callers
    // go on to click, measure or draw the rows straight away.
    void Fill(std::vector<FileEntry> l, std::vector<FileEntry> r) {
        left->rows().AppendRows(std::move(l));
        right->rows().AppendRows(std::move(r));
        left->rows().Flush();
        right->rows().Flush();
    }

    // Left: file, directory, blank, file, file; right: file, blank, file, file, file.
    void FillMixed() {
        // The sizes 10, 30 and 50 differ so that a byte total tells which rows were counted: 60
        // can only be rows 0 and 4. Row 2 is blank on the left and row 1 on the right, while rows
        // 0, 3 and 4 have an entry on both sides.
        Fill({Entry("/l/a", 10, attr::Archive), Entry("/l/d", 0, attr::Directory), FileEntry(),
              Entry("/l/c", 30, attr::Archive), Entry("/l/e", 50, attr::Archive)},
             {Entry("/r/a", 10, attr::Archive), FileEntry(), Entry("/r/b", 20, attr::Archive),
              Entry("/r/c", 30, attr::Archive), Entry("/r/e", 50, attr::Archive)});
    }

    // The centre of the name cell in viewport coordinates. The row must be scrolled into view for
    // a click there to reach it.
    static QPoint RowPoint(CKesFilesView* view, int row) {
        return view->visualRect(view->model()->index(row, 0)).center();
    }
    static void Click(CKesFilesView* view, int row, Qt::KeyboardModifiers modifiers = {},
                      Qt::MouseButton button = Qt::LeftButton) {
        // The viewport is the widget that receives an item view's mouse events, and RowPoint is
        // measured in its coordinates; sent to the view itself, the click would miss.
        QTest::mouseClick(view->viewport(), button, modifiers, RowPoint(view, row));
    }
    // Reads the rows' own state words and not Qt's selection, because the marking rules are kept
    // there. The bit is masked out since a row may carry others, such as ROWSTATE_BUSY. The result
    // is in ascending row order, so tests can compare it with a plain list.
    static std::vector<int> Marked(CKesFilesView* view) {
        std::vector<int> marked;
        const auto states = view->rows().RowStates();
        for (std::size_t i = 0; i < states.size(); ++i) {
            if ((states[i] & rowstate::Selected) != 0) {
                marked.push_back(static_cast<int>(i));
            }
        }
        return marked;
    }

    // The order of these members matters. They are destroyed from the bottom up, so the host goes
    // first and takes the lists with it while the app they refer to and the frame they post to
    // still exist.
    FrameStandIn frame;
    CKestrinApp app;
    QWidget host;
    CKesFilesView* left = nullptr;
    CKesFilesView* right = nullptr;
    int leftMarksChanged = 0;
};

// The upper bound is strict: a third of the width passed to InitialUpdate is already too much,
// because the pane shows a little less than its full width.
bool EqualThirds(const std::array<int, 3>& widths, int below) {
    return widths[0] == widths[1] && widths[1] == widths[2] && widths[0] > 0 && widths[0] < below;
}

TEST_F(FilesListTest, InitialUpdateRegistersTheListAndSplitsTheWidth) {
    EXPECT_EQ(app.LeftFilesView, left);
    EXPECT_EQ(app.RightList, &right->rows());
    EXPECT_EQ(app.LeftListWnd, left->handle());
    // 450 / 3 is 150, and each column has to stay below that.
    EXPECT_TRUE(EqualThirds(left->ColumnWidths(), 150)) << "a third of what the pane shows";

    platform::WriteProfileInt("Settings", "RightNameColumnWidth", 200);
    platform::WriteProfileInt("Settings", "RightSizeColumnWidth", 80);
    platform::WriteProfileInt("Settings", "RightDateTimeColumnWidth", 120);
    right->InitialUpdate(450);
    EXPECT_EQ(right->ColumnWidths(), (std::array<int, 3>{200, 80, 120}));
    // One negative width is enough to drop all three. The stored 200 and 120 are still there, yet
    // the columns become equal and lie below 300 / 3 = 100.
    platform::WriteProfileInt("Settings", "RightSizeColumnWidth", -1);
    right->InitialUpdate(300);
    EXPECT_TRUE(EqualThirds(right->ColumnWidths(), 100)) << "one width missing: a third each";
}

TEST_F(FilesListTest, ColumnsTakeBackTheirShareOnAResizeUntilTheUserSetsThem) {
    const auto fillsTheList = [](CKesFilesView* list) {
        const std::array<int, 3> widths = list->ColumnWidths();
        const int total = widths[0] + widths[1] + widths[2];
        // Allows up to 40 pixels of unused space on the right, so the check does not depend on the
        // exact frame or rounding, but columns left at their old size after the window grew would
        // fail it.
        return EqualThirds(widths, list->width()) && total > list->viewport()->width() - 40;
    };
    EXPECT_FALSE(left->UserSetWidths());
    host.resize(1400, 300);
    // The layout passes the new size on through events, so the widths may be read only after the
    // list has really grown.
    ASSERT_TRUE(ProcessEventsUntil([&] { return left->width() > 600; }));
    EXPECT_TRUE(fillsTheList(left)) << left->ColumnWidths()[0] << " in " << left->width();
    EXPECT_TRUE(fillsTheList(right));

    left->horizontalHeader()->resizeSection(0, 300); // as a drag of its edge does
    // From here on the left list counts as set by the user. The flag belongs to one list, which is
    // why the right one is still expected to follow the next resize.
    EXPECT_TRUE(left->UserSetWidths());
    host.resize(900, 300);
    ASSERT_TRUE(ProcessEventsUntil([&] { return left->width() < 500; }));
    EXPECT_EQ(left->ColumnWidths()[0], 300) << "the user's width stays";
    EXPECT_TRUE(fillsTheList(right)) << "the other list still follows";

    for (const char* name :
         {"RightNameColumnWidth", "RightSizeColumnWidth", "RightDateTimeColumnWidth"}) {
        platform::WriteProfileInt("Settings", name, 90);
    }
    right->InitialUpdate(450);
    EXPECT_TRUE(right->UserSetWidths()) << "stored widths are the user's";
}

TEST_F(FilesListTest, ANameCutShortShowsItsWholePathAsATooltip) {
    const std::string deep = "folder with a long name/and another one below it/file.txt";
    Fill({Entry("/l/" + deep, 1, attr::Archive), Entry("/l/a", 1, attr::Archive)},
         {Entry("/r/" + deep, 1, attr::Archive), Entry("/r/a", 1, attr::Archive)});
    // Narrow enough to cut the long path short, while the single letter in row 1 still fits.
    left->setColumnWidth(0, 80);
    // A tooltip fades out some time after it is hidden: the row without one is asked first.
    const auto tipAt = [&](int row) {
        const QPoint at = left->visualRect(left->model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, left->viewport()->mapToGlobal(at));
        // sendEvent runs the handler before it returns, so the tooltip can be asked about in the
        // next line. The event carries the point twice, as viewport and as screen coordinates.
        QCoreApplication::sendEvent(left->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(tipAt(1), "") << "a name that fits has no tooltip";
    EXPECT_EQ(tipAt(0), deep);
    QToolTip::hideText();
}

TEST_F(FilesListTest, AMovedFileNamesTheOtherPathInItsTooltipAndTheStatusBar) {
    using engine::CmpMoved;
    using engine::CmpUnique;
    // The entries of the sets the rows refer to, each naming the other of its move.
    FileEntry from = Entry("/l/a.txt", 5, attr::Archive, CmpUnique | CmpMoved);
    FileEntry to = Entry("/r/new/b.txt", 5, attr::Archive, CmpUnique | CmpMoved);
    // The partners are set before Fill copies the entries into the rows, so that the copies carry
    // the pointers. Those pointers lead to the two local variables, which must therefore outlive
    // every tooltip and status text asked for below.
    from.partner = &to;
    to.partner = &from;
    Fill({from, FileEntry(), Entry("/l/c.txt", 1, attr::Archive)},
         {FileEntry(), to, Entry("/r/c.txt", 1, attr::Archive)});
    const auto tipAt = [](CKesFilesView* view, int row) {
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // The unmoved row is asked first, while no tooltip has been shown yet. A tooltip still fading
    // out would make isVisible true and give this row another row's text.
    EXPECT_EQ(tipAt(left, 2), "");
    EXPECT_EQ(tipAt(left, 0), "Moved: on the right as new/b.txt");
    EXPECT_EQ(tipAt(right, 1), "Moved: on the left as a.txt");
    QToolTip::hideText();
    // Row 2 is an ordinary file and must post nothing. The comparison at the end is with the whole
    // vector, so a text for this row would fail the test as surely as a missing one for the moved
    // file.
    left->setCurrentIndex(left->model()->index(2, 0));
    right->setCurrentIndex(right->model()->index(1, 0));
    // Delivers the messages posted to the frame; without it the vector could still be empty.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.statusTexts, std::vector<std::string>{"Moved: on the left as a.txt"});
}

std::vector<FileEntry> Files(const std::string& root, int count) {
    std::vector<FileEntry> files;
    for (int i = 0; i < count; ++i) {
        // Starting at 1000 gives each name the same number of digits, "f1000" to "f1299" for 300
        // files, so the names are equally wide and already in sorted order.
        files.push_back(Entry(root + "f" + std::to_string(1000 + i), 1, attr::Archive, 0, kTime));
    }
    return files;
}

TEST_F(FilesListTest, DefaultColumnsFitBesideTheVerticalBar) {
    // The columns are laid out for the full width while the list is still empty and has no
    // vertical bar. The bar that comes with the 300 rows then takes some of that width, and the
    // columns have to give it up.
    left->InitialUpdate(left->width());
    Fill(Files("/l/", 300), Files("/r/", 300));
    ASSERT_TRUE(ProcessEventsUntil([&] { return left->verticalScrollBar()->isVisible(); }));
    const std::array<int, 3> widths = left->ColumnWidths();
    const int total = widths[0] + widths[1] + widths[2];
    EXPECT_LE(total, left->viewport()->width()) << "the date is not cut off";
    // Dividing by three loses at most 2 pixels: a viewport of 401 gives 133 each, 399 in all.
    EXPECT_GE(total, left->viewport()->width() - 2) << "and the columns fill the list";
    EXPECT_EQ(left->horizontalScrollBar()->maximum(), 0);
}

// Wherever one list ends, row i of the other stands at the same height.
void ExpectRowsSideBySide(CKesFilesView* left, CKesFilesView* right, int lastRow) {
    EXPECT_EQ(left->viewport()->height(), right->viewport()->height());
    EXPECT_EQ(left->verticalScrollBar()->value(), right->verticalScrollBar()->value());
    // The top visible row and the last two are compared, because a difference in viewport height
    // or scroll position shows up at the ends of the lists.
    for (const int row : {left->rowAt(0), lastRow - 1, lastRow}) {
        EXPECT_EQ(left->rowViewportPosition(row), right->rowViewportPosition(row)) << "row " << row;
    }
}

TEST_F(FilesListTest, RowsStandBesideTheirPartnersAtTheEndWithOrWithoutAHorizontalBar) {
    constexpr int kRows = 300;
    Fill(Files("/l/", kRows), Files("/r/", kRows));
    const int narrow = 100; // the three columns fit
    const struct {
        const char* what;
        int leftName;
        int rightName;
        bool endInLeft;
    } cases[] = {
        {"no horizontal bar", narrow, narrow, true},
        {"bar needed on the left only, End there", 900, narrow, true},
        {"bar needed on the left only, End in the other list", 900, narrow, false},
        {"bar needed on the right only", narrow, 900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        left->setColumnWidth(0, c.leftName);
        right->setColumnWidth(0, c.rightName);
        // A horizontal bar takes height from its viewport. If one list had it and the other did
        // not, they would show different numbers of rows, and their ends could not line up. So a
        // wide column on either side must bring up the bar in both.
        const bool needed = c.leftName > narrow || c.rightName > narrow;
        EXPECT_TRUE(ProcessEventsUntil(
            [&] {
                return left->horizontalScrollBar()->isVisible() == needed &&
                       right->horizontalScrollBar()->isVisible() == needed;
            },
            2000))
            << "both lists show the horizontal bar, or neither";
        CKesFilesView* keys = c.endInLeft ? left : right;
        keys->setFocus();
        // Home first, so that End has a way to go in each case and does not find the list already
        // at its end from the case before.
        QTest::keyClick(keys, Qt::Key_Home);
        QTest::keyClick(keys, Qt::Key_End);
        QCoreApplication::processEvents();
        EXPECT_EQ(keys->verticalScrollBar()->value(), keys->verticalScrollBar()->maximum());
        // The lowest pixel line of the viewport belongs to the last row: nothing is cut off below
        // and no empty strip is left.
        EXPECT_EQ(left->rowAt(left->viewport()->height() - 1), kRows - 1);
        ExpectRowsSideBySide(left, right, kRows - 1);

        // The scroll bar's end too, and a step back from it.
        QScrollBar* bar = (c.endInLeft ? right : left)->verticalScrollBar();
        bar->setValue(0);
        bar->setValue(bar->maximum());
        ExpectRowsSideBySide(left, right, kRows - 1);
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        ExpectRowsSideBySide(left, right, kRows - 2);
    }
}

TEST_F(FilesListTest, AClickNeverScrollsSidewaysAndASidewaysScrollMovesBothLists) {
    FillMixed();
    for (CKesFilesView* list : {left, right}) {
        // 300 + 100 + 300 is 700, wider than a list in the 900 pixel window, so both lists can
        // scroll sideways.
        list->setColumnWidth(0, 300);
        list->setColumnWidth(1, 100);
        list->setColumnWidth(2, 300);
    }
    QCoreApplication::processEvents();
    QScrollBar* leftBar = left->horizontalScrollBar();
    QScrollBar* rightBar = right->horizontalScrollBar();
    ASSERT_GT(leftBar->maximum(), 50);

    const auto clickCell = [](CKesFilesView* view, int row, int column) {
        // RowPoint lies in the name column, so only its height is used. The x lies 5 pixels inside
        // the wanted column; the date begins at 400 and is partly outside the view, the case in
        // which Qt's item views would by default scroll to the clicked cell.
        const QPoint at(view->columnViewportPosition(column) + 5, RowPoint(view, row).y());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    };
    clickCell(left, 1, 2);
    EXPECT_EQ(Marked(left), (std::vector<int>{1}));
    EXPECT_EQ(leftBar->value(), 0) << "a click on the date keeps the names whole";
    clickCell(right, 3, 1);
    EXPECT_EQ(Marked(right), (std::vector<int>{3}));
    EXPECT_EQ(rightBar->value(), 0) << "nor does one on the size";

    int leftMoves = 0;
    int rightMoves = 0;
    // The fixture's lists outlive these counters and move their bars again as they are torn
    // down; the counting ends with this scope, not with the lists.
    QObject counting;
    QObject::connect(leftBar, &QScrollBar::valueChanged, &counting, [&] { ++leftMoves; });
    QObject::connect(rightBar, &QScrollBar::valueChanged, &counting, [&] { ++rightMoves; });
    leftBar->setValue(40);
    EXPECT_EQ(rightBar->value(), 40);
    rightBar->setValue(10);
    EXPECT_EQ(leftBar->value(), 10);
    // One move from the bar's own setValue and one from following the other list.
    EXPECT_EQ(leftMoves, 2);
    EXPECT_EQ(rightMoves, 2) << "no echo moves a list twice";

    right->setFocus();
    QTest::keyClick(right, Qt::Key_Right);
    EXPECT_GT(rightBar->value(), 10);
    EXPECT_EQ(leftBar->value(), rightBar->value());
    clickCell(left, 0, 2);
    EXPECT_EQ(leftBar->value(), rightBar->value()) << "the click moved neither list";
}

TEST_F(FilesListTest, HeadersNameTheColumnsAndTheStoredTime) {
    const auto title = [this](int column) {
        // Asks the model and not the header widget. The title changes through SetDateColumnTitle,
        // so each step below sets the app's value first and then calls it.
        return left->model()->headerData(column, Qt::Horizontal).toString().toStdString();
    };
    EXPECT_EQ(title(0), "File Name");
    EXPECT_EQ(title(1), "Size");
    EXPECT_EQ(title(2), "Last Modified");
    app.UseDateTimeType = 0;
    left->SetDateColumnTitle();
    EXPECT_EQ(title(2), "Last Accessed");
    app.UseDateTimeType = 1;
    left->SetDateColumnTitle();
    EXPECT_EQ(title(2), "Created");
    app.UseDateTimeType = 7;
    left->SetDateColumnTitle();
    EXPECT_EQ(title(2), "Created") << "a value out of range leaves the header";
}

TEST_F(FilesListTest, MouseMarksAreVettedAndCounted) {
    FillMixed();

    Click(left, 0);
    EXPECT_EQ(Marked(left), (std::vector<int>{0}));
    EXPECT_EQ(left->rows().markCounters().files, 1);
    // Ten bytes is the size of row 0, so the counter adds file sizes and not rows.
    EXPECT_EQ(left->rows().markCounters().bytes, 10u);
    EXPECT_EQ(leftMarksChanged, 1);

    Click(left, 1, Qt::ControlModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1}));
    EXPECT_EQ(left->rows().markCounters().directories, 1);
    EXPECT_EQ(left->rows().markCounters().files, 1) << "a directory is not a file";

    Click(left, 2, Qt::ControlModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1})) << "a blank row is never marked";

    // Marks the right side's row 3, which blocks the left side's row 3 for the rest of the test:
    // only one row of a pair may be marked at a time.
    Click(right, 3);
    Click(left, 3, Qt::ControlModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1})) << "the partner row is marked";

    // A range passes over the blank row and the row whose partner is marked.
    Click(left, 0);
    // The plain click before this leaves only row 0 marked and starts the range there. Of rows 0
    // to 4, row 2 is blank and row 3 is blocked by its partner, so 0, 1 and 4 remain. Row 1 is a
    // directory, hence 2 files and 10 + 50 = 60 bytes.
    Click(left, 4, Qt::ShiftModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(left->rows().markCounters().files, 2);
    EXPECT_EQ(left->rows().markCounters().bytes, 60u);

    const int before = leftMarksChanged;
    Click(left, 0, {}, Qt::RightButton);
    Click(left, 3, {}, Qt::RightButton);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1, 4})) << "the right button changes no mark";
    EXPECT_EQ(leftMarksChanged, before);

    // The rules are asked only when a mark is set; taking one away needs no permission.
    Click(left, 0, Qt::ControlModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{1, 4})) << "unmarking is always possible";
}

// A fill shows its first rows while it goes on (its redraw comes back on after the first
// batch), so a click or a key may land on the partial list: no mark is set there, for the
// fill's end resets the counters that such a mark would be counted in.
TEST_F(FilesListTest, APartialListShowsButTakesNoMarkUntilTheFillEnds) {
    FillMixed();
    // Shows that marking works on a finished list, so that the refusals further down are due to
    // the running fill.
    Click(left, 0);
    ASSERT_EQ(Marked(left), (std::vector<int>{0}));

    for (CKesFilesView* list : {left, right}) {
        // The opening steps of a fill as a worker does them: redraw off, then the old rows
        // cleared. Turning redraw on again below does not end the fill.
        list->rows().SetRedraw(false);
        list->rows().ClearRows();
    }
    FillMixed();
    for (CKesFilesView* list : {left, right}) {
        list->rows().SetRedraw(true);
    }
    left->rows().Flush();
    ASSERT_EQ(left->rows().RowCount(), 5u);
    EXPECT_TRUE(left->viewport()->updatesEnabled());

    Click(left, 0);
    Click(left, 3, Qt::ControlModifier);
    left->setFocus();
    // The keyboard is tried as well as the mouse, since both must be refused.
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_TRUE(Marked(left).empty());
    EXPECT_EQ(left->rows().markCounters().files, 0);

    for (CKesFilesView* list : {left, right}) {
        // This call is what ends the fill; from here on marks are accepted and counted from zero
        // again.
        list->rows().ResetMarkCounters();
    }
    left->rows().Flush();
    right->rows().Flush();
    Click(left, 0);
    EXPECT_EQ(Marked(left), (std::vector<int>{0}));
    EXPECT_EQ(left->rows().markCounters().files, 1);
}

TEST_F(FilesListTest, KeysMoveTheMarkAndSpaceToggles) {
    FillMixed();
    left->setFocus();
    Click(left, 0);
    QTest::keyClick(left, Qt::Key_Down);
    EXPECT_EQ(Marked(left), (std::vector<int>{1}));
    // Extends the range from row 1, where the last plain move left it, to row 4. Row 3 is taken
    // this time, because nothing is marked on the right.
    QTest::keyClick(left, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{1, 3, 4})) << "the blank row 2 stays unmarked";
    // Toggles the current row, which is 4 after Shift+End, and leaves the other marks alone.
    QTest::keyClick(left, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{1, 3}));
    QTest::keyClick(left, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Marked(left), (std::vector<int>{1, 3})) << "Ctrl moves the focus only";
    EXPECT_EQ(left->currentIndex().row(), 0);
}

TEST_F(FilesListTest, InsertAndSpaceToggleTheCurrentRowUnderTheMarkingRules) {
    FillMixed();
    right->rows().SetRowStates({{3, rowstate::Selected, rowstate::Selected}});
    left->setFocus();
    // Makes row 0 current without marking it. If it did mark the row, the Insert that follows
    // would take the mark away again and the first expectation would fail.
    left->setCurrentIndex(left->model()->index(0, 0));
    const auto current = [this] { return left->currentIndex().row(); };

    QTest::keyClick(left, Qt::Key_Insert);
    EXPECT_EQ(Marked(left), (std::vector<int>{0}));
    EXPECT_EQ(current(), 1) << "Insert goes on to the next row";
    QTest::keyClick(left, Qt::Key_Insert);
    // This Insert lands on the blank row 2: the mark is refused, but the current row still moves
    // on to 3, so holding the key down never gets stuck.
    QTest::keyClick(left, Qt::Key_Insert);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1})) << "the blank row 2 takes no mark";
    EXPECT_EQ(current(), 3);
    QTest::keyClick(left, Qt::Key_Insert);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1})) << "row 3's partner is marked";
    EXPECT_EQ(current(), 4);

    const int changesBefore = leftMarksChanged;
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(current(), 4) << "Space stays on its row";
    EXPECT_EQ(left->rows().markCounters().files, 2);
    EXPECT_EQ(left->rows().markCounters().directories, 1);
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1}));
    EXPECT_EQ(left->rows().markCounters().files, 1);
    // One signal for setting the mark and one for taking it away.
    EXPECT_EQ(leftMarksChanged, changesBefore + 2) << "each counted change is told";

    // Row 4 is the last one, so the mark is set as usual and there is no row to go on to.
    QTest::keyClick(left, Qt::Key_Insert);
    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(current(), 4) << "the last row stays current";
}

TEST_F(FilesListTest, WorkerStateBatchesFollowTheSameRules) {
    FillMixed();
    right->rows().SetRowStates({{3, rowstate::Selected, rowstate::Selected}});

    engine::MarkCounters counters;
    std::vector<std::uint32_t> states;
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        std::vector<StateChange> markAll;
        for (std::size_t row = 0; row < 5; ++row) {
            // Asks for both bits on all five rows, to show that a refused mark does not cost the
            // row its other bits.
            markAll.push_back({row, rowstate::Selected | engine::ROWSTATE_BUSY,
                               rowstate::Selected | engine::ROWSTATE_BUSY});
        }
        left->rows().SetRowStates(std::move(markAll));
        counters = left->rows().Counters();
        states = left->rows().RowStates();
        answered = true;
    });
    // The test thread goes on handling events and does not join straight away, so that a call in
    // the worker that waits for the user-interface thread can be answered.
    const bool finished = ProcessEventsUntil([&] { return answered.load(); });
    // Joined before the ASSERT: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole process. The join also makes the worker's plain
    // variables readable here.
    worker.join();
    ASSERT_TRUE(finished);

    EXPECT_EQ(Marked(left), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(states[2], engine::ROWSTATE_BUSY) << "the blank row takes the other bits";
    EXPECT_EQ(states[3] & rowstate::Selected, 0u);
    EXPECT_EQ(counters.files, 2);
    EXPECT_EQ(counters.directories, 1);
    EXPECT_EQ(counters.bytes, 60u);
    EXPECT_EQ(leftMarksChanged, 1) << "one signal for the batch";

    left->rows().ResetMarkCounters();
    EXPECT_EQ(left->rows().Counters().files, 0);
}

TEST_F(FilesListTest, HeaderClicksChangeTheSortModeAndRefreshOncePerChange) {
    QHeaderView* header = left->horizontalHeader();
    const auto clickHeader = [header](int column) {
        // Ten pixels into the section, away from its edge, where a press would start a resize and
        // not count as a click on the title.
        const QPoint point(header->sectionViewportPosition(column) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
    };
    app.SortMode = sortmode::FilesFirst;

    clickHeader(0);
    EXPECT_EQ(app.SortMode, sortmode::FullPath);
    clickHeader(0);
    EXPECT_EQ(app.SortMode, sortmode::FilesFirst);
    EXPECT_EQ(platform::GetProfileInt("Settings", "SortMode", 0), sortmode::FilesFirst);
    // Refreshes are posted and not called directly, so the count is reached only after events have
    // been handled.
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame.refreshes == 2; }));

    clickHeader(1);
    clickHeader(1);
    EXPECT_EQ(app.SortMode, sortmode::FileSize);
    clickHeader(2);
    EXPECT_EQ(app.SortMode, sortmode::DateTime);
    EXPECT_EQ(platform::GetProfileInt("Settings", "SortMode", 0), sortmode::DateTime);
    // Gives a surplus refresh the chance to arrive before the count is read. The sum is 2 from the
    // name column, 1 from the two clicks on the size and 1 from the date.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.refreshes, 4) << "a click that changes nothing does not refresh";
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(FilesListTest, BothListsScrollInStepPastTheSixteenBitRange) {
    // More than 32767, the largest signed 16-bit value, so a row number or scroll position cut
    // down to 16 bits would show.
    constexpr int kRows = 40000;
    std::vector<FileEntry> l;
    std::vector<FileEntry> r;
    for (int i = 0; i < kRows; ++i) {
        l.push_back(Entry("/l/f" + std::to_string(i), 1, attr::Archive));
        r.push_back(Entry("/r/f" + std::to_string(i), 1, attr::Archive));
    }
    Fill(std::move(l), std::move(r));
    QScrollBar* leftBar = left->verticalScrollBar();
    QScrollBar* rightBar = right->verticalScrollBar();
    // The bars get their range when the view lays out its rows. Setting 35000 earlier would be cut
    // back to the old maximum.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return leftBar->maximum() > 35000 && rightBar->maximum() > 35000; }));
    int leftMoves = 0;
    int rightMoves = 0;
    // The fixture's lists outlive these counters and move their bars again as they are torn
    // down; the counting ends with this scope, not with the lists.
    QObject counting;
    QObject::connect(leftBar, &QScrollBar::valueChanged, &counting, [&] { ++leftMoves; });
    QObject::connect(rightBar, &QScrollBar::valueChanged, &counting, [&] { ++rightMoves; });

    leftBar->setValue(300);
    EXPECT_EQ(rightBar->value(), 300);
    rightBar->setValue(35000);
    EXPECT_EQ(leftBar->value(), 35000);
    EXPECT_EQ(leftMoves, 2);
    EXPECT_EQ(rightMoves, 2) << "no echo moves a list twice";

    const QPoint inside = left->viewport()->rect().center();
    // An angle of -120 is one notch of an ordinary wheel towards the user, which scrolls down.
    QWheelEvent wheel(inside, left->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(left->viewport(), &wheel);
    EXPECT_GT(leftBar->value(), 35000);
    EXPECT_EQ(rightBar->value(), leftBar->value());

    right->setFocus();
    QTest::keyClick(right, Qt::Key_Home);
    EXPECT_EQ(leftBar->value(), 0);
    EXPECT_EQ(left->rowAt(0), 0);
}

TEST_F(FilesListTest, AWorkerFillsBothListsInBatchesWhileTheUserInterfaceRuns) {
    constexpr std::size_t kRows = 200000;
    constexpr std::size_t kBatch = 4096;
    // Counted on the test thread by a timer, which can fire only while that thread handles events.
    // If the fill held the thread up throughout, this would stay at 0.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    std::atomic<bool> done{false};
    std::size_t leftCount = 0;
    std::size_t rightCount = 0;
    std::string lastPath;
    std::thread worker([&] {
        for (CKesFilesView* list : {left, right}) {
            list->rows().SetRedraw(false);
            list->rows().ClearRows();
        }
        std::vector<FileEntry> l;
        std::vector<FileEntry> r;
        for (std::size_t i = 0; i < kRows; ++i) {
            l.push_back(Entry("/l/f" + std::to_string(i), i, attr::Archive));
            // Every third row on the right is blank, beginning with row 0. A blank still takes up
            // a row, which is why both lists are expected to end with the same count.
            r.push_back(i % 3 == 0 ? FileEntry() : Entry("/r/f" + std::to_string(i), i, 0));
            // 200000 is 48 full batches of 4096 and 3392 rows over; the second condition sends
            // that remainder. Both vectors grow together, so the left one's size speaks for both.
            if (l.size() == kBatch || i + 1 == kRows) {
                // exchange hands the batch over and leaves an empty vector behind, whereas one
                // that was merely moved from has no promised contents, and the size test above
                // relies on starting at zero.
                left->rows().AppendRows(std::exchange(l, {}));
                right->rows().AppendRows(std::exchange(r, {}));
            }
        }
        // The counts and the last path are read after the flush, so that they cover the final
        // batch too.
        left->rows().Flush();
        right->rows().Flush();
        leftCount = left->rows().RowCount();
        rightCount = right->rows().RowCount();
        lastPath = std::string(left->rows().Rows().back().entry.path());
        for (CKesFilesView* list : {left, right}) {
            list->rows().SetRedraw(true);
        }
        // Set last, so that the test thread stops waiting only when redraw is back on in both
        // lists.
        done = true;
    });
    const bool finished = ProcessEventsUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);

    EXPECT_EQ(leftCount, kRows);
    EXPECT_EQ(rightCount, kRows);
    EXPECT_EQ(lastPath, "/l/f199999");
    EXPECT_EQ(left->model()->rowCount(), static_cast<int>(kRows));
    EXPECT_GT(ticks, 0) << "the user-interface thread handled events during the fill";
    left->rows().Flush();
    EXPECT_TRUE(left->updatesEnabled());
}

TEST_F(FilesListTest, RowsAreDrawnInTheirOutcomeAndMarkColours) {
    // Each colour differs from the others, so a single pixel tells which rule painted the cell.
    app.ClrLeftFilesTextBk = platform::Rgb(250, 250, 250);
    app.ClrSelectedFilesTextBk = platform::Rgb(0, 0, 128);
    app.ClrBytesDiffFilesTextBk = platform::Rgb(10, 200, 10);
    app.ClrLargerFilesTextBk = platform::Rgb(200, 10, 10);
    app.ClrNewerFilesTextBk = platform::Rgb(10, 10, 200);
    app.HilightIdentical = 1;
    using engine::CmpLarger;
    using engine::CmpNewer;
    Fill({Entry("/l/same", 1, 0, 0), Entry("/l/new", 1, 0, CmpNewer | CmpLarger),
          Entry("/l/mark", 1, 0, CmpNewer)},
         {Entry("/r/same", 1, 0), Entry("/r/new", 1, 0), Entry("/r/mark", 1, 0)});
    // Row 2 is also newer, so its date cell would have a colour of its own; the mark has to win
    // over it in all three columns.
    left->rows().SetRowStates({{2, rowstate::Selected, rowstate::Selected}});
    left->rows().Flush();
    // Without the focus no focus frame is drawn where the pixels are read.
    left->clearFocus();

    const QImage image = left->viewport()->grab().toImage();
    // A point of the cell away from its text: the right end of the name, the left of the others.
    const auto colourAt = [&](int row, int column) {
        const QRect cell = left->visualRect(left->model()->index(row, column));
        const int x = column == 0 ? cell.right() - 1 : cell.left() + 1;
        return platform::FromQColor(image.pixelColor(x, cell.center().y()));
    };
    EXPECT_EQ(colourAt(0, 0), app.ClrBytesDiffFilesTextBk) << "identical, highlighted";
    EXPECT_EQ(colourAt(0, 1), app.ClrLeftFilesTextBk) << "identical: the name column only";
    EXPECT_EQ(colourAt(0, 2), app.ClrLeftFilesTextBk);
    EXPECT_EQ(colourAt(1, 0), app.ClrLeftFilesTextBk);
    // Row 1 is both newer and larger, and each outcome colours its own column: the size for
    // larger, the date for newer, while the name keeps the list's background.
    EXPECT_EQ(colourAt(1, 1), app.ClrLargerFilesTextBk);
    EXPECT_EQ(colourAt(1, 2), app.ClrNewerFilesTextBk);
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(colourAt(2, column), app.ClrSelectedFilesTextBk) << "marked, column " << column;
    }
}

// In the Different view a left-only file beside a plain blank row looked identical: the blank
// row has a fill of its own, which the hatching of rows at work is laid over as on any row.
TEST_F(FilesListTest, TheBlankRowOppositeAOneSidedEntryHasAFillOfItsOwn) {
    app.ClrRightFilesTextBk = platform::Rgb(255, 255, 255);
    app.ClrRightFilesText = platform::Rgb(0, 0, 0);
    Fill({Entry("/l/both", 1, 0, 0), Entry("/l/only", 1, 0, engine::CmpUnique),
          Entry("/l/busy", 1, 0, engine::CmpUnique)},
         {Entry("/r/both", 1, 0), FileEntry(), FileEntry()});
    // Puts the blank row 2 at work while row 1 stays idle, so that the same fill can be checked
    // with and without the hatching.
    right->rows().SetRowStates({{2, engine::ROWSTATE_BUSY, engine::ROWSTATE_BUSY}});
    right->rows().Flush();
    right->clearFocus();
    const QImage image = right->viewport()->grab().toImage();
    // Taken from the view's palette and passed to MissingFill together with the background, so
    // that the expected fill is worked out from the colours in use and not written down as a
    // number.
    const platform::ColorRef text = platform::FromQColor(right->palette().color(QPalette::Text));
    const platform::ColorRef fill = outcome::MissingFill(app.ClrRightFilesTextBk, text);
    // If the two colours were equal, the checks below would pass even without a special fill.
    ASSERT_NE(fill, app.ClrRightFilesTextBk);
    for (int column = 0; column < 3; ++column) {
        const QRect plain = right->visualRect(right->model()->index(0, column));
        const QRect blank = right->visualRect(right->model()->index(1, column));
        EXPECT_EQ(platform::FromQColor(image.pixelColor(plain.right() - 1, plain.center().y())),
                  app.ClrRightFilesTextBk);
        // A blank row has no text, so its centre can be read; the row with an entry is read at its
        // right end.
        EXPECT_EQ(platform::FromQColor(image.pixelColor(blank.center())), fill) << column;
    }
    std::set<platform::ColorRef> busy;
    const QRect hatched = right->visualRect(right->model()->index(2, 0));
    for (int x = hatched.left(); x < hatched.left() + 12; ++x) {
        // A set keeps each colour once. Twelve neighbouring pixels have to take in both a line and
        // a gap of the hatching, and exactly two colours may come out, so softened edges in a
        // mixed colour would fail.
        busy.insert(platform::FromQColor(image.pixelColor(x, hatched.center().y())));
    }
    EXPECT_EQ(busy, (std::set<platform::ColorRef>{fill, app.ClrRightFilesText}))
        << "the hatching of a row at work over the blank row's fill";
}

} // namespace
