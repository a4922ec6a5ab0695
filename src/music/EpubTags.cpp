// The title and author of an EPUB book, from its package document. The archive is
// untrusted: only two small entries are read, each with a size limit, so neither a
// damaged archive nor one that inflates to gigabytes costs more than a little memory.
#include "MusicFileTags.h"

#include <QFile>

#include <pugixml.hpp>
#include <zip.h>

#include <cstring>
#include <memory>

namespace {

constexpr zip_uint64_t MaxContainerBytes = 64 * 1024;
constexpr zip_uint64_t MaxPackageBytes = 1024 * 1024;

struct TZipClose {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct TZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An entry's bytes, at most limit of them; empty when it is missing or larger.
QByteArray ReadEntry(zip_t* archive, const char* name, zip_uint64_t limit) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > limit) return {};
    std::unique_ptr<zip_file_t, TZipFileClose> file(zip_fopen(archive, name, 0));
    if (!file) return {};
    QByteArray bytes(qsizetype(st.size), '\0');
    const zip_int64_t read = zip_fread(file.get(), bytes.data(), st.size);
    if (read < 0) return {};
    bytes.truncate(qsizetype(read));
    return bytes;
}

bool Parse(pugi::xml_document& doc, const QByteArray& bytes) {
    return !bytes.isEmpty() && doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                                               pugi::parse_default & ~pugi::parse_doctype);
}

// The local name of an element, without its namespace prefix.
bool NameIs(const pugi::xml_node& node, const char* local) {
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

pugi::xml_node FindElement(const pugi::xml_node& from, const char* local) {
    return from.find_node(
        [local](const pugi::xml_node& n) { return n.type() == pugi::node_element && NameIs(n, local); });
}

} // namespace

bool ReadEpubTags(const QString& path, TMusicFileTags& out) {
    int error = 0;
    std::unique_ptr<zip_t, TZipClose> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive) return false;
    pugi::xml_document container;
    if (!Parse(container, ReadEntry(archive.get(), "META-INF/container.xml", MaxContainerBytes)))
        return false;
    const std::string packagePath = FindElement(container, "rootfile").attribute("full-path").as_string();
    pugi::xml_document package;
    if (packagePath.empty() ||
        !Parse(package, ReadEntry(archive.get(), packagePath.c_str(), MaxPackageBytes)))
        return false;
    const pugi::xml_node metadata = FindElement(package, "metadata");
    if (!metadata) return false;
    out.Title = CleanTagText(QString::fromUtf8(FindElement(metadata, "title").child_value()));
    out.Artist = CleanTagText(QString::fromUtf8(FindElement(metadata, "creator").child_value()));
    out.Read = !out.Title.isEmpty();
    return out.Read;
}
