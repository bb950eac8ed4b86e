/*
 * Records edits as undo steps and plays them back on a Buffer. removed() and inserted() gather
 * changes in m_open, endStep() joins them to the last step or stores a new one, and undo() and
 * redo() move m_done, the count of steps currently applied.
 */
#include "notebuffer/edithistory.h"

#include <utility>

namespace notebuffer {

void EditHistory::add(std::vector<Change> &changes, Change change)
{
    if (!changes.empty()) {
        Change &last = changes.back();
        // A character typed after the last, or erased before or after the last erased one.
        if (change.absent.empty() && last.absent.empty() && change.at == last.at + last.present) {
            last.present += change.present;
            return;
        }
        if (change.present == 0 && last.present == 0) {
            if (change.at == last.at) {
                last.absent += change.absent;
                return;
            }
            // Backspace: "c" erased at 5, then "b" at 4, gives 4 + 1 == 5, so the record becomes
            // "bc" at 4.
            if (change.at + change.absent.size() == last.at) {
                last.absent.insert(0, change.absent);
                last.at = change.at;
                return;
            }
        }
    }
    changes.push_back(std::move(change));
}

void EditHistory::removed(std::size_t at, std::string bytes)
{
    if (!bytes.empty())
        add(m_open.changes, {at, 0, std::move(bytes)});
}

void EditHistory::inserted(std::size_t at, std::size_t bytes)
{
    if (bytes > 0)
        add(m_open.changes, {at, bytes, {}});
}

void EditHistory::endStep(Kind kind, std::size_t caretBefore, std::size_t caretAfter)
{
    Step step = std::exchange(m_open, Step{});
    if (step.changes.empty())
        return;
    // A new edit drops the undone steps; an empty step has returned above and keeps them.
    m_steps.resize(m_done);
    // A moved caret, or an undo, redo or clear just before, starts a new step.
    const bool join = m_joinable && kind != Kind::Other && !m_steps.empty() &&
                      m_steps.back().kind == kind && m_steps.back().caretAfter == caretBefore;
    m_joinable = true;
    if (join) {
        Step &last = m_steps.back();
        for (Change &change : step.changes)
            add(last.changes, std::move(change));
        last.caretAfter = caretAfter;
        return;
    }
    step.kind = kind;
    step.caretBefore = caretBefore;
    step.caretAfter = caretAfter;
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
}

void EditHistory::clear()
{
    m_steps.clear();
    m_done = 0;
    m_open = Step{};
    m_joinable = false;
}

// Swaps present and absent bytes, so a second call reverses the first: {3, 2, ""} over "ab"
// becomes {3, 0, "ab"}.
void EditHistory::toggle(Change &change, const Buffer &buffer)
{
    std::string taken = buffer.read(change.at, change.present);
    buffer.replace(change.at, change.present, change.absent);
    change.present = change.absent.size();
    change.absent = std::move(taken);
}

std::size_t EditHistory::undo(const Buffer &buffer)
{
    // Needs m_done > 0; nothing here checks it.
    Step &step = m_steps[--m_done];
    // Newest first, since each position counts on the earlier changes being in place.
    for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change)
        toggle(*change, buffer);
    m_joinable = false;
    return step.caretBefore;
}

std::size_t EditHistory::redo(const Buffer &buffer)
{
    // Needs an undone step, m_done < m_steps.size().
    Step &step = m_steps[m_done++];
    for (Change &change : step.changes)
        toggle(change, buffer);
    m_joinable = false;
    return step.caretAfter;
}

} // namespace notebuffer
