/*
 * Reads the help pages and icons built into the Qt resources and checks their content. Each page
 * must have a title and no script, and every link must reach a page and anchor that exist. The
 * sections the windows link to must hold the exact package names and log lines they explain. Page
 * returns an empty string for a missing page, and Anchors gathers the names a link may point to.
 */
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// These are the pages every test walks. A page in the resources but not in this list is never
// checked.
const QStringList Pages = {QStringLiteral("index.html"), QStringLiteral("ipt.html"),
                           QStringLiteral("ipp.html"), QStringLiteral("fix.html"),
                           QStringLiteral("about.html")};

QString Page(const QString& name) {
    QFile f(QStringLiteral(":/help/") + name);
    // A page missing from the resources comes back empty, which the tests read as "not there".
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QSet<QString> Anchors(const QString& html) {
    QSet<QString> names;
    // Only anchors written exactly as <a name="…" are found, so an anchor given with id= counts as
    // missing.
    static const QRegularExpression re(QStringLiteral(R"re(<a name="([^"]+)")re"));
    for (const QRegularExpressionMatch& m : re.globalMatch(html))
        names.insert(m.captured(1));
    return names;
}

TEST(HelpPages, EveryPageIsThereWithATitle) {
    for (const QString& name : Pages) {
        const QString html = Page(name);
        ASSERT_FALSE(html.isEmpty()) << name.toStdString();
        EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<title>[^<]+</title>"))))
            << name.toStdString();
        // Plain pages for the help window: nothing it would not show or should not run.
        EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive)) << name.toStdString();
    }
}

TEST(HelpPages, EveryLinkLeadsToAPageAndAnchorThatExist) {
    static const QRegularExpression href(QStringLiteral(R"re(<a href="([^"]*)")re"));
    int links = 0;
    for (const QString& name : Pages) {
        const QString html = Page(name);
        for (const QRegularExpressionMatch& m : href.globalMatch(html)) {
            ++links;
            const QString target = m.captured(1);
            // For "fix.html#mobile-library" the file is "fix.html" and the anchor is
            // "mobile-library". For "#top" the file is empty, so the anchor is looked up on the
            // page itself.
            const QString file = target.section(QLatin1Char('#'), 0, 0);
            const QString anchor = target.section(QLatin1Char('#'), 1);
            const QString targetHtml = file.isEmpty() ? html : Page(file);
            // A link outside the help resources reads as an empty page and fails here.
            ASSERT_FALSE(targetHtml.isEmpty()) << name.toStdString() << " links to " << target.toStdString();
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(Anchors(targetHtml).contains(anchor))
                    << name.toStdString() << " links to " << target.toStdString();
            }
        }
    }
    // Guards against the pattern matching nothing, which would let the loop pass without checking
    // anything.
    EXPECT_GT(links, 20);
}

TEST(HelpPages, SayWhatTheWindowsLinkThemFor) {
    // The red mobile-library link opens this section; About shows the version and licence.
    const QString fix = Page(QStringLiteral("fix.html"));
    // The section runs from the mobile-library anchor to the next <h2>, so the package names must
    // appear in that part of the page.
    const QString library = fix.section(QStringLiteral(R"re(<a name="mobile-library">)re"), 1)
                                .section(QStringLiteral("<h2>"), 0, 0);
    for (const char* package : {"libimobiledevice6", "libplist3", "usbmuxd"})
        EXPECT_TRUE(library.contains(QString::fromLatin1(package))) << package;
    const QString about = Page(QStringLiteral("about.html"));
    EXPECT_TRUE(about.contains(QStringLiteral("Quenlor 2.7")));
    EXPECT_TRUE(about.contains(QStringLiteral("GPL-3.0-or-later")));
    // The log lines the engines write are explained with their exact words.
    const QString music = Page(QStringLiteral("ipt.html"));
    // Matched word for word, punctuation and counts included.
    for (const char* line : {"Copy files: t12, c11", "Too many errors, transfer abort.", ": Error park",
                             "Done.", "[X] Copy stopped at: "})
        EXPECT_TRUE(music.contains(QString::fromLatin1(line))) << line;
    const QString photo = Page(QStringLiteral("ipp.html"));
    for (const char* line :
         {"Copy pics: t30, c29", "Copy cam pics: t5, c5", "Too many error, transfer abort.",
          "Too many error, camera photos transfer abort.", ": no JPEG copy could be made"})
        EXPECT_TRUE(photo.contains(QString::fromLatin1(line))) << line;
}

TEST(ProgramIcon, IsAmongTheResourcesInEverySize) {
    for (const char* name : {"quenlor.svg", "quenlor-32.png", "quenlor-64.png", "quenlor-256.png"}) {
        QFile f(QStringLiteral(":/icons/") + QString::fromLatin1(name));
        // More than 100 bytes, so an empty or stub file does not count.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.size() > 100) << name;
    }
}

} // namespace
