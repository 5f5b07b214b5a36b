<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>alarms::AlarmDesk</name>
    <message>
        <source>Журнал сообщений %1 поврежден (%2). Восстановлено сообщений: %3; сверьте с %4</source>
        <extracomment>A box at the start: the message journal %1 is damaged (%2 says how); %3 messages were restored, to be checked against the report %4.</extracomment>
        <translation>Message journal %1 is damaged (%2). Messages restored: %3; check them against %4</translation>
    </message>
    <message>
        <source>Журнал сообщений %1 поврежден (%2), сохранен как %3. Восстановлено сообщений: %4; сверьте с %5</source>
        <extracomment>A box at the start: as the text without &quot;сохранен как&quot;, the damaged journal %1 being kept as %3.</extracomment>
        <translation>Message journal %1 is damaged (%2), kept as %3. Messages restored: %4; check them against %5</translation>
    </message>
    <message>
        <source>Датчик %1</source>
        <extracomment>The name shown for sensor %1 of an exchange no longer in the register.</extracomment>
        <translation>Sensor %1</translation>
    </message>
    <message>
        <source>----- Тестовое сообщение -----</source>
        <extracomment>The memo&apos;s line before the report of a test message.</extracomment>
        <translation>----- Test message -----</translation>
    </message>
    <message>
        <source>%1, линия %2</source>
        <translation>%1, line %2</translation>
    </message>
</context>
<context>
    <name>alarms::IoFailure</name>
    <message>
        <source>Ошибка ввода-вывода: не удалось создать %1: %2</source>
        <extracomment>A box: the file %1 could not be made; %2 says why.</extracomment>
        <translation>Input/output error: could not create %1: %2</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода: не удалось прочитать %1: %2</source>
        <extracomment>A box: the file %1 could not be read; %2 says why.</extracomment>
        <translation>Input/output error: could not read %1: %2</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода: не удалось открыть %1: %2</source>
        <extracomment>A box: the file %1 could not be opened; %2 says why.</extracomment>
        <translation>Input/output error: could not open %1: %2</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода: не удалось сохранить %1 как %2</source>
        <extracomment>A box: the previous run&apos;s event log %1 could not be kept as %2.</extracomment>
        <translation>Input/output error: could not keep %1 as %2</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода: не удалось сохранить %1 как %2: %3</source>
        <extracomment>A box: the previous run&apos;s event log %1, kept as %2, may be lost at a power cut; %3 says why.</extracomment>
        <translation>Input/output error: could not keep %1 as %2: %3</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода: не удалось записать %1: %2</source>
        <extracomment>A box: the file %1 could not be written (a full disk); %2 says why.</extracomment>
        <translation>Input/output error: could not write %1: %2</translation>
    </message>
</context>
<context>
    <name>alarms::MessageHistory</name>
    <message>
        <source>Cообщений: %1 (%2)</source>
        <extracomment>The counter of the messages kept (%1) and received in this run (%2). Its first letter is a Latin C.</extracomment>
        <translation>Messages: %1 (%2)</translation>
    </message>
    <message>
        <source>получено  %1</source>
        <extracomment>When the message on show was received (%1: date and time).</extracomment>
        <translation>received  %1</translation>
    </message>
    <message>
        <source>получено  %1,   изменения с %2</source>
        <extracomment>When the message on show was received (%1) and since when the changes it marks are counted (%2, the previous message&apos;s time).</extracomment>
        <translation>received  %1,   changes since %2</translation>
    </message>
    <message>
        <source>получено%1</source>
        <extracomment>When the stored message on show was received (%1: date and time).</extracomment>
        <translation>received%1</translation>
    </message>
    <message>
        <source>получено%1,   изменения с %2</source>
        <extracomment>When the stored message on show was received (%1) and since when the changes it marks are counted (%2).</extracomment>
        <translation>received%1,   changes since %2</translation>
    </message>
