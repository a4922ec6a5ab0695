// The progress line and the failure reasons of quenlor-cli, as functions.
#include "CliProgress.h"
#include "CliSummary.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
template <typename... A> std::string Line(A... a) {
    return TCliProgress::Line(a...).toStdString();
}
} // namespace

TEST(CliProgressLine, NeverWiderThanAskedAndTheTitleGoesFirst) {
    const QString titles[] = {QString(), QStringLiteral("Short"), QString(200, QLatin1Char('x')),
                              QString(80, QChar(0x97F3)),
                              QStringLiteral("Mixed ") + QString(30, QChar(0x97F3))};
    for (const QString& title : titles)
        for (int width = 1; width <= 200; ++width) {
            const QString line = TCliProgress::Line(1234, 56789, 5LL << 30, 40LL << 30, 12.5, title, width);
            ASSERT_LE(TCliProgress::Columns(line), width) << width << " " << line.toStdString();
        }
    // Wide enough: every part, and the title whole.
    EXPECT_EQ(Line(3, 12, 1536, 10LL << 20, 1.0, QStringLiteral("Song"), 80),
              std::string("3/12 1.50K/10.0M 1.50K/s 1:53:45 Song"));
    // Narrower: the title is cut and marked; numbers that do not fit go from the end (time
    // left, rate, bytes), and a title is shown only with room for four columns.
    EXPECT_EQ(Line(3, 12, 1536, 10LL << 20, 1.0, QStringLiteral("A long title"), 40),
              std::string("3/12 1.50K/10.0M 1.50K/s 1:53:45 A lo..."));
    EXPECT_EQ(Line(3, 12, 1536, 10LL << 20, 1.0, QStringLiteral("A long title"), 25),
              std::string("3/12 1.50K/10.0M A lon..."));
    EXPECT_EQ(Line(3, 12, 1536, 10LL << 20, 1.0, QStringLiteral("A long title"), 18),
              std::string("3/12 1.50K/10.0M"));
    EXPECT_EQ(Line(3, 12, 1536, 10LL << 20, 1.0, QStringLiteral("A long title"), 8), std::string("3/12"));
    // No rate from the first fraction of a second.
    EXPECT_EQ(Line(1, 2, 0, 100, 0.05, QString(), 80), std::string("1/2 0B/100B --/s --:--"));
}

TEST(CliFailureReason, EachLogLineInWords) {
    const QStringList log = {
        QString(),
        QStringLiteral("Quenlor 2.7, 1"),
        QStringLiteral("Gone: Error 2, not on the device: :iPod_Control:Music:F00:G.mp3"),
        QStringLiteral("Locked: Error 13"),
        QStringLiteral("Novel: Error park"),
        QStringLiteral("[X] Copy stopped at: Deep"),
        QStringLiteral(" Program cannot create folder: /out/A/B"),
        QStringLiteral("[X] Copy stopped at: Big: Error 28, the target disk is full."),
        QStringLiteral("Phone: Error 2")};
    const struct {
        const char* Title;
        bool Mobile;
        const char* Reason;
    } cases[] = {
        {"Gone", false, "the file is not on the device"},
        {"Locked", false, "Permission denied (error 13)"},
        {"Novel", false, "the book's folder could not be packed into one file"},
        {"Deep", false, "the folder /out/A/B cannot be created"},
        {"Big", false, "the target disk is full"},
        {"Phone", true, "the device did not deliver the file (error 2)"},
        {"Phone", false, "No such file or directory (error 2)"},
        {"Unlisted", false, "not copied"},
    };
    for (const auto& c : cases) {
        int from = 0;
        EXPECT_EQ(FailureReason(log, from, QString::fromUtf8(c.Title), c.Mobile), QString::fromUtf8(c.Reason))
            << c.Title;
    }
}
