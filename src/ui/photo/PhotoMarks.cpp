// The photo window's check menu, the marks it sets and the counts text.
#include "PhotoBrowser.h"
#include "PhotoTexts.h"
#include "PhotoTileBox.h"
#include "iPodPhoto.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QSet>
#include <QTreeWidget>

namespace {

// Shows the wait cursor for its lifetime and restores it when destroyed, even on an early return.
struct TCursorGuard {
    TCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorGuard() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void TPhotoBrowser::UpdateMenuCaptions() {
    const QTreeWidgetItem* item = AlbumLstList->currentItem();
    const QString node = item ? item->text(0) : QString();
    AllMnu->setText(PhotoTexts::MenuCaption(tr("Select all in"), node));
    UnAllMnu->setText(PhotoTexts::MenuCaption(tr("Unselect all in"), node));
    InvertMnu->setText(PhotoTexts::MenuCaption(tr("Invert in"), node));
}

void TPhotoBrowser::PopupCheckMenu(const QPoint& screenPoint) {
    if (AlbumLstList->topLevelItemCount() == 0) return;
    SongPop->popup(screenPoint);
}

void TPhotoBrowser::MarkAll(int mode) {
    // Modes outside 0 to 2, an empty page or no database leave every mark unchanged.
    if (!FDb || PhotoList->TileCount() == 0 || mode < 0 || mode > 2) return;
    {
        const TCursorGuard busy;
        if (SelectedIsCamera()) {
            TCamPhotoList& camera = *FDb->CamPhotos;
            for (int i = 0; i < camera.Count(); ++i) {
                // Invert (mode 2) selects a currently unselected item and deselects a selected
                // one; mode 1 always deselects.
                if (mode == 0 || (mode == 2 && !camera.Items(i).Selected))
                    camera.SelectItem(i);
                else
                    camera.DeselectItem(i);
            }
        } else {
            MarkAlbum(SelectedAlbum(), mode);
        }
        // After the lists change, the tiles of the shown page are set to match the same mode.
        FDb->SetAllTiles(mode);
    }
    // The counts are sent after the guard's scope ends, so the cursor is already restored.
    RefreshCounts();
}

void TPhotoBrowser::MarkAlbum(int album, int mode) {
    if (album < 0 || album >= FDb->Albums.Count()) return;
    TPhotoList& photos = FDb->Photos;
    // Every photo with an album entry's id, as the album's pages show them all; each
    // photo changes once, so an id listed twice is not inverted back.
    QHash<quint32, int> first;
    first.reserve(photos.Count());
    std::vector<int> next(size_t(photos.Count()), -1);
    // Walking backwards leaves first[id] at the lowest index and links each index to the next
    // higher one with that id; ids [7, 3, 7] give first[7] = 0, next[0] = 2, first[3] = 1.
    for (int i = photos.Count() - 1; i >= 0; --i) {
        const auto found = first.find(photos[i].ImageId);
        if (found != first.end()) next[size_t(i)] = found.value();
        first.insert(photos[i].ImageId, i);
    }
    const TPhotoAlbumItem& entries = FDb->Albums.Items(album);
    QSet<quint32> done;
    for (const quint32 id : entries.ImageIds) {
        if (done.contains(id)) continue;
        done.insert(id);
        const auto found = first.constFind(id);
        // An album id with no photo yields -1 and the loop body never runs.
        for (int i = found == first.constEnd() ? -1 : found.value(); i >= 0; i = next[size_t(i)]) {
            if (mode == 0 || (mode == 2 && !photos[i].Selected))
                photos.SelectItem(i);
            else
                photos.DeselectItem(i);
        }
    }
}

QString TPhotoBrowser::CountsText() const {
    if (!FDb) return PhotoTexts::Counts(FPagePrefix, 0, 0, 0, 0);
    // The camera roll list may be null, which counts as zero files and zero marked.
    const int camSel = FDb->CamPhotos ? FDb->CamPhotos->SelCount : 0;
    const int camCount = FDb->CamPhotos ? FDb->CamPhotos->Count() : 0;
    return PhotoTexts::Counts(FPagePrefix, FDb->Photos.SelCount, camSel, FDb->Photos.Count(), camCount);
}

void TPhotoBrowser::RefreshCounts() {
    if (OnStatus) OnStatus(CountsText());
}
