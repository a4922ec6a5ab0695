// The transfer window frame's states, driven by a fixture iPod through the music window.
#include "FrameParts.h"
#include "IpodQuenlorMusic.h"
#include "PicBtn.h"
#include "TestSupport.h"
#include "TrackModel.h"
#include "TrackView.h"
#include "UiTestDevice.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

using TState = TTransferFrame::TState;

namespace {

// Records the state the window is in while it loads the database; can pull the device
// away in the middle of loading.
class TProbeWindow : public TIpodQuenlorMFrm {
public:
    // Dev is held by reference, so the test device must outlive the window; each test declares it
    // first.
    TProbeWindow(TUiTestDevice& d) : TIpodQuenlorMFrm(d.Options()), Dev(d) {}
    TUiTestDevice& Dev;
    // Records the state each time a database load begins.
    QList<TState> SeenWhileLoading;
    bool RemoveWhileLoading = false;

protected:
    bool CreateAndLoadDatabase() override {
        SeenWhileLoading.append(State());
        // Pulling the device here, inside the load, is how a removal during Reading is produced.
        if (RemoveWhileLoading) Dev.Remove(*this);
        return TIpodQuenlorMFrm::CreateAndLoadDatabase();
    }
};

// The target folder is filled in first; the click on ToPcBtn then starts the transfer into it.
void StartTransfer(TIpodQuenlorMFrm& w, const QString& target) {
    w.DestEdt->setText(target);
    w.ToPcBtn->click();
}

// False as soon as any one of the five main controls is disabled.
bool MainControlsEnabled(const TIpodQuenlorMFrm& w) {
    return w.PlayLstList->isEnabled() && w.MusicList->isEnabled() && w.CheckBtn->isEnabled() &&
           w.ExportBtn->isEnabled() && w.SrEdt->isEnabled();
}

} // namespace

TEST(FrameStates, ArrivalGoesFromNoDeviceThroughReadingToBrowsing) {
    TUiTestDevice d;
    TProbeWindow w(d);
    EXPECT_EQ(w.State(), TState::NoDevice);
    EXPECT_EQ(w.ErrLb->text(), QStringLiteral("No device found"));
    EXPECT_EQ(w.Caplb->text(), QStringLiteral("Quenlor 2.7"));
    EXPECT_FALSE(MainControlsEnabled(w));

    d.Write(SampleLibrary());
    d.Arrive(w);
    // The load ran once, in Reading. Afterwards the first playlist entry is selected and the
    // sample library's 5 tracks fill the model.
    EXPECT_EQ(w.SeenWhileLoading, QList<TState>{TState::Reading});
    EXPECT_EQ(w.State(), TState::Browsing);
    EXPECT_TRUE(MainControlsEnabled(w));
    EXPECT_EQ(w.PlayLstList->currentItem(), w.PlayLstList->topLevelItem(0));
    EXPECT_EQ(w.Model()->Rows(), 5);
}

TEST(FrameStates, AnIpodAlreadyMountedIsBrowsedWhenTheWindowOpens) {
    TUiTestDevice d;
    d.Write(SampleLibrary());
    TIpodQuenlorMFrm w(d.Options());
    EXPECT_EQ(w.State(), TState::Browsing);
    // A library already in place when the window is built is read at once, and the disk-mode
    // device can be ejected.
    EXPECT_TRUE(w.Device()->CanEject);
}

