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
</TS>
