/*
 * Tests the skin manager against skins written into a fresh temporary folder for every test
 * function and data row. init() creates that folder and a new manager whose skin folder is its
 * "Skins" subfolder, clears the local skin folders and collects each error text in errors_. A test
 * writes packed skins (name.asz) or unpacked ones (name/Options.dat), applies a name and checks
 * the name in use, the application's style sheet, the afterChange count and the errors. cleanup()
 * destroys the manager and empties the application-wide style sheet, so nothing carries over into
 * the next test.
 */
#include "ui/SkinManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using lumo::SkinManager;

namespace {

using Files = QList<QPair<QString, QByteArray>>;

// The name a test expects in use when the requested name finds no skin; its sheet is recognised by
// the text "Aluminium".
const QString Fallback = QStringLiteral("Aluminium (internal)");
// Applied before a skin that fails to load; the failed load must leave this name and its sheet in
// use.
const QString Previous = QStringLiteral("Wood (internal)");

// A packed skin as the format describes it: "ASZ1", then qCompress() of the UTF-8 text.
QByteArray packed(const QByteArray& text) { return QByteArrayLiteral("ASZ1") + qCompress(text); }

// Returns an empty array when the resource cannot be opened, so a missing resource is compared
// against empty bytes.
QByteArray builtInSheet(const QString& resource)
{
    QFile file(resource);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Lets QTest::addColumn<Files> and QFETCH carry the file lists of the data functions.
Q_DECLARE_METATYPE(Files)

class SkinsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SkinManager> skins_;
    // Filled by the error report set in init(); a successful apply must leave it empty, a failed
    // one must add exactly one entry.
    QStringList errors_;

    // The skin folder is "Skins" inside a temporary folder, so that paths may lead out of it.
    QString skinFolder() const { return dir_->filePath(QStringLiteral("Skins")); }
    // cleanPath folds "..", so "../user" becomes <temp>/user, a sibling of the skin folder that
    // tests use as a local folder or as a place outside it.
    QString path(const QString& relative) const
    {
        return QDir::cleanPath(skinFolder() + u'/' + relative);
    }

    // Creates the parent folders first, so a relative path may name folders that do not exist yet.
    void put(const QString& relative, const QByteArray& bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Comparing the written count with the size makes a short write fail the test.
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // An entry ending in '/' makes a folder instead of a file, for example "folder.asz/" or an
    // Options.dat that is a folder.
    void putAll(const Files& files)
    {
        for (const auto& [relative, bytes] : files) {
            if (relative.endsWith(u'/'))
                QVERIFY(QDir().mkpath(path(relative)));
            else
                put(relative, bytes);
        }
    }

    // The list starts with an entry that no expected listing contains, so the tests also show that
    // GetSkinNames replaces the list instead of appending to it.
    QStringList listing() const
    {
        QStringList names{QStringLiteral("left over")};
        skins_->GetSkinNames(names);
        return names;
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        skins_ = std::make_unique<SkinManager>();
        skins_->setSkinDirectory(skinFolder());
        // This machine's own local skin folders stay out of the tests.
        skins_->setLocalSkinFolders({});
        errors_.clear();
        skins_->setErrorReport([this](const QString& text) { errors_ << text; });
    }

    // The style sheet belongs to the whole application and the tests compare it, so it is emptied
    // after each test.
    void cleanup()
    {
        skins_.reset();
        qApp->setStyleSheet({});
    }

    // The manager made in init() has already applied Pulsar; applying the design skin again
    // re-sets the sheet without emitting afterChange.
    void designSkinAtCreationWithoutNotification()
    {
        QCOMPARE(skins_->skinName(), QStringLiteral("Pulsar (internal)"));
        QCOMPARE(qApp->styleSheet().toUtf8(), builtInSheet(QStringLiteral(":/skins/pulsar.qss")));
        QCOMPARE(skins_->skinDirectory(), skinFolder());

        QSignalSpy changed(skins_.get(), &SkinManager::afterChange);
        qApp->setStyleSheet({});
        skins_->applyDesignSkin();
        QCOMPARE(changed.count(), 0);
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    // Left out of the expected listing: a folder with no Options.dat, a folder named like a packed
    // skin, entries starting with a dot and an extension in upper case. "beta.v2.asz" is listed by
    // the text before its first dot, and Twin is listed once although it exists in both forms.
    void listsBuiltInAndExternalSkinsSortedWithoutCase()
    {
        putAll({
            {"zeta.asz", packed("QPushButton { color: red; }")},
            {"Alpha/Options.dat", "QPushButton { color: red; }"},
            {"beta.v2.asz", packed("QPushButton { color: red; }")},
            {"wood/Options.dat", "QPushButton { color: red; }"},
            {"Upper.ASZ", packed("QPushButton { color: red; }")},
            {"NoOptions/readme.txt", "not a skin"},
            {"folder.asz/", {}},
            {".hidden/Options.dat", "QPushButton { color: red; }"},
            {".dot.asz", packed("QPushButton { color: red; }")},
            {"Twin.asz", packed("QPushButton { color: red; }")},
            {"Twin/Options.dat", "QPushButton { color: red; }"},
        });
        // The order ignores case: "Alpha" comes before "Aluminium", and "wood" before "Wood
        // (internal)" because it is a prefix of it.
        const QStringList expected{
            "Alpha",
            "Aluminium (internal)",
            "beta",
            "BlueGlass (internal)",
            "DarkGlass (internal)",
            "GrayPlastic (internal)",
            "Neutral2 (internal)",
            "Pulsar (internal)",
            "Twin",
            "wood",
            "Wood (internal)",
            "zeta",
        };
        QCOMPARE(listing(), expected);

        // The folder is read at each listing, not before.
        put("gamma.asz", packed("QPushButton { color: red; }"));
        // Shows that "gamma" is absent from the first listing's expectation, so the next check
        // passes only if the folder is read again.
        QVERIFY(!expected.contains("gamma"));
        QVERIFY(listing().contains("gamma"));
    }

    // A skin folder that does not exist leaves just the built-in skins in the listing.
    void listsBuiltInSkinsWithoutSkinFolder()
    {
        skins_->setSkinDirectory(path("missing"));
        QCOMPARE(listing(), SkinManager::builtInSkinNames());
        QCOMPARE(SkinManager::builtInSkinNames(),
                 QStringList({"Aluminium (internal)", "BlueGlass (internal)",
                              "DarkGlass (internal)", "GrayPlastic (internal)",
                              "Neutral2 (internal)", "Pulsar (internal)", "Wood (internal)"}));
    }

    void applyingSkin_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inUse");  // the skin name afterwards
        QTest::addColumn<QString>("marker"); // a text the applied sheet must hold

        const QByteArray a = "QPushButton { color: #a1a1a1; }";
        const QByteArray b = "QPushButton { color: #b2b2b2; }";
        QTest::newRow("built-in") << Files{} << "Wood (internal)"
                                  << "Wood (internal)"
                                  << "Wood";
        QTest::newRow("unknown name: fallback")
            << Files{} << "NoSuchSkin" << Fallback << "Aluminium";
        QTest::newRow("built-in name in other case") << Files{} << "wOOD (INTERNAL)"
                                                     << "Wood (internal)"
                                                     << "Wood";
        QTest::newRow("unpacked folder without Options.dat: fallback")
            << Files{{"Empty/readme.txt", "x"}} << "Empty" << Fallback << "Aluminium";
        QTest::newRow("unpacked folder whose Options.dat is a folder: fallback")
            << Files{{"Empty/Options.dat/", {}}} << "Empty" << Fallback << "Aluminium";
        // The file lands in the temporary folder beside "Skins", so the name resolves to a real
        // skin that lies outside the skin folder.
        QTest::newRow("name leading out of the skin folder: fallback")
            << Files{{"../outside.asz", packed(a)}} << "../outside" << Fallback << "Aluminium";
        QTest::newRow("packed") << Files{{"Packed.asz", packed(a)}} << "Packed"
                                << "Packed"
                                << "#a1a1a1";
        QTest::newRow("packed, name before the first dot")
            << Files{{"Packed.v2.asz", packed(a)}} << "Packed"
            << "Packed"
            << "#a1a1a1";
        QTest::newRow("packed name in other case")
            << Files{{"Packed.v2.asz", packed(a)}} << "PACKED"
            << "Packed"
            << "#a1a1a1";
        QTest::newRow("unpacked name in other case") << Files{{"Loose/Options.dat", a}} << "loose"
                                                     << "Loose"
                                                     << "#a1a1a1";
        // Two folders that differ only in case: the one spelled exactly as asked wins, which b's
        // colour shows.
        QTest::newRow("the name in its exact case first")
            << Files{{"twin/Options.dat", a}, {"Twin/Options.dat", b}} << "Twin"
            << "Twin"
            << "#b2b2b2";
        // Only the lower-case ".asz" extension marks a packed skin here, so the name finds nothing
        // and the fallback is used.
        QTest::newRow("packed with upper-case extension is no skin")
            << Files{{"Packed.ASZ", packed(a)}} << "Packed" << Fallback << "Aluminium";
        QTest::newRow("unpacked") << Files{{"Loose/Options.dat", "/* Loose */\n" + a}} << "Loose"
                                  << "Loose"
                                  << "#a1a1a1";
        QTest::newRow("unpacked with byte order mark")
            << Files{{"Loose/Options.dat", "\xEF\xBB\xBF" + a}} << "Loose"
            << "Loose"
            << "#a1a1a1";
        // With both forms present the packed skin is used, as a's colour shows.
        QTest::newRow("packed wins over unpacked")
            << Files{{"Twin.asz", packed(a)}, {"Twin/Options.dat", b}} << "Twin"
            << "Twin"
            << "#a1a1a1";
        // An external folder named like a built-in skin replaces the built-in sheet.
        QTest::newRow("external wins over built-in")
            << Files{{"Wood (internal)/Options.dat", b}} << "Wood (internal)"
            << "Wood (internal)"
            << "#b2b2b2";
    }

    // Each row expects the name in use in its stored spelling, the sheet on the application equal
    // to the manager's sheet, exactly one afterChange and no error, the fallback rows included.
    void applyingSkin()
    {
        QFETCH(Files, files);
        QFETCH(QString, name);
        QFETCH(QString, inUse);
        QFETCH(QString, marker);
        putAll(files);
        QSignalSpy changed(skins_.get(), &SkinManager::afterChange);

        skins_->setSkinName(name);

        QCOMPARE(skins_->skinName(), inUse);
        QVERIFY2(qApp->styleSheet().contains(marker), qPrintable(qApp->styleSheet().left(200)));
        QCOMPARE(qApp->styleSheet(), skins_->styleSheet());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(errors_, QStringList());
    }

    // The user's folder, then the administrator's, then the program's own: the first that holds a
    // skin of the name gives it, in whichever form; the listing names each skin once.
    void skinFoldersInOrder_data()
    {
        // Paths beginning with "../user" or "../etc" land in the folders that skinFoldersInOrder()
        // sets as the user's and the administrator's skin folders.
        QTest::addColumn<Files>("files"); // relative to the program's skin folder
        QTest::addColumn<QString>("marker");
        const QByteArray user = "QPushButton { color: #a1a1a1; }";
        const QByteArray admin = "QPushButton { color: #b2b2b2; }";
        const QByteArray own = "QPushButton { color: #c3c3c3; }";
        const char* u = "../user/Probe/Options.dat";
        const char* a = "../etc/Probe/Options.dat";
        const char* o = "Probe/Options.dat";
        QTest::newRow("user's only") << Files{{u, user}} << "#a1a1a1";
        QTest::newRow("administrator's only") << Files{{a, admin}} << "#b2b2b2";
        QTest::newRow("program's only") << Files{{o, own}} << "#c3c3c3";
        QTest::newRow("user's over administrator's")
            << Files{{a, admin}, {u, user}} << "#a1a1a1";
        QTest::newRow("administrator's over program's") << Files{{o, own}, {a, admin}} << "#b2b2b2";
        QTest::newRow("all three") << Files{{o, own}, {a, admin}, {u, user}} << "#a1a1a1";
        QTest::newRow("unpacked user's over packed program's")
            << Files{{"Probe.asz", packed(own)}, {u, user}} << "#a1a1a1";
        // A packed skin whose file name is a built-in name takes the place of that built-in skin.
        QTest::newRow("packed administrator's over built-in")
            << Files{{"../etc/Wood (internal).asz", packed(admin)}} << "#b2b2b2";
    }

    void skinFoldersInOrder()
    {
        QFETCH(Files, files);
        QFETCH(QString, marker);
        // Order matters: the user's folder is searched before the administrator's, and both before
        // the program's own folder.
        skins_->setLocalSkinFolders({path("../user"), path("../etc")});
        putAll(files);
        // Only the last row's last file contains "Wood", giving "Wood (internal)"; every other row
        // asks for "Probe".
        const QString name = files.last().first.contains("Wood") ? "Wood (internal)" : "Probe";

        skins_->setSkinName(name);

        QCOMPARE(skins_->skinName(), name);
        QVERIFY2(qApp->styleSheet().contains(marker), qPrintable(qApp->styleSheet().left(200)));
        QCOMPARE(errors_, QStringList());
        // The name appears once in the listing even when several folders hold a skin of that name.
        QCOMPARE(listing().count(name), 1);
    }

    void skinsListedFromEveryFolder()
    {
        // The missing folder in the middle is skipped, and "mine", present in two folders, is
        // listed once.
        skins_->setLocalSkinFolders({path("../user"), path("../missing"), path("../etc")});
        putAll({{"../user/mine.asz", packed("QPushButton { color: red; }")},
                {"../etc/Site/Options.dat", "QPushButton { color: red; }"},
                {"../etc/mine.asz", packed("QPushButton { color: red; }")},
                {"Own/Options.dat", "QPushButton { color: red; }"}});
        // Sorting ignoring case puts "mine" between "GrayPlastic (internal)" and "Neutral2
        // (internal)", which is where the listing must place it.
        QStringList expected = SkinManager::builtInSkinNames() + QStringList{"mine", "Own", "Site"};
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(listing(), expected);
    }

    // By default: the user's data folder (XDG_DATA_HOME), then /etc/lumo-config/Skins.
    void localSkinFoldersByDefault()
    {
        // qgetenv returns empty bytes both for an unset and for an empty variable, so whether it
        // was set is recorded apart, to restore its exact state.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir_->filePath("data").toUtf8());
        const QStringList folders = SkinManager::defaultLocalSkinFolders();
        if (wasSet)
            qputenv("XDG_DATA_HOME", saved);
        else
            qunsetenv("XDG_DATA_HOME");
        QCOMPARE(folders, QStringList({dir_->filePath("data/lumo-config/Skins"),
                                       "/etc/lumo-config/Skins"}));
    }

    // Applying the name already in use sets the sheet again and emits afterChange again, both for
    // a built-in skin and for a packed one.
    void applyingSkinInUseAgainNotifiesAgain()
    {
        put("Packed.asz", packed("QPushButton { color: #a1a1a1; }"));
        for (const QString name : {"GrayPlastic (internal)", "Packed"}) {
            skins_->setSkinName(name);
            // The spy is made after the first apply, so it counts only the repeated one.
            QSignalSpy changed(skins_.get(), &SkinManager::afterChange);
            qApp->setStyleSheet({});
            skins_->setSkinName(name);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(skins_->skinName(), name);
            QVERIFY(!qApp->styleSheet().isEmpty());
        }
    }

    void skinThatFailsToLoad_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("name");

        const QByteArray sheet = "QPushButton { color: #a1a1a1; }";
        QByteArray corrupt = packed(sheet);
        // Flips bits of one byte in the middle of the compressed data, so the stream can no longer
        // be unpacked.
        corrupt[corrupt.size() / 2 + 4] = char(corrupt[corrupt.size() / 2 + 4] ^ 0x5a);
        // Byte 7 is the last byte of the four-byte big-endian length that qCompress writes after
        // the four magic bytes.
        QByteArray longer = packed(sheet);
        longer[7] = char(longer[7] + 1); // announces one byte more than the stream holds
        QByteArray shorter = packed(sheet);
        shorter[7] = char(shorter[7] - 1);
        // 27 bytes of text plus 1048576 spaces: just over 1 MB.
        const QByteArray big = "QPushButton { color: red; }" + QByteArray(1024 * 1024, ' ');

        QTest::newRow("packed: damaged stream") << Files{{"Bad.asz", corrupt}} << "Bad";
        // Twenty bytes keep the magic, the length and only the first 12 bytes of the stream.
        QTest::newRow("packed: cut short") << Files{{"Bad.asz", corrupt.left(20)}} << "Bad";
        QTest::newRow("packed: longer than its stream") << Files{{"Bad.asz", longer}} << "Bad";
        QTest::newRow("packed: shorter than its stream") << Files{{"Bad.asz", shorter}} << "Bad";
        QTest::newRow("packed: no magic") << Files{{"Bad.asz", qCompress(sheet)}} << "Bad";
        QTest::newRow("packed: empty file") << Files{{"Bad.asz", {}}} << "Bad";
        QTest::newRow("packed: unpacks to more than 1 MB")
            << Files{{"Bad.asz", packed(big)}} << "Bad";
        // A packed skin is refused for any url, since it has no folder of its own to resolve one
        // against.
        QTest::newRow("packed: refers to a file")
            << Files{{"Bad.asz", packed("QPushButton { image: url(ball.png); }")}} << "Bad";
        // A packed skin that fails does not fall back to the unpacked folder of the same name.
        QTest::newRow("packed wins even when it fails")
            << Files{{"Bad.asz", corrupt}, {"Bad/Options.dat", sheet}} << "Bad";
        QTest::newRow("unpacked: empty") << Files{{"Bad/Options.dat", " \n"}} << "Bad";
        QTest::newRow("unpacked: not UTF-8")
            << Files{{"Bad/Options.dat", "QPushButton { color: red; } /* \xC0\xAF */"}} << "Bad";
        QTest::newRow("unpacked: larger than 1 MB") << Files{{"Bad/Options.dat", big}} << "Bad";
        QTest::newRow("unpacked: sets widget properties")
            << Files{{"Bad/Options.dat", "QLineEdit { qproperty-text: \"x\"; }"}} << "Bad";
        // The escape stands for the letter it replaces, so after unescaping the sheet still sets a
        // widget property.
        QTest::newRow("unpacked: escapes")
            << Files{{"Bad/Options.dat", "QLineEdit { qpropert\\79 -text: \"x\"; }"}} << "Bad";
        QTest::newRow("unpacked: image outside its folder")
            << Files{{"Bad/Options.dat", "QPushButton { image: url(../ball.png); }"},
                     {"ball.png", "png"}}
            << "Bad";
        QTest::newRow("unpacked: image by absolute path")
            << Files{{"Bad/Options.dat", "QPushButton { image: url('/etc/hostname'); }"}} << "Bad";
        QTest::newRow("unpacked: image from the resources")
            << Files{{"Bad/Options.dat", "QPushButton { image: url(:/images/find.png); }"}}
            << "Bad";
        // An unquoted url holding a space counts as malformed.
        QTest::newRow("unpacked: malformed url")
            << Files{{"Bad/Options.dat", "QPushButton { image: url(a b.png); }"}} << "Bad";
    }

    // The failing skin is applied after Previous; afterwards Previous stays in use with its sheet
    // unchanged, afterChange is still emitted once, and the single error names the skin asked for.
    void skinThatFailsToLoad()
    {
        QFETCH(Files, files);
        QFETCH(QString, name);
        putAll(files);
        skins_->setSkinName(Previous);
        // Taken after Previous is applied, so it is the sheet the failed load must leave in place.
        const QString previousSheet = qApp->styleSheet();
        QSignalSpy changed(skins_.get(), &SkinManager::afterChange);

        skins_->setSkinName(name);

        QCOMPARE(skins_->skinName(), Previous);
        QCOMPARE(qApp->styleSheet(), previousSheet);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.first().contains(name), qPrintable(errors_.first()));
    }