</context>
<context>
    <name>alarms::Notifier</name>
    <message>
        <source>команда не найдена: %1</source>
        <translation>command not found: %1</translation>
    </message>
    <message>
        <source>команда не является исполняемым файлом: %1</source>
        <translation>the command is not an executable file: %1</translation>
    </message>
    <message>
        <source>команда не запускается: %1: %2</source>
        <translation>the command does not start: %1: %2</translation>
    </message>
    <message>
        <source>команда не завершилась за %1 с и остановлена</source>
        <translation>the command did not end within %1 s and was stopped</translation>
    </message>
    <message>
        <source>команда завершилась по сигналу %1</source>
        <translation>the command ended by signal %1</translation>
    </message>
    <message>
        <source>команда завершилась с кодом %1</source>
        <translation>the command ended with status %1</translation>
    </message>
    <message>
        <source>Оповещение %1: %2</source>
        <translation>Notification %1: %2</translation>
    </message>
</context>
<context>
    <name>app::Captions</name>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Запуск</source>
        <translation>Starting</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Приостановлено</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Восстановление</source>
        <translation>Recovering</translation>
    </message>
    <message>
        <source>Получен вызов</source>
        <translation>Call received</translation>
    </message>
    <message>
        <source>Разрыв связи</source>
        <translation>Link broken</translation>
    </message>
    <message>
        <source>Сброс</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Инициализация</source>
        <translation>Initialising</translation>
    </message>
    <message>
        <source>Ответ</source>
        <translation>Answering</translation>
    </message>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Выкл</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Вкл</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Ожидание сообщений</source>
        <translation>Waiting for messages</translation>
    </message>
    <message>
        <source>Установление связи</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>Ошибка CRC, подождите ...</source>
        <translation>CRC error, please wait ...</translation>
    </message>
    <message>
        <source>Потеря синхронизации, подождите ...</source>
        <translation>Synchronisation lost, please wait ...</translation>
    </message>
    <message>
        <source>Сеанс связи прерван</source>
        <translation>Session broken off</translation>
    </message>
    <message>
        <source>Линия %1: %2, порт %3</source>
        <translation>Line %1: %2, port %3</translation>
    </message>
    <message>
        <source>Линия %1: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>Линия %1 потеряна (порт %2)</source>
        <translation>Line %1 lost (port %2)</translation>
    </message>
    <message>
        <source>Линия %1 снова работает (порт %2)</source>
        <translation>Line %1 works again (port %2)</translation>
    </message>
    <message>
        <source>Модем линии %1 не отвечает (порт %2)</source>
        <translation>The modem of line %1 does not answer (port %2)</translation>
    </message>
    <message>
        <source>Модем линии %1 снова отвечает (порт %2)</source>
        <translation>The modem of line %1 answers again (port %2)</translation>
    </message>
    <message>
        <source>ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО</source>
        <translation>LORK Alarm - PAUSED</translation>
    </message>
    <message>
        <source>ЛОРК Сигнализация - линий с ошибкой: %1</source>
        <translation>LORK Alarm - lines failed: %1</translation>
    </message>
    <message>
        <source>ЛОРК Сигнализация</source>
        <translation>LORK Alarm</translation>
    </message>
    <message>
        <source>Линия %1: </source>
        <translation>Line %1: </translation>
    </message>
    <message>
        <source>Серийный номер БК ЗЛК не совпадает с указанным.
Требуется исправление Паспорта.</source>
        <translation>The serial number of the alarm unit does not match the one given.
The passport needs correcting.</translation>
    </message>
    <message>
        <source>Реальный код модификации ЗЛК не совпадает с указанным.
Требуется исправление Паспорта.</source>
        <translation>The alarm unit&apos;s real modification code does not match the one given.
The passport needs correcting.</translation>
    </message>
