/*
 * Runs the photo window on top of the transfer frame. The constructor builds a TPhotoBrowser,
 * moves its album tree and tile pages into the frame's left and content areas, and wires its
 * callbacks back to the frame's controls. The window owns the photo database in FDb and hands raw
 * pointers to the browser and to the base's PhotoDb; each replacement or release first detaches
 * both, then frees it. The overrides supply the base frame's steps for loading, filling and
 * clearing the tree, settings, the default folder and the transfer start. A close asked for while
 * a page is building is held back and retried once the page is shown.
 */
#include "IpodQuenlorPhoto.h"

#include "FrameParts.h"
#include "PhotoBrowser.h"
#include "PhotoCopyThread.h"
#include "PhotoTileBox.h"
#include "PicBtn.h"
#include "QuenlorError.h"
#include "SettingsStore.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

// Start() runs last, once the content and the disk link exist.
TIpodQuenlorPFrm::TIpodQuenlorPFrm(TFrameOptions options, QWidget* parent)
    : TTransferFrame(TFrameGeometry{QSize(800, 557), 223, 257, 698, 741, 779, false}, std::move(options),
                     parent) {
    setObjectName(QStringLiteral("IpodQuenlorPFrm"));
    setWindowTitle(QStringLiteral("Quenlor - Photos"));
    FLog.Text.clear();
    BuildContent();
    FBrowser->Closing = false;
    SetDiskLink(QStringLiteral("How to connect and transfer the data from my iPod?"), QStringLiteral("ipp"));
    Start();
}

TIpodQuenlorPFrm::~TIpodQuenlorPFrm() {
    Shutdown();
}

void TIpodQuenlorPFrm::BuildContent() {
    FBrowser = new TPhotoBrowser(this);
    FBrowser->MoveInto(LeftArea(), ContentArea());
    AlbumLstList = FBrowser->AlbumLstList;
    PhotoList = FBrowser->PhotoList;
    PrvBtn = FBrowser->PrvBtn;
    NxtBtn = FBrowser->NxtBtn;
    SongPop = FBrowser->SongPop;
    // The browser refuses page changes while a transfer is under way or the worker still runs.
    FBrowser->TransferRunning = [this] { return TransferInProgress() || WorkerRunning(); };
    FBrowser->OnMainControls = [this](bool enabled) {
        // Disabling also hides the destination panel, so it cannot be used while a page loads.
        if (!enabled) GoPnl->hide();
        CheckBtn->SetEnabled(enabled);
        ExportBtn->SetEnabled(enabled);
    };
    FBrowser->OnStatus = [this](const QString& text) { StatusLb->setText(text); };
    FBrowser->OnPageShown = [this] {
        // What waited for the page: a device change, or a close.
        QTimer::singleShot(0, this, [this] { RunPendingChanges(); });
        if (!FCloseAfterPage) return;
        FCloseAfterPage = false;
        QTimer::singleShot(0, this, &QWidget::close);
    };
    CheckBtn->setToolTip(QStringLiteral("Check"));
    connect(CheckBtn, &TPicButton::clicked, this, &TIpodQuenlorPFrm::CheckBtnClick);
    // Calls this class's BuildGoPnl, which only re-places controls the base frame has already
    // built.
    BuildGoPnl();
}

void TIpodQuenlorPFrm::BuildGoPnl() {
    // Re-lays the base frame's destination panel for this window; its controls must already exist.
    GoPnl->resize(452, 123);
    DestLb->setText(QStringLiteral("Save photos and pictures to:"));
    DestLb->setGeometry(24, 21, 336, 16);
    DestEdt->setAccessibleName(QStringLiteral("Save photos and pictures to:"));
    DestEdt->setGeometry(24, 39, 336, 21);
    BrowseBtn->move(366, 36);
    DefaultBtn->move(392, 36);
    ToPcBtn->setGeometry(290, 75, 142, 30);
    ToPcBtn->setToolTip(QStringLiteral("Transfer selected files to the folder in your computer"));
}

QList<QWidget*> TIpodQuenlorPFrm::MainControls() const {
    return {AlbumLstList, PhotoList, CheckBtn, ExportBtn, NxtBtn, PrvBtn};
}

bool TIpodQuenlorPFrm::CreateAndLoadDatabase() {
    // The old database is detached from the browser and from the base's PhotoDb before it is
    // freed, so neither keeps a dangling pointer. The new one is attached before loading, so its
    // tile and selection hooks are in place.
    FBrowser->SetPhotoDb(nullptr);
    if (PhotoDb == FDb.get()) PhotoDb = nullptr;
    FDb.reset();
    FDb = std::make_unique<TIpodPhotoDb>(Device(), true, PhotoList);
    PhotoDb = FDb.get();
    FBrowser->SetPhotoDb(FDb.get());
    try {
        return FDb->LoadPhotos();
    } catch (const EQuenlorError& e) {
        // A damaged iOS photo library: the window stays usable without pictures.
        Message(TMsgKind::Error, e.Message());
    } catch (const std::exception& e) {
        Message(TMsgKind::Error, QString::fromUtf8(e.what()));
    }
    // An exception escaping LoadPhotos counts as a failed load.
    return false;
}

void TIpodQuenlorPFrm::FillTree() {
    if (!FBrowser->FillTree()) Message(TMsgKind::Error, QStringLiteral("Cannot find photos in this iPod"));
}

bool TIpodQuenlorPFrm::SelectFirstNode() {
    // Returns false on an empty tree, so the caller knows nothing was selected.
    if (AlbumLstList->topLevelItemCount() == 0) return false;
    FBrowser->SelectFirstNode();
    return true;
}

void TIpodQuenlorPFrm::ClearTree() {
    FBrowser->ClearTree();
}

