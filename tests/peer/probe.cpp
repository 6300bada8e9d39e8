// Our request and reply path as a command, for the checks against an independent Modbus server:
//   lumo-probe PORT read ADDRESS REGISTER COUNT
//   lumo-probe PORT write ADDRESS REGISTER VALUE
// Sends the request through the real serial port code, frames the reply, decodes it and prints
// "ADDRESS VALUE..." (decimal) on success; exits 1 when no reply is accepted within 2 s.
#include "poll/FrameSender.h"
#include "protocol/ModbusAscii.h"
#include "transport/ComDataPacket.h"
#include "transport/SerialComPort.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 || (args[2] != "read" && args[2] != "write")) {
        fprintf(stderr, "usage: lumo-probe PORT read|write ADDRESS REGISTER COUNT|VALUE\n");
        return 2;
    }
    const auto number = [&](int i) { return args[i].toUInt(nullptr, 0); };
    const bool read = args[2] == "read";
    const int count = read ? int(number(5)) : 1;

    lumo::SerialComPort port;
    lumo::ComDataPacket packet;
    packet.setStopString("\n");
    int status = 1;
    packet.setOnPacket([&](const QByteArray& text) {
        lumo::protocol::DecodedReply reply;
        if (!lumo::protocol::DecodeReply(text, reply))
            return;
        printf("%u", reply.address);
        for (int i = 0; i < count && i < 8; ++i)
            printf(" %u", reply.values[i]);
        printf("\n");
        status = 0;
        app.quit();
    });
    QObject::connect(&port, &lumo::ComPort::received, [&](const QByteArray& c) { packet.feed(c); });
    port.setPort(args[1]);
    try {
        port.open();
    } catch (const lumo::ComPortError& e) {
        fprintf(stderr, "lumo-probe: %s\n", e.what());
        return 2;
    }
    if (read)
        lumo::SendReadRequest(port, number(3), number(4), number(5));
    else
        lumo::SendWriteRequest(port, number(3), number(4), number(5));
    QTimer::singleShot(2000, &app, &QCoreApplication::quit);
    app.exec();
    return status;
}
