#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace lumo {

// Raised by the port operations that may fail (open, configure, clear, write). Callers that must
// survive a failure catch it; the rest lets it reach the application's error report.
class ComPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Parity { None, Odd, Even, Mark, Space };

// The name a port has before any is set.
constexpr const char* UnnamedComPort = "COM3";

// The serial port as the program relies on it: 8 data bits, 1 stop bit, no flow control, DTR and
// RTS inactive; the name, speed and parity are settings. Received bytes come out of `received`,
// on the GUI thread, one chunk at a time, in order, so that a chunk is framed completely before
// the next and a wait inside a packet handler still receives later chunks (those come by queued
// calls).
class ComPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Stored while closed; an open port is closed (closed() comes while port() still names it)
    // and reopened under the new name.
    virtual void setPort(const QString& name) = 0;
    virtual QString port() const = 0;
    // Applied at once to an open port, stored for the next open otherwise.
    virtual void setBaudRate(qint32 baud) = 0;
    virtual qint32 baudRate() const = 0;
    virtual void setParity(Parity parity) = 0;
    virtual Parity parity() const = 0;

    // Opens the named port and applies the settings. Does nothing when already open. Throws
    // ComPortError when the port cannot be opened or configured; the port is then closed.
    virtual void open() = 0;
    // Does nothing when already closed. Bytes not yet delivered are dropped.
    virtual void close() = 0;
    virtual bool connected() const = 0;

    // Discards what waits in the driver's queues. Throws ComPortError when the port is closed.
    virtual void clearBuffer(bool input, bool output) = 0;
    // Writes the whole text; throws ComPortError on failure or time-out.
    virtual void writeStr(const QByteArray& text) = 0;

    // Names of the serial ports present, sorted ascending without regard to case. Throws
    // ComPortError when the system keeps no list of serial ports.
    virtual QStringList enumComPorts() const = 0;

    // Delivers at once, in order, the chunks received and still waiting for their queued call
    // (those calls then find nothing). A wait that ends on a timer's tick looks here first: a
    // reply that came within the wait answers it, also when the tick is handled before the chunk
    // received in the same wake.
    virtual void deliverReceived();

signals:
    void received(const QByteArray& chunk);
    // The port has been opened, or closed by close().
    void opened();
    void closed();
    // The port has been closed because the line failed (device unplugged, hang-up).
    void lost();
    // setBaudRate() changed the speed.
    void baudRateChanged();
    // The port has opened on a line whose speed it cannot set (a raw TCP connection to a serial
    // device server): the server's speed applies, whatever baudRate() says.
    void baudRateNotSet();
    // The port opened on a line whose server was asked for the speed and never confirmed it: the
    // speed is most likely in force, but nobody said so. Told once per port name.
    void baudRateUnconfirmed();

protected:
    // Hands a chunk to `received` by a queued call (or by deliverReceived(), whichever comes
    // first), while the port is open.
    void queueReceived(const QByteArray& chunk);
    // Drops the chunks not yet delivered (a close, a cleared input).
    void dropReceived() { queued_.clear(); }
    // Chunks wait for their queued calls.
    bool receivedWaiting() const { return !queued_.isEmpty(); }

private:
    void deliverNext();

    QList<QByteArray> queued_;
};

} // namespace lumo
