// The board's texts, one table per language. A translation is one more table
// under its language's code, chosen with ?lang=CODE; a text it lacks falls
// back to Russian. {0}, {1} ... stand for the values put in.
"use strict";

window.BOARD_TEXTS = {
  ru: {
    title: "ЛОРК: все станции",
    broker: "Брокер {0}",
    connecting: "подключение…",
    connected: "подключено",
    disconnected: "нет связи, повтор…",
    refused: "брокер отказал: {0}",
    noBroker: "адрес не задан (?broker=ws://host:port)",
    user: "Пользователь {0}",
    password: "Пароль",
    login: "Войти",
    filterText: "Поиск: станция, АТС, номер",
    filterState: "Показывать",
    stateAll: "все",
    stateAlarm: "в тревоге",
    stateKept: "с сообщениями",
    stateQuiet: "молчащие",
    quietAfter: "Молчит дольше",
    hours: "{0} ч",
    days: "{0} сут",
    stations: "Станции",
    exchanges: "АТС",
    events: "События",
    noStations: "Нет данных ни от одной станции",
    online: "в сети",
    offline: "не в сети",
    runningSince: "работает с {0}",
    offlineSince: "нет связи с {0}",
    offlineUnknown: "последний отчёт неизвестен",
    line: "Линия {0}",
    lineFailed: "порт закрыт",
    destinations: "Получатели",
    destUp: "{0}: подтверждает",
    destDown: "{0}: не подтверждает, в очереди {1}",
    kept: "Сообщений: {0}",
    keptShort: "сообщ.: {0}",
    exchangeCount: "АТС: {0}",
    counts: "Показано {0} из {1}; в тревоге {2}, с сообщениями {3}, молчат {4}",
    alarmNow: "Тревога",
    maxAlarm: "Макс",
    sensor: "Датчик {0}",
    noAlarm: "тревог нет",
    lastCall: "вызов {0}",
    neverCalled: "вызовов не было",
    quietFor: "нет вызова {0}",
    ago: "{0} назад",
    minutes: "{0} мин",
    justNow: "только что",
    serial: "№ {0}",
    stationOffline: "станция не в сети",
    noEvents: "Событий пока нет",
  },
};

// The table of the page's language: ?lang=CODE, else Russian.
window.boardText = (function () {
  const lang = new URLSearchParams(window.location.search).get("lang") || "ru";
  const table = window.BOARD_TEXTS[lang] || {};
  const base = window.BOARD_TEXTS.ru;
  return function (key, ...values) {
    const text = key in table ? table[key] : key in base ? base[key] : key;
    return text.replace(/\{(\d+)\}/g, (_, n) => String(values[Number(n)]));
  };
})();
