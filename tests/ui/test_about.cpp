// The About box: its texts from the version resource, the start-up logo closing itself when
// its time is up, the wing beat carried on from one opening to the next, and the logo message.

#include "core/KestrinApp.h"
#include "dialogs/AboutDlg.h"
#include "platform/SystemInfo.h"
#include "ui/ProgressDlg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class AboutBoxTest : public testing::Test {
protected:
    LogoFrameSource Frames() {
        return [this](int index) -> const QImage& { return LogoFrame(app, index); };
    }
    // Runs the box modally; a box that does not close by itself is closed after `limitMs`
    // (and the test then sees Rejected), so that a broken timer cannot hang the test.
    int RunModal(CAboutDlg& box, int limitMs) {
        QTimer::singleShot(limitMs, &box, [&box] { box.reject(); });
        return box.exec();
    }

    CKestrinApp app;
};

TEST_F(AboutBoxTest, FieldsShowTheVersionResourceOrKeepTheirTemplates) {
    platform::VersionInfo info;
    ASSERT_TRUE(platform::ReadVersionInfo(platform::ModuleFileName(), info));
    app.VersionText = "Version 1.0.2.6 (release)";
    struct Case {
        std::string program;
        QString product, version, description, copyright, company;
    };
    const Case cases[] = {
        {platform::ModuleFileName(), QString::fromStdString(info.productName),
         "Version 1.0.2.6 (release)", QString::fromStdString(info.fileDescription),
         QString::fromStdString(info.legalCopyright), QString::fromStdString(info.companyName)},
        {"/nonexistent/kestrin", "ProductName", "0.0.0.0", "FileDescription", "LegalCopyright",
         "CompanyName"},
    };
    for (const Case& c : cases) {
        app.ExePath = c.program;
        CAboutDlg box(app, Frames());
        EXPECT_EQ(box.windowTitle(), "Product Information");
        EXPECT_EQ(box.FieldText(CAboutDlg::kProductName), c.product) << c.program;
        EXPECT_EQ(box.FieldText(CAboutDlg::kVersion), c.version) << c.program;
        EXPECT_EQ(box.FieldText(CAboutDlg::kFileDescription), c.description) << c.program;
        EXPECT_EQ(box.FieldText(CAboutDlg::kLegalCopyright), c.copyright) << c.program;
        EXPECT_EQ(box.FieldText(CAboutDlg::kCompanyName), c.company) << c.program;
        EXPECT_TRUE(box.FieldFont(CAboutDlg::kProductName).bold());
        EXPECT_TRUE(box.FieldFont(CAboutDlg::kFileDescription).bold());
        EXPECT_FALSE(box.FieldFont(CAboutDlg::kLegalCopyright).bold());
    }
    EXPECT_FALSE(ProgramIcon().isNull());
}

TEST_F(AboutBoxTest, LogoClosesWhenItsTimeIsUpAndTheAboutBoxCarriesTheWingBeatOn) {
    const int firstFrame = CAboutDlg::CurrentFrame();
    app.LogoTimeLeft = 3 * CAboutDlg::kTickMilliseconds;
    {
        CAboutDlg logo(app, Frames());
        EXPECT_TRUE(logo.Animating());
        EXPECT_EQ(RunModal(logo, 5000), QDialog::Accepted) << "closed by its own timer";
        EXPECT_EQ(app.LogoTimeLeft, 0);
        EXPECT_FALSE(logo.Animating());
    }
    const int afterLogo = (firstFrame + 3) % CAboutDlg::kFrameCount;
    EXPECT_EQ(CAboutDlg::CurrentFrame(), afterLogo);

    // Opened later from the Help menu: no countdown, the frames go on from where they were.
    app.LogoTimeLeft = -1;
    CAboutDlg about(app, Frames());
    about.show();
    QDeadlineTimer deadline(5000);
    while (CAboutDlg::CurrentFrame() == afterLogo && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(CAboutDlg::CurrentFrame(), (afterLogo + 1) % CAboutDlg::kFrameCount);
    EXPECT_TRUE(about.isVisible()) << "the About box stays until OK";
    EXPECT_EQ(app.LogoTimeLeft, -1);

    about.accept();
    EXPECT_EQ(app.LogoTimeLeft, 0);
}

TEST_F(AboutBoxTest, LogoMessageRunsTheBoxOnlyWhenDisplayLogoIsOnAndTimeIsLeft) {
    struct Case {
        int displayLogo;
        int timeLeft;
        bool runs;
    };
    for (const Case c : {Case{1, 3000, true}, Case{0, 3000, false}, Case{1, 0, false}}) {
        app.DisplayLogo = c.displayLogo;
        app.LogoTimeLeft = c.timeLeft;
        int runs = 0;
        HandleShowLogo(app, [&] { ++runs; });
        EXPECT_EQ(runs, c.runs ? 1 : 0) << c.displayLogo << " " << c.timeLeft;
        EXPECT_EQ(app.LogoTimeLeft, -1);
    }
}

} // namespace
