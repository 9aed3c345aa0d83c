#include "platform/gui/icon_loader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace orv {
namespace {

QByteArray wrap(std::span<const unsigned char> bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

void addImages(QIcon& icon, std::span<const unsigned char> bytes) {
    QByteArray data = wrap(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // ICO files hold one image per size; other formats hold one. Bounded by
    // what the reader reports, so a corrupt count cannot loop for long.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
}

} // namespace

QIcon iconFromResource(const res::IconResource& resource) {
    QIcon icon;
    for (const res::EmbeddedFile& file : resource.images)
        addImages(icon, file.bytes());
    return icon;
}

QIcon loadIcon(UINT id) {
    const res::IconResource* resource = res::findIcon(id);
    return resource ? iconFromResource(*resource) : QIcon();
}

QPixmap pixmapFromBytes(std::span<const unsigned char> bytes) {
    QPixmap pixmap;
    pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                        static_cast<uint>(bytes.size()));
    return pixmap;
}

QPixmap loadBitmap(std::string_view name) {
    const res::BitmapResource* resource = res::findBitmap(name);
    return resource ? pixmapFromBytes(resource->image.bytes()) : QPixmap();
}

} // namespace orv
