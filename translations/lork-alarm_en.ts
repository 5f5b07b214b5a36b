<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>deliver::Reason</name>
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
</TS>
