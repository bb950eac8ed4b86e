#pragma once

#include "quillet/noteeditor.h"

class QWidget;

namespace quillet {

// "Text (.txt)|*.txt" in Qt's form, "Text (.txt) (*.txt)"; pairs are joined with ";;". The
// dialogs hide the part in brackets that Qt adds, so the caption reads "Text (.txt)".
QString toQtFilter(const QString &filter);

// The platform's standard file dialogs through Qt: no title of its own, no default suffix, and
// the open dialog takes a typed name whether or not such a file exists. The save dialog asks
// nothing before replacing a file: the editor asks, since only it knows which file the text
// came from.
class FileDialogs : public CommonDialog
{
public:
    explicit FileDialogs(QWidget *parent) : m_parent(parent) {}
    QByteArray chooseFileToOpen(const QString &filter) override;
    QByteArray chooseFileToSave(const QString &filter, const QByteArray &proposed) override;

private:
    QWidget *m_parent;
};

} // namespace quillet
