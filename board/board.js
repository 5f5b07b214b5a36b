// The board: every station and every exchange from the stations' retained
// MQTT topics, and their events, live. Read-only: it subscribes, it never
// publishes.
//
// A message only changes the model and marks what it touched; one repaint per
// animation frame (requestAnimationFrame) then updates the marked station
// cards and exchange tiles, moves a tile whose place in the order changed,
// and adds the new events. Nothing else of the page is touched.
"use strict";

(function () {
  const T = window.boardText;
  const MAX_EVENTS = 300;
  const MINUTE = 60 * 1000;
  const HOUR = 60 * MINUTE;
  const DAY = 24 * HOUR;
  const QUIET_AFTER = { "1h": HOUR, "6h": 6 * HOUR, "1d": DAY, "3d": 3 * DAY, "7d": 7 * DAY };
  const TOPICS = ["lork/+/status", "lork/+/exchange/+", "lork/+/event"];

  const stations = new Map(); // the topic's station name → station
  const exchanges = new Map(); // "station/serial" → exchange
  let order = []; // the exchanges in the order shown
  const dirtyStations = new Set();
  const dirtyExchanges = new Set();
  let newEvents = [];
  const eventIds = new Set(); // the ids of the events shown (a repeat is dropped)
  let filterChanged = false;
  let frame = 0;
  const afterRepaint = []; // one-shot callbacks after the next repaint
  const filter = { text: "", state: "all", quietAfter: QUIET_AFTER["1d"] };

  const $ = (id) => document.getElementById(id);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const pad = (n) => String(n).padStart(2, "0");

  // "14:05" today, "14:05 03.01" this year, "14:05 03.01.26" before.
  function shortTime(ms) {
    const d = new Date(ms);
    const now = new Date();
    const hm = pad(d.getHours()) + ":" + pad(d.getMinutes());
    if (d.toDateString() === now.toDateString()) return hm;
    const dm = pad(d.getDate()) + "." + pad(d.getMonth() + 1);
    if (d.getFullYear() === now.getFullYear()) return hm + " " + dm;
    return hm + " " + dm + "." + pad(d.getFullYear() % 100);
  }
  // "5 мин", "3 ч", "3 сут".
  function duration(ms) {
    if (ms < MINUTE) return T("justNow");
    if (ms < 2 * HOUR) return T("minutes", Math.floor(ms / MINUTE));
    if (ms < 2 * DAY) return T("hours", Math.floor(ms / HOUR));
    return T("days", Math.floor(ms / DAY));
  }
  function parseJson(text) {
    try {
      const v = JSON.parse(text);
      return v && typeof v === "object" ? v : null;
    } catch (e) {
      return null;
    }
  }

  // --- The model ---------------------------------------------------------

  function station(name) {
    let st = stations.get(name);
    if (!st) {
      st = { name, label: name, online: null, since: null, lastSeen: null, status: null, el: null };
      stations.set(name, st);
    }
    return st;
  }

  function onStatus(name, text) {
    if (text === "") { // the retained status cleared: the station is gone
      const st = stations.get(name);
      if (st && st.el) st.el.remove();
      stations.delete(name);
      return;
    }
    const p = parseJson(text);
    if (!p) return;
    const st = station(name);
    const online = p.online === true;
    if (p.station) st.label = String(p.station);
    if (online) {
      st.status = p;
      st.lastSeen = Date.parse(p.time) || Date.now();
    }
    if (st.online !== online) {
      // Online: since the station started; offline (its last will or its
      // end): since its last status seen here, when there was one.
      st.since = online ? Date.parse(p.started) || Date.now() : st.lastSeen;
      st.online = online;
      for (const ex of exchanges.values()) if (ex.station === name) dirtyExchanges.add(ex);
    }
    dirtyStations.add(st);
  }

  function onExchange(name, serial, text) {
    const key = name + "/" + serial;
    let ex = exchanges.get(key);
    if (text === "") {
      if (ex) {
        ex.el.remove();
        order.splice(order.indexOf(ex), 1);
        exchanges.delete(key);
      }
      return;
    }
    const p = parseJson(text);
    if (!p) return;
    if (!ex) {
      ex = { key, station: name, serial: String(serial), el: null, rank: null, placed: false };
      exchanges.set(key, ex);
      station(name); // known before its status comes
    }
    const word = parseInt(p.sensor_word || "0", 16) || 0;
    ex.site = String(p.site || "");
    ex.folder = String(p.folder || "");
    ex.now = word & 0xffff;
    ex.max = (word >>> 16) & 0xffff;
    ex.sensors = Array.isArray(p.sensors) ? p.sensors.map(String) : [];
    ex.kept = Number(p.kept) || 0;
    ex.reported = p.reported ? Date.parse(p.reported) || null : null;
    ex.received = String(p.received || "");
    dirtyExchanges.add(ex);
  }

  function onEvent(name, text) {
    const p = parseJson(text);
    if (!p) return;
    const id = p.id ? String(p.id) : null;
    if (id && eventIds.has(id)) return; // delivered again
    if (id) eventIds.add(id);
    newEvents.push({
      id,
      station: String(p.station || name),
      kind: String(p.event || ""),
      text: String(p.text || p.event || ""),
      time: Date.parse(p.time) || Date.now(),
    });
    if (newEvents.length > MAX_EVENTS) {
      for (const e of newEvents.splice(0, newEvents.length - MAX_EVENTS)) eventIds.delete(e.id);
    }
  }

  // One MQTT message: the topic and its payload as text.
  function handle(topic, text) {
    const parts = topic.split("/");
    if (parts.length < 3 || parts[0] !== "lork") return;
    const name = parts[1];
    if (parts[2] === "status" && parts.length === 3) onStatus(name, text);
    else if (parts[2] === "exchange" && parts.length === 4) onExchange(name, parts[3], text);
    else if (parts[2] === "event" && parts.length === 3) onEvent(name, text);
    else return;
    schedule();
  }

  // --- The exchanges' state and order --------------------------------------

  function isQuiet(ex, now) {
    return ex.reported === null || now - ex.reported > filter.quietAfter;
  }
  function stateOf(ex, now) {
    if (ex.now !== 0) return "alarm";
    return isQuiet(ex, now) ? "quiet" : "normal";
  }
  // Alarm first, then kept messages, then quiet ones, then the rest.
  function rankOf(ex, state) {
    if (state === "alarm") return 0;
    if (ex.kept > 0) return 1;
    return state === "quiet" ? 2 : 3;
  }
  function before(a, b) {
    if (a.rank !== b.rank) return a.rank < b.rank;
    if (a.station !== b.station) return a.station.localeCompare(b.station, "ru") < 0;
    if (a.site !== b.site) return a.site.localeCompare(b.site, "ru") < 0;
    return Number(a.serial) < Number(b.serial);
  }
  // Puts `ex` at its place in `order` and in the page.
  function place(ex, container) {
    if (ex.placed) order.splice(order.indexOf(ex), 1);
    let lo = 0;
    let hi = order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (before(order[mid], ex)) lo = mid + 1;
      else hi = mid;
    }
    order.splice(lo, 0, ex);
    const next = lo + 1 < order.length ? order[lo + 1].el : null;
    if (ex.el.nextSibling !== next || !ex.placed) container.insertBefore(ex.el, next);
    ex.placed = true;
  }

  function visible(ex) {
    switch (filter.state) {
      case "alarm": if (ex.state !== "alarm") return false; break;
      case "kept": if (ex.kept === 0) return false; break;
      case "quiet": if (!ex.quiet) return false; break;
    }
    if (!filter.text) return true;
    const st = station(ex.station);
    const hay = (ex.site + " " + ex.folder + " " + ex.serial + " " + ex.station + " " + st.label)
      .toLowerCase();
    return hay.includes(filter.text);
  }

  // --- The repaint ---------------------------------------------------------

  function sensorNames(ex, bits) {
    const names = [];
    for (let n = 0; n < 16; ++n)
      if (bits & (1 << n)) names.push(ex.sensors[n] || T("sensor", n + 1));
    return names.join(", ");
  }

  function buildTile(ex) {
    const t = el("article", "tile");
    t.dataset.exchange = ex.serial;
    t.dataset.station = ex.station;
    const head = el("header");
    ex.siteEl = head.appendChild(el("span", "site"));
    ex.keptEl = head.appendChild(el("span", "kept"));
    t.appendChild(head);
    ex.whereEl = t.appendChild(el("div", "where"));
    ex.nowEl = t.appendChild(el("div", "now"));
    ex.maxEl = t.appendChild(el("div", "max"));
    ex.lastEl = t.appendChild(el("div", "last"));
    ex.el = t;
  }

  function paintExchange(ex, now, container) {
    if (!ex.el) buildTile(ex);
    const st = station(ex.station);
    const state = stateOf(ex, now);
    ex.state = state;
    ex.quiet = isQuiet(ex, now);
    const d = ex.el.dataset;
    if (d.state !== state) d.state = state;
    if (d.kept !== String(ex.kept)) d.kept = String(ex.kept);
    const online = String(st.online !== false);
    if (d.online !== online) d.online = online;
    ex.siteEl.textContent = ex.site || T("serial", ex.serial);
    ex.keptEl.textContent = ex.kept > 0 ? T("keptShort", ex.kept) : "";
    ex.whereEl.textContent =
      st.label + " · " + T("serial", ex.serial) + (st.online === false ? " · " + T("stationOffline") : "");
    ex.nowEl.textContent = ex.now ? T("alarmNow") + ": " + sensorNames(ex, ex.now) : T("noAlarm");
    ex.maxEl.textContent = ex.max ? T("maxAlarm") + ": " + sensorNames(ex, ex.max) : "";
    ex.maxEl.hidden = !ex.max;
    let last;
    if (ex.reported === null) last = ex.received ? T("lastCall", ex.received) : T("neverCalled");
    else if (ex.quiet) last = T("quietFor", duration(now - ex.reported)) + " (" + shortTime(ex.reported) + ")";
    else {
      const ago = now - ex.reported;
      last = T("lastCall", shortTime(ex.reported)) + ", " +
        (ago < MINUTE ? T("justNow") : T("ago", duration(ago)));
    }
    ex.lastEl.textContent = last;
    const rank = rankOf(ex, state);
    if (rank !== ex.rank || !ex.placed) {
      ex.rank = rank;
      place(ex, container);
    }
    const hide = !visible(ex);
    if (ex.el.hidden !== hide) ex.el.hidden = hide;
  }

  function paintStation(st) {
    if (!st.el) {
      st.el = el("article", "station");
      st.el.dataset.station = st.name;
      insertStation(st);
    }
    const e = st.el;
    e.dataset.online = String(st.online === true);
    e.replaceChildren();
    const head = e.appendChild(el("header"));
    head.appendChild(el("span", "name", st.label));
    head.appendChild(el("span", "badge", st.online ? T("online") : T("offline")));
    let since;
    if (st.online) since = T("runningSince", shortTime(st.since));
    else since = st.since ? T("offlineSince", shortTime(st.since)) : T("offlineUnknown");
    e.appendChild(el("div", "since", since));
    const s = st.status || {};
    const lines = e.appendChild(el("ul", "lines"));
    for (const line of Array.isArray(s.lines) ? s.lines : []) {
      const failed = line.open === false || line.state === "Ошибка";
      const li = lines.appendChild(el("li", failed ? "failed" : "", T("line", line.line) + ": " +
        (line.state || "") + (line.open === false ? " (" + T("lineFailed") + ")" : "")));
      if (line.port) li.title = line.port;
    }
    const dests = Array.isArray(s.destinations) ? s.destinations : [];
    if (dests.length) {
      const ul = e.appendChild(el("ul", "destinations"));
      for (const d of dests)
        ul.appendChild(el("li", d.up ? "" : "failed",
          d.up ? T("destUp", d.name) : T("destDown", d.name, d.queued)));
    }
    let count = 0;
    for (const ex of exchanges.values()) if (ex.station === st.name) ++count;
    const foot = e.appendChild(el("div", "counts"));
    foot.appendChild(el("span", "messages", T("kept", Number(s.messages) || 0)));
    foot.appendChild(el("span", "", T("exchangeCount", count)));
  }
  function insertStation(st) {
    const box = $("stations");
    let next = null;
    for (const c of box.children)
      if (c.dataset.station && c.dataset.station.localeCompare(st.name, "ru") > 0) { next = c; break; }
    box.insertBefore(st.el, next);
  }

  // The new events in the list, newest first by their time: one sent again
  // late (a station's backlog after an outage) goes to its place, not on top.
  function paintEvents() {
    const list = $("events");
    newEvents.sort((a, b) => b.time - a.time);
    let at = list.firstChild;
    for (const e of newEvents) {
      while (at && Number(at.dataset.time) > e.time) at = at.nextSibling;
      const li = el("li", e.kind);
      li.dataset.event = e.kind;
      li.dataset.station = e.station;
      li.dataset.time = String(e.time);
      if (e.id) li.dataset.id = e.id;
      const t = new Date(e.time);
      const day = new Date().toDateString() === t.toDateString() ? "" :
        pad(t.getDate()) + "." + pad(t.getMonth() + 1) + " ";
      li.appendChild(el("time", "", day + pad(t.getHours()) + ":" + pad(t.getMinutes()) + ":" +
        pad(t.getSeconds())));
      li.appendChild(el("span", "who", e.station));
      li.appendChild(el("span", "text", e.text));
      list.insertBefore(li, at);
    }
    newEvents = [];
    while (list.children.length > MAX_EVENTS) {
      const gone = list.lastChild;
      if (gone.dataset.id) eventIds.delete(gone.dataset.id);
      list.removeChild(gone);
    }
    $("events-section").classList.toggle("empty", list.children.length === 0);
  }

  function paintCounts() {
    let shown = 0, alarm = 0, kept = 0, quiet = 0;
    for (const ex of order) {
      if (!ex.el.hidden) ++shown;
      if (ex.state === "alarm") ++alarm;
      if (ex.kept > 0) ++kept;
      if (ex.quiet) ++quiet;
    }
    $("counts").textContent = T("counts", shown, order.length, alarm, kept, quiet);
    $("stations-section").classList.toggle("empty", stations.size === 0);
  }

  let repaintMs = 0; // the last repaint's own time (the benchmark reads it)
  function repaint() {
    const started = performance.now();
    frame = 0;
    const now = Date.now();
    const container = $("exchanges");
    for (const st of dirtyStations) paintStation(st);
    // A station's tiles follow its card (its name, online or not).
    for (const st of dirtyStations)
      for (const ex of exchanges.values()) if (ex.station === st.name && !ex.el) dirtyExchanges.add(ex);
    dirtyStations.clear();
    if (filterChanged) {
      filterChanged = false;
      for (const ex of exchanges.values()) dirtyExchanges.add(ex);
    }
    for (const ex of dirtyExchanges) paintExchange(ex, now, container);
    dirtyExchanges.clear();
    if (newEvents.length) paintEvents();
    paintCounts();
    repaintMs = performance.now() - started;
    for (const cb of afterRepaint.splice(0)) cb();
  }
  function schedule() {
    if (!frame) frame = requestAnimationFrame(repaint);
  }

  // --- Filters and the page's texts ---------------------------------------

  function setTexts() {
    document.title = T("title");
    $("title").textContent = T("title");
    $("filter-text").placeholder = T("filterText");
    $("filter-state-label").textContent = T("filterState");
    $("quiet-label").textContent = T("quietAfter");
    const states = { all: "stateAll", alarm: "stateAlarm", kept: "stateKept", quiet: "stateQuiet" };
    for (const o of $("filter-state").options) o.textContent = T(states[o.value]);
    for (const o of $("quiet-after").options)
      o.textContent = o.value.endsWith("h") ? T("hours", parseInt(o.value)) : T("days", parseInt(o.value));
    $("stations-title").textContent = T("stations");
    $("exchanges-title").textContent = T("exchanges");
    $("events-title").textContent = T("events");
    $("stations-section").dataset.empty = T("noStations");
    $("events-section").dataset.empty = T("noEvents");
    $("login-password").placeholder = T("password");
    $("login-button").textContent = T("login");
  }
  function readFilters() {
    filter.text = $("filter-text").value.trim().toLowerCase();
    filter.state = $("filter-state").value;
    filter.quietAfter = QUIET_AFTER[$("quiet-after").value] || DAY;
    filterChanged = true;
    schedule();
  }

  // --- The broker ----------------------------------------------------------

  const params = new URLSearchParams(window.location.search);
  function brokerUrl() {
    const given = params.get("broker");
    if (given) return given;
    if (!window.location.host) return null;
    return (window.location.protocol === "https:" ? "wss://" : "ws://") + window.location.host;
  }
  function showConnection(text, connected) {
    const c = $("connection");
    c.textContent = T("broker", brokerUrl() || "?") + ": " + text;
    c.dataset.connected = String(connected);
  }

  function connect(username, password) {
    const url = brokerUrl();
    if (!url || typeof mqtt === "undefined") {
      showConnection(T("noBroker"), false);
      return;
    }
    showConnection(T("connecting"), false);
    const options = {
      clientId: "lork-board-" + Math.random().toString(16).slice(2, 10),
      clean: true,
      protocolVersion: 4,
      reconnectPeriod: 3000,
      connectTimeout: 15000,
    };
    if (username) {
      options.username = username;
      options.password = password;
    }
    const client = mqtt.connect(url, options);
    client.on("connect", () => {
      showConnection(T("connected"), true);
      client.subscribe(TOPICS, { qos: 0 });
    });
    client.on("message", (topic, payload) => handle(topic, new TextDecoder().decode(payload)));
    client.on("offline", () => showConnection(T("disconnected"), false));
    client.on("error", (e) => {
      showConnection(T("refused", e && e.message ? e.message : e), false);
      // A wrong password (CONNACK 4) or an account refused (5): ask again
      // rather than try the same one every few seconds.
      if (username && e && (e.code === 4 || e.code === 5)) {
        client.end(true);
        $("login").hidden = false;
      }
    });
  }

  // Every minute: "how long ago" moves on, and an exchange may go quiet.
  setInterval(() => {
    for (const ex of exchanges.values()) dirtyExchanges.add(ex);
    schedule();
  }, MINUTE);

  setTexts();
  for (const id of ["filter-text", "filter-state", "quiet-after"])
    $(id).addEventListener("input", readFilters);
  readFilters();

  const user = params.get("user");
  if (user) { // a broker account: its password is asked for, never kept
    $("login").hidden = false;
    $("login-user").textContent = T("user", user) + " ";
    $("login").addEventListener("submit", (e) => {
      e.preventDefault();
      $("login").hidden = true;
      const password = $("login-password").value;
      $("login-password").value = "";
      connect(user, password);
    });
  } else {
    connect();
  }

  // For the benchmark and the tests: a message handed in as the broker would
  // hand it, and a callback after the next repaint.
  window.lorkBoard = {
    handle,
    afterRepaint: (cb) => { afterRepaint.push(cb); schedule(); },
    exchangeCount: () => exchanges.size,
    repaintMs: () => repaintMs,
  };
})();
