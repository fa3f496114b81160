#pragma once
// The colour legend (Help > Colour Legend): each outcome's word drawn in its colours as the
// file lists draw them now, beside what it means and in which column it shows. Modeless; it
// is freed when closed, and a second request brings the open one to the front with its
// colours read again.
//
// Nothing fails. User-interface thread only.

#include <QDialog>
#include <vector>

struct AppState;
class QGridLayout;
class QLabel;

class CColorLegendDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Colour Legend";

    explicit CColorLegendDlg(const AppState& app, QWidget* parent = nullptr);

    // Reads the colours in use again.
    void ShowEntries();
    // The word of each entry, in its colours; and what it means.
    const std::vector<QLabel*>& Samples() const { return samples_; }
    const std::vector<QLabel*>& Meanings() const { return meanings_; }

private:
    const AppState& app_;
    QGridLayout* grid_ = nullptr;
    std::vector<QLabel*> samples_;
    std::vector<QLabel*> meanings_;
};

// Opens the legend over `parent`, or brings the open one to the front.
CColorLegendDlg* OpenColorLegend(const AppState& app, QWidget* parent);
