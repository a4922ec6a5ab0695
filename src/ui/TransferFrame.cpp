#include "TransferFrame.h"

#include "FrameParts.h"
#include "PicBtn.h"
#include "Pictures.h"
#include "ProgressShape.h"
#include "SettingsStore.h"
#include "iPodDev.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

namespace {
const QString ReadingText = QStringLiteral("Connected, reading ...");
const QString VersionText = QStringLiteral(" 2.7");
} // namespace

TTransferFrame::TTransferFrame(const TFrameGeometry& geometry, TFrameOptions options, QWidget* parent)
    : QDialog(parent), FGeometry(geometry), FOptions(std::move(options)) {
    BuildFrame();
}

TTransferFrame::~TTransferFrame() {
    // The focus moves while the child widgets go, after this part of the window is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    WaitForWorker();
}

void TTransferFrame::Shutdown() {
    // A worker still running would call into the window and use its database object.
    WaitForWorker();
    if (FClosed) return;
    FClosed = true;
    ReleaseContent();
    ReleaseDatabase();
    FDevice.reset();
}

void TTransferFrame::Start() {
    Caplb->setText(QStringLiteral("Quenlor") + VersionText);
    CapShLb->setText(Caplb->text());
    Caplb->adjustSize();
    CapShLb->adjustSize();
    // The highlight lies below the dark title.
    Caplb->lower();
    ShowModalPanel(ErrPnl, true);
    FDevice = std::make_unique<TIpodDevice>(
        [this](bool connected, bool mobileEvent) { ConnectionChanged(connected, mobileEvent); }, nullptr,
        FOptions.WatchMounts);
    {
        TSettingsStore store(FOptions.SettingsFile);
        if (store.Opened()) LoadSettings(store);
    }
    if (FDevice->MobileUnavailable) IphoneErrLb->show();
    FDevice->ScanDrives();
}

TTransferFrame::TState TTransferFrame::State() const {
    if (ErrPnl->isVisibleTo(this)) return ErrLb->text() == ReadingText ? TState::Reading : TState::NoDevice;
    if (CopyPnl->isVisibleTo(this)) {
        if (CancelBtn->Caption() == QStringLiteral("Done")) return TState::Ended;
        return CancelBtn->isEnabled() ? TState::Transferring : TState::Cancelling;
    }
    return TState::Browsing;
}

QString TTransferFrame::StateName(TState state) {
    switch (state) {
    case TState::NoDevice:
        return QStringLiteral("no device");
    case TState::Reading:
        return QStringLiteral("reading");
    case TState::Browsing:
        return QStringLiteral("browsing");
    case TState::Transferring:
        return QStringLiteral("transferring");
    case TState::Cancelling:
        return QStringLiteral("cancelling");
    case TState::Ended:
        return QStringLiteral("ended");
    }
    return {};
}

QMessageBox::StandardButton TTransferFrame::Message(TMsgKind kind, const QString& text,
                                                    QMessageBox::StandardButtons buttons) {
    if (!FOptions.Services.Message) return QMessageBox::NoButton;
    return FOptions.Services.Message(this, kind, text, buttons);
}

void TTransferFrame::ShowModalPanel(QWidget* panel, bool show) {
    if (show) panel->move((width() - panel->width()) / 2, (height() - panel->height()) / 2);
    for (QWidget* w : MainControls())
        w->setEnabled(!show);
    GoPnl->hide();
    panel->setVisible(show);
    if (show) panel->raise();
}

void TTransferFrame::ConnectionChanged(bool connected, bool mobileEvent) {
    Q_UNUSED(mobileEvent);
    // A notice that arrives while one is being handled (its handler serves events)
    // waits its turn, so the notices keep their order.
    FPendingChanges.append(connected);
    RunPendingChanges();
}

void TTransferFrame::RunPendingChanges() {
    if (FInConnectionHandler || FClosed || Busy()) return;
    FInConnectionHandler = true;
    while (!FPendingChanges.isEmpty() && !FClosed) {
        const bool c = FPendingChanges.takeFirst();
        if (c)
            Arrived();
        else
            Removed();
    }
    FPendingChanges.clear();
    FInConnectionHandler = false;
}

