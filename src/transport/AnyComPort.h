#pragma once

#include "transport/SerialComPort.h"
#include "transport/TcpComPort.h"

namespace lumo {

// The program's port: a network port for a name that NetPortName recognises ("socket://..." or
// "rfc2217://..."), a local serial port for any other. The choice is made from the name when the
// port opens; everything else is the chosen port's own behaviour.
class AnyComPort : public ComPort {
    Q_OBJECT
public:
    explicit AnyComPort(QObject* parent = nullptr);
    ~AnyComPort() override;

    void setPort(const QString& name) override;
    QString port() const override { return name_; }
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override { return baud_; }
    void setParity(Parity parity) override;
    Parity parity() const override { return parity_; }

    void open() override;
    void close() override;
    bool connected() const override { return current_ && current_->connected(); }
    void clearBuffer(bool input, bool output) override;
    void writeStr(const QByteArray& text) override;
    QStringList enumComPorts() const override { return serial_.enumComPorts(); }
    void deliverReceived() override
    {
        if (current_)
            current_->deliverReceived();
    }

    // Why the last open failed, as SerialComPort tells it; a network port that failed reports
    // OpenError, with its reason in openErrorText().
    QSerialPort::SerialPortError openError() const;
    QString openErrorText() const;
    // A serial port's cause (kind None after a network port's failure, or an open that worked).
    OpenCause openCause() const { return lastNetwork_ ? OpenCause{} : serial_.openCause(); }
    bool lastOpenWasNetwork() const { return lastNetwork_; }
    // The round trip to the server of the network port that is open, measured as it opened; 0 for
    // a serial port.
    int roundTripMs() const { return connected() && lastNetwork_ ? tcp_.roundTripMs() : 0; }
    void setPortListSource(std::function<QStringList()> source)
    {
        serial_.setPortListSource(std::move(source));
    }

    SerialComPort& serial() { return serial_; }
    TcpComPort& network() { return tcp_; }
    const TcpComPort& network() const { return tcp_; }

private:
    ComPort& chosen();

    SerialComPort serial_;
    TcpComPort tcp_;
    ComPort* current_ = nullptr; // the one opened last
    bool lastNetwork_ = false;
    QString name_ = QLatin1String(UnnamedComPort);
    qint32 baud_ = 115200;
    Parity parity_ = Parity::None;
};

} // namespace lumo