// A removal in every state ends in the no-device state with the views emptied.
TEST(FrameStates, RemovalInEveryStateShowsTheNoDevicePanel) {
    const QList<TState> states = {TState::NoDevice,     TState::Reading,    TState::Browsing,
                                  TState::Transferring, TState::Cancelling, TState::Ended};
    for (TState from : states) {
        SCOPED_TRACE(TTransferFrame::StateName(from).toStdString());
        TUiTestDevice d;
        TProbeWindow w(d);
        if (from != TState::NoDevice) {
            d.Write(SampleLibrary());
            // For Reading, the removal happens inside Arrive through the probe, so the Remove call
            // below is skipped for that case.
            w.RemoveWhileLoading = from == TState::Reading;
            d.Arrive(w);
        }
        if (from == TState::Transferring || from == TState::Cancelling || from == TState::Ended) {
            StartTransfer(w, d.Target);
            // The worker waits in its first synchronised call until events are served.
            ASSERT_EQ(w.State(), TState::Transferring);
            if (from == TState::Cancelling) {
                w.CancelBtn->click();
                ASSERT_EQ(w.State(), TState::Cancelling);
            }
            if (from == TState::Ended) {
                // Ended needs the short transfer to finish, so the test waits for that state.
                ASSERT_TRUE(WaitFor([&] { return w.State() == TState::Ended; }));
            }
        }
        if (from != TState::Reading) d.Remove(w);
        EXPECT_EQ(w.State(), TState::NoDevice);
        // Without a device there is nothing to lose: the panel keeps its first text.
        EXPECT_EQ(w.ErrLb->text(), from == TState::NoDevice ? QStringLiteral("No device found")
                                                            : QStringLiteral("No device found."));
        EXPECT_FALSE(MainControlsEnabled(w));
        EXPECT_EQ(w.PlayLstList->topLevelItemCount(), 0);
        EXPECT_EQ(w.Model()->Rows(), 0);
        if (from != TState::NoDevice) {
            // Each removal from a device state reports the lost connection, whatever operation was
            // running.
            EXPECT_EQ(w.StatusLb->text(), QStringLiteral("Lost connection with iPod, operation aborted."));
        }
        if (from == TState::Transferring) {
            // The worker was stopped and awaited: its completion already ran.
            EXPECT_FALSE(w.WorkerRunning());
            EXPECT_FALSE(w.TransferInProgress());
            // The log ends with "Done." and the button reads Done, as after a normal end.
            EXPECT_TRUE(w.MusicLog().Text.endsWith(QStringLiteral("\r\nDone.")));
            EXPECT_EQ(w.CancelBtn->Caption(), QStringLiteral("Done"));
        }
        // Any worker still winding down is awaited before the device comes back.
        ASSERT_TRUE(WaitFor([&] { return !w.WorkerRunning(); }));
        // A device that comes back is browsed again.
        w.RemoveWhileLoading = false;
        d.Write(SampleLibrary());
        d.Arrive(w);
        EXPECT_EQ(w.State(), TState::Browsing);
        // The progress panel from the transfer is hidden again once browsing resumes.
        EXPECT_FALSE(w.CopyPnl->isVisible());
    }
}

TEST(FrameStates, CloseIsRefusedWhileATransferRuns) {
    TUiTestDevice d;
    d.Write(SampleLibrary());
    TIpodQuenlorMFrm w(d.Options());
    w.show();
    StartTransfer(w, d.Target);
    ASSERT_EQ(w.State(), TState::Transferring);
    // close returns false while a transfer runs and the window stays up. The warning, with \r
    // between its lines, is the only message.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(
        d.Messages,
        QStringList{QStringLiteral(
            "warning: Transfer is in progress.\rPlease cancel the transfer before closing the program.")});
    // Cancel, then close at once: the worker still finishing is awaited first.
    w.CancelBtn->click();
    d.Messages.clear();
    d.Answer = QMessageBox::No;
    // Closing straight after Cancel succeeds. By the time close returns, the worker has stopped,
    // the device is released and the eject question has been asked.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.WorkerRunning());
    EXPECT_EQ(w.Device(), nullptr);
    ASSERT_EQ(d.Messages.size(), 1);
    EXPECT_TRUE(
        d.Messages[0].startsWith(QStringLiteral("confirmation: Do you want to eject your iPod now?\r")));
}

TEST(FrameStates, CancelThenDoneReturnsToBrowsingAndOpensTheFolder) {
    TUiTestDevice d;
    d.Write(SampleLibrary());
    TIpodQuenlorMFrm w(d.Options());
    StartTransfer(w, d.Target);
    w.CancelBtn->click();
    EXPECT_EQ(w.State(), TState::Cancelling);
    // Cancelling disables the button, so a second click cannot cancel again.
    EXPECT_FALSE(w.CancelBtn->isEnabled());
    // A click on the disabled button does nothing.
    w.CancelBtn->click();
    EXPECT_EQ(w.State(), TState::Cancelling);
    ASSERT_TRUE(WaitFor([&] { return w.State() == TState::Ended; }));
    EXPECT_TRUE(w.DetailLb->isVisibleTo(&w));
    EXPECT_TRUE(w.MusicLog().Text.endsWith(QStringLiteral("\r\nDone.")));
    // In Ended, the same button returns to browsing and opens the target folder, once.
    w.CancelBtn->click();
    EXPECT_EQ(w.State(), TState::Browsing);
    EXPECT_TRUE(MainControlsEnabled(w));
    ASSERT_EQ(d.Opened.size(), 1);
    EXPECT_EQ(d.Opened[0], QUrl::fromLocalFile(d.Target));
}

TEST(FrameStates, TheEjectQuestionIsAskedOnlyForADiskModeIpod) {
    // device says whether a disk-mode library is written, answer is the reply given to any
    // question, and asked is whether the eject question is expected.
    struct TCase {
        bool device;
        QMessageBox::StandardButton answer;
        bool asked;
    };
    for (const TCase& c : {TCase{true, QMessageBox::Yes, true}, TCase{true, QMessageBox::No, true},
                           TCase{false, QMessageBox::Yes, false}}) {
        TUiTestDevice d;
        if (c.device) d.Write(SampleLibrary());
        d.Answer = c.answer;
        TIpodQuenlorMFrm w(d.Options());
        // No transfer runs, so close succeeds in each case.
        EXPECT_TRUE(w.close());
        const QStringList asked = d.Messages.filter(QStringLiteral("confirmation: "));
        EXPECT_EQ(asked.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(asked[0],
                      QStringLiteral("confirmation: Do you want to eject your iPod now?\rEject it only "
                                     "when you want to disconnect the iPod from PC.\rYou can also eject "
                                     "it later from your file manager."));
        }
    }
}

