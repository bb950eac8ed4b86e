/* The handover as a C compiler lays it out, for tst_handover to compare with C++'s. */
#include "boardcore/handover.h"

size_t handoverSizeInC(void)
{
    return sizeof(NoticeHandover);
}

size_t handoverTextOffsetInC(void)
{
    return offsetof(NoticeHandover, noteText);
}
