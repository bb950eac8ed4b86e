/*
 * Turns inotify events and elapsed time into the moment of the next look, then lists the folder.
 * Events are only timed and checked for loss; the names in them are not used, since the listing
 * finds the notes. A dropped inotify descriptor is the sign, shared by the methods, that look()
 * must watch the folder again.
 */
#include "noticewatch/folderwatch.h"

#include "boardcore/boardfiles.h"
#include "boardcore/noticeboard.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace noticewatch {

// m_schedule's start time calls the member m_clock, as the parameter has been moved from by then;
// m_clock must stay declared before m_schedule.
FolderWatch::FolderWatch(std::string notes, int intervalSeconds, Clock clock, Say say)
    : m_notes(std::move(notes)), m_intervalSeconds(intervalSeconds), m_clock(std::move(clock)),
      m_say(std::move(say)), m_schedule(intervalSeconds * 1000LL, m_clock())
{}

void FolderWatch::watch()
{
    m_inotify = notefile::Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_inotify.isOpen() &&
        ::inotify_add_watch(m_inotify.get(), m_notes.c_str(),
                            IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF) < 0)
        m_inotify = notefile::Fd();
}

void FolderWatch::readEvents()
{
    alignas(inotify_event) char events[4096];
    bool gone = false;
    bool lost = false;
    ssize_t got = 0;
    // The descriptor is non-blocking, so read fails once the queue is empty and the loop ends.
    while ((got = ::read(m_inotify.get(), events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            gone = gone || (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED));
            lost = lost || (event->mask & IN_Q_OVERFLOW);
            // Records vary in length: len counts the name's bytes after the header, padding
            // included.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (gone)
        m_inotify = notefile::Fd();
    if (lost || gone)
        m_schedule.lookBy(m_clock());
    else
        m_schedule.event(m_clock());
}

int FolderWatch::untilNextLook() const
{
    // An overdue look gives 0, as poll would take a negative timeout as a wait without end.
    return int(std::max(0LL, m_schedule.next() - m_clock()));
}

std::vector<std::string> FolderWatch::look()
{
    // Done before anything can fail, so that a failed look also waits for the next interval.
    m_schedule.looked(m_clock());
    // Watched before the listing: a note created in between sends an event instead of going
    // unnoticed.
    if (!m_inotify.isOpen())
        watch();
    try {
        // A folder that is gone lists nothing to the board, but it is a trouble to say here.
        struct stat folder
        {
        };
        if (::stat(m_notes.c_str(), &folder) != 0)
            throw notefile::FileError(m_notes, errno);
        // Another user's link in a shared folder is passed over, as the board passes it over.
        std::vector<std::string> names =
            boardcore::listOrdinaryFiles(m_notes, std::size_t(boardcore::NoticeBoard::MaxNotes),
                                         [this](const notefile::FileError &link) {
                                             if (m_linksSaid.insert(link.path()).second)
                                                 m_say(link.message());
                                         });
        if (m_troubleSaid) {
            m_troubleSaid = false;
            m_say(m_notes + " can be read again");
        }
        return names;
    } catch (const notefile::FileError &error) {
        if (!m_troubleSaid)
            m_say(error.message() + "; looked at again every " + std::to_string(m_intervalSeconds) +
                  " s");
        m_troubleSaid = true;
        // A watch follows the folder's inode, not its path; dropping it lets a later look watch
        // whatever folder then has this name.
        m_inotify = notefile::Fd();
        return {};
    }
}

} // namespace noticewatch
