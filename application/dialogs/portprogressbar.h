#pragma once
// PortProgressBar: a progress bar whose text names a port. QProgressBar
// fills %p, %v and %m wherever they stand in its format and has no escape
// for a literal '%', so a port named "L%p%m" would be filled as well. This
// bar keeps the name apart: its format reads as before (the name in its
// place), while text(), which the bar paints, fills the placeholders only
// in the format's own parts and shows the name as it is.

#include <QProgressBar>
#include <QString>

class PortProgressBar : public QProgressBar
{
public:
    explicit PortProgressBar(QWidget *parent = nullptr);

    // Where a format of setPortFormat names the port.
    static const QString &namePlace();

    // The format is format with its first namePlace() ("%1") replaced by
    // name; only the parts of format before and after it take the bar's
    // placeholders.
    void setPortFormat(const QString &format, const QString &name);

    QString text() const override;

private:
    // part with %m, %v and %p filled the way QProgressBar fills them.
    QString fill(const QString &part) const;

    QString formatBefore;
    QString portName;
    QString formatAfter;
};