TEST(FrameStates, TheDropDownTogglesAndClosesWithEscapeAndTheCheckButton) {
    TUiTestDevice d;
    d.Write(SampleLibrary());
    TIpodQuenlorMFrm w(d.Options());
    w.show();
    w.ExportBtn->click();
    EXPECT_TRUE(w.GoPnl->isVisible());
    // The drop-down opens right under the Export button, aligned with its left edge.
    EXPECT_EQ(w.GoPnl->pos(), QPoint(w.ExportBtn->x(), w.ExportBtn->y() + w.ExportBtn->height()));
    w.ExportBtn->click();
    EXPECT_FALSE(w.GoPnl->isVisible());
    w.ExportBtn->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape hides the drop-down but leaves the window open.
    QApplication::sendEvent(&w, &escape);
    EXPECT_FALSE(w.GoPnl->isVisible());
    EXPECT_TRUE(w.isVisible());
    w.ExportBtn->click();
    // The Check button also hides an open drop-down.
    w.CheckBtn->click();
    EXPECT_FALSE(w.GoPnl->isVisible());
    w.SongPop->hide();
}

// A mobile device's notices come on the bridge's thread; the window handles them on its
// own thread, in the order they came.
TEST(FrameStates, MobileNoticesReachTheWindowOnItsThreadInOrder) {
    TUiTestDevice d;
    TIpodQuenlorMFrm w(d.Options());
    ASSERT_EQ(w.State(), TState::NoDevice);
    QList<bool> seen;
    bool allOnWindowThread = true;
    // The wrapper notes the thread and order of each notice, then passes it on to the window as
    // usual.
    w.Device()->OnChange = [&](bool connected, bool mobileEvent) {
        allOnWindowThread = allOnWindowThread && QThread::currentThread() == w.thread();
        seen.append(connected);
        w.ConnectionChanged(connected, mobileEvent);
    };
    QThread* bridge = QThread::create([&] {
        w.Device()->MobileDeviceChanged(true);
        w.Device()->MobileDeviceChanged(false);
        w.Device()->MobileDeviceChanged(true);
        w.Device()->MobileDeviceChanged(false);
    });
    bridge->start();
    // The bridge thread has finished before any notice is checked. WaitFor then allows time until
    // all four are handled.
    bridge->wait();
    delete bridge;
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (QList<bool>{true, false, true, false}));
    EXPECT_TRUE(allOnWindowThread);
    // The last notice was a removal, so the window ends with no device and nothing to eject.
    EXPECT_EQ(w.State(), TState::NoDevice);
    EXPECT_FALSE(w.Device()->CanEject);
}

TEST(FrameStates, LinksOpenTheirHelpPages) {
    TUiTestDevice d;
    TIpodQuenlorMFrm w(d.Options());
    // Each label's clicked signal is emitted directly, and the test device records the topics in
    // order.
    w.HlpLb->clicked();
    w.WebLb->clicked();
    w.DiskLink->clicked();
    w.IphoneErrLb->clicked();
    EXPECT_EQ(d.HelpTopics, (QStringList{"index", "about", "ipt", "fix#mobile-library"}));
    EXPECT_EQ(w.DiskLink->text(), QStringLiteral("How to connect and transfer the data from my iPod to PC?"));
}

TEST(FrameStates, ResizingKeepsTheRoundedCornersAndTheMinimumSize) {
    TUiTestDevice d;
    TIpodQuenlorMFrm w(d.Options());
    w.show();
    EXPECT_EQ(w.size(), QSize(837, 577));
    for (const QSize& asked : {QSize(700, 400), QSize(1200, 900)}) {
        // Whether asked for a size below the minimum or above it, the window never goes under 800
        // by 520.
        w.resize(asked);
        const QSize size = w.size();
        EXPECT_GE(size.width(), 800);
        EXPECT_GE(size.height(), 520);
        const QRegion outline = w.mask();
        // The outline drops the corner pixels but keeps (4,4) and the middle of the bottom edge,
        // so only the corners are cut.
        EXPECT_FALSE(outline.contains(QPoint(0, 0)));
        EXPECT_FALSE(outline.contains(QPoint(size.width() - 1, size.height() - 1)));
        EXPECT_TRUE(outline.contains(QPoint(4, 4)));
        EXPECT_TRUE(outline.contains(QPoint(size.width() / 2, size.height() - 1)));
        // The panels stay centred.
        EXPECT_EQ(w.ErrPnl->geometry().center().x(), QRect(QPoint(), size).center().x());
    }
}
