/*
 * The music transfer window fills the hooks of TTransferFrame for a device's music database.
 * Loading builds a TIpodMusicDb and can fall back to reading the music files' tags. The tree then
 * lists four fixed categories followed by the database's playlists, and picking a node refills the
 * track model and the status counts. A transfer validates the selection and the destination, sets
 * up a TMusicCopyThread with progress and status callbacks, and hands it to BeginTransfer; stage 2
 * status ends it. FDb owns the database, MusicDb mirrors it, and the model's pointer to it is
 * always cleared before the database is destroyed.
 */
#include "IpodQuenlorMusic.h"

#include "MusicCopyThread.h"
#include "PicBtn.h"
#include "Pictures.h"
#include "SettingsStore.h"
#include "TrackModel.h"
#include "TrackView.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTreeWidget>
#include <algorithm>

namespace {
// The tree's first four top-level items are the fixed categories. Node 4 is the database's
// playlist 1, because playlist 0 only provides the device name.
constexpr int PlaylistNodeBase = 4;
}

TIpodQuenlorMFrm::TIpodQuenlorMFrm(TFrameOptions options, QWidget* parent)
    : TTransferFrame(TFrameGeometry{QSize(837, 577), 219, 253, 734, 779, 816, true}, std::move(options),
                     parent) {
    setObjectName(QStringLiteral("IpodQuenlorMFrm"));
    setWindowTitle(QStringLiteral("Quenlor - Music"));
    FLog.Text.clear();
    BuildContent();
    SetDiskLink(QStringLiteral("How to connect and transfer the data from my iPod to PC?"),
                QStringLiteral("ipt"));
    Start();
}

// Shutdown is called here while the subclass is still intact, so the calls it makes still reach
// these overrides; calls made from the base destructor would not.
TIpodQuenlorMFrm::~TIpodQuenlorMFrm() {
    Shutdown();
}

QList<QWidget*> TIpodQuenlorMFrm::MainControls() const {
    return {PlayLstList, MusicList, CheckBtn, ExportBtn, SrEdt};
}

