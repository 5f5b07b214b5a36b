// The sound library's side of an alert: Qt Multimedia's QSoundEffect behind
// the player's AlertEffect. Built as a module of its own and loaded by the
// player on the first alert.
#include "alarms/alerteffect.h"

#include <QObject>
#include <QSoundEffect>
#include <QUrl>

namespace {

class QtAlertEffect final : public alarms::AlertEffect {
  public:
    void Play(const QString& path, bool loop, std::function<void()> changed) override {
        // Queued, with the effect as the context: the news comes from the
        // event loop and is dropped with the effect.
        const auto notify = [changed = std::move(changed)] {
            if (changed)
                changed();
        };
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, notify,
                         Qt::QueuedConnection);
        QObject::connect(&m_effect, &QSoundEffect::playingChanged, &m_effect, notify,
                         Qt::QueuedConnection);
        m_effect.setLoopCount(loop ? int(QSoundEffect::Infinite) : 1);
        m_effect.setSource(QUrl::fromLocalFile(path));
        m_effect.play();
    }
    void Stop() override { m_effect.stop(); }
    void SetMuted(bool muted) override { m_effect.setMuted(muted); }
    Status GetStatus() const override {
        switch (m_effect.status()) {
        case QSoundEffect::Null:
            return Status::Null;
        case QSoundEffect::Loading:
            return Status::Loading;
        case QSoundEffect::Ready:
            return Status::Ready;
        case QSoundEffect::Error:
            return Status::Error;
        }
        return Status::Error;
    }
    bool IsPlaying() const override { return m_effect.isPlaying(); }

  private:
    QSoundEffect m_effect;
};

} // namespace

extern "C" __attribute__((visibility("default"))) alarms::AlertEffect* lork_make_alert_effect() {
    return new QtAlertEffect;
}
