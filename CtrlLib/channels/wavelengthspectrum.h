#pragma once
// WavelengthSpectrum: the label that wavelength displays of the library
// draw on. It adds no behaviour of its own.

#include <QLabel>

class WavelengthSpectrum : public QLabel
{
    Q_OBJECT

public:
    explicit WavelengthSpectrum(QWidget *parent = nullptr) : QLabel(parent) {}
};
