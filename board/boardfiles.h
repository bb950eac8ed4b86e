#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

// The names that a pattern selects, in ascending byte order: for a pattern ending in '/', the
// ordinary files of that directory; for a pattern naming an ordinary file, its own name;
// otherwise none. An ordinary file is a regular file after following links, whose name does
// not begin with '.'. A directory that does not exist selects nothing; a directory that cannot
// be read throws notefile::FileError.
QByteArrayList listOrdinaryFiles(const QByteArray &pattern);

// The file's last-modification time in local time, formatted as "%x %X" under LC_TIME and
// encoded to the note code page. Throws notefile::FileError.
QByteArray modificationStamp(const QByteArray &path);

// Appends stamp and CR LF to the configuration file, creating it when missing, with a single
// write so that boards appending at once never tear or merge lines. When the file does not end
// with a line end, CR LF goes first. Throws notefile::FileError; nothing is written then.
void appendStamp(const QByteArray &path, QByteArrayView stamp);
