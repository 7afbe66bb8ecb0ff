/*
 * Pulls a picture out of raw PDF bytes by searching for marker texts, without parsing the file.
 * The filter named in the image's dictionary decides how the stream after it is decoded.
 */
#pragma once

#include <QByteArray>
#include <QImage>
#include <QtEndian>

// The first image a PDF file written by Qt draws: its JPEG (DCTDecode) or zlib
// (FlateDecode) stream decoded. A null image when there is none.
inline QImage firstPdfImage(const QByteArray& pdf) {
    const qsizetype object = pdf.indexOf("/Subtype /Image");
    if (object < 0) return QImage();
    const qsizetype dictionaryEnd = pdf.indexOf(">>", object);
    const qsizetype streamStart = pdf.indexOf("stream\n", dictionaryEnd);
    const qsizetype streamEnd = pdf.indexOf("endstream", streamStart);
    if (dictionaryEnd < 0 || streamStart < 0 || streamEnd < 0) return QImage();
    // Holds only the keys written after /Subtype /Image, up to the first closing brackets.
    const QByteArray dictionary = pdf.mid(object, dictionaryEnd - object);
    QByteArray data = pdf.mid(streamStart + 7, streamEnd - streamStart - 7);
    // Reads the integer after a key, up to a space or line break: "/Width 640" gives 640. A
    // missing key gives 0.
    auto number = [&dictionary](const char* key) {
        const qsizetype at = dictionary.indexOf(key);
        return at < 0 ? 0
                      : dictionary.mid(at + static_cast<qsizetype>(qstrlen(key)))
                            .trimmed()
                            .split('\n')
                            .value(0)
                            .split(' ')
                            .value(0)
                            .toInt();
    };
    if (dictionary.contains("/DCTDecode")) return QImage::fromData(data, "JPEG");
    if (dictionary.contains("/FlateDecode")) {
        const int width = number("/Width");
        const int height = number("/Height");
        const qsizetype lineBytes = qsizetype{width} * 3;
        const qsizetype imageBytes = lineBytes * height;
        // qUncompress expects the unpacked size as four big-endian bytes ahead of the zlib data,
        // which a PDF stream lacks. At three bytes a pixel, 100 x 50 gives 15000.
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(imageBytes), sized.data());
        const QByteArray pixels = qUncompress(sized + data);
        if (pixels.size() != imageBytes) return QImage();
        // The inner QImage only borrows the bytes of pixels, which goes at the return, hence the
        // deep copy.
        return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, lineBytes,
                      QImage::Format_RGB888)
            .copy();
    }
    return QImage();
}