void TTransferFrame::Arrived() {
    // A mobile device may announce itself again while a transfer runs: the transfer
    // uses the database object about to be replaced, so it ends first.
    if (FWorker) {
        if (FTransferInProgress) FWorker->requestInterruption();
        WaitForWorker();
    }
    // The progress panel of a transfer from before a removal belongs to the old database.
    CopyPnl->hide();
    ErrLb->setText(ReadingText);
    ErrLb->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (FClosed) return;
    // A device announced again while in use (a mobile device may repeat its arrival) is
    // read afresh: the views of the old reading go first, or the tree would hold both.
    ClearContent();
    ClearTree();
    const bool loaded = CreateAndLoadDatabase();
    if (loaded) FillTree();
    SelectFirstNode();
    AfterArrival();
    ShowModalPanel(ErrPnl, false);
}

void TTransferFrame::Removed() {
    ErrLb->setText(QStringLiteral("No device found."));
    StatusLb->setText(LostConnectionText());
    ClearContent();
    ClearTree();
    if (FTransferInProgress) StopTransfer(true);
    if (ProcessEventsOnRemoval()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ShowModalPanel(ErrPnl, true);
}

void TTransferFrame::StopTransfer(bool wait) {
    if (!FTransferInProgress) return;
    if (FWorker) FWorker->requestInterruption();
    if (wait)
        WaitForWorker();
    else
        FTransferInProgress = false;
}

void TTransferFrame::WaitForWorker() {
    // The worker's progress and completion are synchronised calls that run here, so
    // the wait keeps serving events until the thread has ended.
    while (FWorker && !FWorker->isFinished()) {
        QEventLoop loop;
        QPointer<QThread> worker = FWorker;
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        connect(worker, &QObject::destroyed, &loop, &QEventLoop::quit);
        if (!worker || worker->isFinished()) break;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (FWorker) {
        FWorker->wait();
        // Freed here rather than later by itself: the database object it points to
        // may go right after this wait.
        delete FWorker.data();
    }
    FTransferInProgress = false;
}

void TTransferFrame::BeginTransfer(QThread* worker, int maximum, const std::function<void()>& start) {
    CancelBtn->SetCaption(QStringLiteral("Cancel"));
    CancelBtn->LoadFace(Picture(QStringLiteral("cancel"), QSize(76, 22)));
    CancelBtn->SetDownBitmap(PressedFace(CancelBtn->Bitmap()));
    CancelBtn->SetEnabled(true);
    DetailLb->hide();
    FProgressMaximum = std::max(maximum, 0);
    CopyPrgs->setRange(0, FProgressMaximum);
    CopyPrgs->setValue(0);
    WorkShp->setEnabled(true);
    WorkShp->show();
    ShowModalPanel(CopyPnl, true);
    FWorker = worker;
    FTransferInProgress = true;
    start();
    CancelBtn->setFocus();
}

void TTransferFrame::TransferProgress(const QString& text, int reached) {
    PgLb->setText(text);
    if (CopyPrgs->maximum() <= 0) return;
    if (reached >= 0)
        CopyPrgs->setValue(std::clamp(reached, std::max(CopyPrgs->value(), 0), CopyPrgs->maximum()));
    else if (CopyPrgs->value() < CopyPrgs->maximum())
        CopyPrgs->setValue(std::max(CopyPrgs->value(), 0) + 1);
}

void TTransferFrame::TransferCompletion() {
    ShowCompletionText();
    // Back from the marquee to the plain bar, full.
    CopyPrgs->setRange(0, FProgressMaximum);
    CopyPrgs->setValue(FProgressMaximum);
    CompleteLog();
    WorkShp->setEnabled(false);
    WorkShp->hide();
    DetailLb->show();
    CancelBtn->SetCaption(QStringLiteral("Done"));
    CancelBtn->LoadFace(Picture(QStringLiteral("done"), QSize(76, 22)));
    CancelBtn->SetDownBitmap(PressedFace(CancelBtn->Bitmap()));
    CancelBtn->SetEnabled(true);
    FTransferInProgress = false;
}

void TTransferFrame::CancelBtnClick() {
    if (CancelBtn->Caption() == QStringLiteral("Cancel")) {
        StopTransfer(false);
        CancelBtn->SetEnabled(false);
        return;
    }
    const QString folder = TrimControls(DestEdt->text());
    if (FOptions.Services.OpenUrl && !folder.isEmpty())
        FOptions.Services.OpenUrl(QUrl::fromLocalFile(folder));
    ShowModalPanel(CopyPnl, false);
}

void TTransferFrame::DetailLbClick() {
    if (FOptions.Services.ShowLog) FOptions.Services.ShowLog(this, TransferLog());
}

void TTransferFrame::ExportBtnClick() {
    GoPnl->move(TopPnl->x() + ExportBtn->x(), TopPnl->y() + ExportBtn->y() + ExportBtn->height());
    if (GoPnl->isVisibleTo(this)) {
        GoPnl->hide();
        return;
    }
    GoPnl->show();
    GoPnl->raise();
    DestEdt->setFocus();
}

void TTransferFrame::BrowseBtnClick() {
    if (!FOptions.Services.PickFolder) return;
    const QString folder = FOptions.Services.PickFolder(this, BrowseTitle());
    if (!folder.isEmpty()) DestEdt->setText(folder);
}

void TTransferFrame::DefaultBtnClick() {
    DestEdt->setText(DefaultFolder());
}

void TTransferFrame::FocusChanged(QWidget*, QWidget* now) {
    // The drop-down goes away when the focus moves to another control of this window.
    if (!GoPnl->isVisible() || !now || now->window() != this || now == GoPnl || GoPnl->isAncestorOf(now) ||
        now == ExportBtn)
        return;
    GoPnl->hide();
}

void TTransferFrame::keyPressEvent(QKeyEvent* event) {
    // Escape closes the drop-down; it never closes the window, and Enter starts nothing.
    switch (event->key()) {
    case Qt::Key_Escape:
        if (GoPnl->isVisibleTo(this)) {
            GoPnl->hide();
            ExportBtn->setFocus();
        }
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TTransferFrame::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    setMask(RoundedOutline(size()));
    PlaceTitleItems();
    PlacePanels();
}

void TTransferFrame::reject() {
    close();
}

void TTransferFrame::closeEvent(QCloseEvent* event) {
    if (FClosed) {
        event->accept();
        return;
    }
    if (FTransferInProgress) {
        Message(TMsgKind::Warning,
                QStringLiteral(
                    "Transfer is in progress.\rPlease cancel the transfer before closing the program."));
        event->ignore();
        return;
    }
    CloseWindow();
    event->accept();
    QDialog::done(QDialog::Rejected);
}

void TTransferFrame::CloseWindow() {
    // A worker finishing its last item after Cancel still uses the database object and
    // the session: let it end before they go.
    WaitForWorker();
    FClosed = true;
    {
        TSettingsStore store(FOptions.SettingsFile);
        if (store.Opened()) SaveSettings(store);
    }
    ReleaseContent();
    ReleaseDatabase();
    if (FDevice && FDevice->CanEject) {
        const auto answer =
            Message(TMsgKind::Confirmation,
                    QStringLiteral("Do you want to eject your iPod now?\rEject it only when you want "
                                   "to disconnect the iPod from PC.\rYou can also eject it later from "
                                   "your file manager."),
                    QMessageBox::Yes | QMessageBox::No);
        FDevice->EjectOnClose = answer == QMessageBox::Yes;
    }
    if (FDevice && FDevice->EjectOnClose) {
        FDevice->Eject();
        // Ejected once: the session does not try again when it goes.
        FDevice->EjectOnClose = false;
    }
    FDevice.reset();
}
