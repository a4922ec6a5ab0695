/*
 * Streams JSON to a FILE through a string buffer. FHasItems is a stack with one entry per open
 * object or array, recording whether it already holds an item, so that Separate knows when to put
 * a comma; FAfterKey spares the value after a key its comma. Callers must pair each Begin with its
 * End and put a Key before every value in an object. Close ends each top-level document with a
 * newline and flushes once the buffer passes 64 KiB.
 */
#include "JsonWriter.h"

#include <charconv>

void TJsonWriter::Separate() {
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    // At the top level, with no container open, nothing needs a comma.
    if (!FHasItems.empty()) {
        if (FHasItems.back())
            FBuffer += ',';
        FHasItems.back() = true;
    }
}

void TJsonWriter::Open(char c) {
    Separate();
    FBuffer += c;
    FHasItems.push_back(false);
}

void TJsonWriter::Close(char c) {
    FBuffer += c;
    if (!FHasItems.empty())
        FHasItems.pop_back();
    // A newline after the outermost close puts each document on a line of its own.
    if (FHasItems.empty())
        FBuffer += '\n';
    // 1 << 16 is 65536 bytes.
    if (FBuffer.size() > (1u << 16))
        Flush();
}

void TJsonWriter::Key(const char* name) {
    Separate();
    FBuffer += '"';
    FBuffer += name;
    FBuffer += "\":";
    FAfterKey = true;
}

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
        if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
}

} // namespace

void TJsonWriter::Value(const QString& text) {
    Separate();
    // UTF-8 with the characters JSON reserves escaped; an unpaired surrogate, which
    // has no UTF-8 form, arrives as U+FFFD. Plain ASCII, the usual case, goes straight
    // into the buffer.
    FBuffer += '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    // ascii is the length of the leading run below 0x80: for "abé" it is 2, and only "é" goes on
    // to the UTF-8 path.
    qsizetype ascii = 0;
    while (ascii < n && p[ascii] < 0x80)
        ++ascii;
    for (qsizetype i = 0; i < ascii; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            FBuffer += char(c);
        else
            AppendEscaped(FBuffer, c);
    }
    if (ascii < n) {
        const QByteArray utf8 = QStringView(text).sliced(ascii).toUtf8();
        for (const char ch : utf8)
            AppendEscaped(FBuffer, static_cast<unsigned char>(ch));
    }
    FBuffer += '"';
}

void TJsonWriter::Value(qint64 number) {
    Separate();
    // 24 characters hold any qint64, at most 20 with its sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    FBuffer.append(digits, size_t(end - digits));
}

void TJsonWriter::Value(bool flag) {
    Separate();
    FBuffer += flag ? "true" : "false";
}

void TJsonWriter::Flush() {
    if (FBuffer.empty())
        return;
    std::fwrite(FBuffer.data(), 1, FBuffer.size(), FOut);
    // Flushing makes each piece reach a reader at once instead of waiting in the stream's own
    // buffer.
    std::fflush(FOut);
    FBuffer.clear(); // keeps the allocation for the next piece
}
