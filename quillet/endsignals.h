#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillet {

// The signals that end a session's programs (SIGTERM, SIGHUP, SIGINT), brought into the event
// loop: the handler only writes the signal's number to a pipe, and received() is emitted from
// the loop. A second signal, while the first is still being handled, ends the program at once
// as the signal ends any program.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

    // Ends the program as the signal does by default, after what the program had to do.
    [[noreturn]] static void endBy(int signal);

signals:
    void received(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quillet
