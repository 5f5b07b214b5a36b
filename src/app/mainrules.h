#pragma once
// The rules of the main window that depend only on the station's state: its
// shape (which panels show and the client height), which actions are enabled,
// and the attention flash. The window applies them; they live here so that
// they are tested without a display.
//
// The window's shape follows from MessageCount and the check mark of
// "Показывать сообщения":
//
//   messages  checked   client height            shows
//   0         no        0                        caption and menu bar only
//   0         yes       memo panel + 20 = 98     the memo
//   > 0       no        frame - memo = 459       control bar, captions, sensors
//   > 0       yes       frame = 537              all of it, the memo below

#include "modem/runstate.h"

#include <array>

namespace app {

inline constexpr int kClientWidth = 640;
inline constexpr int kAttPanelHeight = 537;  // the attention frame, all panels in it
inline constexpr int kAttBorder = 8;         // the frame's coloured border
inline constexpr int kGreyPanelHeight = 434; // the sensor display
inline constexpr int kMemoPanelHeight = 78;  // the memo panel Panel1

struct Layout {
    bool sensorDisplay = false; // GreyPanel visible (always at the top)
    bool memoPanel = false;     // Panel1 visible
    bool memoAtTop = false;     // Panel1 at the top of the frame, else at its bottom
    int clientHeight = 0;

    friend bool operator==(const Layout&, const Layout&) = default;
};

// ShowAction and HideAction for the present number of messages.
Layout ShowLayout(int messageCount);
Layout HideLayout(int messageCount);
// The layout of the present check mark of "Показывать сообщения".
inline Layout LayoutFor(int messageCount, bool showMessages) {
    return showMessages ? ShowLayout(messageCount) : HideLayout(messageCount);
}

// MainActionListUpdate: what is enabled, evaluated whenever the application
// goes idle. TestAction is never disabled.
struct ActionStates {
    bool history = false; // menu "История", "Показывать сообщения", ClearAction
    bool exit = false;    // ExitAction
    bool toTray = false;  // "Свернуть"
    bool config = false;  // ConfigAction
    bool message = false; // menu "Сообщение", DeleteAction, FirstAction, LastAction
    bool next = false;    // NextAction
    bool prev = false;    // PrevAction

    friend bool operator==(const ActionStates&, const ActionStates&) = default;
};

ActionStates MainActionListUpdate(int messageCount, int currentMessage, bool inCall,
                                  bool memoHasLines);

// The attention frame's colours, by flash step.
enum class FlashColour { Red, Lime, Blue, Yellow, Fuchsia, Aqua, Navy };
inline constexpr std::array<FlashColour, 7> kFlashColours = {
    FlashColour::Red,     FlashColour::Lime, FlashColour::Blue, FlashColour::Yellow,
    FlashColour::Fuchsia, FlashColour::Aqua, FlashColour::Navy,
};
// AttTimerTimer's step 1: the next flash step (0 after 6; the step is 0 at
// creation, so the first second shows Lime).
int NextFlashStep(int step);

} // namespace app
