#pragma once

#include "transport/ComPort.h"
#include "transport/OpenCause.h"

#include <QSerialPort>

#include <functional>

namespace lumo {

// ComPort over QSerialPort.
//
// Received bytes are read in the readyRead slot and handed on from there, when no chunk is being
// handled and none waits. QSerialPort emits readyRead again only after its slot has returned, so
// while a chunk is handled (the reply handler lets pending events run, a wait or a dialog may
// start inside it) what the port reads is taken from its buffer before the loop sleeps, and at a
// wait's end, and handed on by queued calls, one chunk per call. Clearing the input queue also
// drops chunks read but not yet handed on, as the driver's queue would lose them.
//
// A lost line (ResourceError, or read errors in a row, as a pty or a pulled USB adapter gives)
// closes the port once and emits lost() (not closed()); the program then sees a closed port.
class SerialComPort : public ComPort {
    Q_OBJECT
public:
    explicit SerialComPort(QObject* parent = nullptr);
    ~SerialComPort() override;

    void setPort(const QString& name) override;
    QString port() const override { return name_; }
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override { return baud_; }
    void setParity(Parity parity) override;
    Parity parity() const override { return parity_; }

    void open() override;
    void close() override;
    bool connected() const override { return serial_.isOpen(); }
    void clearBuffer(bool input, bool output) override;
    void writeStr(const QByteArray& text) override;

    QStringList enumComPorts() const override;
    void deliverReceived() override;

    // Why the last open failed (NoError after an open that succeeded), for a caller that must say
    // what to check: DeviceNotFoundError, PermissionError (no access, or held by another program).
    QSerialPort::SerialPortError openError() const { return openError_; }
    QString openErrorText() const { return openErrorText_; }
    // The same, asked of the system: no such port, no permission, held by whom, or its own text.
    const OpenCause& openCause() const { return openCause_; }
    // The lock file that keeps `portName` from being opened although the process named in it no
    // longer runs (killed, or crashed); empty when there is none.
    static QString staleLockFile(const QString& portName);
    // Replaces where the port list comes from (the system's list never shows a pseudo-terminal).
    void setPortListSource(std::function<QStringList()> source) { portList_ = std::move(source); }

private:
    void applySettings();
    bool lockExclusively();
    void unlock();
    qsizetype writeDirect(const QByteArray& text);
    void onReadyRead();
    // While a chunk is handled: queues what the port has read since.
    void takeUnannounced();
    QByteArray readChunk();
    void onError(QSerialPort::SerialPortError error);
    void dropLine();
    // Closes without telling; false when the port was closed already.
    bool closeLine();

    QSerialPort serial_;
    QString name_ = QLatin1String(UnnamedComPort);
    qint32 baud_ = 115200;
    Parity parity_ = Parity::None;
    int readErrorsInRow_ = 0;
    int lockFd_ = -1; // holds the port's flock while the port is open
    int handling_ = 0; // chunks handed on from onReadyRead whose handling has not returned
    bool watchingLoop_ = false;
    QSerialPort::SerialPortError openError_ = QSerialPort::NoError;
    QString openErrorText_;
    OpenCause openCause_;
    std::function<QStringList()> portList_;
};

} // namespace lumo
