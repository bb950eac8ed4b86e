#pragma once

// The box's undo and redo. A step holds every change it made to the buffer, the soft ends that
// laid the text out again included, so that undoing it gives back the very bytes it began with,
// laid out as they were, and redoing it the bytes it ended with: neither lays anything out.
// Each change keeps only the bytes that are not in the buffer (what it removed while it is done,
// what it inserted while it is undone), so the history costs no more than the buffer lacks.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace notebuffer {

class EditHistory
{
public:
    // Typing and erasing one character at a time join the step before of their kind while the
    // caret has not moved in between.
    enum class Kind { Other, Typing, Erasing };
    // The buffer the history changes: read(at, length) and replace(at, length, bytes).
    struct Buffer
    {
        std::function<std::string(std::size_t, std::size_t)> read;
        std::function<void(std::size_t, std::size_t, std::string_view)> replace;
    };

    // Changes of the step being made, in order.
    void removed(std::size_t at, std::string bytes);
    void inserted(std::size_t at, std::size_t bytes);
    bool recording() const { return !m_open.changes.empty(); }
    // Ends the step being made, which moved the caret from caretBefore to caretAfter.
    void endStep(Kind kind, std::size_t caretBefore, std::size_t caretAfter);
    // The next step starts anew, whatever its kind.
    void close() { m_joinable = false; }
    void clear();

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    // Undoes or redoes a step through buffer; where the caret goes.
    std::size_t undo(const Buffer &buffer);
    std::size_t redo(const Buffer &buffer);

private:
    struct Change
    {
        std::size_t at;
        // The bytes from at that the change put into the buffer, and those it took out, while
        // it is done; the other way round while it is undone.
        std::size_t present;
        std::string absent;
    };
    struct Step
    {
        std::vector<Change> changes;
        std::size_t caretBefore = 0;
        std::size_t caretAfter = 0;
        Kind kind = Kind::Other;
    };
    static void add(std::vector<Change> &changes, Change change);
    static void toggle(Change &change, const Buffer &buffer);

    std::vector<Step> m_steps;
    // The steps before this are done, the others undone.
    std::size_t m_done = 0;
    Step m_open;
    bool m_joinable = false;
};

} // namespace notebuffer
