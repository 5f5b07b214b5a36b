/*
 * Cuts the buffered bytes into skipped runs, zero bytes and command frames. Take works at the
 * front of m_pending and removes what it reports, so a later call goes on where the last one
 * stopped. A whole candidate with a wrong CRC sends it to LookFurther, which decides between
 * skipping ahead, waiting and reporting a bad frame.
 */
#include "framehunter.h"

#include "exlink/frames.h"

namespace zlksim {

namespace {

bool StartsCommand(char c) {
    return c == 'P' || c == 'S';
}

// A whole command frame with a right CRC starts at `at`.
bool GoodFrameAt(const QByteArray& bytes, qsizetype at) {
    if (bytes.size() - at < exlink::kCommandFrameSize)
        return false;
    const QByteArray frame = bytes.sliced(at, exlink::kCommandFrameSize);
    // The CRC is the last two bytes: it is computed anew over the rest and the whole frames are
    // compared.
    return exlink::WithCrc(frame.first(exlink::kCommandFrameSize - 2)) == frame;
}

// Past a bad candidate at the start of `bytes`: where a good frame starts
// (0: nowhere yet), and whether one may start at a place whose bytes have not
// all come yet.
struct Further {
    qsizetype goodFrameAt = 0;
    bool frameMayFollow = false;
};

Further LookFurther(const QByteArray& bytes) {
    Further further;
    for (qsizetype at = 1; at < bytes.size(); ++at) {
        if (!StartsCommand(bytes[at]))
            continue;
        if (GoodFrameAt(bytes, at)) {
            further.goodFrameAt = at;
            break;
        }
        // With frames of nine bytes (letter, six password bytes, CRC), an 'S' at 5 in a buffer of
        // 12 has seven bytes so far: it may still become a good frame.
        further.frameMayFollow =
            further.frameMayFollow || bytes.size() - at < exlink::kCommandFrameSize;
    }
    return further;
}

FrameHunter::Item Skipped(qsizetype count) {
    FrameHunter::Item item;
    item.kind = FrameHunter::Item::Kind::Skipped;
    item.skipped = count;
    return item;
}

} // namespace

FrameHunter::Result FrameHunter::Take(bool force) {
    Result result;
    while (!m_pending.isEmpty()) {
        qsizetype junk = 0;
        while (junk < m_pending.size() && !StartsCommand(m_pending[junk]) && m_pending[junk] != 0)
            ++junk;
        if (junk > 0) {
            result.items.push_back(Skipped(junk));
            m_pending.remove(0, junk);
            continue;
        }
        if (m_pending[0] == 0) {
            Item zero;
            zero.kind = Item::Kind::Zero;
            result.items.push_back(zero);
            m_pending.remove(0, 1);
            continue;
        }
        // An incomplete frame stays buffered, even with `force`, and does not count as undecided.
        if (m_pending.size() < exlink::kCommandFrameSize)
            break;
        const bool good = GoodFrameAt(m_pending, 0);
        if (!good) {
            const Further further = LookFurther(m_pending);
            if (further.goodFrameAt > 0) {
                result.items.push_back(Skipped(further.goodFrameAt));
                m_pending.remove(0, further.goodFrameAt);
                continue;
            }
            // Items found before this point are returned and already removed, so asking again with
            // `force` does not report them twice.
            if (further.frameMayFollow && !force) {
                result.undecided = true;
                break;
            }
        }
        Item command;
        command.kind = Item::Kind::Command;
        command.letter = m_pending[0];
        command.password = m_pending.sliced(1, exlink::kPasswordSize);
        command.crcOk = good;
        result.items.push_back(command);
        m_pending.remove(0, exlink::kCommandFrameSize);
    }
    return result;
}

} // namespace zlksim
