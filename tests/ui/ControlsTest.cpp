// The picture button, the busy indicator, the log and help windows.
#include "HelpWindow.h"
#include "IpodLog.h"
#include "IpodQuenlorMain.h"
#include "IpodQuenlorMusic.h"
#include "PicBtn.h"
#include "ProgressShape.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

// A 10 by 10 face: white corners (3 by 3) around a red body.
QPixmap CornerFace() {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(QColor(200, 0, 0));
    QPainter p(&image);
    p.fillRect(0, 0, 3, 3, Qt::white);
    p.fillRect(7, 7, 3, 3, Qt::white);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

TEST(PicButton, OutlineLeavesOutTheTransparentColour) {
    TPicButton b;
    b.SetBitmap(CornerFace());
    EXPECT_EQ(b.size(), QSize(10, 10));
    const QRegion outline = b.mask();
    // White falls out of the outline. (1,1) and (8,8) lie in the white corners, while (5,5) and
    // the top-right (8,1) are red.
    EXPECT_FALSE(outline.contains(QPoint(1, 1)));
    EXPECT_FALSE(outline.contains(QPoint(8, 8)));
    EXPECT_TRUE(outline.contains(QPoint(5, 5)));
    EXPECT_TRUE(outline.contains(QPoint(8, 1)));
    // Another transparent colour: the whole face counts.
    b.SetTransparentColor(Qt::blue);
    // With blue as the transparent colour no pixel matches, so the white corners join the outline.
    EXPECT_TRUE(b.mask().contains(QPoint(1, 1)));
}

TEST(PicButton, GreyFaceAndCaptionColours) {
    QImage one(1, 1, QImage::Format_ARGB32);
    one.setPixel(0, 0, qRgb(200, 100, 40));
    // Both the coloured pixel and white come out as flat greys, 117 and 223, so white is not kept
    // white.
    EXPECT_EQ(QColor(TPicButton::GreyFace(one).pixel(0, 0)), QColor(117, 117, 117));
    one.setPixel(0, 0, qRgb(255, 255, 255));
    EXPECT_EQ(QColor(TPicButton::GreyFace(one).pixel(0, 0)), QColor(223, 223, 223));

    TPicButton b;
    b.SetBitmap(CornerFace());
    b.SetCaption(QStringLiteral("Go"));
    b.SetEnabled(false);
    // When disabled, the caption turns (96,96,96) and the red body at (5,5) turns grey 82.
    // Enabling the button brings back the red.
    EXPECT_EQ(b.CaptionColor(), QColor(96, 96, 96));
    EXPECT_EQ(b.CurrentFace().toImage().pixelColor(5, 5), QColor(82, 82, 82));
    b.SetEnabled(true);
    EXPECT_EQ(b.CurrentFace().toImage().pixelColor(5, 5), QColor(200, 0, 0));
    // A negative space falls back to 4, while 0 is kept as given.
    b.SetSpace(-1);
    EXPECT_EQ(b.Space(), 4);
    b.SetSpace(0);
    EXPECT_EQ(b.Space(), 0);
}

TEST(PicButton, KeyboardAndDisabledClicks) {
    TPicButton b;
    b.SetBitmap(CornerFace());
    int clicks = 0;
    QObject::connect(&b, &TPicButton::clicked, [&] { ++clicks; });
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // Space works like a click. Once the button is disabled, even click() emits nothing.
    QApplication::sendEvent(&b, &space);
    EXPECT_EQ(clicks, 1);
    b.SetEnabled(false);
    b.click();
    EXPECT_EQ(clicks, 1);
}

TEST(ProgressShape, GeometryAndOneLapClockwise) {
    TProgressShape s;
    s.resize(25, 25);
    s.SetPadding(4);
    s.SetBlockCount(3);
    // A 25 by 25 shape with padding 4 and 3 blocks gives 4 by 4 blocks. Indexes count from the
    // bottom-right: block (0,0) starts at (19,19) and block (2,2) at (3,3).
    EXPECT_EQ(s.BlockWidth(), 4);
    EXPECT_EQ(s.BlockHeight(), 4);
    EXPECT_EQ(s.BlockRect(2, 2), QRect(3, 3, 4, 4));
    EXPECT_EQ(s.BlockRect(0, 0), QRect(19, 19, 4, 4));
    // Column 3 lies past the last of the three blocks, so its rectangle is empty.
    EXPECT_TRUE(s.BlockRect(3, 0).isEmpty());
    // From the top-left corner: top-middle, top-right, middle-right, bottom-right,
    // bottom-middle, bottom-left, middle-left and back.
    const QList<QPoint> lap = {{1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
    // The active block starts at (2,2), the top-left. Eight Steps go round the rim and come back
    // to it.
    EXPECT_EQ(QPoint(s.ActiveColumn(), s.ActiveRow()), QPoint(2, 2));
    for (const QPoint& next : lap) {
        s.Step();
        EXPECT_EQ(QPoint(s.ActiveColumn(), s.ActiveRow()), next);
    }
    s.SetBlockCount(1);
    s.SetPadding(0);
    // A count of 1 and a padding of 0 are both ignored, so 3 and 4 stay.
    EXPECT_EQ(s.BlockCount(), 3);
    EXPECT_EQ(s.Padding(), 4);
    EXPECT_FALSE(s.Running());
    s.setEnabled(true);
    EXPECT_TRUE(s.Running());
}

TEST(LogWindow, ShowsTheLogBelowItsFirstLineEveryTimeAfresh) {
    // The log arrives with CRLF endings. The window shows LF endings, with its own request line
    // first.
    const QString log = QStringLiteral("Quenlor 2.7, 1\r\n[iPod]\r\n\r\nCopy files: t1, c1\r\nDone.");
    // Two separate windows check that each builds the same text from the same log.
    for (int opening = 0; opening < 2; ++opening) {
        TIpodLogFrm w;
        w.AddLog(log);
        EXPECT_EQ(w.Text(),
                  QStringLiteral("Please include this log when contacting us.\nQuenlor 2.7, 1\n[iPod]\n\n"
                                 "Copy files: t1, c1\nDone."));
        EXPECT_TRUE(w.LogMem->isReadOnly());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Detail log"));
        QString topic;
        // OpenHelp is replaced by a recorder, so the topic is seen without opening a help window.
        w.OpenHelp = [&](QWidget*, const QString& t) { topic = t; };
        w.HelpBtn->click();
        EXPECT_EQ(topic, QStringLiteral("fix"));
    }
}

TEST(HelpWindow, OpensTheNamedPage) {
    for (const QString& topic : {QStringLiteral("index"), QStringLiteral("ipt"), QStringLiteral("ipp"),
                                 QStringLiteral("fix"), QStringLiteral("about")}) {
        QWidget owner;
        THelpWindow* help = ShowHelp(&owner, topic);
        EXPECT_EQ(help->Browser()->source(),
                  QUrl(QStringLiteral("qrc:/help/") + topic + QStringLiteral(".html")));
        EXPECT_FALSE(help->Browser()->toPlainText().isEmpty()) << topic.toStdString();
        // The same window serves the next topic.
        EXPECT_EQ(ShowHelp(&owner, QStringLiteral("fix")), help);
    }
    // The part after '#' becomes the URL fragment, so a topic can point into a section.
    EXPECT_EQ(HelpUrl(QStringLiteral("fix#mobile-library")).fragment(), QStringLiteral("mobile-library"));
}

TEST(Accessibility, EveryControlOfTheMusicWindowHasAName) {
    // A device root that does not exist, no mount watching and a settings file in a temporary
    // folder keep the window away from real devices and settings.
    qputenv("QUENLOR_DEVICE_ROOTS", "/nonexistent-quenlor-root");
    TFrameOptions options;
    options.WatchMounts = false;
    QTemporaryDir dir;
    options.SettingsFile = dir.filePath(QStringLiteral("q.ini"));
    // Every question is answered No, without a dialog.
    options.Services.Message = [](QWidget*, TMsgKind, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    };
    TIpodQuenlorMFrm w(options);
    // The controls the user can reach: every visible one that takes the focus, with the
    // drop-down and the progress panel open.
    w.GoPnl->show();
    w.CopyPnl->show();
    QStringList unnamed;
    for (QWidget* child : w.findChildren<QWidget*>()) {
        // Skipped are controls that take no focus, are hidden, or pass their focus to a proxy.
        if (child->focusPolicy() == Qt::NoFocus || !child->isVisibleTo(&w) || child->focusProxy()) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(child->objectName() + QLatin1Char(':') +
                           QString::fromLatin1(child->metaObject()->className()));
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char(' ')).toStdString();
    const QMap<QString, QString> names = {
        {"ExportBtn", "Transfer"},  {"CheckBtn", "Check"},  {"CloseBtn", "Close"},
        {"SrEdt", "Search"},        {"PlayBtn", "Play"},    {"PauseBtn", "Pause"},
        {"PrvSongBtn", "Previous"}, {"NxtSongBtn", "Next"}, {"DestEdt", "Save the transferred files to:"}};
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QWidget* control = w.findChild<QWidget*>(it.key());
        ASSERT_NE(control, nullptr) << it.key().toStdString();
        // Each control is found by object name and must carry exactly this accessible name.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), it.value());
    }
    // A picture button is a push button to screen readers.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.ExportBtn)->role(), QAccessible::Button);
    w.close();
}

TEST(StartWindow, ATransferWindowOpensInItsPlaceAndTheStartWindowComesBack) {
    QTemporaryDir dir;
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(dir.filePath(QStringLiteral("absent"))));
    TFrameOptions options;
    options.WatchMounts = false;
    options.SettingsFile = dir.filePath(QStringLiteral("q.ini"));
    options.Services.Message = [](QWidget*, TMsgKind, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    };
    TIpodQuenlorFrm start(options);
    start.show();
    EXPECT_EQ(start.windowTitle(), QStringLiteral("Quenlor"));
    EXPECT_EQ(start.size(), QSize(386, 226));
    QList<bool> startShown;
    QList<QString> titles;
    // The hook runs as each transfer window is shown. It records whether the start window was
    // visible and the window's title, then closes the window so the test goes on.
    start.OnWindowShown = [&](TTransferFrame* w) {
        startShown.append(start.isVisible());
        titles.append(w->Caplb->text());
        w->close();
    };
    start.MusicBtnClick();
    EXPECT_TRUE(start.isVisible());
    // Once the transfer window has closed, the start window is visible again and no window is held
    // open.
    EXPECT_EQ(start.OpenWindow(), nullptr);
    // A second opening builds a new window with a session of its own.
    start.MusicBtnClick();
    // Both times, the start window was hidden while the transfer window was up.
    EXPECT_EQ(startShown, (QList<bool>{false, false}));
    EXPECT_EQ(titles, (QList<QString>{QStringLiteral("Quenlor 2.7"), QStringLiteral("Quenlor 2.7")}));
    EXPECT_TRUE(start.isVisible());
}
