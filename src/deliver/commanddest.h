#pragma once
// The site's command (setting "Команда" of group "Оповещение") as a
// destination: each event of its outbox is handed to the command as the
// command runner hands it (alarms/notify.h: its environment and one JSON
// object on its standard input), one at a time. Exit status 0 confirms the
// event; any other status, a time limit reached or a program that cannot be
// started leaves it in the outbox, and it is run again after the courier's
// pause, with the same id, before anything behind it. The command must
// therefore be idempotent by the event's id.

#include "alarms/notify.h"
#include "deliver/destination.h"

#include <optional>

namespace deliver {

inline constexpr const char* kCommandDestination = "command";

class CommandDestination : public Destination {
    Q_OBJECT
  public:
    // `runner` runs the commands; its command is the setting.
    explicit CommandDestination(alarms::Notifier& runner, QObject* parent = nullptr);

    QString Name() const override { return QString::fromLatin1(kCommandDestination); }
    bool Ready() const override { return m_runner.Enabled(); }
    void Send(const alarms::OutboxEntry& entry) override;
    void Stop() override { m_inHand.reset(); }
    text::Reason TroubleReason() const override { return m_trouble; }

  private:
    alarms::Notifier& m_runner;
    std::optional<qint64> m_inHand; // the outbox seq of the event whose command runs
    text::Reason m_trouble;
};

} // namespace deliver
