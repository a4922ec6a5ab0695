// The music window's check menu.
#include "IpodQuenlorMusic.h"
#include "PicBtn.h"
#include "TrackModel.h"
#include "TrackView.h"

#include <QMenu>
#include <QTreeWidget>

// The closing quote is added before the cap, so a long name loses it. For example, "Road Trip
// Classics" is 18 characters; with the quote it is 19, so it is cut to 18 and becomes In  "Road
// Trip Classics..". An empty caption gives In  "", the same as the initial title.
QString TIpodQuenlorMFrm::SubmenuCaption(const QString& nodeCaption) {
    QString quoted = nodeCaption + QLatin1Char('"');
    if (quoted.size() > 18) quoted = quoted.left(18) + QStringLiteral("..\"");
    return QStringLiteral("In  \"") + quoted;
}

void TIpodQuenlorMFrm::SetPlMnuCaption() {
    QTreeWidgetItem* current = PlayLstList->currentItem();
    const QString caption = SubmenuCaption(current ? current->text(0) : QString());
    // An ampersand in a playlist name is shown, not taken as a shortcut mark.
    PlMnu->setTitle(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

// The transfer panel is closed first; with no nodes in the tree, no menu opens.
void TIpodQuenlorMFrm::CheckBtnClick() {
    GoPnl->hide();
    if (PlayLstList->topLevelItemCount() == 0) return;
    SongPop->popup(mapToGlobal(QPoint(CheckBtn->x(), CheckBtn->y() + CheckBtn->height())));
}

// No empty-list guard here, since the command acts on the whole library and not just the rows
// shown.
void TIpodQuenlorMFrm::UnAllMnuClick() {
    FModel->UncheckLibrary();
    RefreshCounts();
}

void TIpodQuenlorMFrm::CheckAllMnuClick() {
    if (FModel->Rows() == 0) return;
    FModel->CheckAll(true);
    RefreshCounts();
}

void TIpodQuenlorMFrm::UncheckAllMnuClick() {
    if (FModel->Rows() == 0) return;
    FModel->CheckAll(false);
    RefreshCounts();
}

void TIpodQuenlorMFrm::CheckSelectMnuClick() {
    if (FModel->Rows() == 0) return;
    FModel->CheckRows(MusicList->SelectedRows(), true);
    RefreshCounts();
}

void TIpodQuenlorMFrm::UncheckSelectMnuClick() {
    if (FModel->Rows() == 0) return;
    FModel->CheckRows(MusicList->SelectedRows(), false);
    RefreshCounts();
}

void TIpodQuenlorMFrm::InvertMnuClick() {
    if (FModel->Rows() == 0) return;
    FModel->Invert();
    RefreshCounts();
}