</context>
<context>
    <name>app::Forwarding</name>
    <message>
        <source>Получатель %1 снова подтверждает события</source>
        <translation>Receiver %1 confirms events again</translation>
    </message>
    <message>
        <source>Получатель %1 не подтверждает события, в очереди: %2</source>
        <translation>Receiver %1 does not confirm events, queued: %2</translation>
    </message>
    <message>
        <source>Получатель %1 не подтверждает события, в очереди: %2 (%3)</source>
        <translation>Receiver %1 does not confirm events, queued: %2 (%3)</translation>
    </message>
    <message>
        <source>Нет подтверждений: %1</source>
        <translation>Not confirmed: %1</translation>
    </message>
</context>
<context>
    <name>app::Language</name>
    <message>
        <source>ru</source>
        <extracomment>The language of this translation: &quot;en&quot; in the English one.</extracomment>
        <translation>en</translation>
    </message>
</context>
<context>
    <name>app::Station</name>
    <message>
        <source>Недопустимый параметр конфигурации, нажмите &quot;Готово&quot; в диалоге настройки для уточнения деталей</source>
        <translation>A setting is not valid: press &quot;Done&quot; in the settings dialog for the details</translation>
    </message>
    <message>
        <source>Настройки не записаны в файл %1</source>
        <translation>The settings were not written to the file %1</translation>
    </message>
    <message>
        <source>Не найдены АТС</source>
        <translation>No exchanges found</translation>
    </message>
    <message>
        <source>Работа приостановлена</source>
        <translation>Work paused</translation>
    </message>
    <message>
        <source>Работа возобновляется</source>
        <translation>Work resumes</translation>
    </message>
    <message>
        <source>Получен вызов</source>
        <translation>Call received</translation>
    </message>
</context>
<context>
    <name>config::ExchangeRegister</name>
    <message>
        <source>Загружено АТС: %1, больше не загружается. Не прочитаны паспорта в папках (%2): %3</source>
        <extracomment>A box: %1 exchanges loaded, the most there may be; the passports in %2 further folders, named after the colon (%3), are not read.</extracomment>
        <translation>Exchanges loaded: %1, no more can be loaded. Passports not read in these folders (%2): %3</translation>
    </message>
    <message>
        <source>Загружено АТС: %1, больше не загружается. Не прочитаны паспорта в папках (%2): %3 и ещё %4 (все названы в журнале событий)</source>
        <extracomment>A box: as the text without &quot;и ещё&quot;, with %4 further folders not named here (the event log names them all).</extracomment>
        <translation>Exchanges loaded: %1, no more can be loaded. Passports not read in these folders (%2): %3 and %4 more (the event log names them all)</translation>
    </message>
    <message>
        <source>Не задано наименование пункта установки</source>
        <translation>The name of the site is not given</translation>
    </message>
    <message>
        <source>Не задана строка вызова модема</source>
        <translation>The modem&apos;s dial string is not given</translation>
    </message>
    <message>
        <source>Не задан серийный номер</source>
        <translation>The serial number is not given</translation>
    </message>
    <message>
        <source>Недопустимый серийный номер</source>
        <translation>The serial number is not valid</translation>
    </message>
    <message>
        <source>Повторяющийся серийный номер</source>
        <translation>The serial number is already taken by another exchange</translation>
    </message>
    <message>
        <source>Не задан пароль доступа</source>
        <translation>The access password is not given</translation>
    </message>
    <message>
        <source>Недопустимый пароль доступа</source>
        <translation>The access password is not valid</translation>
    </message>
    <message>
        <source>Недопустимый символ в пароле доступа</source>
        <translation>The access password holds a character that is not allowed</translation>
    </message>
    <message>
        <source>Файл паспорта %1:
%2</source>
        <extracomment>A box: the passport file of exchange folder %1 is refused; %2 says why.</extracomment>
        <translation>Passport file %1:
%2</translation>
    </message>
</context>
<context>
    <name>config::ModemCatalogue</name>
    <message>
        <source>&lt; Простейший вариант &gt;</source>
        <translation>&lt; Simplest choice &gt;</translation>
    </message>
