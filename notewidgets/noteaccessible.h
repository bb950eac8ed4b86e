#pragma once

namespace notewidgets {

// Offers assistive technology the note text boxes as text to read, select and scroll: the
// note's characters with LF line ends, as the desktop's other text boxes give them (Scintilla's
// own description would hand over its buffer, held lone LFs and all). A read-only box refuses
// every edit, through a screen reader as through the keyboard; an editable one takes edits
// through the same mapping as a paste.
void installNoteAccessible();

} // namespace notewidgets
