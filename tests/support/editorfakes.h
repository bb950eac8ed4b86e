#pragma once

// Fakes of the editor's window and dialogs: answers are given in advance, and every question
// and dialog shown is counted.

#include "notebytes.h"
#include "noteeditor.h"
#include "notefile.h"

#include <QStringList>

class FakeDialog : public CommonDialog
{
public:
    QByteArray ShowOpen(const QString &filter) override
    {
        filters.append(filter);
        ++opens;
        return openName;
    }
    QByteArray ShowSave(const QString &filter, const QByteArray &proposed) override
    {
        filters.append(filter);
        proposedNames.append(proposed);
        ++saves;
        return saveName;
    }

    QByteArray openName;
    QByteArray saveName;
    int opens = 0;
    int saves = 0;
    QStringList filters;
    // What each save dialog proposed.
    QByteArrayList proposedNames;
};

class FakeEditorView : public EditorView
{
public:
    std::vector<char32_t> lostCharacters(std::size_t limit) const override
    {
        return notefile::unencodableCharacters(textView(text), limit);
    }
    bool writeNoteBytes(const notefile::ChunkSink &put) const override
    {
        return put(notefile::encodeCp1252(textView(text)) + "\r\n");
    }
    void setNoticeText(const QString &value) override
    {
        // As the real text box: clearing an empty box is no change.
        if (value.isEmpty() && text.isEmpty())
            return;
        text = value;
        editor->NoticeText_Change();
    }
    void showNoteFile(std::string content) override
    {
        setNoticeText(decodeNote(notefile::JoinNoteLines(notefile::NoteLines(std::move(content)))));
    }
    Answer askSaveChanges() override
    {
        ++questions;
        return answer;
    }
    bool confirmLossySave(const QList<char32_t> &characters) override
    {
        lossy.append(characters);
        return saveLossy;
    }
    void reportFailure(const QString &message) override { failures.append(message); }
    void closeWindow() override
    {
        qint16 cancel = 0;
        editor->Form_Unload(cancel);
        closed = cancel == 0;
    }
    void endUndoStep() override { ++undoStepsEnded; }

    // The user types: the text changes and the box says so.
    void type(const QString &value)
    {
        text += value;
        editor->NoticeText_Change();
    }

    NoteEditor *editor = nullptr;
    QString text;
    Answer answer = Answer::Cancel;
    bool saveLossy = false;
    int questions = 0;
    QList<QList<char32_t>> lossy;
    QStringList failures;
    bool closed = false;
    int undoStepsEnded = 0;
};
