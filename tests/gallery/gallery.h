#pragma once
// The widget gallery: a small program that builds every widget of the
// control widget library with the library's style sheet applied, in its main
// states, and saves one PNG per widget group. It is not part of Flashwright.
//
// Each group is a page in a file of its own (page_<group>.cpp) that
// registers itself at start-up:
//
//     static QWidget *buildButtons() { ... }
//     GALLERY_PAGE("buttons", buildButtons)
//
// The builder returns a parentless widget; the program lays it out, shows
// it, lets it paint and saves it as <group>.png.

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace gallery {

using PageBuilder = std::function<QWidget *()>;

struct Page
{
    QString name;
    PageBuilder build;
};

// Adds a page; returns true so that it can initialise a static.
bool registerPage(const QString &name, PageBuilder build);
// Every registered page, ordered by name.
QList<Page> pages();

// A captioned row of widgets, side by side; the usual way to show one
// widget in several states ("normal", "hover", "checked", "disabled").
QWidget *row(const QString &caption, const QList<QWidget *> &widgets);
// A column of rows (or any widgets) with a title above them.
QWidget *column(const QString &title, const QList<QWidget *> &rows);
// A small caption under or beside a widget in a row.
QWidget *captioned(const QString &caption, QWidget *widget);

// Shows a widget as if the mouse were over it, so the style sheet's :hover
// rules apply in the picture.
void forceHover(QWidget *widget);

} // namespace gallery

#define GALLERY_CONCAT_INNER(a, b) a##b
#define GALLERY_CONCAT(a, b) GALLERY_CONCAT_INNER(a, b)
#define GALLERY_PAGE(name, builder) \
    static const bool GALLERY_CONCAT(galleryPageRegistered_, __LINE__) = \
        gallery::registerPage(QStringLiteral(name), builder);
