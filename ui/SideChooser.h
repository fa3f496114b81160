#pragma once
// The ways of choosing a side's folder besides its drive tree: the path bars (Enter in the
// field, a pick from its recent folders, "Browse"), the Alternate Directory commands, and drag
// and drop. A choice sets the side's directory as a choice in the tree does (the side is a
// live directory again, its tree selects the folder) and rescans that side, or both after a
// cancelled operation. Dropped items: one folder sets the side it was dropped on, a file its
// folder, a ".kst" file is loaded as that side's snapshot; two items dropped together
// anywhere on the window set Left and Right, in the order given.
//
// A typed path that is not a folder gets the "Path '...' not found" box and changes nothing.
// While an operation runs nothing is chosen (the trees start nothing then either).
//
// Error contract: nothing fails to the caller; refusals are the box or a drop not accepted.
// Threads: user-interface thread only.

#include "state/AppState.h"

#include <QObject>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CPathBar;
class QMimeData;
class QWidget;

class CSideChooser : public QObject {
    Q_OBJECT
public:
    // Starts a refresh of one side or of both (Side::Both).
    using Rescan = std::function<void(Side)>;

    // One dropped item as the side will take it.
    struct DropItem {
        enum class Kind { Folder, Snapshot } kind = Kind::Folder;
        std::string path; // a folder with its final "/", or the snapshot file
    };

    CSideChooser(AppState& app, Rescan rescan, QObject* parent = nullptr);

    void AttachBar(Side side, CPathBar* bar);
    // Makes `target` take dropped files for `side`; without a side (the window itself) it
    // takes only the two-item drops.
    void TakeDropsOn(QWidget* target, std::optional<Side> side);

    // `folder` (a path as typed) becomes the side's directory; false, with the not-found box,
    // when it is not a folder, and false without a word while an operation runs.
    bool ChooseFolder(Side side, const QString& folder);
    // The folder dialog, opened in the side's folder; its choice goes to ChooseFolder.
    void Browse(Side side);
    // Applies a drop on `side` (none: the window); false when it is not taken.
    bool Drop(std::optional<Side> side, const QMimeData& data);

    // Shows each side's directory in its field and its recent folders in the drop-down.
    void ShowDirectories();
    // Before a refresh: each side's live folder joins its history (written at once).
    void RememberDirectories();
    // The Browse buttons follow the idle rule of the Alternate Directory commands.
    void SetIdle(bool idle);

    static std::string NotFoundText(const std::string& path);
    // The items of a drop, or none when it holds anything that is not a local file or folder.
    static std::optional<std::vector<DropItem>> DropItems(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Takes(std::optional<Side> side, const QMimeData& data) const;
    void SetFolder(Side side, const std::string& folder);
    void Apply(Side side, const DropItem& item);
    void RescanAfterChoice(Side side);
    void ShowHistory(Side side);

    AppState& app_;
    Rescan rescan_;
    std::array<CPathBar*, 2> bars_{};
    std::vector<std::pair<QObject*, std::optional<Side>>> targets_;
};
