#pragma once

#include "FrameServices.h"
#include "HandOver.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolButton;
class QVBoxLayout;
class TIpodDevice;
class TLinkLabel;
class TPicButton;
class TProgressShape;
class TSettingsStore;
class TStatusBar;
class TTitleBar;

// How a transfer window is set up; the defaults are those of the program.
struct TFrameOptions {
    TFrameServices Services = DesktopServices();
    // Follow the mount table for arrivals and removals (tests send the messages).
    bool WatchMounts = true;
    // Another settings file (empty: the user's own).
    QString SettingsFile;
    // How the transfer workers hand their progress over: coalesced, so a repaint never
    // holds a worker; Blocking lets a picture of the windows catch a transfer halfway.
    THandOverMode ProgressHandOver = THandOverMode::Coalesced;
};

// Where a window places the frame's controls: its designed client size and the
// positions of the title bar items (those right of CheckBtn stay at their distance from
// the right edge).
struct TFrameGeometry {
    QSize ClientSize;
    int CheckBtnLeft = 219;
    int ExportBtnLeft = 253;
    int WebLbLeft = 734;
    int HlpLbLeft = 779;
    int CloseBtnLeft = 816;
    bool Resizable = true;
};

// The plan the music and the photo window share: a borderless window with rounded
// corners and a title bar, a no-device panel covering it until a device has been read,
// a drop-down with the transfer settings, a progress panel covering it during a
// transfer, the device session and its connection handling, and closing with the
// eject question. A window derives from it, builds its content into LeftArea() and
// ContentArea(), fills in the steps below and calls Start() at the end of its
// constructor. Everything runs on the UI thread; the transfer worker reaches the window
// only through synchronised calls.
class TTransferFrame : public QDialog {
    Q_OBJECT
public:
    enum class TState { NoDevice, Reading, Browsing, Transferring, Cancelling, Ended };

    TTransferFrame(const TFrameGeometry& geometry, TFrameOptions options, QWidget* parent = nullptr);
    ~TTransferFrame() override;

    TState State() const;
    static QString StateName(TState state);
    TIpodDevice* Device() const { return FDevice.get(); }
    bool TransferInProgress() const { return FTransferInProgress; }
    // The worker while it exists (also while it finishes after Cancel).
    QThread* Worker() const { return FWorker; }
    bool WorkerRunning() const { return FWorker && !FWorker->isFinished(); }
    const TFrameServices& Services() const { return FOptions.Services; }
    const TFrameOptions& Options() const { return FOptions; }

    // Title bar.
    TTitleBar* TopPnl;
    QLabel* Caplb;
    QLabel* CapShLb;
    TLinkLabel* WebLb;
    TLinkLabel* HlpLb;
    TPicButton* CloseBtn;
    TPicButton* CheckBtn;
    TPicButton* ExportBtn;
    // Body and status bar.
    QSplitter* spl;
    TStatusBar* LowPnl;
    QLabel* StatusLb;
    // The no-device panel.
    QFrame* ErrPnl;
    QLabel* ErrLb;
    QLabel* Gdlb;
    QLabel* DesLb;
    TLinkLabel* DiskLink;
    TLinkLabel* IphoneErrLb;
    // The transfer settings drop-down.
    QFrame* GoPnl;
    QLabel* DestLb;
    QLineEdit* DestEdt;
    QToolButton* BrowseBtn;
    QToolButton* DefaultBtn;
    QPushButton* ToPcBtn;
    // The progress panel.
    QFrame* CopyPnl;
    QLabel* Tilb;
    QLabel* PgLb;
    TLinkLabel* DetailLb;
    TProgressShape* WorkShp;
    QProgressBar* CopyPrgs;
    TPicButton* CancelBtn;

    // Handlers the window's controls are wired to (public so keyboard and tests reach them).
    void ExportBtnClick();
    void BrowseBtnClick();
    void DefaultBtnClick();
    void CancelBtnClick();
    void DetailLbClick();
    // Shows or hides a covering panel (ErrPnl, CopyPnl), disabling the main controls
    // while it is shown.
    void ShowModalPanel(QWidget* panel, bool show);
    // Asks the worker to stop; with wait, returns once it has ended, serving its
    // synchronised calls meanwhile.
    void StopTransfer(bool wait);

