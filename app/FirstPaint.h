// Start-up measurement: with ZM_FIRST_PAINT set in the environment, the
// program prints "first-paint NS" (the steady clock in nanoseconds) once its
// first window has been painted and handed to the X server, then quits. The
// benchmarks compare that moment with the start of the process.
#pragma once

// Call once the QApplication exists; does nothing unless ZM_FIRST_PAINT is set.
void InstallFirstPaintStamp();
