#pragma once

class QPlainTextEdit;

// Offers assistive technology a read-only text box (and, from then on, every other one) as
// text to read, select and scroll, without the editing that Qt's own description offers
// whatever the box's mode: through a screen reader as through the keyboard, the text cannot
// be changed.
void refuseAssistiveEdits(QPlainTextEdit *text);
