#include "PhotoLog.h"

#include <gtest/gtest.h>

TEST(PhotoLog, HeaderThenTheEngineLinesAndNoDoneLine) {
    TPhotoLog log;
    log.Text = QStringLiteral("an earlier transfer");
    log.Begin(false);
    EXPECT_EQ(log.Text, QStringLiteral("Quenlor 2.7\r\n[iPod]\r\n"));
    log.Complete(QStringLiteral("\r\nCopy pics: t2, c2"));
    EXPECT_EQ(log.Text, QStringLiteral("Quenlor 2.7\r\n[iPod]\r\n\r\nCopy pics: t2, c2"));
    // From an iPhone: no "[iPod]"; an empty engine log leaves the header alone.
    log.Begin(true);
    log.Complete(QString());
    EXPECT_EQ(log.Text, QStringLiteral("Quenlor 2.7\r\n"));
    EXPECT_FALSE(log.Text.contains(QStringLiteral("Done.")));
}