// The model is detached and the old database destroyed before the new one is made, so the model
// never reads freed data. The result tells whether either the database or the file scan loaded.
// The model receives the new database even when both failed.
bool TIpodQuenlorMFrm::CreateAndLoadDatabase() {
    FModel->SetDatabase(nullptr);
    MusicDb = nullptr;
    FDb.reset();
    FDb = std::make_unique<TIpodMusicDb>(Device());
    MusicDb = FDb.get();
    bool loaded = FDb->Load(true);
    // Without a readable database the music files themselves still tell what the device holds.
    if (!loaded &&
        Message(TMsgKind::Confirmation,
                QStringLiteral("The music database of this device could not be read.\rRead the music files "
                               "themselves instead? Titles, artists and albums then come from the files' "
                               "own tags; playlists cannot be recovered."),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        loaded = FDb->ReadMusicFiles();
    FModel->SetDatabase(FDb.get());
    return loaded;
}

// When there are no playlists, the error is shown and the tree stays empty.
void TIpodQuenlorMFrm::FillTree() {
    if (FDb->Playlists.Count() == 0) {
        Message(TMsgKind::Error, QStringLiteral("Nothing found, music database is empty."));
        return;
    }
    ShowDeviceName(FDb->Playlists.Items(0).Name,
                   FDb->Rescued ? QStringLiteral(" (rescued from the music files)") : QString());
    struct TCategory {
        const char* Caption;
        const char* Icon;
    };
    static const TCategory Categories[] = {{"Music", "tree-music"},
                                           {"Movies", "tree-movies"},
                                           {"Books", "tree-books"},
                                           {"Ringtone", "tree-ringtone"}};
    QList<QTreeWidgetItem*> items;
    for (const TCategory& c : Categories) {
        auto* item = new QTreeWidgetItem({QString::fromLatin1(c.Caption)});
        item->setIcon(0, QIcon(Picture(QString::fromLatin1(c.Icon), QSize(18, 18))));
        items.append(item);
    }
    const QIcon playlistIcon(Picture(QStringLiteral("tree-playlist"), QSize(18, 18)));
    const QIcon smartIcon(Picture(QStringLiteral("tree-smart"), QSize(18, 18)));
    // Playlists from index 1 onward follow the categories in database order, so playlist k lands
    // at tree row k + 3. This is the mapping FillForNode reverses.
    for (int i = 1; i < FDb->Playlists.Count(); ++i) {
        const TPlayListItem& list = FDb->Playlists.Items(i);
        auto* item = new QTreeWidgetItem({list.Name});
        item->setIcon(0, list.Smart ? smartIcon : playlistIcon);
        items.append(item);
    }
    PlayLstList->addTopLevelItems(items);
}

void TIpodQuenlorMFrm::ShowDeviceName(const QString& name, const QString& suffix) {
    // The label ends before the check button beside it: a long name gives way, the
    // suffix stays readable, and the whole text is told to screen readers.
    const int room = CheckBtn->x() - IpodLb->x() - 8;
    const QFontMetrics metrics(IpodLb->font());
    QString shown = name + suffix;
    // Only the name is shortened: it is elided to the room minus the suffix's width, clamped at
    // zero, and the suffix is appended whole. If room is zero or negative, the text is left
    // unshortened.
    if (room > 0 && metrics.horizontalAdvance(shown) > room)
        shown =
            metrics.elidedText(name, Qt::ElideRight, std::max(room - metrics.horizontalAdvance(suffix), 0)) +
            suffix;
    IpodLb->setText(shown);
    IpodLb->setAccessibleDescription(name + suffix);
    IpodLb->adjustSize();
}

bool TIpodQuenlorMFrm::SelectFirstNode() {
    if (PlayLstList->topLevelItemCount() == 0) return false;
    PlayLstList->setCurrentItem(PlayLstList->topLevelItem(0));
    return true;
}

void TIpodQuenlorMFrm::AfterArrival() {
    RefreshCounts();
    PreparePreview();
}

void TIpodQuenlorMFrm::ClearContent() {
    StopPreviewOnRemoval();
    FModel->Clear();
}

void TIpodQuenlorMFrm::ClearTree() {
    PlayLstList->clear();
}

QString TIpodQuenlorMFrm::LostConnectionText() const {
    return QStringLiteral("Lost connection with iPod, operation aborted.");
}

// Each setting is applied only if it was stored. A stored format index outside the list clears the
// selection (-1). An empty saved folder falls back to a subfolder of the folder
// SpecialFolder(false) returns, when that folder is known.
void TIpodQuenlorMFrm::LoadSettings(TSettingsStore& store) {
    int saveType = 1;
    if (store.ReadInt(QStringLiteral("SaveType"), saveType))
        FormatLst->setCurrentIndex(saveType >= 0 && saveType < FormatLst->count() ? saveType : -1);
    int sync = 0;
    if (store.ReadInt(QStringLiteral("Sync"), sync)) iTunesCb->setChecked(sync != 0);
    DestEdt->setText(TrimControls(store.ReadString(QStringLiteral("Outpath"))));
    if (DestEdt->text().isEmpty()) {
        const QString music = TIpodDevice::SpecialFolder(false);
        if (!music.isEmpty()) DestEdt->setText(music + QStringLiteral("iTunes/iTunes Music/"));
    }
}

void TIpodQuenlorMFrm::SaveSettings(TSettingsStore& store) {
    store.WriteString(QStringLiteral("Outpath"), DestEdt->text());
    store.WriteInt(QStringLiteral("SaveType"), FormatLst->currentIndex());
    store.WriteInt(QStringLiteral("Sync"), iTunesCb->isChecked() ? 1 : 0);
}

void TIpodQuenlorMFrm::ReleaseContent() {
    ReleasePreview();
    FModel->Clear();
}

void TIpodQuenlorMFrm::ReleaseDatabase() {
    FModel->SetDatabase(nullptr);
    // MusicDb is cleared only while it still points at the owned database.
    if (MusicDb == FDb.get()) MusicDb = nullptr;
    FDb.reset();
}

QString TIpodQuenlorMFrm::DefaultFolder() {
    QString path;
    // When no database is loaded, a temporary one on the same device works out the default.
    TIpodMusicDb scratch(Device());
    (FDb ? FDb.get() : &scratch)->DefaultDestDir(path);
    return path;
}

QString TIpodQuenlorMFrm::BrowseTitle() const {
    return QStringLiteral("Select folder to save music files");
}

// Updates are paused while the model refills, so the view repaints once. Nodes 0 to 3 fill by kind
// using the node number; node n from 4 up fills from playlist n - 3.
void TIpodQuenlorMFrm::FillForNode(int node) {
    if (!FDb || node < 0) return;
    MusicList->setUpdatesEnabled(false);
    const bool playlist = node >= PlaylistNodeBase;
    const qint64 bytes =
        playlist ? FModel->FillPlaylist(node - PlaylistNodeBase + 1) : FModel->FillKind(node);
    MusicList->setUpdatesEnabled(true);
    SetPrefix(FModel->Rows(), bytes, playlist);
    RefreshCounts();
}

void TIpodQuenlorMFrm::SetPrefix(int rows, qint64 bytes, bool playlist) {
    // The prefix is stored rather than shown; RefreshCounts shows it ahead of the totals.
    FListPrefix = QString::number(rows) +
                  (playlist ? QStringLiteral(" itmes, ") : QStringLiteral(" items, ")) +
                  TIpodDevice::SizeText(bytes);
}

// Example: with 3 tracks checked, the prefix is followed by "( Selected 3 items, <size> / Total
// <count> items, <size> )". With none checked, only the total follows.
void TIpodQuenlorMFrm::RefreshCounts() {
    if (!FDb) {
        StatusLb->setText(FListPrefix);
        return;
    }
    const TTrackList& tracks = FDb->Tracks;
    const QString total =
        QString::number(tracks.Count()) + QStringLiteral(" items, ") + TIpodDevice::SizeText(FDb->TotalBytes);
    if (tracks.CheckedCount <= 0)
        StatusLb->setText(FListPrefix + QStringLiteral("  ( Total ") + total + QStringLiteral(" )"));
    else
        StatusLb->setText(FListPrefix + QStringLiteral("  ( Selected ") +
                          QString::number(tracks.CheckedCount) + QStringLiteral(" items, ") +
                          TIpodDevice::SizeText(tracks.CheckedBytes) + QStringLiteral(" / Total ") + total +
                          QStringLiteral(" )"));
}

// The filter calls this before the line edit applies the key, so text is the field's content
// before the key. The result is true only for an Enter search that ran. Enter on a blank field
// does nothing. Backspace on a one-character field restores the current node's list, because the
// field is about to become empty. Any other key shows the clear icon while text is present. An
// empty list ignores everything.
bool TIpodQuenlorMFrm::SrEdtKeyPress(int key) {
    if (FModel->Rows() == 0) return false;
    const QString text = SrEdt->text();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (TrimControls(text).isEmpty()) return false;
        MusicList->setUpdatesEnabled(false);
        const qint64 bytes = FModel->FillSearch(text);
        MusicList->setUpdatesEnabled(true);
        FListPrefix = QStringLiteral("Found ") + QString::number(FModel->Rows()) + QStringLiteral(", ") +
                      TIpodDevice::SizeText(bytes);
        StatusLb->setText(FListPrefix);
        ClearImg->show();
        return true;
    }
    if (key == Qt::Key_Backspace && text.size() == 1) {
        QTreeWidgetItem* current = PlayLstList->currentItem();
        if (current) FillForNode(PlayLstList->indexOfTopLevelItem(current));
        ClearImg->hide();
        return false;
    }
    if (!TrimControls(text).isEmpty()) ClearImg->show();
    return false;
}

void TIpodQuenlorMFrm::ClearImgClick() {
    SrEdt->clear();
    // With the tree emptied by a removal there is no node to show again.
    if (QTreeWidgetItem* current = PlayLstList->currentItem())
        FillForNode(PlayLstList->indexOfTopLevelItem(current));
    ClearImg->hide();
}

// A new column, or the first click of all (FSortColumn below 0), sorts ascending; clicking the
// same column again flips the order.
void TIpodQuenlorMFrm::MusicListColumnClick(int column) {
    if (FSortColumn < 0 || column != FSortColumn) {
        FSortColumn = column;
        FSortOrder = Qt::AscendingOrder;
    } else {
        FSortOrder = FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    MusicList->horizontalHeader()->setSortIndicatorShown(true);
    MusicList->horizontalHeader()->setSortIndicator(FSortColumn, FSortOrder);
    FModel->sort(FSortColumn, FSortOrder);
}

// The checks run in this order: no transfer already running, something listed, something checked,
// a destination (offering the folder picker once), and a destination that CheckDestDir accepts. On
// that last failure the warning shows folder as the check left it.
void TIpodQuenlorMFrm::StartTransferClick() {
    StopPreview();
    GoPnl->hide();
    if (TransferInProgress()) return;
    if (FModel->Rows() == 0) {
        Message(TMsgKind::Warning, QStringLiteral("Nothing to transfer."));
        return;
    }
    if (!FDb || FDb->Tracks.CheckedCount == 0) {
        Message(TMsgKind::Information, QStringLiteral("No music has been selected to transfer."));
        return;
    }
    if (TrimControls(DestEdt->text()).isEmpty()) {
        Message(TMsgKind::Warning, QStringLiteral("Please choose a traget folder to save the music files."));
        BrowseBtnClick();
        if (TrimControls(DestEdt->text()).isEmpty()) {
            Message(
                TMsgKind::Warning,
                QStringLiteral("You need to choose a folder in your PC to save all the transferred files."));
            return;
        }
    }
    QString folder = TrimControls(DestEdt->text());
    if (!FDb->CheckDestDir(folder)) {
        Message(TMsgKind::Warning, folder);
        return;
    }
    const int saveType = FormatLst->currentIndex();
    // Format indices 0 to 6 pass through unchanged. Anything else, including no selection (-1), is
    // stored as 255.
    FDb->SaveType = saveType >= 0 && saveType <= 6 ? quint8(saveType) : quint8(255);
    FLog.Begin(saveType, Device()->IsMobile);
    Tilb->setText(QStringLiteral("Transferring selected items ..."));
    PgLb->clear();
    auto* worker = new TMusicCopyThread(iTunesCb->isChecked(), FDb.get());
    // A repaint per copied file never holds the worker: progress comes coalesced, and
    // the bar follows the worker's count rather than the number of calls.
    worker->HandOver = Options().ProgressHandOver;
    // The worker is captured for its Reported counter, which is read atomically at each callback
    // rather than counted here.
    worker->OnProgress = [this, worker](const QString& text) {
        TransferProgress(text, worker->Reported.load());
    };
    worker->OnStatus = [this](const QString& text, quint8 stage) { MusicStatus(text, stage); };
    // BeginTransfer receives the checked count as the total and a callback that starts the thread,
    // so the frame decides when the copy begins.
    BeginTransfer(worker, FDb->Tracks.CheckedCount, [worker] { worker->start(); });
}

// Stage 1 puts the bar into busy mode (range 0 to 0) with a waiting note. Stage 2 keeps the text
// for ShowCompletionText and runs the frame's completion. Other stages are ignored.
void TIpodQuenlorMFrm::MusicStatus(const QString& text, quint8 stage) {
    if (stage == 1) {
        Tilb->setText(text);
        PgLb->setText(QStringLiteral("This may take a few minutes, please wait ..."));
        CopyPrgs->setRange(0, 0);
        return;
    }
    if (stage == 2) {
        FFinalText = text;
        TransferCompletion();
    }
}

void TIpodQuenlorMFrm::ShowCompletionText() {
    Tilb->setText(FFinalText);
    PgLb->clear();
    // The copy states changed: the rows show their icons.
    FModel->RowsChanged();
}

void TIpodQuenlorMFrm::CompleteLog() {
    // With no database, the log is completed with an empty text.
    FLog.Complete(FDb ? FDb->Log : QString());
}

QString TIpodQuenlorMFrm::TransferLog() const {
    return FLog.Text;
}

bool TIpodQuenlorMFrm::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on SrEdt are examined; everything else goes to the frame's own filter.
    if (watched == SrEdt && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (SrEdtKeyPress(key->key())) return true;
        // Enter never reaches the window (which would start nothing anyway).
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
    }
    return TTransferFrame::eventFilter(watched, event);
}
