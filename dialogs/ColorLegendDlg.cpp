/*
 * Fills a two-column grid with one row per legend entry: a sample word painted in its outcome's
 * colours, and its meaning. ShowEntries does both the first filling and later updates: it creates
 * the rows still lacking, then writes text and colours into the rows. OpenColorLegend keeps one
 * dialog for the process and calls ShowEntries again when that dialog is already open.
 */
#include "dialogs/ColorLegendDlg.h"

#include "core/OutcomeColors.h"
#include "platform/Colors.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

CColorLegendDlg::CColorLegendDlg(const AppState& app, QWidget* parent)
    : QDialog(parent), app_(app) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setObjectName(QStringLiteral("ColorLegend"));
    auto* layout = new QVBoxLayout(this);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    grid_->setColumnStretch(1, 1);
    layout->addLayout(grid_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &CColorLegendDlg::reject);
    layout->addWidget(buttons);
    ShowEntries();
}

void CColorLegendDlg::ShowEntries() {
    const std::vector<outcome::LegendEntry> entries = outcome::Legend(app_);
    // Starts at the number of rows already made, so the constructor's call creates them all, and a
    // later call with as many entries creates none and just rewrites them.
    for (std::size_t row = samples_.size(); row < entries.size(); ++row) {
        auto* sample = new QLabel(this);
        sample->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Without this the label would not paint its Window colour, and the background half of the
        // colour pair would be missing.
        sample->setAutoFillBackground(true);
        sample->setAlignment(Qt::AlignCenter);
        sample->setMinimumWidth(
            sample->fontMetrics().horizontalAdvance(QStringLiteral("Identical")) + 24);
        auto* meaning = new QLabel(this);
        grid_->addWidget(sample, static_cast<int>(row), 0);
        grid_->addWidget(meaning, static_cast<int>(row), 1);
        samples_.push_back(sample);
        meanings_.push_back(meaning);
    }
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const outcome::LegendEntry& entry = entries[row];
        QLabel* sample = samples_[row];
        sample->setText(QString::fromStdString(entry.word));
        QPalette palette = sample->palette();
        palette.setColor(QPalette::Window, platform::ToQColor(entry.colors.background));
        palette.setColor(QPalette::WindowText, platform::ToQColor(entry.colors.text));
        sample->setPalette(palette);
        meanings_[row]->setText(QString::fromStdString(entry.meaning));
    }
}

CColorLegendDlg* OpenColorLegend(const AppState& app, QWidget* parent) {
    // One legend at a time; it lives until it is closed.
    static QPointer<CColorLegendDlg> open;
    // The QPointer turns null by itself when the dialog is deleted, whether by closing
    // (WA_DeleteOnClose) or together with its parent, so a stale pointer is not used here.
    if (!open) {
        open = new CColorLegendDlg(app, parent);
        open->setAttribute(Qt::WA_DeleteOnClose);
        open->setModal(false);
    } else {
        open->ShowEntries();
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}
