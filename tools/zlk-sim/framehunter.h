#pragma once
// Finds the station's command frames in the bytes of data mode.
//
// The line is not clean: a frame may come in pieces, or after bytes that
// belong to no frame (line noise, the tail of a modem text). So the hunter
// skips to the next 'P', 'S' or zero byte and waits for a whole frame. A
// candidate whose CRC is wrong may itself be noise that happens to hold a 'P'
// or 'S': when a good frame starts later in the buffer, the bytes before it
// are skipped instead of being answered as a bad frame. When the bytes that
// would settle this have not all come yet, the result is undecided; the caller
// waits a little and then asks again with `force`.

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace zlksim {

class FrameHunter {
  public:
    struct Item {
        enum class Kind { Skipped, Zero, Command };
        Kind kind = Kind::Skipped;
        qsizetype skipped = 0; // Skipped: how many bytes
        char letter = 0;       // Command: 'P' or 'S'
        QByteArray password;   // Command: the 6 password bytes
        bool crcOk = false;    // Command
    };
    struct Result {
        std::vector<Item> items;
        bool undecided = false;
    };

    void Feed(QByteArrayView bytes) { m_pending.append(bytes); }
    void Reset() { m_pending.clear(); }
    // Everything the bytes so far make; `force` settles an undecided frame as bad.
    Result Take(bool force);

  private:
    QByteArray m_pending;
};

} // namespace zlksim
