// What the icon generators share: their drawn icons written as a C++ source
// of embedded PNG files (an orv::res::IconResource table) and, with a second
// argument, as PNG files "icon<id>_<size>.png" to look at:
//
//   <generator> OUT.cpp [PNG_DIR]
//
// Header only: each generator is one source file of its own.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdio>
#include <vector>

namespace icon_source {

// One icon: its resource number and its picture at each size it comes in.
struct DrawnIcon {
    int id;
    std::vector<QImage> images; // square; the size is the width
};

// Every icon of a generator's table (entries with an id) drawn at each of its
// sizes: sizesOf(icon) lists them, draw(icon, size) makes one picture.
template <class Icon, std::size_t N, class SizesOf, class Draw>
std::vector<DrawnIcon> drawAll(const Icon (&icons)[N], SizesOf&& sizesOf, Draw&& draw) {
    std::vector<DrawnIcon> drawn;
    for (const Icon& icon : icons) {
        DrawnIcon& one = drawn.emplace_back(DrawnIcon{icon.id, {}});
        for (const int size : sizesOf(icon))
            one.images.push_back(draw(icon, size));
    }
    return drawn;
}

// The names in the written source.
struct SourceNames {
    const char* generator; // "tray_icon_generator": for messages and the source's first line
    const char* header;    // "monitor/tray_icons.h", which declares the set
    const char* prefix;    // "icon": the arrays are <prefix><id>_<size> and <prefix><id>
    const char* table;     // "kTrayIcons": the table
    const char* set;       // "kTrayIconSet": the span over it that the header declares
};

inline QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString source(const SourceNames& names, const std::vector<DrawnIcon>& icons) {
    const QString prefix = QString::fromLatin1(names.prefix);
    QString text =
        QString("// Made by assets/%1.cpp; do not edit.\n"
                "#include \"%2\"\n\n"
                "namespace {\n")
            .arg(QString::fromLatin1(names.generator), QString::fromLatin1(names.header));
    QString table;
    for (const DrawnIcon& icon : icons) {
        const QString id = QString::number(icon.id);
        QString files;
        for (const QImage& image : icon.images) {
            const QByteArray bytes = png(image);
            const QString name = QString("%1%2_%3").arg(prefix, id, QString::number(image.width()));
            text += QString("const unsigned char %1[] = {").arg(name);
            for (int i = 0; i < bytes.size(); ++i)
                text += QString(i % 20 ? "%1," : "\n%1,").arg(static_cast<unsigned char>(bytes[i]));
            text += QString("};\nconst std::size_t %1_size = sizeof %1;\n").arg(name);
            files += QString("{%1, &%1_size}, ").arg(name);
        }
        text += QString("const orv::res::EmbeddedFile %1%2[] = {%3};\n").arg(prefix, id, files);
        table += QString("    {%1, %2%1},\n").arg(id, prefix);
    }
    const QString tableName = QString::fromLatin1(names.table);
    text += QString("} // namespace\n\nconst orv::res::IconResource %1[] = {\n").arg(tableName) +
            table +
            QString("};\nconst std::span<const orv::res::IconResource> %1(%2);\n")
                .arg(QString::fromLatin1(names.set), tableName);
    return text;
}

// Writes the source to argv[1] and, with argv[2], the PNG files into that
// folder (made when missing). The generator's exit code: 0, 1 when a file
// cannot be written, 2 without arguments.
inline int write(int argc, char** argv, const SourceNames& names,
                 const std::vector<DrawnIcon>& icons) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.cpp [PNG_DIR]\n", names.generator);
        return 2;
    }
    QFile out(argv[1]);
    if (!out.open(QIODevice::WriteOnly) || out.write(source(names, icons).toUtf8()) < 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", names.generator, argv[1]);
        return 1;
    }
    if (argc > 2) {
        QDir().mkpath(argv[2]);
        for (const DrawnIcon& icon : icons)
            for (const QImage& image : icon.images) {
                QFile file(QDir(argv[2]).filePath(
                    QString("icon%1_%2.png").arg(icon.id).arg(image.width())));
                if (!file.open(QIODevice::WriteOnly) || file.write(png(image)) < 0) {
                    std::fprintf(stderr, "%s: cannot write %s\n", names.generator,
                                 qPrintable(file.fileName()));
                    return 1;
                }
            }
    }
    return 0;
}

} // namespace icon_source