QString TIpodQuenlorPFrm::LostConnectionText() const {
    return QStringLiteral("Lost connection with iPod, operation abort.");
}

void TIpodQuenlorPFrm::LoadSettings(TSettingsStore& store) {
    // An empty saved path falls back to the special folder plus a subfolder; if that folder is
    // unknown, the edit stays empty.
    DestEdt->setText(TrimControls(store.ReadString(QStringLiteral("POutpath"))));
    if (DestEdt->text().isEmpty()) {
        const QString pictures = TIpodDevice::SpecialFolder(true);
        if (!pictures.isEmpty()) DestEdt->setText(pictures + QStringLiteral("iPod Photos/"));
    }
}

void TIpodQuenlorPFrm::SaveSettings(TSettingsStore& store) {
    store.WriteString(QStringLiteral("POutpath"), DestEdt->text());
}

void TIpodQuenlorPFrm::ReleaseContent() {
    // Emptying the tree must not show pages any more.
    FBrowser->Closing = true;
    FBrowser->ClearTree();
}

void TIpodQuenlorPFrm::ReleaseDatabase() {
    FBrowser->SetPhotoDb(nullptr);
    // Uses the same detach-then-free order as CreateAndLoadDatabase.
    if (PhotoDb == FDb.get()) PhotoDb = nullptr;
    FDb.reset();
}

QString TIpodQuenlorPFrm::DefaultFolder() {
    QString path;
    // A temporary database without a tile box is built on each call, but it is used only when no
    // database is loaded.
    TIpodPhotoDb scratch(Device(), false);
    (FDb ? FDb.get() : &scratch)->DefaultDestDir(path);
    return path;
}

QString TIpodQuenlorPFrm::BrowseTitle() const {
    return QStringLiteral("Select folder to save photos");
}

void TIpodQuenlorPFrm::CheckBtnClick() {
    if (GoPnl->isVisible()) GoPnl->hide();
    if (AlbumLstList->topLevelItemCount() == 0) return;
    // The menu opens just under the Check button: the button's bottom-left corner is mapped to the
    // frame, then to the screen.
    const QPoint below = CheckBtn->mapTo(this, QPoint(0, CheckBtn->height()));
    FBrowser->PopupCheckMenu(mapToGlobal(below));
}

void TIpodQuenlorPFrm::StartTransferClick() {
    GoPnl->hide();
    // The checks run in order, and each one that fails ends the click, mostly with a message: a
    // transfer already running, an empty page, nothing selected, no folder, and a folder that
    // CheckDestDir rejects.
    if (TransferInProgress()) return;
    if (PhotoList->TileCount() == 0) {
        Message(TMsgKind::Warning, QStringLiteral("Nothing to transfer."));
        return;
    }
    // Camera photos count only when that set exists; e.g. 12 selected library photos and 3 camera
    // photos make a transfer of 15.
    const int camSel = FDb && FDb->CamPhotos ? FDb->CamPhotos->SelCount : 0;
    if (!FDb || (FDb->Photos.SelCount <= 0 && camSel <= 0)) {
        Message(TMsgKind::Information, QStringLiteral("No photo has been selected to transfer."));
        return;
    }
    if (TrimControls(DestEdt->text()).isEmpty()) {
        Message(TMsgKind::Warning, QStringLiteral("Please choose a traget folder to save the photo files."));
        // The browse dialog gets one chance to fill the folder; if it is still empty afterwards,
        // the transfer stops.
        BrowseBtnClick();
        if (TrimControls(DestEdt->text()).isEmpty()) {
            Message(TMsgKind::Warning,
                    QStringLiteral("You need to choose a folder in your PC to save the transferred photos."));
            return;
        }
    }
    QString folder = TrimControls(DestEdt->text());
    if (!FDb->CheckDestDir(folder)) {
        // On failure, the text that CheckDestDir leaves in folder is what the user sees.
        Message(TMsgKind::Warning, folder);
        return;
    }
    FLog.Begin(Device()->IsMobile);
    PgLb->clear();
    auto* worker = new TPhotoCopyThread(this);
    // Coalesced, as in the music window: the bar follows the worker's count of files.
    worker->HandOver = Options().ProgressHandOver;
    // The count shown comes from the worker's own atomic counter, read each time a file is
    // reported.
    worker->OnFile = [this, worker](const QString& name) { TransferProgress(name, worker->Reported.load()); };
    worker->OnDone = [this] { TransferCompletion(); };
    BeginTransfer(worker, FDb->Photos.SelCount + camSel, [worker] { worker->start(); });
}

void TIpodQuenlorPFrm::ShowCompletionText() {
    PgLb->setText(QStringLiteral("Done."));
}

void TIpodQuenlorPFrm::CompleteLog() {
    FLog.Complete(FDb ? FDb->Log : QString());
    // A transfer that an error ended early would otherwise look finished.
    if (const auto* worker = qobject_cast<TPhotoCopyThread*>(Worker());
        worker && !worker->ErrorText.isEmpty())
        FLog.Text += QStringLiteral("\r\n[X] The transfer ended early: ") + worker->ErrorText;
}

bool TIpodQuenlorPFrm::Busy() const {
    // The window is busy while the browser builds a page.
    return FBrowser->Building();
}

void TIpodQuenlorPFrm::closeEvent(QCloseEvent* event) {
    // A page being built serves events between its tiles and still uses the database
    // object that closing frees: the window closes once the page is done.
    if (FBrowser->Building()) {
        FCloseAfterPage = true;
        event->ignore();
        return;
    }
    TTransferFrame::closeEvent(event);
}

QString TIpodQuenlorPFrm::TransferLog() const {
    return FLog.Text;
}
