#pragma once
// A wavelength chart filled for the gallery pages: a spectrometer trace, a
// laser band and two fluorophores.

class WavelengthChart;

namespace gallery {

WavelengthChart *demoChart();

} // namespace gallery
