// The music window's song preview: the four buttons, double click, the speaker on the
// playing row, next and previous in list order, the advance at the end of a song, and
// the size guard for mobile devices.
#include "IpodQuenlorMusic.h"

#include "PicBtn.h"
#include "TrackModel.h"
#include "TrackView.h"
#include "bshelper.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QEvent>

namespace {

// A mobile device's file is copied to the computer before it plays: past this size the
// wait is long, so such tracks are asked about or skipped (9 MB).
constexpr qint64 MobilePreviewLimit = 9LL * 1048576;

const QString& LargeSongWarning() {
    static const QString text =
        QStringLiteral("Warning! The size of selected song is over 9MB.\r"
                       "For the best performance, we suggest you to only play the songs less than 9MB.\r"
                       "Click Yes to cancel the play this time.\r"
                       "Click No to play it anyway.");
    return text;
}

} // namespace

bool TIpodQuenlorMFrm::PreviewAvailable() const {
    return FPlayer && !PrvSongBtn->isHidden();
}

void TIpodQuenlorMFrm::PreparePreview() {
    if (FPlayer) {
        ForgetPreviewRow();
        return;
    }
    // One attempt per window: once the audio library has failed, the buttons stay hidden.
    if (FPlayerFailed) return;
    FPlayer = std::make_unique<TBsPodPlayer>(this, true);
    if (FPlayer->Status() != 0) {
        FPlayer.reset();
        FPlayerFailed = true;
        for (TPicButton* b : {PlayBtn, PauseBtn, PrvSongBtn, NxtSongBtn})
            b->hide();
        return;
    }
    PauseBtn->hide();
    for (TPicButton* b : {PrvSongBtn, PlayBtn, NxtSongBtn})
        b->show();
}

void TIpodQuenlorMFrm::ReleasePreview() {
    FPlayer.reset();
    FPreviewRow = -1;
    FPreviewTrack = -1;
}

int TIpodQuenlorMFrm::PreviewRow() const {
    if (FPreviewTrack < 0) return -1;
    const int rows = FModel->Rows();
    if (FPreviewRow >= 0 && FPreviewRow < rows && FModel->TrackAt(FPreviewRow) == FPreviewTrack)
        return FPreviewRow;
    // A sort moved the row: the previewed row is the one that holds the track.
    for (int row = 0; row < rows; ++row)
        if (FModel->TrackAt(row) == FPreviewTrack) return row;
    return -1;
}

void TIpodQuenlorMFrm::ForgetPreviewRow() {
    const int track = FPreviewTrack;
    FPreviewRow = -1;
    FPreviewTrack = -1;
    if (track >= 0) FModel->TrackChanged(track);
}

bool TIpodQuenlorMFrm::SizeGuarded(int row) const {
    if (!Device() || !Device()->IsMobile || !FDb) return false;
    const int track = FModel->TrackAt(row);
    return track >= 0 && track < FDb->Tracks.Count() && qint64(FDb->Tracks[track].Size) > MobilePreviewLimit;
}

void TIpodQuenlorMFrm::ShowPlayButton(bool play) {
    PlayBtn->setVisible(play);
    PauseBtn->setVisible(!play);
}

void TIpodQuenlorMFrm::PlayRow(int row) {
    if (!FPlayer || !FDb) return;
    FPlayer->Stop();
    QString path;
    bool played = false;
    const bool exists = row >= 0 && row < FModel->Rows();
    if (exists) {
        FDb->PreviewFile(FModel->TrackAt(row), path);
        played = FPlayer->Play(path);
    }
    if (played) {
        if (!PlayBtn->isHidden()) ShowPlayButton(false);
        ForgetPreviewRow();
        FPreviewRow = row;
        FPreviewTrack = FModel->TrackAt(row);
        FModel->TrackChanged(FPreviewTrack);
        return;
    }
    FDb->PreviewIndex = -1;
    ForgetPreviewRow();
    if (!PauseBtn->isHidden()) ShowPlayButton(true);
}

// The next (step 1) or previous (step -1) row from the previewed one that the size guard
// lets through; -1 when there is none.
int TIpodQuenlorMFrm::NeighbourRow(int from, int step) const {
    const int rows = FModel->Rows();
    for (int row = from + step; row >= 0 && row < rows; row += step)
        if (!SizeGuarded(row)) return row;
    return -1;
}

void TIpodQuenlorMFrm::PlayFocusedRow(int row) {
    if (row < 0 || row >= FModel->Rows()) return;
    if (SizeGuarded(row) && Message(TMsgKind::Warning, LargeSongWarning(),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        return;
    PlayRow(row);
}

void TIpodQuenlorMFrm::PlayBtnClick() {
    if (!PreviewAvailable() || FModel->Rows() == 0) return;
    switch (FPlayer->GetPlayState()) {
    case 0: {
        const int focused = MusicList->FocusedRow();
        PlayFocusedRow(focused >= 0 ? focused : 0);
        break;
    }
    case 2:
        FPlayer->Resume();
        ShowPlayButton(false);
        break;
    default:
        break;
    }
}

void TIpodQuenlorMFrm::MusicListDblClick(int row) {
    if (!PreviewAvailable() || FModel->Rows() == 0 || row < 0) return;
    PlayFocusedRow(row);
}

void TIpodQuenlorMFrm::PauseBtnClick() {
    if (!PreviewAvailable() || FModel->Rows() == 0) return;
    if (FPlayer->GetPlayState() == 1) FPlayer->Pause();
    ShowPlayButton(true);
}

void TIpodQuenlorMFrm::StepPreview(int step) {
    if (!PreviewAvailable() || FModel->Rows() <= 1 || !FDb || FDb->PreviewIndex == -1) return;
    const int current = PreviewRow();
    if (current < 0) return;
    PlayRow(NeighbourRow(current, step));
}

void TIpodQuenlorMFrm::NxtSongBtnClick() {
    StepPreview(1);
}

void TIpodQuenlorMFrm::PrvSongBtnClick() {
    StepPreview(-1);
}

void TIpodQuenlorMFrm::PreviewEnded() {
    if (!PreviewAvailable() || !FDb || FDb->PreviewIndex == -1) return;
    // The notice of a song that ended just as the user started another one: the song now
    // playing has not ended, so it must not be skipped.
    if (FPlayer->GetPlayState() != 0) return;
    const int current = FModel->Rows() > 0 ? PreviewRow() : -1;
    if (current >= 0) {
        PlayRow(NeighbourRow(current, 1));
        return;
    }
    // The previewed row left the list (another category, a search): nothing follows,
    // so the preview goes idle instead of showing a song that no longer plays.
    StopPreview();
}

void TIpodQuenlorMFrm::StopPreview() {
    if (!FPlayer || !FDb || FDb->PreviewIndex < 0) return;
    FPlayer->Stop();
    FDb->PreviewIndex = -1;
    ForgetPreviewRow();
    ShowPlayButton(true);
}

void TIpodQuenlorMFrm::StopPreviewOnRemoval() {
    if (!FPlayer) return;
    FPlayer->Stop();
    // The song is gone with the device: nothing plays, so nothing shows as playing.
    if (FDb) FDb->PreviewIndex = -1;
    ForgetPreviewRow();
    ShowPlayButton(true);
}

bool TIpodQuenlorMFrm::event(QEvent* e) {
    if (e->type() == QEvent::Type(WM_PREVIEW_ENDED)) {
        PreviewEnded();
        return true;
    }
    return TTransferFrame::event(e);
}
