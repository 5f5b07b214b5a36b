#!/usr/bin/python3
# The board's page (board/index.html) in headless Chromium with 500 exchanges
# over 5 stations: the time from an update to its repaint.
#
#   bench/board_bench.py [UPDATES] [--load]
#
# The page is opened from its folder (its broker address points at a closed
# port: nothing comes from a broker) and the messages are handed to the
# page's own handler (window.lorkBoard.handle) as the MQTT client hands them:
# topic and payload text. First the 5 stations' status and the 500
# exchanges' retained messages, then UPDATES (default 300) single updates of
# a random exchange, each one turning its alarm on or off (which moves its
# tile in the order, the dearest case) or changing its kept count, 20 to 60 ms
# apart; then bursts of 100 updates at once (every exchange of a station
# calling after a power cut).
#
# An update's time: performance.now() before the handler, to the first task
# after the next frame (a requestAnimationFrame callback registered after the
# page's own repaint posts a message on a MessageChannel: it runs once the
# frame with the repaint is done, style, layout and paint included). The
# yardstick is the same update-to-repaint of a bare page whose handler sets
# one element's text in its own requestAnimationFrame, measured the same way
# in the same browser: what any page pays for a frame.
#
# With --load, a busy loop runs meanwhile on every core this process may run
# on: under `taskset -c 0,1` the browser and two busy loops share two cores,
# as in CI.
# Needs chromium, chromium-driver and python3-selenium (scripts/deps.sh test).
import json
import os
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
sys.path.insert(0, os.path.join(repo, "tests", "app"))
import boardpeer  # noqa: E402  (the browser test's driver of Chromium)

MEASURE = r"""
const [updates, done] = [arguments[0], arguments[arguments.length - 1]];
const board = window.lorkBoard;
const STATIONS = 5, PER_STATION = 100;
const names = ["АОН 1", "АОН 2", "АОН 3", "ГСС 1", "Дверь машзала", "Пожарный шлейф",
               "Температура", "Питание 220 В", "Охрана периметра"];
const now = Date.now();
const iso = (ms) => new Date(ms).toISOString();
const state = [];
function exchange(s, k, word, kept, reported) {
  const serial = 1000 * (s + 1) + k;
  return ["lork/station-" + (s + 1) + "/exchange/" + serial, JSON.stringify({
    serial, site: "АТС " + serial + " Центральная", folder: "ats" + serial,
    sensor_word: word.toString(16).padStart(8, "0").toUpperCase(),
    received: "", reported: reported ? iso(reported) : "",
    sensors: names.concat(Array(7).fill("")), kept })];
}
// The next frame after `after` ran: the first task after that frame.
function nextPaint(cb) {
  requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => cb(performance.now());
    ch.port2.postMessage(0);
  });
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const paint = () => new Promise((r) => nextPaint(r));
function pick() { return Math.floor(Math.random() * STATIONS * PER_STATION); }

(async () => {
  let t0 = performance.now();
  for (let s = 0; s < STATIONS; ++s) {
    board.handle("lork/station-" + (s + 1) + "/status", JSON.stringify({
      online: true, station: "station-" + (s + 1), time: iso(now), started: iso(now - 86400e3),
      lines: [{line: 1, state: "Ожидание сообщений", port: "/dev/ttyUSB0", open: true},
              {line: 2, state: "Ожидание сообщений", port: "/dev/ttyUSB1", open: true}],
      messages: 3, destinations: [{name: "mqtt", up: true, queued: 0}]}));
    for (let k = 0; k < PER_STATION; ++k) {
      const alarm = Math.random() < 0.05;
      const quiet = Math.random() < 0.1;
      const e = {s, k, word: alarm ? 0x00010003 : 0, kept: alarm ? 1 : 0,
                 reported: quiet ? now - 5 * 86400e3 : now - Math.random() * 3600e3};
      state.push(e);
      board.handle(...exchange(s, k, e.word, e.kept, e.reported));
    }
  }
  const first = (await paint()) - t0;
  const tiles = document.querySelectorAll("[data-exchange]").length;

  const single = [], script = [];
  for (let i = 0; i < updates; ++i) {
    await sleep(20 + Math.random() * 40);
    const e = state[pick()];
    if (Math.random() < 0.7) { e.word = e.word ? 0 : 0x00030007; e.reported = Date.now(); }
    else e.kept = (e.kept + 1) % 4;
    const msg = exchange(e.s, e.k, e.word, e.kept, e.reported);
    t0 = performance.now();
    board.handle(...msg);
    single.push((await paint()) - t0);
    script.push(board.repaintMs());
  }
  const bursts = [];
  for (let b = 0; b < 10; ++b) {
    await sleep(100);
    const s = b % STATIONS;
    t0 = performance.now();
    for (let k = 0; k < PER_STATION; ++k) {
      const e = state[s * PER_STATION + k];
      e.word = e.word ? 0 : 0x00010001; e.reported = Date.now();
      board.handle(...exchange(e.s, e.k, e.word, e.kept, e.reported));
    }
    bursts.push((await paint()) - t0);
  }

  // The yardstick: a bare element's text in a frame of its own.
  const bare = document.body.appendChild(document.createElement("div"));
  let pending = null, frame = 0;
  const bareHandle = (text) => { pending = text; if (!frame) frame = requestAnimationFrame(() => {
    frame = 0; bare.textContent = pending; }); };
  const yard = [];
  for (let i = 0; i < updates; ++i) {
    await sleep(20 + Math.random() * 40);
    t0 = performance.now();
    bareHandle("update " + i);
    yard.push((await paint()) - t0);
  }
  bare.remove();
  done({tiles, first, single, script, bursts, yard});
})();
"""


def quantile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    updates = int(args[0]) if args else 300
    load = "--load" in sys.argv
    busy = []
    if load:
        for _ in range(len(os.sched_getaffinity(0))):
            busy.append(subprocess.Popen(["sh", "-c", "while :; do :; done"]))
    url = "file://" + os.path.join(repo, "board", "index.html") + "?broker=ws://127.0.0.1:9"
    driver, profile = boardpeer.start(url, "1400x900")
    try:
        driver.set_script_timeout(600)
        r = driver.execute_async_script(MEASURE, updates)
    finally:
        driver.quit()
        for p in busy:
            p.kill()
            p.wait()
        import shutil
        shutil.rmtree(profile, ignore_errors=True)

    def line(what, values, against):
        med = statistics.median(values)
        print("%-44s median %6.2f ms  p95 %6.2f ms  max %6.2f ms  / %s = %.3f" % (
            what, med, quantile(values, 0.95), max(values), against[0], med / against[1]))

    yard = statistics.median(r["yard"])
    print("board bench%s: %d tiles, %d updates; first paint of all %.0f ms" % (
        " under load (%d busy loops)" % len(busy) if load else "", r["tiles"], updates, r["first"]))
    line("one exchange's update to its repaint", r["single"], ("bare page %.2f ms" % yard, yard))
    line("one exchange's update to its repaint", r["single"], ("goal 50 ms", 50.0))
    print("%-44s median %6.2f ms  p95 %6.2f ms  max %6.2f ms" % (
        "(the page's own repaint, script only)", statistics.median(r["script"]),
        quantile(r["script"], 0.95), max(r["script"])))
    line("100 updates at once to their repaint", r["bursts"], ("goal 50 ms", 50.0))
    print(json.dumps({"load": load, "single_p95": quantile(r["single"], 0.95),
                      "burst_max": max(r["bursts"]), "yard_median": yard}))


if __name__ == "__main__":
    main()