    // Relative urls are rewritten into quoted absolute paths inside the skin's folder; the spaces,
    // quotes and "img/.." of the second url fold away, giving <folder>/back.png.
    void unpackedSkinImagesResolveInsideItsFolder()
    {
        put("Img/Options.dat", "QPushButton { image: url(img/ball.png); }\n"
                               "QLabel#sLabel1 { background-image: url( \"img/../back.png\" ); }");
        put("Img/img/ball.png", "png");
        put("Img/back.png", "png");
        skins_->setSkinName("Img");
        QCOMPARE(errors_, QStringList());
        const QString folder = path("Img");
        const QString sheet = qApp->styleSheet();
        QVERIFY2(sheet.contains("url(\"" + folder + "/img/ball.png\")"), qPrintable(sheet));
        QVERIFY2(sheet.contains("url(\"" + folder + "/back.png\")"), qPrintable(sheet));

        // A link inside the folder that leads out of it is refused.
        put("../secret.png", "png");
        QVERIFY(QFile::link(path("../secret.png"), path("Img/img/link.png")));
        put("Img/Options.dat", "QPushButton { image: url(img/link.png); }");
        skins_->setSkinName("Img");
        QCOMPARE(errors_.size(), 1);
    }

    // The skin reaches push buttons and leaves edits, combo boxes, check boxes and static texts
    // as the system draws them.
    void builtInSkinTakesButtonsOnly_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : SkinManager::builtInSkinNames())
            QTest::newRow(qPrintable(name)) << name;
    }

    // The widgets repeat the form's object names; the button must look different with the skin,
    // while each of the others must grab pixel for pixel as without a sheet.
    void builtInSkinTakesButtonsOnly()
    {
        QFETCH(QString, name);
        QPushButton button("Применить");
        button.setObjectName("Button3");
        QLineEdit edit("123");
        edit.setObjectName("DACminEdit");
        QComboBox combo;
        combo.setObjectName("ComboBox1");
        combo.setEditable(true);
        combo.addItem("/dev/ttyS0");
        QCheckBox check("ADC");
        check.setObjectName("ADCcb");
        QLabel reading("12.5");
        reading.setObjectName("ADC_Text");
        // The reading is given a sunken frame and a filled background in another colour, so that a
        // skin touching labels would show in its grab.
        reading.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        reading.setAutoFillBackground(true);
        QPalette p = reading.palette();
        p.setColor(QPalette::Window, p.color(QPalette::HighlightedText));
        reading.setPalette(p);
        QList<QWidget*> plain{&edit, &combo, &check, &reading};
        // All widgets get the same size, so that grabs taken before and after the skin are
        // comparable.
        for (QWidget* w : plain + QList<QWidget*>{&button})
            w->resize(120, 28);

        // The manager made in init() has already applied Pulsar, so the sheet is emptied to grab
        // the widgets as the system draws them.
        qApp->setStyleSheet({});
        const QImage buttonBefore = button.grab().toImage();
        QList<QImage> plainBefore;
        for (QWidget* w : plain)
            plainBefore << w->grab().toImage();

        skins_->setSkinName(name);
        QCOMPARE(skins_->skinName(), name);
        QVERIFY(!qApp->styleSheet().trimmed().isEmpty());
        QVERIFY(button.grab().toImage() != buttonBefore);
        for (int i = 0; i < plain.size(); ++i)
            QVERIFY2(plain[i]->grab().toImage() == plainBefore[i],
                     qPrintable(plain[i]->objectName()));
    }
};

// The widget tests need a QApplication, for qApp's style sheet and for grab(); QTEST_MAIN provides
// one when QtWidgets is in use.
QTEST_MAIN(SkinsTest)
#include "tst_skins.moc"
