#pragma once

#include "transport/ComPort.h"

#include <QList>

#include <functional>

namespace lumo::test {

// A port that records what is written and lets the test deliver received chunks.
class FakeComPort : public ComPort {
    Q_OBJECT
public:
    using ComPort::ComPort;

    void setPort(const QString& name) override;
    QString port() const override { return name_; }
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override { return baud_; }
    void setParity(Parity parity) override { parity_ = parity; }
    Parity parity() const override { return parity_; }

    void open() override;
    void close() override;
    bool connected() const override { return open_; }
    void clearBuffer(bool input, bool output) override;
    void writeStr(const QByteArray& text) override;
    QStringList enumComPorts() const override;

    // The line fails: the port closes and tells `lost`, as the real one does.
    void loseLine();
    // Delivers bytes as the real port would: one chunk through `received`.
    void deliver(const QByteArray& chunk) { emit received(chunk); }
    // Hands on what the driver holds (`unannounced`) behind the chunks already waiting, as the
    // real port does when a wait ends.
    void deliverReceived() override;

    // A scripted device: given a written frame, the bytes to deliver in reply (queued, as a real
    // port delivers them), or nothing for silence.
    std::function<QByteArray(const QByteArray& frame)> responder;

    // Bytes the driver has received that nobody has been told of yet: a wake that found them
    // and a wait's tick due together, and handed the tick over first. Only deliverReceived()
    // takes them.
    QByteArray unannounced;
    QList<QByteArray> written; // every frame written, in order
    int clears = 0;            // clearBuffer calls
    bool failOpen = false;     // open() throws
    bool failWrite = false;    // writeStr() throws
    QStringList ports;         // what enumComPorts() returns
    bool noPortList = false;   // enumComPorts() throws

private:
    QString name_ = QStringLiteral("COM3");
    qint32 baud_ = 115200;
    Parity parity_ = Parity::None;
    bool open_ = false;
};

} // namespace lumo::test
