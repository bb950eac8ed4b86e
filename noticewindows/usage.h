#pragma once

#include <QWidget>

#include <functional>

namespace noticewindows {

// The window shown instead of the notice window when the command line lacks its two words.
// Closing it ends the program.
class Usage : public QWidget
{
    Q_OBJECT

public:
    explicit Usage(std::function<void()> endProgram);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<void()> m_endProgram;
};

} // namespace noticewindows
