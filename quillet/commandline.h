#pragma once

#include <QByteArray>

namespace quillet {

// What the editor's command line asks for: quillet [--help | --version] [--] [FILE].
struct EditorCommandLine
{
    enum class Action { Edit, Help, Version, Refused };
    Action action = Action::Edit;
    // The note to start with, as the file system's bytes; empty for none.
    QByteArray file;
    // What to print: the help, the version, or for a refusal the one line that says why.
    QByteArray text;
};

// Reads the arguments after the program's name, as bytes: "--" ends the options, so that a
// note named "-x" can be given; an argument that begins with "-" before it (other than "-"
// alone) is an option, and only --help and --version are known. More than one file is refused:
// a desktop starts one editor for each file chosen.
EditorCommandLine readEditorCommandLine(int argc, const char *const *argv);

// The exit status of a refused command line.
inline constexpr int StatusBadCommandLine = 2;

} // namespace quillet
