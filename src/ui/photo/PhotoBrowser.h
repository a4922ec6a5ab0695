#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TIpodPhotoDb;
class TPhotoTileBox;

// The content of the photo window: the tree of the library, its albums and the camera
// roll; the page strip; the tile box of one page; the check menu. It shows pages of the
// photo database object it is given and keeps the counts text; the window around it
// owns that object, the device and the transfer.
class TPhotoBrowser : public QWidget {
    Q_OBJECT
public:
    explicit TPhotoBrowser(QWidget* parent = nullptr);
    ~TPhotoBrowser() override;

    // The tree's node kinds (their icons).
    enum TNodeKind { nkLibrary = 0, nkAlbum = 1, nkCamera = 2 };

    QSplitter* Splitter;
    QTreeWidget* AlbumLstList;
    QWidget* PhotoPnl;
    QWidget* PagePnl;
    QLabel* Readlb;
    QToolButton* PrvBtn;
    QLabel* SelectPage;
    QLabel* Pgseplb;
    QLabel* MaxPage;
    QToolButton* NxtBtn;
    TPhotoTileBox* PhotoList;
    QMenu* SongPop;
    QAction* AllMnu;
    QAction* UnAllMnu;
    QAction* InvertMnu;

    // Set while the window closes: emptying the tree then shows no page.
    bool Closing = false;
    // True while a transfer runs: no page is shown then (the transfer uses the
    // database's buffer and the open thumbnail file).
    std::function<bool()> TransferRunning;
    // The window's own main controls (check and transfer buttons, settings panel),
    // disabled with the browser's while a page is built.
    std::function<void(bool enabled)> OnMainControls;
    // The counts text for the status bar.
    std::function<void(const QString& text)> OnStatus;

    // Moves the tree and the page area into a window's own areas (each with a layout);
    // the browser itself stays hidden and keeps driving them.
    void MoveInto(QWidget* treeArea, QWidget* pageArea);

    // The database object whose pages are shown; null to let go of it (before it is freed).
    void SetPhotoDb(TIpodPhotoDb* db);
    TIpodPhotoDb* PhotoDb() const { return FDb; }
    // Builds the tree from the loaded database: "Pictures" with a node per album when
    // there are albums, "Camera Photos" when there are camera files. False when the
    // tree stayed empty.
    bool FillTree();
    void ClearTree();
    // Selects the first node, which shows its first page.
    void SelectFirstNode();
    void SetMainControlsEnabled(bool enabled);

    // Page display and paging; each refused while a transfer runs.
    void ShowAlbumFirstPage(int album);
    void ShowCameraFirstPage();
    void NxtBtnClick();
    void PrvBtnClick();
    int Page() const { return FPage; }
    // True while a page is being built (events are served meanwhile): the database
    // object must not be freed then.
    bool Building() const { return FBuilding; }
    // Called when a page display has ended, however it ended.
    std::function<void()> OnPageShown;
    int PageCount() const { return FPageCount; }

    // The check menu: captions for the selected node, and its actions (0 mark all,
    // 1 unmark all, 2 invert) on the whole album or camera roll.
    void UpdateMenuCaptions();
    void MarkAll(int mode);
    // Drops the check menu down at a screen point.
    void PopupCheckMenu(const QPoint& screenPoint);

    QString CountsText() const;
    void RefreshCounts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPageStrip();
    void PlacePageStrip();
    void TreeSelectionChanged(QTreeWidgetItem* item);
    bool SelectedIsCamera() const;
    int SelectedAlbum() const;
    int ShowPage(int page);
    void TileLoaded(int count);
    void SetPage(int page, int pageCount);
    void MarkAlbum(int album, int mode);
    bool Refused() const;

    TIpodPhotoDb* FDb = nullptr;
    QString FPagePrefix = QStringLiteral("0");
    int FPage = 1;
    int FPageCount = 1;
    QElapsedTimer FPaintClock;
    bool FBuilding = false;
};