</context>
<context>
    <name>config::ModemStrings</name>
    <message>
        <source>Инициализация</source>
        <extracomment>The label of the edit box of the command that sets up the modem.</extracomment>
        <translation>Initialisation</translation>
    </message>
    <message>
        <source>Не задана команда инициализации модема</source>
        <translation>The modem&apos;s initialisation command is not given</translation>
    </message>
    <message>
        <source>Сброс</source>
        <extracomment>The label of the edit box of the command that resets the modem.</extracomment>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Не задана команда сброса модема</source>
        <translation>The modem&apos;s reset command is not given</translation>
    </message>
    <message>
        <source>Ответ</source>
        <extracomment>The label of the edit box of the command that answers a call (ATA).</extracomment>
        <translation>Answer</translation>
    </message>
    <message>
        <source>Не задана команда ответа на вызов</source>
        <translation>The command that answers a call is not given</translation>
    </message>
    <message>
        <source>&quot;Соединение&quot;</source>
        <extracomment>The labels in quotes name the messages the modem answers with.</extracomment>
        <translation>&quot;Connect&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Соединение&quot;</source>
        <translation>The modem message &quot;Connect&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;OK&quot;</source>
        <translation>&quot;OK&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;OK&quot;</source>
        <translation>The modem message &quot;OK&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;Ошибка&quot;</source>
        <translation>&quot;Error&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Ошибка&quot;</source>
        <translation>The modem message &quot;Error&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;Занято&quot;</source>
        <translation>&quot;Busy&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Занято&quot;</source>
        <translation>The modem message &quot;Busy&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;Нет сигнала АТС&quot;</source>
        <translation>&quot;No dial tone&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Нет сигнала АТС&quot;</source>
        <translation>The modem message &quot;No dial tone&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;Нет несущей&quot;</source>
        <translation>&quot;No carrier&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Нет несущей&quot;</source>
        <translation>The modem message &quot;No carrier&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;Нет ответа&quot;</source>
        <translation>&quot;No answer&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Нет ответа&quot;</source>
        <translation>The modem message &quot;No answer&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;Вызов задержан&quot;</source>
        <translation>&quot;Call delayed&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Вызов задержан&quot;</source>
        <translation>The modem message &quot;Call delayed&quot; is not given</translation>
    </message>
    <message>
        <source>&quot;Звонок&quot;</source>
        <translation>&quot;Ring&quot;</translation>
    </message>
    <message>
        <source>Не задано сообщение модема &quot;Звонок&quot;</source>
        <translation>The modem message &quot;Ring&quot; is not given</translation>
    </message>
</context>
<context>
    <name>config::SettingsDialog</name>
    <message>
        <source>Настройки не записаны в файл %1</source>
        <extracomment>A box: the settings file (its path) could not be written.</extracomment>
        <translation>The settings were not written to the file %1</translation>
    </message>
    <message>
        <source>Назначенный порт коммуникаций не существует или занят другим приложением</source>
        <translation>The port chosen does not exist or is in use by another program</translation>
    </message>
