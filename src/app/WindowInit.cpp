#include "app/TForm1.h"

#include "common/ProfileFile.h"
#include "common/SettingsPath.h"
#include "ui/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace lumo {

namespace {

constexpr int DefaultPeriodMs = 500;
constexpr const char* DefaultSkin = "GrayPlastic (internal)";

} // namespace

void TForm1::ControlsDeleteTimerTimer()
{
    ControlsDeleteTimer.setEnabled(false);
    const bool show = std::exchange(showWhenInitialised_, false);
    try {
        FormActivate();
    } catch (...) {
        // The error report follows, over the window.
        if (show)
            this->show();
        throw;
    }
    if (show)
        this->show();
}

// The first frame the operator sees is the initialised window, in its saved skin and with its
// port list, not the design skin the window is created in.
void TForm1::showWhenInitialised()
{
    if (ControlsDeleteTimer.enabled())
        showWhenInitialised_ = true;
    else
        show();
}

// The window initialisation. It runs from the first tick of ControlsDeleteTimer and at the end of
// a device search only: window activation is not connected to it.
void TForm1::FormActivate()
{
    if (st.ExchangeActive || ControlsDeleteTimer.enabled())
        return;
    st.AwaitingReply = false;
    Timer1.setEnabled(false);
    LoadSettings();
    LayOutPollSlots(st);
    // A system without a list of serial ports throws here; the rest of the initialisation is
    // then skipped and the error is reported.
    const QStringList names = ComPort1.enumComPorts();
    setPortNames(names);
    // The port's name from before any was chosen is a Windows one, which no port here has: the
    // box offers the first port present instead, or nothing.
    QString port = ComPort1.port();
    if (port == QLatin1String(UnnamedComPort) && !names.contains(port))
        port = names.value(0);
    setText(Control::ComboBox1, port);
    ComDataPacket1.setStopString("\n");
    st.DACminEditing = false;
    st.DACmaxEditing = false;
}

QString TForm1::settingsFilePath() const
{
    return settingsPath_.isEmpty() ? SettingsFilePath() : settingsPath_;
}

void TForm1::LoadSettings()
{
    const ProfileFile ini(settingsFilePath());
    // Division truncates toward zero, for a negative period as well.
    st.PollPeriodTicks =
        ini.readInteger(QStringLiteral("ADC"), QStringLiteral("Period"), DefaultPeriodMs) / 10;
    sSkinManager1.setSkinDirectory(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Skins")));
    const QString skin = ini.readString(QStringLiteral("Settings"), QStringLiteral("Skin"),
                                        QString::fromLatin1(DefaultSkin));
    sSkinManager1.setSkinName(skin);
}

void TForm1::WriteSettingString(const QString& section, const QString& key, const QString& value)
{
    const QString path = settingsFilePath();
    // An installed copy keeps the file in the user's configuration folder, which the first
    // write creates.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ProfileFile ini(path);
    if (!ini.writeString(section, key, value))
        ShowMessage(QStringLiteral("Ошибка записи INI-файла!"));
}

} // namespace lumo
