/*
 * Builds a reason's words when asked: LogText and ScreenText both go through Text, which takes the
 * source or its translation, then renders the arguments in the same form, nested reasons included.
 */
#include "text/reason.h"

#include <QCoreApplication>

namespace text {

// Only the pointer is kept, so the source must outlive every copy of the reason, as a string
// literal does.
Reason::Reason(const char* source, QList<Reason> args)
    : m_source(source), m_args(std::move(args)) {}

Reason::Reason(QString plain) : m_plain(std::move(plain)) {}

QString Reason::LogText() const {
    return Text(false);
}

QString Reason::ScreenText() const {
    return Text(true);
}

QString Reason::Text(bool screen) const {
    if (m_source == nullptr)
        return m_plain;
    QString text = screen ? QCoreApplication::translate(kReasonContext, m_source)
                          : QString::fromUtf8(m_source);
    QStringList args;
    for (const Reason& arg : m_args)
        args << arg.Text(screen);
    // All at once, so that an argument's own "%1" stays as it is.
    switch (args.size()) {
    case 0:
        return text;
    case 1:
        return text.arg(args[0]);
    case 2:
        return text.arg(args[0], args[1]);
    case 3:
        return text.arg(args[0], args[1], args[2]);
    default:
        return text.arg(args[0], args[1], args[2], args[3]);
    }
}

} // namespace text
