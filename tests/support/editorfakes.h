#pragma once

// Fakes of the editor's window and dialogs: answers are given in advance, and every question
// and dialog shown is counted.

#include "notebytes/notebytes.h"
#include "notefile/notefile.h"
#include "quillet/noteeditor.h"

#include <QStringList>

class FakeDialog : public quillet::CommonDialog
{
public:
    QByteArray chooseFileToOpen(const QString &filter) override
    {
        filters.append(filter);
        ++opens;
        return openName;
    }
    QByteArray chooseFileToSave(const QString &filter, const QByteArray &proposed) override
    {
        filters.append(filter);
        proposedNames.append(proposed);
        ++saves;
        return saveNames.isEmpty() ? saveName : saveNames.takeFirst();
    }

    QByteArray openName;
    QByteArray saveName;
    // The names chosen in the next save dialogs, in turn, before saveName.
    QByteArrayList saveNames;
    int opens = 0;
    int saves = 0;
    QStringList filters;
    // What each save dialog proposed.
    QByteArrayList proposedNames;
};

class FakeEditorView : public quillet::EditorView
{
public:
    notefile::LostCharacters lostCharacters(std::size_t limit) const override
    {
        notefile::LostCharacters lost(limit);
        notefile::encodeCp1252(notebytes::textView(text), &lost);
        return lost;
    }
    bool writeNoteBytes(const notefile::ChunkSink &put) const override
    {
        if (!put(notefile::encodeCp1252(notebytes::textView(text)) + "\r\n"))
            return false;
        // A large note without holding one: blank lines of a MiB each.
        const std::string blank = std::string((1 << 20) - 2, ' ') + "\r\n";
        for (int i = 0; i < extraMiB; ++i) {
            if (!put(blank))
                return false;
        }
        return true;
    }
    void setNoticeText(const QString &value) override
    {
        // As the real text box: clearing an empty box is no change.
        if (value.isEmpty() && text.isEmpty())
            return;
        text = value;
        editor->setModified(true);
    }
    void showNoteFile(std::string content) override
    {
        setNoticeText(notebytes::decodeNote(
            notefile::JoinNoteLines(notefile::NoteLines(std::move(content)))));
    }
    Answer askSaveChanges() override
    {
        ++questions;
        return answer;
    }
    bool confirmLossySave(const QList<char32_t> &characters, std::size_t more) override
    {
        lossy.append(characters);
        lossyMore.append(more);
        return saveLossy;
    }
    bool confirmReplace(const QByteArray &path) override
    {
        replaceQuestions.append(path);
        return replace;
    }
    void tellTooLargeForBoard(const QByteArray &path, std::int64_t size) override
    {
        tooLargeForBoard.append({path, size});
    }
    void reportFailure(const QString &message) override { failures.append(message); }
    void closeWindow() override { closed = editor->mayClose(); }
    void endUndoStep() override { ++undoStepsEnded; }

    // The user types: the text changes and the box says so.
    void type(const QString &value)
    {
        text += value;
        editor->setModified(true);
    }

    quillet::NoteEditor *editor = nullptr;
    QString text;
    // MiB of blank lines that a save writes after the text.
    int extraMiB = 0;
    Answer answer = Answer::Cancel;
    bool saveLossy = false;
    // The answer to "replace it?", and the files it was asked of.
    bool replace = true;
    QByteArrayList replaceQuestions;
    QList<std::pair<QByteArray, std::int64_t>> tooLargeForBoard;
    int questions = 0;
    QList<QList<char32_t>> lossy;
    // How many more characters each question said would be lost.
    QList<std::size_t> lossyMore;
    QStringList failures;
    bool closed = false;
    int undoStepsEnded = 0;
};