</context>
<context>
    <name>text::Reason</name>
    <message>
        <source>первая строка не заголовок журнала</source>
        <extracomment>The first line of the message journal&apos;s file is not its header.</extracomment>
        <translation>the first line is not the journal&apos;s header</translation>
    </message>
    <message>
        <source>запись в строке %1 повреждена</source>
        <extracomment>The message journal&apos;s record on line %1 does not read.</extracomment>
        <translation>the record on line %1 is damaged</translation>
    </message>
    <message>
        <source>строка %1 длиннее %2 байт</source>
        <extracomment>Line %1 of the message journal is longer than %2 bytes.</extracomment>
        <translation>line %1 is longer than %2 bytes</translation>
    </message>
    <message>
        <source>строка %1 без CR LF</source>
        <extracomment>Line %1 of the message journal does not end in CR LF.</extracomment>
        <translation>line %1 does not end in CR LF</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <extracomment>The message journal&apos;s file is no regular file (a pipe, a device).</extracomment>
        <translation>this is not a regular file</translation>
    </message>
    <message>
        <source>%1; %2 тоже поврежден (%3)</source>
        <extracomment>%1 says what is damaged in the database; the old journal file %2 is damaged too, %3 says how.</extracomment>
        <translation>%1; %2 is damaged too (%3)</translation>
    </message>
    <message>
        <source>%1; %2 тоже поврежден (%3), сохранен как %4</source>
        <extracomment>As above, and the damaged journal file was kept as %4.</extracomment>
        <translation>%1; %2 is damaged too (%3), kept as %4</translation>
    </message>
    <message>
        <source>%1. Файл принадлежит пользователю %2: удалите его или передайте пользователю станции (chown) и запустите станцию снова</source>
        <extracomment>Why the event log cannot be made: %1 is the system&apos;s error, %2 the account that owns the file.</extracomment>
        <translation>%1. The file belongs to user %2: delete it or give it to the station&apos;s user (chown) and start the station again</translation>
    </message>
    <message>
        <source>файл не открыт</source>
        <extracomment>Why a line of the event log was not written: the log is closed.</extracomment>
        <translation>the file is not open</translation>
    </message>
    <message>
        <source>%1 - ссылка пользователя %2, запись через нее запрещена</source>
        <extracomment>A record file %1 is a link that another user %2 owns.</extracomment>
        <translation>%1 is a link of user %2: writing through it is not allowed</translation>
    </message>
    <message>
        <source>папка</source>
        <extracomment>What is there instead of a file: a directory.</extracomment>
        <translation>folder</translation>
    </message>
    <message>
        <source>канал</source>
        <extracomment>What is there instead of a file: a named pipe (FIFO).</extracomment>
        <translation>pipe</translation>
    </message>
    <message>
        <source>сокет</source>
        <extracomment>What is there instead of a file: a socket.</extracomment>
        <translation>socket</translation>
    </message>
    <message>
        <source>устройство</source>
        <extracomment>What is there instead of a file: a device.</extracomment>
        <translation>device</translation>
    </message>
    <message>
        <source>не файл</source>
        <extracomment>What is there instead of a file: something else.</extracomment>
        <translation>not a file</translation>
    </message>
    <message>
        <source>%1 - не обычный файл (%2)</source>
        <extracomment>The file %1 is no regular file; %2 says what it is.</extracomment>
        <translation>%1 is not a regular file (%2)</translation>
    </message>
    <message>
        <source>%1 - не обычный файл (%2), запись в него запрещена</source>
        <extracomment>The record file %1 is no regular file (%2 says what it is): it is not written.</extracomment>
        <translation>%1 is not a regular file (%2): writing to it is not allowed</translation>
    </message>
    <message>
        <source>база не открыта</source>
        <extracomment>Why nothing was written to or read from the station&apos;s database: it is not open.</extracomment>
        <translation>the database is not open</translation>
    </message>
    <message>
        <source>%1 - ссылка, запись через нее запрещена</source>
        <extracomment>The station&apos;s database %1 is a link: it is not written through.</extracomment>
        <translation>%1 is a link: writing through it is not allowed</translation>
    </message>
    <message>
        <source>%1 подменен во время открытия</source>
        <extracomment>The station&apos;s database %1 was replaced by another file while it was opened.</extracomment>
        <translation>%1 was replaced while it was being opened</translation>
    </message>
    <message>
        <source>%1 - файл пользователя %2, запись в него запрещена</source>
        <extracomment>The station&apos;s database %1 belongs to another user %2.</extracomment>
        <translation>%1 is a file of user %2: writing to it is not allowed</translation>
    </message>
    <message>
        <source>файл подменен</source>
        <extracomment>The station&apos;s database was replaced by another file while it was opened.</extracomment>
        <translation>the file was replaced</translation>
    </message>
    <message>
        <source>журнал базы не переключается в режим WAL (%1)</source>
        <extracomment>The database&apos;s journal mode stays %1 instead of WAL.</extracomment>
        <translation>the database journal does not switch to WAL mode (%1)</translation>
    </message>
    <message>
        <source>база новой версии %1 (эта станция знает версию %2)</source>
        <extracomment>The database was made by a newer station: its version %1, this station&apos;s %2.</extracomment>
        <translation>the database is of a newer version %1 (this station knows version %2)</translation>
    </message>
    <message>
        <source>транзакция не начата</source>
        <extracomment>A commit without a transaction begun (a fault of the station).</extracomment>
        <translation>no transaction begun</translation>
    </message>
    <message>
        <source>команда не подтвердила событие</source>
        <translation>the command did not confirm the event</translation>
    </message>
    <message>
        <source>брокер не принимает MQTT 3.1.1</source>
        <translation>the broker does not accept MQTT 3.1.1</translation>
    </message>
    <message>
        <source>имя клиента отвергнуто</source>
        <translation>client ID rejected</translation>
    </message>
    <message>
        <source>служба брокера недоступна</source>
        <translation>broker service unavailable</translation>
    </message>
    <message>
        <source>неверное имя пользователя или пароль</source>
        <translation>wrong user name or password</translation>
    </message>
    <message>
        <source>нет права на подключение</source>
        <translation>not authorised to connect</translation>
    </message>
    <message>
        <source>отказ с кодом %1</source>
        <extracomment>%1 is the CONNACK code of the broker&apos;s refusal</extracomment>
        <translation>refused with code %1</translation>
    </message>
    <message>
        <source>брокер %1 отказал: %2 (CONNACK %3)</source>
        <extracomment>%1 the broker&apos;s host:port, %2 its reason, %3 the CONNACK code</extracomment>
        <translation>broker %1 refused: %2 (CONNACK %3)</translation>
    </message>
    <message>
        <source>нет связи с %1: %2</source>
        <extracomment>%1 host:port, %2 the system&apos;s error</extracomment>
        <translation>cannot reach %1: %2</translation>
    </message>
    <message>
        <source>адрес узла %1 не найден</source>
        <translation>host %1 not found</translation>
    </message>
    <message>
        <source>ошибка TLS с %1: %2</source>
        <extracomment>%1 host:port, %2 the TLS library&apos;s error</extracomment>
        <translation>TLS error with %1: %2</translation>
    </message>
    <message>
        <source>связь с %1 потеряна</source>
        <translation>connection to %1 lost</translation>
    </message>
    <message>
        <source>нет ответа от %1</source>
        <translation>no answer from %1</translation>
    </message>
    <message>
        <source>связь с %1: %2</source>
        <extracomment>%1 host:port, %2 the MQTT library&apos;s error</extracomment>
        <translation>connection to %1: %2</translation>
    </message>
    <message>
        <source>не задан адрес брокера</source>
        <translation>no broker address set</translation>
    </message>
    <message>
        <source>не задано имя клиента MQTT</source>
        <translation>no MQTT client ID set</translation>
    </message>
    <message>
        <source>клиент MQTT не создан: %1</source>
        <translation>MQTT client not created: %1</translation>
    </message>
    <message>
        <source>настройки MQTT не приняты: %1</source>
        <translation>MQTT settings not accepted: %1</translation>
    </message>
    <message>
        <source>файл сертификатов %1 не принят: %2</source>
        <extracomment>%1 the CA file&apos;s name, %2 the MQTT library&apos;s error</extracomment>
        <translation>certificate file %1 not accepted: %2</translation>
    </message>
    <message>
        <source>сообщение для %1 не принято: %2</source>
        <extracomment>%1 the MQTT topic, %2 the MQTT library&apos;s error</extracomment>
        <translation>message for %1 not accepted: %2</translation>
    </message>
    <message>
        <source>клиент MQTT уже отключён</source>
        <translation>MQTT client already disconnected</translation>
    </message>
    <message>
        <source>у брокера не подтверждено %1 сообщений</source>
        <extracomment>%1 how many messages the broker has not confirmed</extracomment>
        <translation>%1 messages not confirmed by the broker</translation>
    </message>
    <message>
        <source>тема «%1» не годится для публикации</source>
        <extracomment>%1 the MQTT topic</extracomment>
        <translation>topic “%1” cannot be published to</translation>
    </message>
    <message>
        <source>сообщение для %1 слишком велико (%2 байт)</source>
        <extracomment>%1 the MQTT topic, %2 the message&apos;s size in bytes</extracomment>
        <translation>message for %1 too large (%2 bytes)</translation>
    </message>
    <message>
        <source>нет соединения с брокером %1</source>
        <translation>no connection to broker %1</translation>
    </message>
    <message>
        <source>брокер не принял событие</source>
        <translation>the broker did not accept the event</translation>
    </message>
    <message>
        <source>неизвестный протокол подлинности %1</source>
        <extracomment>%1 the authentication protocol named in the settings</extracomment>
        <translation>unknown authentication protocol %1</translation>
    </message>
    <message>
        <source>ключ подлинности не годится (не короче 8 знаков)</source>
        <translation>authentication key not valid (at least 8 characters)</translation>
    </message>
    <message>
        <source>неизвестный протокол шифрования %1</source>
        <extracomment>%1 the privacy protocol named in the settings</extracomment>
        <translation>unknown privacy protocol %1</translation>
    </message>
    <message>
        <source>ключ шифрования не годится (не короче 8 знаков)</source>
        <translation>privacy key not valid (at least 8 characters)</translation>
    </message>
    <message>
        <source>нет сеанса с %1: %2</source>
        <extracomment>%1 the SNMP manager&apos;s address, %2 why</extracomment>
        <translation>no session with %1: %2</translation>
    </message>
    <message>
        <source>нет сеанса с %1</source>
        <translation>no session with %1</translation>
    </message>
    <message>
        <source>не отправлено на %1: %2</source>
        <extracomment>%1 the SNMP manager&apos;s address, %2 the SNMP library&apos;s error</extracomment>
        <translation>not sent to %1: %2</translation>
    </message>
    <message>
        <source>%1 не принял уведомление (%2)</source>
        <extracomment>%1 the SNMP manager&apos;s address, %2 its answer</extracomment>
        <translation>%1 did not accept the notification (%2)</translation>
    </message>
    <message>
        <source>отчет об ошибке: пользователь или ключи</source>
        <translation>error report: user or keys</translation>
    </message>
    <message>
        <source>%1 не подтвердил уведомление (код %2)</source>
        <extracomment>%1 the SNMP manager&apos;s address, %2 the SNMP library&apos;s code</extracomment>
        <translation>%1 did not confirm the notification (code %2)</translation>
    </message>
    <message>
        <source>сеанс с %1 закрыт</source>
        <translation>session with %1 closed</translation>
    </message>
