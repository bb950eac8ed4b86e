#pragma once

// Waiting for a board that the watch started to end.

#include "noticewatch/boardprocess.h"

#include <QTest>

// Whether the board ends within 5 s: asked once, since it is seen to end once.
inline bool endsSoon(noticewatch::BoardProcess &board)
{
    for (int i = 0; i < 250; ++i) {
        if (board.hasEnded())
            return true;
        QTest::qWait(20);
    }
    return false;
}
