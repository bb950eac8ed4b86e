#pragma once

#include "notefile.h"
#include "stampscan.h"

#include <QByteArrayList>
#include <QByteArrayView>

// The lines forEachLine finds, last first, leaving out those longer than longest: what the
// scan from the end must give.
inline QByteArrayList forwardLinesReversed(QByteArrayView bytes, qsizetype longest)
{
    QByteArrayList lines;
    notefile::forEachLine(bytes, [&](QByteArrayView line) {
        if (line.size() <= longest)
            lines.prepend(line.toByteArray());
    });
    return lines;
}

// The lines the scan from the end gives, in the order it gives them.
template <typename Chunks> QByteArrayList scannedLines(Chunks &chunks, qsizetype longest)
{
    QByteArrayList lines;
    forEachLineFromEnd(chunks, longest, [&](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    });
    return lines;
}