</context>
<context>
    <name>ui::AttentionFrame</name>
    <message>
        <source>  Следующее</source>
        <translation>  Next</translation>
    </message>
    <message>
        <source> Остановить</source>
        <translation> Stop</translation>
    </message>
    <message>
        <source>Остановить воспроизведение</source>
        <translation>Stop the sound</translation>
    </message>
</context>
<context>
    <name>ui::ErrorBox</name>
    <message>
        <source>ЛОРК - Ошибка</source>
        <translation>LORK - Error</translation>
    </message>
</context>
<context>
    <name>ui::SensorGrid</name>
    <message>
        <source>Изм</source>
        <translation>Chg</translation>
    </message>
    <message>
        <source>Сейчас</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>Макс</source>
        <translation>Max</translation>
    </message>
</context>
<context>
    <name>ui::TConfigDlg</name>
    <message>
        <source>Настройка параметров</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source> Модем автономной аварийной сигнализации </source>
        <translation> Modem of the alarm network </translation>
    </message>
    <message>
        <source>Интерфейс</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>Оповещение</source>
        <translation>Notification</translation>
    </message>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Добавить линию</source>
        <translation>Add line</translation>
    </message>
    <message>
        <source>Удалить линию</source>
        <translation>Remove line</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Скорость обмена по порту, бит/с</source>
        <translation>Port speed, bit/s</translation>
    </message>
    <message>
        <source>Создать типичный набор строк управления и сообщений модема</source>
        <translation>Fill in the usual modem commands and replies</translation>
    </message>
    <message>
        <source> Настройка отображения </source>
        <translation> Display </translation>
    </message>
    <message>
        <source>Состояния датчиков аварийной сигнализации отображаются в виде рисунков-пиктограмм. Вы можете выбрать набор рисунков по своему усмотрению.</source>
        <translation>The states of the alarm sensors are shown as pictures. Choose the set of pictures you prefer.</translation>
    </message>
    <message>
        <source> Выбор </source>
        <translation> Choice </translation>
    </message>
    <message>
        <source> Просмотр </source>
        <translation> Preview </translation>
    </message>
    <message>
        <source>  Норма  </source>
        <translation>  Normal  </translation>
    </message>
    <message>
        <source> Авария </source>
        <translation> Alarm </translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Команда оповещения</source>
        <translation>Notification command</translation>
    </message>
    <message>
        <source>Напоминать о неудаленных сообщениях, мин</source>
        <translation>Remind of messages not deleted, min</translation>
    </message>
    <message>
        <source>Команда запускается при каждом событии, без оболочки; поля события передаются ей в переменных LORK_* и в виде JSON на стандартный ввод. Пустая команда: оповещение выключено; 0 минут: без напоминаний.</source>
        <translation>The command runs for every event, without a shell; the event&apos;s fields reach it in the LORK_* variables and as JSON on its standard input. No command: no notification; 0 minutes: no reminders.</translation>
    </message>
    <message>
        <source>Проверить</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Команда не задана</source>
        <translation>No command set</translation>
    </message>
    <message>
        <source>Проверка ...</source>
        <translation>Testing ...</translation>
    </message>
    <message>
        <source>Линия %1</source>
        <translation>Line %1</translation>
    </message>
