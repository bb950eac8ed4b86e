#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace notefile {

// Note files hold Windows-1252. Every byte decodes to exactly one character and encodes back
// to itself; the five bytes the page leaves unassigned decode to the C1 controls of the same value.
QString decodeCp1252(QByteArrayView bytes);
// The same into out, which has room for bytes.size() characters.
void decodeCp1252(QByteArrayView bytes, char16_t *out);

// A character the page cannot hold is written as one '?' (a surrogate pair counts as one).
QByteArray encodeCp1252(QStringView text);

// The distinct characters of text that encodeCp1252 would turn into '?', in order of first
// appearance, at most limit of them. Empty when the text encodes without loss.
QList<char32_t> unencodableCharacters(QStringView text, qsizetype limit);

} // namespace notefile
