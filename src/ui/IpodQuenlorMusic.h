#pragma once

#include "MusicLog.h"
#include "TransferFrame.h"
#include "bshelper.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QMenu;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class TIpodMusicDb;
class TTrackModel;
class TTrackView;

// The music window: the device's categories and playlists, the track list with its
// ticks, search, the check menu and the counts, and the music transfer.
class TIpodQuenlorMFrm : public TTransferFrame {
    Q_OBJECT
public:
    explicit TIpodQuenlorMFrm(TFrameOptions options = {}, QWidget* parent = nullptr);
    ~TIpodQuenlorMFrm() override;

    TIpodMusicDb* Database() const { return FDb.get(); }
    TTrackModel* Model() const { return FModel; }
    const TMusicLog& MusicLog() const { return FLog; }
    QString ListPrefix() const { return FListPrefix; }

    QLabel* IpodLb;
    TPicButton* PrvSongBtn;
    TPicButton* PlayBtn;
    TPicButton* PauseBtn;
    TPicButton* NxtSongBtn;
    QLabel* SrbgImg;
    QLineEdit* SrEdt;
    TPicButton* ClearImg;
    QTreeWidget* PlayLstList;
    TTrackView* MusicList;
    QMenu* SongPop;
    QAction* UnAllMnu;
    QMenu* PlMnu;
    QAction* CheckAllMnu;
    QAction* UncheckAllMnu;
    QAction* CheckSelectMnu;
    QAction* UncheckSelectMnu;
    QAction* InvertMnu;
    QLabel* Out2lb;
    QComboBox* FormatLst;
    QCheckBox* iTunesCb;

    // Handlers (public for the keyboard paths and for tests).
    void FillForNode(int node);
    void RefreshCounts();
    void ClearImgClick();
    void CheckBtnClick();
    void SetPlMnuCaption();
    void UnAllMnuClick();
    void CheckAllMnuClick();
    void UncheckAllMnuClick();
    void CheckSelectMnuClick();
    void UncheckSelectMnuClick();
    void InvertMnuClick();
    // What a key typed into the search box does; true when the key is consumed.
    bool SrEdtKeyPress(int key);
    void MusicListColumnClick(int column);
    // The check menu's submenu caption for a tree node's caption.
    static QString SubmenuCaption(const QString& nodeCaption);

    // The song preview (IpodQuenlorMusicPreview.cpp).
    void PlayBtnClick();
    void PauseBtnClick();
    void PrvSongBtnClick();
    void NxtSongBtnClick();
    void MusicListDblClick(int row);
    // The preview player; none while the preview is unavailable.
    TBsPodPlayer* Player() const { return FPlayer.get(); }

protected:
    QList<QWidget*> MainControls() const override;
    bool CreateAndLoadDatabase() override;
    void FillTree() override;
    bool SelectFirstNode() override;
    void AfterArrival() override;
    void ClearContent() override;
    void ClearTree() override;
    QString LostConnectionText() const override;
    bool ProcessEventsOnRemoval() const override { return true; }
    void LoadSettings(TSettingsStore& store) override;
    void SaveSettings(TSettingsStore& store) override;
    void ReleaseContent() override;
    void ReleaseDatabase() override;
    QString DefaultFolder() override;
    QString BrowseTitle() const override;
    void StartTransferClick() override;
    void ShowCompletionText() override;
    void CompleteLog() override;
    QString TransferLog() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildContent();
    void BuildTitleItems();
    void BuildGoPnl();
    void BuildMenu();
    void MusicStatus(const QString& text, quint8 stage);
    void SetPrefix(int rows, qint64 bytes, bool playlist);
    void ShowDeviceName(const QString& name, const QString& suffix);
    // The song preview.
    bool PreviewAvailable() const;
    void PreparePreview();
    void ReleasePreview();
    int PreviewRow() const;
    void ForgetPreviewRow();
    bool SizeGuarded(int row) const;
    void ShowPlayButton(bool play);
    void PlayRow(int row);
    int NeighbourRow(int from, int step) const;
    void PlayFocusedRow(int row);
    void StepPreview(int step);
    void PreviewEnded();
    void StopPreview();
    void StopPreviewOnRemoval();

    std::unique_ptr<TIpodMusicDb> FDb;
    TTrackModel* FModel = nullptr;
    TMusicLog FLog;
    QString FListPrefix;
    QString FFinalText;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    std::unique_ptr<TBsPodPlayer> FPlayer;
    bool FPlayerFailed = false;
    // The previewed row and its track; a sort moves the row, so the track finds it again.
    int FPreviewRow = -1;
    int FPreviewTrack = -1;
};
