#pragma once

#include "PhotoLog.h"
#include "TransferFrame.h"

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QTreeWidget;
class TIpodPhotoDb;
class TPhotoBrowser;
class TPhotoTileBox;

// The photo window: the library, its albums and the camera roll as pages of thumbnail
// tiles, the marks, the check menu and the counts, and the photo transfer.
class TIpodQuenlorPFrm : public TTransferFrame {
    Q_OBJECT
public:
    explicit TIpodQuenlorPFrm(TFrameOptions options = {}, QWidget* parent = nullptr);
    ~TIpodQuenlorPFrm() override;

    TIpodPhotoDb* Database() const { return FDb.get(); }
    TPhotoBrowser* Browser() const { return FBrowser; }
    const TPhotoLog& PhotoLog() const { return FLog; }

    // The content's controls, under their names.
    QTreeWidget* AlbumLstList;
    TPhotoTileBox* PhotoList;
    QToolButton* PrvBtn;
    QToolButton* NxtBtn;
    QMenu* SongPop;

    // Handlers (public for the keyboard paths and for tests).
    void CheckBtnClick();

protected:
    QList<QWidget*> MainControls() const override;
    bool CreateAndLoadDatabase() override;
    void FillTree() override;
    bool SelectFirstNode() override;
    void ClearTree() override;
    QString LostConnectionText() const override;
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
    void closeEvent(QCloseEvent* event) override;
    bool Busy() const override;

private:
    void BuildContent();
    void BuildGoPnl();

    TPhotoBrowser* FBrowser = nullptr;
    std::unique_ptr<TIpodPhotoDb> FDb;
    TPhotoLog FLog;
    bool FCloseAfterPage = false;
};
