// A long run of the real main window polling the virtual transmitter at "Period" 0, for the soak
// script. Prints the resident memory at the start and the end, and the requests answered; fails
// on a growth of 1 MB or more. Built with AddressSanitizer, whose quarantine keeps freed memory
// resident by design, it judges no memory: there LeakSanitizer's report at exit is the verdict.
#include "app/TForm1.h"
#include "support/SimProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MemoryJudged = false;
#else
constexpr bool MemoryJudged = true;
#endif
#else
constexpr bool MemoryJudged = true;
#endif

long StatusKb(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // a sanitizer that ends the process at exit loses nothing
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args.at(1).toInt() : 600;
    const int warmup = qMin(60, seconds / 10);

    lumo::test::SimProcess sim(QStringLiteral(LUMO_SIM_BINARY));
    if (!sim.start({"--noise"})) {
        fprintf(stderr, "soak: %s\n", qPrintable(sim.errorText()));
        return 2;
    }
    QTemporaryDir dir;
    QFile ini(dir.filePath("soak.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[ADC]\r\nPeriod=0\r\n");
    ini.close();

    lumo::TForm1 form;
    form.setSettingsFilePath(ini.fileName());
    form.show();
    form.FormActivate();
    form.findChild<QComboBox*>("ComboBox1")->setEditText(sim.ptyPath());
    // An instrumented transmitter can be slow to give its very first answer: try again.
    for (int attempt = 0; attempt < 5 && !form.ComPort1.connected(); ++attempt)
        form.findChild<QPushButton*>("ConnectBtn")->click();
    if (!form.ComPort1.connected()) {
        fprintf(stderr, "soak: could not connect\n");
        return 2;
    }

    long startKb = 0;
    QTimer::singleShot(warmup * 1000, [&] { startKb = StatusKb("VmRSS:"); });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    QElapsedTimer clock;
    clock.start();
    app.exec();

    const long endKb = StatusKb("VmRSS:");
    const QString stats = sim.query("stats");
    form.findChild<QPushButton*>("ConnectBtn")->click();
    printf("soak: %lld s of polling at period 0 against lumo-sim --noise\n",
           clock.elapsed() / 1000);
    printf("soak: device: %s\n", qPrintable(stats));
    if (!MemoryJudged) {
        printf("soak: resident memory not judged under AddressSanitizer\n");
        return 0;
    }
    printf("soak: resident memory after %d s warm-up: %ld kB, at the end: %ld kB, growth %ld kB\n",
           warmup, startKb, endKb, endKb - startKb);
    printf("soak: peak resident memory: %ld kB\n", StatusKb("VmHWM:"));
    return endKb - startKb < 1024 ? 0 : 1;
}
