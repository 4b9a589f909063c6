#pragma once

// Registers the device tree's own resources (the images of its rows). The
// library is static, so its resources must be registered explicitly; safe to
// call more than once, from the rows' constructors.
void coreLibInitResources();
