#include "dialogs/SettingsSheet.h"

#include "core/KestrinApp.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

CSettingsSheet::CSettingsSheet(CKestrinApp& app, SettingsEffects effects, SettingsChoosers choosers,
                               QWidget* parent)
    : QDialog(parent), app_(app), effects_(std::move(effects)), draft_(app) {
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // No tab text is ever cut short; where the row does not fit, it scrolls (FitTabsTo).
    tabs_->setElideMode(Qt::ElideNone);
    layout->addWidget(tabs_);
    pages_ = {
        new CCheckPage(app_, effects_.viewChanged),
        new CComparitorPage,
        new CConfirmPage,
        new CEditorPage,
        new CFilesColorsPage(draft_, std::move(choosers)),
        new CFiltersPage,
        new CMarkClearPage,
        new CMiscPage,
        new CRunProgramPage,
        new CShowPage,
        new CStartupPage,
        new CSnapshotPage,
    };
    for (CSettingsPage* page : pages_) {
        tabs_->addTab(page, page->title());
        page->Load(draft_);
    }
    tabs_->setCurrentIndex(0);
    connect(tabs_, &QTabWidget::currentChanged, this, &CSettingsSheet::OnTabChanged);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsSheet::reject);
    layout->addWidget(buttons);
    const QScreen* shownOn = parent != nullptr ? parent->screen() : screen();
    FitTabsTo(shownOn != nullptr ? shownOn->availableGeometry().width() : 1024);
}

void CSettingsSheet::FitTabsTo(int screenWidth) {
    tabs_->setUsesScrollButtons(false);
    // Beside the tab row: the notebook's margins and the frame of its pages.
    const QMargins margins = layout()->contentsMargins();
    const int around = margins.left() + margins.right() +
                       2 * tabs_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
    const bool fits = tabs_->tabBar()->sizeHint().width() + around <= screenWidth;
    tabs_->setUsesScrollButtons(!fits);
    // The notebook's own width follows its tab row, and a window manager need not cut it.
    tabs_->updateGeometry();
    layout()->activate();
    adjustSize();
    if (width() > screenWidth) {
        resize(screenWidth, height());
    }
}

CSettingsSheet::~CSettingsSheet() = default;

void CSettingsSheet::OnTabChanged(int index) {
    if (!pages_[currentPage_]->Save(draft_)) {
        // The page that refused a field stays in front.
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(currentPage_);
        return;
    }
    currentPage_ = index;
}

void CSettingsSheet::accept() {
    // Pages not shown since they were last left hold what the draft holds; saving them
    // again changes nothing, and the one in front may still refuse a field.
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (!pages_[i]->Save(draft_)) {
            const QSignalBlocker blocker(tabs_);
            tabs_->setCurrentIndex(static_cast<int>(i));
            currentPage_ = static_cast<int>(i);
            return;
        }
    }
    applied_ = ApplySettingsDraft(app_, draft_, effects_);
    QDialog::accept();
}

bool RunSettingsSheet(CKestrinApp& app, QWidget* parent, SettingsEffects effects) {
    CSettingsSheet sheet(app, std::move(effects), DefaultSettingsChoosers(), parent);
    return sheet.exec() == QDialog::Accepted;
}
