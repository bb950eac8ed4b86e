#include "commondialog.h"

#include <QFileDialog>

QString toQtFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append(parts[i] + QStringLiteral(" (") + parts[i + 1] + u')');
    return filters.join(QStringLiteral(";;"));
}

namespace {

QString run(QWidget *parent, QFileDialog::AcceptMode mode, const QString &filter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt shows a filter as "description (pattern)"; the caption is the description alone.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(toQtFilter(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString FileDialogs::ShowOpen(const QString &filter)
{
    return run(m_parent, QFileDialog::AcceptOpen, filter);
}

QString FileDialogs::ShowSave(const QString &filter)
{
    return run(m_parent, QFileDialog::AcceptSave, filter);
}
