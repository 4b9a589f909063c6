// The settings files' INI text, held byte for byte against QSettings' own
// output, type by type and key by key; the one place where QSettings' text
// would not read back as what it was given (a group named "general" in
// another letter case) keeps the group's letters; a value put in a file in
// QSettings' own text comes back from a save of another key unchanged, line
// for line; and a file made by hand is saved as QSettings saves it.

#include "flashtest.h"

#include "initext.h"
#include "storedsettings.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

namespace {

using tSettings = QMap<QString, QVariant>;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text QSettings itself writes for settings, in a file of its own.
QByteArray qsettingsText(const tSettings &settings)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("written.ini"));
    {
        QSettings written(name, QSettings::IniFormat);
        for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
            written.setValue(setting.key(), setting.value());
    }
    return readAll(name);
}

void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QDateTime at(Qt::TimeSpec spec, int offsetSeconds = 0)
{
    return QDateTime(QDate(2026, 12, 18), QTime(7, 8, 9, 10), spec, offsetSeconds);
}

} // namespace

class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void theTextIsQSettingsOwn_data()
    {
        QTest::addColumn<tSettings>("settings");
        const auto one = [](const QVariant &value) { return tSettings{{QStringLiteral("Group/key"), value}}; };
        QTest::newRow("int") << one(-42);
        QTest::newRow("unsigned") << one(4000000000u);
        QTest::newRow("long long") << one(Q_INT64_C(-9000000000000));
        QTest::newRow("unsigned long long") << one(Q_UINT64_C(18000000000000000000));
        QTest::newRow("bool") << one(true);
        QTest::newRow("double") << one(0.1);
        QTest::newRow("float") << one(QVariant::fromValue(1.5f));
        QTest::newRow("plain text") << one(QStringLiteral("plain"));
        QTest::newRow("empty text") << one(QString(""));
        QTest::newRow("text with NUL") << one(QString::fromLatin1("a\0b\0" "1", 5));
        QTest::newRow("text beginning with @") << one(QStringLiteral("@Variant(not one)"));
        QTest::newRow("text with separators") << one(QStringLiteral("a;b,c=d"));
        QTest::newRow("text with blanks at its ends") << one(QStringLiteral("  both ends "));
        QTest::newRow("text with quotes and backslashes") << one(QStringLiteral("say \"C:\\x\""));
        QTest::newRow("control characters") << one(QStringLiteral("\a\b\f\n\r\t\v\x01\x1f"));
        QTest::newRow("hex digit after an escape") << one(text("\x01" "abc \xc3\xa9" "f"));
        QTest::newRow("beyond ASCII") << one(text("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
        QTest::newRow("byte array") << one(QByteArray("\x00\x01\xff(x)", 6));
        QTest::newRow("date and time with an offset") << one(at(Qt::OffsetFromUTC, 3600));
        QTest::newRow("date and time in a time zone")
            << one(QDateTime(QDate(2026, 12, 18), QTime(7, 8, 9), QTimeZone("Europe/Berlin")));
        QTest::newRow("date and time in UTC") << one(at(Qt::UTC));
        QTest::newRow("local date and time") << one(at(Qt::LocalTime));
        QTest::newRow("invalid date and time") << one(QDateTime());
        QTest::newRow("date") << one(QDate(2026, 12, 18));
        QTest::newRow("time") << one(QTime(7, 8, 9));
        QTest::newRow("rectangle") << one(QRect(-1, 2, 30, 40));
        QTest::newRow("size") << one(QSize(640, 480));
        QTest::newRow("point") << one(QPoint(-5, 6));
        QTest::newRow("url") << one(QUrl(QStringLiteral("tcp://127.0.0.1:5000")));
        QTest::newRow("uuid") << one(QUuid::fromString(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")));
        QTest::newRow("map") << one(QVariantMap{{QStringLiteral("k"), 1}, {QStringLiteral("t"), QStringLiteral("x")}});
        QTest::newRow("string list") << one(QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QString()});
        QTest::newRow("string list of one") << one(QStringList{QStringLiteral("a")});
        QTest::newRow("empty string list") << one(QStringList());
        QTest::newRow("list of values")
            << one(QVariantList{1, QStringLiteral("@x"), at(Qt::OffsetFromUTC, -7200), QByteArray("b")});
        QTest::newRow("list of one value") << one(QVariantList{1});
        QTest::newRow("empty list") << one(QVariantList());
        QTest::newRow("no value") << one(QVariant());
        QTest::newRow("keys of every kind")
            << tSettings{{QStringLiteral("top"), 1},
                         {QStringLiteral("General2/a"), 2},
                         {QStringLiteral("Ggg/sub/deep"), 3},
                         {QStringLiteral("Ggg/sub"), 4},
                         {text("grp/%key \xc3\xa9\xe2\x82\xac;=x"), 5},
                         {QStringLiteral("UploadHandler/FailedEndpoints/tcp:127.0.0.1:10001/DevId-3/Type"), 6},
                         {QStringLiteral("Communication/Ports/Line/Timeout"), 250}};
        QTest::newRow("keys without a group only") << tSettings{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}};
        // Sections whose names begin with another's and go on with a sign
        // that sorts below '/': their keys sort before the other's.
        tSettings besides{{QStringLiteral("top"), 0}};
        for (const char *section : {"Ports", "Ports-old", "Ports.bak", "Ports 2", "Ports!", "Ports0", "Port"})
            besides.insert(QString::fromLatin1(section) + QStringLiteral("/Line/Timeout"), 250);
        besides.insert(QStringLiteral("Ports/A"), 1);
        QTest::newRow("sections beginning with another's name") << besides;
    }

    void theTextIsQSettingsOwn()
    {
        QFETCH(tSettings, settings);
        QCOMPARE(IniText::render(settings), qsettingsText(settings));
    }

    // QSettings writes a group "general" of any letter case as "[%General]",
    // which reads back as "General": the group keeps its own letters here.
    void aGroupNamedGeneralKeepsItsLetters_data()
    {
        QTest::addColumn<QString>("group");
        QTest::newRow("general") << QStringLiteral("general");
        QTest::newRow("GENERAL") << QStringLiteral("GENERAL");
        QTest::newRow("General") << QStringLiteral("General");
    }

    void aGroupNamedGeneralKeepsItsLetters()
    {
        QFETCH(QString, group);
        const tSettings settings{{group + QStringLiteral("/x"), 1}, {QStringLiteral("y"), 2}};
        const QByteArray written = IniText::render(settings);
        QCOMPARE(written, "[General]\ny=2\n\n[%" + group.toLatin1() + "]\nx=1\n");
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("read.ini"));
        writeAll(name, written);
        QSettings read(name, QSettings::IniFormat);
        QCOMPARE(read.allKeys(), (QStringList{group + QStringLiteral("/x"), QStringLiteral("y")}));
    }

    // A file written by hand or by another program: a save of another key
    // keeps each of its lines as it was (QSettings' own text), values of
    // every kind included.
    void aSaveOfAnotherKeyKeepsEveryLine()
    {
        const QByteArray byHand =
            "[General]\n"
            "stamp=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x83\\x1\\x87\\xfb\\xa8\\x2\\0\\0\\xe\\x10)\n"
            "nul=@String(a\\0\\x62)\n"
            "list=a, b\n"
            "rect=@Rect(1 2 3 4)\n"
            "bytes=@ByteArray(\\0\\x1)\n"
            "empty=@Invalid()\n"
            "\n"
            "[%general]\n"
            "x=1\n";
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Flashwright.ini"));
        writeAll(path, byHand);
        StoredSettings::tSettings before;
        QVERIFY(StoredSettings(path).read(&before, nullptr));
        QCOMPARE(before.value(QStringLiteral("stamp")).toDateTime().offsetFromUtc(), 3600);

        QString reason;
        QVERIFY2(StoredSettings(path).update(
                     [](StoredSettings::tSettings &settings) {
                         settings.insert(QStringLiteral("another"), QStringLiteral("key"));
                     },
                     &reason),
                 qPrintable(reason));
        const QByteArray saved = readAll(path);
        for (const QByteArray &line : byHand.split('\n'))
            QVERIFY2(saved.contains(line + '\n'), (line + "\nnot in\n" + saved).constData());
        StoredSettings::tSettings after;
        QVERIFY(StoredSettings(path).read(&after, nullptr));
        after.remove(QStringLiteral("another"));
        QCOMPARE(after, before);
    }

    // A file made by hand, with what QSettings does not write itself
    // (comments, blanks around '=', sections out of order, a value that
    // looks encoded and is not, a value it cannot decode): a save of another
    // key gives the very text QSettings writes when it saves that key.
    void aHandMadeFileIsSavedAsQSettingsSavesIt()
    {
        const QByteArray byHand = "; made by hand\n"
                                  "[Zeta]\n"
                                  "b = spaced value ; and a comment\n"
                                  "a=\"quoted, text\"\n"
                                  "\n\n"
                                  "[General]\n"
                                  "foo=@Foo(bar)\n"
                                  "var=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5Unkn)\n"
                                  "key=2\n"
                                  "Key=1\n"
                                  "[Ports-old]\n"
                                  "x=1\n"
                                  "[Ports]\n"
                                  "y=2\n";
        QTemporaryDir folder;
        const QString ours = folder.filePath(QStringLiteral("ours.ini"));
        const QString theirs = folder.filePath(QStringLiteral("theirs.ini"));
        writeAll(ours, byHand);
        writeAll(theirs, byHand);
        QString reason;
        QVERIFY2(StoredSettings(ours).update(
                     [](StoredSettings::tSettings &settings) {
                         settings.insert(QStringLiteral("Zeta/c"), 3);
                     },
                     &reason),
                 qPrintable(reason));
        {
            QSettings settings(theirs, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Zeta/c"), 3);
        }
        QCOMPARE(readAll(ours), readAll(theirs));
    }
};

FLASH_TEST_MAIN(TestIniText)
#include "tst_initext.moc"
