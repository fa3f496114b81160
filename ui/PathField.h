#pragma once
// One side's path bar: an editable field that shows the side's directory, completes folder
// names as they are typed (Tab takes the part the offered names share) and offers the side's recent
// folders in its drop-down, and a "Browse" button beside it. The bar only reports what the user
// asked for; the frame decides.
//
// User-interface thread only; nothing here fails.

#include <QComboBox>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

class QCompleter;
class QPushButton;

class CPathField : public QComboBox {
    Q_OBJECT
public:
    explicit CPathField(QWidget* parent = nullptr);

    // Shows `directory` unless the user is editing the field.
    void ShowDirectory(const QString& directory);
    // The recent folders of the drop-down, newest first; the text in the field stays.
    void SetHistory(const std::vector<std::string>& folders);
    QCompleter* FolderCompleter() const { return completer_; }
    // Types `text` into the field and opens its completion once the folder has been read
    // (the pictures of the manual show it).
    void ShowCompletionsFor(const QString& text);

    void showPopup() override;
    void hidePopup() override;

signals:
    // Enter in the field, or a folder picked from the drop-down.
    void directoryEntered(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Enter();
    static QString FolderPart(const QString& text);
    void ReadFolderOf(const QString& text);
    void OnFolderLoaded(const QString& folder);
    // The full paths that the completion pop-up offers now.
    QStringList OfferedPaths() const;
    // Tab while the pop-up is open: the text grows by what all its names share (a single name
    // is taken whole, with its '/'). Answers whether the Tab was taken.
    bool CompleteCommonPart();
    void OnTextActivated(const QString& text);

    QCompleter* completer_ = nullptr;
    // Set from the drop-down's opening until the turn of the event loop after it closes: an
    // activation in that time is a pick from it. Qt's combo box also activates an item when
    // Enter or the end of editing leaves a text equal to it, which Enter reports already.
    bool popupPick_ = false;
    // Set by ShowCompletionsFor: the completion opens without the keyboard focus too.
    bool forceCompletion_ = false;
};

class CPathBar : public QWidget {
    Q_OBJECT
public:
    explicit CPathBar(QWidget* parent = nullptr);

    CPathField* Field() const { return field_; }
    QPushButton* BrowseButton() const { return browse_; }

signals:
    void directoryEntered(const QString& path);
    void browseClicked();

private:
    CPathField* field_;
    QPushButton* browse_;
};

// The folder that a path typed by the user names: "~" for the home folder, relative paths
// from the process's current folder, "." and ".." resolved, with one final "/". Empty for an
// empty text.
std::string TypedFolderPath(const QString& text);
