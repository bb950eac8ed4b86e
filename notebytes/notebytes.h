#pragma once

// The Qt side of the note core's standard types: views without copies where the core only
// reads, and decoding straight into a QString's own buffer. Qt Core alone, so that the tests of
// the Qt-free libraries reach their types without the widgets.

#include "notefile/codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace notebytes {

inline std::string_view bytesView(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

inline std::u16string_view textView(QStringView text)
{
    return std::u16string_view(text.utf16(), std::size_t(text.size()));
}

inline QByteArray toByteArray(std::string_view bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The characters of bytes of the note code page.
inline QString decodeNote(std::string_view bytes)
{
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    notefile::decodeCp1252(bytes, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

} // namespace notebytes
