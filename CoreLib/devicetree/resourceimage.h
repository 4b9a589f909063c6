#pragma once
// The tree's images from the compiled-in resources, read once and shared.
//
// The rows answer the decoration role with these images on every paint and
// every size request of the views; constructing a QPixmap from a resource
// path each time asks the resource for its time stamp (a time-zone look-up
// with file access) before the pixmap cache is even consulted. Resources
// never change while the program runs, so each path is read only once.
//
// Main thread only, as every QPixmap.

#include <QPixmap>

// The image at the resource path (a null pixmap when there is none).
QPixmap resourceImage(const char *path);
