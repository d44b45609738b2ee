// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in desktop file manager for the tests: owns
// org.freedesktop.FileManager1 on the session bus and appends the URIs of
// each ShowItemProperties call, one per line, to the file it is given.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QStringList>

class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit Recorder(QString out) : out_(std::move(out)) {}

public slots:
    void ShowItemProperties(const QStringList& uris, const QString&) {
        QFile f(out_);
        if (!f.open(QIODevice::Append)) return;
        for (const QString& u : uris) f.write(u.toUtf8() + '\n');
    }

private:
    QString out_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    Recorder recorder(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &recorder, QDBusConnection::ExportAllSlots))
        return 3;
    if (!bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) return 4;
    return app.exec();
}

#include "fakefilemanager.moc"
