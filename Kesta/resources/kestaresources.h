#pragma once

// Registers the bus library's own resources (the images of its dialogs).
// The library is static, so its resources must be registered explicitly;
// safe to call more than once, from the dialogs' constructors.
void kestaInitResources();
