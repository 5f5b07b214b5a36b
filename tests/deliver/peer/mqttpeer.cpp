// A station's MQTT client in a process of its own, for the tests of what the
// broker does when that process dies or ends cleanly:
//   lork-mqtt-peer PORT CLIENT_ID WILL_TOPIC WILL_PAYLOAD
// connects to 127.0.0.1:PORT with that last will and prints "connected" once
// the broker accepted. Commands on standard input, one a line:
//   publish TOPIC PAYLOAD     retained, QoS 1; prints "confirmed" on its PUBACK
//   disconnect TOPIC PAYLOAD  the clean end (MqttClient::Disconnect), then exits
#include "deliver/mqttclient.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: lork-mqtt-peer PORT CLIENT_ID WILL_TOPIC WILL_PAYLOAD\n");
        return 2;
    }
    deliver::MqttOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = quint16(QByteArray(argv[1]).toUInt());
    o.clientId = QString::fromUtf8(argv[2]);
    o.willTopic = argv[3];
    o.willPayload = argv[4];
    o.keepAlive = std::chrono::seconds(5);
    deliver::MqttClient client(o);
    QObject::connect(&client, &deliver::MqttClient::ConnectedChanged,
                     [](bool connected, const text::Reason& why) {
                         std::printf("%s %s\n", connected ? "connected" : "lost",
                                     why.LogText().toUtf8().constData());
                         std::fflush(stdout);
                     });
    QObject::connect(&client, &deliver::MqttClient::Confirmed, [](int mid) {
        std::printf("confirmed %d\n", mid);
        std::fflush(stdout);
    });
    QByteArray input;
    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            in.setEnabled(false);
            return;
        }
        input.append(buf, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = input.left(end).split(' ');
            input.remove(0, end + 1);
            if (words.size() != 3)
                continue;
            if (words[0] == "publish") {
                client.Publish(words[1], words[2], true);
            } else if (words[0] == "disconnect") {
                client.Disconnect(words[1], words[2], std::chrono::seconds(30));
                std::printf("disconnected\n");
                std::fflush(stdout);
                app.quit();
            }
        }
    });
    client.Start();
    return app.exec();
}
