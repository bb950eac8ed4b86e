/*
 * Turns the editor's arguments into one EditorCommandLine value, leaving printing and exit
 * statuses to the caller. A single pass from left to right returns at the first argument that asks
 * for help or the version or must be refused. If none does, the result keeps its default action,
 * Edit, with the file if one was given.
 */
#include "quillet/commandline.h"

namespace quillet {

namespace {

constexpr char usage[] = "usage: quillet [--] [FILE]";

// What the programs are built with, and under which licence they may be passed on.
constexpr char licence[] =
    "Built with QScintilla, which is distributed under the GNU General Public License\n"
    "version 3: a build that links it may be distributed only under the GPL-3 as a whole.\n"
    "The licence of the project's own files is not chosen yet.\n";

// The text has no line end, which the caller adds: "quillet: one file at most; usage: quillet [--]
// [FILE]".
EditorCommandLine refused(const QByteArray &why)
{
    return {EditorCommandLine::Action::Refused, {}, "quillet: " + why + "; " + usage};
}

} // namespace

EditorCommandLine readEditorCommandLine(int argc, const char *const *argv)
{
    EditorCommandLine line;
    // Cleared by the first "--" only, so "-- -x" gives the file "-x" and "-- --" the file "--".
    bool options = true;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--help") {
            // Wins over a file before it, but not over an earlier refusal: "a b --help" is refused
            // at "b".
            return {EditorCommandLine::Action::Help,
                    {},
                    QByteArray(usage) +
                        "\n"
                        "       quillet --help | --version\n"
                        "Writes the notes that the notice board shows.\n"
                        "With FILE, the editor starts on that note; a FILE that does not exist "
                        "starts an empty note\n"
                        "that Save proposes to write there.\n"
                        "\n"
                        "  --help     show this help and end\n"
                        "  --version  show the version and end\n"};
        } else if (options && argument == "--version") {
            return {EditorCommandLine::Action::Version,
                    {},
                    QByteArray("quillet " NOTICE_VERSION "\n") + licence};
        } else if (options && argument.startsWith('-') && argument != "-") {
            return refused("unknown option '" + argument + "'");
        } else if (++files > 1) {
            // Counted rather than judged by line.file, since an empty argument is a file here too.
            return refused("one file at most");
        } else {
            line.file = argument;
        }
    }
    return line;
}

} // namespace quillet
