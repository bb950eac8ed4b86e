#include "quillet/commondialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace quillet {

QString toQtFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append(parts[i] + QStringLiteral(" (") + parts[i + 1] + u')');
    return filters.join(QStringLiteral(";;"));
}

namespace {

QString run(QWidget *parent, QFileDialog::AcceptMode mode, const QString &filter,
            const QByteArray &proposed = QByteArray())
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt shows a filter as "description (pattern)"; the caption is the description alone.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(toQtFilter(filter));
    // Its folder, and its name in the name field, ready to be confirmed or replaced.
    if (!proposed.isEmpty()) {
        const QFileInfo file(QFile::decodeName(proposed));
        dialog.setDirectory(file.absolutePath());
        dialog.selectFile(file.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

// Qt's dialog names files in characters: a name that is not UTF-8 is listed with U+FFFD in
// place of its stray bytes, which no encoding turns back into the file's own name. Such a
// name is then reported by the open or save as one that does not exist.
QByteArray FileDialogs::chooseFileToOpen(const QString &filter)
{
    return QFile::encodeName(run(m_parent, QFileDialog::AcceptOpen, filter));
}

QByteArray FileDialogs::chooseFileToSave(const QString &filter, const QByteArray &proposed)
{
    return QFile::encodeName(run(m_parent, QFileDialog::AcceptSave, filter, proposed));
}

} // namespace quillet
