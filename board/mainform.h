#pragma once

#include "noticeboard.h"

#include <QWidget>

#include <memory>

class NoteTextEdit;
class QCheckBox;
class QPushButton;
class Usage;

// The notice window: one note at a time, the box that suppresses it, and Close.
class MainForm : public QWidget, public NoticeView
{
    Q_OBJECT

public:
    explicit MainForm(BoardSystem &system, QWidget *parent = nullptr);
    ~MainForm() override;

    // Runs start-up and shows the window unless start-up ended the program or hid it.
    void start();

    // NoticeView
    void setNoticeText(const QString &text) override;
    bool dontShowTicked() const override;
    void untickDontShow() override;
    void setDontShowEnabled(bool enabled) override;
    void showUsage() override;
    void hideNotice() override;
    void reportFailure(const notefile::FileError &error) override;

private:
    NoticeBoard m_board;
    BoardSystem &m_system;
    NoteTextEdit *NoticeText;
    QCheckBox *DontShow;
    QPushButton *CloseButton;
    std::unique_ptr<Usage> m_usage;
    bool m_hidden = false;
};
