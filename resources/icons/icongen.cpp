// Writes the program's icons as PNG files:
//   lemora_icongen DIR                  every icon at 32 pixels, as DIR/<NAME>.png
//   lemora_icongen --main SIZE FILE     the application icon at SIZE pixels, for the desktop

#include "FigureData.h"
#include "IconPainter.h"

#include <QDir>
#include <QString>
#include <cstdio>

namespace {

bool write(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path, "PNG")) {
        static_cast<void>(
            std::fprintf(stderr, "lemora_icongen: cannot write %s\n", qPrintable(path)));
        return false;
    }
    return true;
}

int usage() {
    static_cast<void>(std::fprintf(stderr, "usage: lemora_icongen DIR\n"
                                           "       lemora_icongen --main SIZE FILE\n"));
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2) {
        const QDir dir(QString::fromLocal8Bit(argv[1]));
        if (!dir.mkpath(QStringLiteral("."))) {
            static_cast<void>(std::fprintf(stderr, "lemora_icongen: cannot make %s\n", argv[1]));
            return 1;
        }
        for (std::string_view name : icons::iconNames()) {
            const QString file = QString::fromLatin1(name.data(), qsizetype(name.size()));
            if (!write(icons::paintIcon(name), dir.filePath(file + QStringLiteral(".png"))))
                return 1;
        }
        return 0;
    }
    if (argc == 4 && QString::fromLatin1(argv[1]) == QStringLiteral("--main")) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[2]).toInt(&ok);
        if (!ok || size < 1 || size > 1024)
            return usage();
        return write(icons::paintIcon(icons::ApplicationIcon, size),
                     QString::fromLocal8Bit(argv[3]))
                   ? 0
                   : 1;
    }
    return usage();
}