</context>
<context>
    <name>ui::TModemDlgForm</name>
    <message>
        <source>Выбор типа используемого модема</source>
        <translation>Choose the type of modem</translation>
    </message>
    <message>
        <source>Выберите тип модема из предлагаемого списка. Если Ваш модем в списке отсутствует, выберите наиболее подходящий по своему усмотрению</source>
        <translation>Choose the type of your modem from the list. If your modem is not in it, choose the one closest to it</translation>
    </message>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>ui::TVeltraForm</name>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Показать сообщения</source>
        <translation>Show messages</translation>
    </message>
    <message>
        <source>Скрыть сообщения</source>
        <translation>Hide messages</translation>
    </message>
    <message>
        <source>Очистить сообщения</source>
        <translation>Clear messages</translation>
    </message>
    <message>
        <source>Настройка</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Проверка</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Следующее</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Предыдущее</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Первое</source>
        <translation>First</translation>
    </message>
    <message>
        <source>Последнее</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>Работа</source>
        <translation>Work</translation>
    </message>
    <message>
        <source>История</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Показывать сообщения</source>
        <translation>Show messages</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Свернуть</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>ЛОРК Cигнализация</source>
        <extracomment>The window&apos;s title; in Russian its second word starts with a Latin C.</extracomment>
        <translation>LORK Alarm</translation>
    </message>
    <message>
        <source>ЛОРК - Сигнализация</source>
        <translation>LORK - Alarm</translation>
    </message>
    <message>
        <source>ЛОРК Сигнализация</source>
        <translation>LORK Alarm</translation>
    </message>
</context>
</TS>
