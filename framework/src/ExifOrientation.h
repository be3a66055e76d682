// The EXIF orientation of PNG and WebP files, which Qt's readers of those two formats leave unapplied.
#pragma once

class QByteArray;
class QImage;
class QIODevice;

namespace fw {

// The orientation (1 to 8) in IFD0 of the EXIF block of a PNG's eXIf chunk or a WebP's EXIF chunk; 0 for
// any other format, no block, or one that cannot be read. Reads chunk headers only, and leaves the
// device's position anywhere.
int ExifOrientation(QIODevice& device, const QByteArray& format);

// Turns the image as Qt turns a JPEG of that orientation.
void ApplyExifOrientation(QImage& image, int orientation);

}  // namespace fw