    // The device session's change notice (always on the UI thread).
    void ConnectionChanged(bool connected, bool mobileEvent);

protected:
    // True while the window serves events in the middle of work that a connection
    // change must not cut into (a page of tiles being built); the change waits until
    // the window calls RunPendingChanges.
    virtual bool Busy() const { return false; }
    void RunPendingChanges();

    // Steps the windows fill in.
    // The controls disabled while a panel covers the window.
    virtual QList<QWidget*> MainControls() const = 0;
    // Release the previous database object, create one for Device() and load it.
    virtual bool CreateAndLoadDatabase() = 0;
    // Fill the tree from the loaded database.
    virtual void FillTree() = 0;
    // Select the tree's first node (which fills the content); false when it has none.
    virtual bool SelectFirstNode() = 0;
    // After the first node was selected, before the panel goes.
    virtual void AfterArrival() {}
    // On removal and before a new reading, before the tree is emptied.
    virtual void ClearContent() {}
    virtual void ClearTree() = 0;
    virtual QString LostConnectionText() const = 0;
    // Whether pending events are processed once after a removal stopped the worker.
    virtual bool ProcessEventsOnRemoval() const { return false; }
    virtual void LoadSettings(TSettingsStore& store) = 0;
    virtual void SaveSettings(TSettingsStore& store) = 0;
    // The window's own release when it closes, then the database object's.
    virtual void ReleaseContent() {}
    virtual void ReleaseDatabase() = 0;
    virtual QString DefaultFolder() = 0;
    virtual QString BrowseTitle() const = 0;
    // The window's transfer start (ToPcBtn).
    virtual void StartTransferClick() = 0;
    // The first completion step: the texts of the progress panel.
    virtual void ShowCompletionText() = 0;
    // The second: append the engine's log to the window's log.
    virtual void CompleteLog() = 0;
    virtual QString TransferLog() const = 0;

    // The window's body: the tree side and the content side.
    QWidget* LeftArea() const { return FLeftArea; }
    QWidget* ContentArea() const { return FContentArea; }
    // Places a control of the window into the title bar at its designed position;
    // anchorRight keeps its distance from the right edge.
    void AddToTitleBar(QWidget* w, QPoint position, bool anchorRight);
    // Sets the no-device panel's help link.
    void SetDiskLink(const QString& text, const QString& topic);

    // Creation steps 5 to 10: title, no-device panel, session, settings, drive scan.
    void Start();
    // Transfer start steps 2 to 6 for a worker that is created but not started; the
    // window composed its log header before. start() starts the worker.
    void BeginTransfer(QThread* worker, int maximum, const std::function<void()>& start);
    // Called on the window's thread for the worker's progress.
    // reached: the items the worker has reported so far (progress may come coalesced, a
    // call standing for several items); without it each call counts as one item.
    void TransferProgress(const QString& text, int reached = -1);
    // Called by the worker through a synchronised call once it has ended.
    void TransferCompletion();
    // A message box through the window's services.
    QMessageBox::StandardButton Message(TMsgKind kind, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // Runs until the worker has ended, serving its calls meanwhile.
    void WaitForWorker();
    // For the window's destructor: a window destroyed without closing lets its worker
    // end and releases its content, database object and session (no eject question).
    void Shutdown();

    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildFrame();
    void BuildTitleBar();
    void BuildErrPnl();
    void BuildGoPnl();
    void BuildCopyPnl();
    void Arrived();
    void Removed();
    void PlaceTitleItems();
    void PlacePanels();
    void CloseWindow();
    void FocusChanged(QWidget* old, QWidget* now);

    TFrameGeometry FGeometry;
    TFrameOptions FOptions;
    std::unique_ptr<TIpodDevice> FDevice;
    QPointer<QThread> FWorker;
    bool FTransferInProgress = false;
    int FProgressMaximum = 0;
    bool FClosed = false;
    bool FInConnectionHandler = false;
    QList<bool> FPendingChanges;
    QWidget* FLeftArea = nullptr;
    QWidget* FContentArea = nullptr;
    QString FDiskTopic;
    struct TTitleItem {
        QWidget* Widget;
        QPoint Position;
        bool AnchorRight;
    };
    QList<TTitleItem> FTitleItems;
};
