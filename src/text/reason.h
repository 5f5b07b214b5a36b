#pragma once
// Why something failed (a destination cannot take events now, a record file
// cannot be written): a fact that keeps its words in two forms. The event
// log, the records, the notification's fields and the events passed on get
// the fixed Russian text (LogText), the screen gets the same words in the
// operator's language (ScreenText). A reason is one of the station's texts
// marked with QT_TRANSLATE_NOOP("text::Reason", ...), made where the failure
// is met (whatever module that is), with its
// arguments, or a plain text that is no text of ours (an address, the
// system's or a library's error), which both forms show as it is. An
// argument may itself be a reason.
//
// A reason may be made on any thread; its words are looked up only where
// ScreenText is called (the main thread).

#include <QList>
#include <QMetaType>
#include <QString>

namespace text {

inline constexpr char kReasonContext[] = "text::Reason";

class Reason {
  public:
    Reason() = default;
    // One of the texts marked for "text::Reason"; %1, %2 ... are the
    // arguments in their order.
    explicit Reason(const char* source, QList<Reason> args = {});
    // A text shown as it is in both forms.
    Reason(QString plain); // NOLINT: arguments are often plain

    bool IsEmpty() const { return m_source == nullptr && m_plain.isEmpty(); }
    // The fixed Russian text, for the event log, files and what is passed on.
    QString LogText() const;
    // The text for the screen, through the installed translation.
    QString ScreenText() const;

    // The same words (its log texts compared).
    bool operator==(const Reason& other) const { return LogText() == other.LogText(); }

  private:
    QString Text(bool screen) const;

    const char* m_source = nullptr;
    QList<Reason> m_args;
    QString m_plain;
};

} // namespace text

Q_DECLARE_METATYPE(text::Reason)
